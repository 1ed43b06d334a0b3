// Drag and drop on the playlist frame: the inside move with the mouse, drops from the
// program's own lists and cart buttons, and another program's files dropped on the view.
#include "frames_fixture.h"

#include "HvCartPanel.h"
#include "HvVirtualTrees.h"
#include "frames_services.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace frametest;

namespace {

// The fixture starts each test with ten rows t0 to t9, inside dragging on and the frame shown,
// because drop points are computed from the view's row rectangles and viewport height. The tests
// then either send mouse and drop events to the viewport or call FLVDragOver and FLVDragDrop
// directly, and read the result back as the order of file names.
class DragDrop : public FrameTest {
protected:
    DragDrop() {
        List().BeginUpdate();
        for (int i = 0; i < 10; ++i) Add(QStringLiteral("t%1").arg(i));
        List().EndUpdate();
        Frame->SetAllowDragTracks(true);
        Show();
    }
    // The services are shared by all tests of the program. A test here puts in a lambda that
    // refers to its own local controls, so the table must go back to its defaults before another
    // test can call it.
    ~DragDrop() override { frames_services::ResetServices(); }
    QStringList Names(TPlaylistFr* AFrame = nullptr) {
        TPlaylist& list = AFrame ? *AFrame->Playlist() : List();
        QStringList names;
        for (qint32 i = 0; i < list.Count(); ++i) names << list.Items(i)->FN;
        return names;
    }
    QPoint Cell(int ARow) const { return Frame->FLV->visualRect(Frame->Model()->index(ARow, TPlaylistFr::colTrackTitle)).center(); }
    // Two pixels above the viewport's bottom edge. This is a point without a row only while the
    // rows do not fill the viewport, so a test that adds many rows would hit the last row instead
    // of the empty area.
    QPoint BelowTheRows() const { return QPoint(5, Frame->FLV->viewport()->height() - 2); }
    // Another program's drop on the list's viewport.
    void DropUrls(const QList<QUrl>& AUrls, const QPoint& APos) {
        QMimeData data;
        data.setUrls(AUrls);
        QWidget* vp = Frame->FLV->viewport();
        // Enter, move and drop go out in the order in which Qt delivers a real drag. All three
        // events only point at the mime data, which therefore has to outlive them in this
        // function.
        QDragEnterEvent enter(APos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(APos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        // A target that refuses the move never gets a drop from a real drag, so none is sent here
        // either. For the caller a refusal shows as an unchanged list.
        if (!move.isAccepted()) return;
        QDropEvent drop(QPointF(APos), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &drop);
    }
};

// Rows follow the mouse step by step; the hour markers wait for the release.
TEST_F(DragDrop, RowsFollowTheMouse) {
    // The rows in "over" are visited one after another. Rows 3 and 4 pressed at 3 move by one when
    // the pointer reaches row 4 and by one more at row 5, so they end at 5 and 6 behind t5 and t6.
    // With the last row in the selection nothing can go down, and row 3 must stay too instead of
    // moving alone.
    struct Case {
        const char* what;
        QList<int> select;
        int from;
        QList<int> over;
        QStringList want;
        QList<qint32> selected;
    } cases[] = {
        {"rows 3 and 4 from 3 onto 5", {3, 4}, 3, {4, 5}, {"t0", "t1", "t2", "t5", "t6", "t3", "t4", "t7", "t8", "t9"}, {5, 6}},
        {"rows 3 and 9 (last) down by one", {3, 9}, 3, {4}, {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"}, {3, 9}},
        {"row 6 up to 1 at once", {6}, 6, {1}, {"t0", "t6", "t1", "t2", "t3", "t4", "t5", "t7", "t8", "t9"}, {1}},
    };
    QWidget* vp = Frame->FLV->viewport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List().ClearPlaylist(cfAll);
        for (int i = 0; i < 10; ++i) Add(QStringLiteral("t%1").arg(i));
        Frame->ClearSelection();
        for (int r : c.select) Frame->SelectIndex(r, true);
        // The press lands on a row that is already selected and must keep the other selected rows.
        // The inside drag counts as begun with the press, before the mouse has moved.
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, Cell(c.from));
        ASSERT_TRUE(Frame->FLV->DraggingInternal());
        for (int r : c.over) {
            // A move event has no button of its own, and the held left button stands only in the
            // set of pressed buttons. Sending it directly makes the rows move before the next line
            // looks at the list.
            QMouseEvent move(QEvent::MouseMove, QPointF(Cell(r)), vp->mapToGlobal(QPointF(Cell(r))), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(vp, &move);
            EXPECT_TRUE(List().SkipUpdateHourMarkers()) << "hour markers wait during the drag";
        }
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, Cell(c.over.last()));
        EXPECT_FALSE(List().SkipUpdateHourMarkers());
        EXPECT_EQ(Names(), c.want);
        EXPECT_EQ(Selected(), c.selected);
        // Moving rows inside the list takes no undo step, the same rule as for the moves by key.
        EXPECT_EQ(List().UndoCount(), 0);
    }
}

// Drops from the program's own controls: entries by the source's kind, at the row under the
// point or appended; the source stays as it was.
TEST_F(DragDrop, DropsFromTheProgramsControls) {
    TPlaylistFr other;
    for (const char* fn : {"o0", "o1", "o2", "o3"}) other.Playlist()->AddTrack(QString::fromLatin1(fn), TPlaylistAddParams());
    other.UpdateTree(true);
    // The rows are selected last first, while the table below expects o1 before o3: the dragged
    // entries come in list order, not in the order of selection.
    other.SelectIndex(3, false);
    other.SelectIndex(1, false);

    TVirtualTreeSearch search;
    TVirtualTreeLog log;
    // The source is recognised by its address. The search answer has an empty name in the middle
    // that must not become a row, and the log answers two names of which only the first is to be
    // inserted.
    frames_services::Services().DragSourceEntries = [&](QObject* ASource) {
        if (ASource == &search) return QStringList{"/lib/r2.mp3", "", "/lib/r1.mp3"};
        if (ASource == &log) return QStringList{"/log/first.mp3", "/log/second.mp3"};
        return QStringList();
    };
    TCartPanel carts;
    carts.SetSize(2, 1);
    // A button can hold a bare command word instead of a file. Dropped on the list, "stop" becomes
    // the entry "stop.command", while the file name of the second button arrives unchanged.
    carts.Items()->Items(0)->SetFN(QStringLiteral("stop"));
    carts.Items()->Items(1)->SetFN(QStringLiteral("/music/jingle.mp3"));
    QLabel stranger;

    // "accepted" is the answer to the drag over, "inserted" the effect of the drop. They differ
    // for the list itself, which accepts the drag but inserts nothing, since its own rows are
    // moved by the mouse handling.
    struct Case {
        const char* what;
        QObject* source;
        bool accepted;
        bool onFirstRow;
        QStringList inserted;
    } cases[] = {
        {"another playlist", other.FLV, true, true, {"o1", "o3"}},
        {"search results", &search, true, true, {"/lib/r2.mp3", "/lib/r1.mp3"}},
        {"a cart with a command word", carts.Button(0), true, false, {"stop.command"}},
        {"a cart with a file", carts.Button(1), true, false, {"/music/jingle.mp3"}},
        {"the event log", &log, true, false, {"/log/first.mp3"}},
        {"an unknown control", &stranger, false, false, {}},
        {"the list itself", Frame->FLV, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List().ClearPlaylist(cfAll);
        for (int i = 0; i < 3; ++i) Add(QStringLiteral("t%1").arg(i));
        EXPECT_EQ(Frame->FLVDragOver(c.source, nullptr), c.accepted);
        // The drop is called even after a refused drag over, so the unknown control also proves
        // that the drop itself inserts nothing for it.
        Frame->FLVDragDrop(c.source, nullptr, c.onFirstRow ? Cell(0) : BelowTheRows());
        const QStringList rows = QStringList{"t0", "t1", "t2"};
        EXPECT_EQ(Names(), c.onFirstRow ? c.inserted + rows : rows + c.inserted);
    }
    EXPECT_EQ(Names(&other), QStringList({"o0", "o1", "o2", "o3"}));

    // A control of the program that drags files (the list file explorer): its playable files
    // land as from another program.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/x.mp3")), QUrl::fromLocalFile(QStringLiteral("/music/notes.txt"))});
    List().ClearPlaylist(cfAll);
    // The same control was refused above without mime data. Now the file addresses decide, and of
    // the two only the playable one becomes a row.
    EXPECT_TRUE(Frame->FLVDragOver(&stranger, &files));
    Frame->FLVDragDrop(&stranger, &files, BelowTheRows());
    EXPECT_EQ(Names(), QStringList({"/music/x.mp3"}));

    // Without the right to edit nothing is taken.
    UAC::Users()->Add();
    // Clearing goes to the playlist itself and needs no rights, so the zero count below means that
    // the frame refused the drop.
    List().ClearPlaylist(cfAll);
    Frame->FLVDragDrop(other.FLV, nullptr, Cell(0));
    EXPECT_EQ(List().Count(), 0);
}

// Another program's drop: local playable files, folders and lists in scan order.
TEST_F(DragDrop, FilesFromOtherPrograms) {
    const auto file = [](const char* AName) { return QUrl::fromLocalFile(QStringLiteral("/music/") + QLatin1String(AName)); };
    DropUrls({file("b 10.mp3"), file("b 9.mp3"), file("notes.txt"), file("list.m3u8")}, BelowTheRows());
    // The first ten names are the fixture's rows. "b 9" comes before "b 10" although it was
    // dropped after it, because numbers inside names are compared by value. The text file is left
    // out, and the list file stays one entry and is not opened into its tracks.
    EXPECT_EQ(Names().mid(10), QStringList({"/music/b 9.mp3", "/music/b 10.mp3", "/music/list.m3u8"}));
    // Three new rows from one drop are a single undo step.
    EXPECT_EQ(List().UndoCount(), 1);

    DropUrls({file("first.mp3")}, Cell(0));
    EXPECT_EQ(Names().first(), QStringLiteral("/music/first.mp3"));
    const qint32 count = List().Count();
    DropUrls({QUrl(QStringLiteral("https://example.com/a.mp3"))}, Cell(0));
    EXPECT_EQ(List().Count(), count) << "web addresses are not taken";
    UAC::Users()->Add();
    DropUrls({file("late.mp3")}, Cell(0));
    EXPECT_EQ(List().Count(), count) << "without the right to edit";
}

// Rows dragged out of the list with the mouse: from the title column while the inside drag is
// on, from any (shown) column when it is off, never without the right to edit. Another list takes the
// dragged rows as copies (the drag's source names them); the hour markers wait no longer.
TEST_F(DragDrop, RowsLeaveTheListFromTheTitleColumnOnly) {
    EXPECT_TRUE(Frame->FLVDragAllowed(TPlaylistFr::colTrackTitle));
    EXPECT_FALSE(Frame->FLVDragAllowed(TPlaylistFr::colDuration));

    // The second list is never shown, so it gets a size by hand.
    TPlaylistFr other;
    other.resize(400, 300);
    int drags = 0;
    // The runner takes the place of the system's drag loop, which would wait for a real mouse. It
    // plays the target as well, by offering the data to the second list at once, so the drop is
    // finished when the mouse move returns.
    THvVirtualTree::SetDragRunner([&](THvVirtualTree* ASource, QMimeData* AData) {
        ++drags;
        EXPECT_EQ(ASource, Frame->FLV);
        EXPECT_TRUE(AData->hasFormat(QStringLiteral("application/x-corvanta-playlist-rows")));
        if (other.FLVDragOver(ASource, AData)) other.FLVDragDrop(ASource, AData, QPoint(5, 5));
    });
    struct Case {
        const char* what;
        bool insideDrag;
        int column;
        bool editor;
        QStringList taken;
    } cases[] = {
        {"title column, inside drag on", true, TPlaylistFr::colTrackTitle, true, {"t2", "t5"}},
        {"duration column, inside drag on", true, TPlaylistFr::colDuration, true, {}},
        {"duration column, inside drag off", false, TPlaylistFr::colDuration, true, {"t2", "t5"}},
        {"without the right to edit", true, TPlaylistFr::colTrackTitle, false, {}},
    };
    QWidget* vp = Frame->FLV->viewport();
    const QStringList rows = Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other.Playlist()->ClearPlaylist(cfAll);
        drags = 0;
        Frame->SetAllowDragTracks(c.insideDrag);
        if (!c.editor) UAC::Users()->Add();
        Frame->ClearSelection();
        Frame->SelectIndex(2, true);
        Frame->SelectIndex(5, true);
        const QPoint press = Frame->FLV->visualRect(Frame->Model()->index(2, c.column)).center();
        // The point keeps the column of the press but lies 40 pixels under the viewport. Leaving
        // the viewport is what turns the press into a drag to the outside.
        const QPoint outside(press.x(), vp->height() + 40);
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, press);
        QMouseEvent move(QEvent::MouseMove, QPointF(outside), vp->mapToGlobal(QPointF(outside)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        // A drag that ran has used up the mouse button, so no release follows it. Without a drag
        // the release must be sent, or the next case would begin with the button still held.
        if (drags == 0) QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, outside);
        EXPECT_EQ(drags, c.taken.isEmpty() ? 0 : 1);
        EXPECT_EQ(Names(&other), c.taken);
        EXPECT_EQ(Names(), rows) << "the dragged rows stay in their list";
        EXPECT_FALSE(Frame->FLV->DraggingInternal());
        EXPECT_FALSE(List().SkipUpdateHourMarkers());
        if (!c.editor) {
            // Back to a single account, which returns the right to edit to any case that follows.
            UAC::Users()->Clear();
            UAC::Users()->Add();
        }
    }
    // The runner is static and refers to locals of this test, so it has to be removed before they
    // are gone.
    THvVirtualTree::SetDragRunner({});
}

} // namespace
