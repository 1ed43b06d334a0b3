// Input controls that answer screen readers with a useful name, role, value, description,
// state and location: THvEdit, THvComboBox, THvNumberBox, THvMemo and THvTrackBar over the
// standard Qt inputs.
//
// What a caller relies on:
// - the accessible name is the current text of AssociateLabel when one is set (read at each
//   query, so a renamed label renames the control), otherwise AccessibleName, otherwise the
//   widget's accessibleName property; with none of them it is empty;
// - the value is the control's text; for THvTrackBar the position in decimal, which
//   OnGetAccessibleValue may rewrite (for example to append a unit); a THvEdit that hides its
//   text (any echo mode but Normal) never answers it: it answers what a plain QLineEdit in
//   that mode answers (one "*" per character, nothing without echo);
// - the state is Qt's for the plain control ("disabled", "focusable", "read only" and the
//   like); "focused" only while the control has the keyboard focus, so that a screen reader
//   that looks for the focused object finds the one control the keys go to;
// - the location is the global top-left of the control with its outer size;
// - everything else is what Qt answers for the plain control the class extends: the text and
//   editable-text interfaces (THvEdit, THvNumberBox, THvMemo), the value interface
//   (THvNumberBox, and every IHvAccessibleValue control: THvTrackBar, the picture slider
//   THvTrack), the actions and the children (the combo box's list and, when editable, its
//   edit field).
// The answers come from an accessibility factory installed with the first control, so they
// take precedence over Qt's own (which would put the label's buddy text after the
// accessible-name property). The interfaces implement Qt's public accessibility interfaces
// over each base class; each answer is read from the control at query time, and an
// interface whose control is gone (or being destroyed) answers empty. Main thread only.
#pragma once
#include "HvControlTypes.h"

#include <QAccessible>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QVariant>

// What a control answers through the accessibility factory.
class IHvAccessible {
public:
    virtual ~IHvAccessible() = default;
    virtual QString AccName() const = 0;
    virtual QString AccValue() const = 0;
    virtual QString AccDescription() const = 0;
    virtual QAccessible::Role AccRole() const = 0;
    // Added to the state Qt gives the plain widget (which holds "focused" while the widget
    // has the keyboard focus): check buttons add "checkable" and "checked".
    virtual QAccessible::State AccState() const { return {}; }
};

// A button a screen reader can press; the press (or toggle) does what the space bar does.
class IHvAccessibleButton {
public:
    virtual ~IHvAccessibleButton() = default;
    // A check button offers "Toggle", any other "Press".
    virtual bool AccToggles() const = 0;
    // False while the user may not click the button: no press is offered then.
    virtual bool AccPressable() const = 0;
    virtual void AccPress() = 0;
    // The button is held down.
    virtual bool AccPressed() const = 0;
};

// A control whose value a screen reader reads and sets (a slider); the value interface, and
// with it the increase and decrease actions, come from these.
class IHvAccessibleValue {
public:
    virtual ~IHvAccessibleValue() = default;
    virtual QVariant AccCurrentValue() const = 0;
    virtual QVariant AccMinimumValue() const = 0;
    virtual QVariant AccMaximumValue() const = 0;
    virtual QVariant AccStepSize() const = 0;
    // Refused (nothing changes) where the operator could not move the control either.
    virtual void AccSetValue(const QVariant& AValue) = 0;
};

namespace hv_accessible {
// Installs the factory that answers for every IHvAccessible widget (once; every control does
// it on creation).
void InstallFactory();
} // namespace hv_accessible

// The three published properties shared by the family.
class THvAccessibleProps : public IHvAccessible {
public:
    QString AccessibleName;
    QString AccessibleDescription;
    QPointer<QLabel> AssociateLabel;

    QString AccName() const override;
    QString AccDescription() const override { return AccessibleDescription; }
};

class THvEdit : public QLineEdit, public THvAccessibleProps {
    Q_OBJECT
public:
    explicit THvEdit(QWidget* AParent = nullptr);
    // The text, or what hides it in the echo mode.
    QString AccValue() const override;
    // Where the caret is drawn, in the control's coordinates.
    QRect CaretRect() const;
    QAccessible::Role AccRole() const override { return QAccessible::EditableText; }
};

class THvComboBox : public QComboBox, public THvAccessibleProps {
    Q_OBJECT
public:
    explicit THvComboBox(QWidget* AParent = nullptr);
    QString AccValue() const override { return currentText(); }
    QAccessible::Role AccRole() const override { return QAccessible::ComboBox; }
};

class THvNumberBox : public QDoubleSpinBox, public THvAccessibleProps {
    Q_OBJECT
public:
    explicit THvNumberBox(QWidget* AParent = nullptr);
    // The formatted number as shown.
    QString AccValue() const override { return text(); }
    // The edit field inside the box (its text is what a screen reader reads and edits).
    QLineEdit* Editor() const { return lineEdit(); }
    QAccessible::Role AccRole() const override { return QAccessible::EditableText; }
};

class THvMemo : public QPlainTextEdit, public THvAccessibleProps {
    Q_OBJECT
public:
    explicit THvMemo(QWidget* AParent = nullptr);
    QString AccValue() const override { return toPlainText(); }
    QAccessible::Role AccRole() const override { return QAccessible::EditableText; }
};

// Horizontal track bar, range 0..10 and position 0 when new. OnChange is raised on every
// change of the position (also when a new range moves it).
class THvTrackBar : public QSlider, public THvAccessibleProps, public IHvAccessibleValue {
    Q_OBJECT
public:
    using THvTrackBarSLiderGetValue = std::function<void(QObject* ASender, QString& AValue)>;

    explicit THvTrackBar(QWidget* AParent = nullptr);

    int Position() const { return value(); }
    void SetPosition(int AValue) { setValue(AValue); }
    int Min() const { return minimum(); }
    void SetMin(int AValue) { setMinimum(AValue); }
    int Max() const { return maximum(); }
    void SetMax(int AValue) { setMaximum(AValue); }

    TNotifyEvent OnChange;
    THvTrackBarSLiderGetValue OnGetAccessibleValue;

    QString AccValue() const override;
    QAccessible::Role AccRole() const override { return QAccessible::Slider; }
    // The value a screen reader reads and sets: the position, its range and step (TLBar
    // answers its Value in display units).
    QVariant AccCurrentValue() const override { return value(); }
    QVariant AccMinimumValue() const override { return minimum(); }
    QVariant AccMaximumValue() const override { return maximum(); }
    QVariant AccStepSize() const override { return singleStep(); }
    void AccSetValue(const QVariant& AValue) override { setValue(AValue.toInt()); }

protected:
    // The slider's change notification: raises OnChange.
    virtual void Changed();
};
