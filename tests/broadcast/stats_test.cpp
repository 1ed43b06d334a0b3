// Listener statistics on a real SQLite file: schema, sampling on the simulated clock, the
// hour and day queries, deletion and errors.
#include "broadcast_fixture.h"
#include "servers.h"
#include "com_settings_types.h"
#include "cv_stats.h"
#include "hv_utils_text.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// Drives the statistics unit against a real SQLite file while the fixture's clock stands in for
// time. Sampling reads the outputs added to the settings, and the rows it writes are read back by
// a separate Python process, so the file is checked without the unit's own queries. The query test
// puts its rows in through Python too and reads them with GetStats. Start has to come before
// Insert, since it creates the table. Reported errors gather in one list, which the tests expect
// to be empty or filled.
class Stats : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        settings = new TBroadcastSettings();
        stats.Init(settings, [] { return com_settings::NowTZ(); }, data);
        stats.OnError = [this](void*, const QString& e, TErrorNotificationEventType) { errors << e; };
    }
    void TearDown() override {
        // Stop comes before the delete because stats was given the raw settings pointer and, as a
        // member, outlives this method.
        stats.Stop();
        delete settings;
        BroadcastFixture::TearDown();
    }
    TBroadcastOutput* AddOutput(const QString& id, bool enabled, int listeners) {
        TBroadcastOutput* o = settings->BOutputs()->Add();
        o->EncoderID = id;
        o->bEnabled = enabled;
        o->SetListeners(listeners);
        return o;
    }
    // The database path reaches the script as sys.argv[1], and a failing script fails the test
    // with its output. The trim drops the line end that print adds, so results compare exactly.
    QString Py(const QString& code) {
        QString out;
        EXPECT_TRUE(testutil::runTool(SystemPython(), {"-c", code, data + "EncoderStats.db"}, &out)) << out.toStdString();
        return out.trimmed();
    }
    void Insert(const QString& eid, int listeners, QDate d, int hour, int minute = 0) {
        // Days are counted from 30 December 1899, the numbering the sampler stores too: 3 May 2024
        // is 45415.
        const qint64 day = QDate(1899, 12, 30).daysTo(d);
        // Without the commit the row would be lost when the script's connection closes.
        Py(QString("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                   "c.execute('INSERT INTO stats VALUES (?,?,?,?,?)', ('%1',%2,%3,%4,%5)); c.commit()")
               .arg(eid).arg(listeners).arg(day).arg(hour).arg(minute));
    }

    TBroadcastSettings* settings = nullptr;
    Tdm_stats stats;
    QStringList errors;
};

TEST_F(Stats, NewFileGetsSchemaVersionOneSecondStartChangesNothing) {
    stats.Start();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    const QString schema = "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                           "print(sorted(r[0] for r in c.execute(\"select sql from sqlite_master where type='table'\")), "
                           "list(c.execute('select ver from version')), c.execute('pragma page_size').fetchone()[0], "
                           "c.execute('pragma journal_mode').fetchone()[0])";
    const QString first = Py(schema);
    // The index of the sums: the file stays version 1.
    EXPECT_EQ(Py("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                 "print(list(c.execute(\"select name from sqlite_master where type='index'\")))"),
              "[('stats_eid_date_hour',)]");
    EXPECT_EQ(first, "['CREATE TABLE stats (eid TEXT NOT NULL, listeners INT,date INT, hour INT, minute INT)', "
                     "'CREATE TABLE version (ver INT)'] [(1,)] 4096 wal");
    stats.Stop();
    stats.Start();
    // A second version row would show here as [(1,), (1,)].
    EXPECT_EQ(Py(schema), first);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Stats, SamplesEveryFiveMinutesOnlyEnabledWithIdsUntilStop) {
    AddOutput("enc1", true, 7);
    AddOutput("off", false, 9);
    AddOutput("", true, 11);
    stats.Start();
    // One millisecond short of five minutes, so no sample is due yet.
    clock.advance(299999);
    const QString count = "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); print(list(c.execute('select eid, listeners, date, hour, minute from stats')))";
    EXPECT_EQ(Py(count), "[]");
    clock.advance(1);
    EXPECT_EQ(Py(count), "[('enc1', 7, 45419, 14, 8)]"); // 2024-05-07 14:08:22
    clock.advance(300000);
    stats.Stop();
    // Fifteen more minutes would bring three further samples if Stop left the sampling running.
    clock.advance(900000);
    EXPECT_EQ(Py(count), "[('enc1', 7, 45419, 14, 8), ('enc1', 7, 45419, 14, 13)]");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Stats, QueriesCoverTheRangeAndSumOutputs) {
    stats.Start();
    const QDate may3(2024, 5, 3), may4(2024, 5, 4), may5(2024, 5, 5);
    Insert("a", 99, may3, 13);   // before the range
    Insert("a", 10, may3, 14);
    Insert("b", 20, may3, 14, 5);
    Insert("a", 4, may3, 23);
    Insert("a", 6, may3, 23, 5); // average 5
    Insert("a", 8, may4, 0);
    Insert("a", 1, may5, 9);
    Insert("a", 99, may5, 10);   // after the range
    // Both ends fall inside an hour, yet whole hours count: a start at 14:30 takes in the rows at
    // 14:00 and 14:05, while the one at 13:00 stays out.
    const double from = hv_utils::EncodeDateTime(may3, QTime(14, 30));
    const double to = hv_utils::EncodeDateTime(may5, QTime(9, 10));
    const TStatsData hours = stats.GetStats(Tdm_stats::CreateStatsSQL(from, to, srHour));
    ASSERT_EQ(hours.size(), 4u);
    EXPECT_EQ(hours[0].Date, "2024-05-03");
    EXPECT_EQ(hours[0].Hour, 14);
    // Averaged per output, then summed: 10 for a plus 20 for b.
    EXPECT_EQ(hours[0].L, 30);
    EXPECT_EQ(hours[1].Hour, 23);
    EXPECT_EQ(hours[1].L, 5);
    EXPECT_EQ(hours[2].Date, "2024-05-04");
    EXPECT_EQ(hours[3].Date, "2024-05-05");
    EXPECT_EQ(hours[3].L, 1);
    const TStatsData days = stats.GetStats(Tdm_stats::CreateStatsSQL(from, to, srDay));
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].Date, "2024-05-03");
    EXPECT_EQ(days[0].L, 7 + 20); // per output and day: a avg(10, 4, 6) rounded, b 20
    // With b gone, hour 14 drops from 30 to 10.
    stats.DeleteDataForEncoder("b");
    EXPECT_EQ(stats.GetStats(Tdm_stats::CreateStatsSQL(from, to, srHour))[0].L, 10);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Stats, UnopenableDatabaseReportsAndReturnsNothing) {
    // A folder with the database's name makes the open fail.
    ASSERT_TRUE(QDir().mkpath(data + "EncoderStats.db"));
    stats.Start();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors[0].contains(QRegularExpression(".+ \\(\\d+\\)$"))) << errors[0].toStdString();
    EXPECT_FALSE(stats.IsOpen());
    errors.clear();
    // The range spans a million days, so an empty result can't come from the dates.
    EXPECT_TRUE(stats.GetStats(Tdm_stats::CreateStatsSQL(0, 1e6, srDay)).empty());
    EXPECT_FALSE(errors.isEmpty()); // the reconnect is tried and reported again
}

} // namespace
