// THvListView: the virtual report list. The rows are records (TVirtualItem) the control keeps
// in _items; a table model shows them to a QTreeView in report form (uniform row heights,
// never one widget item per row), and the row painter paints every row itself.
// What a caller relies on:
// - after every change of the row list the item count is set (SetItemCount), so the view asks
//   again for the visible rows; callers that change _items directly call SetItemCount;
// - groups: ShowGroups sorts rows by group name (case-insensitive, header first) in front of
//   the caller's comparison; ReinitGroups rebuilds GroupList and the header rows, each group
//   in ItemID order; a group name may end in a colour mark "[#...]" (ExtractGroupColor), in
//   which the header's text is painted; header text runs across the row;
// - DragInsideList: a left press on a selected row that is not a header arms the inside drag;
//   each move onto another row moves the block (the dragged row and every later selected row,
//   gaps kept: HvMoveRowBlock) to that row; the release propagates the group names from the
//   headers above and fires OnMyEndDrag once when rows moved; double clicks never drag;
// - Ctrl (or Ctrl+Shift) with Up or Down moves the selected row by one;
// - while something is dragged over the list the 200 ms auto-scroll runs (faster every third
//   step); a drop gives OnDropFiles the local file names in order (other URLs are ignored);
// - the cell hint shows a cell's full text when it does not fit, and always for "[~icon]".
#pragma once
#include "HvControlTypes.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QTreeView>
#include <array>
#include <functional>
#include <stdexcept>

namespace platform {
class Timer;
}
class THvListModel;

struct TVirtualItem {
    QString Caption;
    std::array<QString, 26> SubItems; // columns 2 to 27
    qint32 ImageIndex = -1;
    qint32 ItemID = 0;
    qint32 Data = 0;
    QString GroupName;
    bool IsGroupHeader = false;
    bool IsGroupMinimized = false; // kept for the owner
};
using PVItem = TVirtualItem*;
using TPVItemCompare = std::function<int(PVItem A, PVItem B)>;

// A failure of the list view's operations ("Selection count mismatch.").
class EHvListViewError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The row list: pointers to records. Delete and Clear never free records; FullClear does.
// Indexes outside the list raise std::out_of_range.
class TPVItemList {
public:
    TPVItemList() = default;
    virtual ~TPVItemList() = default;
    TPVItemList(const TPVItemList&) = delete;
    TPVItemList& operator=(const TPVItemList&) = delete;

    int Add(PVItem AItem);
    void Insert(int AIndex, PVItem AItem); // 0 .. Count
    void Delete(int AIndex);
    void Exchange(int AIndex1, int AIndex2);
    PVItem Get(int AIndex) const;
    PVItem operator[](int AIndex) const { return Get(AIndex); }
    int IndexOf(PVItem AItem) const { return int(FList.indexOf(AItem)); }
    int Count() const { return int(FList.size()); }
    virtual void Clear() { FList.clear(); }
    void FullClear();
    // The order of equal rows is not defined; a comparison that contradicts itself never
    // reads outside the list.
    void SortList(const TPVItemCompare& ACompare);
    QList<PVItem>& List() { return FList; }
    const QList<PVItem>& List() const { return FList; }

protected:
    QList<PVItem> FList;
};

// The inside drag's move: the block is the row at AIndex followed by every selected row after
// it (ASelected: the selected rows in ascending order); its rows are taken out and put back
// from ATarget on, keeping the gaps between them; ANewSelected gets their new indexes. Nothing
// moves (false) for 10,000 or more selected rows, for indexes outside the list and when the
// list is shorter than span + ATarget.
bool HvMoveRowBlock(QList<PVItem>& ARows, const QList<int>& ASelected, int AIndex, int ATarget, QList<int>& ANewSelected);

class THvListView : public QTreeView {
    Q_OBJECT
public:
    struct TListColumn {
        QString Caption;
        int Width = 50;
    };
    // What OnGetItemColors may set for one row (clNone: the default).
    struct TItemColors {
        TColor Background = clNone;
        TColor FontColor = clNone;
        bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    };
    // How one row is painted, as the row painter computes it.
    struct TRowPaint {
        TColor Fill = clNone;      // the solid fill of the row (clNone: none)
        bool StyleSelection = false; // the style draws the selection / hover
        bool HoverFrame = false;   // grey one-pixel outline
        TColor FontColor = clNone; // resolved text colour
        bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
        bool Header = false;
        QString HeaderText; // the group name without its colour mark
    };
    using THvDropFileEvent = std::function<void(QObject* Sender, const QStringList& FL)>;
    using THvGetItemColors = std::function<void(THvListView* Sender, int Idx, TItemColors& Colors)>;
    using THvListViewPaintSubitem = std::function<void(THvListView* Sender, QPainter* Canvas, bool& DrawDefault,
                                                       int SubItemIdx, const QString& SubItemText, const QRect& Rect)>;
    // Item -1: no item.
    using TLVChangeEvent = std::function<void(QObject* Sender, int Item)>;
    using TLVSelectItemEvent = std::function<void(QObject* Sender, int Item, bool Selected)>;
    using TLVInfoTipEvent = std::function<void(QObject* Sender, int Item, QString& InfoTip)>;
    using TCursorProvider = std::function<QPoint()>; // global coordinates

    explicit THvListView(QWidget* AParent = nullptr);
    ~THvListView() override;

    // Settings.
    bool DragInsideList = false;
    bool FullCustomDraw = false;
    bool ShowGroups = false;
    QStringList GroupList; // distinct group names, letter case ignored
    bool CustomGridLines = false;
    bool CustomGridHorizontalOnly = false;
    TColor ColorGridCustom = clBtnFace;
    bool DrawHoverRect = true;
    TColor SelectionColor{0xFFDAAC};
    bool SelectionSystem = true;
    qint64 LastColumnButtonClick = 0;
    const QList<QImage>* LargeImages = nullptr; // owned by the caller
    int CustomItemHeight() const { return FCustomItemHeight; }
    void SetCustomItemHeight(int AValue);
    void SetDisableHeader(bool AValue);
    void SetColumns(const QList<TListColumn>& AColumns);
    QList<TListColumn> Columns() const;
    int ColumnCount() const;
    bool MultiSelect() const;
    void SetMultiSelect(bool AValue);

    // Events.
    TNotifyEvent OnMyEndDrag;
    TNotifyEvent OnColumnEndResize;
    TNotifyEvent OnDblClick;
    THvGetItemColors OnGetItemColors;
    THvListViewPaintSubitem OnMyDrawSubItem;
    TLVChangeEvent OnChange;
    TLVSelectItemEvent OnSelectItem;
    TLVInfoTipEvent OnInfoTip;
    // Setting a handler turns file drops on, clearing it turns them off.
    void SetOnDropFiles(THvDropFileEvent AHandler);
    const THvDropFileEvent& OnDropFiles() const { return FOnDropFiles; }

    // Rows.
    TPVItemList _items;
    void _insert(int AIndex, const TVirtualItem& V);
    void _delete(int AIndex);
    void _ClearList();
    void _deleteSelected(bool AKeepRecords = false);
    void SetItemCount(int ACount);
    int ItemCount() const;
    void CustomSort(const TPVItemCompare& ACompare);
    void ReinitGroups();
    static TColor ExtractGroupColor(QString& AName);

    // Selection.
    QList<int> SelectedRows() const; // ascending
    int SelCount() const;
    int FirstSelected() const;
    bool IsSelected(int AIndex) const;
    void SetSelected(int AIndex, bool ASelected);
    void SelectAll();

    // Scrolling and measuring.
    int TopIndex() const;
    int RowHeight() const { return I_H; }
    int RowsPerPage() const;
    void GetVisibleItemIndexes(int& S, int& E) const;
    void ScrollToItem(int AIndex);
    void SaveScrollPos();
    void RestoreScrollPos();
    void Lock();
    void Unlock();
    void UpdateLineHeight();
    int ItemIndexAt(int X, int Y) const; // viewport coordinates
    void SetCursorProvider(TCursorProvider AProvider);

    // Inside drag.
    bool Dragging() const { return F_drag; }
    bool WasDragged() const { return FWasDragged; }
    void StopDrag();
    // One step of the inside drag onto row ATarget (what a move over that row does).
    void DragStep(int ATarget);

    // The auto-scroll while something is dragged over the list.
    bool HasDropScrollTimer() const { return FDropTimer != nullptr; }
    int DropScrollInterval() const;
    void DropScrollTick();

    // Painting.
    TRowPaint RowPaintAttrs(int AIndex, bool ASelected, bool AHover) const;
    void MyDrawItem(QPainter& P, int AIndex, bool ASelected, bool AHover, const QRect& ARowRect);
    // The cell hint at a viewport point: true with the text and the cell that keeps it;
    // false when the control's own hint stays.
    bool HintAt(const QPoint& AViewportPoint, QString& AText, QRect& ACell);

    void AssignTo(THvListView* ADest) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* AWatched, QEvent* e) override;

private:
    friend class THvListModel;
    QString CellText(int ARow, int AColumn) const;
    void SetHoverItem(int AIndex);
    void PropagateGroupNames();
    void SetDragCapture(bool AOn);
    void RowsChanged(int AFrom, int ATo);
    void SelectRows(const QList<int>& ARows);
    void FireSelectionEvents();
    bool AcceptsDrop(const QMimeData* AMime) const;
    QPoint CursorPos() const;

    THvListModel* FModel = nullptr;
    THvDropFileEvent FOnDropFiles;
    TCursorProvider FCursorProvider;
    int FCustomItemHeight = 0;
    int I_H = 17;
    int FFirstColWidth = 0;
    int _index = -1;
    int first = 0, last = 0;
    bool canupdate = false;
    bool FWasDragged = false;
    bool F_drag = false;
    int FDeferredSelect = -1;
    int FTopIndex = -1; // nothing stored
    int FIntLockCnt = 0;
    int FHoverItemIdx = -1;
    int FPrevHoverItemIdx = -1;
    int FEventsDetached = 0;
    qint64 FLastScrollStep = -1;
    bool FColumnResized = false;
    bool FDragOver = false;
    platform::Timer* FDropTimer = nullptr;
    int FDropScrollCount = 0;
    bool FDestroying = false;
};
