// The level and spectrum thread "VisUpdate": measures what goes on air and feeds the level
// meters and the on-air bar's spectrum.
// What a caller relies on:
// - the owner registers the audio set-up (SetAudio) and the displays (SetDisplays) on the
//   main thread; displays are held as guarded pointers, so a destroyed one is never touched;
// - StartVisTimer stops the current thread and starts a new one; StopVisTimer never waits;
// - the source is a read-only tap of the main mix, or, by the player setting VisSource, a
//   channel of input line 0, 1 or 2 (the main mix when that input does not exist); a tap of
//   the microphone mixer is mixed in while the system setting MicLocalMute is on;
// - every pass gathers what the taps hold into a small ring and measures peak (or RMS after
//   SetRmsLevelMode(true), from the next measurement on) over the last 0.03 s; a pass that
//   gathered nothing gives levels 0; while the on-air bar shows the spectrum, a Hann-window
//   FFT of 512, 1024 or 2048 points by the mix rate (below 50,400 Hz; up to 96,000 Hz;
//   above) gives magnitudes |X_k| / (N/2) (a full-scale sine on a bin centre reads 0.5);
//   the bar keeps at most 512, each capped at 5.0; NaN and infinite samples count as 0;
// - spectrum step every pass, level step every second pass, tap reset every third, then the
//   pass wait (33 ms; replaceable, so tests step passes).
#pragma once
#include "BaseType.h"
#include "hv_thread.h"

#include <QList>
#include <QPointer>

#include <atomic>
#include <functional>
#include <vector>

class TAudio;
class THvLevelGraph2;
class TNowPlayingBar;

// The measurement of one pass, without allocation once made: a ring of stereo frames, the
// levels over a window and a Hann-window FFT.
class TVisAnalyser {
public:
    // ARate: rate of the gathered frames; AFFTSize: 512, 1024 or 2048 (0: no FFT).
    TVisAnalyser(int ARate, int AFFTSize);
    static int FFTSizeForRate(int ARate);

    // Appends frames of 1 or more channels (more are folded onto two, one is spread).
    void Push(const float* AFrames, int ACount, int AChannels);
    // Adds frames into the last ACount pushed frames (a second tap of the same moment).
    void MixIntoLast(const float* AFrames, int ACount, int AChannels);
    // Peak or RMS per channel over the last 0.03 s of the ring (what there is when less);
    // both 0 when AFresh is 0 (nothing gathered this pass).
    void Levels(bool ARms, int AFresh, float& ALeft, float& ARight) const;
    // N/2 magnitudes of the mono mix of the last N frames.
    void Spectrum(float* AOut);
    int FFTSize() const { return FN; }
    int Rate() const { return FRate; }

private:
    float Sample(int AFromEnd, int ACh) const;
    int FRate, FN, FCap, FWindow;
    std::vector<float> FRing; // FCap stereo frames
    int FHead = 0;            // next frame written
    int FFill = 0;
    std::vector<float> FWin, FCos, FSin, FRe, FIm;
    std::vector<int> FRev;
};

class TVisTimer : public THvThread {
public:
    // Suspended. Reads VisSource and takes the input channel. Main thread.
    TVisTimer();
    ~TVisTimer() override;

    // Completed passes (for tests).
    int Passes() const { return FPasses.load(); }

protected:
    void Execute() override;

private:
    void SpectrumStep();
    void LevelStep();

    quint32 FSrcChan = 0;
    class THvInput* FInput = nullptr;
    TAudio* FAudio = nullptr;
    float Levels[2] = {0, 0};
    std::vector<float> FFTData;
    std::atomic<bool> LocalMuteState{false};
    std::atomic<int> VisModeState{visNone};
    std::atomic<int> FPasses{0};
};

namespace thrd_VisUpdate {

// The audio set-up whose mixers are tapped (nullptr: none; the thread then ends at once).
void SetAudio(TAudio* AAudio);
// The displays the steps feed: the level meters and the on-air bar.
void SetDisplays(const QList<THvLevelGraph2*>& AMeters, TNowPlayingBar* AOnAirBar);
// The wait at the end of each pass; the default sleeps 33 ms. It should return soon after
// ATerminated() becomes true.
using TPassWait = std::function<void(const std::function<bool()>& ATerminated)>;
void SetPassWait(TPassWait AWait);

void SetRmsLevelMode(bool AValue);
bool RmsLevelMode();
void StartVisTimer();
void StopVisTimer();
// The current thread's completed passes, -1 when none runs. Main thread.
int CurrentPasses();
// Waits (serving the main thread's handed-over calls) until every level thread has ended
// and been freed; false when TimeoutMs passed first.
bool WaitVisThreadsGone(int TimeoutMs);

} // namespace thrd_VisUpdate
