// Virtual tree base: the click into empty space, inside-drag steps and errors, the auto-scroll
// on the simulated clock, scroll zones, no horizontal scrolling by itself, the list classes.
#include "HvVirtualTrees.h"
#include "clock.h"
#include "service_hooks.h"
#include "widget_kit.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

using namespace testkit;

namespace {

// Runs trees on a simulated clock and collects reports. Setup fills the shared model and shows a
// tree of known size, the tests then send mouse and key events to it, and time passes for the
// auto-scroll only when a test advances Clock.
class VirtualTree : public WidgetTest {
protected:
    VirtualTree() {
        Clock.install();
        // A report is stored as kind and text, so an entry reads "3:Internal drag error 1".
        cv_report::SetReportHandler([this](const QString& Text, TReportType Kind, const QString&, const TPlaylistEntry*,
                                           qint32) { Reports << QStringLiteral("%1:%2").arg(int(Kind)).arg(Text); });
    }
    // The handler and the clock are global but point into this fixture, so both are taken back
    // before its members are destroyed.
    ~VirtualTree() override {
        cv_report::SetReportHandler({});
        platform::Clock::setInstance(nullptr);
    }
    // A tree of ARows rows and AColumns columns, shown at the size given, without header, frame
    // or horizontal scroll bar, so the viewport has exactly that size.
    void Setup(THvVirtualTree& T, int ARows, QSize ASize, int AColumns = 1) {
        // Tests call Setup several times on the same model. The counts are set first, so rows of
        // an earlier, larger set-up disappear, and setItem replaces the items that remain.
        Model.setRowCount(ARows);
        Model.setColumnCount(AColumns);
        for (int r = 0; r < ARows; ++r)
            for (int c = 0; c < AColumns; ++c) Model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
        T.setModel(&Model);
        T.setHeaderHidden(true);
        T.setFrameShape(QFrame::NoFrame);
        T.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        T.resize(ASize);
        T.show();
        // Lets the show and layout events run, because the tests compute mouse positions from
        // visualRect right afterwards.
        QCoreApplication::processEvents();
    }
    // Computed at each call from the current layout, so after rows were moved it gives the point
    // of whatever row is now at ARow.
    QPoint RowPoint(THvVirtualTree& T, int ARow) { return T.visualRect(Model.index(ARow, 0)).center(); }
    QList<int> SelectedRows(THvVirtualTree& T) {
        QList<int> rows;
        for (const QModelIndex& i : T.selectionModel()->selectedRows()) rows << i.row();
        // The selection model promises no row order, so the rows are sorted to be comparable with
        // a fixed list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    platform::SimulatedClock Clock;
    // Trees do not own their model. As a fixture member it outlives the trees, which are locals of
    // the tests.
    QStandardItemModel Model;
    QStringList Reports;
};

TEST_F(VirtualTree, ClickIntoEmptySpaceClearsTheSelectionUnlessCtrl) {
    struct Case {
        const char* name;
        Qt::KeyboardModifiers mods;
        bool cleared;
    };
    const Case cases[] = {{"plain", Qt::NoModifier, true},
                          {"Shift", Qt::ShiftModifier, true},
                          {"Ctrl", Qt::ControlModifier, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THvVirtualTree tree;
        Setup(tree, 3, QSize(200, 200));
        tree.selectionModel()->select(Model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        int changes = 0;
        // Connected after the selection was made, so only changes caused by the click are counted.
        QObject::connect(tree.selectionModel(), &QItemSelectionModel::selectionChanged, [&changes] { ++changes; });
        const QPoint below(20, 180);
        // Makes sure that three rows really end above y = 180; otherwise the click would hit a row
        // and test something else.
        ASSERT_FALSE(tree.indexAt(below).isValid());
        Press(tree.viewport(), below, Qt::LeftButton, c.mods);
        Release(tree.viewport(), below, Qt::LeftButton, c.mods);
        EXPECT_EQ(SelectedRows(tree).isEmpty(), c.cleared);
        EXPECT_EQ(changes > 0, c.cleared);
    }
}

TEST_F(VirtualTree, EachMoveOntoANewRowIsOneStep) {
    THvVirtualTree tree;
    Setup(tree, 10, QSize(200, 300));
    tree.InternalDrag = true;
    QStringList log;
    tree.OnIntDragging = [&log](THvVirtualTree*, const QPersistentModelIndex& S, const QPersistentModelIndex& T) {
        log << QStringLiteral("%1>%2").arg(S.row()).arg(T.row());
    };
    tree.OnIntDragDone = [&log](THvVirtualTree*) { log << QStringLiteral("done"); };
    tree.OnIntDragEnd = [&log](QObject*) { log << QStringLiteral("end"); };
    QWidget* vp = tree.viewport();
    Press(vp, RowPoint(tree, 2));
    // The press alone starts the drag and the auto-scroll and selects the row; no first move is
    // needed.
    EXPECT_TRUE(tree.DraggingInternal());
    EXPECT_TRUE(tree.AutoScrollRunning());
    EXPECT_EQ(SelectedRows(tree), QList<int>{2});
    Move(vp, RowPoint(tree, 2) + QPoint(0, 2), Qt::LeftButton); // same row: nothing
    Move(vp, RowPoint(tree, 3), Qt::LeftButton);
    // The source of this step is 3, not 2: after a step the target becomes the dragged row, even
    // though this handler moves nothing in the model.
    Move(vp, RowPoint(tree, 6), Qt::LeftButton); // a skip over rows is one step
    Move(vp, RowPoint(tree, 6) + QPoint(3, 0), Qt::LeftButton);
    // Releasing over the row already reached adds no step, only the end.
    Release(vp, RowPoint(tree, 6));
    EXPECT_EQ(log, (QStringList{"2>3", "done", "3>6", "done", "end"}));
    EXPECT_FALSE(tree.DraggingInternal());
    EXPECT_FALSE(tree.AutoScrollRunning());
}

TEST_F(VirtualTree, AnOwnerThatMovesRowsDragsTheRowAlong) {
    THvVirtualTree tree;
    Setup(tree, 8, QSize(200, 300));
    tree.InternalDrag = true;
    QStringList log;
    tree.OnIntDragging = [this, &log](THvVirtualTree*, const QPersistentModelIndex& S, const QPersistentModelIndex& T) {
        log << QStringLiteral("%1>%2").arg(S.row()).arg(T.row());
        // The target row is read before anything moves. T is persistent and would change from 3 to
        // 2 once row 2 is taken out, and the row would go back to its old place.
        const int to = T.row();
        // Taking the row out makes its persistent index invalid, so the tree cannot simply go on
        // with S; the log shows that it continues from the target position.
        Model.insertRow(to, Model.takeRow(S.row()));
    };
    // An empty handler is enough to keep error 2 out of the reports.
    tree.OnIntDragDone = [](THvVirtualTree*) {};
    QWidget* vp = tree.viewport();
    Press(vp, RowPoint(tree, 2));
    Move(vp, RowPoint(tree, 3), Qt::LeftButton);
    Move(vp, RowPoint(tree, 3) + QPoint(4, 1), Qt::LeftButton); // still the dragged row: no step back
    Move(vp, RowPoint(tree, 5), Qt::LeftButton);
    Move(vp, RowPoint(tree, 4), Qt::LeftButton);
    Release(vp, RowPoint(tree, 4));
    EXPECT_EQ(log, (QStringList{"2>3", "3>5", "5>4"}));
    // The order of the old rows goes from 0 1 2 3 4 to 0 1 3 2 4, then 0 1 3 4 5 2, then 0 1 3 4 2
    // 5. Old row 2 ends at 4 and old row 3 at 2.
    EXPECT_EQ(Model.item(4)->text(), QStringLiteral("r2c0"));
    EXPECT_EQ(Model.item(2)->text(), QStringLiteral("r3c0"));
}

TEST_F(VirtualTree, AllowHandlerAndMissingHandlers) {
    {
        SCOPED_TRACE("OnIntDragAllow says no: the press still selects");
        THvVirtualTree tree;
        Setup(tree, 10, QSize(200, 300));
        tree.InternalDrag = true;
        int asked = 0, steps = 0;
        tree.OnIntDragAllow = [&asked](THvVirtualTree*, bool& Allow) {
            // The flag arrives as true, so a handler that does nothing allows the drag.
            EXPECT_TRUE(Allow);
            Allow = false;
            ++asked;
        };
        tree.OnIntDragging = [&steps](THvVirtualTree*, const QPersistentModelIndex&, const QPersistentModelIndex&) { ++steps; };
        Press(tree.viewport(), RowPoint(tree, 4));
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(tree.DraggingInternal());
        EXPECT_EQ(SelectedRows(tree), QList<int>{4});
        Move(tree.viewport(), RowPoint(tree, 5), Qt::LeftButton);
        EXPECT_EQ(steps, 0);
    }
    {
        SCOPED_TRACE("no OnIntDragging: error 1 to the event log, the step skipped, the drag goes on");
        THvVirtualTree tree;
        Setup(tree, 10, QSize(200, 300));
        tree.InternalDrag = true;
        Press(tree.viewport(), RowPoint(tree, 1));
        Move(tree.viewport(), RowPoint(tree, 3), Qt::LeftButton);
        EXPECT_EQ(Reports, QStringList{QStringLiteral("3:Internal drag error 1")});
        EXPECT_TRUE(tree.DraggingInternal());
        // A skipped step leaves the dragged row where it was, so the next move starts again from
        // row 1.
        EXPECT_EQ(tree.DragItem().row(), 1);
        Release(tree.viewport(), RowPoint(tree, 3));
    }
    // The report of the block above would otherwise be compared together with the next one.
    Reports.clear();
    {
        SCOPED_TRACE("no OnIntDragDone: the step is made, then error 2");
        THvVirtualTree tree;
        Setup(tree, 10, QSize(200, 300));
        tree.InternalDrag = true;
        int steps = 0;
        tree.OnIntDragging = [&steps](THvVirtualTree*, const QPersistentModelIndex&, const QPersistentModelIndex&) { ++steps; };
        Press(tree.viewport(), RowPoint(tree, 1));
        Move(tree.viewport(), RowPoint(tree, 3), Qt::LeftButton);
        EXPECT_EQ(steps, 1);
        // Unlike after error 1, the dragged row has advanced: the step was complete before the
        // missing handler was noticed.
        EXPECT_EQ(tree.DragItem().row(), 3);
        EXPECT_EQ(Reports, QStringList{QStringLiteral("3:Internal drag error 2")});
        EXPECT_TRUE(tree.DraggingInternal());
    }
    {
        SCOPED_TRACE("InternalDrag off: no drag");
        THvVirtualTree tree;
        Setup(tree, 10, QSize(200, 300));
        Press(tree.viewport(), RowPoint(tree, 1));
        EXPECT_FALSE(tree.DraggingInternal());
        EXPECT_FALSE(tree.AutoScrollRunning());
    }
}

TEST_F(VirtualTree, AutoScrollRunsUntilTheReleaseAfterLeaving) {
    THvVirtualTree tree;
    Setup(tree, 100, QSize(200, 100));
    tree.InternalDrag = true;
    tree.OnIntDragging = [](THvVirtualTree*, const QPersistentModelIndex&, const QPersistentModelIndex&) {};
    tree.OnIntDragDone = [](THvVirtualTree*) {};
    QScrollBar* bar = tree.verticalScrollBar();
    // Starting at 20 leaves room to scroll both ways, so a wrong direction shows up as well.
    bar->setValue(20);
    QPoint cursor = tree.viewport()->mapToGlobal(QPoint(50, 50));
    // The lambda refers to the local variable, so assigning cursor moves the pointer for the
    // auto-scroll without any mouse event.
    tree.SetCursorProvider([&cursor] { return cursor; });
    Press(tree.viewport(), QPoint(50, 50));
    ASSERT_TRUE(tree.DraggingInternal());
    // At a height of 100 the zones are 25 high, so y = 50 lies between them.
    Clock.advance(400); // the middle: no scrolling
    EXPECT_EQ(bar->value(), 20);
    Leave(tree.viewport());
    // Leaving ends the drag but not the auto-scroll, as the next steps show.
    EXPECT_FALSE(tree.DraggingInternal());
    cursor = tree.viewport()->mapToGlobal(QPoint(50, -10)); // held above the tree
    Clock.advance(400);
    // One step every 80 ms: 400 ms give 5 steps up, from 20 to 15. The 160 ms in the bottom zone
    // then give 2 steps down, to 17.
    EXPECT_EQ(bar->value(), 15);
    cursor = tree.viewport()->mapToGlobal(QPoint(50, 90)); // in the bottom zone
    Clock.advance(160);
    EXPECT_EQ(bar->value(), 17);
    // The height alone would scroll; x = -5 prevents it.
    cursor = tree.viewport()->mapToGlobal(QPoint(-5, -10)); // left of the tree: nothing
    Clock.advance(160);
    EXPECT_EQ(bar->value(), 17);
    cursor = tree.viewport()->mapToGlobal(QPoint(50, -10));
    // The pointer stays above the tree, so without the stop at the release the bar would go on to
    // 12.
    Release(tree.viewport(), QPoint(50, -10));
    Clock.advance(400);
    EXPECT_EQ(bar->value(), 17);
}

TEST_F(VirtualTree, ScrollZonesFollowTheHeight) {
    // A quarter of the height, but at most 50: 400 would give 100 and is cut to 50.
    const std::pair<int, int> cases[] = {{100, 25}, {400, 50}, {40, 10}};
    for (auto [height, zone] : cases) {
        THvVirtualTree tree;
        Setup(tree, 5, QSize(200, height));
        EXPECT_EQ(tree.viewport()->height(), height);
        EXPECT_EQ(tree.ScrollZoneHeight(), zone) << height;
    }
}

TEST_F(VirtualTree, AWideTreeNeverScrollsHorizontallyByItself) {
    THvVirtualTree tree;
    Setup(tree, 30, QSize(200, 100), 3);
    tree.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Three columns of 400 make 1200 pixels in a view 200 wide.
    for (int c = 0; c < 3; ++c) tree.header()->resizeSection(c, 400);
    QCoreApplication::processEvents();
    QScrollBar* h = tree.horizontalScrollBar();
    // Without a horizontal range, every check for 0 below would pass without proving anything.
    ASSERT_GT(h->maximum(), 0);
    // Column 2 begins at x = 800, far outside the view, so an ordinary scrollTo would move the
    // horizontal bar.
    tree.scrollTo(Model.index(25, 2));
    EXPECT_EQ(h->value(), 0);
    EXPECT_GT(tree.verticalScrollBar()->value(), 0); // vertical scrolling still happens
    tree.setCurrentIndex(Model.index(1, 2));
    KeyTap(&tree, Qt::Key_Right);
    KeyTap(&tree, Qt::Key_End);
    EXPECT_EQ(h->value(), 0);
    Press(tree.viewport(), QPoint(190, 10)); // a press on a partly shown cell
    Release(tree.viewport(), QPoint(190, 10));
    EXPECT_EQ(h->value(), 0);
    h->setValue(120); // the user's (and the caller's) scrolling stays
    // Column 0 begins left of the scrolled view, so this target would tempt the tree to scroll
    // back to 0.
    tree.scrollTo(Model.index(2, 0));
    EXPECT_EQ(h->value(), 120);
}

// The playlist grid taking the keyboard focus (window activated, Tab) makes no row current
// and tells nobody; Down then focuses the first row, and a later focus keeps the row. A plain
// tree, for contrast, gets Qt's first current row from the same event.
TEST_F(VirtualTree, ThePlaylistGridTakesTheFocusWithoutAFocusedRow) {
    TVirtualTreePlaylist tree;
    Setup(tree, 3, QSize(200, 200));
    int changes = 0;
    QObject::connect(tree.selectionModel(), &QItemSelectionModel::currentChanged, [&changes] { ++changes; });
    for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::TabFocusReason, Qt::OtherFocusReason}) {
        QFocusEvent in(QEvent::FocusIn, reason);
        // The events are sent straight to the tree, so the result does not depend on whether the
        // window system gives the test window the focus.
        QCoreApplication::sendEvent(&tree, &in);
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(&tree, &out);
    }
    EXPECT_FALSE(tree.currentIndex().isValid());
    EXPECT_EQ(changes, 0);
    KeyTap(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.currentIndex().row(), 0);
    EXPECT_EQ(changes, 1);
    KeyTap(&tree, Qt::Key_Down);
    QFocusEvent again(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&tree, &again);
    EXPECT_EQ(tree.currentIndex().row(), 1);
    // One change for each Down key; the focus event between them and this check added none.
    EXPECT_EQ(changes, 2);

    THvVirtualTree plain;
    Setup(plain, 3, QSize(200, 200));
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&plain, &in);
    EXPECT_EQ(plain.currentIndex().row(), 0);
}

TEST_F(VirtualTree, ListClassesAreToldApartByClass) {
    TVirtualTreePlaylist playlist;
    TVirtualTreeScheduler scheduler;
    TVirtualTreeSearch search;
    TVirtualTreeLog log;
    // Held as plain QObject pointers, so each cast is decided by the object's real class and not
    // by its declared type.
    QObject* all[] = {&playlist, &scheduler, &search, &log};
    EXPECT_TRUE(qobject_cast<THvVirtualTree*>(all[0]));
    EXPECT_TRUE(qobject_cast<THvVirtualTree*>(all[1]));
    EXPECT_FALSE(qobject_cast<THvVirtualTree*>(all[2]));
    EXPECT_FALSE(qobject_cast<THvVirtualTree*>(all[3]));
    // Playlist and scheduler share a base class but must not pass for each other.
    EXPECT_FALSE(qobject_cast<TVirtualTreePlaylist*>(all[1]));
    EXPECT_TRUE(qobject_cast<TVirtualTreeSearch*>(all[2]));
    EXPECT_FALSE(qobject_cast<TVirtualTreeSearch*>(all[3]));
    EXPECT_TRUE(qobject_cast<TVirtualStringTree*>(all[3]));
}

} // namespace
