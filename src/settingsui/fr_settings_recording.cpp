/*
 * Connects the microphone and line input controls with the stored settings and with the running
 * program. Bound values travel through the base class's Load and Store, while the amplifier bar,
 * the preview button and the sound properties button act on the host at once. Two hooks registered
 * with the dialog pass the stored microphone settings to the host and refresh the sidechain dialog
 * when OK is carried out. Input devices are edited directly in their slots, and the labels are
 * rebuilt from the slots afterwards.
 */
#include "fr_settings_recording.h"

#include "frm_inputdevices.h"
#include "frm_micdsp.h"
#include "frm_settings.h"
#include "frm_sidechain.h"
#include "frm_subdialogs.h"
#include "settings_host.h"

#include "HvAccessibleControls.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "ui_fr_settings_recording.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace settingsui {

namespace {

// The microphone at 0 and three line inputs. It sizes both widget tables below; raising it without
// adding entries would leave null pointers that the loops dereference.
constexpr int kInputCount = 4;

} // namespace

TRecordingCard::TRecordingCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TRecordingCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* system = ADialog.SystemIni;
    QObject* profile = ADialog.Profile;
    Bindings.Add(QStringLiteral("edMicFade"), system, "MicMusicFadeOut", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("edMicFadeIn"), system, "MicMusicFade", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("tbMicMusicLev"), system, "MicMusicVol", Integer());
    Bindings.Add(QStringLiteral("tbMicAmp2"), system, "MicPreamp", Integer());
    Bindings.Add(QStringLiteral("chMicLocalMute"), system, "MicLocalMute", Boolean());
    Bindings.Add(QStringLiteral("chPTT"), profile, "MicPushToTalk", Boolean());
    Bindings.Add(QStringLiteral("chSidechain"), system, "MicSidechain", Boolean());
    Bindings.Add(QStringLiteral("chMicBed"), system, "MicUseBed", Boolean());
    Bindings.Add(QStringLiteral("chMuteMonitorWhenMic"), profile, "MuteMonitorWhenMicOn", Boolean());

    for (int i = 0; i < kInputCount; ++i)
        connect(InputButton(i), &QPushButton::clicked, this, [this, i] { ChangeInput(i); });
    // Gives a bar its accessible text and its visible text from one lambda, so the two can't
    // differ. The pointers are captured by value because they are used after the constructor has
    // returned.
    const auto showDb = [](THvTrackBar* ABar, QLabel* AValue) {
        const auto text = [ABar] { return QStringLiteral("%1 dB").arg(ABar->value()); };
        ABar->OnGetAccessibleValue = [text](QObject*, QString& AText) { AText = text(); };
        // The label is the receiver, so Qt drops the connection when the label is destroyed.
        QObject::connect(ABar, &QSlider::valueChanged, AValue, [AValue, text] { AValue->setText(text()); });
        // No signal is sent for the value the bar starts with, so the label is filled once by
        // hand.
        AValue->setText(text());
    };
    showDb(FUi->tbMicMusicLev, FUi->tbMicMusicLevValue);
    showDb(FUi->tbMicAmp2, FUi->tbMicAmp2Value);
    // A second handler on the same signal as the label's. It also runs when code moves the bar,
    // not just when the user does.
    connect(FUi->tbMicAmp2, &QSlider::valueChanged, this, [this] { tbMicAmp2Change(); });
    connect(FUi->btMicPreview, &QPushButton::clicked, this, [this] { btMicPreviewClick(); });
    connect(FUi->btSidechain, &QPushButton::clicked, this, [this] { btSidechainClick(); });
    connect(FUi->btSelectMicBed, &QPushButton::clicked, this, [this] { frm_subdialogs::ShowMicBed(&Dialog()); });
    connect(FUi->Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(FUi->Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
    // The microphone's effect chain opens where its window is made (the program's chains).
    const bool dsp = frm_micdsp::MicDSPWindow() != nullptr;
    // Without a window for the effect chain the button is hidden and stays unconnected.
    FUi->btDSPMic->setVisible(dsp);
    if (dsp) connect(FUi->btDSPMic, &QPushButton::clicked, this, [] { frm_micdsp::ShowMicDSPDialog(); });
    FUi->Button18->setVisible(ADialog.Host().CanShowSoundProperties());

    // Reads the settings and not the widgets, so the new values must have been stored before this
    // step runs. The echo is the inverse of the mute: MicLocalMute true gives SetLocalEcho(false).
    ADialog.AddOkHook(TfrmSettings::TOkStep::MicLive, [this] {
        TSystemIni* s = Dialog().SystemIni;
        if (!s) return;
        Dialog().Host().SetMicAmp(s->MicPreamp);
        Dialog().Host().SetLocalEcho(!s->MicLocalMute);
    });
    // The pointer is tested when the hook runs, because the sidechain dialog is made on its first
    // opening and may not exist at OK.
    ADialog.AddOkHook(TfrmSettings::TOkStep::Sidechain, [this] {
        if (FSidechain) FSidechain->UpdateSettings();
    });
}

TRecordingCard::~TRecordingCard() = default;

// The order is that of the input slots, the microphone first; an input outside 0 to 3 gives null.
QLabel* TRecordingCard::InputLabel(int AInput) const {
    QLabel* const labels[kInputCount] = {FUi->lbMicBtnDev, FUi->lbInput1Dev, FUi->lbInput2Dev, FUi->lbInput3Dev};
    return AInput >= 0 && AInput < kInputCount ? labels[AInput] : nullptr;
}

QPushButton* TRecordingCard::InputButton(int AInput) const {
    QPushButton* const buttons[kInputCount] = {FUi->btMicInput, FUi->btLine1Input, FUi->btLine2Input, FUi->btLine3Input};
    return AInput >= 0 && AInput < kInputCount ? buttons[AInput] : nullptr;
}

// Like the output labels, this refreshes the slot's DisplayName as a side effect.
QString TRecordingCard::InputDeviceLabel(int AInput) {
    TSystemIni* s = Dialog().SystemIni;
    if (!s || AInput < 0 || AInput >= s->Inputs()->Count()) return FUi->sNoDevice->text();
    TInputDevice& slot = *s->Inputs()->Items(AInput);
    // Four methods, 0 to 3, have a name in shortNames; another value, such as -1, means no device
    // and must not reach that table.
    if (slot.Method < 0 || slot.Method > 3) return FUi->sNoDevice->text();
    ISettingsHost& host = Dialog().Host();
    // Methods 0 and 3 share the Recording list.
    const TDeviceList kind = slot.Method == 1 ? TDeviceList::InputWasapi
                             : slot.Method == 2 ? TDeviceList::InputAsio
                                                : TDeviceList::Recording;
    // The slot's device in the list by its identifier (the lists' numbers differ by driver).
    const TDeviceRows rows = host.DeviceList(kind);
    // A default device takes the first row, provided the list isn't empty. Otherwise the
    // identifier decides: with Ids a, b, c and DeviceID c the row is 2, and an unknown identifier
    // gives -1.
    const int row = slot.GetIsDefault() && !rows.Ids.isEmpty() ? 0 : int(rows.Ids.indexOf(slot.DeviceID));
    // When no row is found, an ASIO slot keeps the name it had, while the other methods show
    // "Error!".
    if (row >= 0) slot.DisplayName = rows.Names.Strings[row];
    else if (slot.Method != 2) slot.DisplayName = QStringLiteral("Error!");
    static const char* const shortNames[] = {"DS", "WASAPI", "ASIO", "Windows Mixer"};
    return QStringLiteral("[%1] %2").arg(QLatin1String(shortNames[slot.Method]), slot.DisplayName);
}

void TRecordingCard::UpdateInputDeviceLabels() {
    // Inputs without a slot need no special care, as InputDeviceLabel returns the no-device text
    // for them.
    for (int i = 0; i < kInputCount; ++i) InputLabel(i)->setText(InputDeviceLabel(i));
}

void TRecordingCard::ChangeInput(int AInput) {
    TSystemIni* s = Dialog().SystemIni;
    if (!s || AInput < 0 || AInput >= s->Inputs()->Count()) return;
    TInputDevicesFrm dlg(&Dialog(), Dialog().Host());
    dlg.cbNoDevice->setEnabled(true);
    // The dialog gets the slot itself, not a copy, so the settings must outlive it; it is modal
    // and ends with this method.
    dlg.D = s->Inputs()->Items(AInput);
    // Set on acceptance and not cleared here, so a later cancel doesn't undo the mark.
    if (dlg.exec() == QDialog::Accepted) Dialog().FInputChanged = true;
    UpdateInputDeviceLabels();
}

// Changes the live amplification without storing it; the stored MicPreamp is sent again by the
// hook at OK.
void TRecordingCard::tbMicAmp2Change() { Dialog().Host().SetMicAmp(FUi->tbMicAmp2->value()); }

// The button shows the state the host reports, not the one the click gave it, so it stays right if
// the microphone didn't switch.
void TRecordingCard::btMicPreviewClick() { FUi->btMicPreview->setChecked(Dialog().Host().ToggleMicrophone()); }

void TRecordingCard::btSidechainClick() {
    if (!FSidechain) {
        // Made once with the settings dialog as its parent argument. UpdateControls runs at
        // creation, so reopening shows the dialog as it was left.
        FSidechain = new TSidechainFrm(&Dialog());
        FSidechain->UpdateControls();
    }
    FSidechain->exec();
}

// isVisible is false while a parent is hidden, so this toggles correctly when the card is on
// screen, as it is for a click on its button.
void TRecordingCard::Button7Click() { FUi->pnInputAdvanced->setVisible(!FUi->pnInputAdvanced->isVisible()); }

void TRecordingCard::Button18Click() { Dialog().Host().ShowSoundProperties(); }

void TRecordingCard::Load() {
    TSettingsCard::Load();
    // The microphone's state isn't a stored setting, so it is asked of the host on each load.
    FUi->btMicPreview->setChecked(Dialog().Host().MicrophoneOn());
    UpdateInputDeviceLabels();
}

} // namespace settingsui
