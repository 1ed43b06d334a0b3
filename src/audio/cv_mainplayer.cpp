#include "cv_mainplayer.h"

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_autointro.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_utils_state.h"
#include "service_hooks.h"

#include <stdexcept>

// ---- Frames ----------------------------------------------------------------------------

namespace {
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
    TProfile* p = Profile();
    if (!p || AIndex < 0 || AIndex >= p->PlaylistTabs()->Count()) return nullptr;
    const TPlaylistTab* tab = p->PlaylistTabs()->Items(AIndex);
    return tab->TabType == 0 ? tab : nullptr;
}
} // namespace

IPlaylistFrame::IPlaylistFrame() { FrameList().append(this); }
IPlaylistFrame::~IPlaylistFrame() { FrameList().removeOne(this); }
const QList<IPlaylistFrame*>& IPlaylistFrame::AllFrames() { return FrameList(); }

// ---- Set-up ----------------------------------------------------------------------------

TPlaybackControl::TPlaybackControl() = default;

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
    p->OnBeforePlay = [this](TPlayback* ASender, bool ASkipped) {
        TPlaylistItem* cur = ASender->GetCurrentTrack();
        if (cur && cur->FN.endsWith(QLatin1String(".command"), Qt::CaseInsensitive)) {
            const qint32 cmd = cv_utils::ParseCommand(cur->FN.left(cur->FN.size() - 8));
            if (cmd != 29 && cmd != 30) return;
        }
        AddTrackToReport(ASender, ASkipped, QString());
    };
    p->OnPlayerCreated = [](TPlayback* ASender, TPlaybackEngine* AEngine) {
        cv_autointro::AutoIntroForEngine(ASender, AEngine);
    };
    p->OnAfterPlay = [this](TPlayback*, bool AError) {
        AfterPlayWork(AError);
        Notify(plnAfterPlay);
    };
    p->OnStop = [this](TPlayback*, bool ABreak) {
        FNeedToSendCurrentTrackInfo = false;
        Notify(plnStop);
        if (ABreak) Notify(plnBreak);
        if (Hooks.WriteEmptyResumePoint) Hooks.WriteEmptyResumePoint();
    };
    p->OnNextTrackUpdate = [this](TPlayback*) {
        NextTrackWork();
        Notify(plnNextTrackUpdated);
    };
    p->OnPlayingTitleUpdate = [this](TPlayback*) { PlayingTitleWork(); };
    p->OnPlaylistChange = [this](TPlayback*, TPlaylist*) {
        if (Hooks.ResumePlaylistChanged) Hooks.ResumePlaylistChanged();
        UpdateActiveListIdx();
        Notify(plnPlaylistChanged);
    };
    p->OnOutroMark = [this](TPlayback*) { Notify(plnOutro); };
    p->OnStreamInfoUpdate = [this](TPlayback* ASender) {
        TPlaylistItem* cur = ASender->GetCurrentPlaylistP() ? ASender->GetCurrentPlaylistP()->CurrentTrack() : nullptr;
        if (cur && ASender->GetMainStream()) {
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
        AAllow = !(Hooks.RelayOnAir && Hooks.RelayOnAir());
    };
    p->OnDurationLimit = [](TPlayback*) {
        cv_report::AddReport(QStringLiteral("Event duration limit reched. Playing next track."), rtScheduler);
    };
    p->PlaybackQueue()->OnGetPlaylistList = [this](QList<TPlaylist*>& AList) {
        AList.clear();
        if (!FPageControl) return;
        for (qint32 i = 0; i < FPageControl->PageCount(); ++i)
            if (IPlaylistFrame* f = FPageControl->PageFrame(i); f && CheckPlaylistPlayable(f->Playlist()))
                AList.append(f->Playlist());
    };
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
    if (AIndex < 0 || AIndex >= FPageControl->PageCount() || !PlaylistTab(AIndex)) return nullptr;
    return FPageControl->PageFrame(AIndex);
}

qint32 TPlaybackControl::GetPlaylistIdx() const {
    if (!FPageControl) return -1;
    const qint32 idx = FPageControl->ActivePageIndex();
    return GetPlaylistFrByIdx(idx) ? idx : -1;
}

void TPlaybackControl::SetPlaylistIdx(qint32 AIndex) {
    if (FPageControl && AIndex >= 0 && AIndex < FPageControl->PageCount() && FPageControl->ActivePageIndex() != AIndex)
        FPageControl->SetActivePageIndex(AIndex);
}

IPlaylistFrame* TPlaybackControl::GetPlaylistFrByPlaylist(TPlaylist* APlaylist, qint32& AIndex) const {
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

IPlaylistFrame* TPlaybackControl::GetCurPlaylistFr() const {
    TPlaylist* cur = FMainPlayback ? FMainPlayback->GetCurrentPlaylistP() : nullptr;
    for (IPlaylistFrame* f : IPlaylistFrame::AllFrames())
        if (cur && f->Playlist() == cur) return f;
    throw std::runtime_error("Playlist frame not found");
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
    IPlaylistFrame* f = tab && !tab->NonPlayable ? GetPlaylistFrByIdx(AIndex) : nullptr;
    if (!f || !FMainPlayback) return;
    FMainPlayback->SetCurrentPlaylist(f->Playlist());
    Profile()->LastPlaylistTabIndex = AIndex;
    if (OnCurrentPlaylistChange) OnCurrentPlaylistChange(AIndex);
}

void TPlaybackControl::UpdateActiveListIdx() {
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
    Notify(plnPlay);
    if (!FMainPlayback) return;
    IPlaylistFrame* f = GetCurPlaylistFr();
    TPlaylist* pl = f->Playlist();
    qint32 row = f->FocusedRow();
    if (row < 0) row = 0;
    if (row >= pl->Count()) return;
    TPlaylistItem* item = pl->Items(row);
    if (!item->Playable()) return;
    pl->SetCurrentTrack(item);
    FMainPlayback->Play(NextTrackFade(), true);
}

void TPlaybackControl::DoStartPlayback(qint32 AIndex, qint32 AFade) {
    if (!FMainPlayback) return;
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    if (!pl || AIndex < 0 || AIndex >= pl->Count()) return;
    for (qint32 i = AIndex; i < pl->Count(); ++i) {
        if (!pl->Items(i)->Playable()) continue;
        pl->SetCurrentTrack(pl->Items(i));
        FMainPlayback->Play(AFade, true);
        return;
    }
}

void TPlaybackControl::DoStop(TMoveSelectionKind AMoveSelection, qint32 AFade) {
    if (!FMainPlayback) return;
    if (!FMainPlayback->StopFlag()) cv_report::AddReport(QStringLiteral("Stop"), rtPlayback);
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    IPlaylistFrame* f = nullptr;
    for (IPlaylistFrame* fr : IPlaylistFrame::AllFrames())
        if (pl && fr->Playlist() == pl) f = fr;
    const qint32 row = pl && pl->CurrentTrack() ? pl->IndexOf(pl->CurrentTrack()) : -1;
    const TPlaybackState state = FMainPlayback->GetPlaybackState();
    bool move = false;
    switch (AMoveSelection) {
    case msWhenPlaying: move = f && row >= 0 && (state == psPlay || state == psPause); break;
    case msAlways: move = f != nullptr; break;
    case msNone: break;
    }
    if (AFade == -1) AFade = Profile() ? Profile()->StopFadeDuration : 1000;
    const qint32 lastIndex = FMainPlayback->LastStarted().OriginalIndex;
    FMainPlayback->Stop(AFade);
    FMainPlayback->ResetStartTime(nullptr, false);
    if (!move) return;
    qint32 target = row >= 0 && row + 1 < pl->Count() ? row + 1 : -1;
    if (target < 0 && row < 0 && AMoveSelection == msAlways && lastIndex >= 0 && lastIndex < pl->Count())
        target = lastIndex;
    if (target < 0) return;
    f->ClearSelection();
    f->SelectRow(target, true);
}

void TPlaybackControl::DoPause(qint32 AFade) {
    if (!FMainPlayback) return;
    if (AFade == -1) AFade = com_settings::PlayerIni() ? com_settings::PlayerIni()->PauseFadeOut : 150;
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
    switch (AType) {
    case tscPrev: {
        const TPlaybackStartedTrack& prev = FMainPlayback->PrevTrack2();
        if (prev.Playlist && audio_playback::AllPlaylists().contains(prev.Playlist))
            show(prev.Playlist, prev.OriginalItem, true);
        break;
    }
    case tscCurrent: {
        TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
        qint32 tab = -1;
        IPlaylistFrame* f = pl ? GetPlaylistFrByPlaylist(pl, tab) : nullptr;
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
    TPlaylist* pl = FMainPlayback->GetCurrentPlaylistP();
    if (pl && next == pl->CurrentTrack() && next->NextTrackT)
        return cv_utils::GetTrackTitle(*next->NextTrackT, QString(), false);
    return next->BroadcastTitle.isEmpty() ? next->TrackTitle : next->BroadcastTitle;
}

void TPlaybackControl::PlayActiveTab() {
    const qint32 active = FPageControl ? FPageControl->ActivePageIndex() : -1;
    const TPlaylistTab* tab = PlaylistTab(active);
    if ((tab && tab->NonPlayable) || !UAC::HasPerm(ucPlayback, true)) return;
    SetCurPlaylistIdx(active);
    if (GetCurPlaylistIdx() != active || active < 0) return;
    if (IPlaylistFrame* f = GetPlaylistFrByIdx(active)) f->SetCurrentFromSelection();
    DoPlay();
}

void TPlaybackControl::FrameDblClick(IPlaylistFrame* AFrame) {
    TProfile* p = Profile();
    if (!p) return;
    qint32 fn = p->PlaylistDoubleClickFunction;
    if (fn == 3) {
        const TPlaylist* cur = FMainPlayback ? FMainPlayback->GetCurrentPlaylistP() : nullptr;
        fn = cur && AFrame->Playlist() == cur ? 1 : 2;
    }
    IPlaylistFrame* active = GetPlaylistFr();
    switch (fn) {
    case 1:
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
    if (GetPlaylistIdx() >= 0 && GetPlaylistFr() == AFrame) Notify(plnSelectionChange);
}
