// The General card: start-up (autostart entry, autoexec.ini lines, start-up commands and
// options), list and window behaviour, where additional track information is kept, the
// voice-track folder, the volume curve, the close button and the process priority.
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TGeneralCard;
}
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TStartupOptionsFrm;

namespace settingsui {

class TGeneralCard : public TSettingsCard {
    Q_OBJECT
public:
    TGeneralCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TGeneralCard() override;

    void PrepareShow() override;
    void Load() override;

    // The buttons.
    void lStartupOptionsClick();
    void btAutoexecClick();
    void btSelectVTfolderClick();
    void btDBParamsClick();
    void btAdvancedSettingsClick();

    // The start-up options dialog, created on first use and kept while the card lives.
    TStartupOptionsFrm* StartupOptionsFrm = nullptr;

    QCheckBox* cbAutostart = nullptr;
    QCheckBox* cbStartPlay = nullptr;
    QCheckBox* cbResumePlay = nullptr;
    QComboBox* cbAddInfoStorage = nullptr;
    QLineEdit* edVTFolder = nullptr;

private:
    void StoreAutoexec();
    void StoreAutostart();

    std::unique_ptr<Ui::TGeneralCard> FUi;
};

} // namespace settingsui
