/*
 * Keeps the list of overlays that lower or pause the main playlist and makes the pages and tabs
 * follow it. NewPlaybackWnd creates a page with its frame, registers an entry for it and starts
 * the frame. Closing works the other way round: an entry leaves the list, and UpdateOverlayTabs
 * then deletes the page whose frame has no entry left. A frame must therefore be registered before
 * the next such pass. The installed manager is reached through g_manager, which the service
 * table's closing hooks also use.
 */
#include "cv_overlay.h"

#include <QFileInfo>
#include <algorithm>

#include "com_settings.h"
#include "cv_scheduler.h"
#include "dm_services.h"
#include "service_hooks.h"
#include "timer.h"

namespace {

// Gives the text after the last separator without its last extension: "C:\Jingles\news.at.ten.mp3"
// becomes "news.at.ten". A dot in first place is kept, so ".mp3" does not turn into an empty name.
QString NameWithoutFolderAndExt(const QString& FN) {
    // Both separators: stored Windows-style names reach here too.
    QString s = FN;
    const qsizetype slash = std::max(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0) s = s.mid(slash + 1);
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) s.truncate(dot);
    return s;
}

bool IsM3U(const QString& FN) {
    return FN.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) ||
           FN.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

// Not owned: whoever installs a manager keeps it alive, and its destructor takes it out of here.
TOverlayManager* g_manager = nullptr;

} // namespace

TOverlayManager::TOverlayManager(IOverlayPages* AOverlayPageControl, IOverlayTabs* AOverlayTabControl)
    : FPageControl(AOverlayPageControl), FTabControl(AOverlayTabControl) {
    FUpdateTimer = std::make_unique<platform::Timer>(50, [this] {
        // Switched off first, so the timer fires once per request, and a request made during the
        // update can arm it again.
        FUpdateTimer->setEnabled(false);
        UpdateOverlayTabs();
    });
}

TOverlayManager::~TOverlayManager() {
    // A manager that was already replaced must not remove its successor.
    if (g_manager == this) cv_overlay::SetOverlayManager(nullptr);
}

TOverlayItem* TOverlayManager::AddToList(qint32 APlaylistVol, bool APlaylistPause, IOverlayFrame* AFrame) {
    auto item = std::make_unique<TOverlayItem>();
    item->Frame = AFrame;
    item->PlaylistVol = APlaylistVol;
    item->PlaylistPause = APlaylistPause;
    FWinList.push_back(std::move(item));
    // Each entry is allocated on its own, so the returned pointer stays valid while the list
    // grows, until the entry is removed.
    return FWinList.back().get();
}

void TOverlayManager::DelFromList(TOverlayItem* AItem, bool AUpdateTabs) {
    if (!AItem) return;
    // Only addresses are compared, so an item that has already left the list is not dereferenced.
    auto it = std::find_if(FWinList.begin(), FWinList.end(), [AItem](const auto& p) { return p.get() == AItem; });
    if (it == FWinList.end()) return;
    FWinList.erase(it);
    if (AUpdateTabs) UpdateOverlayTabs();
}

TOverlayItem* TOverlayManager::CheckIsPlaying(const QString& FN) const {
    for (const auto& p : FWinList)
        if (p->Frame && p->Frame->FileName().compare(FN, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}

qint32 TOverlayManager::GetPlaylistVolume(const IOverlayFrame* AExclude) const {
    qint32 v = 100;
    for (const auto& p : FWinList) {
        // Custom entries have no frame. Without the test of AExclude, a call with nullptr would
        // skip all of them. With entries at 30 and 60 the result is 30, or 60 when the frame of
        // the first is excluded.
        if (AExclude && p->Frame == AExclude) continue;
        v = std::min(v, p->PlaylistVol);
    }
    return v;
}

bool TOverlayManager::GetPlaylistPause(const IOverlayFrame* AExclude) const {
    return std::any_of(FWinList.begin(), FWinList.end(), [AExclude](const auto& p) {
        return !(AExclude && p->Frame == AExclude) && p->PlaylistPause;
    });
}

bool TOverlayManager::GetOverrideRelayState(const IOverlayFrame* AExclude) const {
    return std::any_of(FWinList.begin(), FWinList.end(), [AExclude](const auto& p) {
        return !(AExclude && p->Frame == AExclude) && p->OverrideRelay;
    });
}

TOverlayItem* TOverlayManager::ItemOfFrame(const IOverlayFrame* AFrame) const {
    for (const auto& p : FWinList)
        if (p->Frame == AFrame) return p.get();
    return nullptr;
}

// A frame is muted when the relay is on air, the playlist volume under the relay is set to 0 and
// its entry does not override the relay. A volume above 0 mutes nothing here.
bool TOverlayManager::FrameMuted(const TOverlayItem* AItem) const {
    const TPlayerIni* p = com_settings::PlayerIni();
    const bool relayOnAir = Hooks.RelayOnAir ? Hooks.RelayOnAir() : dm_services::IsRelayActive();
    return relayOnAir && p && p->RelayPlaylistVolume == 0 && !(AItem && AItem->OverrideRelay);
}

IOverlayFrame* TOverlayManager::NewPlaybackWnd(const QString& FN, const QString& ACaption, qint32 AVolume,
                                               qint32 AFadeTime, TOverlayStreamType AStreamType, qint32 AIdx) {
    if (!FPageControl) return nullptr;
    // 1.
    IOverlayFrame* frame = FPageControl->AddFramePage();
    if (!frame) return nullptr;
    // 2.
    QString tabName = NameWithoutFolderAndExt(FN);
    bool overrideRelay = false;
    // 3.
    TSchedule* event = AIdx >= 0 && AIdx < cv_scheduler::Events().Count() ? cv_scheduler::Events().Items(AIdx) : nullptr;
    // Defaults for a frame without an event; an index of -1 or past the end of the event list
    // leaves them in force.
    frame->SetPausePlaylist(false);
    frame->SetDurationLimit(0);
    if (event) {
        frame->SetPausePlaylist(event->PausePlaylist);
        frame->SetDurationLimit(event->IsDurationLimit ? event->DurationLimit : 0);
        if (!event->TaskName.isEmpty()) tabName = event->TaskName;
        overrideRelay = event->OverrideRelay;
    }
    // 4.
    if (FTabControl) {
        FTabControl->AddTab(tabName);
        FTabControl->Repaint();
    }
    FPageControl->Repaint();
    // 5.
    const bool pause = frame->PausePlaylist();
    // A pausing overlay registers 100, whatever AVolume says: with AVolume 20 the entry asks for a
    // pause and does not pull the common volume down to 20.
    TOverlayItem* item = AddToList(pause ? 100 : AVolume, pause, frame);
    frame->SetRefOverlay(item);
    // Must be set before FrameMuted reads it below, or an overriding event would start muted while
    // the relay has the playlist at 0.
    item->OverrideRelay = overrideRelay;
    // 6.
    frame->SetTabName(tabName);
    frame->SetFileName(FN);
    frame->SetMute(FrameMuted(item));
    // 7.
    frame->SetSlideTime(AFadeTime);
    frame->SetStreamType(AStreamType);
    // Init loads what SetFileName stored, so the name has to be set before it, and ItemsLoaded()
    // has a count for the log only after it.
    frame->Init();
    // 8.
    const TReportType kind = AStreamType == stSchedule ? rtScheduler : rtPlayback;
    const QString name = NameWithoutFolderAndExt(FN);
    if (IsM3U(FN))
        cv_report::AddReport(QStringLiteral("[A] %1 %2 - %3 tracks").arg(ACaption, name).arg(frame->ItemsLoaded()), kind);
    else if (AStreamType == stJingle)
        cv_report::AddReport(QStringLiteral("[A] %1 %2").arg(ACaption, name), kind);
    // 9.
    if (event && event->MaxTimeWaitOn) frame->Wait();
    else frame->Start();
    if (event) frame->SetMainPlCurrentTrack(Hooks.MainPlayerCurrentItem ? Hooks.MainPlayerCurrentItem() : nullptr);
    // 10.
    UpdateOverlayTabs();
    // The new tab was added last. Its index is taken from the count now, because the update above
    // may have deleted earlier tabs.
    if (FTabControl && FTabControl->TabCount() > 0) FTabControl->SetActiveTab(FTabControl->TabCount() - 1);
    return frame;
}

void TOverlayManager::CloseAll() {
    // Runs from the end, so erasing an entry does not shift those still to be visited.
    for (auto i = qsizetype(FWinList.size()) - 1; i >= 0; --i) {
        TOverlayItem* item = FWinList[size_t(i)].get();
        if (item->IsCustomItem) continue;
        // The frame lives until its page is deleted in the update below, so its pointer to the
        // entry is cleared before the entry is freed.
        if (item->Frame) item->Frame->SetRefOverlay(nullptr);
        FWinList.erase(FWinList.begin() + i);
    }
    UpdateOverlayTabs();
}

void TOverlayManager::CloseByDtmf(const QString& ADtmf) {
    for (const auto& p : FWinList) {
        if (!p->Frame || p->IsCustomItem) continue;
        if (p->Frame->DtmfOut().compare(ADtmf, Qt::CaseInsensitive) != 0 || p->WMCloseSent) continue;
        // The entry stays in the list after the close is posted, so this flag keeps a repeated
        // code from posting and logging it again.
        p->WMCloseSent = true;
        p->Frame->PostClose();
        cv_report::AddReport(QStringLiteral("Event stopped by DTMF [%1]").arg(ADtmf), rtScheduler);
    }
}

void TOverlayManager::UpdateOverlayTabs() {
    if (!FPageControl) return;
    qint32 active = FPageControl->ActivePageIndex();
    bool deleted = false;
    // Goes from the last page down, so a deletion leaves the lower indexes unchanged, and stops
    // before page 0.
    for (qint32 i = FPageControl->PageCount() - 1; i >= 1; --i) {
        IOverlayFrame* frame = FPageControl->PageFrame(i);
        if (!frame) continue;
        TOverlayItem* item = ItemOfFrame(frame);
        if (!item) {
            FPageControl->DeletePage(i);
            if (FTabControl && i < FTabControl->TabCount()) FTabControl->DeleteTab(i);
            // Keeps the selection on the same page: with page 3 active, deleting page 1 makes it
            // 2. If the active page itself goes, page 0 is selected.
            if (i == active) active = 0;
            else if (i < active) --active;
            deleted = true;
        } else {
            // Remaining frames get their mute worked out again, so a pass after a relay change
            // also brings them up to date.
            frame->SetMute(FrameMuted(item));
        }
    }
    if (deleted && FTabControl) {
        FTabControl->SetActiveTab(active);
        FTabControl->Repaint();
    }
}

void TOverlayManager::DelayedUpdateOverlayTabs() {
    FUpdateTimer->setEnabled(true);
}

namespace cv_overlay {

TOverlayManager* OverlayManager() {
    return g_manager;
}

void SetOverlayManager(TOverlayManager* AManager) {
    g_manager = AManager;
    auto& live = dm_services::Services().Live;
    if (AManager) {
        // The hooks look up g_manager when called instead of capturing AManager, so they follow a
        // later replacement.
        live.CloseAllOverlays = [] {
            if (g_manager) g_manager->CloseAll();
        };
        live.CloseOverlaysByDtmf = [](const QString& ACode) {
            if (g_manager) g_manager->CloseByDtmf(ACode);
        };
    } else {
        live.CloseAllOverlays = nullptr;
        live.CloseOverlaysByDtmf = nullptr;
    }
}

} // namespace cv_overlay
