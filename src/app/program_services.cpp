#include "program_services.h"

#include "audio_playback_player.h"
#include "broadcast_main.h"
#include "broadcast_stats.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_cast.h"
#include "cv_playedhistory.h"
#include "cv_report.h"
#include "cv_settingsbackup.h"
#include "cv_stats.h"
#include "cv_sweepers.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"

#include <QFileInfo>

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace program_services {
namespace {

std::unique_ptr<Tdm_stats> g_stats;

void InstallReports() {
    auto& r = dm_services::Services().Reports;
    r.StartupLog = [](const QString& S) { cv_report::StartupLog(S); };
    r.LoadPlayedTracks = [] { cv_playedhistory::LoadPlayedTracks(); };
    r.SavePlayedTracks = [] { cv_playedhistory::SavePlayedTracks(); };
    r.AddPlayedTrack = [](const dm_services::TPlayedTrackRecord& R) {
        auto t = std::make_unique<TPlayedTrack>();
        t->T = R.T;
        t->Title = R.Title;
        t->PlaylistTitle = R.PlaylistTitle;
        t->TitleSent = R.TitleSent;
        t->TS = R.TS;
        t->PlaylistItem = R.PlaylistItem;
        return cv_playedhistory::AddPlayedTrack(std::move(t));
    };
    r.UpdateNewestTitle = [](const TPlaylistItem* AItem, const QString& ATitle) {
        std::unique_lock lock(cv_playedhistory::PlayedLock());
        auto& list = cv_playedhistory::PlayedTracks();
        if (!list.empty() && list.front()->PlaylistItem == AItem) list.front()->Title = ATitle;
    };
    // The fillers' repeat protection walks the history under its read lock.
    cv_sweepers::Services().WalkPlayedHistory = [](const cv_sweepers::THistoryVisitor& Visit) {
        std::shared_lock lock(cv_playedhistory::PlayedLock());
        for (const auto& t : cv_playedhistory::PlayedTracks())
            if (!Visit(t->T, t->TS)) break;
    };
    r.GetLastArtworkId = [] { return cv_playedhistory::GetLastArtworkID(); };
    r.SettingsBackupCreate = [](const QString& AFileName, bool ASilent) {
        cv_settingsbackup::SettingsBackupCreate(AFileName, ASilent);
        return QFileInfo::exists(AFileName);
    };
    cv_playedhistory::SetMainPlayerActiveFunc([] {
        const TPlayback* p = dm_player::MainPlayback();
        if (!p) return false;
        const TPlaybackState st = p->GetPlaybackState();
        return st == psPlay || st == psPause;
    });
    cv_settingsbackup::SetGuardProgramPathFunc([] { return dm_player::GuardProgramPath(); });
    cv_settingsbackup::SetTerminateHelperFunc([] { (void)dm_player::TerminateHelperProcess(); });
}

void InstallBroadcast() {
    auto& b = dm_services::Services().Broadcast;
    b.SetCastTitle = [](const QString& ATitle) { broadcast_main::SetCastTitle(ATitle); };
    b.SetCastArtwork = [](const QByteArray* APicture) {
        broadcast_main::SetCastArtwork(APicture ? *APicture : QByteArray());
    };
    b.StartOutput = [](qint32 AIndex) { broadcast_main::StartOutput(AIndex); };
    b.StopOutput = [](qint32 AIndex) { broadcast_main::StopOutput(AIndex); };
    b.ResetEncoderSource = [](qint32 AIndex) { broadcast_main::ResetEncoderSource(AIndex); };
    b.SetSourceChannel = [](quint32 ASource, quint32 AMicMixer) { broadcast_main::SetSourceChannel(ASource, AMicMixer); };
    b.GetPeakListeners = [] { return broadcast_stats::GetPeakListeners(); };
}

} // namespace

void InstallServices() {
    InstallReports();
    InstallBroadcast();
    // The event log exists from here on, without a view: everything reported during the
    // start-up reaches the day's report file.
    cv_report::CreateMainLog()->Load();
}

void StartStatistics() {
    g_stats = std::make_unique<Tdm_stats>();
    g_stats->OnError = [](void*, const QString& AError, TErrorNotificationEventType) {
        dm_player::ReportStatsDatabaseError(AError);
    };
    g_stats->Init(com_settings::PlayerIni(), [] { return com_settings::NowTZ(); }, com_settings::UserDir());
    cv_stats::SetStatsModule(g_stats.get());
    g_stats->Start();
}

void InitBroadcasting(TdmPlayer& ADm) {
    broadcast_main::InitBroadcast(
        com_settings::PlayerIni(), [](const QString& S) { cv_utils::ReportPlaybackError(S); }, com_settings::ProgramDir(),
        com_settings::DataFolder(), [] { return cv_cast::GetMicLocalMute(); }, ADm.WndHandle());
    cv_cast::UpdateEncoderSource();
}

void StartStatsReader() {
    broadcast_stats::StartStatsReader(com_settings::PlayerIni(), [](const QString& S) { cv_utils::ReportPlaybackError(S); });
}

void StartEncoders() {
    cv_report::StartupLog(QStringLiteral("Encoders"));
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    if (!p->KeepBroadcastStateOnRestart) p->bEnableBroadcast = false;
    if (!p->bEnableBroadcast) return;
    TBroadcastLock lock;
    for (int i = 0; i < p->BOutputs()->Count(); ++i) broadcast_main::StartOutput(i);
}

void StopBroadcasting() {
    broadcast_main::FinalizeBroadcast();
    cv_cast::Reset();
    if (g_stats) g_stats->Stop();
}

void RemoveServices(const QString& ALastEntry) {
    if (!ALastEntry.isEmpty()) cv_report::AddReport(ALastEntry, rtSystem);
    cv_stats::SetStatsModule(nullptr);
    g_stats.reset();
    cv_report::FreeMainLog();
    cv_playedhistory::SetMainPlayerActiveFunc(nullptr);
    cv_settingsbackup::SetGuardProgramPathFunc(nullptr);
    cv_settingsbackup::SetTerminateHelperFunc(nullptr);
    auto& s = dm_services::Services();
    s.Reports = dm_services::TReports();
    cv_sweepers::Services().WalkPlayedHistory = nullptr;
    s.Broadcast = dm_services::TBroadcast();
}

} // namespace program_services
