#include "timer.h"

#include "clock.h"

#include <QTimer>

namespace platform {

namespace {
// Repeating timers below this interval are coarse (see arm()).
constexpr int kCoarseBelowMs = 1000;
} // namespace

Timer::Timer(QObject* parent) : QObject(parent) {}

Timer::Timer(int intervalMs, std::function<void()> onTimer, QObject* parent)
    : QObject(parent), m_onTimer(std::move(onTimer)), m_interval(intervalMs) {}

Timer::~Timer() { disarm(); }

void Timer::setInterval(int ms) {
    if (ms == m_interval) return;
    m_interval = ms;
    if (m_enabled) arm();
}

void Timer::setEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (enabled)
        arm();
    else
        disarm();
}

void Timer::start() {
    m_enabled = true;
    arm();
}

void Timer::start(int ms) {
    m_interval = ms;
    start();
}

void Timer::arm() {
    disarm();
    if (!m_enabled || m_interval <= 0) return;
    if (auto* sim = dynamic_cast<SimulatedClock*>(&Clock::instance())) {
        sim->schedule(this, sim->monotonicMs() + m_interval);
        return;
    }
    if (!m_qtimer) {
        m_qtimer = new QTimer(this);
        connect(m_qtimer, &QTimer::timeout, this, &Timer::fire);
    }
    // Short repeating timers (polls of a few per second) may fire up to 5% late, so that the
    // event loop wakes once for several of them; delays and long intervals stay exact.
    m_qtimer->setTimerType(!m_singleShot && m_interval < kCoarseBelowMs ? Qt::CoarseTimer : Qt::PreciseTimer);
    m_qtimer->setSingleShot(m_singleShot);
    m_qtimer->start(m_interval);
}

void Timer::disarm() {
    if (m_qtimer) m_qtimer->stop();
    // m_sim is only changed by the clock under its lock; unschedule re-checks it there.
    if (m_sim) m_sim->unschedule(this);
}

void Timer::fire() {
    if (!m_enabled) return;
    if (m_singleShot) {
        m_enabled = false;
        if (m_qtimer) m_qtimer->stop();
    }
    // A copy, so that the callback may delete or re-arm this timer.
    auto callback = m_onTimer;
    if (callback) callback();
}

} // namespace platform
