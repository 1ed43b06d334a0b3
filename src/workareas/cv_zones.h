// The work zones: four tab strips over page controls whose tabs (playlist, web page, cart wall,
// library search, scheduler, file explorer, auxiliary player, notepad, statistics, song
// requests, playback queue) are kept in the current profile.
//
// - TZoneHandler (one instance, ZoneHandler()): the commands of the zones' tab menus on the tab
//   right-clicked last in the zone chosen by UpdateTabVars; the owners of the strips register
//   them (RegisterZone).
// - Builders: BuildZone rebuilds a zone from its tab collection; AddTabPage adds one tab; the
//   Create...Page routines make a kind's frame on a page.
// - State routines: copy each frame's view state into its tab item before a profile save and
//   back after a load.
//
// Invariant of a zone: strip entry FixedTabs + i, page i and collection item i are one tab.
// Main thread only.
#pragma once
#include "HvPageControl.h"
#include "rkSmartTabs.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QTreeView;
class QWidget;
class TCartMachineFr;
class TCartPanel;
class TCartPanelSet;
class TPlaylistFr;
class TPlaylistTab;
class TPlaylistTabs;
class TProfile;

// The kinds of tab (TPlaylistTab::TabType).
enum TZoneTabType {
    ttPL = 0,
    ttWEB = 1,
    ttCART = 2,
    ttSEARCH = 3,
    ttSCHEDULER = 4,
    ttFILE = 5,
    ttAUX = 6,
    ttNOTE = 7,
    ttSTATS = 8,
    ttREQ = 9,
    ttQUEUE = 10,
};

// What the state routines ask of the frames whose units live elsewhere: the frame on the page
// implements the interface of its kind (found by dynamic_cast).
class IZoneSearchFrame {
public:
    virtual ~IZoneSearchFrame() = default;
    virtual int SearchFieldIndex() const = 0;
    virtual void SetSearchFieldIndex(int AValue) = 0;
    virtual int SearchSortDir() const = 0;
    virtual void SetSearchSortDir(int AValue) = 0;
    virtual int LibraryId() const = 0;
    virtual void SetLibraryId(int AValue) = 0;
    // The folder of folder mode; empty when the frame is not in folder mode.
    virtual QString FolderModeFolder() const = 0;
    virtual void SetFolderModeFolder(const QString& AFolder) = 0;
    virtual QTreeView* ResultList() const = 0;
};

class IZoneExplorerFrame {
public:
    virtual ~IZoneExplorerFrame() = default;
    virtual bool IsTreeExplorer() const = 0;
    virtual QString Folder() const = 0;
    virtual void SetFolder(const QString& AFolder) = 0;
    // List explorers only.
    virtual bool ShowQuickAccessFolders() const = 0;
    virtual void SetShowQuickAccessFolders(bool AValue) = 0;
    virtual QStringList QuickAccessFolders() const = 0;
    virtual void SetQuickAccessFolders(const QStringList& AFolders) = 0;
    // The tree explorer's "Refresh" command.
    virtual void Refresh() = 0;
};

class IZoneStatsFrame {
public:
    virtual ~IZoneStatsFrame() = default;
    virtual int PeriodIndex() const = 0;
    virtual void SetPeriodIndex(int AValue) = 0;
    // "Show series for each server".
    virtual void SetSeriesForEachServer(bool AValue) = 0;
};

class IZoneWebFrame {
public:
    virtual ~IZoneWebFrame() = default;
    virtual QString LastNavAddress() const = 0;
    // Takes the address as its last one and opens it (at once when it is showing).
    virtual void SetLastAddress(const QString& AAddress) = 0;
};

namespace cv_zones {

// The frames of the kinds whose units are not part of the work areas' core, and the windows
// the zone commands reach. Each creator makes its frame as a child of APage, initialised and
// translated (nullptr: the page stays empty); an empty creator leaves the page empty.
struct TZoneFrameCreators {
    std::function<QWidget*(QWidget* APage)> WebBrowser;
    std::function<QWidget*(QWidget* APage)> Search;
    std::function<QWidget*(QWidget* APage)> FileExplorer;
    std::function<QWidget*(QWidget* APage)> FileExplorerTree;
    std::function<QWidget*(QWidget* APage)> Stats;
    std::function<QWidget*(QWidget* APage)> PlaybackQueue;
};
TZoneFrameCreators& Creators();
void ResetCreators();

// The code word of a kind ("PL", "WEB", "CART" ...); empty for an unknown kind.
QString TabTypeCode(int ATabType);

// The frame on a page (its first child widget), nullptr when the page holds none.
QWidget* PageFrame(const QWidget* APage);
template <class T>
T* PageFrameAs(const QWidget* APage) {
    return dynamic_cast<T*>(PageFrame(APage));
}

// A zone strip's tabs take their item's colours (Color, FontColor; clNone keeps the strip's
// own); strip index FixedTabs + i is item i of the collection ATabs gives at paint time.
void HookTabColors(TrkSmartTabs* AStrip, std::function<TPlaylistTabs*()> ATabs);
// The hint of a tab: its caption when wider than the tab less 2 x 20 px (scaled), else empty.
QString TabHint(const TrkSmartTabs* AStrip, int AIdx);

// ---- Builders -------------------------------------------------------------------------------

// Rebuilds a zone: the strip keeps its fixed tabs, every page goes, each item gets its tab
// (restoring); an empty zone without fixed tabs shows one empty placeholder entry.
void BuildZone(TPlaylistTabs* Tabs, TrkSmartTabs* TabStrip, THvPageControl2* PageControl, bool CreateWeb);
// The strip entry, page and frame of item Index (appended at the end). A placeholder entry
// goes first.
void AddTabPage(TPlaylistTabs* Tabs, TrkSmartTabs* TabStrip, THvPageControl2* PageControl, int Index, bool CreateWeb,
                bool Restoring);

TPlaylistFr* CreatePlaylistPage(QWidget* Page);
TCartMachineFr* CreateCartWallPage(QWidget* Page);
QWidget* CreateWebBrowserPage(QWidget* Page);
QWidget* CreateSearchPage(QWidget* Page, TPlaylistTab* Item);
QWidget* CreateSchedulerPage(QWidget* Page, TPlaylistTab* Item, bool Restoring);
QWidget* CreateFileExplorerPage(QWidget* Page, bool Restoring);
QWidget* CreateAuxPlayerPage(QWidget* Page, TPlaylistTab* Item);
QWidget* CreateNotepadPage(QWidget* Page, TPlaylistTab* Item);
QWidget* CreateStatsPage(QWidget* Page, TPlaylistTab* Item);
QWidget* CreateSongRequestPage(QWidget* Page, TPlaylistTab* Item);
QWidget* CreatePlaybackQueuePage(QWidget* Page, TPlaylistTab* Item);

// "Load..." / "Save..." of a cart wall: the file picker in AProfile's cart-wall folder (".cart"
// replaces the extension typed), then ACP is loaded from or saved to that file (nothing when
// ACP is nullptr; a damaged file is an error box) and the file's folder becomes the folder.
void LoadOrSaveCartWall(TProfile* AProfile, TCartPanel* ACP, bool ASave);

// Every cart wall of the page control takes the profile's CartWallFont and lays itself out.
void UpdateCartWallFonts(THvPageControl2* PageControl);

// ---- State routines ---------------------------------------------------------------------------

// One set item per tab, in order (call with CartSet emptied); cart-wall tabs fill theirs.
void SaveCartWalls(TPlaylistTabs* Tabs, THvPageControl2* PageControl, TCartPanelSet* CartSet);
// Cart-wall tab i takes set item i (skipped when the set has no item i).
void LoadCartWalls(TPlaylistTabs* Tabs, THvPageControl2* PageControl, TCartPanelSet* CartSet);
void SaveExplorerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void LoadExplorerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void SaveNotepads(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void LoadNotepads(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void SaveStatsState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void LoadStatsState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void SaveSchedulerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void LoadSchedulerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void SaveSearchState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void LoadSearchState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void SaveWebState(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
// Every web tab gets a new web frame with its stored address.
void LoadWebPages(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void SaveAuxPlayers(TPlaylistTabs* Tabs, THvPageControl2* PageControl);
void LoadAuxPlayers(TPlaylistTabs* Tabs, THvPageControl2* PageControl);

// ---- Zones ------------------------------------------------------------------------------------

// The zones: 0 and 1 the main window's second and third work areas, 2 the additional-zone
// window, 3 the main window's left panel (four fixed tabs).
inline constexpr int kZoneCount = 4;
// The zone's tab collection, cart set and active-tab index in a profile.
TPlaylistTabs* ZoneTabs(TProfile* AProfile, int AZone);
TCartPanelSet* ZoneCartSet(TProfile* AProfile, int AZone);
int* ZoneTabIndex(TProfile* AProfile, int AZone);

// ---- The zones of a profile (the zones registered with ZoneHandler) ----------------------------

// Makes strip index AIndex the active tab and shows its page; an index not below the strip
// count selects 0.
void SelectStoredTab(TrkSmartTabs* AStrip, THvPageControl2* APages, int AIndex);
// A profile load: zone AZone is built from the profile (web frames when CreateWeb), its stored
// tab selected and its notepads loaded.
void BuildProfileZone(TProfile& AProfile, int AZone, bool CreateWeb);
// A profile save: the web addresses of the playlist area and the zones, each area's cart set
// (emptied and refilled) and active tab, then for each zone the search, explorer, auxiliary
// player, notepad, statistics and scheduler states. The playlist area may be absent.
void SaveZones(TProfile& AProfile, TPlaylistTabs* APlaylistTabs, THvPageControl2* APlaylistPages);
// The restore after a load, in order: searches, auxiliary players, cart walls (playlist area
// first), cart-wall fonts, statistics, schedulers, explorers, web pages. (The main window runs
// the same steps between its own.)
void RestoreZones(TProfile& AProfile, TPlaylistTabs* APlaylistTabs, THvPageControl2* APlaylistPages);
// One restore step of every registered zone, in zone order 0..3.
void ForEachZone(TProfile& AProfile, const std::function<void(TPlaylistTabs*, THvPageControl2*)>& AStep);
// The cart walls of the playlist area (CartPanelSet) and of every registered zone.
void LoadAllCartWalls(TProfile& AProfile, TPlaylistTabs* APlaylistTabs, THvPageControl2* APlaylistPages);

} // namespace cv_zones

// "Invalid zone index."
class EZoneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TZoneHandler {
public:
    // The selected zone's strip, tab collection (of the current profile) and page control.
    TrkSmartTabs* TabCtrl = nullptr;
    TPlaylistTabs* Tabs = nullptr;
    THvPageControl2* PageCtrl = nullptr;

    // The owner of a zone's strip and pages registers them (nullptrs unregister).
    void RegisterZone(int AZone, TrkSmartTabs* AStrip, THvPageControl2* APages);
    TrkSmartTabs* ZoneStrip(int AZone) const;
    THvPageControl2* ZonePages(int AZone) const;
    // The profile the zones' tabs live in (default: the current profile).
    std::function<TProfile*()> Profile;
    TProfile* CurrentProfile() const;

    // Selects zone I (0..3); raises EZoneError "Invalid zone index." for another index.
    void UpdateTabVars(int I);
    int Zone() const { return FZone; }
    // The right-clicked strip index (-1 when none), that index less the fixed tabs, and the
    // cart panel of that page (nullptr unless it holds a cart wall).
    int GetTabIdx() const;
    int GetPageIdx() const;
    TCartPanel* GetCP() const;

    // Tab commands on the right-clicked tab of the selected zone.
    void CmdAddTab(int InTabType);
    void CmdDelete();
    void CmdRename();
    void CmdSetBgColor();
    void CmdSetFontColor();
    void CmdResetBgColor();
    void CmdResetFontColor();
    // Cart-wall commands (nothing unless the right-clicked tab is a cart wall).
    void CmdLoad();
    void CmdSave();
    void CmdGridResize();
    void CmdHotKeyModifier(int M);
    void CmdOneCartAtTime(bool B);
    // Moves tab AFrom of page control P and collection Z to ATo and shows page ATo.
    void MoveTab(THvPageControl2* P, TPlaylistTabs* Z, int AFrom, int ATo);

    // True when the right-clicked tab is a tab of the selected zone (strip and collection).
    bool ValidTab() const;
    // True when it is a valid cart-wall tab.
    bool ValidCartTab() const;

private:
    void SetColor(bool AFont, bool AReset);
    void LoadOrSaveCartWall(bool ASave);
    int FZone = -1;
    QPointer<TrkSmartTabs> FStrips[cv_zones::kZoneCount];
    QPointer<THvPageControl2> FPages[cv_zones::kZoneCount];
};

// The one zone handler of the program.
TZoneHandler& ZoneHandler();
