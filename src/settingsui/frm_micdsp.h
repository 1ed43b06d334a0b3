// The microphone's effect chain window ("DSP"): the chain "Mic" over the player setting
// MicDSPList, edited in its own chain frame; made once at start-up. Also the program's two
// chains: the "Main" chain on the main mixer's effect channel with its frame on the main
// window's FX page, the microphone window's chain on the microphone mixer.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TMicDSPFrm;
}
class TDSPManager;
class TDSPManagerFr;

class TMicDSPFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMicDSPFrm(QWidget* AParent = nullptr);
    ~TMicDSPFrm() override;

    std::unique_ptr<TDSPManager> DSPManager;
    TDSPManagerFr* DSPManagerFr = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;

private:
    std::unique_ptr<Ui::TMicDSPFrm> FUi;
};

namespace frm_micdsp {

// Shows the microphone window modally once it is made.
void ShowMicDSPDialog();
TMicDSPFrm* MicDSPWindow();
// The chain frame's rights check (ucDSP, with its message) and screen-reader switch.
void SetupChainFrame(TDSPManagerFr* AFrame);

// The program's chains: "Main" on the main mixer's effect channel (its frame
// "MainDSPManagerFrame" on the FX page "tsFX" of AWindow) and the microphone window, both
// started. False when there is no player or they are made already.
bool InstallDSPChains(QWidget* AWindow);
// The lists of both chain frames enabled or not (the operator's DSP right).
void EnableDSPChains(bool AOn);
// The microphone window freed, the main chain's frame let go and the chain freed.
void RemoveDSPChains();
TDSPManager* MainChain();

} // namespace frm_micdsp
