// Maintenance of the library database on a real SQLite file (and the private MariaDB server
// for cleanup): removing vanished files, check, backup and restore, the two reports.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <thread>

#include "db_test_util.h"
#include "mariadb_server.h"
#include "test_util.h"
#include "ui_service.h"

using db_backend::TDbConnection;

namespace {

using dbtest::Touch;

using dbtest::Cli;

// Runs each of its tests once per dialect: the parameter is false for SQLite and true for MariaDB.
// The same expectations therefore have to hold on both.
class MaintTest : public dbtest::TDbFixture<::testing::TestWithParam<bool>> {
protected:
    void SetUp() override
    {
        TDbFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the connect would run on a half-built fixture.
        if (!HasFatalFailure())
            ConnectFresh(GetParam(), "cv_maint");
    }
    // A track with cache and library rows; the file exists when `present`.
    qint64 Track(const QString& name, bool present, const QList<qint32>& libraries)
    {
        const QString fn = FDir.filePath(name);
        if (present)
            Touch(fn);
        TPlaylistEntry e;
        e.Title = name;
        // CacheSet has to create the track row as well: the lookup below passes false, which does
        // not add a missing file, so an id above 0 proves that the row is there.
        FDb->CacheSet(fn, -1, e, crTag);
        const qint64 id = FDb->GetTrackId(fn, false);
        EXPECT_GT(id, 0);
        for (qint32 lib : libraries)
            EXPECT_TRUE(FDb->LibraryAddTrack(lib, id, fn));
        return id;
    }
};

TEST_P(MaintTest, CleanupOfVanishedFiles)
{
    qint32 libA = -1, libB = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("A"), libA));
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("B"), libB));
    Track(QStringLiteral("Kept Capitals.MP3"), true, {libA, libB});
    Track(QStringLiteral("kept lower.mp3"), true, {});
    // The id is kept because the row is gone from tracks2 after the cleanup, and library B is then
    // searched by that id.
    const qint64 gone1 = Track(QStringLiteral("Gone One.mp3"), false, {libA, libB});
    Track(QStringLiteral("GONE two.flac"), false, {});
    Track(QStringLiteral("Still Here.ogg"), true, {libA});

    std::vector<float> progress;
    std::atomic<bool> lockFreeAtEnd{false};
    const qint32 removed = FDb->TracksCleanup(
        [&](float percent) {
            progress.push_back(percent);
            if (percent == 101) {
                // The last call comes after the lock is released: another thread can take it.
                std::thread([&] {
                    // The attempt needs its own thread. Trying a mutex that the calling thread
                    // already holds is undefined for a plain mutex and succeeds for a recursive
                    // one. The join makes the result visible before the callback returns.
                    std::unique_lock lock(FDb->Lock(), std::try_to_lock);
                    lockFreeAtEnd = lock.owns_lock();
                }).join();
            }
        },
        libA);
    // Two of the five files were never created, so three rows stay in tracks2 and taginfo. Library
    // A held three tracks and loses Gone One, which leaves two.
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM tracks2")), QStringLiteral("3"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM taginfo")), QStringLiteral("3"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM library_%1").arg(libA)), QStringLiteral("2"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM library_%1 WHERE track_id=%2").arg(libB).arg(gone1)), QStringLiteral("1"))
        << "another library keeps its row";
    // One call for each of the five tracks, starting at 0, and the final 101.
    ASSERT_EQ(progress.size(), 6u);
    EXPECT_EQ(progress.front(), 0);
    // The bound i + 1 leaves out the last entry, because 101 is an end mark and not a share of the
    // scan, which stays below 75.
    for (size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_GT(progress[i], progress[i - 1]);
        EXPECT_LT(progress[i], 75);
    }
    EXPECT_EQ(progress.back(), 101);
    EXPECT_TRUE(lockFreeAtEnd);
    EXPECT_TRUE(FMessages.Errors().isEmpty()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();

    // Every file there: 0, and a scan with its final call.
    progress.clear();
    EXPECT_EQ(FDb->TracksCleanup([&](float p) { progress.push_back(p); }, libA), 0);
    // Three tracks are left after the first cleanup, so three scan calls and the final one.
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_TRUE(FMessages.Errors().isEmpty()) << "MySQL is not asked to VACUUM";
}

// A folder that cannot be seen (an unmounted share) keeps the rows of its files; only a file
// missing from a folder that is there counts as vanished.
TEST_P(MaintTest, CleanupKeepsTracksWhoseFolderIsMissing)
{
    qint32 lib = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("L"), lib));
    // Without this folder deleted.mp3 would count as out of sight and be kept, and the result
    // would be 0 instead of 1.
    ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("share/Artist"))));
    Track(QStringLiteral("share/Artist/there.mp3"), true, {lib});
    Track(QStringLiteral("share/Artist/deleted.mp3"), false, {lib});
    Track(QStringLiteral("offline/Album/one.mp3"), false, {lib});
    Track(QStringLiteral("offline/Album/two.mp3"), false, {lib});
    // Drops what the setup reported, so the checks below see the messages of the cleanup alone.
    FMessages.Clear();
    // Of four tracks only deleted.mp3 goes: its folder exists and the file does not. The two in
    // offline/Album stay because that folder was never created.
    EXPECT_EQ(FDb->TracksCleanup({}, lib), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM tracks2")), QStringLiteral("3"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM library_%1").arg(lib)), QStringLiteral("3"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM tracks2 WHERE fn LIKE '%deleted.mp3'")), QStringLiteral("0"));
    // The list must hold this exact text as one entry: both kept tracks are counted in a single
    // message that names one folder as the example.
    EXPECT_TRUE(FMessages.Infos().contains(QStringLiteral("TracksCleanup: kept 2 tracks whose folder is missing, for example ") +
                                           FDir.filePath(QStringLiteral("offline/Album"))))
        << FMessages.Infos().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(FMessages.Errors().isEmpty()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
}

TEST_P(MaintTest, CleanupOfAnEmptyOrUnusableDatabase)
{
    std::vector<float> progress;
    EXPECT_EQ(FDb->TracksCleanup([&](float p) { progress.push_back(p); }, 1), 0);
    // No track at all: only the final call (no division by zero). The library table does
    // not exist: the error is reported and everything rolled back.
    EXPECT_EQ(progress, std::vector<float>{101});

    // This module was never connected. It returns 0 without calling back at all, so a caller
    // cannot count on the final 101 in that case.
    TdmSQLite unusable;
    progress.clear();
    EXPECT_EQ(unusable.TracksCleanup([&](float p) { progress.push_back(p); }, 1), 0);
    EXPECT_TRUE(progress.empty());
}

// The generator turns the parameter into the end of the test name, for example
// Dialects/MaintTest.CleanupOfVanishedFiles/MariaDB.
INSTANTIATE_TEST_SUITE_P(Dialects, MaintTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "MariaDB" : "SQLite"; });

class SQLiteMaintTest : public dbtest::TDbFixture<> {
protected:
    void SetUp() override
    {
        TDbFixture::SetUp();
        if (!HasFatalFailure())
            ConnectFresh();
    }
};

TEST_F(SQLiteMaintTest, CleanupCompactsTheFile)
{
    const QString fn = FDir.filePath(QStringLiteral("there.mp3"));
    // The one track has its file, so the cleanup removes nothing. The compaction must happen even
    // when the result is 0.
    Touch(fn);
    ASSERT_GT(FDb->GetTrackId(fn, true), 0);
    qint32 lib = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("L"), lib));
    // Free pages left behind by a dropped table.
    ASSERT_TRUE(FDb->RunInTransaction([](TDbConnection& q) {
        // 400000 bytes fill about 98 pages of 4096 bytes, well above the 50 free pages asked for
        // below. The drop runs in a second transaction, after the pages have really been written.
        q.exec(QStringLiteral("CREATE TABLE filler (b BLOB)"));
        q.exec(QStringLiteral("INSERT INTO filler VALUES (zeroblob(400000))"));
    }));
    ASSERT_TRUE(FDb->RunInTransaction([](TDbConnection& q) { q.exec(QStringLiteral("DROP TABLE filler")); }));
    ASSERT_GT(Scalar(QStringLiteral("PRAGMA freelist_count")).toInt(), 50);
    EXPECT_EQ(FDb->TracksCleanup({}, lib), 0);
    // A rebuild of the file leaves no free page, whereas merely deleting rows would not lower this
    // count.
    EXPECT_EQ(Scalar(QStringLiteral("PRAGMA freelist_count")), QStringLiteral("0"));
}

TEST_F(SQLiteMaintTest, BackupAndRestore)
{
    const QString a = FDir.filePath(QStringLiteral("a.mp3"));
    // With true the call adds the file to the database; with false it only looks it up and gives
    // -1 for an unknown one.
    const qint64 id = FDb->GetTrackId(a, true);
    const QString backup = FDir.filePath(QStringLiteral("backup copy.db"));
    ASSERT_TRUE(FDb->DatabaseBackup(backup));
    EXPECT_EQ(Cli(backup, QStringLiteral("SELECT fn FROM tracks2")), a);

    // A change, then the restore: the open connection sees the earlier content.
    ASSERT_GT(FDb->GetTrackId(FDir.filePath(QStringLiteral("b.mp3")), true), 0);
    ASSERT_TRUE(FDb->DatabaseRestore(backup));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM tracks2")), QStringLiteral("1"));
    // The same id as before the backup shows that the rows themselves came back, not that the file
    // was added anew.
    EXPECT_EQ(FDb->GetTrackId(a, false), id);
    EXPECT_EQ(FDb->GetTrackId(FDir.filePath(QStringLiteral("b.mp3")), false), -1);
    EXPECT_EQ(Cli(DbPath(), QStringLiteral("SELECT count(*) FROM tracks2")), QStringLiteral("1")) << "another program sees it too";

    // A folder that does not exist; a source that is no database: false, data intact.
    EXPECT_FALSE(FDb->DatabaseBackup(FDir.filePath(QStringLiteral("missing/x.db"))));
    const QString junk = FDir.filePath(QStringLiteral("junk.db"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two pages' worth of the letter j carry no SQLite header, so the restore has to refuse
        // the source and leave the open database as it was.
        f.write(QByteArray(8192, 'j'));
    }
    EXPECT_FALSE(FDb->DatabaseRestore(junk));
    EXPECT_FALSE(FDb->DatabaseRestore(FDir.filePath(QStringLiteral("missing.db"))));
    EXPECT_FALSE(FDb->DatabaseRestore(QString()));
    EXPECT_EQ(FDb->GetTrackId(a, false), id);
    EXPECT_EQ(Scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_TRUE(FMessages.Errors().isEmpty()) << "backup and restore report nothing themselves";
}

TEST_F(SQLiteMaintTest, ReportsAndCheck)
{
    EXPECT_EQ(FDb->GetSQLiteVersion(), QString::fromLatin1(sqlite3_libversion()));
    const QString params = FDb->CheckDBParams();
    const QStringList lines = params.split(QStringLiteral("\r\n"));
    // Each of the eight settings ends with a line break, so the split gives nine parts and the
    // last one is empty.
    ASSERT_EQ(lines.size(), 9) << params.toStdString();
    EXPECT_EQ(lines.last(), QString());
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << lines[i].section(QLatin1Char('='), 0, 0);
    EXPECT_EQ(names, QStringList({"read_uncommitted", "synchronous", "locking_mode", "journal", "page_size", "encoding",
                                  "auto_vacuum", "busy_timeout"}));
    EXPECT_EQ(lines[3], QStringLiteral("journal=wal"));
    EXPECT_EQ(lines[4], QStringLiteral("page_size=4096"));
    EXPECT_EQ(lines[7], QStringLiteral("busy_timeout=10000"));

    // Collects the messages that DatabaseCheck would show to the user, so the test can count and
    // read them.
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    EXPECT_TRUE(FDb->DatabaseCheck());
    EXPECT_TRUE(service.messages().empty());

    // Another program holds the write lock: after the busy time-out, the message.
    QProcess cli;
    cli.start(QStringLiteral("sqlite3"), {DbPath()});
    ASSERT_TRUE(cli.waitForStarted());
    // The word comes back only after the shell has worked through BEGIN, so waiting for it puts
    // the lock attempt before the check below.
    cli.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    ASSERT_TRUE(cli.waitForReadyRead(10000));
    ASSERT_TRUE(cli.readAllStandardOutput().contains("locked"));
    EXPECT_FALSE(FDb->DatabaseCheck());
    cli.write("ROLLBACK;\n.quit\n");
    cli.closeWriteChannel();
    // The lock goes with the other process at the latest, so its end is awaited before the last
    // check expects success.
    cli.waitForFinished(10000);
    const auto messages = service.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral(
        "Unable to optimize database. Please ensure that all programs using the database are closed. Error: ")))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(FDb->DatabaseCheck()) << "sound again once the lock is gone";
}

TEST(MaintMySqlTest, SQLiteOnlyOperations)
{
    std::string why;
    testutil::MariaDbServer* server = testutil::MariaDbServer::Shared(&why);
    ASSERT_NE(server, nullptr) << why;
    // The server is shared between tests, and one that stops it may have run before.
    if (!server->running()) {
        ASSERT_TRUE(server->restart(&why)) << why;
    }
    // Connection definitions belong to the class and not to one module, so they are cleared before
    // and after, and no other test inherits this server.
    TdmSQLite::ResetConnectionDefinitions();
    dbtest::TMessages messages; // outlives the module, which reports its disconnect
    TdmSQLite db;
    messages.Attach(db);
    db.Connect(QString::fromStdString(server->host()), QString::fromStdString(server->user()),
               QString::fromStdString(server->password()), QStringLiteral("cv_maint2"));
    ASSERT_TRUE(db.PingResult());
    QTemporaryDir dir;
    EXPECT_FALSE(db.DatabaseBackup(dir.filePath(QStringLiteral("x.db"))));
    EXPECT_FALSE(db.DatabaseRestore(dir.filePath(QStringLiteral("x.db"))));
    EXPECT_EQ(db.CheckDBParams(), QString());
    // The three refused calls leave one error between them, so a refusal shows mainly in the
    // return value: false, or an empty report.
    EXPECT_EQ(messages.Errors().size(), 1);
    TdmSQLite::ResetConnectionDefinitions();
}

} // namespace
