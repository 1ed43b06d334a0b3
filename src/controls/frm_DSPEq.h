// The equaliser window (caption "Equalizer"): a modeless window bound to one built-in
// equaliser item of a DSP chain, one vertical slider per band (position = the gain in dB,
// minimum at the bottom, so up is boost and the filled groove draws the curve), live update of the running effect, and ".eqp" presets loaded from
// and saved to the equaliser preset folder. At most one window is open.
//
// Seams until their owners exist: the name prompt (a QInputDialog by default), the bands
// dialog runner (the modal TDSPEqBandsFrm by default) and the preset menus (a small manager
// listing the folder's ".eqp" files). The program-wide form-show hook is cv_formhook's.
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

namespace frm_DSPEq {

// Fills a "Load" and a "Delete" menu with the presets (file names without extension) of a
// folder: choosing one in Load calls the load handler with the file, in Delete deletes it.
class TPresetManager {
public:
    TPresetManager(QString AFolder, QMenu* ALoad, QMenu* ADelete, std::function<void(const QString& AFile)> AOnLoad,
                   QString AExt);
    void FillMenus();
    // The preset files listed, sorted by name.
    QStringList Files() const;

private:
    QString FFolder, FExt;
    QMenu* FLoad;
    QMenu* FDelete;
    std::function<void(const QString&)> FOnLoad;
};

// Asks for a text: false when cancelled. Default: a QInputDialog.
using TNamePrompt = std::function<bool(const QString& ACaption, const QString& APrompt, QString& AValue)>;
void SetNamePrompt(TNamePrompt APrompt);
// Asks for a preset name through the prompt above (a QInputDialog by default).
bool AskName(QWidget* AParent, const QString& ACaption, const QString& APrompt, QString& AValue);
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
    frm_DSPEq::TPresetManager* PresetManager() const { return FPresetManager.get(); }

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
    std::unique_ptr<frm_DSPEq::TPresetManager> FPresetManager;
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
