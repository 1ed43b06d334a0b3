// The playlist frame's row menu: the entries' state for the focused row and the player,
// ratings and file types written into real WAV files through the tag editor, renaming, the
// file's folder and the playback queue.
#include "frames_fixture.h"

#include "HvVirtualTrees.h"
#include "TagEdit.h"
#include "db_sqlite.h"
#include "frames_services.h"
#include "mainwindowhandle.h"

#include <QAction>
#include <QWidgetAction>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace frametest;

namespace {

class RowMenu : public FrameTest {
protected:
    ~RowMenu() override {
        TagEdit::Shutdown();
        TdmSQLite::ResetConnectionDefinitions();
        frames_services::ResetServices();
    }
    QAction* Entry(const char* AName) const {
        QAction* a = Frame->MenuAction(QLatin1String(AName));
        EXPECT_NE(a, nullptr) << AName;
        return a;
    }
    void Focus(int ARow) {
        Frame->ClearSelection();
        Frame->SelectIndex(ARow, true);
        Frame->PlaylistMenuPopup();
    }
    // A short WAV made by sox.
    QString Wav(const QString& AName) {
        const QString fn = Dir.filePath(AName);
        QProcess sox;
        sox.start(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "1", fn, "synth", "0.2", "sine", "440"});
        EXPECT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0) << "sox could not make " << fn.toStdString();
        return fn;
    }
    TPlaylistEntry Info(const QString& AFN) {
        TPlaylistEntry e;
        TagEdit::ReadTrackInfo(AFN, e, 2);
        return e;
    }
    QTemporaryDir Dir;
};

TEST_F(RowMenu, EntriesFollowTheFocusedRowAndThePlayer) {
    Add(QStringLiteral("/music/a.mp3"));
    Add(QStringLiteral("Note.comment"));
    Add(QStringLiteral("/music/list.m3u8"));
    Add(QStringLiteral("container=%2Fm%2Fa.mp3|%2Fm%2Fb.mp3"));
    Add(QStringLiteral("/music/y.mp3"));
    Add(QStringLiteral("/music/z.mp3"));
    struct Case {
        int row;
        const char* entry;
        bool visible, enabled;
    } cases[] = {
        {4, "SegueEditor31", true, false}, // second-to-last row
        {4, "Segueeditor1", true, true},
        {5, "Segueeditor1", true, false}, // last row
        {1, "Addtoplaybackqueue1", true, false}, // a comment
        {0, "Addtoplaybackqueue1", true, true},
        {0, "Removefromplaybackqueue1", false, false}, // (a hidden entry is disabled too)
        {2, "Expandplaylist1", true, true},
        {0, "Expandplaylist1", false, false},
        {3, "Expandcontainer1", true, true},
        {1, "Rating1", true, false},
        {0, "Rating1", true, true},
        {0, "RemoveCustomCrossfade1", false, false},
        {0, "Setstarttime1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " on row " + std::to_string(c.row));
        Focus(c.row);
        QAction* a = Entry(c.entry);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isVisible(), c.visible);
        EXPECT_EQ(a->isEnabled(), c.enabled);
    }
    // A queued row shows its removal; an override shows "Remove Custom Crossfade".
    Focus(0);
    Frame->Addtoplaybackqueue1Click();
    List().Items(5)->Mix = 0;
    Focus(0);
    EXPECT_TRUE(Entry("Removefromplaybackqueue1")->isVisible());
    Frame->Removefromplaybackqueue1Click();
    Focus(5);
    EXPECT_TRUE(Entry("RemoveCustomCrossfade1")->isVisible());
    Focus(0);
    EXPECT_FALSE(Entry("Removefromplaybackqueue1")->isVisible());
    // While this list is the one that plays, the start time cannot be calculated.
    Player->SetCurrentPlaylist(&List());
    Player->Unpause(0);
    for (int row : {0, 5}) {
        Focus(row);
        EXPECT_FALSE(Entry("Setstarttime1")->isVisible());
    }
    Player->Stop(0);
    Frame->TranslateFrame();
    EXPECT_EQ(Entry("Rating1")->text(), QStringLiteral("Set Rating (Ctrl+Num0..Num9/Num-)")) << "the keys once";
}

// Ratings and file types go into the files (read back with flags 2); an unchosen track-list
// source is skipped and the rows are reloaded.
TEST_F(RowMenu, RatingsAndFileTypesOnWavFiles) {
    TDatabaseParams params;
    params.DBPath = Dir.filePath(QStringLiteral("tracks.db"));
    params.UsrDir = Dir.path();
    TagEdit::InitDatabase(aiSQLite, params);
    TagEdit::InstallServices();
    const QString a = Wav(QStringLiteral("a.wav")), b = Wav(QStringLiteral("b.wav"));
    Add(a);
    Add(QStringLiteral("tracklist=Rock"));
    Add(b);
    Frame->ClearSelection();
    for (int r : {0, 1, 2}) Frame->SelectIndex(r, true);
    Frame->miRating0Click(7);
    EXPECT_EQ(Info(a).Rating, 7);
    EXPECT_EQ(Info(b).Rating, 7);

    // Keys: Ctrl+Num0 is 10, Ctrl+Num- clears.
    Frame->RatingKey(10);
    EXPECT_EQ(Info(a).Rating, 10);
    Frame->RatingKey(0);
    EXPECT_EQ(Info(b).Rating, 0);

    TPlFileType* user = Profile.FileTypes()->Add();
    user->Name = QStringLiteral("Jingle");
    user->Id = QStringLiteral("JNG");
    const int userIndex = Profile.FileTypes()->Count() - 1;
    Frame->miTools1Click();
    Frame->SetFileTypeSubitemClick(userIndex);
    EXPECT_EQ(Info(a).Identifier, QStringLiteral("JNG"));
    Frame->SetFileTypeSubitemClick(0);
    EXPECT_EQ(Info(b).Identifier, QString(QChar(0)));

    // "Tools" checks the rating of a single selected row.
    Frame->ClearSelection();
    Frame->SelectIndex(0, true);
    Frame->miRating0Click(4);
    Frame->miTools1Click();
    EXPECT_TRUE(Entry("miRating4")->isChecked());
    EXPECT_FALSE(Entry("miRating0")->isChecked());
}

TEST_F(RowMenu, RenameFilesAndEntries) {
    const QString a = Wav(QStringLiteral("a.wav")), taken = Wav(QStringLiteral("taken.wav"));
    QString answer;
    frames_services::Services().MyInputBox = [&](const QString& ACaption, const QString&, const QString& ADefault) {
        EXPECT_EQ(ACaption, QStringLiteral("Rename"));
        return answer.isEmpty() ? ADefault : answer;
    };
    TPlaylistItem* file = Add(a);
    TPlaylistItem* missing = Add(Dir.filePath(QStringLiteral("gone.wav")));
    missing->BroadcastTitle = QStringLiteral("Old title");
    auto renameRow = [&](int ARow, const QString& ANewName) {
        answer = ANewName;
        Frame->ClearSelection();
        Frame->SelectIndex(ARow, true);
        Frame->mRenameFileClick();
    };
    renameRow(0, QString()); // the same name: only reloaded
    EXPECT_EQ(file->FN, a);
    EXPECT_FALSE(file->InfoLoaded);

    renameRow(1, Dir.filePath(QStringLiteral("new entry.wav")));
    EXPECT_EQ(missing->FN, Dir.filePath(QStringLiteral("new entry.wav")));
    EXPECT_EQ(missing->BroadcastTitle, QString());

    renameRow(0, taken);
    EXPECT_EQ(file->FN, a) << "an existing file is never replaced";
    EXPECT_TRUE(QFileInfo::exists(a));
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Unable to rename file."));

    // A moved file tells the main window.
    QList<quint32> messages;
    platform::MessageWindow window([&](quint32 AMsg, quintptr, qintptr) -> qintptr {
        messages << AMsg;
        return 0;
    });
    platform::MainWindowHandle() = window.handle();
    const QString moved = Dir.filePath(QStringLiteral("moved.wav"));
    renameRow(0, moved);
    platform::SimulatedClock::deliverPosted();
    platform::MainWindowHandle() = {};
    EXPECT_EQ(messages, QList<quint32>({platform::msg::WM_UPDATE_TAG_INFO}));
    EXPECT_EQ(file->FN, moved);
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_FALSE(QFileInfo::exists(a));

    // Open File Location: an existing file is shown, a missing one opens its folder, a stream nothing.
    Add(QStringLiteral("http://radio.example/live"));
    for (int row : {0, 1, 2}) {
        Frame->ClearSelection();
        Frame->SelectIndex(row, true);
        Frame->Opencontainingfolder1Click();
    }
    EXPECT_EQ(Service.shownFiles(), std::vector<QString>({moved}));
    ASSERT_EQ(Service.openedUrls().size(), 1u);
    EXPECT_EQ(QUrl(Service.openedUrls()[0]).toLocalFile(), Dir.path());
}

// A user file type without a background of its own is painted in the playlist's background.
TEST_F(RowMenu, FileTypeEntriesPaintTheirColours) {
    Add(QStringLiteral("/music/a.mp3"));
    Profile.PlaylistBg = TColor(0x30C050);
    TPlFileType* plain = Profile.FileTypes()->Add();
    plain->Name = QStringLiteral("&Plain");
    TPlFileType* red = Profile.FileTypes()->Add();
    red->Name = QStringLiteral("Red");
    red->BackColor = TColor(0x0000FF);
    Frame->miTools1Click();
    for (auto [type, colour] : {std::pair{Profile.FileTypes()->Count() - 2, Profile.PlaylistBg},
                                std::pair{Profile.FileTypes()->Count() - 1, TColor(0x0000FF)}}) {
        auto* action = qobject_cast<QWidgetAction*>(Entry(QStringLiteral("SetFileType%1").arg(type).toLatin1().constData()));
        ASSERT_NE(action, nullptr);
        QWidget* w = action->defaultWidget();
        w->resize(w->minimumSize());
        EXPECT_TRUE(testkit::RegionIs(testkit::Render(w), QRect(2, 2, 8, w->height() - 4), colour)) << type;
    }
}

// A double click on a comment opens its editor; elsewhere it is the frame's double click.
TEST_F(RowMenu, DoubleClickOnACommentEditsIt) {
    Add(QStringLiteral("/music/a.mp3"));
    Add(QStringLiteral("Top of the hour.comment"));
    QStringList edited;
    frames_services::Services().MyInputQuery = [&](const QString&, const QString&, QString& AValue) {
        edited << AValue;
        AValue = QStringLiteral("Half past");
        return true;
    };
    int doubles = 0;
    Frame->OnDblClick = [&](IPlaylistFrame*) { ++doubles; };
    for (int row : {1, 0}) {
        Frame->ClearSelection();
        Frame->SelectIndex(row, true);
        Frame->FLVDblClick();
    }
    EXPECT_EQ(edited, QStringList({"Top of the hour"}));
    EXPECT_EQ(List().Items(1)->FN, QStringLiteral("Half past.comment"));
    EXPECT_EQ(doubles, 1);
}

// The entries with keys work in the list: with row 4 focused, Q queues it and Alt+R pre-listens
// it; a held key fires them (and Delete) once per press, while a held Alt+Down goes on moving
// the row.
TEST_F(RowMenu, EntryKeysWorkInTheListOncePerPress) {
    for (int i = 1; i <= 6; ++i) Add(QStringLiteral("/music/%1.mp3").arg(i));
    int prelistens = 0;
    fr_playlist::Commands().Prelisten = [&](TPlaylistFr*) { ++prelistens; };
    Show();
    Frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
    Frame->FLV->setFocus();
    Frame->ClearSelection();
    Frame->SelectIndex(3, true);
    QTest::keyClick(Frame->FLV, Qt::Key_Q);
    EXPECT_EQ(Text(3, TPlaylistFr::colNumber), QStringLiteral("4 (1)"));
    QTest::keyClick(Frame->FLV, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(prelistens, 1);
    quint64 stamp = 1000;
    for (const bool xStyle : {false, true}) {
        testkit::HeldKey(Frame->FLV, Qt::Key_R, Qt::AltModifier, QString(), xStyle, stamp += 40);
        testkit::HeldKey(Frame->FLV, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"), xStyle, stamp += 40);
        testkit::HeldKey(Frame->FLV, Qt::Key_Delete, Qt::NoModifier, QString(), xStyle, stamp += 40);
    }
    EXPECT_EQ(prelistens, 1);
    EXPECT_EQ(Player->PlaybackQueue()->Count(), 1);
    EXPECT_EQ(List().Count(), 6);
    for (const bool xStyle : {false, true})
        testkit::HeldKey(Frame->FLV, Qt::Key_Down, Qt::AltModifier, QString(), xStyle, stamp += 40);
    EXPECT_EQ(List().Items(5)->FN, QStringLiteral("/music/4.mp3"));
    fr_playlist::Commands().Prelisten = nullptr;
}

} // namespace
