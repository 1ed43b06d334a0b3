// The library schema (version 11) in its two dialects, the version check and the upgrade
// steps from every earlier version.
#include "db_sqlite.h"

using db_backend::EDatabaseError;
using db_backend::TDbParams;

namespace {

// A schema change needs a higher number here and a new step at the end of UpgradeDatabase. The
// branch for a lost version row writes this number directly, so it must also learn to recognize
// the new columns.
constexpr qint32 kSchemaVersion = 11;

} // namespace

// Replaces whatever the table holds, so version keeps a single row. It takes no lock; its callers
// run under the lock of CheckDatabaseVersion.
void TdmSQLite::WriteVersion(qint32 AVersion)
{
    FConn->exec(QStringLiteral("DELETE FROM version; INSERT INTO version (ver) VALUES (:v)"), {{QStringLiteral("v"), AVersion}});
}

// False without a connection. On SQLite the temporary tables are not found, because sqlite_master
// does not list them.
bool TdmSQLite::TableExists(const QString& AName)
{
    // CheckDatabaseVersion already holds CS when it gets here, so CS must allow the same thread to
    // lock it again.
    std::lock_guard lock(CS);
    if (!FConn)
        return false;
    const bool mysql = FDefinition == MySQLDefinition;
    const db_backend::TDbRows rows = FConn->query(
        mysql ? QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema=DATABASE() AND table_name=:p0")
              : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=:p0"),
        {{QStringLiteral("p0"), AName}});
    return !rows.empty() && rows.Rows[0][0].asInt64() == 1;
}

// Neither locks nor checks the connection, so the caller must have done both. A missing table
// gives false, just like a missing column.
bool TdmSQLite::ColumnExists(const QString& ATable, const QString& AColumn)
{
    const bool mysql = FDefinition == MySQLDefinition;
    const db_backend::TDbRows rows = FConn->query(
        mysql ? QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema=DATABASE() "
                               "AND table_name=:t AND column_name=:c")
              : QStringLiteral("SELECT count(*) FROM pragma_table_info(:t) WHERE name=:c"),
        {{QStringLiteral("t"), ATable}, {QStringLiteral("c"), AColumn}});
    return !rows.empty() && rows.Rows[0][0].asInt64() > 0;
}

// Creates taginfo as it stood at version 7. Columns such as publisher are missing on purpose: step
// 11 adds them, on a new database too, and ALTER TABLE would fail if they already existed.
void TdmSQLite::CreateTagInfoTable()
{
    const bool mysql = FDefinition == MySQLDefinition;
    // WITHOUT ROWID is SQLite syntax and stores the rows directly under track_id. The key has no
    // AUTO_INCREMENT on MySQL because the ids come from tracks2.
    FConn->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS taginfo (track_id INTEGER PRIMARY KEY, modified_tag DOUBLE, "
                               "title TEXT, artist TEXT, album TEXT, year TEXT, comment TEXT, genre TEXT, "
                               "replaygain_t TEXT, replaygain_a TEXT, modified_len DOUBLE, length INT)%1")
                    .arg(mysql ? QString() : QStringLiteral(" WITHOUT ROWID")));
    if (mysql)
        FConn->exec(QStringLiteral("ALTER TABLE taginfo convert to character set utf8mb4 collate utf8mb4_unicode_ci"));
}

// Also the state of version 7: steps 8 and 10 add lastplayedhistory and mixstart. A new column
// belongs in a new step, not in this statement.
void TdmSQLite::CreateTracks2Table()
{
    const bool mysql = FDefinition == MySQLDefinition;
    // MySQL cannot put a UNIQUE key on a TEXT column without a prefix length, so fn has a fixed
    // limit there. At 4 bytes per utf8mb4 character, 768 characters make 3072 bytes, the largest
    // InnoDB index key.
    FConn->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tracks2 (track_id INTEGER PRIMARY KEY%1, fn %2 UNIQUE NOT NULL, "
                               "valid INT, bpm TEXT, rating INT, gender INT, "
                               "language TEXT, lastplayed TEXT, playcount INT, intro INT, outro INT, cuein INT, cueout INT, "
                               "fadein INT, fadeout INT, mixpoint INT, "
                               "level DOUBLE, identifier TEXT, disablesong INT, startdate TEXT, enddate TEXT, hookin TEXT, "
                               "hookout TEXT, voiceins TEXT, "
                               "voiceinsparams TEXT, field1 TEXT, field2 TEXT, field3 TEXT, field4 TEXT, field5 TEXT, "
                               "dateadded TEXT, tagslist TEXT)")
                    .arg(mysql ? QStringLiteral(" AUTO_INCREMENT") : QString(),
                         mysql ? QStringLiteral("VARCHAR(768)") : QStringLiteral("TEXT")));
    if (mysql)
        FConn->exec(QStringLiteral("ALTER TABLE tracks2 convert to character set utf8mb4 collate utf8mb4_unicode_ci"));
}

// MySQL: file names that differ only by accents or letter case are different files, so the
// fn column compares bytes (utf8mb4_bin); the rest of the table keeps utf8mb4_unicode_ci.
void TdmSQLite::EnsureBinaryFileNames()
{
    const db_backend::TDbRows rows =
        FConn->query(QStringLiteral("SELECT collation_name FROM information_schema.columns WHERE table_schema=DATABASE() "
                                    "AND table_name='tracks2' AND column_name='fn'"));
    // Stops when the column does not exist or is already converted. This runs on each version
    // check, and the ALTER would otherwise rebuild the table every time.
    if (rows.empty() || rows.Rows[0][0].asText() == QLatin1String("utf8mb4_bin"))
        return;
    // MODIFY replaces the whole column definition, so NOT NULL has to be repeated or it would be
    // lost. The UNIQUE index is separate and stays.
    FConn->exec(QStringLiteral("ALTER TABLE tracks2 MODIFY fn VARCHAR(768) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL"));
}

// Reads the stored version, runs the missing upgrade steps and then adjusts the fn column on
// MySQL. CS is held throughout, which the helpers without a lock of their own rely on. Errors
// reach the caller as exceptions.
void TdmSQLite::CheckDatabaseVersion()
{
    std::lock_guard lock(CS);
    if (!FConn)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    FConn->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS version (ver INT)"));
    const db_backend::TDbRows rows = FConn->query(QStringLiteral("SELECT ver FROM version"));
    // A missing row counts as version 0, which UpgradeDatabase treats either as a new database or
    // as one that lost its version.
    qint32 version = 0;
    if (!rows.empty())
        version = qint32(rows.Rows[0][0].asInt64(0));
    else
        WriteVersion(0);
    // A database with a version above 11 is left as it is.
    if (version < kSchemaVersion)
        UpgradeDatabase(version);
    // This is not tied to a version number, so databases that are already at version 11 are
    // converted as well.
    if (FDefinition == MySQLDefinition && TableExists(QStringLiteral("tracks2")))
        EnsureBinaryFileNames();
}

// Carries the database forward one step at a time. Each step raises v, so the next matching
// condition follows in the same call: a new database starts at 6 and passes 7, 8, 10 and 11. The
// steps must therefore stay in ascending order. The caller holds CS and has checked the
// connection.
void TdmSQLite::UpgradeDatabase(qint32 AVersion)
{
    const bool mysql = FDefinition == MySQLDefinition;
    qint32 v = AVersion;
    if (v == 0) {
        if (!TableExists(QStringLiteral("tracks2"))) {
            v = 6; // a new database never receives the legacy tables
        } else {
            // The version row was lost but the tables are there: nothing is deleted; the
            // steps resume at the first missing column.
            if (!TableExists(QStringLiteral("taginfo")))
                CreateTagInfoTable();
            FConn->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS libraries (id INTEGER PRIMARY KEY%1, name %2 UNIQUE NOT NULL)")
                            .arg(mysql ? QStringLiteral(" AUTO_INCREMENT") : QString(),
                                 mysql ? QStringLiteral("VARCHAR(255)") : QStringLiteral("TEXT")));
            // The columns are tested in the order in which the steps added them, so the first
            // missing one tells how far the database had come. Without lastplayedhistory, work
            // resumes at 7. Starting there skips step 7, which would empty tracks2 if the old
            // tracks table still existed.
            if (!ColumnExists(QStringLiteral("tracks2"), QStringLiteral("lastplayedhistory")))
                v = 7;
            else if (!ColumnExists(QStringLiteral("tracks2"), QStringLiteral("mixstart")))
                v = 8;
            else {
                bool missing = false;
                // These six names must match the columns that step 11 adds.
                for (const char* c : {"publisher", "albumartist", "composer", "copyright", "tracknumber", "lyrics"})
                    missing = missing || !ColumnExists(QStringLiteral("taginfo"), QString::fromLatin1(c));
                if (missing) {
                    v = 10;
                } else {
                    // All columns are there, so only the lost version row has to be written.
                    WriteVersion(kSchemaVersion);
                    return;
                }
            }
        }
    }

    // One step: its statements and the new version in one transaction.
    auto step = [&](qint32 newVersion, const std::function<void()>& statements) {
        FConn->begin();
        try {
            statements();
            WriteVersion(newVersion);
            FConn->commit();
        } catch (...) {
            // The statements are undone and the exception is passed on, so no later step runs on
            // top of a failed one.
            FConn->rollback();
            throw;
        }
        // Moves on only after the commit, and this is what makes the condition of the next step
        // true.
        v = newVersion;
    };
    auto exec = [&](const char* sql) { FConn->exec(QString::fromLatin1(sql)); };

    // The steps up to 6 work on the old tables tracks and cache2, which step 7 replaces with
    // tracks2 and taginfo.
    if (v == 1)
        step(2, [&] { exec("ALTER TABLE tracks ADD dateadded TEXT"); });
    if (v == 2)
        step(3, [&] {
            // On SQLite this step has no statements and just records version 3.
            if (mysql) {
                exec("ALTER TABLE cache2 MODIFY fn VARCHAR(768);");
                exec("ALTER TABLE tracks MODIFY fn VARCHAR(768);");
                exec("alter table cache2 convert to character set utf8mb4 collate utf8mb4_unicode_ci");
                exec("alter table tracks convert to character set utf8mb4 collate utf8mb4_unicode_ci");
            }
        });
    if (v == 3)
        step(4, [&] {
            exec("ALTER TABLE cache2 ADD replaygain_t TEXT");
            exec("ALTER TABLE cache2 ADD replaygain_a TEXT");
        });
    if (v == 4)
        step(5, [&] { exec("ALTER TABLE cache2 ADD modified_len DOUBLE"); });
    if (v == 5)
        step(6, [&] { exec("ALTER TABLE tracks ADD tagslist TEXT"); });
    // Moves the tracks into the new layout. On a new database there is no tracks table, so the
    // copying is skipped and just the empty tables are created.
    if (v == 6)
        step(7, [&] {
            exec("DROP TABLE IF EXISTS cache");
            exec("DROP TABLE IF EXISTS cache2");
            CreateTagInfoTable();
            CreateTracks2Table();
            if (TableExists(QStringLiteral("tracks"))) {
                // The CREATE statements keep existing tables, so old rows may still be there. They
                // would collide with the copied ones on the unique fn.
                exec("DELETE FROM tracks2");
                exec("DELETE FROM taginfo");
                // track_id is left out, so the database assigns new ids. Rows without a playcount
                // are not copied. taginfo stays empty, since nothing is taken over from cache2,
                // and the old tracks table is kept.
                exec("INSERT INTO tracks2 (fn, bpm, rating, gender, language, lastplayed, playcount, intro, outro, cuein, "
                     "cueout, fadein, fadeout, mixpoint, hookin, hookout, level, identifier, disablesong, startdate, enddate, "
                     "field1, field2, field3, field4, field5, voiceins, voiceinsparams, dateadded, tagslist) "
                     "SELECT fn, bpm, rating, gender, language, lastplayed, playcount, intro, outro, cuein, cueout, fadein, "
                     "fadeout, mixpoint, hookin, hookout, level, identifier, disablesong, startdate, enddate, field1, field2, "
                     "field3, field4, field5, voiceins, voiceinsparams, dateadded, tagslist FROM tracks WHERE playcount IS NOT NULL");
                exec("UPDATE tracks2 SET valid=1");
            }
            FConn->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS libraries (id INTEGER PRIMARY KEY%1, name %2 UNIQUE NOT NULL)")
                            .arg(mysql ? QStringLiteral(" AUTO_INCREMENT") : QString(),
                                 mysql ? QStringLiteral("VARCHAR(255)") : QStringLiteral("TEXT")));
        });
    if (v == 7)
        step(8, [&] { exec("ALTER TABLE tracks2 ADD lastplayedhistory TEXT"); });
    // No step here writes version 9, but a database may carry it, so 8 and 9 share the step to 10.
    if (v == 8 || v == 9)
        step(10, [&] { exec("ALTER TABLE tracks2 ADD mixstart INT"); });
    if (v == 10)
        step(11, [&] {
            // The columns added below start as NULL in the existing rows. Their modified_tag is
            // set to 0 in the same step, so no old value survives next to the empty columns.
            exec("UPDATE taginfo SET modified_tag = 0");
            exec("ALTER TABLE taginfo ADD publisher TEXT");
            exec("ALTER TABLE taginfo ADD albumartist TEXT");
            exec("ALTER TABLE taginfo ADD composer TEXT");
            exec("ALTER TABLE taginfo ADD copyright TEXT");
            exec("ALTER TABLE taginfo ADD tracknumber TEXT");
            exec("ALTER TABLE taginfo ADD lyrics TEXT");
        });
}
