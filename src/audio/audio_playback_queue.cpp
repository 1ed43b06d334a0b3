/*
 * Keeps an ordered list of playlist rows to play next, and a set of playback switches. Edits to
 * the queue end in its Changed, which runs once the list is in its new state, so a handler of
 * OnChange can read the queue at once. Entries hold bare pointers, and Cleanup checks them against
 * the playlists that OnGetPlaylistList supplies. The option setters store their value first and
 * then tell the player, if there is one, to drop its next-track choice.
 */
#include "audio_playback_queue.h"

#include "audio_playback.h"
#include "audio_playback_host.h"

// ---- TPlaybackQueue ------------------------------------------------------------------

void TPlaybackQueue::Changed() {
    // Counted before the callback, so a handler that compares ChangeCount already sees the new
    // value.
    ++FChangeCount;
    if (OnChange) OnChange();
}

void TPlaybackQueue::CheckIndex(qint32 AIndex, qint32 ACount) const {
    if (AIndex < 0 || AIndex >= ACount)
        throw EListError(QString::asprintf("List index out of bounds (%d)", AIndex).toStdString());
}

void TPlaybackQueue::Add(TPlaylist* LV, TPlaylistItem* Item) {
    FList.append({LV, Item, false});
    Changed();
}

void TPlaybackQueue::AddFirst(TPlaylist* LV, TPlaylistItem* Item) {
    FList.prepend({LV, Item, false});
    Changed();
}

void TPlaybackQueue::AddScheduled(TPlaylist* LV, qint32 Idx, bool AfterScheduled, bool OnlyFirst) {
    if (!LV || Idx < 0 || Idx >= LV->Count() || FPauseQueue) return;
    qint32 pos = 0;
    // Stops at the first ordinary entry; scheduled entries behind it are not passed.
    if (AfterScheduled)
        while (pos < FList.size() && FList[pos].Scheduled) ++pos;
    qint32 last = Idx;
    if (!OnlyFirst) {
        // The run covers adjacent rows only: with EventIds 7, 7, 3, 7 and Idx 0, rows 0 and 1 are
        // taken.
        const qint32 eventId = LV->Items(Idx)->EventId;
        while (last + 1 < LV->Count() && LV->Items(last + 1)->EventId == eventId) ++last;
    }
    // Advancing pos keeps the rows in playlist order; a fixed pos would reverse them.
    for (qint32 i = Idx; i <= last; ++i) FList.insert(pos++, {LV, LV->Items(i), true});
    Changed();
}

void TPlaybackQueue::Insert(qint32 AIndex, const TPlaybackQueueItem& AValue) {
    // One more than the size, so that an index equal to the size appends.
    CheckIndex(AIndex, qint32(FList.size()) + 1);
    FList.insert(AIndex, AValue);
    Changed();
}

void TPlaybackQueue::Delete(TPlaylist* LV, TPlaylistItem* Item) {
    const auto removed = FList.removeIf(
        [&](const TPlaybackQueueItem& e) { return e.Playlist == LV && (!Item || e.Item == Item); });
    if (removed > 0) Changed();
}

void TPlaybackQueue::Delete(qint32 AIndex) {
    CheckIndex(AIndex, qint32(FList.size()));
    FList.removeAt(AIndex);
    Changed();
}

void TPlaybackQueue::Clear() {
    FList.clear();
    Changed();
}

TPlaybackQueueItem TPlaybackQueue::Get(bool ADelete, qint32 AIndex) {
    if (FPauseQueue || AIndex < 0 || AIndex >= FList.size()) return {};
    // A copy, since a reference would dangle after removeAt.
    const TPlaybackQueueItem r = FList[AIndex];
    if (ADelete) {
        FList.removeAt(AIndex);
        Changed();
    }
    return r;
}

TPlaybackQueueItem TPlaybackQueue::GetItem(qint32 AIndex) const {
    CheckIndex(AIndex, qint32(FList.size()));
    return FList[AIndex];
}

bool TPlaybackQueue::Queued(TPlaylist* LV, TPlaylistItem* Item) const {
    for (const auto& e : FList)
        if (e.Playlist == LV && e.Item == Item) return true;
    return false;
}

bool TPlaybackQueue::QueuedScheduledOnly() const {
    // Without this an empty queue would pass the loop and count as scheduled only.
    if (FList.isEmpty()) return false;
    for (const auto& e : FList)
        if (!e.Scheduled) return false;
    return true;
}

void TPlaybackQueue::SetPause(bool AValue) {
    FPauseQueue = AValue;
    Changed();
}

void TPlaybackQueue::Cleanup() {
    if (FList.isEmpty() || !OnGetPlaylistList) return;
    QList<TPlaylist*> lists;
    OnGetPlaylistList(lists);
    const qsizetype before = FList.size();
    // Runs backwards so that a removal does not shift the entries still to be checked.
    for (qsizetype i = FList.size() - 1; i >= 0; --i) {
        const TPlaybackQueueItem& e = FList[i];
        // The playlist is looked up by pointer first; only one found in the list is dereferenced
        // for IndexOf.
        if (!lists.contains(e.Playlist) || e.Playlist->IndexOf(e.Item) < 0) FList.removeAt(i);
    }
    if (FList.size() != before) Changed();
}

// ---- TPlaybackOptions ----------------------------------------------------------------

void TPlaybackOptions::Changed(const char* ALogLine) {
    if (!FPlayback) return;
    if (FPlayback->DebugLogEnabled()) FPlayback->DebugLog(QString::fromLatin1(ALogLine));
    FPlayback->InvalidateNextTrack();
}

void TPlaybackOptions::SetOptions(bool ARepeatTrack, bool AShuffle, bool ARepeatList, bool ABreak) {
    FRepeatTrack = ARepeatTrack;
    FShuffle = AShuffle;
    FRepeatList = ARepeatList;
    FBreak = ABreak;
    // One call after all four values are set, so the player never reacts to a half-changed set.
    Changed("Opt:All");
}

void TPlaybackOptions::SetShuffle(bool AValue) {
    FShuffle = AValue;
    Changed("Opt:Shf");
}

void TPlaybackOptions::SetRepeatList(bool AValue) {
    FRepeatList = AValue;
    Changed("Opt:Rpl");
}

void TPlaybackOptions::SetBreak(bool AValue) {
    FBreak = AValue;
    Changed("Opt:Brk");
}

void TPlaybackOptions::SetRepeatTrack(bool AValue) {
    FRepeatTrack = AValue;
    Changed("Opt:Rpt");
}
