// The equaliser window (caption "Equalizer"): a modeless window bound to one built-in
// equaliser item of a DSP chain, one vertical slider per band (position = the gain in dB,
// minimum at the bottom, so up is boost and the filled groove draws the curve), live update of the running effect, and ".eqp" presets loaded from
// and saved to the equaliser preset folder. At most one window is open.
//
// The preset menus are cv_preset's, whose name prompt asks for a preset name; the bands dialog
// runner (the modal TDSPEqBandsFrm by default) is a seam for tests. The program-wide form-show
// hook is cv_formhook's.
// Main thread only.
#pragma once
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class THvTrackBar;
class TDSPItemC;
class TPresetManager;

namespace frm_DSPEq {

// Shows the bands dialog modally: true when confirmed with OK. Default: TDSPEqBandsFrm.
using TBandsDialogRunner = std::function<bool(QWidget* AParent)>;
void SetBandsDialogRunner(TBandsDialogRunner ARunner);

} // namespace frm_DSPEq

class TEqDSPFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEqDSPFrm(QWidget* AParent = nullptr);
    ~TEqDSPFrm() override;

    static constexpr int kBands = 12;
    THvTrackBar* TrackBar[kBands] = {};
    QLabel* l_eq[kBands] = {}; // band frequencies
    QLabel* leq[kBands] = {};  // gains
    QPushButton* SpeedButton2 = nullptr; // "Reset"
    QPushButton* SpeedButton1 = nullptr; // "Bands"
    QPushButton* Button1 = nullptr;      // "OK"
    QToolButton* btPreset = nullptr;
    QMenu* pmPreset = nullptr;
    QMenu* Load1 = nullptr;
    QAction* Save1 = nullptr;
    QMenu* Delete1 = nullptr;

    TDSPItemC* D = nullptr; // the item edited, not owned
    bool InitFinished = false;
    TPresetManager* PresetManager() const { return FPresetManager.get(); }

    void FormShow();
    // Band captions, visibility and slider ranges from the system settings.
    void BandLayout();
    // The item's Params into the sliders.
    void LoadValues();
    void TrackBar0Change(THvTrackBar* ASender);
    void SpeedButton1Click(); // Bands
    void SpeedButton2Click(); // Reset
    void Button1Click();      // OK: closes
    void btPresetClick();
    void Save1Click();
    // The preset manager's load handler.
    void LoadPreset(const QString& AFile);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void UpdateEffect();
    std::unique_ptr<TPresetManager> FPresetManager;
    bool FShown = false;
};

// Closes an open window, opens a new one bound to the item and shows it modelessly.
void ShowEqualizerWindow(TDSPItemC* AItem);
// When a window is open: binds it to the item and loads the item's values.
void RebindEqualizerWindow(TDSPItemC* AItem);
void CloseEqualizerWindow();
// The open window, nullptr when none.
TEqDSPFrm* EqualizerWindow();
// The scheduler's "eqpreset" command rebinds the window through this unit.
void InstallEqualizerWindow();
