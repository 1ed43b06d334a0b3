// The history of tracks the main player started, newest first: the "last played" text, the
// remote interface's previous tracks, the played-artwork export and stream titles. Kept
// across runs in Temp/PlayedTracks4.dat of the data folder (entries of the last 14 days).
#pragma once
#include "BaseType.h"
#include "hv_persist.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <shared_mutex>

struct TPlayedTrack {
    TPlaylistEntry T;           // the track record as it was when the track started
    QString Title;              // the title sent to the outputs
    QString PlaylistTitle;      // the item's display title
    bool TitleSent = false;
    double TS = 0;              // station-clock start time
    const void* PlaylistItem = nullptr; // compared only, never followed
    qint32 ArtworkID = 0;
};

// The file form: one storage component holding a collection of items.
class TPlayedTrackColItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Artist MEMBER Artist)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString Album MEMBER Album)
    Q_PROPERTY(QString CastTitle MEMBER CastTitle)
    Q_PROPERTY(QString Filename MEMBER Filename)
    Q_PROPERTY(bool TitleSent MEMBER TitleSent)
    Q_PROPERTY(double TS MEMBER TS)
    Q_PROPERTY(qint64 Duration MEMBER Duration)
public:
    Q_INVOKABLE explicit TPlayedTrackColItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    QString Artist, Title, Album, CastTitle, Filename;
    bool TitleSent = false;
    double TS = 0;
    qint64 Duration = 0;
};

class TPlayedTracksCol : public TOwnedCollection<TPlayedTrackColItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPlayedTracksCol(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

class TPlayedTracksStorage : public QObject {
    Q_OBJECT
    Q_PROPERTY(TPlayedTracksCol* C READ C)
public:
    Q_INVOKABLE explicit TPlayedTracksStorage(QObject* parent = nullptr) : QObject(parent) {}
    TPlayedTracksCol* C() const { return FC; }

private:
    TPlayedTracksCol* const FC = new TPlayedTracksCol(this);
};

namespace cv_playedhistory {

constexpr int kMaxEntries = 10000;
constexpr int kTrimEntries = 50;
constexpr double kKeepDays = 14.0;

// The list (index 0 = newest) and its multi-reader lock; readers outside this unit hold the
// lock in shared mode while they look at the list.
std::deque<std::unique_ptr<TPlayedTrack>>& PlayedTracks();
std::shared_mutex& PlayedLock();

// Adds the entry at the front (ownership passes), gives it the next artwork id and returns
// that id; above 10000 entries the 50 oldest go. Constant time.
qint32 AddPlayedTrack(std::unique_ptr<TPlayedTrack> Track);
qint32 GetLastArtworkID();

// The caller holds PlayedLock (shared). Without IncludeCurrent, while the main player plays
// or pauses, the newest entry is the current track and the one before it is returned.
const TPlayedTrack* GetLastPlayed(bool IncludeCurrent);
QString GetLastPlayedTitle(bool IncludeCurrent);
// "(time) title" CR LF for entries 0..Count with a non-blank playlist title.
QString GetRecentTracksText(int Count);

// Whether the main player plays or pauses, for GetLastPlayed (default: stopped). The player
// program installs TPlayback::GetPlaybackState() in (psPlay, psPause).
void SetMainPlayerActiveFunc(std::function<bool()> Func);

// Temp/PlayedTracks4.dat of the data folder.
QString PlayedTracksFileName();
// Writes the file through a temporary file; a failed save keeps the previous file.
void SavePlayedTracks();
// Reads the file into the list (entries of the last 14 days, file order kept).
void LoadPlayedTracks();
// Empties the list and sets the artwork counter to 0 (tests, start of a run).
void Clear();

} // namespace cv_playedhistory
