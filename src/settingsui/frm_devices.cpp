/*
 * Moves one output slot into the controls and back. SetD checks the driver radio, lets DriverClick
 * rebuild the device list and its defaults, and only then puts the slot's own values over them;
 * Button1Click writes everything back. DeviceIds and FObjects run parallel to the rows of
 * cbDevice, so they are refilled together with it. List filling is done with signals blocked,
 * which is why the handlers call cbDeviceChange themselves.
 */
#include "frm_devices.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "hv_utils_ui.h"
#include "ui_frm_devices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>

namespace {

// The speaker radios' values (the stored speaker flags).
constexpr quint32 kSpeakersFront = 0x1000000;
constexpr quint32 kSpeakersRear = 0x2000000;
// This value contains the bits of both front and rear, so the radios are matched on whole values;
// a bit test would pick the wrong one.
constexpr quint32 kSpeakersCenter = 0x3000000;
constexpr quint32 kSpeakersRear2 = 0x4000000;

// Event filter that turns the Delete key into "no row chosen". It casts the watched object
// straight to QComboBox, so install it on combo boxes only.
class TDeleteClears : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Delete) {
            static_cast<QComboBox*>(AWatched)->setCurrentIndex(-1);
            // Returning true swallows the key, so the combo box does not handle it as well.
            return true;
        }
        return false;
    }
};

} // namespace

namespace frm_devices {

void FillDeviceList(QComboBox* ABox, const settingsui::TDeviceRows& ARows, QStringList& AIds, QList<int>& AObjects) {
    // Without the blocker, clear and addItems would fire the change handler while AIds and
    // AObjects still describe the previous list.
    const QSignalBlocker block(ABox);
    ABox->clear();
    ABox->addItems(ARows.Names.Strings);
    AIds = ARows.Ids;
    AObjects = ARows.Names.Objects;
    // Adding rows to an empty combo box can select the first one; the choice is left open until
    // the caller sets a row.
    ABox->setCurrentIndex(-1);
}

void FillChannelLists(settingsui::ISettingsHost& AHost, settingsui::TDeviceList AKind, int ARow, const QList<int>& AObjects,
                      QComboBox* ALeft, QComboBox* ARight) {
    const QSignalBlocker b0(ALeft), b1(ARight);
    ALeft->clear();
    ARight->clear();
    // With no device chosen both lists stay empty.
    if (ARow < 0 || ARow >= AObjects.size()) return;
    const QStringList channels = AHost.DeviceChannels(AKind, AObjects[ARow]);
    ALeft->addItems(channels);
    ARight->addItems(channels);
    ALeft->setCurrentIndex(channels.isEmpty() ? -1 : 0);
    // Two channels give row 0 on the left and row 1 on the right. A single channel leaves the
    // right list without a choice, and no channels leave both without one.
    ARight->setCurrentIndex(channels.size() > 1 ? 1 : -1);
}

// The combo box is the filter's parent and deletes it.
void ClearOnDelete(QComboBox* ABox) { ABox->installEventFilter(new TDeleteClears(ABox)); }

void StoreDevice(TSoundDevice& ASlot, const QComboBox* ABox, const QStringList& AIds, bool AKeepMissing) {
    const int row = ABox->currentIndex();
    // Leaves the slot untouched. Without AKeepMissing, a missing row empties the identifier
    // instead.
    if (row < 0 && AKeepMissing) return;
    ASlot.DeviceID = row >= 0 && row < AIds.size() ? AIds[row] : QString();
    ASlot.DisplayName = ABox->currentText();
    ASlot.DeviceName2 = ABox->currentText();
}


} // namespace frm_devices

TDevicesFrm::TDevicesFrm(QWidget* AParent, settingsui::ISettingsHost& AHost)
    : QDialog(AParent), FUi(std::make_unique<Ui::TDevicesFrm>()), FHost(AHost) {
    FUi->setupUi(this);
    frm_devices::BindDriverControls(this, *FUi, FUi->cbAsioChan1);
    cbFreq = FUi->cbFreq;
    Button3 = FUi->Button3;
    chEventDriven = FUi->chEventDriven;
    chExclusive = FUi->chExclusive;
    pcDev = FUi->pcDev;
    edBuffer = FUi->edBuffer;
    cbAsioChan0 = FUi->cbAsioChan0;
    cbAsioChan1 = FUi->cbAsioChan1;
    cbFreq->setCurrentText(QStringLiteral("48000"));
    // No driver chosen yet: no options.
    for (QWidget* w : {static_cast<QWidget*>(chEventDriven), static_cast<QWidget*>(chExclusive),
                       static_cast<QWidget*>(pcDev), static_cast<QWidget*>(FUi->lBuffer), static_cast<QWidget*>(edBuffer)})
        w->setVisible(false);
    com_settings::TranslateForm(this, QStringLiteral("Device.Captions"), true);
    com_settings::ApplyAuxFont(this);
}

TDevicesFrm::~TDevicesFrm() = default;

// The number stored in the slot's Method field: 2, 1 or 0 for the three drivers, -1 for no device
// or no radio checked.
int TDevicesFrm::Method() const {
    if (cbAsio->isChecked()) return 2;
    if (cbWasapi->isChecked()) return 1;
    if (cbDirectSound->isChecked()) return 0;
    return -1;
}

settingsui::TDeviceList TDevicesFrm::ListKind() const {
    using settingsui::TDeviceList;
    if (cbAsio->isChecked()) return TDeviceList::OutputAsio;
    // Outputs of their own (not the main mixer's) are opened as plain devices either way.
    if (cbWasapi->isChecked() && FD && FD->DevType == TSoundDevice::odMixer) return TDeviceList::OutputWasapi;
    return TDeviceList::Output;
}

void TDevicesFrm::DriverClick() {
    const int method = Method();
    if (method == -1) {
        frm_devices::FillDeviceList(cbDevice, {}, DeviceIds, FObjects);
        Button3->setVisible(false);
        chEventDriven->setVisible(false);
        chExclusive->setVisible(false);
        pcDev->setVisible(false);
        // The list was emptied with its signals blocked, so the handler is run by hand.
        cbDeviceChange();
        return;
    }
    frm_devices::FillDeviceList(cbDevice, FHost.DeviceList(ListKind()), DeviceIds, FObjects);
    const bool wasapiMixer = ListKind() == settingsui::TDeviceList::OutputWasapi;
    Button3->setVisible(false); // the ASIO control panel: a Windows driver's window
    chEventDriven->setVisible(wasapiMixer);
    chExclusive->setVisible(wasapiMixer);
    pcDev->setCurrentIndex(method == 2 ? 1 : 0);
    pcDev->setVisible(true);
    if (method != 2) {
        FUi->lBuffer->setVisible(true);
        edBuffer->setVisible(true);
        // Starting values per driver, 50 for method 1 and 500 for method 0. They replace whatever
        // was typed, so SetD loads the slot's BufSize after this has run.
        edBuffer->setValue(method == 1 ? 50 : 500);
    }
    // No row is chosen at this point, so for ASIO this empties both channel lists until a device
    // is picked.
    cbDeviceChange();
}

void TDevicesFrm::cbDeviceChange() {
    if (cbAsio->isChecked())
        frm_devices::FillChannelLists(FHost, settingsui::TDeviceList::OutputAsio, cbDevice->currentIndex(), FObjects, cbAsioChan0,
                                      cbAsioChan1);
}

void TDevicesFrm::SetD(TOutputDevice* AItem) {
    FD = AItem;
    if (!FD) return;
    QRadioButton* radio = FD->Method == 2 ? cbAsio : FD->Method == 1 ? cbWasapi : FD->Method == 0 ? cbDirectSound : cbNoDevice;
    {
        // Checking a radio would run DriverClick through its toggled signal, but not if it was
        // checked already. Blocking the signals and calling it below makes it run exactly once in
        // both cases.
        const QSignalBlocker b0(cbAsio), b1(cbWasapi), b2(cbDirectSound), b3(cbNoDevice);
        radio->setChecked(true);
    }
    DriverClick();
    int row = -1;
    if (FD->Method >= 0 && FD->Method <= 2) {
        // A main mixer slot on method 1 that follows the default device takes row 0; any other is
        // looked up by device number, and one not in the list gives -1.
        if (FD->Method == 1 && FD->DevType == TSoundDevice::odMixer && FD->GetIsDefault()) row = 0;
        else row = FObjects.indexOf(FD->GetDeviceIdx());
    }
    cbDevice->setCurrentIndex(row);
    // setCurrentIndex sends no signal when the row does not change, for example from -1 to -1, so
    // the channels are refreshed explicitly.
    cbDeviceChange();
    FLoadedMethod = FD->Method;
    // Remembers that a device was saved but is not listed now. Button1Click needs this to tell an
    // unplugged card from a choice left empty.
    FLoadedMissing = row < 0 && FD->Method >= 0 && !FD->DeviceID.isEmpty();
    cbFreq->setCurrentText(QString::number(FD->SampleFreq));
    if (FD->Method == 0 || FD->Method == 1) {
        QRadioButton* speakers = FD->Speakers == kSpeakersFront    ? FUi->cbmfront
                                 : FD->Speakers == kSpeakersRear   ? FUi->cbmrear
                                 : FD->Speakers == kSpeakersCenter ? FUi->cbmcenter
                                 : FD->Speakers == kSpeakersRear2  ? FUi->cbmrear2
                                                                   : FUi->cbmall;
        speakers->setChecked(true);
        edBuffer->setValue(FD->BufSize);
        if (FD->Method == 1) {
            chEventDriven->setChecked(FD->EventDriven);
            chExclusive->setChecked(FD->Exclusive);
        }
    } else if (FD->Method == 2) {
        // A saved channel beyond the device's list, say 5 of 2, shows as no choice.
        cbAsioChan0->setCurrentIndex(FD->Chan1 < cbAsioChan0->count() ? FD->Chan1 : -1);
        cbAsioChan1->setCurrentIndex(FD->Chan2 < cbAsioChan1->count() ? FD->Chan2 : -1);
    }
}

void TDevicesFrm::Button1Click() {
    if (FD) {
        bool ok = false;
        const int freq = cbFreq->currentText().trimmed().toInt(&ok);
        // Text that is not a whole number falls back to 48000.
        FD->SampleFreq = ok ? freq : 48000;
        const int method = Method();
        // The saved identifier is kept only while the driver is the same as when loaded, since
        // identifiers come from that driver's own list.
        frm_devices::StoreDevice(*FD, cbDevice, DeviceIds, FLoadedMissing && method == FLoadedMethod);
        if (method == 0 || method == 1) {
            FD->Method = method;
            FD->Speakers = FUi->cbmfront->isChecked()    ? kSpeakersFront
                           : FUi->cbmrear->isChecked()   ? kSpeakersRear
                           : FUi->cbmcenter->isChecked() ? kSpeakersCenter
                           : FUi->cbmrear2->isChecked()  ? kSpeakersRear2
                                                         : 0;
            FD->BufSize = edBuffer->value();
            if (method == 1) {
                FD->EventDriven = chEventDriven->isChecked();
                FD->Exclusive = chExclusive->isChecked();
            }
        } else if (method == 2) {
            FD->Method = 2;
            // A cleared channel is stored as -1 with whatever text the box then shows, normally
            // none.
            FD->Chan1 = cbAsioChan0->currentIndex();
            FD->Chan2 = cbAsioChan1->currentIndex();
            FD->Chan1Name = cbAsioChan0->currentText();
            FD->Chan2Name = cbAsioChan1->currentText();
        } else {
            FD->Method = -1;
            FD->DeviceID.clear();
        }
    }
    accept();
}
