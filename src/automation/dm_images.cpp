// The data module's image collections. The pictures are drawn here: a tile with the name's
// initial, or for a few names a picture of their own (the left zone's fixed tabs), each in the
// collection's style.
#include "dm_player.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The flat style's one colour.
const QColor kFlatInk(0x4A, 0x4A, 0x4A);

// Draws the picture of a name that has one, on a 16 x 16 grid; false for other names.
bool DrawPicture(QPainter& P, const QString& AName, bool AColour) {
    const QColor ink = AColour ? QColor(0x3C, 0x3C, 0x3C) : kFlatInk;
    const auto fill = [&](const QColor& AColor) { P.setBrush(AColour ? QBrush(AColor) : QBrush(Qt::NoBrush)); };
    P.setPen(QPen(ink, 1.4));
    if (AName == QLatin1String("file_explorer")) { // a folder
        QPainterPath path;
        path.moveTo(1.5, 4);
        path.lineTo(6, 4);
        path.lineTo(7.5, 5.5);
        path.lineTo(14.5, 5.5);
        path.lineTo(14.5, 13.5);
        path.lineTo(1.5, 13.5);
        path.closeSubpath();
        fill(QColor(240, 200, 90));
        P.drawPath(path);
    } else if (AName == QLatin1String("search")) { // a magnifier
        fill(QColor(170, 210, 240));
        P.drawEllipse(QRectF(2, 2, 8, 8));
        P.setPen(QPen(AColour ? QColor(150, 90, 40) : ink, 2.2));
        P.drawLine(QPointF(9, 9), QPointF(14, 14));
    } else if (AName == QLatin1String("scheduler")) { // a clock
        fill(QColor(250, 250, 250));
        P.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        P.setPen(QPen(AColour ? QColor(40, 90, 170) : ink, 1.4));
        P.drawLine(QPointF(8, 8), QPointF(8, 4));
        P.drawLine(QPointF(8, 8), QPointF(11, 9.5));
    } else if (AName == QLatin1String("DSP")) { // "FX"
        QFont f = P.font();
        f.setPixelSize(10);
        f.setBold(true);
        P.setFont(f);
        P.setPen(AColour ? QColor(200, 70, 40) : ink);
        P.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("FX"));
    } else {
        return false;
    }
    return true;
}

} // namespace

TImageCollection::TImageCollection(const QString& AName, const QStringList& ANames, int ASize, TStyle AStyle)
    : FName(AName), FNames(ANames), FSize(ASize), FStyle(AStyle) {}

QImage TImageCollection::Image(qint32 AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) return QImage();
    QImage img(FSize, FSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const QString& name = FNames[AIndex];
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const bool colour = FStyle == TStyle::Color;
    p.save();
    p.scale(FSize / 16.0, FSize / 16.0);
    const bool drawn = DrawPicture(p, name, colour);
    p.restore();
    if (drawn) return img;
    const qreal radius = FSize / 5.0;
    QColor ink(Qt::white);
    if (colour) {
        p.setBrush(QColor::fromHsv(int(qHash(name) % 360), 140, 200));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(1, 1, FSize - 2, FSize - 2), radius, radius);
    } else {
        ink = kFlatInk;
        const qreal w = qMax(1.0, FSize / 12.0);
        p.setPen(QPen(ink, w));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1 + w / 2, 1 + w / 2, FSize - 2 - w, FSize - 2 - w), radius, radius);
    }
    p.setPen(ink);
    QFont f = p.font();
    f.setPixelSize(qMax(6, FSize * 2 / 3));
    p.setFont(f);
    p.drawText(QRect(0, 0, FSize, FSize), Qt::AlignCenter, name.left(1).toUpper());
    return img;
}
