// The scheduler pass when the station clock steps back: a plain step (a fast clock corrected,
// the time set by hand) against a change of the zone's offset (the autumn night), and the
// fillers' timing across a step. All on the simulated clock: a step sets the wall clock while
// the monotonic count goes on.

#include "scheduler_fixture.h"
#include "test_util.h"

using namespace schedtest;
using cv_scheduler::Events;

namespace {

class SchedulerClockStep : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        cv_scheduler::CreateSchedulerTimer();
        State.SetSchedulerOn(cv_scheduler::cbChecked);
    }
    // An event every ten minutes, and one a day at `h`:`m`.
    void AddEvents(int h, int m) {
        Add([](TSchedule& q) {
            q.TaskName = QStringLiteral("T10");
            q.TimeType = 1;
            q.Hours = QString(24, QLatin1Char('1'));
            q.Minutes = QStringLiteral("0,10,20,30,40,50");
        });
        Add([h, m](TSchedule& q) {
            q.TaskName = QStringLiteral("DAY");
            q.Time = DT(2025, 1, 1, h, m);
        });
    }
    // The starts as "task hh:mm:ss" of the station clock, in order.
    QStringList StartTexts() const {
        QStringList out;
        for (const auto& s : Starts) {
            const QTime t = platform::fromTDateTime(s.At).time();
            out << s.Task + QLatin1Char(' ') + t.toString(QStringLiteral("hh:mm:ss"));
        }
        return out;
    }
    QStringList ReportsWith(const QString& part) const {
        QStringList out;
        for (const auto& r : Reports)
            if (r.Text.contains(part)) out << r.Text;
        return out;
    }
    // A list as lines, for comparing with a readable message.
    static std::string Lines(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }
};

// A step back of the station clock with the zone's offset unchanged. Up to a minute (the span
// in which a start still counts as the same start) the starts already made are held, each held
// start logged once; a larger step makes the times of the span come again and their events
// start again at them.
TEST_F(SchedulerClockStep, PlainStepBackHoldsWithinAMinuteAndStartsTheSpanAgainBeyond) {
    struct Case {
        const char* name;
        int backSeconds;
        QStringList again; // the starts after the step, in order
        QStringList held;  // the held lines
    };
    const Case cases[] = {
        {"3 s", 3, {}, {QStringLiteral("Event was not started again at 12:00:00 (T10): that start was already made"),
                        QStringLiteral("Event was not started again at 12:00:00 (DAY): that start was already made")}},
        {"45 s", 45, {}, {QStringLiteral("Event was not started again at 12:00:00 (T10): that start was already made"),
                          QStringLiteral("Event was not started again at 12:00:00 (DAY): that start was already made")}},
        {"61 s", 61, {QStringLiteral("T10 12:00:00"), QStringLiteral("DAY 12:00:00")}, {}},
        {"1 hour", 3600,
         {QStringLiteral("T10 11:10:00"), QStringLiteral("T10 11:20:00"), QStringLiteral("T10 11:30:00"),
          QStringLiteral("T10 11:40:00"), QStringLiteral("T10 11:50:00"), QStringLiteral("T10 12:00:00"),
          QStringLiteral("DAY 12:00:00")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv_scheduler::Finalize();
        cv_scheduler::CreateSchedulerTimer();
        State.SetSchedulerOn(cv_scheduler::cbChecked);
        AddEvents(12, 0);
        StartResult = 1;
        Starts.clear();
        Reports.clear();
        SetNow(DT(2025, 6, 2, 11, 55));
        Clock().advance(5 * 60000 + 2000); // to 12:00:02
        ASSERT_EQ(Lines(StartTexts()), "T10 12:00:00\nDAY 12:00:00");
        Starts.clear();
        // The wall clock goes back; the monotonic count does not.
        SetNow(DT(2025, 6, 2, 12, 0, 2) - c.backSeconds / 86400.0);
        Clock().advance(qint64(c.backSeconds) * 1000 + 30000); // 30 s past 12:00:02
        // Each at its own time, to the second.
        EXPECT_EQ(Lines(StartTexts()), Lines(c.again));
        EXPECT_EQ(Lines(ReportsWith(QStringLiteral("not started again"))), Lines(c.held));
        // The step itself is logged once, saying what follows from it.
        const QStringList step = ReportsWith(QStringLiteral("Station clock went back"));
        ASSERT_EQ(step.size(), 1) << Lines(step);
        EXPECT_TRUE(step[0].contains(QStringLiteral("by %1 s").arg(c.backSeconds))) << step[0].toStdString();
        EXPECT_TRUE(step[0].contains(c.again.isEmpty() ? QStringLiteral("not made again")
                                                       : QStringLiteral("start again at their times")))
            << step[0].toStdString();
        EXPECT_EQ(ReportsWith(QStringLiteral("missed")).size() + ReportsWith(QStringLiteral("late")).size(), 0);
        // Every start flag clears 5 s after its start, counted in real time.
        for (int i = 0; i < Events().Count(); ++i) EXPECT_FALSE(Events()[i]->StartFlag) << i;
    }
}

// A start skipped by "skip next run" is that start's turn: a small step back does not start it.
TEST_F(SchedulerClockStep, ASkippedStartStaysSkippedAfterASmallStepBack) {
    TSchedule* q = Add([](TSchedule& q) {
        q.TaskName = QStringLiteral("noon");
        q.Time = DT(2025, 1, 1, 12);
    });
    q->SkipNextRun = true;
    SetNow(DT(2025, 6, 2, 11, 59, 50));
    Clock().advance(12000);
    SetNow(DT(2025, 6, 2, 11, 59, 58));
    Clock().advance(30000);
    EXPECT_TRUE(Starts.empty());
    EXPECT_EQ(CountReports(QStringLiteral("Event was skipped")), 1);
}

// A DTMF start holds the event's regular start of the same occurrence; a small step back
// keeps that hold, a large one lets the regular start come at its time again.
TEST_F(SchedulerClockStep, ADtmfStartHoldsItsRegularStartThroughASmallStepBack) {
    Player().DTMFPeriod = 10;
    Player().DTMFPeriodAfter = 5;
    QString digits;
    cv_scheduler::Hooks().GetDetectedDigits = [&](int) { return digits; };
    for (int back : {30, 7200}) {
        SCOPED_TRACE(back);
        cv_scheduler::Finalize();
        cv_scheduler::CreateSchedulerTimer();
        State.SetSchedulerOn(cv_scheduler::cbChecked);
        Add([](TSchedule& q) {
            q.TaskName = QStringLiteral("dtmf");
            q.Time = DT(2025, 1, 1, 12);
            q.DTMFOn = true;
            q.DTMFString = QStringLiteral("123");
        });
        Starts.clear();
        SetNow(DT(2025, 6, 2, 11, 51, 59));
        digits = QStringLiteral("123");
        Clock().advance(1000);
        digits.clear();
        ASSERT_EQ(Starts.size(), 1u);
        Clock().advance(60000);
        SetNow(DT(2025, 6, 2, 11, 53) - back / 86400.0);
        Clock().advance(qint64(back) * 1000 + 15 * 60000); // to 12:08 of the wall clock
        EXPECT_EQ(Starts.size(), back < 60 ? 1u : 2u);
        if (Starts.size() == 2) {
            EXPECT_NEAR(Starts[1].At, DT(2025, 6, 2, 12, 5, 0, 250), 0.5 / 86400);
        }
    }
}

// Fillers go on after a step back: the next try comes 2 s (the preload 20 minutes) after the
// previous one in real time, not once the clock has passed the old stamp again.
TEST_F(SchedulerClockStep, FillersGoOnAfterAStepBack) {
    Player().SweeperMinTime = 10000;
    Add([](TSchedule& q) {
        q.TaskName = QStringLiteral("fill");
        q.Time = DT(2025, 1, 1, 12);
        q.UseFillers = true;
        q.FillerMaxAmount = 120;
    });
    std::vector<double> preloads, inserts;
    auto& h = cv_scheduler::Hooks();
    h.FillerPlayerInfo = [] { return cv_scheduler::TFillerPlayerInfo{true, 5000, 3000, 0, 400}; };
    h.StartSweeperPreload = [&](TSchedule* q) {
        preloads.push_back(cv_scheduler::SchedulerNow());
        q->FillerData.D.append(TPlaylistEntry{});
    };
    h.InsertFiller = [&](TSchedule*, qint32) { inserts.push_back(cv_scheduler::SchedulerNow()); };
    SetNow(DT(2025, 6, 2, 11, 55));
    Clock().advance(4 * 60000); // to 11:59:00
    ASSERT_EQ(preloads.size(), 1u);
    ASSERT_FALSE(inserts.empty());
    // 30 s back: tries every 2 s go on from 11:58:30.
    inserts.clear();
    SetNow(DT(2025, 6, 2, 11, 58, 30));
    Clock().advance(20000);
    EXPECT_GE(inserts.size(), 9u);
    ASSERT_FALSE(inserts.empty());
    EXPECT_LT(inserts.front(), DT(2025, 6, 2, 11, 58, 33));
    // An hour back: the event is an hour away again; its preload comes at 11:56 of the clock
    // again (more than 20 minutes of real time after the first) and the tries at 11:58.
    inserts.clear();
    SetNow(DT(2025, 6, 2, 10, 58, 50));
    Clock().advance(61 * 60000);
    ASSERT_EQ(preloads.size(), 2u);
    EXPECT_NEAR(preloads[1], DT(2025, 6, 2, 11, 56, 1), 0.5 / 86400);
    ASSERT_FALSE(inserts.empty());
    EXPECT_LT(inserts.front(), DT(2025, 6, 2, 11, 58, 3));
}

// The autumn night of Europe/Berlin: 03:00 CEST becomes 02:00 CET. The repeated hour starts
// nothing a second time; each start held is logged once; the first new time (03:00 CET) starts.
TEST_F(SchedulerClockStep, TheAutumnNightStartsNothingTwiceAndLogsEachHeldStart) {
    if (RerunInZone("Europe/Berlin")) return;
    AddEvents(2, 30);
    StartResult = 1;
    const QDateTime from(QDate(2025, 10, 26), QTime(2, 15)); // CEST
    ASSERT_EQ(from.offsetFromUtc(), 7200);
    SetNow(from);
    Clock().advance(qint64(100) * 60000); // to 02:55 CET
    EXPECT_EQ(Lines(StartTexts()), "T10 02:20:00\nT10 02:30:00\nDAY 02:30:00\nT10 02:40:00\nT10 02:50:00");
    QStringList held;
    for (const char* t : {"02:00:00", "02:10:00", "02:20:00", "02:30:00", "02:40:00", "02:50:00"})
        held << QStringLiteral("Event was not started again at %1 (T10): that start was already made").arg(QLatin1String(t));
    held.insert(4, QStringLiteral("Event was not started again at 02:30:00 (DAY): that start was already made"));
    EXPECT_EQ(Lines(ReportsWith(QStringLiteral("not started again"))), Lines(held));
    const QStringList step = ReportsWith(QStringLiteral("Station clock went back"));
    ASSERT_EQ(step.size(), 1) << Lines(step);
    EXPECT_TRUE(step[0].contains(QStringLiteral("by 3600 s"))) << step[0].toStdString();
    EXPECT_TRUE(step[0].contains(QStringLiteral("not made again"))) << step[0].toStdString();
    Starts.clear();
    Clock().advance(6 * 60000);
    EXPECT_EQ(Lines(StartTexts()), "T10 03:00:00");
}

} // namespace
