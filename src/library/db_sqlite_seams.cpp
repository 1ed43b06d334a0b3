// The library database's part in the settings start-up: opening the database by the storage
// kind of the additional track information, and the library folders of the path check.
#include "db_sqlite.h"

#include "com_settings_database.h"
#include "com_settings_pathcheck.h"
#include "TagEdit.h"

namespace db_sqlite {
namespace {

std::unique_ptr<TdmSQLite> gModule;

} // namespace

bool ConnectModule(TAddInfoStorageType storage, const TDatabaseParams& params, TErrorNotificationEvent onError)
{
    if (!gModule) {
        gModule = std::make_unique<TdmSQLite>();
        dmSQLite = gModule.get();
    }
    TdmSQLite* db = gModule.get();
    db->OnError = std::move(onError);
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

void InstallSettingsSeams()
{
    // The track-information manager opens the database (and keeps its log).
    TagEdit::InstallServices();
    com_settings::SetLibraryFoldersProvider([] { return dmSQLite ? dmSQLite->LibraryFolders() : QStringList(); });
}

void UninstallSettingsSeams()
{
    com_settings::SetDatabaseConnector({});
    com_settings::SetLibraryFoldersProvider({});
    UninstallDurationCallbacks();
    {
        // No read or write of the manager is under way while the module goes.
        std::lock_guard lock(TagEdit::TagLock());
        dmSQLite = nullptr;
        gModule.reset();
    }
    // After the module, whose last messages still reach the database log.
    TagEdit::Shutdown();
}

} // namespace db_sqlite
