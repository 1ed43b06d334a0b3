/*
 * Runs timers and posted messages on a simulated clock, so a whole day passes in a few advance
 * calls and each firing can be checked for order and due time. The fixture installs its clock
 * before the test body and removes it afterwards; timers local to a body are destroyed while that
 * clock is still installed. The later tests leave the fixture: one waits on the event loop, one
 * installs its own simulated clock, and the last compares real local time with Qt's.
 */
#include "clock.h"
#include "local_time.h"
#include "messagewindow.h"
#include "timer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <memory>
#include <random>
#include <vector>

using namespace platform;

namespace {

class SimulatedClockTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }
    void TearDown() override { Clock::setInstance(nullptr); }
    SimulatedClock clock{QDateTime(QDate(2024, 3, 30), QTime(23, 0)), 5000};
};

} // namespace

TEST_F(SimulatedClockTest, DayWithThousandsOfTimersFiresInDueOrder) {
    constexpr int kTimers = 3000;
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    // The fixed seed gives the same intervals on every run with the same standard library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> interval(1000, 600000);
    std::vector<std::unique_ptr<Timer>> timers;
    std::vector<int> fired(kTimers, 0);
    std::vector<int> intervals(kTimers);
    qint64 last = 0;
    bool inOrder = true;
    bool onDue = true;
    const qint64 start = clock.monotonicMs();
    for (int i = 0; i < kTimers; ++i) {
        intervals[i] = interval(rng);
        auto t = std::make_unique<Timer>(intervals[i], nullptr);
        Timer* raw = t.get();
        // The index and the raw pointer are captured by value because both end with the loop pass;
        // the pointer stays good since moving the unique_ptr does not move the timer.
        t->setOnTimer([&, i, raw] {
            const qint64 now = clock.monotonicMs();
            if (now < last) inOrder = false;
            last = now;
            ++fired[i];
            // All timers start at the same simulated moment, so an interval of 7000 may fire only
            // at 7000, 14000 and so on. This needs the clock to read the due time inside a
            // callback, not the end of the step.
            if ((now - start) % raw->interval() != 0) onDue = false;
        });
        t->setSingleShot(i % 10 == 0);
        t->setEnabled(true);
        timers.push_back(std::move(t));
    }
    // Several steps of uneven size; timers must not care how time is cut up.
    for (qint64 step : {1LL, 999LL, 3600000LL, kDay - 3601000LL})
        clock.advance(step);
    EXPECT_EQ(clock.monotonicMs() - start, kDay);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(onDue);
    for (int i = 0; i < kTimers; ++i) {
        // Whole intervals that fit in the day: 86400000 / 7000 gives 12342. A firing due exactly
        // at the day's end counts too.
        const int expected = i % 10 == 0 ? 1 : static_cast<int>(kDay / intervals[i]);
        ASSERT_EQ(fired[i], expected) << "timer " << i << " interval " << intervals[i];
        EXPECT_EQ(timers[i]->enabled(), i % 10 != 0);
    }
    // Local time moved with the monotonic count: 23:00 plus one day.
    EXPECT_EQ(clock.localNow(), QDateTime(QDate(2024, 3, 31), QTime(23, 0)));
}

TEST_F(SimulatedClockTest, EqualDueTimesFireInScheduleOrderAndCallbacksMayEditTimers) {
    std::vector<int> order;
    Timer a(100, [&] { order.push_back(1); });
    Timer b(100, [&] { order.push_back(2); });
    auto c = std::make_unique<Timer>(100, [&] { order.push_back(3); });
    // Set only now because the callback captures c, which is declared after a.
    a.setOnTimer([&] {
        order.push_back(1);
        c.reset();        // deleting a timer that is due at the same time
        b.setInterval(50);  // re-arming another one counts from now
    });
    a.setEnabled(true);
    b.setEnabled(true);
    c->setEnabled(true);
    clock.advance(100);
    EXPECT_EQ(order, (std::vector<int>{1}));
    // At 100 the callback moved b to 150, so this step reaches b but not a's next turn at 200.
    clock.advance(50);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    a.stop();
    b.stop();
    EXPECT_EQ(clock.scheduledTimers(), 0);
    clock.advance(1000);
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(SimulatedClockTest, PostedMessageIsDeliveredBeforeTheNextTimer) {
    QStringList log;
    MessageWindow window([&](quint32 m, quintptr w, qintptr) {
        log << QStringLiteral("msg %1 %2").arg(m - msg::WM_APP).arg(w);
        return 0;
    });
    Timer first(100, [&] {
        log << QStringLiteral("first");
        // Posting only queues the message; it must arrive after this callback returns and before
        // the second timer, though both are due at 100.
        window.post(msg::WM_APP + 213, 2);
    });
    Timer second(100, [&] { log << QStringLiteral("second"); });
    first.setSingleShot(true);
    second.setSingleShot(true);
    first.setEnabled(true);
    second.setEnabled(true);
    clock.advance(100);
    EXPECT_EQ(log, (QStringList{"first", "msg 213 2", "second"}));
}

TEST(RealClockTimer, FiresOnTheEventLoop) {
    int n = 0;
    Timer t(5, [&] { ++n; });
    t.setSingleShot(true);
    t.start();
    // Bounds the wait, so a timer that never fires fails the count instead of hanging the run.
    QElapsedTimer guard;
    guard.start();
    while (n == 0 && guard.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(t.enabled());
}

TEST(ClockConversions, StationOffsetAddsToLocalTime) {
    SimulatedClock sim(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    sim.install();
    // The offset is in days, so 1.0 / 24 turns 12:00 into 13:00.
    Clock::setStationOffset(1.0 / 24);
    EXPECT_DOUBLE_EQ(Clock::instance().stationNow(), toTDateTime(QDateTime(QDate(2024, 1, 1), QTime(13, 0))));
    // The offset is static and would otherwise carry over into later tests.
    Clock::setStationOffset(0);
    Clock::setInstance(nullptr);
}

// The real clock's local time from the kept zone offset agrees with Qt's local time, read
// before and after it, on every call of a burst.
TEST(RealLocalTime, AgreesWithTheLocalTimeOfTheSystem) {
    for (int i = 0; i < 1000; ++i) {
        const double before = platform::toTDateTime(QDateTime::currentDateTime());
        const double fast = platform::realLocalNow();
        const double after = platform::toTDateTime(QDateTime::currentDateTime());
        // 1 ms of slack either way for the rounding of the day fraction
        ASSERT_GE(fast, before - 1.0 / 86400000) << i;
        ASSERT_LE(fast, after + 1.0 / 86400000) << i;
    }
}
