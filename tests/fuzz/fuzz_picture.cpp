// Artwork bytes as tags, the web form and the now-playing exports hand them over: the format
// by signature, the picture loaded, fitted into squares and re-encoded, drawn and made into a
// thumbnail. The first byte picks the square's size and form; the rest is the picture.
// fuzz-cap: none
// A picture's pixels are taken by the size it declares, up to the picture reader's limit of
// 256 MB (a legal 4000 x 4000 cover already takes 64 MB): a few bytes may ask for that much.
// fuzz-malloc-limit-mb: 288
#include "fuzz_common.h"

#include <QBuffer>
#include <QPainter>

#include "hv_imageresize.h"
#include "hv_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    const int side = 1 + (data[0] & 0x3F);
    const bool transparent = data[0] & 0x40;
    const int format = data[0] >> 7;
    QByteArray bytes = fuzz::Bytes(data + 1, size - 1);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    quint64 sum = quint64(hv_picture::GetImageFormat(stream));
    QImage graphic;
    sum += hv_picture::LoadGraphic(stream, graphic);
    sum += quint64(hv_picture::ResizeImageStream(&stream, format, side).size());
    sum += quint64(hv_imageresize::ResizePictureToBitmap(nullptr, side, side / 2, transparent, &stream).width());
    sum += quint64(hv_imageresize::ResizePictureToBitmap(graphic.isNull() ? nullptr : &graphic, side, 0, !transparent, nullptr).height());
    sum += quint64(hv_picture::MakeThumbnail(&graphic, side, side).width());
    {
        QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&canvas);
        int w = side, h = 0;
        sum += hv_imageresize::DrawStreamImage(stream, p, w, h) + quint64(w + h);
    }
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
