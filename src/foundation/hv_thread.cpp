#include "hv_thread.h"

#include "mainthread.h"

#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <pthread.h>
#include <typeinfo>
#include <unordered_set>

namespace {

// Self-freeing threads nobody joins. The process waits for them (for a while) when it exits,
// so that none of them is still running while the program's static objects are destroyed.
// The live ones are also listed, so that a request to end one (FreeThreadInBackground) can
// tell whether the object still exists without touching it.
struct TDetachedThreads {
    std::mutex Lock;
    std::condition_variable Ended;
    int Running = 0;
    std::unordered_set<const TThreadEx*> Live;   // started, Execute not yet returned
    std::unordered_set<const TThreadEx*> Ending; // being deleted
    // Live ones whose owner let go of them (they may never return): not waited for at exit.
    std::unordered_set<const TThreadEx*> LeftBehind;
};

TDetachedThreads& detachedThreads() {
    static TDetachedThreads* d = new TDetachedThreads;  // never destroyed: outlives static destruction
    return *d;
}

constexpr int kExitWaitMs = 5000;

void waitForDetachedThreadsAtExit() {
    TDetachedThreads& d = detachedThreads();
    std::unique_lock<std::mutex> g(d.Lock);
    d.Ended.wait_for(g, std::chrono::milliseconds(kExitWaitMs),
                     [&] { return d.Running == int(d.LeftBehind.size()); });
}

void detachedThreadStarting(const TThreadEx* t) {
    static const bool registered = [] { return std::atexit(&waitForDetachedThreadsAtExit) == 0; }();
    (void)registered;
    TDetachedThreads& d = detachedThreads();
    std::lock_guard<std::mutex> g(d.Lock);
    ++d.Running;
    d.Live.insert(t);
}

// Execute has returned; the object is about to be deleted.
void detachedThreadEnding(const TThreadEx* t) {
    TDetachedThreads& d = detachedThreads();
    std::lock_guard<std::mutex> g(d.Lock);
    d.Live.erase(t);
    d.LeftBehind.erase(t);
    d.Ending.insert(t);
}

// The object is gone (or was never started, when `wasStarted` is false).
void detachedThreadEnded(const TThreadEx* t, bool wasStarted = true) {
    TDetachedThreads& d = detachedThreads();
    {
        std::lock_guard<std::mutex> g(d.Lock);
        --d.Running;
        (wasStarted ? d.Ending : d.Live).erase(t);
        if (!wasStarted) d.LeftBehind.erase(t);
    }
    d.Ended.notify_all();
}

} // namespace

TThreadEx::TThreadEx(bool CreateSuspended) : FWasCreatedSuspended(CreateSuspended) {}

TThreadEx::~TThreadEx() {
    if (FStarted && !FJoined) {
        // The owner should have waited already; a thread still running here is told to end.
        Terminate();
        WaitFor();
    }
    if (FStarted && !FJoined) {
        pthread_join(static_cast<pthread_t>(FHandle), nullptr);
        FJoined = true;
    }
}

void TThreadEx::Terminate() {
    FTerminated.store(true, std::memory_order_release);
    TerminatedSet();
}

void TThreadEx::NameThreadForDebugging(const std::string& Name) {
    // The system keeps 15 characters.
    pthread_setname_np(pthread_self(), Name.substr(0, 15).c_str());
}

void* TThreadEx::ThreadProc(void* Arg) {
    auto* self = static_cast<TThreadEx*>(Arg);
    if (self->FreeOnTerminate) self->FHandle = static_cast<quint64>(pthread_self());
    {
        // Its own key, its class's (a wait for every thread of one kind), its starters'.
        std::vector<platform::CallerKey> keys{self, &typeid(*self)};
        keys.insert(keys.end(), self->FStarterKeys.begin(), self->FStarterKeys.end());
        platform::setCallerKeys(std::move(keys));
    }
    try {
        self->Execute();
    } catch (...) {
        self->FFatalException = std::current_exception();
    }
    if (self->FreeOnTerminate) {
        pthread_detach(pthread_self());
        self->FJoined = true;
        detachedThreadEnding(self);
        delete self;
        detachedThreadEnded(self);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(self->FDoneLock);
        self->FFinished.store(true, std::memory_order_release);
    }
    self->FDone.notify_all();
    platform::wakeMainThreadWaiters();
    return nullptr;
}

bool TThreadEx::WaitFor(int TimeoutMs) {
    if (!FStarted) return true;
    if (FreeOnTerminate) return false;  // the thread frees itself; nothing to wait on
    if (FJoined) return true;
    bool done;
    if (platform::isMainThread()) {
        // Only this thread's own calls (and those of the threads it waits for) run meanwhile:
        // the caller's state stays as it was when it began to wait.
        done = platform::waitServingMainThread([this] { return Finished(); }, TimeoutMs, {this});
    } else {
        const platform::WaitsForScope waitsFor(this);
        std::unique_lock<std::mutex> g(FDoneLock);
        auto finished = [this] { return FFinished.load(std::memory_order_acquire); };
        if (TimeoutMs < 0) {
            FDone.wait(g, finished);
            done = true;
        } else {
            done = FDone.wait_for(g, std::chrono::milliseconds(TimeoutMs), finished);
        }
    }
    if (done && !FJoined) {
        pthread_join(static_cast<pthread_t>(FHandle), nullptr);
        FJoined = true;
    }
    return done;
}

void TThreadEx::StartThread() {
    if (FStarted || Finished()) {
        errno = EINVAL;
        throw EThread("Thread already started");
    }
    // A self-freeing thread may be gone as soon as it exists: nothing of it is touched after
    // the create call (it records its own handle).
    const bool selfFreeing = FreeOnTerminate;
    FStarted = true;
    FStarterKeys = platform::callerKeys();
    if (selfFreeing) detachedThreadStarting(this);
    pthread_t handle{};
    const int rc = pthread_create(&handle, nullptr, &TThreadEx::ThreadProc, this);
    if (rc != 0) {
        if (selfFreeing) detachedThreadEnded(this, false);
        FStarted = false;
        errno = rc;
        throw EThread("Thread creation failed");
    }
    if (!selfFreeing) FHandle = static_cast<quint64>(handle);
}

bool TThreadEx::TerminateSelfFreeing(TThreadEx* AThread) {
    TDetachedThreads& d = detachedThreads();
    std::lock_guard<std::mutex> g(d.Lock);
    if (d.Live.count(AThread)) {
        // Still listed, so still alive: it cannot delete itself while the lock is held.
        AThread->Terminate();
        return true;
    }
    return d.Ending.count(AThread) != 0;
}

void TThreadEx::WaitForSelfFreeingGone(const TThreadEx* AThread) {
    const platform::WaitsForScope waitsFor(AThread);
    TDetachedThreads& d = detachedThreads();
    std::unique_lock<std::mutex> g(d.Lock);
    d.Ended.wait(g, [&] { return !d.Live.count(AThread) && !d.Ending.count(AThread); });
}

bool TThreadEx::LeaveSelfFreeingBehind(const TThreadEx* AThread) {
    TDetachedThreads& d = detachedThreads();
    bool live;
    {
        std::lock_guard<std::mutex> g(d.Lock);
        live = d.Live.count(AThread) != 0;
        if (live) d.LeftBehind.insert(AThread);
    }
    if (live) d.Ended.notify_all();
    return live;
}

int TThreadEx::SelfFreeingRunning(int* ALeftBehind) {
    TDetachedThreads& d = detachedThreads();
    std::lock_guard<std::mutex> g(d.Lock);
    if (ALeftBehind) *ALeftBehind = int(d.LeftBehind.size());
    return d.Running;
}

void THvThread::Start() {
    // Read before the start, since a self-freeing thread may be gone right after it.
    const bool finished = Finished();
    const bool started = Started();
    const quint64 handle = Handle();
    const bool suspended = FWasCreatedSuspended;
    try {
        StartThread();
    } catch (const EThread&) {
        const int lastError = errno;
        throw EThread(QString::asprintf("Thread start failed (F=%d Ex=%d LE=%d H=%lld SP=%d ST=%d)",
                                        finished ? 1 : 0, 0, lastError, static_cast<long long>(handle),
                                        suspended ? 1 : 0, started ? 1 : 0)
                          .toStdString());
    }
}

namespace {

class TAnonymousThread final : public THvThread {
public:
    explicit TAnonymousThread(std::function<void()> Proc) : THvThread(true), FProc(std::move(Proc)) {
        FreeOnTerminate = true;
    }

protected:
    void Execute() override {
        if (FProc) FProc();
    }

private:
    std::function<void()> FProc;
};

} // namespace

THvThread* THvThread::CreateAnonymousThread(std::function<void()> Proc) {
    return new TAnonymousThread(std::move(Proc));
}

TThreadTerminator::TThreadTerminator(TThreadEx* AThread, std::function<void()> OnDone, bool ASelfFreeing)
    : THvThread(true), FThread(AThread), FOnDone(std::move(OnDone)), FSelfFreeing(ASelfFreeing) {
    FreeOnTerminate = true;
}

void TThreadTerminator::Execute() {
    NameThreadForDebugging("ThreadBackgroundTerminate");
    if (FThread && FSelfFreeing) {
        // It frees itself: wait until it is gone, never touching it.
        WaitForSelfFreeingGone(FThread);
        FThread = nullptr;
    } else if (FThread) {
        FThread->Terminate();
        FThread->WaitFor();
        delete FThread;
        FThread = nullptr;
    }
    if (FOnDone) FOnDone();
}
