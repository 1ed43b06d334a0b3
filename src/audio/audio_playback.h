// Playlist items and playlists: the ordered, owned rows a player walks through, with batched
// change notification, an undo history, loading from list files and folders (with the
// ".state" companion), sorting, scheduled-row clean-up and generated hour markers.
// Everything here runs on the main thread; the track-information loader (thrd_trackinfoload)
// reads files on its own thread and its results are stored in the rows on the main thread.
// Nothing here ever waits for the loader: an edit checks its rows and uses them at once.
#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "BaseType.h"
#include "cv_utils_filetypematch.h"

namespace platform {
class Timer;
}
class TPlaylist;
class TTrackInfoLoader;
struct TInfoLoadLink;
struct TInfoLoadResult;

// A list index outside the list ("List index out of bounds (%d)").
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};
// GetPlaylistItem with a bad index ("Argument out of range (%d/%d).").
class EArgumentOutOfRange : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

enum TPlaylistItemKind { ikTrack, ikComment, ikSkipTrack, ikHourMarker };
enum TPlaylistItemFlag { ifDuplicate, ifNonExistent };
using TPlaylistItemFlags = TEnumSet<TPlaylistItemFlag>;

// One row of a playlist.
class TPlaylistItem {
public:
    // Defaults of a new row and the next ItemId.
    TPlaylistItem();
    ~TPlaylistItem();
    TPlaylistItem(const TPlaylistItem&) = delete;
    TPlaylistItem& operator=(const TPlaylistItem&) = delete;

    // A new row (new ItemId) with the track, the item string, the loaded information, the
    // per-row overrides and the link to the scheduler event that inserted the row (event id,
    // expiry, duration limit, DTMF exit); run-time state (played, start times) is not copied.
    TPlaylistItem* Clone() const;
    void FreeNextTrackT();

    qint32 GetTrackStartPos() const;
    qint32 GetTrackEndPos() const;
    // Stream and pause rows: the duration their item string states; others end - start.
    qint32 GetDuration() const;
    // The file that will really play: the prepared next track of a track-list row, else FN.
    QString GetFilename() const;
    bool Playable() const { return Kind == ikTrack; }
    // The row's file type under the current profile (1 when none applies) and the voice-track
    // test of the row (cv_utils::IsVoiceTrack(FN, &T, TrackTitle)), both remembered until the
    // row's texts or the settings they depend on change.
    qint32 GetFileTypeIdx() const;
    bool IsVoiceTrack() const;

    TPlaylistEntry T;
    std::unique_ptr<TPlaylistEntry> NextTrackT;
    QString FN;
    qint32 ItemId;
    bool InfoLoaded = false;
    QString TrackTitle;
    TDateTime StartTime = -1.0;
    bool KeepStartTime = false;
    TDateTime TempStartTime = -1.0;
    TDateTime LastPlayed = 0;
    qint32 Listeners = -1;
    bool Played = false;
    bool Scheduled = false;
    qint32 EventId = 0;
    qint32 DurationLimit = 0;
    QString DTMFExit;
    QString BroadcastTitle;
    TDateTime Expires = 0;
    qint32 ExpireAction = 0;
    qint32 CueIn = -1;
    qint32 FadeIn = -1;
    qint32 FadeOut = -1;
    qint32 CueOut = -1;
    qint32 Mix = -1;
    qint32 FadeInFixed = -1;
    qint32 FadeOutFixed = -1;
    double Level = 0.0;
    TPlaylistItemFlags ItemFlags;
    TPlaylistItemKind Kind = ikTrack;
    qint32 User = -1;

private:
    cv_utils::TFileTypeMemo FFileType;
};

// What a playlist needs of the player that plays it (the player implements it).
class IPlaylistPlayer {
public:
    virtual ~IPlaylistPlayer() = default;
    // The list the player plays now.
    virtual TPlaylist* CurrentPlaylist() = 0;
    // Index (and row) of the row the player started last; -1 none, -2 unknown.
    virtual qint32 LastStartedIndex() = 0;
    virtual void SetLastStartedIndex(qint32 AIndex) = 0;
    virtual TPlaylistItem* LastStartedItem() = 0;
    // The list frees or replaces that row: the player follows (nullptr when the row is gone).
    virtual void SetLastStartedItem(TPlaylistItem* AItem) = 0;
    // The prepared next track, or nullptr.
    virtual TPlaylistItem* NextTrackItem() = 0;
    virtual bool IsQueued(TPlaylistItem* AItem) = 0;
    virtual bool RepeatList() = 0;
    // The list changed: drop a prepared next track from it, raise the player's own event.
    virtual void PlaylistChanged(TPlaylist* APlaylist) = 0;
    // The queue drops entries whose rows are gone.
    virtual void QueueRemoveMissing() = 0;
    virtual TTrackListBase* TrackList() = 0;
    // The prepared next track received its information: recompute mix and fades.
    virtual void NextTrackInfoUpdated(TPlaylist* APlaylist, qint32 AIndex) = 0;
};

enum TPlaylistStateLoadFlag { lfLoadScheduled, lfLoadPlayed };
using TPlaylistStateLoadFlags = TEnumSet<TPlaylistStateLoadFlag>;

struct TPlaylistAddParams {
    qint32 Position = -1; // -1 = append
    bool Shuffle = false;
    bool IsFolder = false;
    bool Scheduled = false;
    QString BroadcastTitle;
    QString UserDir;
    TPlaylistStateLoadFlags LoadFlags;
    qint32 EventId = 0;
    qint32 DurationLimit = 0;
    QString DTMFExit;
    TDateTime Expires = 0;
    qint32 ExpireAction = 0;
    bool PlaylistDirectInput = false;
};

// Sort column, row A, row B -> comparison.
class TPlaylistSortComparer {
public:
    virtual ~TPlaylistSortComparer() = default;
    virtual qint32 Compare(qint32 AColumn, TPlaylistItem* A, TPlaylistItem* B) = 0;
};

enum TPlaylistClearFlag { cfAll, cfAbove, cfBelow };
enum TPlaylistInfoLoadState { lsLoading, lsLoaded, lsDone, lsNeedUpdate };
enum TPlaylistScheduledTrackType { stAll, stPlayed };

struct TPlaylistScheduleCheckData {
    bool HasScheduledTracks = false;
    bool HasAnyScheduledTracks = false;
    bool HasExpirationTracks = false;
    qint64 TS = -1; // change count of the list for which the flags were computed
};

struct TScheduleDelRes {
    qint32 DeletedBeforePlaying = 0;
    bool PlayingDeleted = false;
};

class TPlaylist {
public:
    using TPlaylistChangeNotify = std::function<void()>;
    using TPlaylistTrackInfoUpdatedNotify = std::function<void(quint32 AIndex)>;
    using TPlaylistCurrentTrackChanged = std::function<void(TPlaylist* ASender)>;
    using TPlaylistTracksInfoLoaded = std::function<void(TPlaylist* ASender)>;

    TPlaylist();
    ~TPlaylist();
    TPlaylist(const TPlaylist&) = delete;
    TPlaylist& operator=(const TPlaylist&) = delete;

    void SetPlayback(IPlaylistPlayer* APlayback) { FPlayback = APlayback; }
    IPlaylistPlayer* Playback() const { return FPlayback; }

    // Reading
    qint32 Count() const { return qint32(FItems.size()); }
    qint32 IndexOf(const TPlaylistItem* AItem) const;
    TPlaylistItem* GetPlaylistItem(qint32 AIndex) const;
    TPlaylistItem* Items(qint32 AIndex) const { return GetPlaylistItem(AIndex); }
    TPlaylistItem* GetItemById(qint32 AId) const;
    qint32 GetNextPlayableIndex(qint32 AIndex, qint32 ADelta) const;
    qint32 FindNextPlayable(qint32 AIndex, qint32 ADelta, qint32& ALastTried) const;
    qint32 GetCurrentTrackIndex();
    TPlaylistItem* CurrentTrack() const { return FCurrentTrack; }
    void SetCurrentTrack(TPlaylistItem* AItem);

    // Editing
    void AddItem(TPlaylistItem* AItem);
    void InsertItem(TPlaylistItem* AItem, qint32 APosition);
    TPlaylistItem* AddTrack(const QString& AFN, const TPlaylistAddParams& AParams);
    // Rows of a list file, folder or list text; the number added, or -1 when the list
    // cannot be read (nothing added).
    qint32 InsertTracks(const QString& AFN, TPlaylistAddParams AParams);
    void Move(qint32 AFrom, qint32 ATo);
    void Exchange(qint32 A, qint32 B);
    // Moves the rows of the ascending indexes by ADelta (nothing when one would leave the
    // list); one pass over the rows between them.
    void Relocate(const QList<qint32>& AIndexes, qint32 ADelta);
    // Inserts the rows (owned from now on) as one block at APosition (-1 or past the end:
    // appended): what InsertItem one after the other gives, with one change notification.
    void InsertItems(const QList<TPlaylistItem*>& AItems, qint32 APosition);
    // Deletes the rows of the indexes (any order, duplicates allowed) in one pass: what
    // DelTrack of each, highest first, gives, with one change notification.
    void DelTracks(QList<qint32> AIndexes);
    qint32 Remove(TPlaylistItem* AItem);
    void DelTrack(qint32 AIndex);
    void ClearPlaylist(TPlaylistClearFlag AFlag);

    // Batching
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate(bool ANotChanged = false);

    // Undo and order
    void AddUndo();
    bool CanUndo() const { return !FUndoList.empty(); }
    qint32 UndoCount() const { return qint32(FUndoList.size()); }
    void Undo();
    void SortList(qint32 AColumn, qint32 ADirection, TPlaylistSortComparer* AComparer);
    void DoPlaylistUpdated();

    // Track-information loading. Nothing here waits for a loader: StopInfoLoad lets it go (it
    // ends on its own, and nothing it reads reaches the rows any more).
    void LoadTrackInfo();
    void DoStartInfoLoad();
    void StopInfoLoad();
    // A loader's results, on the main thread (the loader queues this call).
    static void TakeInfoLoadResults(const std::shared_ptr<TInfoLoadLink>& ALink);
    void InfoLoadTrackUpdated(qint32 AIndex);
    void SetInfoLoadStateDone(bool AAlways);
    void SetInfoLoadStateNeedUpdate(bool AForce);
    TPlaylistInfoLoadState InfoLoadState() const { return FInfoLoadState; }
    qint32 LastUpdatedTrackIdx() const { return FLastUpdatedTrackIdx; }
    // A loader runs (its end has not been reported).
    bool InfoLoadRunning() const;

    // Scheduled rows, expiry and hour markers
    TScheduleDelRes ClearScheduledTracks(TPlaylistScheduledTrackType AType);
    bool CheckHasUnplayedScheduledTracks();
    void ResetSchedulerExpires(qint32 AIndex);
    bool RemovePlayedTrack();
    void SetHourMarkers(bool AValue);
    bool HourMarkers() const { return FHourMarkers; }
    void SetSkipUpdateHourMarkers(bool AValue);
    bool SkipUpdateHourMarkers() const { return FSkipUpdateHourMarkers; }
    void RefreshHourMarkers();
    bool RemoveHourMarkers();
    bool UpdateHourMarkers();
    bool CheckHourMarkers() const;

    const TPlaylistScheduleCheckData& ScheduleCheckData() const { return FScheduleCheck; }
    qint64 LastChanged() const { return FLastChanged; }
    bool QueueMode() const { return FQueueMode; }
    void SetQueueMode(bool AValue) { FQueueMode = AValue; }
    qint64 RemainingPlaybackTime() const { return FRemainingPlaybackTime; }
    void SetRemainingPlaybackTime(qint64 AValue) { FRemainingPlaybackTime = AValue; }
    qint32 PlaylistId() const { return FPlaylistId; }
    bool Destroying() const { return FDestroying; }

    TPlaylistChangeNotify OnPlaylistChange;
    TPlaylistTrackInfoUpdatedNotify OnTrackInfoUpdated;
    TPlaylistCurrentTrackChanged OnCurrentTrackChanged;
    TPlaylistChangeNotify OnPlaylistUpdated;
    TPlaylistTracksInfoLoaded OnTracksInfoLoaded;

private:
    void DoPlaylistChange();
    void CheckListIndex(qint32 AIndex, qint32 ACount) const;
    // A new row for AFN with the parameters' settings (AddTrack without the insertion).
    TPlaylistItem* NewTrackItem(const QString& AFN, const TPlaylistAddParams& AParams) const;
    void FreeItems();
    // A row is about to be freed: the player that started it last no longer points at it;
    // the row on air (the current one, or the one the player started last) is remembered.
    void ForgetRow(const TPlaylistItem* AItem);
    // The player's last-started index when this is its current playlist (-1 otherwise). Without
    // a current track (the row on air taken out) it is only a place: rows deleted before it move
    // it up with the rows that follow, so the player still goes on where it was, never past the end.
    qint32 LastStartedPlace() const;
    void RowsGoneBeforeLastStarted(qint32 ACount);
    void InfoLoadTimerTimer();
    // A row whose read has not returned within the loader's bound is skipped: it counts as
    // loaded, the loader is left behind and a new one reads the rest.
    void InfoLoadWatchTimer();
    void StoreInfoLoadResults(const std::shared_ptr<TInfoLoadLink>& ALink, std::vector<TInfoLoadResult>& AResults,
                              bool AEnd);
    // The link is one of the running loaders'.
    bool InfoLoadCurrent(const std::shared_ptr<TInfoLoadLink>& ALink) const;
    // Stores a row's information (the prepared next track's own record when the row is both).
    void StoreRowInfo(TPlaylistItem* AItem, TPlaylistEntry& AT);
    TPlaylistItem* NewHourMarker(TDateTime AStartTime, qint32 AHour) const;
    void DeleteScheduledRow(qint32 AIndex, qint32 ARemoved, TScheduleDelRes& ARes);
    bool IsCurrentAndNext(const TPlaylistItem* AItem) const;

    QList<TPlaylistItem*> FItems; // owned
    platform::Timer* FInfoLoadTimer = nullptr;
    platform::Timer* FInfoLoadWatch = nullptr;
    bool FInInfoLoadTimer = false;
    qint32 FUpdateCount = 0;
    // The running loaders' links (none: no loader runs).
    std::vector<std::shared_ptr<TInfoLoadLink>> FInfoLoads;
    // Loaders left behind on a row that did not answer; the row's result may still come.
    std::vector<std::shared_ptr<TInfoLoadLink>> FInfoLoadLeftBehind;
    // The folders of those rows: their other rows wait until the folder answers again.
    QSet<QString> FInfoLoadStuckFolders;
    // Rows whose information was stored when their loader was stopped, by ItemId: their
    // events follow at the next start of a loader.
    QList<qint32> FInfoLoadQuiet;
    TPlaylistItem* FCurrentTrack = nullptr;
    qint32 FCurrentTrackIdx = -1;
    // The ItemId of the row on air that an edit took out of the list (-1: none since the
    // current track was last set): an undo that brings it back makes it the current track.
    qint32 FGoneOnAirId = -1;
    // That row's expected start time and whether it was fixed, as it went.
    TDateTime FGoneOnAirStartTime = -1.0;
    bool FGoneOnAirKeepStartTime = false;
    qint32 FLastUpdatedTrackIdx = 0;
    TPlaylistInfoLoadState FInfoLoadState = lsDone;
    // An undo step keeps of each row what a clone of the row takes, whether the row had
    // played, and the ItemId of the row it was taken from, which the restored row takes
    // again. Only the texts and values that differ from a new row's are stored (most rows
    // leave most fields at their defaults): a row is one head with two masks, its texts and
    // values follow in three blocks shared by all rows of the step (no allocation per row).
    // The oldest step's blocks are filled again by the next one.
    struct TUndoRowHead {
        quint64 Texts = 0;  // bit i: the i-th text of the row is stored
        quint64 Values = 0; // bit i: the i-th value of the row is stored
        qint32 SourceId = 0;
        bool Played = false;
        bool KeepStartTime = false;
        TDateTime StartTime = -1.0; // the time the row started, when it keeps it (else -1)
    };
    struct TUndoSnapshot {
        std::vector<TUndoRowHead> Rows;
        std::vector<QString> Texts;  // in row order, within a row in field order
        std::vector<quint64> Values; // likewise, each value in one 8-byte slot
    };
    std::vector<TUndoSnapshot> FUndoList; // newest first
    TUndoSnapshot FSpareUndo;             // the block of the step undone last, for the next one
    IPlaylistPlayer* FPlayback = nullptr;
    TPlaylistScheduleCheckData FScheduleCheck;
    qint64 FLastChanged = 0;
    qint64 FChangeCount = 0;
    bool FDestroying = false;
    qint64 FLastHourMarkerInsert = 0;
    qint32 FMarkerInsertCallCount = 0;
    bool FSkipUpdateHourMarkers = false;
    bool FQueueMode = false;
    qint32 FPlaylistId;
    bool FHourMarkers = false;
    qint64 FRemainingPlaybackTime = 0;
};

namespace audio_playback {

// Add parameters at their defaults.
void InitAddParams(TPlaylistAddParams& AParams);
// Applies the ".state" companion AFileName to the rows from AStart on (see the .cpp); a
// companion older than its list is ignored. With AOrder (a shuffled insert), row AStart+k
// holds the list's entry AOrder[k] and gets its state.
void LoadPlaylistState(const QString& AFileName, TPlaylist* APlaylist, qint32 AStart, qint32 AExpectedCount,
                       TPlaylistStateLoadFlags AFlags, const QList<qint32>* AOrder = nullptr);
// Replaces the rows of APlaylist by those of the list file, folder or single file AFileName
// (shuffled when asked). The file is read first: one that is missing or cannot be read leaves
// the list as it is and gives -1; else the number of rows inserted.
qint32 ReplaceFromListFile(TPlaylist* APlaylist, const QString& AFileName, const TPlaylistAddParams& AParams);
// Every existing playlist, in creation order.
const QList<TPlaylist*>& AllPlaylists();
// The player layer shuts down: playlists stop notifying and loading.
void SetPlayersShuttingDown(bool AValue);
bool PlayersShuttingDown();
// The next ItemId that a new row would get (for diagnostics and tests).
qint32 PeekNextItemId();

} // namespace audio_playback
