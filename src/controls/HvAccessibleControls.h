// Input controls that answer screen readers with a useful name, role, value, description,
// state and location: THvEdit, THvComboBox, THvNumberBox, THvMemo and THvTrackBar over the
// standard Qt inputs.
//
// What a caller relies on:
// - the accessible name is the current text of AssociateLabel when one is set (read at each
//   query, so a renamed label renames the control), otherwise AccessibleName; with neither
//   it is empty;
// - the value is the control's text; for THvTrackBar the position in decimal, which
//   OnGetAccessibleValue may rewrite (for example to append a unit);
// - the state is "focused" always, whether or not the control has the focus;
// - the location is the global top-left of the control with its outer size.
// The answers come from an accessibility factory installed with the first control, so they
// take precedence over Qt's own (which would put the label's buddy text after the
// accessible-name property). Main thread only.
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

// What a control answers through the accessibility factory.
class IHvAccessible {
public:
    virtual ~IHvAccessible() = default;
    virtual QString AccName() const = 0;
    virtual QString AccValue() const = 0;
    virtual QString AccDescription() const = 0;
    virtual QAccessible::Role AccRole() const = 0;
    // STATE_SYSTEM_FOCUSED always; buttons add "checked".
    virtual QAccessible::State AccState() const;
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
    QString AccValue() const override { return text(); }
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
class THvTrackBar : public QSlider, public THvAccessibleProps {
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

protected:
    // The slider's change notification: raises OnChange.
    virtual void Changed();
};
