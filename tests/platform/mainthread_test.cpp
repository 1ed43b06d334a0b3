#include "clock.h"
#include "mainthread.h"
#include "messagewindow.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace platform;

TEST(MainThread, QueuedCallFromWorkerRunsLaterOnTheMainThread) {
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        queueInMainThread([&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(ran);  // nothing served the main thread yet
    SimulatedClock::deliverPosted();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

TEST(MainThread, CallsOnTheMainThreadRunAtOnce) {
    int n = 0;
    queueInMainThread([&] { ++n; });
    EXPECT_EQ(n, 1);
    runInMainThread([&] { ++n; });
    EXPECT_EQ(n, 2);
}

TEST(MainThread, RunInMainThreadBlocksAndRaisesAgainInTheWorker) {
    std::atomic<int> step{0};
    std::atomic<bool> sawEffect{false};
    std::string caught;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        runInMainThread([&] { step = 1; });
        sawEffect = step == 1;  // the call had run before runInMainThread returned
        try {
            runInMainThread([] { throw std::runtime_error("boom on main"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        workerDone = true;
    });
    // A wait that serves main-thread calls: the worker cannot deadlock against it.
    EXPECT_TRUE(waitServingMainThread([&] { return workerDone.load(); }, 60000));
    worker.join();
    EXPECT_TRUE(sawEffect);
    EXPECT_EQ(caught, "boom on main");
}

TEST(MainThread, JoinWhileWorkerSendsToAMainThreadWindowDoesNotDeadlock) {
    int handled = 0;
    MessageWindow window([&](quint32, quintptr w, qintptr) {
        handled += static_cast<int>(w);
        return static_cast<qintptr>(w * 2);
    });
    auto h = window.handle();
    std::atomic<qintptr> sum{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= 100; ++i) sum += h.send(msg::WM_APP + 1, i);
        done = true;
    });
    EXPECT_TRUE(waitServingMainThread([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_EQ(handled, 5050);
    EXPECT_EQ(sum.load(), 10100);
}

TEST(MainThread, WaitGivesUpAfterItsTimeout) {
    EXPECT_FALSE(waitServingMainThread([] { return false; }, 20));
}
