// Editing a playlist through its frame: the shared clipboard, deleting and cropping, undo
// steps, inserts with folder scans, containers, the list's keys and the rights they need.
#include "frames_fixture.h"

#include "HvVirtualTrees.h"
#include "cv_container.h"
#include "frames_services.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace frametest;

namespace {

// The fixture gives each test ten rows t0 to t9 that were added without undo steps, so a test can
// count steps from zero. The clipboard is shared by all playlist frames of the program and is
// emptied before and after each test, as entries left from one test would be pasted in the next.
// Tests act through the frame's commands, then compare the order of file names, the selected rows
// and the undo count.
class Editing : public FrameTest {
protected:
    Editing() {
        fr_playlist::PlaylistClipboard().clear();
        List().BeginUpdate();
        for (int i = 0; i < 10; ++i) Add(QStringLiteral("t%1").arg(i));
        List().EndUpdate();
    }
    ~Editing() override {
        fr_playlist::PlaylistClipboard().clear();
        frames_services::ResetServices();
    }
    // Rows are selected in the order given. Several tests pass them unsorted on purpose, to show
    // that the commands work in list order.
    void Select(std::initializer_list<int> ARows) {
        Frame->ClearSelection();
        for (int r : ARows) Frame->SelectIndex(r, true);
    }
    QStringList Names() {
        QStringList names;
        for (qint32 i = 0; i < List().Count(); ++i) names << List().Items(i)->FN;
        return names;
    }
    // Both ends are included, so Range(3, 9) gives seven names.
    static QStringList Range(int AFrom, int ATo) {
        QStringList names;
        for (int i = AFrom; i <= ATo; ++i) names << QStringLiteral("t%1").arg(i);
        return names;
    }
    QStringList Clipboard() {
        QStringList names;
        for (const auto& it : fr_playlist::PlaylistClipboard()) names << it->FN;
        return names;
    }
    // Missing parent folders are made first. The function returns nothing because ASSERT_TRUE
    // needs that, and a failure here ends only this function, not the test that called it.
    void Touch(const QString& APath) {
        QDir().mkpath(QFileInfo(APath).path());
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(Editing, CopyAndPaste) {
    Select({7, 2, 5});
    Frame->EditCopy();
    EXPECT_EQ(Clipboard(), QStringList({"t2", "t5", "t7"}));
    EXPECT_EQ(List().UndoCount(), 0) << "a copy is no undo step";

    // The pasted rows go behind the first selected row, even when a later one is selected too:
    // with 3 and 8 selected they land at 4 to 6. Afterwards only that first row is selected, as
    // row 8 has been dropped from the selection.
    struct Case {
        const char* what;
        QList<int> select;
        QStringList want;
        QList<qint32> selected;
    } cases[] = {
        {"after the first selected row", {3, 8}, Range(0, 3) + QStringList{"t2", "t5", "t7"} + Range(4, 9), {3}},
        {"with the last row selected: appended", {9}, Range(0, 9) + QStringList{"t2", "t5", "t7"}, {9}},
        {"with nothing selected: appended", {}, Range(0, 9) + QStringList{"t2", "t5", "t7"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List().ClearPlaylist(cfAll);
        for (int i = 0; i < 10; ++i) Add(QStringLiteral("t%1").arg(i));
        Frame->ClearSelection();
        for (int r : c.select) Frame->SelectIndex(r, false);
        const qint32 undo = List().UndoCount();
        Frame->Paste();
        EXPECT_EQ(Names(), c.want);
        EXPECT_EQ(Selected(), c.selected);
        // Each paste adds one step, and the expected count stops at five.
        EXPECT_EQ(List().UndoCount(), std::min(undo + 1, 5));
    }

    // Two pastes: two sets of clones, every row its own id.
    Frame->ClearSelection();
    // The last case above left 13 rows, three of them pasted, and this paste makes 16. With the
    // three clipboard entries, which have ids of their own, the set must hold 19. A clone that
    // kept its source's id would make it smaller.
    Frame->Paste();
    QSet<qint32> ids;
    for (qint32 i = 0; i < List().Count(); ++i) ids.insert(List().Items(i)->ItemId);
    for (const auto& it : fr_playlist::PlaylistClipboard()) ids.insert(it->ItemId);
    EXPECT_EQ(ids.size(), List().Count() + 3);
    EXPECT_EQ(Names().mid(10), QStringList({"t2", "t5", "t7", "t2", "t5", "t7"}));

    // An empty clipboard pastes nothing and takes no step.
    fr_playlist::PlaylistClipboard().clear();
    EXPECT_TRUE(TPlaylistFr::PlaylistClipboardEmpty());
    while (List().UndoCount() > 0) List().Undo();
    // All steps have been undone before this point, so a zero count after the paste proves that it
    // added none.
    const qint32 count = List().Count();
    Frame->Paste();
    EXPECT_EQ(List().Count(), count);
    EXPECT_EQ(List().UndoCount(), 0);
}

TEST_F(Editing, CutDeleteCropAndUndo) {
    Frame->SelectAll();
    // Cut fills the clipboard before the rows go. The undo then brings the rows back and uses up
    // its step, so the count returns to zero.
    Frame->Cut();
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(Clipboard(), Range(0, 9));
    Frame->Undo();
    EXPECT_EQ(Names(), Range(0, 9));
    EXPECT_EQ(List().UndoCount(), 0);

    // Each action starts from the full ten rows, as the loop undoes the one before. "steps" is the
    // number of undo steps the action may add, zero where it must do nothing.
    struct Case {
        const char* what;
        std::function<void()> act;
        QStringList want;
        qint32 steps;
    } cases[] = {
        {"delete rows 2 and 5", [&] { Select({5, 2}); Frame->DeleteSelected(); },
         QStringList{"t0", "t1", "t3", "t4", "t6", "t7", "t8", "t9"}, 1},
        {"delete every row", [&] { Frame->SelectAll(); Frame->DeleteSelected(); }, {}, 1},
        {"crop to rows 2 and 5", [&] { Select({5, 2}); Frame->CropSelected(); }, {"t2", "t5"}, 1},
        {"crop with nothing selected: nothing", [&] { Frame->ClearSelection(); Frame->CropSelected(); }, Range(0, 9), 0},
        {"delete all, no question asked", [&] { Frame->DeleteAll(); }, {}, 1},
        {"delete all, answered No", [&] {
             // The question is switched on here and stays on for the next case, which switches it
             // off again after its answer. The two cases therefore have to stay together and in
             // this order.
             com_settings::PlayerIni()->ConfirmPlaylistDeleteAll = true;
             Service.answerMessage(ui::IDNO);
             Frame->DeleteAll();
         }, Range(0, 9), 0},
        {"delete all, answered Yes", [&] {
             Service.answerMessage(ui::IDYES);
             Frame->DeleteAll();
             com_settings::PlayerIni()->ConfirmPlaylistDeleteAll = false;
         }, {}, 1},
        {"Delete key", [&] { Select({0}); QTest::keyClick(Frame->FLV, Qt::Key_Delete); }, Range(1, 9), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int changes = 0;
        auto before = List().OnPlaylistChange;
        // The counter wraps the frame's own handler and still calls it, so the view keeps
        // following the list. The handler is put back before the undo, whose changes are not to be
        // counted.
        List().OnPlaylistChange = [&] { ++changes; before(); };
        c.act();
        List().OnPlaylistChange = before;
        EXPECT_EQ(Names(), c.want);
        EXPECT_EQ(List().UndoCount(), c.steps);
        // Deleting several rows must not report each row by itself. Zero is allowed, because a
        // crop without a selection or a refused question changes nothing.
        EXPECT_LE(changes, 1) << "one change for the whole step";
        // After an action without a step there is nothing to undo, and the rows must still be t0
        // to t9.
        Frame->Undo();
        EXPECT_EQ(Names(), Range(0, 9));
        while (List().UndoCount() > 0) List().Undo();
    }
    // The question is the language's s31.
    ASSERT_EQ(Service.messages().size(), 2u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete all"));
    EXPECT_EQ(Service.messages()[0].text, com_settings::LangStrings[31]);

    // After a delete the row that followed the first deleted one is selected.
    Select({3, 4});
    Frame->DeleteSelected();
    // With t3 and t4 gone, t5 has moved up to row 3, so the selection keeps the row number of the
    // first deleted row.
    EXPECT_EQ(Selected(), QList<qint32>({3}));
    EXPECT_EQ(List().Items(3)->FN, QStringLiteral("t5"));
}

TEST_F(Editing, InsertsAndFolderScans) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Folder");
    // The names cover the scan rules: track2 comes before track10 by number, the text file is
    // skipped, and a folder's own files come before those of its subfolders, which are entered in
    // turn with their whole depth.
    for (const char* name : {"track10.mp3", "track2.mp3", "notes.txt", "b/x.mp3", "A/y.wav", "A/Z/z.mp3"})
        Touch(folder + QLatin1Char('/') + QLatin1String(name));
    const QString empty = dir.path() + QStringLiteral("/Empty");
    QDir().mkpath(empty);
    const QStringList scanned = {folder + "/track2.mp3", folder + "/track10.mp3", folder + "/A/y.wav", folder + "/A/Z/z.mp3",
                                 folder + "/b/x.mp3"};

    Select({1});
    // The folder is replaced by its five files at its place between file1 and file2, and the empty
    // folder adds no row. Seven rows are inserted in front of t3, as one undo step.
    Frame->InsertAtPos(QStringList{"file1.mp3", folder, empty, "file2.mp3"}, 3);
    EXPECT_EQ(Names(), Range(0, 2) + QStringList{"file1.mp3"} + scanned + QStringList{"file2.mp3"} + Range(3, 9));
    EXPECT_EQ(List().UndoCount(), 1);
    EXPECT_EQ(Selected(), QList<qint32>({1})) << "an insert at a position leaves the selection";

    // A cancelled scan inserts nothing of the folder; the point form inserts at the row under
    // the point, or appends below the rows.
    List().ClearPlaylist(cfAll);
    for (int i = 0; i < 10; ++i) Add(QStringLiteral("t%1").arg(i));
    // The answer false stands for a scan that the user stopped. It stays in force for the rest of
    // this test, until the fixture resets the services.
    frames_services::Services().ScanFolderWithProgress = [](const QString&, const QString&, QStringList&) { return false; };
    Show();
    // Only the folder is given up when its scan is cancelled. The file named after it is still
    // inserted, here at the end because the point is under the rows.
    Frame->InsertAtPos(QStringList{folder, "end.mp3"}, QPoint(5, Frame->FLV->viewport()->height() - 2));
    Frame->InsertAtPos(QStringList{"first.mp3"}, Frame->FLV->visualRect(Frame->Model()->index(0, 1)).center());
    EXPECT_EQ(Names(), QStringList{"first.mp3"} + Range(0, 9) + QStringList{"end.mp3"});
    List().ClearPlaylist(cfAll);
    for (int i = 0; i < 10; ++i) Add(QStringLiteral("t%1").arg(i));

    // After the selection, with a title, the first new row selected; folders as they are.
    Select({4});
    // This form does not scan, so the folder becomes a row of its own. The title goes to both new
    // rows, and row 5 is selected in addition to row 4, which stays selected.
    Frame->InsertAfterSelected(QStringList{"x.mp3", folder}, QStringLiteral("Title"));
    EXPECT_EQ(Names(), Range(0, 4) + QStringList({"x.mp3", folder}) + Range(5, 9));
    EXPECT_EQ(List().Items(5)->BroadcastTitle, QStringLiteral("Title"));
    EXPECT_EQ(List().Items(6)->BroadcastTitle, QStringLiteral("Title"));
    EXPECT_EQ(Selected(), QList<qint32>({4, 5}));
    Frame->ClearSelection();
    // With nothing selected the stop command is appended, and it alone is selected afterwards.
    Frame->InsertStop1Click();
    EXPECT_EQ(Names().last(), QStringLiteral("stop.command"));
    EXPECT_EQ(List().Items(List().Count() - 1)->BroadcastTitle, QString());
    EXPECT_EQ(Selected(), QList<qint32>({List().Count() - 1}));
    // One insert at a row, two at a point, one after the selection and the stop command make five.
    // Clearing the playlist in between neither adds steps nor removes them.
    EXPECT_EQ(List().UndoCount(), 5) << "one step per insert";
}

TEST_F(Editing, PackAndExpandContainers) {
    // The bar and the percent sign could be mistaken for part of the container's own notation.
    // They are here to prove that such names come back from it unchanged.
    List().Items(5)->FN = QStringLiteral("/music/a|b.mp3");
    List().Items(9)->FN = QStringLiteral("/music/100% hits.mp3");
    List().Items(4)->Scheduled = true;
    Select({9, 4, 5});
    Frame->Packintocontainer1Click();
    // Three rows become one: 10 - 3 + 1 = 8. The container takes the place of the first selected
    // row, 4, and holds the entries in list order although row 9 was selected first.
    ASSERT_EQ(List().Count(), 8);
    const QString container = List().Items(4)->FN;
    EXPECT_TRUE(container.startsWith(QLatin1String("container="))) << container.toStdString();
    EXPECT_EQ(cv_container::DecodeContainer(container),
              QStringList({"t4", "/music/a|b.mp3", "/music/100% hits.mp3"}));
    EXPECT_EQ(Names().mid(5), QStringList({"t6", "t7", "t8"}));
    // Packing counts as two undo steps, so one undo does not take back all of it.
    EXPECT_EQ(List().UndoCount(), 2);

    Select({4});
    // Only t4 was marked as scheduled before packing. Finding the mark on row 6 after expanding
    // shows that the entries take it from the container.
    List().Items(4)->Scheduled = true;
    Frame->Expandcontainer1Click();
    EXPECT_EQ(Names(), QStringList({"t0", "t1", "t2", "t3", "t4", "/music/a|b.mp3", "/music/100% hits.mp3", "t6", "t7", "t8"}));
    EXPECT_TRUE(List().Items(6)->Scheduled);
    EXPECT_EQ(List().UndoCount(), 2) << "expanding takes no undo step";
}

// Keys, with the modifier set compared as a whole; moves keep the selection on the rows.
TEST_F(Editing, KeysAndMoves) {
    Show();
    Frame->FLV->setFocus();
    // A selection moves as a whole or not at all: rows 3 and 9 go up to 2 and 8, but cannot go
    // down because 9 is the last row. The rating keys need Ctrl and the keypad and nothing more,
    // so an added Alt or the 5 of the main keyboard sets no rating. Num0 stands for 10.
    struct Case {
        const char* what;
        QList<int> select;
        int key;
        Qt::KeyboardModifiers mods;
        QStringList want;
        QList<qint32> selected;
        QString message;
    } cases[] = {
        {"Alt+Up on the first row", {0}, Qt::Key_Up, Qt::AltModifier, Range(0, 9), {0}, {}},
        {"Alt+Down on rows 3 and 4", {3, 4}, Qt::Key_Down, Qt::AltModifier,
         QStringList{"t0", "t1", "t2", "t5", "t3", "t4", "t6", "t7", "t8", "t9"}, {4, 5}, {}},
        {"Alt+Up on rows 3 and 9", {3, 9}, Qt::Key_Up, Qt::AltModifier,
         QStringList{"t0", "t1", "t3", "t2", "t4", "t5", "t6", "t7", "t9", "t8"}, {2, 8}, {}},
        {"Alt+Down on rows 3 and 9 (last)", {3, 9}, Qt::Key_Down, Qt::AltModifier, Range(0, 9), {3, 9}, {}},
        {"Ctrl+Num0", {1}, Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier, Range(0, 9), {1}, "Rating set to 10."},
        {"Ctrl+Num-", {1}, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, Range(0, 9), {1},
         "Rating set to [not set]."},
        {"Ctrl+Alt+Num5", {1}, Qt::Key_5, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, Range(0, 9), {1}, {}},
        {"Ctrl+5 off the keypad", {1}, Qt::Key_5, Qt::ControlModifier, Range(0, 9), {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List().ClearPlaylist(cfAll);
        for (int i = 0; i < 10; ++i) Add(QStringLiteral("t%1").arg(i));
        Frame->ClearSelection();
        for (int r : c.select) Frame->SelectIndex(r, true);
        // The service collects messages over the whole test, so they are cleared for each key to
        // make the count below belong to one case.
        Service.clearRecords();
        QTest::keyClick(Frame->FLV, Qt::Key(c.key), c.mods);
        EXPECT_EQ(Names(), c.want);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(List().UndoCount(), 0) << "moves take no undo step";
        const auto messages = Service.messages();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].caption, QStringLiteral("Rating"));
        }
    }
    // Rows 3 and 4 dragged from 3 onto 5: at 5 and 6, still selected.
    Select({3, 4});
    // Row 3 goes to 5, a shift of two that row 4 follows to 6. The result is the same as for the
    // drag with the mouse.
    Frame->MoveSelection(3, 5);
    EXPECT_EQ(Names(), QStringList({"t0", "t1", "t2", "t5", "t6", "t3", "t4", "t7", "t8", "t9"}));
    EXPECT_EQ(Selected(), QList<qint32>({5, 6}));
    // Escape hides the search pane.
    Frame->ShowSearchPane();
    QTest::keyClick(Frame->FLV, Qt::Key_Escape);
    EXPECT_FALSE(Frame->pnSearch->isVisible());
}

// Without the right to edit, the commands change nothing and say so.
TEST_F(Editing, WithoutTheRightNothingChanges) {
    Select({2});
    // The copy is made while the right still exists. Paste then has an entry to insert, and its
    // refusal comes from the missing right and not from an empty clipboard.
    Frame->EditCopy();
    UAC::Users()->Add(); // two accounts and nobody logged in: no rights
    Show();
    Frame->FLV->setFocus();
    const std::function<void()> commands[] = {
        [&] { Frame->EditCopy(); }, [&] { Frame->Cut(); }, [&] { Frame->Paste(); }, [&] { Frame->DeleteSelected(); },
        [&] { Frame->DeleteAll(); }, [&] { Frame->CropSelected(); }, [&] { Frame->Undo(); },
        [&] { Frame->InsertStop1Click(); }, [&] { Frame->Packintocontainer1Click(); },
        [&] { Frame->Expandcontainer1Click(); },
        [&] { QTest::keyClick(Frame->FLV, Qt::Key_Down, Qt::AltModifier); },
    };
    // The commands run one after another without a reset, since each must leave the list as it
    // found it. One that slipped through would show in the names below.
    for (const auto& command : commands) command();
    EXPECT_EQ(Names(), Range(0, 9));
    EXPECT_EQ(Clipboard(), QStringList({"t2"}));
    // Eleven commands, ten messages: the last is the Alt+Down key, which does nothing without the
    // right and stays silent.
    EXPECT_EQ(Service.messages().size(), std::size(commands) - 1) << "the key asks without a message";
}

} // namespace
