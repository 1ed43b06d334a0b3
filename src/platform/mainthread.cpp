#include "mainthread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Captured during static initialisation, which runs on the process's first thread.
const std::thread::id g_mainThreadId = std::this_thread::get_id();

struct Call {
    std::function<void()> fn;
    bool blocking = false;
    bool done = false;
    std::exception_ptr error;
    std::condition_variable finished; // its blocked caller, alone: other callers sleep on
};

struct CallQueue {
    std::mutex lock;
    std::condition_variable wake;      // main-thread waiters: a call arrived or a condition changed
    std::deque<std::shared_ptr<Call>> calls;
    quint64 generation = 0;
};

CallQueue& queue() {
    static CallQueue* q = new CallQueue;  // never destroyed: workers may outlive static destruction
    return *q;
}

void pushCall(const std::shared_ptr<Call>& call) {
    CallQueue& q = queue();
    {
        std::lock_guard<std::mutex> g(q.lock);
        q.calls.push_back(call);
        ++q.generation;
    }
    q.wake.notify_all();
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { serveMainThreadCalls(); }, Qt::QueuedConnection);
}

} // namespace

bool isMainThread() { return std::this_thread::get_id() == g_mainThreadId; }

void serveMainThreadCalls() {
    if (!isMainThread()) return;
    CallQueue& q = queue();
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (q.calls.empty()) return;
            call = std::move(q.calls.front());
            q.calls.pop_front();
        }
        std::exception_ptr error;
        try {
            call->fn();
        } catch (...) {
            error = std::current_exception();
        }
        if (call->blocking) {
            {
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
        std::lock_guard<std::mutex> g(q.lock);
        ++q.generation;
    }
    q.wake.notify_all();
}

bool waitServingMainThread(const std::function<bool()>& done, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const bool serve = isMainThread();
    CallQueue& q = queue();
    // Conditions that nobody signals are polled at this pace.
    constexpr auto kSlice = std::chrono::milliseconds(2);
    for (;;) {
        if (serve) serveMainThreadCalls();
        if (done()) return true;
        auto now = clock::now();
        if (timeoutMs >= 0 && now >= deadline) return false;
        auto until = now + kSlice;
        if (timeoutMs >= 0 && deadline < until) until = deadline;
        std::unique_lock<std::mutex> g(q.lock);
        const quint64 seen = q.generation;
        q.wake.wait_until(g, until, [&] { return q.generation != seen || (serve && !q.calls.empty()); });
    }
}

} // namespace platform
