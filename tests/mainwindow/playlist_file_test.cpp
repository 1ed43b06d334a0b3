// The File menu on the shown playlist tab: new, open, save, save as, the recent playlists and
// exit, on real list files in the test's folder; boxes and pickers answered by the scripted
// service.
#include "playlist_cmd_fixture.h"

#include "HvButton.h"
#include "com_settings.h"
#include "dm_player.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using windowtest::PlaylistCmdTest;

class PlaylistFileTest : public PlaylistCmdTest {
protected:
    // A list file of the tones named.
    QString List(const QString& AName, const QStringList& ATones) {
        QString text = QStringLiteral("#EXTM3U\n");
        for (const QString& t : ATones) text += Tone(t) + QLatin1Char('\n');
        const QString fn = path(AName);
        EXPECT_TRUE(testutil::writeFile(fn, text.toUtf8()));
        return fn;
    }
    int FileDialogs() const { return int(Service.fileRequests().size()); }
};

// With a web page or a cart wall shown, every command that needs a shown playlist does nothing
// and says nothing.
TEST_F(PlaylistFileTest, OtherTabTypesTakeNoCommand) {
    StartWithTabs({0, 1, 2});
    const QString fn = List(QStringLiteral("a.m3u8"), {QStringLiteral("a.wav")});
    form->AddRecentPlaylist(fn);
    for (int shown : {1, 2}) {
        SCOPED_TRACE(shown);
        Show(shown);
        Service.clearRecords();
        Service.answerFiles(QStringList{fn});
        form->aNewExecute();
        form->aOpenExecute();
        EXPECT_FALSE(form->SaveCurrentPlaylist());
        EXPECT_FALSE(form->SaveCurrentPlaylistAs());
        form->h9Click(form->Action("h1"));
        EXPECT_TRUE(Service.messages().empty());
        EXPECT_EQ(FileDialogs(), 0);
        EXPECT_TRUE(Tab(shown)->FileName.isEmpty());
    }
    Service.answerFiles(std::nullopt); // the queued answer was never taken
    EXPECT_EQ(Frame(0)->Playlist()->Count(), 0);
}

// New: Cancel keeps everything; No clears; Yes on an unbound tab goes through Save as, whose
// cancel keeps the list; a failed write stops New with the list intact; a written one clears
// the list and unbinds the tab.
TEST_F(PlaylistFileTest, NewAsksToSaveFirst) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    const QStringList rows{Tone(QStringLiteral("a.wav")), Tone(QStringLiteral("b.wav"))};
    struct Row {
        const char* name;
        int answer;
        std::optional<QStringList> saveAs; // the Save as answer when the tab is unbound
        bool cleared;
        const char* written; // the file that must exist afterwards, or nullptr
    } table[] = {
        {"cancel", ui::IDCANCEL, std::nullopt, false, nullptr},
        {"yes, save as cancelled", ui::IDYES, std::nullopt, false, nullptr},
        {"yes, write fails", ui::IDYES, QStringList{path(QStringLiteral("missing/x.m3u8"))}, false, nullptr},
        {"yes, written", ui::IDYES, QStringList{path(QStringLiteral("saved.m3u8"))}, true, "saved.m3u8"},
        {"no", ui::IDNO, std::nullopt, true, nullptr},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        Fill(f, rows);
        Tab(0)->FileName.clear();
        Service.clearRecords();
        Service.answerMessage(r.answer);
        if (r.answer == ui::IDYES) Service.answerFiles(r.saveAs);
        form->aNewExecute();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, com_settings::LangStrings[1]);
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Corvanta"));
        EXPECT_EQ(Service.messages()[0].flags, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
        EXPECT_EQ(FileDialogs(), r.answer == ui::IDYES ? 1 : 0);
        EXPECT_EQ(f->Playlist()->Count(), r.cleared ? 0 : 2);
        if (r.cleared) {
            EXPECT_TRUE(Tab(0)->FileName.isEmpty());
        }
        if (r.written) {
            EXPECT_TRUE(exists(QLatin1String(r.written)));
            EXPECT_TRUE(exists(QLatin1String(r.written) + QStringLiteral(".state")));
        }
    }
    // A bound tab names its file in the question and is saved without a dialog.
    Fill(f, rows);
    Tab(0)->FileName = path(QStringLiteral("bound.m3u8"));
    Service.clearRecords();
    Service.answerMessage(ui::IDYES);
    form->aNewExecute();
    EXPECT_EQ(Service.messages()[0].text, com_settings::LangStrings[1] + QStringLiteral(" (%1)").arg(path(QStringLiteral("bound.m3u8"))));
    EXPECT_EQ(FileDialogs(), 0);
    EXPECT_TRUE(exists(QStringLiteral("bound.m3u8")));
    EXPECT_EQ(f->Playlist()->Count(), 0);
}

// Open: the list replaces the rows, the recent list keeps one entry per file in its place and
// at most nine (the menu follows), the folder is remembered; binding follows the player
// option; a file that cannot be read leaves the rows and shows the box.
TEST_F(PlaylistFileTest, OpenAndTheRecentList) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    com_settings::PlayerIni()->OpenPlaylistChangeTabFilename = false;
    QStringList lists;
    for (int i = 0; i < 10; ++i)
        lists << List(QStringLiteral("l%1.m3u8").arg(i), {QStringLiteral("t%1.wav").arg(i), QStringLiteral("u.wav")});
    auto open = [&](const QString& AFile) {
        Service.clearRecords();
        Service.answerFiles(QStringList{AFile});
        form->aOpenExecute();
    };
    open(lists[0]);
    EXPECT_EQ(Entries(f), (QStringList{Tone(QStringLiteral("t0.wav")), Tone(QStringLiteral("u.wav"))}));
    EXPECT_EQ(Service.fileRequests()[0].filter, QStringLiteral("M3U Playlist|*.m3u;*.m3u8"));
    EXPECT_TRUE(Tab(0)->FileName.isEmpty());
    EXPECT_EQ(form->Profile()->PlaylistSaveDir, QFileInfo(lists[0]).absolutePath());
    open(lists[1]);
    EXPECT_EQ(Service.fileRequests()[0].folder, QFileInfo(lists[0]).absolutePath());
    open(lists[0]);
    EXPECT_EQ(form->Profile()->PlaylistHistory, (QStringList{lists[1], lists[0]}));
    // Letter case does not make a new entry.
    form->AddRecentPlaylist(lists[1].toUpper());
    EXPECT_EQ(form->Profile()->PlaylistHistory.size(), 2);
    for (int i = 2; i < 10; ++i) open(lists[i]);
    const QStringList& h = form->Profile()->PlaylistHistory;
    ASSERT_EQ(h.size(), 9);
    EXPECT_EQ(h.first(), lists[9]);
    EXPECT_FALSE(h.contains(lists[0]));
    for (int i = 1; i <= 9; ++i) {
        QAction* a = form->Action(QStringLiteral("h%1").arg(i).toLatin1().constData());
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isVisible());
        EXPECT_EQ(a->text(), QStringLiteral("%1. %2").arg(i).arg(h.at(i - 1)));
    }
    // Unbound: Save asks for a name.
    Service.clearRecords();
    EXPECT_FALSE(form->SaveCurrentPlaylist());
    EXPECT_EQ(FileDialogs(), 1);

    // Bound with the option on.
    com_settings::PlayerIni()->OpenPlaylistChangeTabFilename = true;
    open(lists[3]);
    EXPECT_EQ(Tab(0)->FileName, lists[3]);
    EXPECT_EQ(h.at(6), lists[3]); // stayed in its place

    // Unreadable files: the box, the rows and the binding as they were.
    const QString binary = path(QStringLiteral("binary.m3u"));
    ASSERT_TRUE(testutil::writeFile(binary, QByteArray("\x00\x01\xff\xfe\x00garbage\x00", 13)));
    for (const QString& bad : {binary, path(QStringLiteral("missing.m3u8"))}) {
        SCOPED_TRACE(bad.toStdString());
        const QStringList before = Entries(f);
        open(bad);
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Failed to load playlist."));
        EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(Service.messages()[0].flags & ui::MB_ICONMASK, ui::MB_ICONERROR);
        EXPECT_EQ(Entries(f), before);
        EXPECT_EQ(Tab(0)->FileName, lists[3]);
        EXPECT_EQ(h.first(), lists[9]);
    }
    // A cancelled dialog changes nothing.
    const QStringList before = Entries(f);
    Service.clearRecords();
    Service.answerFiles(std::nullopt);
    form->aOpenExecute();
    EXPECT_EQ(Entries(f), before);
}

// The recent items load into the shown tab and bind it (also when the file is gone: the box,
// the new name kept); the list order and the folder stay.
TEST_F(PlaylistFileTest, RecentItemsLoadAndBind) {
    StartWithTabs({0, 0});
    const QString a = List(QStringLiteral("a.m3u8"), {QStringLiteral("a.wav")});
    const QString gone = path(QStringLiteral("gone.m3u8"));
    const QString damaged = path(QStringLiteral("damaged.m3u8"));
    ASSERT_TRUE(testutil::writeFile(damaged, QByteArray("#EXTM3U\n\0\xff\xfe\x01#EXTINF:x,\n\xc3\x28", 18)));
    const QString folder = QFileInfo(Tone(QStringLiteral("f.wav"))).absolutePath();
    for (const QString& fn : {a, gone, damaged, folder}) form->AddRecentPlaylist(fn);
    form->Profile()->PlaylistSaveDir = QStringLiteral("/elsewhere");
    Show(1);
    form->Action("h4")->trigger();
    EXPECT_EQ(Entries(Frame(1)), QStringList{Tone(QStringLiteral("a.wav"))});
    EXPECT_EQ(Tab(1)->FileName, a);
    EXPECT_EQ(Frame(0)->Playlist()->Count(), 0);
    // Entries that cannot be read (damaged, missing): the box, and the tab stays bound to the
    // file it was (a Save would otherwise write the shown list over the unreadable one).
    for (const char* item : {"h2", "h3"}) {
        SCOPED_TRACE(item);
        Service.clearRecords();
        form->Action(item)->trigger();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Failed to load playlist."));
        EXPECT_EQ(Tab(1)->FileName, a);
        EXPECT_EQ(Entries(Frame(1)), QStringList{Tone(QStringLiteral("a.wav"))});
    }
    EXPECT_EQ(form->Profile()->PlaylistHistory, (QStringList{folder, damaged, gone, a}));
    EXPECT_EQ(form->Profile()->PlaylistSaveDir, QStringLiteral("/elsewhere"));
    // A folder gives its tracks; it is no file to save to.
    form->Action("h1")->trigger();
    EXPECT_EQ(Entries(Frame(1)).size(), 2);
    EXPECT_EQ(Tab(1)->FileName, a);
    // The item replaces the shown list: without the playback or the editing right, the
    // refusal and nothing else.
    form->Action("h4")->trigger();
    form->Profile()->PlaylistHistory[0] = List(QStringLiteral("b.m3u8"), {QStringLiteral("b.wav")});
    Tab(1)->FileName.clear();
    for (cv_uac_types::TUACPerms missing : {cv_uac_types::TUACPerms(ucPlayback), cv_uac_types::TUACPerms(ucEditPlaylist)}) {
        Deny(missing);
        Service.clearRecords();
        form->Action("h1")->trigger();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, QStringLiteral("You do not have permission to perform this action."));
        EXPECT_TRUE(Tab(1)->FileName.isEmpty());
        EXPECT_EQ(Entries(Frame(1)), QStringList{Tone(QStringLiteral("a.wav"))});
    }
}

// Save as starts in the bound file's folder with its name, else in the remembered folder; it
// binds the tab, writes the list with its state companion and remembers the folder, without
// touching the recent list. Save writes the bound file.
TEST_F(PlaylistFileTest, SaveAndSaveAs) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    Fill(f, {Tone(QStringLiteral("a.wav"))});
    form->Profile()->PlaylistSaveDir = path(QStringLiteral("lists"));
    QDir().mkpath(path(QStringLiteral("lists")));
    Service.answerFiles(QStringList{path(QStringLiteral("lists/one.m3u8"))});
    EXPECT_TRUE(form->SaveCurrentPlaylistAs());
    ui::FileDialogRequest r = Service.fileRequests().back();
    EXPECT_EQ(r.mode, ui::FileDialogRequest::Save);
    EXPECT_EQ(r.folder, path(QStringLiteral("lists")));
    EXPECT_TRUE(r.fileName.isEmpty());
    EXPECT_EQ(r.defaultExt, QStringLiteral("m3u8"));
    EXPECT_EQ(r.filter, QStringLiteral("M3U Playlist (UTF-8)|*.m3u8|M3U Playlist|*.m3u"));
    EXPECT_EQ(Tab(0)->FileName, path(QStringLiteral("lists/one.m3u8")));
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("- one.m3u8"))) << form->windowTitle().toStdString();
    EXPECT_TRUE(exists(QStringLiteral("lists/one.m3u8.state")));
    EXPECT_TRUE(form->Profile()->PlaylistHistory.isEmpty());

    Service.answerFiles(std::nullopt);
    EXPECT_FALSE(form->SaveCurrentPlaylistAs());
    r = Service.fileRequests().back();
    EXPECT_EQ(r.folder, path(QStringLiteral("lists")));
    EXPECT_EQ(r.fileName, QStringLiteral("one.m3u8"));
    EXPECT_EQ(Tab(0)->FileName, path(QStringLiteral("lists/one.m3u8")));

    // A write that fails (a folder that is not there) binds nothing: the tab and the window's
    // title keep the file they had, and its error is logged.
    const QString title = form->windowTitle();
    reports.clear();
    Service.answerFiles(QStringList{path(QStringLiteral("gone/two.m3u8"))});
    EXPECT_FALSE(form->SaveCurrentPlaylistAs());
    EXPECT_EQ(Tab(0)->FileName, path(QStringLiteral("lists/one.m3u8")));
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_FALSE(exists(QStringLiteral("gone/two.m3u8")));
    EXPECT_EQ(reports.filter(QStringLiteral("Error saving playlist")).size(), 1) << reports.join('\n').toStdString();

    Fill(f, {Tone(QStringLiteral("a.wav")), Tone(QStringLiteral("b.wav"))});
    const size_t dialogs = Service.fileRequests().size();
    form->findChild<THvSpeedButton*>(QStringLiteral("tbSave"))->click();
    EXPECT_EQ(Service.fileRequests().size(), dialogs);
    TPlaylist check;
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    EXPECT_EQ(check.InsertTracks(path(QStringLiteral("lists/one.m3u8")), params), 2);
}

// The commands' keys reach them through the menu, and Exit needs its right.
TEST_F(PlaylistFileTest, KeysAndExit) {
    StartWithTabs({0});
    Fill(Frame(0), {Tone(QStringLiteral("a.wav"))});
    ASSERT_TRUE(Activate());
    Service.answerMessage(ui::IDCANCEL);
    QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Service.messages().size(), 1u);
    Service.answerFiles(std::nullopt);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Service.fileRequests().size(), 1u);

    Deny(ucClose);
    Service.clearRecords();
    form->Action("N20")->trigger();
    EXPECT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(dm_player::CloseReason(), 2);
}

} // namespace
