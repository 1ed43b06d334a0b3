// The base of every worker thread: a thread object that is created, started once with
// Start(), runs Execute() and is then waited for and freed by its owner, by
// hv_utils::FreeThreadInBackground, or by itself when FreeOnTerminate is set. The calls a
// thread hands to the main thread carry the thread object and its class's type_info as keys
// (platform::callerKeys): a main-thread wait for the thread, or for every thread of one class
// (ThreadClassKey), serves them.
#pragma once
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

// Raised when a thread cannot be started.
class EThread : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TThreadEx {
public:
    // The flag is remembered for the start diagnostics. A thread never runs before its
    // constructors have finished, so every thread is started with Start().
    explicit TThreadEx(bool CreateSuspended = true);
    virtual ~TThreadEx();
    TThreadEx(const TThreadEx&) = delete;
    TThreadEx& operator=(const TThreadEx&) = delete;

    // Asks Execute to end; Execute polls Terminated().
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // A thread of ours, not one adopted from outside (always true here).
    bool ExternalThread() const { return false; }

    // Waits until Execute has returned (false when `TimeoutMs` >= 0 passed first). On the main
    // thread the calls that this thread (and the threads it started or waits for) hands to it
    // keep running meanwhile, and no other: nothing else runs in the middle of the caller.
    bool WaitFor(int TimeoutMs = -1);

    // Set before Start: the thread deletes itself when Execute returns. Such threads are
    // waited for (a few seconds at most) when the process exits.
    bool FreeOnTerminate = false;

    // Exception that escaped Execute, if any.
    std::exception_ptr FatalException() const { return FFatalException; }
    // The system thread handle as a number (0 before the thread exists).
    quint64 Handle() const { return FHandle; }

    // For a started self-freeing thread that still exists (or is being deleted): records the
    // terminate request and returns true, without any risk of touching a freed object. False
    // for any other thread (an owned one, or one never started).
    static bool TerminateSelfFreeing(TThreadEx* AThread);
    // Waits until a self-freeing thread has ended and deleted itself.
    static void WaitForSelfFreeingGone(const TThreadEx* AThread);
    // A started self-freeing thread that may stay blocked for good (in a read of a share that
    // does not answer) is no longer waited for when the process exits; its owner has let go of
    // it. False when the thread is no longer running. Safe for a thread that may be gone.
    static bool LeaveSelfFreeingBehind(const TThreadEx* AThread);
    // Started self-freeing threads that are still running, those left behind among them.
    static int SelfFreeingRunning(int* ALeftBehind = nullptr);

    // Names the calling thread for debuggers and system tools.
    static void NameThreadForDebugging(const std::string& Name);

protected:
    // Starts the system thread; raises EThread with errno on failure or when already started.
    void StartThread();
    virtual void Execute() = 0;
    // Called after a terminate request was recorded (on the requesting thread).
    virtual void TerminatedSet() {}
    bool FWasCreatedSuspended = true;

private:
    static void* ThreadProc(void* Arg);

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
    bool FJoined = false;
    quint64 FHandle = 0;
    // The keys of the thread that started this one: calls handed to the main thread by this
    // thread are served by waits for those threads too.
    std::vector<const void*> FStarterKeys;
    std::exception_ptr FFatalException;
    std::mutex FDoneLock;
    std::condition_variable FDone;
};

// The key of every thread of class T, for a main-thread wait that serves them all.
template <class T>
const void* ThreadClassKey() {
    return &typeid(T);
}

class THvThread : public TThreadEx {
public:
    explicit THvThread(bool CreateSuspended = true) : TThreadEx(CreateSuspended) {}
    // Starts the thread. Failure (also a second start) raises
    // "Thread start failed (F=%d Ex=%d LE=%d H=%d SP=%d ST=%d)".
    void Start();
    // A new, not yet started thread that runs `Proc` and deletes itself when done.
    static THvThread* CreateAnonymousThread(std::function<void()> Proc);
};

// Ends and frees another thread on its own thread (see hv_utils::FreeThreadInBackground).
class TThreadTerminator : public THvThread {
public:
    // `OnDone` is called as the last step of Execute, after the thread has been freed. With
    // `ASelfFreeing` the thread frees itself: the terminator only waits until it is gone.
    TThreadTerminator(TThreadEx* AThread, std::function<void()> OnDone, bool ASelfFreeing = false);

protected:
    void Execute() override;

private:
    TThreadEx* FThread;
    std::function<void()> FOnDone;
    bool FSelfFreeing;
};
