/*
 * Draws splitter handles as flat bars and lets the user drag them subject to a rule. A left press
 * stores where in the handle the mouse grabbed it, each move turns the mouse into a handle
 * position that CanResize may refuse, and the left release ends the drag.
 */
#include "plmain_splitter.h"

#include <QMouseEvent>
#include <QPainter>

THvSplitter::THvSplitter(QWidget* AParent) : QSplitter(AParent) {}

THvSplitter::THvSplitter(Qt::Orientation AOrientation, QWidget* AParent) : QSplitter(AOrientation, AParent) {}

void THvSplitter::SetColor(const QColor& AColor) {
    FColor = AColor;
    for (int i = 0; i < count(); ++i)
        if (QSplitterHandle* h = handle(i)) h->update();
}

QSplitterHandle* THvSplitter::createHandle() { return new THvSplitterHandle(orientation(), this); }

THvSplitterHandle::THvSplitterHandle(Qt::Orientation AOrientation, THvSplitter* AParent) : QSplitterHandle(AOrientation, AParent) {
    hv_accessible::InstallFactory();
}

void THvSplitterHandle::paintEvent(QPaintEvent*) {
    const auto* s = static_cast<const THvSplitter*>(splitter());
    QPainter p(this);
    p.fillRect(rect(), s->Color().isValid() ? s->Color() : palette().color(QPalette::Window));
}

void THvSplitterHandle::mousePressEvent(QMouseEvent* AEvent) {
    if (AEvent->button() == Qt::LeftButton) FOffset = Pick(AEvent->position().toPoint());
    AEvent->accept();
}

void THvSplitterHandle::mouseMoveEvent(QMouseEvent* AEvent) {
    if (FOffset < 0 || !(AEvent->buttons() & Qt::LeftButton)) return;
    // Measured in the splitter, since the handle itself moves during the drag. A mouse at 205 with
    // a grab offset of 3 gives 202, which is limited to the legal range before the rule sees it.
    const int pos = closestLegalPosition(Pick(parentWidget()->mapFromGlobal(AEvent->globalPosition().toPoint())) - FOffset);
    auto* s = static_cast<THvSplitter*>(splitter());
    if (s->CanResize(s->indexOf(this), pos)) moveSplitter(pos);
}

void THvSplitterHandle::mouseReleaseEvent(QMouseEvent* AEvent) {
    if (AEvent->button() == Qt::LeftButton) FOffset = -1;
    AEvent->accept();
}
