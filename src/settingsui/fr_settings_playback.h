// The Playback card: the sound devices of the seven outputs (Devices), silence removal,
// filters, ReplayGain, network buffering, resampling and track-end flashing (Miscellaneous),
// and the fade times, cart-wall fades and voice-track attenuation (Fading).
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TPlaybackCard;
}
class QLabel;
class QPushButton;

namespace settingsui {

class TPlaybackCard : public TSettingsCard {
    Q_OBJECT
public:
    // The outputs of the audio set-up, in the order of the output slots.
    enum TOutput { oMain, oMonitor, oPrelisten, oJingles, oCart, oAux1, oAux2, kOutputCount };

    TPlaybackCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TPlaybackCard() override;

    void Load() override;
    void Store() override;
    void ShowSubCard(int AIndex) override;
    int ActiveSubCard() const override;
    void ArrangeControls() override;

    // Every output's device label from its slot (the slot's display name is set on the way).
    void UpdateOutputDeviceLabels();
    // The text of output AOutput's label.
    QString OutputDeviceLabel(int AOutput);
    // The Change buttons' handler: the device dialog on output AOutput.
    void ChangeDevice(int AOutput);
    // The voice-track bed's file picker: chosen files appended as lines.
    void Button5Click();

    QLabel* DeviceLabel(int AOutput) const;
    QPushButton* ChangeButton(int AOutput) const;

private:
    void StoreMixerOutputTypes();
    void MainSoundcardBoxChanged(int AOutput, bool AChecked);

    std::unique_ptr<Ui::TPlaybackCard> FUi;
};

} // namespace settingsui
