/*
 * Extends Qt's tree view with row reordering by mouse, drags to other targets, scrolling near the
 * edges and a steady horizontal position. A left press records the row and may start an inside
 * drag and its timer. Each mouse move first asks DragOut whether the drag should leave the tree,
 * then either reports a move from row to row or falls back to Qt's handling. A left release or an
 * outgoing drag ends the inside drag and stops the timer. The owner moves the data in its event
 * handlers; the tree only tracks which place is being dragged.
 */
#include "HvVirtualTrees.h"

#include "hv_utils_dpi.h"
#include "service_hooks.h"
#include "timer.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

TVirtualStringTree::TVirtualStringTree(QWidget* AParent) : QTreeView(AParent) {
    // Lets Qt measure one row and use its height for all, which keeps long lists fast but requires
    // rows of equal height.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With scrolling by item, one single step of the scroll bar in AutoScrollTimerTimer is one
    // row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

namespace {

// Holds an optional replacement for Qt's drag loop, shared by all trees. While it is empty,
// DragOut uses QDrag.
THvVirtualTree::TDragRunner& DragRunner() {
    static THvVirtualTree::TDragRunner runner;
    return runner;
}

} // namespace

void THvVirtualTree::SetDragRunner(TDragRunner ARunner) { DragRunner() = std::move(ARunner); }

THvVirtualTree::THvVirtualTree(QWidget* AParent) : TVirtualStringTree(AParent) {
    FAutoScrollTimer = new platform::Timer(80, [this] { AutoScrollTimerTimer(); }, this);
    FAutoScrollTimer->setEnabled(false);
}

THvVirtualTree::~THvVirtualTree() = default;

void THvVirtualTree::SetCursorProvider(TCursorProvider AProvider) { FCursorProvider = std::move(AProvider); }

bool THvVirtualTree::AutoScrollRunning() const { return FAutoScrollTimer->enabled(); }

// Runs a base handler and then puts the horizontal scroll bar back, because Qt also scrolls
// sideways to bring the current column into view. Vertical scrolling is left as the handler made
// it.
template <class F> void THvVirtualTree::KeepHorizontal(F&& AFunc) {
    QScrollBar* bar = horizontalScrollBar();
    const int keep = bar->value();
    AFunc();
    if (bar->value() != keep) bar->setValue(keep);
}

void THvVirtualTree::scrollTo(const QModelIndex& AIndex, ScrollHint AHint) {
    KeepHorizontal([&] { TVirtualStringTree::scrollTo(AIndex, AHint); });
}

void THvVirtualTree::keyPressEvent(QKeyEvent* e) {
    KeepHorizontal([&] { TVirtualStringTree::keyPressEvent(e); });
}

void THvVirtualTree::timerEvent(QTimerEvent* e) {
    // Qt's own auto-scroll while a selection is dragged runs here.
    KeepHorizontal([&] { TVirtualStringTree::timerEvent(e); });
}

void THvVirtualTree::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    KeepHorizontal([&] { TVirtualStringTree::mousePressEvent(e); });
    const QModelIndex hit = indexAt(pos);
    const bool left = e->buttons().testFlag(Qt::LeftButton);
    const Qt::KeyboardModifiers mods = e->modifiers();
    // A left press on empty space drops the selection unless Ctrl or Alt is held.
    if (left && !(mods & (Qt::AltModifier | Qt::ControlModifier)) && !hit.isValid()) clearSelection();
    if (!left) return;
    // A persistent index follows its row when the model moves it and turns invalid when the row is
    // removed, so DragOut can't act on a stale row.
    FPressed = QPersistentModelIndex(hit);
    FPressPos = pos;
    // Allowed unless the handler says otherwise, so a tree without OnIntDragAllow can still be
    // reordered.
    bool allow = true;
    if (InternalDrag && OnIntDragAllow) OnIntDragAllow(this, allow);
    if (InternalDrag && allow && state() != QAbstractItemView::DraggingState && hit.isValid()) {
        FDraggingInternal = true;
        FAutoScrollTimer->setEnabled(true);
        FDragItem = QPersistentModelIndex(hit.siblingAtColumn(0));
    }
}

// Starts a drag to another target and returns true if one was run, in which case the move is used
// up. With InternalDrag the pointer must first leave the viewport, since moves inside it reorder
// rows. Without it the usual start distance applies: if that is 10, a move of 6 right and 4 down
// is enough.
bool THvVirtualTree::DragOut(const QMouseEvent* e) {
    if (!OnDragAllowed || !FPressed.isValid() || !(e->buttons() & Qt::LeftButton)) return false;
    const QPoint pos = e->position().toPoint();
    if (InternalDrag ? viewport()->rect().contains(pos)
                     : (pos - FPressPos).manhattanLength() < QApplication::startDragDistance())
        return false;
    const QModelIndex pressed = FPressed;
    // Cleared before asking, so OnDragAllowed is asked at most once per press, even when it
    // refuses.
    FPressed = QPersistentModelIndex();
    bool allowed = false;
    OnDragAllowed(this, pressed.siblingAtColumn(0), pressed.column(), allowed);
    if (!allowed) return false;
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    // The selection model does not return rows in list order, so they are sorted before the data
    // is built.
    std::sort(rows.begin(), rows.end());
    QMimeData* data = model() ? model()->mimeData(rows) : nullptr;
    // A model returns null when it has no rows to encode, while a drag needs a data object.
    if (!data) data = new QMimeData;
    // The release lands on the drop target: the inside drag ends with the drag.
    FDraggingInternal = false;
    FAutoScrollTimer->setEnabled(false);
    // The view will not see the release, so Qt's own selecting or dragging state is ended by hand.
    setState(NoState);
    // The drag runs a nested event loop in which the tree may be destroyed; the guarded pointer
    // then reads null and the end event is skipped.
    const QPointer<THvVirtualTree> self(this);
    if (DragRunner()) {
        DragRunner()(this, data);
        // The runner only borrows the data and must not keep or delete it. In the other branch
        // QDrag takes ownership.
        delete data;
    } else {
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
    if (self && OnIntDragEnd) OnIntDragEnd(this);
    return true;
}

void THvVirtualTree::mouseMoveEvent(QMouseEvent* e) {
    if (DragOut(e)) return;
    // While the rows are reordered, Qt's selection by dragging and its drag start stay out.
    if (!(InternalDrag && FDraggingInternal && FDragItem.isValid())) {
        KeepHorizontal([&] { TVirtualStringTree::mouseMoveEvent(e); });
        return;
    }
    const QModelIndex under = indexAt(e->position().toPoint());
    if (!under.isValid()) return;
    const QPersistentModelIndex target(under.siblingAtColumn(0));
    // Still over the same row, so the owner hears of a move once per row entered and not once per
    // pixel.
    if (target == FDragItem) return;
    if (!OnIntDragging) {
        cv_report::AddReport(QStringLiteral("Internal drag error 1"), rtError);
        return;
    }
    // The drag item is a place in the list: after the owner moved its rows, the row now at the
    // target's place holds the dragged data.
    const QPersistentModelIndex source = FDragItem;
    // Row and parent are noted now because the persistent target follows its row when the owner
    // moves it. Dragging row 2 over row 3 sets FDragItem back to place 3, so entering row 4 next
    // reports a move from 3 to 4.
    const int targetRow = target.row();
    const QModelIndex targetParent = target.parent();
    FDragItem = target;
    OnIntDragging(this, source, target);
    // The handler may have removed rows, so the place is looked up only if it still exists.
    if (model() && targetRow < model()->rowCount(targetParent))
        FDragItem = QPersistentModelIndex(model()->index(targetRow, 0, targetParent));
    if (OnIntDragDone)
        OnIntDragDone(this);
    else
        cv_report::AddReport(QStringLiteral("Internal drag error 2"), rtError);
}

void THvVirtualTree::mouseReleaseEvent(QMouseEvent* e) {
    KeepHorizontal([&] { TVirtualStringTree::mouseReleaseEvent(e); });
    if (e->button() != Qt::LeftButton) return;
    FPressed = QPersistentModelIndex();
    FDraggingInternal = false;
    FAutoScrollTimer->setEnabled(false);
    // Fires after every left release, also when no row was dragged, so handlers must cope with an
    // end that had no move.
    if (OnIntDragEnd) OnIntDragEnd(this);
}

bool THvVirtualTree::viewportEvent(QEvent* e) {
    const bool result = TVirtualStringTree::viewportEvent(e);
    if (e->type() == QEvent::Leave) FDraggingInternal = false;
    return result;
}

// A quarter of the viewport's height, at most 50 before DPI scaling: 120 gives 30, and 400 gives
// 50.
int THvVirtualTree::ScrollZoneHeight() const {
    return hv_utils::ScaleDPI(std::min(viewport()->height() / 4, 50));
}

// Asks for the cursor on each tick because a pointer resting at the edge sends no mouse moves.
// Positions above or below the viewport scroll too, but those to its left or right do not.
void THvVirtualTree::AutoScrollTimerTimer() {
    const int zone = ScrollZoneHeight();
    const QPoint global = FCursorProvider ? FCursorProvider() : QCursor::pos();
    const QPoint p = viewport()->mapFromGlobal(global);
    if (p.x() < 0 || p.x() > viewport()->width()) return;
    if (p.y() < zone)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.y() > viewport()->height() - zone)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void TVirtualTreePlaylist::focusInEvent(QFocusEvent* e) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection || selection->currentIndex().isValid()) {
        THvVirtualTree::focusInEvent(e);
        return;
    }
    // Without a focused row the focus leaves none: the first row that Qt makes current here
    // is taken back before anyone hears of it. Keys still start from the first row.
    const QSignalBlocker quiet(selection);
    THvVirtualTree::focusInEvent(e);
    // Has to run while the blocker is still in scope, otherwise clearing would announce a change
    // of the current row.
    selection->clearCurrentIndex();
}
