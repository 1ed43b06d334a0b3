// The DTMF detector: listens to a line input or a network stream on a worker thread
// ("DtmfReader"), recognises the sixteen telephone keys in 512-point FFT blocks of a 16 kHz
// mono analysis mixer, and keeps the recent detections with 32-bit tick stamps. The scheduler
// reads the digits of the last 1.5 s on its tick and compares them with the events' DTMF
// start and exit codes. At most one detector exists.
#pragma once
#include <QString>
#include <atomic>
#include <memory>

#include "fft.h"
#include "hv_thread.h"

class TNetStreamReader;
class THvInput;

namespace cv_dtmf {

// Keys indexed by column (high tone) x 4 + row (low tone).
inline constexpr char kKeys[] = "147*2580369#ABCD";
inline constexpr int kAnalysisRate = 16000;
inline constexpr qint64 kMaxDelayMs = 60000;
inline constexpr quint32 kDigitAgeMs = 1500;

// The analysis of one FFT block (reader thread; no allocation).
class TDTMFAnalysis {
public:
    explicit TDTMFAnalysis(double AThreshold) : FThreshold(AThreshold) {}
    // 512 samples at 16 kHz: the key when it is recognised anew, else 0 (a held key counts
    // once; a block without a key ends the hold).
    char AnalyseBlock(const float* ASamples);
    char AnalyseMagnitudes(const float* AMag);
    void Reset() { FRow = FCol = -1; }

private:
    platform::sound::Fft512 FFft;
    float FMag[platform::sound::Fft512::kBins];
    double FThreshold;
    int FRow = -1, FCol = -1;
};

// Appends a detection stamped with the current tick (detection lock).
void AddDetection(char AKey);
// Drops the detections older than 1500 ms (32-bit tick arithmetic) and gives the rest in
// order; with AClear the list is emptied afterwards.
QString GetDetectedDigits(bool AClear);

// The delay line on the analysis mixer: AMs of 16 kHz samples; a positive length replaces
// the line, 0 keeps its length; either way the line is cleared. Capped at 60 s.
void SetDTMFWindow(qint64 AMs);
// The delay in ms for a DTMFDelay setting in seconds: not finite or negative gives 0, beyond
// 60 s gives 60 s with an error line.
qint64 DelayMsOfSetting(double ASeconds);
// Empties the delay line: no delay until the next positive window (tests).
void ResetDelayLine();
// The delay-line DSP over mono samples (reader thread, under the delay-line lock).
void DelayLineProcess(float* ASamples, int AFrames);

// Attaches a source to the analysis mixer by channel mode (0 as it is, 1 right only, 2 mixed
// down, 3 difference). A mode other than 0 on a source that is not stereo gives the warning
// line and uses the left channel. Returns false when the source cannot be added.
bool AttachSource(quint32 AMixer, quint32 ASource, int AMode);

class TDTMFChecker {
public:
    // ASourceChan: a line input's decoding channel (owned by the caller), or 0 with ASourceURL.
    TDTMFChecker(quint32 ASourceChan, const QString& ASourceURL);
    ~TDTMFChecker();
    void Start();
    // Asks the thread to stop and waits for it (serving the main thread meanwhile).
    void Stop();
    // The loop ended on a source error: the detector is no longer working.
    bool Failed() const { return FFailed.load(); }
    QString Status();

private:
    void Loop();
    bool ConnectNet();

    std::unique_ptr<TNetStreamReader> FNetReader;
    quint32 FSrcChan = 0;
    bool FNetSource = false;
    int FChannelMode = 0;
    double FThreshold = 0.05;
    std::atomic<bool> FFailed{false};
    std::atomic<bool> FStreamActive{false};
    int FFrameBytes = 8;
    bool FStopped = false;
};

// Stops the current detector, releases the previous source channel and starts a detector on
// ASourceChan (from AInput, which releases it) or on the network address AURL.
void StartDTMFChecker(quint32 ASourceChan, const QString& AURL, THvInput* AInput = nullptr);
void StopDTMFChecker();
// A detector exists and its loop has not ended on a source error.
bool IsDTMFCheckerActive();
// "[OK]" and the stream's caption while the detector's stream is active, else "undefined".
QString GetDTMFSourceStatus();

// The scheduler's DTMF hooks and the executor's restart, on the data module's line inputs.
void InstallHooks();

} // namespace cv_dtmf
