/*
 * Edits one input slot through a modal dialog and copies the controls back into it on OK. The
 * first show loads the slot: the driver radio picks the device list, the device picks the channel
 * lists, and the stored choices are selected last. API, DeviceIds and FObjects hold the driver and
 * rows now listed, so they change together in DriverClick.
 */
#include "frm_inputdevices.h"

#include "frm_devices.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "hv_utils_ui.h"
#include "ui_frm_inputdevices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>

TInputDevicesFrm::TInputDevicesFrm(QWidget* AParent, settingsui::ISettingsHost& AHost)
    : QDialog(AParent), FUi(std::make_unique<Ui::TInputDevicesFrm>()), FHost(AHost) {
    FUi->setupUi(this);
    frm_devices::BindDriverControls(this, *FUi, FUi->cbLineAsio1);
    chEventDriven = FUi->chEventDriven;
    chMicStereo = FUi->chMicStereo;
    cbLineAsio0 = FUi->cbLineAsio0;
    cbLineAsio1 = FUi->cbLineAsio1;
    chKeepInitialized = FUi->chKeepInitialized;
    pcInput = FUi->pcInput;
    // activated comes from a user's choice alone, so the channels that Load selects by index do
    // not trigger the pairing.
    connect(cbLineAsio0, &QComboBox::activated, this, [this] { cbLineAsio0Change(); });
}

TInputDevicesFrm::~TInputDevicesFrm() = default;

void TInputDevicesFrm::showEvent(QShowEvent* AEvent) {
    if (!FLoaded) Load();
    QDialog::showEvent(AEvent);
}

void TInputDevicesFrm::DriverClick() {
    using settingsui::TDeviceList;
    API = cbAsio->isChecked() ? 2 : cbWasapi->isChecked() ? 1 : cbDirectSound->isChecked() ? 0 : -1;
    const TDeviceList kind = API == 2 ? TDeviceList::InputAsio : API == 1 ? TDeviceList::InputWasapi : TDeviceList::Recording;
    // Without a driver an empty row set goes in, so the rows of the previous driver do not stay
    // behind.
    frm_devices::FillDeviceList(cbDevice, API < 0 ? settingsui::TDeviceRows() : FHost.DeviceList(kind), DeviceIds, FObjects);
    pcInput->setCurrentIndex(API == 2 ? 1 : API < 0 ? 2 : 0);
    chMicStereo->setVisible(API == 0 || API == 1);
    chEventDriven->setVisible(API == 1);
    cbDeviceChange();
}

void TInputDevicesFrm::cbDeviceChange() {
    if (API == 2)
        frm_devices::FillChannelLists(FHost, settingsui::TDeviceList::InputAsio, cbDevice->currentIndex(), FObjects, cbLineAsio0,
                                      cbLineAsio1);
}

void TInputDevicesFrm::cbLineAsio0Change() {
    const int left = cbLineAsio0->currentIndex();
    // Left 2 sets right 3; left 3 leaves the right side alone, and so does left 2 when the right
    // list has three entries.
    if (left >= 0 && left % 2 == 0 && left + 1 < cbLineAsio1->count()) cbLineAsio1->setCurrentIndex(left + 1);
}

void TInputDevicesFrm::Load() {
    FLoaded = true;
    com_settings::TranslateForm(this, QStringLiteral("Device.Captions"), true);
    com_settings::ApplyAuxFont(this);
    if (!D) return;
    QRadioButton* radio = D->Method == 2 ? cbAsio : D->Method == 1 ? cbWasapi : D->Method == 0 ? cbDirectSound : cbNoDevice;
    {
        // All four radios are muted because checking one can uncheck another; DriverClick then
        // runs once, by the call below.
        const QSignalBlocker b0(cbAsio), b1(cbWasapi), b2(cbDirectSound), b3(cbNoDevice);
        radio->setChecked(true);
    }
    DriverClick();
    // Needs the DeviceIds just filled by DriverClick. An identifier that is not listed gives row
    // -1.
    const int row = D->GetIsDefault() && !DeviceIds.isEmpty() ? 0 : int(DeviceIds.indexOf(D->DeviceID));
    cbDevice->setCurrentIndex(row);
    cbDeviceChange();
    FLoadedMethod = D->Method;
    FLoadedMissing = row < 0 && D->Method >= 0 && !D->DeviceID.isEmpty();
    if (API == 2) {
        // A stored channel beyond the list selects nothing: channel 6 of a four-channel device
        // gives -1.
        cbLineAsio0->setCurrentIndex(D->Chan1 < cbLineAsio0->count() ? D->Chan1 : -1);
        cbLineAsio1->setCurrentIndex(D->Chan2 < cbLineAsio1->count() ? D->Chan2 : -1);
    }
    chMicStereo->setChecked(D->Stereo);
    chEventDriven->setChecked(D->EventDriven);
    chKeepInitialized->setChecked(D->KeepAlive);
}

void TInputDevicesFrm::Button1Click() {
    if (D) {
        // The missing mark counts only while the driver is still the loaded one, since it was
        // found against that driver's list.
        frm_devices::StoreDevice(*D, cbDevice, DeviceIds, FLoadedMissing && API == FLoadedMethod);
        D->Method = API;
        if (API == 2) {
            D->Chan1 = cbLineAsio0->currentIndex();
            D->Chan2 = cbLineAsio1->currentIndex();
            D->Chan1Name = cbLineAsio0->currentText();
            D->Chan2Name = cbLineAsio1->currentText();
        } else if (API < 0) {
            D->DeviceID.clear();
        }
        D->Stereo = chMicStereo->isChecked();
        D->EventDriven = chEventDriven->isChecked();
        D->KeepAlive = chKeepInitialized->isChecked();
    }
    accept();
}
