// The Recording card: the microphone button's input, fades, music level, amplifier, local
// echo, push-to-talk, sidechain and bed, and the three line inputs.
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TRecordingCard;
}
class QLabel;
class QPushButton;
class TSidechainFrm;

namespace settingsui {

class TRecordingCard : public TSettingsCard {
    Q_OBJECT
public:
    TRecordingCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TRecordingCard() override;

    void Load() override;

    // Every input's device label from its slot (the slot's display name set on the way).
    void UpdateInputDeviceLabels();
    QString InputDeviceLabel(int AInput);
    // The Change buttons' handler: the input device dialog on input AInput (0 the microphone).
    void ChangeInput(int AInput);
    // The amplifier bar moved: the live microphone takes it at once.
    void tbMicAmp2Change();
    // The main window's microphone switched on or off.
    void btMicPreviewClick();
    void btSidechainClick();
    void Button7Click();
    void Button18Click();

    QLabel* InputLabel(int AInput) const;
    QPushButton* InputButton(int AInput) const;
    // The sidechain dialog once made (kept for the settings dialog's life).
    TSidechainFrm* Sidechain() const { return FSidechain; }

private:
    std::unique_ptr<Ui::TRecordingCard> FUi;
    TSidechainFrm* FSidechain = nullptr;
};

} // namespace settingsui
