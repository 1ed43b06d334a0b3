// Output connection, the main silence detector, relay notifications, statistics callbacks and
// the queue check of event items with a maximum waiting time.
#include "dm_player.h"

#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_cast.h"
#include "cv_mainplayer.h"
#include "cv_silencedetector.h"
#include "cv_utils_state.h"
#include "hv_utils_text.h"
#include "service_hooks.h"
#include "timer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Lets one successful connection start playback. OutputConnectResult clears it on success, and a
// full DisconnectOutputs or ResetUnitState sets it again, so a mere reconnect doesn't restart a
// player that was stopped meanwhile.
bool g_startOnConnect = true;
// Monotonic milliseconds of the last statistics error that was reported; -1 means none yet.
qint64 g_lastStatsError = -1;

// The silence detector sees the main player through this.
class TMainPlayerView : public ISilenceDetectorPlayer {
public:
    bool ExpectedPlaying() override { return Pl() && Pl()->ExpectedPlaying(); }
    bool BreakOption() override { return Pl() && Pl()->Options()->Break(); }
    QString CurrentItemString() override {
        TPlaylist* l = Pl() ? Pl()->GetCurrentPlaylistP() : nullptr;
        TPlaylistItem* i = l ? l->CurrentTrack() : nullptr;
        return i ? i->FN : QString();
    }
    bool StatePlaying() override { return Pl() && Pl()->GetPlaybackState() == psPlay; }

private:
    // Looked up on each call instead of being stored, so the view holds no pointer that could go
    // stale; the methods above answer false or an empty string while there is no main playback.
    static TPlayback* Pl() { return dm_player::MainPlayback(); }
};

// The detector keeps a pointer to this view. It is declared before g_silence and is therefore
// destroyed after it.
TMainPlayerView g_view;
std::unique_ptr<TSilenceDetector> g_silence;

// 1-based output numbers of a comma-separated list, as 0-based indexes.
QList<qint32> OutputList(const QString& AList) {
    // Parts that aren't numbers are dropped: "1, 3,x" gives 0 and 2. A "0" gives -1, so callers
    // have to check the range themselves.
    QList<qint32> out;
    for (const QString& part : AList.split(QLatin1Char(','))) {
        bool ok = false;
        const qint32 n = part.trimmed().toInt(&ok, 10);
        if (ok) out << n - 1;
    }
    return out;
}

} // namespace

namespace dm_player {

bool StartOnConnectPending() { return g_startOnConnect; }
void SetStartOnConnectPending(bool AValue) { g_startOnConnect = AValue; }

// Drops the first eight characters of the command unchecked and takes the rest as the output list.
// An empty list starts each output that has no encoder; a list such as "1,3" enables and starts
// indexes 0 and 2.
void ConnectOutputs(const QString& ACmd) {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    const QString list = ACmd.mid(8).trimmed();
    const auto& start = dm_services::Services().Broadcast.StartOutput;
    // Held until the function returns, so the flags and the start calls change as one step for
    // others that take this lock.
    TBroadcastLock lock;
    p->bEnableBroadcast = true;
    TBroadcastOutputs* outs = p->BOutputs();
    if (list.isEmpty()) {
        // Here bEnabled stays as it is; an output with an encoder handle is already in use and
        // isn't started a second time.
        for (int i = 0; i < outs->Count(); ++i)
            if (outs->GetItem(i)->hEncoder == 0 && start) start(i);
        return;
    }
    for (qint32 i : OutputList(list)) {
        if (i < 0 || i >= outs->Count()) continue;
        // Set even when the output already has an encoder; only the start below depends on the
        // handle.
        outs->GetItem(i)->bEnabled = true;
        if (outs->GetItem(i)->hEncoder == 0 && start) start(i);
    }
}

// Here the command part is eleven characters long. With a list, just those outputs are stopped and
// disabled, while the general broadcast switch and the pending start stay untouched. Without one,
// broadcasting as a whole is switched off and each output keeps its own bEnabled.
void DisconnectOutputs(const QString& ACmd) {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    const QString list = ACmd.mid(11).trimmed();
    const auto& stop = dm_services::Services().Broadcast.StopOutput;
    TBroadcastOutputs* outs = p->BOutputs();
    if (!list.isEmpty()) {
        TBroadcastLock lock;
        for (qint32 i : OutputList(list)) {
            if (i < 0 || i >= outs->Count()) continue;
            if (stop) stop(i);
            outs->GetItem(i)->bEnabled = false;
        }
        return;
    }
    p->bEnableBroadcast = false;
    cv_report::AddReport(QStringLiteral("Broadcasting turned off"), rtSystem);
    {
        TBroadcastLock lock;
        for (int i = 0; i < outs->Count(); ++i)
            if (stop) stop(i);
    }
    // After a full disconnect the next successful connection may start playback again.
    g_startOnConnect = true;
}

// AIndex is 0-based, the report shows it 1-based. A non-zero AResult is a failure: the output is
// stopped and the pending start stays armed for a later success.
void OutputConnectResult(qint32 AIndex, qint32 AResult) {
    auto& b = dm_services::Services().Broadcast;
    if (AResult != 0) {
        if (b.StopOutput) b.StopOutput(AIndex);
        return;
    }
    cv_report::AddReport(QStringLiteral("Connected to server! (output %1) ").arg(AIndex + 1), rtBroadcast);
    if (TdmPlayer* m = Module()) m->tmrEncoderSetTitle()->setEnabled(true);
    const TPlayerIni* p = com_settings::PlayerIni();
    TPlayback* pl = MainPlayback();
    if (p && p->StartPlaybackOnConnect && g_startOnConnect && pl) {
        // A paused player continues, one that is idle or at its end starts anew, and in the other
        // states playback is left alone.
        const TPlaybackState st = pl->GetPlaybackState();
        if (st == psPause) pl->Unpause(0);
        else if (st == psNone || st == psEnd)
            if (TPlaybackControl* c = PlaybackControl()) c->DoStartPlayback(0, 0);
    }
    // Cleared even when the option is off or nothing was started, so the chance is used up by the
    // first success.
    g_startOnConnect = false;
}

// Null while the detector is switched off in the profile or there is no audio object, so callers
// must check it.
TSilenceDetector* MainSilenceDetector() { return g_silence.get(); }

void FreeSilenceDetector() {
    // The playback's raw pointer is cleared before the detector is destroyed, so it never points
    // to a freed object.
    if (TPlayback* pl = MainPlayback()) pl->SilenceDetector = nullptr;
    g_silence.reset();
}

// Brings the detector in line with the current profile and can be called repeatedly: an existing
// detector is kept and just gets the new interval, threshold and callbacks.
void UpdateSilenceDetector() {
    TProfile* prof = com_settings::CurrentProfile();
    TAudio* audio = Audio();
    TPlayback* pl = MainPlayback();
    if (prof && prof->QOn && audio) {
        // The mixer is bound at creation. Later calls don't replace it; for another mixer the
        // detector has to be freed first.
        if (!g_silence) g_silence = std::make_unique<TSilenceDetector>(audio->MainMixer(), &g_view);
        g_silence->OnSilence = [](TSilenceDetector*) {
            if (TPlaybackControl* c = PlaybackControl()) c->OnSilence();
        };
        // The profile value is multiplied by 1000, so 15 becomes 15000.
        g_silence->SetDuration(prof->QInterval * 1000);
        g_silence->SetThreshold(hv_utils::LevelToDB(prof->QThreshold, 1));
        // Asks for the check to be dropped while a relay is active, since the local player may
        // then rightly be silent.
        g_silence->OnBeforeCheck = [](TSilenceDetector*, bool& AAbort) { AAbort = dm_services::IsRelayActive(); };
    } else {
        if (pl) pl->SilenceDetector = nullptr;
        g_silence.reset();
    }
    if (pl) pl->SilenceDetector = g_silence.get();
}

// Must run on the application's main thread and throws otherwise; without an application object
// the test is skipped. Kinds 1 and 3 share the same clean-up, and an unknown kind does nothing but
// post the state message.
void RelayStateEvent(qint32 AKind) {
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        throw std::runtime_error("RelayStateEvent call from background thread.");
    switch (AKind) {
    case 0:
        cv_report::AddReport(QStringLiteral("Relay activated"), rtSystem);
        break;
    case 1:
        cv_report::AddReport(QStringLiteral("Relay deactivated"), rtSystem);
        AfterRelayEnd();
        break;
    case 2:
        cv_report::AddReport(QStringLiteral("Relay connected"), rtSystem);
        SendDefaultArtwork();
        break;
    case 3:
        cv_report::AddReport(QStringLiteral("Relay disconnected"), rtSystem);
        AfterRelayEnd();
        break;
    default:
        break;
    }
    if (TdmPlayer* m = Module()) m->WndHandle().post(platform::msg::WM_RELAY_STATE_CHANGED);
}

// Replaces the cast and export artwork by the default picture, then exports again. A missing or
// unreadable file is passed on as null. The picture is a local, so its pointer is valid only
// during the hook calls.
void SendDefaultArtwork() {
    auto& svc = dm_services::Services();
    const QString file = svc.Library.DefaultArtworkFile ? svc.Library.DefaultArtworkFile() : QString();
    QByteArray picture;
    bool have = false;
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            picture = f.readAll();
            have = true;
        }
    }
    if (svc.Broadcast.SetCastArtwork) svc.Broadcast.SetCastArtwork(have ? &picture : nullptr);
    if (svc.Broadcast.SetExportArtwork) svc.Broadcast.SetExportArtwork(have ? &picture : nullptr, false, true);
    if (svc.Broadcast.DoExportCurrent) svc.Broadcast.DoExportCurrent();
}

// Returns from relay to local content: either skips to the next track, or puts the artwork and
// title of the current one back.
void AfterRelayEnd() {
    const TPlayerIni* p = com_settings::PlayerIni();
    TPlayback* pl = MainPlayback();
    if (p && p->RelayNextSongOnEnd && pl && pl->GetPlaybackState() == psPlay) {
        // Posted, not called, so the relay event in progress finishes before the track changes.
        if (TdmPlayer* m = Module()) m->WndHandle().post(platform::msg::WM_NEXT_TRACK);
        return;
    }
    auto& b = dm_services::Services().Broadcast;
    const QByteArray pic = b.GetExportCurrentTrackPicture ? b.GetExportCurrentTrackPicture() : QByteArray();
    if (b.SetCastArtwork) b.SetCastArtwork(pic.isEmpty() ? nullptr : &pic);
    if (b.SetExportArtwork) b.SetExportArtwork(pic.isEmpty() ? nullptr : &pic, false, true);
    TPlaylist* l = pl ? pl->GetCurrentPlaylistP() : nullptr;
    if (TPlaylistItem* item = l ? l->CurrentTrack() : nullptr) UpdateTitleAndNowPlaying(item, 0);
}

// Puts the relay's title into the configured format: "On air: %relaytitle" with "News" gives "On
// air: News". Without settings the title is used unchanged.
void RelayTitleNotify(const QString& ATitle) {
    const TPlayerIni* p = com_settings::PlayerIni();
    QString title = p ? p->RelayTitleFormat : QStringLiteral("%relaytitle");
    title.replace(QStringLiteral("%relaytitle"), ATitle);
    if (TPlayback* pl = MainPlayback()) {
        pl->ResetRelayInfo();
        if (TPlaylistItem* info = pl->RelayInfo()) {
            info->TrackTitle = title;
            // Flag 2 skips the test of the current local track, which has no bearing on a relay
            // title.
            UpdateTitleAndNowPlaying(info, 2);
        }
    }
    if (!title.isEmpty()) {
        dm_services::TPlayedTrackRecord r;
        r.T.Title = title;
        r.TS = com_settings::NowTZ();
        r.Title = title;
        r.TitleSent = true;
        const auto& add = dm_services::Services().Reports.AddPlayedTrack;
        const qint32 id = add ? add(r) : 0;
        // Asks for a save at each hundredth record: id 200 posts the message, 201 doesn't, and 0
        // means nothing was stored.
        if (id > 0 && id % 100 == 0)
            if (TdmPlayer* m = Module()) m->WndHandle().post(platform::msg::WM_SAVE_PLAYED_TRACKS);
    }
    if (IPlayerForm* f = GetMainForm()) f->UpdateRelayTitle(title);
}

void ReportStatsDatabaseError(const QString& AText) {
    const qint64 now = platform::Clock::instance().monotonicMs();
    // Suppressed errors don't move the time stamp. With errors at 1000, 30000 and 61000 ms the
    // first and the last are reported.
    if (g_lastStatsError >= 0 && now - g_lastStatsError < 60000) return;
    g_lastStatsError = now;
    cv_utils::ReportPlaybackError(QStringLiteral("Stats database error: ") + AText);
}

qint32 GetLastArtworkIdCallback() {
    const auto& f = dm_services::Services().Reports.GetLastArtworkId;
    return f ? f() : 0;
}

void ResetUnitState() {
    g_startOnConnect = true;
    g_lastStatsError = -1;
    // Detached before the reset below, as in FreeSilenceDetector.
    if (TPlayback* pl = MainPlayback()) pl->SilenceDetector = nullptr;
    g_silence.reset();
    SetTitleRotationIndex(0);
    SetCurrentCastTitle(QString());
    SetResumeUsed(false);
    cv_cast::Reset();
}

} // namespace dm_player

// Handles queue items whose waiting time has run out, in slices of about 7500 per call, so a long
// playlist doesn't hold up one call. An expired item is either played or deleted, depending on its
// ExpireAction.
void TdmPlayer::SchedulerCheckQueue() {
    TPlayback* pl = dm_player::MainPlayback();
    if (!pl || FInCheckQueueTimer) return;
    // Blocks a nested call while this one works. The guard clears it on each way out, exceptions
    // included.
    FInCheckQueueTimer = true;
    struct Guard {
        bool& f;
        ~Guard() { f = false; }
    } guard{FInCheckQueueTimer};
    TPlaylist* p = pl->GetCurrentPlaylistP();
    if (!p || !p->CheckHasUnplayedScheduledTracks()) return;
    const qint32 count = p->Count();
    if (count == 0) return;
    const qint32 start = std::max(FScheduleCheckPos, 0);
    // Both ends are inclusive. With 10000 items the first call covers 0 to 7500, the second 7500
    // to 9999, after which the position wraps to 0.
    const qint32 last = std::min(start + 7500, count - 1);
    FScheduleCheckPos += 7500;
    if (FScheduleCheckPos >= count) FScheduleCheckPos = 0;
    const TDateTime now = com_settings::NowTZ();
    qint32 begin = start;
    if (start < count) {
        const TPlaylistItem* it = p->Items(start);
        // When the slice opens on an expired item the scan goes back to the top, so expired items
        // further up are handled first.
        if (it->Expires != 0 && now > it->Expires) begin = 0;
    }
    bool deleted = false;
    p->BeginUpdate();
    try {
        // The count is read anew on each round because deletions shrink the list below the
        // precomputed end.
        for (qint32 i = begin; i <= last && i < p->Count();) {
            TPlaylistItem* it = p->Items(i);
            if (it->Expires != 0 && now > it->Expires) {
                if (it->ExpireAction != 0) {
                    // The item stays in the list, so its limit is reset before the start;
                    // otherwise a later pass could find it expired again.
                    p->ResetSchedulerExpires(i);
                    const TProfile* prof = com_settings::CurrentProfile();
                    if (TPlaybackControl* c = dm_player::PlaybackControl())
                        c->DoStartPlayback(i, prof ? prof->NextTrackFadeOut : 1500);
                    cv_report::AddReport(
                        QStringLiteral("Starting event playback according to the \"maximum time wait\" option."), rtScheduler);
                    // One start per pass is enough: a second would cut off the first at once.
                    // Other expired items wait for a later call.
                    break;
                }
                p->DelTrack(i);
                deleted = true;
                continue; // the same index again
            }
            ++i;
        }
    } catch (...) {
        // BeginUpdate needs its matching EndUpdate on the error path too.
        p->EndUpdate();
        throw;
    }
    p->EndUpdate();
    if (deleted)
        cv_report::AddReport(QStringLiteral("Deleting event from the playlist according to the \"maximum time wait\" option."),
                             rtScheduler);
}
