/*
 * A worker thread drains decoded audio, keeps the newest frames in a ring and turns them into
 * stereo levels and spectrum magnitudes for the meters and the bar. TVisAnalyser does the
 * arithmetic; TVisTimer owns the loop and hands LevelStep and SpectrumStep to the main thread,
 * which read the Levels and FFTData the worker filled. Mute state and display mode travel back
 * through atomics, so the worker itself touches no widget. SetAudio and SetPassWait must come
 * before StartVisTimer, because a started thread keeps its own copies.
 */
#include "thrd_VisUpdate.h"

#include "HvInput.h"
#include "HvLevelGraph.h"
#include "NowPlayingBar.h"
#include "audio_main.h"
#include "com_settings.h"
#include "devices/devices.h"
#include "hv_utils_thread.h"
#include "mainthread.h"
#include "sound.h"
#include "splittap.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace snd = platform::sound;

// ---- TVisAnalyser ----------------------------------------------------------------------

namespace {
constexpr double kWindowSeconds = 0.03;

// NaN and infinity become silence, since one such sample would spoil every sum and transform taken
// over it.
inline float Clean(float V) {
    return std::isfinite(V) ? V : 0.0f;
}
} // namespace

// The result must be a power of two for the butterflies in Spectrum. Doubling it with the rate
// keeps the bins equally wide: 48000 / 512 and 96000 / 1024 both give 93.75 Hz.
int TVisAnalyser::FFTSizeForRate(int ARate) {
    if (ARate < 50400) return 512;
    if (ARate <= 96000) return 1024;
    return 2048;
}

TVisAnalyser::TVisAnalyser(int ARate, int AFFTSize) : FRate(std::max(ARate, 1)), FN(AFFTSize) {
    FWindow = std::max(1, int(std::ceil(FRate * kWindowSeconds)));
    // The ring must serve both readers, so the longer one sets its size: at 48000 Hz the level
    // window is 1440 frames against 512 for the transform, giving 1440.
    FCap = std::max(FWindow, FN);
    FRing.assign(size_t(FCap) * 2, 0.0f);
    if (FN > 0) {
        FWin.resize(size_t(FN));
        FCos.resize(size_t(FN / 2));
        FSin.resize(size_t(FN / 2));
        FRe.resize(size_t(FN));
        FIm.resize(size_t(FN));
        FRev.resize(size_t(FN));
        int bits = 0;
        while ((1 << bits) < FN) ++bits;
        for (int i = 0; i < FN; ++i) {
            FWin[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / FN));
            int r = 0;
            // Reverses the low bits of i; with FN = 512 there are 9 bits, so index 1 goes to 256
            // and index 3 to 384.
            for (int b = 0, v = i; b < bits; ++b, v >>= 1) r = (r << 1) | (v & 1);
            FRev[size_t(i)] = r;
        }
        for (int i = 0; i < FN / 2; ++i) {
            FCos[size_t(i)] = float(std::cos(2.0 * M_PI * i / FN));
            FSin[size_t(i)] = float(-std::sin(2.0 * M_PI * i / FN));
        }
    }
}

void TVisAnalyser::Push(const float* AFrames, int ACount, int AChannels) {
    if (AChannels <= 0) return;
    for (int f = 0; f < ACount; ++f) {
        const float* s = AFrames + size_t(f) * size_t(AChannels);
        float l, r;
        if (AChannels == 1) {
            l = r = Clean(s[0]);
        } else if (AChannels == 2) {
            l = Clean(s[0]);
            r = Clean(s[1]);
        } else {
            l = r = 0;
            int nl = 0, nr = 0;
            for (int c = 0; c < AChannels; ++c) {
                // Even channels are averaged into the left side and odd ones into the right; with
                // five channels that is three against two.
                if (c % 2 == 0) l += Clean(s[c]), ++nl;
                else r += Clean(s[c]), ++nr;
            }
            l /= float(nl);
            r /= float(std::max(nr, 1));
        }
        FRing[size_t(FHead) * 2] = l;
        FRing[size_t(FHead) * 2 + 1] = r;
        // FHead is the next slot to write, so the newest frame sits just before it.
        FHead = (FHead + 1) % FCap;
    }
    FFill = std::min(FCap, FFill + ACount);
}

// Adds to the newest ACount frames in time order without moving FHead or FFill, so it must follow
// the Push whose frames it overlays.
void TVisAnalyser::MixIntoLast(const float* AFrames, int ACount, int AChannels) {
    if (AChannels <= 0) return;
    ACount = std::min(ACount, FFill);
    for (int f = 0; f < ACount; ++f) {
        const float* s = AFrames + size_t(f) * size_t(AChannels);
        const float l = Clean(s[0]), r = AChannels > 1 ? Clean(s[1]) : l;
        // The remainder of a negative number is negative in C++, hence the second one: FHead 2,
        // ACount 5 and FCap 1440 give -3, then 1437.
        const int idx = ((FHead - ACount + f) % FCap + FCap) % FCap;
        FRing[size_t(idx) * 2] += l;
        FRing[size_t(idx) * 2 + 1] += r;
    }
}

float TVisAnalyser::Sample(int AFromEnd, int ACh) const {
    const int idx = ((FHead - 1 - AFromEnd) % FCap + FCap) % FCap;
    return FRing[size_t(idx) * 2 + size_t(ACh)];
}

// With no fresh frames both levels are zero, so a stalled source drops the meters instead of
// freezing them at the last window. Otherwise the result is the root mean square or the largest
// absolute sample over the window.
void TVisAnalyser::Levels(bool ARms, int AFresh, float& ALeft, float& ARight) const {
    ALeft = ARight = 0;
    if (AFresh <= 0 || FFill <= 0) return;
    const int n = std::min(FWindow, FFill);
    double acc[2] = {0, 0};
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) {
            const double v = Sample(i, c);
            if (ARms) acc[c] += v * v;
            else acc[c] = std::max(acc[c], std::fabs(v));
        }
    if (ARms) {
        acc[0] = std::sqrt(acc[0] / n);
        acc[1] = std::sqrt(acc[1] / n);
    }
    ALeft = std::isfinite(acc[0]) ? float(acc[0]) : 0.0f;
    ARight = std::isfinite(acc[1]) ? float(acc[1]) : 0.0f;
}

// AOut must have room for FN / 2 values. Both channels are averaged to mono, windowed and
// transformed in place.
void TVisAnalyser::Spectrum(float* AOut) {
    if (FN <= 0) return;
    for (int i = 0; i < FN; ++i) {
        // Oldest first; frames not yet gathered are silence.
        const int fromEnd = FN - 1 - i;
        const float x = fromEnd < FFill ? 0.5f * (Sample(fromEnd, 0) + Sample(fromEnd, 1)) : 0.0f;
        // Storing in bit-reversed order lets the passes below work in place and leave the bins in
        // natural order.
        FRe[size_t(FRev[size_t(i)])] = Clean(x) * FWin[size_t(i)];
    }
    std::fill(FIm.begin(), FIm.end(), 0.0f);
    for (int len = 2; len <= FN; len <<= 1) {
        // One cosine and sine table serves every pass by striding through it: len 8 with FN 512
        // uses every 64th entry.
        const int half = len / 2, step = FN / len;
        for (int start = 0; start < FN; start += len)
            for (int j = 0; j < half; ++j) {
                const float wr = FCos[size_t(j * step)], wi = FSin[size_t(j * step)];
                const size_t a = size_t(start + j), b = a + size_t(half);
                const float xr = FRe[b] * wr - FIm[b] * wi;
                const float xi = FRe[b] * wi + FIm[b] * wr;
                // The b half is written first because it needs the old values at a, which the next
                // two lines overwrite.
                FRe[b] = FRe[a] - xr;
                FIm[b] = FIm[a] - xi;
                FRe[a] += xr;
                FIm[a] += xi;
            }
    }
    // The window halves a tone's average weight, so a full-scale sine centred on a bin comes out
    // as 0.5.
    const float scale = 2.0f / float(FN);
    for (int k = 0; k < FN / 2; ++k) {
        const float m = std::sqrt(FRe[size_t(k)] * FRe[size_t(k)] + FIm[size_t(k)] * FIm[size_t(k)]) * scale;
        AOut[k] = std::isfinite(m) ? m : 0.0f;
    }
}

// ---- Unit state ----------------------------------------------------------------------------

namespace {

TAudio* GAudio = nullptr;                     // main thread
QList<QPointer<THvLevelGraph2>> GMeters;      // main thread
QPointer<TNowPlayingBar> GOnAirBar;           // main thread
thrd_VisUpdate::TPassWait GWait;              // set before a start
std::atomic<int> GRms{0};
std::atomic<TVisTimer*> GCurrent{nullptr};
// Counts objects constructed and not yet destroyed, including threads already replaced in
// GCurrent.
std::atomic<int> GLive{0};

void DefaultWait(const std::function<bool()>&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
}

// Every frame the channel holds now, in blocks; returns the frames read.
int Drain(snd::Handle AChan, std::vector<float>& ABuf, int AChannels, int AMaxFrames) {
    // ABuf must hold AMaxFrames * AChannels floats. An error and an empty channel both end the
    // loop, keeping what was read so far.
    if (!AChan || AChannels <= 0) return 0;
    int total = 0;
    while (total < AMaxFrames) {
        const int want = std::min(AMaxFrames - total, 4096);
        const std::int64_t got = snd::getData(AChan, ABuf.data() + size_t(total) * size_t(AChannels),
                                              std::uint32_t(size_t(want) * size_t(AChannels) * sizeof(float)));
        if (got <= 0) break;
        const int frames = int(got / std::int64_t(sizeof(float) * size_t(AChannels)));
        total += frames;
        // A short block means the channel has run dry, which saves another call.
        if (frames < want) break;
    }
    return total;
}

} // namespace

// ---- TVisTimer ---------------------------------------------------------------------------

TVisTimer::TVisTimer() : THvThread(true) {
    // Counted before any early return, so the destructor's decrement always has its match.
    ++GLive;
    FAudio = GAudio;
    if (!FAudio) return;
    int line = -1;
    if (TPlayerIni* pi = com_settings::PlayerIni()) {
        switch (pi->VisSource) {
        case vsInput1: line = 0; break;
        case vsInput2: line = 1; break;
        case vsInput3: line = 2; break;
        default: break;
        }
    }
    if (line >= 0) {
        if (THvInput* in = FAudio->GetLine(line)) {
            FSrcChan = in->CreateChan(snd::FlagDecode | snd::FlagFloat);
            // FInput is kept only along with a channel; without one, Execute falls back to a split
            // of the main mixer.
            if (FSrcChan) FInput = in;
        }
    }
    if (TSystemIni* si = com_settings::SystemIni()) LocalMuteState = si->MicLocalMute;
    if (GOnAirBar) VisModeState = GOnAirBar->VisMode();
}

TVisTimer::~TVisTimer() {
    // The channel goes back through the input that created it, before GLive drops, so a waiter
    // that sees zero knows it was released.
    if (FSrcChan && FInput) FInput->FreeChan(FSrcChan, false);
    --GLive;
    platform::wakeMainThreadWaiters();
}

void TVisTimer::Execute() {
    NameThreadForDebugging("VisUpdate");
    // On Linux a thread id here lowers the priority of this thread alone, not of the whole
    // process.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
    if (!FAudio) return;
    snd::setCurrentDevice(0);
    snd::ChannelInfo mainInfo;
    if (!snd::getInfo(FAudio->MainMixer(), mainInfo) || mainInfo.rate <= 0) return;
    const std::uint32_t tapFlags = snd::FlagDecode | snd::FlagFloat | snd::FlagSplitReadOnly;
    snd::Handle source = FSrcChan;
    // Kept apart from source so that the loop resets and frees only a split made here; FSrcChan is
    // released by the destructor.
    snd::Handle ownSplit = 0;
    if (!source) source = ownSplit = snd::createSplit(FAudio->MainMixer(), tapFlags);
    if (!source) return;
    snd::Handle micSplit = FAudio->MicMixer() ? snd::createSplit(FAudio->MicMixer(), tapFlags) : 0;
    snd::ChannelInfo srcInfo, micInfo;
    snd::getInfo(source, srcInfo);
    if (micSplit) snd::getInfo(micSplit, micInfo);
    const int srcCh = std::max(srcInfo.channels, 1), micCh = std::max(micInfo.channels, 1);

    const int fftSize = TVisAnalyser::FFTSizeForRate(mainInfo.rate);
    TVisAnalyser an(srcInfo.rate > 0 ? srcInfo.rate : mainInfo.rate, fftSize);
    FFTData.assign(size_t(fftSize / 2), 0.0f);
    // One pass gathers at most a second of audio; older frames would be reset away anyway.
    const int maxFrames = std::max(srcInfo.rate, mainInfo.rate);
    std::vector<float> buf(size_t(maxFrames) * size_t(srcCh)), micBuf(size_t(maxFrames) * size_t(micCh));
    const thrd_VisUpdate::TPassWait wait = GWait ? GWait : thrd_VisUpdate::TPassWait(DefaultWait);
    const std::function<bool()> terminated = [this] { return Terminated(); };
    bool micOn = false;
    for (int n = 0; !Terminated(); ++n) {
        micOn = LocalMuteState.load() && micSplit;
        const int got = Drain(source, buf, srcCh, maxFrames);
        an.Push(buf.data(), got, srcCh);
        int fresh = got;
        if (micOn) {
            const int mgot = Drain(micSplit, micBuf, micCh, maxFrames);
            if (mgot > got) {
                // The microphone gave more than the source: the rest stands alone.
                an.MixIntoLast(micBuf.data(), got, micCh);
                // With 1000 source and 1200 microphone frames, the first 1000 are mixed and the
                // last 200 are pushed as new frames, making fresh 1200.
                an.Push(micBuf.data() + size_t(got) * size_t(micCh), mgot - got, micCh);
                fresh = mgot;
            } else {
                an.MixIntoLast(micBuf.data(), mgot, micCh);
            }
        }
        if (VisModeState.load() == visSpectrum) {
            an.Spectrum(FFTData.data());
            if (!Terminated()) hv_utils::RunInMainThread([this] { SpectrumStep(); });
        }
        an.Levels(GRms.load() == 1, fresh, Levels[0], Levels[1]);
        // Levels go out on every second pass, about 15 times a second with the default wait.
        if (!Terminated() && n % 2 == 0) hv_utils::RunInMainThread([this] { LevelStep(); });
        // Resetting on every third pass drops any backlog, so the display cannot drift steadily
        // behind the sound.
        if (n % 3 == 0) {
            if (ownSplit) snd::splitReset(ownSplit);
            if (micSplit) snd::splitReset(micSplit);
        }
        FPasses.fetch_add(1);
        platform::wakeMainThreadWaiters();
        // Checked again before waiting, so a stop request does not cost one more pause.
        if (Terminated()) break;
        wait(terminated);
    }
    if (ownSplit) snd::freeChannel(ownSplit);
    if (micSplit) snd::freeChannel(micSplit);
}

void TVisTimer::SpectrumStep() {
    TNowPlayingBar* bar = GOnAirBar.data();
    if (!bar || Terminated()) return;
    // A 2048-point transform yields 1024 bins; only the lower 512 reach the bar.
    const size_t n = std::min<size_t>(FFTData.size(), 512);
    bar->FFT.resize(n);
    bar->FFTPeaks.resize(n);
    bar->FFTFallOff.resize(n);
    bar->FFTPeakStay.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (Terminated()) break;
        const float v = std::fabs(FFTData[i]);
        bar->FFT[i] = std::isfinite(v) ? std::min(v, 5.0f) : 0.0f;
    }
    bar->update();
}

void TVisTimer::LevelStep() {
    if (Terminated()) return;
    for (const QPointer<THvLevelGraph2>& m : GMeters) {
        if (!m) continue;
        m->SetLevelL(Levels[0]);
        m->SetLevelR(Levels[1]);
    }
    // Settings and display mode are read here, on the main thread, and stored in atomics for the
    // worker's next passes. Without a bar the mode becomes visNone and no spectrum is computed.
    if (TSystemIni* si = com_settings::SystemIni()) LocalMuteState = si->MicLocalMute;
    VisModeState = GOnAirBar ? int(GOnAirBar->VisMode()) : int(visNone);
}

// ---- Unit routines -----------------------------------------------------------------------

namespace thrd_VisUpdate {

void SetAudio(TAudio* AAudio) { GAudio = AAudio; }

void SetDisplays(const QList<THvLevelGraph2*>& AMeters, TNowPlayingBar* AOnAirBar) {
    GMeters.clear();
    for (THvLevelGraph2* m : AMeters) GMeters.append(QPointer<THvLevelGraph2>(m));
    // Displays are looked up at each step, so a running thread picks up the new set.
    GOnAirBar = AOnAirBar;
}

void SetPassWait(TPassWait AWait) { GWait = std::move(AWait); }

void SetRmsLevelMode(bool AValue) { GRms.exchange(AValue ? 1 : 0); }
bool RmsLevelMode() { return GRms.load() == 1; }

void StartVisTimer() {
    StopVisTimer();
    auto* t = new TVisTimer();
    // Published before Start, so CurrentPasses can already report 0 for it.
    GCurrent.store(t);
    t->Start();
}

void StopVisTimer() {
    // The exchange claims the thread, so a repeated call finds null and cannot hand it over twice.
    TVisTimer* t = GCurrent.exchange(nullptr);
    if (t) hv_utils::FreeThreadInBackground(t, 0);
}

int CurrentPasses() {
    TVisTimer* t = GCurrent.load();
    return t ? t->Passes() : -1;
}

bool WaitVisThreadsGone(int TimeoutMs) {
    // Waits on GLive rather than GCurrent, which is already null while a stopped thread may still
    // be finishing. Main-thread calls are served meanwhile, as a worker may have posted one.
    return platform::waitServingMainThread([] { return GLive.load() == 0; }, TimeoutMs, {ThreadClassKey<TVisTimer>()});
}

} // namespace thrd_VisUpdate
