#include "clock.h"

#include <QElapsedTimer>
#include <atomic>

namespace platform {

namespace {
const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0));
constexpr double kMsPerDay = 86400000.0;
std::atomic<Clock*> g_clock{nullptr};
} // namespace

TDateTime toTDateTime(const QDateTime& dt) {
    // Wall-clock arithmetic: the day count and time of day as shown, whatever the offset.
    const QDate d = dt.date();
    const QTime t = dt.time();
    const double days = static_cast<double>(kEpoch.date().daysTo(d));
    const double frac = t.msecsSinceStartOfDay() / kMsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

QDateTime fromTDateTime(TDateTime value) {
    // Negative values keep the fraction as a positive time of day ("-1.25" is 1899-12-29 06:00).
    const double whole = value >= 0 ? static_cast<double>(static_cast<qint64>(value))
                                    : -static_cast<double>(static_cast<qint64>(-value));
    double frac = value - whole;
    if (frac < 0) frac = -frac;
    qint64 ms = static_cast<qint64>(frac * kMsPerDay + 0.5);
    if (ms >= static_cast<qint64>(kMsPerDay)) ms = static_cast<qint64>(kMsPerDay) - 1;
    const QDate d = kEpoch.date().addDays(static_cast<qint64>(whole));
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

Clock& Clock::instance() {
    static RealClock real;
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : real;
}

void Clock::setInstance(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

qint64 RealClock::monotonicMs() const {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QDateTime RealClock::localNow() const { return QDateTime::currentDateTime(); }

} // namespace platform
