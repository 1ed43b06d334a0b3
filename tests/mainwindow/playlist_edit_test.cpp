// The Edit menu's actions on the focused control with their enabling rules, the View options
// and the Extra commands on the shown playlist, and the column layout shared by the playlist
// tabs.
#include "playlist_cmd_fixture.h"

#include "HvVirtualTrees.h"
#include "MT19937.h"
#include "timer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>

namespace {

using windowtest::PlaylistCmdTest;

class PlaylistEditTest : public PlaylistCmdTest {
protected:
    void TearDown() override {
        delete combo;
        fr_playlist::PlaylistClipboard().clear();
        PlaylistCmdTest::TearDown();
    }
    // Gives the widget the keyboard focus in the active window.
    bool FocusOn(QWidget* W) {
        if (!Activate()) return false;
        W->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 50 && QApplication::focusWidget() != W; ++i) QCoreApplication::processEvents();
        form->UpdateEditActions();
        return QApplication::focusWidget() == W || (W->focusProxy() && QApplication::focusWidget() == W->focusProxy());
    }
    bool Enabled(const char* AName) const { return form->Action(AName)->isEnabled(); }
    // The action with its enabling fresh, as the idle duty keeps it.
    void Run(const char* AName) {
        form->UpdateEditActions();
        form->Action(AName)->trigger();
    }
    QComboBox* combo = nullptr;
};

// The enabling rules by the focused control.
TEST_F(PlaylistEditTest, EnablingFollowsTheFocusedControl) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    Fill(f, {Tone(QStringLiteral("a.wav")), Tone(QStringLiteral("b.wav"))});
    combo = new QComboBox(form->pnControl());
    combo->setEditable(true);
    combo->show();
    f->ShowSearchPane();
    struct Row {
        const char* name;
        std::function<QWidget*()> focus;
        bool cut, paste, undo, delAll;
    } table[] = {
        {"list, nothing selected, empty clipboard, no undo", [&] { f->ClearSelection(); return f->FLV; }, false, false,
         false, true},
        {"list, a row selected, a clipboard, an undo step",
         [&] {
             f->SelectIndex(0, true);
             f->EditCopy();
             f->Playlist()->AddUndo();
             return f->FLV;
         },
         true, true, true, true},
        {"the search box", [&] { return f->edSearch; }, true, true, true, false},
        {"a combo box", [&] { return combo; }, true, true, false, false},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(FocusOn(r.focus()));
        EXPECT_EQ(Enabled("aEditCut"), r.cut);
        EXPECT_EQ(Enabled("aEditCopy"), r.cut);
        EXPECT_EQ(Enabled("aEditDel"), r.cut);
        EXPECT_EQ(Enabled("aEditPaste"), r.paste);
        EXPECT_EQ(Enabled("aEditUndo"), r.undo);
        EXPECT_EQ(Enabled("aEditDelAll"), r.delAll);
        EXPECT_EQ(Enabled("aEditCrop"), r.cut);
    }
}

// The clipboard actions reach the focused control: the list's own operations, a text box's
// editing, a combo box's selected text.
TEST_F(PlaylistEditTest, ClipboardActionsReachTheFocusedControl) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    const QString a = Tone(QStringLiteral("a.wav")), b = Tone(QStringLiteral("b.wav"));
    Fill(f, {a, b});
    ASSERT_TRUE(FocusOn(f->FLV));
    Select(f, {1});
    Run("aEditCopy");
    Run("aEditPaste");
    EXPECT_EQ(Entries(f), (QStringList{a, b, b}));
    Run("aEditUndo");
    EXPECT_EQ(Entries(f), (QStringList{a, b}));
    Run("N37");
    EXPECT_EQ(f->SelectedCount(), 2);
    Select(f, {0});
    Run("aEditCrop");
    EXPECT_EQ(Entries(f), QStringList{a});

    combo = new QComboBox(form->pnControl());
    combo->setEditable(true);
    combo->show();
    combo->setEditText(QStringLiteral("morning news"));
    combo->lineEdit()->setSelection(0, 7);
    ASSERT_TRUE(FocusOn(combo));
    Run("aEditCut");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("morning"));
    EXPECT_EQ(combo->currentText(), QStringLiteral(" news"));
    combo->lineEdit()->setCursorPosition(0);
    Run("aEditPaste");
    EXPECT_EQ(combo->currentText(), QStringLiteral("morning news"));
    // The list's delete commands leave a focused combo box alone.
    Run("aEditDelAll");
    EXPECT_EQ(Entries(f), QStringList{a});
}

// Randomize: an undo step always; an empty or one-item list stays; a longer one keeps its
// items in another order (the shared generator, seeded).
TEST_F(PlaylistEditTest, Randomize) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    MT19937::Seed(7);
    QStringList all;
    for (int i = 0; i < 8; ++i) all << Tone(QStringLiteral("t%1.wav").arg(i));
    for (const QStringList& rows : {QStringList{}, QStringList{all[0]}, all}) {
        SCOPED_TRACE(rows.size());
        Fill(f, rows);
        form->Action("Randomize1")->trigger();
        ASSERT_TRUE(f->Playlist()->CanUndo());
        QStringList now = Entries(f);
        // The step brings the order before back.
        f->Playlist()->Undo();
        EXPECT_EQ(Entries(f), rows);
        if (rows.size() < 2) {
            EXPECT_EQ(now, rows);
        } else {
            EXPECT_NE(now, rows);
            std::sort(now.begin(), now.end());
            QStringList sorted = rows;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(now, sorted);
        }
    }
    Deny(ucEditPlaylist);
    const QStringList before = Entries(f);
    form->Action("Randomize1")->trigger();
    EXPECT_EQ(Entries(f), before);
}

// Copy to folder numbers the copies only when every row is selected; the folder is
// remembered; a cancelled picker copies nothing. Remove from disk answered No deletes nothing.
TEST_F(PlaylistEditTest, CopyToFolderAndRemoveFromDisk) {
    StartWithTabs({0});
    TPlaylistFr* f = Frame(0);
    const QStringList rows{Tone(QStringLiteral("a.wav")), Tone(QStringLiteral("b.wav")), Tone(QStringLiteral("c.wav"))};
    Fill(f, rows);
    struct Job {
        QString title, folder;
        QStringList files;
        bool numbered;
    };
    std::vector<Job> jobs;
    form->CopyFilesWithProgress = [&](const QString& T, const QStringList& F, const QString& D, bool N) {
        jobs.push_back({T, D, F, N});
    };
    const QString target = path(QStringLiteral("copies"));
    Service.answerFolder(target);
    f->SelectAll();
    form->Action("N64")->trigger();
    Select(f, {2, 0});
    Service.answerFolder(target);
    form->Action("N64")->trigger();
    Service.answerFolder(std::nullopt);
    form->Action("N64")->trigger();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].title, QStringLiteral("Copying..."));
    EXPECT_EQ(jobs[0].folder, target);
    EXPECT_EQ(jobs[0].files, rows);
    EXPECT_TRUE(jobs[0].numbered);
    EXPECT_EQ(jobs[1].files, (QStringList{rows[0], rows[2]}));
    EXPECT_FALSE(jobs[1].numbered);
    const std::vector<QString> starts = Service.folderRequests();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1], target);

    Service.clearRecords();
    Service.answerMessage(ui::IDNO);
    form->Action("N63")->trigger();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Warning"));
    EXPECT_EQ(Service.messages()[0].text, com_settings::LangStrings[10]);
    for (const QString& r : rows) EXPECT_TRUE(QFileInfo::exists(r));
    EXPECT_EQ(Entries(f), rows);
    EXPECT_EQ(f->SelectedRows(), (QList<qint32>{0, 2}));
}

// View options: with a cart wall shown only the profile changes; a shown playlist takes them
// at once; the column editor needs a shown playlist.
TEST_F(PlaylistEditTest, ViewOptions) {
    StartWithTabs({0, 2});
    Show(1);
    form->Action("ShowDuplicates1")->trigger();
    form->Action("ShowNonexistent")->trigger();
    EXPECT_TRUE(form->Profile()->ShowDuplicates);
    EXPECT_TRUE(form->Profile()->ShowNonexistent);
    EXPECT_FALSE(Frame(0)->ShowDuplicates());
    EXPECT_FALSE(Frame(0)->ShowNonExistent());
    form->Action("Playlistcolumns1")->trigger();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Playlist tab is not active."));
    Show(0);
    form->Action("ShowDuplicates1")->trigger();
    EXPECT_FALSE(form->Profile()->ShowDuplicates);
    form->Action("ShowDuplicates1")->trigger();
    EXPECT_TRUE(Frame(0)->ShowDuplicates());
    const bool center = form->Profile()->CenterList;
    form->Action("cbCenterList")->trigger();
    EXPECT_EQ(form->Profile()->CenterList, !center);
    const bool info = form->Profile()->ShowInformation;
    form->Action("TrackInformation1")->trigger();
    EXPECT_NE(form->Profile()->ShowInformation, info);
    EXPECT_EQ(form->Action("TrackInformation1")->isChecked(), form->Profile()->ShowInformation);

    // Reset played state and reload: every item of the shown list.
    TPlaylistFr* f = Frame(0);
    Fill(f, {Tone(QStringLiteral("a.wav")), Tone(QStringLiteral("b.wav"))});
    for (int i = 0; i < 2; ++i) f->Playlist()->Items(i)->Played = true;
    form->Action("Resetplayedstate1")->trigger();
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(f->Playlist()->Items(i)->Played);
}

// A column change in one playlist tab reaches the other playlist tabs 100 ms later, once for a
// burst; web and cart tabs are skipped.
TEST_F(PlaylistEditTest, ColumnLayoutFollowsAcrossTabs) {
    StartWithTabs({0, 1, 0, 2, 0});
    Show(2);
    TPlaylistFr* shown = Frame(2);
    const int col = TPlaylistFr::colDuration;
    ASSERT_FALSE(shown->FLV->header()->isSectionHidden(col));
    for (int w : {90, 120, 173}) {
        shown->FLV->header()->resizeSection(col, w);
        if (shown->OnColumnsChange) shown->OnColumnsChange(shown);
    }
    ASSERT_TRUE(form->tmrColSync()->enabled());
    EXPECT_NE(Frame(0)->FLV->header()->sectionSize(col), 173);
    clock.advance(100);
    EXPECT_FALSE(form->tmrColSync()->enabled());
    for (int i : {0, 4}) EXPECT_EQ(Frame(i)->FLV->header()->sectionSize(col), 173) << i;
}

} // namespace
