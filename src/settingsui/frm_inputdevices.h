// The input device dialog ("Input device"): the driver way, the device and its options, or the
// two routed channels of a sound card, written into one input slot on OK.
#pragma once
#include "settings_host.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <memory>

namespace Ui {
class TInputDevicesFrm;
}
class QCheckBox;
class QComboBox;
class QRadioButton;
class QStackedWidget;
class TInputDevice;

class TInputDevicesFrm : public QDialog {
    Q_OBJECT
public:
    TInputDevicesFrm(QWidget* AParent, settingsui::ISettingsHost& AHost);
    ~TInputDevicesFrm() override;

    // The input slot edited (set by the caller before showing; not owned).
    TInputDevice* D = nullptr;
    // Kept for the caller; the dialog does not use it.
    int Dest = 0;
    // The driver identifier of each row of the device list.
    QStringList DeviceIds;

    // The controls from D (the first show runs it).
    void Load();
    // The driver radios' handler.
    void DriverClick();
    // A routed device chosen: its input channels.
    void cbDeviceChange();
    // An even left channel takes the next one on the right (pairs 0/1, 2/3, ...).
    void cbLineAsio0Change();
    void Button1Click();

    QRadioButton* cbAsio = nullptr;
    QRadioButton* cbWasapi = nullptr;
    QRadioButton* cbDirectSound = nullptr;
    QRadioButton* cbNoDevice = nullptr;
    QComboBox* cbDevice = nullptr;
    QCheckBox* chEventDriven = nullptr;
    QCheckBox* chMicStereo = nullptr;
    QComboBox* cbLineAsio0 = nullptr;
    QComboBox* cbLineAsio1 = nullptr;
    QCheckBox* chKeepInitialized = nullptr;
    QStackedWidget* pcInput = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TInputDevicesFrm> FUi;
    settingsui::ISettingsHost& FHost;
    // The driver whose devices are listed: -1 none, 0 plain, 1 direct, 2 routed.
    int API = -1;
    QList<int> FObjects;
    bool FLoaded = false;
    int FLoadedMethod = -3;
    bool FLoadedMissing = false;
};
