// The player's one 100 ms heartbeat: the periodic jobs of the subsystems (track-list state,
// database check, scheduler queue, resume point, running time, the scheduler's flash colour)
// and, when a window is attached, the window's on-air steps; beside it the once-a-second
// refresh, on a timer of its own that fires as each second of the station clock begins, so
// that the clock turns with the station's seconds. It is no widget: it runs while the window
// is hidden or minimised, and alone in the run without a display (the window steps are then
// skipped). Main thread only.
#pragma once
#include "BaseType.h"
#include "hv_colors.h"

#include <QString>

#include <functional>
#include <memory>

class TPlaybackEngine;
namespace platform {
class Timer;
}

namespace plmain {

// What a window does on the heartbeat (nothing without one).
class IHeartbeatView {
public:
    virtual ~IHeartbeatView() = default;
    // Every 10 s: the library database's last ping (the text is its last error).
    virtual void DatabaseState(bool AOk, const QString& AError) = 0;
    // Every 5 s: the weather logo.
    virtual void WeatherLogo() = 0;
    // The window's part of the once-a-second refresh.
    virtual void TimeLabels() = 0;
    // The on-air steps of every tick (AEngine: the main player's playing engine, or nullptr).
    virtual void OnAirTick(quint32 ATick, TPlaybackEngine* AEngine) = 0;
};

class TMainHeartbeat {
public:
    TMainHeartbeat();
    ~TMainHeartbeat();
    TMainHeartbeat(const TMainHeartbeat&) = delete;
    TMainHeartbeat& operator=(const TMainHeartbeat&) = delete;

    // The jobs by their period in ticks (filled with the program's own; a test may wrap them).
    struct TJobs {
        std::function<void()> SaveTrackListState; // 3000: in the background
        std::function<void()> CheckDatabase;      // 100
        std::function<void()> CheckQueue;         // 6
        std::function<void()> ResumePoint;        // 200, and at once whenever ResumePointDue
        std::function<bool()> ResumePointDue;     // every tick: the item on air is not in the point
        std::function<void()> SaveRunningTime;    // 600
        std::function<void()> FlashColor;         // 4: the scheduler views' flash colour
        std::function<void()> TimeLabels;         // as a second of the station clock begins
        // The scheduler views' run-in texts and flashing marks (once scheduler frames exist).
        std::function<void()> SchedulerRunIn;
        // Repaints the scheduler views when an event flashes.
        std::function<void()> InvalidateSchedulerViews;
    };
    TJobs Jobs;

    void SetView(IHeartbeatView* AView) { FView = AView; }
    IHeartbeatView* View() const { return FView; }

    // Both timers: the first refresh follows within 100 ms, the next ones at the seconds'
    // starts.
    void SetEnabled(bool AEnabled);
    bool Enabled() const;
    platform::Timer* Timer() const { return FTimer.get(); }

    // One run (the timer's handler). A run that starts inside another does nothing; an
    // exception of a job ends the run with an error line and the next run works.
    void Tick();
    quint32 Ticks() const { return FTicks; }
    bool InTick() const { return FInMainTimer; }
    // The refresh: its counter.
    quint32 RefreshCount() const { return FRefreshCount; }
    // The refresh now (its program part, then the window's).
    void UpdateTimeLabels();

private:
    void DefaultJobs();
    // The second timer's handler: the refresh once per second of the station clock, then the
    // timer set for the start of the next one.
    void SecondTick();
    // Runs a turn's jobs as the heartbeat (InTick true meanwhile); a job's exception is logged.
    void RunGuarded(const std::function<void()>& AJobs);

    std::unique_ptr<platform::Timer> FTimer;
    std::unique_ptr<platform::Timer> FSecondTimer;
    IHeartbeatView* FView = nullptr;
    quint32 FTicks = 0;
    bool FInMainTimer = false;
    // The station-clock second (seconds since the epoch of the system's date-time type) that
    // the second timer refreshed last.
    qint64 FRefreshedSecond = -1;
    quint32 FRefreshCount = 0;
};

} // namespace plmain
