// "Sweeper repeat protection": the repeat-protection rules of sweepers (player settings).
#pragma once
#include "frm_repeat.h"

class TSweeperRptFrm : public TRepeatRulesFrm {
    Q_OBJECT
public:
    explicit TSweeperRptFrm(QWidget* AOwner = nullptr);
    void Load();
    void Store();

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_sweeperrpt {

bool ShowSweeperRepeatDialog(QWidget* AOwner = nullptr);

} // namespace frm_sweeperrpt
