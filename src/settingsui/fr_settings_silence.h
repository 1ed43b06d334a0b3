// The Silence Detector card: whether the detector runs, after how long and below which level
// it reacts, and what it does then.
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TSilenceCard;
}

namespace settingsui {

class TSilenceCard : public TSettingsCard {
    Q_OBJECT
public:
    TSilenceCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TSilenceCard() override;

    void Load() override;
    void Store() override;
    // The interval as minutes and seconds under the slider.
    void tbTimeChange();
    // The auxiliary playlist's file picker.
    void Button4Click();

private:
    std::unique_ptr<Ui::TSilenceCard> FUi;
};

} // namespace settingsui
