/*
 * Draws a framed box with a centred caption and a focus rectangle, and turns a left press and
 * release inside it into OnClick. The setters and focus handlers only store state and ask for a
 * repaint; paintEvent reads it all afresh. FPressed links the two mouse handlers.
 */
#include "HvHotKey.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

THvHotKey::THvHotKey(QWidget* AParent) : QWidget(AParent) {
    setFocusPolicy(Qt::StrongFocus);
}

void THvHotKey::SetBorderColor(TColor AValue) {
    FBorderColor = AValue;
    update();
}

void THvHotKey::SetCaption(const QString& AValue) {
    if (AValue == FCaption) return;
    FCaption = AValue;
    // The shown key text is the box's window text, which screen readers read as its name.
    setAccessibleName(AValue);
    update();
}

void THvHotKey::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), hv_controls::ToQColor(Color));
    p.setPen(hv_controls::ToQColor(FBorderColor));
    p.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one pixel more than the given size, hence the - 1.
    p.drawRect(0, 0, width() - 1, height() - 1);
    if (!FCaption.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(font());
        const int x = (width() - fm.horizontalAdvance(FCaption)) / 2;
        const int y = (height() - fm.height()) / 2;
        // drawText takes the baseline, so the ascent is added to the top of the text.
        p.drawText(x, y + fm.ascent(), FCaption);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void THvHotKey::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) FPressed = true;
    QWidget::mousePressEvent(e);
}

void THvHotKey::mouseReleaseEvent(QMouseEvent* e) {
    // The press must have begun here, and releasing outside the box cancels the click.
    const bool click = e->button() == Qt::LeftButton && FPressed && rect().contains(e->position().toPoint());
    FPressed = false;
    if (click && OnClick) OnClick(this);
}

void THvHotKey::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void THvHotKey::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}
