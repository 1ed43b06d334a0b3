// Scaling of 96-DPI sizes to the main form's monitor.
#include "clock.h"
#include "hv_utils_dpi.h"

#include <gtest/gtest.h>

namespace {

// A clock whose monotonic time the test moves by hand.
class StepClock : public platform::Clock {
public:
    qint64 monotonicMs() const override { return Ms; }
    QDateTime localNow() const override { return QDateTime(QDate(2024, 1, 1), QTime(12, 0)); }
    qint64 Ms = 1000000;
};

TEST(Dpi, ScalesToTheMonitorAndRefreshesTheCache)
{
    StepClock clock;
    platform::Clock::setInstance(&clock);
    int monitorA = 0, monitorB = 0;
    hv_utils::TMonitorInfo current{&monitorA, 144};
    hv_utils::SetMonitorSource([&] { return std::optional<hv_utils::TMonitorInfo>(current); });

    EXPECT_EQ(hv_utils::ScaleDPI(96), 144);
    EXPECT_EQ(hv_utils::ScaleDPI(-12), -18);
    EXPECT_EQ(hv_utils::ScaleDPI(1), 2); // 1.5 rounds away from zero

    // A resolution change of a known monitor is noticed only after 30 s.
    current.PPI = 96;
    clock.Ms += 29000;
    EXPECT_EQ(hv_utils::GetCurrentPPI(), 144);
    clock.Ms += 2000;
    EXPECT_EQ(hv_utils::GetCurrentPPI(), 96);
    EXPECT_EQ(hv_utils::ScaleDPI(-12), -12);
    // A monitor not seen before is read at once.
    current = {&monitorB, 120};
    EXPECT_EQ(hv_utils::GetCurrentPPI(), 120);

    TFontDesc a, b;
    a.Height = -12;
    b.Height = -16;
    hv_utils::ScaleFonts({&a, &b}, 96);
    EXPECT_EQ(a.Height, -15);
    EXPECT_EQ(b.Height, -20);
    hv_utils::ScaleFonts({&a}, 120);
    EXPECT_EQ(a.Height, -15);

    hv_utils::SetMonitorSource([] { return std::optional<hv_utils::TMonitorInfo>(); });
    EXPECT_EQ(hv_utils::GetCurrentPPI(), 96);
    hv_utils::SetMonitorSource({});
    platform::Clock::setInstance(nullptr);
    EXPECT_GT(hv_utils::GetCurrentPPI(), 0);
}

} // namespace
