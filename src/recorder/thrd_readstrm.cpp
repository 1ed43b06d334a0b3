/*
 * Reads at most one block per pass, then pauses until a timeout or a wake. Separate locks guard
 * the read and the pause, so changing channels waits for a running read but not for a pause.
 */
#include "thrd_readstrm.h"

#include "sound.h"

#include <algorithm>
#include <chrono>
#include <vector>

// Stopped here because Execute uses members that are gone once the base destructor runs.
TReaderThrd::~TReaderThrd() { Stop(); }

void TReaderThrd::Stop() {
    if (!Started()) return;
    Terminate();
    WaitFor();
}

void TReaderThrd::SetChan(quint32 AChan, quint32 ASource) {
    std::lock_guard<std::mutex> g(FReadLock);
    FChan.store(AChan, std::memory_order_release);
    FSource = ASource;
    platform::sound::ChannelInfo info;
    // Stereo gives 8; the fallback of 4 keeps Execute's divisor from being zero.
    FFrameBytes = AChan && platform::sound::getInfo(AChan, info) && info.channels > 0 ? 4 * info.channels : 4;
}

void TReaderThrd::TerminatedSet() { Wake(); }

void TReaderThrd::Wake() {
    std::lock_guard<std::mutex> g(FWake);
    // Remembers a wake that comes during a read, so the next pause ends at once.
    FWoken = true;
    FWakeCv.notify_all();
}

void TReaderThrd::Execute() {
    NameThreadForDebugging("cuebooth reader");
    std::vector<char> buffer(kBufferBytes);
    while (!Terminated()) {
        {
            std::lock_guard<std::mutex> g(FReadLock);
            if (const quint32 chan = FChan.load(std::memory_order_acquire); chan != 0) {
                std::int64_t bytes = kBufferBytes;
                if (FSource) bytes = std::min<std::int64_t>(bytes, platform::sound::pushData(FSource, nullptr, 0));
                // Whole frames only: with 8-byte frames, 1003 bytes become 1000.
                bytes -= bytes % FFrameBytes;
                if (bytes > 0) (void)platform::sound::getData(chan, buffer.data(), std::uint32_t(bytes));
            }
        }
        std::unique_lock<std::mutex> lock(FWake);
        FWakeCv.wait_for(lock, std::chrono::milliseconds(kSleepMs), [this] { return FWoken || Terminated(); });
        FWoken = false;
    }
}
