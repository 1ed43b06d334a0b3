// The two row icon sets of the playlist frames, drawn at the size asked for so that they stay
// sharp at every icon scale and resolution: set 1 in colour, set 0 in outline. Both hold, in
// order: track, track_played, scheduled, scheduled_played, prelisten, delete, play, add_stop,
// comment, clock.
#include "fr_playlist_icons.h"

#include "fr_playlist.h"

#include <QPainter>
#include <QPainterPath>

namespace fr_playlist {

namespace {

// A note: a head at the lower left and a stem with a flag, in a 16-unit box.
void Note(QPainter& P, const QColor& AColor, bool AFilled) {
    P.setPen(QPen(AColor, 1.4));
    P.setBrush(AFilled ? QBrush(AColor) : Qt::NoBrush);
    P.drawEllipse(QRectF(3.0, 10.0, 5.0, 4.0));
    P.drawLine(QPointF(7.8, 12.0), QPointF(7.8, 2.5));
    P.drawLine(QPointF(7.8, 2.5), QPointF(12.5, 5.0));
}

// The tick spans x 9.5 to 15 and y 8.5 to 13.8, clear of the note's head, stem and flag and below
// the badge, so one icon can carry all three.
void Check(QPainter& P, const QColor& AColor) {
    P.setPen(QPen(AColor, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(9.5, 11.5);
    path.lineTo(11.5, 13.8);
    path.lineTo(15.0, 8.5);
    P.drawPath(path);
}

// The disc reaches from (10.5, 0.8) to (15.3, 5.6) and so lies over the tip of the note's flag at
// (12.5, 5). It has to be drawn after the note, or the flag would show on top of a filled badge.
void Badge(QPainter& P, const QColor& AColor, bool AFilled) {
    P.setPen(QPen(AColor, 1.2));
    P.setBrush(AFilled ? QBrush(AColor) : Qt::NoBrush);
    P.drawEllipse(QRectF(10.5, 0.8, 4.8, 4.8));
}

} // namespace

// All shapes are given in a 16-unit box and the painter's scale turns them into pixels: at ASize
// 32 the factor is 2, so a 1.4 pen becomes 2.8 pixels wide. Sizes below 4 are raised to 4. The
// pixmap is filled with transparency first because a new QPixmap has undefined content.
QPixmap DrawRowIcon(int ASet, int AIcon, int ASize) {
    ASize = std::max(ASize, 4);
    QPixmap pix(ASize, ASize);
    pix.fill(Qt::transparent);
    QPainter P(&pix);
    P.setRenderHint(QPainter::Antialiasing);
    P.scale(ASize / 16.0, ASize / 16.0);
    // Any set number other than 1 gives the outline look.
    const bool colour = ASet == 1;
    const QColor ink = colour ? QColor(0x2F, 0x5F, 0xA8) : QColor(0x40, 0x40, 0x40);
    const QColor faded = colour ? QColor(0x9A, 0xA8, 0xBC) : QColor(0xA0, 0xA0, 0xA0);
    const QColor sched = colour ? QColor(0xE0, 0x7A, 0x10) : QColor(0x40, 0x40, 0x40);
    const QColor red = colour ? QColor(0xD0, 0x2A, 0x2A) : QColor(0x50, 0x50, 0x50);
    const QColor green = colour ? QColor(0x2A, 0x9A, 0x3A) : QColor(0x40, 0x40, 0x40);
    switch (AIcon) {
    case TPlaylistFr::icoTrack:
        Note(P, ink, colour);
        break;
    case TPlaylistFr::icoTrackPlayed:
        Note(P, faded, colour);
        Check(P, colour ? green : ink);
        break;
    case TPlaylistFr::icoScheduled:
        Note(P, ink, colour);
        Badge(P, sched, true);
        break;
    case TPlaylistFr::icoScheduledPlayed:
        Note(P, faded, colour);
        // In the outline set the badge is hollow here but filled for a track still to be played,
        // so the two differ by more than the tick.
        Badge(P, sched, colour);
        Check(P, colour ? green : ink);
        break;
    case TPlaylistFr::icoPrelisten:
        P.setPen(QPen(ink, 1.6));
        P.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half circle. It
        // ends at y 8, where the two ear pads begin.
        P.drawArc(QRectF(2.5, 2.5, 11.0, 11.0), 0, 180 * 16);
        P.setBrush(colour ? QBrush(ink) : Qt::NoBrush);
        P.drawRoundedRect(QRectF(2.0, 8.0, 3.2, 5.5), 1.0, 1.0);
        P.drawRoundedRect(QRectF(10.8, 8.0, 3.2, 5.5), 1.0, 1.0);
        break;
    case TPlaylistFr::icoDelete:
        P.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(QPointF(4.0, 4.0), QPointF(12.0, 12.0));
        P.drawLine(QPointF(12.0, 4.0), QPointF(4.0, 12.0));
        break;
    case TPlaylistFr::icoPlay: {
        QPainterPath tri;
        tri.moveTo(4.5, 2.5);
        tri.lineTo(13.0, 8.0);
        tri.lineTo(4.5, 13.5);
        tri.closeSubpath();
        P.setPen(QPen(green, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        P.setBrush(colour ? QBrush(green) : Qt::NoBrush);
        P.drawPath(tri);
        break;
    }
    case TPlaylistFr::icoAddStop:
        P.setPen(QPen(red, 1.3));
        P.setBrush(colour ? QBrush(red) : Qt::NoBrush);
        P.drawRect(QRectF(2.0, 4.0, 8.0, 8.0));
        P.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(QPointF(12.5, 9.5), QPointF(12.5, 15.0));
        P.drawLine(QPointF(9.8, 12.2), QPointF(15.2, 12.2));
        break;
    case TPlaylistFr::icoComment: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1.5, 2.0, 13.0, 9.0), 2.0, 2.0);
        bubble.moveTo(4.0, 11.0);
        bubble.lineTo(4.0, 14.5);
        bubble.lineTo(7.5, 11.0);
        P.setPen(QPen(ink, 1.2));
        P.setBrush(colour ? QBrush(QColor(0xF4, 0xE4, 0x9A)) : Qt::NoBrush);
        // The tail starts on the bubble's lower edge at y 11. Merging both shapes into one outline
        // keeps that edge from being stroked across the tail's opening.
        P.drawPath(bubble.simplified());
        P.drawLine(QPointF(4.0, 5.5), QPointF(12.0, 5.5));
        P.drawLine(QPointF(4.0, 8.0), QPointF(10.0, 8.0));
        break;
    }
    case TPlaylistFr::icoClock:
        P.setPen(QPen(ink, 1.3));
        P.setBrush(colour ? QBrush(QColor(0xFF, 0xFF, 0xFF)) : Qt::NoBrush);
        P.drawEllipse(QRectF(1.5, 1.5, 13.0, 13.0));
        P.setPen(QPen(colour ? red : ink, 1.4, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(QPointF(8.0, 8.0), QPointF(8.0, 4.0));
        P.drawLine(QPointF(8.0, 8.0), QPointF(11.0, 9.5));
        break;
    // An unknown icon number yields a fully transparent pixmap of the requested size.
    default:
        break;
    }
    return pix;
}

} // namespace fr_playlist
