// The tab strip: fixed tabs, dragging, the right-pressed tab, the one-shot change skip, close
// buttons, the add button, outside drags and what the callbacks make of the painted tabs.
#include "HvControlTypes.h"
#include "rkSmartTabs.h"
#include "widget_kit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QMimeData>
#include <QToolButton>

using namespace testkit;

namespace {

// The strip's signals as they came.
struct Signals {
    // The connections capture this object's address, so a Signals must stay where it was built and
    // live until the strip has sent its last signal. It counts only what happens after its
    // construction, so the tests build it once their setup is done.
    explicit Signals(TrkSmartTabs& S) {
        QObject::connect(&S, &TrkSmartTabs::TabChange, &S, [this] { ++Changes; });
        QObject::connect(&S, &TrkSmartTabs::AddClick, &S, [this] { ++Adds; });
        // Each move is kept as a {from, to} pair, so one comparison checks both the indexes and
        // how many moves were reported.
        QObject::connect(&S, &TrkSmartTabs::TabMove, &S, [this](int F, int T) { Moves << QList<int>{F, T}; });
    }
    int Changes = 0, Adds = 0;
    QList<QList<int>> Moves;
};

// The helpers work in the strip's own coordinates and on a strip that need not be shown.
class SmartTabs : public WidgetTest {
protected:
    // Five tabs "A".."E", 500 x 30, laid out.
    void Fill(TrkSmartTabs& S, int AFixed = 0) {
        // The first tab added to an empty QTabBar becomes the current one, so tab 0 is current
        // after Fill and selecting any other tab counts as a change.
        for (const char* t : {"A", "B", "C", "D", "E"}) S.addTab(QString::fromLatin1(t));
        S.SetFixedTabs(AFixed);
        S.resize(500, 30);
        // The strip is not shown here. Polishing applies the style and its font first, so that the
        // tab rectangles read next do not change under the test.
        S.ensurePolished();
    }
    static QStringList Texts(const TrkSmartTabs& S) {
        QStringList l;
        for (int i = 0; i < S.count(); ++i) l << S.tabText(i);
        return l;
    }
    static QPoint Mid(const TrkSmartTabs& S, int I) { return S.tabRect(I).center(); }
    // The first move goes one pixel, which ShortPressMovesNothingAndSelects shows is too short to
    // move a tab. The second jumps straight to the target, so the tabs between get no mouse event
    // of their own and the strip must work out the place from the end point.
    static void Drag(TrkSmartTabs& S, QPoint From, QPoint To) {
        Press(&S, From);
        Move(&S, From + QPoint(1, 0), Qt::LeftButton);
        Move(&S, To, Qt::LeftButton);
        Release(&S, To);
    }
};

// Every row has two fixed tabs, A and B, and drags one tab with the mouse. The order, the reported
// move and the second active tab must agree afterwards.
TEST_F(SmartTabs, DraggingMovesOnlyFreeTabsAndNeverAmongFixedOnes) {
    struct Case {
        const char* name;
        bool allow;
        int from;
        int onto;  // tab whose middle the drag ends on; -1: right of every tab
        // The captions expected from left to right after the drag.
        QStringList order;
        QList<int> moved;  // from, to of TabMove, empty = none
    };
    // With two fixed tabs the lowest place a free tab can take is 2. D dragged from 3 onto tab 0
    // therefore lands at 2, directly after B, and the report says {3, 2} and not {3, 0}. Beyond
    // the last tab the target is the last index, so C goes from 2 to 4.
    const Case cases[] = {
        {"free tab right", true, 3, 4, {"A", "B", "C", "E", "D"}, {3, 4}},
        {"free tab left", true, 4, 2, {"A", "B", "E", "C", "D"}, {4, 2}},
        {"onto a fixed tab lands after them", true, 3, 0, {"A", "B", "D", "C", "E"}, {3, 2}},
        {"beyond the last tab", true, 2, -1, {"A", "B", "D", "E", "C"}, {2, 4}},
        {"fixed tab stays", true, 1, 3, {"A", "B", "C", "D", "E"}, {}},
        {"moving switched off", false, 3, 4, {"A", "B", "C", "D", "E"}, {}},
        {"onto itself", true, 3, 3, {"A", "B", "C", "D", "E"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A strip per row, because a drag changes the order the next row would start from.
        TrkSmartTabs s;
        Fill(s, 2);
        s.SetAllowTabMove(c.allow);
        // The mark is put on the very tab that is dragged, so it has to arrive at the index the
        // move reports.
        s.SetActiveTab2(c.from);
        Signals sig(s);
        // Height 15 is the middle of the 30-pixel strip, so only the horizontal position is off
        // the tabs.
        const QPoint to = c.onto >= 0 ? Mid(s, c.onto) : QPoint(s.tabRect(4).right() + 20, 15);
        Drag(s, Mid(s, c.from), to);
        EXPECT_EQ(Texts(s), c.order);
        if (c.moved.isEmpty()) {
            EXPECT_TRUE(sig.Moves.isEmpty());
            EXPECT_EQ(s.ActiveTab2(), c.from);
        } else {
            // One drag gives one report from start to end: C going from 2 to 4 is {2, 4}, not a
            // step to 3 and another to 4.
            EXPECT_EQ(sig.Moves, QList<QList<int>>{c.moved});
            // The playing mark follows its tab.
            EXPECT_EQ(s.ActiveTab2(), c.moved[1]);
            // This ties the index to the caption. For the move {3, 2} the expected order has D at
            // 2, which is the tab that was marked.
            EXPECT_EQ(s.tabText(s.ActiveTab2()), c.order[c.moved[1]]);
        }
    }
}

// Moving is allowed here, so it is the distance alone that keeps the tab in place. The press still
// selects: the current tab goes from 0 to 3, which is one change.
TEST_F(SmartTabs, ShortPressMovesNothingAndSelects) {
    TrkSmartTabs s;
    Fill(s);
    s.SetAllowTabMove(true);
    Signals sig(s);
    Press(&s, Mid(s, 3));
    Move(&s, Mid(s, 3) + QPoint(1, 0), Qt::LeftButton);
    Release(&s, Mid(s, 3) + QPoint(1, 0));
    EXPECT_TRUE(sig.Moves.isEmpty());
    EXPECT_EQ(s.ActiveTab(), 3);
    EXPECT_EQ(sig.Changes, 1);
}

// A MouseDown handler, for instance one that opens a menu, may read RightClickTabIdx, so the index
// must be stored before the signal goes out. Other buttons leave it alone, while a right press off
// the tabs sets it to -1.
TEST_F(SmartTabs, RightPressRecordsTheTabBeforeMouseDown) {
    struct Case {
        const char* name;
        Qt::MouseButton button;
        int tab;  // -1: right of every tab
        int expected;
    };
    const Case cases[] = {
        {"right on tab 2", Qt::RightButton, 2, 2},
        {"right on tab 0", Qt::RightButton, 0, 0},
        {"right off every tab", Qt::RightButton, -1, -1},
        {"left keeps the last right press", Qt::LeftButton, 4, 1},
        {"middle keeps it too", Qt::MiddleButton, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrkSmartTabs s;
        Fill(s);
        // This gives each row a known earlier value of 1. No right-press row expects 1, so a stale
        // index cannot pass for a new one.
        Click(&s, Mid(s, 1), Qt::RightButton);
        ASSERT_EQ(s.RightClickTabIdx(), 1);
        // No row expects -2, so a handler that never ran shows up as a failure.
        int seen = -2;
        Qt::MouseButton seenButton = Qt::NoButton;
        QObject::connect(&s, &TrkSmartTabs::MouseDown, &s, [&](Qt::MouseButton B, QPoint) {
            seen = s.RightClickTabIdx();
            seenButton = B;
        });
        const QPoint p = c.tab >= 0 ? Mid(s, c.tab) : QPoint(s.tabRect(4).right() + 30, 15);
        Click(&s, p, c.button);
        EXPECT_EQ(seenButton, c.button);
        EXPECT_EQ(seen, c.expected);
        // The value must also outlast the release, as a menu's commands may read it later.
        EXPECT_EQ(s.RightClickTabIdx(), c.expected);
        // Only the left button selects.
        EXPECT_EQ(s.ActiveTab(), c.button == Qt::LeftButton ? c.tab : 0);
    }
}

// The skip is a one-time flag that the next SetActiveTab uses up, whether or not that call changes
// the tab. It holds back the TabChange signal only; the tab itself still changes.
TEST_F(SmartTabs, SkipNextChangeSuppressesExactlyOneSetting) {
    TrkSmartTabs s;
    Fill(s);
    Signals sig(s);
    s.SetActiveTab(2);
    EXPECT_EQ(sig.Changes, 1);
    s.SkipNextChange();
    s.SetActiveTab(3);
    EXPECT_EQ(s.ActiveTab(), 3);
    EXPECT_EQ(sig.Changes, 1);
    // A skip spent on a setting that changed nothing does not swallow the next one.
    s.SkipNextChange();
    // Tab 3 is already current, so this call changes nothing but uses up the skip. The move to 4
    // is then reported and the count goes from 1 to 2.
    s.SetActiveTab(3);
    s.SetActiveTab(4);
    EXPECT_EQ(sig.Changes, 2);
    // Nor a user's click.
    s.SkipNextChange();
    // Tab 4 is current, so the skip is spent here and the click on tab 1 is counted as the third
    // change.
    s.SetActiveTab(4);
    Click(&s, Mid(s, 1));
    EXPECT_EQ(s.ActiveTab(), 1);
    EXPECT_EQ(sig.Changes, 3);
}

TEST_F(SmartTabs, CloseButtonsAskAndFixedTabsHaveNone) {
    TrkSmartTabs s;
    // Tab 0 is the only fixed tab, so the buttons begin at tab 1.
    Fill(s, 1);
    s.SetShowCloseButtons(true);
    EXPECT_EQ(s.tabButton(0, QTabBar::RightSide), nullptr);
    for (int i = 1; i < 5; ++i) ASSERT_NE(s.tabButton(i, QTabBar::RightSide), nullptr) << i;
    QList<int> asked;
    bool allow = false;
    // Close arrives as true, so a handler that does not touch it lets the tab go; setting it to
    // false keeps the tab. The lambda reads allow by reference, which lets the test change the
    // answer between two presses.
    s.OnCloseTab = [&](int I, bool& Close) {
        asked << I;
        EXPECT_TRUE(Close);
        Close = allow;
    };
    // The button is looked up at each press, because closing a tab shifts the indexes of those
    // after it. tabButton returns a plain QWidget, hence the cast to reach click().
    auto press = [&](int I) { static_cast<QAbstractButton*>(s.tabButton(I, QTabBar::RightSide))->click(); };
    press(2);
    EXPECT_EQ(Texts(s), (QStringList{"A", "B", "C", "D", "E"}));
    allow = true;
    // The mark sits on E at 4. Closing C at 2 moves E to 3, and the mark must go with it.
    s.SetActiveTab2(4);
    press(2);
    EXPECT_EQ(Texts(s), (QStringList{"A", "B", "D", "E"}));
    EXPECT_EQ(s.ActiveTab2(), 3);
    // A fixed tab is refused before the callback is asked, so the list below holds only the two
    // presses on tab 2.
    EXPECT_FALSE(s.CloseTab(0));
    EXPECT_EQ(asked, (QList<int>{2, 2}));
    // Fewer fixed tabs: the former fixed one gets its button.
    s.SetFixedTabs(0);
    EXPECT_NE(s.tabButton(0, QTabBar::RightSide), nullptr);
    s.SetShowCloseButtons(false);
    for (int i = 0; i < s.count(); ++i) EXPECT_EQ(s.tabButton(i, QTabBar::RightSide), nullptr) << i;
}

TEST_F(SmartTabs, AddButtonSitsAfterTheLastTab) {
    TrkSmartTabs s;
    Fill(s);
    // The button exists from the start and is only hidden, so it can be found by its object name
    // before it is switched on.
    auto* add = s.findChild<QToolButton*>(QStringLiteral("AddButton"));
    ASSERT_NE(add, nullptr);
    // isHidden reads the button's own flag. isVisible would be false in any case, since the strip
    // is not shown.
    EXPECT_TRUE(add->isHidden());
    const int narrow = s.sizeHint().width();
    s.SetShowAddButton(true);
    EXPECT_FALSE(add->isHidden());
    EXPECT_GT(s.sizeHint().width(), narrow);
    EXPECT_GT(add->geometry().left(), s.tabRect(4).right());
    // QRect::bottomLeft is still inside the rectangle, so one more pixel gives the first row below
    // the button. A button 20 high at y 5 ends at 24, and the position is 25.
    EXPECT_EQ(s.AddBtnPos(), add->geometry().bottomLeft() + QPoint(0, 1));
    s.addTab(QStringLiteral("F"));
    // Adding a tab must move the button by itself; nothing here asks for a new layout.
    EXPECT_GT(add->geometry().left(), s.tabRect(5).right());
    Signals sig(s);
    add->click();
    EXPECT_EQ(sig.Adds, 1);
}

// What a screen reader gets: the tabs as page tabs, then the strip's buttons (the add button
// among them); the current tab is selected, and focused only while the strip has the keyboard
// focus (a strip the keys are not in claims nothing); a tab's press selects it as a click
// does; each child knows its place.
TEST_F(SmartTabs, ScreenReadersSeeTabsAndOnlyTheFocusedStripsTabAsFocused) {
    // Focus can only be tested in an active window with a second widget to hold it. The form owns
    // both children, so they are not deleted here.
    QWidget form;
    auto* s = new TrkSmartTabs(&form);
    Fill(*s);
    s->SetShowAddButton(true);
    s->setFocusPolicy(Qt::StrongFocus);
    auto* other = new QToolButton(&form);
    other->setFocusPolicy(Qt::StrongFocus);
    other->move(0, 40);
    s->SetActiveTab(1);
    form.show();
    form.activateWindow();
    // The window system activates a window in its own time, so the test waits instead of checking
    // at once.
    ASSERT_TRUE(WaitUntil([&] { return form.isActiveWindow(); }));
    other->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));

    // Qt keeps and owns this interface, so the test must not delete it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(s);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::PageTabList);
    // Five tabs and the add button make six. The strip may have further buttons, so this is a
    // lower bound.
    ASSERT_GE(a->childCount(), 6);
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface* tab = a->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->parent(), a);
        EXPECT_EQ(a->indexOfChild(tab), i);
        EXPECT_EQ(a->child(i), tab) << "the same object for the same tab";
        // Accessible rectangles are in screen coordinates, while tabRect is relative to the strip.
        EXPECT_EQ(tab->rect(), QRect(s->mapToGlobal(s->tabRect(i).topLeft()), s->tabRect(i).size()));
        EXPECT_EQ(tab->state().selected, i == 1) << i;
        EXPECT_FALSE(tab->state().focused) << i;
        names << tab->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{"A", "B", "C", "D", "E"}));
    bool add = false;
    for (int i = 5; i < a->childCount(); ++i) {
        QAccessibleInterface* b = a->child(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->indexOfChild(b), i);
        add = add || b->text(QAccessible::Name) == QStringLiteral("Add tab");
    }
    EXPECT_TRUE(add) << "the add button is not among the strip's children";

    s->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return s->hasFocus(); }));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a->child(i)->state().focused, i == 1) << i;
    EXPECT_EQ(a->focusChild(), a->child(1));

    // Attached only now, so the earlier SetActiveTab(1) is not in the count.
    Signals sig(*s);
    QAccessibleActionInterface* press = a->child(3)->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(s->currentIndex(), 3);
    EXPECT_EQ(sig.Changes, 1);
    EXPECT_TRUE(a->child(3)->state().selected);
    // The strip still has the keyboard focus, so the focused state moves along with the selection.
    EXPECT_TRUE(a->child(3)->state().focused);
    EXPECT_FALSE(a->child(1)->state().selected);

    // A removed tab's object answers as invalid; the others name what is at their place now.
    QAccessibleInterface* last = a->child(4);
    s->removeTab(4);
    EXPECT_FALSE(last->isValid());
    EXPECT_NE(a->child(4), last);
    s->removeTab(0);
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), QStringLiteral("B"));
}

TEST_F(SmartTabs, OutsideDragsAreAskedPerTabAndNeverDropped) {
    TrkSmartTabs s;
    Fill(s);
    QList<int> asked;
    // The callback gets the tab under the cursor, or -1 beside the tabs, and decides through
    // Accept.
    s.OnDragOver = [&](int I, const QMimeData* D, bool& Accept) {
        asked << I;
        Accept = D->hasUrls() && I >= 0;
    };
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/music/a.mp3"))};
    // Accepted while hovering tab 3, the drop itself is refused (a moving source keeps its items).
    EXPECT_FALSE(DropUrls(&s, Mid(s, 3), urls, Qt::MoveAction));
    // value(0) gives 0 for an empty list, so a callback that was never asked fails the check and
    // does not crash.
    EXPECT_EQ(asked.value(0), 3);
    QMimeData mime;
    mime.setUrls(urls);
    // Sends an enter and a move without the drop that DropUrls ends with, and returns the answer
    // to the move alone. The events only point to the mime data, which must outlive them.
    auto hover = [&](QPoint P) {
        QDragEnterEvent enter(P, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&s, &enter);
        QDragMoveEvent move(P, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&s, &move);
        return move.isAccepted();
    };
    EXPECT_TRUE(hover(Mid(s, 1)));
    EXPECT_EQ(asked.last(), 1);
    EXPECT_FALSE(hover(QPoint(s.tabRect(4).right() + 30, 15)));
    EXPECT_EQ(asked.last(), -1);
    // Without the callback nothing is taken.
    TrkSmartTabs plain;
    Fill(plain);
    EXPECT_FALSE(DropUrls(&plain, Mid(plain, 1), urls));
}

TEST_F(SmartTabs, CallbacksShowInTheRender) {
    TrkSmartTabs s;
    Fill(s);
    s.SetBackColor(TColor(0x202020));
    s.SetTabColor(TColor(0xC0C0C0));
    s.SetActiveColor(TColor(0xFFFFFF));
    s.SetActiveColor2(TColor(0x80FFFF));
    s.SetActiveTab(1);
    s.SetActiveTab2(2);
    // Both colour callbacks change C for one tab only; the other tabs must keep the colours set
    // above.
    s.OnGetTabBgColor = [](int I, QColor& C) {
        if (I == 4) C = hv_controls::ToQColor(clNavy);
    };
    s.OnGetTabFontColor = [](int I, QColor& C) {
        if (I == 3) C = Qt::red;
    };
    s.setTabText(3, QStringLiteral("WWWWWW"));
    QImage green(12, 12, QImage::Format_RGB32);
    green.fill(Qt::green);
    s.SetImages({QPixmap::fromImage(green)});
    s.addTab(QString());
    s.OnGetImageIndex = [](int I, int& Image) {
        if (I == 5) Image = 0;
    };
    s.OnHint = [](int I, QString& H) {
        if (I == 5) H = QStringLiteral("File Explorer");
    };
    // Refresh comes after the last callback and before any measuring, so that widths and colours
    // both reflect the callbacks.
    s.Refresh();
    const QImage img = Render(&s);
    // Samples three pixels in from the tab's left edge at half height, away from the centre where
    // the caption or picture is.
    auto probe = [&](int I) { return ColorAt(img, s.tabRect(I).left() + 3, s.tabRect(I).center().y()); };
    EXPECT_EQ(probe(0), TColor(0xC0C0C0));
    EXPECT_EQ(probe(1), TColor(0xFFFFFF));
    EXPECT_EQ(probe(2), TColor(0x80FFFF));
    EXPECT_EQ(probe(4), clNavy);
    EXPECT_EQ(ColorAt(img, s.tabRect(5).right() + 10, 15), TColor(0x202020));
    // Text colours: the callback's red, white on navy by the contrast rule.
    EXPECT_GT(CountColor(img, clRed, s.tabRect(3)), 10);
    EXPECT_GT(CountColor(img, clWhite, s.tabRect(4)), 3);
    // The picture-only tab: the image in its middle, named by its hint for screen readers.
    EXPECT_EQ(ColorAt(img, s.tabRect(5).center()), clLime);
    // The limit is 36 pixels: the 12-pixel picture and at most 24 around it, so an empty caption
    // takes no room.
    EXPECT_LT(s.tabRect(5).width(), 12 + 20 + 4);
    EXPECT_EQ(s.TabHint(5), QStringLiteral("File Explorer"));
    // The handler leaves tab 3 alone, so its caption serves as the hint.
    EXPECT_EQ(s.TabHint(3), QStringLiteral("WWWWWW"));
    // Bold marks the second active tab, 2, and not the current tab, 1.
    EXPECT_TRUE(s.TabFont(2).bold());
    EXPECT_FALSE(s.TabFont(1).bold());
    EXPECT_EQ(s.accessibleTabName(5), QStringLiteral("File Explorer"));
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&s);
    ASSERT_NE(acc, nullptr);
    // Each match adds 1, so 2 means that both names turn up once each among the children.
    int named = 0;
    for (int i = 0; i < acc->childCount(); ++i)
        if (QAccessibleInterface* c = acc->child(i))
            named += c->text(QAccessible::Name) == QStringLiteral("File Explorer") || c->text(QAccessible::Name) == QStringLiteral("WWWWWW");
    EXPECT_EQ(named, 2);
}

TEST_F(SmartTabs, LongCaptionsAreCutAtTheMaximumWidth) {
    TrkSmartTabs s;
    Fill(s);
    s.setTabText(0, QString(60, QLatin1Char('M')));
    const int wide = s.tabRect(0).width();
    s.SetMaxTabWidth(120);
    EXPECT_GT(wide, 120);
    EXPECT_EQ(s.tabRect(0).width(), 120);
    // The maximum only cuts; a short caption is not widened to it.
    EXPECT_LT(s.tabRect(1).width(), 120);
    // A fixed strip height (the tab height setting) is the tabs' height.
    s.setFixedHeight(40);
    s.show();
    EXPECT_EQ(s.tabRect(0).height(), 40);
}

} // namespace
