// The output device dialog ("Device"): the driver way, the device, its rate, buffer and
// speakers, or the two routed channels of a sound card, written into one output slot on OK.
// The pieces both device dialogs share are here too.
#pragma once
#include "hv_utils_ui.h"
#include "settings_host.h"

#include <QComboBox>
#include <QDialog>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <memory>

namespace Ui {
class TDevicesFrm;
}
class QCheckBox;
class QSpinBox;
class QStackedWidget;
class TOutputDevice;
class TSoundDevice;

class TDevicesFrm : public QDialog {
    Q_OBJECT
public:
    TDevicesFrm(QWidget* AParent, settingsui::ISettingsHost& AHost);
    ~TDevicesFrm() override;

    // Binds the dialog to one output slot (not owned) and loads the controls.
    void SetD(TOutputDevice* AItem);
    // The driver identifier of each row of the device list.
    QStringList DeviceIds;

    // The driver radios' handler: the device list and the options of the checked driver.
    void DriverClick();
    // A device chosen: a routed device lists its channels.
    void cbDeviceChange();
    // OK: the controls into the slot.
    void Button1Click();

    QRadioButton* cbAsio = nullptr;
    QRadioButton* cbWasapi = nullptr;
    QRadioButton* cbDirectSound = nullptr;
    QRadioButton* cbNoDevice = nullptr;
    QComboBox* cbDevice = nullptr;
    QComboBox* cbFreq = nullptr;
    QPushButton* Button3 = nullptr;
    QCheckBox* chEventDriven = nullptr;
    QCheckBox* chExclusive = nullptr;
    QStackedWidget* pcDev = nullptr;
    QSpinBox* edBuffer = nullptr;
    QComboBox* cbAsioChan0 = nullptr;
    QComboBox* cbAsioChan1 = nullptr;

private:
    settingsui::TDeviceList ListKind() const;
    int Method() const;

    std::unique_ptr<Ui::TDevicesFrm> FUi;
    settingsui::ISettingsHost& FHost;
    TOutputDevice* FD = nullptr;
    QList<int> FObjects;
    int FLoadedMethod = -3;
    bool FLoadedMissing = false;
};

namespace frm_devices {

// The rows of a device list into a combo box (cleared first), their identifiers into AIds and
// their device numbers into AObjects.
void FillDeviceList(QComboBox* ABox, const settingsui::TDeviceRows& ARows, QStringList& AIds, QList<int>& AObjects);
// The channels of routed device ARow (a row of the device list, whose numbers are AObjects) into
// both channel lists: the first channel on the left, the second on the right.
void FillChannelLists(settingsui::ISettingsHost& AHost, settingsui::TDeviceList AKind, int ARow, const QList<int>& AObjects,
                      QComboBox* ALeft, QComboBox* ARight);
// Delete on a channel list clears its choice (one channel).
void ClearOnDelete(QComboBox* ABox);
// The chosen row's identifier and names into the slot. A slot whose saved device is missing
// from the list (AMissing: not found when the dialog opened) and whose method is unchanged
// keeps its identifier and name when no row is chosen: an unplugged card stays configured.
void StoreDevice(TSoundDevice& ASlot, const QComboBox* ABox, const QStringList& AIds, bool AKeepMissing);

// The controls both device dialogs' forms name alike, taken from the form and wired to the
// dialog: a driver radio chosen runs DriverClick, a device chosen cbDeviceChange, OK
// Button1Click; Delete on ARightChannel clears it; the default form font.
template <class TDialog, class TForm>
void BindDriverControls(TDialog* ADialog, TForm& AForm, QComboBox* ARightChannel) {
    ADialog->cbAsio = AForm.cbAsio;
    ADialog->cbWasapi = AForm.cbWasapi;
    ADialog->cbDirectSound = AForm.cbDirectSound;
    ADialog->cbNoDevice = AForm.cbNoDevice;
    ADialog->cbDevice = AForm.cbDevice;
    ClearOnDelete(ARightChannel);
    for (QRadioButton* r : {AForm.cbAsio, AForm.cbWasapi, AForm.cbDirectSound, AForm.cbNoDevice})
        QObject::connect(r, &QRadioButton::toggled, ADialog, [ADialog](bool AOn) {
            if (AOn) ADialog->DriverClick();
        });
    QObject::connect(AForm.cbDevice, &QComboBox::currentIndexChanged, ADialog, [ADialog] { ADialog->cbDeviceChange(); });
    QObject::connect(AForm.Button1, &QPushButton::clicked, ADialog, [ADialog] { ADialog->Button1Click(); });
    hv_utils::SetDefaultFormFont(ADialog);
}

} // namespace frm_devices
