// The device dialogs and the sound cards of the settings dialog: what each driver choice
// writes into an output or input slot, the device labels, the re-init list and mixer rate,
// and the cards' rows with their conversions, read back from the files OK wrote.
#include "settings_fixture.h"

#include "fr_settings_playback.h"
#include "fr_settings_recording.h"
#include "frm_sidechain.h"
#include "frm_autoamp.h"
#include "fr_dspmanager.h"
#include "frm_DSPCompressor.h"
#include "frm_DSPGain.h"
#include "cv_dspmanager.h"
#include "TBar.h"
#include "frm_devices.h"
#include "frm_inputdevices.h"
#include "settings_binding.h"
#include "hv_persist.h"
#include "funcs_bass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "HvAccessibleControls.h"

using namespace settingstest;
using settingsui::TDeviceList;
using settingsui::TDeviceRows;

namespace {

// Name becomes a row's text and Id the text a slot keeps as its DeviceID. Both pass through
// fromLatin1, so the strings must stay within Latin-1.
struct TFakeDevice {
    const char* Name;
    const char* Id;
};
// Output devices in the sound layer's numbering (0 the no-sound device), recording devices.
const TFakeDevice kOutputs[] = {{"No sound", "nosound"}, {"Card A", "ALSA:a"}, {"Card B", "ALSA:b"}, {"Card C", "ALSA:c"}};
const TFakeDevice kInputs[] = {{"Mic A", "ALSA:mica"}, {"Mic B", "ALSA:micb"}};

// A host with fixed device lists, matching the lists the settings' slots resolve against.
class TDeviceHost : public TRecordingHost {
public:
    // When set, DeviceList returns empty rows for every kind, so a label finds no name for its
    // device. PlaybackLabelsAndDeviceChanges switches it on at its very end, because lookups made
    // before that must succeed.
    bool FailLookups = false;
    // Two sizes that differ, so the monitor rows can be told apart: the second reads "Monitor 2
    // (1280x1024)". A stored monitor number of 1 is in range and 5 is not.
    QList<QSize> Screens() override { return {QSize(1920, 1080), QSize(1280, 1024)}; }
    bool VideoInstalled = true;
    bool VideoPluginInstalled() override { return VideoInstalled; }
    // The download window's stand-in: the plug-in is there once it closes.
    void InstallVideoPlugin() override {
        Log << QStringLiteral("InstallVideoPlugin");
        VideoInstalled = true;
    }
    bool Microphone = false;
    // The host's calls are logged as text and compared literally, so changing the wording here
    // breaks the tests. A bool is written as a number, which is why a switched-off echo reads
    // "LocalEcho 0".
    void SetMicAmp(int ADecibels) override { Log << QStringLiteral("MicAmp %1").arg(ADecibels); }
    void SetLocalEcho(bool AOn) override { Log << QStringLiteral("LocalEcho %1").arg(AOn); }
    bool MicrophoneOn() override { return Microphone; }
    // The assignment is intended: it flips the flag and returns the new state in one step.
    bool ToggleMicrophone() override { return Microphone = !Microphone; }
    bool CanShowSoundProperties() override { return true; }
    void ShowSoundProperties() override { Log << QStringLiteral("SoundProperties"); }
    // A row's position and its object number are two different things. In the ASIO output list
    // "Card B" is row 1 but device 2, and in the mixer's WASAPI list row 0 is "Default" with
    // number -1. Tests select by row, while the channel names are built from the device number.
    TDeviceRows DeviceList(TDeviceList AKind) override {
        TDeviceRows r;
        if (FailLookups) return r;
        // Names and Ids are filled together so that row i of one always belongs to row i of the
        // other.
        const auto add = [&r](const TFakeDevice& D, int AObject) {
            r.Names.Add(QString::fromLatin1(D.Name), AObject);
            r.Ids << QString::fromLatin1(D.Id);
        };
        switch (AKind) {
        case TDeviceList::Output:
            for (int i = 0; i < 4; ++i) add(kOutputs[i], i);
            break;
        case TDeviceList::OutputWasapi:
            add({"Default", ":default"}, -1);
            for (int i = 1; i < 4; ++i) add(kOutputs[i], i);
            break;
        case TDeviceList::OutputAsio:
            // The no-sound device at index 0 is left out, so the rows start with "Card A" and hold
            // two cards.
            for (int i = 1; i < 3; ++i) add(kOutputs[i], i);
            break;
        case TDeviceList::Recording:
        case TDeviceList::InputWasapi:
            for (int i = 0; i < 2; ++i) add(kInputs[i], i);
            break;
        case TDeviceList::InputAsio:
            // Recording through ASIO offers the same cards as output but numbers them from 0.
            // "Card B" is therefore device 1 here and device 2 in the output list, which shows in
            // the channel names the tests expect.
            add(kOutputs[1], 0);
            add(kOutputs[2], 1);
            break;
        }
        return r;
    }
    QStringList DeviceChannels(TDeviceList AKind, int ADevice) override {
        QStringList out;
        const QString kind = AKind == TDeviceList::OutputAsio ? QStringLiteral("Out") : QStringLiteral("In");
        // The number in brackets counts channels from 0 and the one after the dot counts from 1.
        // Channel 2 of output device 2 becomes "[2]: Out 2.3", and channel 3 of input device 1
        // becomes "[3]: In 1.4".
        for (int c = 0; c < 4; ++c) out << QStringLiteral("[%1]: %2 %3.%4").arg(c).arg(kind).arg(ADevice).arg(c + 1);
        return out;
    }
};

// Two sources have to agree. The dialogs get their rows from the Devices host, while the slots
// resolve their names through the static provider on TSoundDevice. Both are built from kOutputs
// and kInputs, so a device added to the tables reaches the provider by itself but needs the loop
// limits in DeviceList raised.
class DevicesTest : public SettingsTest {
protected:
    DevicesTest() {
        // Seven outputs and four inputs, as reading a settings file gives them.
        com_settings::SystemIni()->Read(DataFile(QStringLiteral("none.ini")));
        // The provider is static and outlives the test object, so the lambda captures nothing and
        // reads the constant tables alone.
        TSoundDevice::SetDeviceListProvider([](TDeviceListKind AKind) {
            QList<TDeviceListEntry> list;
            const auto add = [&list](const TFakeDevice& D, bool AInput) {
                TDeviceListEntry e;
                e.Name = QString::fromLatin1(D.Name);
                e.Driver = QString::fromLatin1(D.Id);
                e.Input = AInput;
                list << e;
            };
            // PlainRecording drops the outputs and PlainOutput drops the inputs. Any other kind
            // gets both, outputs first, so the four outputs take positions 0 to 3 and the two
            // inputs 4 and 5.
            if (AKind != TDeviceListKind::PlainRecording)
                for (const TFakeDevice& d : kOutputs) add(d, false);
            if (AKind != TDeviceListKind::PlainOutput)
                for (const TFakeDevice& d : kInputs) add(d, true);
            return list;
        });
    }
    // Without this the provider would stay installed for tests of other fixtures running in the
    // same process.
    ~DevicesTest() override { TSoundDevice::SetDeviceListProvider(nullptr); }

    // Opens the dialog with show() instead of exec(), so the test keeps control while it is open.
    // AEntry is the number of the list entry, not of the card: entry 4 leads to card 2, entry 5 to
    // card 4, entry 8 to card 6 and entry 13 to card 9. The caller owns the dialog, which refers
    // to Devices and must go before the fixture does.
    std::unique_ptr<TfrmSettings> OpenPlayback(int ASub = 0, int AEntry = 2) {
        auto d = std::make_unique<TfrmSettings>(nullptr, Devices);
        d->ItemSel = AEntry;
        d->ItemSelSub = ASub;
        d->show();
        return d;
    }
    // Gives null when card 2 is of another type, so callers assert the result before using it.
    settingsui::TPlaybackCard* Card(TfrmSettings& D) { return dynamic_cast<settingsui::TPlaybackCard*>(D.Card(2)); }
    // Searches the whole tree below W and gives null if no child has both the name and the type.
    // Most callers dereference the result directly, so a renamed control ends the test with a
    // crash instead of a failed check.
    template <class T> T* Child(QWidget& W, const char* AName) { return W.findChild<T*>(QLatin1String(AName)); }
    // The slot belongs to the shared system settings, so a change through this pointer is seen by
    // the open dialog as well. In these tests 0 is Main, 2 the pre-listen output, 3 Jingles, 5
    // Aux1 and 6 Aux2.
    TOutputDevice* Slot(int AIndex) { return com_settings::SystemIni()->OutputDevice()->Items(AIndex); }
    TInputDevice* Input(int AIndex) { return com_settings::SystemIni()->Inputs()->Items(AIndex); }
    // A slot on plain device ADevice of kOutputs.
    static void SetPlain(TOutputDevice* S, int ADevice) {
        // Method numbers the driver: -1 none, 0 DirectSound, 1 WASAPI, 2 ASIO, and for inputs 3
        // the Windows mixer. DevType, SampleFreq and DisplayName are left as they were, and some
        // tests depend on that.
        S->Method = 0;
        S->DeviceID = QString::fromLatin1(kOutputs[ADevice].Id);
        S->DeviceName2 = QString::fromLatin1(kOutputs[ADevice].Name);
    }

    TDeviceHost Devices;
};

} // namespace

// Every case runs the same course: a slot on "Card A" at 96000 is loaded, act plays the user, OK
// is pressed and check reads the slot. Expectations inside act look at the open dialog, before
// anything is written.
TEST_F(DevicesTest, OutputDialogWritesWhatEachDriverChoiceGives) {
    struct TCase {
        const char* what;
        // The output's type changes what WASAPI offers. A mixer output gets the "Default" row and
        // the event-driven box, an output of its own gets the plain device list.
        TSoundDevice::TOutputDevType type;
        std::function<void(TDevicesFrm&)> act;
        std::function<void(const TOutputDevice&)> check;
    };
    const TCase cases[] = {
        {"DirectSound, device 2", TSoundDevice::odRegular,
         [](TDevicesFrm& F) {
             // The driver comes before the device in every case, because a change of driver
             // replaces the rows and an index picked earlier would mean another device.
             F.cbDirectSound->click();
             F.cbDevice->setCurrentIndex(2);
         },
         [](const TOutputDevice& S) {
             EXPECT_EQ(S.Method, 0);
             // Nothing in this case touches the buffer, so 500 is what DirectSound ends with by
             // itself, against 50 for WASAPI on the main mixer. A value typed by the user, 120 in
             // the last case, is kept.
             EXPECT_EQ(S.BufSize, 500);
             EXPECT_EQ(S.DeviceID, QStringLiteral("ALSA:b"));
             EXPECT_EQ(S.DeviceName2, QStringLiteral("Card B"));
             EXPECT_EQ(S.DisplayName, QStringLiteral("Card B"));
         }},
        {"WASAPI on the main mixer, Default", TSoundDevice::odMixer,
         [](TDevicesFrm& F) {
             F.cbWasapi->click();
             // The dialog is never shown in this test, so isVisible() would be false for every
             // control. isVisibleTo() tells whether the box would appear once its dialog did.
             EXPECT_TRUE(F.chEventDriven->isVisibleTo(&F));
             EXPECT_EQ(F.cbDevice->itemText(0), QStringLiteral("Default"));
             F.cbDevice->setCurrentIndex(0);
             F.chEventDriven->setChecked(true);
             F.chExclusive->setChecked(false);
         },
         [](const TOutputDevice& S) {
             EXPECT_EQ(S.Method, 1);
             EXPECT_EQ(S.DeviceID, QStringLiteral(":default"));
             EXPECT_EQ(S.BufSize, 50);
             EXPECT_TRUE(S.EventDriven);
             EXPECT_FALSE(S.Exclusive);
         }},
        {"WASAPI on an output of its own lists plain devices", TSoundDevice::odRegular,
         [](TDevicesFrm& F) {
             F.cbWasapi->click();
             EXPECT_FALSE(F.chEventDriven->isVisibleTo(&F));
             EXPECT_EQ(F.cbDevice->itemText(0), QStringLiteral("No sound"));
             F.cbDevice->setCurrentIndex(3);
         },
         [](const TOutputDevice& S) {
             EXPECT_EQ(S.Method, 1);
             EXPECT_EQ(S.DeviceID, QStringLiteral("ALSA:c"));
         }},
        {"ASIO, left 2, right cleared with Delete", TSoundDevice::odMixer,
         [](TDevicesFrm& F) {
             F.cbAsio->click();
             F.cbDevice->setCurrentIndex(1);
             // Picking the device sets the pair to channels 0 and 1. The case then moves the left
             // one to 2, so the value stored later cannot be mistaken for the preset.
             EXPECT_EQ(F.cbAsioChan0->currentIndex(), 0);
             EXPECT_EQ(F.cbAsioChan1->currentIndex(), 1);
             F.cbAsioChan0->setCurrentIndex(2);
             F.cbAsioChan1->setFocus();
             QTest::keyClick(F.cbAsioChan1, Qt::Key_Delete);
         },
         [](const TOutputDevice& S) {
             EXPECT_EQ(S.Method, 2);
             EXPECT_EQ(S.DeviceID, QStringLiteral("ALSA:b"));
             EXPECT_EQ(S.Chan1, 2);
             // Delete takes the selection off the right channel. That is stored as channel -1 with
             // an empty name, while the left channel keeps its own.
             EXPECT_EQ(S.Chan2, -1);
             EXPECT_EQ(S.Chan1Name, QStringLiteral("[2]: Out 2.3"));
             EXPECT_EQ(S.Chan2Name, QString());
         }},
        {"No Device", TSoundDevice::odMixer, [](TDevicesFrm& F) { F.cbNoDevice->click(); },
         [](const TOutputDevice& S) {
             EXPECT_EQ(S.Method, -1);
             EXPECT_EQ(S.DeviceID, QString());
         }},
        {"rate abc", TSoundDevice::odRegular, [](TDevicesFrm& F) { F.cbFreq->setCurrentText(QStringLiteral("abc")); },
         [](const TOutputDevice& S) { EXPECT_EQ(S.SampleFreq, 48000); }},
        {"rate 44100 and front speakers", TSoundDevice::odRegular,
         [](TDevicesFrm& F) {
             F.cbFreq->setCurrentText(QStringLiteral("44100"));
             F.findChild<QRadioButton*>(QStringLiteral("cbmfront"))->click();
             F.edBuffer->setValue(120);
         },
         [](const TOutputDevice& S) {
             EXPECT_EQ(S.SampleFreq, 44100);
             EXPECT_EQ(S.Speakers, 0x1000000u);
             EXPECT_EQ(S.BufSize, 120);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TOutputDevice slot;
        slot.DevType = c.type;
        // 96000 is neither the 48000 used for unreadable text nor the 44100 of the last case, so
        // seeing it in the box proves that it was loaded from the slot.
        slot.SampleFreq = 96000;
        SetPlain(&slot, 1);
        TDevicesFrm f(nullptr, Devices);
        // Enabled by hand because click() on a disabled button does nothing, and the "No Device"
        // case would then pass through OK unchanged.
        f.cbNoDevice->setEnabled(true);
        f.SetD(&slot);
        EXPECT_TRUE(f.cbDirectSound->isChecked());
        EXPECT_EQ(f.cbDevice->currentIndex(), 1);
        EXPECT_EQ(f.cbFreq->currentText(), QStringLiteral("96000"));
        c.act(f);
        // The OK handler is called directly, which writes the slot and sets the result without a
        // modal loop.
        f.Button1Click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        c.check(slot);
    }
}

TEST_F(DevicesTest, OutputDialogLoadsTheSlotAndKeepsAMissingDevice) {
    // A WASAPI slot of the main mixer on the default device opens on "Default" and keeps it.
    TOutputDevice wasapi;
    wasapi.DevType = TSoundDevice::odMixer;
    wasapi.Method = 1;
    wasapi.SetIsDefault();
    wasapi.EventDriven = true;
    wasapi.Exclusive = true;
    {
        TDevicesFrm f(nullptr, Devices);
        f.SetD(&wasapi);
        EXPECT_TRUE(f.cbWasapi->isChecked());
        EXPECT_EQ(f.cbDevice->currentIndex(), 0);
        EXPECT_TRUE(f.chEventDriven->isChecked());
        EXPECT_TRUE(f.chExclusive->isChecked());
        f.Button1Click();
        EXPECT_EQ(wasapi.DeviceID, QStringLiteral(":default"));
    }
    // An ASIO slot selects its channels.
    TOutputDevice asio;
    asio.Method = 2;
    asio.DeviceID = QStringLiteral("ALSA:b");
    asio.DeviceName2 = QStringLiteral("Card B");
    // The channels are 3 and 2 because a newly picked device starts on 0 and 1. Finding 3 and 2 in
    // the boxes shows that the slot's own channels were loaded after the device was selected.
    asio.Chan1 = 3;
    asio.Chan2 = 2;
    {
        TDevicesFrm f(nullptr, Devices);
        f.SetD(&asio);
        EXPECT_EQ(f.cbDevice->currentText(), QStringLiteral("Card B"));
        EXPECT_EQ(f.cbAsioChan0->currentIndex(), 3);
        EXPECT_EQ(f.cbAsioChan1->currentIndex(), 2);
    }
    // An unplugged card: OK with the same driver keeps it configured; another driver does not.
    TOutputDevice gone;
    gone.Method = 0;
    gone.DeviceID = QStringLiteral("ALSA:usb");
    gone.DeviceName2 = QStringLiteral("USB Card");
    {
        TDevicesFrm f(nullptr, Devices);
        f.SetD(&gone);
        // No list holds this id, so no row is selected. OK with no row must then tell two
        // situations apart: the driver is unchanged and the slot keeps its id and name, or the
        // driver was changed and the id is emptied.
        EXPECT_EQ(f.cbDevice->currentIndex(), -1);
        f.Button1Click();
        EXPECT_EQ(gone.DeviceID, QStringLiteral("ALSA:usb"));
        EXPECT_EQ(gone.DeviceName2, QStringLiteral("USB Card"));
    }
    {
        TDevicesFrm f(nullptr, Devices);
        f.SetD(&gone);
        f.cbWasapi->click();
        f.Button1Click();
        EXPECT_EQ(gone.Method, 1);
        EXPECT_EQ(gone.DeviceID, QString());
    }
}

// The program's own device lists in the output dialog: whatever driver is chosen, for a
// mixer output or one of its own, the sound layer's render devices are no rows, and a slot
// naming one selects none.
TEST_F(DevicesTest, OutputDialogOffersNoRenderDevice) {
    funcs_bass::SetRenderDevicesOffered(false);
    // This test uses the program's host instead of Devices, so it cannot count on particular rows.
    // It checks just for names and ids that must be absent.
    settingsui::TProgramSettingsHost host(nullptr);
    // Display names and ids stand in one list, and each is looked for among both the rows and
    // DeviceIds, so an entry that slipped into either is found.
    const QStringList render{QStringLiteral("Memory"), QStringLiteral("WAV file"), QStringLiteral("memory"),
                             QStringLiteral("wavfile")};
    for (const auto type : {TSoundDevice::odMixer, TSoundDevice::odRegular}) {
        TOutputDevice slot;
        slot.DevType = type;
        slot.Method = 0;
        slot.DeviceID = QStringLiteral("memory");
        slot.DeviceName2 = QStringLiteral("Memory");
        TDevicesFrm f(nullptr, host);
        f.cbNoDevice->setEnabled(true);
        f.SetD(&slot);
        EXPECT_EQ(f.cbDevice->currentIndex(), -1);
        for (QRadioButton* radio : {f.cbDirectSound, f.cbWasapi, f.cbAsio, f.cbNoDevice}) {
            SCOPED_TRACE(testing::Message() << radio->objectName().toStdString() << ", type " << int(type));
            radio->click();
            QStringList rows;
            for (int i = 0; i < f.cbDevice->count(); ++i) rows << f.cbDevice->itemText(i);
            for (const QString& r : render) {
                EXPECT_FALSE(rows.contains(r)) << rows.join(", ").toStdString();
                EXPECT_FALSE(f.DeviceIds.contains(r)) << f.DeviceIds.join(", ").toStdString();
            }
        }
    }
}

// One input slot goes through three dialogs in turn, and each starts from what the one before
// stored. The order of the blocks therefore matters: ASIO channels first, then no device, then the
// default device changed to a plain one.
TEST_F(DevicesTest, InputDialogPairsChannelsAndSavesItsBoxes) {
    TInputDevice in;
    in.Method = 2;
    in.DeviceID = QStringLiteral("ALSA:b");
    in.Chan1 = 0;
    in.Chan2 = 1;
    in.Stereo = true;
    in.KeepAlive = true;
    {
        TInputDevicesFrm f(nullptr, Devices);
        // Unlike the output dialog with its SetD, this one takes a plain pointer and fills its
        // controls when shown. D must be set before show(), and the slot must outlive the dialog.
        f.D = &in;
        f.cbNoDevice->setEnabled(true);
        f.show();
        EXPECT_TRUE(f.cbAsio->isChecked());
        EXPECT_EQ(f.cbDevice->currentIndex(), 1);
        EXPECT_TRUE(f.chKeepInitialized->isChecked());
        // An even left channel takes its pair on the right; an odd one leaves the right alone.
        f.cbLineAsio0->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, and the pairing hangs on that signal. Left channel 2 is even, so the right one
        // moves to 3.
        emit f.cbLineAsio0->activated(2);
        EXPECT_EQ(f.cbLineAsio1->currentIndex(), 3);
        // The right channel is put on 0 first so that a wrong pairing would show: left channel 3
        // is odd and must leave that 0 in place.
        f.cbLineAsio1->setCurrentIndex(0);
        f.cbLineAsio0->setCurrentIndex(3);
        emit f.cbLineAsio0->activated(3);
        EXPECT_EQ(f.cbLineAsio1->currentIndex(), 0);
        f.chKeepInitialized->setChecked(false);
        f.Button1Click();
    }
    EXPECT_EQ(in.Method, 2);
    EXPECT_EQ(in.Chan1, 3);
    EXPECT_EQ(in.Chan2, 0);
    EXPECT_EQ(in.Chan1Name, QStringLiteral("[3]: In 1.4"));
    EXPECT_FALSE(in.KeepAlive);
    EXPECT_TRUE(in.Stereo); // hidden on the routed page, still saved
    {
        TInputDevicesFrm f(nullptr, Devices);
        f.D = &in;
        f.cbNoDevice->setEnabled(true);
        f.show();
        f.cbNoDevice->click();
        EXPECT_EQ(f.cbDevice->count(), 0);
        f.chMicStereo->setChecked(false);
        f.Button1Click();
    }
    EXPECT_EQ(in.Method, -1);
    EXPECT_EQ(in.DeviceID, QString());
    EXPECT_FALSE(in.Stereo);
    // The default device selects row 0; a plain device its own row.
    in.Method = 1;
    in.SetIsDefault();
    {
        TInputDevicesFrm f(nullptr, Devices);
        f.D = &in;
        f.show();
        EXPECT_TRUE(f.cbWasapi->isChecked());
        // The recording rows of this host have no "Default" entry, and row 0 is "Mic A". The
        // default device selects row 0 all the same.
        EXPECT_EQ(f.cbDevice->currentIndex(), 0);
        f.cbDirectSound->click();
        f.cbDevice->setCurrentIndex(1);
        f.Button1Click();
    }
    EXPECT_EQ(in.Method, 0);
    EXPECT_EQ(in.DeviceID, QStringLiteral("ALSA:micb"));
    EXPECT_EQ(in.DisplayName, QStringLiteral("Mic B"));
}

// Follows device changes from the labels through the restart list to the saved file. The slots are
// prepared before the dialog opens, because its labels are made from them.
TEST_F(DevicesTest, PlaybackLabelsAndDeviceChanges) {
    SetPlain(Slot(0), 0); // Main on the no-sound device
    Slot(5)->Method = -1; // Aux1 none
    SetPlain(Slot(3), 0); // Jingles on the no-sound device
    Slot(3)->DevType = TSoundDevice::odRegular;
    SetPlain(Slot(1), 2);
    // Aux2 starts as a mixer output so that the switch to a regular one is visible, which happens
    // although its dialog is cancelled.
    Slot(6)->DevType = TSoundDevice::odMixer;
    auto d = OpenPlayback();
    settingsui::TPlaybackCard* card = Card(*d);
    ASSERT_TRUE(card);
    // Main and Jingles both sit on the no-sound device but read differently: Main names it, while
    // Jingles says "No device", the same as a slot with Method -1.
    EXPECT_EQ(card->DeviceLabel(0)->text(), QStringLiteral("[DS] No sound"));
    EXPECT_EQ(card->DeviceLabel(1)->text(), QStringLiteral("[DS] Card B"));
    EXPECT_EQ(card->DeviceLabel(5)->text(), QStringLiteral("No device"));
    EXPECT_EQ(card->DeviceLabel(3)->text(), QStringLiteral("No device"));
    // SetPlain does not fill DisplayName, so finding the name here shows that it was resolved from
    // the device list.
    EXPECT_EQ(Slot(1)->DisplayName, QStringLiteral("Card B"));
    // Main confirmed at 48000: re-opened on OK, the mixer's rate follows.
    com_settings::SystemIni()->MixerFreq = 44100;
    testkit::AnswerModal(QStringLiteral("DevicesFrm"),
                         {{QStringLiteral("cbDevice"), 1}, {QStringLiteral("cbFreq"), QStringLiteral("48000")}},
                         QStringLiteral("Button1"));
    // The click runs a modal dialog and returns when that closes, so the answer has to be queued
    // beforehand. Row 1 of the DirectSound list is "Card A".
    card->ChangeButton(0)->click();
    EXPECT_EQ(card->DeviceLabel(0)->text(), QStringLiteral("[DS] Card A"));
    // The pre-listen output is never re-opened by the dialog; a cancelled Aux2 stays regular.
    testkit::AnswerModal(QStringLiteral("DevicesFrm"), {{QStringLiteral("cbDevice"), 3}}, QStringLiteral("Button1"),
                         [](QWidget* W) { EXPECT_FALSE(W->findChild<QRadioButton*>(QStringLiteral("cbAsio"))->isEnabled()); });
    card->ChangeButton(2)->click();
    testkit::AnswerModal(QStringLiteral("DevicesFrm"), {}, QStringLiteral("Button2"));
    card->ChangeButton(6)->click();
    EXPECT_EQ(Slot(6)->DevType, TSoundDevice::odRegular);
    // Three device dialogs were opened, yet just Main is listed: the pre-listen output is left out
    // by rule and Aux2 was cancelled.
    EXPECT_EQ(d->RestartDevicesIdx, QList<int>({0}));
    // Jingles to the main sound card.
    QCheckBox* jin = Child<QCheckBox>(*d, "chJinMixer");
    jin->click();
    EXPECT_FALSE(card->ChangeButton(3)->isEnabled());
    d->Button1Click();
    EXPECT_TRUE(Devices.Log.contains(QStringLiteral("Reinit 0")));
    EXPECT_FALSE(Devices.Log.contains(QStringLiteral("Reinit 2")));
    // A separate object reads the file back, so these checks cover what OK wrote and not what the
    // shared settings still hold in memory.
    TSystemIni fresh;
    fresh.Read(DataFile(QStringLiteral("system.ini")));
    EXPECT_EQ(fresh.MixerFreq, 48000);
    EXPECT_EQ(fresh.OutputDevice()->Items(0)->DeviceID, QStringLiteral("ALSA:a"));
    EXPECT_EQ(fresh.OutputDevice()->Items(2)->DeviceID, QStringLiteral("ALSA:c"));
    EXPECT_EQ(fresh.OutputDevice()->Items(3)->DevType, TSoundDevice::odNotUsed);
    EXPECT_EQ(fresh.OutputDevice()->Items(6)->DevType, TSoundDevice::odRegular);
    // A device the audio layer cannot name.
    Devices.FailLookups = true;
    // The label is worked out anew on this call. The driver prefix comes from the slot and
    // survives, and the name that can no longer be looked up is replaced by "Error!".
    EXPECT_EQ(card->OutputDeviceLabel(1), QStringLiteral("[DS] Error!"));
}

// The device dialogs write their slots at once; whatever closes the settings dialog other
// than OK (Cancel, Escape, the close box) puts every output and input slot and the mixer
// rate back as they were when it opened, so no later save keeps the cancelled devices.
TEST_F(DevicesTest, CancelPutsTheDeviceSlotsBack) {
    TSystemIni* sys = com_settings::SystemIni();
    SetPlain(Slot(0), 1);
    Slot(2)->DevType = TSoundDevice::odMixer;
    sys->MixerFreq = 44100;
    // The settings as one text, taken after the slots above were prepared. Comparing it later
    // covers every slot and property written to that text, not just those the test changes.
    const QByteArray opened = hv_persist::ComponentToText(sys);
    const std::pair<const char*, std::function<void(TfrmSettings&)>> closes[] = {
        {"Cancel", [](TfrmSettings& D) { D.Button3->click(); }},
        {"Escape", [](TfrmSettings& D) { QTest::keyClick(&D, Qt::Key_Escape); }},
        {"close box", [](TfrmSettings& D) { D.close(); }},
    };
    for (const auto& [how, close] : closes) {
        SCOPED_TRACE(how);
        auto d = OpenPlayback();
        settingsui::TPlaybackCard* card = Card(*d);
        ASSERT_TRUE(card);
        // Main to card C at 48000, Prelisten to card B, Aux2's dialog cancelled (its type set).
        testkit::AnswerModal(QStringLiteral("DevicesFrm"),
                             {{QStringLiteral("cbDevice"), 3}, {QStringLiteral("cbFreq"), QStringLiteral("48000")}},
                             QStringLiteral("Button1"));
        card->ChangeButton(0)->click();
        testkit::AnswerModal(QStringLiteral("DevicesFrm"), {{QStringLiteral("cbDevice"), 2}}, QStringLiteral("Button1"));
        card->ChangeButton(2)->click();
        testkit::AnswerModal(QStringLiteral("DevicesFrm"), {}, QStringLiteral("Button2"));
        card->ChangeButton(6)->click();
        auto* rec = dynamic_cast<settingsui::TRecordingCard*>(d->Card(4));
        ASSERT_TRUE(rec);
        testkit::AnswerModal(QStringLiteral("InputDevicesFrm"),
                             {{QStringLiteral("cbDirectSound"), true}, {QStringLiteral("cbDevice"), 1}}, QStringLiteral("Button1"));
        rec->InputButton(0)->click();
        // These asserts keep the test honest: had the device dialogs written nothing, the
        // comparison after closing would succeed without any slot being put back.
        ASSERT_EQ(Slot(0)->DeviceID, QStringLiteral("ALSA:c"));
        ASSERT_EQ(sys->MixerFreq, 48000);
        ASSERT_EQ(Input(0)->DeviceID, QStringLiteral("ALSA:micb"));
        ASSERT_NE(hv_persist::ComponentToText(sys), opened);
        close(*d);
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_EQ(hv_persist::ComponentToText(sys).toStdString(), opened.toStdString());
        EXPECT_EQ(sys->MixerFreq, 44100);
        // Main was confirmed and so marked for a restart, but restarts are carried out by OK
        // alone.
        EXPECT_FALSE(Devices.Log.contains(QStringLiteral("Reinit 0")));
        EXPECT_FALSE(QFile::exists(DataFile(QStringLiteral("system.ini")))) << "Cancel writes no file";
    }
    // OK keeps the change.
    auto d = OpenPlayback();
    testkit::AnswerModal(QStringLiteral("DevicesFrm"), {{QStringLiteral("cbDevice"), 3}}, QStringLiteral("Button1"));
    Card(*d)->ChangeButton(0)->click();
    d->Button1Click();
    EXPECT_EQ(Slot(0)->DeviceID, QStringLiteral("ALSA:c"));
}

TEST_F(DevicesTest, PlaybackRowsAndConversions) {
    TPlayerIni* player = com_settings::PlayerIni();
    // Zero has no value in decibels, so the card raises it to 0.0001. That would be -80 dB, yet
    // the box shows -60, so the displayed value is limited as well.
    player->Threshold = 0;
    // Amplitudes are shown as 20 * log10(x): 0.1 gives -20 dB. The way back is 10^(x / 20), so the
    // -6 entered below is stored as about 0.5012.
    player->ThresholdEnd = 0.1;
    player->CrossfadeCurve = csLine;
    Profile.FlashFinishingTrackMs = 2500;
    Profile.CPDelayStart = 0;
    Profile.CPPlaylistVol = 40;
    auto d = OpenPlayback(0, 4);
    settingsui::TPlaybackCard* card = Card(*d);
    ASSERT_TRUE(card);
    // Unresolved names the bindings that found no control on the card. An empty list means that no
    // setting is left without its control.
    EXPECT_EQ(card->Bindings.Unresolved(card), QStringList());
    EXPECT_EQ(card->ActiveSubCard(), 2);
    // Limited and written back at once, even if the dialog were cancelled.
    EXPECT_DOUBLE_EQ(player->Threshold, 0.0001);
    EXPECT_NEAR(Child<THvNumberBox>(*d, "uThreshold")->value(), -60.0, 1e-9);
    EXPECT_NEAR(Child<THvNumberBox>(*d, "uThresholdEnd")->value(), -20.0, 1e-9);
    EXPECT_EQ(Child<THvNumberBox>(*d, "uFlashFinishingTrack")->value(), 2);
    EXPECT_FALSE(Child<QCheckBox>(*d, "chCPDelayStart")->isChecked());
    EXPECT_EQ(Child<QLabel>(*d, "lbCPVolV")->text(), QStringLiteral("40"));
    Child<THvNumberBox>(*d, "uThresholdEnd")->setValue(-6.0);
    // Entered in seconds and stored in milliseconds, 1.5 as 1500. Turning on the delay box stores
    // this same 1500 in CPDelayStart, which was 0 and therefore shown as off.
    Child<THvNumberBox>(*d, "uCPPlFO")->setValue(1.5);
    Child<QCheckBox>(*d, "chCPDelayStart")->setChecked(true);
    Child<QComboBox>(*d, "cbCFShape")->setCurrentIndex(1);
    Child<QComboBox>(*d, "chResampleQuality")->setCurrentIndex(4);
    // Right click puts the cart volume back to full.
    Child<QWidget>(*d, "tbCPPlaylistVol")->customContextMenuRequested(QPoint(1, 1));
    // The file dialog's answer is queued before the button asks for it. The two paths end up in
    // one VTBed string, separated by a carriage return and a line feed.
    Service.answerFiles(QStringList{QStringLiteral("/srv/beds/a.mp3"), QStringLiteral("/srv/beds/b.mp3")});
    card->Button5Click();
    d->Button1Click();
    TPlayerIni freshPlayer;
    freshPlayer.Read(DataFile(QStringLiteral("player.ini")));
    EXPECT_NEAR(freshPlayer.ThresholdEnd, 0.50118723, 1e-6);
    EXPECT_EQ(freshPlayer.CrossfadeCurve, csParabolaDown);
    EXPECT_EQ(freshPlayer.ResampleQuality, 4);
    EXPECT_EQ(freshPlayer.VTBed, QStringLiteral("/srv/beds/a.mp3\r\n/srv/beds/b.mp3"));
    // The box works in whole seconds, so writing its 2 back would turn 2500 into 2000. An
    // untouched box must leave the stored value alone.
    EXPECT_EQ(Profile.FlashFinishingTrackMs, 2500); // shown as 2 s and left alone: kept
    EXPECT_EQ(Profile.CPPlaylistFadeOut, 1500);
    EXPECT_EQ(Profile.CPDelayStart, 1500);
    EXPECT_EQ(Profile.CPPlaylistVol, 100);
}

TEST_F(DevicesTest, SilenceDetectorCard) {
    struct TCase {
        int interval;
        const char* text;
        int action;
        const char* checked;
        int stored;
    };
    // The interval is split into minutes and seconds with the seconds padded to two digits: 65 is
    // 1 * 60 + 5, shown as "1 m 05 s". Actions run from 1 to 3, and the values outside, 0 and 7,
    // select the first button and are stored as 1 on OK.
    const TCase cases[] = {{65, "1 m 05 s", 0, "RadioButton1", 1},
                           {600, "10 m 00 s", 7, "RadioButton1", 1},
                           {1, "0 m 01 s", 2, "RadioButton2", 2},
                           {59, "0 m 59 s", 3, "RadioButton3", 3}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.interval);
        Profile.QInterval = c.interval;
        Profile.QAction = c.action;
        Profile.QThreshold = 0.1;
        auto d = OpenPlayback(0, 8);
        EXPECT_EQ(d->Card(6)->Bindings.Unresolved(d->Card(6)), QStringList());
        EXPECT_EQ(Child<QLabel>(*d, "Label5")->text(), QString::fromLatin1(c.text));
        EXPECT_TRUE(Child<QRadioButton>(*d, c.checked)->isChecked());
        EXPECT_NEAR(Child<THvNumberBox>(*d, "uQThreshold")->value(), -20.0, 1e-9);
        d->Button1Click();
        EXPECT_EQ(Profile.QAction, c.stored);
        EXPECT_EQ(Profile.QInterval, c.interval);
    }
    auto d = OpenPlayback(0, 8);
    Service.answerFiles(QStringList{QStringLiteral("/srv/lists/aux.m3u8")});
    Child<QPushButton>(*d, "Button4")->click();
    EXPECT_EQ(Service.fileRequests().back().filter, QStringLiteral("M3U Playlist|*.m3u;*.m3u8"));
    // 125 seconds is 2 * 60 + 5. The label follows the slider at once, while the profile is
    // checked after OK.
    Child<QSlider>(*d, "tbTime")->setValue(125);
    EXPECT_EQ(Child<QLabel>(*d, "Label5")->text(), QStringLiteral("2 m 05 s"));
    d->Button1Click();
    EXPECT_EQ(Profile.QList, QStringLiteral("/srv/lists/aux.m3u8"));
    EXPECT_EQ(Profile.QInterval, 125);
}

TEST_F(DevicesTest, VideoCardListsTheMonitors) {
    TPlayerIni* player = com_settings::PlayerIni();
    // The stored number counts from 0 and the row text from 1, so 1 selects "Monitor 2".
    player->iVideoMonitorNum = 1;
    player->VideoShowImageNoVideo = false;
    auto d = OpenPlayback(0, 13);
    EXPECT_EQ(d->Card(9)->Bindings.Unresolved(d->Card(9)), QStringList());
    QComboBox* monitors = Child<QComboBox>(*d, "cbVideoMonitors");
    ASSERT_EQ(monitors->count(), 2);
    EXPECT_EQ(monitors->itemText(0), QStringLiteral("Monitor 1 (1920x1080)"));
    EXPECT_EQ(monitors->itemText(1), QStringLiteral("Monitor 2 (1280x1024)"));
    EXPECT_EQ(monitors->currentIndex(), 1);
    // The path and its button are usable just while the picture option is on, so the box has to be
    // clicked before the button can be.
    EXPECT_FALSE(Child<QLineEdit>(*d, "edImageNoVideoPath")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(*d, "lbPluginInstalled")->isVisibleTo(d.get()));
    Child<QCheckBox>(*d, "chImageNoVideo")->click();
    EXPECT_TRUE(Child<QPushButton>(*d, "Button6")->isEnabled());
    Service.answerFiles(QStringList{QStringLiteral("/srv/pictures/station.png")});
    Child<QPushButton>(*d, "Button6")->click();
    d->Button1Click();
    EXPECT_TRUE(player->VideoShowImageNoVideo);
    EXPECT_EQ(player->VideoShowImageNoVideoPath, QStringLiteral("/srv/pictures/station.png"));
    // A stored monitor beyond the screens shows the first.
    player->iVideoMonitorNum = 5;
    auto e = OpenPlayback(0, 13);
    EXPECT_EQ(Child<QComboBox>(*e, "cbVideoMonitors")->currentIndex(), 0);
    EXPECT_FALSE(Child<QPushButton>(*e, "btVideoInstall")->isVisibleTo(e.get()));
}

TEST_F(DevicesTest, VideoCardInstallsTheMissingPlugin) {
    // Set before the dialog opens, since the card chooses between the install button and the
    // "installed" label from the host's answer.
    Devices.VideoInstalled = false;
    auto d = OpenPlayback(0, 13);
    QPushButton* install = Child<QPushButton>(*d, "btVideoInstall");
    ASSERT_TRUE(install->isVisibleTo(d.get()));
    EXPECT_TRUE(Child<QLabel>(*d, "lbVideoPlugin")->isVisibleTo(d.get()));
    EXPECT_FALSE(Child<QLabel>(*d, "lbPluginInstalled")->isVisibleTo(d.get()));
    install->click();
    EXPECT_EQ(Devices.Log.count(QStringLiteral("InstallVideoPlugin")), 1);
    // The host's flag changed during the click, and the card has to ask again afterwards to swap
    // the button for the label without being reopened.
    EXPECT_TRUE(Child<QLabel>(*d, "lbPluginInstalled")->isVisibleTo(d.get()));
    EXPECT_FALSE(install->isVisibleTo(d.get()));
}

TEST_F(DevicesTest, RecordingCard) {
    TSystemIni* sys = com_settings::SystemIni();
    TInputDevice* mic = Input(0);
    mic->Method = 3;
    mic->DeviceID = QStringLiteral("ALSA:micb");
    Input(1)->Method = -1;
    Input(2)->Method = 1;
    // This id is in neither table, so the label keeps its driver prefix and shows "Error!" where
    // the name would be.
    Input(2)->DeviceID = QStringLiteral("ALSA:gone");
    sys->MicPreamp = 4;
    sys->MicLocalMute = false;
    sys->MicSidechainAttack = 20;
    auto d = OpenPlayback(0, 5);
    auto* card = dynamic_cast<settingsui::TRecordingCard*>(d->Card(4));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Bindings.Unresolved(card), QStringList());
    EXPECT_EQ(card->InputLabel(0)->text(), QStringLiteral("[Windows Mixer] Mic B"));
    EXPECT_EQ(card->InputLabel(1)->text(), QStringLiteral("No device"));
    EXPECT_EQ(card->InputLabel(2)->text(), QStringLiteral("[WASAPI] Error!"));
    // A cancelled input dialog changes nothing; a confirmed one asks for the inputs again.
    testkit::AnswerModal(QStringLiteral("InputDevicesFrm"), {{QStringLiteral("cbNoDevice"), true}}, QStringLiteral("Button2"));
    card->InputButton(1)->click();
    EXPECT_FALSE(d->FInputChanged);
    testkit::AnswerModal(QStringLiteral("InputDevicesFrm"), {{QStringLiteral("cbDirectSound"), true}, {QStringLiteral("cbDevice"), 0}},
                         QStringLiteral("Button1"));
    card->InputButton(1)->click();
    EXPECT_TRUE(d->FInputChanged);
    EXPECT_EQ(card->InputLabel(1)->text(), QStringLiteral("[DS] Mic A"));
    // The amplifier reaches the live microphone at once; the setting waits for OK.
    Devices.Log.clear();
    d->findChild<QSlider*>(QStringLiteral("tbMicAmp2"))->setValue(-7);
    // The log was cleared just before, so the exact comparison also proves that moving the slider
    // makes one call and no other.
    EXPECT_EQ(Devices.Log, QStringList({QStringLiteral("MicAmp -7")}));
    EXPECT_EQ(sys->MicPreamp, 4);
    // Preview switches the main window's microphone.
    QPushButton* preview = d->findChild<QPushButton*>(QStringLiteral("btMicPreview"));
    preview->click();
    EXPECT_TRUE(Devices.Microphone);
    EXPECT_TRUE(preview->isChecked());
    preview->click();
    EXPECT_FALSE(preview->isChecked());
    // The sidechain dialog is made once, filled once, and stored only by OK.
    testkit::AnswerModal(QStringLiteral("SidechainFrm"), {}, QStringLiteral("Button1"), [](QWidget* W) {
        auto* f = static_cast<TSidechainFrm*>(W);
        // The first opening takes its attack from the setting, 20. The second one below must show
        // 123, the value left in the dialog, although the setting is still 20, so the dialog is
        // not filled again.
        EXPECT_EQ(f->cpAttack->Value(), 20.0f);
        f->cpAttack->SetValue(123.0f);
        f->cpRelease->SetValue(456.0f);
    });
    d->findChild<QPushButton*>(QStringLiteral("btSidechain"))->click();
    TSidechainFrm* first = card->Sidechain();
    testkit::AnswerModal(QStringLiteral("SidechainFrm"), {}, QStringLiteral("Button1"),
                         [](QWidget* W) { EXPECT_EQ(static_cast<TSidechainFrm*>(W)->cpAttack->Value(), 123.0f); });
    d->findChild<QPushButton*>(QStringLiteral("btSidechain"))->click();
    EXPECT_EQ(card->Sidechain(), first);
    EXPECT_EQ(sys->MicSidechainAttack, 20);
    d->findChild<QCheckBox*>(QStringLiteral("chMicLocalMute"))->setChecked(true);
    d->findChild<QPushButton*>(QStringLiteral("Button7"))->click();
    EXPECT_TRUE(d->findChild<QCheckBox*>(QStringLiteral("chMuteMonitorWhenMic"))->isVisibleTo(d.get()));
    Devices.Log.clear();
    d->Button1Click();
    // The log was cleared after the slider moved, so this entry comes from OK, which sends the
    // amplifier value to the host once more.
    EXPECT_TRUE(Devices.Log.contains(QStringLiteral("MicAmp -7")));
    EXPECT_TRUE(Devices.Log.contains(QStringLiteral("LocalEcho 0")));
    TSystemIni fresh;
    fresh.Read(DataFile(QStringLiteral("system.ini")));
    EXPECT_EQ(fresh.MicPreamp, -7);
    EXPECT_TRUE(fresh.MicLocalMute);
    EXPECT_EQ(fresh.MicSidechainAttack, 123);
    EXPECT_EQ(fresh.MicSidechainRelease, 456);
    EXPECT_EQ(fresh.Inputs()->Items(1)->Method, 0);
    EXPECT_EQ(fresh.Inputs()->Items(1)->DeviceID, QStringLiteral("ALSA:mica"));
    // Cancel keeps a moved amplifier live but not stored.
    auto e = OpenPlayback(0, 5);
    e->findChild<QSlider*>(QStringLiteral("tbMicAmp2"))->setValue(12);
    e->reject();
    EXPECT_EQ(sys->MicPreamp, -7);
    // The last call is still the one from the slider: Cancel does not send the stored -7 back to
    // the microphone.
    EXPECT_EQ(Devices.Log.last(), QStringLiteral("MicAmp 12"));
}

TEST_F(DevicesTest, WindowsRenderForReview) {
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    // Shows a window, checks that its visible children lie wholly inside it, and saves a picture
    // named after the window and the resolution, such as settings_video_96dpi.png.
    const auto save = [this](QWidget* W, const QString& AName, int APpi) {
        W->show();
        // Pending layout work has to run first, or the positions checked below would be those from
        // before the layout.
        QCoreApplication::processEvents();
        const QRect inside = W->rect();
        for (QWidget* c : W->findChildren<QWidget*>()) {
            // Hidden children may have no meaningful place, and a child that is a window of its
            // own is positioned on the screen, not within W.
            if (!c->isVisibleTo(W) || c->isWindow()) continue;
            EXPECT_TRUE(inside.contains(QRect(c->mapTo(W, QPoint(0, 0)), c->size()))) << AName.toStdString() << ": "
                                                                                       << c->objectName().toStdString();
        }
        const QImage img = testkit::Render(W, Face);
        EXPECT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/settings_%1_%2dpi.png").arg(AName).arg(APpi)));
    };
    for (int ppi : {96, 192}) {
        // The scope must surround the making of the windows, so everything below is built anew in
        // each pass, at normal and at double resolution.
        testkit::DpiScope dpi(ppi);
        for (const auto& [entry, name] : {std::pair{2, "playback_devices"}, std::pair{3, "playback_misc"}, std::pair{4, "playback_fading"},
                                          std::pair{5, "recording"}, std::pair{8, "silence"}, std::pair{13, "video"}}) {
            auto d = OpenPlayback(0, entry);
            save(d.get(), QString::fromLatin1(name), ppi);
            // These cards make the dialog no larger than the General and Controls cards do.
            const QSize own = d->Card(TfrmSettings::CardOfEntry(entry))->minimumSizeHint();
            EXPECT_LE(own.height(), d->Card(0)->minimumSizeHint().height()) << name;
            EXPECT_LE(own.width(), d->Card(10)->minimumSizeHint().width()) << name;
        }
        TOutputDevice out;
        SetPlain(&out, 1);
        TDevicesFrm devices(nullptr, Devices);
        devices.SetD(&out);
        save(&devices, QStringLiteral("outputdevice"), ppi);
        TInputDevice in;
        in.Method = 2;
        in.DeviceID = QStringLiteral("ALSA:a");
        TInputDevicesFrm inputs(nullptr, Devices);
        inputs.D = &in;
        save(&inputs, QStringLiteral("inputdevice"), ppi);
        TSidechainFrm sidechain;
        sidechain.UpdateControls();
        save(&sidechain, QStringLiteral("sidechain"), ppi);
        frm_autoamp::SetAutoAmpApplier(nullptr);
        frm_autoamp::ShowAutoAmpWindow();
        save(frm_autoamp::AutoAmpWindow(), QStringLiteral("autoamp"), ppi);
        // Deleted by hand so that the next pass builds the window again at its own resolution.
        delete frm_autoamp::AutoAmpWindow();
        TDSPItemsC items;
        // The list is declared before the chain and the frame that point to it, so it is destroyed
        // after them. Its positions matter too: item 1 goes to the compressor window and item 2 to
        // the gain window.
        items.AddIntegratedDSPs();
        items.GetItem(1)->State = TDSPItemC::psActive;
        TDSPManager chain(QStringLiteral("Gallery"));
        chain.SetDSPList(&items);
        TDSPManagerFr frame;
        frame.SetDSPManager(&chain);
        frame.resize(360, 200);
        save(&frame, QStringLiteral("dspchain"), ppi);
        TDSPListFrm list;
        save(&list, QStringLiteral("dsplist"), ppi);
        TPluginFoldersFrm folders;
        save(&folders, QStringLiteral("pluginfolders"), ppi);
        frm_DSPCompressor::ShowCompressorWindow(items.GetItem(1));
        save(frm_DSPCompressor::CompressorWindow(), QStringLiteral("compressor"), ppi);
        frm_DSPCompressor::CloseCompressorWindow();
        frm_DSPGain::ShowGainWindow(items.GetItem(2));
        save(frm_DSPGain::GainWindow(), QStringLiteral("gain"), ppi);
        frm_DSPGain::CloseGainWindow();
        // Deletions put off with deleteLater() normally wait for the event loop. Running them here
        // removes such windows before the items they were given and the resolution scope go away
        // at the end of the pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
