// The scheduler pass on its timer under the simulated clock: start flags, skip-next-run,
// suspended and manual modes, DTMF starts, expiry with the profile's auto-save, the filler
// trigger and start-earlier events.
#include <QDir>

#include "scheduler_fixture.h"
#include "test_util.h"

using namespace schedtest;
using cv_scheduler::Events;
using cv_scheduler::kNoStart;

namespace {

// Checks what the scheduler does with its events while its timer ticks every 240 ms of simulated
// time. A test adds events, uses Run to jump the clock to a moment and tick forward from there,
// and then reads the recorded starts and reports. Events, flags and the on/off state persist
// between the Run calls of one test, so later steps mostly move on to another day and clear Starts
// first. SchedulerDtmf adds simulated tones to this setup, and a few tests call the expiry or
// detector functions directly instead of running the clock.
class SchedulerPass : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        cv_scheduler::CreateSchedulerTimer();
        // cbChecked means on, cbUnchecked off and cbGrayed suspended.
        State.SetSchedulerOn(cv_scheduler::cbChecked);
    }
    // Runs the simulated clock from `from` to `to` (station time).
    void Run(platform::TDateTime from, platform::TDateTime to) {
        // This is a jump: no pass happens between the old time and `from`. Tests rely on that to
        // imitate a stalled thread or a changed clock.
        SetNow(from);
        // TDateTime counts days, so 12 s is 12 / 86400 of a day and becomes 12000 ms. Rounding is
        // needed because the difference of two doubles can fall just below the whole millisecond,
        // which truncation would lose.
        const qint64 ms = qint64(std::llround((to - from) * 86400000.0));
        Clock().advance(ms);
    }
    static TSchedule& Daily(TSchedule& q, const char* task, int h, int m = 0) {
        q.TaskName = QString::fromLatin1(task);
        // The date only has to lie before the simulated days; the event recurs daily at h:m.
        // Returning q lets callers set further fields in the same expression.
        q.Time = DT(2025, 1, 1, h, m);
        return q;
    }
    std::vector<QString> StartedTasks() const {
        std::vector<QString> out;
        for (const auto& s : Starts) out.push_back(s.Task);
        return out;
    }
};

TEST_F(SchedulerPass, TimerRunsOnlyWithMainPlayerAndWhenSwitchedOn) {
    Add([](TSchedule& q) { Daily(q, "noon", 12); });
    bool player = false;
    cv_scheduler::Hooks().MainPlayerExists = [&] { return player; };
    // Three days each cross noon under one changed condition: no main player, then the scheduler
    // switched off, then both present. Only the third may start the event.
    Run(DT(2025, 6, 2, 11, 59, 58), DT(2025, 6, 2, 12, 0, 10));
    EXPECT_TRUE(Starts.empty());
    player = true;
    State.SetSchedulerOn(cv_scheduler::cbUnchecked);
    EXPECT_FALSE(cv_scheduler::SchedulerTimerEnabled());
    Run(DT(2025, 6, 3, 11, 59, 58), DT(2025, 6, 3, 12, 0, 10));
    EXPECT_TRUE(Starts.empty());
    State.SetSchedulerOn(cv_scheduler::cbChecked);
    Run(DT(2025, 6, 4, 11, 59, 58), DT(2025, 6, 4, 12, 0, 10));
    ASSERT_EQ(Starts.size(), 1u);
    const TSchedule& q = *Events()[0];
    EXPECT_TRUE(q.WasStartedLast);
    EXPECT_FALSE(q.StartFlag); // cleared 5 s after the start
    EXPECT_EQ(CountReports(QStringLiteral("Starting event \"noon\"")), 1);
    cv_scheduler::FreeSchedulerTimer();
    EXPECT_FALSE(cv_scheduler::SchedulerTimerEnabled());
}

TEST_F(SchedulerPass, SameSecondEventsStartOnConsecutiveTicksInListOrder) {
    Add([](TSchedule& q) { Daily(q, "first", 12); });
    Add([](TSchedule& q) { Daily(q, "second", 12); });
    StartResult = 1;
    Run(DT(2025, 6, 2, 11, 59, 58), DT(2025, 6, 2, 12, 0, 10));
    ASSERT_EQ(Starts.size(), 2u);
    EXPECT_EQ(Starts[0].Task, QStringLiteral("first"));
    EXPECT_EQ(Starts[1].Task, QStringLiteral("second"));
    // One tick is 240 ms, so the second event starts on the very next pass after the first.
    EXPECT_NEAR((Starts[1].At - Starts[0].At) * 86400000.0, 240, 1);
}

// A busy top of the hour: 30 inserting events at the same second all start, one per tick in
// list order, long after their due window closed.
TEST_F(SchedulerPass, ThirtySameSecondEventsAllStartOnePerTick) {
    // The number is padded to two digits, E00 to E29. Daily gets an empty name because it takes a
    // plain C string, and the real one is assigned through the reference it returns.
    for (int i = 0; i < 30; ++i) Add([i](TSchedule& q) { Daily(q, "", 12).TaskName = QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')); });
    StartResult = 1;
    // The last of the 30 starts comes 29 x 240 ms, about 7 s, after the first, so a run to
    // 12:00:20 leaves room for all of them.
    Run(DT(2025, 6, 2, 11, 59, 58), DT(2025, 6, 2, 12, 0, 20));
    ASSERT_EQ(Starts.size(), 30u);
    for (std::size_t i = 0; i < Starts.size(); ++i) {
        EXPECT_EQ(Starts[i].Task, QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0')));
        if (i > 0) {
            EXPECT_NEAR((Starts[i].At - Starts[i - 1].At) * 86400000.0, 240, 1) << i;
        }
    }
    EXPECT_EQ(CountReports(QStringLiteral("Event started late")), 0) << "claimed starts are not late starts";
}

// Start times that pass between two passes of the running timer: up to 60 s back they start
// late with the late line; further back they are logged missed once. While the scheduler was
// off or suspended for the event, neither.
TEST_F(SchedulerPass, StartsPassedBetweenTwoPassesStartLateOrAreMissed) {
    Add([](TSchedule& q) { Daily(q, "noon", 12); });
    // One second of normal running gives the scheduler a last pass before noon. The start time
    // must lie between two passes to count as late or missed.
    Run(DT(2025, 6, 2, 11, 59, 56), DT(2025, 6, 2, 11, 59, 57));
    // The main thread stalls 10 s: no pass from 11:59:57 to 12:00:07.
    Run(DT(2025, 6, 2, 12, 0, 7), DT(2025, 6, 2, 12, 0, 20));
    ASSERT_EQ(Starts.size(), 1u);
    const double after = (Starts[0].At - DT(2025, 6, 2, 12, 0, 7)) * 86400.0;
    // 0.25 s is just over one tick, so the start has to come from the first pass after the stall.
    EXPECT_TRUE(after >= 0 && after <= 0.25) << after << " s after 12:00:07: not the first pass";
    EXPECT_EQ(CountReports(QStringLiteral("Event started late by 7 s (noon)")), 1);

    // The clock jumps from 11:50 to 12:20: missed, logged once as an error entry.
    Starts.clear();
    Reports.clear();
    Run(DT(2025, 6, 3, 11, 49, 59), DT(2025, 6, 3, 11, 50, 0));
    // Noon is now 20 minutes back, far beyond the 60 s limit. Running on for five minutes shows
    // that the missed entry is not repeated by later passes.
    Run(DT(2025, 6, 3, 12, 20, 0), DT(2025, 6, 3, 12, 25, 0));
    EXPECT_TRUE(Starts.empty());
    ASSERT_EQ(CountReports(QStringLiteral("Event was missed at")), 1);
    for (const auto& r : Reports)
        if (r.Text.startsWith(QStringLiteral("Event was missed"))) {
            EXPECT_EQ(r.Text, QStringLiteral("Event was missed at 12:00:00 (noon)"));
            EXPECT_EQ(r.Kind, rtError);
        }

    // Scheduler off, then suspended, over the start time: neither started nor missed.
    Reports.clear();
    for (auto between : {cv_scheduler::cbUnchecked, cv_scheduler::cbGrayed}) {
        const int day = between == cv_scheduler::cbUnchecked ? 4 : 5;
        Run(DT(2025, 6, day, 11, 59, 50), DT(2025, 6, day, 11, 59, 51));
        // The state changes after a normal pass at 11:59:51 and returns at 12:00:30. Noon is then
        // only 30 s back, within the 60 s limit, so it is the state and not the age of the start
        // that prevents a late start.
        State.SetSchedulerOn(between);
        Run(DT(2025, 6, day, 11, 59, 51), DT(2025, 6, day, 12, 0, 30));
        State.SetSchedulerOn(cv_scheduler::cbChecked);
        Run(DT(2025, 6, day, 12, 0, 30), DT(2025, 6, day, 12, 1, 0));
    }
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(CountReports(QStringLiteral("Event was missed")) + CountReports(QStringLiteral("Event started late")), 0);
}

TEST_F(SchedulerPass, SkipNextRunSkipsOneOccurrence) {
    TSchedule* q = Add([](TSchedule& q) {
        // With no task name the skip report is expected to show the file name without its path,
        // jingle.mp3.
        Daily(q, "", 12);
        q.FileName = QStringLiteral("/music/jingle.mp3");
        q.bRepeat = true;
        q.nRepeatPer = 30;
    });
    q->SkipNextRun = true;
    // The series is due at 12:00 and 12:30 within this run. The flag uses up the first, so only
    // 12:30 starts, and the flag is off again afterwards.
    Run(DT(2025, 6, 2, 11, 59), DT(2025, 6, 2, 12, 31));
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_NEAR(Starts[0].At, DT(2025, 6, 2, 12, 30, 0, 808), 1.0 / 86400);
    EXPECT_EQ(CountReports(QStringLiteral(
                  "Event was skipped because the \"skip next run\" option is enabled: jingle.mp3")),
              1);
    EXPECT_FALSE(q->SkipNextRun);
}

TEST_F(SchedulerPass, SuspendedRunsOnlySchedulerLines) {
    // Both events are due at 06:00 and differ only in the file entry. The text "Scheduler on" is a
    // scheduler command rather than a track, and that is why it still runs while suspended.
    Add([](TSchedule& q) { Daily(q, "on", 6).FileName = QStringLiteral("Scheduler on"); });
    Add([](TSchedule& q) { Daily(q, "file", 6).FileName = QStringLiteral("/music/a.mp3"); });
    State.SetSchedulerOn(cv_scheduler::cbGrayed);
    EXPECT_TRUE(cv_scheduler::SchedulerTimerEnabled());
    Run(DT(2025, 6, 2, 5, 59), DT(2025, 6, 2, 6, 1));
    EXPECT_EQ(StartedTasks(), std::vector<QString>{QStringLiteral("on")});
}

class SchedulerDtmf : public SchedulerPass {
protected:
    void SetUp() override {
        SchedulerPass::SetUp();
        // The periods are minutes before and after the event time: a 12:00 event accepts tones
        // from 11:50 to 12:05, and its start by time moves to 12:05.
        Player().DTMFPeriod = 10;
        Player().DTMFPeriodAfter = 5;
        cv_scheduler::Hooks().GetDetectedDigits = [this](int ms) {
            EXPECT_EQ(ms, 1500);
            const double now = cv_scheduler::SchedulerNow();
            // A tone is heard for 1.5 s from its time t, matching the 1500 ms asked for. At 240 ms
            // per tick several consecutive passes see the same digits, so the tests also show that
            // one event does not start repeatedly.
            for (double t : Tones)
                if (now >= t && now < t + 1.5 / 86400) return QStringLiteral("*123#");
            return QString();
        };
    }
    std::vector<double> Tones;
};

TEST_F(SchedulerDtmf, TonesStartInsideTheWindowOnly) {
    TSchedule* q = Add([](TSchedule& q) {
        Daily(q, "dtmf", 12);
        q.DTMFOn = true;
        // The string lists alternatives separated by commas, and blanks around them do not matter
        // for the match: 123 is found in the heard *123#. The report prints the string unchanged,
        // blanks included.
        q.DTMFString = QStringLiteral(" 99, 123 ");
    });
    // 11:49 lies one minute before the window opens at 11:50 and must be ignored; 11:52 lies
    // inside it.
    Tones = {DT(2025, 6, 2, 11, 49), DT(2025, 6, 2, 11, 52)};
    Run(DT(2025, 6, 2, 11, 45), DT(2025, 6, 2, 12, 10));
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_NEAR(Starts[0].At, DT(2025, 6, 2, 11, 52), 0.5 / 86400);
    EXPECT_EQ(CountReports(QStringLiteral("Starting event by DTMF [ 99, 123 ]")), 1);
    EXPECT_FALSE(q->StartFlag);

    // Next day: tones at 12:04 start it, the regular start at 12:05 does not repeat it.
    Starts.clear();
    Tones = {DT(2025, 6, 3, 12, 4)};
    Run(DT(2025, 6, 3, 11, 45), DT(2025, 6, 3, 12, 10));
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_NEAR(Starts[0].At, DT(2025, 6, 3, 12, 4), 0.5 / 86400);

    // Without tones it starts by time at 12:05; DTMF-only events never do.
    Starts.clear();
    Tones.clear();
    Run(DT(2025, 6, 4, 11, 45), DT(2025, 6, 4, 12, 10));
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_NEAR(Starts[0].At, DT(2025, 6, 4, 12, 5, 0, 300), 0.25 / 86400);
    q->DTMFOnly = true;
    Starts.clear();
    Run(DT(2025, 6, 5, 11, 45), DT(2025, 6, 5, 12, 10));
    EXPECT_TRUE(Starts.empty());
}

TEST_F(SchedulerDtmf, FurthestAheadCandidateWinsAndManualModeStartsNothing) {
    Add([](TSchedule& q) { Daily(q, "near", 12).DTMFOn = true, q.DTMFString = QStringLiteral("123"); });
    Add([](TSchedule& q) { Daily(q, "far", 12, 8).DTMFOn = true, q.DTMFString = QStringLiteral("123"); });
    // At 11:59 both windows are open: 11:50 to 12:05 for "near" and 11:58 to 12:13 for "far". The
    // event with the later time is expected first.
    Tones = {DT(2025, 6, 2, 11, 59)};
    Run(DT(2025, 6, 2, 11, 58), DT(2025, 6, 2, 11, 59, 3));
    // While the tones are still heard on the next tick, the other candidate follows.
    ASSERT_FALSE(Starts.empty());
    EXPECT_EQ(Starts[0].Task, QStringLiteral("far"));

    Starts.clear();
    State.SetManual(true);
    State.SetManualVisible(true);
    EXPECT_TRUE(cv_scheduler::IsManualMode());
    Tones = {DT(2025, 6, 3, 11, 59)};
    Run(DT(2025, 6, 3, 11, 58), DT(2025, 6, 3, 11, 59, 3));
    EXPECT_TRUE(Starts.empty());
    // The due pass still hands timed starts to the event start, which refuses them itself.
    Run(DT(2025, 6, 3, 12, 5), DT(2025, 6, 3, 12, 5, 3));
    EXPECT_EQ(StartedTasks(), std::vector<QString>{QStringLiteral("near")});
}

TEST_F(SchedulerDtmf, ExitTonesEndTheEventsItems) {
    TSchedule* q = Add([](TSchedule& q) {
        Daily(q, "news", 3);
        q.DTMFExitOn = true;
        // The second alternative, 12, matches because it is contained in the heard *123#. The hook
        // receives the whole configured string, not the digits heard. The event's own time is
        // 03:00, so exit tones are not bound to a window around it.
        q.DTMFExitString = QStringLiteral("555, 12");
    });
    QStringList exits;
    cv_scheduler::Hooks().ProcessDTMFExit = [&](const QString& code) { exits << code; };
    Tones = {DT(2025, 6, 2, 10)};
    Run(DT(2025, 6, 2, 9, 59, 59), DT(2025, 6, 2, 10, 0, 1));
    ASSERT_FALSE(exits.isEmpty());
    EXPECT_EQ(exits[0], QStringLiteral("555, 12"));
    EXPECT_TRUE(q->StartFlag);
    // The start flag set by the exit tones is cleared after a few seconds; ten seconds after the
    // tones it must be gone.
    Run(DT(2025, 6, 2, 10, 0, 10), DT(2025, 6, 2, 10, 0, 20));
    EXPECT_FALSE(q->StartFlag);
}

TEST_F(SchedulerPass, ExpiryDeletesWithAutoSaveOrDisables) {
    QTemporaryDir dir;
    com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
    com_settings::SetCurrentProfileFN(dir.path() + QStringLiteral("/Profile/Station.prf"));
    TProfile prf;
    prf.AutoSavePrf = true;
    com_settings::SetCurrentProfile(&prf);
    Add([](TSchedule& q) { Daily(q, "keep", 12); });
    Add([](TSchedule& q) {
        Daily(q, "gone", 12);
        // Action 1 deletes the event and action 2, used below, disables it. Here the date counts,
        // and 1 June 08:00 has passed by 2 June 10:00.
        q.DelTaskAction = 1;
        q.DelTaskUseDate = true;
        q.DelTaskTime = DT(2025, 6, 1, 8);
    });
    TSchedule* off = Add([](TSchedule& q) {
        Daily(q, "off", 12);
        q.DelTaskAction = 2;
        // Without DelTaskUseDate only the time of day is compared: 09:00 has passed at 10:00, and
        // the year 2000 plays no part.
        q.DelTaskTime = DT(2000, 1, 1, 9);
    });
    // 300 ms is longer than one tick, so at least one pass runs, and both expiries must be done by
    // then.
    Run(DT(2025, 6, 2, 10), DT(2025, 6, 2, 10, 0, 0, 300));
    ASSERT_EQ(Events().Count(), 2);
    EXPECT_EQ(Events()[0]->TaskName, QStringLiteral("keep"));
    EXPECT_FALSE(off->EnabledEvent);
    EXPECT_GE(TreeClears, 1);
    EXPECT_GE(ListRebuilds, 1);
    // The auto-save path is built from the user directory and the base name of the profile:
    // Station.prf gives Station.sdl. The disabled event must be in the file, the deleted one must
    // not.
    const QString saved = dir.path() + QStringLiteral("/Presets/Schedule/Station.sdl");
    const QString text = QString::fromUtf8(testutil::readFile(saved));
    EXPECT_TRUE(text.contains(QStringLiteral("TaskName=keep")));
    EXPECT_TRUE(text.contains(QStringLiteral("TaskName=off")));
    EXPECT_FALSE(text.contains(QStringLiteral("TaskName=gone")));
    EXPECT_EQ(cv_scheduler::CurrentEventsFile(), saved);
    // The user directory is a global setting that TearDown leaves alone, and the temporary
    // directory disappears at the end of this test.
    com_settings::SetUserDir(QString());
}

TEST_F(SchedulerPass, DelTaskEveryYearOn29FebruaryExpiresOn28FebruaryOfACommonYear) {
    Add([](TSchedule& q) {
        Daily(q, "leap", 12);
        q.DelTaskAction = 2;
        q.DelTaskUseDate = q.DelTaskEveryYear = true;
        q.DelTaskTime = DT(2024, 2, 29, 18);
    });
    // The second argument is the time of day as a fraction of a day, matching the first: 0 for
    // midnight, 17.0 / 24 for 17:00. The three calls check a date well before, one hour before,
    // and one second after 28 February 18:00.
    cv_scheduler::ProcessExpiredEvents(DT(2025, 1, 2, 0), 0);
    EXPECT_TRUE(Events()[0]->EnabledEvent);
    cv_scheduler::ProcessExpiredEvents(DT(2025, 2, 28, 17), 17.0 / 24);
    EXPECT_TRUE(Events()[0]->EnabledEvent);
    cv_scheduler::ProcessExpiredEvents(DT(2025, 2, 28, 18, 0, 1), 18.0 / 24 + 1.0 / 86400);
    EXPECT_FALSE(Events()[0]->EnabledEvent);
}

TEST_F(SchedulerPass, FillerTrigger) {
    struct Case {
        const char* name;
        bool above;
        bool playing;
        int preloads;
        bool inserts;
    };
    for (const Case& c : {Case{"normal", false, true, 1, true}, Case{"overlay", true, true, 0, false},
                          Case{"paused", false, false, 0, false}}) {
        SCOPED_TRACE(c.name);
        // Ends the previous case, then timer and state are set up again as in SetUp, so the cases
        // do not influence each other.
        cv_scheduler::Finalize();
        cv_scheduler::CreateSchedulerTimer();
        State.SetSchedulerOn(cv_scheduler::cbChecked);
        Player().SweeperMinTime = 10000;
        Add([&](TSchedule& q) {
            Daily(q, "fill", 12);
            q.UseFillers = true;
            q.FillerMaxAmount = 120;
            q.Above = c.above;
        });
        std::vector<double> preloads, inserts;
        std::vector<qint32> gaps;
        auto& h = cv_scheduler::Hooks();
        // The hooks are assigned again in each case because they capture that iteration's own
        // vectors.
        h.FillerPlayerInfo = [&] {
            // 5000 less 3000 is the 2000 ms rest of the playing track, and 400.4 is the mix mark.
            // They enter the expected gap below as - 2000 and + 400.
            return cv_scheduler::TFillerPlayerInfo{c.playing, 5000, 3000, 0, 400.4};
        };
        h.StartSweeperPreload = [&](TSchedule* q) {
            preloads.push_back(cv_scheduler::SchedulerNow());
            // Leaves a preloaded entry with the event. The timer keeps passing for minutes
            // afterwards, yet just one preload is expected.
            q->FillerData.D.append(TPlaylistEntry{});
        };
        h.InsertFiller = [&](TSchedule*, qint32 gap) {
            inserts.push_back(cv_scheduler::SchedulerNow());
            gaps.push_back(gap);
        };
        Run(DT(2025, 6, 2, 11, 50), DT(2025, 6, 2, 12, 0, 30));
        ASSERT_EQ(int(preloads.size()), c.preloads);
        if (c.preloads) {
            // Measured back from 12:00:01, the preload is due 240 s earlier and the first
            // insertion 120 s earlier, at 11:58:01. The 120 is FillerMaxAmount in seconds.
            EXPECT_NEAR(preloads[0], DT(2025, 6, 2, 11, 56, 1), 0.25 / 86400);
        }
        if (!c.inserts) {
            EXPECT_TRUE(inserts.empty());
            // The checks below index the first insertion, which does not exist in these cases.
            continue;
        }
        // Tries are more than 2 s apart. The first multiple of the 240 ms tick above that is 2160
        // ms, so two minutes hold about 55 tries.
        ASSERT_GT(inserts.size(), 40u);
        EXPECT_GE(inserts[0], DT(2025, 6, 2, 11, 58, 1) - 0.001 / 86400);
        EXPECT_LT(inserts[0], DT(2025, 6, 2, 11, 58, 3));
        for (std::size_t i = 1; i < inserts.size(); ++i) {
            EXPECT_GT((inserts[i] - inserts[i - 1]) * 86400, 2.0);
            EXPECT_LT((inserts[i] - inserts[i - 1]) * 86400, 2.5);
        }
        // Gap: time to the event less the rest of the playing track up to its mix point, plus
        // the mix mark and 1900 ms. At the first try about 120 s remain.
        EXPECT_NEAR(gaps[0], 120000 - 2000 + 400 + 1900, 300);
        // The last try lies before the event's start; the start clears the trigger.
        EXPECT_LT(inserts.back(), DT(2025, 6, 2, 12, 0, 1));
    }
}

TEST_F(SchedulerPass, StartEarlierEventStartsOnceAtItsEarlierTime) {
    TSchedule* q = Add([](TSchedule& q) {
        Daily(q, "early", 12);
        q.StartEarlier = true;
        // The duration is in milliseconds, so an event that has to end at 12:00 starts at 11:59.
        // The run goes on to 12:02 to show that noon itself does not start it again.
        q.ItemDuration = 60000;
    });
    Run(DT(2025, 6, 2, 11, 58), DT(2025, 6, 2, 12, 2));
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_NEAR(Starts[0].At, DT(2025, 6, 2, 11, 59, 0, 500), 0.5 / 86400);
    EXPECT_EQ(q->ItemDuration, 60000);
    EXPECT_EQ(q->ItemDurationTS, 0);
}

TEST_F(SchedulerPass, DtmfDetectorFollowsTheEvents) {
    QList<int> started;
    int stops = 0;
    bool active = false;
    auto& h = cv_scheduler::Hooks();
    h.IsDTMFCheckerActive = [&] { return active; };
    h.StartDTMFChecker = [&](int src, const QString& url) {
        started << src;
        EXPECT_EQ(url, QStringLiteral("http://127.0.0.1:1/dtmf"));
    };
    h.StopDTMFChecker = [&] { ++stops; };
    Player().DTMFUrl = QStringLiteral("http://127.0.0.1:1/dtmf");
    // With no event in the list that uses DTMF, the update stops the detector instead of starting
    // it.
    cv_scheduler::UpdateDTMFChecker();
    EXPECT_EQ(stops, 1);
    Add([](TSchedule& q) { q.DTMFOn = true; });
    // Sources 0 to 3 start the detector; 4 and -1 lie outside that range and must not. `active`
    // stays false here, so every valid source leads to a new start.
    for (int src : {0, 1, 2, 3, 4, -1}) {
        Player().DTMFSource = src;
        cv_scheduler::UpdateDTMFChecker();
    }
    EXPECT_EQ(started, (QList<int>{0, 1, 2, 3}));
    // Once the detector reports itself active, a further update with a valid source must not start
    // it a second time, and the count stays at 4.
    active = true;
    Player().DTMFSource = 0;
    cv_scheduler::UpdateDTMFChecker();
    EXPECT_EQ(started.size(), 4);
}

} // namespace
