// Named libraries (one row of `libraries` and one table library_<id> each) and the
// temporary track tables of the connection.
#include "db_sqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "hv_inifile.h"

using db_backend::EDatabaseError;
using db_backend::TDbConnection;
using db_backend::TDbRows;

namespace {

// Id 7 gives library_7. LibraryCreate and LibraryDelete create and drop the table under this name.
// TracksCleanup spells out the same pattern by itself, so both must change together.
QString LibraryTable(qint32 id)
{
    return QStringLiteral("library_%1").arg(id);
}

EDatabaseError InvalidTableName(const QString& name)
{
    return EDatabaseError(QStringLiteral("Invalid table name \"%1\"").arg(name));
}

} // namespace

// Inserts the name, reads back the id the database assigned and creates the matching table, all in
// one transaction. AId stays -1 unless that transaction succeeds.
bool TdmSQLite::LibraryCreate(const QString& AName, qint32& AId)
{
    AId = -1;
    if (AName.isEmpty())
        return false;
    const bool mysql = IsMySQL();
    qint32 id = -1;
    const bool ok = RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("INSERT INTO libraries (name) VALUES (:p0)"), {{QStringLiteral("p0"), AName}});
        // The id is read back by name, which works alike on both databases. The name column is
        // UNIQUE, so at most one row can match.
        const TDbRows rows = q.query(QStringLiteral("SELECT id FROM libraries WHERE name=:p0"), {{QStringLiteral("p0"), AName}});
        if (rows.empty())
            throw EDatabaseError(QStringLiteral("Not inserted"));
        const qint32 newId = qint32(rows.Rows[0][0].asInt64(-1));
        // track_id is UNIQUE here, and LibraryAddTrack relies on that to skip a track the library
        // already holds. The id column only numbers the rows of this table.
        q.exec(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY%2, track_id INT UNIQUE, fn TEXT)")
                   .arg(LibraryTable(newId), mysql ? QStringLiteral(" AUTO_INCREMENT") : QString()));
        // The id goes into a local first and reaches AId only after RunInTransaction reports
        // success, so a caller is not handed the id of a library whose creation failed.
        id = newId;
    });
    if (ok)
        AId = id;
    LibraryChanged();
    return ok;
}

// Only the row in libraries changes. The table name is built from the id, so the tracks stay where
// they are.
bool TdmSQLite::LibraryRename(qint32 AId, const QString& ANewName)
{
    if (ANewName.isEmpty())
        return false;
    const bool ok = RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("UPDATE libraries SET name=:p1 WHERE id=:p0"),
               {{QStringLiteral("p0"), AId}, {QStringLiteral("p1"), ANewName}});
    });
    LibraryChanged();
    return ok;
}

// Removes the library's table and its row in libraries. The tracks themselves stay in tracks2 and
// taginfo.
bool TdmSQLite::LibraryDelete(qint32 AId)
{
    const bool ok = RunInTransaction([&](TDbConnection& q) {
        // The table goes first: if it cannot be dropped, the exception skips the DELETE and the
        // library stays listed.
        q.exec(QStringLiteral("DROP TABLE %1").arg(LibraryTable(AId)));
        q.exec(QStringLiteral("DELETE FROM libraries WHERE id=:p0"), {{QStringLiteral("p0"), AId}});
    });
    LibraryChanged();
    return ok;
}

// ALibraryList is empty after a failed read. Rows are gathered in a local list and moved over only
// on success, so a caller does not see half a list.
void TdmSQLite::LibraryGetList(QList<TLibraryListItem>& ALibraryList)
{
    ALibraryList.clear();
    QList<TLibraryListItem> list;
    if (RunInTransaction([&](TDbConnection& q) {
            const TDbRows rows = q.query(QStringLiteral("SELECT id, name FROM libraries ORDER BY name ASC"));
            for (const auto& row : rows.Rows)
                list.append(TLibraryListItem{qint32(row[0].asInt64()), row[1].asText()});
        }))
        ALibraryList = std::move(list);
}

// Names are compared here with Qt's case folding instead of in SQL, so the match does not depend
// on the collation of the database. When two names differ only by case, the first in the order of
// LibraryGetList wins. The result is -1 when nothing matches.
qint32 TdmSQLite::LibraryGetIdByName(const QString& AName)
{
    QList<TLibraryListItem> list;
    LibraryGetList(list);
    for (const TLibraryListItem& item : list)
        if (item.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return item.Id;
    return -1;
}

bool TdmSQLite::LibraryAddTrack(qint32 ALibraryId, qint64 ATrackId, const QString& AFN)
{
    const bool mysql = IsMySQL();
    const bool ok = RunInTransaction([&](TDbConnection& q) {
        // The two databases spell the ignoring insert differently. A track_id already in the
        // library is skipped without an error, so the existing row keeps its old fn and the method
        // still returns true.
        q.exec(QStringLiteral("%1INTO %2 (track_id, fn) VALUES (:p0, :p1)")
                   .arg(mysql ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE "), LibraryTable(ALibraryId)),
               {{QStringLiteral("p0"), ATrackId}, {QStringLiteral("p1"), AFN}});
    });
    LibraryChanged();
    return ok;
}

// Deleting a track that is not in the library matches no row and is not an error.
bool TdmSQLite::LibraryDeleteTrack(qint32 ALibraryId, qint64 ATrack)
{
    const bool ok = RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("DELETE FROM %1 WHERE track_id=:p0").arg(LibraryTable(ALibraryId)), {{QStringLiteral("p0"), ATrack}});
    });
    LibraryChanged();
    return ok;
}

// Puts the ids into a temporary table and deletes with one subselect, so the statement keeps the
// same length whether ten or ten thousand tracks are removed.
bool TdmSQLite::LibraryDeleteTracks(qint32 ALibraryId, const QList<qint64>& ATracks)
{
    if (!FPingResult)
        return false;
    bool result = false;
    {
        // CS is held from filling the temporary table to the final DELETE. The table name is
        // fixed, so another thread entering here in between would empty and refill the same table.
        std::lock_guard lock(CS);
        result = RunLocked([&](TDbConnection& q) {
            const QString temp = QStringLiteral("delete_temp_ids");
            LibraryCreateTempTable(temp);
            QList<TLibraryTrack> ids;
            ids.reserve(ATracks.size());
            // Only track_id matters for the delete, so fn stays empty.
            for (qint64 id : ATracks)
                ids.append(TLibraryTrack{id, QString()});
            LibraryTempTableInsert(temp, ids);
            q.exec(QStringLiteral("DELETE FROM %1 WHERE track_id IN (SELECT t.track_id FROM %2 t)").arg(LibraryTable(ALibraryId), temp));
        });
    }
    LibraryChanged();
    return result;
}

bool TdmSQLite::LibraryClear(qint32 ALibraryId)
{
    const bool ok = RunInTransaction([&](TDbConnection& q) { q.exec(QStringLiteral("DELETE FROM %1").arg(LibraryTable(ALibraryId))); });
    LibraryChanged();
    return ok;
}

// Loads the whole library into AList. The callback overload below suits large libraries, since it
// does not keep all rows in memory.
bool TdmSQLite::LibrarySelect(qint32 ALibraryId, QList<TLibraryTrack>& AList)
{
    AList.clear();
    return RunInTransaction([&](TDbConnection& q) {
        const TDbRows rows = q.query(QStringLiteral("SELECT track_id, fn FROM %1 L").arg(LibraryTable(ALibraryId)));
        AList.reserve(qsizetype(rows.size()));
        for (const auto& row : rows.Rows)
            AList.append(TLibraryTrack{row[0].asInt64(), row[1].asText()});
    });
}

bool TdmSQLite::LibrarySelect(qint32 ALibraryId, const TLibrarySelectCallback& ACallback)
{
    // Row by row from the cursor: one row and one track record alive at a time, whatever the
    // size of the library. The record is reused; every row sets the same fields.
    return RunInTransaction([&](TDbConnection& q) {
        // queryEach supplies the column names through this list, and the row handler looks them up
        // when the first row arrives.
        QStringList columns;
        TPlaylistEntry entry;
        // Positions of the columns within a row, with -1 for a column the result does not have.
        // They are found once and reused for each later row.
        int lfn = -1, title = -1, artist = -1, album = -1, year = -1, comment = -1, genre = -1, length = -1,
            dateadded = -1, bpm = -1, rating = -1, language = -1, gender = -1, playcount = -1, lastplayed = -1,
            identifier = -1, startdate = -1, enddate = -1, tagslist = -1, cuein = -1, cueout = -1, tid = -1;
        bool named = false;
        static const db_backend::TDbValue null;
        // The library's own fn is aliased to lfn because T.* brings a second column called fn, and
        // tid singles out one of several track_id columns. The LEFT JOINs keep a library row that
        // has no match in tracks2 or taginfo: its Filename still comes from the library, while the
        // joined columns are NULL and TrackId becomes 0.
        q.queryEach(QStringLiteral("SELECT L.fn lfn, T.track_id tid, T.*, I.* FROM %1 L "
                                   "LEFT JOIN tracks2 T ON T.track_id = L.track_id "
                                   "LEFT JOIN taginfo I ON I.track_id = L.track_id")
                        .arg(LibraryTable(ALibraryId)),
                    {}, columns, [&](const std::vector<db_backend::TDbValue>& row) {
                        if (!named) {
                            // The first column of each name, letter case ignored (as TDbRows::column).
                            auto col = [&](const char* name) {
                                // T.* comes before I.*, so if both tables had a column of the same
                                // name, the one from tracks2 would be taken.
                                for (int i = 0; i < columns.size(); ++i)
                                    if (columns[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                                        return i;
                                return -1;
                            };
                            lfn = col("lfn"), title = col("title"), artist = col("artist"), album = col("album");
                            year = col("year"), comment = col("comment"), genre = col("genre"), length = col("length");
                            dateadded = col("dateadded"), bpm = col("bpm"), rating = col("rating");
                            language = col("language"), gender = col("gender"), playcount = col("playcount");
                            lastplayed = col("lastplayed"), identifier = col("identifier"), startdate = col("startdate");
                            enddate = col("enddate"), tagslist = col("tagslist"), cuein = col("cuein");
                            cueout = col("cueout"), tid = col("tid");
                            named = true;
                        }
                        // A column that was not found has position -1 and reads as the shared null
                        // value instead of indexing outside the row.
                        auto v = [&](int c) -> const db_backend::TDbValue& { return c >= 0 ? row[size_t(c)] : null; };
                        entry.Filename = v(lfn).asText();
                        entry.Title = v(title).asText();
                        entry.Artist = v(artist).asText();
                        entry.Album = v(album).asText();
                        entry.Year = v(year).asText();
                        entry.Comment = v(comment).asText();
                        entry.Genre = v(genre).asText();
                        entry.Duration = qint32(v(length).asInt64(0));
                        entry.DateAdded = v(dateadded).asText();
                        entry.BPM = v(bpm).asText();
                        entry.Rating = qint32(v(rating).asInt64(0));
                        entry.Language = v(language).asText();
                        entry.Gender = qint32(v(gender).asInt64(0));
                        entry.PlayCount = qint32(v(playcount).asInt64(0));
                        entry.DateLastPlayed = v(lastplayed).asText();
                        entry.Identifier = v(identifier).asText();
                        entry.StartDate = v(startdate).asText();
                        entry.EndDate = v(enddate).asText();
                        entry.TagsList = v(tagslist).asText();
                        entry.CueIn = qint32(v(cuein).asInt64(0));
                        entry.CueOut = qint32(v(cueout).asInt64(0));
                        entry.TrackId = v(tid).asInt64(0);
                        // The callback runs inside the open transaction and receives the one
                        // reused record. It must copy whatever it wants to keep, because the next
                        // row overwrites the fields.
                        ACallback(entry);
                    });
    });
}

// Returns a list allocated here that the caller must delete. The pointer is not null even when the
// read fails.
QList<TLibraryTrack>* TdmSQLite::LibrarySelectAllTracks()
{
    auto* list = new QList<TLibraryTrack>;
    RunInTransaction([&](TDbConnection& q) {
        const TDbRows rows = q.query(QStringLiteral("SELECT track_id, fn FROM tracks2"));
        list->reserve(qsizetype(rows.size()));
        for (const auto& row : rows.Rows)
            list->append(TLibraryTrack{row[0].asInt64(), row[1].asText()});
    });
    return list;
}

// Adds up taginfo.length over the tracks of one library. The result is -1 for library id -1 or
// when the query fails, so a caller can tell that from a total of 0.
qint64 TdmSQLite::LibraryGetDuration(qint32 ALibraryId, const QString& ACondition)
{
    if (ALibraryId == -1)
        return -1;
    // The query always has a WHERE clause, so an empty condition becomes 1=1, which is true for
    // each row. A condition can refer to taginfo as T and to the library table as L.
    const QString condition = ACondition.isEmpty() ? QStringLiteral("1=1") : ACondition;
    qint64 result = -1;
    RunInTransaction([&](TDbConnection& q) {
        const TDbRows rows = q.query(QStringLiteral("SELECT SUM(T.length) FROM taginfo T INNER JOIN %1 L ON T.track_id=L.track_id WHERE %2")
                                         .arg(LibraryTable(ALibraryId), condition));
        // SUM over no rows still yields one row, holding NULL, and the default of 0 covers that
        // case.
        result = rows.empty() ? 0 : rows.Rows[0][0].asInt64(0);
    });
    return result;
}

// Counts the rows of ATable that have a matching taginfo row. With 100 tracks in ATable, 80 of
// them in taginfo, the result is 80. An invalid name or a failed query gives 0.
qint32 TdmSQLite::LibraryCheckCache(const QString& ATable)
{
    // A table name formatted into SQL must be a plain identifier; no statement is sent otherwise.
    if (!db_backend::IsValidTableName(ATable)) {
        ReportError(InvalidTableName(ATable));
        return 0;
    }
    qint32 result = 0;
    RunInTransaction([&](TDbConnection& q) {
        const TDbRows rows = q.query(QStringLiteral("SELECT count(*) FROM %1 T, taginfo I WHERE T.track_id = I.track_id").arg(ATable));
        result = rows.empty() ? 0 : qint32(rows.Rows[0][0].asInt64(0));
    });
    return result;
}

// Leaves an empty table behind, whether or not it existed before. LibraryDeleteTracks and
// TracksCleanup call it before they fill the table through LibraryTempTableInsert.
bool TdmSQLite::LibraryCreateTempTable(const QString& AName)
{
    // A table name formatted into SQL must be a plain identifier; no statement is sent otherwise.
    if (!db_backend::IsValidTableName(AName)) {
        ReportError(InvalidTableName(AName));
        return false;
    }
    return RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 (track_id INTEGER PRIMARY KEY, fn TEXT)").arg(AName));
        // A temporary table lives as long as its connection, so an earlier call may have left rows
        // in it. Without this DELETE the old ids would take part in the next operation.
        q.exec(QStringLiteral("DELETE FROM %1").arg(AName));
    });
}

// Adds the rows to a table with the columns track_id and fn, without emptying it first. An id that
// is already present is skipped, since track_id is the primary key of the tables made by
// LibraryCreateTempTable.
bool TdmSQLite::LibraryTempTableInsert(const QString& ATable, const QList<TLibraryTrack>& AValues)
{
    // A table name formatted into SQL must be a plain identifier; no statement is sent otherwise.
    if (!db_backend::IsValidTableName(ATable)) {
        ReportError(InvalidTableName(ATable));
        return false;
    }
    const bool mysql = IsMySQL();
    return RunInTransaction([&](TDbConnection& q) {
        // The statement is prepared once and run for each item with new values, so the SQL is not
        // parsed again for every row.
        std::unique_ptr<db_backend::TDbStatement> insert =
            q.prepare(QStringLiteral("%1INTO %2 (track_id, fn) VALUES (:p0, :p1)")
                          .arg(mysql ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE "), ATable));
        // The placeholder values are overwritten before the first run. The order matters: the loop
        // addresses p0 as params[0] and p1 as params[1].
        db_backend::TDbParams params{{QStringLiteral("p0"), qint64(0)}, {QStringLiteral("p1"), QStringLiteral("0")}};
        for (const TLibraryTrack& item : AValues) {
            params[0].second = item.TrackId;
            params[1].second = item.FN;
            insert->exec(params);
        }
    });
}

// Reads the value from library.tmp in the user's Temp folder, creating the folder if needed. A
// read error gives -1, a missing entry 0.
qint64 TdmSQLite::LibraryGetLastModified()
{
    const QString folder = UserDir() + QStringLiteral("Temp");
    QDir().mkpath(folder);
    const TIniFile ini(folder + QStringLiteral("/library.tmp"));
    if (ini.ReadError())
        return -1;
    return ini.ReadInt64(QStringLiteral("Modified"), QStringLiteral("Value"), 0);
}

// Marks the cached folder list as outdated without touching it, so no cache lock is needed here.
// The methods that modify libraries call it whether they succeeded or not: a needless bump costs
// one extra read, a missed one would leave LibraryFolders with old data.
void TdmSQLite::LibraryChanged()
{
    ++FFoldersGeneration;
}

// Returns the distinct folders of the files in all libraries, from the cache while the generation
// is unchanged. Otherwise it reads each library table and stores the new list.
QStringList TdmSQLite::LibraryFolders()
{
    if (!FPingResult)
        return {};
    // The generation is taken before reading. If it is 5 here and a change raises it to 6 during
    // the read, the list is stored as generation 5 and the next call reads again. Taking it
    // afterwards would pass off old data as current.
    const quint64 generation = FFoldersGeneration.load();
    {
        std::lock_guard lock(FFoldersLock);
        if (FFoldersValid && FFoldersReadGeneration == generation)
            return FFolders;
    }
    // Read without holding the cache lock: the module lock is taken inside, and a library
    // change (which holds the module lock) only bumps the generation.
    QList<TLibraryListItem> libraries;
    LibraryGetList(libraries);
    QStringList folders;
    // Keeps the list free of duplicates across libraries, while folders keeps the order in which
    // they were found.
    QSet<QString> seen;
    bool ok = true;
    for (const TLibraryListItem& library : libraries) {
        // The call stands before && ok, so the remaining libraries are still read after one has
        // failed.
        ok = RunInTransaction([&](TDbConnection& q) {
                 const TDbRows rows = q.query(QStringLiteral("SELECT DISTINCT fn FROM %1").arg(LibraryTable(library.Id)));
                 for (const auto& row : rows.Rows) {
                     const QString fn = row[0].asText();
                     const int slash = fn.lastIndexOf(QLatin1Char('/'));
                     // A path without a slash gives -1 and a file directly under the root gives 0;
                     // neither yields a folder. For /music/a.mp3 the slash is at 6 and the folder
                     // is /music.
                     if (slash <= 0)
                         continue;
                     const QString folder = fn.left(slash);
                     if (!seen.contains(folder)) {
                         seen.insert(folder);
                         folders << folder;
                     }
                 }
             }) &&
             ok;
    }
    if (!FPingResult)
        return {};
    // A list with a failed library in it is returned but not cached, so the next call tries again.
    if (ok) {
        std::lock_guard lock(FFoldersLock);
        FFolders = folders;
        FFoldersReadGeneration = generation;
        FFoldersValid = true;
    }
    return folders;
}
