// Page containers: selection, visibility, OnChange and the page list.
#include "HvPageControl.h"
#include "widget_kit.h"

#include <QLabel>
#include <QTabBar>

#include <stdexcept>

using namespace testkit;

namespace {

// Drives THvPageControl2 through adding, selecting and deleting pages, and checks the outcome with
// isHidden, the active index and a counter behind OnChange. THvPageControl is checked for what
// Loaded does to its tab bar and current page. Each test builds its containers on the stack, so no
// page or callback carries over to the next.
class Pages : public WidgetTest {};

TEST_F(Pages, SelectionTable) {
    struct Case {
        const char* name;
        int select;          // index given to SetPageIndex
        int activeIndex;     // expected afterwards
        int shown;           // the one page not hidden, -1: visibility as before (page 1)
    };
    const Case cases[] = {
        {"page 0", 0, 0, 0},
        {"page 2", 2, 2, 2},
        {"-1", -1, -1, -1},
        {"the count", 3, -1, -1},
        {"the active one again", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THvPageControl2 pc;
        for (int i = 0; i < 3; ++i) pc.AddTab();
        // Page 1 is selected before OnChange is set, so the counter sees only the call under test.
        pc.SetPageIndex(1);
        int changes = 0;
        pc.OnChange = [&changes](QObject*) { ++changes; };
        pc.SetPageIndex(c.select);
        // One call is expected in every row, so an index out of range and the index already active
        // report a change too. SetActivePage differs: with the page already active it stays
        // silent.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(pc.ActivePageIndex(), c.activeIndex);
        EXPECT_EQ(pc.ActivePage(), c.activeIndex >= 0 ? pc.GetPage(c.activeIndex) : nullptr);
        const int shown = c.shown < 0 ? 1 : c.shown;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pc.GetPage(i)->isHidden(), i != shown) << i;
    }
}

TEST_F(Pages, AddDeleteAndForeignPages) {
    THvPageControl2 pc, other;
    pc.resize(200, 100);
    EXPECT_EQ(pc.GetPageCount(), 0);
    // The index is 0 even without pages, so only ActivePage tells whether a page is active.
    EXPECT_EQ(pc.ActivePageIndex(), 0);
    TMyTabSheet2* p0 = pc.AddTab();
    TMyTabSheet2* p1 = pc.AddTab();
    EXPECT_TRUE(p0->isHidden());
    EXPECT_EQ(p0->parentWidget(), &pc);
    EXPECT_EQ(p0->geometry(), pc.rect());
    EXPECT_EQ(pc.ActivePage(), nullptr);
    EXPECT_EQ(pc.ActivePageIndex(), 0);
    EXPECT_EQ(pc.Pages, (QList<TMyTabSheet2*>{p0, p1}));

    int changes = 0;
    pc.OnChange = [&changes](QObject*) { ++changes; };
    pc.SetActivePage(p1);
    EXPECT_EQ(pc.ActivePageIndex(), 1);
    EXPECT_EQ(changes, 1);
    pc.SetActivePage(p1); // the same page: nothing
    pc.SetActivePage(other.AddTab());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pc.ActivePage(), p1);

    EXPECT_EQ(pc.GetPage(-1), nullptr);
    EXPECT_EQ(pc.GetPage(2), nullptr);
    EXPECT_THROW(pc.DeleteTab(-1), std::out_of_range);
    EXPECT_THROW(pc.DeleteTab(2), std::out_of_range);
    EXPECT_EQ(pc.GetPageCount(), 2);

    // What the owner put on a page goes with it.
    QPointer<QLabel> onPage = new QLabel(p1);
    pc.DeleteTab(1);
    // QPointer clears itself when its object dies, so this also shows that DeleteTab destroys the
    // page at once and not in a later event.
    EXPECT_TRUE(onPage.isNull());
    EXPECT_EQ(pc.GetPageCount(), 1);
    EXPECT_EQ(pc.ActivePage(), nullptr);
    // The deleted page was the active one; losing it this way does not count as a change.
    EXPECT_EQ(changes, 1);

    pc.show(); // resize events reach a shown container at once
    pc.resize(300, 150);
    EXPECT_EQ(p0->geometry(), QRect(0, 0, 300, 150));
}

TEST_F(Pages, LoadedPageControlShowsNoTabsAndPageZero) {
    THvPageControl pc;
    pc.addTab(new QWidget, QStringLiteral("One"));
    pc.addTab(new QWidget, QStringLiteral("Two"));
    pc.setCurrentIndex(1);
    int changes = 0;
    pc.OnChange = [&changes](QObject*) { ++changes; };
    pc.Loaded();
    // Going from page 1 to page 0 inside Loaded reaches OnChange like any other switch.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pc.currentIndex(), 0);
    EXPECT_TRUE(pc.tabBar()->isHidden());
    EXPECT_FALSE(pc.tabBar()->isTabVisible(1));
    pc.SetPageIndex(1);
    EXPECT_EQ(pc.currentIndex(), 1);
    EXPECT_EQ(changes, 2);
}

} // namespace
