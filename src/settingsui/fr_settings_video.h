// The Video card: the video window, the monitor it goes full screen on, the picture shown
// without video, and whether the video engine (libVLC) is there.
#pragma once
#include "settings_card.h"

#include <memory>

namespace Ui {
class TVideoCard;
}

namespace settingsui {

class TVideoCard : public TSettingsCard {
    Q_OBJECT
public:
    TVideoCard(TfrmSettings& ADialog, QWidget* AParent);
    ~TVideoCard() override;

    // The monitor list ("Monitor n (WxH)") and the engine's label.
    void PrepareShow() override;
    void Load() override;
    // The picture's controls follow their switch.
    void chImageNoVideoClick();
    // The picture's file picker.
    void Button6Click();
    // "Plugin installed." in green, or the plug-in text with "Install", as the engine loads.
    void UpdatePluginLabels();
    // The plug-in's download window; the labels again when it closes.
    void btVideoInstallClick();

private:
    std::unique_ptr<Ui::TVideoCard> FUi;
};

} // namespace settingsui
