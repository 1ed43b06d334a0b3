#include "plmain_heartbeat.h"

#include "TrackList.h"
#include "audio_playback_player.h"
#include "com_settings_datafolder.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "db_sqlite.h"
#include "dm_player.h"
#include "fr_scheduler.h"
#include "hv_utils_system.h"
#include "timer.h"

#include <exception>

namespace plmain {

TMainHeartbeat::TMainHeartbeat() {
    FTimer = std::make_unique<platform::Timer>(100, [this] { Tick(); });
    DefaultJobs();
}

TMainHeartbeat::~TMainHeartbeat() = default;

void TMainHeartbeat::SetEnabled(bool AEnabled) { FTimer->setEnabled(AEnabled); }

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
    FLastRefresh = hv_utils::TickCount64();
    if (FView) FView->TimeLabels();
    dm_player::UpdateCurrentListeners();
    if (Jobs.SchedulerRunIn) Jobs.SchedulerRunIn();
}

void TMainHeartbeat::Tick() {
    if (FInMainTimer) return;
    FInMainTimer = true;
    struct TGuard {
        bool& F;
        ~TGuard() { F = false; }
    } guard{FInMainTimer};
    try {
        ++FTicks;
        const auto due = [this](quint32 APeriod) { return FTicks % APeriod == 0; };
        if (due(3000) && Jobs.SaveTrackListState) Jobs.SaveTrackListState();
        if (due(100) && Jobs.CheckDatabase) Jobs.CheckDatabase();
        if (due(50) && FView) FView->WeatherLogo();
        if ((FLastRefresh < 0 || hv_utils::TickCount64() - FLastRefresh >= 950) && Jobs.TimeLabels) Jobs.TimeLabels();
        if (due(6) && Jobs.CheckQueue) Jobs.CheckQueue();
        if (due(200) && Jobs.ResumePoint) Jobs.ResumePoint();
        if (due(600) && Jobs.SaveRunningTime) Jobs.SaveRunningTime();
        if (due(4) && Jobs.FlashColor) Jobs.FlashColor();
        if (FView) {
            TPlayback* player = dm_player::MainPlayback();
            FView->OnAirTick(FTicks, player ? player->GetMainStream() : nullptr);
        }
    } catch (const std::exception& e) {
        cv_report::AddReport(QStringLiteral("Main timer error: %1").arg(QString::fromLocal8Bit(e.what())), rtError);
    } catch (...) {
        cv_report::AddReport(QStringLiteral("Main timer error: unknown exception"), rtError);
    }
}

} // namespace plmain
