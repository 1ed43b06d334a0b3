// Track hand-over: other programs of the system (a peer program on the message bus) insert
// from a temporary list, fetch the rest of the playing playlist and step through the shown one;
// changed files reload everywhere; "Move to", "Copy to" and "Move under playing track".
#include "playlist_cmd_fixture.h"

#include "com_settings_datafolder.h"
#include "cv_init.h"
#include "dm_player.h"
#include "messagebus.h"
#include "thrd_CuemarkLauncher.h"
#include "plmain_core.h"
#include "plmain_onair.h"

#include "audio_playback_player.h"
#include "test_util.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

using windowtest::PlaylistCmdTest;

class HandOverTest : public PlaylistCmdTest {
protected:
    void TearDown() override {
        (void)thrd_CuemarkLauncher::TakeUpdatedFiles();
        if (ep) ep->close();
        ep.reset();
        dm_player::SetMainWindowBusId(0);
        PlaylistCmdTest::TearDown();
    }
    // The window's endpoint on the bus, as the program opens it.
    void OpenEndpoint() {
        ep = std::make_unique<platform::bus::Endpoint>(*form->Mailbox(), cv_init::MainWindowBusNumbers());
        QString why;
        ASSERT_TRUE(ep->openAny(&why)) << why.toStdString();
        dm_player::SetMainWindowBusId(ep->id());
    }
    // Runs the peer with the arguments while the window handles its messages; its lines.
    QStringList Peer(const QStringList& AArgs) {
        QProcess p;
        p.start(testutil::builtPath(CV_HANDOVER_PEER), AArgs);
        EXPECT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
        for (int i = 0; i < 6000 && p.state() != QProcess::NotRunning; ++i) {
            QCoreApplication::processEvents();
            p.waitForFinished(10);
        }
        EXPECT_EQ(p.state(), QProcess::NotRunning);
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString Id() const { return QString::number(ep->id()); }
    // The temporary list of the recorder with the tones named.
    void WriteTemp(const QString& AFile, const QStringList& ATones) {
        QString text = QStringLiteral("#EXTM3U\n");
        for (const QString& t : ATones) text += Tone(t) + QLatin1Char('\n');
        QDir().mkpath(QFileInfo(AFile).absolutePath());
        ASSERT_TRUE(testutil::writeFile(AFile, text.toUtf8()));
    }
    std::unique_ptr<platform::bus::Endpoint> ep;
};

// $8069 from the recorder over the bus: where the list goes by lParam, the selection after
// lParam 3, and what a wrong list kind or a missing right does.
TEST_F(HandOverTest, InsertTempPlaylistTable) {
    StartWithTabs({0});
    OpenEndpoint();
    TPlaylistFr* f = Frame(0);
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << Tone(QStringLiteral("r%1.wav").arg(i));
    const QString lb = com_settings::GetLBTempFileName();
    const QStringList three{QStringLiteral("n0.wav"), QStringLiteral("n1.wav"), QStringLiteral("n2.wav")};
    WriteTemp(lb, three);
    QStringList news;
    for (const QString& t : three) news << Tone(t);

    // lParam 3 with rows 4 and 9 selected: after row 4; row 7 added to the selection, focused.
    Fill(f, ten);
    Select(f, {4, 9});
    EXPECT_EQ(Peer({QStringLiteral("insert"), Id(), QStringLiteral("1"), QStringLiteral("3")}),
              (QStringList{QStringLiteral("ping 10000"), QStringLiteral("sent")}));
    EXPECT_EQ(Entries(f), ten.mid(0, 5) + news + ten.mid(5));
    EXPECT_EQ(f->SelectedRows(), (QList<qint32>{4, 7, 12}));
    EXPECT_EQ(f->FocusedRow(), 7);

    // lParam 2 without a current track: appended. lParam 4: exactly the list.
    Fill(f, ten);
    (void)Peer({QStringLiteral("insert"), Id(), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(Entries(f), ten + news);
    (void)Peer({QStringLiteral("insert"), Id(), QStringLiteral("1"), QStringLiteral("4")});
    EXPECT_EQ(Entries(f), news);

    // wParam 2 names no list; wParam 0 names an unreadable one: nothing changes, not even with 4.
    for (const char* w : {"2", "0"}) {
        Fill(f, ten);
        (void)Peer({QStringLiteral("insert"), Id(), QLatin1String(w), QStringLiteral("4")});
        EXPECT_EQ(Entries(f), ten) << w;
    }
    // Without the editing right: the refusal, the file stays.
    Deny(ucEditPlaylist);
    Service.clearRecords();
    (void)Peer({QStringLiteral("insert"), Id(), QStringLiteral("1"), QStringLiteral("1")});
    EXPECT_EQ(Entries(f), ten);
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(lb));
}

// $80DE from the playlist generator: the items after the current track, no state companion.
TEST_F(HandOverTest, ExportPlaylistWindow) {
    StartWithTabs({0});
    OpenEndpoint();
    TPlaylistFr* f = Frame(0);
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << Tone(QStringLiteral("r%1.wav").arg(i));
    Fill(f, ten);
    ASSERT_EQ(dm_player::MainPlayback()->GetCurrentPlaylistP(), f->Playlist());
    f->Playlist()->SetCurrentTrack(f->Playlist()->Items(3));
    EXPECT_EQ(Peer({QStringLiteral("export"), Id()}), QStringList{QStringLiteral("sent")});
    const QString out = com_settings::GetPlaylistWindowFileName();
    TPlaylist check;
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    ASSERT_EQ(check.InsertTracks(out, params), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(check.Items(i)->FN, ten.at(4 + i));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".state")));
}

// $80D4 from the track editor: the next file item past comments as the 2050-byte record, the
// only selected row afterwards, both names in the changed list; no file: $80E4.
TEST_F(HandOverTest, CuemarkStepTable) {
    StartWithTabs({0});
    OpenEndpoint();
    TPlaylistFr* f = Frame(0);
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav"));
    Fill(f, {a, QStringLiteral("Break.comment"), b, QStringLiteral("End.comment")});
    Select(f, {0});
    const QStringList got = Peer({QStringLiteral("step"), Id(), QStringLiteral("1")});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], QStringLiteral("copydata 1 2050 %1 %2").arg(Id(), b));
    EXPECT_EQ(f->SelectedRows(), QList<qint32>{2});
    EXPECT_EQ(f->FocusedRow(), 2);
    EXPECT_EQ(thrd_CuemarkLauncher::TakeUpdatedFiles(), (QStringList{a, b}));

    struct Row {
        const char* name;
        int selected; // -1 none
        const char* wParam;
    } table[] = {
        {"only comments after", 2, "1"},
        {"nothing before the first", 0, "-1"},
        {"no selection", -1, "1"},
        {"a comment itself, another step", 1, "2"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        f->ClearSelection();
        if (r.selected >= 0) Select(f, {r.selected});
        EXPECT_EQ(Peer({QStringLiteral("step"), Id(), QLatin1String(r.wParam)}), QStringList{QStringLiteral("notrack")});
    }
    // Back from b over the comment to a.
    Select(f, {2});
    EXPECT_EQ(Peer({QStringLiteral("step"), Id(), QStringLiteral("-1")}),
              QStringList{QStringLiteral("copydata 1 2050 %1 %2").arg(Id(), a)});
}

// The reply record: 1025 units, cut at 1024, zero-filled.
TEST_F(HandOverTest, ReplyRecordCutsLongNames) {
    for (const int n : {0, 5, 1024, 1025, 3000}) {
        const QString name(n, QChar(0x00E9));
        const QByteArray r = thrd_CuemarkLauncher::CuemarkReplyRecord(name);
        ASSERT_EQ(r.size(), 2050) << n;
        const int kept = std::min(n, 1024);
        EXPECT_EQ(quint8(r[kept * 2 - (kept ? 2 : 0)]), kept ? 0xE9 : 0) << n;
        EXPECT_EQ(r.mid(kept * 2), QByteArray(2050 - kept * 2, '\0')) << n;
    }
}

// Changed files reload in every playlist, ignoring letter case.
TEST_F(HandOverTest, ChangedFilesReloadEverywhere) {
    StartWithTabs({0, 0});
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav"));
    Fill(Frame(0), {a, b, a});
    Fill(Frame(1), {b, a});
    for (int t : {0, 1})
        for (int i = 0; i < Frame(t)->Playlist()->Count(); ++i) Frame(t)->Playlist()->Items(i)->InfoLoaded = true;
    Frame(1)->Playlist()->Items(1)->T.Filename = a.toUpper();
    thrd_CuemarkLauncher::AddUpdatedFile(a);
    form->Mailbox()->send(platform::msg::WM_TRACK_EDITOR_DONE);
    EXPECT_FALSE(Frame(0)->Playlist()->Items(0)->InfoLoaded);
    EXPECT_FALSE(Frame(0)->Playlist()->Items(2)->InfoLoaded);
    EXPECT_FALSE(Frame(1)->Playlist()->Items(1)->InfoLoaded);
    EXPECT_TRUE(thrd_CuemarkLauncher::TakeUpdatedFiles().isEmpty());
}

// The track editor started from the row menu and from the event log ends with code 1 for two
// files: the launcher tells the window over the bus, which reloads every row of those files
// and leaves the others.
TEST_F(HandOverTest, TrackEditorChangesReloadTheirRows) {
    StartWithTabs({0});
    OpenEndpoint();
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("editor.log"));
    qputenv("CV_FAKE_LOG", QFile::encodeName(log));
    qputenv("CV_FAKE_EXIT", "1");
    com_settings::SystemIni()->CuemarkPath = testutil::builtPath(CV_FAKE_TRACK_EDITOR);
    TPlaylistFr* f = Frame(0);
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav")), c = Tone(QStringLiteral("c.wav"));
    Fill(f, {a, b, a, c});
    TPlaylist* list = f->Playlist();
    for (int i = 0; i < list->Count(); ++i) {
        list->Items(i)->InfoLoaded = true;
        list->Items(i)->T.Title = QStringLiteral("stale");
    }
    Select(f, {0});
    f->MenuAction(QStringLiteral("Cuemark1"))->trigger();
    form->OnAir()->LaunchCuemark(b);
    auto reloaded = [list](int ARow) { return list->Items(ARow)->T.Title != QLatin1String("stale"); };
    for (int i = 0; i < 20000 && !(reloaded(0) && reloaded(1) && reloaded(2)); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.advance(10); // the reload's results come back on the window's timers
        QThread::msleep(1);
    }
    EXPECT_TRUE(reloaded(0) && reloaded(1) && reloaded(2));
    EXPECT_FALSE(reloaded(3));
    EXPECT_TRUE(thrd_CuemarkLauncher::TakeUpdatedFiles().isEmpty()) << "the window took them";
    const QStringList lines = QString::fromUtf8(testutil::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    for (const QString& l : lines) EXPECT_TRUE(l.endsWith(QStringLiteral("\"--handle=%1\"]").arg(ep->id()))) << l.toStdString();
    qunsetenv("CV_FAKE_LOG");
    qunsetenv("CV_FAKE_EXIT");
}

// "Copy to" and "Move to" between playlist tabs through the frame's submenus, which list only
// the other playlist tabs; "Move under playing track".
TEST_F(HandOverTest, MoveAndCopyBetweenTabs) {
    StartWithTabs({0, 1, 0, 2});
    Show(2);
    Show(0);
    TPlaylistFr* src = Frame(0);
    TPlaylistFr* dst = Frame(2);
    QStringList rows;
    for (int i = 0; i < 5; ++i) rows << Tone(QStringLiteral("m%1.wav").arg(i));
    Fill(src, rows);
    Fill(dst, {});
    QAction* copyTo = src->MenuAction(QStringLiteral("Copyto1"));
    ASSERT_TRUE(copyTo && copyTo->menu());
    ASSERT_EQ(copyTo->menu()->actions().size(), 1);
    EXPECT_EQ(copyTo->menu()->actions()[0]->text(), QStringLiteral("T2"));

    Select(src, {1, 2, 4});
    copyTo->menu()->actions()[0]->trigger();
    EXPECT_EQ(Entries(dst), (QStringList{rows[1], rows[2], rows[4]}));
    EXPECT_EQ(Entries(src), rows);
    EXPECT_NE(dst->Playlist()->Items(0)->ItemId, src->Playlist()->Items(1)->ItemId);

    Select(src, {1, 2, 4});
    src->MenuAction(QStringLiteral("Moveto1"))->menu()->actions()[0]->trigger();
    EXPECT_EQ(Entries(dst).size(), 6);
    EXPECT_EQ(Entries(src), (QStringList{rows[0], rows[3]}));
    src->Undo();
    EXPECT_EQ(Entries(src), rows);

    // Move under the playing track: none with the playing track itself; from another tab
    // right after it.
    TPlaylist* playing = dm_player::MainPlayback()->GetCurrentPlaylistP();
    ASSERT_EQ(playing, src->Playlist());
    playing->SetCurrentTrack(playing->Items(1));
    Select(src, {1});
    form->OnMoveUnderPlayingClick();
    EXPECT_EQ(Entries(src), rows);
    Select(src, {4});
    form->OnMoveUnderPlayingClick();
    EXPECT_EQ(Entries(src), (QStringList{rows[0], rows[1], rows[4], rows[2], rows[3]}));
    Show(2);
    Select(dst, {0});
    const QString moved = Entries(dst).at(0);
    form->OnMoveUnderPlayingClick();
    EXPECT_EQ(Entries(src).at(2), moved);
    EXPECT_EQ(Entries(dst).size(), 5);
}

} // namespace
