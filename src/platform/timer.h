// Interval timer on the process clock. Under the real clock it runs on a QTimer of the
// owner's thread; under a SimulatedClock it fires from SimulatedClock::advance().
#pragma once
#include <QObject>
#include <functional>

class QTimer;

namespace platform {

class SimulatedClock;

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    Timer(int intervalMs, std::function<void()> onTimer, QObject* parent = nullptr);
    ~Timer() override;

    // Interval in milliseconds; changing it restarts an enabled timer. 0 never fires.
    void setInterval(int ms);
    int interval() const { return m_interval; }

    // Enabling an idle timer starts counting from now; enabling an enabled one changes nothing.
    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }

    // A single-shot timer disables itself when it fires.
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool singleShot() const { return m_singleShot; }

    // Enables the timer and restarts its count from now.
    void start();
    void start(int ms);
    void stop() { setEnabled(false); }

    // Called on the owner's thread each time the timer fires.
    void setOnTimer(std::function<void()> onTimer) { m_onTimer = std::move(onTimer); }

private:
    friend class SimulatedClock;
    void arm();
    void disarm();
    void fire();

    std::function<void()> m_onTimer;
    int m_interval = 1000;
    bool m_enabled = false;
    bool m_singleShot = false;
    QTimer* m_qtimer = nullptr;
    // Set while scheduled on a simulated clock (guarded by that clock's lock).
    SimulatedClock* m_sim = nullptr;
    qint64 m_simDue = 0;
    quint64 m_simSeq = 0;
};

} // namespace platform
