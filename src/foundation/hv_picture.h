// Pictures (artwork, logos) read from streams by their leading bytes, scaled into square
// pictures and re-encoded as PNG or JPEG, and thumbnails. Bad picture data never raises:
// the result is simply no picture.
#pragma once
#include <QByteArray>
#include <QImage>

class QIODevice;

namespace hv_picture {

enum TImageFormat : int { ifPNG = 0, ifJPEG = 1, ifBMP = 2, ifGIF = 3, ifUnknown = 4 };

// The format by signature; reads the first 8 bytes from position 0 and leaves the position
// after them. A stream of 8 bytes or less is ifUnknown.
int GetImageFormat(QIODevice& stream);

// A picture of the recognised format; false (and a null image) for an unknown format, bad
// data or a picture without width or height.
bool LoadGraphic(QIODevice& stream, QImage& graphic);

// The picture fitted into a Size x Size square, centred on black, encoded as PNG (format 0)
// or JPEG (format 1). Empty for no stream, another format, a size below 1 or a stream that
// holds no picture.
QByteArray ResizeImageStream(QIODevice* stream, int format, int size);

// A width x height picture with the whole graphic (or, without one, a 200 x 200 grey
// RGB(120, 120, 120) square) stretched into it; the aspect ratio is not kept.
QImage MakeThumbnail(const QImage* graphic, int width, int height);

} // namespace hv_picture
