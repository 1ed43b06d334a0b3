// A check box that asks its owner before a user toggle: OnBeforeChange gets AllowChange
// (true at first) and a false answer keeps the state (no OnClick). Setting the state in code
// (setChecked) does not ask. OnClick is raised whenever the state changed.
#pragma once
#include "HvControlTypes.h"

#include <QCheckBox>

class THvConfirmCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using TBeforeChangeEvent = std::function<void(QObject* Sender, bool& AllowChange)>;

    explicit THvConfirmCheckBox(QWidget* AParent = nullptr);

    TBeforeChangeEvent OnBeforeChange;
    TNotifyEvent OnClick;

protected:
    void nextCheckState() override;
};
