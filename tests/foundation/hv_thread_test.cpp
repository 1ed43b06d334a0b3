#include "HvQueue.h"
#include "hv_thread.h"
#include "hv_utils.h"
#include "mainthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// A worker that runs until released, counting its runs and telling when it is freed.
class TGateThread : public THvThread {
public:
    TGateThread(std::shared_ptr<std::atomic<bool>> gate, std::shared_ptr<std::atomic<bool>> freed,
                std::atomic<int>* runs = nullptr)
        : THvThread(true), FGate(std::move(gate)), FFreed(std::move(freed)), FRuns(runs) {}
    ~TGateThread() override { FFreed->store(true); }

protected:
    void Execute() override {
        if (FRuns) ++*FRuns;
        while (!FGate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::shared_ptr<std::atomic<bool>> FGate, FFreed;
    std::atomic<int>* FRuns;
};

auto flag(bool v = false) { return std::make_shared<std::atomic<bool>>(v); }

} // namespace

TEST(HvThread, StartingTwiceGivesTheDiagnosticText) {
    std::atomic<int> runs{0};
    auto freed = flag();
    TGateThread t(flag(true), freed, &runs);
    t.Start();
    ASSERT_TRUE(t.WaitFor(60000));
    EXPECT_EQ(runs.load(), 1);
    try {
        t.Start();
        FAIL() << "second start did not raise";
    } catch (const EThread& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Thread start failed (F=1 Ex=0 LE=", 0), 0u) << text;
        EXPECT_NE(text.find(" SP=1 ST=1)"), std::string::npos) << text;
    }
    EXPECT_EQ(runs.load(), 1);
}

TEST(HvThread, FreeInBackgroundNeverWaitsPastItsTimeout) {
    for (int timeout : {0, 30}) {
        auto gate = flag(), freed = flag();
        auto* t = new TGateThread(gate, freed);
        t->Start();
        // The thread ignores the terminate request until the gate opens: the call must return anyway.
        hv_utils::FreeThreadInBackground(t, timeout);
        EXPECT_FALSE(freed->load());
        gate->store(true);
        EXPECT_TRUE(platform::waitServingMainThread([&] { return freed->load(); }, 60000)) << timeout;
    }
    hv_utils::FreeThreadInBackground(nullptr, 1000);  // ignored
}

TEST(HvThread, FreeInBackgroundOfAnEndedThreadFreesItBeforeReturning) {
    auto freed = flag();
    auto* t = new TGateThread(flag(true), freed);
    t->Start();
    t->WaitFor();
    hv_utils::FreeThreadInBackground(t, 60000);
    EXPECT_TRUE(freed->load());
}

// A self-freeing thread handed to FreeThreadInBackground is asked to end and waited for, but
// freed only once, by itself (run under AddressSanitizer to see a second free).
TEST(HvThread, FreeInBackgroundOfASelfFreeingThreadFreesItOnce) {
    auto ended = flag();
    std::atomic<int> runs{0};
    THvThread* t = THvThread::CreateAnonymousThread([&runs, ended] {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ended->store(true);
    });
    t->Start();
    hv_utils::FreeThreadInBackground(t, 0);
    // A terminator's wait that covers the whole run of the thread.
    struct TSleeper : THvThread {
        explicit TSleeper(std::shared_ptr<std::atomic<bool>> f) : FFlag(std::move(f)) { FreeOnTerminate = true; }
        void Execute() override {
            while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            FFlag->store(true);
        }
        std::shared_ptr<std::atomic<bool>> FFlag;
    };
    auto stopped = flag();
    auto* sleeper = new TSleeper(stopped);
    sleeper->Start();
    hv_utils::FreeThreadInBackground(sleeper, 60000); // ends it through its terminate request
    EXPECT_TRUE(stopped->load());
    EXPECT_TRUE(platform::waitServingMainThread([&] { return ended->load(); }, 60000));
    EXPECT_EQ(runs.load(), 1);
    // A self-freeing thread that was never started is freed by the terminator.
    auto never = flag();
    hv_utils::FreeThreadInBackground(THvThread::CreateAnonymousThread([never] { never->store(true); }), 60000);
    EXPECT_FALSE(never->load());
}

TEST(HvThread, WaitOnTheMainThreadServesTheWorkersMainThreadCalls) {
    struct TSyncThread : THvThread {
        int result = 0;
        void Execute() override {
            hv_utils::RunInMainThread([this] { result = platform::isMainThread() ? 7 : -1; });
            hv_utils::SyncMethod([this] { result *= 6; });
        }
    } t;
    t.Start();
    ASSERT_TRUE(t.WaitFor(60000));
    EXPECT_EQ(t.result, 42);
}

// A wait for a worker runs that worker's calls (and those of the threads it started or waits
// for, so none of them can deadlock against the wait), never a call of an unrelated thread:
// that one waits for the event loop, and the waiting code's state stays as it was.
TEST(HvThread, WaitOnTheMainThreadServesOnlyTheThreadsItWaitsFor) {
    std::atomic<int> unrelatedRan{0};
    std::atomic<bool> unrelatedBack{false};
    std::thread unrelated([&] {
        platform::runInMainThread([&] { ++unrelatedRan; });
        unrelatedBack = true;
    });
    // The unrelated call is queued first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Its own call, a call of a thread it started and waits for through a condition of its
    // own, and a call of a thread it waits for that the main thread started.
    struct TChild : THvThread {
        std::atomic<int>* ran;
        void Execute() override { hv_utils::RunInMainThread([this] { ++*ran; }); }
    };
    std::atomic<int> ownRan{0}, childRan{0}, otherRan{0};
    auto* other = new TChild;
    other->ran = &otherRan;
    struct TParent : THvThread {
        std::atomic<int>* own;
        std::atomic<int>* child;
        THvThread* other;
        void Execute() override {
            hv_utils::RunInMainThread([this] { ++*own; });
            std::atomic<bool> done{false};
            struct TFlagChild : THvThread {
                std::atomic<int>* ran;
                std::atomic<bool>* done;
                void Execute() override {
                    hv_utils::RunInMainThread([this] { ++*ran; });
                    *done = true;
                }
            } c;
            c.ran = child;
            c.done = &done;
            c.Start();
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            c.WaitFor();
            other->Start();
            other->WaitFor();
        }
    } parent;
    parent.own = &ownRan;
    parent.child = &childRan;
    parent.other = other;
    parent.Start();
    ASSERT_TRUE(parent.WaitFor(60000));
    EXPECT_EQ(ownRan.load(), 1);
    EXPECT_EQ(childRan.load(), 1);
    EXPECT_EQ(otherRan.load(), 1);
    EXPECT_EQ(unrelatedRan.load(), 0) << "an unrelated call ran inside the wait";
    EXPECT_FALSE(unrelatedBack);
    delete other;
    // The event loop (here: a serving of every call) runs it.
    EXPECT_TRUE(platform::waitServingMainThread([&] { return unrelatedBack.load(); }, 60000));
    unrelated.join();
    EXPECT_EQ(unrelatedRan.load(), 1);
}

// Freeing a thread in the background with a wait serves that thread's calls only.
TEST(HvThread, FreeInBackgroundServesOnlyTheThreadItFrees) {
    std::atomic<bool> unrelatedBack{false};
    std::thread unrelated([&] {
        platform::runInMainThread([] {});
        unrelatedBack = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    struct TCalling : THvThread {
        std::shared_ptr<std::atomic<bool>> freed = flag();
        std::atomic<int> ran{0};
        ~TCalling() override { freed->store(true); }
        void Execute() override {
            while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hv_utils::RunInMainThread([this] { ++ran; });
        }
    };
    auto* t = new TCalling;
    auto freed = t->freed;
    t->Start();
    hv_utils::FreeThreadInBackground(t, 60000);
    EXPECT_TRUE(freed->load()) << "the thread's own call was not served";
    EXPECT_FALSE(unrelatedBack);
    EXPECT_TRUE(platform::waitServingMainThread([&] { return unrelatedBack.load(); }, 60000));
    unrelated.join();
}

TEST(HvThread, AnonymousThreadRunsAndFreesItself) {
    auto done = flag();
    THvThread::CreateAnonymousThread([done] { done->store(true); })->Start();
    EXPECT_TRUE(platform::waitServingMainThread([&] { return done->load(); }, 60000));
}

TEST(HvThreadDeathTest, ProcessExitWaitsForRunningSelfFreeingThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            THvThread::CreateAnonymousThread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::fputs("worker finished\n", stderr);
            })->Start();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "worker finished");
}

// A self-freeing thread left behind (stuck for good) does not hold the exit; one that is not
// left behind is still waited for.
TEST(HvThreadDeathTest, ProcessExitDoesNotWaitForAThreadLeftBehind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            THvThread* stuck = THvThread::CreateAnonymousThread([] {
                std::this_thread::sleep_for(std::chrono::seconds(60));
                std::fputs("stuck thread returned\n", stderr);
            });
            stuck->Start();
            if (!TThreadEx::LeaveSelfFreeingBehind(stuck)) std::_Exit(3);
            THvThread::CreateAnonymousThread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::fputs("worker finished\n", stderr);
            })->Start();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "worker finished");
    // The exit waits up to 5 s for threads that are not left behind: it did not wait for the
    // stuck one.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4500));
}

TEST(HvThread, ExceptionInExecuteIsKeptNotFatal) {
    struct TFailing : THvThread {
        void Execute() override { throw std::runtime_error("worker failed"); }
    } t;
    t.Start();
    ASSERT_TRUE(t.WaitFor(60000));
    EXPECT_TRUE(t.Finished());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(HvQueue, KeepsTheNewestUpToItsCapacity) {
    THvQueue<int> q;
    EXPECT_EQ(q.Count(), 0);
    try {
        q.Add(1);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Queue size is zero.");
    }
    q.SetSize(60);
    for (int i = 1; i <= 61; ++i) q.Add(i);
    EXPECT_EQ(q.Count(), 60);
    EXPECT_EQ(q.Item(0), 2);
    EXPECT_EQ(q.Item(59), 61);
    q.Item(0) = 100;
    EXPECT_EQ(q.Item(0), 100);
    q.SetSize(60);  // same capacity keeps the elements
    EXPECT_EQ(q.Count(), 60);
    q.SetSize(3);   // another capacity empties the queue
    EXPECT_EQ(q.Count(), 0);
    q.Add(5);
    EXPECT_EQ(q.Count(), 1);
    // A queue not yet full is walked over its whole capacity: beyond Count lie default or older
    // elements, not errors.
    EXPECT_EQ(q.Item(1), 0);
    EXPECT_EQ(q.Item(2), 0);
    EXPECT_EQ(q.Item(3), 5); // wraps to the oldest slot
    q.SetSize(60);
    for (int i = 1; i <= 5; ++i) q.Add(i);
    EXPECT_EQ(q.Item(10), 0);
    EXPECT_EQ(q.Item(59), 0);
    q.SetSize(3);
    q.Add(5);
    THvQueue<int> none;
    struct Case { const THvQueue<int>* queue; int index; const char* text; };
    for (const Case& c : {Case{&q, -1, "Index out of range (-1 -1/0/3)"}, Case{&none, 0, "Index out of range (0 0/0/0)"}}) {
        try {
            (void)c.queue->Item(c.index);
            ADD_FAILURE() << "index " << c.index << " accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}
