// The background reader of track information for the rows of one playlist (thread
// "TrackInfoLoad"). The playlist hands it the rows still to be read; it reads their tags,
// additional information and durations on its own thread, and hands the results to the main
// thread in batches, without ever waiting for the main thread. The playlist never waits for
// it either: stopping a loader only tells it to end (it frees itself), so a loader stuck in a
// read that never returns (a share that hangs) is simply left behind.
#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BaseType.h"
#include "hv_thread.h"

class TPlaylist;

// One row for a loader: which row, where it stood when the loader was made, its item string
// and whether it was the player's prepared next track.
struct TInfoLoadRow {
    qint32 ItemId = -1;
    qint32 Index = -1;
    QString FN;
    bool IsNext = false;
};

// The information read for one row.
struct TInfoLoadResult {
    qint32 ItemId = -1;
    qint32 Index = -1;
    TPlaylistEntry T;
};

// What a playlist and its loader share. The loader holds it to the end; the playlist lets go
// of it (and of the loader) at any time.
struct TInfoLoadLink {
    // Main thread only: the playlist, null once it let go of the loader.
    TPlaylist* Playlist = nullptr;
    // The loader thread (a self-freeing thread: only for TThreadEx::LeaveSelfFreeingBehind).
    const TThreadEx* Thread = nullptr;

    std::atomic<bool> Cancelled{false};
    // Monotonic ms (platform clock) at which the current row's read began; 0 between rows.
    std::atomic<qint64> RowSince{0};
    std::atomic<qint32> RowId{-1};
    std::atomic<qint32> RowIndex{-1};
    // Set by the main thread when it skipped the current row: the row's result, should the
    // read ever return, is still handed over (by the row's id) though the loader was cancelled.
    std::atomic<qint32> LateRowId{-1};

    std::mutex Lock;                     // the fields below
    std::vector<TInfoLoadResult> Ready;  // results the main thread has not taken yet
    bool Posted = false;                 // a main-thread call to take them is queued
    bool EndDue = false;                 // every row was read: the end report follows the results
};

class TTrackInfoLoader : public THvThread {
public:
    // A self-freeing loader of `ARows` for the playlist of `ALink`. The tag and duration
    // services are taken from the playlist services now (main thread).
    TTrackInfoLoader(std::shared_ptr<TInfoLoadLink> ALink, std::vector<TInfoLoadRow> ARows,
                     TTrackListBase* ATrackList);

    // Pause after every row and, additionally, after every 100th row (ms); 0 and 0 by default
    // (the loader runs a step below the other threads and never waits for the main thread).
    static void SetPacing(int AStepMs, int ABlockMs);
    // How many loaders at most share a long list (default: half the processors, 1 to 4).
    static void SetWorkers(int ACount);
    static int Workers();
    // A row whose read has not returned after this many ms (default 10,000) is skipped, and the
    // loader reading it is left behind.
    static void SetStuckRowMs(int AMs);
    static int StuckRowMs();
    // Loaders that have not ended, those left behind not counted.
    static int Running();
    // Waits (never serving the main thread: loaders never wait for it) up to `ATimeoutMs` for
    // every loader to end; those still running then are left behind. True when none was.
    static bool WaitOrLeaveBehind(int ATimeoutMs);
    // Leaves the loader of `ALink` behind (not waited for at exit).
    static void LeaveBehind(const std::shared_ptr<TInfoLoadLink>& ALink);
    // A loader of `ALink` that could not be started is no longer counted.
    static void Forget(const std::shared_ptr<TInfoLoadLink>& ALink);

protected:
    void Execute() override;

private:
    // Reads one row into `AResult`.
    void ReadRow(const TInfoLoadRow& ARow, TInfoLoadResult& AResult);
    // Queues a main-thread call that takes the ready results, unless one is queued already:
    // the main thread takes in one turn whatever was read while it was busy.
    void Flush();
    QString ResolveFileName(const TInfoLoadRow& ARow);

    std::shared_ptr<TInfoLoadLink> FLink;
    std::vector<TInfoLoadRow> FRows;
    TTrackListBase* FTrackList;
    std::function<qint32(const QString&, TPlaylistEntry&, qint32, QByteArray*)> FReadTrackInfo;
    std::function<qint32(const QString&)> FGetTrackDuration;
};
