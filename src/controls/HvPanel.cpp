/*
 * Draws a framed panel and a thin separator line, and turns a left button release into a click.
 * Painting goes either wholly to the owner's handler or through fill, caption and frame in that
 * order, so the frame stays on top.
 */
#include "HvPanel.h"

#include "hv_utils_dpi.h"

#include <QMouseEvent>
#include <QPainter>

THvPanel::THvPanel(QWidget* AParent) : QWidget(AParent) {}

void THvPanel::SetFrameColor(TColor AValue) {
    FFrameColor = AValue;
    repaint();
}

void THvPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (OnPaint) {
        FCanvas = &p;
        OnPaint(this);
        FCanvas = nullptr;
        return;
    }
    p.fillRect(rect(), hv_controls::ToQColor(Color));
    if (!Caption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, Caption);
    }
    p.setPen(hv_controls::ToQColor(FFrameColor));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline ends at its width and height, so a 100 by 40 panel uses 99 and 39 to
    // keep the right and bottom edges inside.
    const int r = width() - 1, b = height() - 1;
    if (FrameTop) {
        p.drawRect(0, 0, r, b);
    } else {
        // Left side, bottom and right side; the top row stays open.
        p.drawLine(0, 1, 0, b - 1);
        p.drawLine(0, b, r - 1, b);
        p.drawLine(r, b, r, 2);
    }
}

void THvPanel::mouseReleaseEvent(QMouseEvent* e) {
    // Qt sends the release to the widget that took the press, so the position check drops a press
    // dragged off the panel.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) OnClick(this);
}

THvSeparator::THvSeparator(QWidget* AParent) : QWidget(AParent) {
    setFixedWidth(hv_utils::ScaleDPI(2));
}

void THvSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(hv_controls::ToQColor(Color));
    p.drawLine(0, 0, 0, height());
}
