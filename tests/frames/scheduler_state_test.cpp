// The scheduler's view state: run-in and next-run texts and flashing marks, and the
// switches pushed into every frame, the engine and the main window.
#include "scheduler_frame_fixture.h"

#include "dm_services.h"
#include "timer.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

using namespace schedframetest;

namespace {

class SchedulerState : public SchedulerFrameTest {};

constexpr double kSec = 1.0 / 86400.0;

} // namespace

TEST_F(SchedulerState, RunInNextRunAndFlashing) {
    struct TCase {
        const char* Name;
        double In;          // IntTimeToStart
        bool StartFlag;
        bool DtmfOnly;
        const char* RunIn;
        const char* NextRun; // nullptr: not checked
        bool Flashing;
    };
    const TCase cases[] = {
        {"half a day", 0.5, false, false, "12:00:00", nullptr, false},
        {"1 d 2 h 3 min 4 s", 1 + (2 * 3600 + 3 * 60 + 4) * kSec, false, false, "26:03:04", nullptr, false},
        {"30 days", 30.0, false, false, "720:00:00", nullptr, false},
        {"exactly 5 min", 300 * kSec, false, false, "00:05:00", "10:04:59", false},
        {"11 s before", 11 * kSec, false, false, "00:00:11", nullptr, true},
        {"12 s before", 12 * kSec, false, false, "00:00:12", nullptr, false},
        {"11 s, start flag set", 11 * kSec, true, false, "00:00:11", nullptr, false},
        {"11 s, DTMF only", 11 * kSec, false, true, "00:00:11", "10:00:10*", false},
        {"zero", 0, false, false, "", "", false},
        {"no next start", cv_scheduler::kNoStart, false, false, "", "", false},
        {"hours beyond 16 bits", 3000.0, false, false, "", nullptr, false},
        {"after the overflow, the next event", 60 * kSec, false, false, "00:01:00", "10:00:59", false},
    };
    std::vector<TEv> evs;
    for (const TCase& c : cases) evs.push_back({QString::fromLatin1(c.Name).replace(QLatin1Char(' '), QLatin1Char('_')), {}});
    Load(evs);
    const int n = int(std::size(cases));
    ASSERT_EQ(cv_scheduler::Events().Count(), n);
    for (int i = 0; i < n; ++i) {
        TSchedule* Q = Event(i);
        Q->IntTimeToStart = cases[i].In;
        Q->StartFlag = cases[i].StartFlag;
        Q->DTMFOn = Q->DTMFOnly = cases[i].DtmfOnly;
        Q->TimeToStart = QStringLiteral("stale");
        Q->Flashing = true;
    }
    Profile.ScheduleAnnounceTime = 10;
    fr_scheduler::SchedulerState().UpdateRunIn();
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(Event(i)->TimeToStart, QLatin1String(cases[i].RunIn));
        if (cases[i].NextRun) EXPECT_EQ(Event(i)->NextRunStr, QLatin1String(cases[i].NextRun));
        EXPECT_EQ(Event(i)->Flashing, cases[i].Flashing);
    }

    // Switched off, nothing changes: the last texts stay.
    fr_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbUnchecked);
    Event(0)->IntTimeToStart = 0.25;
    fr_scheduler::SchedulerState().UpdateRunIn();
    EXPECT_EQ(Event(0)->TimeToStart, QStringLiteral("12:00:00"));
}

TEST_F(SchedulerState, InstalledLateItTakesOverTheValuesSetBefore) {
    // A profile loaded before any frame existed wrote the engine's plain state.
    cv_scheduler::SetSchedulerState(nullptr);
    dm_services::SetSchedulerOn(dm_services::cbGrayed);
    dm_services::SetSchedulerManual(true);
    fr_scheduler::InstallSchedulerState();
    EXPECT_EQ(fr_scheduler::SchedulerState().SchedulerOn(), cv_scheduler::cbGrayed);
    EXPECT_TRUE(fr_scheduler::SchedulerState().Manual());
    TSchedulerFr* F = NewFrame();
    EXPECT_EQ(F->cbSchedule->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(F->chManual->isChecked());
}

TEST_F(SchedulerState, SwitchesReachEveryFrameTheEngineAndTheMainWindow) {
    TFormRecorder form;
    dm_player::SetMainForm(&form);
    int statusCalls = 0;
    fr_scheduler::SchedulerState().SetCbUpdateStatus([&] { ++statusCalls; });
    TSchedulerFr* a = NewFrame();
    TSchedulerFr* b = NewFrame();
    // The engine, the command services and the frames share this one object.
    EXPECT_EQ(&cv_scheduler::SchedulerState(), static_cast<cv_scheduler::ISchedulerState*>(&fr_scheduler::SchedulerState()));

    // The same value again still recolours, switches the engine's timer and tells the window.
    cv_scheduler::SetSchedulerTimerEnabled(false);
    form.StateChanges = 0;
    statusCalls = 0;
    a->EventList()->viewport()->setPalette(QPalette(Qt::magenta));
    fr_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbChecked);
    EXPECT_TRUE(cv_scheduler::SchedulerTimerEnabled());
    EXPECT_EQ(form.StateChanges, 1);
    EXPECT_EQ(statusCalls, 2); // once per frame
    EXPECT_NE(a->EventList()->viewport()->palette().color(QPalette::Base), QColor(Qt::magenta));

    // Suspended by the command service: indeterminate in every frame; a click switches on.
    dm_services::SetSchedulerOn(dm_services::cbGrayed);
    for (TSchedulerFr* f : {a, b}) EXPECT_EQ(f->cbSchedule->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(cv_scheduler::SchedulerTimerEnabled());
    b->cbSchedule->click();
    EXPECT_EQ(fr_scheduler::SchedulerState().SchedulerOn(), cv_scheduler::cbChecked);
    for (TSchedulerFr* f : {a, b}) EXPECT_EQ(f->cbSchedule->checkState(), Qt::Checked);
    a->cbSchedule->click();
    EXPECT_EQ(fr_scheduler::SchedulerState().SchedulerOn(), cv_scheduler::cbUnchecked);
    EXPECT_FALSE(cv_scheduler::SchedulerTimerEnabled());
    EXPECT_EQ(b->cbSchedule->checkState(), Qt::Unchecked);

    // The on/off control: disabled without the profile's switch whatever the right; the manual
    // box follows the right alone.
    struct {
        bool Allow, Right, OnEnabled, ManualEnabled;
    } rights[] = {{false, true, false, true}, {true, false, false, false}, {true, true, true, true}, {false, false, false, false}};
    for (const auto& r : rights) {
        fr_scheduler::SchedulerState().SetAllowOnSwitch(r.Allow);
        fr_scheduler::SchedulerState().SetUACAllowed(r.Right);
        for (TSchedulerFr* f : {a, b}) {
            EXPECT_EQ(f->cbSchedule->isEnabled(), r.OnEnabled) << r.Allow << r.Right;
            EXPECT_EQ(f->chManual->isEnabled(), r.ManualEnabled) << r.Allow << r.Right;
        }
    }

    // Manual on clears every manual start; off keeps them. The box shows in every frame.
    Load({{QStringLiteral("A"), {}}, {QStringLiteral("B"), {}}});
    fr_scheduler::SchedulerState().SetManualVisible(true);
    EXPECT_FALSE(a->chManual->isHidden());
    Event(0)->ManualStart = DT(2025, 6, 3, 9, 0);
    fr_scheduler::SchedulerState().SetManual(false);
    EXPECT_NE(Event(0)->ManualStart, 0);
    fr_scheduler::SchedulerState().SetManual(true);
    EXPECT_EQ(Event(0)->ManualStart, 0);
    for (TSchedulerFr* f : {a, b}) EXPECT_TRUE(f->chManual->isChecked());
    EXPECT_TRUE(cv_scheduler::IsManualMode());

    // Skip next run: checked in every frame and written to the profile; the operator's click
    // on one frame's item goes the same way.
    fr_scheduler::SchedulerState().SetSkipNextRun(true);
    for (TSchedulerFr* f : {a, b}) EXPECT_TRUE(f->mSkipNextRun->isChecked());
    EXPECT_TRUE(Profile.SkipNextRunChecked);
    a->mSkipNextRun->trigger(); // unchecks itself
    EXPECT_FALSE(fr_scheduler::SchedulerState().SkipNextRun());
    EXPECT_FALSE(b->mSkipNextRun->isChecked());
    EXPECT_FALSE(Profile.SkipNextRunChecked);
}

TEST_F(SchedulerState, CommandsSwitchTheFramesAndAnExplicitWriteCancelsTheDelayedSwitchOn) {
    auto dm = std::make_unique<TdmPlayer>(); // its timers on the simulated clock
    TSchedulerFr* F = NewFrame();
    // "scheduler off 30": suspended in the frame, on again after 30 minutes.
    dm->ExecCmd(QStringLiteral("scheduler off 30"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(F->cbSchedule->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(dm->tmrSchedulerOn()->enabled());
    cv_scheduler::SetSchedulerTimerEnabled(false); // the engine's pass is not under test here
    Clock.advance(30 * 60000);
    EXPECT_EQ(F->cbSchedule->checkState(), Qt::Checked);
    // Suspended again, then the operator switches on: the pending switch-on is cancelled.
    dm->ExecCmd(QStringLiteral("scheduler off 30"), -1, TCmdOrigin::Scheduler);
    EXPECT_TRUE(dm->tmrSchedulerOn()->enabled());
    F->cbSchedule->click();
    EXPECT_EQ(fr_scheduler::SchedulerState().SchedulerOn(), cv_scheduler::cbChecked);
    EXPECT_FALSE(dm->tmrSchedulerOn()->enabled());
    dm.reset();
}
