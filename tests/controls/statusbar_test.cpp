// Status bar: the layout table, what is painted past the edge, spring, clicks and gaps, the
// sizing corner and grip, repaint rules, hints.
#include "widget_kit.h"
#include "zebStatusBar.h"

#include <QHelpEvent>

using namespace testkit;

namespace {

class StatusBar : public WidgetTest {
protected:
    // A shown 600 x 19 bar with a 17-pixel grip room and panels of the widths given.
    void Setup(TzebStatusBar& B, const QList<int>& AWidths) {
        // A set value makes the expected positions independent of the platform's scroll bar size.
        B.SetScrollBarExtent(17);
        B.resize(600, 19);
        for (int w : AWidths) B.Panels().Add()->SetWidth(w);
        B.show();
        // Handles the paints caused by showing the bar, so that a later PaintCounter starts from a
        // quiet bar.
        ProcessPaints();
    }
    // QRect::right() is the last pixel inside, so the exclusive edge is worked out from the width.
    static QPair<int, int> Span(const QRect& R) { return {R.left(), R.left() + R.width()}; }
};

TEST_F(StatusBar, LayoutTable) {
    using P = TzebLayoutPanel;
    struct Case {
        const char* name;
        QList<P> panels;
        QList<QPair<int, int>> spans; // left, right (exclusive)
    };
    // A panel's slot ends with a 2-pixel gap, except for the last one: width 100 gives 0 to 98.
    // With several panels the last gets 17 more for the grip, so 50 becomes 67 and starts at 600 -
    // 67 = 533. The spring takes the 433 between 100 and 533 and ends at 531. A hidden panel has a
    // slot of 0 less the gap, so its right edge lies 2 before its left.
    const Case cases[] = {
        {"spring in the middle", {P{100, true, false}, P{100, true, true}, P{50, true, false}}, {{0, 98}, {100, 531}, {533, 600}}},
        {"no spring: the last takes the spare", {P{100}, P{100}, P{50}}, {{0, 98}, {100, 198}, {200, 600}}},
        {"wider than the bar: nothing adjusted", {P{250}, P{250}, P{250}, P{50}}, {{0, 248}, {250, 498}, {500, 748}, {750, 817}}},
        {"a hidden panel takes no width", {P{100}, P{100, false, false}, P{50}}, {{0, 98}, {100, 98}, {100, 600}}},
        {"a hidden spring is no spring", {P{100}, P{100, false, true}, P{50}}, {{0, 98}, {100, 98}, {100, 600}}},
        {"one panel: no grip room added", {P{100}}, {{0, 600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QRect> rects = zebLayoutPanels(c.panels, QRect(0, 0, 600, 19), 17);
        ASSERT_EQ(rects.size(), c.spans.size());
        for (int i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(Span(rects[i]), c.spans[i]) << "panel " << i;
            // The top two rows of the 19-pixel bar stay free, which leaves 17 for the panels.
            EXPECT_EQ(rects[i].top(), 2);
            EXPECT_EQ(rects[i].height(), 17);
        }
    }
    EXPECT_TRUE(zebLayoutPanels({}, QRect(0, 0, 600, 19), 17).isEmpty());
}

// The third panel starts at 500 and crosses the edge at 600, so it is cut. The fourth starts at
// 750, so its draw callback must not be called at all.
TEST_F(StatusBar, PanelsPastTheEdgeAreCutOrNotPainted) {
    TzebStatusBar bar;
    Setup(bar, {250, 250, 250, 50});
    // Without the grip nothing is drawn over the red area that is measured below.
    bar.SetSizeGrip(false);
    bar.Panels()[2]->Colors().SetBackColor(clRed);
    bar.Panels()[3]->SetStyle(pdsOwnerDraw);
    int drawn = 0;
    bar.OnDrawPanel = [&drawn](TzebStatusBar*, QPainter*, TzebStatusPanel*, const QRect&) { ++drawn; };
    const QImage img = Render(&bar);
    EXPECT_EQ(drawn, 0);
    // The third panel's fill runs from 501 to the cut at 600, less its 1-pixel border.
    EXPECT_EQ(BoundsOf(img, clRed), QRect(501, 3, 98, 15));
    bar.Panels()[2]->SetWidth(50); // now everything fits: the owner-drawn panel is painted
    // The fourth panel now starts at 550, inside the bar. The picture is not needed, only the
    // call; the width change may already have painted, so the count is not exact.
    Render(&bar);
    EXPECT_GT(drawn, 0);
}

TEST_F(StatusBar, SpringIsOnOnePanelOnly) {
    TzebStatusBar bar;
    Setup(bar, {100, 100, 50});
    bar.Panels()[0]->SetSpring(true);
    // Setting the spring on one panel takes it from the one that had it.
    bar.Panels()[1]->SetSpring(true);
    EXPECT_FALSE(bar.Panels()[0]->Spring());
    EXPECT_TRUE(bar.Panels()[1]->Spring());
    // Brings the rectangles up to date before they are read. The result is the first row of
    // LayoutTable.
    bar.UpdatePanelRects();
    EXPECT_EQ(Span(bar.Panels()[1]->GetPanelRect()), qMakePair(100, 531));
    bar.Panels()[1]->SetSpring(false);
    EXPECT_FALSE(bar.Panels()[1]->Spring());
}

TEST_F(StatusBar, ClicksGoToThePanelUnderTheCursor) {
    TzebStatusBar bar;
    Setup(bar, {100, 100, 50});
    bar.Panels()[1]->SetSpring(true);
    QStringList log;
    for (int i = 0; i < 3; ++i) {
        TzebStatusPanel* p = bar.Panels()[i];
        // The sender is the panel, not the bar, which the logged class name shows.
        p->OnClick = [&log, i](QObject* S) { log << QStringLiteral("click %1 %2").arg(i).arg(S->metaObject()->className()); };
        p->OnDblClick = [&log, i](QObject*) { log << QStringLiteral("dbl %1").arg(i); };
    }
    bar.OnClick = [&log](QObject*) { log << QStringLiteral("bar"); };
    Click(&bar, QPoint(50, 10));
    Click(&bar, QPoint(99, 10)); // the gap
    // The spring panel ends at 531 and the last begins at 533, so 532 belongs to neither.
    Click(&bar, QPoint(532, 10)); // the gap
    Click(&bar, QPoint(300, 10));
    DoubleClick(&bar, QPoint(540, 10)); // the release after the double click is no click
    // The two gap clicks leave no entry, not even from the bar's own OnClick, which is set as
    // well.
    EXPECT_EQ(log, (QStringList{"click 0 TzebStatusPanel", "click 1 TzebStatusPanel", "click 2 TzebStatusPanel", "dbl 2"}));
    log.clear();
    bar.SetSimplePanel(true);
    // Position 50 lies over the first panel, but in simple mode the bar takes the click.
    Click(&bar, QPoint(50, 10));
    EXPECT_EQ(log, QStringList{"bar"});
}

TEST_F(StatusBar, SizingCornerAndGrip) {
    TzebStatusBar bar;
    Setup(bar, {100, 100, 50});
    bar.Panels()[2]->Colors().SetBackColor(clLime);
    EXPECT_TRUE(bar.IsSizingCorner(QPoint(590, 15)));
    EXPECT_FALSE(bar.IsSizingCorner(QPoint(583, 15))); // x must be above 600 - 17
    // The corner is also limited in height: 19 - 17 = 2, and row 1 is above that.
    EXPECT_FALSE(bar.IsSizingCorner(QPoint(590, 1)));
    const QRect corner(585, 4, 13, 13); // inside the last panel's fill
    EXPECT_FALSE(RegionIs(Render(&bar), corner, clLime)); // the grip is drawn there

    // Panel clicks do not reach into the corner.
    int clicks = 0;
    bar.Panels()[2]->OnClick = [&clicks](QObject*) { ++clicks; };
    // The last panel reaches to 600, so this point is inside it, yet the corner comes first.
    Click(&bar, QPoint(590, 15));
    EXPECT_EQ(clicks, 0);

    // The bar has no parent here and so is its own window, whose state decides whether the grip is
    // drawn.
    bar.setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(RegionIs(Render(&bar), corner, clLime)); // no grip while maximised
    EXPECT_TRUE(bar.IsSizingCorner(QPoint(590, 15)));   // the corner still sizes
    bar.SetSizeGrip(false);
    EXPECT_FALSE(bar.IsSizingCorner(QPoint(590, 15)));
}

TEST_F(StatusBar, ChangesRepaintAtOnceAndOnlyWhenSomethingChanged) {
    TzebStatusBar bar;
    Setup(bar, {100, 100, 50});
    PaintCounter paints(&bar);
    TzebStatusPanel* p = bar.Panels()[0];
    p->SetText(QStringLiteral("On air"));
    EXPECT_EQ(paints.Count(), 1); // painted before the call returned
    p->SetText(QStringLiteral("On air"));
    // These three calls repeat the values the panel already has, so none of them may paint.
    p->SetWidth(100);
    p->SetVisible(true);
    p->Colors().SetBackColor(clBtnFace);
    p->SetHint(QStringLiteral("hint only")); // stored, no paint
    EXPECT_EQ(paints.Count(), 1);
    p->Colors().SetBackColor(clYellow);
    p->SetImageIndex(0); // no images: paints less, never fails
    // One paint for the text, one for yellow and one for the image index.
    EXPECT_EQ(paints.Count(), 3);
}

TEST_F(StatusBar, FitToContentMeasuresTheText) {
    TzebStatusBar bar;
    Setup(bar, {100, 100, 50});
    TzebStatusPanel* p = bar.Panels()[0];
    EXPECT_EQ(p->MinWidth(), 50);
    p->SetText(QStringLiteral("Listeners: 12"));
    // The width is taken with the bar's own paint font, plus 12 pixels of room. An empty panel has
    // a minimum of 50 instead.
    const int w = QFontMetrics(bar.PaintFont()).horizontalAdvance(QStringLiteral("Listeners: 12")) + 12;
    EXPECT_EQ(p->MinWidth(), w);
    p->SetImageIndex(1);
    // An image index adds 16 even though no images are set.
    EXPECT_EQ(p->MinWidth(), w + 16);
    p->SetFitToContent(true);
    bar.UpdatePanelRects();
    // The fitted width replaces the 100 from Setup, so the next panel starts exactly there.
    EXPECT_EQ(bar.Panels()[1]->GetPanelRect().left(), w + 16);
}

TEST_F(StatusBar, PanelHintsKeepTheirArea) {
    TzebStatusBar bar;
    Setup(bar, {100, 100, 50});
    int hints = 0;
    bar.Panels()[1]->SetHint(QStringLiteral("Silence detector"));
    bar.Panels()[1]->OnHint = [&hints](QObject*) { ++hints; };
    QString text;
    QRect area;
    // HintAt runs the panel's OnHint itself, once per successful query, and returns the panel's
    // rectangle as the area in which the hint holds.
    EXPECT_TRUE(bar.HintAt(QPoint(150, 10), text, area));
    EXPECT_EQ(text, QStringLiteral("Silence detector"));
    EXPECT_EQ(area, bar.Panels()[1]->GetPanelRect());
    EXPECT_EQ(hints, 1);
    EXPECT_FALSE(bar.HintAt(QPoint(99, 10), text, area)); // a gap: the bar's own hint
    bar.setToolTip(QStringLiteral("bar"));
    bar.SetSimplePanel(true);
    int barHints = 0;
    bar.OnHint = [&barHints](QObject*) { ++barHints; };
    // In simple mode the same point gives the bar's tooltip and calls the bar's OnHint, not the
    // panel's.
    EXPECT_TRUE(bar.HintAt(QPoint(150, 10), text, area));
    EXPECT_EQ(text, QStringLiteral("bar"));
    EXPECT_EQ(barHints, 1);
}

TEST_F(StatusBar, EmptyBarAndSimpleModePaint) {
    TzebStatusBar bar;
    Setup(bar, {});
    bar.SetSizeGrip(false);
    bar.SetColor(clAqua);
    // With no panels and no grip, the background colour is all that is painted.
    EXPECT_TRUE(IsSingleColor(Render(&bar)));
    bar.SetSimplePanel(true);
    bar.SetSimpleText(QStringLiteral("Recording"));
    EXPECT_FALSE(IsSingleColor(Render(&bar)));
}

} // namespace
