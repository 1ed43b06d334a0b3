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
// The calendar day and the time of day of a value, as they read (no zone is applied).
void splitTDateTime(TDateTime value, QDate& date, QTime& time);

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds since an arbitrary start; never goes back.
    virtual qint64 monotonicMs() const = 0;
    // The local wall-clock date-time.
    virtual QDateTime localNow() const = 0;

    // Local now as the system's date-time type.
    TDateTime now() const { return toTDateTime(localNow()); }

    // Station clock: local now plus the configured station offset (days). The settings
    // layer sets the offset; everything that shows or schedules station time reads this.
    TDateTime stationNow() const { return now() + stationOffset(); }
    static void setStationOffset(TDateTime days);
    static TDateTime stationOffset();

    // The process-wide clock: the real clock unless a test installed another one.
    static Clock& instance();
    // Installs `clock` as the process-wide clock (nullptr restores the real clock).
    // The caller keeps ownership and must restore before destroying it.
    static void setInstance(Clock* clock);
    // True while no other clock is installed: time runs as the wall clock does. Threads that
    // pace themselves against real time (the no-sound device) stay idle otherwise.
    static bool isRealTime();
};

class RealClock final : public Clock {
public:
    qint64 monotonicMs() const override;
    QDateTime localNow() const override;
};

class Timer;

// A clock that moves only when told to. advance(ms) fires every due Timer in due-time
// order (equal times in the order they were scheduled) and delivers the posted events of
// the calling thread before, between and after them, so a timer callback that posts a
// message sees it handled before the next timer fires. Simulated timers fire on the thread
// that calls advance().
class SimulatedClock final : public Clock {
public:
    explicit SimulatedClock(const QDateTime& localStart = QDateTime(QDate(2024, 1, 1), QTime(0, 0)),
                            qint64 monotonicStart = 1000);
    // Uninstalls itself when still installed; timers still scheduled become idle.
    ~SimulatedClock() override;
    SimulatedClock(const SimulatedClock&) = delete;
    SimulatedClock& operator=(const SimulatedClock&) = delete;

    qint64 monotonicMs() const override;
    QDateTime localNow() const override;

    // Sets the local wall-clock time (the monotonic count is not touched).
    void setLocalNow(const QDateTime& local);
    // Installs this clock as the process-wide clock.
    void install() { Clock::setInstance(this); }

    // Moves time forward by `ms`, firing due timers and delivering posted events.
    void advance(qint64 ms);
    // Moves time forward by `ms` and does nothing else, as if the thread that serves timers
    // and posted events were busy: the next advance() delivers them, late.
    void pass(qint64 ms);
    // Delivers the posted events of the calling thread without moving time.
    static void deliverPosted();
    // Number of timers currently scheduled.
    int scheduledTimers() const;

private:
    friend class Timer;
    void schedule(Timer* timer, qint64 due);
    void unschedule(Timer* timer);

    struct Impl;
    Impl* d;
};

} // namespace platform
