#include "hv_utils_thread.h"

#include "hv_thread.h"
#include "mainthread.h"

#include <atomic>
#include <memory>

namespace hv_utils {

void FreeThreadInBackground(TThreadEx* AThread, int TimeoutMs) {
    if (!AThread) return;
    // A running self-freeing thread may delete itself at any moment: it is asked to end
    // through the list of live ones and then only waited for, never freed a second time.
    const bool selfFreeing = TThreadEx::TerminateSelfFreeing(AThread);
    if (!selfFreeing) AThread->Terminate();
    // Shared with the terminator, so the wait stays valid after it has freed itself.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto* terminator = new TThreadTerminator(
        AThread,
        [done] {
            done->store(true, std::memory_order_release);
            platform::wakeMainThreadWaiters();
        },
        selfFreeing);
    terminator->Start();
    // The terminator waits for the thread: the thread's calls (and its own) are served meanwhile,
    // no others.
    if (TimeoutMs > 0)
        platform::waitServingMainThread([done] { return done->load(std::memory_order_acquire); }, TimeoutMs,
                                        {AThread, terminator});
}

void RunInMainThread(const std::function<void()>& Proc) { platform::runInMainThread(Proc); }

void QueueInMainThread(std::function<void()> Proc) { platform::queueInMainThread(std::move(Proc)); }

void SyncMethod(const std::function<void()>& Method) { platform::runInMainThread(Method); }

} // namespace hv_utils
