// The compressor window ("Compressor"): one built-in compressor item of an effect chain, its
// five values written into the item's parameters at each move and handed to the running
// effect, with named presets (".cmp") in the data folder's Presets/Compressor folder. At most
// one window is open; showing another item's closes it.
#pragma once
#include "settings_fxwindow.h"

#include <memory>

namespace Ui {
class TCompressorDSPFrm;
}
class TDSPItemC;
class TLBar;

class TCompressorDSPFrm : public TPresetEffectWindow {
    Q_OBJECT
public:
    explicit TCompressorDSPFrm(QWidget* AParent = nullptr);
    ~TCompressorDSPFrm() override;

    TDSPItemC* D = nullptr; // the item edited, not owned
    bool InitFinished = false;

    void FormShow() override;
    // Any slider moved (after showing): the five values into the item and the running effect.
    void SliderChange();
    // 4, -16, 5, 10, 200.
    void btResetClick();
    void Save1Click() override;
    void LoadPreset(const QString& AFile) override;

    TLBar* cpGain = nullptr;
    TLBar* cpThres = nullptr;
    TLBar* cpRatio = nullptr;
    TLBar* cpAttack = nullptr;
    TLBar* cpRelease = nullptr;

private:
    std::unique_ptr<Ui::TCompressorDSPFrm> FUi;
};

namespace frm_DSPCompressor {

// Closes the open window and opens a new one on AItem (modeless, freed on close).
void ShowCompressorWindow(TDSPItemC* AItem);
void CloseCompressorWindow();
TCompressorDSPFrm* CompressorWindow();
// data folder + "Presets/Compressor/".
QString GetCompressorPresetFolder();

} // namespace frm_DSPCompressor
