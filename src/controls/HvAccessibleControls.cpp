#include "HvAccessibleControls.h"

#include <QAccessibleWidget>
#include <QWidget>

QAccessible::State IHvAccessible::AccState() const {
    QAccessible::State s;
    s.focused = true;
    return s;
}

QString THvAccessibleProps::AccName() const {
    if (AssociateLabel) return AssociateLabel->text();
    return AccessibleName;
}

namespace {

// The accessible object of one control: every answer comes from the control at query time.
class THvAccessibleInterface : public QAccessibleWidget {
public:
    THvAccessibleInterface(QWidget* AWidget, IHvAccessible* AControl)
        : QAccessibleWidget(AWidget, AControl->AccRole()), FControl(AControl) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return FControl->AccName();
        case QAccessible::Value: return FControl->AccValue();
        case QAccessible::Description: return FControl->AccDescription();
        default: return QString();
        }
    }
    QAccessible::Role role() const override { return FControl->AccRole(); }
    QAccessible::State state() const override { return FControl->AccState(); }
    QRect rect() const override {
        const QWidget* w = widget();
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    // The controls have no children of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    IHvAccessible* FControl;
};

QAccessibleInterface* Factory(const QString&, QObject* AObject) {
    auto* w = qobject_cast<QWidget*>(AObject);
    if (!w) return nullptr;
    if (auto* c = dynamic_cast<IHvAccessible*>(w)) return new THvAccessibleInterface(w, c);
    return nullptr;
}

} // namespace

namespace hv_accessible {
void InstallFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
} // namespace hv_accessible

THvEdit::THvEdit(QWidget* AParent) : QLineEdit(AParent) { hv_accessible::InstallFactory(); }
THvComboBox::THvComboBox(QWidget* AParent) : QComboBox(AParent) { hv_accessible::InstallFactory(); }
THvNumberBox::THvNumberBox(QWidget* AParent) : QDoubleSpinBox(AParent) { hv_accessible::InstallFactory(); }
THvMemo::THvMemo(QWidget* AParent) : QPlainTextEdit(AParent) { hv_accessible::InstallFactory(); }

THvTrackBar::THvTrackBar(QWidget* AParent) : QSlider(Qt::Horizontal, AParent) {
    hv_accessible::InstallFactory();
    setRange(0, 10);
    connect(this, &QAbstractSlider::valueChanged, this, [this](int) { Changed(); });
}

void THvTrackBar::Changed() {
    if (OnChange) OnChange(this);
}

QString THvTrackBar::AccValue() const {
    QString v = QString::number(value());
    if (OnGetAccessibleValue) OnGetAccessibleValue(const_cast<THvTrackBar*>(this), v);
    return v;
}
