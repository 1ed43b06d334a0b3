// Virtual list view: the row list, colour marks, groups, the block move and the inside drag,
// keys, SelectAll, hints, sub-items, deleting the selection, painting, drops and their
// auto-scroll, bad input.
#include "HvListView.h"
#include "clock.h"
#include "widget_kit.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

using namespace testkit;

namespace {

// Fixture that puts a simulated clock in place before a test body creates its list, so timed
// behaviour advances only through Clock.advance(). The lists are locals of the test bodies and are
// gone before the fixture is torn down.
class ListView : public WidgetTest {
protected:
    ListView() { Clock.install(); }
    // Runs while the Clock member still exists, so the global instance never points to a destroyed
    // clock.
    ~ListView() override { platform::Clock::setInstance(nullptr); }

    static TVirtualItem Row(const QString& ACaption, const QString& AGroup = QString(), int AID = 0, bool AHeader = false) {
        TVirtualItem v;
        v.Caption = ACaption;
        v.GroupName = AGroup;
        v.ItemID = AID;
        v.IsGroupHeader = AHeader;
        return v;
    }
    // A shown list with two columns and ARows rows "r0", "r1", ...
    void Setup(THvListView& L, int ARows, QSize ASize = QSize(300, 400)) {
        L.SetColumns({{QStringLiteral("Title"), 150}, {QStringLiteral("Length"), 100}});
        // Without a horizontal bar the columns cannot take height from the viewport, which keeps
        // the row geometry independent of their widths.
        L.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int i = 0; i < ARows; ++i) L._insert(i, Row(QStringLiteral("r%1").arg(i)));
        L.resize(ASize);
        L.show();
        // Lets the pending show and layout events run before the line height is measured and tests
        // ask for cell rectangles.
        QCoreApplication::processEvents();
        L.UpdateLineHeight();
    }
    static QStringList Captions(const THvListView& L) {
        QStringList out;
        // Reads the row list itself and not the model, so group headers appear too, as empty
        // strings when they have no caption.
        for (const TVirtualItem* v : L._items.List()) out << v->Caption;
        return out;
    }
    // Centre of the row's first cell in viewport coordinates, ready for the mouse helpers. The row
    // must exist and be laid out, or the rectangle is empty.
    static QPoint RowPoint(THvListView& L, int ARow) { return L.visualRect(L.model()->index(ARow, 0)).center(); }

    platform::SimulatedClock Clock;
};

TEST_F(ListView, ColourMarks) {
    struct Case {
        QString name, shown;
        TColor color;
    };
    // Two # signs introduce a hexadecimal value and one # a decimal number or a colour name, so
    // ##0000FF and #255 give the same colour. The closing bracket may be missing, as in "A[#Red".
    // An unknown name gives clNone, yet the mark is still cut off, together with text after the
    // bracket.
    const Case cases[] = {
        {"News[#Red]", "News", clRed},   {"A[##0000FF]", "A", TColor(0x0000FF)}, {"A[#255]", "A", TColor(255)},
        {"A[#Nonsense]", "A", clNone},   {"A[#]", "A", clNone},                  {"Plain", "Plain", clNone},
        {"A[#Red", "A", clRed},          {"A[#12", "A", TColor(12)},             {"A[#", "A", clNone},
        {"A[#clBlue]x", "A", clNone},    {"[#Lime]", "", clLime},
    };
    for (const Case& c : cases) {
        // ExtractGroupColor() shortens the string it is given, so it works on a copy and c.name
        // stays whole for the messages.
        QString name = c.name;
        EXPECT_EQ(THvListView::ExtractGroupColor(name), c.color) << c.name.toStdString();
        EXPECT_EQ(name, c.shown) << c.name.toStdString();
    }
}

TEST_F(ListView, GroupsSortTogetherHeaderFirstInItemIdOrder) {
    THvListView list;
    list.ShowGroups = true;
    // Index -1 appends, so the rows start in the order written here, with groups and ItemIDs mixed
    // on purpose.
    list._insert(-1, Row("a3", "a", 3));
    list._insert(-1, Row("B1", "B", 1));
    list._insert(-1, Row("A2", "A", 2));
    list._insert(-1, Row("a0", "a", 0));
    list._insert(-1, Row("none", "", 5));
    list.ReinitGroups();
    // "a" and "A" count as one group, listed under the spelling "a".
    EXPECT_EQ(list.GroupList, (QStringList{"a", "B"}));
    // Five rows plus one header for each of the two groups; the row without a group gets no
    // header.
    EXPECT_EQ(list.ItemCount(), 7);
    // The ungrouped row comes first. Each group then starts with its header, whose caption is
    // empty, followed by its rows by ItemID: 0, 2, 3 for group "a".
    EXPECT_EQ(Captions(list), (QStringList{"none", "", "a0", "A2", "a3", "", "B1"}));
    EXPECT_TRUE(list._items[1]->IsGroupHeader);
    EXPECT_EQ(list._items[1]->GroupName, QStringLiteral("a"));
    EXPECT_TRUE(list._items[5]->IsGroupHeader);

    // Without ShowGroups the caller's comparison alone decides.
    list.ShowGroups = false;
    list.CustomSort([](PVItem A, PVItem B) { return QString::compare(A->Caption, B->Caption); });
    // The two headers are still in the list and their empty captions sort first, so mid(2) skips
    // them. The comparison is case-sensitive, which puts "A2" and "B1" before "a0".
    EXPECT_EQ(Captions(list).mid(2), (QStringList{"A2", "B1", "a0", "a3", "none"}));
}

TEST_F(ListView, BlockMoveIsAPureFunction) {
    auto rows = [](int n) {
        QList<PVItem> r;
        for (int i = 0; i < n; ++i) r << new TVirtualItem(Row(QString::number(i)));
        return r;
    };
    auto names = [](const QList<PVItem>& r) {
        QStringList s;
        for (PVItem p : r) s << p->Caption;
        return s.join(' ');
    };
    struct Case {
        const char* name;
        int count;
        QList<int> selected;
        int index, target;
        bool moved;
        QList<int> places;
        QString order;
    };
    // Moved rows keep their distances. In the first case the shift is 7 - 2 = 5, so rows 2, 3 and
    // 5 land at 7, 8 and 10, and the other rows fill the remaining places in their old order. In
    // the third case row 1 lies above the dragged row 4 and stays. The fourth case would need
    // place 10 in a list of ten rows, so it is refused, with the order unchanged and no places
    // returned.
    const Case cases[] = {
        {"rows 2, 3, 5 to 7", 12, {2, 3, 5}, 2, 7, true, {7, 8, 10}, "0 1 4 6 7 8 9 2 3 10 5 11"},
        {"up: 5, 7 to 1", 10, {5, 7}, 5, 1, true, {1, 3}, "0 5 1 7 2 3 4 6 8 9"},
        {"rows above the dragged one stay", 8, {1, 4}, 4, 6, true, {6}, "0 1 2 3 5 6 4 7"},
        {"too short: count < span + target", 10, {2, 3, 5}, 2, 7, false, {}, "0 1 2 3 4 5 6 7 8 9"},
        {"target outside", 5, {1}, 1, 5, false, {}, "0 1 2 3 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<PVItem> r = rows(c.count);
        QList<int> places;
        EXPECT_EQ(HvMoveRowBlock(r, c.selected, c.index, c.target, places), c.moved);
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(names(r), c.order);
        // The move only rearranges pointers, so each record is still in r exactly once and is
        // freed here.
        qDeleteAll(r);
    }
    QList<PVItem> big = rows(20000);
    QList<int> sel;
    // Selects every second row, 0 to 19998. The call must refuse this block and leave the first
    // row where it was.
    for (int i = 0; i < 10000; ++i) sel << i * 2;
    QList<int> places;
    EXPECT_FALSE(HvMoveRowBlock(big, sel, 0, 1, places));
    EXPECT_EQ(big[0]->Caption, QStringLiteral("0"));
    qDeleteAll(big);
}

TEST_F(ListView, InsideDragMovesTheBlockAndTakesTheNewGroup) {
    THvListView list;
    list.DragInsideList = true;
    list.SetMultiSelect(true);
    list.ShowGroups = true;
    list.SetColumns({{QStringLiteral("Title"), 200}});
    for (int i = 0; i < 20; ++i) {
        // Rows 0 and 10 are the headers of A and B, so dragging from row 2 to row 12 crosses a
        // group border.
        const bool header = i == 0 || i == 10;
        const QString group = i < 10 ? QStringLiteral("A") : QStringLiteral("B");
        list._insert(-1, Row(header ? QString() : QStringLiteral("r%1").arg(i), group, i, header));
    }
    // Tall enough to bring row 12 into view, since the mouse events below are aimed at viewport
    // points.
    list.resize(300, 500);
    list.show();
    QCoreApplication::processEvents();
    int ends = 0;
    list.OnMyEndDrag = [&ends](QObject*) { ++ends; };
    list.SetSelected(2, true);
    list.SetSelected(3, true);
    QWidget* vp = list.viewport();
    Press(vp, RowPoint(list, 2));
    // The press alone starts the drag; no minimum distance has to be covered first.
    ASSERT_TRUE(list.Dragging());
    EXPECT_EQ(list.SelectedRows(), (QList<int>{2, 3})); // the block stays selected
    // Rows are rearranged during the move and not at the drop. The shift is 12 - 2 = 10, so row 3
    // goes to 13 and the selection follows.
    Move(vp, RowPoint(list, 12), Qt::LeftButton);
    EXPECT_EQ(list._items[12]->Caption, QStringLiteral("r2"));
    EXPECT_EQ(list._items[13]->Caption, QStringLiteral("r3"));
    EXPECT_EQ(list.SelectedRows(), (QList<int>{12, 13}));
    EXPECT_EQ(list._items[12]->GroupName, QStringLiteral("A")); // until the drop
    Release(vp, RowPoint(list, 12));
    EXPECT_FALSE(list.Dragging());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(list._items[12]->GroupName, QStringLiteral("B"));
    EXPECT_EQ(list._items[13]->GroupName, QStringLiteral("B"));
    // Two rows left the part above header B, so it slid from row 10 to row 8.
    EXPECT_TRUE(list._items[8]->IsGroupHeader);

    // A press on a header never drags; a press and release without a move fires nothing.
    Click(vp, RowPoint(list, 8));
    EXPECT_EQ(list.SelectedRows(), QList<int>{8});
    Press(vp, RowPoint(list, 8));
    EXPECT_FALSE(list.Dragging());
    Release(vp, RowPoint(list, 8));
    Click(vp, RowPoint(list, 5));
    // Still 1 from the real drag: neither the header clicks nor the plain click on row 5 counted
    // as the end of one.
    EXPECT_EQ(ends, 1);

    // A double click never starts a drag.
    const QString fifth = list._items[5]->Caption;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(RowPoint(list, 5)), QPointF(vp->mapToGlobal(RowPoint(list, 5))),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &dbl);
    EXPECT_FALSE(list.Dragging());
    // The button is reported as held during this move, so row 5 would travel if the double click
    // had started a drag.
    Move(vp, RowPoint(list, 7), Qt::LeftButton);
    EXPECT_EQ(list._items[5]->Caption, fifth);
}

TEST_F(ListView, CtrlUpAndDownMoveTheSelectedRow) {
    THvListView list;
    Setup(list, 4);
    struct Case {
        int selected;
        int key;
        Qt::KeyboardModifiers mods;
        QString order;
        int nowSelected;
    };
    // At the first and last row the key changes nothing. Shift may be held along with Ctrl, but
    // Alt turns the move off. A nowSelected of -1 means the selection is not checked.
    const Case cases[] = {
        {0, Qt::Key_Up, Qt::ControlModifier, "r0 r1 r2 r3", 0},
        {3, Qt::Key_Down, Qt::ControlModifier, "r0 r1 r2 r3", 3},
        {1, Qt::Key_Down, Qt::ControlModifier, "r0 r2 r1 r3", 2},
        {2, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "r0 r2 r1 r3", 1},
        {1, Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier, "r0 r1 r2 r3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.toStdString());
        // Each case starts from r0 to r3 again, because the previous one may have changed the
        // order.
        list._ClearList();
        for (int i = 0; i < 4; ++i) list._insert(i, Row(QStringLiteral("r%1").arg(i)));
        list.SetSelected(c.selected, true);
        // Selection and current row are set to the same row, so the key has one clear row to act
        // on.
        list.setCurrentIndex(list.model()->index(c.selected, 0));
        KeyDown(&list, c.key, c.mods);
        EXPECT_EQ(Captions(list).join(' '), c.order);
        if (c.nowSelected >= 0) {
            EXPECT_EQ(list.SelectedRows(), QList<int>{c.nowSelected});
        }
    }
}

TEST_F(ListView, SelectAllWithoutFocusSelectsNothingButFiresOnce) {
    THvListView list;
    Setup(list, 5);
    list.clearFocus();
    int changes = 0, selects = 0;
    list.OnChange = [&changes](QObject*, int Item) {
        // The notification concerns the list as a whole, so no row number is given. It comes once,
        // not once for each of the five rows.
        EXPECT_EQ(Item, -1);
        ++changes;
    };
    list.OnSelectItem = [&selects](QObject*, int Item, bool Selected) {
        EXPECT_EQ(Item, -1);
        EXPECT_TRUE(Selected);
        ++selects;
    };
    list.SetMultiSelect(true);
    list.SelectAll();
    // Nothing is selected without the focus, although OnSelectItem has reported Selected as true.
    EXPECT_EQ(list.SelCount(), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selects, 1);
}

TEST_F(ListView, CellHintsAndSubItems) {
    THvListView list;
    QList<THvListView::TListColumn> cols;
    for (int i = 0; i < 40; ++i) cols << THvListView::TListColumn{QStringLiteral("c%1").arg(i), 60};
    list.SetColumns(cols);
    TVirtualItem v = Row("caption");
    // Sub-item i is shown in column i + 1, because column 0 holds the caption. The 26 texts
    // therefore end at column 26, and columns 27 to 39 must read as empty.
    for (int i = 0; i < 26; ++i) v.SubItems[i] = QStringLiteral("s%1").arg(i);
    v.SubItems[0] = QStringLiteral("[~icon]ignored");
    v.SubItems[1] = QStringLiteral("a text far too long for a sixty-pixel column");
    list._insert(0, v);
    // 40 columns of 60 pixels need 2,400, so every cell is in view without scrolling.
    list.resize(3000, 200);
    list.show();
    QCoreApplication::processEvents();
    QAbstractItemModel* m = list.model();
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), QStringLiteral("caption"));
    EXPECT_EQ(m->data(m->index(0, 26)).toString(), QStringLiteral("s25"));
    for (int c = 27; c < 40; ++c) EXPECT_TRUE(m->data(m->index(0, c)).toString().isEmpty()) << c;
    EXPECT_TRUE(m->data(m->index(5, 0)).toString().isEmpty()); // outside the list: empty

    QString seen;
    list.OnInfoTip = [&seen](QObject*, int Item, QString& Tip) {
        EXPECT_EQ(Item, -1);
        seen = Tip;
        // The tip arrives empty for the icon cell and is filled in here; a cell's own long text
        // arrives non-empty and is left alone.
        if (Tip.isEmpty()) Tip = QStringLiteral("Cue marks set");
    };
    auto cellPoint = [&](int c) { return list.visualRect(m->index(0, c)).center(); };
    QString text;
    QRect cell;
    ASSERT_TRUE(list.HintAt(cellPoint(1), text, cell)); // "[~icon]": always, with OnInfoTip's text
    EXPECT_EQ(seen, QString());
    EXPECT_EQ(text, QStringLiteral("Cue marks set"));
    // The returned rectangle starts 6 pixels inside the cell, not at its edge.
    EXPECT_EQ(cell.left(), list.visualRect(m->index(0, 1)).left() + 6);
    EXPECT_TRUE(list.HintAt(cellPoint(2), text, cell)); // too long for the cell
    EXPECT_EQ(text, v.SubItems[1]);
    EXPECT_FALSE(list.HintAt(cellPoint(3), text, cell)); // fits: the control's own hint
    EXPECT_FALSE(list.HintAt(QPoint(5, 150), text, cell)); // no row
}

TEST_F(ListView, DeleteSelected) {
    THvListView list;
    list.SetMultiSelect(true);
    Setup(list, 10);
    list.SetSelected(2, true);
    list.SetSelected(5, true);
    list._deleteSelected();
    EXPECT_EQ(Captions(list).join(' '), QStringLiteral("r0 r1 r3 r4 r6 r7 r8 r9"));
    EXPECT_EQ(list.ItemCount(), 8);

    // The selection names a row the row list no longer has: nothing is removed.
    list.SetSelected(6, true);
    list.SetSelected(7, true);
    // Eight rows are left, so 7 is the last. Delete() takes the record out of the row list without
    // freeing it, which is why the pointer is kept and deleted below.
    PVItem gone = list._items[7];
    list._items.Delete(7);
    EXPECT_THROW(
        {
            try {
                list._deleteSelected();
            } catch (const EHvListViewError& e) {
                EXPECT_STREQ(e.what(), "Selection count mismatch.");
                // Thrown on after the text is checked, so that EXPECT_THROW still sees the
                // exception.
                throw;
            }
        },
        EHvListViewError);
    // Row 6 was selected and does exist, yet it stays as well: the count is checked before
    // anything is removed.
    EXPECT_EQ(list._items.Count(), 7);
    delete gone;
    // Brings the view's row count back in line with the row list, which was changed behind its
    // back.
    list.SetItemCount(7);

    // Every row selected: all go; the records can be kept.
    QList<PVItem> kept = list._items.List();
    list.setFocus();
    list.selectAll();
    ASSERT_EQ(list.SelCount(), 7);
    list._deleteSelected(true);
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list._items.Count(), 0);
    qDeleteAll(kept);
}

TEST_F(ListView, PaintingFollowsTheRowRules) {
    THvListView list;
    Setup(list, 6);
    list.SelectionSystem = false;
    list.SelectionColor = clNavy; // luminance below 150: white text
    list.DrawHoverRect = false;
    list.SetSelected(1, true);
    const QRect r = list.visualRect(list.model()->index(1, 0));
    QImage img = Render(list.viewport());
    // x + 140 is inside the 150-pixel column but well to the right of the short caption, so it
    // shows the row's fill and not a glyph.
    EXPECT_EQ(ColorAt(img, r.left() + 140, r.center().y()), clNavy);
    // The height is reduced by one to leave the row's bottom pixel line out of the count.
    EXPECT_GT(CountColor(img, clWhite, QRect(0, r.top(), 150, r.height() - 1)), 0);
    EXPECT_EQ(CountColor(img, clBlack, QRect(0, r.top(), 150, r.height() - 1)), 0);

    list.SelectionColor = TColor(0xFFDAAC); // light: no white
    // RowPaintAttrs() gives the decision without painting; its second argument says whether the
    // row is selected.
    EXPECT_EQ(list.RowPaintAttrs(1, true, false).Fill, TColor(0xFFDAAC));
    EXPECT_EQ(list.RowPaintAttrs(1, true, false).FontColor, clHighlightText);

    // The owner's colours.
    list.OnGetItemColors = [](THvListView*, int Idx, THvListView::TItemColors& C) {
        if (Idx == 3) {
            C.Background = clYellow;
            C.Italic = true;
        }
    };
    img = Render(list.viewport());
    const QRect r3 = list.visualRect(list.model()->index(3, 0));
    EXPECT_EQ(ColorAt(img, r3.left() + 140, r3.center().y()), clYellow);
    EXPECT_TRUE(list.RowPaintAttrs(3, false, false).Italic);
    EXPECT_FALSE(list.RowPaintAttrs(3, false, false).Bold);

    // A header with a colour mark: bold, its name without the mark, the mark's colour.
    list.ShowGroups = true;
    // Inserted at the top, so the earlier rows move down by one, while the colour handler still
    // answers for index 3.
    list._insert(0, Row(QString(), QStringLiteral("News[#Red]"), 0, true));
    const THvListView::TRowPaint h = list.RowPaintAttrs(0, false, false);
    EXPECT_TRUE(h.Header);
    EXPECT_TRUE(h.Bold);
    EXPECT_EQ(h.HeaderText, QStringLiteral("News"));
    EXPECT_EQ(h.FontColor, clRed);
    img = Render(list.viewport());
    const QRect r0 = list.visualRect(list.model()->index(0, 0));
    EXPECT_GT(CountColor(img, clRed, QRect(0, r0.top(), 300, r0.height())), 0);
    list._items[0]->GroupName = QStringLiteral("Plain[#Nonsense]");
    // The unknown colour name leaves the header with the normal text colour. Row 2 serves as the
    // reference because it is an ordinary row the handler does not touch.
    EXPECT_EQ(list.RowPaintAttrs(0, false, false).FontColor, list.RowPaintAttrs(2, false, false).FontColor);
}

TEST_F(ListView, SelectedHeaderKeepsItsMarkOnlyWhereReadable) {
    THvListView list;
    list.ShowGroups = true;
    for (const char* g : {"Plain", "Block 10[#Gray]", "Jingles[#Teal]", "News[#Navy]"})
        list._insert(list._items.Count(), Row(QString(), QString::fromLatin1(g), 0, true));
    QPalette pal = list.palette();
    pal.setColor(QPalette::Highlight, QColor(48, 140, 198)); // the style's selection (Fusion)
    list.setPalette(pal);
    struct Case {
        bool system;
        int row;
        TColor mark;
        bool keepsSelected;
    } cases[] = {
        {true, 1, clGray, false}, {true, 2, clTeal, false}, {true, 3, clNavy, true},
        {false, 1, clGray, false}, {false, 2, clTeal, true}, {false, 3, clNavy, true},
    };
    for (const Case& c : cases) {
        list.SelectionSystem = c.system;
        list.SelectionColor = TColor(0xFFDAAC);
        SCOPED_TRACE(std::string(c.system ? "style selection, row " : "$FFDAAC, row ") + std::to_string(c.row));
        EXPECT_EQ(list.RowPaintAttrs(c.row, false, false).FontColor, c.mark) << "unselected: always the mark";
        // Row 0 has no mark. Its colour is read again in each case because selected text depends
        // on the selection settings just made.
        const TColor unmarked = list.RowPaintAttrs(0, true, false).FontColor;
        EXPECT_EQ(list.RowPaintAttrs(c.row, true, false).FontColor, c.keepsSelected ? c.mark : unmarked);
    }
}

TEST_F(ListView, DropsGiveLocalFilesOnly) {
    THvListView list;
    Setup(list, 3);
    QStringList got;
    int calls = 0;
    EXPECT_FALSE(DropUrls(list.viewport(), QPoint(20, 20), {QUrl::fromLocalFile("/tmp/a.mp3")})); // off until set
    list.SetOnDropFiles([&](QObject*, const QStringList& FL) {
        got = FL;
        ++calls;
    });
    EXPECT_TRUE(DropUrls(list.viewport(), QPoint(20, 20),
                         {QUrl::fromLocalFile("/tmp/a.mp3"), QUrl("http://example.invalid/x.mp3"), QUrl::fromLocalFile("/tmp/b.wav")}));
    // The web address is left out and the two local paths keep their order.
    EXPECT_EQ(got, (QStringList{"/tmp/a.mp3", "/tmp/b.wav"}));
    // With no local file in the drag the drop is refused, and the handler is not called a second
    // time.
    EXPECT_FALSE(DropUrls(list.viewport(), QPoint(20, 20), {QUrl("https://example.invalid/y.mp3")}));
    EXPECT_EQ(calls, 1);
}

TEST_F(ListView, AutoScrollWhileSomethingIsDraggedOver) {
    THvListView list;
    Setup(list, 200, QSize(300, 300));
    // Starts away from both ends, so the list can scroll up and later down.
    list.verticalScrollBar()->setValue(100);
    QPoint cursor = list.viewport()->mapToGlobal(QPoint(20, 10));
    // The provider captures the variable by reference, so assigning cursor below moves the pointer
    // for the next tick. Positions are in screen coordinates.
    list.SetCursorProvider([&cursor] { return cursor; });
    // The handler does nothing, but it must be set: the list takes no drops without one.
    list.SetOnDropFiles([](QObject*, const QStringList&) {});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp3"))});
    QDragEnterEvent enter(QPoint(20, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QDragMoveEvent move(QPoint(20, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);
    ASSERT_TRUE(list.HasDropScrollTimer());
    Clock.advance(600); // three steps up at 200 ms, then 150 ms
    // One row per step: 100 - 3 = 97. After three steps the interval shrinks to three quarters,
    // 200 x 3/4 = 150.
    EXPECT_EQ(list.verticalScrollBar()->value(), 97);
    EXPECT_EQ(list.DropScrollInterval(), 150);
    Clock.advance(450); // three more: 150 x 3/4 = 113 (rounded)
    EXPECT_EQ(list.verticalScrollBar()->value(), 94);
    EXPECT_EQ(list.DropScrollInterval(), 113);
    cursor = list.viewport()->mapToGlobal(QPoint(20, 150)); // the middle resets the pace
    Clock.advance(113);
    // The tick in the middle does not scroll, so the position is still 94 when the downward part
    // begins.
    EXPECT_EQ(list.DropScrollInterval(), 200);
    cursor = list.viewport()->mapToGlobal(QPoint(20, list.viewport()->height() - 10));
    Clock.advance(200);
    // One step down at the restored pace of 200 ms: 94 + 1 = 95.
    EXPECT_EQ(list.verticalScrollBar()->value(), 95);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(list.viewport(), &leave);
    Clock.advance(200);
    EXPECT_FALSE(list.HasDropScrollTimer()); // freed through a posted call after the tick
}

TEST_F(ListView, BadInputAndScrollPositions) {
    THvListView list;
    EXPECT_THROW(list._items.Get(0), std::out_of_range);
    EXPECT_THROW(list._delete(3), std::out_of_range);
    list.SetColumns({{QStringLiteral("Title"), 100}});
    list.resize(200, 200);
    list.show();
    list.UpdateLineHeight(); // an empty list measures and stays empty
    EXPECT_GT(list.RowHeight(), 0);
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list._items.Count(), 0);
    // Start values that cannot pass for the result, so the call must really write both. An empty
    // list gives the empty range 0 to -1.
    int s = 7, e = 7;
    list.GetVisibleItemIndexes(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, -1);

    for (int i = 0; i < 100; ++i) list._insert(i, Row(QString::number(i)));
    QCoreApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    bar->setValue(30);
    list.RestoreScrollPos(); // nothing stored: nothing happens
    EXPECT_EQ(bar->value(), 30);
    list.SaveScrollPos();
    bar->setValue(60);
    list.RestoreScrollPos();
    EXPECT_EQ(bar->value(), 30);
    list.GetVisibleItemIndexes(s, e);
    // The range begins five rows before the row at the point (10, 50), but never below 0.
    EXPECT_EQ(s, std::max(0, list.ItemIndexAt(10, 50) - 5));
    // Uses the height of the whole control, not of the viewport. With rows of 20 pixels, 200 / 20
    // + 2 would put the end 12 rows after the start.
    EXPECT_EQ(e, s + list.height() / list.RowHeight() + 2);
    list.ScrollToItem(80); // lands in the middle
    const int rows = list.viewport()->height() / list.RowHeight();
    // The scroll bar counts rows. With ten rows in view, row 80 would need the position 80 - 5 + 1
    // = 76.
    EXPECT_EQ(bar->value(), 80 - rows / 2 + 1);
}

TEST_F(ListView, RowHeightColumnResizeAndAssignTo) {
    THvListView list;
    Setup(list, 3);
    list.SetCustomItemHeight(30);
    EXPECT_EQ(list.RowHeight(), 30);
    EXPECT_EQ(list.visualRect(list.model()->index(1, 0)).height(), 30);

    // OnColumnEndResize: once, when the button is released after a resize of a column.
    int ends = 0;
    list.OnColumnEndResize = [&ends](QObject*) { ++ends; };
    QWidget* hv = list.header()->viewport();
    Click(hv, QPoint(20, 5)); // no resize: nothing
    EXPECT_EQ(ends, 0);
    Press(hv, QPoint(150, 5));
    // The width changes while the button is down, which is what makes the next release count as
    // the end of a resize. The second release has no resize before it and must stay silent.
    list.header()->resizeSection(0, 170);
    Release(hv, QPoint(170, 5));
    Release(hv, QPoint(170, 5));
    EXPECT_EQ(ends, 1);

    QWidget form;
    // Allocated as a child of form, which deletes it. The position set below is therefore relative
    // to form.
    auto* copyPtr = new THvListView(&form);
    THvListView& copy = *copyPtr;
    list.CustomGridLines = true;
    list.DragInsideList = true;
    list.SetMultiSelect(true);
    int colours = 0;
    list.OnGetItemColors = [&colours](THvListView*, int, THvListView::TItemColors&) { ++colours; };
    copy.move(77, 0);
    list.AssignTo(&copy);
    EXPECT_TRUE(copy.CustomGridLines);
    EXPECT_TRUE(copy.DragInsideList);
    EXPECT_TRUE(copy.MultiSelect());
    EXPECT_EQ(copy.ColumnCount(), 2);
    // The copy takes the current width of 170, not the 150 given in Setup().
    EXPECT_EQ(copy.header()->sectionSize(0), 170);
    EXPECT_EQ(copy.size(), list.size());
    EXPECT_EQ(copy.x(), 77); // the left edge is not copied
    EXPECT_EQ(copy.ItemCount(), 0); // settings only, no rows
    // The copy has no rows, yet asking for row 0 must reach the handler, which shows that
    // AssignTo() passed it on.
    copy.RowPaintAttrs(0, false, false);
    EXPECT_EQ(colours, 1);
}

} // namespace
