// Virtual trees: item views over any QAbstractItemModel (never one widget item per row).
//
// TVirtualStringTree is the plain tree of the system's lists. THvVirtualTree adds the inside
// reorder by dragging that does not use Qt's drag-and-drop:
// - a left press on a row starts it when InternalDrag is on and OnIntDragAllow (when set)
//   leaves AllowDrag True; the press still selects as usual;
// - every move onto another row is one step: OnIntDragging (previous drag row, row under the
//   mouse), then OnIntDragDone; a missing OnIntDragging logs "Internal drag error 1" to the
//   event log and skips the step, a missing OnIntDragDone logs "Internal drag error 2" after
//   the step; the drag goes on in both cases;
// - the release ends it (OnIntDragEnd on every left release); leaving the view clears
//   DraggingInternal, but the 80 ms auto-scroll keeps running until the release: one line up
//   while the cursor is in the top zone, one down in the bottom zone, zone height
//   ScaleDPI(min(viewport height div 4, 50)); the cursor is read through CursorProvider;
// - a left press on empty space without Alt or Ctrl clears the selection.
// Rows leave the view by Qt's drag and drop, the tree being the drag's source and the data the
// model's mimeData of the selected rows: with InternalDrag on, once the mouse pressed on a row
// leaves the view; with it off, once it moved the drag distance. OnDragAllowed (the pressed
// row, its column) decides, once per press; unset, no such drag starts. The drag ends the
// inside one (OnIntDragEnd follows it).
// The view never scrolls horizontally by itself (auto-scroll, scrollTo, keys); the scroll bar
// and explicit calls still do.
// The four list classes are told apart by class (qobject_cast) as drag sources.
#pragma once
#include "HvControlTypes.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeView>
#include <functional>

class QMimeData;

namespace platform {
class Timer;
}

class TVirtualStringTree : public QTreeView {
    Q_OBJECT
public:
    explicit TVirtualStringTree(QWidget* AParent = nullptr);
};

class THvVirtualTree : public TVirtualStringTree {
    Q_OBJECT
public:
    using TIntDragAllowEvent = std::function<void(THvVirtualTree* Sender, bool& AllowDrag)>;
    using TIntDragExchangeItemsEvent =
        std::function<void(THvVirtualTree* Sender, const QPersistentModelIndex& Source, const QPersistentModelIndex& Target)>;
    using TIntDragDoneEvent = std::function<void(THvVirtualTree* Sender)>;
    using TDragAllowedEvent =
        std::function<void(THvVirtualTree* Sender, const QModelIndex& Node, int Column, bool& Allowed)>;
    // Runs a drag of AData (owned by the caller) from ASource; the default is QDrag::exec
    // (copy or move, copy proposed). Tests replace it; an empty runner restores the default.
    using TDragRunner = std::function<void(THvVirtualTree* ASource, QMimeData* AData)>;
    static void SetDragRunner(TDragRunner ARunner);
    // The cursor in global coordinates.
    using TCursorProvider = std::function<QPoint()>;

    explicit THvVirtualTree(QWidget* AParent = nullptr);
    ~THvVirtualTree() override;

    bool InternalDrag = false;
    TIntDragAllowEvent OnIntDragAllow;
    TIntDragExchangeItemsEvent OnIntDragging;
    TIntDragDoneEvent OnIntDragDone;
    TNotifyEvent OnIntDragEnd;
    TDragAllowedEvent OnDragAllowed;

    bool DraggingInternal() const { return FDraggingInternal; }
    // The row (column 0) that holds the dragged data; invalid when there is none. It is the
    // place of the last target: an owner may move the rows (Source and Target then follow
    // their items) or exchange their data.
    QPersistentModelIndex DragItem() const { return FDragItem; }

    // Default: QCursor::pos().
    void SetCursorProvider(TCursorProvider AProvider);
    // Height of the top and bottom auto-scroll zones in pixels.
    int ScrollZoneHeight() const;
    bool AutoScrollRunning() const;
    // One tick of the 80 ms auto-scroll timer.
    void AutoScrollTimerTimer();

    void scrollTo(const QModelIndex& AIndex, ScrollHint AHint = EnsureVisible) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    // Runs F and puts the horizontal scroll position back.
    template <class F> void KeepHorizontal(F&& AFunc);
    // A move that takes the pressed rows out of the view: true when their drag ran.
    bool DragOut(const QMouseEvent* e);

    QPersistentModelIndex FPressed; // the row and column of the last left press, while asked
    QPoint FPressPos;

    bool FDraggingInternal = false;
    QPersistentModelIndex FDragItem;
    platform::Timer* FAutoScrollTimer = nullptr;
    TCursorProvider FCursorProvider;
};

// The playlist grid of every playlist frame. Its current row is the operator's focused row,
// which the frame reports (status bar, track information, the notes window): a click, a key or
// a command sets it, never the keyboard focus arriving (Qt makes the first row current then).
class TVirtualTreePlaylist : public THvVirtualTree {
    Q_OBJECT
public:
    using THvVirtualTree::THvVirtualTree;

protected:
    void focusInEvent(QFocusEvent* e) override;
};

// The event list of the scheduler frame.
class TVirtualTreeScheduler : public THvVirtualTree {
    Q_OBJECT
public:
    using THvVirtualTree::THvVirtualTree;
};

// The result list of the library search frame.
class TVirtualTreeSearch : public TVirtualStringTree {
    Q_OBJECT
public:
    using TVirtualStringTree::TVirtualStringTree;
};

// The event-log list of the main window.
class TVirtualTreeLog : public TVirtualStringTree {
    Q_OBJECT
public:
    using TVirtualStringTree::TVirtualStringTree;
};
