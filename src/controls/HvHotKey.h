// A focusable framed box that shows a key combination (its Caption) as centred text. It does
// not read the keyboard itself: the owning dialog turns keys into text. It repaints when its
// text changes and when it gains or loses the focus. The caption is also its accessible name.
#pragma once
#include "HvControlTypes.h"

#include <QWidget>

class THvHotKey : public QWidget {
    Q_OBJECT
public:
    explicit THvHotKey(QWidget* AParent = nullptr);

    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor AValue);
    TColor Color = clWindow;
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    TColor FBorderColor = clBlack;
    QString FCaption;
    bool FPressed = false;
};
