// Sweepers (fillers) of scheduler events: a worker thread per event preloads the event's
// filler list (a folder or an M3U list) with measured and prepared entries; just before the
// event, the scheduler asks for one filler that covers a gap and it goes into the main
// playlist right after the current item. Recently played tracks and artists are protected
// from repeating. Every pick is written to Log/sweeperlog.txt of the data folder.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "BaseType.h"

class TPlayback;

namespace cv_sweepers {

// One item of the played history: its entry and when it started (station clock). Return
// false to end the walk.
using THistoryVisitor = std::function<bool(const TPlaylistEntry& T, TDateTime Started)>;

// What the unit uses of other units. Empty members fall back to the stated defaults. The
// preload threads take a copy when they are created, so these may change while they run.
struct TSweeperServices {
    // Walks the played history newest first under its read lock until Visit returns false.
    // Default: an empty history.
    std::function<void(const THistoryVisitor& Visit)> WalkPlayedHistory;
    // Length of a file in ms, 0 or less when unknown. Default: funcs_bass::GetTrackDuration.
    std::function<qint64(const QString& FileName)> GetTrackDuration;
    // Tags and additional information of the file into T. Default: playlist_services.
    std::function<void(const QString& FileName, TPlaylistEntry& T)> ReadTrackInfo;
    // Leading and trailing silence in seconds. Default: the track scanner with the player's
    // thresholds and prescan flag and the entry's level.
    std::function<bool(const TPlaylistEntry& T, double& Lead, double& Trail)> ScanSilence;
    // The main player. Default: the data module's.
    std::function<TPlayback*()> MainPlayback;
};
TSweeperServices& Services();

// Starts a preload thread for the event (its source, recursion and Id are copied). The list
// it builds is stored in the event's FillerData on the main thread, when an event with the
// same Id still exists.
void StartSweeperPreload(TSchedule* AQ);
// Picks the filler for Gap ms from the event's preloaded list and inserts it after the
// current item of the main playlist; sets FillerData.FillerInserted when one went in.
void InsertFiller(TSchedule* Q, qint32 Gap);
// The repeat protection (track by file name, artist ignoring case and accents).
bool IsFillerAllowed(const TPlaylistEntry& T);
// Asks every preload thread to end (last first) and waits until none is left or 2000 ms
// have passed. Main thread.
void StopSweeperPreloads();
// Preload threads still registered.
int PreloadThreadCount();

// Preparation of one entry whose Duration is the file's length: the yearly range and
// DisableSong (Duration -1), then the cue marks or the silence scan; afterwards Duration is
// the audible length and CueIn / CueOut the cut leading and trailing parts in ms.
void PrepareEntry(TPlaylistEntry& T, const TSweeperServices& S);
// The files of a source: an .m3u/.m3u8 list, or the playable files of a folder (with
// subfolders when Recurse), sorted by path. Raises std::runtime_error when it cannot be read.
QStringList ListSweeperSource(const QString& Source, bool Recurse);

// Fills the scheduler engine's filler hooks (preload, insertion, the main player's state).
void InstallSweepers();

} // namespace cv_sweepers
