// The playlist tabs of the main window: what follows a change of page (the playing playlist
// when there is none yet, the frame's view options, statistics and "Move to" / "Copy to"
// submenus, the track-information panel, the status), and the strip's add button, tab menu,
// colours, fonts, hints and moves, kept in step with the pages and the profile's tab list.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvPageControl.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "HvVirtualTrees.h"
#include "audio_playback_queue.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "cv_zones.h"
#include "fr_playlist.h"
#include "frames_services.h"
#include "plmain_core.h"
#include "rkSmartTabs.h"
#include "ui_service.h"
#include "frm_prelisten.h"

#include <QMenu>
#include <QTabBar>
#include <tuple>

// The pages lead and the strip follows: a change of page runs pcPlaylistChange, which then selects
// the matching tab. SetUpTabStrip also builds the tab menu that SetUpTabMenuCartItems extends
// later.
void TForm1::SetUpTabCommands() {
    ui->pcPlaylist->OnChange = [this](QObject*) { pcPlaylistChange(); };
    SetUpTabStrip();
}

// A page that is no playlist frame leaves f null: the playlist part is skipped and the information
// panel hidden, but track info, status and the strip are still brought up to date.
void TForm1::pcPlaylistChange() {
    if (!ui->pcPlaylist->ActivePage()) return;
    const qint32 idx = ui->pcPlaylist->ActivePageIndex();
    auto* f = dynamic_cast<TPlaylistFr*>(PageFrame(idx));
    const TProfile* p = Profile();
    TPlaybackControl* c = dm_player::PlaybackControl();
    if (f && p) {
        TPlayback* player = dm_player::MainPlayback();
        // The shown page becomes the playing playlist only while the player has none, and only if
        // playback works on this window's pages. Otherwise, browsing the tabs leaves playback on
        // its list.
        if (c && player && !player->GetCurrentPlaylistP() && c->PageControl() == this) c->SetCurPlaylistIdx(idx);
        f->Playlist()->SetInfoLoadStateNeedUpdate(false);
        f->SetShowNonExistent(p->ShowNonexistent);
        f->SetShowDuplicates(p->ShowDuplicates);
        if (c && c->PageControl() == this) {
            c->ResetStatsData();
            c->UpdatePlaylistStats();
        }
        RebuildMoveToMenus(f);
    }
    ui->pnFileInfo->setVisible(f && p && p->ShowInformation);
    RefreshTrackInfo(false);
    UpdateStatusInfo();
    // Has to come right before SetActiveTab: the page has already changed, so the strip's own
    // change must not be handled as another one.
    ui->rkSmartTabs1->SkipNextChange();
    ui->rkSmartTabs1->SetActiveTab(idx);
}

// ---- The strip of the playlist tabs ---------------------------------------------------------------

namespace {

// Red goes into the lowest byte and blue into the third, so red 255, green 128, blue 0 gives
// 0x0080FF. Alpha is dropped.
TColor TColorFrom(const QColor& AColor) {
    return TColor(quint32(AColor.red()) | (quint32(AColor.green()) << 8) | (quint32(AColor.blue()) << 16));
}
// The reverse of TColorFrom. Bits above the third byte are ignored, so clNone has to be sorted out
// before the call, as SetTabColor does.
QColor QColorFrom(TColor AColor) {
    return QColor(int(AColor & 0xFF), int((AColor >> 8) & 0xFF), int((AColor >> 16) & 0xFF));
}

} // namespace

// The callbacks ask for Profile() when they run and do not keep a pointer, so they work while no
// profile is loaded and after it is replaced.
void TForm1::SetUpTabStrip() {
    TrkSmartTabs* strip = ui->rkSmartTabs1;
    strip->SetShowAddButton(true);
    strip->SetAllowTabMove(true);
    cv_zones::HookTabColors(strip, [this]() -> TPlaylistTabs* { return Profile() ? Profile()->PlaylistTabs() : nullptr; });
    strip->OnGetTabFont = [this](int AIdx, QFont& AFont) {
        const TProfile* p = Profile();
        // The strip and the profile's tab list are separate, so an index from the strip is checked
        // against the list before use.
        if (!p || AIdx < 0 || AIdx >= p->PlaylistTabs()->Count()) return;
        const TPlaylistTab* t = p->PlaylistTabs()->GetItem(AIdx);
        // Type 0 is the tag of the "Playlist" entry in the add menu below. Only such tabs turn
        // italic, and only while non-playable.
        AFont.setItalic(t->TabType == 0 && t->NonPlayable);
    };
    strip->OnHint = [strip](int AIdx, QString& AHint) { AHint = cv_zones::TabHint(strip, AIdx); };
    BindTabStripDragOver(strip);
    connect(strip, &TrkSmartTabs::AddClick, this, [this] { HvButton13Click(); });
    connect(strip, &TrkSmartTabs::TabMove, this, [this](int AFrom, int ATo) { rkSmartTabs1TabMove(AFrom, ATo); });

    // The tab menu (which items show for the right-clicked tab is prepared when it opens).
    FpmPlaylistControl = new QMenu(this);
    FpmPlaylistControl->setObjectName(QStringLiteral("pmPlaylistControl"));
    auto item = [this](QMenu* AMenu, const char* AName, const QString& ACaption, void (TForm1::*AHandler)(),
                       bool ACheckable = false) {
        QAction* a = AMenu->addAction(ACaption);
        a->setObjectName(QLatin1String(AName));
        a->setCheckable(ACheckable);
        // Connected to triggered, which setChecked does not emit, so fPopup can set the marks
        // without running the handlers.
        connect(a, &QAction::triggered, this, [this, AHandler] { (this->*AHandler)(); });
        return a;
    };
    QMenu* m = FpmPlaylistControl;
    item(m, "Rename1", QStringLiteral("Rename..."), &TForm1::Rename1Click);
    item(m, "Delete2", QStringLiteral("Delete"), &TForm1::Delete2Click);
    QMenu* bg = m->addMenu(QStringLiteral("Background Color"));
    // The submenu's caption and name sit on its menuAction, the QAction that TabMenuItem can find.
    bg->menuAction()->setObjectName(QStringLiteral("BackgroundColor1"));
    item(bg, "Default1", QStringLiteral("Default"), &TForm1::Default1Click);
    item(bg, "Custom1", QStringLiteral("Custom..."), &TForm1::Custom1Click);
    QMenu* fg = m->addMenu(QStringLiteral("Font Color"));
    fg->menuAction()->setObjectName(QStringLiteral("FontColor1"));
    item(fg, "Default2", QStringLiteral("Default"), &TForm1::Default2Click);
    item(fg, "Custom2", QStringLiteral("Custom..."), &TForm1::Custom2Click);
    m->addSeparator();
    item(m, "cbDelPlayedTracks", QStringLiteral("Delete played tracks from the playlist"), &TForm1::cbDelPlayedTracksClick, true);
    item(m, "Showhourseparationmarkers1", QStringLiteral("Show hour separation markers"),
         &TForm1::Showhourseparationmarkers1Click, true);
    item(m, "Nonplayableplaylist1", QStringLiteral("Non-playable playlist"), &TForm1::Nonplayableplaylist1Click, true);
    item(m, "SetActiveplaylist1", QStringLiteral("Set Active playlist"), &TForm1::SetActiveplaylist1Click);
    strip->SetTabMenu(FpmPlaylistControl);

    FpmAddPlaylist = new QMenu(this);
    FpmAddPlaylist->setObjectName(QStringLiteral("pmAddPlaylist"));
    // The tag becomes the new tab's TabType, so its numbers must agree with the type checks
    // elsewhere, such as the 2 that Turnoff1Click expects for a cart machine.
    for (const auto& [name, caption, tag] : {std::tuple{"Addplaylistplayable1", "Playlist", 0},
                                             std::tuple{"Addcartmachine1", "Cart machine", 2},
                                             std::tuple{"Addwebbrowser1", "Web browser", 1}}) {
        QAction* a = FpmAddPlaylist->addAction(QLatin1String(caption));
        a->setObjectName(QLatin1String(name));
        a->setData(tag);
        // A plain copy, because before C++20 a lambda cannot capture a structured binding.
        const int type = tag;
        connect(a, &QAction::triggered, this, [this, type] { Addplaylistplayable1Click(type); });
    }
}

// Null before any valid right click, without a profile, or when the index lies outside either the
// strip or the profile's list. The tab handlers rely on this check and need no bounds test of
// their own.
TPlaylistTab* TForm1::RightClickedTab() const {
    const TProfile* p = Profile();
    const int idx = ui->rkSmartTabs1->RightClickTabIdx();
    if (!p || idx < 0 || idx >= ui->rkSmartTabs1->count() || idx >= p->PlaylistTabs()->Count()) return nullptr;
    return p->PlaylistTabs()->GetItem(idx);
}

// findChild searches recursively, so it also reaches the items of the two colour submenus. The
// hot-key submenu belongs to the window and not to this menu, so fPopup takes its menuAction
// directly.
QAction* TForm1::TabMenuItem(const char* AName) const {
    for (QMenu* m : {FpmPlaylistControl, FpmAddPlaylist})
        if (QAction* a = m ? m->findChild<QAction*>(QLatin1String(AName)) : nullptr) return a;
    return nullptr;
}

// Called after tabs are added, deleted or moved, since each of these can shift the playing list's
// index. The control works out its index anew first, and only then is it read for the mark. A
// window that is not the control's page owner leaves its mark alone.
void TForm1::SyncPlayingTabMark() {
    if (TPlaybackControl* c = dm_player::PlaybackControl(); c && c->PageControl() == this) {
        c->UpdateActiveListIdx();
        ui->rkSmartTabs1->SetActiveTab2(c->GetCurPlaylistIdx());
    }
}

void TForm1::HvButton13Click() {
    // The menu stays closed until the login step is done, and then needs the right to add and
    // delete tabs.
    if (!LoginStepDone || !UAC::HasPerm(ucAddDelTabs, true)) return;
    FpmAddPlaylist->popup(ui->rkSmartTabs1->mapToGlobal(ui->rkSmartTabs1->AddBtnPos()));
}

void TForm1::Addplaylistplayable1Click(int ATabType) {
    TProfile* p = Profile();
    if (!p) return;
    // The suggested name is the type code followed by the present number of tabs, so with three
    // tabs it ends in 3. The user may overwrite it.
    QString caption = cv_zones::TabTypeCode(ATabType) + QString::number(p->PlaylistTabs()->Count());
    if (frames_services::Services().MyInputQuery(QStringLiteral("New tab"), QStringLiteral("Enter name"), caption)) {
        TPlaylistTab* t = p->PlaylistTabs()->Add();
        t->Caption = caption;
        t->TabType = ATabType;
        // Taken before the page is created, so the old count is the index of the new last page:
        // with three pages the new one is 3.
        const qint32 idx = PageCount();
        // The page is built from the profile entry, so the entry needs its caption and type first.
        // Activation comes last, when page and strip both know the tab.
        CreatePlaylistTabPage(t->Index());
        UpdateInterfaceFromProfile(false);
        SetActivePageIndex(idx);
        TPlaybackControl* c = dm_player::PlaybackControl();
        TPlayback* player = dm_player::MainPlayback();
        if (c && player && player->GetCurrentPlaylistP()) {
            qint32 playing = -1;
            // Takes the column layout from the playing playlist's frame. The index written to
            // playing is not needed.
            if (auto* f = dynamic_cast<TPlaylistFr*>(c->GetPlaylistFrByPlaylist(player->GetCurrentPlaylistP(), playing)); f && f->FLV)
                SyncPlaylistColumns(f->FLV);
        }
    }
    SyncPlayingTabMark();
    plmain::RequestProfileSave();
}

void TForm1::Rename1Click() {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    if (TPlaylistTab* t = RightClickedTab()) {
        const int idx = ui->rkSmartTabs1->RightClickTabIdx();
        QString caption = ui->rkSmartTabs1->tabText(idx);
        if (frames_services::Services().MyInputQuery(QStringLiteral("Rename tab"), QStringLiteral("Enter name"), caption)) {
            // The name is kept twice: the strip's text is what shows now, the profile's caption is
            // what gets saved. Both must change together.
            ui->rkSmartTabs1->setTabText(idx, caption);
            t->Caption = caption;
            ui->rkSmartTabs1->update();
        }
    }
    plmain::RequestProfileSave();
}

// Refuses to delete the last playlist tab, asks before any other, moves playback off a playing
// list, and then removes the tab from the page frames, the page control, the strip and the
// profile.
void TForm1::Delete2Click() {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    frm_prelisten::ClosePrelistenWindow();
    TProfile* p = Profile();
    const int idx = ui->rkSmartTabs1->RightClickTabIdx();
    if (p && RightClickedTab()) {
        TPlaylistTabs* tabs = p->PlaylistTabs();
        int lists = 0;
        // Only playlist tabs are counted, so a cart wall or browser tab can be deleted even when
        // one playlist is left.
        for (int i = 0; i < tabs->Count(); ++i) lists += tabs->GetItem(i)->TabType == ttPL ? 1 : 0;
        if (tabs->GetItem(idx)->TabType == ttPL && lists <= 1) {
            (void)ui::service().messageBox(QStringLiteral("Can not delete last playlist page"), QStringLiteral("Error"),
                                           ui::MB_ICONERROR);
        } else if (ui::service().messageBox(com_settings::LangStrings[31], QStringLiteral("Delete tab"),
                                            ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES) {
            // The first other playlist tab takes over, both for playback and as the shown page. It
            // stays -1 when there is none.
            int other = -1;
            for (int i = 0; i < tabs->Count() && other < 0; ++i)
                if (i != idx && tabs->GetItem(i)->TabType == ttPL) other = i;
            TPlaybackControl* c = dm_player::PlaybackControl();
            TPlayback* player = dm_player::MainPlayback();
            IPlaylistFrame* gone = PageFrame(idx);
            // The player must let go of the playlist while its frame still exists. At this point
            // other still uses the old numbering, which is right because nothing has been removed
            // yet.
            if (gone && player && player->GetCurrentPlaylistP() == gone->Playlist()) {
                gone->Playlist()->SetCurrentTrack(nullptr);
                if (c) c->SetCurPlaylistIdx(other);
            }
            {
                // The four lists share one index and are out of step until the last removal, so
                // the strip sends no signals meanwhile. The frame pointer goes first, before its
                // page is deleted, and gone must not be used after this block.
                QSignalBlocker block(ui->rkSmartTabs1);
                FPageFrames.erase(FPageFrames.begin() + idx);
                ui->pcPlaylist->DeleteTab(idx);
                ui->rkSmartTabs1->removeTab(idx);
                tabs->Delete(idx);
            }
            // Tabs behind the deleted one move down by one: with 1 deleted, 3 becomes 2; with 3
            // deleted, 0 stays 0.
            if (other > idx) --other;
            SetActivePageIndex(other >= 0 ? other : 0);
            if (player && player->PlaybackQueue()) player->PlaybackQueue()->Cleanup();
        }
    }
    SyncPlayingTabMark();
    plmain::RequestProfileSave();
}

void TForm1::SetTabColor(bool AFont, bool AReset) {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    TPlaylistTab* t = RightClickedTab();
    TProfile* p = Profile();
    if (!t || !p) return;
    // A reference into the profile's tab, so assigning to target changes the stored colour at
    // once.
    TColor& target = AFont ? t->FontColor : t->Color;
    if (AReset) {
        // clNone stands for "no colour of its own"; the dialog branch below starts from white in
        // that case.
        target = clNone;
    } else {
        QColor color = target == clNone ? QColor(Qt::white) : QColorFrom(target);
        QStringList custom = p->CustomColors;
        // The dialog works on copies, so cancelling leaves both the tab's colour and the profile's
        // custom colours as they were.
        if (!ColorDialog1 || !ColorDialog1(color, custom)) return;
        target = TColorFrom(color);
        p->CustomColors = custom;
    }
    ui->rkSmartTabs1->update();
}

void TForm1::Default1Click() { SetTabColor(false, true); }
void TForm1::Default2Click() { SetTabColor(true, true); }
void TForm1::Custom1Click() { SetTabColor(false, false); }
void TForm1::Custom2Click() { SetTabColor(true, false); }

void TForm1::cbDelPlayedTracksClick() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    // The action has already toggled when this runs, so its check state is the wanted value.
    // SyncPlaylistOptions then passes the change on to the player module.
    if (TPlaylistTab* t = RightClickedTab()) t->QueueMode = TabMenuItem("cbDelPlayedTracks")->isChecked();
    if (TdmPlayer* dm = dm_player::Module()) dm->SyncPlaylistOptions();
    plmain::RequestProfileSave();
}

void TForm1::Showhourseparationmarkers1Click() {
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    // Stored in the tab first, because the sync that follows works after the profile has changed.
    if (TPlaylistTab* t = RightClickedTab()) t->HourMarkers = TabMenuItem("Showhourseparationmarkers1")->isChecked();
    if (TdmPlayer* dm = dm_player::Module()) dm->SyncPlaylistOptions();
    plmain::RequestProfileSave();
}

void TForm1::Nonplayableplaylist1Click() {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    TPlaylistTab* t = RightClickedTab();
    if (t && t->TabType == ttPL) {
        const bool on = TabMenuItem("Nonplayableplaylist1")->isChecked();
        IPlaylistFrame* f = PageFrame(ui->rkSmartTabs1->RightClickTabIdx());
        TPlayback* player = dm_player::MainPlayback();
        // The playing playlist cannot be made non-playable; switching the option off is always
        // allowed. After this return the item's mark is wrong only until the menu opens again,
        // when fPopup sets it from the tab.
        if (on && f && player && player->GetCurrentPlaylistP() == f->Playlist()) {
            (void)ui::service().messageBox(QStringLiteral("Unable to set \"non-playable\" for an active playlist."),
                                           QStringLiteral("Error"), ui::MB_ICONERROR);
            return;
        }
        t->NonPlayable = on;
        // Only switching on calls for a clean-up of the queue, and NonPlayable has to be set
        // before it runs.
        if (on && player && player->PlaybackQueue()) player->PlaybackQueue()->Cleanup();
        if (auto* shown = dynamic_cast<QWidget*>(ShownPlaylistFr())) shown->update();
        // The repaint makes the strip ask OnGetTabFont again, which turns the caption italic or
        // upright.
        ui->rkSmartTabs1->update();
    }
    plmain::RequestProfileSave();
}

// Changes which playlist plays, not which page is shown.
void TForm1::SetActiveplaylist1Click() {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    if (RightClickedTab())
        if (TPlaybackControl* c = dm_player::PlaybackControl()) c->SetCurPlaylistIdx(ui->rkSmartTabs1->RightClickTabIdx());
    plmain::RequestProfileSave();
}

void TForm1::rkSmartTabs1TabMove(int AFrom, int ATo) {
    TProfile* p = Profile();
    // FPageFrames sets the limits for both positions, as it is reordered by hand below.
    if (!p || AFrom < 0 || ATo < 0 || AFrom >= int(FPageFrames.size()) || ATo >= int(FPageFrames.size())) return;
    ZoneHandler().MoveTab(ui->pcPlaylist, p->PlaylistTabs(), AFrom, ATo);
    IPlaylistFrame* moved = FPageFrames[size_t(AFrom)];
    FPageFrames.erase(FPageFrames.begin() + AFrom);
    // ATo is the position after removal, so one rule serves both directions: A B C D moved from 0
    // to 2 gives B C A D, and from 3 to 1 gives A D B C. The same order must result in the pages
    // and the profile list.
    FPageFrames.insert(FPageFrames.begin() + ATo, moved);
    SyncPlayingTabMark();
    plmain::RequestProfileSave();
}
