// The painted displays at device-pixel ratios 2 and 1.5, as on a 200 % or 150 % desktop: a
// render program started with QT_SCALE_FACTOR paints them (the ratio is read only at start),
// and its pictures are compared with the same displays painted here at ratio 1.
#include "child_process.h"
#include "hidpi_scenes.h"
#include "widget_kit.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>

using namespace testkit;

namespace {

class HiDpi : public WidgetTest {
protected:
    // Runs the render program at the scale factor; its pictures land in Dir.
    bool RunRender(const char* AScale) {
        const std::string out = Dir.filePath(QStringLiteral("out.txt")).toStdString();
        pid_t pid = testutil::spawnChild({testutil::builtPath(CV_CONTROLS_RENDER).toStdString(), Dir.path().toStdString()}, out, out,
                                         {std::string("QT_SCALE_FACTOR=") + AScale, "QT_QPA_PLATFORM=offscreen"});
        if (pid <= 0) return false;
        const int code = testutil::waitChild(pid, 120000);
        QFile f(QString::fromStdString(out));
        f.open(QIODevice::ReadOnly);
        Output = QString::fromLocal8Bit(f.readAll());
        return code == 0;
    }
    QImage Picture(const QString& AName) const { return QImage(Dir.filePath(AName + QStringLiteral(".png"))); }

    QTemporaryDir Dir;
    QString Output;
};

// The last column of a row holding the colour (-1 when none).
int LastOf(const QImage& AImage, int Y, TColor AColor) {
    int last = -1;
    for (int x = 0; x < AImage.width(); ++x)
        if (ColorAt(AImage, x, Y) == AColor) last = x;
    return last;
}

TEST_F(HiDpi, DisplaysPaintAtTheScreensResolution) {
    ASSERT_TRUE(RunRender("2")) << Output.toStdString();
    EXPECT_TRUE(Output.contains(QStringLiteral("ratio 2"))) << Output.toStdString();
    for (hidpi::TScene& s : hidpi::Scenes()) {
        SCOPED_TRACE(s.Name.toStdString());
        const QImage one = Render(s.Widget.get());
        const QImage two = Picture(s.Name);
        ASSERT_FALSE(two.isNull());
        EXPECT_EQ(two.size(), one.size() * 2);
        // Plain regions keep their colours at doubled coordinates.
        for (const QPoint& p : s.Probes) {
            EXPECT_EQ(ColorAt(two, 2 * p), ColorAt(one, p)) << p.x() << "," << p.y();
            EXPECT_EQ(ColorAt(two, 2 * p + QPoint(1, 1)), ColorAt(one, p)) << p.x() << "," << p.y();
        }
        if (s.TextBoxes.isEmpty()) continue;
        // Sharp text: its outline doubles, about twice the edge pixels; the ratio-1 picture
        // enlarged (what Qt shows when a control paints at ratio 1) blurs into four times or more.
        const int n1 = hidpi::EdgePixels(one, s.TextBoxes, 1, s.Back, s.Text);
        const int n2 = hidpi::EdgePixels(two, s.TextBoxes, 2, s.Back, s.Text);
        const QImage enlarged = one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int blurred = hidpi::EdgePixels(enlarged, s.TextBoxes, 2, s.Back, s.Text);
        EXPECT_GT(n1, 0);
        EXPECT_LE(n2, 3 * n1) << n1 << " " << n2;
        EXPECT_GT(blurred, 3 * n1) << "the check tells an enlarged picture: " << n1 << " " << blurred;
    }
    // The progress fill ends at the same logical x.
    hidpi::TScene progress = std::move(hidpi::Scenes().back());
    ASSERT_EQ(progress.Name, QStringLiteral("progress"));
    const int end1 = LastOf(Render(progress.Widget.get()), 10, clGreen) + 1;
    const int end2 = LastOf(Picture(QStringLiteral("progress")), 21, clGreen) + 1;
    EXPECT_GT(end1, 0);
    EXPECT_EQ(end2, 2 * end1);
}

TEST_F(HiDpi, OddAndTinySizesAndWideBarsAtFractionalAndDoubleRatios) {
    for (const char* scale : {"1.5", "2"}) {
        SCOPED_TRACE(scale);
        const double r = std::atof(scale);
        ASSERT_TRUE(RunRender(scale)) << Output.toStdString(); // zero-sized and one-pixel displays did not crash it
        for (const QString& name : hidpi::DisplayNames()) {
            SCOPED_TRACE(name.toStdString());
            const QImage img = Picture(QStringLiteral("odd_") + name);
            ASSERT_EQ(img.size(), QSize(int(std::ceil(33 * r)), int(std::ceil(21 * r))));
            // Every edge row and column painted (the progress bar leaves its last logical row
            // and column by design).
            const bool progress = name == QLatin1String("progress");
            const int right = progress ? int(std::floor(32 * r)) - 1 : img.width() - 1;
            const int bottom = progress ? int(std::floor(20 * r)) - 1 : img.height() - 1;
            for (int x = 0; x <= right; ++x) {
                EXPECT_NE(ColorAt(img, x, 0), kBackground) << x;
                EXPECT_NE(ColorAt(img, x, bottom), kBackground) << x;
            }
            for (int y = 0; y <= bottom; ++y) {
                EXPECT_NE(ColorAt(img, 0, y), kBackground) << y;
                EXPECT_NE(ColorAt(img, right, y), kBackground) << y;
            }
        }
        // The waveform of a 9,000-pixel bar runs on across the join of its image's strips: a
        // constant level gives the same column everywhere.
        const QImage seam = Picture(QStringLiteral("seam"));
        ASSERT_FALSE(seam.isNull());
        const int ref = int(10 * r);
        int differing = 0;
        for (int x = ref; x < seam.width() - int(10 * r); ++x)
            for (int y = 2 * int(r); y < seam.height() - 2 * int(r); ++y)
                if (seam.pixel(x, y) != seam.pixel(ref, y)) {
                    ++differing;
                    break;
                }
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
