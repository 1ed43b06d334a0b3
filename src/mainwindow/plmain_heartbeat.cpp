#include "plmain_heartbeat.h"

#include "TrackList.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "db_sqlite.h"
#include "dm_player.h"
#include "fr_scheduler.h"
#include "clock.h"
#include "timer.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <exception>

namespace plmain {

namespace {

// The station clock's reading as a count of seconds and the milliseconds into the current one.
void HeartbeatStationSecond(qint64& ASecond, int& AMs) {
    QDate date;
    QTime time;
    platform::splitTDateTime(com_settings::NowTZ(), date, time);
    ASecond = date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
    AMs = time.msec();
}

// The first refresh after the heartbeat is switched on comes at most this late.
constexpr int kHeartbeatFirstRefreshMs = 100;

} // namespace

TMainHeartbeat::TMainHeartbeat() {
    FTimer = std::make_unique<platform::Timer>(100, [this] { Tick(); });
    FSecondTimer = std::make_unique<platform::Timer>(1000, [this] { SecondTick(); });
    FSecondTimer->setSingleShot(true);
    DefaultJobs();
}

TMainHeartbeat::~TMainHeartbeat() = default;

void TMainHeartbeat::SetEnabled(bool AEnabled) {
    FTimer->setEnabled(AEnabled);
    if (!AEnabled) {
        FSecondTimer->stop();
    } else if (!FSecondTimer->enabled()) {
        qint64 second;
        int ms;
        HeartbeatStationSecond(second, ms);
        FRefreshedSecond = -1;
        FSecondTimer->start(std::min(kHeartbeatFirstRefreshMs, 1000 - ms));
    }
}

bool TMainHeartbeat::Enabled() const { return FTimer->enabled(); }

void TMainHeartbeat::DefaultJobs() {
    Jobs.SaveTrackListState = [] { TrackList::Instance().SaveState(true); };
    Jobs.CheckDatabase = [this] {
        const bool ok = dmSQLite && dmSQLite->PingResult();
        if (FView) FView->DatabaseState(ok, ok || !dmSQLite ? QString() : dmSQLite->PingLastError());
    };
    Jobs.CheckQueue = [] {
        if (TdmPlayer* dm = dm_player::Module()) dm->SchedulerCheckQueue();
    };
    Jobs.ResumePoint = [] {
        if (TdmPlayer* dm = dm_player::Module()) dm->SetPlaylistResumePoint(false);
    };
    Jobs.ResumePointDue = [] {
        const TdmPlayer* dm = dm_player::Module();
        return dm && dm->ResumePointDue();
    };
    Jobs.SaveRunningTime = [] { com_settings::SaveRunningTime(); };
    Jobs.FlashColor = [this] {
        fr_scheduler::SetSchedulerFlashColor(fr_scheduler::SchedulerFlashColor() == TColor(255) ? clWindow : TColor(255));
        cv_scheduler::TScheduleList& events = cv_scheduler::Events();
        for (int i = 0; i < events.Count(); ++i)
            if (events.Items(i)->Flashing) {
                if (Jobs.InvalidateSchedulerViews) Jobs.InvalidateSchedulerViews();
                break;
            }
    };
    Jobs.TimeLabels = [this] { UpdateTimeLabels(); };
    // The scheduler frames' view state is in use once frames exist.
    Jobs.InvalidateSchedulerViews = [] {
        if (!fr_scheduler::SchedulerFrames().isEmpty()) fr_scheduler::SchedulerState().InvalidateAll();
    };
    Jobs.SchedulerRunIn = [] {
        if (!fr_scheduler::SchedulerFrames().isEmpty()) fr_scheduler::SchedulerState().UpdateRunIn();
    };
}

void TMainHeartbeat::UpdateTimeLabels() {
    ++FRefreshCount;
    if (FView) FView->TimeLabels();
    dm_player::UpdateCurrentListeners();
    if (Jobs.SchedulerRunIn) Jobs.SchedulerRunIn();
}

void TMainHeartbeat::Tick() {
    if (FInMainTimer) return;
    RunGuarded([this] {
        ++FTicks;
        const auto due = [this](quint32 APeriod) { return FTicks % APeriod == 0; };
        if (due(3000) && Jobs.SaveTrackListState) Jobs.SaveTrackListState();
        if (due(100) && Jobs.CheckDatabase) Jobs.CheckDatabase();
        if (due(50) && FView) FView->WeatherLogo();
        if (due(6) && Jobs.CheckQueue) Jobs.CheckQueue();
        if ((due(200) || (Jobs.ResumePointDue && Jobs.ResumePointDue())) && Jobs.ResumePoint) Jobs.ResumePoint();
        if (due(600) && Jobs.SaveRunningTime) Jobs.SaveRunningTime();
        if (due(4) && Jobs.FlashColor) Jobs.FlashColor();
        if (FView) {
            TPlayback* player = dm_player::MainPlayback();
            FView->OnAirTick(FTicks, player ? player->GetMainStream() : nullptr);
        }
    });
}

void TMainHeartbeat::RunGuarded(const std::function<void()>& AJobs) {
    FInMainTimer = true;
    struct TGuard {
        bool& F;
        ~TGuard() { F = false; }
    } guard{FInMainTimer};
    try {
        AJobs();
    } catch (const std::exception& e) {
        cv_report::AddReport(QStringLiteral("Main timer error: %1").arg(QString::fromLocal8Bit(e.what())), rtError);
    } catch (...) {
        cv_report::AddReport(QStringLiteral("Main timer error: unknown exception"), rtError);
    }
}

void TMainHeartbeat::SecondTick() {
    // The timer is set again first: a failing refresh must not stop the clock. It fires at the
    // start of the next second (a moment after it, never before: the timer's clock counts whole
    // milliseconds from now); a shot that still finds the second refreshed last (the wall
    // clock was set back a little) only waits for the next one.
    qint64 second;
    int ms;
    HeartbeatStationSecond(second, ms);
    FSecondTimer->start(1000 - ms);
    // Inside a heartbeat run (a box of one of its jobs) the refresh waits, as the run's own jobs do.
    if (second == FRefreshedSecond || FInMainTimer) return;
    FRefreshedSecond = second;
    RunGuarded([this] {
        if (Jobs.TimeLabels) Jobs.TimeLabels();
    });
}

} // namespace plmain
