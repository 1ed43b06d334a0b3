/*
 * Decodes a track on a worker thread and turns one mono sample in four into a signed byte of the
 * bar's waveform. Execute reads the mixed-down file in blocks and hands BlockStep to the main
 * thread, which copies the samples and can end the loop through ReadBytes. Positions count
 * samples, lengths count bytes, and a sample is four bytes. GCurrentWave names the thread that may
 * touch the bar, while GLiveWave counts thread objects until they are destroyed.
 */
#include "thrd_waveform.h"

#include "NowPlayingBar.h"
#include "devices/devices.h"
#include "hv_utils_items.h"
#include "hv_utils_thread.h"
#include "mainthread.h"
#include "playlist_services.h"
#include "sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace snd = platform::sound;

namespace {

// The current thread: written on the main thread only; workers compare themselves with it.
std::atomic<TTrackWaveFormThrd*> GCurrentWave{nullptr};
std::atomic<int> GLiveWave{0};

} // namespace

TTrackWaveFormThrd::TTrackWaveFormThrd(const QString& AFN, TNowPlayingBar* ABar)
    : THvThread(true), FN(AFN), NPBar(ABar) {
    ++GLiveWave;
    if (ABar) {
        ABar->WF.clear();
        TrackLen = ABar->Len();
    }
}

TTrackWaveFormThrd::~TTrackWaveFormThrd() {
    // The count drops before the wake-up, so a waiter in WaitWaveformThreadsGone that looks again
    // finds the new value.
    --GLiveWave;
    platform::wakeMainThreadWaiters();
}

bool TTrackWaveFormThrd::IsCurrent() const {
    return GCurrentWave.load(std::memory_order_acquire) == this;
}

void TTrackWaveFormThrd::Execute() {
    if (hv_utils::IsLineIn(FN) || hv_utils::IsCDTrack(FN) || TrackLen > kMaxTrackMs || TrackLen < 0) return;
    TPlaylistEntry info;
    playlist_services::ReadTrackInfo(FN, info, 2);
    FLevel = std::isfinite(info.Level) ? info.Level : 0.0;
    snd::setCurrentDevice(0);
    const snd::Handle stream = snd::createFileStream(FN.toStdString(), snd::FlagDecode | snd::FlagFloat);
    if (!stream) return;
    snd::ChannelInfo ci;
    snd::Handle mixer = 0;
    if (snd::getInfo(stream, ci))
        mixer = snd::createMixer(ci.rate, 1, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerEnd);
    if (!mixer || !snd::mixerAddChannel(mixer, stream, snd::FlagSourceDownmix | snd::FlagSourceNoRampIn)) {
        if (mixer) snd::freeChannel(mixer);
        snd::freeChannel(stream);
        return;
    }
    // For 1 s at 44,100 Hz ByteLen is 176,400, which gives 11,026 waveform values; a negative
    // length fails the test below.
    ByteLen = snd::secondsToBytes(mixer, double(TrackLen) / 1000.0);
    if (ByteLen >= 0 && ByteLen <= kMaxBytes) {
        WaveForm.assign(kBlockSamples, 0.0f);
        lastPos = I2 = repPos = 0;
        for (;;) {
            const std::int64_t got = snd::getData(mixer, WaveForm.data(), std::uint32_t(WaveForm.size() * sizeof(float)));
            ReadBytes = got < 0 ? 0 : got;
            Pos += ReadBytes / 4;
            if (!Terminated() && IsCurrent()) hv_utils::RunInMainThread([this] { BlockStep(); });
            // BlockStep may have set ReadBytes to 0, which ends the loop at the track length even
            // if the file holds more.
            if (got <= 0 || ReadBytes == 0 || Terminated() || !IsCurrent()) break;
        }
        WaveForm.clear();
        WaveForm.shrink_to_fit();
        if (!Terminated() && IsCurrent())
            hv_utils::RunInMainThread([this] {
                // Checked again here, since a stop can come between the hand-over and this call.
                if (Terminated() || !IsCurrent() || !NPBar) return;
                NPBar->InvalidateWaveform();
                NPBar->update();
            });
    }
    snd::freeChannel(mixer);
    snd::freeChannel(stream);
}

void TTrackWaveFormThrd::BlockStep() {
    TNowPlayingBar* bar = NPBar.data();
    if (!bar || Terminated() || !IsCurrent()) return;
    bar->LevelChange = FLevel;
    const qint64 count = ByteLen / 16 + 1;
    bar->WF.resize(size_t(count));
    M = std::min(lastPos + ReadBytes / 4 - 1, ByteLen / 4 - 1);
    const qint64 inBuf = qint64(WaveForm.size());
    for (qint64 i = lastPos; i <= M; ++i) {
        if (Terminated() || i - lastPos >= inBuf) break;
        // i counts from the start of the track, so the step of four stays in line whatever size a
        // block has. A sample of 1.2 gives 152 and is stored as 127.
        if (i % 4 == 0) {
            V = hv_controls::SafeRound(double(WaveForm[size_t(i - lastPos)]) * 127.0);
            if (I2 < count) bar->WF[size_t(I2)] = qint8(std::clamp(V, -127, 127));
            ++I2;
        }
    }
    if (lastPos >= M) ReadBytes = 0;
    // Pos already includes this block, so it is the start of the next one.
    lastPos = Pos;
    // With full blocks of 524,288 samples the third one brings Pos to 1,572,864 and causes the
    // first repaint.
    if (Pos - repPos > kRepaintSamples) {
        bar->InvalidateWaveform();
        bar->repaint();
        repPos = Pos;
    }
}

namespace thrd_waveform {

void StartWaveformThread(const QString& AFileName, TNowPlayingBar* ABar) {
    StopWaveformThread();
    auto* t = new TTrackWaveFormThrd(AFileName, ABar);
    // Stored before Start, because Execute leaves its loop when it finds that it is not current.
    GCurrentWave.store(t, std::memory_order_release);
    t->Start();
}

void StopWaveformThread() {
    TTrackWaveFormThrd* t = GCurrentWave.exchange(nullptr, std::memory_order_acq_rel);
    if (t) hv_utils::FreeThreadInBackground(t, 0);
}

bool WaveformThreadRunning() {
    TTrackWaveFormThrd* t = GCurrentWave.load();
    return t && !t->Finished();
}

bool WaitWaveformThreadDone(int TimeoutMs) {
    return platform::waitServingMainThread([] { return !WaveformThreadRunning(); }, TimeoutMs,
                                           {ThreadClassKey<TTrackWaveFormThrd>()});
}

bool WaitWaveformThreadsGone(int TimeoutMs) {
    return platform::waitServingMainThread([] { return GLiveWave.load() == 0; }, TimeoutMs,
                                           {ThreadClassKey<TTrackWaveFormThrd>()});
}

} // namespace thrd_waveform
