#include "audio_nosndtimer.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "hv_thread.h"
#include "hv_utils_thread.h"
#include "hv_utils_ui.h"
#include "sound.h"
#include "ui_service.h"

namespace audio_nosndtimer {

namespace {

class TStreamReadTimer final : public THvThread {
public:
    explicit TStreamReadTimer(quint32 AMixer) : THvThread(true), FMixer(AMixer) {
        if (FMixer) FBytesPerSec = platform::sound::secondsToBytes(FMixer, 1.0);
    }
    std::atomic<qint64> BytesRead{0};

protected:
    void Execute() override;
    void TerminatedSet() override {
        std::lock_guard lock(FLock);
        FWake.notify_all();
    }

private:
    // Sleeps ms unless the thread is told to end first.
    void Sleep(int ms) {
        std::unique_lock lock(FLock);
        FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
    }

    quint32 FMixer;
    qint64 FBytesPerSec = 0;
    std::mutex FLock;
    std::condition_variable FWake;
};

void TStreamReadTimer::Execute() {
    namespace snd = platform::sound;
    NameThreadForDebugging("StreamReaderNS");
    // A raised priority is best effort: an unprivileged process may not lower its nice value.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5);
    if (FMixer == 0 || FBytesPerSec <= 0) {
        hv_utils::MyMessageBox(QStringLiteral("Fatal error: mixer is not available. Sound processing is impossible."),
                               QStringLiteral("Corvanta"), ui::MB_ICONERROR);
        return;
    }
    const qint64 start = InterruptTimeMs();
    const auto chunk = static_cast<std::uint32_t>(FBytesPerSec / 10);
    std::vector<char> buffer(chunk);
    const snd::Handle split = snd::createSplit(FMixer, snd::FlagDecode | snd::FlagFloat);
    // A chunk is read once the clock has passed what was read: ahead of the clock the thread
    // sleeps until then (one wake-up per chunk); behind it (after a stall) it reads a chunk
    // every 50 ms until it has caught up.
    qint64 total = 0;
    Sleep(50);
    while (!Terminated()) {
        const qint64 target = (InterruptTimeMs() - start) * FBytesPerSec / 1000;
        if (total >= target) {
            Sleep(int(std::clamp<qint64>((total - target) * 1000 / FBytesPerSec + 1, 1, 100)));
            continue;
        }
        const std::int64_t got = split ? snd::getData(split, buffer.data(), chunk) : -1;
        if (got < 0) { // retried after the sleep
            Sleep(50);
            continue;
        }
        if (got == 0) { // nothing plays: looked at again a chunk's time later
            total = target;
            Sleep(100);
            continue;
        }
        total += got;
        BytesRead.fetch_add(got, std::memory_order_relaxed);
        if (total < target) Sleep(50);
    }
    if (split) snd::freeChannel(split);
}

TStreamReadTimer* g_reader = nullptr;

} // namespace

void StartStreamReader(quint32 AMixer) {
    StopStreamReader();
    g_reader = new TStreamReadTimer(AMixer);
    g_reader->Start();
}

void StopStreamReader() {
    if (!g_reader) return;
    TStreamReadTimer* r = g_reader;
    g_reader = nullptr;
    hv_utils::FreeThreadInBackground(r, 1000);
}

bool StreamReaderRunning() {
    return g_reader != nullptr;
}

qint64 StreamReaderBytesRead() {
    return g_reader ? g_reader->BytesRead.load() : 0;
}

qint64 InterruptTimeMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace audio_nosndtimer
