#include "clock.h"
#include "mainthread.h"
#include "messagewindow.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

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

// A keyed wait runs the calls of the threads it names, and of the threads those wait for
// (WaitsForScope); calls of other threads stay queued, in their order, for the event loop.
TEST(MainThread, KeyedWaitServesOnlyTheNamedThreadsAndWhatTheyWaitFor) {
    static const int kGroup = 0, kHelper = 0;
    std::vector<int> order;
    std::atomic<int> queued{0};
    std::thread unrelated([&] {
        setCallerKeys({&order});
        queueInMainThread([&] { order.push_back(1); });
        ++queued;
        runInMainThread([&] { order.push_back(2); });
    });
    while (queued < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the blocking call is queued too

    std::atomic<bool> helperDone{false}, workerDone{false};
    std::thread helper([&] {
        setCallerKeys({&kHelper});
        runInMainThread([&] { order.push_back(10); });
        helperDone = true;
    });
    std::thread worker([&] {
        const CallerKeyScope group(&kGroup);
        runInMainThread([&] { order.push_back(20); });
        {
            const WaitsForScope waits(&kHelper);
            while (!helperDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        workerDone = true;
    });
    EXPECT_TRUE(waitServingMainThread([&] { return workerDone.load(); }, 60000, {&kGroup}));
    EXPECT_EQ(order, (std::vector<int>{20, 10}));
    // A wait naming nothing serves nothing; a serving of every call runs the rest in order.
    EXPECT_FALSE(waitServingMainThread([] { return false; }, 20, {}));
    EXPECT_EQ(order.size(), 2u);
    helper.join();
    worker.join();
    EXPECT_TRUE(waitServingMainThread([&] { return order.size() == 4; }, 60000));
    unrelated.join();
    EXPECT_EQ(order, (std::vector<int>{20, 10, 1, 2}));
}
