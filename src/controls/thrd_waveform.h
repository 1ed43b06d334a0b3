// The waveform thread: decodes the track that has just started on air and fills the on-air
// bar's WF block by block, so that the bar's waveform grows from left to right.
// What a caller relies on:
// - StartWaveformThread (main thread) stops the current thread, empties the bar's WF and
//   starts a new one for the file; the bar's Len (ms) is taken as the track length;
// - WF gets ByteLen div 16 + 1 values at the first block (ByteLen: the length in bytes of
//   Len as one-channel float samples at the file's rate): WF[k] = Round(127 * s[4k]) clamped
//   to -127..127, s being the mean of the file's channels;
// - line-input entries, ".cda" tracks, tracks over 10,800,000 ms, unplayable files and
//   lengths over 2,097,152,000 bytes leave WF empty; nothing past Len is written;
// - the thread touches the bar only in steps it runs on the main thread, only while it is
//   the current thread, not terminated, and the bar still exists;
// - StopWaveformThread never waits: the thread is handed to the background terminator.
#pragma once
#include "hv_thread.h"

#include <QPointer>
#include <QString>

#include <vector>

class TNowPlayingBar;

class TTrackWaveFormThrd : public THvThread {
public:
    // Suspended; empties the bar's WF and takes its Len. Main thread.
    TTrackWaveFormThrd(const QString& AFN, TNowPlayingBar* ABar);
    ~TTrackWaveFormThrd() override;

    static constexpr qint64 kMaxTrackMs = 10800000;
    static constexpr qint64 kMaxBytes = 2097152000;
    static constexpr int kBlockSamples = 524288;
    static constexpr qint64 kRepaintSamples = 1500000;

protected:
    void Execute() override;

private:
    bool IsCurrent() const;
    void BlockStep();

    std::vector<float> WaveForm;
    QString FN;
    qint64 TrackLen = 0;
    qint64 ByteLen = 0;
    qint64 ReadBytes = 0;
    qint64 Pos = 0;
    qint64 repPos = 0;
    qint64 lastPos = 0;
    qint64 M = 0;
    qint64 I2 = 0;
    int V = 0;
    QPointer<TNowPlayingBar> NPBar;
    double FLevel = 0.0;
};

namespace thrd_waveform {

void StartWaveformThread(const QString& AFileName, TNowPlayingBar* ABar);
void StopWaveformThread();
// True while the current thread has not finished. Main thread.
bool WaveformThreadRunning();
// Waits (serving the main thread's calls) until the current thread has finished; false when
// TimeoutMs passed first.
bool WaitWaveformThreadDone(int TimeoutMs);
// Waits (serving the main thread's handed-over calls) until every waveform thread has ended
// and been freed; false when TimeoutMs passed first. For shutdown and tests.
bool WaitWaveformThreadsGone(int TimeoutMs);

} // namespace thrd_waveform
