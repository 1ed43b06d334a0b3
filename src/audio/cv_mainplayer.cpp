/*
 * Carries events one way and commands the other. Player callbacks set in SetMainPlayback and frame
 * callbacks set in InitPage do their own work and then, in many cases, call Notify, which passes
 * them to OnPlaybackEvent. Commands look up the frame that shows the player's current playlist,
 * take a row from it, make that the list's current track and call the player. Pages and profile
 * tabs share one index, which is why lookups check both. The statistics line grows over repeated
 * calls to UpdatePlaylistStats, which keep their place in the FStats fields. Player and page
 * control are not owned, and commands do nothing until they are set.
 */
#include "cv_mainplayer.h"

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_autointro.h"
#include "cv_engines_special.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_utils_state.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "service_hooks.h"

#include <cmath>
#include <stdexcept>

// ---- Frames ----------------------------------------------------------------------------

namespace {
// Built at first use, so even a frame constructed during static initialisation finds the list
// ready.
QList<IPlaylistFrame*>& FrameList() {
    static QList<IPlaylistFrame*> list;
    return list;
}

TProfile* Profile() { return com_settings::CurrentProfile(); }

qint32 NextTrackFade() {
    TProfile* p = Profile();
    return p ? p->NextTrackFadeOut : 1500;
}

// Tab AIndex of the profile is a playlist tab that may be played.
const TPlaylistTab* PlaylistTab(qint32 AIndex) {
    // NonPlayable is not tested here; callers that choose a list to play have to look at it
    // themselves.
    TProfile* p = Profile();
    if (!p || AIndex < 0 || AIndex >= p->PlaylistTabs()->Count()) return nullptr;
    const TPlaylistTab* tab = p->PlaylistTabs()->Items(AIndex);
    return tab->TabType == 0 ? tab : nullptr;
}
} // namespace

// The frame is listed before its derived part exists, so its virtual methods must not be called
// through AllFrames until construction has finished.
IPlaylistFrame::IPlaylistFrame() { FrameList().append(this); }
IPlaylistFrame::~IPlaylistFrame() { FrameList().removeOne(this); }
const QList<IPlaylistFrame*>& IPlaylistFrame::AllFrames() { return FrameList(); }

// ---- Set-up ----------------------------------------------------------------------------

TPlaybackControl::TPlaybackControl() = default;

// FAlive is cleared first, so that work already handed on can see the object is going. The
// callbacks that captured this then come off the player, which is not owned and may live on.
TPlaybackControl::~TPlaybackControl() {
    *FAlive = false;
    if (FMainPlayback) {
        TPlayback* p = FMainPlayback;
        p->SetOnGetStreamType(nullptr);
        p->OnBeforePlay = nullptr;
        p->OnPlayerCreated = nullptr;
        p->OnAfterPlay = nullptr;
        p->OnStop = nullptr;
        p->OnNextTrackUpdate = nullptr;
        p->OnPlayingTitleUpdate = nullptr;
        p->OnPlaylistChange = nullptr;
        p->OnOutroMark = nullptr;
        p->OnStreamInfoUpdate = nullptr;
        p->OnReportEvent = nullptr;
        p->OnCurrentPlaylistChange = nullptr;
        p->OnTrackEnd = nullptr;
        p->OnAllowUpdatePlaycount = nullptr;
        p->OnDurationLimit = nullptr;
        p->PlaybackQueue()->OnGetPlaylistList = nullptr;
        p->InputManager = nullptr;
        cv_utils::SetTitleHook(nullptr);
    }
    // Frames already gone are no longer in the list of frames.
    for (IPlaylistFrame* f : IPlaylistFrame::AllFrames())
        if (FFrames.contains(f)) UnhookFrame(f);
}

void TPlaybackControl::SetMainPlayback(TPlayback* APlayback) {
    FMainPlayback = APlayback;
    if (!APlayback) return;
    TPlayback* p = APlayback;
    // Special items (speech, inputs, time, teasers, containers, cue sheets) get their engines.
    p->SetOnGetStreamType(&cv_engines::GetSpecialEngineClass);
    p->OnBeforePlay = [this](TPlayback* ASender, bool ASkipped) {
        TPlaylistItem* cur = ASender->GetCurrentTrack();
        if (cur && cur->FN.endsWith(QLatin1String(".command"), Qt::CaseInsensitive)) {
            // Cuts the 8 characters of ".command": a row named "abc.command" is parsed as "abc".
            const qint32 cmd = cv_utils::ParseCommand(cur->FN.left(cur->FN.size() - 8));
            // Command rows get no play-log line, except those of commands 29 and 30.
            if (cmd != 29 && cmd != 30) return;
        }
        AddTrackToReport(ASender, ASkipped, QString());
    };
    p->OnPlayerCreated = [](TPlayback* ASender, TPlaybackEngine* AEngine) {
        cv_autointro::AutoIntroForEngine(ASender, AEngine);
    };
    p->OnPlayerCreatedAddsSound = [](TPlayback*) { return cv_autointro::AutoIntrosOn(); };
    p->OnAfterPlay = [this](TPlayback*, bool AError) {
        AfterPlayWork(AError);
        Notify(plnAfterPlay);
    };
    p->OnStop = [this](TPlayback*, bool ABreak) {
        FNeedToSendCurrentTrackInfo = false;
        Notify(plnStop);
        // A break raises both notifications, plnStop first.
        if (ABreak) Notify(plnBreak);
        if (Hooks.WriteEmptyResumePoint) Hooks.WriteEmptyResumePoint();
    };
    p->OnNextTrackUpdate = [this](TPlayback*) {
        NextTrackWork();
        Notify(plnNextTrackUpdated);
    };
    p->OnPlayingTitleUpdate = [this](TPlayback*) { PlayingTitleWork(); };
    p->OnPlaylistChange = [this](TPlayback*, TPlaylist*) {
        // The reset clears the time stamp, so the update right after it is not held back by the
        // rate limit.
        ResetStatsData();
        UpdatePlaylistStats();
        if (Hooks.ResumePlaylistChanged) Hooks.ResumePlaylistChanged();
        UpdateActiveListIdx();
        Notify(plnPlaylistChanged);
    };
    p->OnOutroMark = [this](TPlayback*) { Notify(plnOutro); };
    p->OnStreamInfoUpdate = [this](TPlayback* ASender) {
        TPlaylistItem* cur = ASender->GetCurrentPlaylistP() ? ASender->GetCurrentPlaylistP()->CurrentTrack() : nullptr;
        if (cur && ASender->GetMainStream()) {
            // The length of the running stream replaces the row's stored duration before the start
            // times are updated, so that the update can work with the new value.
            cur->T.Duration = ASender->GetPlaybackLen();
            ASender->UpdateStartTime(nullptr, -1, true);
        }
        Notify(plnStreamInfoUpdate);
    };
    p->OnReportEvent = [](const QString& AMsg, qint32 AType) { cv_utils::ReportPlayback(AMsg, AType); };
    p->OnCurrentPlaylistChange = [this](TPlayback*) {
        UpdateActiveListIdx();
        Notify(plnCurrentPlaylistChange);
    };
    p->OnTrackEnd = [this](TPlaybackEngine*) { Notify(plnTrackEnd); };
    p->OnAllowUpdatePlaycount = [this](TPlayback*, bool& AAllow) {
        // Without a RelayOnAir hook the inner test is false and play counts are updated.
        AAllow = !(Hooks.RelayOnAir && Hooks.RelayOnAir());
    };
    p->OnDurationLimit = [](TPlayback*) {
        cv_report::AddReport(QStringLiteral("Event duration limit reched. Playing next track."), rtScheduler);
    };
    p->PlaybackQueue()->OnGetPlaylistList = [this](QList<TPlaylist*>& AList) {
        // Filled afresh on every request from the pages as they are now; without a page control
        // the queue gets an empty list.
        AList.clear();
        if (!FPageControl) return;
        for (qint32 i = 0; i < FPageControl->PageCount(); ++i)
            if (IPlaylistFrame* f = FPageControl->PageFrame(i); f && CheckPlaylistPlayable(f->Playlist()))
                AList.append(f->Playlist());
    };
    // The hook holds a weak reference, so it does not keep the flag alive itself; once this object
    // is gone the text comes back unchanged.
    std::weak_ptr<bool> alive = FAlive;
    cv_utils::SetTitleHook([this, alive](const QString& S, const cv_utils::TTitleValueEncoder& AEncode, bool AUnicode) {
        if (alive.expired()) return S;
        return AdditionalVarsCallback(S, AEncode, AUnicode);
    });
}

void TPlaybackControl::InitPage(IPlaylistFrame* AFrame) {
    AFrame->OnDblClick = [this](IPlaylistFrame* f) { FrameDblClick(f); };
    AFrame->OnSelectionChange = [this](IPlaylistFrame* f) { FrameSelectionChange(f); };
    AFrame->OnColumnsChange = [this](IPlaylistFrame*) { Notify(plnColumnsChange); };
    AFrame->OnPlayColumnClick = [this](IPlaylistFrame*) { PlayActiveTab(); };
    // Pointers to destroyed frames may stay in here. The destructor just compares them with the
    // frames that still exist and does not follow them.
    FFrames.append(AFrame);
}

void TPlaybackControl::UnhookFrame(IPlaylistFrame* AFrame) {
    AFrame->OnDblClick = nullptr;
    AFrame->OnSelectionChange = nullptr;
    AFrame->OnColumnsChange = nullptr;
    AFrame->OnPlayColumnClick = nullptr;
}

void TPlaybackControl::Notify(TPlaybackNotifyType AType) {
    if (OnPlaybackEvent) OnPlaybackEvent(this, AType);
}

// ---- Tabs and frames -------------------------------------------------------------------

IPlaylistFrame* TPlaybackControl::GetPlaylistFrByIdx(qint32 AIndex) const {
    if (!FPageControl) return nullptr;
    if (AIndex == -1) AIndex = FPageControl->ActivePageIndex();
    // Page count and profile tabs can differ: with 5 pages but 3 tabs, index 4 passes the page
    // test and is then refused by PlaylistTab. The page may still hold no frame, so callers must
    // expect nullptr.
    if (AIndex < 0 || AIndex >= FPageControl->PageCount() || !PlaylistTab(AIndex)) return nullptr;
    return FPageControl->PageFrame(AIndex);
}

// Gives -1 also when a page is active but shows no playlist frame, so a result of 0 or more means
// that GetPlaylistFr has a frame.
qint32 TPlaybackControl::GetPlaylistIdx() const {
    if (!FPageControl) return -1;
    const qint32 idx = FPageControl->ActivePageIndex();
    return GetPlaylistFrByIdx(idx) ? idx : -1;
}

void TPlaybackControl::SetPlaylistIdx(qint32 AIndex) {
    // An index out of range is ignored, and the page that is already active is not activated
    // again.
    if (FPageControl && AIndex >= 0 && AIndex < FPageControl->PageCount() && FPageControl->ActivePageIndex() != AIndex)
        FPageControl->SetActivePageIndex(AIndex);
}

IPlaylistFrame* TPlaybackControl::GetPlaylistFrByPlaylist(TPlaylist* APlaylist, qint32& AIndex) const {
    // Set before the first return, so the caller gets -1 whenever no frame is found.
    AIndex = -1;
    TProfile* p = Profile();
    if (!FPageControl || !p) return nullptr;
    const qint32 n = qMin(p->PlaylistTabs()->Count(), FPageControl->PageCount());
    for (qint32 i = 0; i < n; ++i) {
        IPlaylistFrame* f = GetPlaylistFrByIdx(i);
        if (f && f->Playlist() == APlaylist) {
            AIndex = i;
            return f;
        }
    }
    return nullptr;
}

// Needs neither page control nor profile, unlike GetPlaylistFrByPlaylist, so it also finds frames
// that sit on no tab.
IPlaylistFrame* TPlaybackControl::FrameOf(const TPlaylist* APlaylist) {
    if (!APlaylist) return nullptr;
    for (IPlaylistFrame* f : IPlaylistFrame::AllFrames())
        if (f->Playlist() == APlaylist) return f;
    return nullptr;
}

IPlaylistFrame* TPlaybackControl::GetCurPlaylistFr() const {
    IPlaylistFrame* f = FrameOf(FMainPlayback ? FMainPlayback->GetCurrentPlaylistP() : nullptr);
    // Also raised when there is no player or it has no current playlist. Code that can go on
    // without a frame should call FrameOf and test the result.
    if (!f) throw std::runtime_error("Playlist frame not found");
    return f;
}

qint32 TPlaybackControl::GetCurPlaylistIdx() const {
    if (!FPageControl || !FMainPlayback) return -1;
    for (qint32 i = 0; i < FPageControl->PageCount(); ++i) {
        IPlaylistFrame* f = GetPlaylistFrByIdx(i);
        if (f && f->Playlist() == FMainPlayback->GetCurrentPlaylistP()) return i;
    }
    return -1;
}

void TPlaybackControl::SetCurPlaylistIdx(qint32 AIndex) {
    const TPlaylistTab* tab = PlaylistTab(AIndex);
    // A tab that cannot be played is refused without a message, so a caller that must know reads
    // GetCurPlaylistIdx afterwards, as PlayActiveTab does.
    IPlaylistFrame* f = tab && !tab->NonPlayable ? GetPlaylistFrByIdx(AIndex) : nullptr;
    if (!f || !FMainPlayback) return;
    FMainPlayback->SetCurrentPlaylist(f->Playlist());
    // Profile() needs no test here, because the tab found above came out of it.
    Profile()->LastPlaylistTabIndex = AIndex;
    if (OnCurPlaylistChange) OnCurPlaylistChange(AIndex);
}

void TPlaybackControl::UpdateActiveListIdx() {
    // When no page shows the current playlist, the stored tab index stays as it was.
    if (!FPageControl || !FMainPlayback || !Profile()) return;
    for (qint32 i = 0; i < FPageControl->PageCount(); ++i) {
        IPlaylistFrame* f = FPageControl->PageFrame(i);
        if (f && f->Playlist() == FMainPlayback->GetCurrentPlaylistP()) {
            Profile()->LastPlaylistTabIndex = i;
            return;
        }
    }
}

bool TPlaybackControl::CheckPlaylistPlayable(TPlaylist* APlaylist) const {
    qint32 idx = -1;
    if (!GetPlaylistFrByPlaylist(APlaylist, idx)) return false;
    const TPlaylistTab* tab = PlaylistTab(idx);
    return tab && !tab->NonPlayable;
}

// ---- Transport -------------------------------------------------------------------------

void TPlaybackControl::DoPlay() {
    // Raised before the checks, so listeners are told of the command even when nothing can be
    // started.
    Notify(plnPlay);
    if (!FMainPlayback) return;
    // No frame shows the played list: nothing to start from.
    IPlaylistFrame* f = FrameOf(FMainPlayback->GetCurrentPlaylistP());
    if (!f) return;
    TPlaylist* pl = f->Playlist();
    const qint32 focused = f->FocusedRow();
    const qint32 row = focused < 0 ? 0 : focused;
    // Also catches the empty list: without focus the row is 0, and 0 >= 0 returns.
    if (row >= pl->Count()) return;
    TPlaylistItem* item = pl->Items(row);
    // A focused row that is not playable stops the command. Without focus the first row
    // plays whatever it is: a comment there is reported and the player goes on to the next
    // row, so an unattended start never stays silent.
    if (focused >= 0 && !item->Playable()) return;
    pl->SetCurrentTrack(item);
    FMainPlayback->Play(NextTrackFade(), true);
}

void TPlaybackControl::DoStartPlayback(qint32 AIndex, qint32 AFade) {
    if (!FMainPlayback) return;
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    if (!pl || AIndex < 0 || AIndex >= pl->Count()) return;
    // Looks forward from AIndex for a row to play and does not wrap round. If row 2 is a comment
    // and row 3 is playable, a call with 2 starts row 3; if nothing playable follows, the player
    // is left as it is.
    for (qint32 i = AIndex; i < pl->Count(); ++i) {
        if (!pl->Items(i)->Playable()) continue;
        pl->SetCurrentTrack(pl->Items(i));
        FMainPlayback->Play(AFade, true);
        return;
    }
}

void TPlaybackControl::DoStop(TMoveSelectionKind AMoveSelection, qint32 AFade) {
    if (!FMainPlayback) return;
    // A repeated stop adds no second line to the report.
    if (!FMainPlayback->StopFlag()) cv_report::AddReport(QStringLiteral("Stop"), rtPlayback);
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    IPlaylistFrame* f = FrameOf(pl);
    // Row, state and last index are all read before Stop, which may change them.
    const qint32 row = pl && pl->CurrentTrack() ? pl->IndexOf(pl->CurrentTrack()) : -1;
    const TPlaybackState state = FMainPlayback->GetPlaybackState();
    bool move = false;
    switch (AMoveSelection) {
    // A frame stands for a playlist as well, since FrameOf gives nullptr for a null list. So pl
    // can be used without a test wherever move is true.
    case msWhenPlaying: move = f && row >= 0 && (state == psPlay || state == psPause); break;
    case msAlways: move = f != nullptr; break;
    case msNone: break;
    }
    if (AFade == -1) AFade = Profile() ? Profile()->StopFadeDuration : 1000;
    const qint32 lastIndex = FMainPlayback->LastStarted().OriginalIndex;
    // The row after the stopped one, held by reference: stopping may change the list.
    const TPlaylistItem* after = move && row >= 0 && row + 1 < pl->Count() ? pl->Items(row + 1) : nullptr;
    FMainPlayback->Stop(AFade);
    FMainPlayback->ResetStartTime(nullptr, false);
    if (!move) return;
    // Looked up again because rows may have shifted. After stopping row 4 the selection goes to
    // row 5, or to row 4 if stopping removed the stopped row.
    qint32 target = after ? pl->IndexOf(after) : -1;
    // Reached when no following row is left. With 5 rows and the last one stopped, msAlways
    // selects row 4 again, the index of the last start, while msWhenPlaying leaves the selection
    // alone.
    if (target < 0 && AMoveSelection == msAlways && lastIndex >= 0 && lastIndex < pl->Count())
        target = lastIndex;
    if (target < 0) return;
    f->ClearSelection();
    f->SelectRow(target, true);
}

void TPlaybackControl::DoPause(qint32 AFade) {
    if (!FMainPlayback) return;
    if (AFade == -1) AFade = com_settings::PlayerIni() ? com_settings::PlayerIni()->PauseFadeOut : 150;
    // One command serves both directions, so the state is read once and decides between them. In
    // any state other than psPlay and psPause nothing is changed, reported or notified.
    const TPlaybackState state = FMainPlayback->GetPlaybackState();
    if (state == psPlay) {
        FMainPlayback->Pause(AFade);
        FMainPlayback->UpdateStartTime(nullptr, -1, true);
        cv_report::AddReport(QStringLiteral("Pause"), rtPlayback);
        Notify(plnPause);
    } else if (state == psPause) {
        FMainPlayback->Unpause(AFade);
        FMainPlayback->UpdateStartTime(nullptr, -1, true);
        cv_report::AddReport(QStringLiteral("Unpause"), rtPlayback);
        Notify(plnUnpause);
    }
}

void TPlaybackControl::DoNextTrack() {
    Notify(plnPlay);
    if (FMainPlayback) FMainPlayback->Next(NextTrackFade());
}

void TPlaybackControl::DoPrevTrack() {
    Notify(plnPlay);
    if (FMainPlayback) FMainPlayback->Prev(NextTrackFade());
}

void TPlaybackControl::ScrollToTrack(TTrackScrollType AType, bool ASelect, bool ASwitchTab) {
    if (!FMainPlayback || !FPageControl) return;
    // Brings up the tab first, then selects and scrolls. It does nothing when no tab shows the
    // list or the item is no longer in it, so callers may pass null for either.
    auto show = [this](TPlaylist* APlaylist, TPlaylistItem* AItem, bool ASelectRow) {
        qint32 tab = -1;
        IPlaylistFrame* f = APlaylist ? GetPlaylistFrByPlaylist(APlaylist, tab) : nullptr;
        const qint32 row = f && AItem ? APlaylist->IndexOf(AItem) : -1;
        if (row < 0) return;
        SetPlaylistIdx(tab);
        if (ASelectRow) {
            f->ClearSelection();
            f->SelectRow(row, true);
        }
        f->ScrollToRow(row);
    };
    // ASelect and ASwitchTab matter for tscCurrent alone; the other two select the row and bring
    // up its tab whatever the caller passed.
    switch (AType) {
    case tscPrev: {
        const TPlaybackStartedTrack& prev = FMainPlayback->PrevTrack2();
        // The playlist of the previous track may have been deleted since, so the pointer is looked
        // up among the existing lists before it is used.
        if (prev.Playlist && audio_playback::AllPlaylists().contains(prev.Playlist))
            show(prev.Playlist, prev.OriginalItem, true);
        break;
    }
    case tscCurrent: {
        TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
        qint32 tab = -1;
        IPlaylistFrame* f = pl ? GetPlaylistFrByPlaylist(pl, tab) : nullptr;
        // show switches tabs by itself, so a caller that forbids switching is turned away here
        // unless the list is already on the active tab.
        if (!f || (!ASwitchTab && f != GetPlaylistFr())) return;
        show(pl, pl->CurrentTrack(), ASelect);
        break;
    }
    case tscNext:
        show(FMainPlayback->NextPlaylist(), FMainPlayback->NextTrack(), true);
        break;
    }
}

QString TPlaybackControl::GetNextTrackTitle() const {
    TPlaylistItem* next = FMainPlayback ? FMainPlayback->NextTrack() : nullptr;
    if (!next) return QString();
    // "The current track" is that of the next row's own list, which may be another tab.
    TPlaylist* pl = FMainPlayback->NextPlaylist();
    // When the row to play next is the one that is already current, its own title would describe
    // what is running now; NextTrackT holds the data for what follows.
    if (pl && next == pl->CurrentTrack() && next->NextTrackT)
        return cv_utils::GetTrackTitle(*next->NextTrackT, QString(), false);
    // The broadcast title takes precedence; the track title fills in when it is empty.
    return next->BroadcastTitle.isEmpty() ? next->TrackTitle : next->BroadcastTitle;
}

void TPlaybackControl::PlayActiveTab() {
    const qint32 active = FPageControl ? FPageControl->ActivePageIndex() : -1;
    const TPlaylistTab* tab = PlaylistTab(active);
    if ((tab && tab->NonPlayable) || !UAC::HasPerm(ucPlayback, true)) return;
    SetCurPlaylistIdx(active);
    // SetCurPlaylistIdx reports no failure, so the index is read back. The second test is needed
    // because without a page control both values are -1 and would compare equal.
    if (GetCurPlaylistIdx() != active || active < 0) return;
    if (IPlaylistFrame* f = GetPlaylistFrByIdx(active)) f->SetCurrentFromSelection();
    DoPlay();
}

void TPlaybackControl::FrameDblClick(IPlaylistFrame* AFrame) {
    TProfile* p = Profile();
    if (!p) return;
    qint32 fn = p->PlaylistDoubleClickFunction;
    // Function 3 depends on the clicked list: in the playlist the player is using it becomes 1 and
    // plays, in any other list it becomes 2 and pre-listens.
    if (fn == 3) {
        const TPlaylist* cur = FMainPlayback ? FMainPlayback->GetCurrentPlaylistP() : nullptr;
        fn = cur && AFrame->Playlist() == cur ? 1 : 2;
    }
    IPlaylistFrame* active = GetPlaylistFr();
    switch (fn) {
    case 1:
        // With no row selected a double-click starts nothing.
        if (!AFrame->SelectedRows().isEmpty()) PlayActiveTab();
        break;
    case 2:
        if (active) active->PreListen();
        break;
    case 4:
        if (active) active->EditSelected();
        break;
    default: break;
    }
}

void TPlaybackControl::FrameSelectionChange(IPlaylistFrame* AFrame) {
    // Selection changes in frames behind the active tab are dropped.
    if (GetPlaylistIdx() >= 0 && GetPlaylistFr() == AFrame) Notify(plnSelectionChange);
}

// ---- Statistics ------------------------------------------------------------------------

namespace {
// Fixed labels of the language table.
constexpr int kLangTracks = 3; // "Tracks"
constexpr int kLangDay = 51;   // the day word of durations
// Rows summed per call while the durations are being summed.
constexpr qint32 kStatsChunk = 751;
// Selected rows summed at most.
constexpr qint32 kStatsMaxSelected = 10001;

QString StatsDuration(qint64 AMs) {
    return hv_utils::FormatDuration(AMs, com_settings::LangStrings[kLangDay], true);
}
} // namespace

void TPlaybackControl::ResetStatsData() {
    FStatsUpdateTS = -1; // the next update computes at once
    ResetStatsSum();
}

void TPlaybackControl::ResetStatsSum() {
    FStatsUpdatePos = 0;
    FStatsUpdateTotal = 0;
    FStatsUpdatePlus.clear();
}

// Follows the playlist's load state from call to call: a percentage while loading, then one chunk
// of durations per call, then just the selection part. The sum is kept in members, so it belongs
// to one playlist at a time, and ResetStatsData is what starts it over.
void TPlaybackControl::UpdatePlaylistStats() {
    if (!FPageControl || !Profile() || !FMainPlayback) return;
    IPlaylistFrame* f = GetPlaylistFrByIdx(-1);
    TPlaylist* pl = f ? f->Playlist() : nullptr;
    if (!pl) {
        // The empty line tells the listener to clear what it showed for the previous tab.
        if (OnStatsUpdate) OnStatsUpdate(QString());
        return;
    }
    TPlaylistInfoLoadState state = pl->InfoLoadState();
    const qint32 count = pl->Count();
    // Once the state is lsDone the finished line is kept, because its total is not summed again.
    if (state != lsDone)
        FTracksCntString = com_settings::LangStrings[kLangTracks] + QStringLiteral(": ") + QString::number(count);

    // While durations are summed a chunk every 50 ms, otherwise at most four times a second.
    const qint64 now = hv_utils::TickCount64();
    const qint64 interval = state == lsLoaded || state == lsNeedUpdate ? 50 : 250;
    if (FStatsUpdateTS >= 0 && now - FStatsUpdateTS < interval) return;
    FStatsUpdateTS = now;

    switch (state) {
    case lsLoading: {
        ResetStatsSum();
        // Capped at 99 so that a list still loading does not show 100%. With 150 of 400 rows
        // updated, 37.5 is rounded to 38.
        const qint32 percent =
            count > 0 ? qBound(0, qint32(std::lround(double(pl->LastUpdatedTrackIdx()) * 100.0 / count)), 99) : 0;
        FTracksCntString += QStringLiteral(" [...%1%]").arg(percent);
        break;
    }
    case lsLoaded:
        ResetStatsSum();
        // Moves the playlist itself on to the next state, so that the following call continues the
        // sum instead of resetting it. The fall-through adds the first chunk in this same call.
        pl->SetInfoLoadStateNeedUpdate(true);
        state = lsNeedUpdate;
        [[fallthrough]];
    case lsNeedUpdate: {
        // Rows may have been removed since the last call, leaving the saved position beyond the
        // end.
        const qint32 first = qMin(FStatsUpdatePos, count);
        // Added in 64 bits so that the sum cannot overflow. A list of 2000 rows takes three calls,
        // which end at 751, 1502 and 2000.
        const qint32 end = qMin(qint64(first) + kStatsChunk, qint64(count));
        bool allLoaded = true;
        for (qint32 i = first; i < end; ++i) {
            const TPlaylistItem* it = pl->Items(i);
            if (!it->Playable()) continue;
            allLoaded = allLoaded && it->InfoLoaded;
            const qint32 ms = FMainPlayback->GetItemDuration(pl, i);
            // A negative duration means no fixed length, so it marks the total instead of lowering
            // it: 180000, -1 and 60000 give 240000 with a "+".
            if (ms < 0) FStatsUpdatePlus = QStringLiteral("+");
            else FStatsUpdateTotal += ms;
        }
        FStatsUpdatePos = end;
        // A partial total would look like a final one, so dots stand in its place until the last
        // chunk is summed.
        if (end < count) {
            FTracksCntString += QStringLiteral(" [...]");
        } else {
            FTracksCntString += QStringLiteral(" [") + StatsDuration(FStatsUpdateTotal) + FStatsUpdatePlus +
                                QStringLiteral("]");
            // Rows still being loaded are summed again by the next call.
            if (allLoaded) pl->SetInfoLoadStateDone(true);
        }
        break;
    }
    case lsDone:
        // StatsSelectionPart raises OnStatsUpdate itself, so this case returns before the general
        // call below.
        StatsSelectionPart(f);
        return;
    }
    if (OnStatsUpdate) OnStatsUpdate(FTracksCntString);
    StatsSelectionPart(f);
}

// Relies on UpdatePlaylistStats having checked the player and the frame's playlist; neither is
// tested again here.
void TPlaybackControl::StatsSelectionPart(IPlaylistFrame* AFrame) {
    if (!OnStatsUpdate) return;
    // The count is asked for first because a frame may know it without building the list of rows,
    // which is not needed below two selected rows.
    const qint32 selected = AFrame->SelectedCount();
    if (selected < 2) {
        OnStatsUpdate(FTracksCntString);
        return;
    }
    TPlaylist* pl = AFrame->Playlist();
    const QList<qint32> rows = AFrame->SelectedRows();
    qint64 total = 0;
    // The walk stops at the limit: the sum is marked as incomplete.
    QString mark = selected >= kStatsMaxSelected ? QStringLiteral("+") : QString();
    for (qint32 i = 0; i < qMin(qint32(rows.size()), kStatsMaxSelected); ++i) {
        const qint32 row = rows[i];
        // A row index that no longer fits the playlist is skipped, though it still counts in the
        // number shown.
        if (row < 0 || row >= pl->Count()) continue;
        const qint32 ms = FMainPlayback->GetItemDuration(pl, row);
        if (ms < 0) mark = QStringLiteral("+");
        else total += ms;
    }
    OnStatsUpdate(FTracksCntString + QStringLiteral("  |  ") + QString::number(selected) + QStringLiteral(" [") +
                  StatsDuration(total) + mark + QStringLiteral("]"));
}
