/*
 * Paints three kinds of button and turns mouse, keyboard and screen-reader input into callbacks.
 * In THvButton those inputs meet in DoMouseDown, DoMouseUp and Click, and the order of these calls
 * decides whether a handler sees the old or the new Down. FDown, FPressed and FHover hold the look
 * between events, and paintEvent picks the picture from them. THvButton2 works in the same way
 * with colours but leaves its latched state to its owner. THvSpeedButton draws through the style
 * and takes its hint, picture and handler from a QAction.
 */
#include "HvButton.h"

#include "hv_utils_dpi.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

#include <cmath>

namespace {

// Created at first use, so a provider can be set before any button exists. While it is empty,
// UpdateState asks QCursor instead.
THvButton::TCursorProvider& CursorProvider() {
    static THvButton::TCursorProvider p;
    return p;
}

void DrawFocusRect(QWidget* AWidget, QPainter& APainter, const QRect& ARect) {
    QStyleOptionFocusRect opt;
    opt.initFrom(AWidget);
    // Set after initFrom, which fills in the widget's whole rectangle and would overwrite it.
    opt.rect = ARect;
    AWidget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &APainter, AWidget);
}

} // namespace

// ---------------------------------------------------------------------------- THvButton

THvButton::THvButton(QWidget* AParent) : QWidget(AParent) {
    hv_accessible::InstallFactory();
    // Without tracking, Qt sends moves only while a mouse button is held, and mouseMoveEvent could
    // not set the hover look.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
}

void THvButton::SetCursorProvider(TCursorProvider AProvider) {
    CursorProvider() = std::move(AProvider);
}

QSize THvButton::sizeHint() const {
    return QSize(hv_utils::ScaleDPI(40), hv_utils::ScaleDPI(40));
}

void THvButton::SetCaption(const QString& AValue) {
    FCaption = AValue;
    update();
}

void THvButton::SetDown(bool AValue) {
    if (AValue != FDown) {
        FDown = AValue;
        update();
    }
    // FDown is already stored here, so a handler that reads Down gets the new value.
    if (OnDownChange && !FLoading) OnDownChange(this);
}

// Works out hover from the cursor instead of from enter and leave events, so it also corrects
// FHover when no such event came. It repaints only on a change, which keeps frequent calls cheap.
void THvButton::UpdateState() {
    const QPoint global = CursorProvider() ? CursorProvider()() : QCursor::pos();
    const bool h = rect().contains(mapFromGlobal(global));
    if (h != FHover) {
        FHover = h;
        update();
    }
}

// FPressed is cleared before the handler runs, so a handler that opens a dialog does not leave the
// button looking held. AllowUserClick is not tested here; the input paths have to do that first.
void THvButton::Click() {
    FPressed = false;
    if (OnClick) OnClick(this);
}

bool THvButton::DoMouseDown(TMouseButton AButton, TShiftState AShift, int X, int Y) {
    if (!AllowUserClick) return false;
    // Raised before FPressed is set: a handler that asks Pressed still gets the state before this
    // press.
    if (OnMouseDown) OnMouseDown(this, AButton, AShift, X, Y);
    if (AButton == mbLeft) FPressed = true;
    update();
    return true;
}

void THvButton::DoMouseUp(TMouseButton AButton, TShiftState AShift, int X, int Y) {
    if (!AllowUserClick) return;
    if (AButton == mbLeft) {
        // Toggles before OnMouseUp, so that handler sees the new Down. SetDown is virtual, so an
        // override takes part in the toggle too.
        if (CheckButton) SetDown(!FDown);
        FPressed = false;
    }
    if (OnMouseUp) OnMouseUp(this, AButton, AShift, X, Y);
    update();
}

void THvButton::AccPress() {
    // Qt withholds input events from a disabled widget, but this is a direct call, so it has to
    // test the enabled state itself.
    if (!isEnabled() || !AllowUserClick) return;
    DoMouseDown(mbLeft, 0, 0, 0);
    DoMouseUp(mbLeft, 0, 0, 0);
    Click();
}

// QWidget's own handler is not called, because it would ignore the press and hand it on to the
// parent.
void THvButton::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    DoMouseDown(hv_controls::ButtonOf(e->button()), hv_controls::ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void THvButton::mouseReleaseEvent(QMouseEvent* e) {
    // Needed although DoMouseUp tests the same flag, because Click is called directly below and
    // does not look at it.
    if (!AllowUserClick) return;
    const QPoint p = e->position().toPoint();
    const TMouseButton b = hv_controls::ButtonOf(e->button());
    // The click comes first, while Down still has its old value.
    if (b == mbLeft && FPressed && rect().contains(p)) Click();
    // Also reached when the release is outside the button: Click was skipped then, and this call
    // clears FPressed.
    DoMouseUp(b, hv_controls::ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void THvButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!AllowUserClick) return;
    if (OnDblClick) OnDblClick(this);
    // Qt sends a double click in place of the second press. Treating it as a press as well lets
    // the release that follows raise a second OnClick.
    mousePressEvent(e);
}

void THvButton::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const bool inside = p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() <= height();
    if (inside && !FHover && !FDown) {
        FHover = true;
        repaint();
    }
    QWidget::mouseMoveEvent(e);
}

void THvButton::enterEvent(QEnterEvent*) {
    FHover = true;
    update();
}

void THvButton::leaveEvent(QEvent*) {
    FHover = false;
    update();
}

void THvButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) {
        // A held space bar repeats the key press. The repeats are swallowed, so one stroke gives
        // one OnMouseDown and the parent does not see the key.
        if (!e->isAutoRepeat()) DoMouseDown(mbLeft, 0, 0, 0);
        return;
    }
    QWidget::keyPressEvent(e);
}

void THvButton::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) {
        // Some platforms send releases for repeated keys as well; without this test a held space
        // bar would toggle a CheckButton again and again.
        if (e->isAutoRepeat() || !AllowUserClick) return;
        // Toggling first: the keyboard's click sees the new Down.
        DoMouseUp(mbLeft, 0, 0, 0);
        Click();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void THvButton::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    repaint();
}

void THvButton::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    repaint();
}

void THvButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool down = FDown || FPressed;
    const QImage* pic = nullptr;
    if (down && FHover) {
        // Falls back from the combined picture to the pressed one and then to the hover one. A
        // button with just Img_Down and Img_Over set shows Img_Down here.
        pic = !Img_DownAndOver.isNull() ? &Img_DownAndOver : !Img_Down.isNull() ? &Img_Down : &Img_Over;
    } else if (down) {
        pic = &Img_Down;
    } else if (FHover) {
        pic = &Img_Over;
    } else {
        pic = &Img_Normal;
    }
    // The other three cases have no fallback: with a null picture nothing is drawn and the widget
    // background shows.
    if (!pic->isNull()) p.drawImage(rect(), *pic);

    if (!FCaption.isEmpty()) {
        p.setFont(font());
        p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(0x80, 0x80, 0x80));
        const QFontMetrics fm(font());
        int x = width() - fm.horizontalAdvance(FCaption) - 2;
        // Top of the text, one pixel above centre: height 40 and font height 16 give 20 - 8 - 1 =
        // 11. drawText expects the baseline, so the ascent is added below.
        int y = int(std::trunc(height() / 2.0 - fm.height() / 2.0)) - 1;
        if (down && ShiftCaption) {
            ++x;
            ++y;
        }
        p.drawText(x, y + fm.ascent(), FCaption);
    } else if (!Image.isNull()) {
        // A 24 pixel glyph on a 40 by 40 button lands at x 8 and y 7, and moves to 9 and 8 while
        // down, whatever ShiftCaption says.
        int x = int(std::trunc(width() / 2.0 - Image.width() / 2.0));
        int y = int(std::trunc(height() / 2.0 - Image.height() / 2.0)) - 1;
        if (down) {
            ++x;
            ++y;
        }
        p.drawImage(x, y, Image);
    }
    if (hasFocus()) DrawFocusRect(this, p, rect());
}

QString THvButton::AccName() const {
    // A button that shows just a picture is announced by its hint.
    return FCaption.isEmpty() ? toolTip() : FCaption;
}

QAccessible::Role THvButton::AccRole() const {
    return CheckButton ? QAccessible::CheckBox : QAccessible::Button;
}

QAccessible::State THvButton::AccState() const {
    QAccessible::State s = IHvAccessible::AccState();
    if (CheckButton) {
        s.checkable = true;
        s.checked = FDown;
    }
    return s;
}

// ---------------------------------------------------------------------------- THvButton2

THvButton2::THvButton2(QWidget* AParent) : QWidget(AParent) {
    hv_accessible::InstallFactory();
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background first, so paintEvent has to cover the whole widget; its
    // fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void THvButton2::SetDown(bool AValue) {
    FDown = AValue;
    update();
}

void THvButton2::Click() {
    if (OnClick) OnClick(this);
}

void THvButton2::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // No repaint is requested, since paintEvent does not look at FPressed.
    if (e->button() == Qt::LeftButton) FPressed = true;
    if (OnMouseDown)
        OnMouseDown(this, hv_controls::ButtonOf(e->button()), hv_controls::ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void THvButton2::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Counts as a click only if the left press began here and the release is still inside. Click
    // comes before OnMouseUp.
    if (e->button() == Qt::LeftButton && FPressed) {
        FPressed = false;
        if (rect().contains(p)) Click();
    }
    if (OnMouseUp)
        OnMouseUp(this, hv_controls::ButtonOf(e->button()), hv_controls::ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void THvButton2::mouseDoubleClickEvent(QMouseEvent* e) {
    if (OnDblClick) OnDblClick(this);
    mousePressEvent(e);
}

void THvButton2::enterEvent(QEnterEvent*) {
    FHover = true;
    update();
}

void THvButton2::leaveEvent(QEvent*) {
    FHover = false;
    update();
}

void THvButton2::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        Click();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void THvButton2::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    repaint();
}

void THvButton2::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    repaint();
}

void THvButton2::paintEvent(QPaintEvent*) {
    using hv_utils::ScaleDPI;
    QPainter p(this);
    p.setFont(font());
    const TColor fill = FHover ? (FDown ? ColorHoverDown : ColorHover) : (FDown ? ColorDown : ColorNormal);
    const QColor fillColor = hv_controls::ToQColor(fill);
    p.fillRect(rect(), fillColor);
    p.setPen(hv_controls::ToQColor(FrameColor));
    p.setBrush(Qt::NoBrush);
    // A one pixel pen draws a rectangle one pixel larger than its size, so 99 is the width that
    // fills columns 0 to 99 of a 100 pixel button.
    p.drawRect(0, 0, width() - 1, height() - 1);

    const int iw = Image.isNull() ? 0 : Image.width();
    const int ih = Image.isNull() ? 0 : Image.height();
    if (!Image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(ScaleDPI(4), (height() - ScaleDPI(ih)) / 2, ScaleDPI(iw), ScaleDPI(ih)), Image);
    }
    const QFontMetrics fm(font());
    // Without an image iw is 0 and the caption starts 8 units in; a 16 pixel image moves it to 4 +
    // 20 = 24, before scaling.
    const int x = ScaleDPI(4) + ScaleDPI(iw + 4);
    const int y = (height() - fm.height()) / 2;
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(x, y + fm.ascent(), Caption);
    if (hasFocus()) DrawFocusRect(this, p, rect().adjusted(1, 1, -1, -1));
}

QString THvButton2::AccName() const {
    return Caption.isEmpty() ? toolTip() : Caption;
}

QAccessible::State THvButton2::AccState() const {
    QAccessible::State s = IHvAccessible::AccState();
    s.checkable = true;
    s.checked = FDown;
    return s;
}

// ---------------------------------------------------------------------------- THvSpeedButton

THvSpeedButton::THvSpeedButton(QWidget* AParent) : QToolButton(AParent) {
    setAutoRaise(true);
    // A toolbar button never takes the keyboard focus: the keys stay with the control the
    // operator works in (a window does not start with its focus on the first toolbar button).
    setFocusPolicy(Qt::NoFocus);
    // OnClick is looked up at the time of the click, so a handler assigned later takes effect
    // without a new connection.
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick) OnClick(this);
    });
}

void THvSpeedButton::UpdateBaseActionValues() {
    if (!BaseAction) return;
    setToolTip(BaseAction->toolTip());
    // The handler keeps its own guarded pointer: it does nothing once the action is deleted, and
    // it stays with this action if BaseAction is changed without another call.
    QPointer<QAction> action = BaseAction;
    OnClick = [action](QObject*) {
        if (action) action->trigger();
    };
    setIcon(BaseAction->icon());
}

void THvSpeedButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    if (opt.icon.isNull() && !opt.text.isEmpty()) {
        // The style's frame and margins around the caption (as in the button's own size).
        const int frame = style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, this) +
                          2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
        // Only the copy in opt is shortened; text() keeps the full caption. With width 60 and a
        // frame of 10 the caption gets 50 pixels.
        opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, std::max(0, width() - frame));
    }
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
}

void THvSpeedButton::UpdateState() {
    if (!BaseAction) return;
    if (isEnabled() != BaseAction->isEnabled()) {
        setEnabled(BaseAction->isEnabled());
        repaint();
    }
}
