// The zones' part of the profile load and save.
#include "cv_zones.h"

#include "com_settings_profile.h"
#include "com_settings_types.h"

namespace cv_zones {

void SelectStoredTab(TrkSmartTabs* AStrip, THvPageControl2* APages, int AIndex) {
    if (!AStrip || !APages) return;
    // The stored index counts the fixed tabs. With one fixed tab among four, a stored 3 selects
    // page 2; a stored 9 falls back to tab 0, which has no page, so the current page stays.
    const int idx = AIndex >= 0 && AIndex < AStrip->count() ? AIndex : 0;
    const int page = idx - AStrip->FixedTabs();
    if (page >= 0 && page < APages->PageCount()) APages->SetPageIndex(page);
    if (idx < AStrip->count()) {
        // Has to come directly before SetActiveTab, so that the change being skipped is this one;
        // the page was already chosen above.
        AStrip->SkipNextChange();
        AStrip->SetActiveTab(idx);
    }
}

void BuildProfileZone(TProfile& AProfile, int AZone, bool CreateWeb) {
    TrkSmartTabs* strip = ZoneHandler().ZoneStrip(AZone);
    THvPageControl2* pages = ZoneHandler().ZonePages(AZone);
    TPlaylistTabs* tabs = ZoneTabs(&AProfile, AZone);
    if (!strip || !pages || !tabs) return;
    BuildZone(tabs, strip, pages, CreateWeb);
    // BuildZone leaves the selection to its caller, so this must follow the rebuild.
    SelectStoredTab(strip, pages, *ZoneTabIndex(&AProfile, AZone));
    LoadNotepads(tabs, pages);
}

void ForEachZone(TProfile& AProfile, const std::function<void(TPlaylistTabs*, THvPageControl2*)>& AStep) {
    // Zones without a page control are left out. The tabs are not checked here, as the step
    // routines return on null.
    for (int z = 0; z < kZoneCount; ++z)
        if (THvPageControl2* pages = ZoneHandler().ZonePages(z)) AStep(ZoneTabs(&AProfile, z), pages);
}

void SaveZones(TProfile& AProfile, TPlaylistTabs* APlaylistTabs, THvPageControl2* APlaylistPages) {
    TZoneHandler& h = ZoneHandler();
    if (APlaylistTabs && APlaylistPages) SaveWebState(APlaylistTabs, APlaylistPages);
    ForEachZone(AProfile, SaveWebState);
    if (APlaylistTabs && APlaylistPages) {
        // SaveCartWalls only appends, so the set is emptied first; the entries then match the tab
        // indexes again.
        AProfile.CartPanelSet()->Clear();
        SaveCartWalls(APlaylistTabs, APlaylistPages, AProfile.CartPanelSet());
    }
    for (int z = 0; z < kZoneCount; ++z) {
        THvPageControl2* pages = h.ZonePages(z);
        TrkSmartTabs* strip = h.ZoneStrip(z);
        if (!pages || !strip) continue;
        *ZoneTabIndex(&AProfile, z) = strip->ActiveTab();
        ZoneCartSet(&AProfile, z)->Clear();
        SaveCartWalls(ZoneTabs(&AProfile, z), pages, ZoneCartSet(&AProfile, z));
    }
    for (auto step : {SaveSearchState, SaveExplorerState, SaveAuxPlayers, SaveNotepads, SaveStatsState, SaveSchedulerState})
        ForEachZone(AProfile, step);
}

void LoadAllCartWalls(TProfile& AProfile, TPlaylistTabs* APlaylistTabs, THvPageControl2* APlaylistPages) {
    if (APlaylistTabs && APlaylistPages) LoadCartWalls(APlaylistTabs, APlaylistPages, AProfile.CartPanelSet());
    for (int z = 0; z < kZoneCount; ++z)
        if (THvPageControl2* pages = ZoneHandler().ZonePages(z))
            LoadCartWalls(ZoneTabs(&AProfile, z), pages, ZoneCartSet(&AProfile, z));
}

void RestoreZones(TProfile& AProfile, TPlaylistTabs* APlaylistTabs, THvPageControl2* APlaylistPages) {
    ForEachZone(AProfile, LoadSearchState);
    ForEachZone(AProfile, LoadAuxPlayers);
    LoadAllCartWalls(AProfile, APlaylistTabs, APlaylistPages);
    // Fonts follow the cart walls because the layout update should work on the restored grid.
    if (APlaylistPages) UpdateCartWallFonts(APlaylistPages);
    ForEachZone(AProfile, [](TPlaylistTabs*, THvPageControl2* P) { UpdateCartWallFonts(P); });
    ForEachZone(AProfile, LoadStatsState);
    ForEachZone(AProfile, LoadSchedulerState);
    ForEachZone(AProfile, LoadExplorerState);
    // Creates the web frames that were held back when the zones were built without them, and sends
    // those already present to their stored address.
    if (APlaylistTabs && APlaylistPages) LoadWebPages(APlaylistTabs, APlaylistPages);
    ForEachZone(AProfile, LoadWebPages);
}

} // namespace cv_zones
