// The gallery rendered headless: one PNG per page at the page's size, none of one colour,
// and the progress page showing how far the sound played. The pages land in the build tree's
// gallery folder for review.
#include "test_util.h"
#include "widget_kit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace testkit;

namespace {

struct TGalleryRun {
    int exitCode = -1;
    QString out, err;
};

TGalleryRun RunGallery(const QStringList& AArgs, const QString& AScale = QString()) {
    QProcess p;
    if (!AScale.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), AScale);
        p.setProcessEnvironment(env);
    }
    p.start(testutil::builtPath(CV_GALLERY_PROGRAM), AArgs);
    TGalleryRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST(Gallery, RendersEveryPage) {
    // A folder of its own, so that only this run's pages are read; they are copied to the
    // gallery folder at the end (other tests write their renders there meanwhile).
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QString dir = own.path();
    struct CopyToGallery {
        const QString& From;
        ~CopyToGallery() {
            const QString to = GalleryDir();
            QDir().mkpath(to);
            for (const QString& png : QDir(From).entryList({QStringLiteral("*.png")}, QDir::Files)) {
                QFile::remove(QDir(to).filePath(png));
                QFile::copy(QDir(From).filePath(png), QDir(to).filePath(png));
            }
        }
    } copyToGallery{dir};
    const TGalleryRun r = RunGallery({QStringLiteral("--render"), dir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QRegularExpression line(QStringLiteral("^page (\\S+) (\\d+)x(\\d+)$"), QRegularExpression::MultilineOption);
    int pages = 0;
    for (auto it = line.globalMatch(r.out); it.hasNext();) {
        const auto m = it.next();
        SCOPED_TRACE(m.captured(1).toStdString());
        const QImage img(QDir(dir).filePath(m.captured(1) + QStringLiteral(".png")));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(m.captured(2).toInt(), m.captured(3).toInt()));
        EXPECT_FALSE(IsSingleColor(img));
        ++pages;
    }
    EXPECT_GE(pages, 6);
    EXPECT_TRUE(r.out.contains(QStringLiteral("widget displays TNowPlayingBar"))) << "controls are listed";

    // The play progress: a bar 400 x 24 at (20, 30) with a 2-pixel frame; after about 3 s of
    // a 30 s tone its green fill covers some, not all, of it (how much depends on how fast the
    // program started on a busy machine).
    const QImage progress(QDir(dir).filePath(QStringLiteral("progress.png")));
    ASSERT_FALSE(progress.isNull());
    const int filled = CountColor(progress, clGreen, QRect(20, 30, 400, 24));
    EXPECT_GT(filled, 0);
    EXPECT_LT(filled, 200 * 19);
}

TEST(Gallery, UnwritableFolderFails) {
    QTemporaryDir tmp;
    const QString blocker = tmp.filePath(QStringLiteral("file"));
    ASSERT_TRUE(testutil::writeFile(blocker, "x"));
    const TGalleryRun r = RunGallery({QStringLiteral("--render"), blocker + QStringLiteral("/sub")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("corvanta-gallery:"))) << r.err.toStdString();
    const TGalleryRun missing = RunGallery({QStringLiteral("--render")});
    EXPECT_NE(missing.exitCode, 0);
}

// Text pixels that are neither the background nor the text colour in a rectangle.
int EdgePixels(const QImage& AImage, const QRect& ARect, QRgb ABack, QRgb AText) {
    int n = 0;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = ARect.left(); x <= ARect.right(); ++x) {
            const QRgb c = AImage.pixel(x, y) | 0xFF000000u;
            if (c != (ABack | 0xFF000000u) && c != (AText | 0xFF000000u)) ++n;
        }
    return n;
}

// At 100, 150 and 200 % every caption and control lies inside its page and no caption that
// does not wrap is narrower than its text; the pictures are the page's size times the scale.
// At 200 % the displays page's texts are sharp: the label bar "Next: Station ID" has about
// twice the glyph-edge pixels of the 100 % page, not the four times of an enlarged picture.
TEST(Gallery, LayoutAndSharpTextAtEveryScale) {
    QTemporaryDir tmp;
    QImage displays[2];
    for (const QString scale : {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}) {
        SCOPED_TRACE(scale.toStdString());
        const QString dir = tmp.filePath(scale);
        const TGalleryRun r = RunGallery({QStringLiteral("--render"), dir}, scale);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const double f = scale.toDouble();
        QHash<QString, QSize> pages;
        const QRegularExpression pageLine(QStringLiteral("^page (\\S+) (\\d+)x(\\d+)$"), QRegularExpression::MultilineOption);
        for (auto it = pageLine.globalMatch(r.out); it.hasNext();) {
            const auto m = it.next();
            const QSize size(m.captured(2).toInt(), m.captured(3).toInt());
            pages.insert(m.captured(1), size);
            const QImage img(QDir(dir).filePath(m.captured(1) + QStringLiteral(".png")));
            EXPECT_EQ(img.size(), QSize(int(std::ceil(size.width() * f - 1e-9)), int(std::ceil(size.height() * f - 1e-9))))
                << m.captured(1).toStdString();
        }
        ASSERT_GE(pages.size(), 6);
        const QRegularExpression widgetLine(QStringLiteral("^widget (\\S+) (\\S+) (-?\\d+) (-?\\d+) (\\d+) (\\d+) (\\d+) ([01])$"),
                                            QRegularExpression::MultilineOption);
        int widgets = 0;
        for (auto it = widgetLine.globalMatch(r.out); it.hasNext();) {
            const auto m = it.next();
            const QRect g(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
            const QString what = m.captured(1) + QLatin1Char(' ') + m.captured(2) + QStringLiteral(" at %1,%2 %3x%4")
                                                                                         .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
            EXPECT_TRUE(QRect(QPoint(0, 0), pages.value(m.captured(1))).contains(g)) << what.toStdString();
            if (m.captured(2) == QLatin1String("QLabel") && m.captured(8) == QLatin1String("0"))
                EXPECT_GE(g.width(), m.captured(7).toInt()) << what.toStdString();
            ++widgets;
        }
        EXPECT_GT(widgets, 40);
        if (scale != QLatin1String("1.5")) displays[scale == QLatin1String("2")] = QImage(QDir(dir).filePath(QStringLiteral("displays.png")));
    }
    ASSERT_FALSE(displays[0].isNull());
    ASSERT_FALSE(displays[1].isNull());
    // The label bar at (20, 190), 390 x 26: background $B3FFB1, black title.
    const QRgb back = qRgb(0xB1, 0xFF, 0xB3), text = qRgb(0, 0, 0);
    const QRect box(30, 193, 370, 20);
    const int n1 = EdgePixels(displays[0], box, back, text);
    const int n2 = EdgePixels(displays[1], QRect(box.topLeft() * 2, box.size() * 2), back, text);
    const QImage enlarged = displays[0].scaled(displays[0].size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int blurred = EdgePixels(enlarged, QRect(box.topLeft() * 2, box.size() * 2), back, text);
    EXPECT_GT(n1, 0);
    EXPECT_LE(n2, 3 * n1) << n1 << " " << n2;
    EXPECT_GT(blurred, 3 * n1) << n1 << " " << blurred;
}

} // namespace
