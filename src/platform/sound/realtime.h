// What the threads that play in real time may do, and what they count.
//
// A live thread is one whose pull has a deadline: a device's mixing thread (and the sound
// card's own callback and host threads it starts). A live pull never waits for another
// thread: a source that has no data ready gives silence for that block and counts a source
// underrun on the output being pulled; a channel's pull lock held by another thread is
// skipped (try-lock); a lock that a lower thread may hold through a whole pull or copy is a
// priority-inheriting mutex, so its holder runs at the live thread's priority until it lets
// go (the other locks of the sound layer are held for a few instructions). Offline consumers (memory and WAV-file devices, renderers, getData on a
// decoding channel) keep waiting for data, so their output is exact.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform::sound::rt {

// --- Live threads ---

bool isLive();
// Marks the calling thread as live (or not).
void setLive(bool live);

// The counters of one output: what its live pulls found missing.
struct OutputCounters {
    std::atomic<std::int64_t> sourceUnderruns{0};
};

// While alive, source underruns on this thread are counted on `counters`.
class PullScope {
public:
    explicit PullScope(OutputCounters* counters);
    ~PullScope();
    PullScope(const PullScope&) = delete;
    PullScope& operator=(const PullScope&) = delete;

private:
    OutputCounters* m_previous;
};

// A source had too little data for a live pull: counted on the output being pulled.
void countSourceUnderrun();

// Work that may wait (joining a thread, closing a stream) asked for on a live thread: done
// soon on a helper thread of its own instead. startHelper() makes that thread ahead of need
// (a device does it when it opens), so a live thread never starts one itself.
void runLater(std::function<void()> work);
void startHelper();

// --- Priorities ---

// The real-time priority (SCHED_FIFO) that device threads ask for: above every ordinary
// thread, below the levels sound servers take for their own threads (5 and up), so the
// server is never held up by us.
inline constexpr int kDeviceRtPriority = 3;
// The nice level device threads fall back to when the system refuses real-time scheduling.
inline constexpr int kDeviceNice = -10;
// The nice level of the threads that feed a live pull (decoders, stream readers).
inline constexpr int kFeederNice = -10;

enum class Priority { Device, Feeder };
// Raises the calling thread (where the system allows it; a process without the right keeps
// its level). Threads it creates afterwards inherit the raised priority. Returns true when
// the device level got real-time scheduling.
bool raiseCurrentThread(Priority p);

// --- Waiting ---

// Sleeps while `word` holds `expected` (returns at once when it does not; may return early).
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
// The same for at most `timeoutNs` nanoseconds.
void futexWaitFor(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::int64_t timeoutNs);
// Wakes up to `count` threads sleeping on `word` (never blocks: fit for a live thread).
void futexWake(std::atomic<std::uint32_t>& word, int count);

// --- Locks ---

// A mutex with priority inheritance: a real-time thread waiting for it lends its priority to
// the holder. Optionally recursive. Meets Lockable (std::lock_guard, std::unique_lock).
class PiMutex {
public:
    explicit PiMutex(bool recursive = false);
    ~PiMutex();
    PiMutex(const PiMutex&) = delete;
    PiMutex& operator=(const PiMutex&) = delete;
    void lock();
    bool try_lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

class PiRecursiveMutex : public PiMutex {
public:
    PiRecursiveMutex() : PiMutex(true) {}
};

} // namespace platform::sound::rt
