// Maintenance of the library database: removing the rows of vanished files, checking,
// backing up and restoring the SQLite file, and two diagnostic reports.
#include "db_sqlite.h"

#include <QFileInfo>
#include <QHash>

#include "hv_utils_ui.h"
#include "ui_service.h"

using db_backend::EDatabaseError;
using db_backend::TDbConnection;
using db_backend::TDbRows;

// Collects the ids of vanished files in a temporary table, then deletes them from tracks2, taginfo
// and the one library given by ALibraryId. Returns the number of vanished files.
qint32 TdmSQLite::TracksCleanup(const TCleanupCallback& CB, qint32 ALibraryId)
{
    qint32 count = 0;
    qint32 kept = 0;
    QString keptExample;
    if (!FPingResult)
        return 0;
    {
        // CS covers both the deletion and the VACUUM after it. CB is called for each row while the
        // lock is held; only the final call comes after its release.
        std::lock_guard lock(CS);
        const bool ok = RunLocked([&](TDbConnection& q) {
            const QString temp = QStringLiteral("cleanup_table");
            // The helper reports failure through its result, so it is turned into an exception
            // here. That way the transaction is abandoned before anything is deleted.
            if (!LibraryCreateTempTable(temp))
                throw EDatabaseError(QStringLiteral("The table %1 cannot be created").arg(temp));
            const TDbRows rows = q.query(QStringLiteral("SELECT fn, track_id FROM tracks2"));
            QList<TLibraryTrack> vanished;
            // A file counts as vanished only when its folder is there: a folder that cannot
            // be seen (an unmounted share, a disk that is off) keeps its rows. One check per
            // folder.
            QHash<QString, bool> folders;
            const double total = double(rows.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                // The stored path is the file's real path: it is tested as it stands.
                const QString fn = rows.Rows[i][0].asText();
                if (!QFileInfo::exists(fn)) {
                    const QString folder = QFileInfo(fn).path();
                    auto it = folders.constFind(folder);
                    // The folder is tested on disk only the first time it turns up. With 500
                    // missing files in one folder, isDir runs once.
                    if (it == folders.constEnd())
                        it = folders.insert(folder, QFileInfo(folder).isDir());
                    if (*it) {
                        vanished.append(TLibraryTrack{rows.Rows[i][1].asInt64(), QString()});
                        ++count;
                    } else if (kept++ == 0) {
                        keptExample = folder;
                    }
                }
                if (CB)
                    CB(float(double(i) / total * 75.0));
            }
            if (!LibraryTempTableInsert(temp, vanished))
                throw EDatabaseError(QStringLiteral("The table %1 cannot be filled").arg(temp));
            // The same condition serves all three deletes. It reads the ids from the temporary
            // table, so it still matches after the rows in tracks2 are gone.
            const QString in = QStringLiteral(" WHERE track_id IN (SELECT t.track_id FROM %1 t)").arg(temp);
            q.exec(QStringLiteral("DELETE FROM tracks2") + in);
            q.exec(QStringLiteral("DELETE FROM taginfo") + in);
            q.exec(QStringLiteral("DELETE FROM library_%1").arg(ALibraryId) + in);
        });
        // Compacting is SQLite's: MySQL has no VACUUM statement.
        if (ok && FDefinition != MySQLDefinition)
            RunLockedNoTransaction([](TDbConnection& q) { q.exec(QStringLiteral("VACUUM")); });
    }
    if (kept > 0)
        Info(QStringLiteral("TracksCleanup: kept %1 tracks whose folder is missing, for example %2").arg(kept).arg(keptExample));
    if (CB)
        CB(101);
    LibraryChanged();
    return count;
}

// Compacts the file, refreshes the planner's statistics and then checks the integrity. An SQL
// error is shown to the user and gives false; a failed integrity check gives false without a
// message.
bool TdmSQLite::DatabaseCheck()
{
    std::lock_guard lock(CS);
    try {
        if (!FConn || !FConn->connected())
            throw EDatabaseError(QStringLiteral("Database not connected"));
        // The statement goes straight to the connection, since VACUUM cannot run inside a
        // transaction.
        FConn->exec(QStringLiteral("VACUUM"));
        FConn->exec(QStringLiteral("ANALYZE"));
        const TDbRows rows = FConn->query(QStringLiteral("PRAGMA integrity_check"));
        // SQLite answers with a single row "ok" for an intact database and otherwise with rows
        // that describe the problems, so both the count and the text are tested.
        return rows.size() == 1 && rows.Rows[0][0].asText() == QLatin1String("ok");
    } catch (const EDatabaseError& e) {
        hv_utils::MyMessageBox(QStringLiteral("Unable to optimize database. Please ensure that all programs using the database "
                                              "are closed. Error: %1 (%2)")
                                   .arg(e.Message(), QStringLiteral("EDatabaseError")),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONWARNING);
        return false;
    }
}

// Works only for an open SQLite database with a file path; in other cases, and on an error, it
// returns false. DatabaseRestore uses the same helper with the last argument false for the
// opposite direction.
bool TdmSQLite::DatabaseBackup(const QString& ADestFilename)
{
    std::lock_guard lock(CS);
    if (FDBPath.isEmpty() || FDefinition != SQLiteDefinition || !FConn || !FConn->connected())
        return false;
    try {
        return db_backend::SQLiteBackup(*FConn, ADestFilename, true);
    } catch (const EDatabaseError&) {
        return false;
    }
}

// Returns an empty string when the connection is closed or is not SQLite, under the same
// conditions in which a backup is refused.
QString TdmSQLite::DatabaseFile()
{
    std::lock_guard lock(CS);
    if (FDBPath.isEmpty() || FDefinition != SQLiteDefinition || !FConn || !FConn->connected())
        return QString();
    return FDBPath;
}

bool TdmSQLite::DatabaseRestore(const QString& ASrcFilename)
{
    std::lock_guard lock(CS);
    if (FDBPath.isEmpty() || FDefinition != SQLiteDefinition || !FConn || !FConn->connected())
        return false;
    try {
        const bool ok = db_backend::SQLiteBackup(*FConn, ASrcFilename, false);
        // The restored content can hold other libraries and files, so the cached folder list must
        // be read again.
        LibraryChanged();
        return ok;
    } catch (const EDatabaseError&) {
        return false;
    }
}

// Unlike the backup methods, this one throws when there is no connection, and SQL errors reach the
// caller too.
QString TdmSQLite::GetSQLiteVersion()
{
    std::lock_guard lock(CS);
    if (!FConn || !FConn->connected())
        throw EDatabaseError(QStringLiteral("Database not connected"));
    const TDbRows rows = FConn->query(QStringLiteral("SELECT sqlite_version() as V;"));
    return rows.empty() ? QString() : rows.value(0, QStringLiteral("V")).asText();
}

// Builds one line per setting, such as encoding=UTF-8, each ended by CR LF. A setting without a
// result row leaves just its prefix. After an error the lines gathered so far are dropped and the
// result is empty.
QString TdmSQLite::CheckDBParams()
{
    static const std::pair<const char*, const char*> items[] = {
        {"read_uncommitted=", "PRAGMA read_uncommitted"}, {"synchronous=", "PRAGMA synchronous"},
        {"locking_mode=", "PRAGMA locking_mode"},         {"journal=", "PRAGMA journal_mode"},
        {"page_size=", "PRAGMA page_size"},               {"encoding=", "PRAGMA encoding"},
        {"auto_vacuum=", "PRAGMA auto_vacuum"},           {"busy_timeout=", "PRAGMA busy_timeout"},
    };
    std::lock_guard lock(CS);
    QString result;
    try {
        if (!FConn || !FConn->connected())
            throw EDatabaseError(QStringLiteral("Database not connected"));
        for (const auto& [prefix, statement] : items) {
            const TDbRows rows = FConn->query(QString::fromLatin1(statement));
            result += QString::fromLatin1(prefix) + (rows.empty() ? QString() : rows.Rows[0][0].asText()) +
                      QStringLiteral("\r\n");
        }
    } catch (const EDatabaseError& e) {
        ReportError(e);
        return QString();
    }
    return result;
}
