#include "audio_playback.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include "MT19937.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_macros.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "hv_utils_persist.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "m3u_playlist.h"
#include "playlist_services.h"
#include "thrd_trackinfoload.h"
#include "timer.h"

namespace {

std::atomic<qint32> g_itemIdCounter{0};
qint32 g_playlistIdCounter = 0;
bool g_playersShuttingDown = false;

QList<TPlaylist*>& playlists() {
    static QList<TPlaylist*> list;
    return list;
}

// Hour (0..23) of a date-time.
qint32 hourOf(TDateTime t) {
    const double frac = t - std::floor(t);
    return std::clamp(qint32(std::floor(frac * 24.0 + 1e-9)), 0, 23);
}

bool timed(const TPlaylistItem* it) { return it->StartTime != -1.0; }

} // namespace

// ---------------------------------------------------------------------------------------
// TPlaylistItem

TPlaylistItem::TPlaylistItem() : ItemId(++g_itemIdCounter) { T.Duration = -1; }

TPlaylistItem::~TPlaylistItem() = default;

TPlaylistItem* TPlaylistItem::Clone() const {
    auto* r = new TPlaylistItem;
    r->T = T;
    r->FN = FN;
    r->InfoLoaded = InfoLoaded;
    r->TrackTitle = TrackTitle;
    r->LastPlayed = LastPlayed;
    r->Scheduled = Scheduled;
    r->BroadcastTitle = BroadcastTitle;
    r->CueIn = CueIn;
    r->CueOut = CueOut;
    r->FadeIn = FadeIn;
    r->FadeOut = FadeOut;
    r->Mix = Mix;
    r->Level = Level;
    r->Kind = Kind;
    r->DurationLimit = DurationLimit;
    return r;
}

void TPlaylistItem::FreeNextTrackT() { NextTrackT.reset(); }

qint32 TPlaylistItem::GetTrackStartPos() const {
    if (CueIn >= 0) return CueIn;
    if (T.CueIn >= 0) return T.CueIn;
    return 0;
}

qint32 TPlaylistItem::GetTrackEndPos() const {
    if (CueOut >= 0) return CueOut;
    if (T.CueOut >= 0) return T.CueOut;
    return T.Duration;
}

qint32 TPlaylistItem::GetDuration() const {
    if (hv_utils::IsURL(FN) || hv_utils::IsPauseEntry(FN))
        return qint32(std::min<qint64>(hv_utils::GetPauseDuration(FN), std::numeric_limits<qint32>::max()));
    return GetTrackEndPos() - GetTrackStartPos();
}

QString TPlaylistItem::GetFilename() const { return NextTrackT ? NextTrackT->Filename : FN; }

qint32 TPlaylistItem::GetFileTypeIdx() const {
    return cv_utils::GetFileTypeIdx(T.Filename, TrackTitle, T.Identifier, 1);
}

// ---------------------------------------------------------------------------------------
// TPlaylist: construction, reading

TPlaylist::TPlaylist() : FPlaylistId(g_playlistIdCounter++) {
    FInfoLoadTimer = new platform::Timer(100, [this] { InfoLoadTimerTimer(); });
    playlists().append(this);
}

TPlaylist::~TPlaylist() {
    FInfoLoadTimer->setEnabled(false);
    FDestroying = true;
    StopInfoLoad();
    delete FInfoLoadTimer;
    FreeItems();
    FUndoList.clear();
    playlists().removeOne(this);
}

void TPlaylist::FreeItems() {
    qDeleteAll(FItems);
    FItems.clear();
}

void TPlaylist::CheckListIndex(qint32 AIndex, qint32 ACount) const {
    if (AIndex < 0 || AIndex >= ACount)
        throw EListError(QString::asprintf("List index out of bounds (%d)", AIndex).toStdString());
}

qint32 TPlaylist::IndexOf(const TPlaylistItem* AItem) const {
    return qint32(FItems.indexOf(const_cast<TPlaylistItem*>(AItem)));
}

TPlaylistItem* TPlaylist::GetPlaylistItem(qint32 AIndex) const {
    if (AIndex < 0 || AIndex > Count() - 1)
        throw EArgumentOutOfRange(QString::asprintf("Argument out of range (%d/%d).", AIndex, Count()).toStdString());
    return FItems[AIndex];
}

TPlaylistItem* TPlaylist::GetItemById(qint32 AId) const {
    for (TPlaylistItem* it : FItems)
        if (it->ItemId == AId) return it;
    return nullptr;
}

qint32 TPlaylist::FindNextPlayable(qint32 AIndex, qint32 ADelta, qint32& ALastTried) const {
    ALastTried = AIndex;
    if (ADelta == 0) return -1;
    for (qint32 i = AIndex + ADelta; i >= 0 && i < Count(); i += ADelta) {
        ALastTried = i;
        if (FItems[i]->Playable()) return i;
    }
    return -1;
}

qint32 TPlaylist::GetNextPlayableIndex(qint32 AIndex, qint32 ADelta) const {
    qint32 last;
    return FindNextPlayable(AIndex, ADelta, last);
}

qint32 TPlaylist::GetCurrentTrackIndex() {
    if (FCurrentTrackIdx >= 0 && FCurrentTrackIdx < Count() && FItems[FCurrentTrackIdx] == FCurrentTrack)
        return FCurrentTrackIdx;
    FCurrentTrackIdx = FCurrentTrack ? IndexOf(FCurrentTrack) : -1;
    return FCurrentTrackIdx;
}

void TPlaylist::SetCurrentTrack(TPlaylistItem* AItem) {
    FCurrentTrackIdx = -1;
    FCurrentTrack = AItem;
    if (OnCurrentTrackChanged) OnCurrentTrackChanged(this);
}

bool TPlaylist::IsCurrentAndNext(const TPlaylistItem* AItem) const {
    return AItem == FCurrentTrack && FPlayback && FPlayback->NextTrackItem() == AItem;
}

// ---------------------------------------------------------------------------------------
// Change notification and batching

void TPlaylist::DoPlaylistChange() {
    FLastChanged = hv_utils::TickCount64();
    ++FChangeCount;
    FCurrentTrackIdx = -1;
    if (FPlayback && FPlayback->CurrentPlaylist() == this && FCurrentTrack)
        FPlayback->SetLastStartedIndex(GetCurrentTrackIndex());
    if (FUpdateCount > 0 || g_playersShuttingDown || FDestroying) return;
    if (OnPlaylistChange) OnPlaylistChange();
    if (FPlayback) {
        FPlayback->PlaylistChanged(this);
        FPlayback->QueueRemoveMissing();
    }
    LoadTrackInfo();
}

void TPlaylist::EndUpdate(bool ANotChanged) {
    if (FUpdateCount > 0) --FUpdateCount;
    if (FUpdateCount == 0 && !ANotChanged) DoPlaylistChange();
}

void TPlaylist::DoPlaylistUpdated() {
    if (OnPlaylistUpdated) OnPlaylistUpdated();
}

// ---------------------------------------------------------------------------------------
// Editing

void TPlaylist::AddItem(TPlaylistItem* AItem) {
    StopInfoLoad();
    FItems.append(AItem);
    DoPlaylistChange();
}

void TPlaylist::InsertItem(TPlaylistItem* AItem, qint32 APosition) {
    CheckListIndex(APosition, Count() + 1);
    StopInfoLoad();
    FItems.insert(APosition, AItem);
    DoPlaylistChange();
}

TPlaylistItem* TPlaylist::NewTrackItem(const QString& AFN, const TPlaylistAddParams& AParams) const {
    auto* it = new TPlaylistItem;
    it->FN = AFN;
    it->T.Filename = AFN;
    it->TrackTitle = cv_utils::GetTrackTitle(it->T, QString(), false);
    it->Scheduled = AParams.Scheduled;
    it->BroadcastTitle = AParams.BroadcastTitle;
    it->EventId = AParams.EventId;
    it->DTMFExit = AParams.DTMFExit;
    it->Expires = AParams.Expires;
    it->ExpireAction = AParams.ExpireAction;
    it->DurationLimit = AParams.DurationLimit;
    if (hv_utils::IsCommentEntry(AFN))
        it->Kind = ikComment;
    else if (hv_utils::IsHourMarkerEntry(AFN))
        it->Kind = ikHourMarker;
    return it;
}

TPlaylistItem* TPlaylist::AddTrack(const QString& AFN, const TPlaylistAddParams& AParams) {
    StopInfoLoad();
    TPlaylistItem* it = NewTrackItem(AFN, AParams);
    if (AParams.Position == -1 || AParams.Position >= Count())
        FItems.append(it);
    else
        FItems.insert(std::max(AParams.Position, 0), it);
    DoPlaylistChange();
    return it;
}

qint32 TPlaylist::InsertTracks(const QString& AFN, TPlaylistAddParams AParams) {
    StopInfoLoad();
    BeginUpdate();
    struct EndGuard {
        TPlaylist* p;
        ~EndGuard() { p->EndUpdate(false); }
    } guard{this};

    QString fn = AFN;
    if (!AParams.PlaylistDirectInput && m3u_playlist::IsRelativePath(fn) && !AParams.UserDir.isEmpty()) {
        if (fn.size() > 1 && fn.startsWith(u'\\')) fn.remove(0, 1);
        fn = AParams.UserDir + fn;
    }

    // Only the file names and titles of the list are used: the compact form of the reader.
    m3u_playlist::TM3UItems entries;
    if (AParams.IsFolder) {
        m3u_playlist::LoadFolderItems(fn, entries);
        if (fn.size() > 1 && fn.endsWith(u'/')) AParams.Shuffle = true;
    } else {
        const qint32 res = m3u_playlist::ParsePlaylistItems(fn, entries, AParams.PlaylistDirectInput);
        if (res < 0) {
            playlist_services::DebugLog(QStringLiteral("InsertTracks[PLid=%1]: unable to read playlist (%2): \"%3\"")
                                            .arg(FPlaylistId)
                                            .arg(m3u_playlist::ResultText(res), fn));
            return -1;
        }
    }

    if (AParams.Shuffle)
        for (qsizetype i = entries.size() - 1; i >= 1; --i)
            entries.swapItemsAt(i, qsizetype(MT19937::RandomInt(i + 1)));

    // The rows go in as one block where one AddTrack after the other would put them: appended
    // when the position is -1 or past the end, else from the position on.
    const qint32 first = AParams.Position == -1 ? Count() : AParams.Position;
    const QString paramTitle = AParams.BroadcastTitle;
    QList<TPlaylistItem*> rows;
    rows.reserve(entries.size());
    for (const m3u_playlist::TM3UItem& e : std::as_const(entries)) {
        AParams.BroadcastTitle = paramTitle;
        if (!AParams.IsFolder && paramTitle.isEmpty() &&
            (hv_utils::IsURL(e.Filename) || hv_utils::IsPauseEntry(e.Filename) || hv_utils::IsLineIn(e.Filename)))
            AParams.BroadcastTitle = e.Title;
        rows.append(NewTrackItem(e.Filename, AParams));
    }
    if (!rows.isEmpty()) {
        if (AParams.Position == -1 || AParams.Position >= Count()) {
            FItems.append(rows);
        } else {
            const qsizetype at = std::max(AParams.Position, 0);
            FItems.insert(at, rows.size(), nullptr);
            std::copy(rows.cbegin(), rows.cend(), FItems.begin() + at);
        }
        DoPlaylistChange();
    }
    if (!AParams.IsFolder && !AParams.PlaylistDirectInput)
        audio_playback::LoadPlaylistState(fn + QStringLiteral(".state"), this, first, qint32(entries.size()),
                                          AParams.LoadFlags);
    return qint32(entries.size());
}

void TPlaylist::Move(qint32 AFrom, qint32 ATo) {
    CheckListIndex(AFrom, Count());
    CheckListIndex(ATo, Count());
    StopInfoLoad();
    FItems.move(AFrom, ATo);
    DoPlaylistChange();
}

void TPlaylist::Exchange(qint32 A, qint32 B) {
    CheckListIndex(A, Count());
    CheckListIndex(B, Count());
    StopInfoLoad();
    FItems.swapItemsAt(A, B);
    DoPlaylistChange();
}

void TPlaylist::Relocate(const QList<qint32>& AIndexes, qint32 ADelta) {
    if (AIndexes.isEmpty()) return;
    for (qsizetype k = 0; k < AIndexes.size(); ++k) {
        const qint32 i = AIndexes[k];
        if (i < 0 || i >= Count() || i + ADelta < 0 || i + ADelta > Count() - 1) return;
        if (k > 0 && i < AIndexes[k - 1]) return;
    }
    StopInfoLoad();
    QList<TPlaylistItem*> moved;
    for (qsizetype k = AIndexes.size() - 1; k >= 0; --k) moved.prepend(FItems.takeAt(AIndexes[k]));
    for (qsizetype k = 0; k < AIndexes.size(); ++k) FItems.insert(AIndexes[k] + ADelta, moved[k]);
    DoPlaylistChange();
}

qint32 TPlaylist::Remove(TPlaylistItem* AItem) {
    const qint32 idx = IndexOf(AItem);
    if (idx < 0) return -1;
    StopInfoLoad();
    if (AItem == FCurrentTrack) SetCurrentTrack(nullptr);
    FItems.removeAt(idx);
    delete AItem;
    DoPlaylistChange();
    return idx;
}

void TPlaylist::DelTrack(qint32 AIndex) {
    CheckListIndex(AIndex, Count());
    StopInfoLoad();
    TPlaylistItem* it = FItems[AIndex];
    if (it == FCurrentTrack) SetCurrentTrack(nullptr);
    FItems.removeAt(AIndex);
    delete it;
    DoPlaylistChange();
}

void TPlaylist::ClearPlaylist(TPlaylistClearFlag AFlag) {
    StopInfoLoad();
    if (AFlag == cfAll) {
        FreeItems();
        SetCurrentTrack(nullptr);
    } else {
        const qint32 cur = GetCurrentTrackIndex();
        if (cur < 0) return;
        if (AFlag == cfAbove) {
            for (qint32 i = 0; i < cur; ++i) delete FItems[i];
            FItems.remove(0, cur);
        } else {
            for (qint32 i = cur + 1; i < Count(); ++i) delete FItems[i];
            FItems.resize(cur + 1);
        }
    }
    if (FPlayback && FPlayback->CurrentPlaylist() == this && FPlayback->LastStartedIndex() != -1)
        FPlayback->SetLastStartedIndex(-2);
    if (FPlayback) FPlayback->QueueRemoveMissing();
    DoPlaylistChange();
}

// ---------------------------------------------------------------------------------------
// Undo and sort

void TPlaylist::AddUndo() {
    // The oldest snapshot goes first when five are kept: its rows' memory is reused by the
    // new clones instead of new memory being touched for them.
    while (FUndoList.size() >= 5) FUndoList.pop_back();
    std::vector<std::unique_ptr<TPlaylistItem>> snap;
    snap.reserve(FItems.size());
    for (TPlaylistItem* it : FItems) snap.emplace_back(it->Clone());
    FUndoList.insert(FUndoList.begin(), std::move(snap));
}

void TPlaylist::Undo() {
    if (FUndoList.empty()) return;
    StopInfoLoad();
    FreeItems();
    for (const auto& it : FUndoList.front()) FItems.append(it->Clone());
    FUndoList.erase(FUndoList.begin());
    SetCurrentTrack(nullptr);
    DoPlaylistChange();
}

void TPlaylist::SortList(qint32 AColumn, qint32 ADirection, TPlaylistSortComparer* AComparer) {
    if (!AComparer) return;
    AddUndo();
    StopInfoLoad();
    std::stable_sort(FItems.begin(), FItems.end(), [&](TPlaylistItem* a, TPlaylistItem* b) {
        return qint64(AComparer->Compare(AColumn, a, b)) * ADirection < 0;
    });
    DoPlaylistChange();
}

// ---------------------------------------------------------------------------------------
// Track-information loading

void TPlaylist::LoadTrackInfo() { FInfoLoadTimer->setEnabled(true); }

void TPlaylist::InfoLoadTimerTimer() {
    if (!FInfoLoadTimer->enabled() || FInInfoLoadTimer) return;
    FInInfoLoadTimer = true;
    FInfoLoadTimer->setEnabled(false);
    DoStartInfoLoad();
    FInInfoLoadTimer = false;
}

void TPlaylist::DoStartInfoLoad() {
    playlist_services::DebugLog(QStringLiteral("DoStartInfoLoad[PLid=%1]").arg(FPlaylistId));
    if (g_playersShuttingDown || FDestroying) return;
    StopInfoLoad();
    FInfoLoadState = lsLoading;
    FInfoLoadThrd = new TTrackInfoLoader(this, FPlayback ? FPlayback->TrackList() : nullptr);
    FInfoLoadThrd->Start();
}

void TPlaylist::StopInfoLoad() {
    FInfoLoadTimer->setEnabled(false);
    if (!FInfoLoadThrd) return;
    playlist_services::DebugLog(QStringLiteral("StopInfoLoad[PLid=%1]").arg(FPlaylistId));
    TTrackInfoLoader* thr = FInfoLoadThrd;
    FInfoLoadThrd = nullptr;
    thr->Terminate();
    if (FInLoaderCall) {
        // Called from inside the loader's own main-thread call: the loader waits for this
        // call, so it is freed in the background once it has seen the request.
        hv_utils::FreeThreadInBackground(thr, 0);
        return;
    }
    thr->WaitFor();
    delete thr;
}

bool TPlaylist::InfoLoadRunning() const { return FInfoLoadThrd && !FInfoLoadThrd->Finished(); }

void TPlaylist::InfoLoadTrackUpdated(qint32 AIndex) {
    if (QCoreApplication::closingDown() || FDestroying || g_playersShuttingDown) return;
    if (AIndex >= 0 && AIndex < Count()) {
        FLastUpdatedTrackIdx = AIndex;
        TPlaylistItem* it = FItems[AIndex];
        it->TrackTitle = cv_utils::GetTrackTitle(it->T, QString(), false);
        if (OnTrackInfoUpdated) OnTrackInfoUpdated(quint32(AIndex));
        if (FPlayback && AIndex < Count() && FItems[AIndex] == it && FPlayback->NextTrackItem() == it) {
            playlist_services::DebugLog(QStringLiteral("NextTrack Info Update[%1,%2]").arg(FPlaylistId).arg(AIndex));
            FPlayback->NextTrackInfoUpdated(this, AIndex);
        }
    } else if (AIndex == -1) {
        FInfoLoadState = lsLoaded;
        FLastUpdatedTrackIdx = -1;
        if (OnTracksInfoLoaded) OnTracksInfoLoaded(this);
    }
}

void TPlaylist::SetInfoLoadStateDone(bool AAlways) {
    if (AAlways || FInfoLoadState == lsLoaded) FInfoLoadState = lsDone;
}

void TPlaylist::SetInfoLoadStateNeedUpdate(bool AForce) {
    if (AForce || FInfoLoadState == lsDone) FInfoLoadState = lsNeedUpdate;
}

// ---------------------------------------------------------------------------------------
// Scheduled rows and expiry

void TPlaylist::DeleteScheduledRow(qint32 AIndex, qint32 ARemoved, TScheduleDelRes& ARes) {
    if (FItems[AIndex] == FCurrentTrack) {
        ARes.DeletedBeforePlaying = ARemoved;
        ARes.PlayingDeleted = true;
    }
    if (FPlayback && FPlayback->CurrentPlaylist() == this && FPlayback->LastStartedIndex() >= AIndex)
        FPlayback->SetLastStartedIndex(FPlayback->LastStartedIndex() - 1);
    DelTrack(AIndex);
}

TScheduleDelRes TPlaylist::ClearScheduledTracks(TPlaylistScheduledTrackType AType) {
    TScheduleDelRes res;
    qint32 removed = 0;
    BeginUpdate();
    try {
        if (AType == stAll) {
            for (qint32 i = 0; i < Count();) {
                if (FItems[i]->Scheduled) {
                    DeleteScheduledRow(i, removed++, res);
                } else {
                    ++i;
                }
            }
        } else {
            const bool curPlayed = FCurrentTrack && FCurrentTrack->Played;
            std::map<qint32, bool> finished;
            for (TPlaylistItem* it : std::as_const(FItems)) {
                auto f = finished.find(it->EventId);
                if (f != finished.end() && !f->second) continue;
                const bool isCur = it == FCurrentTrack;
                if (it->Scheduled && (it->Played || !it->Playable()) && (!isCur || curPlayed))
                    finished[it->EventId] = true;
                else if ((it->Scheduled && isCur) || (it->Scheduled && !it->Played))
                    finished[it->EventId] = false;
            }
            for (qint32 i = 0; i < Count();) {
                TPlaylistItem* it = FItems[i];
                auto f = finished.find(it->EventId);
                if (it->Scheduled && (it->Played || !it->Playable()) && f != finished.end() && f->second)
                    DeleteScheduledRow(i, removed++, res);
                else
                    ++i;
            }
        }
    } catch (...) {
        EndUpdate(removed == 0);
        throw;
    }
    EndUpdate(removed == 0);
    return res;
}

bool TPlaylist::CheckHasUnplayedScheduledTracks() {
    // Keyed by the change count, not only the millisecond of the last change: two changes
    // within one millisecond must not leave a stale answer.
    if (FScheduleCheck.TS == FChangeCount) return FScheduleCheck.HasScheduledTracks;
    FScheduleCheck = TPlaylistScheduleCheckData();
    for (const TPlaylistItem* it : std::as_const(FItems)) {
        if (it->Scheduled && !it->Played) FScheduleCheck.HasScheduledTracks = true;
        if (it->Scheduled) FScheduleCheck.HasAnyScheduledTracks = true;
        if (it->Expires != 0) FScheduleCheck.HasExpirationTracks = true;
        if (FScheduleCheck.HasScheduledTracks && FScheduleCheck.HasAnyScheduledTracks &&
            FScheduleCheck.HasExpirationTracks)
            break;
    }
    FScheduleCheck.TS = FChangeCount;
    return FScheduleCheck.HasScheduledTracks;
}

void TPlaylist::ResetSchedulerExpires(qint32 AIndex) {
    if (AIndex == -1) AIndex = GetCurrentTrackIndex();
    if (AIndex < 0 || AIndex >= Count()) return;
    const TDateTime first = FItems[AIndex]->Expires;
    if (!(first > 0)) return;
    for (qint32 i = AIndex; i < Count() && FItems[i]->Expires == first; ++i) FItems[i]->Expires = 0;
}

bool TPlaylist::RemovePlayedTrack() {
    if (!FQueueMode || !FPlayback || FPlayback->RepeatList()) return false;
    TPlaylistItem* last = FPlayback->LastStartedItem();
    if (!last) return false;
    qint32 idx = FPlayback->LastStartedIndex();
    if (idx < 0 || idx >= Count() || FItems[idx] != last) idx = IndexOf(last);
    if (idx < 0) return false;
    if (!last->Played || last == FCurrentTrack || FPlayback->NextTrackItem() == last || FPlayback->IsQueued(last))
        return false;
    DelTrack(idx);
    return true;
}

// ---------------------------------------------------------------------------------------
// Hour markers

void TPlaylist::SetHourMarkers(bool AValue) {
    FHourMarkers = AValue;
    RefreshHourMarkers();
}

void TPlaylist::SetSkipUpdateHourMarkers(bool AValue) {
    FSkipUpdateHourMarkers = AValue;
    if (!AValue) RefreshHourMarkers();
}

void TPlaylist::RefreshHourMarkers() {
    if (FSkipUpdateHourMarkers) return;
    BeginUpdate();
    bool changed = false;
    try {
        changed = FHourMarkers ? UpdateHourMarkers() : RemoveHourMarkers();
    } catch (...) {
        EndUpdate(true);
        throw;
    }
    EndUpdate(!changed);
}

bool TPlaylist::RemoveHourMarkers() {
    bool removed = false;
    for (qint32 i = Count() - 1; i >= 0; --i) {
        if (FItems[i]->Kind != ikHourMarker) continue;
        DelTrack(i);
        removed = true;
    }
    return removed;
}

TPlaylistItem* TPlaylist::NewHourMarker(TDateTime AStartTime, qint32 AHour) const {
    auto* m = new TPlaylistItem;
    const TDateTime hourStart = std::floor(AStartTime) + AHour / 24.0;
    const QString time = platform::fromTDateTime(hourStart).time().toString(QStringLiteral("HH:mm"));
    m->FN = QStringLiteral("%1 %2.hourmarker").arg(QStringLiteral("Hour Marker"), time);
    m->T.Filename = m->FN;
    m->TrackTitle = cv_utils::GetTrackTitle(m->T, QString(), false);
    m->Kind = ikHourMarker;
    m->User = AHour;
    return m;
}

bool TPlaylist::UpdateHourMarkers() {
    const qint64 now = hv_utils::TickCount64();
    if (now - FLastHourMarkerInsert >= 250) {
        FMarkerInsertCallCount = 0;
        FLastHourMarkerInsert = now;
    } else {
        ++FMarkerInsertCallCount;
    }
    if (FMarkerInsertCallCount >= 4) {
        playlist_services::DebugLog(QStringLiteral("Hour marker update called too many times"));
        return false;
    }
    if (CheckHourMarkers()) return false;
    playlist_services::DebugLog(QStringLiteral("Hour marker update"));
    bool changed = RemoveHourMarkers();
    StopInfoLoad();
    qint32 H = -1;
    for (qint32 i = 0; i < Count(); ++i) {
        TPlaylistItem* it = FItems[i];
        if (!timed(it)) continue;
        const qint32 h = hourOf(it->StartTime);
        if (H == -1) {
            H = h;
        } else if (h > H || (H == 23 && h < 23)) {
            FItems.insert(i, NewHourMarker(it->StartTime, h));
            ++i; // continue after the row
            H = h;
            changed = true;
        }
    }
    if (changed) DoPlaylistChange();
    return changed;
}

bool TPlaylist::CheckHourMarkers() const {
    qint32 H = -1;
    bool timedSeen = false, markerSeen = false;
    auto earlier = [](qint32 a, qint32 b) { return a < b || (a == 23 && b < 23); };
    for (qint32 i = 0; i < Count(); ++i) {
        const TPlaylistItem* it = FItems[i];
        if (it->Kind == ikHourMarker) {
            markerSeen = true;
            H = it->User;
            if (i > 0) {
                const TPlaylistItem* p = FItems[i - 1];
                if (!earlier(timed(p) ? hourOf(p->StartTime) : 0, H)) return false;
            }
            if (i + 1 < Count()) {
                const TPlaylistItem* n = FItems[i + 1];
                if ((timed(n) ? hourOf(n->StartTime) : 0) != H) return false;
            }
            continue;
        }
        if (!timed(it)) continue;
        timedSeen = true;
        const qint32 h = hourOf(it->StartTime);
        if (H == -1)
            H = h;
        else if (h > H || (H == 23 && h < 23))
            return false; // a new hour that no marker announces
    }
    return !(markerSeen && !timedSeen);
}

// ---------------------------------------------------------------------------------------
// Unit routines

namespace audio_playback {

void InitAddParams(TPlaylistAddParams& AParams) { AParams = TPlaylistAddParams(); }

void LoadPlaylistState(const QString& AFileName, TPlaylist* APlaylist, qint32 AStart, qint32 AExpectedCount,
                       TPlaylistStateLoadFlags AFlags) {
    if (!APlaylist || !QFileInfo::exists(AFileName)) return;
    // The stream is checked completely before anything is read into the state object, so a
    // damaged companion leaves every row as loaded.
    TPlaylistState state;
    try {
        hv_utils::LoadComponentFromFile(&state, AFileName);
    } catch (const EStreamError& e) {
        playlist_services::DebugLog(QStringLiteral("LoadPlaylistState: %1 (%2)").arg(QString::fromUtf8(e.what()), AFileName));
        return;
    }
    const TPlaylistStateItemCol* states = state.C();
    const qint32 n = states->Count();
    if (n != AExpectedCount || AStart < 0 || APlaylist->Count() < AStart + n) return;
    for (qint32 i = 0; i < n; ++i) {
        TPlaylistItem* it = APlaylist->GetPlaylistItem(AStart + i);
        const TPlaylistStateItem* s = states->Items(i);
        if (AFlags.contains(lfLoadPlayed)) it->Played = s->FPlayed;
        if (AFlags.contains(lfLoadScheduled)) it->Scheduled = s->FScheduled;
        it->FadeIn = s->FFadeIn;
        it->FadeOut = s->FFadeOut;
        it->CueIn = s->FCueIn;
        it->CueOut = s->FCueOut;
        it->Mix = s->FMix;
        it->Level = s->FLevel;
    }
}

const QList<TPlaylist*>& AllPlaylists() { return playlists(); }

void SetPlayersShuttingDown(bool AValue) { g_playersShuttingDown = AValue; }
bool PlayersShuttingDown() { return g_playersShuttingDown; }

qint32 PeekNextItemId() { return g_itemIdCounter.load() + 1; }

} // namespace audio_playback
