// The main window's splitters: each handle is painted in one colour, without bevel or
// pattern, and a move is asked first: OnCanResize gets the handle's index and the position
// the handle would take, and may refuse it. A screen reader gets each handle as a separator
// named by its accessibleName (the window names the ones it shows).
#pragma once
#include "HvAccessibleControls.h"

#include <QColor>
#include <QSplitter>
#include <QSplitterHandle>

#include <functional>

class THvSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit THvSplitter(QWidget* AParent = nullptr);
    explicit THvSplitter(Qt::Orientation AOrientation, QWidget* AParent = nullptr);

    // The handles' colour (invalid: the window colour of the palette).
    QColor Color() const { return FColor; }
    void SetColor(const QColor& AColor);
    // True when handle AIndex may move to APos (no rule: always).
    std::function<bool(int AIndex, int APos)> OnCanResize;
    bool CanResize(int AIndex, int APos) const { return !OnCanResize || OnCanResize(AIndex, APos); }

protected:
    QSplitterHandle* createHandle() override;

private:
    QColor FColor;
};

class THvSplitterHandle : public QSplitterHandle, public IHvAccessible {
    Q_OBJECT
public:
    THvSplitterHandle(Qt::Orientation AOrientation, THvSplitter* AParent);

    QString AccName() const override { return QString(); }
    QString AccValue() const override { return QString(); }
    QString AccDescription() const override { return QString(); }
    QAccessible::Role AccRole() const override { return QAccessible::Separator; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    int Pick(const QPoint& AP) const { return orientation() == Qt::Horizontal ? AP.x() : AP.y(); }
    int FOffset = -1; // where the press was, within the handle; -1 while not pressed
};
