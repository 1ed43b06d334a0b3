// Thread services of hv_utils: freeing a thread in the background and handing work to the
// main thread.
#pragma once
#include <functional>

class TThreadEx;

namespace hv_utils {

// Asks `AThread` to terminate and hands it to a TThreadTerminator, which waits for it and
// frees it. The caller waits at most `TimeoutMs` (no wait when <= 0) and then returns whether
// or not the thread has ended; it must not touch the thread again. A null thread is ignored.
// A running self-freeing thread (FreeOnTerminate) is asked to end and waited for, and frees
// itself as always.
void FreeThreadInBackground(TThreadEx* AThread, int TimeoutMs);

// Runs `Proc` on the main thread and returns when it has run; an exception it raises is
// raised again here. Directly on the main thread. A worker must not call this while the main
// thread blocks on that worker other than through a serving wait (TThreadEx::WaitFor does serve).
void RunInMainThread(const std::function<void()>& Proc);
// Runs `Proc` later on the main thread; directly when called on the main thread.
void QueueInMainThread(std::function<void()> Proc);
// RunInMainThread for a method of an object (bind it into the function).
void SyncMethod(const std::function<void()>& Method);

} // namespace hv_utils
