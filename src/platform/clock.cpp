/*
 * Converts between Qt date-times and day-count doubles, and supplies the process-wide clock in a
 * real and a hand-driven form. Clock::instance() picks the installed clock or falls back to the
 * real one, while realLocalNow() goes straight to the system clock through a cached zone offset.
 * The simulated clock keeps its timers in a queue sorted by due time. advance() takes them out one
 * at a time, sets the time to each due moment and fires with the lock released, so callbacks may
 * schedule again.
 */
#include "clock.h"

#include "local_time.h"
#include "timer.h"

#include <QTimeZone>

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <set>
#include <tuple>

namespace platform {

namespace {
const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0));
constexpr double kMsPerDay = 86400000.0;
std::atomic<Clock*> g_clock{nullptr};
// Relaxed access is enough here: the value stands alone and publishes no other data.
std::atomic<double> g_stationOffset{0.0};
} // namespace

TDateTime toTDateTime(const QDateTime& dt) {
    // Wall-clock arithmetic: the day count and time of day as shown, whatever the offset.
    const QDate d = dt.date();
    const QTime t = dt.time();
    const double days = static_cast<double>(kEpoch.date().daysTo(d));
    const double frac = t.msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction is subtracted, so the whole part still names the day:
    // 1899-12-28 18:00 is day -2 with fraction 0.75 and gives -2.75, not -1.25.
    return days >= 0 ? days + frac : days - frac;
}

// Truncates toward zero, then reads the fraction as a positive time. Values between -1 and 0
// therefore fall on 1899-12-30 itself: -0.25 and 0.25 both read as 06:00 that day.
void splitTDateTime(TDateTime value, QDate& date, QTime& time) {
    // Negative values keep the fraction as a positive time of day ("-1.25" is 1899-12-29 06:00).
    const double whole = value >= 0 ? static_cast<double>(static_cast<qint64>(value))
                                    : -static_cast<double>(static_cast<qint64>(-value));
    double frac = value - whole;
    if (frac < 0) frac = -frac;
    qint64 ms = static_cast<qint64>(frac * kMsPerDay + 0.5);
    // Rounding can reach a full 86400000 ms, which is no valid QTime. The time is held at
    // 23:59:59.999 instead of moving to the next day.
    if (ms >= static_cast<qint64>(kMsPerDay)) ms = static_cast<qint64>(kMsPerDay) - 1;
    date = kEpoch.date().addDays(static_cast<qint64>(whole));
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

QDateTime fromTDateTime(TDateTime value) {
    QDate d;
    QTime t;
    splitTDateTime(value, d, t);
    return QDateTime(d, t);
}

Clock& Clock::instance() {
    static RealClock real;
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : real;
}

// The release store pairs with the acquire load in instance(), so a thread that sees the pointer
// also sees the clock fully constructed.
void Clock::setInstance(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

bool Clock::isRealTime() { return g_clock.load(std::memory_order_acquire) == nullptr; }

void Clock::setStationOffset(TDateTime days) { g_stationOffset.store(days, std::memory_order_relaxed); }

TDateTime Clock::stationOffset() { return g_stationOffset.load(std::memory_order_relaxed); }

qint64 RealClock::monotonicMs() const {
    // Started by the first call and shared by all RealClock objects, so readings count from that
    // call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QDateTime RealClock::localNow() const { return QDateTime::currentDateTime(); }

namespace {

// The zone offset of the real clock and the UTC span [From, Until) it holds for.
struct LocalOffsetCache {
    std::mutex Lock;
    bool Valid = false;
    qint64 OffsetMs = 0;
    qint64 FromUtcMs = 0;
    qint64 UntilUtcMs = 0;
};

LocalOffsetCache& offsetCache() {
    static LocalOffsetCache c;
    return c;
}

// Upper limit on how long a cached offset is reused, even when no transition is due.
constexpr qint64 kOffsetRecheckMs = 60000;

// Integer division truncates toward zero, but times before 1970 need the day below: -1 / 86400000
// is 0, and the correction makes it -1.
qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

// Ignores any installed clock. The zone is looked up only when the cached span does not cover the
// current UTC time; otherwise the result is plain arithmetic.
TDateTime realLocalNow() {
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    qint64 offset = 0;
    {
        LocalOffsetCache& c = offsetCache();
        std::lock_guard lock(c.Lock);
        // The lower bound matters when the system clock is set back: the cached offset is not
        // known to hold before the moment it was read.
        if (!c.Valid || utc < c.FromUtcMs || utc >= c.UntilUtcMs) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime);
            c.OffsetMs = qint64(at.offsetFromUtc()) * 1000;
            c.FromUtcMs = utc;
            c.UntilUtcMs = utc + kOffsetRecheckMs;
            const QTimeZone zone = QTimeZone::systemTimeZone();
            if (zone.hasTransitions()) {
                const QTimeZone::OffsetData next = zone.nextTransition(at);
                // Ends the span at the next transition, so the new offset applies from that very
                // millisecond and not up to a minute late.
                if (next.atUtc.isValid()) c.UntilUtcMs = std::min(c.UntilUtcMs, next.atUtc.toMSecsSinceEpoch());
            }
            c.Valid = true;
        }
        offset = c.OffsetMs;
    }
    // Wall-clock arithmetic as toTDateTime does it: whole days since 1899-12-30 and the time
    // of day as a fraction.
    const qint64 local = utc + offset;
    // With UTC 0 and an offset of 3600000 ms, day is 0 and the result is 25569 + 1/24, one o'clock
    // on 1970-01-01.
    const qint64 day = floorDiv(local, qint64(kMsPerDay));
    const double days = double(day + 25569); // 1970-01-01 is day 25569
    const double frac = double(local - day * qint64(kMsPerDay)) / kMsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

// ---- SimulatedClock ----

struct SimulatedClock::Impl {
    struct Entry {
        qint64 due;
        quint64 seq;
        Timer* timer;
        // The timer pointer takes no part in the order, so seq must be unique within a queue;
        // nextSeq sees to that.
        bool operator<(const Entry& o) const { return std::tie(due, seq) < std::tie(o.due, o.seq); }
    };
    mutable std::mutex lock;
    // Atomic so that monotonicMs() can read it without taking the lock.
    std::atomic<qint64> mono{0};
    QDateTime localBase;
    // Local time is localBase plus the monotonic time passed since this value. Both change
    // together under the lock.
    qint64 monoAtBase = 0;
    quint64 nextSeq = 0;
    std::set<Entry> queue;
};

SimulatedClock::SimulatedClock(const QDateTime& localStart, qint64 monotonicStart) : d(new Impl) {
    d->mono = monotonicStart;
    d->localBase = localStart;
    d->monoAtBase = monotonicStart;
}

SimulatedClock::~SimulatedClock() {
    if (g_clock.load() == this) setInstance(nullptr);
    {
        std::lock_guard<std::mutex> g(d->lock);
        // Detaches the timers, so none keeps a pointer to the destroyed clock.
        for (const auto& e : d->queue) e.timer->m_sim = nullptr;
        d->queue.clear();
    }
    // Must follow the inner block: the lock guard has to release the mutex before the Impl that
    // holds it is deleted.
    delete d;
}

qint64 SimulatedClock::monotonicMs() const { return d->mono.load(std::memory_order_acquire); }

QDateTime SimulatedClock::localNow() const {
    std::lock_guard<std::mutex> g(d->lock);
    return d->localBase.addMSecs(d->mono.load() - d->monoAtBase);
}

void SimulatedClock::setLocalNow(const QDateTime& local) {
    std::lock_guard<std::mutex> g(d->lock);
    d->localBase = local;
    d->monoAtBase = d->mono.load();
}

int SimulatedClock::scheduledTimers() const {
    std::lock_guard<std::mutex> g(d->lock);
    return static_cast<int>(d->queue.size());
}

void SimulatedClock::schedule(Timer* timer, qint64 due) {
    std::lock_guard<std::mutex> g(d->lock);
    // A timer has at most one queue entry. The old one is found by its stored due time and
    // sequence number, so those may change only after the erase.
    if (timer->m_sim) d->queue.erase({timer->m_simDue, timer->m_simSeq, timer});
    timer->m_sim = this;
    timer->m_simDue = due;
    timer->m_simSeq = d->nextSeq++;
    d->queue.insert({due, timer->m_simSeq, timer});
}

void SimulatedClock::unschedule(Timer* timer) {
    std::lock_guard<std::mutex> g(d->lock);
    // A timer that already fired as a single shot, or was never scheduled here, has no entry to
    // remove.
    if (timer->m_sim != this) return;
    d->queue.erase({timer->m_simDue, timer->m_simSeq, timer});
    timer->m_sim = nullptr;
}

void SimulatedClock::deliverPosted() {
    if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents();
}

void SimulatedClock::pass(qint64 ms) {
    if (ms > 0) d->mono.fetch_add(ms, std::memory_order_acq_rel);
}

void SimulatedClock::advance(qint64 ms) {
    // Fixed once at the start, so timers scheduled by callbacks still fire in this call if they
    // are due by then. A negative ms counts as zero.
    const qint64 target = d->mono.load() + (ms > 0 ? ms : 0);
    deliverPosted();
    for (;;) {
        Timer* timer = nullptr;
        {
            std::lock_guard<std::mutex> g(d->lock);
            // The queue is looked at afresh on every pass, because the previous callback may have
            // added or removed timers.
            if (d->queue.empty() || d->queue.begin()->due > target) break;
            const Impl::Entry e = *d->queue.begin();
            d->queue.erase(d->queue.begin());
            timer = e.timer;
            // Time never steps back to an overdue timer. With the clock at 1000, a timer of
            // interval 100 due at 1100 and pass(300), advance(0) fires it for 1100, 1200 and 1300,
            // each time with the clock showing 1300.
            if (e.due > d->mono.load()) d->mono.store(e.due, std::memory_order_release);
            // An interval of zero or less is not queued again; its due time would never pass the
            // target and the loop would not end.
            if (timer->m_singleShot || timer->m_interval <= 0) {
                timer->m_sim = nullptr;
            } else {
                // Periodic: the next due time counts from this one, so no drift accumulates.
                timer->m_simDue = e.due + timer->m_interval;
                timer->m_simSeq = d->nextSeq++;
                d->queue.insert({timer->m_simDue, timer->m_simSeq, timer});
            }
        }
        // Called without the lock, since the callback may call schedule() or unschedule(), which
        // take the same non-recursive mutex. A periodic timer is already queued again by now, so
        // its callback can unschedule it.
        timer->fire();
        deliverPosted();
    }
    // A callback may have moved the clock beyond the target, for instance with pass(); the time is
    // then left as it is.
    if (target > d->mono.load()) d->mono.store(target, std::memory_order_release);
    deliverPosted();
}

} // namespace platform
