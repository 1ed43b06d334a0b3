// The background reader of track information for the rows of one playlist (thread
// "TrackInfoLoad"). It finds the next row and stores each result through calls it hands to
// the main thread; reading tags, durations and track-list selections happens on its own
// thread. Stopping it never waits for a call that it is itself waiting for.
#pragma once
#include <QString>

#include "BaseType.h"
#include "hv_thread.h"

class TPlaylist;
class TPlaylistItem;

class TTrackInfoLoader : public THvThread {
public:
    // Records the list, its track-list object (may be null) and its current row count.
    TTrackInfoLoader(TPlaylist* APlaylist, TTrackListBase* ATrackList);

    // Pause after every step and, additionally, after every 100th step (ms). The defaults
    // (1 and 50) keep the loader from crowding out the player; tests may shorten them.
    static void SetPacing(int AStepMs, int ABlockMs);

protected:
    void Execute() override;

private:
    void LoadNext();
    void FindNext();  // main thread
    void StoreResult(); // main thread
    void ReportEnd();
    void DoReportEnd(); // main thread
    QString GetItemFileName(TPlaylistItem* AItem);
    // Runs `fn` on the main thread unless termination was asked for, with the playlist
    // marked as inside a loader call.
    void Sync(void (TTrackInfoLoader::*fn)());

    TPlaylist* FPlaylist;
    qint32 FIndex = 0;
    qint32 FCount;
    TPlaylistEntry FT;
    qint32 FItemId = -1;
    TTrackListBase* FTrackList;
};
