// Library search on a real SQLite file and on the private MariaDB server: the statement of
// every filter against the text composed by hand, and the tracks and totals it finds in one
// fixture library, with the differences between the two dialects.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

#include "db_test_util.h"
#include "mariadb_server.h"

using db_backend::TDbConnection;

namespace {

// One row of the fixture library, turned into database rows by Populate. Times are in
// milliseconds, and -1 in a cue or intro field stands for a mark that is not set. Len2 works out
// from the same fields what the database should add to a total.
struct TFixtureTrack {
    int No;
    const char* FN;
    const char* Title; // nullptr: no cache row
    // Used only when Title is not null, since title, artist and length go to the cache together.
    const char* Artist;
    qint32 Length;
    qint32 CueIn, CueOut, Intro;
    const char* BPM;
    // The items are separated by TABs, and their order differs between tracks so that a tag has to
    // be found at the start, in the middle and at the end of a list.
    const char* Tags;
    bool Disabled;
    bool Params; // the track has additional information (cue columns)
};

// About a dozen tracks: cache rows, cue marks, tags, accents and names in mixed case.
const TFixtureTrack kTracks[] = {
    {1, "/m/Rock/Alpha.mp3", "Alpha Song", "The Band", 205500, -1, -1, 12000, "120", "Rock\tMellow", false, true},
    {2, "/m/Rock/Beta.mp3", "Beta", "Other", 206000, 1000, -1, -1, "", "Rockabilly\tMellow", false, true},
    {3, "/m/Pop/Café Crème.mp3", "Café", "Zoé", 180000, -1, 170000, -1, "", "Mellow\tRock\tUp", false, true},
    {4, "/m/Pop/NoCache Track.mp3", nullptr, nullptr, 0, -1, -1, -1, "", "Rock", false, true},
    {5, "/m/Mixed/UPPER Case NAME.mp3", "", "", 60000, -1, -1, -1, "", "", false, true},
    {6, "/m/Odd/quote's 100%_done.mp3", "O'Brien -- ; :title", "x", 61000, -1, -1, -1, "", "", false, true},
    {7, "/m/Odd/percent.mp3", "100% pure", "y", 62000, -1, -1, -1, "", "", true, true},
    {8, "/m/Tags/lower.mp3", "Lower", "z", 70000, -1, -1, -1, "", "rock", false, true},
    {9, "/m/Acc/resume.mp3", "Résumé", "Ärzte", 71000, -1, -1, -1, "", "", false, true},
    {10, "/m/Acc/plain.mp3", "Resume", "Plain", 72000, -1, -1, -1, "", "", false, true},
    {11, "/m/Cue/both.mp3", "Both", "Cued", 300000, 10000, 250000, 5000, "", "", false, true},
    {12, "/m/Dur/short.mp3", "Short", "Dur", 204999, -1, -1, -1, "", "", false, false},
};

// The playable length each track adds to a total.
qint64 Len2(const TFixtureTrack& t)
{
    // Without additional information the cue columns are NULL, so the CASE of the statement ends
    // in NULL and SUM skips it. Without a cache row the length is NULL, with the same effect. That
    // second shortcut holds because track 4 has no cue-out mark: with one, the statement would
    // count the marks even though the length is missing.
    if (!t.Params || !t.Title)
        return 0;
    // With no end mark the track plays to its full length, less the cue-in: track 2 gives 206000 -
    // 1000 = 205000.
    if (t.CueOut == -1)
        return t.CueIn == -1 ? t.Length : t.Length - t.CueIn;
    // With an end mark the length plays no part: track 3 gives 170000 of its 180000, and track 11
    // gives 250000 - 10000 = 240000.
    return t.CueIn == -1 ? t.CueOut : t.CueOut - t.CueIn;
}

// The two SQLite values differ only in the option SetSQLiteIgnoreAccents; dMySQL runs on the
// MariaDB server.
enum TDialect { dSQLite, dSQLiteAccents, dMySQL };

// Runs each test once per dialect on a fresh database. Populate fills it and records which
// database id belongs to which fixture number; Search builds a statement, runs it and translates
// the ids back, so that expectations can be written as fixture numbers.
class SearchTest : public dbtest::TDbFixture<::testing::TestWithParam<TDialect>> {
protected:
    void SetUp() override
    {
        TDbFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // asked for here before FDb is used.
        if (HasFatalFailure())
            return;
        // Set before ConnectFresh, so that the connection is opened with the option already in
        // place.
        FDb->SetSQLiteIgnoreAccents(GetParam() == dSQLiteAccents);
        ConnectFresh(GetParam() == dMySQL, "cv_search");
    }
    bool MySQL() const { return GetParam() == dMySQL; }

    // The fixture library "Main" of every track, and "Aaa" of tracks 1 and 2.
    void Populate()
    {
        // The ASSERT macros return from the enclosing function without a value, which is why this
        // helper has to be void.
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Main"), FMain));
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Aaa"), FOther));
        for (const TFixtureTrack& t : kTracks) {
            const QString fn = QString::fromUtf8(t.FN);
            const qint64 id = FDb->GetTrackId(fn, true);
            ASSERT_GT(id, 0);
            // The database hands out the ids, so the tests map them back to fixture numbers and
            // never assume the two are equal.
            FIds[id] = t.No;
            // Track 12 skips this step, which leaves its cue marks, tag list and disabled flag
            // unwritten.
            if (t.Params) {
                TPlaylistEntry e;
                e.CueIn = t.CueIn;
                e.CueOut = t.CueOut;
                e.Intro = t.Intro;
                e.BPM = QString::fromUtf8(t.BPM);
                e.TagsList = QString::fromUtf8(t.Tags);
                e.DisableSong = t.Disabled;
                ASSERT_TRUE(FDb->SetTrackParams(id, e));
            }
            // Only nullptr means no cache row. Track 5 has an empty title and still gets one, and
            // the search through the file name depends on that: it compares title and artist with
            // '', which is not true for the NULLs of a missing row.
            if (t.Title) {
                TPlaylistEntry e;
                e.Title = QString::fromUtf8(t.Title);
                e.Artist = QString::fromUtf8(t.Artist);
                e.Duration = t.Length;
                FDb->CacheSet(fn, id, e, crTag);
                FDb->CacheSet(fn, id, e, crLength);
            }
            ASSERT_TRUE(FDb->LibraryAddTrack(FMain, id, fn));
            // Tracks 1 and 2 end up in both libraries and overlap in a search over all libraries.
            if (t.No <= 2) {
                ASSERT_TRUE(FDb->LibraryAddTrack(FOther, id, fn));
            }
        }
    }
    // The numbers of the tracks found, and the total.
    std::set<int> Search(TLibraryBuildQueryParams p, qint64* total = nullptr)
    {
        // Init leaves LibraryId at -1. Only a search that names neither a library nor a temporary
        // table goes to "Main"; -2, which stands for all libraries, passes through. The parameters
        // are a copy, so the caller's object keeps its -1.
        if (p.LibraryId == -1 && p.TempTableName.isEmpty())
            p.LibraryId = FMain;
        const QString sql = FDb->LibraryBuildQuery(p);
        QList<TLibraryTrack> list;
        qint64 len = -1;
        // The statement holds only placeholders for the search texts, so the same parameters must
        // be given again for binding. EXPECT is used because ASSERT cannot leave a function that
        // returns a value.
        EXPECT_TRUE(FDb->LibrarySelect(sql, list, p, len)) << sql.toStdString();
        std::set<int> found;
        // An id that Populate did not record becomes -1, which is in no expected set. Using a set
        // makes the comparison independent of the row order.
        for (const TLibraryTrack& t : list)
            found.insert(FIds.value(t.TrackId, -1));
        if (total)
            *total = len;
        return found;
    }

    // Library ids, valid once Populate has run.
    qint32 FMain = -1, FOther = -1;
    // Database track id to fixture number; key() gives the way back.
    QHash<qint64, int> FIds;
};

// The head of every statement, with its internal blanks.
QString Head(const QString& table)
{
    // The blanks matter because whole statements are compared. The LEFT JOINs keep tracks that
    // have no row in tracks2 or taginfo. WHERE TRUE lets each condition be added with " AND "; as
    // the head already ends in a blank, two blanks precede the first AND.
    return QStringLiteral("SELECT L.track_id, L.fn, CASE T.CueOut WHEN -1 THEN   CASE T.CueIn WHEN -1     THEN I.length     "
                          "ELSE I.length - T.CueIn   END   ELSE   CASE T.CueIn WHEN -1     THEN T.CueOut     ELSE "
                          "T.CueOut - T.CueIn   END END len2 FROM ") +
           table +
           QStringLiteral(" L LEFT JOIN tracks2 T ON T.track_id = L.track_id LEFT JOIN taginfo I ON I.track_id = "
                          "L.track_id WHERE TRUE ");
}

// Only the text is compared here, so library_7 does not have to exist.
TEST_P(SearchTest, StatementOfEveryFilter)
{
    const bool my = MySQL();
    // C(x) and C(x, p) of the two dialects.
    auto C = [&](const QString& field, const QString& param = QString()) {
        // A column normally lends its name to the parameter. A second name is needed where one
        // search text is compared with several columns: C("fn", "title") compares the file name
        // with :title.
        const QString p = param.isEmpty() ? field : param;
        // The file name has to be qualified, as both the library table and tracks2 have a column
        // fn. Here it also carries an explicit collation, which the other columns do not.
        if (my)
            return field == QLatin1String("fn")
                       ? QStringLiteral("`T`.`fn` COLLATE utf8mb4_unicode_ci LIKE CONCAT('%', :") + p + QStringLiteral(", '%')")
                       : QStringLiteral("`") + field + QStringLiteral("` LIKE CONCAT('%', :") + p + QStringLiteral(", '%')");
        // The backticks around the field are part of the surrounding text, so the qualified name
        // brings only the inner pair: T`.`fn becomes `T`.`fn`. In SQLite || binds tighter than
        // LIKE, so the three pieces form one pattern.
        return QStringLiteral("LCASE(`") + (field == QLatin1String("fn") ? QStringLiteral("T`.`fn") : field) +
               QStringLiteral("`) LIKE '%' || :") + p + QStringLiteral(" || '%'");
    };
    // A search by artist or title also finds a track through its file name, but only if both
    // cached names are empty. The same parameter appears twice and is bound from one value.
    auto fallback = [&](const QString& f) {
        return QStringLiteral("( ") + C(f) + QStringLiteral(" OR ((`artist` = '') AND (`title` = '') AND (") + C("fn", f) +
               QStringLiteral(")) )");
    };
    // List and tag are both framed in TABs, so only whole items match: "Rock" is looked for as TAB
    // Rock TAB, which the framed list "Rockabilly, Mellow" does not contain. The frame also lets
    // the first and last items match.
    auto tag = [&](const QString& param, bool include) {
        const QString expr = my ? QStringLiteral("CONCAT(CHAR(9), T.tagslist, CHAR(9))") : QStringLiteral("CHAR(9) || T.tagslist || CHAR(9)");
        const QString pat = my ? QStringLiteral("CONCAT('%', CHAR(9), :") + param + QStringLiteral(", CHAR(9), '%')")
                               : QStringLiteral("'%' || CHAR(9) || :") + param + QStringLiteral(" || CHAR(9) || '%'");
        return expr + (include ? QStringLiteral(" LIKE ") : QStringLiteral(" NOT LIKE ")) + pat;
    };

    struct Case {
        const char* name;
        std::function<void(TLibraryBuildQueryParams&)> set;
        // Without the leading " AND "; empty when the filter adds no condition.
        QString conditions;
    };
    // Quotes, a backtick, a comment mark, semicolons and even the placeholder :title itself. The
    // expected statement is the same as for the title "x", because the text reaches the database
    // only as a bound value.
    const QString hostile = QStringLiteral("a'b`c\"d -- ; :title DROP TABLE tracks2; SELECT 1 FROM x WHERE '1'='1");
    // Tempo, duration and intro are written into the statement as numbers, not bound. A tempo that
    // is no number becomes -2, also for "1 OR 1=1". A duration covers one second in milliseconds:
    // "3:25" is 3 * 60 + 25 = 205, so 205000 to 206000. Each tag gets its own numbered parameter,
    // and tags made only of blanks are dropped.
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, QString()},
        {"artist", [](auto& p) { p.Artist = QStringLiteral("x"); }, fallback("artist")},
        {"title", [](auto& p) { p.Title = QStringLiteral("x"); }, fallback("title")},
        {"hostile title", [&](auto& p) { p.Title = hostile; }, fallback("title")},
        {"artist or title", [](auto& p) { p.ArtistTitle = QStringLiteral("x"); },
         QStringLiteral("( ") + C("title", "artisttitle") + QStringLiteral(" OR ") + C("artist", "artisttitle") +
             QStringLiteral(" OR ((`artist` = '') AND (`title` = '') AND (") + C("fn", "artisttitle") + QStringLiteral(")) )")},
        {"artist, title or file name", [](auto& p) { p.ArtistTitleFilename = QStringLiteral("x"); },
         QStringLiteral("( ") + C("title", "artisttitlefilename") + QStringLiteral(" OR ") + C("artist", "artisttitlefilename") +
             QStringLiteral(" OR ") + C("fn", "artisttitlefilename") + QStringLiteral(" )")},
        {"enabled", [](auto& p) { p.Enabled = true; }, QStringLiteral("`disablesong` = 0")},
        {"album", [](auto& p) { p.Album = QStringLiteral("x"); }, C("album")},
        {"year", [](auto& p) { p.Year = QStringLiteral("x"); }, C("year")},
        {"genre", [](auto& p) { p.Genre = QStringLiteral("x"); }, C("genre")},
        {"comment", [](auto& p) { p.Comment = QStringLiteral("x"); }, C("comment")},
        {"tempo", [](auto& p) { p.BPM = QStringLiteral("128"); }, QStringLiteral("`bpm` = 128")},
        {"tempo no number", [](auto& p) { p.BPM = QStringLiteral("abc"); }, QStringLiteral("`bpm` = -2")},
        {"tempo hostile", [](auto& p) { p.BPM = QStringLiteral("1 OR 1=1"); }, QStringLiteral("`bpm` = -2")},
        {"file name", [](auto& p) { p.Filename = QStringLiteral("x"); }, C("fn", "fn")},
        {"duration m:s", [](auto& p) { p.Duration = QStringLiteral("3:25"); }, QStringLiteral("`length` BETWEEN 205000 AND 206000")},
        {"duration s", [](auto& p) { p.Duration = QStringLiteral("205"); }, QStringLiteral("`length` BETWEEN 205000 AND 206000")},
        {"duration two colons", [](auto& p) { p.Duration = QStringLiteral("1:2:3"); }, QStringLiteral("`length` BETWEEN 60000 AND 61000")},
        {"duration colon", [](auto& p) { p.Duration = QStringLiteral(":"); }, QStringLiteral("`length` BETWEEN 0 AND 1000")},
        {"intro", [](auto& p) { p.Intro = QStringLiteral("0:12"); }, QStringLiteral("`intro` BETWEEN 12000 AND 13000")},
        {"two include tags", [](auto& p) { p.TagsString = QStringLiteral("Rock\tMellow"); },
         tag("tag_include_0", true) + QStringLiteral(" AND ") + tag("tag_include_1", true)},
        {"exclude tag", [](auto& p) { p.ExcludeTagsString = QStringLiteral("Up"); }, tag("tag_exclude_0", false)},
        {"blank tags", [](auto& p) { p.TagsString = QStringLiteral(" \t "); }, QString()},
        {"title and tag", [](auto& p) {
             // Filters of different kinds are joined with AND, the names before the tags.
             p.Title = QStringLiteral("x");
             p.TagsString = QStringLiteral("Rock");
         },
         fallback("title") + QStringLiteral(" AND ") + tag("tag_include_0", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLibraryBuildQueryParams p;
        p.Init();
        p.LibraryId = 7;
        // Applied after Init, so the statement holds this one filter and nothing from the case
        // before.
        c.set(p);
        const QString expected = Head(QStringLiteral("library_7")) + (c.conditions.isEmpty() ? QString() : QStringLiteral(" AND ") + c.conditions);
        EXPECT_EQ(FDb->LibraryBuildQuery(p), expected);
    }

    // The temporary table and all libraries: library 2's name sorts first.
    TLibraryBuildQueryParams p;
    p.Init();
    p.TempTableName = QStringLiteral("folder_tracks");
    EXPECT_EQ(FDb->LibraryBuildQuery(p), Head(QStringLiteral("folder_tracks")));
    qint32 id1 = -1, id2 = -1;
    // "Zulu" is created first and "Alpha" second, so an order by id would differ from the order by
    // name that the expected text has.
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Zulu"), id1));
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Alpha"), id2));
    // TempTableName is still "folder_tracks" here: the expected text shows that -2 takes
    // precedence over it. UNION, unlike UNION ALL, drops the rows that several libraries share.
    p.LibraryId = -2;
    EXPECT_EQ(FDb->LibraryBuildQuery(p),
              Head(QStringLiteral(" (SELECT track_id, fn FROM library_%1  UNION SELECT track_id, fn FROM library_%2 ) ").arg(id2).arg(id1)));
    // A temporary table name that is no plain identifier builds nothing.
    p.LibraryId = -1;
    // A table name cannot be a bound parameter, so it has to pass as an identifier or there is no
    // statement at all. LibrarySelect then refuses the empty text.
    p.TempTableName = QStringLiteral("t; DROP TABLE tracks2");
    EXPECT_EQ(FDb->LibraryBuildQuery(p), QString());

    // Init after a tempo search forgets the tempo.
    p.BPM = QStringLiteral("120");
    // Init also clears the temporary table name set above; the statement below reads from
    // library_7 again.
    p.Init();
    EXPECT_EQ(p.LibraryId, -1);
    p.LibraryId = 7;
    p.Title = QStringLiteral("x");
    EXPECT_EQ(FDb->LibraryBuildQuery(p), Head(QStringLiteral("library_7")) + QStringLiteral(" AND ") + fallback("title"));
}

TEST_P(SearchTest, FoundTracksAndTotals)
{
    Populate();
    const bool my = MySQL();
    // The condition "accents && !my" below singles out dSQLiteAccents. Its LIKE takes % and _
    // inside the text literally, so "100%pure" and "o_brien" find nothing there, while the other
    // two dialects treat them as wildcards.
    const bool accents = GetParam() != dSQLite; // MySQL and SQLite's "like" ignore accents
    using S = std::set<int>;
    struct Case {
        const char* name;
        std::function<void(TLibraryBuildQueryParams&)> set;
        S expected;
    };
    // The duration cases sit on the borders: BETWEEN includes both ends, so track 2 with 206000
    // belongs to "3:25", while track 12 with 204999 just misses it. "1:2:3" covers 60000 to 61000
    // and so finds tracks 5 and 6. For the two tags, track 2 is left out because Rockabilly is not
    // Rock.
    const std::vector<Case> cases = {
        {"title bound once, used twice", [](auto& p) { p.Title = QStringLiteral("ALPHA"); }, S{1}},
        {"title through the file name", [](auto& p) { p.Title = QStringLiteral("upper case"); }, S{5}},
        {"no cache row: not by title", [](auto& p) { p.Title = QStringLiteral("nocache"); }, S{}},
        {"no cache row: by file name", [](auto& p) { p.Filename = QStringLiteral("NoCache"); }, S{4}},
        {"no cache row: by artist, title or file name", [](auto& p) { p.ArtistTitleFilename = QStringLiteral("nocache"); }, S{4}},
        {"artist or title", [](auto& p) { p.ArtistTitle = QStringLiteral("band"); }, S{1}},
        {"duration 3:25", [](auto& p) { p.Duration = QStringLiteral("3:25"); }, S{1, 2}},
        {"duration 205", [](auto& p) { p.Duration = QStringLiteral("205"); }, S{1, 2}},
        {"duration 1:2:3", [](auto& p) { p.Duration = QStringLiteral("1:2:3"); }, S{5, 6}},
        {"tempo abc", [](auto& p) { p.BPM = QStringLiteral("abc"); }, S{}},
        {"tempo 120", [](auto& p) { p.BPM = QStringLiteral("120"); }, S{1}},
        {"intro 0:12", [](auto& p) { p.Intro = QStringLiteral("0:12"); }, S{1}},
        {"two include tags, whole items", [](auto& p) { p.TagsString = QStringLiteral("Rock\tMellow"); }, S{1, 3}},
        // SQLite's LIKE ignores ASCII case; on MariaDB the TAB-framed tag list keeps the
        // column's utf8mb4_unicode_ci collation (CHAR(9) does not make it binary there), so
        // "rock" matches "Rock" on both.
        {"tag letter case", [](auto& p) { p.TagsString = QStringLiteral("Rock"); }, S{1, 3, 4, 8}},
        {"exclude tag", [](auto& p) {
             // Tracks 2 and 3 contain the letter but carry Mellow. An empty tag list is still a
             // value, so tracks 5 to 10 pass NOT LIKE; track 9 has only accented letters in its
             // title and drops out where accents count.
             p.Title = QStringLiteral("e");
             p.ExcludeTagsString = QStringLiteral("Mellow");
         },
         // Track 12 has no additional information: its NULL tag list matches no tag test.
         accents ? S{5, 6, 7, 8, 9, 10} : S{5, 6, 7, 8, 10}},
        {"accents", [](auto& p) { p.Title = QStringLiteral("resume"); }, accents ? S{9, 10} : S{10}},
        {"accented text", [](auto& p) { p.Artist = QStringLiteral("zoé"); }, S{3}},
        {"enabled only", [](auto& p) {
             // "/M/" occurs in every path, so the result shows the flag alone: track 7 is
             // disabled, and track 12 has no flag that could equal 0.
             p.Enabled = true;
             p.Filename = QStringLiteral("/M/");
         },
         S{1, 2, 3, 4, 5, 6, 8, 9, 10, 11}},
        {"hostile text matches literally", [](auto& p) { p.Title = QStringLiteral("o'brien -- ; :title"); }, S{6}},
        {"percent is a wildcard", [](auto& p) { p.Title = QStringLiteral("100%pure"); }, accents && !my ? S{} : S{7}},
        {"underscore is a wildcard", [](auto& p) { p.Title = QStringLiteral("o_brien"); }, accents && !my ? S{} : S{6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLibraryBuildQueryParams p;
        p.Init();
        c.set(p);
        qint64 total = -1;
        EXPECT_EQ(Search(p, &total), c.expected);
        // The expected total is worked out from the fixture: for "3:25" it is 205500 + 205000 =
        // 410500. A search without matches must report 0, not the -1 set before.
        qint64 sum = 0;
        for (const TFixtureTrack& t : kTracks)
            if (c.expected.count(t.No))
                sum += Len2(t);
        EXPECT_EQ(total, sum);
    }

    // All fields empty: every track of the library, the total of their playable lengths.
    TLibraryBuildQueryParams p;
    p.Init();
    qint64 total = -1;
    // Tracks without a cache row or additional information are listed too; they add 0 to the
    // total, which comes to 1216500.
    EXPECT_EQ(Search(p, &total).size(), std::size(kTracks));
    qint64 sum = 0;
    for (const TFixtureTrack& t : kTracks)
        sum += Len2(t);
    EXPECT_EQ(total, sum);

    // All libraries: the union of both tables, each track once.
    p.LibraryId = -2;
    p.Title = QStringLiteral("a");
    // Tracks 1, 2 and 3 match by title, and track 5 through its file name because its title and
    // artist are empty. Artists such as "Plain" do not count in a title search.
    EXPECT_EQ(Search(p), (S{1, 2, 3, 5}));
    // Init after a tempo search: no tempo condition left.
    p.Init();
    // Init also put LibraryId back to -1, so Search uses "Main" again.
    p.BPM = QStringLiteral("120");
    EXPECT_EQ(Search(p), S{1});
    p.Init();
    p.Title = QStringLiteral("beta");
    EXPECT_EQ(Search(p), S{2});
    EXPECT_TRUE(FMessages.Errors().isEmpty()) << FMessages.Errors().join(QLatin1Char('|')).toStdString();

    // An empty statement: false, the total untouched.
    QList<TLibraryTrack> list{TLibraryTrack{1, QStringLiteral("x")}};
    total = 77;
    EXPECT_FALSE(FDb->LibrarySelect(QString(), list, p, total));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(total, 77);
}

TEST_P(SearchTest, RejectedStatements)
{
    Populate();
    // A temporary table lost by a reconnect: reported, false, empty list, total 0.
    ASSERT_TRUE(FDb->LibraryCreateTempTable(QStringLiteral("folder_tracks")));
    // The ids are the database's own, so the one of track 1 is looked up backwards in the map.
    ASSERT_TRUE(FDb->LibraryTempTableInsert(QStringLiteral("folder_tracks"), {TLibraryTrack{FIds.key(1), QStringLiteral("a")}}));
    TLibraryBuildQueryParams p;
    p.Init();
    p.TempTableName = QStringLiteral("folder_tracks");
    EXPECT_EQ(Search(p), std::set<int>{1});
    // Temporary tables belong to their connection, so the new one no longer knows folder_tracks,
    // while the libraries are still there.
    FDb->Reconnect();
    FMessages.Clear();
    const QString sql = FDb->LibraryBuildQuery(p);
    QList<TLibraryTrack> list;
    qint64 total = -1;
    EXPECT_FALSE(FDb->LibrarySelect(sql, list, p, total));
    EXPECT_TRUE(list.isEmpty());
    // A statement the database rejects sets the total to 0; an empty statement leaves it alone.
    EXPECT_EQ(total, 0);
    EXPECT_EQ(FMessages.Errors().size(), 1);

    // All libraries with no library at all: the database rejects the statement.
    ASSERT_TRUE(FDb->LibraryDelete(FMain));
    ASSERT_TRUE(FDb->LibraryDelete(FOther));
    // The union now has no member. The temporary table name is still set, but -2 goes before it.
    p.LibraryId = -2;
    FMessages.Clear();
    total = -1;
    EXPECT_FALSE(FDb->LibrarySelect(FDb->LibraryBuildQuery(p), list, p, total));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(total, 0);
    EXPECT_EQ(FMessages.Errors().size(), 1);
}

// The generated names become part of the test names, so they must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dialects, SearchTest, ::testing::Values(dSQLite, dSQLiteAccents, dMySQL),
                         [](const ::testing::TestParamInfo<TDialect>& info) {
                             switch (info.param) {
                             case dSQLite:
                                 return std::string("SQLite");
                             case dSQLiteAccents:
                                 return std::string("SQLiteIgnoreAccents");
                             case dMySQL:
                                 break;
                             }
                             return std::string("MariaDB");
                         });

TEST(ParseMinutesSeconds, Table)
{
    struct Case {
        const char* text;
        qint32 seconds;
    };
    // The text is split at the first colon, and a part that is no number counts as 0. So "1:2:3"
    // is one minute plus the unreadable "2:3", which gives 60 and not 62, and "x:30" gives 30.
    // Without a colon the whole text is seconds.
    for (const Case& c : {Case{"3:25", 205}, Case{"205", 205}, Case{"1:2:3", 60}, Case{":", 0}, Case{"", 0}, Case{"abc", 0},
                          Case{"2:", 120}, Case{":30", 30}, Case{"x:30", 30}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TdmSQLite::ParseMinutesSeconds(QString::fromLatin1(c.text)), c.seconds);
    }
}

} // namespace
