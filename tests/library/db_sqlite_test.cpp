// The library database on real SQLite files: schema, upgrades of files made by the sqlite3
// program, the runner, the collation and "like", named libraries and temporary tables.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "com_settings.h"
#include "com_settings_database.h"
#include "com_settings_pathcheck.h"
#include "db_test_util.h"
#include "test_util.h"

using db_backend::TDbConnection;
using db_backend::TDbRows;

namespace {

using dbtest::Cli;

// Each test works on files in the temporary folder FDir. Open connects the module to one of them,
// Query asks through the module's own connection, and Columns and Path serve the sqlite3 program,
// which looks at the same file from outside without using the tested code.
class SQLiteDbTest : public dbtest::TDbFixture<> {
protected:
    void SetUp() override
    {
        TDbFixture::SetUp();
        // An ASSERT that fails in the base class only ends the base SetUp, so FDb may be used only
        // after this check.
        if (!HasFatalFailure())
            FDb->SetUserDir(FDir.path() + QLatin1Char('/'));
    }
    QString Path(const QString& name = QStringLiteral("tracks.db")) const { return FDir.filePath(name); }
    void Open(const QString& name = QStringLiteral("tracks.db"))
    {
        FDb->Connect(Path(name));
        // Connect gives no result here; PingResult tells whether it worked, and the collected
        // errors explain a failure.
        ASSERT_TRUE(FDb->PingResult()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
    }
    // The column names of a table, in order, as the sqlite3 program sees them.
    QStringList Columns(const QString& table, const QString& name = QStringLiteral("tracks.db"))
    {
        // The rows come joined into one line. SkipEmptyParts turns the empty answer for an unknown
        // table into an empty list instead of a list with one empty name.
        return Cli(Path(name), QStringLiteral("SELECT group_concat(name, ',') FROM pragma_table_info('%1')").arg(table))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // Gives one text per row, with the columns joined by '|'.
    QStringList Query(const QString& sql, const db_backend::TDbParams& params = {})
    {
        return dbtest::Query(*FDb, sql, params);
    }
};

// Compared including the order, so a new column has to be added here at the place where the schema
// puts it.
const QStringList kTracks2Columns = QStringLiteral(
    "track_id,fn,valid,bpm,rating,gender,language,lastplayed,playcount,intro,outro,cuein,cueout,fadein,fadeout,mixpoint,"
    "level,identifier,disablesong,startdate,enddate,hookin,hookout,voiceins,voiceinsparams,field1,field2,field3,field4,"
    "field5,dateadded,tagslist,lastplayedhistory,mixstart").split(QLatin1Char(','));
// The last six names, from publisher on, are the ones a version 10 file does not have yet: 12
// columns before the upgrade, 18 after it.
const QStringList kTaginfoColumns = QStringLiteral(
    "track_id,modified_tag,title,artist,album,year,comment,genre,replaygain_t,replaygain_a,modified_len,length,"
    "publisher,albumartist,composer,copyright,tracknumber,lyrics").split(QLatin1Char(','));

TEST_F(SQLiteDbTest, ANewFileGetsTheWholeSchemaAndItsSettings)
{
    Open();
    // The number in the messages is the connection counter: 0 before the first connection
    // succeeds, 1 afterwards, and 2 after the second one below.
    EXPECT_EQ(FMessages.Infos(), QStringList({"Connecting [cid=0]", "Connected [cid=1]"}));
    EXPECT_TRUE(FMessages.Errors().isEmpty());
    EXPECT_EQ(FDb->ConnectId(), 1);
    EXPECT_FALSE(FDb->IsMySQL());
    const QString db = Path();
    EXPECT_EQ(Cli(db, QStringLiteral("SELECT ver FROM version")), QStringLiteral("11"));
    EXPECT_EQ(Columns(QStringLiteral("tracks2")), kTracks2Columns);
    EXPECT_EQ(Columns(QStringLiteral("taginfo")), kTaginfoColumns);
    EXPECT_EQ(Columns(QStringLiteral("libraries")), QStringList({"id", "name"}));
    // Tables of older schema versions are not created in a new file.
    EXPECT_EQ(Cli(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('tracks','cache','cache2')")),
              QStringLiteral("0"));
    // Journal mode and page size are stored in the file, so the outside program can read them.
    EXPECT_EQ(Cli(db, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(Cli(db, QStringLiteral("PRAGMA page_size")), QStringLiteral("4096"));
    // The busy time-out and the synchronous level belong to a connection, not to the file, so they
    // have to be asked for through the module.
    EXPECT_EQ(Query(QStringLiteral("PRAGMA busy_timeout")), QStringList({"10000"}));
    EXPECT_EQ(Query(QStringLiteral("PRAGMA synchronous")), QStringList({"1"})); // NORMAL
    EXPECT_TRUE(FDb->TableExists(QStringLiteral("tracks2")));
    // The argument is compared as a whole name: the quote inside it neither ends the text nor adds
    // a condition.
    EXPECT_FALSE(FDb->TableExists(QStringLiteral("tracks2' OR '1'='1")));

    // The definition of the first path stays for the process.
    FDb->Disconnect();
    // The new path is ignored: the connection succeeds, but on the first file, and other.db is
    // never made. Tests that need another file in the same process therefore call
    // ResetConnectionDefinitions first.
    FDb->Connect(Path(QStringLiteral("other.db")));
    EXPECT_TRUE(FDb->PingResult());
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("other.db"))));
    EXPECT_EQ(FDb->ConnectId(), 2);
}

// Legacy files, made with the sqlite3 program, and what connecting leaves of them.
TEST_F(SQLiteDbTest, OlderFilesAreUpgradedStepByStep)
{
    // The layout of version 1, with tracks and cache2 keyed by file name and no track ids.
    const QString legacyTracks = QStringLiteral(
        "CREATE TABLE tracks (fn TEXT UNIQUE NOT NULL, bpm TEXT, rating INT, gender INT, language TEXT, lastplayed TEXT, "
        "playcount INT, intro INT, outro INT, cuein INT, cueout INT, fadein INT, fadeout INT, mixpoint INT, tracklen INT, "
        "level DOUBLE, identifier TEXT, disablesong INT, startdate TEXT, enddate TEXT, rgtrack TEXT, rgalbum TEXT, "
        "hookin TEXT, hookout TEXT, voiceins INT, voiceinsparams TEXT, field1 TEXT, field2 TEXT, field3 TEXT, "
        "field4 TEXT, field5 TEXT);"
        "CREATE TABLE cache2 (fn TEXT UNIQUE NOT NULL, modified DOUBLE NOT NULL, title TEXT, artist TEXT, album TEXT, "
        "year TEXT, comment TEXT, genre TEXT, length INT);"
        "CREATE TABLE cache (fn TEXT);"
        "CREATE TABLE version (ver INT);");
    // The tables as of version 10. The cases with no version row and with version 8 reuse them, so
    // that upgrade steps meet columns which exist already.
    const QString v10Tables = QStringLiteral(
        "CREATE TABLE version (ver INT);"
        "CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY, fn TEXT UNIQUE NOT NULL, valid INT, bpm TEXT, rating INT, "
        "gender INT, language TEXT, lastplayed TEXT, playcount INT, intro INT, outro INT, cuein INT, cueout INT, fadein INT, "
        "fadeout INT, mixpoint INT, level DOUBLE, identifier TEXT, disablesong INT, startdate TEXT, enddate TEXT, "
        "hookin TEXT, hookout TEXT, voiceins TEXT, voiceinsparams TEXT, field1 TEXT, field2 TEXT, field3 TEXT, field4 TEXT, "
        "field5 TEXT, dateadded TEXT, tagslist TEXT, lastplayedhistory TEXT, mixstart INT);"
        "CREATE TABLE taginfo (track_id INTEGER PRIMARY KEY, modified_tag DOUBLE, title TEXT, artist TEXT, album TEXT, "
        "year TEXT, comment TEXT, genre TEXT, replaygain_t TEXT, replaygain_a TEXT, modified_len DOUBLE, length INT) "
        "WITHOUT ROWID;"
        "CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL);");
    // Each case is a file and what must be left of it. From version 1, tracks a, b and c move to
    // tracks2 while d and e, whose playcount is NULL, do not; the old table keeps its 5 rows. An
    // upgrade from version 10 sets the tag stamps to 0.0. The newer version 12 is left as it is
    // and gets no tables. An empty version table ends with exactly one row, 11, and the tracks2
    // rows are kept.
    struct Case {
        const char* name;
        QString setup;
        // Each is split at its last '=', so a query may contain the sign but an expected output
        // may not.
        QStringList checks; // query = expected output
        // False for the failing step: the version stays 8 and taginfo keeps its 12 columns, so
        // nothing after the failed step took effect.
        bool connects;
        int errors;
    } cases[] = {
        {"v1",
         legacyTracks + QStringLiteral(
                            "INSERT INTO version VALUES (1);"
                            "INSERT INTO tracks (fn, playcount, rating) VALUES ('/m/a.mp3', 3, 5), ('/m/b.mp3', 0, 1), "
                            "('/m/c.mp3', 7, 2), ('/m/d.mp3', NULL, 4), ('/m/e.mp3', NULL, 3);"
                            "INSERT INTO cache2 (fn, modified) VALUES ('/m/a.mp3', 1.5);"),
         {"SELECT count(*), sum(valid) FROM tracks2=3|3",
          "SELECT group_concat(fn) FROM (SELECT fn FROM tracks2 ORDER BY fn)=/m/a.mp3,/m/b.mp3,/m/c.mp3",
          "SELECT count(*) FROM sqlite_master WHERE name IN ('cache','cache2')=0",
          "SELECT count(*) FROM tracks=5", "SELECT ver FROM version=11", "SELECT count(*) FROM pragma_table_info('taginfo')=18"},
         true, 0},
        {"v10",
         v10Tables + QStringLiteral("INSERT INTO version VALUES (10);"
                                    "INSERT INTO taginfo (track_id, modified_tag, title) VALUES (1, 45000.5, 'A'), (2, 45001.25, 'B');"),
         {"SELECT group_concat(modified_tag) FROM taginfo=0.0,0.0",
          "SELECT count(*) FROM taginfo WHERE coalesce(publisher,albumartist,composer,copyright,tracknumber,lyrics) IS NULL=2",
          "SELECT count(*) FROM pragma_table_info('taginfo')=18", "SELECT ver FROM version=11"},
         true, 0},
        {"v12",
         QStringLiteral("CREATE TABLE version (ver INT); INSERT INTO version VALUES (12); CREATE TABLE other (x INT);"),
         {"SELECT ver FROM version=12", "SELECT group_concat(name) FROM sqlite_master=version,other"},
         true, 0},
        {"v0 with a filled tracks2",
         v10Tables + QStringLiteral("INSERT INTO tracks2 (fn, valid, rating) VALUES ('/m/x.mp3', 1, 4), ('/m/y.mp3', NULL, 0);"
                                    "INSERT INTO taginfo (track_id, modified_tag, title) VALUES (1, 45000.5, 'X');"),
         {"SELECT count(*) FROM tracks2=2", "SELECT rating FROM tracks2 WHERE fn='/m/x.mp3'=4",
          "SELECT count(*) FROM pragma_table_info('taginfo')=18", "SELECT modified_tag FROM taginfo=0.0",
          "SELECT group_concat(ver) FROM version=11"},
         true, 0},
        {"a step whose column exists already",
         v10Tables + QStringLiteral("INSERT INTO version VALUES (8);"),
         {"SELECT ver FROM version=8", "SELECT count(*) FROM pragma_table_info('taginfo')=12"}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = QStringLiteral("%1.db").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        // The sqlite3 program creates the file, so the starting point does not depend on the
        // module's own schema code.
        Cli(Path(file), c.setup);
        // Without this the second case would connect to the file of the first one, as the
        // definition lasts for the whole process.
        TdmSQLite::ResetConnectionDefinitions();
        FDb = std::make_unique<TdmSQLite>();
        FMessages.Clear();
        // Attached before Connect, because the messages counted below are sent while connecting
        // and upgrading.
        FMessages.Attach(*FDb);
        FDb->Connect(Path(file));
        EXPECT_EQ(FDb->PingResult(), c.connects) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(FMessages.Errors().size(), c.errors) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
        if (c.errors) {
            EXPECT_TRUE(FMessages.Errors().value(0).contains(QStringLiteral("duplicate column name: mixstart")));
        }
        // Closes the module's connection before the sqlite3 program looks at the file.
        FDb.reset();
        for (const QString& check : c.checks) {
            // For "... WHERE fn='/m/x.mp3'=4" the last sign is the one before 4, so the query
            // keeps its own comparison.
            const int eq = check.lastIndexOf(QLatin1Char('='));
            EXPECT_EQ(Cli(Path(file), check.left(eq)), check.mid(eq + 1)) << check.left(eq).toStdString();
        }
    }
}

// A file that cannot be used: nothing runs, one error, every operation its initial result.
TEST_F(SQLiteDbTest, AnUnusableFileLeavesTheModuleUnusable)
{
    // 8192 bytes of x do not start with the header of an SQLite file.
    ASSERT_TRUE(testutil::writeFile(Path(QStringLiteral("garbage.db")), QByteArray(8192, 'x')));
    // The first path exists but is no database; the second lies in a folder that does not exist,
    // so no file can be created there.
    for (const QString& file : {Path(QStringLiteral("garbage.db")), Path(QStringLiteral("missing/folder/tracks.db"))}) {
        SCOPED_TRACE(file.toStdString());
        TdmSQLite::ResetConnectionDefinitions();
        FDb = std::make_unique<TdmSQLite>();
        FMessages.Clear();
        FMessages.Attach(*FDb);
        FDb->SetUserDir(FDir.path() + QLatin1Char('/'));
        FDb->Connect(file);
        EXPECT_FALSE(FDb->PingResult());
        // There is no "Connected" message, and the counter stays at 0.
        EXPECT_EQ(FMessages.Infos(), QStringList({"Connecting [cid=0]"}));
        // ASSERT, because the next line reads the first element.
        ASSERT_EQ(FMessages.Errors().size(), 1);
        // 26 is SQLite's code for a file that is not a database, 14 the one for a file that cannot
        // be opened.
        EXPECT_TRUE(FMessages.Errors()[0].contains(QLatin1String("(26)")) || FMessages.Errors()[0].contains(QLatin1String("(14)")))
            << FMessages.Errors()[0].toStdString();

        // Starts at 5 so that the -1 below must have been written by the failed call.
        qint32 id = 5;
        EXPECT_FALSE(FDb->LibraryCreate(QStringLiteral("Rock"), id));
        EXPECT_EQ(id, -1);
        // Filled beforehand to show that a failed call empties the list instead of leaving old
        // entries.
        QList<TLibraryListItem> list{{1, QStringLiteral("x")}};
        FDb->LibraryGetList(list);
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("Rock")), -1);
        EXPECT_FALSE(FDb->LibraryAddTrack(1, 1, QStringLiteral("/a.mp3")));
        EXPECT_FALSE(FDb->LibraryDeleteTracks(1, {1, 2}));
        EXPECT_FALSE(FDb->LibraryRename(1, QStringLiteral("x")));
        EXPECT_FALSE(FDb->LibraryDelete(1));
        EXPECT_FALSE(FDb->LibraryClear(1));
        QList<TLibraryTrack> tracks;
        EXPECT_FALSE(FDb->LibrarySelect(1, tracks));
        EXPECT_FALSE(FDb->LibrarySelect(1, [](const TPlaylistEntry&) {}));
        // The caller owns the returned list. Even without a connection it is an empty list and not
        // null.
        std::unique_ptr<QList<TLibraryTrack>> all(FDb->LibrarySelectAllTracks());
        EXPECT_TRUE(all->isEmpty());
        // The failure values differ: -1 for a duration, but 0 for the number of cached tracks.
        EXPECT_EQ(FDb->LibraryGetDuration(1, QString()), -1);
        EXPECT_EQ(FDb->LibraryCheckCache(QStringLiteral("library_1")), 0);
        EXPECT_FALSE(FDb->LibraryCreateTempTable(QStringLiteral("t")));
        EXPECT_FALSE(FDb->LibraryTempTableInsert(QStringLiteral("t"), {{1, QStringLiteral("a")}}));
        EXPECT_TRUE(FDb->LibraryFolders().isEmpty());
        // Still the one error from connecting: the calls above fail without a message of their
        // own.
        EXPECT_EQ(FMessages.Errors().size(), 1);
    }
}

TEST_F(SQLiteDbTest, CollationAndLowerCase)
{
    Open();
    Query(QStringLiteral("CREATE TABLE words (w TEXT)"));
    // Inserted out of order, so that the sorted result cannot come from the insertion order.
    for (const char* w : {"Track 10", "école", "Zebra", "Track 2", "apple", "Ecole", "Track 1"})
        Query(QStringLiteral("INSERT INTO words VALUES (:w)"), {{QStringLiteral("w"), QString::fromUtf8(w)}});
    const QStringList sorted = Query(QStringLiteral("SELECT w FROM words ORDER BY w COLLATE NOCASEACC"));
    ASSERT_EQ(sorted.size(), 7);
    EXPECT_EQ(sorted[0], QStringLiteral("apple"));
    // The collation treats the two words as equal, so their order is open; they are sorted here
    // before the comparison.
    QStringList ecoles = sorted.mid(1, 2); // equal at primary strength: next to each other
    ecoles.sort();
    EXPECT_EQ(ecoles, QStringList({"Ecole", QString::fromUtf8("école")}));
    // Digits are compared as numbers: 2 comes before 10, where a plain text order would put "Track
    // 10" before "Track 2".
    EXPECT_EQ(sorted.mid(3, 3), QStringList({"Track 1", "Track 2", "Track 10"}));
    // Equality under this collation ignores case and accents, so both spellings of the word are
    // counted.
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM words WHERE w = 'ECOLE' COLLATE NOCASEACC")), QStringList({"2"}));
    // LCASE also lowers accented and Greek letters, which SQLite's own lower() leaves alone, and
    // NULL stays NULL.
    EXPECT_EQ(Query(QStringLiteral("SELECT LCASE(:t), LCASE(NULL) IS NULL"), {{QStringLiteral("t"), QString::fromUtf8("ÉCOLE Ünd ΣΟΦΙΑ")}}),
              QStringList({QString::fromUtf8("école ünd σοφια|1")}));
    // Plain ASCII takes a shorter way: the same result, other bytes kept, an empty text empty.
    EXPECT_EQ(Query(QStringLiteral("SELECT LCASE(:t), LCASE(''), LCASE(42)"), {{QStringLiteral("t"), QStringLiteral("My LOVE Song [Z@] 09")}}),
              QStringList({QStringLiteral("my love song [z@] 09||42")}));
    EXPECT_EQ(db_backend::LowerText(QString::fromUtf8("ÉCOLE")), QString::fromUtf8("école"));
}

// "like" with SQLiteIgnoreAccents on and off, as the search builds its patterns.
TEST_F(SQLiteDbTest, LikeIgnoresAccentsOnlyWhenAskedTo)
{
    // Chosen in pairs that only one of the two modes tells apart: "50% off" and "500 off" for the
    // percent sign, "a_b" and "axb" for the underscore.
    const QStringList values{QString::fromUtf8("Café del Mar"), QString::fromUtf8("CAFÉ"), QStringLiteral("cafeteria"),
                             QStringLiteral("Decaf"), QStringLiteral("50% off"), QStringLiteral("500 off"),
                             QStringLiteral("a_b"), QStringLiteral("axb")};
    struct Case {
        const char* pattern;
        // With accents ignored, % is a wildcard only at the ends of a pattern: "%50%%" looks for
        // the text "50%". SQLite's own LIKE treats the inner % as a wildcard too and also finds
        // "500 off". It folds only ASCII letters, so "%CAFÉ%" finds "CAFÉ" but not "Café del Mar".
        QStringList on, off;
    } cases[] = {
        {"%cafe%", {QString::fromUtf8("Café del Mar"), QString::fromUtf8("CAFÉ"), "cafeteria"}, {"cafeteria"}},
        {"%CAFÉ%", {QString::fromUtf8("Café del Mar"), QString::fromUtf8("CAFÉ"), "cafeteria"},
         {QString::fromUtf8("CAFÉ")}},
        {"%50%%", {"50% off"}, {"50% off", "500 off"}},
        {"cafe%", {QString::fromUtf8("Café del Mar"), QString::fromUtf8("CAFÉ"), "cafeteria"}, {"cafeteria"}},
        {"%caf", {"Decaf"}, {"Decaf"}},
        {"cafe", {QString::fromUtf8("CAFÉ")}, {}},
        {"%a_b%", {"a_b"}, {"a_b", "axb"}},
        {"%", {values}, {values}},
    };
    for (const bool ignore : {true, false}) {
        SCOPED_TRACE(ignore ? "accents ignored" : "SQLite's own LIKE");
        // Both the definition and the module are made anew, so each round opens its own file with
        // its own setting.
        TdmSQLite::ResetConnectionDefinitions();
        FDb = std::make_unique<TdmSQLite>();
        // Has to come before Open, which makes the connection.
        FDb->SetSQLiteIgnoreAccents(ignore);
        Open(ignore ? QStringLiteral("on.db") : QStringLiteral("off.db"));
        Query(QStringLiteral("CREATE TABLE t (v TEXT)"));
        for (const QString& v : values)
            Query(QStringLiteral("INSERT INTO t VALUES (:v)"), {{QStringLiteral("v"), v}});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.pattern);
            QStringList found = Query(QStringLiteral("SELECT v FROM t WHERE v LIKE :p"), {{QStringLiteral("p"), QString::fromUtf8(c.pattern)}});
            QStringList expected = ignore ? c.on : c.off;
            // The statement has no ORDER BY, so both lists are sorted before they are compared.
            found.sort();
            expected.sort();
            EXPECT_EQ(found, expected);
        }
        // The search's own form: the text bound between two '%' pieces.
        EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM t WHERE LCASE(v) LIKE '%' || :p || '%'"), {{QStringLiteral("p"), QStringLiteral("50%")}}),
                  QStringList({ignore ? "1" : "2"}));
    }
}

// Inner transactions are savepoints: an inner failure is reported and the outer one goes on.
TEST_F(SQLiteDbTest, NestedRunsAreSavepoints)
{
    Open();
    // Starts as true, so the false below has to come from the inner run.
    bool inner = true;
    EXPECT_TRUE(FDb->RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("CREATE TABLE n (x INT UNIQUE)"));
        q.exec(QStringLiteral("INSERT INTO n VALUES (1)"));
        // The insert of 2 succeeds, but the violation after it rolls back the whole inner run. The
        // outer run sees only the result false and carries on, so 1 and 3 remain.
        inner = FDb->RunInTransaction([&](TDbConnection& q2) {
            q2.exec(QStringLiteral("INSERT INTO n VALUES (2)"));
            q2.exec(QStringLiteral("INSERT INTO n VALUES (1)")); // violates UNIQUE
        });
        q.exec(QStringLiteral("INSERT INTO n VALUES (3)"));
    }));
    EXPECT_FALSE(inner);
    EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(x) FROM n")), QStringList({"1,3"}));
    ASSERT_EQ(FMessages.Errors().size(), 1);
    // The message is the database's text followed by SQLite's extended code; 2067 is the one for a
    // UNIQUE violation.
    EXPECT_EQ(FMessages.Errors()[0], QStringLiteral("UNIQUE constraint failed: n.x (2067)"));

    // A failing outer run leaves nothing behind.
    EXPECT_FALSE(FDb->RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("INSERT INTO n VALUES (4)"));
        q.exec(QStringLiteral("INSERT INTO nowhere VALUES (4)"));
    }));
    EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(x) FROM n")), QStringList({"1,3"}));
    // The list was not cleared, so this is the second error of the test. value() gives an empty
    // text if it is missing, where [] would not be allowed.
    EXPECT_EQ(FMessages.Errors().value(1), QStringLiteral("no such table: nowhere (1)"));

    // Errors that are not database errors propagate after the rollback.
    EXPECT_THROW(FDb->RunInTransaction([&](TDbConnection& q) {
        q.exec(QStringLiteral("INSERT INTO n VALUES (5)"));
        throw std::logic_error("not a database error");
    }),
                 std::logic_error);
    EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(x) FROM n")), QStringList({"1,3"}));
}

TEST_F(SQLiteDbTest, NamedLibraries)
{
    Open();
    // Quotes, a percent sign, backticks, an underscore, an accent, a semicolon and a comment mark:
    // the name must be stored and found again exactly as it is.
    const QString odd = QStringLiteral("It's 100% `rock`_\"n\" rôll; --");
    qint32 rock = -1, jazz = -1, oddId = -1, id = 7;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Rock"), rock));
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("jazz"), jazz));
    ASSERT_TRUE(FDb->LibraryCreate(odd, oddId));
    EXPECT_NE(rock, jazz);

    // Lookup in other letter case, the sorted list, names stored literally.
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("ROCK")), rock);
    EXPECT_EQ(FDb->LibraryGetIdByName(odd), oddId);
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("It's 100%")), -1);
    QList<TLibraryListItem> list;
    FDb->LibraryGetList(list);
    ASSERT_EQ(list.size(), 3);
    // The list is sorted with capitals before small letters, so "Rock" comes before "jazz",
    // although the lookup above ignores case.
    EXPECT_EQ(list[0].Name, odd);
    EXPECT_EQ(list[1].Name, QStringLiteral("Rock"));
    EXPECT_EQ(list[2].Name, QStringLiteral("jazz"));

    // Empty and duplicate names.
    EXPECT_FALSE(FDb->LibraryCreate(QString(), id));
    EXPECT_EQ(id, -1);
    FMessages.Clear();
    id = 7;
    EXPECT_FALSE(FDb->LibraryCreate(QStringLiteral("Rock"), id));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(FMessages.Errors(), QStringList({"UNIQUE constraint failed: libraries.name (2067)"}));
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("Rock")), rock);
    EXPECT_TRUE(FDb->TableExists(QStringLiteral("library_%1").arg(rock)));
    // The next free id after three libraries: a refused creation must not leave a table behind.
    EXPECT_FALSE(FDb->TableExists(QStringLiteral("library_%1").arg(oddId + 1)));

    // Tracks: the same one twice, deletion, the plain select.
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 11, QStringLiteral("/Music/A/One.mp3")));
    // Adding a track again reports success but adds no row, so the four calls give the three
    // tracks checked below.
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 11, QStringLiteral("/Music/A/One.mp3")));
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 12, QString::fromUtf8("/Music/B/Déjà vu.flac")));
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 13, QStringLiteral("/Music/A/Three.mp3")));
    QList<TLibraryTrack> tracks;
    ASSERT_TRUE(FDb->LibrarySelect(rock, tracks));
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[1].TrackId, 12);
    EXPECT_EQ(tracks[1].FN, QString::fromUtf8("/Music/B/Déjà vu.flac"));
    EXPECT_TRUE(FDb->LibraryDeleteTrack(rock, 13));
    // An empty list of ids is a success that deletes nothing.
    EXPECT_TRUE(FDb->LibraryDeleteTracks(rock, {}));
    ASSERT_TRUE(FDb->LibrarySelect(rock, tracks));
    EXPECT_EQ(tracks.size(), 2);

    // The duration: -1 untouched; the library's cached lengths; a condition.
    Query(QStringLiteral("INSERT INTO tracks2 (track_id, fn, valid, rating, cuein) VALUES (11, '/music/a/one.mp3', 1, 4, 1500)"));
    // Track 99 is in no library and must not show up in the sums and counts.
    Query(QStringLiteral("INSERT INTO taginfo (track_id, title, artist, length) VALUES (11, 'One', 'Band', 200000), (12, 'Deja', NULL, 1000), (99, 'x', 'y', 5)"));
    // For library -1 the result is -1 whatever the condition says, even if it is no SQL.
    EXPECT_EQ(FDb->LibraryGetDuration(-1, QStringLiteral("nonsense")), -1);
    // 200000 + 1000 from the cache. The cue-in of 1500 is not subtracted here, unlike in the
    // totals of a search.
    EXPECT_EQ(FDb->LibraryGetDuration(rock, QString()), 201000);
    // The condition is a piece of SQL in which T is the table with the cached lengths; in the
    // search statements T is tracks2.
    EXPECT_EQ(FDb->LibraryGetDuration(rock, QStringLiteral("T.length > 5000")), 200000);
    // A library without tracks has the duration 0, so -1 stays distinct from it.
    EXPECT_EQ(FDb->LibraryGetDuration(jazz, QString()), 0);
    // Tracks 11 and 12 have a cache row; 99 has one too but is not in this library.
    EXPECT_EQ(FDb->LibraryCheckCache(QStringLiteral("library_%1").arg(rock)), 2);

    // The callback form: rows without tracks2/taginfo rows carry the file name only.
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 50, QStringLiteral("/Other/Bare.mp3")));
    std::vector<TPlaylistEntry> entries;
    ASSERT_TRUE(FDb->LibrarySelect(rock, [&](const TPlaylistEntry& e) { entries.push_back(e); }));
    ASSERT_EQ(entries.size(), 3u);
    // Sorted by path, so that the indexes below do not depend on the order of the rows.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.Filename < b.Filename; });
    // The spelling is that of the library table, not the small letters stored in tracks2.
    EXPECT_EQ(entries[0].Filename, QStringLiteral("/Music/A/One.mp3"));
    EXPECT_EQ(entries[0].TrackId, 11);
    EXPECT_EQ(entries[0].Title, QStringLiteral("One"));
    EXPECT_EQ(entries[0].Rating, 4);
    EXPECT_EQ(entries[0].CueIn, 1500);
    // The column was not filled, and NULL is read as 0, not as the -1 of an unset mark.
    EXPECT_EQ(entries[0].CueOut, 0);
    EXPECT_EQ(entries[0].Duration, 200000);
    EXPECT_EQ(entries[1].Filename, QString::fromUtf8("/Music/B/Déjà vu.flac"));
    EXPECT_EQ(entries[1].TrackId, 0); // no tracks2 row
    EXPECT_EQ(entries[1].Title, QStringLiteral("Deja"));
    EXPECT_EQ(entries[1].Artist, QString());
    EXPECT_EQ(entries[2].Filename, QStringLiteral("/Other/Bare.mp3"));
    EXPECT_EQ(entries[2].TrackId, 0);
    EXPECT_EQ(entries[2].CueIn, 0);
    EXPECT_EQ(entries[2].CueOut, 0);
    EXPECT_EQ(entries[2].Title, QString());
    EXPECT_EQ(entries[2].Duration, 0);

    // Reads tracks2 and not the libraries, hence the one row with its small letters. The caller
    // has to free the list.
    std::unique_ptr<QList<TLibraryTrack>> all(FDb->LibrarySelectAllTracks());
    ASSERT_EQ(all->size(), 1);
    EXPECT_EQ(all->at(0).FN, QStringLiteral("/music/a/one.mp3"));

    // Rename, clear, delete.
    EXPECT_FALSE(FDb->LibraryRename(jazz, QString()));
    EXPECT_TRUE(FDb->LibraryRename(jazz, QStringLiteral("Jazz & Blues")));
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("jazz & blues")), jazz);
    // Clearing removes the rows but keeps the table, as the successful select after it shows.
    EXPECT_TRUE(FDb->LibraryClear(rock));
    ASSERT_TRUE(FDb->LibrarySelect(rock, tracks));
    EXPECT_TRUE(tracks.isEmpty());
    EXPECT_TRUE(FDb->LibraryDelete(jazz));
    // Deleting takes away both the table and the entry in the list of names.
    EXPECT_FALSE(FDb->TableExists(QStringLiteral("library_%1").arg(jazz)));
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("Jazz & Blues")), -1);
    FMessages.Clear();
    EXPECT_FALSE(FDb->LibraryDelete(jazz)); // its table is gone
    EXPECT_EQ(FMessages.Errors().size(), 1);
}

TEST_F(SQLiteDbTest, TemporaryTablesAndBulkDeletes)
{
    Open();
    qint32 lib = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Big"), lib));
    for (qint64 id = 1; id <= 10; ++id)
        ASSERT_TRUE(FDb->LibraryAddTrack(lib, id, QStringLiteral("/m/%1.mp3").arg(id)));

    EXPECT_TRUE(FDb->LibraryCreateTempTable(QStringLiteral("search_tmp")));
    // The third row repeats id 1: the call still succeeds and the first file name stays.
    EXPECT_TRUE(FDb->LibraryTempTableInsert(QStringLiteral("search_tmp"), {{1, "/a"}, {2, "/b"}, {1, "/again"}}));
    EXPECT_EQ(Query(QStringLiteral("SELECT group_concat(fn) FROM search_tmp")), QStringList({"/a,/b"}));
    EXPECT_TRUE(FDb->LibraryCreateTempTable(QStringLiteral("search_tmp"))); // emptied
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM search_tmp")), QStringList({"0"}));

    // Id 99 does not exist in the library and is passed over without an error, so 10 - 3 = 7
    // tracks remain.
    EXPECT_TRUE(FDb->LibraryDeleteTracks(lib, {2, 4, 6, 99}));
    QList<TLibraryTrack> tracks;
    ASSERT_TRUE(FDb->LibrarySelect(lib, tracks));
    EXPECT_EQ(tracks.size(), 7);
    // The survivors are the odd ids and the even ones above 6, that is 8 and 10.
    for (const TLibraryTrack& t : tracks)
        EXPECT_TRUE(t.TrackId % 2 == 1 || t.TrackId > 6) << t.TrackId;

    // Names that are no plain identifiers are refused before any statement.
    FMessages.Clear();
    // A second statement, a leading digit, an empty name, a hyphen and a line break at the end.
    // The last one is easy to miss, since the $ of many regular expressions also matches before a
    // final line break.
    for (const char* bad : {"x; DROP TABLE libraries", "1abc", "", "a-b", "t\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(FDb->LibraryCreateTempTable(QString::fromLatin1(bad)));
        EXPECT_FALSE(FDb->LibraryTempTableInsert(QString::fromLatin1(bad), {{1, "/a"}}));
        EXPECT_EQ(FDb->LibraryCheckCache(QString::fromLatin1(bad)), 0);
    }
    // Each refusal is reported: five names times three calls.
    EXPECT_EQ(FMessages.Errors().size(), 15);
    EXPECT_TRUE(FDb->TableExists(QStringLiteral("libraries")));
}

// Runs without opening a database: the stamp is a file below the user folder that SetUp has set.
TEST_F(SQLiteDbTest, LastModifiedStampIsOnlyRead)
{
    const QString stamp = FDir.filePath(QStringLiteral("Temp/library.tmp"));
    EXPECT_EQ(FDb->LibraryGetLastModified(), 0); // no file (the folder is made)
    EXPECT_TRUE(QDir(FDir.filePath(QStringLiteral("Temp"))).exists());
    EXPECT_FALSE(QFile::exists(stamp));
    // The value needs more than 32 bits, so it shows that the whole number is read as a 64-bit
    // one.
    ASSERT_TRUE(testutil::writeFile(stamp, "[Modified]\r\nValue=133456789012345\r\n"));
    EXPECT_EQ(FDb->LibraryGetLastModified(), 133456789012345LL);
    // The key exists but in another section, which counts as no stamp.
    ASSERT_TRUE(testutil::writeFile(stamp, "[Other]\r\nValue=5\r\n"));
    EXPECT_EQ(FDb->LibraryGetLastModified(), 0);
    // Reading must not write the file back, not even to add the missing section.
    EXPECT_EQ(testutil::readFile(stamp), QByteArray("[Other]\r\nValue=5\r\n"));
    QFile::remove(stamp);
    ASSERT_TRUE(QDir().mkpath(stamp)); // a folder in its place cannot be read
    // -1 tells a stamp that cannot be read from one that does not exist, which gives 0.
    EXPECT_EQ(FDb->LibraryGetLastModified(), -1);
}

// Another program holds the write lock: the write waits for the busy time-out, then fails once.
TEST_F(SQLiteDbTest, AWriteLockOfAnotherProgramTimesOut)
{
    // The module connects first, so the schema exists before the other program takes its lock.
    Open();
    QProcess cli;
    // Error output is read together with normal output, so a failure of the program appears in the
    // message of the check below.
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(QStringLiteral("sqlite3"), {Path()});
    ASSERT_TRUE(cli.waitForStarted());
    // The final SELECT prints a marker once the statements before it have run, which tells the
    // test that the lock is held.
    cli.write("BEGIN EXCLUSIVE;\nINSERT INTO libraries (name) VALUES ('held');\nSELECT 'locked';\n");
    QByteArray seen;
    // Output can arrive in pieces, so it is collected until the marker is complete, for at most
    // 100 * 100 ms = 10 seconds.
    for (int i = 0; i < 100 && !seen.contains("locked"); ++i) {
        cli.waitForReadyRead(100);
        seen += cli.readAll();
    }
    ASSERT_TRUE(seen.contains("locked")) << seen.toStdString();

    FMessages.Clear();
    QElapsedTimer t;
    t.start();
    qint32 id = 0;
    EXPECT_FALSE(FDb->LibraryCreate(QStringLiteral("Waits"), id));
    // The time-out is 10000 ms; the limit of 9000 leaves some room for inexact waiting while still
    // ruling out an immediate failure.
    EXPECT_GE(t.elapsed(), 9000);
    EXPECT_EQ(id, -1);
    // One message for the whole wait; 5 is SQLite's code for a busy database.
    EXPECT_EQ(FMessages.Errors(), QStringList({"database is locked (5)"}));

    // COMMIT releases the lock and keeps the row 'held', which is looked up below.
    cli.write("COMMIT;\n.quit\n");
    cli.closeWriteChannel();
    ASSERT_TRUE(cli.waitForFinished());
    // The same connection can write again without reconnecting.
    EXPECT_TRUE(FDb->LibraryCreate(QStringLiteral("Waits"), id));
    // The row of the other program has the first id, so the creation that timed out left nothing
    // in the table.
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("held")), 1);
}

// The settings' connector opens tracks.db of the data folder, and the library folders reach
// the path check of remote requests.
TEST(SQLiteSeams, ConnectorAndLibraryFolders)
{
    QTemporaryDir data, music, elsewhere;
    // This test has no fixture class, so it clears the definitions left by earlier tests itself,
    // and again at its end.
    TdmSQLite::ResetConnectionDefinitions();
    // The user folder is set before the settings are created and has to be in place for
    // ConnectDatabase, which puts tracks.db there.
    com_settings::SetUserDir(data.path());
    com_settings::CreateGlobalSettings();
    TSystemIni* sys = com_settings::SystemIni();
    sys->AdditionalInfoStorage = aiSQLite;
    sys->SQLitePathDedicated = true;
    // Installed before ConnectDatabase, which needs the connector, and removed again before the
    // settings are freed.
    db_sqlite::InstallSettingsSeams();

    EXPECT_TRUE(com_settings::ConnectDatabase());
    // ASSERT, because the global pointer is used from here on.
    ASSERT_NE(dmSQLite, nullptr);
    EXPECT_TRUE(dmSQLite->PingResult());
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("tracks.db"))));
    EXPECT_EQ(dmSQLite->UserDir(), com_settings::UserDir());

    // One file inside the folder of the library track, one in a folder next to it and one in an
    // unrelated place.
    const QString inLibrary = music.filePath(QStringLiteral("Rock/song.mp3"));
    const QString sibling = music.filePath(QStringLiteral("Other/song.mp3"));
    const QString outside = elsewhere.filePath(QStringLiteral("song.mp3"));
    for (const QString& f : {inLibrary, sibling, outside})
        ASSERT_TRUE(testutil::writeFile(f, "x"));
    // Checked before the library exists, so the later permission can only come from adding the
    // track.
    EXPECT_FALSE(com_settings::IsPathAllowed(inLibrary, com_settings::kPathFromRemote));
    qint32 lib = -1;
    ASSERT_TRUE(dmSQLite->LibraryCreate(QStringLiteral("Rock"), lib));
    ASSERT_TRUE(dmSQLite->LibraryAddTrack(lib, 1, inLibrary));
    // The root is the folder that holds the track, not its parent. The filter leaves out roots
    // that have nothing to do with the music folder.
    EXPECT_EQ(com_settings::AllowedPathRoots().filter(music.path()), QStringList({music.filePath(QStringLiteral("Rock"))}));
    EXPECT_TRUE(com_settings::IsPathAllowed(inLibrary, com_settings::kPathFromRemote));
    EXPECT_FALSE(com_settings::IsPathAllowed(sibling, com_settings::kPathFromRemote)); // never widened
    EXPECT_FALSE(com_settings::IsPathAllowed(outside, com_settings::kPathFromRemote));

    db_sqlite::UninstallSettingsSeams();
    EXPECT_EQ(dmSQLite, nullptr);
    // The permission ends with the seams, although the library still lists the file on disk.
    EXPECT_FALSE(com_settings::IsPathAllowed(inLibrary, com_settings::kPathFromRemote));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("Log/databaselog.txt"))));
    // Settings, user folder and definitions are shared by the whole process, so they are put back
    // for the tests that follow.
    com_settings::FreeGlobalSettings();
    com_settings::SetUserDir(QString());
    TdmSQLite::ResetConnectionDefinitions();
}

TEST(DbBackend, TextHelpers)
{
    QStringList names;
    // Colons inside quotes, backticks and double quotes are left alone, also after a doubled
    // quote. The names are listed once per placeholder and in order, so p0 appears twice: each ?
    // needs its own value.
    EXPECT_EQ(db_backend::TranslateNamedParams(
                  QStringLiteral("SELECT ':x', `a:b`, \"c:d\" FROM t WHERE a=:p0 AND b=:p1 OR c=:p0 AND d='it''s :no'"), names),
              QStringLiteral("SELECT ':x', `a:b`, \"c:d\" FROM t WHERE a=? AND b=? OR c=? AND d='it''s :no'"));
    EXPECT_EQ(names, QStringList({"p0", "p1", "p0"}));
    // A semicolon inside a text does not split, and empty statements are dropped.
    EXPECT_EQ(db_backend::SplitStatements(QStringLiteral("DELETE FROM version; INSERT INTO v VALUES (';');  ;")),
              QStringList({"DELETE FROM version", "INSERT INTO v VALUES (';')"}));

    // Without a port the default 3306 applies. The brackets of an IPv6 address are removed, since
    // its own colons would otherwise look like a port. A port must consist of digits and fit 16
    // bits, so an empty one, "+12" and 70000 are refused.
    const struct {
        const char* text;
        bool ok;
        const char* host;
        unsigned port;
    } hosts[] = {{"db.example", true, "db.example", 3306}, {"127.0.0.1:3307", true, "127.0.0.1", 3307},
                 {"[::1]:4000", true, "::1", 4000},         {"host:abc", false, "", 0},
                 {"host:", false, "", 0},                   {"host:70000", false, "", 0},
                 {"host:+12", false, "", 0}};
    for (const auto& h : hosts) {
        SCOPED_TRACE(h.text);
        QString host, err;
        unsigned port = 0;
        EXPECT_EQ(db_backend::SplitHostPort(QString::fromLatin1(h.text), host, port, err), h.ok);
        if (h.ok) {
            EXPECT_EQ(host, QString::fromLatin1(h.host));
            EXPECT_EQ(port, h.port);
        } else {
            // A refusal has to come with a text that can be shown.
            EXPECT_FALSE(err.isEmpty());
        }
    }
    // A backtick inside the name is doubled, so it cannot end the quoted identifier early.
    EXPECT_EQ(db_backend::QuoteIdentifier(QStringLiteral("a`b; --")), QStringLiteral("`a``b; --`"));
}

} // namespace

// Row-by-row reading gives what the whole result gives, in the same order; one statement only;
// errors of the statement and of the row handler pass on.
TEST(DbBackend, RowByRowReadsTheWholeResultInOrder)
{
    QTemporaryDir dir;
    auto conn = db_backend::OpenSQLite(dir.filePath(QStringLiteral("rows.db")), false);
    // exec takes several statements in one text, whereas queryEach below accepts only one.
    conn->exec(QStringLiteral("CREATE TABLE t (id INTEGER, name TEXT, x REAL); "
                              "INSERT INTO t VALUES (2, 'Zwei', 0.5), (1, NULL, NULL), (3, 'drei \"3\"', 2)"));
    // The order differs from the insertion order. Descending by bytes, the small d comes before Z,
    // and NULL, the smallest value in SQLite, comes last.
    const QString sql = QStringLiteral("SELECT id, name, x FROM t WHERE id >= :p0 ORDER BY name DESC");
    const db_backend::TDbParams params{{QStringLiteral("p0"), 1}};
    const TDbRows whole = conn->query(sql, params);
    // Starts with an old entry to show that the columns are replaced and not appended to.
    QStringList columns{QStringLiteral("stale")};
    QStringList seen;
    conn->queryEach(sql, params, columns, [&](const std::vector<db_backend::TDbValue>& row) {
        QStringList line;
        // NULL is written out, because asText alone might not tell it from an empty text.
        for (const auto& v : row) line << (v.isNull() ? QStringLiteral("NULL") : v.asText());
        seen << line.join(QLatin1Char('|'));
    });
    EXPECT_EQ(columns, whole.Columns);
    QStringList expected;
    for (const auto& row : whole.Rows) {
        QStringList line;
        for (const auto& v : row) line << (v.isNull() ? QStringLiteral("NULL") : v.asText());
        expected << line.join(QLatin1Char('|'));
    }
    EXPECT_EQ(seen, expected);
    // Fixed texts as well, since the comparison above would also pass if both ways of reading were
    // wrong in the same manner.
    EXPECT_EQ(seen, QStringList({"3|drei \"3\"|2", "2|Zwei|0.5", "1|NULL|NULL"}));

    const auto none = [](const std::vector<db_backend::TDbValue>&) {};
    // A text with only a comment holds no statement: this is no error, but the columns of the last
    // call are cleared.
    conn->queryEach(QStringLiteral(" -- nothing"), {}, columns, none);
    EXPECT_TRUE(columns.isEmpty());
    const struct {
        const char* sql;
        const char* error;
    } errors[] = {{"SELECT 1; SELECT 2", "One statement expected"},
                  {"SELECT * FROM missing", "no such table: missing"},
                  {"SELECT :p9", "Parameter \"p9\" has no value"}};
    for (const auto& e : errors) {
        try {
            conn->queryEach(QString::fromLatin1(e.sql), {}, columns, none);
            // Reached only if no exception came, which would otherwise pass unnoticed.
            ADD_FAILURE() << e.sql;
        } catch (const db_backend::EDatabaseError& err) {
            // The exception carries the text without the code that the module's own messages add
            // in parentheses.
            EXPECT_EQ(err.Message(), QString::fromLatin1(e.error)) << e.sql;
        }
    }
    // What the handler raises ends the statement; the connection stays usable.
    int rows = 0;
    EXPECT_THROW(conn->queryEach(QStringLiteral("SELECT id FROM t"), {}, columns,
                                 [&](const std::vector<db_backend::TDbValue>&) {
                                     // Raised at the second of three rows; the count of 2 below
                                     // shows that the third was not delivered.
                                     if (++rows == 2) throw std::runtime_error("stop");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(rows, 2);
    // SQLite refuses to drop a table while a statement is still reading it, so this also shows
    // that the interrupted one was ended.
    conn->exec(QStringLiteral("DROP TABLE t"));
}
