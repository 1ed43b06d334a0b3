// The player program with track-list rows: a track of the named folder plays, the track-list
// state is written at shutdown, the next start goes on from the remembered track, and random
// rows keep the station's artist separation against the tracks the player has played.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "program_folder.h"
#include "no_sound_card.h"
#include "test_util.h"

TEST(PlayerProgram, TrackListRowPlaysItsFolderAndKeepsItsPlaceAcrossRuns) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("music"))));
    ASSERT_TRUE(prog.tone(QStringLiteral("music/Track 1.wav"), 440, 2));
    ASSERT_TRUE(prog.tone(QStringLiteral("music/Track 2.wav"), 660, 2));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("player.ini")),
                                    "object PlayerIni: TPlayerIni\r\n  PlaybackDebugLog = True\r\nend\r\n"));
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, ("#EXTM3U\n" + prog.path(QStringLiteral("music")) + "*0\n").toUtf8()));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.folder());
    ASSERT_FALSE(env.isEmpty());
    const QString debugLog = prog.path(QStringLiteral("Log/playbackdebuglog.txt"));

    // Runs the list until the track has started, then stops the program as a station would.
    auto run = [&](const QString& track) {
        QFile::remove(debugLog);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(prog.exe(), {QStringLiteral("list"), list});
        EXPECT_TRUE(p.waitForStarted(30000));
        const QString started = QStringLiteral("DoStartPlayback (") + prog.path(QStringLiteral("music/")) + track + u')';
        bool seen = false;
        for (int i = 0; i < 1200 && !seen; ++i) {
            QThread::msleep(100);
            seen = QString::fromUtf8(testutil::readFile(debugLog)).contains(started);
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        return seen;
    };
    EXPECT_TRUE(run(QStringLiteral("Track 1.wav"))) << prog.startupLog().toStdString();
    const QString cache = QString::fromUtf8(testutil::readFile(prog.path(QStringLiteral("Temp/TrackList_v2.cache"))));
    EXPECT_TRUE(cache.contains(QStringLiteral("music*0"))) << cache.toStdString();
    EXPECT_TRUE(cache.contains(QStringLiteral("Track 2.wav"))) << cache.toStdString();
    EXPECT_TRUE(run(QStringLiteral("Track 2.wav"))) << "the next start goes on from the saved state";
}

// Nine tracks by one artist and one by another: with artist separation on, the second random
// row cannot pick the first row's artist again, which it only knows from the played history.
TEST(PlayerProgram, RandomTrackListRowsKeepArtistSeparation) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("music"))));
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(prog.tone(QStringLiteral("music/Alpha - Song %1.wav").arg(i), 400 + 20 * i, 3));
    ASSERT_TRUE(prog.tone(QStringLiteral("music/Beta - Song.wav"), 900, 3));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("player.ini")),
                                    "object PlayerIni: TPlayerIni\r\n  PlaybackDebugLog = True\r\n"
                                    "  DoNotRepeatArtist = True\r\n  DoNotRepeatArtistTime = 60\r\nend\r\n"));
    const QString row = prog.path(QStringLiteral("music")) + "*1\n";
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, ("#EXTM3U\n" + row + row).toUtf8()));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.folder());
    ASSERT_FALSE(env.isEmpty());

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog.exe(), {QStringLiteral("list"), list});
    ASSERT_TRUE(p.waitForStarted(30000));
    static const QRegularExpression started(QStringLiteral("DoStartPlayback \\(.*/music/(\\w+) - "));
    QStringList artists;
    for (int i = 0; i < 1200 && artists.size() < 2; ++i) {
        QThread::msleep(100);
        artists.clear();
        const QString log = QString::fromUtf8(testutil::readFile(prog.path(QStringLiteral("Log/playbackdebuglog.txt"))));
        for (auto it = started.globalMatch(log); it.hasNext();) artists << it.next().captured(1);
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(artists.size(), 2) << prog.startupLog().toStdString();
    EXPECT_NE(artists[0].toStdString(), artists[1].toStdString());
}
