/*
 * Draws a slider from two pictures and turns mouse and accessibility input into a position.
 * Presses and drags go through MoveTo, which converts a pixel to a value, and a screen reader
 * enters through AccSetValue. Both end in SetPosition, the one place that clamps, notifies and
 * repaints. LockPos is tested in those two entry points and not in SetPosition, so code can still
 * move a locked slider.
 */
#include "HvTrack.h"

#include "hv_utils_dpi.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Registers the resources explicitly, as Qt requires when they are linked from a static library.
// The macro can't be used inside a namespace, so this stays a global function.
static void InitControlsResources() {
    Q_INIT_RESOURCE(controls);
}

THvTrack::THvTrack(QWidget* AParent) : QWidget(AParent) {
    hv_accessible::InstallFactory();
    resize(hv_utils::ScaleDPI(100), hv_utils::ScaleDPI(16));
}

void THvTrack::SetPosition(int AValue) {
    // Compares the value before clamping: at 999, a call with 1200 passes this test, is clamped to
    // 999 and still notifies.
    if (AValue == FPosition) return;
    FPosition = qBound(0, AValue, 999);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent e(this, FPosition);
        QAccessible::updateAccessibility(&e);
    }
    if (OnPosChange) OnPosChange(this);
    update();
}

void THvTrack::AccSetValue(const QVariant& AValue) {
    bool ok = false;
    const double v = AValue.toDouble(&ok);
    if (!ok || LockPos || !isEnabled()) return;
    // Clamped while still a double, so a huge value such as 1e12 becomes 999 before the conversion
    // to int.
    SetPosition(int(std::lround(std::clamp(v, 0.0, 999.0))));
}

void THvTrack::LoadDefaultImages() {
    InitControlsResources();
    Img_Back = QImage(QStringLiteral(":/controls/volume_back.png"));
    Img_Slider = QImage(QStringLiteral(":/controls/volume_slider.png"));
    update();
}

void THvTrack::MoveTo(int X) {
    if (LockPos) return;
    const int w = Img_Slider.isNull() ? 0 : Img_Slider.width();
    const int span = width() - w;
    if (span == 0) return;
    // With a width of 100 and a 21-pixel knob, X = 50 gives (50 - 10) / 79 x 1000 = 506. X = 100
    // gives 1139, which SetPosition cuts to 999.
    SetPosition(hv_controls::SafeTrunc(double(X - w / 2) / double(span) * 1000.0));
}

void THvTrack::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(this, hv_controls::ButtonOf(e->button()), hv_controls::ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    // The handler above runs first, so it still sees the old position and can set LockPos to stop
    // this move.
    FDragging = true;
    MoveTo(p.x());
}

void THvTrack::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (OnMouseMove) OnMouseMove(this, hv_controls::ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    if (FDragging) MoveTo(p.x());
}

void THvTrack::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (OnMouseUp)
        OnMouseUp(this, hv_controls::ButtonOf(e->button()), hv_controls::ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    FDragging = false;
}

void THvTrack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (Img_Back.isNull() || Img_Slider.isNull()) {
        p.fillRect(rect(), hv_controls::RawToQColor(clBlue));
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), hv_controls::ToQColor(Color));
    const int h = height();
    // The track fills the band from 25 to 74 percent of the height: 4 to 12 for a height of 16.
    const int top = hv_controls::SafeRound(h * 25 / 100.0);
    const int bottom = hv_controls::SafeRound(h * 74 / 100.0);
    const QRect track(BgSideMargin, top, width() - 2 * BgSideMargin, bottom - top);
    if (track.width() > 0 && track.height() > 0) p.drawImage(track, Img_Back);
    const int s = h - 2;
    // The knob is a square two pixels lower than the control. At 100 x 16 it is 14 wide, and
    // position 500 puts it at 86 x 0.5 = 43.
    const int x = hv_controls::SafeRound(double(width() - s) * FPosition / 1000.0);
    if (s > 0) p.drawImage(QRect(x, 1, s, s), Img_Slider);
}
