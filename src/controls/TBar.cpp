/*
 * Passes a slider's mouse input on to callbacks and, in the derived bar, keeps a float value, an
 * integer slider position and two sibling labels in step. The setters turn floats into positions
 * through FMultiplier; a change of position comes back through Changed to UpdateValueLabel, which
 * derives FValue from the position again and rewrites the text. Both labels are positioned by
 * PlaceLabels alone. FMultiplier is 0 until SetPrec runs, so SetPrec converts the stored limits
 * once more.
 */
#include "TBar.h"

#include <QEvent>
#include <QMouseEvent>

#include <cmath>

// ---------------------------------------------------------------------------- TTBar

TTBar::TTBar(QWidget* AParent) : THvTrackBar(AParent) {
    // Without tracking, Qt sends move events only while a button is held, and OnMouseMove would
    // stay silent on a plain hover.
    setMouseTracking(true);
}

namespace {
// The client coordinates as a window message carries them: signed 16 bits.
int Coord16(qreal v) {
    // The fraction is cut toward zero and the low 16 bits are read as signed: -3.7 gives -3, and
    // 40000 gives 40000 - 65536 = -25536.
    return qint16(quint16(int(v)));
}
} // namespace

void TTBar::mousePressEvent(QMouseEvent* e) {
    THvTrackBar::mousePressEvent(e);
    const int x = Coord16(e->position().x()), y = Coord16(e->position().y());
    if (e->button() == Qt::LeftButton && OnMouseDown) OnMouseDown(this, mbLeft, 0, x, y);
    if (e->button() == Qt::RightButton && OnMouseRight) OnMouseRight(this);
}

void TTBar::mouseReleaseEvent(QMouseEvent* e) {
    THvTrackBar::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && OnMouseUp)
        OnMouseUp(this, mbLeft, 0, Coord16(e->position().x()), Coord16(e->position().y()));
}

void TTBar::mouseMoveEvent(QMouseEvent* e) {
    THvTrackBar::mouseMoveEvent(e);
    if (OnMouseMove) OnMouseMove(this, 0, Coord16(e->position().x()), Coord16(e->position().y()));
}

// ---------------------------------------------------------------------------- TLBar

TLBar::TLBar(QWidget* AParent) : TTBar(AParent) {
    setTickPosition(QSlider::NoTicks);
    // The labels start without a parent because the bar may not have one yet; the ParentChange
    // branch of event() adopts them later.
    FCaptionLabel = new QLabel(QStringLiteral("Caption"));
    FCaptionLabel->setObjectName(QStringLiteral("CaptionLabel"));
    FCaptionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FValueLabel = new QLabel;
    FValueLabel->setObjectName(QStringLiteral("ValueLabel"));
    AccessibleName = FCaptionLabel->text();
    if (parentWidget()) {
        FCaptionLabel->setParent(parentWidget());
        FValueLabel->setParent(parentWidget());
        FCaptionLabel->setVisible(true);
        FValueLabel->setVisible(true);
    }
    UpdateValueLabel();
    PlaceLabels();
}

// If the common parent destroyed a label first, its QPointer reads null and the delete does
// nothing.
TLBar::~TLBar() {
    // The labels are siblings: they go with the bar.
    delete FCaptionLabel.data();
    delete FValueLabel.data();
}

QString TLBar::Caption() const {
    return FCaptionLabel ? FCaptionLabel->text() : QString();
}

void TLBar::SetCaption(const QString& AValue) {
    if (FCaptionLabel) {
        FCaptionLabel->setText(AValue);
        FCaptionLabel->adjustSize();
    }
    AccessibleName = AValue;
    PlaceLabels();
}

void TLBar::SetLabelSpacing(int AValue) {
    FLabelSpacing = AValue;
    PlaceLabels();
}

void TLBar::SetValue(float AValue) {
    float v = AValue;
    // NaN compares false with everything, so it needs a test of its own; it too ends at the
    // minimum.
    if (FMinValue > v || std::isnan(v)) v = FMinValue;
    // Stored before the position moves, because a resulting Changed overwrites it: with a
    // multiplier of 10, 2.34 goes to position 23 and reads back as 2.3.
    FValue = v;
    SetPosition(hv_controls::SafeRound(double(v) * FMultiplier));
    if (OnValueChange) OnValueChange(this);
}

void TLBar::SetMinValue(float AValue) {
    FMinValue = AValue;
    SetMin(hv_controls::SafeRound(double(FMinValue) * FMultiplier));
}

void TLBar::SetMaxValue(float AValue) {
    FMaxValue = AValue;
    SetMax(hv_controls::SafeRound(double(FMaxValue) * FMultiplier));
}

void TLBar::SetPrec(int AValue) {
    FPrec = AValue;
    // Must precede the two conversions below: Prec 1 gives 10, which turns a maximum of 12.5 into
    // position 125.
    FMultiplier = hv_controls::SafeRound(double(std::pow(10.0f, float(AValue))));
    SetMax(hv_controls::SafeRound(double(FMaxValue) * FMultiplier));
    SetMin(hv_controls::SafeRound(double(FMinValue) * FMultiplier));
}

void TLBar::Set_unit(const QString& AValue) {
    F_unit = AValue;
}

void TLBar::SetShowSign(bool AValue) {
    FShowSign = AValue;
}

void TLBar::Loaded() {
    UpdateValueLabel();
    PlaceLabels();
}

void TLBar::UpdateValueLabel() {
    FValue = FMultiplier == 0 ? float(Max()) : float(Position()) / float(FMultiplier);
    // qBound keeps a negative or huge Prec away from the formatting; the blank stays even when the
    // unit is empty.
    QString text = QString::number(double(FValue), 'f', qBound(0, FPrec, 99)) + QLatin1Char(' ') + F_unit;
    if (FShowSign && FValue >= 0) text.prepend(QLatin1Char('+'));
    if (FValueLabel) {
        FValueLabel->setText(text);
        FValueLabel->adjustSize();
    }
    if (OnValueChange) OnValueChange(this);
}

QString TLBar::AccValue() const {
    if (OnGetAccessibleValue || !FValueLabel) return TTBar::AccValue();
    return FValueLabel->text();
}

void TLBar::Changed() {
    // Runs before the base class, so whatever that does about the change finds FValue and the
    // label current.
    UpdateValueLabel();
    TTBar::Changed();
}

void TLBar::PlaceLabels() {
    if (!FCaptionLabel || !FValueLabel) return;
    FCaptionLabel->adjustSize();
    FValueLabel->adjustSize();
    // The caption's height centres both labels, raised by 2 pixels: a bar 30 high and a caption 16
    // high give 15 - 8 - 2 = 5.
    const int dy = height() / 2 - FCaptionLabel->height() / 2 - 2;
    FCaptionLabel->move(x() - FCaptionLabel->width() - FLabelSpacing, y() + dy);
    FValueLabel->move(x() + width() + FLabelSpacing, y() + dy);
}

bool TLBar::event(QEvent* e) {
    const bool r = TTBar::event(e);
    switch (e->type()) {
    case QEvent::ParentChange:
        if (FCaptionLabel && FValueLabel) {
            FCaptionLabel->setParent(parentWidget());
            FValueLabel->setParent(parentWidget());
            // QWidget::setParent hides the widget, so the labels must be shown again; without a
            // parent they stay hidden rather than open as windows.
            if (parentWidget()) {
                FCaptionLabel->setVisible(true);
                FValueLabel->setVisible(true);
            }
            PlaceLabels();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        PlaceLabels();
        break;
    default:
        break;
    }
    return r;
}
