// The bands dialog (caption "EQ Bands"): how many equaliser bands there are, their centre
// frequencies, the bandwidth and the slider range, for the whole system. OK writes the four
// system settings in memory; storing them is the settings store's business.
#pragma once
#include <QDialog>

class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

class TDSPEqBandsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDSPEqBandsFrm(QWidget* AParent = nullptr);

    static constexpr int kBands = 12;
    QSpinBox* uBandsNum = nullptr;  // on Edit3, 0..12
    QSpinBox* uRange = nullptr;     // on Edit1, 0..20 dB
    QDoubleSpinBox* uBandwidth = nullptr; // 0.1..6.0 octaves
    QSpinBox* uBand[kBands] = {};   // on Edit4..Edit15, 1..25000 Hz
    QPushButton* Button1 = nullptr; // "OK"
    QPushButton* Button2 = nullptr; // "Cancel"

    void FormShow();
    // Band i is enabled exactly when i < uBandsNum.
    void uBandsNumClick();
    void Button1Click();

protected:
    void showEvent(QShowEvent* e) override;
};
