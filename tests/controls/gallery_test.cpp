// The gallery rendered headless: one PNG per page at the page's size, none of one colour,
// and the progress page showing how far the sound played. The pages land in the build tree's
// gallery folder for review.
#include "test_util.h"
#include "widget_kit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testkit;

namespace {

struct TGalleryRun {
    int exitCode = -1;
    QString out, err;
};

TGalleryRun RunGallery(const QStringList& AArgs) {
    QProcess p;
    p.start(QStringLiteral(CV_GALLERY_PROGRAM), AArgs);
    TGalleryRun r;
    if (!p.waitForFinished(60000)) {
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
    const QString dir = GalleryDir();
    QDir(dir).removeRecursively();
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

} // namespace
