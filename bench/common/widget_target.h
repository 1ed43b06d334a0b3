// The image a benchmark paints a widget into: the widget's size at its own device-pixel
// ratio (2 when the program runs with QT_SCALE_FACTOR=2), as the screen's backing store is.
#pragma once
#include <QImage>
#include <QWidget>

#include <cmath>

inline QImage WidgetTarget(const QWidget& AWidget) {
    const qreal dpr = AWidget.devicePixelRatioF();
    QImage img(QSize(int(std::ceil(AWidget.width() * dpr)), int(std::ceil(AWidget.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    return img;
}
