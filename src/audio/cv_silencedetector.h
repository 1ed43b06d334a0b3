// Silence detector: watches the level of one channel (the main mixer, for the main player)
// and raises OnSilence when both stereo sides stay below a threshold for a given time, and
// OnReturn when sound comes back. A DSP on the channel measures the peaks, a lower-priority
// thread zeroes them when the channel stops being processed, and a 1 s timer on the main
// thread checks them.
#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "BaseType.h"
#include "hv_thread.h"
#include "sound.h"

namespace platform {
class Timer;
}

// Raised by a check that cannot run ("Required parameter not set.").
class ESilenceDetector : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the detector asks of the player whose output it watches (the player implements it).
class ISilenceDetectorPlayer {
public:
    virtual ~ISilenceDetectorPlayer() = default;
    // The player is meant to play now.
    virtual bool ExpectedPlaying() = 0;
    // The player's option Break is on.
    virtual bool BreakOption() = 0;
    // The item string of the current row of the current playlist (empty when none).
    virtual QString CurrentItemString() = 0;
    // The player's state is psPlay.
    virtual bool StatePlaying() = 0;
};

// Measures the peaks of a channel through a DSP (priority 0) and zeroes them when the
// channel has not been processed for more than a second.
class TSilenceDetectorThrd : public THvThread {
public:
    explicit TSilenceDetectorThrd(platform::sound::Handle AChannel);
    // Removes the DSP.
    ~TSilenceDetectorThrd() override;

    // Terminates the thread, wakes it and waits for it.
    void Stop();

    // Right peak in the high 16 bits, left peak in the low 16 bits, each 0..32768.
    quint32 Lev() const { return FShared->Lev.load(); }
    // One pass of the thread: on passes 0, 10, 20, ... a channel whose DSP did not run for
    // more than 1000 ms counts as silent.
    void CheckPass(quint64 APass);

    // The level DSP over interleaved samples (even-indexed left, odd-indexed right).
    static quint32 PeakLevels(const float* samples, int count);

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    struct Shared {
        std::atomic<quint32> Lev{0};
        std::atomic<qint64> LastUpdate{0};
    };
    std::shared_ptr<Shared> FShared;
    platform::sound::Handle FChannel;
    platform::sound::DspHandle FLevDSP = 0;
    std::mutex FEventLock;
    std::condition_variable FEvent;
    bool FEventSet = false;
};

class TSilenceDetector : public TSilenceDetectorBase {
public:
    struct TState {
        qint64 SilenceStarted = 0; // tick when the current silence began, 0 = none
        bool IsSilence = false;
    };
    using TNotifyEvent = std::function<void(TSilenceDetector* Sender)>;
    using TSilenceDetectorBeforeCheckEvent = std::function<void(TSilenceDetector* Sender, bool& AAbort)>;

    // Threshold and duration not set; the timer runs and the level thread is started.
    // APlayback may be nullptr.
    TSilenceDetector(platform::sound::Handle AChannel, ISilenceDetectorPlayer* APlayback);
    ~TSilenceDetector() override;
    TSilenceDetector(const TSilenceDetector&) = delete;
    TSilenceDetector& operator=(const TSilenceDetector&) = delete;

    // Restarts the measurement of the current silence; the silence state is kept.
    void Reset() override;

    double Threshold() const { return FThreshold; } // dB; 100 = not set
    void SetThreshold(double Value) { FThreshold = Value; }
    qint32 Duration() const { return FDuration; } // ms; -1 = not set
    void SetDuration(qint32 Value) { FDuration = Value; }
    bool IsSilence() const { return FState.IsSilence; }

    TNotifyEvent OnSilence;
    TNotifyEvent OnReturn;
    TSilenceDetectorBeforeCheckEvent OnBeforeCheck;

    // The check the timer runs once a second; raises ESilenceDetector when the threshold or
    // the duration is not set.
    void TimerCheck();

private:
    void TimerTick();

    TState FState;
    std::unique_ptr<platform::Timer> FTimer;
    std::unique_ptr<TSilenceDetectorThrd> FThread;
    ISilenceDetectorPlayer* FPlayback;
    double FThreshold = 100.0;
    qint32 FDuration = -1;
};
