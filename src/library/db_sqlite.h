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
#include "db_backend.h"

namespace platform {
class Timer;
}

// Called once per track by the callback form of LibrarySelect.
using TLibrarySelectCallback = std::function<void(const TPlaylistEntry&)>;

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
    bool RunLocked(const TDbProc& AProc);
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

// Registers the library database with the settings layer: the database connector (creates
// dmSQLite, sets its folders and flags, connects by the storage kind, answers PingResult)
// and the provider of the library folders for the path check.
void InstallSettingsSeams();
// Unregisters both and frees dmSQLite.
void UninstallSettingsSeams();

} // namespace db_sqlite
