// The start-up routines in this process: the start-up delay's arguments, the command line's
// start-up action over a recording window, and the two settings phases on a real SQLite
// library and tagged files.
#include "Tagger.h"
#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_init.h"
#include "cv_report.h"
#include "db_sqlite.h"
#include "funcs_bass.h"
#include "headless_frame.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

namespace {

// The settings unit on a data folder of its own, and the event log's lines.
class StartupTest : public ::testing::Test {
protected:
    // The data folder is a folder of its own: the shared library database lies beside it.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        com_settings::SetProgramDir(path(QString()));
    }
    void init() {
        com_settings::UnitInit();
        com_settings::SetUserDir(path(QString()));
        cv_report::SetReportHandler([this](const QString& T, TReportType, const QString&, const TPlaylistEntry*, qint32) {
            m_reports << T;
        });
    }
    void TearDown() override {
        cv_report::SetReportHandler({});
        cv_init::SetSleeper({});
        cv_report::StartupLogDone();
        cv_report::ResetStartupLog();
        com_settings::UnitFinal();
    }
    QString path(const QString& name) const { return m_dir.filePath(QStringLiteral("data/") + name); }
    QString startupLog() const { return QString::fromUtf8(testutil::readFile(path(QStringLiteral("startuplog.txt")))); }

    QTemporaryDir m_dir;
    QStringList m_reports;
};

} // namespace

// "--delay=" anywhere: the first one wins; a positive number waits that many seconds and is
// logged, anything else waits nothing and logs nothing.
TEST_F(StartupTest, DelayArguments) {
    init();
    std::vector<int> slept;
    cv_init::SetSleeper([&](int ms) { slept.push_back(ms); });
    struct Case {
        QStringList args;
        int waitMs; // 0 = none
    } cases[] = {
        {{"corvanta", "list", "x.m3u8", "--delay=5"}, 5000},
        {{"corvanta", "--delay=-3"}, 0},
        {{"corvanta", "--delay="}, 0},
        {{"corvanta", "--delay=x"}, 0},
        {{"corvanta", "--delay=99999999999"}, 0},
        {{"corvanta", "--delay=2", "--delay=7"}, 2000},
        {{"corvanta", "--delay=x", "--delay=7"}, 0},
        {{"corvanta", "--DELAY=4", "delay=4"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        slept.clear();
        cv_report::ResetStartupLog();
        cv_report::StartupLog(QStringLiteral("Starting up"));
        cv_init::ApplyStartupDelay(c.args);
        if (c.waitMs) {
            EXPECT_EQ(slept, std::vector<int>{c.waitMs});
            EXPECT_TRUE(startupLog().contains(QStringLiteral("] Startup Delay %1 sec").arg(c.waitMs / 1000)))
                << startupLog().toStdString();
        } else {
            EXPECT_TRUE(slept.empty());
            EXPECT_FALSE(startupLog().contains(QStringLiteral("Startup Delay"))) << startupLog().toStdString();
        }
    }
}

namespace {

// The window's side of the command line, recorded.
struct RecordingWindow : cv_init::ICommandLineWindow {
    explicit RecordingWindow(IPlaylistFrame* AFrame) : Frame(AFrame) {}
    IPlaylistFrame* PlayingFrame() override { return Frame; }
    qint32 CurrentPlaylistIdx() override { return 0; }
    IPlaylistFrame* PlaylistFrame(qint32 AIdx) override { return AIdx == 0 ? Frame : nullptr; }
    void StartPlayback(IPlaylistFrame* AFrame, qint32 AIndex) override {
        Played.push_back(AIndex);
        EXPECT_EQ(AFrame, Frame);
    }
    void LoadProfile(const QString& AFileName) override { Profiles << AFileName; }
    void UpdateStatusInfo() override { ++StatusUpdates; }

    IPlaylistFrame* Frame;
    std::vector<qint32> Played;
    QStringList Profiles;
    int StatusUpdates = 0;
};

} // namespace

// The start-up action of arguments 1 and 2, word by word.
TEST_F(StartupTest, CommandLineActions) {
    init();
    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", path("a.wav"), "synth", "1", "sine", "440"}));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", path("b.wav"), "synth", "1", "sine", "880"}));
    ASSERT_TRUE(testutil::writeFile(path("x.m3u8"), "#EXTM3U\na.wav\nb.wav\n"));
    TProfile profile;
    profile.PlaylistTabs()->Add();
    com_settings::SetCurrentProfile(&profile);
    const QString profiles = com_settings::DataFolder() + QStringLiteral("Profile/");
    struct Case {
        QString cmd, arg;
        qint32 count;              // items in the list afterwards
        std::vector<qint32> played; // StartPlayback indexes
        QStringList loaded;        // profile files
        bool ok;
        QString report;            // an event-log line
    } cases[] = {
        {"FILE", path("a.wav"), 0, {}, {}, true, ""},
        {"", "", 0, {}, {}, true, ""},
        {"profile", "Evening", 0, {}, {profiles + "Evening.prf"}, true, ""},
        {"profile", "Evening.PRF", 0, {}, {profiles + "Evening.PRF"}, true, ""},
        {"profile", "../x", 0, {}, {}, true, "Invalid profile name: ../x"},
        {"profile", "a/b", 0, {}, {}, true, "Invalid profile name: a/b"},
        {"profile", "a\\b", 0, {}, {}, true, "Invalid profile name: a\\b"},
        {"list", path("x.m3u8"), 2, {0}, {}, true, ""},
        {"list", path("missing.m3u8"), 0, {}, {}, false, ""},
        {"file", path("a.wav"), 1, {0}, {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.cmd + QLatin1Char(' ') + c.arg).toStdString());
        TPlaylist list;
        THeadlessPlaylistFrame frame(&list);
        RecordingWindow w(&frame);
        m_reports.clear();
        profile.PlaylistTabs()->GetItem(0)->FileName.clear();
        EXPECT_EQ(cv_init::ProcessCommandLine(w, c.cmd, c.arg), c.ok);
        EXPECT_EQ(list.Count(), c.count);
        EXPECT_EQ(w.Played, c.played);
        EXPECT_EQ(w.Profiles, c.loaded);
        if (c.report.isEmpty()) {
            EXPECT_TRUE(m_reports.isEmpty()) << m_reports.join('\n').toStdString();
        } else {
            EXPECT_TRUE(m_reports.contains(c.report)) << m_reports.join('\n').toStdString();
        }
        if (c.cmd == QLatin1String("list")) {
            EXPECT_EQ(profile.PlaylistTabs()->GetItem(0)->FileName, c.arg);
            EXPECT_EQ(w.StatusUpdates, 1);
        }
    }
    // "file" appends to what the playing list holds and plays the new last item.
    TPlaylist list;
    THeadlessPlaylistFrame frame(&list);
    ASSERT_EQ(frame.LoadFromPlaylist(path("x.m3u8"), false), 2);
    RecordingWindow w(&frame);
    EXPECT_TRUE(cv_init::ProcessCommandLine(w, QStringLiteral("file"), path("a.wav")));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(w.Played, std::vector<qint32>{2});
    com_settings::SetCurrentProfile(nullptr);
}

// Phases 3 and up change nothing; phase 1 configures the tag loader (here: tags disabled, so
// artist and title come from the file name) and opens no database; phase 2 opens the SQLite
// library, whose tag cache then answers a probed duration without the file.
TEST_F(StartupTest, SettingsPhases) {
    ASSERT_TRUE(testutil::writeFile(path("system.ini"), "object SystemIni: TSystemIni\r\n  DisableTags = True\r\nend\r\n"));
    init();
    ASSERT_TRUE(com_settings::SystemIni()->DisableTags);
    Tagger::FreeTagLoader();
    const QString db = m_dir.filePath(QStringLiteral("tracks.db"));
    for (const int phase : {3, 255}) {
        EXPECT_TRUE(cv_init::ApplySettingsPhase(quint8(phase), true));
        EXPECT_THROW(Tagger::GetTagLoader(), std::runtime_error);
        EXPECT_FALSE(QFileInfo::exists(db));
    }
    EXPECT_TRUE(cv_init::ApplySettingsPhase(1, true));
    EXPECT_NO_THROW(Tagger::GetTagLoader());
    EXPECT_FALSE(QFileInfo::exists(db));
    EXPECT_EQ(dmSQLite, nullptr);

    const QString tagged = path("Dawn Choir - Morning Song.mp3");
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"),
                                  {"-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=1", "-metadata", "artist=Tag Artist", "-metadata",
                                   "title=Tag Title", "-metadata", "album=Tag Album", "-metadata", "genre=Rock", tagged}));
    TTagLibTagger t;
    ASSERT_TRUE(t.ReadFromFile(tagged));
    EXPECT_EQ(t.FArtist, QStringLiteral("Dawn Choir"));
    EXPECT_EQ(t.FTitle, QStringLiteral("Morning Song"));
    EXPECT_TRUE(t.FAlbum.isEmpty());
    EXPECT_TRUE(t.FGenre.isEmpty());

    EXPECT_TRUE(cv_init::ApplySettingsPhase(2, true));
    EXPECT_TRUE(QFileInfo::exists(db));
    EXPECT_NE(dmSQLite, nullptr);
    // Probed once, then answered from the cache: the file now holds no audio at all (its
    // time kept, so the cache counts it unchanged).
    const QString wav = path("one.wav");
    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", wav, "synth", "1.5", "sine", "440"}));
    const qint64 probed = funcs_bass::GetTrackDuration(wav, -1);
    EXPECT_NEAR(probed, 1500, 30);
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime mtime = f.fileTime(QFileDevice::FileModificationTime);
    f.resize(0);
    f.setFileTime(mtime, QFileDevice::FileModificationTime);
    f.close();
    EXPECT_EQ(funcs_bass::GetTrackDuration(wav, -1), probed);
    db_sqlite::UninstallSettingsSeams();
    EXPECT_EQ(funcs_bass::GetTrackDuration(wav, -1), 0); // the file itself holds nothing
    Tagger::FreeTagLoader();
}
