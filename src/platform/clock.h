// The one source of time for the whole program: local date-time, station time hook and
// monotonic milliseconds. Production code never reads the system clock directly; tests
// install a SimulatedClock and move time by hand.
#pragma once
#include <QDateTime>
#include <QtGlobal>

namespace platform {

// The system's own date-time type: days since 1899-12-30 00:00 (local time), the fraction
// of the day after the point. This is what settings, state and event files store.
using TDateTime = double;

TDateTime toTDateTime(const QDateTime& dt);
QDateTime fromTDateTime(TDateTime value);

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds since an arbitrary start; never goes back.
    virtual qint64 monotonicMs() const = 0;
    // The local wall-clock date-time.
    virtual QDateTime localNow() const = 0;

    // Local now as the system's date-time type.
    TDateTime now() const { return toTDateTime(localNow()); }

    // The process-wide clock: the real clock unless a test installed another one.
    static Clock& instance();
    // Installs `clock` as the process-wide clock (nullptr restores the real clock).
    // The caller keeps ownership and must restore before destroying it.
    static void setInstance(Clock* clock);
};

class RealClock final : public Clock {
public:
    qint64 monotonicMs() const override;
    QDateTime localNow() const override;
};

} // namespace platform
