// The library database's part in the settings start-up: opening the database by the storage
// kind of the additional track information, and the library folders of the path check.
#include "db_sqlite.h"

#include <QStringConverter>

#include "com_settings_database.h"
#include "com_settings_pathcheck.h"
#include "hv_logger.h"

namespace db_sqlite {
namespace {

std::unique_ptr<TdmSQLite> gModule;
std::unique_ptr<TLog> gDatabaseLog;
std::mutex gLogLock;

// Every message of the module, errors and connection messages alike, goes to
// Log/databaselog.txt of the data folder.
void LogMessage(const QString& userDir, const QString& text)
{
    std::lock_guard lock(gLogLock);
    if (!gDatabaseLog)
        gDatabaseLog = std::make_unique<TLog>(userDir + QStringLiteral("Log/databaselog.txt"), 3, QStringConverter::Utf8);
    gDatabaseLog->Log(text);
}

bool ConnectDatabase(TAddInfoStorageType storage, const TDatabaseParams& params)
{
    if (!gModule) {
        gModule = std::make_unique<TdmSQLite>();
        dmSQLite = gModule.get();
    }
    TdmSQLite* db = gModule.get();
    const QString userDir = params.UsrDir;
    db->OnError = [userDir](void*, const QString& text, TErrorNotificationEventType) { LogMessage(userDir, text); };
    db->SetUserDir(params.UsrDir);
    db->SetSkipCacheValidation(params.SkipCacheValidation);
    db->SetSQLiteIgnoreAccents(params.SQLiteIgnoreAccents);
    switch (storage) {
    case aiAPE:
    case aiSQLite:
    case aiFile:
    case aiFileSubdir:
        db->Connect(params.DBPath);
        break;
    case aiMySQL:
        db->Connect(params.Host, params.User, params.Pass, params.Database);
        break;
    case aiNotSet:
        break;
    }
    // The track-duration routine asks the length cache first and stores what it measures.
    InstallDurationCallbacks();
    return db->PingResult();
}

} // namespace

void InstallSettingsSeams()
{
    com_settings::SetDatabaseConnector(ConnectDatabase);
    com_settings::SetLibraryFoldersProvider([] { return dmSQLite ? dmSQLite->LibraryFolders() : QStringList(); });
}

void UninstallSettingsSeams()
{
    com_settings::SetDatabaseConnector({});
    com_settings::SetLibraryFoldersProvider({});
    UninstallDurationCallbacks();
    dmSQLite = nullptr;
    gModule.reset();
    std::lock_guard lock(gLogLock);
    gDatabaseLog.reset();
}

} // namespace db_sqlite
