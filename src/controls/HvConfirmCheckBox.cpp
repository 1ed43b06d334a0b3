/*
 * Overrides nextCheckState, which Qt calls for user toggles, so a refusal comes before the state
 * changes and stateChanged is emitted.
 */
#include "HvConfirmCheckBox.h"

THvConfirmCheckBox::THvConfirmCheckBox(QWidget* AParent) : QCheckBox(AParent) {
    connect(this, &QCheckBox::stateChanged, this, [this](int) {
        if (OnClick) OnClick(this);
    });
}

void THvConfirmCheckBox::nextCheckState() {
    bool allow = true;
    if (OnBeforeChange) OnBeforeChange(this, allow);
    if (allow) QCheckBox::nextCheckState();
}
