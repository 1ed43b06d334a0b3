// 48-hour runs of one mixed events file on the simulated clock, across the clock changes of
// Europe/Berlin and America/New_York and over 29 February. Each zone's run happens in a
// process of its own with TZ set. The expected starts are written out below by hand.
#include <QElapsedTimer>
#include <algorithm>

#include "scheduler_fixture.h"
#include "scheduler_mixed_events.h"
#include "test_util.h"

using namespace schedtest;

namespace {


using Start = std::pair<QString, QString>; // task, "yyyy-MM-dd hh:mm:ss" of the station clock

class SchedulerRun48 : public SchedulerTest {
protected:
    // The hand-written starts of one day other than E30. Flags: weekday (LST 08:00), last week
    // (WK5), first day (EX1, EX2 20:15).
    static std::vector<Start> Day(const QString& d, bool weekday, bool lastWeek, bool first) {
        std::vector<Start> s = {
            {"SER", d + " 00:00:00"}, {"SER", d + " 00:30:00"}, {"BEF", d + " 01:00:00"},
            {"EDN", d + " 01:59:58"}, {"HRS", d + " 02:30:00"}, {"EDB", d + " 02:59:58"},
            {"BEF", d + " 03:00:00"}, {"BEF", d + " 05:00:00"}, {"FIX", d + " 06:00:00"},
            {"BEF", d + " 07:00:00"}, {"EX2", d + " 07:15:00"}, {"BEF", d + " 09:00:00"},
            {"SM1", d + " 10:00:00"}, {"SM2", d + " 10:00:00"}, {"HRS", d + " 14:30:00"},
            {"LST", d + " 17:30:00"}, {"ERL", d + " 18:57:00"}, {"SER", d + " 23:00:00"},
            {"SER", d + " 23:30:00"},
        };
        if (weekday) s.push_back({"LST", d + " 08:00:00"});
        if (lastWeek) s.push_back({"WK5", d + " 12:00:00"});
        if (first) {
            s.push_back({"EX1", d + " 15:00:00"});
            s.push_back({"EX2", d + " 20:15:00"});
        }
        return s;
    }
    static void Remove(std::vector<Start>& s, const Start& one) {
        auto it = std::find(s.begin(), s.end(), one);
        ASSERT_NE(it, s.end()) << one.first.toStdString() << " " << one.second.toStdString();
        s.erase(it);
    }
    // E30 of one day: every half hour, without the skipped ones (the repeated hour of the
    // autumn night does not start them again).
    static void Every30(std::vector<Start>& s, const QString& d, int skippedHour) {
        for (int h = 0; h < 24; ++h)
            for (int m : {0, 30}) {
                if (h == skippedHour) continue;
                // The midnight start of a series begun today is seen once the reference time
                // (1 s behind the clock) has passed midnight.
                const QString t = d + QStringLiteral(" %1:%2:0%3")
                                          .arg(h, 2, 10, QLatin1Char('0'))
                                          .arg(m, 2, 10, QLatin1Char('0'))
                                          .arg(h == 0 && m == 0 ? 1 : 0);
                s.push_back({"E30", t});
            }
    }

    // The spring night skips 02:00 to 03:00: what was due there is logged missed, once per
    // event (E30 had two starts there).
    static QStringList SpringMissed() {
        return {QStringLiteral("Event was missed at 02:00:00 (E30)"), QStringLiteral("Event was missed at 02:30:00 (HRS)")};
    }

    void RunAndCompare(const QDate& d1, std::vector<Start> expected, const QStringList& AMissed = {}) {
        QTemporaryDir dir;
        const QDate d2 = d1.addDays(1);
        QString text = QString::fromLatin1(kEvents);
        text.replace(QStringLiteral("%D1%"), d1.toString(Qt::ISODate));
        text.replace(QStringLiteral("%D2%"), d2.toString(Qt::ISODate));
        const QString file = dir.path() + QStringLiteral("/mixed.sdl");
        ASSERT_TRUE(testutil::writeFile(file, text.toUtf8()));

        const QDateTime from(d1, QTime(0, 0));
        const QDateTime to(d1.addDays(2), QTime(0, 0));
        SetNow(from);
        cv_scheduler::DurationProbe().ReadTrackInfo = [](const QString&, TPlaylistEntry& t) {
            t.Duration = 180000;
            return 4;
        };
        cv_scheduler::LoadEvents(file, false);
        ASSERT_EQ(cv_scheduler::Events().Count(), 15);
        ASSERT_NE(cv_scheduler::DurationThread(), nullptr);
        cv_scheduler::DurationThread()->RunCycle();
        ASSERT_EQ(cv_scheduler::Events()[9]->ItemDuration, 180000);

        cv_scheduler::CreateSchedulerTimer();
        State.SetSchedulerOn(cv_scheduler::cbChecked);
        StartResult = 1;
        QElapsedTimer wall;
        wall.start();
        Clock().advance(from.msecsTo(to));
        const qint64 elapsed = wall.elapsed();
        std::printf("48-hour run from %s: %lld ms of wall time, %zu starts\n", qPrintable(d1.toString(Qt::ISODate)),
                    static_cast<long long>(elapsed), Starts.size());

        std::vector<Start> got;
        for (const auto& s : Starts) {
            QDate date;
            QTime time;
            hv_utils::DecodeDateTime(std::floor(s.At * 86400.0) / 86400.0 + 1e-9, date, time);
            got.push_back({s.Task, date.toString(Qt::ISODate) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"))});
        }
        // Same-second events on consecutive ticks, in list order.
        for (std::size_t i = 0; i + 1 < Starts.size(); ++i)
            if (Starts[i].Task == QLatin1String("SM1")) {
                EXPECT_EQ(Starts[i + 1].Task, QStringLiteral("SM2"));
                EXPECT_NEAR((Starts[i + 1].At - Starts[i].At) * 86400000.0, 240, 1);
            }
        for (const QDate& d : {d1, d2}) {
            int n = 0;
            for (const auto& s : got)
                if (s.first == QLatin1String("E30") && s.second.startsWith(d.toString(Qt::ISODate))) ++n;
            // Every half hour the clock shows once: 46 on a day of 23 hours, 48 on the others.
            const int dayLength = int(QDateTime(d, QTime(0, 0)).secsTo(QDateTime(d.addDays(1), QTime(0, 0))) / 3600);
            EXPECT_EQ(n, std::min(dayLength, 24) * 2) << d.toString(Qt::ISODate).toStdString();
        }
        // Missed starts are error entries; nothing starts late on a running timer.
        QStringList missed;
        for (const auto& r : Reports) {
            if (r.Text.startsWith(QStringLiteral("Event was missed"))) {
                missed << r.Text;
                EXPECT_EQ(r.Kind, rtError);
            }
            EXPECT_FALSE(r.Text.startsWith(QStringLiteral("Event started late"))) << r.Text.toStdString();
        }
        missed.sort();
        EXPECT_EQ(missed, AMissed);
        std::sort(got.begin(), got.end(), [](const Start& a, const Start& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
        std::sort(expected.begin(), expected.end(), [](const Start& a, const Start& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
        std::vector<Start> missing, extra;
        std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing),
                            [](const Start& a, const Start& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
        std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra),
                            [](const Start& a, const Start& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
        for (const auto& m : missing) ADD_FAILURE() << "missing " << m.first.toStdString() << " " << m.second.toStdString();
        for (const auto& e : extra) ADD_FAILURE() << "extra " << e.first.toStdString() << " " << e.second.toStdString();
        // An expired event was deleted, the other disabled.
        EXPECT_EQ(cv_scheduler::Events().Count(), 14);
    }
};

TEST_F(SchedulerRun48, BerlinSpring) {
    if (RerunInZone("Europe/Berlin")) return;
    // Saturday 29 and Sunday 30 March 2025: 02:00 becomes 03:00 on the Sunday.
    std::vector<Start> e = Day(QStringLiteral("2025-03-29"), false, true, true);
    std::vector<Start> d2 = Day(QStringLiteral("2025-03-30"), false, true, false);
    Remove(d2, {"HRS", "2025-03-30 02:30:00"});
    Remove(d2, {"EDB", "2025-03-30 02:59:58"});
    d2.push_back({"EDB", "2025-03-30 03:00:00"}); // still inside its 4 s window
    e.insert(e.end(), d2.begin(), d2.end());
    Every30(e, QStringLiteral("2025-03-29"), -1);
    Every30(e, QStringLiteral("2025-03-30"), 2);
    RunAndCompare(QDate(2025, 3, 29), e, SpringMissed());
}

TEST_F(SchedulerRun48, BerlinAutumn) {
    if (RerunInZone("Europe/Berlin")) return;
    // Saturday 25 and Sunday 26 October 2025: 03:00 goes back to 02:00 on the Sunday. Nothing
    // starts again for a time it already started at: HRS 02:30, EDN (01:59:58 lies in its
    // window again at 02:00:00) and E30 run once; the 02:59:58 start keeps its start flag
    // through the repeated hour.
    std::vector<Start> e = Day(QStringLiteral("2025-10-25"), false, true, true);
    std::vector<Start> d2 = Day(QStringLiteral("2025-10-26"), false, true, false);
    e.insert(e.end(), d2.begin(), d2.end());
    Every30(e, QStringLiteral("2025-10-25"), -1);
    Every30(e, QStringLiteral("2025-10-26"), -1);
    RunAndCompare(QDate(2025, 10, 25), e);
}

TEST_F(SchedulerRun48, NewYorkSpring) {
    if (RerunInZone("America/New_York")) return;
    // Saturday 8 and Sunday 9 March 2025: 02:00 becomes 03:00 on the Sunday.
    std::vector<Start> e = Day(QStringLiteral("2025-03-08"), false, false, true);
    std::vector<Start> d2 = Day(QStringLiteral("2025-03-09"), false, false, false);
    Remove(d2, {"HRS", "2025-03-09 02:30:00"});
    Remove(d2, {"EDB", "2025-03-09 02:59:58"});
    d2.push_back({"EDB", "2025-03-09 03:00:00"}); // still inside its 4 s window
    e.insert(e.end(), d2.begin(), d2.end());
    Every30(e, QStringLiteral("2025-03-08"), -1);
    Every30(e, QStringLiteral("2025-03-09"), 2);
    RunAndCompare(QDate(2025, 3, 8), e, SpringMissed());
}

TEST_F(SchedulerRun48, NewYorkAutumn) {
    if (RerunInZone("America/New_York")) return;
    // Saturday 1 and Sunday 2 November 2025: 02:00 goes back to 01:00 on the Sunday. BEF
    // 01:00 and E30 run once; the 01:59:58 start keeps its start flag through the repeated
    // hour.
    std::vector<Start> e = Day(QStringLiteral("2025-11-01"), false, false, true);
    std::vector<Start> d2 = Day(QStringLiteral("2025-11-02"), false, false, false);
    e.insert(e.end(), d2.begin(), d2.end());
    Every30(e, QStringLiteral("2025-11-01"), -1);
    Every30(e, QStringLiteral("2025-11-02"), -1);
    RunAndCompare(QDate(2025, 11, 1), e);
}

TEST_F(SchedulerRun48, LeapDay2024) {
    if (RerunInZone("Europe/Berlin")) return;
    // Wednesday 28 and Thursday 29 February 2024: both in the last seven days of February.
    std::vector<Start> e = Day(QStringLiteral("2024-02-28"), true, true, true);
    std::vector<Start> d2 = Day(QStringLiteral("2024-02-29"), true, true, false);
    e.insert(e.end(), d2.begin(), d2.end());
    Every30(e, QStringLiteral("2024-02-28"), -1);
    Every30(e, QStringLiteral("2024-02-29"), -1);
    RunAndCompare(QDate(2024, 2, 28), e);
}

TEST_F(SchedulerRun48, EndOfFebruary2025) {
    if (RerunInZone("Europe/Berlin")) return;
    // Friday 28 February and Saturday 1 March 2025.
    std::vector<Start> e = Day(QStringLiteral("2025-02-28"), true, true, true);
    std::vector<Start> d2 = Day(QStringLiteral("2025-03-01"), false, false, false);
    e.insert(e.end(), d2.begin(), d2.end());
    Every30(e, QStringLiteral("2025-02-28"), -1);
    Every30(e, QStringLiteral("2025-03-01"), -1);
    RunAndCompare(QDate(2025, 2, 28), e);
}

} // namespace
