// The main window's answers to the main player's notifications, the now-playing bar's mouse
// and focus, the broadcasting switch, the cast title and the relay strip.
#include "plmain_onair.h"
#include "rkSmartTabs.h"

#include "HvButton.h"
#include "HvProgressBar.h"
#include "NowPlayingBar.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "broadcast_main.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_cast.h"
#include "cv_dspmanager.h"
#include "cv_export.h"
#include "cv_playedhistory.h"
#include "cv_relay.h"
#include "cv_report.h"
#include "cv_uac.h"
#include "cv_utils_filetypematch.h"
#include "dm_player.h"
#include "fr_songrequest.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "plmain.h"
#include "service_hooks.h"
#include "thrd_waveform.h"
#include "timer.h"
#include "ui_service.h"
#include "zebStatusBar.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

namespace plmain {

namespace {

// Follows main player, current playlist, current track, and gives nullptr as soon as one link is
// absent, so callers test the result before they use it.
TPlaylistItem* CurrentItem() {
    TPlayback* p = dm_player::MainPlayback();
    TPlaylist* list = p ? p->GetCurrentPlaylistP() : nullptr;
    return list ? list->CurrentTrack() : nullptr;
}

// The frame showing the playing playlist (nullptr when none shows it).
IPlaylistFrame* PlayingFrame(TPlaybackControl* C) {
    TPlayback* p = C ? C->MainPlayback() : nullptr;
    if (!p || !p->GetCurrentPlaylistP()) return nullptr;
    // The lookup demands a variable for the index; only the frame it returns is used here.
    qint32 idx = -1;
    return C->GetPlaylistFrByPlaylist(p->GetCurrentPlaylistP(), idx);
}

// A null player counts as psNone and gives false, so a caller that got true may dereference the
// pointer it passed.
bool IsPlayingOrPaused(const TPlayback* P) {
    const TPlaybackState s = P ? P->GetPlaybackState() : psNone;
    return s == psPlay || s == psPause;
}

} // namespace

// Adds the menu entries and ties the widgets' callbacks to the handlers below. lbRelayStatus,
// pbIntro and NPBar must exist before the call, since their members are used at once. Each call
// would add another set of actions.
void TOnAir::BuildPlaybackControls() {
    QMenu* view = FForm->findChild<QMenu*>(QStringLiteral("View1"));
    const auto add = [&](QMenu* AMenu, const char* AName, const QString& AText, bool ACheckable) {
        // The form is the action's parent and so deletes it; the menu only shows it.
        auto* a = new QAction(AText, FForm);
        a->setObjectName(QLatin1String(AName));
        a->setCheckable(ACheckable);
        AMenu->addAction(a);
        return a;
    };
    Selectionfollowsplayback1 = add(view, "Selectionfollowsplayback1", QStringLiteral("Selection follows playback"), true);
    CurrentTrackInTI = add(view, "CurrentTrackInTI", QStringLiteral("Update the Track Information tab with current track info"), true);
    Schedule1 = add(view, "Schedule1", QStringLiteral("&Schedule"), false);
    QMenu* tools = FForm->findChild<QMenu*>(QStringLiteral("Tools1"));
    // The object name given to a newly made menu lets a later findChild for "Tools1" find it
    // instead of adding a second one.
    if (!tools) {
        tools = FForm->menuBar()->addMenu(QStringLiteral("Tools"));
        tools->setObjectName(QStringLiteral("Tools1"));
    }
    Setcasttitle1 = add(tools, "Setcasttitle1", QStringLiteral("Set cast title..."), false);
    connect(Setcasttitle1, &QAction::triggered, this, [this] { Setcasttitle1Click(); });
    pmRelay = new QMenu(FForm);
    pmRelay->setObjectName(QStringLiteral("pmRelay"));
    QAction* stop = add(pmRelay, "Stoprelaying1", QStringLiteral("Stop relaying"), false);
    connect(stop, &QAction::triggered, this, [this] { Stoprelaying1Click(); });
    // Qt emits this signal only while the label's context menu policy is Qt::CustomContextMenu.
    // The point arrives in the label's own coordinates, and popup wants screen coordinates, hence
    // the mapping.
    connect(lbRelayStatus, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { pmRelay->popup(lbRelayStatus->mapToGlobal(P)); });
    tmrRelayStatus = std::make_unique<platform::Timer>(200, [this] { tmrRelayStatusTimer(); });
    pbIntro->OnPosChange = [this](QObject*) { pbIntroPosChange(); };
    NPBar->OnClick = [this](QObject*) { NPBarClick(); };
    NPBar->OnEnter = [this](QObject*) { NPBarEnter(); };
    NPBar->OnMouseUp = [this](QObject*, Qt::MouseButton B, int X) { NPBarMouseUp(B, X); };
    // Drops the connections from the button to this object first, so that one click runs
    // tbBroadcastOnClick once.
    FForm->tbBroadcastOn()->disconnect(this);
    // The clicked signal comes from the user's click and not from setChecked, so the handlers can
    // set the button's state without calling themselves.
    connect(FForm->tbBroadcastOn(), &QAbstractButton::clicked, this, [this] { tbBroadcastOnClick(); });
}

int TOnAir::ActiveTab2() const { return FForm->rkSmartTabs1()->ActiveTab2(); }

void TOnAir::SetActiveTab2(int AIndex) { FForm->rkSmartTabs1()->SetActiveTab2(AIndex); }

// ---- Notifications ------------------------------------------------------------------------------

void TOnAir::DoPlaybackEvent(TPlaybackControl* ASender, TPlaybackNotifyType AEventType) {
    // Without a sender there is no player either, so the cases below test the pointer before they
    // use it.
    TPlayback* player = ASender ? ASender->MainPlayback() : nullptr;
    const TProfile* prof = FForm->Profile();
    switch (AEventType) {
    case plnPlay:
        if (QAction* a = FForm->Action("miDisableRptOnNext"); a && a->isChecked()) FForm->Button("btRepeat")->SetDown(false);
        ResetIntroCaptured();
        break;
    case plnAfterPlay: {
        if (TPlaylistItem* item = CurrentItem(); item && player) {
            // Must come before UpdatePlayingTitle, which prefers the manual cast title: a title
            // typed for the previous track would otherwise be shown for this one.
            dm_player::ClearManualCastTitle();
            // With false the title takes the long way through SetPlayingTitle, which also drops
            // the old waveform and sets the bar's marks.
            UpdatePlayingTitle(false);
            if (const auto& bind = plmain::NotesWindowSeam().Bind) bind(item->T.Filename);
            IPlaylistFrame* frame = PlayingFrame(ASender);
            if (frame && Selectionfollowsplayback1->isChecked()) {
                // A negative row means that the frame's list does not hold the item; the user's
                // selection is then left as it is.
                const qint32 row = frame->Playlist()->IndexOf(item);
                if (row >= 0) {
                    frame->ClearSelection();
                    frame->SelectRow(row, true);
                }
            }
            // The cast gives nullptr both when no frame shows the playing list and when the frame
            // is no widget.
            if (auto* w = dynamic_cast<QWidget*>(frame)) w->update();
            // 5.
            FForm->ShowCurrentTrackInfo();
            if (prof && prof->CenterList) ASender->ScrollToTrack(tscCurrent, false, false);
            // Has to follow UpdatePlayingTitle, because SetPlayingTitle clears the bar's waveform.
            // FN stands in when the tag record has no file name.
            if (NPBar->VisMode() == visWave) thrd_waveform::StartWaveformThread(item->T.Filename.isEmpty() ? item->FN : item->T.Filename, NPBar);
            // The main stream is asked for only when the stream manager holds at least one stream.
            if (TPlaybackEngine* e = player->StreamManager()->Count() > 0 ? player->GetMainStream() : nullptr) {
                const QLocale loc;
                // Marks are in milliseconds and shown in seconds: "start" is the cue-in, "end" the
                // part after the cue-out. With cue-in 1500, length 200000 and cue-out 197500 an
                // English locale gives "start: 1.5s end: 2.5s".
                Label10->setText(QStringLiteral("start: %1s end: %2s")
                                     .arg(loc.toString(e->GetTimeMark(tmCueIn) / 1000.0, 'f', 1),
                                          loc.toString((e->GetTimeMark(tmLen) - e->GetTimeMark(tmCueOut)) / 1000.0, 'f', 1)));
                // Playback begins at the cue-in, so that part of the intro is already gone: intro
                // 12000 with cue-in 2000 counts down 10000 ms. A track without an intro gives zero
                // or less, which hides the countdown. A countdown begun at the previous track's
                // outro is not replaced.
                if (!FIntroCaptured && !player->VoicetrackNow()) ShowIntroCountdown(qint64(item->T.Intro) - e->GetTimeMark(tmCueIn));
            }
        }
        // Runs also when there is no current item, unlike the steps above.
        fr_songrequest::UpdateRequestFrames(false);
        ResetIntroCaptured();
        break;
    }
    case plnStop:
        ClearPlayingDisplay();
        ResetIntroCaptured();
        ShowIntroCountdown(0);
        // The thread was given NPBar to work for, and the bar has just been cleared.
        thrd_waveform::StopWaveformThread();
        break;
    case plnPause:
        pbIntro->Pause();
        break;
    case plnUnpause:
        pbIntro->Unpause();
        break;
    case plnColumnsChange:
        // A burst of column changes gives one synchronisation of the playlist tabs.
        if (platform::Timer* t = FForm->tmrColSync()) t->setEnabled(true);
        break;
    case plnSelectionChange: {
        FForm->UpdateEditActions();
        // This case looks at the page being shown, which need not be the one that is playing.
        const qint32 active = FForm->ActivePageIndex();
        IPlaylistFrame* f = FForm->PageFrame(active);
        const qint32 row = f ? f->FocusedRow() : -1;
        if (f && f->Playlist() && row >= 0 && row < f->Playlist()->Count()) {
            TzebStatusBar* bar = FForm->StatusBar1();
            if (bar->Panels().Count() > 0) bar->Panels()[0]->SetText(f->Playlist()->Items(row)->FN);
            // plnAfterPlay calls the same hook, so it receives whichever came last, the started
            // track or the focused row.
            if (const auto& bind = plmain::NotesWindowSeam().Bind) bind(f->Playlist()->Items(row)->FN);
        }
        if (platform::Timer* t = FForm->tmrUpdateTagInfo()) t->setEnabled(true);
        break;
    }
    case plnNextTrackUpdated: {
        UpdateNowPlayingBarMarks();
        const QString t = ASender ? ASender->GetNextTrackTitle() : QString();
        // An empty title, as when there is no sender, clears the label and its hint.
        lNextTrack->SetTitle(t);
        lNextTrack->SetHint(t);
        break;
    }
    case plnPlayingTitleUpdate:
        if (CurrentItem()) {
            FForm->ShowCurrentTrackInfo();
            // With true only the bar's text and hint change; the waveform, the DSP title and the
            // window caption stay.
            UpdatePlayingTitle(true);
        }
        break;
    case plnPlaylistChanged:
        FForm->UpdateEditActions(); // an undo state may have changed
        plmain::RequestProfileSave();
        FForm->SyncPlayingTabMark();
        break;
    case plnOutro: {
        // With a stop or a break pending, the next track will not follow on directly, so there is
        // no intro to count down to.
        if (!player || player->StopFlag() || (player->Options() && player->Options()->Break())) break;
        TPlaylistItem* next = player->NextTrack();
        // A captured intro with the bar visible is a countdown already under way; a repeated
        // notification must not restart it.
        if (!next || (FIntroCaptured && !pbIntro->isHidden())) break;
        if (cv_utils::IsVoiceTrack(next->T.Filename.isEmpty() ? next->FN : next->T.Filename, &next->T)) break;
        TPlaybackEngine* e = player->GetMainStream();
        if (!e) break;
        ShowIntroCountdown(qint64(e->GetTimeMark(tmOutro)) - e->GetTimeMark(tmMix) + next->T.Intro - next->GetTrackStartPos());
        MarkIntroCaptured();
        break;
    }
    case plnCurrentPlaylistChange:
        if (prof) SetActiveTab2(prof->LastPlaylistTabIndex);
        break;
    case plnTrackEnd:
        if (player && player->Options()) {
            THvButton* b = FForm->Button("btBreak");
            // The player's option decides and the button follows it; the comparison leaves a
            // button alone that already agrees.
            if (b->Down() != player->Options()->Break()) b->SetDown(player->Options()->Break());
        }
        break;
    case plnBreak: {
        // Only while the next track comes from the playing list.
        TPlaylist* list = player ? player->GetCurrentPlaylistP() : nullptr;
        if (!list || (player->NextPlaylist() && player->NextPlaylist() != list)) break;
        // The row after the last started track. When that was the last row, the index equals
        // Count, the test below fails and the selection stays.
        const qint32 idx = player->LastStarted().Index + 1;
        IPlaylistFrame* frame = PlayingFrame(ASender);
        if (idx >= 0 && idx < list->Count() && frame) {
            frame->ClearSelection();
            frame->SelectRow(idx, true);
        }
        break;
    }
    case plnStreamInfoUpdate:
        // The marks are read from the stream, so new stream information makes the old ones stale.
        UpdateNowPlayingBarMarks();
        break;
    case plnDurationLimit:
        break;
    }
}

void TOnAir::UpdatePlayingTitle(bool AOnlyBar) {
    TPlaylistItem* item = CurrentItem();
    // With no current item the old title stays; emptying the display is the work of
    // ClearPlayingDisplay.
    if (!item) return;
    const TProfile* prof = FForm->Profile();
    QString title = item->TrackTitle;
    if (prof && prof->NowPlayingBarTrackTitle != 0) {
        const QString manual = dm_player::ManualCastTitle();
        // First title that is not empty wins: manual, then broadcast, then track title. With a
        // profile setting of 0, or no profile, the track title is used even if the others are
        // filled.
        title = !manual.isEmpty() ? manual : !item->BroadcastTitle.isEmpty() ? item->BroadcastTitle : item->TrackTitle;
    }
    if (AOnlyBar) {
        NPBar->SetTitle(title);
        NPBar->SetHint(title + QStringLiteral(" \r\n\r\n") + com_settings::LangStrings[46]);
    } else {
        SetPlayingTitle(title);
    }
}

// Passes one title to the DSP manager, the bar, the caption and the tray. ClearPlayingDisplay also
// uses it, with the text for an idle player, so nothing here may assume that a track is playing.
void TOnAir::SetPlayingTitle(const QString& ATitle) {
    for (TDSPManager* m : cv_dspmanager::Managers())
        if (m->Name() == QLatin1String("Main")) m->SetSongTitle(ATitle);
    lbLastPlayed->SetTitle(cv_playedhistory::GetLastPlayedTitle(false));
    lbLastPlayed->SetHint(cv_playedhistory::GetRecentTracksText(4));
    // The samples belong to the previous track and would otherwise be drawn under the new title.
    NPBar->WF.clear();
    NPBar->InvalidateWaveform();
    NPBar->SetTitle(ATitle);
    NPBar->SetHint(ATitle + QStringLiteral(" \r\n\r\n") + com_settings::LangStrings[46]);
    const TSystemIni* sys = com_settings::SystemIni();
    NPBar->WaveformKind = sys && sys->WaveformPaintAlgo != 0 ? wkAvg : wkMax;
    // Returns without a change when there is no main stream or no matching item.
    UpdateNowPlayingBarMarks();
    if (const TPlayerIni* p = com_settings::PlayerIni(); p && p->ShowNowplayingInTitle) {
        FForm->FormCaptionData.Nowplaying = ATitle;
        FForm->UpdateFormCaption();
    }
    // Reads the title back from the bar, so it must come after SetTitle above.
    if (TdmPlayer* dm = dm_player::Module()) dm->UpdateTrayHint(NPBar->Title());
}

void TOnAir::ClearPlayingDisplay() {
    const TPlayerIni* p = com_settings::PlayerIni();
    const QString empty = p ? p->StrNowPlayingEmpty : QString();
    SetPlayingTitle(empty);
    // Must follow SetPlayingTitle, which fills the same label with the argument false.
    lbLastPlayed->SetTitle(cv_playedhistory::GetLastPlayedTitle(true));
    NPBar->Clear();
    // While a relay is active the cast title is left alone. The option suppresses the idle title
    // too; without player settings it is sent as an empty text.
    if (!cv_relay::IsRelayActive() && !(p && p->DoNotSendEmptyTitleWhenStopped)) cv_cast::SetCastTitle(empty, nullptr);
    // An entry with just the idle text in Filename, so that the export replaces the last track's
    // data.
    TPlaylistEntry none;
    none.Filename = empty;
    cv_export::ExportNowPlaying(none, nullptr, nullptr, true);
}

void TOnAir::UpdateNowPlayingBarMarks() {
    TPlayback* player = dm_player::MainPlayback();
    TPlaybackEngine* e = player ? player->GetMainStream() : nullptr;
    if (!e) return;
    const TPlaylistItem* item = CurrentItem();
    if (!item) {
        const TPlaylistItem* last = player->LastStarted().Item.get();
        // When the list has no current track, the last started one serves, but only if its file is
        // the one the main stream plays. Otherwise the intro and outro of one track would be drawn
        // over another.
        if (last && (last->T.Filename.isEmpty() ? last->FN : last->T.Filename) == e->FN()) item = last;
    }
    if (!item) return;
    const qint32 silence = e->GetTimeMark(tmEndSilence);
    // The bar ends at the cue-out, not at the end of the file; NPBarMouseUp converts clicks with
    // this length.
    NPBar->SetLen(e->GetTimeMark(tmCueOut));
    // Moved back by the silence and kept from going negative: mix 180000 with silence 3000 gives
    // 177000, and an unset mix of 0 gives 0 instead of -3000.
    NPBar->MixPoint = std::max(0, e->GetTimeMark(tmMix) - silence);
    NPBar->FadeOut = std::max(0, e->GetTimeMark(tmFadeOut) - silence);
    NPBar->Intro = item->T.Intro;
    // Below 1 means that no outro is set, and it must stay 0 rather than become a negative mark.
    NPBar->Outro = item->T.Outro < 1 ? 0 : item->T.Outro - silence;
    NPBar->VOPos = e->VOPos();
    NPBar->VOLen = e->VOLen();
    NPBar->InvalidateWaveform();
    NPBar->update();
}

// Zero or less hides the countdown, 1 to 500 ms changes nothing, and more than 500 ms starts it.
// The hiding comes before the view style test, so it works in every style, while the start needs
// view style 0 or no profile.
void TOnAir::ShowIntroCountdown(qint64 AIntroMs) {
    if (AIntroMs <= 0) {
        pbIntro->SetMax(1);
        lbIntro->hide();
        pbIntro->hide();
    }
    const TProfile* prof = FForm->Profile();
    if ((prof && prof->NowPlayingViewStyle != 0) || AIntroMs <= 500) return;
    pbIntro->SetMax(AIntroMs);
    // The bar runs from its position up to Max, so the time left is Max minus Pos.
    pbIntro->GotoMax();
    lbIntro->show();
    pbIntro->show();
}

void TOnAir::pbIntroPosChange() {
    // The end of the run: the intro is over, and the capture is released so that the next track
    // can start its own countdown.
    if (pbIntro->Pos() >= pbIntro->Max()) {
        lbIntro->hide();
        pbIntro->hide();
        pbIntro->SetMax(1);
        ResetIntroCaptured();
        return;
    }
    TPlayback* player = dm_player::MainPlayback();
    // The text changes only during play, so a pause keeps the last figure. Max 10000 and Pos 2500
    // show 7.5.
    if (player && player->GetPlaybackState() == psPlay)
        lbIntro->setText(QLocale().toString((pbIntro->Max() - pbIntro->Pos()) / 1000.0, 'f', 1));
}

// ---- Now-playing bar ------------------------------------------------------------------------------

void TOnAir::NPBarClick() {
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->ScrollToTrack(tscCurrent, true, true);
}

void TOnAir::NPBarEnter() {
    TPlayback* player = dm_player::MainPlayback();
    if (!IsPlayingOrPaused(player)) {
        // Removes the remaining time left from an earlier visit of the mouse.
        NPBar->SetAdditionalTitle(QString());
        return;
    }
    TPlaybackEngine* e = player->GetMainStream();
    // Milliseconds left, worked out when the mouse enters. 125000 gives 2 minutes, and 125 - 120 =
    // 5 seconds.
    const qint64 r = player->GetPlaybackEndPos() - (e ? e->GetPlaybackPos() : 0);
    NPBar->SetAdditionalTitle(QStringLiteral("Remaining: %1 minutes %2 seconds. %3 listeners")
                                  .arg(r / 60000)
                                  .arg(r / 1000 - (r / 60000) * 60)
                                  .arg(broadcast_stats::GetListeners()));
}

// The right button moves the playback position and the middle one changes the bar's picture. Both
// need the profile's CanChangeTrackPos; other buttons do nothing here.
void TOnAir::NPBarMouseUp(Qt::MouseButton AButton, int X) {
    const TProfile* prof = FForm->Profile();
    if (!prof || !prof->CanChangeTrackPos) return;
    TPlayback* player = dm_player::MainPlayback();
    if (AButton == Qt::RightButton) {
        // The state is tested before the permission, so an idle player never leads to a permission
        // check. It also rules out a null player, and the width test prevents a division by zero
        // below.
        if (!IsPlayingOrPaused(player) || !UAC::HasPerm(ucPlayback, true) || NPBar->width() <= 0) return;
        // Scales the column to time: length 200000, width 800 and X 300 give 75000 ms.
        qint64 p = qint64(double(NPBar->GetLen()) * X / NPBar->width());
        // The truncated time can map back to the column left of the click: it is taken into
        // the clicked column, so a click on the current column keeps the stored position.
        while (NPBar->XOf(p) < X && p < NPBar->GetLen()) ++p;
        NPBar->SetPos(p);
        TPlaybackEngine* e = player->GetMainStream();
        // Read before the jump, since the countdown below is shifted by the distance between the
        // old and the new position.
        const qint64 old = e ? e->GetPlaybackPos() : 0;
        // The position is read back from the bar, so that the player goes exactly where the bar
        // stands.
        const qint64 q = NPBar->Pos();
        player->SetPlaybackPos(qint32(q));
        player->UpdateStartTime(nullptr, -1, false);
        if (!pbIntro->isHidden()) {
            // The time left, less the distance jumped. With Max 10000 and Pos 4000, a jump 2500
            // ahead leaves 3500 and a jump 2500 back gives 8500.
            const qint64 max = pbIntro->Max() - pbIntro->Pos() - (q - old);
            // A jump past the intro leaves nothing to count down.
            if (max <= 0) ShowIntroCountdown(0);
            else {
                pbIntro->SetMax(max);
                pbIntro->GotoMax();
            }
        }
    } else if (AButton == Qt::MiddleButton) {
        // Cycles none, waveform, spectrum, none; a mode outside these three also leads to none.
        TNPVisMode mode = NPBar->VisMode() == visNone ? visWave : NPBar->VisMode() == visWave ? visSpectrum : visNone;
        NPBar->SetVisMode(mode);
        // In the other modes plnAfterPlay reads no waveform, so it has to be fetched now for the
        // running track.
        if (mode == visWave)
            if (TPlaylistItem* item = CurrentItem())
                thrd_waveform::StartWaveformThread(item->T.Filename.isEmpty() ? item->FN : item->T.Filename, NPBar);
        if (TPlayerIni* p = com_settings::PlayerIni()) p->NowPlayingVis = mode;
    }
}

// ---- Broadcasting, cast title, relay ---------------------------------------------------------------

void TOnAir::tbBroadcastOnClick() {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    // The decision rests on bEnableBroadcast and not on the button, which the click may already
    // have flipped. A refused permission or a "no" falls through to the end, where the button is
    // set back.
    if (UAC::HasPerm(ucBroadcast, true)) {
        if (p->bEnableBroadcast) {
            if (!p->BroadcastOffConfirm ||
                hv_utils::MyMessageBox(com_settings::LangStrings[63], QStringLiteral("Broadcast"), 36) == ui::IDYES) {
                BroadcastOff();
                // BroadcastOff has already set the button and the status line.
                return;
            }
        } else if (!p->BroadcastOnConfirm ||
                   hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Broadcast"), 36) == ui::IDYES) {
            p->bEnableBroadcast = true;
            broadcast_main::StopReconnectTimer(-1);
            // Held while the outputs are started and released at the end of this block, before the
            // button is updated.
            TBroadcastLock lock;
            // Only outputs without an encoder are started; one that is already running is left
            // undisturbed.
            for (int i = 0; i < p->BOutputs()->Count(); ++i)
                if (p->BOutputs()->GetItem(i)->hEncoder == 0) broadcast_main::StartOutput(i);
        }
    }
    // The button shows the state, whatever the click did.
    QSignalBlocker block(FForm->tbBroadcastOn());
    FForm->tbBroadcastOn()->setChecked(p->bEnableBroadcast);
    UpdateStatusInfo();
}

// Asks neither for permission nor for confirmation; tbBroadcastOnClick does both before it calls
// this.
void TOnAir::BroadcastOff() {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    // Cleared before the outputs are stopped, so code that looks at the flag meanwhile already
    // finds broadcasting off.
    p->bEnableBroadcast = false;
    cv_report::AddReport(QStringLiteral("Broadcasting turned off"), rtSystem);
    {
        // The inner block releases the lock before the button and the status are updated.
        TBroadcastLock lock;
        for (int i = 0; i < p->BOutputs()->Count(); ++i) broadcast_main::StopOutput(i);
    }
    dm_player::SetStartOnConnectPending(true);
    QSignalBlocker block(FForm->tbBroadcastOn());
    FForm->tbBroadcastOn()->setChecked(false);
    UpdateStatusInfo();
}

void TOnAir::Setcasttitle1Click() {
    QString title = broadcast_main::GetCastTitle();
    // The dialog starts with the current title and edits it in place. Without an installed query
    // function the result is the same as a cancel. An empty title that was confirmed is passed on.
    const bool ok = MyInputQuery ? MyInputQuery(QStringLiteral("Set cast title"), QString(), title) : false;
    if (ok) dm_player::DoSetCastTitle(title);
}

// Polls the relay state every 200 ms; an empty text means that there is nothing to show and hides
// the strip.
void TOnAir::tmrRelayStatusTimer() {
    const QString s = cv_relay::GetRelayStatusText();
    // Setting the text only on a change spares the label a needless update five times a second.
    if (lbRelayStatus->text() != s) lbRelayStatus->setText(s);
    lbRelayStatus->setVisible(!s.isEmpty());
    if (!s.isEmpty()) {
        // Repeated on each tick with a text, so that the strip follows the panel's width after a
        // resize; raise keeps it above its sibling widgets.
        lbRelayStatus->setGeometry(0, 0, pnNowPlaying->width(), lbRelayStatus->sizeHint().height());
        lbRelayStatus->raise();
    }
}

void TOnAir::Stoprelaying1Click() { cv_relay::StopRelay(true); }

// The title goes into the tool tip because the label's text belongs to the timer, which would
// overwrite it at its next tick.
void TOnAir::UpdateRelayTitle(const QString& ANewTitle) { lbRelayStatus->setToolTip(ANewTitle); }

} // namespace plmain
