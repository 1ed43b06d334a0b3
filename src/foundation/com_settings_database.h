// The library database parameters taken from the system settings, and the seam through which
// the music library opens its database at start-up.
#pragma once
#include <functional>

#include <QString>

#include "BaseType.h"

// What the library database connection needs.
struct TDatabaseParams {
    QString Host;     // MySQL server
    QString User;     // MySQL user
    QString Pass;     // MySQL password (never logged)
    QString Database; // MySQL database name
    QString DBPath;   // SQLite database file
    QString UsrDir;   // the data folder
    bool SkipCacheValidation = false;
    bool SQLiteIgnoreAccents = false;

    // Empties Host, User, Pass, Database and DBPath (not UsrDir, not the flags).
    void Clear();
};

namespace com_settings {

// Opens the library database with the given storage kind and parameters; true when it is open.
using TDatabaseConnector = std::function<bool(TAddInfoStorageType Storage, const TDatabaseParams& Params)>;

// The music library registers its connector; an empty one unregisters it.
void SetDatabaseConnector(TDatabaseConnector connector);

// The parameters from the system settings: AdditionalInfoStorage's MySQL fields, tracks.db in
// the data folder when SQLitePathDedicated is on and in its parent folder otherwise,
// SkipCacheValidation, SQLiteIgnoreAccents and the data folder.
TDatabaseParams GetDatabaseParams();

// Hands the parameters and the storage kind AdditionalInfoStorage to the registered connector.
// False when no connector is registered (the library layer is not part of the program), when
// the system settings do not exist yet, or when the connector reports failure.
bool ConnectDatabase();

} // namespace com_settings
