// Progress bar: position rules, real time on the simulated clock, painting.
#include "HvProgressBar.h"
#include "clock.h"
#include "widget_kit.h"

using namespace testkit;

namespace {

class Progress : public WidgetTest {
protected:
    Progress() { Clock.install(); }
    ~Progress() override { platform::Clock::setInstance(nullptr); }
    platform::SimulatedClock Clock;
};

TEST_F(Progress, PositionRules) {
    THvProgressBar bar;
    int changes = 0;
    bar.OnPosChange = [&changes](QObject*) { ++changes; };
    EXPECT_EQ(bar.Max(), 0);
    bar.SetPos(500); // a new bar clamps to its Max of 0
    EXPECT_EQ(bar.Pos(), 0);
    EXPECT_EQ(changes, 0);
    bar.SetMax(0);
    EXPECT_EQ(bar.Max(), 1);
    bar.SetMax(1000);
    bar.SetPos(-5);
    EXPECT_EQ(bar.Pos(), -5);
    EXPECT_EQ(changes, 1);
    bar.SetPos(-5);
    EXPECT_EQ(changes, 1);
    bar.SetPos(5000);
    EXPECT_EQ(bar.Pos(), 1000);
    EXPECT_EQ(changes, 2);

    bar.resize(101, 11);
    bar.SetPos(-5);
    EXPECT_EQ(CountColor(Render(&bar), clGreen), 0);
}

TEST_F(Progress, RealTimeWithAPause) {
    THvProgressBar bar;
    bar.SetMax(3000);
    bar.GotoMax();
    Clock.advance(1000);
    EXPECT_EQ(bar.Pos(), 1000);
    bar.Pause();
    Clock.advance(500);
    EXPECT_EQ(bar.Pos(), 1000);
    bar.Unpause();
    Clock.advance(1950);
    EXPECT_EQ(bar.Pos(), 2950);
    EXPECT_TRUE(bar.RealTimeRunning());
    Clock.advance(50);
    EXPECT_EQ(bar.Pos(), 3000);
    EXPECT_FALSE(bar.RealTimeRunning());
    EXPECT_TRUE(bar.HasTimer()); // kept until the next GotoMax or Max 0 / 1

    // Unpause without a pause adds nothing; a new run starts from 0.
    bar.GotoMax();
    bar.Unpause();
    Clock.advance(100);
    EXPECT_EQ(bar.Pos(), 100);
    bar.SetMax(1);
    EXPECT_FALSE(bar.HasTimer());
    Clock.advance(100);
    EXPECT_EQ(bar.Pos(), 100); // nothing ticks any more
}

TEST_F(Progress, PaintingLeavesTheLastColumnAndRow) {
    THvProgressBar bar;
    bar.resize(101, 11);
    bar.SetFrameSize(2);
    bar.SetMax(1000);
    bar.SetPos(500);
    const QImage img = Render(&bar);
    // w = 100, f = trunc(0.5 x 98) = 49: the fill is 47 x 6 from (2, 2).
    EXPECT_EQ(BoundsOf(img, clGreen), QRect(2, 2, 47, 6));
    EXPECT_EQ(CountColor(img, clGreen), 47 * 6);
    EXPECT_TRUE(RegionIs(img, QRect(100, 0, 1, 11), kBackground));
    EXPECT_TRUE(RegionIs(img, QRect(0, 10, 101, 1), kBackground));
    EXPECT_TRUE(RegionIs(img, QRect(50, 3, 40, 3), clWhite));
    EXPECT_EQ(ColorAt(img, 0, 5), clBlack);

    // System colours are painted as their bits, not translated.
    bar.SetProgressColor(clBtnFace);
    EXPECT_EQ(CountColor(Render(&bar), TColor(0x00000F)), 47 * 6);
}

} // namespace
