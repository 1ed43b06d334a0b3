/*
 * Reports when a channel stays below a threshold for a set time, and when sound returns. An audio
 * callback stores the latest peaks in a shared block, a background thread zeroes them when they go
 * stale, and a one-second timer compares them with the threshold. FDuration and FThreshold must be
 * set before a check can run.
 */
#include "cv_silencedetector.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "hv_utils.h"
#include "timer.h"

using namespace platform::sound;

// ---- Level thread ------------------------------------------------------------------------

TSilenceDetectorThrd::TSilenceDetectorThrd(platform::sound::Handle AChannel)
    : FShared(std::make_shared<Shared>()), FChannel(AChannel) {
    // The callback holds its own reference to the shared block and does not use the thread object.
    auto shared = FShared;
    FLevDSP = setDsp(
        AChannel,
        [shared](DspHandle, platform::sound::Handle, float* samples, int frames, int channels) {
            shared->Lev.exchange(PeakLevels(samples, frames * channels));
            shared->LastUpdate.exchange(hv_utils::TickCount64());
        },
        0);
}

TSilenceDetectorThrd::~TSilenceDetectorThrd() {
    Stop();
    if (FLevDSP) removeDsp(FChannel, FLevDSP);
}

// Samples alternate left and right. The right peak goes into the upper 16 bits: left 0.5 and right
// 0.25 become 16384 and 8192, packed as 8192 * 65536 + 16384.
quint32 TSilenceDetectorThrd::PeakLevels(const float* samples, int count) {
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i + 1 < count; i += 2) {
        left = std::max(left, std::fabs(samples[i]));
        right = std::max(right, std::fabs(samples[i + 1]));
    }
    if (count % 2) left = std::max(left, std::fabs(samples[count - 1]));
    auto scale = [](float peak) {
        return static_cast<quint32>(std::clamp(double(peak) * 32768.0, 0.0, 32768.0));
    };
    return scale(right) * 65536u + scale(left);
}

void TSilenceDetectorThrd::CheckPass(quint64 APass) {
    // Passes are about a second apart, so staleness is tested roughly every ten seconds.
    if (APass % 10 != 0) return;
    // A channel that stops delivering samples would otherwise keep its last loud level.
    if (hv_utils::TickCount64() - FShared->LastUpdate.load() > 1000) FShared->Lev.store(0);
}

void TSilenceDetectorThrd::Execute() {
    NameThreadForDebugging("SilenceDetThrd");
    // A lower priority than the other threads of the process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    quint64 pass = 0;
    while (!Terminated()) {
        CheckPass(pass++);
        std::unique_lock<std::mutex> lock(FEventLock);
        FEvent.wait_for(lock, std::chrono::milliseconds(1000), [this] { return FEventSet; });
    }
}

// The flag is set under the lock so that the wake-up cannot slip in between the thread's test and
// its wait.
void TSilenceDetectorThrd::TerminatedSet() {
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        FEventSet = true;
    }
    FEvent.notify_all();
}

void TSilenceDetectorThrd::Stop() {
    Terminate();
    if (Started()) WaitFor();
}

// ---- Detector ----------------------------------------------------------------------------

TSilenceDetector::TSilenceDetector(Handle AChannel, ISilenceDetectorPlayer* APlayback)
    : FPlayback(APlayback) {
    FTimer = std::make_unique<platform::Timer>(1000, [this] { TimerTick(); });
    FTimer->start();
    FThread = std::make_unique<TSilenceDetectorThrd>(AChannel);
    FThread->Start();
}

TSilenceDetector::~TSilenceDetector() {
    FThread->Stop();
    FThread.reset();
    FTimer.reset();
}

// Only the count restarts; a silence already reported stays so until sound returns.
void TSilenceDetector::Reset() { FState.SilenceStarted = 0; }

// Keeps exceptions from leaving the timer callback.
void TSilenceDetector::TimerTick() {
    try {
        TimerCheck();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
}

void TSilenceDetector::TimerCheck() {
    if (FDuration == -1 || FThreshold == 100.0) throw ESilenceDetector("Required parameter not set.");
    // A skipped check ends the count: a silence that began before the player stopped (or
    // took a break, played a pause item, or was told to skip) is not continued afterwards.
    if (FPlayback) {
        if (!FPlayback->ExpectedPlaying() || FPlayback->BreakOption() ||
            (hv_utils::IsPauseEntry(FPlayback->CurrentItemString()) && FPlayback->StatePlaying())) {
            FState.SilenceStarted = 0;
            return;
        }
    }
    bool abort = false;
    if (OnBeforeCheck) OnBeforeCheck(this, abort);
    if (abort) {
        FState.SilenceStarted = 0;
        return;
    }

    const quint32 lev = FThread->Lev();
    const double left = hv_utils::LevelToDB(lev & 0xFFFF, 32768);
    const double right = hv_utils::LevelToDB(lev >> 16, 32768);
    const qint64 now = hv_utils::TickCount64();
    // Both channels must be below the threshold. With FDuration 5000, a silence first seen at
    // 10,000 ms is reported by the first tick at or after 15,000 ms.
    if (FThreshold > left && FThreshold > right) {
        if (FState.SilenceStarted == 0) FState.SilenceStarted = now;
        if (now - FState.SilenceStarted >= FDuration) {
            const bool was = FState.IsSilence;
            FState.IsSilence = true;
            // Fires once per silence, not on every tick.
            if (!was && OnSilence) OnSilence(this);
        }
    } else {
        FState.SilenceStarted = 0;
        const bool was = FState.IsSilence;
        FState.IsSilence = false;
        // A dip too short to be reported causes no return event either.
        if (was && OnReturn) OnReturn(this);
    }
}
