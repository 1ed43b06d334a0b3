// Transport control's reports and automation hooks: the play-log line, the after-start and
// next-track work, the extra title variables, DTMF exits, the silence action and the artwork
// thread.
#include "cv_mainplayer.h"

#include "audio_autoamp.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_utils_commands.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "mainthread.h"
#include "playlist_services.h"
#include "service_hooks.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace cv_mainplayer {

// Zero and negative positions give dashes instead of a time. Any positive value is cut down to
// whole seconds, so 500 ms reads 00:00. Hours appear from 3600 s on and are not padded: 65,999 ms
// gives 01:05, and 3,725,000 ms gives 1:02:05.
QString FormatPlaybackPos(qint32 APosMs) {
    if (APosMs <= 0) return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const qint32 s = APosMs / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The checks run in order and a later one overrides an earlier one: the item's own title, then
// teaser or command text, then container, then text-to-speech. AIndex counts from zero.
QString ReportTitle(const TPlaylistItem& AItem, qint32 AIndex, bool ATrackNumber,
                    const std::function<QString(const QString&)>& ATeaserDescription) {
    const QString& fn = AItem.T.Filename;
    QString title = AItem.TrackTitle;
    TTeaser teaser;
    if (hv_utils::IsTeaserEntry(fn) && cv_utils::ParseTeaser(fn, teaser)) {
        // Without the hook a teaser keeps the item's own title.
        if (ATeaserDescription) title = ATeaserDescription(fn);
    } else if (fn.endsWith(QLatin1String(".command"), Qt::CaseInsensitive)) {
        // Eight is the length of ".command". Codes 0, 29 and 30 leave the item's own title in
        // place.
        const QString cmd = fn.left(fn.size() - 8);
        const qint32 n = cv_utils::ParseCommand(cmd);
        if (n != 0 && n != 29 && n != 30) title = QStringLiteral("(Command) ") + cmd;
    }
    if (hv_utils::IsContainerEntry(fn)) title = QStringLiteral("Starting container");
    if (hv_utils::IsTTSEntry(fn)) title = QStringLiteral("TextToSpeech: ") + hv_utils::GetTTSParams(fn).value(2);
    // A stream address keeps its login out of the log.
    if (hv_utils::IsURL(title)) title = hv_utils::CleanStreamURL(title, true);
    // The number goes on last, because the address test above has to see the bare title. Index 4
    // gives "[5]  " and then the title.
    if (ATrackNumber) title = QStringLiteral("[%1]  ").arg(AIndex + 1) + title;
    return title;
}

} // namespace cv_mainplayer

// ---- Play-log line ---------------------------------------------------------------------

void TPlaybackControl::AddTrackToReport(TPlayback* APlayer, bool ASkipped, const QString& APrefix) {
    // Without a player, a playlist or a current track there is nothing to log, and the call ends
    // silently.
    TPlaylist* pl = APlayer ? APlayer->GetCurrentPlaylistP() : nullptr;
    TPlaylistItem* row = pl ? pl->CurrentTrack() : nullptr;
    if (!row) return;
    const TPlayerIni* ini = com_settings::PlayerIni();
    TPlaylistEntry copy = row->T;
    // The address is cleaned in the copy before the stored entry is made from it, so the logged
    // file name and the stored details both carry the cleaned form. The playlist row itself is not
    // changed.
    if (hv_utils::IsURL(copy.Filename)) copy.Filename = hv_utils::CleanStreamURL(copy.Filename, true);
    std::unique_ptr<TPlaylistEntry> stored;
    // Details are kept for played tracks only; a skipped one is logged with a null entry.
    if (ini && ini->StoreTrackInfoInReport && !ASkipped) {
        stored = std::make_unique<TPlaylistEntry>(copy);
        stored->Duration = row->GetDuration();
    }
    const QString title = cv_mainplayer::ReportTitle(*row, pl->IndexOf(row), ini && ini->ShowTrackNumberInReport,
                                                     Hooks.TeaserDescription);
    // The || binds tighter than the ?:, so either a container or a skip selects rtPlayback.
    const TReportType kind = hv_utils::IsContainerEntry(row->T.Filename) || ASkipped ? rtPlayback : rtNone;
    if (stored) {
        // The file name is used only when artist and title are both blank; one filled field is
        // enough to leave both as they are.
        if (stored->Artist.trimmed().isEmpty() && stored->Title.trimmed().isEmpty()) {
            stored->Title = hv_utils::FileNameNoExt(stored->Filename, false);
            hv_utils::ArtistTitleFromFileName(stored->Filename, stored->Artist, stored->Title);
        }
        bool include = true;
        if (TProfile* p = com_settings::CurrentProfile()) {
            const qint32 ft = APlayer->CurrentFileType();
            // A type index outside the profile's list, or no profile at all, leaves the track
            // included.
            if (ft >= 0 && ft < p->FileTypes()->Count()) include = p->FileTypes()->Items(ft)->IncludeInReport;
        }
        stored->SkipReport = !include || (Hooks.RelayOnAir && Hooks.RelayOnAir());
    }
    // The stored entry is still owned here and is freed when this method returns.
    cv_report::AddReport(APrefix + title, kind, copy.Filename, stored.get(), row->ItemId);
}

// ---- Player events ---------------------------------------------------------------------

void TPlaybackControl::AfterPlayWork(bool AError) {
    // Leaves a mark for NextTrackWork, which sends the track details later. An error only keeps
    // the track from being registered as played; the remaining steps run in both cases.
    FNeedToSendCurrentTrackInfo = true;
    if (!AError && Hooks.RegisterPlayedTrack) Hooks.RegisterPlayedTrack(FMainPlayback);
    ApplyAutoAmp();
    DataModuleWnd.post(platform::msg::WM_TRACKINFO_CHANGED);
    if (Hooks.StartTrackInfoRefresh) Hooks.StartTrackInfoRefresh();
}

// The player gets the current effect settings whether or not the auto amp is on. The prescan comes
// after that and needs a main stream with an auto amp, the AutoAmpOn setting and a profile that
// asks for prescanning.
void TPlaybackControl::ApplyAutoAmp() {
    if (!FMainPlayback) return;
    const TFXParams& fx = com_settings::FXParams();
    FMainPlayback->UpdateAutoAmp(fx);
    TPlaybackEngine* e = FMainPlayback->GetMainStream();
    const TProfile* profile = com_settings::CurrentProfile();
    if (!e || !e->AutoAmp() || !fx.AutoAmpOn || !profile || !profile->AutoAmpUsePrescan) return;
    // Only a local file that exists is measured: no stream, line input, video or CD track.
    const QString fn = e->FN();
    if (e->Kind() != pkDefault || hv_utils::IsURL(fn) || hv_utils::IsLineIn(fn) || hv_utils::IsVideoFile(fn) ||
        fn.endsWith(QLatin1String(".cda"), Qt::CaseInsensitive) || !QFileInfo(fn).isFile())
        return;
    e->AutoAmp()->Prescan(fn);
}

// FMainPlayback must exist here, as it is used without a test.
void TPlaybackControl::NextTrackWork() {
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr;
    if (FNeedToSendCurrentTrackInfo) {
        // Cleared before the hooks run, so repeated calls send the details once until
        // AfterPlayWork sets the mark again.
        FNeedToSendCurrentTrackInfo = false;
        if (Hooks.SendNowPlaying) Hooks.SendNowPlaying(true);
        if (cur && Hooks.StreamArchiveTitle) Hooks.StreamArchiveTitle(cur->T.Title, cur->T.Artist);
    }
    // Outside the mark's block on purpose of order: each call that finds a next item with loaded
    // info asks for artwork again, while an item whose info is not loaded yet is passed over.
    if (TPlaylistItem* next = FMainPlayback->NextTrack(); next && next->InfoLoaded) StartArtworkUpdate();
}

// Handles a title change within the running item. The archive gets the whole TrackTitle with an
// empty artist, whereas NextTrackWork passes title and artist apart. Listeners are notified even
// when there is no current track.
void TPlaybackControl::PlayingTitleWork() {
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr;
    if (cur && Hooks.SendNowPlaying) Hooks.SendNowPlaying(false);
    Notify(plnPlayingTitleUpdate);
    if (cur && Hooks.StreamArchiveTitle) Hooks.StreamArchiveTitle(cur->TrackTitle, QString());
}

// ---- Extra title variables -------------------------------------------------------------

QString TPlaybackControl::AdditionalVarsCallback(const QString& S, const cv_utils::TTitleValueEncoder& AEncodeCallback,
                                                 bool AUnicode) {
    // Text without one of these names goes back unchanged, which spares other threads the wait for
    // the main thread.
    static const char* const names[] = {"%nextsong", "%playbackpos", "%playbackpossec", "%startsec", "%endsec"};
    bool any = false;
    for (const char* n : names) any = any || S.contains(QLatin1String(n));
    if (!FMainPlayback || !any) return S;
    // The main thread has to do the work itself: if it queued the call and waited, it would block
    // the very thread that must run it.
    if (platform::isMainThread()) return ReplaceVars(S, AEncodeCallback, AUnicode);
    // Shared with the queued call, which may run after this caller has given up.
    struct TPending {
        // Guards the two flags and the result, which the waiting caller and the queued call both
        // touch.
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        bool Abandoned = false;
        QString Result;
    };
    auto pending = std::make_shared<TPending>();
    // The queued call may run after this object is gone, so it tests this pointer before it uses
    // any member.
    std::weak_ptr<bool> alive = FAlive;
    platform::queueInMainThread([this, pending, alive, S, AEncodeCallback, AUnicode] {
        {
            std::lock_guard<std::mutex> g(pending->Lock);
            // The caller has timed out and returned, so the replacement would be wasted work.
            if (pending->Abandoned) return;
        }
        // Done without holding the lock, so a caller whose time runs out meanwhile can leave at
        // once. The result is then stored but nobody reads it.
        const QString r = alive.expired() ? S : ReplaceVars(S, AEncodeCallback, AUnicode);
        {
            std::lock_guard<std::mutex> g(pending->Lock);
            pending->Result = r;
            // Set under the same lock as the result, so a caller that sees the flag also sees the
            // finished text.
            pending->Finished = true;
        }
        pending->Done.notify_all();
    });
    std::unique_lock<std::mutex> g(pending->Lock);
    // The predicate covers spurious wake-ups and a result that arrives before the wait begins. A
    // negative TitleVarsWaitMs counts as 0, which means one check and no waiting.
    if (pending->Done.wait_for(g, std::chrono::milliseconds(std::max(TitleVarsWaitMs, 0)),
                               [&] { return pending->Finished; }))
        return pending->Result;
    // The lock is still held here, so a queued call that has not started yet will find the flag
    // and stop. The variables are then blanked rather than left as raw names in the title.
    pending->Abandoned = true;
    QString res = S;
    // Longest names first: "%playbackpossec" before "%playbackpos".
    for (const char* n : {"%playbackpossec", "%playbackpos", "%nextsong", "%startsec", "%endsec"})
        res.replace(QLatin1String(n), QString());
    return res;
}

// Reads the player directly, so AdditionalVarsCallback runs it on the main thread only and checks
// FMainPlayback beforehand.
QString TPlaybackControl::ReplaceVars(const QString& S, const cv_utils::TTitleValueEncoder& AEncode, bool) {
    QString r = S;
    // Replaces every occurrence of a name. Each value, even an empty one or -1, passes through the
    // encoder when one is given.
    auto put = [&](const char* AName, const QString& AValue) {
        if (r.contains(QLatin1String(AName))) r.replace(QLatin1String(AName), AEncode ? AEncode(AValue) : AValue);
    };
    TPlaylistItem* next = FMainPlayback->NextTrack();
    put("%nextsong", next ? next->TrackTitle : QString());
    TPlaybackEngine* e = FMainPlayback->GetMainStream();
    const TPlaybackState st = FMainPlayback->GetPlaybackState();
    if (e && (st == psPlay || st == psPause)) {
        const qint32 pos = FMainPlayback->GetPlaybackPos();
        // The longer name has to go first; otherwise "%playbackpos" would match inside it and
        // leave "sec" behind. A position of 65,400 ms gives 65 here and 01:05 below.
        put("%playbackpossec", QString::number(pos / 1000));
        put("%playbackpos", cv_mainplayer::FormatPlaybackPos(pos));
    } else {
        // When nothing is playing or paused, both position variables read -1.
        put("%playbackpossec", QStringLiteral("-1"));
        put("%playbackpos", QStringLiteral("-1"));
    }
    // Rounds to the nearest second, while the position above is cut off: 2,600 ms gives 3 here but
    // 2 there.
    auto sec = [](qint32 AMs) { return QString::number(std::lrint(double(AMs) / 1000.0)); };
    put("%startsec", e ? sec(e->TimeMark(tmCueIn)) : QStringLiteral("-1"));
    put("%endsec", e ? sec(e->GetPlaybackEndPos()) : QStringLiteral("-1"));
    return r;
}

// ---- DTMF exit -------------------------------------------------------------------------

void TPlaybackControl::ProcessDTMFExit(const QString& ACode) {
    // Overlays get the code even when there is no player or no current track.
    if (Hooks.CloseOverlays) Hooks.CloseOverlays(ACode);
    if (!FMainPlayback) return;
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr;
    if (!cur) return;
    // An item without an exit code never matches, not even when ACode is empty.
    auto carries = [&ACode](const TPlaylistItem* AItem) {
        return !AItem->DTMFExit.isEmpty() && AItem->DTMFExit.compare(ACode, Qt::CaseInsensitive) == 0;
    };
    const TPlayerIni* ini = com_settings::PlayerIni();
    TProfile* profile = com_settings::CurrentProfile();
    QStringList skipTypes;
    // The setting holds one type id per line. With the option off the list stays empty, and the
    // second branch below is taken.
    if (ini && ini->DTMFSkipExitFT) skipTypes = ini->DTMFSkipExitFTSelected.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& s : skipTypes) s = s.trimmed();
    auto typeListed = [&](const TPlaylistItem* AItem) {
        const qint32 ft = AItem->GetFileTypeIdx();
        // Type indexes 0 and 1 never count as listed, nor does an index past the profile's types.
        if (!profile || ft < 2 || ft >= profile->FileTypes()->Count()) return false;
        return skipTypes.contains(profile->FileTypes()->Items(ft)->Id, Qt::CaseInsensitive);
    };
    bool ended = false;
    // If the current item's type is listed, it plays on. Items with the code lose only the code
    // when their type is listed too, and are deleted otherwise, so the current item itself is
    // never deleted here.
    if (!skipTypes.isEmpty() && typeListed(cur)) {
        pl->BeginUpdate();
        // Runs backwards so that a deletion does not shift the items still to be visited.
        for (qint32 i = pl->Count() - 1; i >= 0; --i) {
            TPlaylistItem* it = pl->Items(i);
            if (!carries(it)) continue;
            ended = true;
            if (typeListed(it))
                it->DTMFExit.clear();
            else
                pl->DelTrack(i);
        }
        pl->EndUpdate();
    } else {
        bool passed = false, started = false;
        if (carries(cur)) {
            qint32 i = pl->IndexOf(cur);
            // Marks the unbroken run of matching items that starts at the current one. With items
            // 3 and 4 carrying the code and 3 current, both are marked and i stops at 5, which is
            // started next.
            for (; i < pl->Count() && carries(pl->Items(i)); ++i) pl->Items(i)->Played = true;
            passed = true;
            if (i < pl->Count()) {
                // Playback moves on before the deletions below, so the item that is now current
                // does not carry the code and survives them.
                pl->SetCurrentTrack(pl->Items(i));
                FMainPlayback->Play(profile ? profile->NextTrackFadeOut : 1500, false);
                started = true;
            }
        }
        bool removed = false;
        pl->BeginUpdate();
        // Removes matching items anywhere in the list, also when the current one does not carry
        // the code.
        for (qint32 i = pl->Count() - 1; i >= 0; --i) {
            if (!carries(pl->Items(i))) continue;
            pl->DelTrack(i);
            removed = true;
        }
        pl->EndUpdate();
        // The run reached the end of the list, so there was no following item to start;
        // DoNextTrack decides once the matching items are gone.
        if (removed && passed && !started) DoNextTrack();
        ended = passed || removed;
    }
    if (ended) cv_report::AddReport(QStringLiteral("Event ended by DTMF [%1]").arg(ACode), rtScheduler);
}

// ---- Silence action --------------------------------------------------------------------

void TPlaybackControl::OnSilence() {
    TProfile* profile = com_settings::CurrentProfile();
    if (!profile || !FMainPlayback) return;
    // Shows the configured action, even when the empty-list rule below switches to action 3.
    const QString line = QStringLiteral("[silence detector]: action %1").arg(profile->QAction);
    cv_report::AddReport(line, rtSystem);
    if (Hooks.SilenceNotification) Hooks.SilenceNotification(line);
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    qint32 action = profile->QAction;
    if (profile->QLoadAuxWhenEmpty && pl && pl->Count() == 0) action = 3;
    switch (action) {
    case 1: {
        TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr;
        // A missing playlist also ends up here, because cur is then null and pl is not touched.
        // After the last item there is nothing to move on to, so playback is started anew.
        if (!cur || pl->IndexOf(cur) == pl->Count() - 1)
            DoStartPlayback(0, 0);
        else
            DoNextTrack();
        break;
    }
    case 2: DoStartPlayback(0, 0); break;
    case 3: {
        if (!pl) break;
        IPlaylistFrame* f = nullptr;
        // If several frames show this playlist, the last one found is used.
        for (IPlaylistFrame* fr : IPlaylistFrame::AllFrames())
            if (fr->Playlist() == pl) f = fr;
        if (f) {
            f->LoadFromPlaylist(profile->QList, profile->QShuffleAux);
        } else {
            // No frame shows the list (the player program without windows): the list itself is
            // replaced, as the frame would do, so the dead air still ends.
            TPlaylistAddParams params;
            params.Shuffle = profile->QShuffleAux;
            pl->ClearPlaylist(cfAll);
            pl->InsertTracks(profile->QList, params);
        }
        cv_report::AddReport(QStringLiteral("[silence detector]: loaded %1 tracks").arg(pl->Count()), rtSystem);
        DoStartPlayback(0, 0);
        break;
    }
    // Other action values do no more than the report and the notification above.
    default: break;
    }
}

// ---- Artwork ---------------------------------------------------------------------------

void TPlaybackControl::StartArtworkUpdate() {
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (!ini || !ini->ArtworkExport || !FMainPlayback) return;
    // The callback is run through the main thread's queue and may come after this object is gone,
    // hence the test before Hooks is used.
    std::weak_ptr<bool> alive = FAlive;
    auto* t = new TArtworkUpdateThread(FMainPlayback, Hooks.ReadArtwork, [this, alive](const QByteArray& AArtwork) {
        if (!alive.expired() && Hooks.NextTrackArtwork) Hooks.NextTrackArtwork(AArtwork);
    });
    // The thread frees itself when it ends, so t must not be used after Start.
    t->FreeOnTerminate = true;
    t->Start();
}

// The file name is worked out here, on the creating thread, so that Execute needs only a string
// and never touches the playlist.
TArtworkUpdateThread::TArtworkUpdateThread(TPlayback* APlayer, std::function<QByteArray(const QString&)> ARead,
                                           std::function<void(const QByteArray&)> ADone)
    : FRead(std::move(ARead)), FDone(std::move(ADone)) {
    TPlaylistItem* next = APlayer->NextTrack();
    TPlaylist* pl = APlayer->GetCurrentPlaylistP();
    // When the next item is the current one itself, the file comes from its NextTrackT entry if it
    // has one. Without a next item the name stays empty.
    if (next) FFN = pl && next == pl->CurrentTrack() && next->NextTrackT ? next->NextTrackT->Filename : next->T.Filename;
}

void TArtworkUpdateThread::Execute() {
    NameThreadForDebugging("ArtworkUpdate");
    if (!FFN.isEmpty() && FRead) FArtwork = FRead(FFN);
    // The callback and the data are captured by copy, because the thread object may be freed
    // before the main thread runs this. An empty result is delivered as well.
    platform::queueInMainThread([done = FDone, art = FArtwork] {
        if (done) done(art);
    });
}
