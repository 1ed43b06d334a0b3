/*
 * Keeps one process-wide queue of calls that other threads want run on the main thread. A pushed
 * call raises a generation counter, wakes the waits and, when an application object exists, posts
 * an event; whichever of the event loop or a serving wait gets there first takes the call out and
 * runs it with the lock released. A blocking caller sleeps on its own call until the result is
 * stored. Thread keys and the links between waiting threads decide which calls a filtered wait may
 * take.
 */
#include "mainthread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

// Captured during static initialisation, which runs on the process's first thread.
const std::thread::id g_mainThreadId = std::this_thread::get_id();

// Per thread, so it needs no lock; pushCall() copies it into the call, and later changes do not
// touch calls already queued.
thread_local std::vector<CallerKey> t_keys;

// Shared by the queue and, for a blocking call, the caller. fn, keys and blocking are set before
// the call is queued; done and error change under the queue's lock.
struct Call {
    std::function<void()> fn;
    std::vector<CallerKey> keys; // of the thread that handed it over
    bool blocking = false;
    bool done = false;
    std::exception_ptr error;
    std::condition_variable finished; // its blocked caller, alone: other callers sleep on
};

// The lock guards all other members. generation is compared for inequality, so a waiter notices a
// change even when the notification came before it slept. waitsFor may hold the same pair several
// times, one for each live scope.
struct CallQueue {
    std::mutex lock;
    std::condition_variable wake;      // main-thread waiters: a call arrived or a condition changed
    std::deque<std::shared_ptr<Call>> calls;
    quint64 generation = 0;
    std::unordered_multimap<CallerKey, CallerKey> waitsFor; // waiting thread -> what it waits for
};

CallQueue& queue() {
    static CallQueue* q = new CallQueue;  // never destroyed: workers may outlive static destruction
    return *q;
}

void pushCall(const std::shared_ptr<Call>& call) {
    CallQueue& q = queue();
    call->keys = t_keys;
    {
        std::lock_guard<std::mutex> g(q.lock);
        q.calls.push_back(call);
        ++q.generation;
    }
    q.wake.notify_all();
    // Without an application object the call stays queued until a wait or an explicit serving
    // takes it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { serveMainThreadCalls(); }, Qt::QueuedConnection);
}

// Which calls one serving runs: all, or those of the named threads and of what they wait for.
struct Filter {
    bool all = true;
    std::vector<CallerKey> keys;
};

// The filter's keys with everything they wait for (the queue's lock held).
std::vector<CallerKey> closure(const CallQueue& q, const std::vector<CallerKey>& keys) {
    std::vector<CallerKey> out = keys;
    // The list grows while it is walked, so chains are followed: if A waits for B and B for C, {A}
    // becomes {A, B, C}. Keys already present are not added again, which ends the walk on a cycle.
    for (size_t i = 0; i < out.size(); ++i) {
        auto range = q.waitsFor.equal_range(out[i]);
        for (auto it = range.first; it != range.second; ++it)
            if (std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
    }
    return out;
}

// One shared key is enough; null keys match nothing.
bool matches(const Call& call, const std::vector<CallerKey>& keys) {
    for (CallerKey k : call.keys)
        if (k && std::find(keys.begin(), keys.end(), k) != keys.end()) return true;
    return false;
}

void serve(const Filter& filter) {
    if (!isMainThread()) return;
    if (!filter.all && filter.keys.empty()) return;
    CallQueue& q = queue();
    for (;;) {
        // The call is taken out under the lock but run without it, so fn may itself queue calls or
        // serve them.
        std::shared_ptr<Call> call;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (q.calls.empty()) return;
            if (filter.all) {
                call = std::move(q.calls.front());
                q.calls.pop_front();
            } else {
                // Worked out anew for each call, because the links may have changed while the
                // previous one ran. The oldest matching call goes first; calls passed over keep
                // their place.
                const std::vector<CallerKey> keys = closure(q, filter.keys);
                auto it = std::find_if(q.calls.begin(), q.calls.end(), [&](const auto& c) { return matches(*c, keys); });
                if (it == q.calls.end()) return;
                call = std::move(*it);
                q.calls.erase(it);
            }
        }
        std::exception_ptr error;
        try {
            call->fn();
        } catch (...) {
            error = std::current_exception();
        }
        if (call->blocking) {
            {
                // Stored under the lock the caller's wait uses, so the caller cannot check done,
                // miss the change and then sleep.
                std::lock_guard<std::mutex> g(q.lock);
                call->error = error;
                call->done = true;
            }
            call->finished.notify_one();
        } else if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                qWarning("Queued main-thread call failed: %s", e.what());
            } catch (...) {
                qWarning("Queued main-thread call failed");
            }
        }
    }
}

// Off the main thread, or with an empty key list, this serves nothing and just watches the
// condition.
bool waitServing(const std::function<bool()>& done, int timeoutMs, const Filter& filter) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const bool serving = isMainThread() && (filter.all || !filter.keys.empty());
    CallQueue& q = queue();
    // Conditions that nobody signals are polled at this pace.
    constexpr auto kSlice = std::chrono::milliseconds(2);
    for (;;) {
        // Read before serving and before done(): a change after this point makes the counter
        // differ, and the sleep below ends at once.
        quint64 seen;
        {
            std::lock_guard<std::mutex> g(q.lock);
            seen = q.generation;
        }
        if (serving) serve(filter);
        if (done()) return true;
        auto now = clock::now();
        if (timeoutMs >= 0 && now >= deadline) return false;
        auto until = now + kSlice;
        // The last slice is cut to the deadline: a 5 ms limit sleeps about 2, 2 and 1 ms.
        if (timeoutMs >= 0 && deadline < until) until = deadline;
        std::unique_lock<std::mutex> g(q.lock);
        // A call that arrived (or a condition that changed) since the look above wakes at once;
        // calls this wait does not serve stay queued for the event loop.
        q.wake.wait_until(g, until, [&] { return q.generation != seen; });
    }
}

} // namespace

bool isMainThread() { return std::this_thread::get_id() == g_mainThreadId; }

const std::vector<CallerKey>& callerKeys() { return t_keys; }

void setCallerKeys(std::vector<CallerKey> keys) { t_keys = std::move(keys); }

// A null key or one already present is not added, so an inner scope with the same key leaves the
// outer scope's entry alone.
CallerKeyScope::CallerKeyScope(CallerKey key)
    : m_added(key && std::find(t_keys.begin(), t_keys.end(), key) == t_keys.end()) {
    if (m_added) t_keys.push_back(key);
}

CallerKeyScope::~CallerKeyScope() {
    // Takes the last key, so scopes must end in reverse order and the thread's keys must not be
    // replaced in between.
    if (m_added) t_keys.pop_back();
}

// The keys are copied here so that the destructor removes the same pairs even if the thread's keys
// have changed since.
WaitsForScope::WaitsForScope(CallerKey target) : m_waiters(t_keys), m_target(target) {
    if (m_waiters.empty() || !m_target) return;
    CallQueue& q = queue();
    {
        std::lock_guard<std::mutex> g(q.lock);
        for (CallerKey w : m_waiters) q.waitsFor.emplace(w, m_target);
        // A new link can make calls that are already queued match a running wait, so the waits
        // must look again.
        ++q.generation;
    }
    q.wake.notify_all();
}

WaitsForScope::~WaitsForScope() {
    if (m_waiters.empty() || !m_target) return;
    CallQueue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    for (CallerKey w : m_waiters) {
        auto range = q.waitsFor.equal_range(w);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == m_target) {
                // One pair is erased for each key; an enclosing scope with the same target keeps
                // its own.
                q.waitsFor.erase(it);
                break;
            }
    }
}

void serveMainThreadCalls() { serve(Filter{}); }

void serveMainThreadCalls(const std::vector<CallerKey>& keys) { serve(Filter{false, keys}); }

void runInMainThread(const std::function<void()>& fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    call->fn = fn;
    call->blocking = true;
    pushCall(call);
    CallQueue& q = queue();
    std::unique_lock<std::mutex> g(q.lock);
    // The wait releases the queue's lock, which the main thread needs to take the call and to
    // store its result.
    call->finished.wait(g, [&] { return call->done; });
    if (call->error) std::rethrow_exception(call->error);
}

void queueInMainThread(std::function<void()> fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    pushCall(call);
}

void wakeMainThreadWaiters() {
    CallQueue& q = queue();
    {
        // Change the condition before calling this: a waiter that sees the new generation tests
        // done() right away.
        std::lock_guard<std::mutex> g(q.lock);
        ++q.generation;
    }
    q.wake.notify_all();
}

bool waitServingMainThread(const std::function<bool()>& done, int timeoutMs) {
    return waitServing(done, timeoutMs, Filter{});
}

bool waitServingMainThread(const std::function<bool()>& done, int timeoutMs, const std::vector<CallerKey>& keys) {
    return waitServing(done, timeoutMs, Filter{false, keys});
}

} // namespace platform
