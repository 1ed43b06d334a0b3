// The picture slider of the volume controls: Position 0..999, a track picture (Img_Back)
// and a knob picture (Img_Slider).
// What a caller relies on:
// - SetPosition clamps to 0..999 and raises OnPosChange on every accepted change (also when
//   the clamped value equals the old one); the same value again does nothing.
// - A press or a drag moves the knob to trunc((X - w div 2) / (Width - w) x 1000), w being
//   the knob picture's width; with LockPos set clicks and drags move nothing, but the mouse
//   events are still raised. A control exactly as wide as the knob moves nothing.
// - Without both pictures the control paints solid blue.
// - LoadDefaultImages loads the built-in "volume_back" (155 x 9) and "volume_slider"
//   (21 x 22) pictures.
// - A screen reader gets a slider named by the widget's accessibleName whose value is the
//   position (0..999, steps of 10 for its increase and decrease); it sets the position as a
//   drag would, and not at all while LockPos is set or the control is disabled.
#pragma once
#include "HvAccessibleControls.h"
#include "HvControlTypes.h"

#include <QImage>
#include <QWidget>

class THvTrack : public QWidget, public IHvAccessible, public IHvAccessibleValue {
    Q_OBJECT
public:
    explicit THvTrack(QWidget* AParent = nullptr);

    int Position() const { return FPosition; }
    void SetPosition(int AValue);
    QImage Img_Back;
    QImage Img_Slider;
    int BgSideMargin = 5;
    TColor Color = clBtnFace;
    bool LockPos = false;

    TNotifyEvent OnPosChange;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    void LoadDefaultImages();
    bool Dragging() const { return FDragging; }

    QString AccName() const override { return QString(); }
    QString AccValue() const override { return QString::number(FPosition); }
    QString AccDescription() const override { return QString(); }
    QAccessible::Role AccRole() const override { return QAccessible::Slider; }
    QVariant AccCurrentValue() const override { return FPosition; }
    QVariant AccMinimumValue() const override { return 0; }
    QVariant AccMaximumValue() const override { return 999; }
    QVariant AccStepSize() const override { return 10; }
    void AccSetValue(const QVariant& AValue) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void MoveTo(int X);

    int FPosition = 0;
    bool FDragging = false;
};
