// The picture buttons of the main window and the auxiliary player.
//
// THvButton: transport buttons with a pressed, hover and latched (Down) look.
// - A mouse click raises OnMouseDown, then on release OnClick (Down still old), OnDownChange
//   (CheckButton toggled), OnMouseUp. The space bar raises OnMouseDown, OnDownChange,
//   OnMouseUp and then OnClick (Down already new).
// - With AllowUserClick False the mouse and the space bar do nothing at all: no events, no
//   pressed look, no toggle and no OnClick (the owner clears it while the user may not change
//   playback). A programmatic Click still raises OnClick.
// - SetDown raises OnDownChange on every call, also with the current value (which repaints
//   nothing); not while loading (between BeginLoad and Loaded).
// - A Down button ignores hover from mouse moves but takes it from the mouse entering and
//   from UpdateState, which the owner calls when the application becomes idle.
// - Pictures are stretched over the whole button; a caption is drawn right-aligned, and a
//   button with a caption never draws its glyph (Image).
// - A screen reader gets Qt's answers for a QPushButton (a CheckButton: a QCheckBox) with the
//   name, role, value and checked state above; its Press (Toggle) does what the space bar
//   does and is not offered while the button is disabled or AllowUserClick is False.
// THvButton2: a flat coloured toggle with a small picture and a caption (the microphone
//   button); it never changes Down itself. A screen reader's Toggle raises OnClick.
// THvSpeedButton: a tool-bar button that mirrors a QAction (BaseAction).
#pragma once
#include "HvAccessibleControls.h"
#include "HvControlTypes.h"

#include <QAction>
#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class THvButton : public QWidget, public IHvAccessible, public IHvAccessibleButton {
    Q_OBJECT
public:
    explicit THvButton(QWidget* AParent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    bool CheckButton = false;
    bool Down() const { return FDown; }
    virtual void SetDown(bool AValue);
    bool ShiftCaption = true;
    bool AllowUserClick = true;
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& AValue) { setToolTip(AValue); }

    // The pictures are copied into the button.
    QImage Img_Normal, Img_Over, Img_Down, Img_DownAndOver;
    // Glyph centred on the button, drawn with its transparency when there is no caption.
    QImage Image;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnDownChange;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // Hover from the cursor position (through the cursor provider).
    void UpdateState();
    // Clears the pressed look and raises OnClick.
    void Click();

    // Form loading: SetDown raises no OnDownChange in between.
    void BeginLoad() { FLoading = true; }
    void Loaded() { FLoading = false; }

    // Where the cursor is, in global coordinates (QCursor::pos unless replaced; tests inject).
    using TCursorProvider = std::function<QPoint()>;
    static void SetCursorProvider(TCursorProvider AProvider);

    bool Hovered() const { return FHover; }
    bool Pressed() const { return FPressed; }

    QString AccName() const override;
    QString AccValue() const override { return QString(); }
    QString AccDescription() const override { return QString(); }
    QAccessible::Role AccRole() const override;
    QAccessible::State AccState() const override;
    // A screen reader's press: what the space bar does (Toggle for a CheckButton).
    bool AccToggles() const override { return CheckButton; }
    bool AccPressable() const override { return AllowUserClick; }
    void AccPress() override;
    bool AccPressed() const override { return FPressed; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    bool DoMouseDown(TMouseButton AButton, TShiftState AShift, int X, int Y);
    void DoMouseUp(TMouseButton AButton, TShiftState AShift, int X, int Y);

    QString FCaption;
    bool FDown = false;
    bool FPressed = false;
    bool FHover = false;
    bool FLoading = false;
};

class THvButton2 : public QWidget, public IHvAccessible, public IHvAccessibleButton {
    Q_OBJECT
public:
    explicit THvButton2(QWidget* AParent = nullptr);

    bool Down() const { return FDown; }
    void SetDown(bool AValue);
    // Stored only; shown at the next repaint.
    TColor ColorNormal = 0, ColorHover = 0, ColorDown = 0, ColorHoverDown = 0, FrameColor = 0;
    QImage Image;
    QString Caption;
    QString Hint() const { return toolTip(); }
    void SetHint(const QString& AValue) { setToolTip(AValue); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    void Click();
    bool Hovered() const { return FHover; }

    QString AccName() const override;
    QString AccValue() const override { return QString(); }
    QString AccDescription() const override { return QString(); }
    QAccessible::Role AccRole() const override { return QAccessible::CheckBox; }
    QAccessible::State AccState() const override;
    // A screen reader's toggle: a click (the owner decides Down).
    bool AccToggles() const override { return true; }
    bool AccPressable() const override { return true; }
    void AccPress() override { Click(); }
    bool AccPressed() const override { return FPressed; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    bool FDown = false;
    bool FHover = false;
    bool FPressed = false;
};

class THvSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit THvSpeedButton(QWidget* AParent = nullptr);

    // An action of the same form; not owned.
    QPointer<QAction> BaseAction;
    TNotifyEvent OnClick;

    // Copies the action's hint, its handler (as OnClick) and its picture onto the button.
    void UpdateBaseActionValues();
    // Follows the action's Enabled, repainting at once when it changed.
    void UpdateState();

protected:
    // A caption without picture that is wider than the button ends in "…" instead of being
    // cut at both sides.
    void paintEvent(QPaintEvent*) override;
};
