// Handing work to the main thread, and waiting on the main thread without ever blocking a
// worker that needs it.
//
// Every call a worker hands over carries the keys of the thread that made it: the thread's
// own key (the worker-thread object for the program's threads), the keys of the threads that
// started it, and a key the thread may add for a group of threads of one kind. The event loop
// runs every call. A wait of the main thread for a worker runs only the calls of the threads
// it waits for (and of the threads those wait for): so the worker cannot deadlock against the
// wait, and nothing else (a remote command, a list edit, a scheduler step) runs in the middle
// of the code that waits.
#pragma once
#include <functional>
#include <vector>

namespace platform {

// True on the thread that started the process (the main, user-interface thread).
bool isMainThread();

// Runs `fn` on the main thread and returns when it has run. On the main thread it is called
// directly. An exception thrown by `fn` is raised again in the caller.
void runInMainThread(const std::function<void()>& fn);

// Runs `fn` later on the main thread; the caller goes on at once. On the main thread it is
// called directly. An exception thrown by `fn` is caught and written to the warning log.
void queueInMainThread(std::function<void()> fn);

// Names the calls a thread hands to the main thread. Compared, never dereferenced.
using CallerKey = const void*;

// The calling thread's keys, its own first (empty on the main thread and on threads that
// set none).
const std::vector<CallerKey>& callerKeys();
// Sets the calling thread's keys (the worker-thread class does this for its threads).
void setCallerKeys(std::vector<CallerKey> keys);

// For its lifetime the calling thread's calls also carry `key` (a group of threads that one
// wait serves together).
class CallerKeyScope {
public:
    explicit CallerKeyScope(CallerKey key);
    ~CallerKeyScope();
    CallerKeyScope(const CallerKeyScope&) = delete;
    CallerKeyScope& operator=(const CallerKeyScope&) = delete;

private:
    bool m_added;
};

// For its lifetime the calling thread waits for the thread or group `target`: a main-thread
// wait that serves the calling thread serves `target` as well.
class WaitsForScope {
public:
    explicit WaitsForScope(CallerKey target);
    ~WaitsForScope();
    WaitsForScope(const WaitsForScope&) = delete;
    WaitsForScope& operator=(const WaitsForScope&) = delete;

private:
    std::vector<CallerKey> m_waiters; // the calling thread's keys
    CallerKey m_target;
};

// Runs every call handed to the main thread so far. Main thread only; elsewhere it does
// nothing. Only the event loop (and code that nothing on its stack can be disturbed by, such
// as a test's body) may serve every call.
void serveMainThreadCalls();
// Runs the calls so far of the threads named by `keys` only.
void serveMainThreadCalls(const std::vector<CallerKey>& keys);

// Waits until `done()` is true or `timeoutMs` has passed (< 0: no limit). True when `done()`
// became true. On the main thread this form serves every call meanwhile, as the event loop
// does (see serveMainThreadCalls()).
bool waitServingMainThread(const std::function<bool()>& done, int timeoutMs = -1);
// The same, serving on the main thread only the calls of the threads named by `keys` (and of
// the threads that those wait for); an empty list serves none.
bool waitServingMainThread(const std::function<bool()>& done, int timeoutMs, const std::vector<CallerKey>& keys);

// Wakes every waitServingMainThread() so that it checks its condition again at once.
void wakeMainThreadWaiters();

} // namespace platform
