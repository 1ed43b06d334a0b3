// The Controls card: which transport buttons the main window shows, what the play button and
// double-clicks do, and the hot-keys window.
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TControlsCard;
}

namespace settingsui {

class TControlsCard : public TSettingsCard {
    Q_OBJECT
public:
    TControlsCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TControlsCard() override;

    // The bound rows; without the volume control the profile's volume is full (1000).
    void Store() override;
    void btHotKeysClick();

private:
    std::unique_ptr<Ui::TControlsCard> FUi;
};

} // namespace settingsui
