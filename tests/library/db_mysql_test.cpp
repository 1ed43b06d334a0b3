// The library database on a private MariaDB server: schema and collations, named libraries,
// database names, connection failures, and losing and regaining the server.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "clock.h"
#include "db_test_util.h"
#include "mainthread.h"
#include "mariadb_server.h"

using db_backend::TDbConnection;

namespace {

// Each test opens its own database on one shared server. Sql() asks the server directly and
// Query() goes through the module under test, so what the module wrote can be checked without
// relying on the module.
class MySqlDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        FServer = testutil::MariaDbServer::Shared(&why);
        ASSERT_NE(FServer, nullptr) << why;
        // SurvivesTheServerGoingAway stops and kills this shared server, so a test cannot assume
        // that it is up.
        if (!FServer->running()) {
            ASSERT_TRUE(FServer->restart(&why)) << why;
        }
        TdmSQLite::ResetConnectionDefinitions();
    }
    void TearDown() override
    {
        // The module goes first because it reports its disconnect to FMessages. That member is
        // declared after FDb and would be destroyed before it if this were left to the destructor.
        FDb.reset();
        TdmSQLite::ResetConnectionDefinitions();
    }
    QString Host() const { return QString::fromStdString(FServer->host()); }
    QString User() const { return QString::fromStdString(FServer->user()); }
    QString Pass() const { return QString::fromStdString(FServer->password()); }
    void Open(const QString& database)
    {
        FDb = std::make_unique<TdmSQLite>();
        // The order matters: replacing FDb above may let the old module report its disconnect,
        // which is cleared here, and attaching before Connect catches the "Connecting" message.
        FMessages.Clear();
        FMessages.Attach(*FDb);
        FDb->Connect(Host(), User(), Pass(), database);
    }
    std::string Sql(const std::string& statements)
    {
        std::string out;
        EXPECT_TRUE(FServer->sql(statements, &out)) << statements;
        return out;
    }
    QStringList Query(const QString& sql, const db_backend::TDbParams& params = {})
    {
        return dbtest::Query(*FDb, sql, params);
    }

    testutil::MariaDbServer* FServer = nullptr;
    std::unique_ptr<TdmSQLite> FDb;
    dbtest::TMessages FMessages;
};

TEST_F(MySqlDbTest, SchemaCollationsAndLibraries)
{
    Open(QStringLiteral("cv_schema"));
    ASSERT_TRUE(FDb->PingResult()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(FDb->IsMySQL());
    // The number counts successful connects: 0 while the first is under way, 1 once it stands.
    EXPECT_EQ(FMessages.Infos(), QStringList({"Connecting [cid=0]", "Connected [cid=1]"}));
    EXPECT_TRUE(FMessages.Errors().isEmpty());

    // The query is completed with a quoted table name at each use. Sorting by ordinal_position
    // makes the comparison cover the order of the columns too, so a new column must be added to
    // the expected text at its place.
    const std::string cols = "SELECT group_concat(column_name ORDER BY ordinal_position) FROM information_schema.columns "
                             "WHERE table_schema='cv_schema' AND table_name=";
    EXPECT_EQ(Sql("SELECT ver FROM cv_schema.version"), "11");
    EXPECT_EQ(Sql(cols + "'tracks2'"),
              "track_id,fn,valid,bpm,rating,gender,language,lastplayed,playcount,intro,outro,cuein,cueout,fadein,fadeout,"
              "mixpoint,level,identifier,disablesong,startdate,enddate,hookin,hookout,voiceins,voiceinsparams,field1,field2,"
              "field3,field4,field5,dateadded,tagslist,lastplayedhistory,mixstart");
    EXPECT_EQ(Sql(cols + "'taginfo'"),
              "track_id,modified_tag,title,artist,album,year,comment,genre,replaygain_t,replaygain_a,modified_len,length,"
              "publisher,albumartist,composer,copyright,tracknumber,lyrics");
    EXPECT_EQ(Sql(cols + "'libraries'"), "id,name");
    EXPECT_EQ(Sql("SELECT group_concat(table_name, ':', table_collation ORDER BY table_name) FROM information_schema.tables "
                  "WHERE table_schema='cv_schema' AND table_name IN ('tracks2','taginfo')"),
              "taginfo:utf8mb4_unicode_ci,tracks2:utf8mb4_unicode_ci");
    // 768 characters of up to four bytes make 3072 bytes, the longest index key InnoDB takes with
    // its default page size. The binary collation differs from that of the table, so that paths
    // are compared exactly.
    EXPECT_EQ(Sql("SELECT column_type, collation_name, is_nullable FROM information_schema.columns "
                  "WHERE table_schema='cv_schema' AND table_name='tracks2' AND column_name='fn'"),
              "varchar(768)\tutf8mb4_bin\tNO");
    EXPECT_EQ(Sql("SELECT count(*) FROM information_schema.tables WHERE table_schema='cv_schema' AND table_name IN ('tracks','cache2')"),
              "0");

    // Names differing only by an accent are two files; characters outside the BMP survive.
    const QString emoji = QString::fromUtf8("Sunrise \xF0\x9F\x8C\x85 Café");
    EXPECT_TRUE(FDb->RunInTransaction([&](TDbConnection& q) {
        // One exec carries two statements, and each named parameter has to reach the statement
        // that uses it.
        q.exec(QStringLiteral("INSERT INTO tracks2 (fn, valid) VALUES (:a, 1); INSERT INTO tracks2 (fn, valid) VALUES (:b, 1)"),
               {{QStringLiteral("a"), QString::fromUtf8("/m/café.mp3")}, {QStringLiteral("b"), QStringLiteral("/m/cafe.mp3")}});
        // The row takes its track_id from tracks2 by file name. Only this track gets a taginfo
        // row, which the duration and the entries further down depend on.
        q.exec(QStringLiteral("INSERT INTO taginfo (track_id, title, length) SELECT track_id, :t, 1000 FROM tracks2 WHERE fn=:f"),
               {{QStringLiteral("t"), emoji}, {QStringLiteral("f"), QString::fromUtf8("/m/café.mp3")}});
    }));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM tracks2")), QStringList({"2"}));
    EXPECT_EQ(Query(QStringLiteral("SELECT T.title FROM taginfo T JOIN tracks2 R ON R.track_id=T.track_id WHERE R.fn=:f"),
                    {{QStringLiteral("f"), QString::fromUtf8("/m/café.mp3")}}),
              QStringList({emoji}));
    // With a collation that ignores case or accents, this name would match one or both of the
    // stored files.
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM tracks2 WHERE fn=:f"), {{QStringLiteral("f"), QStringLiteral("/m/CAFE.mp3")}}),
              QStringList({"0"}));

    // A second connect of the same database: the schema check finds nothing to do.
    FDb.reset();
    Open(QStringLiteral("cv_schema"));
    EXPECT_TRUE(FDb->PingResult());
    EXPECT_TRUE(FMessages.Errors().isEmpty());

    // Named libraries on the server.
    const QString odd = QStringLiteral("It's 100% `rock`_\"n\" r\u00f4ll; --");
    // The 3 is a marker: the failed create below must overwrite it with -1, not leave it alone.
    qint32 rock = -1, other = -1, id = 3;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Rock"), rock));
    ASSERT_TRUE(FDb->LibraryCreate(odd, other));
    // The lookup ignores case: "rock" finds the library created as "Rock".
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("rock")), rock);
    EXPECT_EQ(FDb->LibraryGetIdByName(odd), other);
    EXPECT_FALSE(FDb->LibraryCreate(QStringLiteral("Rock"), id));
    EXPECT_EQ(id, -1);
    ASSERT_EQ(FMessages.Errors().size(), 1);
    // 1062 is the server's code for a duplicate entry. The count of 2 below shows that the refused
    // name left no row behind.
    EXPECT_TRUE(FMessages.Errors()[0].endsWith(QLatin1String("(1062)"))) << FMessages.Errors()[0].toStdString();
    EXPECT_EQ(Sql("SELECT count(*) FROM cv_schema.libraries"), "2");
    EXPECT_TRUE(FDb->TableExists(QStringLiteral("library_%1").arg(rock)));
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 1, QString::fromUtf8("/m/café.mp3")));
    // Adding the same track again succeeds but makes no second row; the count of 4 below would
    // otherwise be 5.
    EXPECT_TRUE(FDb->LibraryAddTrack(rock, 1, QString::fromUtf8("/m/café.mp3")));
    for (qint64 t = 2; t <= 6; ++t)
        EXPECT_TRUE(FDb->LibraryAddTrack(rock, t, QStringLiteral("/m/%1.mp3").arg(t)));
    // Six tracks are in the library, but only track 1 has a length, so the sum is 1000.
    EXPECT_EQ(FDb->LibraryGetDuration(rock, QString()), 1000);
    EXPECT_EQ(FDb->LibraryCheckCache(QStringLiteral("library_%1").arg(rock)), 1);
    // Track 99 was never added, which is no error. Removing 2 and 3 leaves 1, 4, 5 and 6.
    EXPECT_TRUE(FDb->LibraryDeleteTracks(rock, {2, 3, 99}));
    QList<TLibraryTrack> tracks;
    ASSERT_TRUE(FDb->LibrarySelect(rock, tracks));
    EXPECT_EQ(tracks.size(), 4);
    std::vector<TPlaylistEntry> entries;
    ASSERT_TRUE(FDb->LibrarySelect(rock, [&](const TPlaylistEntry& e) { entries.push_back(e); }));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Title, emoji);
    EXPECT_EQ(entries[0].TrackId, 1);
    // Tracks 4 to 6 were added to the library without a row in tracks2. They are still delivered,
    // with 0 in the fields that have no value.
    EXPECT_EQ(entries[1].TrackId, 0);
    EXPECT_EQ(entries[1].CueIn, 0);
    EXPECT_TRUE(FDb->LibraryCreateTempTable(QStringLiteral("tmp_ids")));
    // Three pairs with two different ids: the second 5 is dropped without failing the insert.
    EXPECT_TRUE(FDb->LibraryTempTableInsert(QStringLiteral("tmp_ids"), {{5, "/a"}, {5, "/b"}, {7, "/c"}}));
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM tmp_ids")), QStringList({"2"}));
    EXPECT_TRUE(FDb->LibraryRename(other, QStringLiteral("Other")));
    EXPECT_TRUE(FDb->LibraryDelete(other));
    QList<TLibraryListItem> list;
    FDb->LibraryGetList(list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Name, QStringLiteral("Rock"));
    // Still the one error from the duplicate name, so nothing after it reported a problem.
    EXPECT_EQ(FMessages.Errors().size(), 1);
}

TEST_F(MySqlDbTest, DatabaseNamesAndFailedConnections)
{
    // A name made to break out of its statement names one database, literally.
    const QString hostile = QStringLiteral("cv`x; DROP DATABASE mysql; --");
    Open(hostile);
    EXPECT_TRUE(FDb->PingResult()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Sql("SELECT count(*) FROM information_schema.schemata WHERE schema_name='cv`x; DROP DATABASE mysql; --'"), "1");
    // The one match is mysql itself: it was not dropped, and no database called cv was made from
    // the part before the backtick.
    EXPECT_EQ(Sql("SELECT count(*) FROM information_schema.schemata WHERE schema_name IN ('mysql','cv')"), "1");
    // Inside a quoted name a backtick is written twice, so this addresses the very database
    // created above.
    EXPECT_EQ(Sql("SELECT ver FROM `cv``x; DROP DATABASE mysql; --`.version"), "11");

    // An empty name is refused.
    TdmSQLite::ResetConnectionDefinitions();
    Open(QString());
    EXPECT_FALSE(FDb->PingResult());
    EXPECT_EQ(FMessages.Errors(), QStringList({"No database name is set"}));

    // TestConnect with a wrong password: the server's text, never the password; the main
    // connection goes on.
    TdmSQLite::ResetConnectionDefinitions();
    Open(QStringLiteral("cv_test"));
    ASSERT_TRUE(FDb->PingResult());
    QString err;
    const QString wrong = QStringLiteral("Wr0ng-Secret-55");
    EXPECT_FALSE(FDb->TestConnect(Host(), User(), wrong, QStringLiteral("cv_test"), err));
    EXPECT_TRUE(err.contains(QLatin1String("Access denied"))) << err.toStdString();
    EXPECT_FALSE(err.contains(wrong));
    // An empty database name is accepted here although Connect refuses one. The error text of the
    // failed attempt before it must be emptied as well.
    EXPECT_TRUE(FDb->TestConnect(Host(), User(), Pass(), QString(), err));
    EXPECT_TRUE(err.isEmpty());
    // Neither test connection counts as a connect of the module, so the number stays at 1.
    EXPECT_EQ(FDb->ConnectId(), 1);
    qint32 id = -1;
    EXPECT_TRUE(FDb->LibraryCreate(QStringLiteral("Still here"), id));
    // Goes through the messages of all types, as a password could slip into an information just as
    // well as into an error.
    for (const auto& [text, type] : FMessages.Items()) {
        EXPECT_FALSE(text.contains(wrong));
        EXPECT_FALSE(text.contains(Pass()));
    }

    // A port that is no number, a closed port, a wrong password: one reported error each,
    // within the login time-out.
    const struct {
        QString host;
        QString pass;
        const char* expected;
    } failures[] = {
        {QStringLiteral("127.0.0.1:abc"), Pass(), "Invalid port"},
        {QStringLiteral("127.0.0.1:1"), Pass(), "(2002)"},
        {Host(), wrong, "(1045)"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.host.toStdString());
        TdmSQLite::ResetConnectionDefinitions();
        // Open() is not used because it always takes the right host and password.
        FDb = std::make_unique<TdmSQLite>();
        FMessages.Clear();
        FMessages.Attach(*FDb);
        QElapsedTimer t;
        t.start();
        FDb->Connect(f.host, User(), f.pass, QStringLiteral("cv_test"));
        EXPECT_LT(t.elapsed(), 6000);
        EXPECT_FALSE(FDb->PingResult());
        ASSERT_EQ(FMessages.Errors().size(), 1);
        EXPECT_TRUE(FMessages.Errors()[0].contains(QLatin1String(f.expected))) << FMessages.Errors()[0].toStdString();
        EXPECT_FALSE(FMessages.Errors()[0].contains(Pass()));
        EXPECT_FALSE(FMessages.Errors()[0].contains(wrong));
        QList<TLibraryListItem> list;
        // Without a connection the list stays empty and the call returns normally.
        FDb->LibraryGetList(list);
        EXPECT_TRUE(list.isEmpty());
        // The module must be gone before the next round resets the definitions it was connected
        // with.
        FDb.reset();
    }
}

// The server stops, comes back, is killed and comes back: the ping notices, the reconnect
// thread reconnects, and meanwhile every operation gives its initial result.
TEST_F(MySqlDbTest, SurvivesTheServerGoingAway)
{
    platform::SimulatedClock clock;
    // Installed before Open, so that the ping of the new module follows this clock and a tick
    // comes when the test calls advance.
    clock.install();
    Open(QStringLiteral("cv_ping"));
    ASSERT_TRUE(FDb->PingResult());
    qint32 lib = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Ping"), lib));
    // Waits up to 8 seconds while still serving the main thread. A plain sleep would hold up work
    // that the reconnect thread hands to it.
    auto waitFor = [&](const std::function<bool()>& done) { return platform::waitServingMainThread(done, 8000); };
    // Ping ticks until `done` holds (a tick is skipped while a reconnect holds the lock).
    auto tickUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 6; ++i) {
            clock.advance(15000);
            if (waitFor(done))
                return true;
        }
        return false;
    };
    auto infosSince = [&](int from) { return FMessages.Infos().mid(from); };

    clock.advance(15000); // a healthy tick
    EXPECT_TRUE(FDb->PingResult());
    // Still the two messages of the first connect: a ping that succeeds reports nothing.
    EXPECT_EQ(FMessages.Infos().size(), 2);

    ASSERT_TRUE(FServer->stop());
    int mark = int(FMessages.Infos().size());
    clock.advance(15000);
    // There is no wait after advance, so the ping has run and failed by the time it returns.
    EXPECT_FALSE(FDb->PingResult());
    EXPECT_TRUE(infosSince(mark).contains(QStringLiteral("Ping failed; reconnecting [cid=1]")))
        << infosSince(mark).join(QLatin1Char('|')).toStdString();
    // The reconnect thread tries once and fails.
    ASSERT_TRUE(waitFor([&] { return FMessages.Errors().size() >= 1; }));
    // As above, 5 is a marker that must turn into -1, this time because the server is away.
    qint32 id = 5;
    EXPECT_FALSE(FDb->LibraryCreate(QStringLiteral("Offline"), id));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("Ping")), -1);

    std::string why;
    ASSERT_TRUE(FServer->restart(&why)) << why;
    // Taken again after the restart, so that messages of the failed attempt are not mistaken for
    // the new connect.
    mark = int(FMessages.Infos().size());
    ASSERT_TRUE(tickUntil([&] { return FMessages.Infos().contains(QStringLiteral("Connected [cid=2]")); }));
    const QStringList back = infosSince(mark);
    const int connected = int(back.indexOf(QStringLiteral("Connected [cid=2]")));
    // The number is still 1 because the failed attempt did not raise it. If the entry is missing,
    // value() gives an empty string and the check fails without reading out of range.
    EXPECT_EQ(back.value(connected - 1), QStringLiteral("Connecting [cid=1]")) << back.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(tickUntil([&] { return FDb->PingResult(); })); // the next tick finds it usable
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("Ping")), lib);

    // Killed while in use: the operation gives its initial result and the loss is reported.
    FServer->kill();
    mark = int(FMessages.Infos().size());
    id = 5;
    EXPECT_FALSE(FDb->LibraryCreate(QStringLiteral("Killed"), id));
    EXPECT_EQ(id, -1);
    // The list is compared as a whole: the loss is reported once, and no reconnect message has
    // arrived yet.
    EXPECT_EQ(infosSince(mark), QStringList({"Lost [cid=2]"}));
    ASSERT_TRUE(FServer->restart(&why)) << why;
    ASSERT_TRUE(tickUntil([&] { return FMessages.Infos().contains(QStringLiteral("Connected [cid=3]")); }));
    ASSERT_TRUE(tickUntil([&] { return FDb->PingResult(); }));
    EXPECT_TRUE(FDb->LibraryCreate(QStringLiteral("After"), id));
    // The same id as at the start shows that the library outlasted both outages.
    EXPECT_EQ(FDb->LibraryGetIdByName(QStringLiteral("Ping")), lib);
    // The clock is local to this test and ends before TearDown, so the module that runs on it has
    // to go first.
    FDb.reset();
}

} // namespace
