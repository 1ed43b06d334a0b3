/*
 * A flat multi-column list built on QTreeView: the records live in the view's own item list, while
 * the model keeps just a row count and the columns and asks the view for cell text by row number.
 * Code that changes the records must therefore report to the model afterwards, through
 * SetItemCount or RowsChanged. A mouse drag reorders the records in steps, each moving the block
 * and then rebuilding the selection on the new row numbers. Signals of the selection model are
 * passed on to the owner's handlers while FEventsDetached is 0. Rows are painted by the view
 * itself, from attributes worked out per row, and not by the delegate.
 */
#include "HvListView.h"

#include "clock.h"
#include "hv_persist.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "timer.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>

using hv_controls::FromQColor;
using hv_controls::ToQColor;

// ---- row list ------------------------------------------------------------------------------

namespace {
// Does not return, so a caller such as Get needs no result of its own after a failed check. With
// three rows, Get(3) reports index 3, count 3.
[[noreturn]] void OutOfRange(int AIndex, int ACount) {
    throw std::out_of_range(QStringLiteral("Argument out of range (index %1, count %2)").arg(AIndex).arg(ACount).toStdString());
}
} // namespace

int TPVItemList::Add(PVItem AItem) {
    FList.append(AItem);
    return int(FList.size()) - 1;
}

// An index equal to the count is accepted here and appends; Delete, Exchange and Get refuse it.
void TPVItemList::Insert(int AIndex, PVItem AItem) {
    if (AIndex < 0 || AIndex > FList.size()) OutOfRange(AIndex, Count());
    FList.insert(AIndex, AItem);
}

// Takes the pointer off the list without freeing the record. A caller that wants the record gone
// fetches it with Get first and deletes it itself, as _delete does.
void TPVItemList::Delete(int AIndex) {
    if (AIndex < 0 || AIndex >= FList.size()) OutOfRange(AIndex, Count());
    FList.removeAt(AIndex);
}

// Both indexes are checked before the swap, so a bad one leaves the order untouched.
void TPVItemList::Exchange(int AIndex1, int AIndex2) {
    if (AIndex1 < 0 || AIndex1 >= FList.size()) OutOfRange(AIndex1, Count());
    if (AIndex2 < 0 || AIndex2 >= FList.size()) OutOfRange(AIndex2, Count());
    FList.swapItemsAt(AIndex1, AIndex2);
}

PVItem TPVItemList::Get(int AIndex) const {
    if (AIndex < 0 || AIndex >= FList.size()) OutOfRange(AIndex, Count());
    return FList.at(AIndex);
}

// Frees the records as well as emptying the list. _deleteSelected calls Clear instead when the
// records have to outlive their rows.
void TPVItemList::FullClear() {
    qDeleteAll(FList);
    Clear();
}

// Only a negative answer puts A before B, so rows that compare as 0 keep their present order.
void TPVItemList::SortList(const TPVItemCompare& ACompare) {
    // A merge sort: never out of bounds, whatever the comparison answers.
    std::stable_sort(FList.begin(), FList.end(), [&ACompare](PVItem A, PVItem B) { return ACompare(A, B) < 0; });
}

// Moves row AIndex to ATarget and takes the selected rows below it along, with the gaps between
// them kept. ASelected must be ascending, because a duplicate is recognised only against the last
// row taken. Selected rows above AIndex do not join the block. On false ARows is unchanged and
// ANewSelected is empty. The two selection lists must be different objects, since the output is
// cleared before the input is read.
bool HvMoveRowBlock(QList<PVItem>& ARows, const QList<int>& ASelected, int AIndex, int ATarget, QList<int>& ANewSelected) {
    ANewSelected.clear();
    const int n = int(ARows.size());
    if (ASelected.size() >= 10000 || AIndex < 0 || AIndex >= n || ATarget < 0 || ATarget >= n) return false;
    QList<int> block{AIndex};
    for (int s : ASelected)
        if (s > AIndex && s < n && s != block.last()) block.append(s);
    // The span counts the gaps too, and the whole span has to fit below the target. Rows 2, 3 and
    // 5 span 4, so in a list of 10 the highest target is 6; at 7 the last of them would land on
    // index 10, past the end.
    const int span = block.last() - block.first() + 1;
    if (n < span + ATarget) return false;
    // Final places: the first at ATarget, each next one after its old gap.
    QList<int> places;
    places.reserve(block.size());
    // Each step equals the distance between the two rows before the move. Rows 2, 3 and 5 sent to
    // 4 get the places 4, 5 and 7.
    int pos = ATarget;
    for (int k = 0; k < block.size(); ++k) {
        if (k > 0) pos += 1 + (block[k] - block[k - 1] - 1);
        places.append(pos);
    }
    // Only the rows between the first row touched and the last one change places.
    const int lo = std::min(block.first(), ATarget), hi = std::max(block.last(), places.last());
    // The touched rows are split into the block and the others, then written back, because writing
    // in place would overwrite rows still to be read. In the example lo is 2 and hi is 7: moved
    // holds old rows 2, 3, 5 and rest holds 4, 6, 7, so places 2 to 7 end up with old rows 4, 6,
    // 2, 3, 7, 5.
    QList<PVItem> rest;
    rest.reserve(hi - lo + 1);
    QList<PVItem> moved;
    moved.reserve(block.size());
    for (int i = lo, k = 0; i <= hi; ++i) {
        if (k < block.size() && block[k] == i) {
            moved.append(ARows[i]);
            ++k;
        } else {
            rest.append(ARows[i]);
        }
    }
    for (int j = lo, k = 0, r = 0; j <= hi; ++j) {
        if (k < places.size() && places[k] == j)
            ARows[j] = moved[k++];
        else
            ARows[j] = rest[r++];
    }
    ANewSelected = places;
    return true;
}

// ---- model ---------------------------------------------------------------------------------

class THvListModel : public QAbstractTableModel {
public:
    // The view is both the parent and the source of the text, so the model lives no longer than
    // the view it reads from.
    explicit THvListModel(THvListView* AView) : QAbstractTableModel(AView), FView(AView) {}

    // A valid parent has no rows, which keeps the tree flat: every row is a top-level one.
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override { return AParent.isValid() ? 0 : FCount; }
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override {
        return AParent.isValid() ? 0 : int(FColumns.size());
    }
    // No text is cached here, so a changed record shows its new text at the next repaint without
    // any copy to refresh.
    QVariant data(const QModelIndex& AIndex, int ARole) const override {
        if (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole) return QVariant();
        return FView->CellText(AIndex.row(), AIndex.column());
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
        if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < FColumns.size())
            return FColumns[ASection].Caption;
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override {
        return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

    // Brings the row count in line with the list after the list itself has changed. The model is
    // not told which rows came or went: it adds or drops rows at the end and reports the remaining
    // ones as changed. An equal count still reports all rows, since their contents may differ.
    void SetCount(int ACount) {
        ACount = std::max(0, ACount);
        if (ACount == FCount) {
            RowsChanged(0, FCount - 1);
        } else if (ACount == 0) {
            beginResetModel();
            FCount = 0;
            endResetModel();
        } else if (ACount > FCount) {
            // Inserting a record at row 2 of 5 shifts the text of the rows below it. The model
            // announces row 5 as new and rows 0 to 4 as changed, which together repaint the whole
            // list correctly.
            const int old = FCount;
            beginInsertRows(QModelIndex(), FCount, ACount - 1);
            FCount = ACount;
            endInsertRows();
            RowsChanged(0, old - 1);
        } else {
            // The tail is removed whichever record was deleted, so a selection stays on its row
            // numbers and does not follow the records.
            beginRemoveRows(QModelIndex(), ACount, FCount - 1);
            FCount = ACount;
            endRemoveRows();
            RowsChanged(0, FCount - 1);
        }
    }
    // The range is clamped to the existing rows, so callers may pass 0 and count - 1 for an empty
    // list. Without columns there is no valid last cell to report, hence the early return.
    void RowsChanged(int AFrom, int ATo) {
        AFrom = std::max(AFrom, 0);
        ATo = std::min(ATo, FCount - 1);
        if (AFrom > ATo || FColumns.isEmpty()) return;
        emit dataChanged(index(AFrom, 0), index(ATo, int(FColumns.size()) - 1));
    }
    // A reset, because the number of columns may change. It also clears the selection, and the
    // view sets the section widths after it.
    void SetColumns(const QList<THvListView::TListColumn>& AColumns) {
        beginResetModel();
        FColumns = AColumns;
        endResetModel();
    }

    THvListView* FView;
    int FCount = 0;
    QList<THvListView::TListColumn> FColumns;
};

namespace {

// Row height for CustomItemHeight; the rows themselves are painted by the view's row painter.
class THvListDelegate : public QStyledItemDelegate {
public:
    THvListDelegate(THvListView* AView) : QStyledItemDelegate(AView), FView(AView) {}
    // A positive CustomItemHeight wins, even over a taller font; otherwise the style's height is
    // used, but at least 17 scaled pixels.
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
        QSize s = QStyledItemDelegate::sizeHint(AOption, AIndex);
        s.setHeight(FView->CustomItemHeight() > 0 ? hv_utils::ScaleDPI(FView->CustomItemHeight())
                                                  : std::max(s.height(), hv_utils::ScaleDPI(17)));
        return s;
    }

private:
    THvListView* FView;
};

// Tries a colour name first, then hexadecimal after "$" or "0x", then decimal. AColor is set from
// a number only when the whole text parses and fits.
bool ParseColorText(const QString& AText, TColor& AColor) {
    if (IdentToColor(AText, AColor)) return true;
    bool ok = false;
    qint64 v = 0;
    if (AText.startsWith(QLatin1Char('$')))
        v = AText.mid(1).toLongLong(&ok, 16);
    else if (AText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = AText.mid(2).toLongLong(&ok, 16);
    else
        v = AText.toLongLong(&ok, 10);
    // Accepts both the signed and the unsigned reading of 32 bits. 4294967295 passes and is stored
    // as -1, the same bits; 4294967296 is refused.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > 0xFFFFFFFFLL) return false;
    AColor = TColor(qint32(quint32(v)));
    return true;
}

// Runs F when the scope ends, by an early return or an exception too. F must be set and must not
// throw, because it is called from a destructor.
struct ScopeExit {
    std::function<void()> F;
    ~ScopeExit() { F(); }
};

} // namespace

// ---- the view ------------------------------------------------------------------------------

THvListView::THvListView(QWidget* AParent) : QTreeView(AParent) {
    FModel = new THvListModel(this);
    // Must come before the selection signal is connected below: setModel creates a new selection
    // model, and a connection made to an earlier one would not see its changes.
    setModel(FModel);
    setItemDelegate(new THvListDelegate(this));
    // Lets the tree take one row's height for all rows. UpdateLineHeight and the page calculations
    // depend on this, as they work with the single height I_H.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(false); // the list's own auto-scroll runs while something is dragged over it
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);
    // eventFilter watches the header for the press and release that enclose a column resize.
    header()->viewport()->installEventFilter(this);
    connect(header(), &QHeaderView::sectionResized, this, [this] { FColumnResized = true; });
    // Code that changes the selection in several steps raises FEventsDetached, so the handlers do
    // not see the states in between.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (FEventsDetached == 0) FireSelectionEvents();
    });
}

THvListView::~THvListView() {
    // The list holds plain pointers, so the records still in it are freed here. Cell text asked
    // for after that comes back empty, because CellText checks the row against the list.
    FDestroying = true;
    StopDrag();
    _items.FullClear();
}

void THvListView::SetCustomItemHeight(int AValue) {
    FCustomItemHeight = AValue;
    // The layout is forced at once, because UpdateLineHeight measures a row right after it.
    scheduleDelayedItemsLayout();
    doItemsLayout();
    UpdateLineHeight();
}

void THvListView::SetDisableHeader(bool AValue) { setHeaderHidden(AValue); }

void THvListView::SetColumns(const QList<TListColumn>& AColumns) {
    // The sections have to exist before they can be sized, so the model gets the columns first.
    // Widths passed in are unscaled and are scaled here.
    FModel->SetColumns(AColumns);
    for (int i = 0; i < AColumns.size(); ++i) header()->resizeSection(i, hv_utils::ScaleDPI(AColumns[i].Width));
}

QList<THvListView::TListColumn> THvListView::Columns() const {
    // The widths returned are the current section sizes in pixels, already scaled and including
    // what the user changed. Passing them back to SetColumns scales them again; AssignTo corrects
    // for that.
    QList<TListColumn> result = FModel->FColumns;
    for (int i = 0; i < result.size(); ++i) result[i].Width = header()->sectionSize(i);
    return result;
}

int THvListView::ColumnCount() const { return int(FModel->FColumns.size()); }

bool THvListView::MultiSelect() const { return selectionMode() == QAbstractItemView::ExtendedSelection; }

void THvListView::SetMultiSelect(bool AValue) {
    setSelectionMode(AValue ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void THvListView::SetOnDropFiles(THvDropFileEvent AHandler) {
    // An empty handler turns drops off again, for the frame and the viewport alike.
    FOnDropFiles = std::move(AHandler);
    setAcceptDrops(bool(FOnDropFiles));
    viewport()->setAcceptDrops(bool(FOnDropFiles));
}

void THvListView::SetCursorProvider(TCursorProvider AProvider) { FCursorProvider = std::move(AProvider); }

QPoint THvListView::CursorPos() const { return FCursorProvider ? FCursorProvider() : QCursor::pos(); }

QString THvListView::CellText(int ARow, int AColumn) const {
    // Rows are checked against the list and not the model's count, since the two differ briefly
    // whenever a record was added or removed but not yet reported.
    if (ARow < 0 || ARow >= _items.Count()) return QString(); // outside the list: empty
    const TVirtualItem* v = _items.List().at(ARow);
    if (AColumn == 0) return v->Caption;
    // Sub-items 0 .. min(column count - 1, 25).
    if (AColumn >= 1 && AColumn <= 26 && AColumn < ColumnCount()) return v->SubItems[AColumn - 1];
    return QString();
}

// ---- rows ----------------------------------------------------------------------------------

void THvListView::SetItemCount(int ACount) { FModel->SetCount(ACount); }

int THvListView::ItemCount() const { return FModel->FCount; }

void THvListView::RowsChanged(int AFrom, int ATo) { FModel->RowsChanged(AFrom, ATo); }

void THvListView::_insert(int AIndex, const TVirtualItem& V) {
    // A running drag is ended first, because its remembered row numbers would no longer fit. The
    // list owns a copy of V; an index outside the existing rows appends.
    StopDrag();
    auto* item = new TVirtualItem(V);
    if (AIndex < 0 || AIndex >= _items.Count())
        _items.Add(item);
    else
        _items.Insert(AIndex, item);
    SetItemCount(_items.Count());
}

void THvListView::_delete(int AIndex) {
    // Get throws for a bad index before anything has changed. The pointer leaves the list before
    // the record is freed, so the list at no time holds a dangling one.
    PVItem item = _items.Get(AIndex);
    _items.Delete(AIndex);
    delete item;
    SetItemCount(_items.Count());
}

void THvListView::_ClearList() {
    StopDrag();
    _items.FullClear();
    if (!FDestroying) SetItemCount(0);
    viewport()->update();
}

void THvListView::_deleteSelected(bool AKeepRecords) {
    // With AKeepRecords the rows go but the records stay alive, and freeing them becomes the
    // caller's task.
    const int selCount = SelCount();
    if (selCount > 0 && selCount == ItemCount()) {
        if (AKeepRecords)
            _items.Clear();
        else
            _items.FullClear();
    } else {
        QList<int> rows;
        for (int r : SelectedRows())
            if (r < _items.Count()) rows.append(r);
        // A selected row without a record behind it means that model and list disagree. The check
        // comes before the first deletion, so the list is still complete when it throws.
        if (rows.size() != selCount) throw EHvListViewError("Selection count mismatch.");
        // From the bottom up, so that removing a row does not shift the ones still to be removed.
        // Rows 1 and 4 go as 4, then 1.
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            PVItem item = _items.Get(rows[i]);
            _items.Delete(rows[i]);
            if (!AKeepRecords) delete item;
        }
    }
    // The selection still names old row numbers that now belong to other records, so it is cleared
    // before the model is told of the new count. OnChange and OnSelectItem are not called for
    // this.
    ++FEventsDetached;
    selectionModel()->clearSelection();
    --FEventsDetached;
    SetItemCount(_items.Count());
}

void THvListView::CustomSort(const TPVItemCompare& ACompare) {
    // With ShowGroups, rows are ordered by group name regardless of case, with a group's header
    // ahead of its rows, and ACompare decides only within a group. Without ACompare the rows keep
    // their order there. The selection stays on its row numbers.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool groups = ShowGroups;
    _items.SortList([&](PVItem A, PVItem B) {
        if (A == B) return 0;
        if (groups) {
            int r = collator.compare(A->GroupName, B->GroupName);
            if (r == 0) {
                if (A->IsGroupHeader)
                    r = -1;
                else if (B->IsGroupHeader)
                    r = 1;
            }
            if (r != 0) return r;
        }
        return ACompare ? ACompare(A, B) : 0;
    });
    RowsChanged(0, ItemCount() - 1);
}

void THvListView::ReinitGroups() {
    // Adds one header row for each distinct group name, ignoring case, and the sort then lifts
    // each header to the top of its group. Headers already in the list are not removed, so call
    // this on a list that has none.
    GroupList.clear();
    for (const TVirtualItem* v : _items.List())
        if (!v->GroupName.isEmpty() && !GroupList.contains(v->GroupName, Qt::CaseInsensitive)) GroupList.append(v->GroupName);
    for (const QString& name : GroupList) {
        auto* header = new TVirtualItem;
        header->IsGroupHeader = true;
        header->GroupName = name;
        _items.Add(header);
    }
    CustomSort([](PVItem A, PVItem B) { return A->ItemID < B->ItemID ? -1 : A->ItemID > B->ItemID ? 1 : 0; });
    // Comes last because the headers made the list longer than the model knows: the sort has
    // reported only the old row count.
    SetItemCount(_items.Count());
}

TColor THvListView::ExtractGroupColor(QString& AName) {
    // Splits a colour mark off the end of a group name. "Drums[#Red]" becomes "Drums" and the text
    // "Red", which is looked up as "clRed". The name is cut at "[#" even when the colour cannot be
    // read and clNone is returned.
    const int p = AName.indexOf(QLatin1String("[#"));
    if (p < 0) return clNone;
    QString text = AName.mid(p + 2);
    AName = AName.left(p);
    if (const int b = text.indexOf(QLatin1Char(']')); b >= 0) text.remove(b, 1);
    if (text.isEmpty()) return clNone;
    // Text that starts with a letter is taken as a colour name, digits as a decimal number, and a
    // second "#" as hexadecimal: "[##FF0000]" is parsed as "$FF0000".
    if (!text.at(0).isDigit() && text.at(0) != QLatin1Char('#')) text.prepend(QLatin1String("cl"));
    if (text.at(0) == QLatin1Char('#')) text[0] = QLatin1Char('$');
    TColor color = clNone;
    return ParseColorText(text, color) ? color : clNone;
}

void THvListView::PropagateGroupNames() {
    // Each row takes the name of the nearest header above it, so after a drag a row belongs to the
    // group it was dropped in. Rows above the first header get an empty name.
    QString group;
    for (TVirtualItem* v : _items.List()) {
        if (v->IsGroupHeader)
            group = v->GroupName;
        else
            v->GroupName = group;
    }
}

// ---- selection -----------------------------------------------------------------------------

QList<int> THvListView::SelectedRows() const {
    // Ascending and without duplicates, which HvMoveRowBlock and the backward deletion both rely
    // on.
    QList<int> rows;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        for (int i = r.top(); i <= r.bottom(); ++i) rows.append(i);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int THvListView::SelCount() const {
    // Ranges of a row selection do not overlap.
    int n = 0;
    // Counts only ranges that start at column 0, so a row selected in several column pieces counts
    // once.
    for (const QItemSelectionRange& r : selectionModel()->selection())
        if (r.left() == 0) n += r.height();
    return n;
}

int THvListView::FirstSelected() const {
    int best = -1;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        if (best < 0 || r.top() < best) best = r.top();
    return best;
}

bool THvListView::IsSelected(int AIndex) const {
    return AIndex >= 0 && AIndex < ItemCount() && selectionModel()->isRowSelected(AIndex, QModelIndex());
}

void THvListView::SetSelected(int AIndex, bool ASelected) {
    if (AIndex < 0 || AIndex >= ItemCount()) return;
    selectionModel()->select(FModel->index(AIndex, 0), (ASelected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                             QItemSelectionModel::Rows);
}

void THvListView::SelectRows(const QList<int>& ARows) {
    // Replaces the selection. ARows must be ascending, because neighbouring numbers are joined
    // into one range: 4, 5, 7 becomes 4-5 and 7-7. An empty list clears the selection.
    QItemSelection sel;
    const int lastCol = std::max(0, ColumnCount() - 1);
    for (int i = 0; i < ARows.size();) {
        int j = i;
        while (j + 1 < ARows.size() && ARows[j + 1] == ARows[j] + 1) ++j;
        sel.append(QItemSelectionRange(FModel->index(ARows[i], 0), FModel->index(ARows[j], lastCol)));
        i = j + 1;
    }
    // Cleared first, so the selection model does not compare the old ranges with the new ones
    // one by one; its signals are held back, so the view does not work out a region for every
    // range: the viewport is repainted as a whole.
    const bool blocked = selectionModel()->blockSignals(true);
    selectionModel()->clearSelection();
    selectionModel()->select(sel, QItemSelectionModel::Select);
    selectionModel()->blockSignals(blocked);
    viewport()->update();
    // The blocked signals would have led here, so the handlers are called by hand, unless the
    // caller has detached them.
    if (FEventsDetached == 0) FireSelectionEvents();
}

void THvListView::FireSelectionEvents() {
    // The -1 tells the handler that no single row is meant. OnSelectItem gets the current row,
    // which need not be selected, or else the first selected one; with neither it gets -1 and
    // false.
    if (OnChange) OnChange(this, -1);
    if (OnSelectItem) {
        const int row = currentIndex().isValid() ? currentIndex().row() : FirstSelected();
        OnSelectItem(this, row, IsSelected(row));
    }
}

void THvListView::SelectAll() {
    // The handlers are called once after the inner block, when the counter is back to its old
    // value. They are called even if the list has no focus and the selection was left alone.
    ++FEventsDetached;
    {
        ScopeExit attach{[this] { --FEventsDetached; }};
        if ((hasFocus() || viewport()->hasFocus()) && ItemCount() > 0 && ColumnCount() > 0)
            selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(ItemCount() - 1, ColumnCount() - 1)),
                                     QItemSelectionModel::Select);
    }
    if (OnChange) OnChange(this, -1);
    if (OnSelectItem) OnSelectItem(this, -1, true);
}

// ---- scrolling -----------------------------------------------------------------------------

int THvListView::TopIndex() const { return ItemCount() > 0 ? verticalScrollBar()->value() : 0; }

int THvListView::RowsPerPage() const { return I_H > 0 ? viewport()->height() / I_H : 0; }

int THvListView::ItemIndexAt(int X, int Y) const {
    const QModelIndex i = indexAt(QPoint(X, Y));
    return i.isValid() ? i.row() : -1;
}

void THvListView::GetVisibleItemIndexes(int& S, int& E) const {
    const int at = ItemIndexAt(10, 50);
    S = at < 0 ? 0 : std::max(at - 5, 0);
    E = S + (I_H > 0 ? height() / I_H : 0) + 2;
    E = std::min(E, ItemCount() - 1);
    // An empty list gives S = 0 and E = -1, so a loop from S to E does not run.
    if (E < 0) E = -1;
}

void THvListView::ScrollToItem(int AIndex) {
    // A drag remembers its top row, and DragStep refuses to move rows once the real one differs,
    // so scrolling is left out while dragging.
    if (F_drag) return;
    QWidget* parent = parentWidget();
    // The parent is frozen only if it was updating before; otherwise the clean-up would end a
    // suspension that someone else had started.
    const bool suspend = parent && parent->isVisible() && parent->updatesEnabled();
    if (suspend) parent->setUpdatesEnabled(false);
    Lock();
    ScopeExit resume{[this, parent, suspend] {
        if (suspend) parent->setUpdatesEnabled(true);
        Unlock();
        if (parent) parent->update();
    }};
    // Rows added shortly before may not be laid out yet, and the scroll bar would clamp the new
    // value to its old range.
    executeDelayedItemsLayout();
    const int rows = I_H > 0 ? viewport()->height() / I_H : 0;
    QScrollBar* bar = verticalScrollBar();
    // Puts the item near the middle. With 20 rows on a page, item 100 gives top row 91. The scroll
    // bar clamps values beyond either end.
    bar->setValue(bar->value() + (AIndex - TopIndex() - rows / 2 + 1));
}

void THvListView::SaveScrollPos() { FTopIndex = TopIndex(); }

void THvListView::RestoreScrollPos() {
    // A negative FTopIndex means there is no position to go back to.
    if (FTopIndex < 0) return;
    executeDelayedItemsLayout();
    // Setting a scroll bar to the value it already has does nothing, so the way through 0 makes it
    // report a change for any saved row other than 0.
    verticalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(FTopIndex);
}

void THvListView::Lock() {
    // Calls nest: only the first Lock stops the updates and only the matching last Unlock resumes
    // them.
    if (FIntLockCnt++ == 0) setUpdatesEnabled(false);
}

void THvListView::Unlock() {
    // A surplus Unlock is ignored, so the count cannot go below zero and upset the next Lock.
    if (FIntLockCnt == 0) return;
    if (--FIntLockCnt == 0) setUpdatesEnabled(true);
}

void THvListView::UpdateLineHeight() {
    // Measures a real row, so an empty list gets a temporary one, which is removed again below.
    const bool empty = _items.Count() == 0;
    if (empty) {
        _items.Add(new TVirtualItem);
        SetItemCount(1);
    }
    executeDelayedItemsLayout();
    const int h = rowHeight(FModel->index(0, 0));
    // A row that is not laid out has height 0; the last good height is then kept, as the page
    // calculations divide by I_H.
    if (h > 0) I_H = h;
    if (empty) {
        delete _items.Get(0);
        _items.Delete(0);
        SetItemCount(0);
    }
}

// ---- inside drag ---------------------------------------------------------------------------

void THvListView::SetDragCapture(bool AOn) { F_drag = AOn; }

void THvListView::StopDrag() {
    SetDragCapture(false);
    FDeferredSelect = -1;
}

void THvListView::mousePressEvent(QMouseEvent* e) {
    if (!DragInsideList) {
        QTreeView::mousePressEvent(e);
        return;
    }
    FFirstColWidth = 0;
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::LeftButton || pos.x() < 0) {
        QTreeView::mousePressEvent(e);
        return;
    }
    FWasDragged = false;
    const QModelIndex hit = indexAt(pos);
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // A plain press on one row of a larger selection must not reach the base class, which would
    // reduce the selection to that row before the drag could begin.
    if (hit.isValid() && mods == Qt::NoModifier && IsSelected(hit.row()) && SelCount() > 1) {
        // A press on a row of a selected block keeps the block for dragging; a release without
        // a move selects the row alone.
        selectionModel()->setCurrentIndex(hit, QItemSelectionModel::NoUpdate);
        FDeferredSelect = hit.row();
    } else {
        QTreeView::mousePressEvent(e);
    }
    // Read after the base class has handled the press, so it reflects the new selection. The drag
    // is anchored at the topmost selected row and not at the pressed one, because HvMoveRowBlock
    // carries only the rows below its index. A drag does not start when that row is a group
    // header.
    const int sel = FirstSelected();
    if (sel < 0 || sel >= _items.Count() || _items.Get(sel)->IsGroupHeader) return;
    SetDragCapture(true);
    _index = sel;
    first = TopIndex();
    // The row height has to be current before RowsPerPage divides by it to find the end of the
    // page.
    UpdateLineHeight();
    last = first + RowsPerPage();
    canupdate = true;
}

void THvListView::mouseMoveEvent(QMouseEvent* e) {
    QPoint pos = e->position().toPoint();
    // Keeps the pointer inside the viewport vertically, so that dragging beyond the top or bottom
    // edge still hits the outermost row and drives the auto-scroll in DragStep.
    pos.setY(std::clamp(pos.y(), 1, std::max(1, viewport()->height() - 2)));
    SetHoverItem(ItemIndexAt(pos.x(), pos.y()));
    // During an inside drag the base class is left out, as it would extend or change the selection
    // while the mouse moves.
    if (!(F_drag && DragInsideList)) {
        QTreeView::mouseMoveEvent(e);
        return;
    }
    const int target = ItemIndexAt(pos.x(), pos.y());
    if (target >= 0 && target != _index) DragStep(target);
}

void THvListView::DragStep(int ATarget) {
    if (!(F_drag && DragInsideList)) return;
    const int count = _items.Count();
    // If the view was scrolled by something else since the press, first and last no longer
    // describe the page, and the step is skipped.
    if (ATarget < 0 || ATarget >= count || ATarget == _index || TopIndex() != first) return;
    const QList<int> selected = SelectedRows();
    if (selected.size() >= 10000) return;
    Lock();
    // Steps come with nearly every mouse move, so the selection handlers stay silent during them;
    // OnMyEndDrag reports the finished drag once.
    ++FEventsDetached;
    ScopeExit unlock{[this] {
        --FEventsDetached;
        Unlock();
    }};
    QList<int> places;
    const int oldIndex = _index;
    const int oldLast = selected.isEmpty() ? oldIndex : std::max(oldIndex, selected.last());
    if (!HvMoveRowBlock(_items.List(), selected, _index, ATarget, places)) return;
    SelectRows(places);
    // NoUpdate moves the current row along without touching the selection that SelectRows has just
    // set.
    selectionModel()->setCurrentIndex(FModel->index(ATarget, 0), QItemSelectionModel::NoUpdate);
    _index = ATarget;
    // Auto-scroll at the edges, one step per 30 ms at most (a pace on the platform clock).
    const qint64 now = platform::Clock::instance().monotonicMs();
    const bool paced = FLastScrollStep < 0 || now - FLastScrollStep >= 30;
    // With first 10 and last 30, target 29 scrolls down to 11 and 31, while targets 10 and 11
    // scroll up. If the pace forbids a scroll step, the rows have still moved.
    if (ATarget >= last - 1 && canupdate && last < count) {
        if (paced) {
            ++first;
            ++last;
            FLastScrollStep = now;
        }
    } else if (first + 1 >= ATarget && canupdate && first > 0) {
        if (paced) {
            --first;
            --last;
            FLastScrollStep = now;
        }
    }
    // Set on every step, also without a scroll, to undo any scrolling caused by the new current
    // row; the next step needs the top row to equal first.
    verticalScrollBar()->setValue(first);
    // Covers the old and the new place of the block. Rows 2, 3 and 5 moved to 4 repaint rows 2 to
    // 7.
    RowsChanged(std::min(oldIndex, ATarget), std::max(oldLast, places.last()));
    FWasDragged = true;
}

void THvListView::mouseReleaseEvent(QMouseEvent* e) {
    // Remembered first, because the flag is cleared before the code below needs it.
    const bool wasDrag = F_drag;
    SetDragCapture(false);
    if (FDeferredSelect >= 0 && !FWasDragged && FDeferredSelect < ItemCount())
        selectionModel()->setCurrentIndex(FModel->index(FDeferredSelect, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FDeferredSelect = -1;
    if (wasDrag && DragInsideList && FWasDragged) {
        // The group names are brought up to date before the handler runs, so it can store or read
        // the final state.
        PropagateGroupNames();
        if (OnMyEndDrag) OnMyEndDrag(this);
    }
    QTreeView::mouseReleaseEvent(e);
}

void THvListView::mouseDoubleClickEvent(QMouseEvent* e) {
    // Never an inside drag.
    QTreeView::mouseDoubleClickEvent(e);
    if (OnDblClick && e->button() == Qt::LeftButton) OnDblClick(this);
}

void THvListView::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Ctrl with or without Shift counts; Alt or Meta in addition does not.
    const bool ctrl = mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const int sel = FirstSelected();
    if (ctrl && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && sel >= 0) {
        const int target = sel + (e->key() == Qt::Key_Up ? -1 : 1);
        // Swaps the first selected row with its neighbour. At either end of the list the key goes
        // on to the base class as usual.
        if (target >= 0 && target < _items.Count() && sel < _items.Count()) {
            _items.Exchange(sel, target);
            SetSelected(sel, false);
            selectionModel()->setCurrentIndex(FModel->index(target, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            RowsChanged(std::min(sel, target), std::max(sel, target));
            scrollTo(FModel->index(target, 0));
            e->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(e);
}

// ---- drops and their auto-scroll ------------------------------------------------------------

bool THvListView::AcceptsDrop(const QMimeData* AMime) const {
    // One local file is enough to accept the drop; dropEvent then leaves out the URLs that are not
    // local.
    if (!FOnDropFiles || !AMime || !AMime->hasUrls()) return false;
    for (const QUrl& u : AMime->urls())
        if (u.isLocalFile()) return true;
    return false;
}

void THvListView::dragEnterEvent(QDragEnterEvent* e) {
    FDragOver = true;
    if (AcceptsDrop(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void THvListView::dragMoveEvent(QDragMoveEvent* e) {
    FDragOver = true;
    // The timer is created at the first move and then kept for the whole drag. The ticks, and not
    // the move events, do the scrolling, so it goes on while the pointer rests near an edge.
    if (!FDropTimer) {
        FDropTimer = new platform::Timer(200, [this] { DropScrollTick(); }, this);
        FDropScrollCount = 0;
        FDropTimer->start();
    }
    if (AcceptsDrop(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void THvListView::dragLeaveEvent(QDragLeaveEvent* e) {
    FDragOver = false;
    e->accept();
}

void THvListView::dropEvent(QDropEvent* e) {
    FDragOver = false;
    if (!AcceptsDrop(e->mimeData())) {
        e->ignore();
        return;
    }
    QStringList files;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files.append(u.toLocalFile());
    e->acceptProposedAction();
    if (FOnDropFiles) FOnDropFiles(this, files);
}

int THvListView::DropScrollInterval() const { return FDropTimer ? FDropTimer->interval() : 0; }

void THvListView::DropScrollTick() {
    if (!FDropTimer) return;
    // The drag has left or dropped, so the timer is no longer needed. The posted call belongs to
    // this view and is discarded if the view is destroyed first.
    if (!FDragOver) {
        // Freed through a posted call, never inside its own tick.
        FDropTimer->stop();
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete FDropTimer;
                FDropTimer = nullptr;
            },
            Qt::QueuedConnection);
        return;
    }
    const QPoint p = viewport()->mapFromGlobal(CursorPos());
    // Beside the list nothing scrolls, but the speed reached so far is kept for when the pointer
    // returns.
    if (p.x() < 0 || p.x() > viewport()->width()) return;
    QScrollBar* bar = verticalScrollBar();
    if (p.y() < 80) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (p.y() > viewport()->height() - 50) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else {
        // In the middle zone the speed starts again from the beginning.
        FDropTimer->setInterval(200);
        FDropScrollCount = 0;
        return;
    }
    if (FDropScrollCount < 50) {
        ++FDropScrollCount;
        // Every third scroll shortens the interval by a quarter: 200, 150, 113, 85 ms and so on.
        // The counter stops at 50, which limits this to 16 reductions.
        if (FDropScrollCount % 3 == 0) FDropTimer->setInterval(int(std::lround(FDropTimer->interval() * 3.0 / 4.0)));
    }
}

// ---- hover, hints, header ------------------------------------------------------------------

void THvListView::SetHoverItem(int AIndex) {
    if (AIndex == FHoverItemIdx) return;
    FPrevHoverItemIdx = FHoverItemIdx;
    FHoverItemIdx = AIndex;
    // Both the row left and the row entered are repainted. The old number can lie beyond the end
    // if rows were removed meanwhile, hence the check. The wide margins cover the full row, not
    // just the first cell.
    for (int r : {FPrevHoverItemIdx, FHoverItemIdx})
        if (r >= 0 && r < ItemCount()) viewport()->update(visualRect(FModel->index(r, 0)).adjusted(-10000, 0, 10000, 0));
}

bool THvListView::HintAt(const QPoint& P, QString& AText, QRect& ACell) {
    // P is in viewport coordinates. AText and ACell are set only when the result is true.
    const QModelIndex idx = indexAt(P);
    if (!idx.isValid() || idx.row() >= _items.Count()) return false;
    QRect cell = visualRect(idx);
    if (idx.column() != 0) cell.setLeft(cell.left() + 6);
    QString text = CellText(idx.row(), idx.column());
    bool icon = false;
    // A cell with this marker has no readable text to measure, so it starts with an empty hint and
    // skips the width test below.
    if (text.startsWith(QLatin1String("[~icon]"))) {
        text.clear();
        icon = true;
    }
    // Called before the width test, so if the handler changes the text, the changed text decides
    // whether a hint is needed.
    if (OnInfoTip) OnInfoTip(this, -1, text);
    if (!icon && fontMetrics().horizontalAdvance(text) <= cell.width()) return false;
    AText = text;
    ACell = cell;
    return true;
}

bool THvListView::viewportEvent(QEvent* e) {
    // Handled completely here, also when nothing is shown. The base class would otherwise ask the
    // model for the tip and show one even for text that fits its cell.
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        QString text;
        QRect cell;
        if (HintAt(he->pos(), text, cell)) {
            QToolTip::showText(viewport()->mapToGlobal(cell.topLeft()), text, viewport(), cell, -1);
            return true;
        }
        if (!toolTip().isEmpty()) QToolTip::showText(he->globalPos(), toolTip(), this);
        return true;
    }
    if (e->type() == QEvent::Leave) SetHoverItem(-1);
    return QTreeView::viewportEvent(e);
}

bool THvListView::eventFilter(QObject* AWatched, QEvent* e) {
    // Widths set by code raise the resize flag too. Clearing it at the press means that only a
    // resize made between press and release reaches OnColumnEndResize.
    if (AWatched == header()->viewport() && e->type() == QEvent::MouseButtonPress) FColumnResized = false;
    if (AWatched == header()->viewport() && e->type() == QEvent::MouseButtonRelease && FColumnResized) {
        FColumnResized = false;
        if (OnColumnEndResize) OnColumnEndResize(this);
    }
    return QTreeView::eventFilter(AWatched, e);
}

// ---- painting ------------------------------------------------------------------------------

THvListView::TRowPaint THvListView::RowPaintAttrs(int AIndex, bool ASelected, bool AHover) const {
    TRowPaint r;
    // The later rules override the earlier ones: the handler's colours first, then the selection,
    // then the group header's colour, and last the system highlight colour.
    TItemColors colors;
    if (OnGetItemColors) OnGetItemColors(const_cast<THvListView*>(this), AIndex, colors);
    const bool hover = (AIndex == FHoverItemIdx || AHover) && DrawHoverRect;
    r.StyleSelection = SelectionSystem;
    if (colors.Background != clNone) r.Fill = colors.Background;
    // With SelectionSystem the style draws selection and hover, so no fill or frame is chosen
    // here.
    if (!SelectionSystem) {
        if (ASelected)
            r.Fill = SelectionColor;
        else if (hover)
            r.HoverFrame = true;
    }
    r.Bold = colors.Bold;
    r.Italic = colors.Italic;
    r.Underline = colors.Underline;
    r.StrikeOut = colors.StrikeOut;
    r.FontColor = colors.FontColor != clNone ? colors.FontColor : FromQColor(palette().color(QPalette::Text));
    if (ASelected && !SelectionSystem && hv_utils::GetColorLuminance(SelectionColor) < 150) r.FontColor = clWhite;
    const TVirtualItem* v = AIndex >= 0 && AIndex < _items.Count() ? _items.List().at(AIndex) : nullptr;
    if (v && v->IsGroupHeader && ShowGroups) {
        r.Header = true;
        r.Bold = true;
        r.HeaderText = v->GroupName;
        // Works on the copy in HeaderText: the mark is cut from the painted text, while the
        // record's GroupName keeps it for the next paint.
        const TColor mark = ExtractGroupColor(r.HeaderText);
        // A selected header keeps its mark only where it stays readable on the selection
        // (contrast 3:1 or more); otherwise it reads as an unmarked selected row.
        const QColor selection = SelectionSystem ? palette().color(QPalette::Highlight) : ToQColor(SelectionColor);
        if (mark != clNone && (!ASelected || hv_controls::ContrastRatio(ToQColor(mark), selection) >= 3.0))
            r.FontColor = mark;
    }
    // Compared as resolved RGB values, because a system colour and a fixed one can be the same on
    // screen while their TColor values differ.
    if (!SelectionSystem && ASelected &&
        hv_utils::ColorToRGB(r.FontColor) == hv_utils::ColorToRGB(clWindowText))
        r.FontColor = clHighlightText;
    return r;
}

void THvListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    // Starts left of the viewport when scrolled sideways and covers at least the viewport's width,
    // so the area right of the last column is painted as well.
    const QRect rowRect(-horizontalOffset(), option.rect.top(), std::max(header()->length(), viewport()->width()),
                        option.rect.height());
    // The owner's handlers take a non-const view, and painting stores the first column's width, so
    // constness is dropped here.
    const_cast<THvListView*>(this)->MyDrawItem(*painter, row, IsSelected(row), false, rowRect);
}

void THvListView::MyDrawItem(QPainter& P, int AIndex, bool ASelected, bool AHover, const QRect& R) {
    const TRowPaint attrs = RowPaintAttrs(AIndex, ASelected, AHover);
    const bool hover = (AIndex == FHoverItemIdx || AHover) && DrawHoverRect;
    const TVirtualItem* v = AIndex >= 0 && AIndex < _items.Count() ? _items.List().at(AIndex) : nullptr;
    const bool isHeader = v && v->IsGroupHeader;
    const int s4 = hv_utils::ScaleDPI(4);
    // rr and rb lie one past the last pixel, unlike QRect's own right() and bottom().
    const int rl = R.left(), rt = R.top(), rr = R.left() + R.width(), rb = R.top() + R.height();
    P.save();
    P.fillRect(R, palette().color(QPalette::Base));
    // The row: background, selection and hover.
    if (attrs.Fill != clNone) P.fillRect(QRect(rl + 1, rt, rr - 1 - (rl + 1), rb - 1 - rt), ToQColor(attrs.Fill));
    if (attrs.StyleSelection && (ASelected || hover)) {
        QStyleOptionViewItem opt;
        opt.initFrom(this);
        opt.rect = QRect(rl + 1, rt, rr - 1 - (rl + 1), rb - rt);
        opt.state = QStyle::State_Enabled;
        if (ASelected) opt.state |= QStyle::State_Selected;
        if (hover) opt.state |= QStyle::State_MouseOver;
        if (hasFocus()) opt.state |= QStyle::State_Active | QStyle::State_HasFocus;
        opt.showDecorationSelected = true;
        opt.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, &P, this);
    }
    if (attrs.HoverFrame) {
        P.setPen(QColor(128, 128, 128));
        P.setBrush(Qt::NoBrush);
        // An outline drawn with a one-pixel pen is one pixel wider and higher than its rectangle,
        // so the extra -1 makes it end where the fill does.
        P.drawRect(QRect(rl + 1, rt, rr - 1 - (rl + 1) - 1, rb - 1 - rt - 1));
    }
    QFont f = font();
    f.setBold(attrs.Bold);
    f.setItalic(attrs.Italic);
    f.setUnderline(attrs.Underline);
    f.setStrikeOut(attrs.StrikeOut);
    P.setFont(f);
    const QHeaderView* hdr = header();
    const int n = hdr->count();
    int lastVisible = -1;
    // Goes by the order on screen, which the user can change by moving columns. Sections of at
    // most one pixel count as hidden, as in the drawing loop below.
    for (int vis = 0; vis < n; ++vis)
        if (hdr->sectionSize(hdr->logicalIndex(vis)) > 1 && !hdr->isSectionHidden(hdr->logicalIndex(vis))) lastVisible = vis;
    int before = 0;
    bool firstDone = false;
    for (int vis = 0; vis < n; ++vis) {
        const int col = hdr->logicalIndex(vis);
        const int w = hdr->isSectionHidden(col) ? 0 : hdr->sectionSize(col);
        if (w <= 1) continue;
        const bool firstCol = !firstDone;
        firstDone = true;
        // With columns of 100 and 60 and a margin of 4, the cells cover x 4 to 99 and 104 to 159:
        // the margin is taken off the left and the right edge stays on the column border.
        QRect c(rl + s4 + before, rt, w - s4, rb - rt); // right = left + width - Scale(4)
        before += w;
        if (firstCol && LargeImages && v && !isHeader && R.width() > hv_utils::ScaleDPI(10) && v->ImageIndex >= 0 &&
            v->ImageIndex < LargeImages->size()) {
            const QImage& img = LargeImages->at(v->ImageIndex);
            P.drawImage(QPoint(c.left(), int(std::lround(c.top() + c.height() / 2.0 - img.height() / 2.0))), img);
        }
        if (CustomGridLines) {
            P.setPen(ToQColor(ColorGridCustom));
            if (!ASelected) P.drawLine(rl, rb - 1, rr, rb - 1);
            // Group headers get no vertical lines, so the header text runs across the columns
            // uninterrupted. With CustomGridHorizontalOnly just the last visible column keeps its
            // line, which closes the row at the right.
            const bool vertical = !isHeader && c.width() >= 3 && (!CustomGridHorizontalOnly || vis == lastVisible);
            if (vertical) P.drawLine(c.right(), c.top(), c.right(), c.bottom());
        }
        QString text = CellText(AIndex, col);
        if (attrs.Header) {
            // The header text goes into whichever column is shown first; the other columns stay
            // empty.
            text = firstCol ? attrs.HeaderText : QString();
            c.setRight(width() - c.left() - 1);
        }
        // Applied whether or not the row has an image, so that the texts line up.
        if (firstCol && LargeImages) c.setLeft(c.left() + hv_utils::ScaleDPI(18));
        if (c.width() > 2) {
            bool drawDefault = true;
            // The handler gets the sub-item number: -1 for the caption, 0 for column 1. It may
            // draw the cell itself and switch the default text off. It shares the painter with the
            // cells that follow, which is why the text pen is set again for each cell.
            if (OnMyDrawSubItem) OnMyDrawSubItem(this, &P, drawDefault, col - 1, text, c);
            if (drawDefault) {
                P.setPen(ToQColor(attrs.FontColor));
                P.drawText(c, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           P.fontMetrics().elidedText(text, Qt::ElideRight, c.width()));
            }
        }
        if (firstCol) FFirstColWidth = w;
    }
    P.restore();
}

// ---- settings copy -------------------------------------------------------------------------

void THvListView::AssignTo(THvListView* D) const {
    // Copies look, columns and handlers, but no rows and no selection.
    if (!D || D == this) return;
    D->setAutoFillBackground(false);
    D->SetColumns(Columns());
    // Columns() reports pixels that are already scaled and SetColumns scales them once more, so
    // the exact sizes are set again here.
    for (int i = 0; i < ColumnCount(); ++i) D->header()->resizeSection(i, header()->sectionSize(i));
    D->setPalette(palette());
    D->setFont(font());
    D->CustomGridLines = CustomGridLines;
    D->CustomGridHorizontalOnly = CustomGridHorizontalOnly;
    D->DragInsideList = DragInsideList;
    D->FullCustomDraw = FullCustomDraw;
    D->setHeaderHidden(isHeaderHidden());
    D->SetMultiSelect(MultiSelect());
    D->LargeImages = LargeImages;
    D->setToolTip(toolTip());
    D->setFocusPolicy(focusPolicy());
    D->setContextMenuPolicy(contextMenuPolicy());
    D->setGeometry(D->x(), y(), width(), height()); // everything but the left edge
    D->setVisible(isVisible());
    // The copied handlers receive D as their sender when D calls them, so a shared handler can
    // tell the two lists apart.
    D->OnChange = OnChange;
    D->OnColumnEndResize = OnColumnEndResize;
    D->OnDblClick = OnDblClick;
    // Goes through the setter, so that D also starts or stops accepting drops to match the
    // handler.
    D->SetOnDropFiles(FOnDropFiles);
    D->OnGetItemColors = OnGetItemColors;
    D->OnMyEndDrag = OnMyEndDrag;
    D->OnSelectItem = OnSelectItem;
    D->OnMyDrawSubItem = OnMyDrawSubItem;
    D->OnInfoTip = OnInfoTip;
}
