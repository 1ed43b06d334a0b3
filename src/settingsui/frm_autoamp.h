// The AutoAmp window ("AutoAmp AGC"): the automatic gain control of the players, edited live on
// the profile's effects record (each change reaches the players at once), with named presets
// (".prs") in the data folder's Presets/AutoAmp folder. One modeless window, freed on close.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TAutoAmpFrm;
}
class QAction;
class QCheckBox;
class QMenu;
class TLBar;
class TPresetManager;

class TAutoAmpFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAutoAmpFrm(QWidget* AParent = nullptr);
    ~TAutoAmpFrm() override;

    // The record into the controls (then applied).
    void UpdateControls();
    // The sliders into the record, and the record to the players.
    void Apply();
    void chOnClick();
    void btResetClick();
    void Save1Click();
    void LoadPreset(const QString& AFile);
    void btPresetClick();

    TLBar* datarg = nullptr;
    TLBar* daquiet = nullptr;
    TLBar* darate = nullptr;
    TLBar* dadelay = nullptr;
    QCheckBox* chOn = nullptr;
    QCheckBox* chAutoAmpPrescan = nullptr;
    QMenu* PresetMenu = nullptr;
    QMenu* Load1 = nullptr;
    QMenu* Delete1 = nullptr;
    QAction* Save1 = nullptr;
    TPresetManager* PresetManager() const { return FPresetManager.get(); }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;

private:
    std::unique_ptr<Ui::TAutoAmpFrm> FUi;
    std::unique_ptr<TPresetManager> FPresetManager;
    bool FPresetLoaded = false;
    bool FShown = false;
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
