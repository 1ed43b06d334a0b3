// The gain window ("Gain"): one built-in gain item of an effect chain, its level written into
// the item's parameter at each move and handed to the running effect. At most one window.
#pragma once
#include "settings_fxwindow.h"

#include <memory>

namespace Ui {
class TGainDSPFrm;
}
class TDSPItemC;
class TLBar;

class TGainDSPFrm : public TEffectWindow {
    Q_OBJECT
public:
    explicit TGainDSPFrm(QWidget* AParent = nullptr);
    ~TGainDSPFrm() override;

    TDSPItemC* D = nullptr; // the item edited, not owned
    bool InitFinished = false;

    void FormShow() override;
    void SliderChange();

    TLBar* cpGain = nullptr;

private:
    std::unique_ptr<Ui::TGainDSPFrm> FUi;
};

namespace frm_DSPGain {

void ShowGainWindow(TDSPItemC* AItem);
void CloseGainWindow();
TGainDSPFrm* GainWindow();

} // namespace frm_DSPGain

namespace settings_effects {

// A parameter text as the running effects read it (point as decimal separator; 0 when
// unreadable), and a value as the shortest such text.
double ParamValue(const QString& AText);
QString ParamText(double AValue);
// The item's running built-in effect re-reads its parameters.
void UpdateRunningEffect(TDSPItemC* AItem);

} // namespace settings_effects
