#include "TagEdit.h"

#include <QDir>
#include <QFileInfo>
#include <QStringConverter>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

#include "APETag.h"
#include "AltStream.h"
#include "ID3v1.h"
#include "TagEdit_Artwork.h"
#include "TagBackend.h"
#include "TagEdit_ID3v1.h"
#include "Tagger.h"
#include "com_settings_database.h"
#include "cv_utils_items.h"
#include "cv_utils_state.h"
#include "db_sqlite.h"
#include "hv_logger.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "mediafile.h"
#include "playlist_services.h"

namespace TagEdit {
namespace {

// Guards the module state below except the logs, which have their own lock.
std::recursive_mutex gTagLock;
TTagManager gManager;
TTagEditorParams gParams;
QString gUserDir;
TAddInfoStorageType gStorage = aiNotSet;
bool gSkipExistence = false;
std::atomic<bool> gTagLogOn{false};

// The logs' state is never destroyed: a database that a static owner closes at the program's
// exit still logs its close after this file's other objects are gone.
struct TLogState {
    std::mutex Lock; // the two logs and the last database error
    QString LastDatabaseError;
    std::unique_ptr<TLog> TagLog;
    std::unique_ptr<TLog> DatabaseLog;
    QString Folder;
};
TLogState& gLogState = *new TLogState;
std::mutex& gLogLock = gLogState.Lock;
QString& gLastDatabaseError = gLogState.LastDatabaseError;
std::unique_ptr<TLog>& gTagLog = gLogState.TagLog;
std::unique_ptr<TLog>& gDatabaseLog = gLogState.DatabaseLog;
QString& gLogFolder = gLogState.Folder;

// The Part's COM check has no counterpart here; the text stays for callers that show it.
[[maybe_unused]] constexpr const char* kComNotInitialized = "GTI: COM not initialized";

void CheckPreconditions()
{
    std::lock_guard lock(gTagLock);
    if (gStorage == aiNotSet)
        throw std::runtime_error("AdditionalInfoStorage is not set.");
}

enum TFileKind { fkNone, fkTagLib, fkAPE, fkLineIn };

TFileKind KindOf(const QString& FN)
{
    if (hv_utils::IsLineIn(FN))
        return fkLineIn;
    const QString ext = hv_utils::ExtractFileExt(FN).toLower();
    static const QStringList tagLib = {".mp3", ".tta", ".wav", ".wave", ".wma", ".flac", ".m4a", ".m4b",
                                       ".m4p", ".mp4", ".dff", ".dsf", ".opus", ".ogg"};
    static const QStringList ape = {".ape", ".mpc", ".mp+", ".mpp"};
    if (tagLib.contains(ext))
        return fkTagLib;
    if (ape.contains(ext))
        return fkAPE;
    return fkNone;
}

// "line.in", "line2.in" or "line3.in" in the entry's folder.
QString LineInFile(const QString& FN)
{
    static const char* const names[] = {"", "line.in", "line2.in", "line3.in"};
    return hv_utils::ExtractFilePath(FN) + QLatin1String(names[hv_utils::GetLineInIndex(FN)]);
}

// True for a name that is there but names no regular file (after symbolic links).
bool NotARegularFile(const QString& FN)
{
    const QByteArray name = QFile::encodeName(FN);
    struct stat st {};
    return !platform::isRegularFile(name.toStdString()) && ::stat(name.constData(), &st) == 0;
}

bool ModifiedTime(const QString& FN, timespec& t)
{
    struct stat st {};
    if (::stat(QFile::encodeName(FN).constData(), &st) != 0)
        return false;
    t = st.st_mtim;
    return true;
}

void SetModifiedTime(const QString& FN, const timespec& t)
{
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    ::utimensat(AT_FDCWD, QFile::encodeName(FN).constData(), times, 0);
}

void LogLine(std::unique_ptr<TLog>& log, const char* name, int maxMiB, const QString& S)
{
    std::lock_guard lock(gLogLock);
    if (!log)
        log = std::make_unique<TLog>(gLogFolder + QStringLiteral("Log/") + QLatin1String(name), maxMiB,
                                     QStringConverter::Utf8);
    log->Log(S);
}

// Why the last tag write of this thread failed; empty after one that succeeded.
thread_local QString tLastTagWriteError;

// A tag write refused for the file's safety (the file is as it was): one playback-report line.
// The refusal is reported on the thread that asked for the write.
void ReportRefusedWrite(const QString& file, const QString& reason)
{
    tLastTagWriteError = reason;
    cv_utils::ReportPlaybackError(
        QStringLiteral("Unable to save tag information, the file is kept as it was: %1. File name: %2").arg(reason, file));
}

} // namespace

TTagEditorParams TTagEditorParams::Create(const QString& ANoCoverFN, bool AApeForFlac, bool AReadCoverFromFolder,
                                          bool AKeepModifiedTime)
{
    return {ANoCoverFN, AApeForFlac, AReadCoverFromFolder, AKeepModifiedTime};
}

std::recursive_mutex& TagLock() { return gTagLock; }

qint32 ReadTrackInfo(const QString& FN, TPlaylistEntry& Entry, qint32 Flags, QByteArray* ArtworkStream)
{
    CheckPreconditions();
    if (cv_utils::IsNonFileItem(FN) && !hv_utils::IsLineIn(FN)) {
        if (!(Flags & rfKeepEntry))
            Entry.Reset();
        Entry.Filename = FN;
        return 0;
    }
    return gManager.ReadInfo(FN, -1, false, Entry, Flags, ArtworkStream);
}

qint32 ReadTrackInfoById(qint64 TrackId, TPlaylistEntry& Entry, qint32 Flags, QByteArray* ArtworkStream)
{
    CheckPreconditions();
    const QString fn = Entry.Filename;
    return gManager.ReadInfo(fn, TrackId, true, Entry, Flags, ArtworkStream);
}

qint32 WriteTrackInfo(const QString& FN, const TPlaylistEntry& Entry, qint32 Flags)
{
    CheckPreconditions();
    return gManager.WriteInfo(FN, Entry, Flags);
}

QString GetAudioProperties(const QString& FN)
{
    CheckPreconditions();
    // The file's read, outside the tag lock as every file read is.
    const TFileKind kind = KindOf(FN);
    if ((QFileInfo::exists(FN) || kind == fkLineIn) && (kind == fkTagLib || kind == fkAPE) && !NotARegularFile(FN))
        return Tagger::GetAudioPropertiesText(FN);
    return QString();
}

void InitDatabase(TAddInfoStorageType AStorage, const TDatabaseParams& AParams)
{
    std::lock_guard lock(gTagLock);
    QString dir = AParams.UsrDir;
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    gUserDir = dir;
    {
        std::lock_guard logLock(gLogLock);
        gLogFolder = dir;
    }
    gStorage = AStorage;
    gSkipExistence = AParams.SkipCacheValidation;
    AltStream::Install();
    SetTagLogHook(WriteTagLog);
    TagBackend::SetRefusalReport(ReportRefusedWrite);
    db_sqlite::ConnectModule(AStorage, AParams, OnDatabaseLog);
    gTagLogOn = QFileInfo(dir + QStringLiteral("taglog")).isFile();
}

QString GetLastDatabaseError()
{
    std::lock_guard lock(gLogLock);
    return gLastDatabaseError;
}

void SetTagEditorParams(const TTagEditorParams& AParams)
{
    std::lock_guard lock(gTagLock);
    gParams = AParams;
    ArtworkParams() = {AParams.NoCoverFN, AParams.ReadCoverFromFolder};
}

QString LastTagWriteError() { return tLastTagWriteError; }

TTagEditorParams GetTagEditorParams()
{
    std::lock_guard lock(gTagLock);
    return gParams;
}

TAddInfoStorageType StorageType()
{
    std::lock_guard lock(gTagLock);
    return gStorage;
}

void OnDatabaseLog(void*, const QString& AError, TErrorNotificationEventType AType)
{
    if (AType == ntError) {
        std::lock_guard lock(gLogLock);
        gLastDatabaseError = AError;
    }
    LogLine(gDatabaseLog, "databaselog.txt", 3, AError);
}

void WriteTagLog(const QString& S)
{
    if (gTagLogOn)
        LogLine(gTagLog, "taglog.txt", 1, S);
}

bool ReadAPEv2Tags(const QString& FN, TPlaylistEntry& Entry, QByteArray* ArtworkStream)
{
    TAPETag tag;
    if (tag.ReadFromFile(FN) && tag.Exists()) {
        const auto text = [&](const char* name) { return QString::fromUtf8(tag.SeekField(name)); };
        Entry.Title = text("Title");
        Entry.Artist = text("Artist");
        Entry.Album = text("Album");
        Entry.Year = text("Year");
        Entry.Comment = text("Comment");
        Entry.Genre = text("Genre");
        Entry.ReplayGain_T = text("REPLAYGAIN_TRACK_GAIN");
        Entry.ReplayGain_A = text("REPLAYGAIN_ALBUM_GAIN");
        if (ArtworkStream) {
            const QByteArray cover = tag.SeekField("Cover Art (Front)");
            const qsizetype zero = cover.indexOf('\0');
            if (zero >= 0 && zero + 1 < cover.size())
                *ArtworkStream = cover.mid(zero + 1);
        }
    }
    return true;
}

QString GetAddInfoStreamName(const QString& FN)
{
    const QString ext = hv_utils::ExtractFileExt(FN).toLower();
    bool apeForFlac;
    {
        std::lock_guard lock(gTagLock);
        apeForFlac = gParams.ApeForFlac;
    }
    if (ext == u".wav" || ext == u".wave" || ext == u".dff" || ext == u".dsf" || (ext == u".flac" && !apeForFlac))
        return FN + APETag::AddInfoStreamSuffix;
    return FN;
}

void InstallServices()
{
    AltStream::Install();
    auto& s = playlist_services::Services();
    s.ReadTrackInfo = [](const QString& fn, TPlaylistEntry& t, qint32 flags, QByteArray*) {
        return ReadTrackInfo(fn, t, flags, nullptr);
    };
    s.WriteTrackInfo = [](const QString& fn, const TPlaylistEntry& t, qint32 flags) {
        return (WriteTrackInfo(fn, t, flags) & 0xFF) != 0;
    };
    com_settings::SetDatabaseConnector([](TAddInfoStorageType storage, const TDatabaseParams& params) {
        InitDatabase(storage, params);
        return dmSQLite && dmSQLite->PingResult();
    });
}

void Shutdown()
{
    {
        std::lock_guard lock(gTagLock);
        auto& s = playlist_services::Services();
        s.ReadTrackInfo = nullptr;
        s.WriteTrackInfo = nullptr;
        gStorage = aiNotSet;
        gManager.FAddInfoErrorFlag = false;
        gManager.FStaleAddInfo.clear();
        gTagLogOn = false;
        SetTagLogHook(nullptr);
        TagBackend::SetRefusalReport(nullptr);
    }
    std::lock_guard lock(gLogLock);
    gTagLog.reset();
    gDatabaseLog.reset();
    gLastDatabaseError.clear();
}

} // namespace TagEdit

using namespace TagEdit;

qint64 TTagManager::GetTrackId(const QString& FN)
{
    return dmSQLite ? dmSQLite->GetTrackId(FN, true) : -1;
}

qint32 TTagManager::ReadInfo(const QString& FN, qint64 ATrackId, bool AHasTrackId, TPlaylistEntry& Entry,
                             qint32 Flags, QByteArray* ArtworkStream)
{
    // As for a write, the tag lock covers the short steps (the database, the manager's
    // state), never the file's own reads: readers of other files go on beside a slow one, and
    // a share whose read never returns holds nobody else.
    if (!(Flags & rfKeepEntry))
        Entry.Reset();
    Entry.Filename = FN;
    qint32 result = 0;
    const TFileKind kind = KindOf(FN);
    bool skipExistence;
    {
        std::lock_guard lock(gTagLock);
        skipExistence = gSkipExistence;
    }
    if (!skipExistence && kind != fkLineIn && !QFileInfo::exists(FN))
        return 0;
    // Something that is there but is no regular file (a FIFO, a device) is never opened: its
    // open or first read can wait for ever. It reads as a file that is not there.
    if (kind != fkLineIn && NotARegularFile(FN))
        return 0;
    qint64 id;
    bool tagsOk = false, fromCache = false;
    {
        std::lock_guard lock(gTagLock);
        id = AHasTrackId ? ATrackId : GetTrackId(FN);
        Entry.TrackId = id;
        if (!(Flags & rfAddInfoOnly) && dmSQLite && !ArtworkStream) {
            const TCacheItem cached = dmSQLite->CacheGet(FN, id, Entry);
            fromCache = cached.contains(crTag);
            if (cached.contains(crLength))
                result |= rrCachedDuration;
        }
    }
    if (!(Flags & rfAddInfoOnly)) {
        if (fromCache) {
            tagsOk = true;
        } else if (kind == fkTagLib) {
            tagsOk = ReadTags(Entry, ArtworkStream);
        } else if (kind == fkAPE) {
            tagsOk = ReadAPEv2Tags(FN, Entry, ArtworkStream);
        } else if (kind == fkLineIn) {
            const QString file = LineInFile(FN);
            if (QFileInfo(file).isFile() && QFileInfo(file).isReadable()) {
                QByteArray block;
                if (ID3v1::ReadID3v1Block(file, block))
                    ID3v1ToEntry(block, Entry);
                tagsOk = true;
            }
        }
        if (tagsOk)
            result |= rrTags;
    }
    std::lock_guard lock(gTagLock);
    if (dmSQLite && tagsOk && !fromCache)
        dmSQLite->CacheSet(FN, id, Entry, crTag);
    if (ArtworkStream && gTagLogOn)
        WriteTagLog(QStringLiteral("Artwork PS: %1 SZ: %2")
                        .arg(quintptr(ArtworkStream), 0, 16)
                        .arg(ArtworkStream->size()));
    if (ArtworkStream && ArtworkStream->isEmpty() && !hv_utils::IsURL(FN))
        LoadArtworkFromFolder(FN, *ArtworkStream);
    if (Flags & (rfAddInfo | rfAddInfoOnly)) {
        if (ReadAddInfo(FN, id, Entry, Flags & rfFromDatabase))
            result |= rrAddInfo;
    }
    return result;
}

bool TTagManager::ReadTags(TPlaylistEntry& Entry, QByteArray* ArtworkStream)
{
    TTagLibTagger t;
    t.FNeedPicture = ArtworkStream != nullptr;
    const bool ok = t.ReadFromFile(Entry.Filename);
    if (ok && t.FExists) {
        Entry.Title = TagBackend::TrimControls(t.FTitle);
        Entry.Artist = TagBackend::TrimControls(t.FArtist);
        Entry.Album = TagBackend::TrimControls(t.FAlbum);
        Entry.Year = TagBackend::TrimControls(t.FYear);
        Entry.Genre = TagBackend::TrimControls(t.FGenre);
        Entry.Comment = TagBackend::TrimControls(t.FComment);
        Entry.TrackNumber = t.FTrackNumber;
        Entry.Publisher = t.FPublisher;
        Entry.AlbumArtist = t.FAlbumArtist;
        Entry.Lyrics = t.FLyrics;
        Entry.Composer = t.FComposer;
        Entry.Copyright = t.FCopyright;
        Entry.ReplayGain_T = t.FReplayGain_T;
        Entry.ReplayGain_A = t.FReplayGain_A;
        Entry.BPM_Tag = t.FBPM;
        if (ArtworkStream && t.Picture())
            ArtworkStream->append(*t.Picture());
    }
    return ok;
}

bool TTagManager::WriteTags(const QString& FN, const TPlaylistEntry& Entry)
{
    TTagLibTagger t;
    t.FTitle = Entry.Title;
    t.FArtist = Entry.Artist;
    t.FGenre = Entry.Genre;
    t.FComment = Entry.Comment;
    t.FAlbum = Entry.Album;
    t.FYear = Entry.Year;
    t.FTrackNumber = Entry.TrackNumber;
    return t.SaveToFile(FN);
}

qint32 TTagManager::WriteInfo(const QString& FN, const TPlaylistEntry& Entry, qint32 Flags)
{
    // The file's write lock is taken first and held throughout: a second write to this file
    // waits, everything else goes on. The tag lock covers only the short steps, never the
    // tag library's write (a copy of the whole file, or the wait for the tag helper).
    TagBackend::TFileWriteLock fileLock(FN);
    timespec mtime {};
    bool keepTime;
    TFileKind kind;
    qint64 id;
    {
        std::lock_guard lock(gTagLock);
        keepTime = gParams.KeepModifiedTime && ModifiedTime(FN, mtime);
        kind = KindOf(FN);
        id = GetTrackId(FN);
    }
    const bool supported = kind == fkTagLib || kind == fkLineIn;
    qint32 result = 0;
    bool written = false;
    tLastTagWriteError.clear();
    if (!(Flags & wfAddInfoOnly)) {
        if (kind == fkTagLib) {
            written = WriteTags(FN, Entry);
        } else if (kind == fkLineIn) {
            std::lock_guard lock(gTagLock);
            written = ID3v1::WriteID3v1Block(LineInFile(FN), EntryToID3v1(Entry));
        }
        if (supported && !written && tLastTagWriteError.isEmpty())
            tLastTagWriteError = QStringLiteral("the tags could not be written");
        if (written)
            tLastTagWriteError.clear();
    }
    {
        std::lock_guard lock(gTagLock);
        if (Flags & (wfAll | wfAddInfoOnly)) {
            if (WriteAddInfo(FN, id, Entry))
                result |= wrDatabase;
        }
        if (written) {
            // The time goes back after the last change to the file (the additional
            // information may live in it too), and before the cache row, which carries the
            // time the file keeps.
            if (keepTime)
                SetModifiedTime(FN, mtime);
            if (dmSQLite)
                dmSQLite->CacheSet(FN, id, Entry, crTag);
            result |= wrTags;
        }
    }
    if (Flags & wfShowError) {
        if (!supported)
            hv_utils::ErrorMessageBox(QStringLiteral("Saving tags for this type of file is not supported."));
        else if (!written)
            hv_utils::ErrorMessageBox(QStringLiteral("An error occured while saving tag information."));
    }
    return result;
}
