// The music-library database module: one process-wide instance (dmSQLite) over an SQLite file
// or a database on a MySQL/MariaDB server. It owns the connection, the runner through which
// operations execute, the keep-alive ping and reconnection, the schema check and upgrade,
// and the named libraries with their temporary tables. Database errors never reach callers:
// they are reported through OnError, and the operation gives its initial result.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "BaseType.h"
#include "com_settings_database.h"
#include "db_backend.h"

namespace platform {
class Timer;
}

// Called once per track by the callback form of LibrarySelect.
using TLibrarySelectCallback = std::function<void(const TPlaylistEntry&)>;

// One part of the tag cache: the tag texts or the length.
enum TCacheRecord : unsigned { crTag = 1, crLength = 2 };

// Which parts of the tag cache a call reads or writes (a set of TCacheRecord).
class TCacheItem {
public:
    constexpr TCacheItem() = default;
    constexpr TCacheItem(TCacheRecord r) : FBits(r) {}
    constexpr TCacheItem(TCacheRecord a, TCacheRecord b) : FBits(unsigned(a) | unsigned(b)) {}
    constexpr bool contains(TCacheRecord r) const { return (FBits & r) != 0; }
    constexpr bool empty() const { return FBits == 0; }
    constexpr void add(TCacheRecord r) { FBits |= r; }
    constexpr bool operator==(const TCacheItem&) const = default;

private:
    unsigned FBits = 0;
};

// Progress of TracksCleanup in percent: 0 towards 75 while scanning, 101 at the end.
using TCleanupCallback = std::function<void(float APercent)>;

// The filter of a library search; see LibraryBuildQuery.
struct TLibraryBuildQueryParams {
    qint32 LibraryId = -1; // a library's id; -1 the temporary table TempTableName; -2 all libraries
    QString TempTableName;
    QString Artist;
    QString Title;
    QString ArtistTitle;
    QString ArtistTitleFilename;
    QString Album;
    QString Genre;
    QString Year;
    QString Comment;
    QString Duration; // "m:s" or seconds
    QString Filename;
    QString TagsString;        // tags separated by TAB, all required
    QString ExcludeTagsString; // tags separated by TAB, none allowed
    QString Intro;             // "m:s" or seconds
    QString BPM;
    bool Enabled = false;      // only tracks not marked "disable"

    // LibraryId -1, every text empty, Enabled false.
    void Init();
};

class TdmSQLite {
public:
    // The names of the two connection definitions.
    static const QString SQLiteDefinition; // "CV_SQLite_AdditionalTagInfo"
    static const QString MySQLDefinition;  // "CV_MySql_AdditionalTagInfo"

    // Create on the main thread: the ping timer belongs to it.
    TdmSQLite();
    ~TdmSQLite();
    TdmSQLite(const TdmSQLite&) = delete;
    TdmSQLite& operator=(const TdmSQLite&) = delete;

    // Opens the SQLite file and brings its schema to version 11. Success shows in PingResult.
    void Connect(const QString& ADBPath);
    // Connects the server ("host" or "host:port"), selects (creating when missing) the
    // database and brings its schema to version 11; starts the 15 s ping.
    void Connect(const QString& AHost, const QString& AUser, const QString& APass, const QString& ADBName);
    void Disconnect();
    // Opens and closes a separate connection with these credentials; false with the server's
    // message in Err. Takes no module lock and leaves the main connection alone. ADBName is
    // not used.
    bool TestConnect(const QString& AHost, const QString& AUser, const QString& APass, const QString& ADBName,
                     QString& Err);

    TErrorNotificationEvent OnError;
    bool PingResult() const { return FPingResult.load(); }
    QString PingLastError() const;
    qint32 ConnectId() const { return FConnectId.load(); }
    QString UserDir() const;
    void SetUserDir(const QString& value);
    bool SkipCacheValidation() const { return FSkipCacheValidation.load(); }
    void SetSkipCacheValidation(bool value) { FSkipCacheValidation = value; }
    bool SQLiteIgnoreAccents() const { return FSQLiteIgnoreAccents.load(); }
    void SetSQLiteIgnoreAccents(bool value) { FSQLiteIgnoreAccents = value; }

    // True when the main connection uses the MySQL definition. Takes the module lock.
    bool IsMySQL();

    // ---- the runner ----
    using TDbProc = std::function<void(db_backend::TDbConnection&)>;
    // Skipped (false) while PingResult is false. Under the module lock, when connected, runs
    // AProc in a transaction (a savepoint when one is open already) and commits. A database
    // error rolls back, is reported, and gives false. Other errors roll back and propagate.
    bool RunInTransaction(const TDbProc& AProc);
    // The same with a try-lock: false at once when another thread holds the module lock.
    bool TryRunInTransaction(const TDbProc& AProc);
    // The module lock (re-entrant) for operations that take it themselves.
    std::recursive_mutex& Lock() { return CS; }
    // Reports the error through OnError as ntError: "%s (%d)" per engine error item, or the
    // message of an error raised by the program.
    void ReportError(const db_backend::EDatabaseError& E);
    // The errors reported on the calling thread so far, and the text of the last of them: a
    // worker that runs many operations tells from these whether any of its own failed.
    static quint64 ThreadErrorCount();
    static QString ThreadLastError();

    // ---- keep-alive and reconnection ----
    // One ping tick (the timer calls it every 15 s on the main thread after a MySQL connect).
    void PingDatabase();
    // Closes and reopens the main connection, reselects the database and checks the schema.
    void Reconnect();

    // ---- schema ----
    // Creates or upgrades the schema to version 11 (callers hold the module lock).
    void CheckDatabaseVersion();
    void UpgradeDatabase(qint32 AVersion);
    bool TableExists(const QString& AName);
    void CreateTagInfoTable();
    void CreateTracks2Table();

    // ---- named libraries and temporary tables ----
    bool LibraryCreate(const QString& AName, qint32& AId);
    bool LibraryRename(qint32 AId, const QString& ANewName);
    bool LibraryDelete(qint32 AId);
    void LibraryGetList(QList<TLibraryListItem>& ALibraryList);
    qint32 LibraryGetIdByName(const QString& AName);
    bool LibraryAddTrack(qint32 ALibraryId, qint64 ATrackId, const QString& AFN);
    bool LibraryDeleteTrack(qint32 ALibraryId, qint64 ATrack);
    bool LibraryDeleteTracks(qint32 ALibraryId, const QList<qint64>& ATracks);
    bool LibraryClear(qint32 ALibraryId);
    bool LibrarySelect(qint32 ALibraryId, QList<TLibraryTrack>& AList);
    bool LibrarySelect(qint32 ALibraryId, const TLibrarySelectCallback& ACallback);
    // Every track row, whatever its `valid`; owned by the caller.
    QList<TLibraryTrack>* LibrarySelectAllTracks();
    // ACondition is a WHERE condition built by the program itself and inserted verbatim; no
    // outside input may reach it. Empty = all tracks. -1 for ALibraryId -1.
    qint64 LibraryGetDuration(qint32 ALibraryId, const QString& ACondition);
    qint32 LibraryCheckCache(const QString& ATable);
    bool LibraryCreateTempTable(const QString& AName);
    bool LibraryTempTableInsert(const QString& ATable, const QList<TLibraryTrack>& AValues);
    // The 64-bit stamp of UserDir + "Temp/library.tmp" ([Modified] Value); 0 when missing,
    // -1 when the file cannot be read. Never writes the file.
    qint64 LibraryGetLastModified();
    // A library changed: the folder list below is read again on its next use.
    void LibraryChanged();

    // ---- track rows and the tag cache ----
    // The key under which a file name is stored and looked up: the path as given (paths
    // keep their letter case). Every lookup and store by file name goes through it.
    static QString TrackKey(const QString& AFN);
    // The id of the file's row, made first with ACreateIfNotExists; -1 when there is none,
    // when skipped, or on a database error.
    qint64 GetTrackId(const QString& AFN, bool ACreateIfNotExists);
    // The stored file name of a row; empty when there is none.
    QString GetTrackFN(qint64 AId);
    // Fills T from the row when its `valid` is 1 (AValid true). True when the statement ran.
    bool GetTrackParams(qint64 ATrackId, TPlaylistEntry& T, bool& AValid);
    // Writes T's additional information into an existing row and marks it valid; true when
    // exactly one row changed.
    bool SetTrackParams(qint64 ATrackId, const TPlaylistEntry& T);
    // Marks the file's additional information as no longer valid (the row and id stay).
    bool DelTrackParams(const QString& FN);
    // The file's row (and its rows in the libraries) take the new name.
    void RenameTrack(const QString& FN, const QString& NewFN);
    // The copy gets the additional information of the source.
    void CopyTrack(const QString& FN, const QString& NewFN);
    // The cached parts that are still fresh, copied into T. Never waits for the lock: an
    // empty set while another thread holds it. TrackID -1 = look the id up by FN.
    TCacheItem CacheGet(const QString& FN, qint64 TrackID, TPlaylistEntry& T);
    // Stores the tags ([crTag]) or the length ([crLength], only above 0) of T with the file's
    // current time. Dropped while another thread holds the lock.
    void CacheSet(const QString& FN, qint64 TrackId, const TPlaylistEntry& T, TCacheItem Item);
    // Drops the whole tag cache.
    bool CachePurge();

    // ---- library search ----
    // The statement of a search with named parameters; see TLibraryBuildQueryParams.
    QString LibraryBuildQuery(const TLibraryBuildQueryParams& AParams);
    // Runs a statement of LibraryBuildQuery (the caller may append ORDER BY and LIMIT) with
    // the filter values bound; ATotalLen := the summed playable length. False (empty list,
    // ATotalLen 0) when the database rejected it; false with ATotalLen untouched for an
    // empty AQuery.
    bool LibrarySelect(const QString& AQuery, QList<TLibraryTrack>& AList, const TLibraryBuildQueryParams& AParams,
                       qint64& ATotalLen);
    // The condition "field contains :param" in the dialect of the connection; an empty AParam
    // is AField. AField "T`.`fn" gives the qualified file-name column.
    QString BuildLikeCondition(const QString& AField, const QString& AParam = QString());
    // "m:s" or seconds as seconds; parts that are no integer count 0.
    static qint32 ParseMinutesSeconds(const QString& S);

    // ---- maintenance ----
    // Removes the rows of files that no longer exist from tracks2, taginfo and the given
    // library, then compacts the file (SQLite). The number of rows removed.
    qint32 TracksCleanup(const TCleanupCallback& CB, qint32 ALibraryId);
    // Compacts, analyses and checks the SQLite file; false with a message box on an error.
    bool DatabaseCheck();
    // Copies the SQLite database to ADestFilename; false on MySQL or on any error.
    bool DatabaseBackup(const QString& ADestFilename);
    // The SQLite database's file while it is connected (empty on MySQL or when not connected),
    // for a copy made on a worker (db_backend::SQLiteBackupFile).
    QString DatabaseFile();
    // Copies ASrcFilename into the open SQLite database; false on MySQL or on any error.
    bool DatabaseRestore(const QString& ASrcFilename);
    // sqlite_version() of the connection; a database error reaches the caller.
    QString GetSQLiteVersion();
    // Eight "name=value" lines (CR LF) of the connection's settings; empty on an error.
    QString CheckDBParams();

    // The folders that hold tracks of the named libraries (each folder as it is), read from
    // the library tables and cached; empty while the database is unusable. Any thread.
    QStringList LibraryFolders();

    // Tests only: forgets the connection definitions, so that the next Connect registers its
    // own path or server.
    static void ResetConnectionDefinitions();

private:
    void Info(const QString& text);
    // Opens the main connection by the selected definition, with its messages.
    void OpenMain();
    void CloseMain();
    void SelectMySQLDatabase(const QString& ADBName);
    // The common body of both Connect forms, under the module lock: ARegister records the
    // connection definition, AAfterOpen (may be empty) runs once the connection is open.
    void ConnectMain(const QString& ADefinition, const QString& ANotConnected,
                     const std::function<void()>& ARegister, const std::function<void()>& AAfterOpen);
    bool RunLocked(const TDbProc& AProc);
    // Under the module lock, when connected, without a transaction; false on a database
    // error (reported).
    bool RunLockedNoTransaction(const TDbProc& AProc);
    // The id of FN; callers hold the lock.
    qint64 FindTrackId(db_backend::TDbConnection& q, const QString& FN, bool ACreate);
    // "INSERT IGNORE " or "INSERT OR IGNORE ".
    QString InsertIgnore() const;
    bool ColumnExists(const QString& ATable, const QString& AColumn);
    void WriteVersion(qint32 AVersion);
    void EnsureBinaryFileNames();
    void StartReconnectThread();

    std::recursive_mutex CS;
    std::unique_ptr<db_backend::TDbConnection> FConn;
    QString FDefinition; // the definition selected for the main connection
    QString FDBName;
    QString FDBPath;
    std::atomic<qint32> FConnectId{0};
    std::atomic<bool> FPingResult{false};
    std::atomic<bool> FInPingTimer{false};
    std::atomic<bool> FSkipCacheValidation{false};
    std::atomic<bool> FSQLiteIgnoreAccents{false};
    std::atomic<int> FReconnectThreads{0};
    mutable std::mutex FTextLock; // PingLastError, UserDir
    QString FPingLastError;
    QString FUserDir;
    std::unique_ptr<platform::Timer> tmrPing;

    std::mutex FFoldersLock;
    std::atomic<quint64> FFoldersGeneration{0};
    bool FFoldersValid = false;
    quint64 FFoldersReadGeneration = 0;
    QStringList FFolders;
};

// The process-wide instance; nullptr until the connector of the settings creates it.
extern TdmSQLite* dmSQLite;

namespace db_sqlite {

// Creates dmSQLite when there is none, sets its folders, flags and message callback, and
// connects by the storage kind (SQLite file, MySQL server, nothing for aiNotSet); PingResult.
bool ConnectModule(TAddInfoStorageType storage, const TDatabaseParams& params, TErrorNotificationEvent onError);
// Registers the library with the settings layer: the track-information manager's services
// (its InitDatabase is the database connector) and the provider of the library folders for
// the path check.
void InstallSettingsSeams();
// Unregisters both, ends the manager's run and frees dmSQLite.
void UninstallSettingsSeams();

// The duration hooks of funcs_bass::GetTrackDuration, working on dmSQLite: the cached length
// when it is fresh (true), and storing a measured length.
bool GetCachedDuration(const QString& FN, qint64& Duration, qint64 TrackId);
void StoreCachedDuration(const QString& FN, qint32 Duration, qint64 TrackId);
// Installs (or removes) the two hooks in funcs_bass.
void InstallDurationCallbacks();
void UninstallDurationCallbacks();

} // namespace db_sqlite
