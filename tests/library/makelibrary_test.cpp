// The library update job: its argument parsing, a job over a folder tree and an M3U list on
// the embedded SQLite library with the real track-information manager, the sources that
// must leave the library alone, the skip rules of the measurements, the program-closing flag
// and termination.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "TagEdit.h"
#include "Tagger.h"
#include "com_settings_datafolder.h"
#include "db_sqlite.h"
#include "funcs_bass.h"
#include "library_fixtures.h"
#include "m3u_playlist.h"
#include "mainthread.h"
#include "job_hooks.h"
#include "service_hooks.h"
#include "test_util.h"
#include "thrd_BaseUpdate.h"

namespace {

struct ArgsCase {
    const char* args;
    const char* library;
    QStringList sources;
    TMakeLibraryParams expect;
};

TMakeLibraryParams P(std::function<void(TMakeLibraryParams&)> f)
{
    TMakeLibraryParams p;
    f(p);
    return p;
}

} // namespace

TEST(MakeLibraryArgs, Table)
{
    const TMakeLibraryParams none;
    const std::vector<ArgsCase> cases = {
        {"Lib|/music", "Lib", {"/music"}, none},
        {"<normalize:-9;skip|silence:skip|bpm>Lib|/a|/b.m3u", "Lib", {"/a", "/b.m3u"}, P([](auto& p) {
             p.Valid = p.Normalize = p.NormalizeSkip = p.Silence = p.SilenceSkip = p.Bpm = true;
             p.NormalizeTarget = -9;
         })},
        {"<bpm:skip>L|/a", "L", {"/a"}, P([](auto& p) { p.Valid = p.Bpm = true; })},
        {"<bpm;skip>L|/a", "L", {"/a"}, P([](auto& p) { p.Valid = p.Bpm = p.BpmSkip = true; })},
        {"<normalize:abc>L|/a", "L", {"/a"}, P([](auto& p) { p.Valid = p.Normalize = true; })},
        {"<normalize:inf;skip>L|/a", "L", {"/a"}, P([](auto& p) { p.Valid = p.Normalize = p.NormalizeSkip = true; })},
        {"<MIXPOINT:-20>L|/a", "L", {"/a"}, P([](auto& p) {
             p.Valid = p.Mixpoint = true;
             p.MixpointThreshold = -20;
         })},
        {"<mixstart:-6.5;skip|normalize:>L|/a", "L", {"/a"}, P([](auto& p) {
             p.Valid = p.MixStart = p.MixStartSkip = true;
             p.MixStartThreshold = -6.5;
         })},
        {"<normalize:-9 L|/a", "normalize:-9 L", {"/a"}, none},
        {"  \"My Lib\" | \"/a b\" ", "My Lib", {"/a b"}, none},
        {"<>it's; --x|'/q'|", "it's; --x", {"/q", ""}, P([](auto& p) { p.Valid = true; })},
        {"<", "<", {}, none},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.args);
        QString args = QString::fromUtf8(c.args);
        TMakeLibraryParams p;
        thrd_BaseUpdate::ParseMakeLibraryOptions(args, p);
        QString library;
        QStringList sources;
        thrd_BaseUpdate::SplitMakeLibraryTargets(args, library, sources);
        EXPECT_EQ(library, QString::fromUtf8(c.library));
        EXPECT_EQ(sources, c.sources);
        const TMakeLibraryParams& e = c.expect;
        EXPECT_EQ(p.Valid, e.Valid);
        EXPECT_EQ(p.Normalize, e.Normalize);
        EXPECT_DOUBLE_EQ(p.NormalizeTarget, e.NormalizeTarget);
        EXPECT_EQ(p.NormalizeSkip, e.NormalizeSkip);
        EXPECT_EQ(p.Silence, e.Silence);
        EXPECT_EQ(p.SilenceSkip, e.SilenceSkip);
        EXPECT_EQ(p.Mixpoint, e.Mixpoint);
        EXPECT_DOUBLE_EQ(p.MixpointThreshold, e.MixpointThreshold);
        EXPECT_EQ(p.MixpointSkip, e.MixpointSkip);
        EXPECT_EQ(p.Bpm, e.Bpm);
        EXPECT_EQ(p.BpmSkip, e.BpmSkip);
        EXPECT_EQ(p.MixStart, e.MixStart);
        EXPECT_DOUBLE_EQ(p.MixStartThreshold, e.MixStartThreshold);
        EXPECT_EQ(p.MixStartSkip, e.MixStartSkip);
        EXPECT_EQ(thrd_BaseUpdate::GetMakeLibraryTarget(QStringLiteral("makelibrary ") + QString::fromUtf8(c.args)),
                  QString::fromUtf8(c.library));
    }
}

// The numbers of the options read the same under any locale: the C form first ("-9.500" is
// -9.5 also where the point groups digits), then the locale's own form ("-9,5" where the
// comma is the decimal sign); a group separator never makes a fraction a thousand times larger.
TEST(MakeLibraryArgs, NumbersReadAlikeUnderAnyLocale)
{
    const QByteArrayList locales = {"de_DE.UTF-8", "tr_TR.UTF-8", "fr_FR.UTF-8", "C"};
    if (!locales.contains(qgetenv("LC_ALL"))) {
        for (const QByteArray& l : locales)
            testutil::rerunWithEnv("LC_ALL", l.constData());
        return;
    }
    const QLocale system = QLocale::system();
    ASSERT_EQ(system.name(), qgetenv("LC_ALL") == "C" ? QStringLiteral("C")
                                                       : QString::fromLatin1(qgetenv("LC_ALL")).section(QLatin1Char('.'), 0, 0));
    const bool comma = system.decimalPoint() == QStringLiteral(",");
    struct Case {
        QString text;
        double value; // kNone: not a number, the option's default
    };
    constexpr double kNone = 1e300;
    std::vector<Case> cases = {
        {QStringLiteral("-9.500"), -9.5}, {QStringLiteral("-9.5"), -9.5},   {QStringLiteral(" -12 "), -12},
        {QStringLiteral("-6.25"), -6.25}, {QStringLiteral("1e1"), 10},      {QStringLiteral("abc"), kNone},
        {QStringLiteral("nan"), kNone},
    };
    if (comma) {
        cases.push_back({QStringLiteral("-9,5"), -9.5});
        cases.push_back({QStringLiteral("-1,000"), -1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        for (const char* option : {"normalize", "mixpoint", "mixstart"}) {
            QString args = QStringLiteral("<%1:%2>L|/a").arg(QLatin1String(option), c.text);
            TMakeLibraryParams p;
            p.NormalizeTarget = p.MixpointThreshold = p.MixStartThreshold = 0;
            thrd_BaseUpdate::ParseMakeLibraryOptions(args, p);
            const double got = QLatin1String(option) == QLatin1String("normalize") ? p.NormalizeTarget
                               : QLatin1String(option) == QLatin1String("mixpoint") ? p.MixpointThreshold
                                                                                      : p.MixStartThreshold;
            const double expected = c.value != kNone ? c.value : QLatin1String(option) == QLatin1String("normalize") ? -9.0 : -14.0;
            EXPECT_DOUBLE_EQ(got, expected) << option;
        }
    }
}

namespace {

class MakeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        com_settings::SetUserDir(FDir.path() + QLatin1Char('/'));
        TdmSQLite::ResetConnectionDefinitions();
        Tagger::InitTagLoader();
        db_sqlite::InstallSettingsSeams();
        db_sqlite::InstallDurationCallbacks();
        TDatabaseParams p;
        p.DBPath = FDir.filePath("tracks.db");
        p.UsrDir = FDir.path();
        TagEdit::InitDatabase(aiSQLite, p);
        ASSERT_NE(dmSQLite, nullptr);
        ASSERT_TRUE(dmSQLite->PingResult());
        // Every write of additional information is counted by a trigger.
        ASSERT_TRUE(dmSQLite->RunInTransaction([](db_backend::TDbConnection& q) {
            q.exec("CREATE TABLE writes (n INTEGER)");
            q.exec("INSERT INTO writes VALUES (0)");
            q.exec("CREATE TRIGGER w1 AFTER UPDATE OF dateadded ON tracks2 BEGIN UPDATE writes SET n = n + 1; END");
        }));
        cv_report::SetReportHandler([this](const QString& T, TReportType, const QString&, const TPlaylistEntry*, qint32) {
            std::lock_guard lock(FLock);
            FReports << T;
            FReportsOnMain << platform::isMainThread();
        });
        scheduler_hooks::SetRunningEventHandlers(
            [this](const QString& n) {
                std::lock_guard lock(FLock);
                FEvents << QStringLiteral("add ") + n;
                return 41;
            },
            [this](qint32 id) {
                std::lock_guard lock(FLock);
                FEvents << QStringLiteral("remove %1").arg(id);
            });
    }
    void TearDown() override
    {
        program_closing::SetClosing(false);
        scheduler_hooks::SetRunningEventHandlers(nullptr, nullptr);
        cv_report::SetReportHandler(nullptr);
        db_sqlite::InstallDurationCallbacks();
        db_sqlite::UninstallDurationCallbacks();
        db_sqlite::UninstallSettingsSeams();
        Tagger::FreeTagLoader();
        TdmSQLite::ResetConnectionDefinitions();
    }

    QString Path(const QString& rel) const { return FDir.filePath(rel); }
    // A copy of a fixture at `rel` below the temporary folder.
    QString Put(const QString& kind, const QString& rel)
    {
        const QString to = Path(rel);
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_TRUE(QFile::copy(libfix::copyOf(kind), to));
        return to;
    }
    qint32 Library(const QString& name)
    {
        qint32 id = dmSQLite->LibraryGetIdByName(name);
        if (id < 0) {
            EXPECT_TRUE(dmSQLite->LibraryCreate(name, id));
        }
        return id;
    }
    // Puts an existing file into the library as an earlier run would have.
    void Seed(const QString& name, const QString& fn)
    {
        TPlaylistEntry e;
        TagEdit::ReadTrackInfo(fn, e, TagEdit::rfAddInfo);
        ASSERT_GE(e.TrackId, 0);
        ASSERT_TRUE(dmSQLite->LibraryAddTrack(Library(name), e.TrackId, fn));
    }
    QStringList Files(const QString& name)
    {
        QList<TLibraryTrack> l;
        EXPECT_TRUE(dmSQLite->LibrarySelect(Library(name), l));
        QStringList out;
        for (const auto& t : l)
            out << QDir(FDir.path()).relativeFilePath(t.FN);
        out.sort();
        return out;
    }
    int Writes()
    {
        int n = -1;
        dmSQLite->RunInTransaction([&](db_backend::TDbConnection& q) { n = int(q.query("SELECT n FROM writes").Rows[0][0].asInt64()); });
        return n;
    }
    QStringList Reports()
    {
        std::lock_guard lock(FLock);
        return FReports;
    }
    // Runs a job to its end (its completion report included) through StartMakeLibrary.
    void RunJob(const QString& args)
    {
        const qsizetype before = Reports().size();
        thrd_BaseUpdate::StartMakeLibrary(args);
        ASSERT_TRUE(platform::waitServingMainThread(
            [&] { return thrd_BaseUpdate::RunningJobs() == 0 && Reports().size() > before && Reports().last().endsWith("complete."); },
            120000));
    }
    // Runs a job through StartMakeLibrary to its end, whatever its end says; the reports it gave.
    QStringList RunJobToEnd(const QString& args)
    {
        const qsizetype before = Reports().size();
        const auto ended = [this] {
            std::lock_guard lock(FLock);
            return FEvents.count(QStringLiteral("remove 41"));
        };
        const qsizetype endedBefore = ended();
        thrd_BaseUpdate::StartMakeLibrary(args);
        EXPECT_TRUE(platform::waitServingMainThread(
            [&] { return thrd_BaseUpdate::RunningJobs() == 0 && ended() > endedBefore; }, 120000));
        return Reports().mid(before);
    }
    // Runs one statement on the module's own connection (its pragmas hold for that connection).
    void Pragma(const QString& statement)
    {
        ASSERT_TRUE(dmSQLite->RunInTransaction([&](db_backend::TDbConnection& q) { q.query(statement); }));
    }
    // Runs an owned job to its end and serves its completion on the main thread.
    void RunOwned(TBaseUpdateThrd& job)
    {
        job.Start();
        ASSERT_TRUE(job.WaitFor(120000));
        platform::serveMainThreadCalls();
    }

    QTemporaryDir FDir{QDir::tempPath() + "/makelib-XXXXXX"};
    std::mutex FLock;
    QStringList FReports;
    QList<bool> FReportsOnMain;
    QStringList FEvents;
};

} // namespace

// A folder tree (with a link back up the tree) and an M3U list: the library then holds
// exactly the playable files met; a track that was not met is removed; the additional
// information is written only when something changed.
TEST_F(MakeLibraryTest, FolderTreeAndList)
{
    Put("mp3", "music/a.mp3");
    const QString b = Put("wav", "music/sub/b.wav");
    Put("wav", "music/sub/deeper/c.flac.txt");
    ASSERT_TRUE(testutil::writeFile(Path("music/sub/film.mkv"), "not included without IncludeVideo"));
    ASSERT_EQ(::symlink(Path("music").toUtf8().constData(), Path("music/sub/loop").toUtf8().constData()), 0);
    const QString x = Put("mp3", "other/x.mp3");
    libfix::tool("id3v2", {"--TBPM", "128,4", x});
    ASSERT_TRUE(testutil::writeFile(Path("lists/l.m3u"), "#EXTM3U\n../other/x.mp3\n../other/missing.mp3\nnotes.txt\n"));
    const QString gone = Put("wav", "old/gone.wav");
    Seed("Lib", gone);
    Seed("Lib", b);
    QFile::remove(gone);

    RunJob(QStringLiteral("Lib|%1|%2").arg(Path("music"), Path("lists/l.m3u")));
    EXPECT_EQ(Files("Lib"), (QStringList{"music/a.mp3", "music/sub/b.wav", "other/x.mp3"}));
    EXPECT_EQ(FEvents, (QStringList{"add makelibrary Lib|" + Path("music") + "|" + Path("lists/l.m3u"), "remove 41"}));
    const QStringList reports = Reports();
    EXPECT_EQ(reports.count("makelibrary \"Lib\" complete."), 1) << reports.join('\n').toStdString();
    EXPECT_TRUE(FReportsOnMain.last());

    TPlaylistEntry e;
    TagEdit::ReadTrackInfo(x, e, TagEdit::rfAddInfo);
    EXPECT_EQ(e.BPM, "128");
    EXPECT_FALSE(e.DateAdded.isEmpty());
    const int writes = Writes();
    EXPECT_GE(writes, 3);

    // Nothing changed: a second run writes nothing.
    RunJob(QStringLiteral("Lib|%1|%2").arg(Path("music"), Path("lists/l.m3u")));
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(Files("Lib"), (QStringList{"music/a.mp3", "music/sub/b.wav", "other/x.mp3"}));
}

// Sources after which nothing may be removed: a single file, a folder that does not exist
// (an unmounted share), a list that cannot be read. The walk of the other sources goes on.
TEST_F(MakeLibraryTest, SourcesThatRemoveNothing)
{
    const QString keep = Put("wav", "elsewhere/keep.wav");
    const QString a = Put("mp3", "music/a.mp3");
    const QString big = Path("big.m3u");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(m3u_playlist::MaxPlaylistSize + 1));
    }
    struct Case {
        QString sources;
        QString report; // empty: none
    };
    const QString name = QStringLiteral("it's; --x");
    const std::vector<Case> cases = {
        {a, {}},
        {Path("music") + "|" + Path("nas/music"),
         "makelibrary: unable to read folder (folder not found) folder: \"" + Path("nas/music") + "\""},
        {Path("missing.m3u") + "|" + Path("music"),
         "makelibrary: unable to read playlist (file not found) playlist: \"" + Path("missing.m3u") + "\""},
        {big + "|" + Path("music"), "makelibrary: unable to read playlist (playlist too large) playlist: \"" + big + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources.toStdString());
        Seed(name, keep);
        const qsizetype before = Reports().size();
        RunJob("\"" + name + "\"|" + c.sources);
        EXPECT_EQ(Files(name), (QStringList{"elsewhere/keep.wav", "music/a.mp3"}));
        const QStringList r = Reports().mid(before);
        if (c.report.isEmpty())
            EXPECT_EQ(r, QStringList{"makelibrary \"it's; --x\" complete."});
        else
            EXPECT_EQ(r, (QStringList{c.report, "makelibrary \"it's; --x\" complete."}));
    }
    // The name is stored as given, and the folder alone then does remove the unmet track.
    RunJob("\"" + name + "\"|" + Path("music"));
    EXPECT_EQ(Files(name), QStringList{"music/a.mp3"});
}

// The closing flag stops the job before its next file; a job terminated while a file is
// handled writes nothing for that file and removes nothing.
TEST_F(MakeLibraryTest, ClosingAndTermination)
{
    const QString keep = Put("wav", "elsewhere/keep.wav");
    Put("mp3", "music/1.mp3");
    Put("mp3", "music/2.mp3");
    Put("mp3", "music/3.mp3");
    Seed("Lib", keep);

    program_closing::SetClosing(true);
    RunJob("Lib|" + Path("music"));
    EXPECT_EQ(Files("Lib"), QStringList{"elsewhere/keep.wav"});
    program_closing::SetClosing(false);

    // The job is terminated while it handles 2.mp3 (when its length is measured).
    const int writes = Writes();
    TMakeLibraryParams params;
    params.Valid = params.Silence = true;
    TBaseUpdateThrd job("Lib", {Path("music")}, params);
    funcs_bass::SetDurationCallbacks(nullptr, [&](const QString& fn, qint64&, qint64) {
        if (fn.endsWith("2.mp3"))
            job.Terminate();
    });
    RunOwned(job);
    EXPECT_EQ(Files("Lib"), (QStringList{"elsewhere/keep.wav", "music/1.mp3"}));
    EXPECT_EQ(Writes(), writes + 1); // 1.mp3 only
    TPlaylistEntry e;
    TagEdit::ReadTrackInfo(Path("music/2.mp3"), e, TagEdit::rfAddInfo);
    EXPECT_EQ(e.CueIn, -1);
    EXPECT_TRUE(e.DateAdded.isEmpty());
}

// WaitForUpdates gives up after about a second while a job still runs.
TEST_F(MakeLibraryTest, WaitForUpdatesIsBounded)
{
    Put("mp3", "music/1.mp3");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inside{false};
    funcs_bass::SetDurationCallbacks(nullptr, [&](const QString&, qint64&, qint64) {
        inside = true;
        released.wait();
    });
    TBaseUpdateThrd job("Lib", {Path("music")}, {});
    job.Start();
    ASSERT_TRUE(platform::waitServingMainThread([&] { return inside.load(); }, 60000));
    program_closing::SetClosing(true);
    const auto t0 = std::chrono::steady_clock::now();
    thrd_BaseUpdate::WaitForLibraryUpdates();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(thrd_BaseUpdate::RunningJobs(), 1);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
    release.set_value();
    ASSERT_TRUE(job.WaitFor(60000));
    platform::serveMainThreadCalls();
    EXPECT_EQ(thrd_BaseUpdate::RunningJobs(), 0);
    EXPECT_EQ(Files("Lib"), QStringList{}); // closing came before its library insert
}

// Silence skip: a track with CueIn 0 and CueOut 185000 is not scanned again, one with both
// unset is; normalize skip measures only a Level of 0.
TEST_F(MakeLibraryTest, SkipRules)
{
    const QString f = Path("pad.wav");
    libfix::tool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", f, "synth", "3", "sine", "440", "pad", "1", "1"});
    TMakeLibraryParams params;
    params.Valid = params.Silence = params.SilenceSkip = true;
    TBaseUpdateThrd job("Lib", {}, params);
    TPlaylistEntry set;
    set.Filename = f;
    set.CueIn = 0;
    set.CueOut = 185000;
    EXPECT_FALSE(job.Analyse(set));
    EXPECT_EQ(set.CueOut, 185000);
    TPlaylistEntry unset;
    unset.Filename = f;
    EXPECT_TRUE(job.Analyse(unset));
    EXPECT_NEAR(unset.CueIn, 1000, 30);
    EXPECT_NEAR(unset.CueOut, 4000, 30);
    // Normalize skip: only tracks whose Level is 0 are measured.
    TMakeLibraryParams norm;
    norm.Valid = norm.Normalize = norm.NormalizeSkip = true;
    TBaseUpdateThrd normJob("Lib", {}, norm);
    TPlaylistEntry stored;
    stored.Filename = f;
    stored.Level = 2.5;
    EXPECT_FALSE(normJob.Analyse(stored));
    EXPECT_EQ(stored.Level, 2.5);
    TPlaylistEntry zero;
    zero.Filename = f;
    EXPECT_TRUE(normJob.Analyse(zero));
    EXPECT_NE(zero.Level, 0.0);
    // An undecodable file changes nothing.
    TPlaylistEntry bad;
    bad.Filename = Path("bad.wav");
    ASSERT_TRUE(testutil::writeFile(bad.Filename, "RIFF garbage"));
    EXPECT_FALSE(job.Analyse(bad));
    EXPECT_EQ(bad.CueIn, -1);
}

// A job writes back only what it measured: a cue point written to the same file while the job
// works on it stays.
TEST_F(MakeLibraryTest, MeasuredValuesDoNotOverwriteWhatWasWrittenMeanwhile)
{
    const QString f = Put("mp3", "music/a.mp3");
    TMakeLibraryParams params;
    params.Valid = params.Normalize = true;
    params.NormalizeTarget = -9;
    TBaseUpdateThrd job("Lib", {Path("music")}, params);
    funcs_bass::SetDurationCallbacks(nullptr, [&](const QString& fn, qint64&, qint64) {
        if (fn == f) {
            TPlaylistEntry e;
            TagEdit::ReadTrackInfo(f, e, TagEdit::rfAddInfoOnly);
            e.CueIn = 777;
            TagEdit::WriteTrackInfo(f, e, TagEdit::wfAddInfoOnly);
        }
    });
    RunOwned(job);
    TPlaylistEntry e;
    TagEdit::ReadTrackInfo(f, e, TagEdit::rfAddInfo);
    EXPECT_EQ(e.CueIn, 777);
    EXPECT_NE(e.Level, 0);
    EXPECT_FALSE(e.DateAdded.isEmpty());
}

// A library update whose writes the database does not take (a database at its size cap, a
// read-only database) says so in the event log with the database's reason, never
// "complete", and removes no track it did not meet; a library that cannot be made says the
// same. Once the database takes writes again the next update adds every file and is complete.
TEST_F(MakeLibraryTest, AnUpdateTheDatabaseDoesNotTakeIsNotComplete)
{
    const QString keep = Put("wav", "elsewhere/keep.wav");
    // Long names: the rows of 20 files cannot all fit in the pages the database has.
    QStringList music;
    for (int i = 0; i < 20; ++i)
        music << QStringLiteral("music/t%1-%2.mp3").arg(i).arg(QString(150, u'n'));
    music.sort();
    for (const QString& m : std::as_const(music))
        Put("mp3", m);
    struct Case {
        const char* what;
        QString on, off;
        QString reason;
    };
    qint64 pages = 0;
    ASSERT_TRUE(dmSQLite->RunInTransaction(
        [&](db_backend::TDbConnection& q) { pages = q.query("PRAGMA page_count").Rows[0][0].asInt64(); }));
    ASSERT_GT(pages, 0);
    const Case cases[] = {
        {"at its size cap", QStringLiteral("PRAGMA max_page_count = %1").arg(pages), "PRAGMA max_page_count = 1073741823",
         "database or disk is full (13)"},
        {"read-only", "PRAGMA query_only = 1", "PRAGMA query_only = 0", "attempt to write a readonly database (8)"},
    };
    const QString job = "Lib|" + Path("music");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seed("Lib", keep);
        Pragma(c.on);
        const QStringList reports = RunJobToEnd(job);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_TRUE(reports.filter("complete").isEmpty()) << reports.join('\n').toStdString();
        EXPECT_TRUE(reports.last().startsWith("makelibrary \"Lib\" failed: ")) << reports.join('\n').toStdString();
        EXPECT_TRUE(reports.last().endsWith("could not be stored in the library database (" + c.reason + ")"))
            << reports.last().toStdString();
        EXPECT_TRUE(reports.first().startsWith("makelibrary error: \"" + Path("music/t"))) << reports.first().toStdString();
        {
            std::lock_guard lock(FLock);
            EXPECT_FALSE(FReportsOnMain.contains(false)) << "the event log takes lines on the main thread only";
        }
        // A library that cannot be made is no complete update either.
        if (QString(c.what) == "read-only")
            EXPECT_EQ(RunJobToEnd("New|" + Path("music")),
                      (QStringList{"makelibrary: unable to open library \"New\"",
                                   "makelibrary \"New\" failed: unable to open library (" + c.reason + ")"}));
        Pragma(c.off);
        EXPECT_TRUE(Files("Lib").contains("elsewhere/keep.wav")) << Files("Lib").join(' ').toStdString();

        RunJob(job);
        EXPECT_EQ(Reports().last(), "makelibrary \"Lib\" complete.");
        EXPECT_EQ(Files("Lib"), music);
    }
}
