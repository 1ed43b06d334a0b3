/*
 * Connects the data module to the reports, broadcasting, archive and export units through tables
 * of small functions, and takes these units through start-up and shutdown. InstallServices comes
 * first: its functions ask dm_player for objects only when called, so it does not need the data
 * module. InitBroadcasting does need it, for the window handle and the playback control, and it
 * also connects the archive and the export. StopBroadcasting ends running work while the tables
 * are still filled; RemoveServices then empties them. The statistics module is shared by
 * StartStatistics, StopBroadcasting and RemoveServices.
 */
#include "program_services.h"

#include "audio_playback_player.h"
#include "broadcast_main.h"
#include "broadcast_stats.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "audio_main.h"
#include "cv_cast.h"
#include "cv_export.h"
#include "cv_mainplayer.h"
#include "cv_mic.h"
#include "cv_notify.h"
#include "cv_playedhistory.h"
#include "cv_report.h"
#include "cv_settingsbackup.h"
#include "cv_stats.h"
#include "cv_sweepers.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "HvInput.h"
#include "sound.h"
#include "streamarchive.h"
#include "TrackList.h"


#include <memory>
#include <mutex>
#include <shared_mutex>

namespace program_services {
namespace {

// Owns the statistics module. cv_stats gets only the raw pointer, so that pointer must be
// withdrawn before this is reset.
std::unique_ptr<Tdm_stats> g_stats;

void InstallReports() {
    auto& r = dm_services::Services().Reports;
    r.StartupLog = [](const QString& S) { cv_report::StartupLog(S); };
    r.LoadPlayedTracks = [] { cv_playedhistory::LoadPlayedTracks(); };
    r.SavePlayedTracks = [] { cv_playedhistory::SavePlayedTracks(); };
    // The record is copied field by field into a heap object whose ownership passes to the
    // history; a field added to the record has to be copied here too.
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
        // Exclusive lock, because an entry is changed. Only the front entry, the newest, is looked
        // at, and it is retitled only when it came from this very item (compared by pointer); an
        // empty history or another item leaves everything as it is.
        std::unique_lock lock(cv_playedhistory::PlayedLock());
        auto& list = cv_playedhistory::PlayedTracks();
        if (!list.empty() && list.front()->PlaylistItem == AItem) list.front()->Title = ATitle;
    };
    // The repeat protection of the fillers and of the track lists walks the history, newest
    // first, under its read lock.
    const auto walkHistory = [](const std::function<bool(const TPlaylistEntry&, TDateTime)>& Visit) {
        // The visitor runs with the read lock held, so it must not call anything that takes the
        // same lock exclusively, such as UpdateNewestTitle. Returning false ends the walk.
        std::shared_lock lock(cv_playedhistory::PlayedLock());
        for (const auto& t : cv_playedhistory::PlayedTracks())
            if (!Visit(t->T, t->TS)) break;
    };
    cv_sweepers::Services().WalkPlayedHistory = walkHistory;
    TrackList::SetPlayedHistory(walkHistory);
    r.GetLastArtworkId = [] { return cv_playedhistory::GetLastArtworkID(); };
    r.ExportPlayed = [](qint32 AId) {
        cv_export::ExportData().DoExportPlayed(cv_export::ExportData().CurrentTrackPicture(), AId);
    };
    // The backup runs on its worker: the command is done once it is started.
    r.SettingsBackupCreate = [](const QString& AFileName, bool ASilent) {
        cv_settingsbackup::SettingsBackupCreate(AFileName, ASilent);
        return true;
    };
    // A paused player counts as active too; without a main playback the answer is false.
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
    // A null picture is passed on as an empty byte array.
    b.SetCastArtwork = [](const QByteArray* APicture) {
        broadcast_main::SetCastArtwork(APicture ? *APicture : QByteArray());
    };
    b.StartOutput = [](qint32 AIndex) { broadcast_main::StartOutput(AIndex); };
    b.StopOutput = [](qint32 AIndex) { broadcast_main::StopOutput(AIndex); };
    b.ResetEncoderSource = [](qint32 AIndex) { broadcast_main::ResetEncoderSource(AIndex); };
    b.SetSourceChannel = [](quint32 ASource, quint32 AMicMixer) { broadcast_main::SetSourceChannel(ASource, AMicMixer); };
    b.GetPeakListeners = [] { return broadcast_stats::GetPeakListeners(); };
    // The stream archive: the main archive ("streamarchive on/off") and the command archive.
    b.SetArchiveMode = [](bool AOn) { streamarchive::MainArchive().SetArchiveMode(AOn, true, false); };
    // File name and duration are set before the archive is switched on, so that the recording
    // starts with them.
    b.StartCommandRecorder = [](const QString& AFileName, qint32 ADurationMs) {
        streamarchive::CommandArchive().SetStreamArchiveParams(AFileName, ADurationMs);
        streamarchive::CommandArchive().SetArchiveMode(true, true, false);
    };
    b.StopCommandRecorder = [] { streamarchive::CommandArchive().SetArchiveMode(false, true, false); };
    // The now-playing export (flag 1: playback has stopped).
    b.ExportNowPlaying = [](const TPlaylistEntry* ACurrent, const TPlaylistEntry* ANext, const TPlaylistEntry* APrev,
                            qint32 AFlags) {
        // Only the lowest bit of the flags is tested: 1 and 3 mean stopped, 2 does not. Without a
        // current entry nothing is exported, while next and previous are handed on as pointers,
        // null or not.
        if (ACurrent) cv_export::ExportNowPlaying(*ACurrent, ANext, APrev, (AFlags & 1) != 0);
    };
    b.GetLastExportData = [](TPlaylistEntry& ACurrent, TPlaylistEntry& ANext, bool& AHasNext, TPlaylistEntry& APrev,
                             bool& AHasPrev) {
        // Works on one local copy, so all five results belong to the same export. When it is not
        // valid, the caller's variables stay untouched. Next and previous are copied even when
        // their flag is false, so the flags must be checked before the entries are used.
        const cv_export::TLastExportData d = cv_export::GetLastExportData();
        if (!d.Valid) return false;
        ACurrent = d.T;
        ANext = d.NextT;
        APrev = d.PrevT;
        AHasNext = d.HasNext;
        AHasPrev = d.HasPrev;
        return true;
    };
    // The two flags are independent: both set stores the picture twice, none set does nothing.
    b.SetExportArtwork = [](const QByteArray* APicture, bool AStored, bool ACurrent) {
        if (ACurrent) cv_export::ExportData().SetCurrentArtwork(APicture);
        if (AStored) cv_export::ExportData().SetStoredCurrentArtwork(APicture);
    };
    b.GetExportCurrentTrackPicture = [] { return cv_export::ExportData().CurrentTrackPicture(); };
    b.DoExportCurrent = [] { (void)cv_export::ExportData().DoExportCurrent(); };
}

// The archive's audio and titles, the export's questions to the player, and the player's
// calls into both.
void InstallArchiveAndExport() {
    streamarchive::SetProgramFolder(com_settings::ProgramDir());
    streamarchive::TArchiveSources src;
    // The mixers are looked up at each call instead of being stored here, and 0 is the answer
    // while there is no audio set-up.
    src.MainMixer = [] { return dm_player::Audio() ? dm_player::Audio()->MainMixer() : 0u; };
    src.MusicMixer = [] { return dm_player::Audio() ? dm_player::Audio()->MusicMixer() : 0u; };
    src.MicMixer = [] { return dm_player::Audio() ? dm_player::Audio()->MicMixer() : 0u; };
    // Unlike the mixer sources, which return an existing handle, each call asks the line to create
    // a channel; 0 when the audio set-up or the line is missing.
    src.LineChannel = [](int ALine) -> std::uint32_t {
        THvInput* in = dm_player::Audio() ? dm_player::Audio()->GetLine(ALine) : nullptr;
        return in ? in->CreateChan(platform::sound::FlagFloat | platform::sound::FlagDecode) : 0u;
    };
    src.CurrentItem = [](QString& ATitle, QString& AArtist) {
        TPlayback* pl = dm_player::MainPlayback();
        TPlaylist* list = pl ? pl->GetCurrentPlaylistP() : nullptr;
        // An item counts only while the player plays or is paused. In any other state, or without
        // a list or current track, the function returns false and leaves both strings alone.
        const TPlaylistItem* item = list && (pl->GetPlaybackState() == psPlay || pl->GetPlaybackState() == psPause) ? list->CurrentTrack() : nullptr;
        if (!item) return false;
        ATitle = item->T.Title;
        AArtist = item->T.Artist;
        return true;
    };
    src.CastTitle = [] { return broadcast_main::GetCastTitle(); };
    src.CurrentSound = [] {
        streamarchive::TArchiveSources::TItemSound s;
        TPlayback* pl = dm_player::MainPlayback();
        TPlaybackEngine* e = pl ? pl->GetMainStream() : nullptr;
        // Without an engine the channel is 0, and the start time is then not asked for.
        s.Channel = e ? e->GetStreamHandle() : 0;
        if (s.Channel) s.StartedMs = platform::sound::mixerSourceStartTime(s.Channel);
        return s;
    };
    // The sources must be in place before InitBroadcasting restores the archive's mode, which may
    // start a recording.
    streamarchive::SetSources(src);
    // The microphone's switching reaches the archive (its microphone tap is muted while off).
    cv_mic::Microphone()->SetStateCallback(streamarchive::MicrophoneStateCallback());
    cv_export::TExportHooks h;
    h.CastTitle = [] { return broadcast_main::GetCastTitle(); };
    h.NextTrackTitle = [] {
        const TPlaybackControl* c = dm_player::PlaybackControl();
        return c ? c->GetNextTrackTitle() : QString();
    };
    h.RelayActive = [] { return dm_services::IsRelayActive(); };
    cv_export::SetExportHooks(h);
    // These two hooks belong to the playback control, so it must exist by now; otherwise they are
    // not installed.
    if (TPlaybackControl* c = dm_player::PlaybackControl()) {
        c->Hooks.StreamArchiveTitle = [](const QString& ATitle, const QString& AArtist) {
            streamarchive::MainArchive().UpdateTrackTitle(ATitle, AArtist, broadcast_main::GetCastTitle());
        };
        c->Hooks.NextTrackArtwork = [](const QByteArray& AArtwork) {
            auto& d = cv_export::ExportData();
            // Empty artwork becomes a null pointer. It is set before DoExportNext runs, whose
            // result goes straight to the upload.
            d.SetNextArtwork(AArtwork.isEmpty() ? nullptr : &AArtwork);
            d.UploadArtwork(d.DoExportNext());
        };
    }
}

} // namespace

void InstallServices() {
    InstallReports();
    InstallBroadcast();
    // The event log exists from here on, without a view: everything reported during the
    // start-up reaches the day's report file.
    cv_report::CreateMainLog()->Load();
    // What a backup killed with the program left beside its target goes.
    cv_settingsbackup::ClearKilledBackups();
}

// The error handler is attached before Init, so that an error raised there is already reported.
// The module is made known to cv_stats once initialised, and only then started.
void StartStatistics() {
    g_stats = std::make_unique<Tdm_stats>();
    g_stats->OnError = [](void*, const QString& AError, TErrorNotificationEventType) {
        dm_player::ReportStatsDatabaseError(AError);
    };
    g_stats->Init(com_settings::PlayerIni(), [] { return com_settings::NowTZ(); }, com_settings::UserDir());
    cv_stats::SetStatsModule(g_stats.get());
    g_stats->Start();
}

// The archive's sources are installed before its mode is restored. With SAKeepState off the mode
// is not touched; with it on, StreamArchiveOn true and StreamArchiveMicOnly true give false, so
// the archive is switched off here.
void InitBroadcasting(TdmPlayer& ADm) {
    broadcast_main::InitBroadcast(
        com_settings::PlayerIni(), [](const QString& S) { cv_utils::ReportPlaybackError(S); }, com_settings::ProgramDir(),
        com_settings::DataFolder(), [] { return cv_cast::GetMicLocalMute(); }, ADm.WndHandle());
    cv_cast::UpdateEncoderSource();
    InstallArchiveAndExport();
    // The main archive takes up the state it had (unless it follows the microphone).
    if (const TPlayerIni* p = com_settings::PlayerIni(); p && p->SAKeepState)
        streamarchive::MainArchive().SetArchiveMode(p->StreamArchiveOn && !p->StreamArchiveMicOnly, true, false);
}

void StartStatsReader() {
    broadcast_stats::StartStatsReader(com_settings::PlayerIni(), [](const QString& S) { cv_utils::ReportPlaybackError(S); });
}

void StartEncoders() {
    cv_report::StartupLog(QStringLiteral("Encoders"));
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    // This clears the flag in the shared settings object, not in a copy, so other readers of the
    // settings see broadcasting as off too.
    if (!p->KeepBroadcastStateOnRestart) p->bEnableBroadcast = false;
    if (!p->bEnableBroadcast) return;
    // The lock object lives until the function returns and so spans the whole loop over the
    // outputs.
    TBroadcastLock lock;
    for (int i = 0; i < p->BOutputs()->Count(); ++i) broadcast_main::StartOutput(i);
}

void StopBroadcasting() {
    // A settings backup still running stops (its older zip stays) before what it reads ends.
    cv_settingsbackup::Shutdown(3000);
    // Recordings and exports are brought to an end before FinalizeBroadcast, because the archive
    // and export hooks still ask broadcast_main for the cast title.
    streamarchive::StopAll();
    // The last files are finished before the program ends (an encoder that takes no input
    // is killed after 10 s).
    streamarchive::WaitForFinishedRecordings(20000);
    cv_export::Shutdown(5000); // exports taken are done (or logged as not done)
    broadcast_main::FinalizeBroadcast();
    cv_cast::Reset();
    // Only stopped, not freed: cv_stats still holds the pointer until RemoveServices withdraws it.
    if (g_stats) g_stats->Stop();
}

void RemoveServices(const QString& ALastEntry) {
    // The last entry has to be written before FreeMainLog below; an empty text adds none.
    if (!ALastEntry.isEmpty()) cv_report::AddReport(ALastEntry, rtSystem);
    cv_notify::Shutdown(3000); // notifications taken go out (or are logged as not sent)
    // The pointer is withdrawn first, so cv_stats is not left with a freed module.
    cv_stats::SetStatsModule(nullptr);
    g_stats.reset();
    cv_mic::Microphone()->SetStateCallback(nullptr);
    streamarchive::SetSources({});
    cv_export::SetExportHooks({});
    cv_report::FreeMainLog();
    cv_playedhistory::SetMainPlayerActiveFunc(nullptr);
    cv_settingsbackup::SetGuardProgramPathFunc(nullptr);
    cv_settingsbackup::SetTerminateHelperFunc(nullptr);
    auto& s = dm_services::Services();
    // Assigning a fresh table clears all report seams at once, as for Broadcast below. Hooks set
    // outside these two tables need a line of their own here.
    s.Reports = dm_services::TReports();
    cv_sweepers::Services().WalkPlayedHistory = nullptr;
    TrackList::SetPlayedHistory({});
    s.Broadcast = dm_services::TBroadcast();
    cv_export::CancelRunning(2000); // nothing of the exports runs on into the process's end
}

} // namespace program_services
