/*
 * Checks image recognition, loading, scaling and thumbnails on pictures made in memory, so no
 * sample files are needed. A QImage is encoded to file bytes, and those bytes are fed back through
 * a QBuffer as a stream. Results are judged by size and by a few sampled pixels; areas of one
 * solid colour keep the expected pixel values simple after scaling.
 */
#include "hv_imageresize.h"
#include "hv_picture.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QByteArray encode(const QImage& img, const char* fmt) {
    QByteArray out;
    QBuffer b(&out);
    // The buffer writes into out without owning it, so out is declared first and outlives it.
    b.open(QIODevice::WriteOnly);
    img.save(&b, fmt);
    return out;
}

QImage solid(int w, int h, QColor c) {
    // This format has no alpha channel, so transparency found in a result was added by the resize.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

} // namespace

TEST(Picture, FormatsBySignatureAndLoading) {
    const QImage red = solid(4, 3, Qt::red);
    struct Case {
        const char* name;
        QByteArray bytes;
        int format;
        bool loads;
    };
    // Recognition and loading are judged apart: leading bytes can name a format that then fails to
    // decode. The GIF row passes its length because the text contains null bytes. A bare
    // eight-byte PNG signature with nothing after it counts as unknown.
    const Case cases[] = {
        {"png", encode(red, "PNG"), hv_picture::ifPNG, true},
        {"jpeg", encode(red, "JPEG"), hv_picture::ifJPEG, true},
        {"bmp", encode(red, "BMP"), hv_picture::ifBMP, true},
        {"gif signature only", QByteArray("GIF89a\0\0garbage", 15), hv_picture::ifGIF, false},
        {"jpeg signature, no jpeg", QByteArray("\xFF\xD8not a jpeg at all"), hv_picture::ifJPEG, false},
        {"eight bytes", QByteArray("\x89PNG\r\n\x1A\n"), hv_picture::ifUnknown, false},
        {"text", QByteArray("hello, this is text"), hv_picture::ifUnknown, false},
        {"empty", QByteArray(), hv_picture::ifUnknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QBuffer needs a byte array it may modify, and the cases are const.
        QByteArray data = c.bytes;
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        EXPECT_EQ(hv_picture::GetImageFormat(buf), c.format);
        // The check consumes up to eight bytes and does not rewind. LoadGraphic gets the buffer in
        // that position and must still load the picture.
        EXPECT_EQ(buf.pos(), std::min<qint64>(8, data.size()));
        QImage g;
        EXPECT_EQ(hv_picture::LoadGraphic(buf, g), c.loads);
        EXPECT_EQ(g.isNull(), !c.loads);
        if (c.loads) {
            EXPECT_EQ(g.size(), QSize(4, 3));
        }
    }
}

TEST(Picture, ResizeFitsIntoSquareCentredOnBlack) {
    QByteArray data = encode(solid(600, 300, Qt::white), "PNG");
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    // 600 x 300 is scaled by 200 / 600 to 200 x 100 and moved down by (200 - 100) / 2 = 50, so
    // white fills rows 50 to 149. The samples at rows 48 and 51 lie on either side of the upper
    // edge.
    const QByteArray png = hv_picture::ResizeImageStream(&buf, 0, 200);
    ASSERT_FALSE(png.isEmpty());
    const QImage out = QImage::fromData(png, "PNG");
    ASSERT_EQ(out.size(), QSize(200, 200));
    EXPECT_EQ(QColor(out.pixel(100, 10)), QColor(Qt::black));  // band above
    EXPECT_EQ(QColor(out.pixel(100, 190)), QColor(Qt::black)); // band below
    EXPECT_EQ(QColor(out.pixel(100, 100)), QColor(Qt::white));
    EXPECT_EQ(QColor(out.pixel(5, 55)), QColor(Qt::white));
    EXPECT_EQ(QColor(out.pixel(100, 48)), QColor(Qt::black));
    EXPECT_EQ(QColor(out.pixel(100, 51)), QColor(Qt::white));

    // The buffer is passed again without a rewind, so the call may not depend on where the
    // previous one left it.
    const QByteArray jpeg = hv_picture::ResizeImageStream(&buf, 1, 64);
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(64, 64));

    // Kinds 0 and 1 gave PNG and JPEG above; any failure here is reported as an empty result, not
    // by an exception.
    EXPECT_TRUE(hv_picture::ResizeImageStream(&buf, 2, 200).isEmpty());
    EXPECT_TRUE(hv_picture::ResizeImageStream(nullptr, 0, 200).isEmpty());
    QByteArray junk("\xFF\xD8 not a picture, just bytes");
    QBuffer jb(&junk);
    jb.open(QIODevice::ReadOnly);
    EXPECT_TRUE(hv_picture::ResizeImageStream(&jb, 0, 200).isEmpty());
}

TEST(Picture, PortraitAndTransparentBitmaps) {
    // Portrait 100 x 200 into 100: 50 x 100, moved right by 25.
    const QImage portrait = solid(100, 200, Qt::blue);
    // A height of 0 with a width of 100 gives a square. Blue covers columns 25 to 74, so the
    // samples at 10 and 90 fall on the black bands.
    QImage bmp = hv_imageresize::ResizePictureToBitmap(&portrait, 100, 0, false, nullptr);
    ASSERT_EQ(bmp.size(), QSize(100, 100));
    EXPECT_EQ(QColor(bmp.pixel(10, 50)), QColor(Qt::black));
    EXPECT_EQ(QColor(bmp.pixel(50, 50)), QColor(Qt::blue));
    EXPECT_EQ(QColor(bmp.pixel(90, 50)), QColor(Qt::black));

    // Transparent: top-left, white pixels become transparent.
    QImage twoTone = solid(40, 40, Qt::white);
    // The temporary painter is destroyed at the end of the statement, which finishes painting
    // before the image is used.
    QPainter(&twoTone).fillRect(0, 0, 20, 40, Qt::red);
    bmp = hv_imageresize::ResizePictureToBitmap(&twoTone, 40, 0, true, nullptr);
    EXPECT_EQ(qAlpha(bmp.pixel(5, 20)), 255);
    EXPECT_EQ(qAlpha(bmp.pixel(35, 20)), 0);

    // An unreadable source gives a black picture.
    QByteArray junk("junk junk junk");
    QBuffer jb(&junk);
    jb.open(QIODevice::ReadOnly);
    bmp = hv_imageresize::ResizePictureToBitmap(nullptr, 30, 20, false, &jb);
    EXPECT_EQ(bmp.size(), QSize(30, 20));
    EXPECT_EQ(QColor(bmp.pixel(15, 10)), QColor(Qt::black));
}

TEST(Picture, Thumbnails) {
    const QImage grey = hv_picture::MakeThumbnail(nullptr, 30, 20);
    ASSERT_EQ(grey.size(), QSize(30, 20));
    // The two opposite corners show that the grey fill reaches the edges.
    for (QPoint p : {QPoint(0, 0), QPoint(29, 19), QPoint(15, 10)})
        EXPECT_EQ(QColor(grey.pixel(p)), QColor(120, 120, 120));
    const QImage wide = solid(400, 100, Qt::green);
    const QImage t = hv_picture::MakeThumbnail(&wide, 50, 50); // stretched, aspect not kept
    EXPECT_EQ(t.size(), QSize(50, 50));
    // With the aspect kept, the picture would be a strip about 12 rows high in the middle, and row
    // 2 would not be green.
    EXPECT_EQ(QColor(t.pixel(25, 2)), QColor(Qt::green));
}
