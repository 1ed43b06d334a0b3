// The waveform control, painted into images.
#include "AudioPaint.h"
#include "cbomain.h"
#include "parallel_parts.h"

#include "widget_kit.h"

#include <QDir>

#include <atomic>
#include <cmath>

namespace {

class AudioPaintTest : public testkit::WidgetTest {
protected:
    void SetUp() override {
        ap.resize(200, 60);
        ap.SetColorBack(clWhite);
        ap.SetColorLine(clNavy);
        ap.SetColorCursor(clRed);
    }
    void Data(std::vector<qint16> d, qint64 fileLen) {
        ap.FileData = std::move(d);
        ap.FileLen = fileLen;
        ap.MaxFD = 1.0f;
        ap.DataReady = true;
        ap.NeedRepaint();
    }
    // Pixels of the colour in column x.
    static int InColumn(const QImage& img, int x, TColor c) { return testkit::CountColor(img, c, QRect(x, 0, 1, img.height())); }

    TAudioPaint ap;
};

// The recorder's empty state (one zero sample, FileLen 1): a flat line and the cursor at the
// left; FileLen 0 draws no cursor, label or mark; an empty take (FileLen -4) keeps the cursor
// at the left.
TEST_F(AudioPaintTest, EmptyStates) {
    Data({0}, 1);
    QImage img = testkit::Render(&ap);
    EXPECT_EQ(InColumn(img, 0, clRed), 60) << "cursor at the left";
    EXPECT_EQ(testkit::CountColor(img, clRed), 60);
    EXPECT_EQ(testkit::BoundsOf(img, clNavy).height(), 0) << "no waveform, only the darker centre line";

    auto* label = new TAPLabel;
    label->Caption = QStringLiteral("Intro");
    label->Pos = 0;
    label->BackColor = clGreen;
    ap.Labels << label;
    ap.BytesInSecond = 4;
    ap.FileLen = 0;
    ap.SetShowIntro(true);
    ap.SetPosStart(0);
    ap.SetPosEnd(0);
    img = testkit::Render(&ap);
    EXPECT_EQ(testkit::CountColor(img, clRed), 0);
    EXPECT_EQ(testkit::CountColor(img, clGreen), 0);
    EXPECT_EQ(testkit::CountColor(img, ap.ColorFade()), 0);

    ap.SetShowIntro(false);
    label->Pos = -1;
    Data({}, -4);
    img = testkit::Render(&ap);
    EXPECT_EQ(InColumn(img, 0, clRed), 60) << "an empty take keeps the cursor at the left";
}

// A sample x display gain above full scale sets the hit flag and turns the full-scale lines
// ColorHighLevel; below it they are light blue.
TEST_F(AudioPaintTest, FullScaleLinesTurnOnAHit) {
    ap.SetShowZeroLevel(true);
    ap.SetColorHighLevel(TColor(230));
    ap.SetShowCursor(false);
    Data(std::vector<qint16>(400, 12000), 1600);
    QImage img = testkit::Render(&ap);
    EXPECT_FALSE(ap.HitMaxLevel());
    EXPECT_EQ(testkit::CountColor(img, TColor(0xFFB191)), 200) << "the upper line (the lower one lies on the bottom edge)";
    ap.SetLevelChange(6);
    img = testkit::Render(&ap);
    EXPECT_TRUE(ap.HitMaxLevel());
    EXPECT_EQ(testkit::CountColor(img, TColor(230)), 200);
    EXPECT_EQ(testkit::CountColor(img, TColor(0xFFB191)), 0);
}

// A label near the right edge draws its box to the left of its line.
TEST_F(AudioPaintTest, LabelNearTheRightEdgeBoxesLeft) {
    ap.SetShowCursor(false);
    ap.BytesInSecond = 1000;
    auto* l = new TAPLabel;
    l->Caption = QStringLiteral("Outro");
    l->Pos = 990; // ms: x = 198 of 200
    l->YPos = 5;
    l->BackColor = clGreen;
    ap.Labels << l;
    Data(std::vector<qint16>(200, 0), 1000);
    const QImage img = testkit::Render(&ap);
    const QRect box = testkit::BoundsOf(img, clGreen);
    EXPECT_EQ(InColumn(img, 198, clGreen), 60) << "the line";
    EXPECT_LT(box.left(), 180) << "the box lies left of its line";
    EXPECT_LE(box.right(), 199);
}

// Dragging the fade handles stops at their neighbours and at the ends.
TEST_F(AudioPaintTest, FadeHandlesStopAtTheirLimits) {
    ap.SetAllowLabelDrag(false);
    ap.SetShowIntro(true);
    ap.SetPosStart(100);
    ap.SetPosFadeIn(200);
    ap.SetPosFadeOut(600);
    ap.SetPosEnd(800);
    Data(std::vector<qint16>(200, 100), 1000);
    testkit::Render(&ap);
    const auto drag = [&](int handle, int toX) {
        const QPointF p = ap.Points()[size_t(handle)];
        const QPoint at(int(p.x()) + 1, int(p.y()) + 1);
        testkit::Move(&ap, at);
        ASSERT_EQ(ap.HoverPoint(), handle);
        testkit::Press(&ap, at);
        testkit::Move(&ap, QPoint(toX, at.y()), Qt::LeftButton);
        testkit::Release(&ap, QPoint(toX, at.y()));
        testkit::Render(&ap);
    };
    drag(1, 0); // fade-in to the far left: not before the start
    EXPECT_EQ(ap.PosFadeIn(), ap.PosStart());
    drag(2, 199); // fade-out to the far right: not after the end
    EXPECT_EQ(ap.PosFadeOut(), ap.PosEnd());
    drag(3, 250); // end past the control: at most FileLen
    EXPECT_LE(ap.PosEnd(), 1000);
    drag(0, -30); // start before the control: at least 0
    EXPECT_EQ(ap.PosStart(), 0);
}

// A 20,000-pixel control draws three strips whose sample ranges follow on without a seam: the
// drawn heights equal the column function computed over the whole width (peaks and averages);
// so do those of a 3-pixel control, whose columns hold over a million samples each.
TEST_F(AudioPaintTest, WideControlHasNoSeams) {
    const int w = 20000;
    // 200 samples a column: every strip is long enough to be scanned by several threads.
    std::vector<qint16> d(size_t(w) * 200 + 7);
    // Every column at least half high, on both sides of zero, with full-scale samples among them.
    for (size_t i = 0; i < d.size(); ++i) d[i] = qint16((8000 + int(i * 7919 % 8000)) * (i % 3 == 0 ? -1 : 1));
    for (size_t i = 5; i < d.size(); i += 99991) d[i] = i % 2 ? qint16(-32768) : qint16(32767);
    ap.FileData = d;
    ap.DataReady = true;
    for (const int width : {w, 3}) {
        SCOPED_TRACE(width);
        const double spp = double(d.size()) / width;
        const std::vector<double> heights = ap.ColumnHeights(width, 60);
        ASSERT_EQ(heights.size(), size_t(width));
        ap.SetWaveformKind(wkAvg);
        ap.resize(width, 60); // the reference level covers the control's first strip
        const std::vector<double> averages = ap.ColumnHeights(width, 60);
        ap.SetWaveformKind(wkMax);
        ASSERT_EQ(averages.size(), size_t(width));
        // The reference: strips of 8192 columns, each starting where the last one's columns
        // ended; averages relative to the loudest run of truncate(spp) samples over the first
        // strip.
        const qint64 runLen = qint64(spp);
        double ref = 0;
        for (qint64 i = 0; i < std::min(width, TAudioPaint::kStripWidth); ++i) {
            qint64 sum = 0;
            for (qint64 k = i * runLen; k < (i + 1) * runLen; ++k) sum += std::abs(int(d[size_t(k)]));
            ref = std::max(ref, double(sum) / double(runLen));
        }
        qint64 start = 0;
        int wrong = 0, wrongAvg = 0;
        qint64 covered = 0;
        for (int x0 = 0; x0 < width; x0 += TAudioPaint::kStripWidth) {
            const int sw = std::min(TAudioPaint::kStripWidth, width - x0);
            for (int i = 1; i <= sw; ++i) {
                const qint64 from = start + qint64(std::trunc((i - 1) * spp));
                const qint64 to = std::min<qint64>(qint64(d.size()), start + qint64(std::trunc(i * spp)));
                int peak = 0;
                qint64 sum = 0;
                for (qint64 k = from; k < to; ++k) {
                    peak = std::max(peak, std::abs(int(d[size_t(k)])));
                    sum += std::abs(int(d[size_t(k)]));
                }
                covered += to - from;
                wrong += std::fabs(heights[size_t(x0 + i - 1)] - peak / 16384.0 * 30.0) > 1e-9;
                wrongAvg += std::fabs(averages[size_t(x0 + i - 1)] - double(sum) / double(runLen) / ref * 30.0) > 1e-9;
            }
            start += qint64(std::trunc(sw * spp));
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(wrongAvg, 0);
        EXPECT_GE(covered, qint64(d.size()) - 3) << "every sample but the rounding tail is drawn once";
    }
    ap.resize(w, 60);
    ap.NeedRepaint();
    const QImage img = testkit::Render(&ap);
    // The data columns on both sides of each strip's edge are drawn.
    for (int x : {8190, 8191, 8193, 8194, 16382, 16383, 16385, 16386}) EXPECT_GT(InColumn(img, x, clNavy), 0) << x;
}

// A click while not DataReady raises no OnMouseDown; with data it sets the cursor.
TEST_F(AudioPaintTest, ClicksNeedData) {
    int downs = 0;
    ap.OnMouseDown = [&](QObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    ap.DataReady = false;
    ap.FileLen = 1000;
    testkit::Click(&ap, QPoint(100, 10));
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(ap.CursorPos(), 0);
    Data(std::vector<qint16>(100, 0), 1000);
    testkit::Click(&ap, QPoint(100, 10));
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ap.CursorPos(), 500);
    EXPECT_EQ(ap.GetCursorPosPx(), 100);
}

// A long scan is split into consecutive parts that cover every index once, each but the
// first beginning on the alignment; never more parts than asked for.
TEST(ScanParts, CoverEveryIndexOnce) {
    struct Case {
        size_t count, parts, align;
    };
    for (const Case c : {Case{0, 4, 8}, Case{3, 4, 1}, Case{100, 1, 8}, Case{1000, 4, 8}, Case{1001, 3, 8}, Case{7, 4, 8},
                         Case{115200000, 4, 8}}) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.parts << " by " << c.align);
        std::vector<std::pair<size_t, size_t>> ranges(c.parts, {1, 0});
        std::atomic<int> calls{0};
        recorder_parts::ForEachPart(c.count, c.parts, c.align, [&](size_t part, size_t begin, size_t end) {
            ranges[part] = {begin, end};
            ++calls;
        });
        EXPECT_LE(size_t(calls.load()), c.parts);
        size_t next = 0;
        for (int p = 0; p < calls.load(); ++p) {
            EXPECT_EQ(ranges[size_t(p)].first, next);
            EXPECT_LE(ranges[size_t(p)].first, ranges[size_t(p)].second);
            if (p > 0 && ranges[size_t(p)].first < c.count) {
                EXPECT_EQ(ranges[size_t(p)].first % c.align, 0u);
            }
            next = ranges[size_t(p)].second;
        }
        EXPECT_EQ(next, c.count);
    }
    EXPECT_EQ(recorder_parts::PartsFor(10, 262144), 1u);
    EXPECT_GE(recorder_parts::PartsFor(115200000, 262144), std::min(2u, std::thread::hardware_concurrency()));
    EXPECT_LE(recorder_parts::PartsFor(115200000, 262144), 4u);
}

// A 0-pixel-wide control paints nothing and converts to -1.
TEST_F(AudioPaintTest, ZeroWidth) {
    ap.resize(0, 60);
    Data({100, 200}, 4);
    EXPECT_TRUE(testkit::Render(&ap).isNull());
    EXPECT_EQ(ap.PixelsToMs(5), -1);
    EXPECT_TRUE(ap.ColumnHeights(0, 60).empty());
}

} // namespace
