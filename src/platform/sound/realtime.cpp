/*
 * Lets sound threads run under a deadline: thread-local live marks and underrun counters, priority
 * changes, futex sleeps, priority-inheriting locks and a helper thread for work that may wait.
 * runLater queues work under the helper's mutex, then bumps a counter and wakes the helper, which
 * runs the work outside the lock. The live mark and the counter pointer belong to the calling
 * thread, so each thread has to set its own.
 */
#include "realtime.h"

#include <linux/futex.h>
#include <sched.h>
#include <time.h>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

namespace platform::sound::rt {

namespace {
thread_local bool t_live = false;
thread_local OutputCounters* t_counters = nullptr;

// The helper thread of runLater(): lives to the end of the process.
struct Helper {
    PiMutex mutex;
    std::vector<std::function<void()>> work;
    std::atomic<std::uint32_t> wake{0};

    Helper() {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "cv-sound-later");
            for (;;) {
                // The counter is read before the queue is taken. Work pushed after the swap raises
                // it, so futexWait sees another value than w and returns at once; read later, that
                // wake-up could be missed.
                const std::uint32_t w = wake.load(std::memory_order_acquire);
                std::vector<std::function<void()>> now;
                {
                    std::lock_guard g(mutex);
                    now.swap(work);
                }
                // The mutex is free while the work runs, so a long job does not hold up a thread
                // in runLater.
                for (auto& fn : now) fn();
                // Sleeps only after a pass that found nothing; after real work the queue is looked
                // at again first.
                if (now.empty()) futexWait(wake, w);
            }
        }).detach();
    }
};

Helper& helper() {
    static Helper* h = new Helper; // never destroyed: work may be queued until the very end
    return *h;
}
} // namespace

void startHelper() { helper(); }

void runLater(std::function<void()> work) {
    Helper& h = helper();
    {
        std::lock_guard g(h.mutex);
        h.work.push_back(std::move(work));
    }
    // Raised after the push, so a helper that sees the new count also finds the work.
    h.wake.fetch_add(1, std::memory_order_release);
    futexWake(h.wake, 1);
}

bool isLive() { return t_live; }
void setLive(bool live) { t_live = live; }

// Keeps the pointer it replaces, so nested scopes on one thread count on the inner output and then
// go back to the outer one.
PullScope::PullScope(OutputCounters* counters) : m_previous(t_counters) { t_counters = counters; }
PullScope::~PullScope() { t_counters = m_previous; }

void countSourceUnderrun() {
    if (t_counters) t_counters->sourceUnderruns.fetch_add(1, std::memory_order_relaxed);
}

bool raiseCurrentThread(Priority p) {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    if (p == Priority::Device) {
        sched_param param{};
        param.sched_priority = kDeviceRtPriority;
        // When real-time scheduling is refused, the thread gets a better nice level instead, and
        // the result stays false.
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return true;
        (void)setpriority(PRIO_PROCESS, tid, kDeviceNice);
        return false;
    }
    // A feeder does the heavy work (decoding): never at a real-time level, even when it was
    // started from a device thread and inherited one.
    int policy = SCHED_OTHER;
    sched_param param{};
    // Nice levels have no effect under a real-time policy, so an inherited one is dropped before
    // the nice level is looked at.
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy != SCHED_OTHER) {
        param.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    }
    // -1 is a valid nice level as well as getpriority's failure result; only errno tells them
    // apart, so it is cleared first.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    // A lower number is a higher priority: 0 is moved to -10, while a thread already at -15 is
    // left alone.
    if (errno == 0 && now > kFeederNice) (void)setpriority(PRIO_PROCESS, tid, kFeederNice);
    return false;
}

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWaitFor(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::int64_t timeoutNs) {
    if (timeoutNs <= 0) return;
    timespec ts{};
    // 1500000000 ns becomes 1 s and 500000000 ns; the kernel refuses a nanosecond part of a full
    // second or more.
    ts.tv_sec = time_t(timeoutNs / 1000000000);
    ts.tv_nsec = long(timeoutNs % 1000000000);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr, 0);
}

void futexWake(std::atomic<std::uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

PiMutex::PiMutex(bool recursive) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    if (recursive) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

PiMutex::~PiMutex() { pthread_mutex_destroy(&m_mutex); }
void PiMutex::lock() { pthread_mutex_lock(&m_mutex); }
bool PiMutex::try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
void PiMutex::unlock() { pthread_mutex_unlock(&m_mutex); }

} // namespace platform::sound::rt
