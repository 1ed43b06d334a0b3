// Scheduler events files: loaded as the program loads them (sections, keys, encodings, dates,
// masks, lists of times), every event put through real and test due checks, then saved and
// loaded again.
// fuzz-cap: 33554432
#include "fuzz_common.h"

#include "clock.h"
#include "com_settings.h"
#include "cv_scheduler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static platform::SimulatedClock clock(QDateTime(QDate(2025, 3, 30), QTime(1, 59, 58)));
    static bool once = [] {
        clock.install();
        com_settings::CreateGlobalSettings();
        cv_scheduler::SetDurationThreadManual(true);
        // No file named by the input is opened: the measurement gives a fixed length.
        cv_scheduler::DurationProbe().ReadTrackInfo = [](const QString&, TPlaylistEntry& t) {
            t.Duration = 180000;
            t.CueIn = 1000;
            return 4;
        };
        return true;
    }();
    (void)once;
    const QString path = fuzz::WriteInput(QStringLiteral("events.sdl"), data, size);
    cv_scheduler::LoadEvents(path, false);
    for (int i = 0; i < cv_scheduler::Events().Count(); ++i) {
        cv_scheduler::IsEventDue(i, 0);
        cv_scheduler::IsEventDue(i, 45747.5);
    }
    cv_scheduler::ClearStartFlags(cv_scheduler::SchedulerNow());
    cv_scheduler::CheckEvents();
    if (cv_scheduler::DurationThread()) cv_scheduler::DurationThread()->RunCycle();
    const QString saved = fuzz::TempDir().filePath(QStringLiteral("saved.sdl"));
    cv_scheduler::SaveEvents(saved, {});
    cv_scheduler::LoadEvents(saved, false);
    cv_scheduler::ClearEvents(false);
    return 0;
}
