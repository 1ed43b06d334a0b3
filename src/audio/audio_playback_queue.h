// The playback queue (items of any playlist that play before the normal order, scheduled
// ones ahead of ordinary ones) and the playback options of a player. Main thread only.
#pragma once
#include <QList>
#include <functional>

class IPlaybackHost;
class TPlaylist;
class TPlaylistItem;

struct TPlaybackQueueItem {
    TPlaylist* Playlist = nullptr;   // not owned
    TPlaylistItem* Item = nullptr;   // not owned
    bool Scheduled = false;
};

class TPlaybackQueue {
public:
    // Fills the list with every playlist of the program.
    using TGetPlaylistListEvent = std::function<void(QList<TPlaylist*>& AList)>;

    TPlaybackQueue() = default;
    TPlaybackQueue(const TPlaybackQueue&) = delete;
    TPlaybackQueue& operator=(const TPlaybackQueue&) = delete;

    void Add(TPlaylist* LV, TPlaylistItem* Item);
    void AddFirst(TPlaylist* LV, TPlaylistItem* Item);
    // Items Idx.. of LV as scheduled entries (the run of equal EventId unless OnlyFirst), at
    // the front or after the scheduled entries at the front. Nothing for a bad index or a
    // paused queue.
    void AddScheduled(TPlaylist* LV, qint32 Idx, bool AfterScheduled, bool OnlyFirst);
    // Raises EListError for a position outside 0..Count.
    void Insert(qint32 AIndex, const TPlaybackQueueItem& AValue);
    // Every entry of LV holding Item (every entry of LV when Item is nullptr).
    void Delete(TPlaylist* LV, TPlaylistItem* Item);
    // Raises EListError for an index outside the list.
    void Delete(qint32 AIndex);
    void Clear();
    // Entry AIndex (removed when ADelete); an empty entry for a paused queue or a bad index.
    TPlaybackQueueItem Get(bool ADelete, qint32 AIndex);
    // Entry AIndex whatever the pause; raises EListError for a bad index.
    TPlaybackQueueItem GetItem(qint32 AIndex) const;
    qint32 GetCount() const { return qint32(FList.size()); }
    qint32 Count() const { return GetCount(); }
    bool ActiveQueue() const { return !FList.isEmpty() && !FPauseQueue; }
    bool Queued(TPlaylist* LV, TPlaylistItem* Item) const;
    bool QueuedScheduledOnly() const;
    bool Pause() const { return FPauseQueue; }
    void SetPause(bool AValue);
    // Drops entries whose playlist is gone or whose item left its playlist.
    void Cleanup();
    // Grows by one with every change of the entries or the pause, so that a reader can tell
    // whether what it derived from the queue is still current.
    quint64 ChangeCount() const { return FChangeCount; }

    TGetPlaylistListEvent OnGetPlaylistList;
    std::function<void()> OnChange;

private:
    void Changed();
    void CheckIndex(qint32 AIndex, qint32 ACount) const;

    bool FPauseQueue = false;
    QList<TPlaybackQueueItem> FList;
    quint64 FChangeCount = 0;
};

class TPlaybackOptions {
public:
    explicit TPlaybackOptions(IPlaybackHost* APlayback) : FPlayback(APlayback) {}

    void SetOptions(bool ARepeatTrack, bool AShuffle, bool ARepeatList, bool ABreak);
    void SetShuffle(bool AValue);
    void SetRepeatList(bool AValue);
    void SetBreak(bool AValue);
    void SetRepeatTrack(bool AValue);

    bool Shuffle() const { return FShuffle; }
    bool RepeatList() const { return FRepeatList; }
    bool Break() const { return FBreak; }
    bool RepeatTrack() const { return FRepeatTrack; }
    // Set by the player's Next, cleared at the end of every peek.
    bool FManualNext = false;

private:
    void Changed(const char* ALogLine);

    bool FShuffle = false;
    bool FRepeatList = false;
    bool FBreak = false;
    bool FRepeatTrack = false;
    IPlaybackHost* FPlayback;
};
