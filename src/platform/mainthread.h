// Handing work to the main thread, and waiting on the main thread without ever blocking a
// worker that needs it. Every wait of the main thread on another thread goes through
// waitServingMainThread(), which keeps running the calls that workers hand over meanwhile;
// so a worker blocked in runInMainThread() can always finish, and no join can deadlock.
#pragma once
#include <functional>

namespace platform {

// True on the thread that started the process (the main, user-interface thread).
bool isMainThread();

// Runs `fn` on the main thread and returns when it has run. On the main thread it is called
// directly. An exception thrown by `fn` is raised again in the caller.
void runInMainThread(const std::function<void()>& fn);

// Runs `fn` later on the main thread; the caller goes on at once. On the main thread it is
// called directly. An exception thrown by `fn` is caught and written to the warning log.
void queueInMainThread(std::function<void()> fn);

// Runs every call handed to the main thread so far. Main thread only; elsewhere it does
// nothing. The event loop calls it on its own; waits call it while they wait.
void serveMainThreadCalls();

// Waits until `done()` is true or `timeoutMs` has passed (< 0: no limit). On the main thread
// the calls handed over by workers run meanwhile. True when `done()` became true.
bool waitServingMainThread(const std::function<bool()>& done, int timeoutMs = -1);

// Wakes every waitServingMainThread() so that it checks its condition again at once.
void wakeMainThreadWaiters();

} // namespace platform
