// On-air displays: now-playing bar (regions, position rule, spectrum ballistics, waveform
// image, accessible name), level meter and line chart.
#include "HvChart.h"
#include "HvLevelGraph.h"
#include "NowPlayingBar.h"
#include "widget_kit.h"

#include <QLabel>

#include <cmath>
#include <limits>

using namespace testkit;

namespace {

// fg at opacity a over bg, per channel.
QColor Over(TColor AFg, TColor ABg, double A) {
    // Both colours go through RawToQColor first, so the mixing works on plain red, green and blue
    // values whatever the layout inside TColor.
    const QColor f = hv_controls::RawToQColor(AFg), b = hv_controls::RawToQColor(ABg);
    // Rounds to the nearest integer: kMark over kBack at 0.65 gives a green of 170 * 0.65 + 255 *
    // 0.35 = 199.75, so 200.
    auto mix = [A](int x, int y) { return int(std::lround(x * A + y * (1 - A))); };
    return QColor(mix(f.red(), b.red()), mix(f.green(), b.green()), mix(f.blue(), b.blue()));
}

::testing::AssertionResult Near(const QImage& AImg, int X, int Y, const QColor& AExpected, int ATol = 2) {
    // Channels are compared one by one, and a pixel passes when none is off by more than ATol. The
    // default of 2 absorbs rounding differences between the painter's blending and Over.
    const QColor c = AImg.pixelColor(X, Y);
    if (std::abs(c.red() - AExpected.red()) <= ATol && std::abs(c.green() - AExpected.green()) <= ATol &&
        std::abs(c.blue() - AExpected.blue()) <= ATol)
        return ::testing::AssertionSuccess();
    // Returning the coordinates and both colours keeps a failing table case readable, since a bare
    // EXPECT_TRUE would report only "false".
    return ::testing::AssertionFailure() << "at (" << X << "," << Y << ") " << c.name().toStdString() << " expected "
                                         << AExpected.name().toStdString();
}

QColor Q(TColor C) { return hv_controls::RawToQColor(C); }

// Setup assigns none of these colours, so the bar tests expect them as the bar's defaults; a
// changed default makes the pixel probes fail.
constexpr TColor kBack{0xB3FFB1};
constexpr TColor kMark{0xAAAAFF};
constexpr TColor kFade{0xFF4848};
constexpr TColor kVO{0xC600C6};

class Displays : public WidgetTest {
protected:
    // GoogleTest builds a new fixture for each test, so the kit font is chosen before the test
    // body creates its widgets and measures text.
    Displays() { UseKitFont(); }
    // An 800 x 60 bar of 100,000 ms, no title, the play position past the probes.
    void Setup(TNowPlayingBar& B) {
        // At this size and length one pixel stands for 125 ms, which is the scale behind the probe
        // coordinates: 10,000 ms covers 80 pixels. The length is set before the position because
        // the pixel a position falls on depends on it.
        B.resize(800, 60);
        B.SetLen(100000);
        // -1 means no voice-over; 0 would be a real start and would paint a strip at the left
        // edge.
        B.VOPos = -1;
        // 99,000 ms lies at about x = 792, to the right of the largest probe at 780.
        B.SetPos(99000);
        B.HidePlayedFill = true;
    }
};

TEST_F(Displays, BarRegionsAndLines) {
    // A case changes a few inputs of a prepared bar, then names one pixel inside the painted
    // element and one beside it, so both its colour and its extent are checked.
    struct Case {
        const char* Name;
        std::function<void(TNowPlayingBar&)> Set;
        QPoint Probe;
        QColor Expected;
        QPoint Outside; // just outside the element: background
    };
    // Positions follow from 125 ms per pixel. The intro runs from the left: 10,000 ms ends at 80,
    // so 40 is inside and 82 outside. Outro, fade-out and mix point count back from the end: an
    // outro of 10,000 starts at 720, a fade-out of 5,000 at 760, and a mix point of 20,000 lies at
    // 80,000 ms, x = 640.
    const Case cases[] = {
        {"intro", [](TNowPlayingBar& b) { b.Intro = 10000; }, {40, 30}, Q(kMark), {82, 30}},
        {"intro over a waveform",
         [](TNowPlayingBar& b) {
             // The same intro as in the case before, but waveform mode blends it at 0.65 instead
             // of painting it solid, even though no waveform data is set.
             b.Intro = 10000;
             b.SetVisMode(visWave);
         },
         {40, 30}, Over(kMark, kBack, 0.65), {82, 30}},
        {"outro", [](TNowPlayingBar& b) { b.Outro = 10000; }, {760, 30}, Q(kMark), {718, 30}},
        {"fade-out", [](TNowPlayingBar& b) { b.FadeOut = 5000; }, {780, 30}, Over(kFade, kBack, 150.0 / 255), {758, 30}},
        {"mix line", [](TNowPlayingBar& b) { b.MixPoint = 20000; }, {640, 30}, QColor(Qt::red), {642, 30}},
        {"voice-over",
         [](TNowPlayingBar& b) {
             // The strip runs from 30,000 to 40,000 ms, which is x = 240 to 320; 320 is therefore
             // already background.
             b.VOPos = 30000;
             b.VOLen = 10000;
         },
         {280, 30}, Over(kVO, kBack, 120.0 / 255), {320, 30}},
        {"played veil",
         [](TNowPlayingBar& b) {
             // 50,000 ms is x = 400. The probes at 200 and 404 keep clear of the position line,
             // which the next case finds at 401.
             b.HidePlayedFill = false;
             b.SetPos(50000);
         },
         {200, 30}, Over(clWhite, kBack, 150.0 / 255), {404, 30}},
        {"position line", [](TNowPlayingBar& b) { b.SetPos(50000); }, {401, 30}, Q(TColor(0x616161)), {403, 30}},
        {"Len 0: only the fade-out",
         [](TNowPlayingBar& b) {
             // A length of 0 reads back as 1, so an intro, mix point and fade-out of 1 are each as
             // long as the whole track. The pixel at 400 must show the fade-out blended straight
             // over the background, with no intro colour beneath it.
             b.SetLen(0);
             b.Intro = 1;
             b.MixPoint = 1;
             b.FadeOut = 1;
         },
         {400, 30}, Over(kFade, kBack, 150.0 / 255), {0, 0}},
        {"VO at 0 with no length: one pixel at x = 1",
         [](TNowPlayingBar& b) {
             // x = 0 belongs to the frame, so x = 1 is the first column where a strip can show.
             b.VOPos = 0;
             b.VOLen = 0;
         },
         {1, 30}, Over(kVO, kBack, 120.0 / 255), {2, 30}},
    };
    // Each case gets its own bar, because settings left over from an earlier case would paint over
    // the probes of a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TNowPlayingBar bar;
        Setup(bar);
        // Runs after Setup so that a case can override the prepared length, position or fill.
        c.Set(bar);
        const QImage img = Render(&bar);
        EXPECT_TRUE(Near(img, c.Probe.x(), c.Probe.y(), c.Expected));
        // The point (0, 0) marks a case without an outside probe; that corner is frame anyway and
        // could not show the background.
        if (c.Outside != QPoint(0, 0)) {
            EXPECT_TRUE(Near(img, c.Outside.x(), c.Outside.y(), Q(kBack)));
        }
    }
    TNowPlayingBar bar;
    Setup(bar);
    bar.SetLen(0);
    // The length is held at 1 or more, so the conversion from time to pixels has no zero divisor.
    EXPECT_EQ(bar.Len(), 1);
    bar.VOPos = -1; // no voice-over strip at all
    bar.SetLen(100000);
    // Column 1 is where a voice-over at 0 would leave its single pixel, so this tells -1 apart
    // from 0.
    EXPECT_TRUE(Near(Render(&bar), 1, 30, Q(kBack)));
    EXPECT_EQ(ColorAt(Render(&bar), 0, 30), TColor(0x969696)); // frame
}

// Turns on every layer the other bar tests look for and then label mode, so a layer that still
// paints shows up at one of the probes.
TEST_F(Displays, BarLabelModeShowsBackgroundFrameAndTitleOnly) {
    TNowPlayingBar bar;
    Setup(bar);
    bar.Intro = 10000;
    bar.Outro = 10000;
    bar.FadeOut = 5000;
    bar.MixPoint = 20000;
    bar.VOPos = 30000;
    bar.VOLen = 10000;
    bar.HidePlayedFill = false;
    bar.SetPos(50000);
    bar.SetVisMode(visSpectrum);
    // The four spectrum arrays are given the same number of bands, one entry per band in each.
    bar.FFT.assign(10, 1.0f);
    bar.FFTPeaks.assign(10, 0);
    bar.FFTFallOff.assign(10, 0);
    bar.FFTPeakStay.assign(10, 0);
    bar.SetTitle(QStringLiteral("Station"));
    bar.LabelMode = true;
    const QImage img = Render(&bar);
    // The columns repeat places where the layers would show: 40 for the intro, 200 for the played
    // veil, 280 for the voice-over, 640 for the mix line, 760 and 780 for the outro and fade-out.
    // Row 8 lies above the area searched for the title.
    for (int x : {5, 40, 200, 280, 640, 760, 780})
        EXPECT_TRUE(Near(img, x, 8, Q(kBack))) << x;
    EXPECT_GT(CountColor(img, clBlack, QRect(300, 10, 200, 40)), 0); // the title
    // A magnitude of 1.0 would have sent this to full height on the first spectrum paint.
    EXPECT_EQ(bar.FFTFallOff[0], 0); // the spectrum did not advance
}

TEST_F(Displays, BarPositionRuleAndAccessibleName) {
    TNowPlayingBar bar;
    Setup(bar);
    bar.show();
    ProcessPaints();
    bar.SetPos(50000);
    ProcessPaints();
    // Created after the first paints have been processed, so it counts just those caused by the
    // calls below.
    PaintCounter paints(&bar);
    // 50,050 / 125 = 400.4, which truncates to the pixel already shown. The new value is then
    // dropped altogether: Pos() keeps 50,000 and no repaint is requested.
    bar.SetPos(50050); // the same pixel (400)
    ProcessPaints();
    EXPECT_EQ(bar.Pos(), 50000);
    EXPECT_EQ(paints.Count(), 0);
    // 50,125 / 125 = 401 exactly, the first value that moves the line to the next pixel.
    bar.SetPos(50125); // 401
    ProcessPaints();
    EXPECT_EQ(bar.Pos(), 50125);
    EXPECT_EQ(paints.Count(), 1);

    QLabel label(QStringLiteral("On air:"));
    // The accessible name is put together from the label's text, the title and the additional
    // title, and must follow a change to either title.
    bar.TitleLabel = &label;
    bar.SetTitle(QStringLiteral("Song"));
    bar.SetAdditionalTitle(QStringLiteral("3:20 left"));
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("On air: Song. 3:20 left"));
    bar.SetAdditionalTitle(QStringLiteral("3:19 left"));
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("On air: Song. 3:19 left"));
    bar.Clear();
    EXPECT_EQ(bar.Title(), QString());
    EXPECT_EQ(bar.Intro, 0);
}

TEST_F(Displays, SpectrumBallistics) {
    TNowPlayingBar bar;
    Setup(bar);
    bar.SetVisMode(visSpectrum);
    // More bands than fit in 800 pixels, so the test also sees what happens to those beyond the
    // right edge.
    const int n = 200;
    bar.FFT.assign(n, 1.0f);
    bar.FFTPeaks.assign(n, 0);
    bar.FFTFallOff.assign(n, 0);
    bar.FFTPeakStay.assign(n, 0);
    bar.PaintToImage();
    const int h = 59;
    // A rising band jumps to its full height in one paint; only the way down is gradual.
    EXPECT_EQ(bar.FFTFallOff[0], h);
    EXPECT_EQ(bar.FFTPeaks[0], h);
    // 800 wide: band 159 starts at 796, band 160 would start at 801 > 798.
    EXPECT_EQ(bar.FFTFallOff[159], h);
    // Its magnitude is 1.0 like the others, so 0 shows that bands outside the bar are not
    // advanced.
    EXPECT_EQ(bar.FFTFallOff[160], 0);
    std::fill(bar.FFT.begin(), bar.FFT.end(), 0.0f);
    // With silence the band loses 7 pixels per paint: 59 - 7 * 8 = 3 after eight. The peak mark
    // stays at 59 for those eight paints and then drops 2 per paint, so paint 12 gives 59 - 2 * 4
    // = 51.
    for (int paint = 1; paint <= 12; ++paint) {
        bar.PaintToImage();
        if (paint <= 8) {
            EXPECT_EQ(bar.FFTFallOff[0], h - 7 * paint) << paint;
        }
        EXPECT_EQ(bar.FFTPeaks[0], paint <= 8 ? h : h - 2 * (paint - 8)) << paint;
    }
    // NaN and infinite magnitudes count as 0 (the bottom pixel).
    bar.FFT[1] = std::numeric_limits<float>::quiet_NaN();
    bar.FFT[2] = std::numeric_limits<float>::infinity();
    // Clears the remains of the earlier fall, so the values read below come from the new
    // magnitudes alone.
    bar.FFTFallOff[1] = bar.FFTFallOff[2] = 0;
    bar.PaintToImage();
    EXPECT_EQ(bar.FFTFallOff[1], 1);
    EXPECT_EQ(bar.FFTFallOff[2], 1);
    // Reset clears the heights but keeps the number of bands.
    bar.Reset();
    EXPECT_EQ(bar.FFT.size(), size_t(n));
    EXPECT_EQ(bar.FFTPeaks[0], 0);
}

TEST_F(Displays, WaveformImage) {
    TNowPlayingBar bar;
    Setup(bar);
    bar.SetVisMode(visWave);
    // The waveform image covers the inside of the one-pixel frame: 800 - 2 by 60 - 2.
    const int W = 798, H = 58, mid = 29;
    const QColor wc = Q(TColor(0xFFBE26));
    // Returns the first and last rows whose pixel is exactly the wave colour, or -1 for both when
    // there is none. Antialiased edge rows are blended and do not match, which is why the checks
    // allow one row.
    auto columnSpan = [&](const QImage& img, int x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) == wc) {
                if (top < 0) top = y;
                bottom = y;
            }
        return std::pair(top, bottom);
    };
    bar.WF.assign(size_t(W) * 4, 127);
    bar.PaintToImage();
    ASSERT_EQ(bar.WaveformImage().size(), QSize(W, H));
    auto [top, bottom] = columnSpan(bar.WaveformImage(), 400);
    // y = trunc((H - 6) / 2) = 26: from mid - 26 to H - (mid - 26), the edge rows antialiased.
    EXPECT_NEAR(top, mid - 26, 1);
    EXPECT_NEAR(bottom, H - (mid - 26), 1);
    EXPECT_NEAR(mid - top, bottom - mid, 1);

    // -6 dB is a factor of about 0.5, so 26 rows on either side of the middle become about 13, a
    // span of 26.
    bar.LevelChange = -6;
    // LevelChange, WaveformKind and WF are plain members, so writing them cannot announce a
    // change; the test asks for a new image before painting again.
    bar.InvalidateWaveform();
    bar.PaintToImage();
    std::tie(top, bottom) = columnSpan(bar.WaveformImage(), 400);
    EXPECT_NEAR(bottom - top, 26, 2); // about half

    bar.LevelChange = 0;
    bar.WaveformKind = wkAvg;
    std::fill(bar.WF.begin(), bar.WF.end(), 0);
    bar.InvalidateWaveform();
    bar.PaintToImage();
    const QImage& img = bar.WaveformImage();
    for (int x : {10, 400, 790}) {
        int coloured = 0;
        // Silence may leave a centre line, so rows 28 to 30 are left out; everything else must be
        // background.
        for (int y = 0; y < H; ++y)
            if (y < mid - 1 || y > mid + 1) coloured += img.pixelColor(x, y) != Q(kBack);
        EXPECT_EQ(coloured, 0) << x;
    }

    // An empty WF: no image; the intro shows at 0.65 over the background.
    bar.WF.clear();
    bar.Intro = 10000;
    bar.InvalidateWaveform();
    const QImage shown = Render(&bar);
    EXPECT_TRUE(bar.WaveformImage().isNull());
    EXPECT_TRUE(Near(shown, 40, 30, Over(kMark, kBack, 0.65)));
}

TEST_F(Displays, BarBadSizesAndTitles) {
    TNowPlayingBar bar;
    bar.resize(0, 0);
    bar.SetVisMode(visWave);
    bar.WF.assign(100, 50);
    // A bar without an area gives a null image, while 3 by 2, with hardly anything left inside the
    // frame, must still give a real one.
    EXPECT_TRUE(bar.PaintToImage().isNull());
    bar.resize(3, 2);
    bar.SetTitle(QString(5000, QLatin1Char('W')));
    EXPECT_FALSE(bar.PaintToImage().isNull());
    bar.resize(800, 60);
    bar.SetTitle(QStringLiteral("a very long title ").repeated(100));
    bar.TextWhiteAlpha = 0;
    EXPECT_FALSE(Render(&bar).isNull());
    bar.SetTitle(QString());
    EXPECT_FALSE(Render(&bar).isNull());
}

TEST_F(Displays, LongTitlesStartAtTheTopAndEndElided) {
    TNowPlayingBar bar;
    // The box for the text leaves out 4 pixels above and below and 6 at each side: 25 - 8 = 17
    // high and 390 - 12 = 378 wide.
    bar.resize(390, 25);
    bar.LabelMode = true;
    bar.TextWhiteAlpha = 0;
    const QString title = QStringLiteral(
        "Next: The Extraordinarily Long Title Of A Twelve Inch Extended Club Mix (Radio Edit) - Artist feat. Another Artist");
    bar.SetTitle(title);
    QImage img = Render(&bar);
    const QStringList lines = bar.TitleLines();
    ASSERT_EQ(lines.size(), 1); // one whole line fits the 17-pixel box
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Next: The"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026))) << lines[0].toStdString();
    // No fragment of a clipped line: the text sits in one line's band from the box's top.
    const QRect text = BoundsOf(img, clBlack);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.top(), 4);
    EXPECT_LE(text.bottom(), 4 + QFontMetrics(bar.font()).height());

    // A taller bar shows more whole lines, the last elided.
    bar.resize(390, 44);
    // TitleLines describes the layout of the last paint, so the bar has to be rendered before the
    // lines are read. The box is now 44 - 8 = 36 high.
    Render(&bar);
    ASSERT_EQ(bar.TitleLines().size(), 2);
    EXPECT_TRUE(bar.TitleLines()[0].startsWith(QStringLiteral("Next: The")));
    EXPECT_TRUE(bar.TitleLines()[1].endsWith(QChar(0x2026)));

    // A title that fits keeps its centred one-line layout.
    bar.resize(390, 25);
    bar.SetTitle(QStringLiteral("Next: Station ID"));
    img = Render(&bar);
    // An empty list stands for the one-line layout; lines are recorded when the title had to be
    // broken or elided.
    EXPECT_TRUE(bar.TitleLines().isEmpty());
    const QRect fit = BoundsOf(img, clBlack);
    // Compares the free rows above and below the text within the frame, that is within rows 1 to
    // 23.
    EXPECT_LE(std::abs((fit.top() - 1) - (25 - 2 - fit.bottom())), 3) << "vertically centred";

    // 10,000 characters without a blank: one elided line no wider than the box.
    bar.SetTitle(QString(10000, QLatin1Char('W')));
    Render(&bar);
    ASSERT_EQ(bar.TitleLines().size(), 1);
    EXPECT_TRUE(bar.TitleLines()[0].endsWith(QChar(0x2026)));
    // Bold text is wider, so the line is measured in bold to hold it to the stricter limit.
    QFont bold = bar.font();
    bold.setBold(true);
    EXPECT_LE(QFontMetrics(bold).horizontalAdvance(bar.TitleLines()[0]), 390 - 12);
}

// --- Level meter ---

struct Meter {
    THvLevelGraph2 M;
    Meter() {
        M.resize(40, 200);
        M.BackColor = clBlack;
        // Blue sets the segment lines apart from the level colours, so FirstLitRow can skip them
        // and CountColor can count them.
        M.LevelFrameColor = clBlue;
    }
};

// First row of the left bar's column that differs from the unlit picture.
int FirstLitRow(const QImage& ALit, const QImage& AUnlit, int X) {
    // Both pictures must have the same size and the same smoothing setting. Returns -1 when no row
    // is lit.
    for (int y = 0; y < ALit.height(); ++y)
        if (ALit.pixelColor(X, y) != AUnlit.pixelColor(X, y) && ALit.pixelColor(X, y) != QColor(Qt::blue)) return y;
    return -1;
}

TEST_F(Displays, MeterFallsInFifteenPaints) {
    Meter m;
    const auto g = m.M.Geometry();
    EXPECT_EQ(g.H, 188);
    // 188 / 15 = 12.53, taken up to 13. Fourteen steps make 182 and leave 6, and the fifteenth
    // passes 188, so the fall takes exactly fifteen paints.
    EXPECT_EQ(g.Decay, 13);
    m.M.SetLevelL(1.0f);
    m.M.SetLevelR(1.0f);
    Render(&m.M);
    EXPECT_EQ(m.M.ShownL(), g.H);
    m.M.SetLevelL(0.0f);
    m.M.SetLevelR(0.0f);
    for (int i = 1; i <= 15; ++i) {
        // Each paint moves the fall one step, so an extra Render in this loop would change the
        // count.
        Render(&m.M);
        if (i < 15) {
            EXPECT_GT(m.M.ShownL(), 0) << i;
        }
    }
    EXPECT_LE(m.M.ShownL(), 0);
    EXPECT_LE(m.M.ShownR(), 0);
}

TEST_F(Displays, MeterClipMarkLabelsAndSmoothing) {
    {
        Meter m;
        m.M.SetLevelL(1.5f);
        Render(&m.M);
        EXPECT_TRUE(m.M.HitTopLevel);
        EXPECT_GE(m.M.ShownL(), m.M.Geometry().H);
    }
    {
        Meter m;
        // 1.5 is about +3.5 dB. With the scale reaching +6 dB there is room above 0 dB, so the
        // meter has a zero mark, which turns red on a hit.
        m.M.SetMax_dB(6);
        m.M.SetLevelL(1.5f);
        const QImage img = Render(&m.M);
        EXPECT_TRUE(m.M.HitTopLevel);
        ASSERT_GT(m.M.ZeroMarkY(), 0);
        const auto g = m.M.Geometry();
        EXPECT_EQ(ColorAt(img, g.M + g.BarW / 2, m.M.ZeroMarkY()), clRed);
        // The flag is cleared by hand, as its owner would do, before a level below 0 dB brings the
        // mark back to green.
        m.M.HitTopLevel = false;
        m.M.SetLevelL(0.5f);
        EXPECT_EQ(ColorAt(Render(&m.M), g.M + g.BarW / 2, m.M.ZeroMarkY()), clLime);
    }
    {
        Meter m;
        Render(&m.M);
        // With the default top of the scale there is no mark to draw, and -1 says so; the first
        // label is then 0.
        EXPECT_EQ(m.M.ZeroMarkY(), -1);
        ASSERT_FALSE(m.M.Labels().isEmpty());
        EXPECT_EQ(m.M.Labels().first().Value, 0);
        const auto& labels = m.M.Labels();
        EXPECT_GT(labels.size(), 2);
        for (int i = 1; i < labels.size(); ++i)
            EXPECT_GT(labels[i].Top - labels[i - 1].Top, 1.5 * m.M.LabelHeight() - 1) << i;
    }
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "segments");
        Meter m;
        m.M.SetSmoothLevel(smooth);
        const auto g = m.M.Geometry();
        // Taken in the same smoothing mode, so the lit picture differs from it just by the level.
        const QImage unlit = Render(&m.M);
        m.M.SetLevelL(0.5f); // -6.02 dB: y = 188 - round(-6.02 * 188 / -30) = 150
        const QImage lit = Render(&m.M);
        const int x = g.M + g.BarW / 2;
        // The lit part starts 188 - 150 = 38 rows down. Segments are 3 rows high, so there the
        // start moves up to a multiple of 3: 38 / 3 * 3 = 36.
        const int top = smooth ? g.H - 150 : ((g.H - 150) / 3) * 3;
        EXPECT_EQ(FirstLitRow(lit, unlit, x), g.M + top);
        const int lines = CountColor(lit, clBlue, QRect(g.M + 1, g.M + 1, g.BarW - 1, g.H - 2));
        if (smooth) {
            EXPECT_EQ(lines, 0);
        } else {
            EXPECT_GT(lines, 0);
        }
    }
}

TEST_F(Displays, MeterResetAndBadInput) {
    Meter m;
    const QImage unlit = Render(&m.M);
    m.M.SetLevelL(1.0f);
    Render(&m.M);
    m.M.Reset();
    const QImage after = Render(&m.M);
    // Reset clears what is shown and keeps the level that was set; the next paint does not light
    // the bar again.
    EXPECT_EQ(m.M.LevelL(), 1.0f);
    EXPECT_EQ(after, unlit);

    // NaN is stored as 0, and an infinite level shows nothing instead of counting as a hit at full
    // height.
    m.M.SetLevelL(std::numeric_limits<float>::quiet_NaN());
    m.M.SetLevelR(std::numeric_limits<float>::infinity());
    Render(&m.M);
    EXPECT_EQ(m.M.LevelL(), 0.0f);
    EXPECT_LE(m.M.ShownR(), 0);

    // Bottom and top of the scale are now both 0 dB, a range of zero. The picture must hold
    // nothing but background and grey.
    m.M.SetBottom_dB(0);
    const QImage flat = Render(&m.M);
    int other = 0;
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x) {
            const TColor c = ColorAt(flat, x, y);
            other += c != clBlack && c != clGray;
        }
    EXPECT_EQ(other, 0);
    m.M.resize(0, 0);
    EXPECT_TRUE(Render(&m.M).isNull());
    // Smaller than the meter's margins; there is nothing to compare, the paint just has to finish.
    m.M.resize(4, 4);
    m.M.SetBottom_dB(-30);
    Render(&m.M);
}

// --- Chart ---

struct Chart {
    THvChart C;
    QList<int> Values;
    Chart() {
        C.resize(400, 200);
        C.SetLineCount(1);
        C.SetMaxY(10);
        C.SetFirstLineWidth(2);
        C.SetLastLineWidth(2);
        C.SetBackColor(clWhite);
        // An index past the end answers -1, which the chart takes as "no value" and shows as a
        // gap.
        C.OnGetData = [this](QObject*, int, int I, int& V) { V = I < Values.size() ? Values[I] : -1; };
    }
    void Set(QList<int> V) {
        Values = V;
        // ValueCount is updated together with Values, so the chart asks for exactly the stored
        // entries.
        C.ValueCount = int(V.size());
    }
};

TEST_F(Displays, ChartAxesRunsAndClipping) {
    Chart c;
    c.Set({5, 7, -1, 3, 4});
    c.C.SetMaxY(15);
    c.C.PaintToImage();
    // Five labels at fifths of MaxY, without the top value itself. For 15 the step is 3; for 12,
    // below, it is 2.4, and 2.4, 4.8, 7.2 and 9.6 round to 2, 5, 7 and 10.
    EXPECT_EQ(c.C.LastPaint().YLabels, QStringList({"0", "3", "6", "9", "12"}));
    // The -1 splits the series into runs of two points, and each real value has its square.
    EXPECT_EQ(c.C.LastPaint().Polylines, QList<int>({2, 2}));
    EXPECT_EQ(c.C.LastPaint().Squares, 4);
    c.C.SetMaxY(12);
    c.Set({5, 7, -1});
    c.C.PaintToImage();
    EXPECT_EQ(c.C.LastPaint().YLabels, QStringList({"0", "2", "5", "7", "10"}));
    EXPECT_EQ(c.C.LastPaint().Polylines, QList<int>({2}));
    EXPECT_EQ(c.C.LastPaint().Squares, 2);

    // A value far above MaxY is cut at the plot's top.
    c.Set({5, 40, 5});
    const QImage img = c.C.PaintToImage();
    int above = 0, inside = 0;
    for (int x = 0; x < img.width(); ++x) {
        above += ColorAt(img, x, 0) == clRed;
        // Line edges are blended, so this looks for mostly red pixels instead of exact clRed; they
        // show that the line does reach the rows just under the top.
        for (int y = 1; y < 4; ++y) inside += img.pixelColor(x, y).red() > 200 && img.pixelColor(x, y).green() < 100;
    }
    EXPECT_EQ(above, 0);
    EXPECT_GT(inside, 0);

    // Overlapping X labels are skipped; the first and the last are drawn.
    QList<int> many;
    for (int i = 0; i < 60; ++i) many.append(i % 10);
    c.Set(many);
    c.C.OnGetLabel = [](QObject*, int I, QString& T) { T = QStringLiteral("12:%1").arg(I, 2, 10, QLatin1Char('0')); };
    c.C.PaintToImage();
    const auto& x = c.C.LastPaint().XLabels;
    ASSERT_GE(x.size(), 2);
    EXPECT_LT(x.size(), 60);
    EXPECT_EQ(x.first(), 0);
    EXPECT_EQ(x.last(), 59);

    // Too few values or no scale: nothing of the series, no crash.
    c.Set({5});
    c.C.PaintToImage();
    EXPECT_TRUE(c.C.LastPaint().Polylines.isEmpty());
    EXPECT_TRUE(c.C.LastPaint().XLabels.isEmpty());
    c.Set({5, 6});
    c.C.SetMaxY(0);
    c.C.PaintToImage();
    EXPECT_TRUE(c.C.LastPaint().YLabels.isEmpty());
    EXPECT_EQ(c.C.LastPaint().Squares, 0);
    c.C.resize(0, 0);
    EXPECT_TRUE(c.C.PaintToImage().isNull());
}

TEST_F(Displays, ChartTooSmallForItsMarginsShowsItsColour) {
    for (const QSize size : {QSize(20, 10), QSize(30, 60)}) {
        Chart c;
        c.Set({5, 7, 3});
        c.C.Color = TColor(0x00F0F0);
        c.C.resize(size);
        const QImage img = c.C.grab().toImage();
        ASSERT_EQ(img.size(), size);
        // The count equals the whole area, so no pixel is left in the white back colour or in the
        // colour of the series.
        EXPECT_EQ(CountColor(img, TColor(0x00F0F0)), size.width() * size.height()) << size.width();
    }
}

TEST_F(Displays, ChartXLabelsKeepAGap) {
    Chart c;
    c.C.resize(560, 200);
    QList<int> values;
    for (int i = 0; i < 60; ++i) values.append(i % 10);
    c.Set(values);
    c.C.OnGetLabel = [](QObject*, int I, QString& T) { T = QString::number(I - 60); };
    c.C.PaintToImage();
    const auto& rec = c.C.LastPaint();
    ASSERT_GE(rec.XLabels.size(), 3);
    EXPECT_EQ(rec.XLabels.last(), 59);
    // Compares neighbouring label boxes, so the gap of 4 pixels must also hold before the last
    // label, which is drawn in every case here.
    for (int i = 1; i < rec.XLabelBoxes.size(); ++i)
        EXPECT_GE(rec.XLabelBoxes[i].left() - rec.XLabelBoxes[i - 1].right(), 4.0) << rec.XLabels[i];

    // Labels wider than the chart: the last is still drawn, nothing breaks.
    c.C.resize(120, 60);
    c.C.OnGetLabel = [](QObject*, int I, QString& T) { T = QStringLiteral("label %1 ").arg(I).repeated(20); };
    c.C.PaintToImage();
    ASSERT_FALSE(c.C.LastPaint().XLabels.isEmpty());
    EXPECT_EQ(c.C.LastPaint().XLabels.last(), 59);
}

TEST_F(Displays, ChartHint) {
    Chart c;
    c.Set({5, 7, -1, 3});
    c.C.show();
    ProcessPaints();
    const auto ticks = c.C.TicksX();
    ASSERT_EQ(ticks.size(), 4u);
    // Two pixels beside the tick is still close enough to pick its value.
    Move(&c.C, QPoint(ticks[1] + 2, 50));
    EXPECT_TRUE(c.C.HintShown());
    EXPECT_EQ(c.C.HintText(), QStringLiteral("7"));
    // HintShown() changes with the mouse move, but LastPaint() follows only once the pending paint
    // has run.
    ProcessPaints();
    EXPECT_TRUE(c.C.LastPaint().HintShown);
    // The value here is -1, so there is nothing to show and the hint goes away.
    Move(&c.C, QPoint(ticks[2], 50));
    EXPECT_FALSE(c.C.HintShown());
    ProcessPaints();
    EXPECT_FALSE(c.C.LastPaint().HintShown);
}

} // namespace

// A bar keeps what lies under the play position between paints: after each change of any of
// its inputs it shows exactly what a bar set up with the same inputs from the start shows.
TEST_F(Displays, BarRepaintedAfterEachChangeMatchesAFreshBar) {
    using TStep = std::pair<const char*, std::function<void(TNowPlayingBar&)>>;
    // The steps build on each other, and position changes are placed after other changes so that
    // old content under the line would show. The spectrum step leaves the bands empty on purpose
    // of the comparison: with bands each paint would advance them, and the bar painted more often
    // would differ.
    const std::vector<TStep> steps = {
        {"title", [](TNowPlayingBar& b) { b.SetTitle(QStringLiteral("Artist - A song with a title")); }},
        {"position", [](TNowPlayingBar& b) { b.SetPos(30000); }},
        {"played fill", [](TNowPlayingBar& b) { b.HidePlayedFill = false; }},
        {"position again", [](TNowPlayingBar& b) { b.SetPos(31000); }},
        {"intro", [](TNowPlayingBar& b) { b.Intro = 10000; }},
        {"outro", [](TNowPlayingBar& b) { b.Outro = 8000; }},
        {"fade-out", [](TNowPlayingBar& b) { b.FadeOut = 5000; }},
        {"mix point", [](TNowPlayingBar& b) { b.MixPoint = 20000; }},
        {"voice-over", [](TNowPlayingBar& b) { b.VOPos = 40000; b.VOLen = 9000; }},
        {"length", [](TNowPlayingBar& b) { b.SetLen(120000); }},
        {"back colour", [](TNowPlayingBar& b) { b.BackColor = TColor(0x303030); }},
        {"frame colour", [](TNowPlayingBar& b) { b.FrameColor = TColor(0x00FF00); }},
        {"shadow", [](TNowPlayingBar& b) { b.TextWhiteAlpha = 40; b.TextShadowColor = TColor(0x0000FF); }},
        {"text colour",
         [](TNowPlayingBar& b) {
             QPalette pal = b.palette();
             pal.setColor(QPalette::WindowText, Qt::yellow);
             b.setPalette(pal);
         }},
        {"font",
         [](TNowPlayingBar& b) {
             QFont f = b.font();
             f.setPointSize(f.pointSize() + 3);
             b.setFont(f);
         }},
        {"title on top", [](TNowPlayingBar& b) { b.TitleOnTop = true; }},
        {"position under the title", [](TNowPlayingBar& b) { b.SetPos(60000); }},
        {"title below again", [](TNowPlayingBar& b) { b.TitleOnTop = false; }},
        {"spectrum without bands", [](TNowPlayingBar& b) { b.SetVisMode(visSpectrum); }},
        {"position over it", [](TNowPlayingBar& b) { b.SetPos(70000); }},
        {"waveform",
         [](TNowPlayingBar& b) {
             // The values run from 0 to 126 and start again, which gives a waveform that differs
             // from column to column.
             b.WF.assign(4000, 0);
             for (size_t i = 0; i < b.WF.size(); ++i) b.WF[i] = qint8(i % 127);
             b.SetVisMode(visWave);
         }},
        {"waveform level", [](TNowPlayingBar& b) { b.LevelChange = -6; b.InvalidateWaveform(); }},
        {"size", [](TNowPlayingBar& b) { b.resize(500, 40); }},
        {"new title", [](TNowPlayingBar& b) { b.SetTitle(QStringLiteral("Next")); }},
        {"label mode", [](TNowPlayingBar& b) { b.LabelMode = true; }},
    };
    TNowPlayingBar kept;
    Setup(kept);
    (void)Render(&kept);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].first);
        steps[i].second(kept);
        TNowPlayingBar fresh;
        Setup(fresh);
        // Replays the steps up to this one in the same order on a bar that has not been painted,
        // so it has nothing to carry over.
        for (size_t k = 0; k <= i; ++k) steps[k].second(fresh);
        const QImage shown = Render(&kept);
        EXPECT_EQ(shown, Render(&fresh));
        // A second paint without a change takes the picture from what was kept and must not alter
        // a pixel.
        EXPECT_EQ(Render(&kept), shown) << "painted again unchanged";
    }
}
