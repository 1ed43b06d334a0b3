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
