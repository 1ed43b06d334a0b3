// The track editor launcher with the stand-in editor (a real program that records its
// arguments and exits with the code it is given): the changed-files list, the message to the
// window it names, the start failure, and the row menu's "Cuemark..." on files and on a
// track-list source.
#include "frames_fixture.h"
#include "outside_programs_fixture.h"

#include "TrackList.h"
#include "TrackListBase.h"
#include "com_settings_datafolder.h"
#include "dm_player.h"
#include "mainwindowhandle.h"
#include "test_util.h"
#include "thrd_CuemarkLauncher.h"

#include <QAction>
#include <QFile>

using namespace frametest;
using namespace outsidetest;

namespace {

class TrackEditor : public FrameTest {
protected:
    TrackEditor() {
        com_settings::SystemIni()->CuemarkPath = testutil::builtPath(CV_FAKE_TRACK_EDITOR);
        com_settings::SetCurrentProfileFN(Outside.DataDir() + QStringLiteral("/Profile/My profile.cvp"));
    }
    ~TrackEditor() override {
        EXPECT_TRUE(WaitUntil([] { return thrd_CuemarkLauncher::RunningLaunches() == 0; }));
        (void)thrd_CuemarkLauncher::TakeUpdatedFiles();
        dm_player::SetMainWindowBusId(0);
        com_settings::SetCurrentProfileFN(QString());
    }
    static void ExitWith(int ACode) { qputenv("CV_FAKE_EXIT", QByteArray::number(ACode)); }
    bool WaitForRuns(int ACount) {
        return WaitUntil([&] { return Outside.Runs().size() >= ACount && thrd_CuemarkLauncher::RunningLaunches() == 0; });
    }
    TOutsidePrograms Outside;
};

// Exit code 1 with a window records the file and tells the window; window 0 or another code
// records nothing; the arguments are the file (blanks kept), the profile and the window.
TEST_F(TrackEditor, ChangedFilesReachTheWindowThatWasNamed) {
    TRecordingWindow main({platform::msg::WM_TRACK_EDITOR_DONE});
    const QString a = QStringLiteral("/music/a song.mp3"), b = QStringLiteral("/music/b.mp3");
    ExitWith(1);
    thrd_CuemarkLauncher::LaunchCuemark(a, main.Id());
    thrd_CuemarkLauncher::LaunchCuemark(b, main.Id());
    ASSERT_TRUE(WaitForRuns(2));
    ASSERT_TRUE(WaitUntil([&] { return main.Count(platform::msg::WM_TRACK_EDITOR_DONE) == 2; }));
    QStringList files = thrd_CuemarkLauncher::TakeUpdatedFiles();
    files.sort();
    EXPECT_EQ(files, (QStringList{a, b}));
    EXPECT_TRUE(thrd_CuemarkLauncher::TakeUpdatedFiles().isEmpty()) << "one take empties the list";
    const QString profile = QStringLiteral("--profile=") + com_settings::CurrentProfileFileName();
    for (const QStringList& run : Outside.Runs()) {
        ASSERT_EQ(run.size(), 3);
        EXPECT_TRUE(run[0] == a || run[0] == b) << run[0].toStdString();
        EXPECT_EQ(run[1], profile);
        EXPECT_EQ(run[2], QStringLiteral("--handle=%1").arg(main.Id()));
    }

    struct Case {
        int exit;
        bool window;
    } cases[] = {{1, false}, {0, true}, {2, true}};
    int runs = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exit " << c.exit << (c.window ? " with" : " without") << " a window");
        ExitWith(c.exit);
        thrd_CuemarkLauncher::LaunchCuemark(a, c.window ? main.Id() : 0);
        ASSERT_TRUE(WaitForRuns(++runs));
        EXPECT_EQ(Outside.Runs().last().last(), QStringLiteral("--handle=%1").arg(c.window ? main.Id() : 0));
        QCoreApplication::processEvents();
        EXPECT_TRUE(thrd_CuemarkLauncher::TakeUpdatedFiles().isEmpty());
    }
    EXPECT_EQ(main.Count(platform::msg::WM_TRACK_EDITOR_DONE), 2);
    EXPECT_TRUE(Service.messages().empty());
}

// A program that cannot start: the error number of the start in the box, nothing recorded.
TEST_F(TrackEditor, AProgramThatCannotStartShowsItsErrorNumber) {
    const QString notExecutable = Outside.Path(QStringLiteral("plain.txt"));
    ASSERT_TRUE(testutil::writeFile(notExecutable, "text"));
    struct Case {
        QString program;
        int code;
    } cases[] = {{Outside.Path(QStringLiteral("missing/Cuemark")), 2}, {notExecutable, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        Service.clearRecords();
        com_settings::SystemIni()->CuemarkPath = c.program;
        thrd_CuemarkLauncher::LaunchCuemark(QStringLiteral("/music/a.mp3"), 77);
        ASSERT_TRUE(WaitUntil([&] { return !Service.messages().empty(); }));
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to start Cuemark. Error code: %1").arg(c.code));
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONERROR);
        EXPECT_EQ(thrd_CuemarkLauncher::RunningLaunches(), 0);
        EXPECT_TRUE(thrd_CuemarkLauncher::TakeUpdatedFiles().isEmpty());
    }
    // The setting left empty: the program folder's "Cuemark".
    com_settings::SystemIni()->CuemarkPath.clear();
    EXPECT_EQ(dm_player::CuemarkPath(), com_settings::ProgramDir() + QStringLiteral("Cuemark"));
}

// "Cuemark..." (also the double-click command "edit") opens the first selected row's file for
// the main window; a track-list source opens the track it will play next; without the right
// nothing starts.
TEST_F(TrackEditor, RowMenuOpensTheResolvedFileForTheMainWindow) {
    // A player with a real track list over a folder of three files, in order.
    const QString folder = Outside.Path(QStringLiteral("rock"));
    for (const char* n : {"r1.mp3", "r2.mp3", "r3.mp3"}) ASSERT_TRUE(testutil::writeFile(folder + QLatin1Char('/') + QLatin1String(n), "x"));
    TrackListBase::TLStopState = 0;
    TTrackList tracks;
    FreeOfflinePlayer(Mix, Renderer, Player);
    CreateOfflinePlayer(Mix, Renderer, Player, Profile, com_settings::PlayerIni(), &tracks);
    Frame->Init(Player.get());
    TRecordingWindow main({platform::msg::WM_TRACK_EDITOR_DONE});
    dm_player::SetMainWindowBusId(main.Id());

    Add(QStringLiteral("/music/first track.mp3"));
    Add(folder + QStringLiteral("*0"));
    Frame->ClearSelection();
    Frame->SelectIndex(0, true);
    Frame->MenuAction(QStringLiteral("Cuemark1"))->trigger();
    ASSERT_TRUE(WaitForRuns(1));
    EXPECT_EQ(Outside.Runs()[0][0], QStringLiteral("/music/first track.mp3"));
    EXPECT_EQ(Outside.Runs()[0][2], QStringLiteral("--handle=%1").arg(main.Id()));

    Frame->ClearSelection();
    Frame->SelectIndex(1, true);
    fr_playlist::Commands().EditSelected(Frame.get());
    ASSERT_TRUE(WaitForRuns(2));
    const QString next = Outside.Runs()[1][0];
    EXPECT_EQ(next, folder + QStringLiteral("/r1.mp3"));
    EXPECT_EQ(tracks.PeekNextTrack(folder + QStringLiteral("*0")), next) << "asked without taking it";

    UAC::Users()->Items(0)->Permissions &= ~TUACPerms(ucEditPlaylist);
    Frame->Cuemark1Click();
    EXPECT_EQ(thrd_CuemarkLauncher::RunningLaunches(), 0);
    EXPECT_EQ(Service.messages().size(), 1u) << "the refusal";
    // The stand-in player goes before the track list it reads.
    Frame->hide();
    Player->Stop(0);
    FreeOfflinePlayer(Mix, Renderer, Player);
    CreateOfflinePlayer(Mix, Renderer, Player, Profile, com_settings::PlayerIni());
    Frame->Init(Player.get());
}

} // namespace
