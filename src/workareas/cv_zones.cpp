// The zone handler: the tab menus' commands on the right-clicked tab of the selected zone.
#include "cv_zones.h"

#include "HvCartPanel.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_uac.h"
#include "fr_cartmachine.h"
#include "frames_services.h"
#include "frm_resizecart.h"
#include "ui_service.h"
#include "workareas_host.h"

#include <QDir>
#include <QFileInfo>

namespace cv_zones {

// Gives nullptr for a missing profile or an unknown zone, where UpdateTabVars raises an error.
// ZoneCartSet and ZoneTabIndex use the same zone numbers.
TPlaylistTabs* ZoneTabs(TProfile* AProfile, int AZone) {
    if (!AProfile) return nullptr;
    switch (AZone) {
    case 0: return AProfile->Zone2Tabs();
    case 1: return AProfile->Zone3Tabs();
    case 2: return AProfile->ZoneDTabs();
    case 3: return AProfile->ZoneLTabs();
    default: return nullptr;
    }
}

TCartPanelSet* ZoneCartSet(TProfile* AProfile, int AZone) {
    if (!AProfile) return nullptr;
    switch (AZone) {
    case 0: return AProfile->CartPanelSetZ2();
    case 1: return AProfile->CartPanelSetZ3();
    case 2: return AProfile->CartPanelSetZD();
    case 3: return AProfile->CartPanelSetZL();
    default: return nullptr;
    }
}

// The address of the profile's own field, so the caller can read and store the index; it holds
// only as long as the profile lives.
int* ZoneTabIndex(TProfile* AProfile, int AZone) {
    if (!AProfile) return nullptr;
    switch (AZone) {
    case 0: return &AProfile->Zone2TabIndex;
    case 1: return &AProfile->Zone3TabIndex;
    case 2: return &AProfile->ZoneDTabIndex;
    case 3: return &AProfile->LeftTabIdx;
    default: return nullptr;
    }
}

} // namespace cv_zones

using namespace cv_zones;

namespace {

// The offset between page and strip indexes: with four fixed tabs, page 0 is strip entry 4.
int Fixed(const TrkSmartTabs* AStrip) { return AStrip ? AStrip->FixedTabs() : 0; }

// Shows page AIdx and marks its strip entry without a second page change.
void ShowPage(TrkSmartTabs* AStrip, THvPageControl2* APages, int AIdx) {
    if (!APages) return;
    APages->SetPageIndex(AIdx);
    if (!AStrip) return;
    const int tab = Fixed(AStrip) + AIdx;
    // Skipped when the tab is already active, so that no skip is requested without a change to use
    // it on.
    if (tab >= 0 && tab < AStrip->count() && AStrip->ActiveTab() != tab) {
        AStrip->SkipNextChange();
        AStrip->SetActiveTab(tab);
    }
}

} // namespace

TZoneHandler& ZoneHandler() {
    static TZoneHandler handler;
    return handler;
}

void TZoneHandler::RegisterZone(int AZone, TrkSmartTabs* AStrip, THvPageControl2* APages) {
    if (AZone < 0 || AZone >= kZoneCount) throw EZoneError("Invalid zone index.");
    FStrips[AZone] = AStrip;
    FPages[AZone] = APages;
    // The selected zone's pointers follow at once, so the commands do not keep the former strip.
    // FZone starts at -1, so nothing matches before the first UpdateTabVars.
    if (AZone == FZone) {
        TabCtrl = AStrip;
        PageCtrl = APages;
    }
}

TrkSmartTabs* TZoneHandler::ZoneStrip(int AZone) const {
    // The QPointer gives nullptr once the strip has been destroyed.
    return AZone >= 0 && AZone < kZoneCount ? FStrips[AZone].data() : nullptr;
}

THvPageControl2* TZoneHandler::ZonePages(int AZone) const {
    return AZone >= 0 && AZone < kZoneCount ? FPages[AZone].data() : nullptr;
}

TProfile* TZoneHandler::CurrentProfile() const { return Profile ? Profile() : com_settings::CurrentProfile(); }

void TZoneHandler::UpdateTabVars(int I) {
    // Checked before anything is assigned, so a bad index leaves the selection as it was.
    if (I < 0 || I >= kZoneCount) throw EZoneError("Invalid zone index.");
    FZone = I;
    TabCtrl = FStrips[I];
    PageCtrl = FPages[I];
    // Taken once, here: after a change of profile, UpdateTabVars must run again before Tabs refers
    // to the new collection.
    Tabs = ZoneTabs(CurrentProfile(), I);
}

int TZoneHandler::GetTabIdx() const { return TabCtrl ? TabCtrl->RightClickTabIdx() : -1; }

// With four fixed tabs, strip index 6 is page 2; a fixed tab, or no clicked tab, gives a negative
// number.
int TZoneHandler::GetPageIdx() const { return GetTabIdx() - Fixed(TabCtrl); }

bool TZoneHandler::ValidTab() const {
    if (!TabCtrl || !Tabs || !PageCtrl) return false;
    const int tab = GetTabIdx(), page = GetPageIdx();
    // All three counts are checked because the placeholder entry of an empty zone is in the strip
    // but has no item.
    return tab >= 0 && tab < TabCtrl->count() && page >= 0 && page < Tabs->Count() && page < PageCtrl->PageCount();
}

TCartPanel* TZoneHandler::GetCP() const {
    if (!PageCtrl) return nullptr;
    // The page index is not checked here; ValidCartTab runs ValidTab first. A frame of another
    // kind fails the cast and gives nullptr.
    auto* frame = PageFrameAs<TCartMachineFr>(PageCtrl->GetPage(GetPageIdx()));
    return frame ? frame->CP() : nullptr;
}

bool TZoneHandler::ValidCartTab() const {
    return ValidTab() && Tabs->GetItem(GetPageIdx())->TabType == ttCART && GetCP();
}

void TZoneHandler::CmdAddTab(int InTabType) {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    if (!Tabs || !TabCtrl || !PageCtrl) return;
    IWorkAreasHost& host = workareas::Host();
    // A suggestion the dialog can overwrite: a playlist tab added to three tabs is offered as PL3.
    QString caption = TabTypeCode(InTabType) + QString::number(Tabs->Count());
    const auto& query = frames_services::Services().MyInputQuery;
    if (query && query(QStringLiteral("New tab"), QStringLiteral("Enter name"), caption)) {
        // The item is added and filled first, because AddTabPage finds it by its index.
        TPlaylistTab* t = Tabs->Add();
        t->Caption = caption;
        t->TabType = InTabType;
        AddTabPage(Tabs, TabCtrl, PageCtrl, t->Index(), host.FinishInitDone(), false);
        host.UpdateInterfaceFromProfile(true);
        ShowPage(TabCtrl, PageCtrl, t->Index());
    }
    // Runs after a cancelled dialog as well.
    host.LoadButtonStyles(false);
}

void TZoneHandler::CmdDelete() {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    if (!ValidTab()) return;
    if (ui::service().messageBox(com_settings::LangStrings[31], QStringLiteral("Delete tab"),
                                 ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // Taken before the removals, as both indexes are read from the strip, which is about to
    // change.
    const int tab = GetTabIdx(), page = GetPageIdx(), fixed = Fixed(TabCtrl);
    int show = 0;
    // Looks for the first other playlist tab to show afterwards; without one, page 0 stays chosen.
    for (int i = 0; i < Tabs->Count(); ++i)
        if (i != page && Tabs->GetItem(i)->TabType == ttPL) {
            show = i;
            break;
        }
    // Page, strip entry and item go together, so that the same index keeps meaning the same tab in
    // all three.
    PageCtrl->DeleteTab(page);
    TabCtrl->removeTab(tab);
    Tabs->Delete(page);
    // Items behind the deleted one move down: with page 1 deleted, page 3 is now page 2.
    if (show > page) --show;
    // A zone with fixed tabs gets a new selection here only when its last page is gone: the last
    // fixed tab, index 3 of four.
    if (fixed == 0)
        ShowPage(TabCtrl, PageCtrl, show);
    else if (PageCtrl->PageCount() == 0)
        TabCtrl->SetActiveTab(fixed - 1);
    TabCtrl->update();
    // Puts back the empty placeholder entry of a zone without tabs.
    if (Tabs->Count() == 0 && fixed == 0) TabCtrl->addTab(QString());
}

void TZoneHandler::CmdRename() {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    if (!ValidTab()) return;
    QString caption = TabCtrl->tabText(GetTabIdx());
    const auto& query = frames_services::Services().MyInputQuery;
    if (!query || !query(QStringLiteral("Rename tab"), QStringLiteral("Enter name"), caption)) return;
    // The caption is kept twice, in the strip for display and in the item for the profile.
    TabCtrl->setTabText(GetTabIdx(), caption);
    Tabs->GetItem(GetPageIdx())->Caption = caption;
    TabCtrl->update();
}

void TZoneHandler::SetColor(bool AFont, bool AReset) {
    if (!UAC::HasPerm(ucAddDelTabs, true)) return;
    if (!Tabs || !TabCtrl) return;
    const int page = GetPageIdx();
    if (page < 0 || page >= Tabs->Count()) return;
    TPlaylistTab* t = Tabs->GetItem(page);
    // A reference into the tab item, so assigning to it changes the stored colour directly.
    TColor& target = AFont ? t->FontColor : t->Color;
    if (AReset) {
        target = clNone;
    } else {
        TProfile* prof = CurrentProfile();
        // clNone is no colour the dialog could start with, so black stands in for the font and
        // white for the background.
        qint32 c = target == clNone ? (AFont ? 0 : 0xFFFFFF) : qint32(target);
        QStringList custom = prof ? prof->CustomColors : QStringList();
        // The dialog works on copies; cancelling leaves the tab's colour and the profile's custom
        // colours alone.
        if (!ui::service().colorDialog(c, custom)) return;
        target = TColor(c);
        if (prof) prof->CustomColors = custom;
    }
    TabCtrl->update();
}

void TZoneHandler::CmdSetBgColor() { SetColor(false, false); }
void TZoneHandler::CmdSetFontColor() { SetColor(true, false); }
void TZoneHandler::CmdResetBgColor() { SetColor(false, true); }
void TZoneHandler::CmdResetFontColor() { SetColor(true, true); }

void cv_zones::LoadOrSaveCartWall(TProfile* AProfile, TCartPanel* ACP, bool ASave) {
    TProfile* prof = AProfile;
    ui::FileDialogRequest req;
    req.mode = ASave ? ui::FileDialogRequest::Save : ui::FileDialogRequest::Open;
    req.filter = QStringLiteral("Cart wall (*.cart)|*.cart");
    req.defaultExt = QStringLiteral("cart");
    req.folder = prof ? prof->GetCartWallSaveDir() : QString();
    QStringList files;
    if (!ui::service().fileDialog(req, files) || files.isEmpty()) return;
    const QFileInfo chosen(files.first());
    // Only the last extension is replaced: "wall.v2.txt" becomes "wall.v2.cart", and "wall"
    // becomes "wall.cart".
    const QString fn = QDir(chosen.path()).filePath(chosen.completeBaseName() + QStringLiteral(".cart"));
    if (ACP) {
        try {
            if (ASave)
                HvCartPanel::SaveCartWall(fn, ACP);
            else
                HvCartPanel::LoadCartWall(fn, ACP);
        } catch (const std::exception& e) {
            ui::service().messageBox(QString::fromUtf8(e.what()), QString(), ui::MB_OK | ui::MB_ICONERROR);
        }
    }
    // Reached after a failed load or save too, so the next dialog still starts in the folder
    // chosen last.
    if (prof) prof->CartWallSaveDir = chosen.path();
}

void TZoneHandler::LoadOrSaveCartWall(bool ASave) {
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function.
    cv_zones::LoadOrSaveCartWall(CurrentProfile(), ValidCartTab() ? GetCP() : nullptr, ASave);
}

void TZoneHandler::CmdLoad() { LoadOrSaveCartWall(false); }
void TZoneHandler::CmdSave() { LoadOrSaveCartWall(true); }

void TZoneHandler::CmdGridResize() {
    // ValidCartTab has already found a panel, so GetCP() is not nullptr here or in the two
    // commands below.
    if (ValidCartTab()) frm_resizecart::ChangeCartGrid(GetCP());
}

void TZoneHandler::CmdHotKeyModifier(int M) {
    if (ValidCartTab()) GetCP()->SetHotKeyBase(M);
}

void TZoneHandler::CmdOneCartAtTime(bool B) {
    if (ValidCartTab()) GetCP()->OneAtATime = B;
}

void TZoneHandler::MoveTab(THvPageControl2* P, TPlaylistTabs* Z, int AFrom, int ATo) {
    if (!P || !Z) return;
    const int n = Z->Count();
    // Differing counts mean that pages and items no longer match by index, so nothing is moved.
    if (AFrom < 0 || AFrom >= n || ATo < 0 || ATo >= n || P->PageCount() != n) return;
    // Items and pages must move by the same pair of indexes. The strip is not passed in, so its
    // entry is left to the caller.
    Z->Move(AFrom, ATo);
    P->Pages.move(AFrom, ATo);
    P->SetPageIndex(ATo);
}
