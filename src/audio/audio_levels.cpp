/*
 * Combines level terms into one sample factor and moves sliders in timed steps. StartSlider sets a
 * slide up and wakes the update thread; each round of that thread calls Step on its sliders and
 * then picks the short or the idle delay. A main-thread timer signals the next round, so the
 * thread itself sleeps on a condition variable. Handlers are called after the value locks are
 * released.
 */
#include "audio_levels.h"

#include <algorithm>
#include <cmath>

#include "hv_utils_thread.h"
#include "mainthread.h"
#include "timer.h"

// ---- TPreampValues -------------------------------------------------------------------

double TPreampValues::GetByIndex(int AIndex) const {
    if (AIndex < 0 || AIndex > 7) return 0;
    std::shared_lock lock(FSync);
    return FTerms[AIndex];
}

void TPreampValues::SetByIndex(int AIndex, double AValue) {
    if (AIndex >= 0 && AIndex <= 7) {
        std::unique_lock lock(FSync);
        FTerms[AIndex] = AValue;
    }
    // A handler that reads the terms takes FSync itself, so calling it under the write lock would
    // deadlock.
    if (OnChange) OnChange(this);
}

bool TPreampValues::GetMute() const {
    std::shared_lock lock(FSync);
    return FMute;
}

void TPreampValues::SetMute(bool AValue) {
    std::unique_lock lock(FSync);
    FMute = AValue;
}

double TPreampValues::GetLevel() const {
    std::shared_lock lock(FSync);
    return FTerms[idxGain] + FTerms[idxMic] + FTerms[idxFileType] + FTerms[idxReplayGain] + FTerms[idxTagLevel] +
           FTerms[idxSegueLevel] + FTerms[idxGain2];
}

double TPreampValues::GetLevelForMixed() const {
    std::shared_lock lock(FSync);
    return -(FTerms[idxReplayGain] + FTerms[idxTagLevel] + FTerms[idxSegueLevel]);
}

QString TPreampValues::GetLevelStr() const {
    std::shared_lock lock(FSync);
    auto r = [](double v) { return QString::number(v, 'f', 0); };
    return QStringLiteral("G%1/M%2/F%3/R%4/T%5/S%6/g%7")
        .arg(r(FTerms[idxGain]), r(FTerms[idxMic]), r(FTerms[idxFileType]), r(FTerms[idxReplayGain]),
             r(FTerms[idxTagLevel]), r(FTerms[idxSegueLevel]), r(FTerms[idxGain2]));
}

double TPreampValues::GetSampleMultiplier() const {
    std::shared_lock lock(FSync);
    const double sum = std::clamp(FTerms[idxGain] + FTerms[idxMic] + FTerms[idxFileType] + FTerms[idxReplayGain] +
                                      FTerms[idxTagLevel] + FTerms[idxSegueLevel] + FTerms[idxGain2],
                                  -60.0, 50.0);
    double factor = 0;
    // Mic and Gain are tested alone, so Mic at -50 silences the engine even if other terms lift
    // the sum. Example: Gain -6 and ReplayGain +3 sum to -3 dB, a factor of about 0.708; Volume 50
    // halves it to 0.354.
    if (!(FTerms[idxMic] <= -50 || FTerms[idxGain] <= -31 || FMute)) factor = std::pow(10.0, sum / 20);
    return factor * FTerms[idxVolume] / 100;
}

// ---- TVolumeSlider -------------------------------------------------------------------

void TVolumeSlider::StartSlider(double AStart, double ATarget, int ADuration) {
    TSliderUpdateThread* thread;
    {
        std::unique_lock lock(FSync);
        thread = FUpdateThread;
        // Thrown before anything is changed, so a slide already set up keeps its values.
        if (!thread) throw ESliderError("Slider: update thread not assigned");
        FActive = true;
        FPosition = AStart;
        FTarget = ATarget;
        // From 0 to -20 in 1000 ms gives -20 / 1000 * 50 = -1 per step, thus 20 steps.
        FStep = ADuration > 0 ? (ATarget - AStart) / ADuration * 50 : ATarget - AStart;
    }
    thread->Wake();
}

void TVolumeSlider::Stop() {
    std::unique_lock lock(FSync);
    FActive = false;
}

bool TVolumeSlider::GetActive() const {
    std::shared_lock lock(FSync);
    return FActive;
}

double TVolumeSlider::GetPosition() const {
    std::shared_lock lock(FSync);
    return FPosition;
}

double TVolumeSlider::GetTarget() const {
    std::shared_lock lock(FSync);
    return FTarget;
}

void TVolumeSlider::SetUpdateThread(THvThread* AThread) {
    auto* t = dynamic_cast<TSliderUpdateThread*>(AThread);
    if (AThread && !t) throw ESliderError("Slider update timer is not of correct type.");
    std::unique_lock lock(FSync);
    FUpdateThread = t;
}

bool TVolumeSlider::Step() {
    {
        std::shared_lock lock(FSync);
        if (!FActive) return false;
    }
    bool active;
    {
        std::unique_lock lock(FSync);
        if (!FActive) return false; // stopped in between
        FPosition += FStep;
        // Passing the target ends the slide and the position snaps to it: 0 to 1 in 120 ms steps
        // to 0.42, 0.83, then 1.25, which becomes 1. A zero step (start equals target) ends here
        // at once.
        if ((FStep <= 0 && FTarget >= FPosition) || (FStep >= 0 && FPosition >= FTarget)) FActive = false;
        if (!FActive) FPosition = FTarget;
        active = FActive;
    }
    // FSync must be free here: the call waits for the main thread, whose handler may ask for the
    // position. The final step is reported too.
    if (OnSliderUpdate) hv_utils::SyncMethod([this] { OnSliderUpdate(this); });
    return active;
}

// ---- TSliderUpdateThread -------------------------------------------------------------

namespace {
constexpr int kSlideDelayMs = 50;
constexpr int kIdleDelayMs = 10000;
} // namespace

TSliderUpdateThread::TSliderUpdateThread(const std::vector<TVolumeSlider*>& ASliders)
    : THvThread(true), FSliders(ASliders), FAlive(std::make_shared<std::atomic<bool>>(true)) {
    FTimer = std::make_unique<platform::Timer>(kIdleDelayMs, [this] { TimerFired(); });
    FTimer->start();
    for (TVolumeSlider* s : FSliders)
        if (s) s->SetUpdateThread(this);
}

TSliderUpdateThread::~TSliderUpdateThread() {
    // A restart queued by Wake may still run later; the flag keeps it off the freed timer. The
    // thread has to end before the sliders are detached, since it steps them.
    FAlive->store(false);
    Terminate();
    WaitFor();
    for (TVolumeSlider* s : FSliders)
        if (s) s->SetUpdateThread(nullptr);
}

void TSliderUpdateThread::SetEvent() {
    {
        std::lock_guard lock(FLock);
        // The flag stays set until Execute takes it, so a signal sent while a round is running is
        // not lost.
        FSignalled = true;
    }
    FEvent.notify_one();
}

void TSliderUpdateThread::TimerFired() {
    // The thread only stores the delay it wants; the timer takes it over here, on its next tick.
    const int d = FDelay.load();
    if (d != FTimer->interval()) FTimer->setInterval(d);
    SetEvent();
}

void TSliderUpdateThread::Wake() {
    {
        std::lock_guard lock(FLock);
        // Delay and signal change under one lock, so Execute cannot set the idle delay between
        // them.
        FDelay.exchange(kSlideDelayMs);
        FSignalled = true;
    }
    FEvent.notify_one();
    // The timer belongs to the main thread: restart its count there.
    auto alive = FAlive;
    platform::queueInMainThread([this, alive] {
        if (alive->load()) FTimer->start(kSlideDelayMs);
    });
}

void TSliderUpdateThread::Stop() {
    Terminate();
    SetEvent();
}

void TSliderUpdateThread::Execute() {
    NameThreadForDebugging("PlaybackSliderUpdater");
    for (;;) {
        {
            std::unique_lock lock(FLock);
            FEvent.wait(lock, [this] { return FSignalled || Terminated(); });
            FSignalled = false;
        }
        if (Terminated()) break;
        bool anyActive = false;
        for (TVolumeSlider* s : FSliders) {
            if (Terminated()) break;
            if (s && s->Step()) anyActive = true;
        }
        if (anyActive) {
            FDelay.exchange(kSlideDelayMs);
        } else {
            // A Wake during the round (signalled) keeps its short delay: the new slide must
            // not wait for the idle delay.
            std::lock_guard lock(FLock);
            if (!FSignalled) FDelay.exchange(kIdleDelayMs);
        }
    }
}
