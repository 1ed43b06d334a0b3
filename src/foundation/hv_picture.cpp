/*
 * Turns picture bytes from a device into images or re-encoded bytes. LoadGraphic relies on the
 * signature check to pick the decoder, while ResizeImageStream lets Qt detect the format, so the
 * two can accept different inputs. Both rewind the device first, so the caller's position is lost.
 * No state is kept between calls.
 */
#include "hv_picture.h"

#include "hv_imageresize.h"

#include <QBuffer>
#include <QIODevice>
#include <QPainter>

namespace hv_picture {

int GetImageFormat(QIODevice& stream) {
    if (!stream.isOpen() || !stream.seek(0))
        return ifUnknown;
    const QByteArray head = stream.read(8);
    if (head.size() < 8 || stream.size() <= 8)
        return ifUnknown;
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    if (b[0] == 0xFF && b[1] == 0xD8)
        return ifJPEG;
    static const unsigned char png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::equal(png, png + 8, b))
        return ifPNG;
    if (b[0] == 0x42 && b[1] == 0x4D)
        return ifBMP;
    if (b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46)
        return ifGIF;
    return ifUnknown;
}

bool LoadGraphic(QIODevice& stream, QImage& graphic) {
    // Cleared first, so that every failing return below leaves a null image instead of the
    // caller's old one.
    graphic = QImage();
    if (!stream.isOpen() || stream.size() < 9)
        return false;
    static const char* const kinds[] = {"PNG", "JPEG", "BMP", "GIF"};
    const int format = GetImageFormat(stream);
    // ifUnknown (4) must be turned away here because the format indexes the four entries of
    // `kinds`, whose order has to match TImageFormat. The rewind undoes the 8 bytes read by the
    // signature check.
    if (format == ifUnknown || !stream.seek(0))
        return false;
    QImage img;
    if (!img.loadFromData(stream.readAll(), kinds[format]) || img.width() == 0 || img.height() == 0)
        return false;
    graphic = img;
    return true;
}

QByteArray ResizeImageStream(QIODevice* stream, int format, int size) {
    if (!stream || size < 1 || (format != 0 && format != 1))
        return QByteArray();
    // A stream without a picture gives no picture (not a black square).
    if (!stream->isOpen() || !stream->seek(0))
        return QByteArray();
    const QImage source = QImage::fromData(stream->readAll());
    if (source.isNull())
        return QByteArray();
    const QImage bitmap = hv_imageresize::ResizePictureToBitmap(&source, size, 0, false, nullptr);
    if (bitmap.width() < 1 || bitmap.height() < 1)
        return QByteArray();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    // RGB32 has no alpha channel, so the PNG output is opaque too.
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
    if (!rgb.save(&buf, format == 0 ? "PNG" : "JPEG"))
        return QByteArray();
    return out;
}

QImage MakeThumbnail(const QImage* graphic, int width, int height) {
    if (width <= 0 || height <= 0)
        return QImage();
    QImage source;
    if (graphic && !graphic->isNull()) {
        source = QImage(graphic->size(), QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels; the white fill also shows through wherever the
        // graphic is transparent.
        source.fill(Qt::white);
        QPainter p(&source);
        p.drawImage(0, 0, *graphic);
    } else {
        source = QImage(200, 200, QImage::Format_RGB32);
        source.fill(QColor(120, 120, 120));
    }
    // Each axis scales separately: a 400 x 100 graphic made 50 x 50 shrinks 8 times across but
    // only 2 times down.
    return source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace hv_picture
