// The sidechain compressor dialog: the microphone's sidechain threshold, attack, release and
// the music's fade in and out, taken into the settings only when the settings dialog's OK
// applies (UpdateSettings).
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TSidechainFrm;
}
class TLBar;

class TSidechainFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSidechainFrm(QWidget* AParent = nullptr);
    ~TSidechainFrm() override;

    // The settings into the bars, and the bars into the settings (the times truncated).
    void UpdateControls();
    void UpdateSettings();
    // -10 dB, 50, 300, 50 and 75 ms.
    void Button2Click();

    TLBar* cpThres = nullptr;
    TLBar* cpAttack = nullptr;
    TLBar* cpRelease = nullptr;
    TLBar* cpFadein = nullptr;
    TLBar* cpFadeout = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TSidechainFrm> FUi;
};
