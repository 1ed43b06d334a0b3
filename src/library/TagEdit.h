// The track-information manager: the one door through which the system reads and writes what
// it knows about a file (its tags, the station's additional information, the library track id
// and the artwork). Every read and audio-properties query runs under one process-wide tag
// lock; inside it the database lock and the tag-library binding lock may be taken. A write
// holds the file's own write lock (TagBackend::TFileWriteLock) from start to end and the tag
// lock only for its short steps, so a long tag write never holds up reads of other files.
// Lock order: file write lock, tag lock, then the database or binding locks.
#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>
#include <mutex>

#include "BaseType.h"
#include "com_settings_database.h"

class TAPETag;

namespace TagEdit {

struct TTagEditorParams {
    QString NoCoverFN;            // picture for tracks without artwork; empty = none
    bool ApeForFlac = false;      // FLAC keeps its additional information in its own APEv2 tag
    bool ReadCoverFromFolder = false;
    bool KeepModifiedTime = false; // a tag write restores the file's modification time

    static TTagEditorParams Create(const QString& ANoCoverFN, bool AApeForFlac, bool AReadCoverFromFolder,
                                   bool AKeepModifiedTime);
};

// Read flags.
inline constexpr qint32 rfAddInfo = 1;     // also the additional information
inline constexpr qint32 rfAddInfoOnly = 2; // only the additional information
inline constexpr qint32 rfKeepEntry = 4;   // keep the entry's contents (no reset first)
inline constexpr qint32 rfFromDatabase = 32; // additional information from the database copy
// Read result bits.
inline constexpr qint32 rrTags = 1;
inline constexpr qint32 rrAddInfo = 2;
inline constexpr qint32 rrCachedDuration = 4;
// Write flags and result bits.
inline constexpr qint32 wfAll = 1;
inline constexpr qint32 wfAddInfoOnly = 2;
inline constexpr qint32 wfShowError = 16;
inline constexpr qint32 wrTags = 1;
inline constexpr qint32 wrDatabase = 2;

// Raises std::runtime_error "AdditionalInfoStorage is not set." before InitDatabase.
qint32 ReadTrackInfo(const QString& FN, TPlaylistEntry& Entry, qint32 Flags, QByteArray* ArtworkStream = nullptr);
qint32 ReadTrackInfoById(qint64 TrackId, TPlaylistEntry& Entry, qint32 Flags, QByteArray* ArtworkStream = nullptr);
qint32 WriteTrackInfo(const QString& FN, const TPlaylistEntry& Entry, qint32 Flags);
// Why the last WriteTrackInfo of the calling thread did not write the tags of a file whose
// tags it writes (a full disk, a file that may not be changed, ...); empty when it wrote them,
// left them alone or the file's type has no tags it writes.
QString LastTagWriteError();
// "Stereo 128kbps 44.1kHz" for readable audio files of the tag-library and APEv2 types.
QString GetAudioProperties(const QString& FN);

// Chooses the storage kind and opens the library database (the database module is created
// on first use). Also the connector of the settings' start-up (InstallServices).
void InitDatabase(TAddInfoStorageType AStorage, const TDatabaseParams& AParams);
QString GetLastDatabaseError();
void SetTagEditorParams(const TTagEditorParams& AParams);
TTagEditorParams GetTagEditorParams();
TAddInfoStorageType StorageType();

// The database module's messages: errors become the last database error; every message goes
// to Log/databaselog.txt.
void OnDatabaseLog(void* Sender, const QString& AError, TErrorNotificationEventType AType);
// A line in Log/taglog.txt, only while the tag log is on ("taglog" in the data folder).
void WriteTagLog(const QString& S);

// The file's own APEv2 tag into the entry; always true.
bool ReadAPEv2Tags(const QString& FN, TPlaylistEntry& Entry, QByteArray* ArtworkStream);
// The container of the additional information in kind aiAPE: the stream of WAV, DSD and
// (unless ApeForFlac) FLAC files, the audio file itself otherwise.
QString GetAddInfoStreamName(const QString& FN);

// The tag lock (tests and callers that must serialise with the manager).
std::recursive_mutex& TagLock();

// Fills the seams: the playlist hooks ReadTrackInfo (no artwork) and WriteTrackInfo, the
// database connector of the settings, the stream container of the APEv2 unit.
void InstallServices();
// Ends the run: the hooks are removed, the storage kind is unset, the logs are closed and the
// once-per-run report may be shown again (tests).
void Shutdown();

} // namespace TagEdit

// The object that performs the work; one per process.
class TTagManager {
public:
    qint32 ReadInfo(const QString& FN, qint64 ATrackId, bool AHasTrackId, TPlaylistEntry& Entry, qint32 Flags,
                    QByteArray* ArtworkStream);
    qint32 WriteInfo(const QString& FN, const TPlaylistEntry& Entry, qint32 Flags);

    qint64 GetTrackId(const QString& FN);
    bool ReadTags(TPlaylistEntry& Entry, QByteArray* ArtworkStream);
    bool WriteTags(const QString& FN, const TPlaylistEntry& Entry);

    // Additional information.
    bool ReadAddInfo(const QString& FN, qint64 TrackId, TPlaylistEntry& Entry, bool FromDatabase);
    bool WriteAddInfo(const QString& FN, qint64 TrackId, const TPlaylistEntry& Entry);
    // The container's tag into the entry; AFound: the container holds a valid tag (an own
    // container that is missing, empty or damaged, or an audio file without a whole block,
    // counts as not found: the database answers then).
    bool ReadAddInfoAPE(const QString& AName, TPlaylistEntry& Entry, bool& AFound);
    bool WriteAddInfoAPE(const QString& AContainer, const TPlaylistEntry& Entry, bool WithBaseName);
    QString GetSideFileName(const QString& FN) const;
    void ShowAddInfoError(const QString& AContainer);
    static void AddInfoToAPE(const TPlaylistEntry& Entry, TAPETag& Tag);
    static void APEToAddInfo(const TAPETag& Tag, TPlaylistEntry& Entry);

    bool FAddInfoErrorFlag = false;
    // Files whose additional information could not be written where it lives and whose old
    // copy there could not be removed: the database copy answers for them until the end of
    // the run (or a later write that succeeds).
    QSet<QString> FStaleAddInfo;

private:
    // After a refused write: the old copy is removed where it can be, so that the database
    // (which has the new values) answers the next read.
    void DropStaleContainer(const QString& FN, const QString& AContainer);
};
