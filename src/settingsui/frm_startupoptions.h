// The start-up options ("Startup Options"): start minimised and the start-up delay (0 .. 100
// seconds). The settings dialog creates it on first use, fills it once and stores it only
// when the settings dialog itself is confirmed.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TStartupOptionsFrm;
}
class QCheckBox;
class QSpinBox;

class TStartupOptionsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TStartupOptionsFrm(QWidget* AParent = nullptr);
    ~TStartupOptionsFrm() override;

    // From the player settings, and back.
    void UpdateControls();
    void UpdateSettings();

    QCheckBox* chStartMinimized = nullptr;
    QSpinBox* edDelay = nullptr;

private:
    std::unique_ptr<Ui::TStartupOptionsFrm> FUi;
};
