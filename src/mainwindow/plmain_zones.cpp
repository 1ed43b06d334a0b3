/*
 * Connects the main window with its work zones, the notes window and the pre-listen window by
 * filling callback slots that other modules call. Installing stores the window in a file-wide
 * pointer, publishes a host object and sets the callbacks. The load callbacks look up the profile
 * when they run, so a change of profile needs no new install. The additional-zone window is made
 * on demand and kept in a second file-wide pointer. Uninstalling empties the callbacks before the
 * host goes.
 */
#include "plmain_zones.h"

#include "HvPageControl.h"
#include "com_settings_profile.h"
#include "cv_init.h"
#include "cv_zones.h"
#include "HvPosSave.h"
#include "frm_notes.h"
#include "frm_prelisten.h"
#include "frm_zone.h"
#include "plmain_settings.h"
#include "plmain.h"
#include "plmain_auxplayers.h"
#include "plmain_core.h"
#include "plmain_keys.h"
#include "workareas_host.h"

#include <QAction>
#include <QPointer>

#include <memory>

namespace plmain {

namespace {

// Answers the zones' questions out of the main window. FWindow turns null when the window is
// destroyed, so a late question then gets false, nullptr or no action instead of reaching a dead
// object.
class TWindowHost : public IWorkAreasHost {
public:
    explicit TWindowHost(TForm1* AWindow) : FWindow(AWindow) {}
    bool FinishInitDone() const override { return FWindow && FWindow->FinishInitDone; }
    void UpdateInterfaceFromProfile(bool AUpdateZoneFont) override {
        if (FWindow) FWindow->UpdateInterfaceFromProfile(AUpdateZoneFont);
    }
    void LoadButtonStyles(bool AAlignOnly) override {
        if (FWindow) FWindow->LoadButtonStyles(AAlignOnly);
    }
    void RequestProfileSave() override {
        if (FWindow) FWindow->RequestProfileSave();
    }
    void ShareKeys(QWidget* AWindow) override { plmain_keys::AddKeyWindow(AWindow); }
    QAction* AdditionalZoneItem() const override { return FWindow ? FWindow->Action("DZone") : nullptr; }
    // The additional-zone window follows the "Additional" item; the profile keeps the state.
    void UpdateAdditionalWZState() override {
        // A missing item counts as unchecked, so the zone window and the profile, where they
        // exist, both get false.
        QAction* item = AdditionalZoneItem();
        const bool show = item && item->isChecked();
        if (TZoneFrm* z = ZoneWindow()) z->ZoneShow(show);
        if (FWindow && FWindow->Profile()) FWindow->Profile()->WorkZoneD = show;
    }
    QWidget* MainWindow() const override { return FWindow; }
    QWidget* PlaylistArea() const override { return FWindow ? FWindow->pcPlaylist() : nullptr; }
    // The plmain:: qualifier picks the free function; without it the member would call itself
    // without end.
    void NewSchedulerEvent(const QString& AAction) override { plmain::NewSchedulerEvent(AAction); }

private:
    QPointer<TForm1> FWindow;
};

// Owned here, while workareas is given the raw pointer, so the host must be unset there before
// this is reset.
std::unique_ptr<TWindowHost> g_host;
QPointer<TZoneFrm> g_zoneWindow;
QPointer<TForm1> g_window;

// Maps a TZone to the zone handler's index: zone2 gives 0, zone3 gives 1 and zoneLeft gives 3, the
// number the left strip is registered under. A value outside the four cases falls to 0.
int ZoneIndex(TZone AZone) {
    switch (AZone) {
    case zone2: return 0;
    case zone3: return 1;
    case zoneAdditional: return TZoneFrm::kZone;
    case zoneLeft: return 3;
    }
    return 0;
}

TProfile* Prof() { return g_window ? g_window->Profile() : nullptr; }

// A state routine on one zone of the current profile.
std::function<void(TZone)> OnZone(void (*AStep)(TPlaylistTabs*, THvPageControl2*)) {
    // Only the step is captured. Profile and page control are looked up at each call, and the step
    // is skipped while either is missing.
    return [AStep](TZone AZone) {
        TProfile* p = Prof();
        const int z = ZoneIndex(AZone);
        if (THvPageControl2* pages = ZoneHandler().ZonePages(z); p && pages) AStep(cv_zones::ZoneTabs(p, z), pages);
    };
}

// The QPointer clears itself when the window is deleted, so a repeated call keeps a living window
// and makes a new one after a deletion.
void CreateZoneWindow() {
    if (!g_zoneWindow) g_zoneWindow = new TZoneFrm(g_window);
}

} // namespace

TZoneFrm* ZoneWindow() { return g_zoneWindow; }

// Pair this with UninstallWorkZones while the window still lives, because some callbacks below
// keep AWindow as a plain pointer.
void InstallWorkZones(TForm1* AWindow) {
    g_window = AWindow;
    g_host = std::make_unique<TWindowHost>(AWindow);
    workareas::SetWorkAreasHost(g_host.get());
    cv_init::SetZoneWindowCreator(&CreateZoneWindow);
    InstallAuxPlayerKeys(AWindow);
    // The notes window: bound to tracks and rows, its font, mode and position file from the
    // profile, toggled by "Notepad... (T)".
    TNotesWindowSeam& notes = NotesWindowSeam();
    // These callbacks ask GetNotesWindow at each call; a stored pointer would dangle once
    // FreeNotesWindow has run.
    notes.Bind = [](const QString& AFile) { frm_notes::GetNotesWindow()->SetTxFile(TNotesFrm::GetCommentFileName(AFile)); };
    notes.EditorFont = [] { return frm_notes::GetNotesWindow()->EditorFont(); };
    notes.SetEditorFont = [](const TFontDesc& F) { frm_notes::GetNotesWindow()->SetEditorFont(F); };
    notes.SimpleMode = [] { return frm_notes::GetNotesWindow()->SimpleMode; };
    notes.SetSimpleMode = [](bool A) { frm_notes::GetNotesWindow()->SetSimpleMode(A); };
    notes.SetPosFileName = [](const QString& F) { frm_notes::GetNotesWindow()->HvPosSave->IniFileName = F; };
    ToolWindows()[QStringLiteral("N49")] = [] {
        TNotesFrm* w = frm_notes::GetNotesWindow();
        if (w->isVisible()) w->close();
        else w->show();
    };
    // The pre-listen window mutes the playlist and the monitor output through the window.
    frm_prelisten::SetPrelistenMuteProcs([AWindow] { return AWindow->GetPrelistenMute(); },
                                         [AWindow] { return AWindow->GetPrelistenMuteMonitor(); },
                                         [AWindow] { AWindow->TogglePrelistenMute(); },
                                         [AWindow] { AWindow->TogglePrelistenMuteMonitor(); });
    TZoneSeams& s = ZoneSeams();
    // For zoneAdditional the window is made before its tabs are built, and Init runs after them.
    // Without a profile nothing is built and no window is made.
    s.BuildZone = [](TZone AZone, bool AInitialized) {
        TProfile* p = Prof();
        if (!p) return;
        if (AZone == zoneAdditional) CreateZoneWindow();
        cv_zones::BuildProfileZone(*p, ZoneIndex(AZone), AInitialized);
        if (AZone == zoneAdditional && g_zoneWindow) g_zoneWindow->Init();
    };
    s.LoadSearchState = OnZone(cv_zones::LoadSearchState);
    s.LoadAuxPlayers = OnZone(cv_zones::LoadAuxPlayers);
    s.LoadStatsState = OnZone(cv_zones::LoadStatsState);
    s.LoadSchedulerTabs = OnZone(cv_zones::LoadSchedulerState);
    s.LoadExplorerState = OnZone(cv_zones::LoadExplorerState);
    s.LoadWebPages = [](TZone AZone) {
        // The playlist area's web tabs come with the first zone.
        if (AZone == zone2 && g_window && Prof()) cv_zones::LoadWebPages(Prof()->PlaylistTabs(), g_window->pcPlaylist());
        // zone2 therefore loads twice, first into the playlist area and then into its own pages;
        // the other zones take only this step.
        OnZone(cv_zones::LoadWebPages)(AZone);
    };
    s.LoadCartWalls = [] {
        TProfile* p = Prof();
        if (!p || !g_window) return;
        cv_zones::LoadAllCartWalls(*p, p->PlaylistTabs(), g_window->pcPlaylist());
        // The loop below covers the zones' page controls but not the playlist area, whose fonts
        // are set here.
        cv_zones::UpdateCartWallFonts(g_window->pcPlaylist());
        for (int z = 0; z < cv_zones::kZoneCount; ++z) cv_zones::UpdateCartWallFonts(ZoneHandler().ZonePages(z));
    };
    // Works the other way round from UpdateAdditionalWZState: there the menu item decides, here
    // AShow sets both the item and the window.
    s.UpdateAdditionalZoneState = [](bool AShow) {
        if (QAction* item = g_host ? g_host->AdditionalZoneItem() : nullptr) item->setChecked(AShow);
        if (g_zoneWindow) g_zoneWindow->ZoneShow(AShow);
    };
    s.CloseAdditionalZone = [] {
        if (!g_zoneWindow || !g_zoneWindow->isVisible()) return;
        // Tag is set ahead of close(), because close() delivers the close event before it returns.
        g_zoneWindow->Tag = 1;
        g_zoneWindow->close();
    };
    s.SaveZones = [](TProfile& AProfile) {
        cv_zones::SaveZones(AProfile, AProfile.PlaylistTabs(), g_window ? g_window->pcPlaylist() : nullptr);
    };
}

// The order matters. The pre-listen window closes while its mute callbacks are still set, the
// notes callbacks are emptied before FreeNotesWindow so that none of them can ask for the window
// again, and workareas lets go of the host before g_host destroys it.
void UninstallWorkZones() {
    frm_prelisten::ClosePrelistenWindow();
    frm_prelisten::SetPrelistenMuteProcs({}, {}, {}, {});
    InstallAuxPlayerKeys(nullptr);
    NotesWindowSeam() = TNotesWindowSeam();
    ToolWindows().remove(QStringLiteral("N49"));
    frm_notes::FreeNotesWindow();
    ZoneSeams() = TZoneSeams();
    cv_init::SetZoneWindowCreator({});
    // Deleting nullptr does nothing, so a window that was never created is fine here; afterwards
    // ZoneWindow() returns nullptr.
    delete g_zoneWindow.data();
    workareas::SetWorkAreasHost(nullptr);
    g_host.reset();
    g_window = nullptr;
}

} // namespace plmain
