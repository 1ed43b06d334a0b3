/*
 * Scales pictures smoothly, either straight onto a caller's painter or into a new bitmap with a
 * background. Both ways share one drawing helper, which fits the size first and reports the result
 * through its width and height.
 */
#include "hv_imageresize.h"

#include <QBuffer>
#include <QIODevice>
#include <QPainter>

namespace hv_imageresize {

namespace {

QImage readImage(QIODevice& stream) {
    // Reads from the start wherever the stream stood; a closed or unseekable one gives a null
    // picture.
    if (!stream.isOpen() || !stream.seek(0))
        return QImage();
    QImage img;
    img.loadFromData(stream.readAll());
    return img;
}

// Fits a picture into a width x width square (height 0); otherwise keeps the given size.
void fitSize(const QImage& img, int& width, int& height) {
    if (height != 0)
        return;
    if (img.width() > img.height()) {
        // Multiplied in 64 bits against overflow. An 800x600 picture at width 200 gets height 150.
        height = static_cast<int>(static_cast<qint64>(img.height()) * width / img.width());
    } else if (img.height() > img.width()) {
        // Height takes the square's side before width is overwritten: 300x600 at 100 becomes
        // 50x100.
        height = width;
        width = static_cast<int>(static_cast<qint64>(img.width()) * width / img.height());
    } else {
        height = width;
    }
}

bool drawImage(const QImage& img, QPainter& dc, int& width, int& height) {
    if (img.isNull())
        return false;
    fitSize(img, width, height);
    // A very flat picture can round to zero: 1000x1 at width 100 has height 0. Nothing is drawn,
    // yet the stream did hold a picture.
    if (width <= 0 || height <= 0)
        return true;
    dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc.drawImage(QRect(0, 0, width, height),
                 img.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return true;
}

} // namespace

bool DrawStreamImage(QIODevice& stream, QPainter& dc, int& width, int& height) {
    return drawImage(readImage(stream), dc, width, height);
}

QImage ResizePictureToBitmap(const QImage* graphic, int width, int height, bool transparent, QIODevice* stream) {
    const int bmpWidth = width;
    const int bmpHeight = height != 0 ? height : width;
    if (bmpWidth <= 0 || bmpHeight <= 0)
        return QImage();
    QImage bitmap(bmpWidth, bmpHeight, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(transparent ? Qt::transparent : Qt::black);

    QImage source;
    if (stream)
        source = readImage(*stream);
    else if (graphic)
        source = *graphic;

    QImage surface(bmpWidth, bmpHeight, QImage::Format_ARGB32_Premultiplied);
    surface.fill(transparent ? Qt::transparent : Qt::black);
    int w = width, h = height;
    {
        QPainter p(&surface);
        if (!drawImage(source, p, w, h))
            w = h = 0;
    }
    if (w <= 0 || h <= 0)
        return bitmap;

    QImage area = surface.copy(0, 0, w, h);
    QPainter p(&bitmap);
    if (transparent) {
        // Plain ARGB32 allows a direct test of the colour bits, as they are not multiplied by
        // alpha.
        area = area.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < area.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(area.scanLine(y));
            for (int x = 0; x < area.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == 0x00FFFFFF)
                    line[x] = 0;
        }
        p.drawImage(0, 0, area);
    } else {
        // With height 0, a 200x100 source at width 100 is drawn 100x50 and moved down by 25.
        const int dx = h > w ? h / 2 - w / 2 : 0;
        const int dy = w > h ? w / 2 - h / 2 : 0;
        p.drawImage(dx, dy, area);
    }
    return bitmap;
}

} // namespace hv_imageresize
