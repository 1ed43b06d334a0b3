/*
 * Gathers the database fields of the system settings into one record and passes it to a connector
 * registered at run time.
 */
#include "com_settings_database.h"

#include "com_settings.h"
#include "service_hooks.h"

void TDatabaseParams::Clear()
{
    Host.clear();
    User.clear();
    Pass.clear();
    Database.clear();
    DBPath.clear();
}

namespace com_settings {
namespace {

service_hooks::Hook<TDatabaseConnector> gConnector;

} // namespace

void SetDatabaseConnector(TDatabaseConnector connector)
{
    gConnector.set(std::move(connector));
}

TDatabaseParams GetDatabaseParams()
{
    TDatabaseParams params;
    params.UsrDir = UserDir();
    const TSystemIni* sys = SystemIni();
    // Without system settings only UsrDir is filled; DBPath stays empty.
    if (!sys)
        return params;
    params.Host = sys->MySqlHost;
    params.User = sys->MySqlUser;
    params.Pass = sys->MySqlPass;
    params.Database = sys->MySqlDatabase;
    // The flag is inverted because the parameter asks for the parent folder: SQLitePathDedicated
    // off passes true, so /a/b/ gives /a/tracks.db.
    params.DBPath = GetTracksDBFileName(!sys->SQLitePathDedicated);
    params.SkipCacheValidation = sys->SkipCacheValidation;
    params.SQLiteIgnoreAccents = sys->SQLiteIgnoreAccents;
    return params;
}

bool ConnectDatabase()
{
    const auto connector = gConnector.get();
    const TSystemIni* sys = SystemIni();
    if (!connector || !sys)
        return false;
    return (*connector)(sys->AdditionalInfoStorage, GetDatabaseParams());
}

} // namespace com_settings
