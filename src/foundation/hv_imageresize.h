// High-quality drawing of a picture into a rectangle, and pictures made square for display.
#pragma once
#include <QImage>

class QIODevice;
class QPainter;

namespace hv_imageresize {

// Draws the picture of `stream` into (0, 0, width, height) of `dc` with smooth scaling.
// With height 0 the picture is fitted into a width x width square keeping its aspect, and the
// fitted width and height are handed back. False when the stream holds no picture.
bool DrawStreamImage(QIODevice& stream, QPainter& dc, int& width, int& height);

// A width x (height, or width when 0) picture with the source drawn in: centred on black, or
// with `transparent` at the top-left corner on transparent, white pixels made transparent.
// The source is `stream` when given, else `graphic`. An unreadable source gives a black
// (or transparent) picture.
QImage ResizePictureToBitmap(const QImage* graphic, int width, int height, bool transparent, QIODevice* stream);

} // namespace hv_imageresize
