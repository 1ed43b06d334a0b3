// The AutoAmp window ("AutoAmp AGC"): the automatic gain control of the players, edited live on
// the profile's effects record (each change reaches the players at once), with named presets
// (".prs") in the data folder's Presets/AutoAmp folder. One modeless window, freed on close.
#pragma once
#include "settings_fxwindow.h"

#include <functional>
#include <memory>

namespace Ui {
class TAutoAmpFrm;
}
class QCheckBox;
class TLBar;

class TAutoAmpFrm : public TPresetEffectWindow {
    Q_OBJECT
public:
    explicit TAutoAmpFrm(QWidget* AParent = nullptr);
    ~TAutoAmpFrm() override;

    void FormShow() override;
    // The record into the controls (then applied).
    void UpdateControls();
    // The sliders into the record, and the record to the players.
    void Apply();
    void chOnClick();
    void btResetClick();
    void Save1Click() override;
    void LoadPreset(const QString& AFile) override;

    TLBar* datarg = nullptr;
    TLBar* daquiet = nullptr;
    TLBar* darate = nullptr;
    TLBar* dadelay = nullptr;
    QCheckBox* chOn = nullptr;
    QCheckBox* chAutoAmpPrescan = nullptr;

private:
    std::unique_ptr<Ui::TAutoAmpFrm> FUi;
    bool FPresetLoaded = false;
};

namespace frm_autoamp {

// Shows the window (made when there is none); the window open now, or nullptr.
void ShowAutoAmpWindow();
TAutoAmpFrm* AutoAmpWindow();
// data folder + "Presets/AutoAmp/".
QString GetAutoAmpPresetFolder();
// Applies the effects record to the players (the player data module's AutoAmp update); tests
// replace it.
void SetAutoAmpApplier(std::function<void()> AApply);

} // namespace frm_autoamp
