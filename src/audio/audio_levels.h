// Level terms of one engine and the volume sliders a player moves them with.
//
// TPreampValues holds the terms in dB whose sum gives the factor applied to an engine's
// samples; the audio threads read it for every block while the main thread changes single
// terms, so it carries a multi-reader lock. TVolumeSlider moves a value to a target in
// steps; one TSliderUpdateThread per player ("PlaybackSliderUpdater") steps its sliders
// every 50 ms of the process clock and runs their updates on the main thread.
#pragma once
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

#include "hv_thread.h"

namespace platform {
class Timer;
}

// Raised by the sliders for a missing or unfit update thread.
class ESliderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPreampValues {
public:
    using TNotifyEvent = std::function<void(TPreampValues* Sender)>;

    // Term numbers of GetByIndex / SetByIndex.
    enum : int { idxGain = 0, idxMic, idxFileType, idxReplayGain, idxTagLevel, idxSegueLevel, idxVolume, idxGain2 };

    TPreampValues() = default;
    TPreampValues(const TPreampValues&) = delete;
    TPreampValues& operator=(const TPreampValues&) = delete;

    // Terms 0..7; any other index reads 0.
    double GetByIndex(int AIndex) const;
    // Indexes outside 0..7 change nothing; OnChange fires after the lock in every case.
    void SetByIndex(int AIndex, double AValue);

    double Gain() const { return GetByIndex(idxGain); }
    void SetGain(double V) { SetByIndex(idxGain, V); }
    double Mic() const { return GetByIndex(idxMic); }
    void SetMic(double V) { SetByIndex(idxMic, V); }
    double FileType() const { return GetByIndex(idxFileType); }
    void SetFileType(double V) { SetByIndex(idxFileType, V); }
    double ReplayGain() const { return GetByIndex(idxReplayGain); }
    void SetReplayGain(double V) { SetByIndex(idxReplayGain, V); }
    double TagLevel() const { return GetByIndex(idxTagLevel); }
    void SetTagLevel(double V) { SetByIndex(idxTagLevel, V); }
    double SegueLevel() const { return GetByIndex(idxSegueLevel); }
    void SetSegueLevel(double V) { SetByIndex(idxSegueLevel, V); }
    double Volume() const { return GetByIndex(idxVolume); } // percent
    void SetVolume(double V) { SetByIndex(idxVolume, V); }
    double Gain2() const { return GetByIndex(idxGain2); }
    void SetGain2(double V) { SetByIndex(idxGain2, V); }

    // Does not fire OnChange.
    bool GetMute() const;
    void SetMute(bool AValue);

    // Sum of every dB term (the volume percentage is not part of it).
    double GetLevel() const;
    // -(ReplayGain + TagLevel + SegueLevel): what a mixed-in or analysed signal is corrected by.
    double GetLevelForMixed() const;
    // "G%.0f/M%.0f/F%.0f/R%.0f/T%.0f/S%.0f/g%.0f" for logs and the level display.
    QString GetLevelStr() const;
    // Linear factor for the samples: the dB sum clamped to -60..+50 dB, 0 when muted or when
    // Mic <= -50 dB or Gain <= -31 dB, times Volume / 100.
    double GetSampleMultiplier() const;

    // Runs on the writer's thread after the write lock was released.
    TNotifyEvent OnChange;

private:
    mutable std::shared_mutex FSync;
    double FTerms[8] = {0, 0, 0, 0, 0, 0, 100, 0};
    bool FMute = false;
};

class TSliderUpdateThread;

class TVolumeSlider {
public:
    using TVolumeSliderEvent = std::function<void(TVolumeSlider* ASlider)>;

    TVolumeSlider() = default;
    TVolumeSlider(const TVolumeSlider&) = delete;
    TVolumeSlider& operator=(const TVolumeSlider&) = delete;

    // Slides from AStart to ATarget over ADuration ms in 50 ms steps (one step when
    // ADuration <= 0). Raises ESliderError "Slider: update thread not assigned" without a thread.
    void StartSlider(double AStart, double ATarget, int ADuration);
    // Stops where it is.
    void Stop();
    bool GetActive() const;
    double GetPosition() const;
    // The level the last slide heads (or headed) for.
    double GetTarget() const;
    // Raises ESliderError "Slider update timer is not of correct type." for anything but a
    // TSliderUpdateThread (nullptr detaches the slider).
    void SetUpdateThread(THvThread* AThread);

    // Called by the update thread: one step; returns whether the slider is still active.
    bool Step();

    // Runs on the main thread; the stepping thread waits for it.
    TVolumeSliderEvent OnSliderUpdate;

private:
    mutable std::shared_mutex FSync;
    bool FActive = false;
    double FPosition = 0, FTarget = 0, FStep = 0;
    TSliderUpdateThread* FUpdateThread = nullptr;
};

class TSliderUpdateThread : public THvThread {
public:
    // Created suspended; makes itself the update thread of every slider. The owner calls
    // Start(), and before freeing: Stop() and WaitFor(). Create, Wake and Stop on the main thread.
    explicit TSliderUpdateThread(const std::vector<TVolumeSlider*>& ASliders);
    ~TSliderUpdateThread() override;

    // Steps at once and then every 50 ms while any slider is active.
    void Wake();
    // Terminates and wakes the loop.
    void Stop();
    // Wait between rounds now in force (50 ms while sliding, 10000 ms when idle).
    int Delay() const { return FDelay.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override { SetEvent(); }

private:
    void SetEvent();
    void TimerFired();

    std::vector<TVolumeSlider*> FSliders;
    std::mutex FLock;
    std::condition_variable FEvent;
    bool FSignalled = false;
    std::atomic<int> FDelay{10000};
    // The wait between rounds runs on the process clock: a main-thread timer sets the event.
    std::unique_ptr<platform::Timer> FTimer;
    std::shared_ptr<std::atomic<bool>> FAlive;
};
