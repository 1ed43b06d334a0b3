// THvPanel: a panel with a one-pixel frame, closed (FrameTop) or open at the top, or
// painted entirely by its owner (OnPaint replaces all painting, caption included; the handler
// draws on Canvas()). OnClick is raised by a left click on the panel.
// THvSeparator: one vertical line in Color between tool-bar buttons.
#pragma once
#include "HvControlTypes.h"

#include <QWidget>

class QPainter;

class THvPanel : public QWidget {
    Q_OBJECT
public:
    explicit THvPanel(QWidget* AParent = nullptr);

    TColor FrameColor() const { return FFrameColor; }
    // Stores and repaints at once.
    void SetFrameColor(TColor AValue);
    bool FrameTop = true;
    TColor Color = clBtnFace;
    QString Caption;

    TNotifyEvent OnPaint;
    TNotifyEvent OnClick;
    // The painter of the paint in progress (for OnPaint handlers); null outside painting.
    QPainter* Canvas() const { return FCanvas; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    TColor FFrameColor = clBlack;
    QPainter* FCanvas = nullptr;
};

class THvSeparator : public QWidget {
    Q_OBJECT
public:
    explicit THvSeparator(QWidget* AParent = nullptr);
    TColor Color = clBtnShadow;

protected:
    void paintEvent(QPaintEvent*) override;
};
