// The zone builders and the state routines.
#include "cv_zones.h"

#include "HvCartPanel.h"
#include "HvVirtualTrees.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "dm_player.h"
#include "fr_AuxPlayer.h"
#include "fr_cartmachine.h"
#include "fr_notepad.h"
#include "fr_playlist.h"
#include "fr_scheduler.h"
#include "fr_songrequest.h"
#include "HvControlTypes.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"

#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace cv_zones {

namespace {

// Every page creator reads this when it runs, so a creator set or reset later affects only pages
// built after that. An empty entry means that kind of tab gets a page without a frame.
TZoneFrameCreators g_creators;

// Margins of the frames that keep theirs (align with margins) and of the statistics frame.
constexpr int kFrameMargin = 3;
constexpr int kStatsMargin = 8;

// The frame fills its page (within the margin); all but web frames paint their own background.
QWidget* Place(QWidget* APage, QWidget* AFrame, int AMargin, bool AOwnBackground = true) {
    // A null frame passes straight through, so callers can hand over a creator's result unchecked
    // and return what comes back.
    if (!APage || !AFrame) return AFrame;
    auto* layout = qobject_cast<QVBoxLayout*>(APage->layout());
    // A Qt widget holds only one layout, so a QVBoxLayout already on the page is reused and just
    // gets this frame's margins.
    if (!layout) layout = new QVBoxLayout(APage);
    layout->setContentsMargins(AMargin, AMargin, AMargin, AMargin);
    layout->addWidget(AFrame);
    AFrame->setAutoFillBackground(AOwnBackground);
    AFrame->setVisible(true);
    return AFrame;
}

QWidget* FromCreator(const std::function<QWidget*(QWidget*)>& ACreate, QWidget* APage, int AMargin) {
    return ACreate ? Place(APage, ACreate(APage), AMargin) : nullptr;
}

TProfile* Prof() { return com_settings::CurrentProfile(); }

// The zone number the scheduler's notepad command names (2 or 3); 0 for other collections.
int NotepadZone(const TPlaylistTab* AItem) {
    // Ownership is decided by comparing collection pointers with those of the current profile, so
    // a tab from any other profile's collection gives 0.
    const TProfile* p = Prof();
    if (!p || !AItem) return 0;
    if (AItem->Collection() == p->Zone2Tabs()) return 2;
    if (AItem->Collection() == p->Zone3Tabs()) return 3;
    return 0;
}

// Calls AStep with each tab of kind AKind whose page holds a frame of class T.
template <class T, class F>
void ForEachFrame(TPlaylistTabs* Tabs, THvPageControl2* PageControl, int AKind, F AStep) {
    if (!Tabs || !PageControl) return;
    // Tab i and page i belong together by position alone; both lists must stay in the same order
    // or a frame's state ends up in another tab's item.
    for (int i = 0; i < Tabs->Count(); ++i) {
        TPlaylistTab* t = Tabs->GetItem(i);
        if (t->TabType != AKind) continue;
        // A page without a frame, or with one of another class, is skipped. When saving, its tab
        // therefore keeps the values it already had.
        if (T* frame = PageFrameAs<T>(PageControl->GetPage(i))) AStep(frame, t, i);
    }
}

} // namespace

TZoneFrameCreators& Creators() { return g_creators; }
void ResetCreators() { g_creators = TZoneFrameCreators(); }

QString TabTypeCode(int ATabType) {
    // The position in this table is the tab type, so the order must follow the tab type values: 0
    // gives PL, 10 gives QUEUE, while -1 or 11 gives a null string.
    static const char* const kCodes[] = {"PL",   "WEB", "CART", "SEARCH", "SCHEDULER", "FILE",
                                         "AUX",  "NOTE", "STATS", "REQ",   "QUEUE"};
    return ATabType >= 0 && ATabType < int(std::size(kCodes)) ? QString::fromLatin1(kCodes[ATabType]) : QString();
}

QWidget* PageFrame(const QWidget* APage) {
    if (!APage) return nullptr;
    // The page's layout is among its children too, hence the cast. The first widget wins, so a
    // page is expected to hold a single frame.
    for (QObject* o : APage->children())
        if (auto* w = qobject_cast<QWidget*>(o)) return w;
    return nullptr;
}

// The getter is kept and called again on each colour query instead of storing the collection, so
// the colours follow whichever collection it returns at that moment.
void HookTabColors(TrkSmartTabs* AStrip, std::function<TPlaylistTabs*()> ATabs) {
    if (!AStrip) return;
    // The item of a strip index, nullptr for fixed tabs and entries without one.
    auto item = [AStrip, ATabs](int AIdx) -> const TPlaylistTab* {
        const TPlaylistTabs* tabs = ATabs ? ATabs() : nullptr;
        // Fixed tabs come first and have no item. With one fixed tab, strip index 0 becomes -1 and
        // yields nullptr, and strip index 3 yields item 2.
        const int i = AIdx - AStrip->FixedTabs();
        return tabs && i >= 0 && i < tabs->Count() ? tabs->GetItem(i) : nullptr;
    };
    AStrip->OnGetTabBgColor = [item](int AIdx, QColor& AColor) {
        // With clNone, or without an item, AColor stays untouched and the strip's own colour
        // applies.
        if (const TPlaylistTab* t = item(AIdx); t && t->Color != clNone) AColor = hv_controls::ToQColor(t->Color);
    };
    AStrip->OnGetTabFontColor = [item](int AIdx, QColor& AColor) {
        if (const TPlaylistTab* t = item(AIdx); t && t->FontColor != clNone) AColor = hv_controls::ToQColor(t->FontColor);
    };
}

QString TabHint(const TrkSmartTabs* AStrip, int AIdx) {
    if (!AStrip || AIdx < 0 || AIdx >= AStrip->count()) return QString();
    const QString text = AStrip->tabText(AIdx);
    // The text gets the tab width less a scaled 20 on both sides. Where the scale is 1, a tab 120
    // wide leaves 80: text 95 wide is returned as the hint, text of exactly 80 is not.
    const int room = AStrip->tabRect(AIdx).width() - 2 * hv_utils::ScaleDPI(20);
    return AStrip->fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

// ---- Page creators --------------------------------------------------------------------------------

TPlaylistFr* CreatePlaylistPage(QWidget* Page) {
    auto* frame = new TPlaylistFr(Page);
    Place(Page, frame, 0);
    frame->Init(dm_player::MainPlayback());
    frame->UpdateProfileSettings();
    return frame;
}

TCartMachineFr* CreateCartWallPage(QWidget* Page) {
    auto* frame = new TCartMachineFr(Page);
    frame->Init();
    Place(Page, frame, 0);
    return frame;
}

QWidget* CreateWebBrowserPage(QWidget* Page) {
    if (!g_creators.WebBrowser) return nullptr;
    QWidget* frame = g_creators.WebBrowser(Page);
    if (!frame) return nullptr;
    // Several web frames may exist at once.
    frame->setObjectName(QString());
    return Place(Page, frame, 0, false);
}

QWidget* CreateSearchPage(QWidget* Page, TPlaylistTab*) { return FromCreator(g_creators.Search, Page, kFrameMargin); }

// BuildZone passes Restoring as true, and the lists are then rebuilt by ReplayViewOptions in
// LoadSchedulerState. A tab added on its own gets no such call, so it has to rebuild here.
QWidget* CreateSchedulerPage(QWidget* Page, TPlaylistTab*, bool Restoring) {
    auto* frame = new TSchedulerFr(Page);
    frame->Init();
    fr_scheduler::SchedulerState().StatusUpdate();
    Place(Page, frame, kFrameMargin);
    // A restored one becomes the display frame when its state is loaded.
    if (!Restoring) frame->RebuildThis();
    return frame;
}

QWidget* CreateFileExplorerPage(QWidget* Page, bool Restoring) {
    const TPlayerIni* ini = com_settings::PlayerIni();
    // The choice between tree and plain explorer is made once, when the page is built; without
    // settings it is the plain one.
    const bool tree = ini && ini->UseExplorerTree;
    QWidget* frame = FromCreator(tree ? g_creators.FileExplorerTree : g_creators.FileExplorer, Page, kFrameMargin);
    // During a restore the folder comes later from LoadExplorerState, so the tree is refreshed
    // here only for a tab added on its own.
    if (tree && !Restoring)
        if (auto* e = dynamic_cast<IZoneExplorerFrame*>(frame)) e->Refresh();
    return frame;
}

QWidget* CreateAuxPlayerPage(QWidget* Page, TPlaylistTab* Item) {
    auto* frame = new TAuxPlayerFr(Page);
    // The tab is assigned before Init so that the frame already knows its item while it
    // initialises.
    frame->Tab = Item;
    frame->Init();
    return Place(Page, frame, 0);
}

QWidget* CreateNotepadPage(QWidget* Page, TPlaylistTab* Item) {
    auto* frame = new TNotepadFr(Page);
    frame->T = Item;
    frame->Init();
    Place(Page, frame, 0);
    frame->LoadSettings();
    // Only notepads in the current profile's zone 2 or 3 collection are registered; one elsewhere
    // still loads its text settings but gets no zone number.
    if (const int zone = NotepadZone(Item)) RegisterNotepad(frame, zone);
    return frame;
}

QWidget* CreateStatsPage(QWidget* Page, TPlaylistTab*) { return FromCreator(g_creators.Stats, Page, kStatsMargin); }

QWidget* CreateSongRequestPage(QWidget* Page, TPlaylistTab*) {
    auto* frame = new TSongRequestFr(Page);
    frame->Init();
    Place(Page, frame, kFrameMargin);
    // RestoreZones has no step for song requests, so the list must be filled as the page is
    // created.
    frame->UpdateList();
    return frame;
}

QWidget* CreatePlaybackQueuePage(QWidget* Page, TPlaylistTab*) {
    return FromCreator(g_creators.PlaybackQueue, Page, kFrameMargin);
}

void UpdateCartWallFonts(THvPageControl2* PageControl) {
    if (!PageControl) return;
    const TProfile* p = Prof();
    if (!p) return;
    const QFont font = hv_utils::FontFromDesc(p->CartWallFont);
    // Walls are found by frame class rather than tab type, so no tab collection is needed and
    // pages of other kinds are passed over.
    for (int i = 0; i < PageControl->PageCount(); ++i)
        if (auto* frame = PageFrameAs<TCartMachineFr>(PageControl->GetPage(i))) {
            frame->SetFont(font);
            // Runs after SetFont so that the wall is laid out with the new font.
            frame->UpdateLayout();
        }
}

// ---- Builders --------------------------------------------------------------------------------------

void BuildZone(TPlaylistTabs* Tabs, TrkSmartTabs* TabStrip, THvPageControl2* PageControl, bool CreateWeb) {
    if (!Tabs || !TabStrip || !PageControl) return;
    // The owner selects the active tab afterwards; the rebuild itself changes no tab.
    const QSignalBlocker block(TabStrip);
    // Fixed tabs stay at the front of the strip and own no page, so only the tabs behind them are
    // removed, whereas the page control is emptied completely.
    const int fixed = TabStrip->FixedTabs();
    while (TabStrip->count() > fixed) TabStrip->removeTab(TabStrip->count() - 1);
    while (PageControl->PageCount() > 0) PageControl->DeleteTab(PageControl->PageCount() - 1);
    // Adding in collection order gives item i page i, the pairing that the save and load routines
    // depend on.
    for (int i = 0; i < Tabs->Count(); ++i) AddTabPage(Tabs, TabStrip, PageControl, i, CreateWeb, true);
    // This blank tab has no page behind it: the strip then counts one tab and the page control
    // none. AddTabPage removes it when the first item arrives.
    if (Tabs->Count() == 0 && fixed == 0) TabStrip->addTab(QString());
}

void AddTabPage(TPlaylistTabs* Tabs, TrkSmartTabs* TabStrip, THvPageControl2* PageControl, int Index, bool CreateWeb,
                bool Restoring) {
    // The item must already be in Tabs. The strip tab and page are appended whatever Index is, so
    // Index has to equal the page count before the call; with three pages present, only index 3
    // keeps items and pages paired.
    if (!Tabs || !TabStrip || !PageControl || Index < 0 || Index >= Tabs->Count()) return;
    const int fixed = TabStrip->FixedTabs();
    // The placeholder of an empty zone goes when its first tab comes.
    if (TabStrip->count() > fixed && Tabs->Count() == 1)
        while (TabStrip->count() > fixed) TabStrip->removeTab(TabStrip->count() - 1);
    TPlaylistTab* item = Tabs->GetItem(Index);
    TabStrip->addTab(item->Caption);
    // The page is added before its kind is looked at and stays even if no frame can be made, so
    // later page indexes do not shift.
    TMyTabSheet2* page = PageControl->AddTab();
    switch (item->TabType) {
    case ttWEB:
        // With CreateWeb false the page stays empty until LoadWebPages makes the frame and sets
        // the address.
        if (CreateWeb)
            if (auto* web = dynamic_cast<IZoneWebFrame*>(CreateWebBrowserPage(page))) web->SetLastAddress(item->FileName);
        break;
    case ttCART: CreateCartWallPage(page); break;
    case ttSEARCH: CreateSearchPage(page, item); break;
    case ttSCHEDULER: CreateSchedulerPage(page, item, Restoring); break;
    case ttFILE: CreateFileExplorerPage(page, Restoring); break;
    case ttAUX: CreateAuxPlayerPage(page, item); break;
    case ttNOTE: CreateNotepadPage(page, item); break;
    case ttSTATS: CreateStatsPage(page, item); break;
    case ttREQ: CreateSongRequestPage(page, item); break;
    case ttQUEUE: CreatePlaybackQueuePage(page, item); break;
    default: break; // playlists belong to the playlist area; an unknown kind keeps an empty page
    }
}

// ---- State routines ------------------------------------------------------------------------------

void SaveCartWalls(TPlaylistTabs* Tabs, THvPageControl2* PageControl, TCartPanelSet* CartSet) {
    if (!Tabs || !PageControl || !CartSet) return;
    for (int i = 0; i < Tabs->Count(); ++i) {
        // An entry is added for every tab, not just cart walls, because LoadCartWalls looks
        // entries up by tab index. For a playlist followed by a cart wall, entry 0 is only a
        // filler and entry 1 holds the wall. The caller must clear the set first, or the indexes
        // no longer match.
        TCartPanelSetItem* s = CartSet->Add();
        if (Tabs->GetItem(i)->TabType != ttCART) continue;
        auto* frame = PageFrameAs<TCartMachineFr>(PageControl->GetPage(i));
        if (!frame || !frame->CP()) continue;
        TCartPanel* cp = frame->CP();
        s->Cols = cp->ColCount();
        s->Rows = cp->RowCount();
        for (int k = 0; k < cp->Items()->Count(); ++k) s->CartItems()->Add()->Assign(cp->Items()->Items(k));
        s->HotKeyBase = cp->HotKeyBase();
        s->OneAtATime = cp->OneAtATime;
    }
}

void LoadCartWalls(TPlaylistTabs* Tabs, THvPageControl2* PageControl, TCartPanelSet* CartSet) {
    if (!CartSet) return;
    ForEachFrame<TCartMachineFr>(Tabs, PageControl, ttCART, [&](TCartMachineFr* frame, TPlaylistTab*, int i) {
        // An older or edited profile may hold fewer items than cart tabs: that wall stays as it is.
        if (i >= CartSet->Count() || !frame->CP()) return;
        const TCartPanelSetItem* s = CartSet->GetItem(i);
        TCartPanel* cp = frame->CP();
        // 0 is "not set": the panel keeps its grid.
        if (s->Cols > 0 && s->Rows > 0) cp->SetSize(s->Cols, s->Rows);
        // Counted after SetSize, so the panel's current grid sets the limit. With 20 stored carts
        // and 16 places, the last 4 are not loaded; with 12 stored, the last 4 places keep their
        // content.
        const int n = std::min(s->CartItems()->Count(), cp->Items()->Count());
        for (int k = 0; k < n; ++k) cp->Items()->Items(k)->Assign(s->CartItems()->GetItem(k));
        cp->SetHotKeyBase(s->HotKeyBase);
        cp->OneAtATime = s->OneAtATime;
    });
}

void SaveExplorerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<IZoneExplorerFrame>(Tabs, PageControl, ttFILE, [](IZoneExplorerFrame* f, TPlaylistTab* t, int) {
        t->FileName = f->Folder();
        // A tree explorer stores just its folder; the tab's quick access values remain as they
        // were.
        if (f->IsTreeExplorer()) return;
        t->ShowQuickAccessFolders = f->ShowQuickAccessFolders();
        t->QuickAccessFolders = f->QuickAccessFolders();
    });
}

void LoadExplorerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<IZoneExplorerFrame>(Tabs, PageControl, ttFILE, [](IZoneExplorerFrame* f, TPlaylistTab* t, int) {
        f->SetFolder(t->FileName);
        if (f->IsTreeExplorer()) return;
        f->SetQuickAccessFolders(t->QuickAccessFolders);
        f->SetShowQuickAccessFolders(t->ShowQuickAccessFolders);
    });
}

void SaveNotepads(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<TNotepadFr>(Tabs, PageControl, ttNOTE, [](TNotepadFr* f, TPlaylistTab* t, int) {
        // The frame is tied to the item now at its position before saving, since the collection
        // may hold another item than when the frame was built.
        f->T = t;
        f->SaveSettings();
    });
}

void LoadNotepads(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<TNotepadFr>(Tabs, PageControl, ttNOTE, [](TNotepadFr* f, TPlaylistTab* t, int) {
        f->T = t;
        f->LoadSettings();
    });
}

void SaveStatsState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<IZoneStatsFrame>(Tabs, PageControl, ttSTATS,
                                  [](IZoneStatsFrame* f, TPlaylistTab* t, int) { t->StatPeriodIndex = f->PeriodIndex(); });
}

void LoadStatsState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    // Without a current profile the chart is set to a single series rather than one for each
    // server.
    const TProfile* p = Prof();
    ForEachFrame<IZoneStatsFrame>(Tabs, PageControl, ttSTATS, [p](IZoneStatsFrame* f, TPlaylistTab* t, int) {
        f->SetPeriodIndex(t->StatPeriodIndex);
        f->SetSeriesForEachServer(p && p->EncoderStatsIndividualEncodersChart);
    });
}

void SaveSchedulerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<TSchedulerFr>(Tabs, PageControl, ttSCHEDULER, [](TSchedulerFr* f, TPlaylistTab* t, int) {
        const TSchedulerViewOptions o = f->ViewOptions();
        t->ScheduleSortColumn = o.SortColumn;
        // The direction is stored as a number, 1 for descending and 0 for ascending.
        // LoadSchedulerState clamps it, so a stored 5 reads as descending and -1 as ascending.
        t->ScheduleSortDirection = o.SortDescending ? 1 : 0;
        t->ScheduleShowGroups = o.ShowGroups;
        t->ScheduleShowFilters = o.ShowFilters;
        t->ScheduleFilterEnabledEvents = o.FilterEnabled;
        t->ScheduleFilterDays = o.Days;
        t->ScheduleMinGroups = o.MinimizedGroups;
        com_settings::SaveTreeColumns(f->EventList(), t->Cols());
    });
}

void LoadSchedulerState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<TSchedulerFr>(Tabs, PageControl, ttSCHEDULER, [](TSchedulerFr* f, TPlaylistTab* t, int) {
        TSchedulerViewOptions o;
        o.SortColumn = t->ScheduleSortColumn;
        o.SortDescending = std::clamp(t->ScheduleSortDirection, 0, 1) == 1;
        o.ShowGroups = t->ScheduleShowGroups;
        o.ShowFilters = t->ScheduleShowFilters;
        o.FilterEnabled = t->ScheduleFilterEnabledEvents;
        // Any other length than 7 leaves the day boxes as they are.
        o.Days = t->ScheduleFilterDays;
        o.MinimizedGroups = t->ScheduleMinGroups;
        // Sets every switch with the rebuilds held back, then the frame becomes the display
        // frame and the lists are rebuilt.
        f->ReplayViewOptions(o);
        // Columns come after the view options are replayed; an empty collection means none were
        // stored, and the list keeps its current ones.
        if (t->Cols()->Count() > 0) com_settings::LoadTreeColumns(f->EventList(), t->Cols());
    });
}

void SaveSearchState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<IZoneSearchFrame>(Tabs, PageControl, ttSEARCH, [](IZoneSearchFrame* f, TPlaylistTab* t, int) {
        t->SearchIdx = f->SearchFieldIndex();
        t->SearchSortDir = f->SearchSortDir();
        t->LibraryId = f->LibraryId();
        t->Folder = f->FolderModeFolder();
        // A search frame may have no result list; its columns are then neither saved nor loaded.
        if (f->ResultList()) com_settings::SaveTreeColumns(f->ResultList(), t->Cols());
    });
}

void LoadSearchState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<IZoneSearchFrame>(Tabs, PageControl, ttSEARCH, [](IZoneSearchFrame* f, TPlaylistTab* t, int) {
        f->SetSearchFieldIndex(t->SearchIdx);
        f->SetSearchSortDir(t->SearchSortDir);
        // A library of -1 and an empty folder both mean "not set", so the frame keeps its own
        // choice.
        if (t->LibraryId != -1) f->SetLibraryId(t->LibraryId);
        if (!t->Folder.isEmpty()) f->SetFolderModeFolder(t->Folder);
        if (f->ResultList() && t->Cols()->Count() > 0) com_settings::LoadTreeColumns(f->ResultList(), t->Cols());
    });
}

void SaveWebState(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    // Web pages whose frame has not been created yet are skipped, which preserves the address
    // stored in the tab until LoadWebPages uses it.
    ForEachFrame<IZoneWebFrame>(Tabs, PageControl, ttWEB,
                                [](IZoneWebFrame* f, TPlaylistTab* t, int) { t->FileName = f->LastNavAddress(); });
}

void LoadWebPages(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    if (!Tabs || !PageControl) return;
    // ForEachFrame would not do here, as it passes over pages without a frame, and those are the
    // ones that need one made.
    for (int i = 0; i < Tabs->Count() && i < PageControl->PageCount(); ++i) {
        TPlaylistTab* t = Tabs->GetItem(i);
        if (t->TabType != ttWEB) continue;
        TMyTabSheet2* page = PageControl->GetPage(i);
        // A page built after the start-up already has its frame: it is not made twice.
        auto* web = PageFrameAs<IZoneWebFrame>(page);
        if (!web) web = dynamic_cast<IZoneWebFrame*>(CreateWebBrowserPage(page));
        if (web) web->SetLastAddress(t->FileName);
    }
}

void SaveAuxPlayers(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<TAuxPlayerFr>(Tabs, PageControl, ttAUX, [](TAuxPlayerFr* f, TPlaylistTab* t, int) {
        f->Tab = t;
        f->SaveSettings();
    });
}

void LoadAuxPlayers(TPlaylistTabs* Tabs, THvPageControl2* PageControl) {
    ForEachFrame<TAuxPlayerFr>(Tabs, PageControl, ttAUX, [](TAuxPlayerFr* f, TPlaylistTab* t, int) {
        f->Tab = t;
        f->LoadSettings();
    });
}

} // namespace cv_zones
