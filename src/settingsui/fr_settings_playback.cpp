/*
 * Binds the playback widgets to the player, system and profile settings, and shows which sound
 * device each of seven outputs uses. The constructor registers the bindings by widget and property
 * name; Load and Store let the base class run first and then handle the main-soundcard boxes and
 * the cart start delay themselves. Devices take a separate path: ChangeDevice hands an output's
 * slot to a modal dialog, and the labels are then rebuilt from the slots. An output number indexes
 * the label table, the button table and the slot collection alike, so these must keep the order of
 * TOutput.
 */
#include "fr_settings_playback.h"

#include "frm_devices.h"
#include "frm_settings.h"
#include "frm_subdialogs.h"
#include "settings_host.h"

#include "HvAccessibleControls.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "hv_utils_dpi.h"
#include "ui_fr_settings_playback.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace settingsui {

namespace {

// The name of the device with number AIndex in a device list; false when there is none.
bool OutputDeviceName(ISettingsHost& AHost, TDeviceList AKind, int AIndex, QString& AName) {
    // Objects holds the device numbers and Strings the names at the same positions. With Objects
    // 0, 2, 5, an AIndex of 2 is found at row 1 and yields Strings[1].
    const TDeviceRows rows = AHost.DeviceList(AKind);
    const int row = int(rows.Names.Objects.indexOf(AIndex));
    // A negative number counts as no device even if the list has an entry for it. AName is left
    // untouched on failure, so the caller has to supply its own text.
    if (AIndex < 0 || row < 0) return false;
    AName = rows.Names.Strings[row];
    return true;
}

} // namespace

// setupUi has to come first, because the connections below dereference the widgets it creates.
TPlaybackCard::TPlaybackCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TPlaybackCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    // The bindings see the settings as plain QObjects and name both widget and property in
    // strings, so the compiler won't notice when one side is renamed.
    QObject* player = ADialog.PlayerIni;
    QObject* system = ADialog.SystemIni;
    QObject* profile = ADialog.Profile;
    // Devices
    Bindings.Add(QStringLiteral("chProduceSilence"), system, "ProduceSilence", Boolean());
    // Miscellaneous
    Bindings.Add(QStringLiteral("cbCutSilence"), profile, "CutSilence", Boolean());
    Bindings.Add(QStringLiteral("uThreshold"), player, "Threshold", DecibelsAsRatio());
    Bindings.Add(QStringLiteral("uThresholdEnd"), player, "ThresholdEnd", DecibelsAsRatio());
    Bindings.Add(QStringLiteral("chLPF"), player, "UseLPF", Boolean());
    Bindings.Add(QStringLiteral("udLPFCutOff"), player, "LPFCutOffFreq", Integer());
    Bindings.Add(QStringLiteral("chHPF"), player, "UseHPF", Boolean());
    Bindings.Add(QStringLiteral("udHPFCutOff"), player, "HPFCutOffFreq", Integer());
    Bindings.Add(QStringLiteral("cbReplayGain"), player, "ReplayGainType", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("PreampRG"), player, "ReplayGainPreampRG", Integer());
    Bindings.Add(QStringLiteral("PreampNoRG"), player, "ReplayGainPreampNoRG", Integer());
    Bindings.Add(QStringLiteral("uNetBuffer"), player, "NetBuffer", Integer());
    Bindings.Add(QStringLiteral("uNetReadTimeout"), player, "NetReadTimeout", Integer());
    Bindings.Add(QStringLiteral("chSmoothSeeking"), player, "SmoothSeek", Boolean());
    Bindings.Add(QStringLiteral("chResampleQuality"), player, "ResampleQuality", EnumWithFallback(2));
    Bindings.Add(QStringLiteral("uFlashFinishingTrack"), profile, "FlashFinishingTrackMs", MsAsWholeSeconds());
    Bindings.Add(QStringLiteral("uFlashingExclude"), profile, "FlashFinishingExcludeMs", MsAsWholeSeconds());
    Bindings.Add(QStringLiteral("chDSPMusicOnly"), system, "SeparateMicAndMusicDSP", Boolean());
    Bindings.Add(QStringLiteral("chMuteOnPrelistenSecondary"), player, "MutePlaybackOnPrelistenSecondary", Boolean());
    Bindings.Add(QStringLiteral("mutelev"), profile, "MuteLevel", Integer());
    Bindings.Add(QStringLiteral("edMuteFade"), profile, "MuteFadeTime", MsAsSeconds(false));
    // Fading
    Bindings.Add(QStringLiteral("uStopFadeOut"), profile, "StopFadeDuration", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("uNextFadeOut"), profile, "NextTrackFadeOut", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("cbCFShape"), player, "CrossfadeCurve", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("chDoNotCrossfadeInManual"), profile, "DoNotCrossfadeInManual", Boolean());
    Bindings.Add(QStringLiteral("chDoNotCrossfadeShort"), profile, "DoNotCrossfadeShortTracks", Boolean());
    Bindings.Add(QStringLiteral("uShortTrack"), profile, "ShortTrackDuration", Integer());
    // Store copies this property into CPDelayStart once the bindings have written it.
    Bindings.Add(QStringLiteral("uCPPlFO"), profile, "CPPlaylistFadeOut", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("uCPPlFI"), profile, "CPPlaylistFadeIn", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("tbCPPlaylistVol"), profile, "CPPlaylistVol", Integer());
    Bindings.Add(QStringLiteral("chCPRemoveSilence"), profile, "CPGapKiller", Boolean());
    Bindings.Add(QStringLiteral("uCPFI"), profile, "CPFadeIn", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("uCPFO"), profile, "CPFadeOut", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("uVTAtt"), player, "MusicAttForVT", Integer());
    Bindings.Add(QStringLiteral("feVTAttFade"), player, "MusicAttForVTFade", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("mVTBed"), player, "VTBed", Lines());
    Bindings.Add(QStringLiteral("uBedLevel"), player, "VTBedLevel", Integer());
    Bindings.Add(QStringLiteral("feVTMargin"), player, "VTMargin", MsAsSeconds(false));

    // The index is captured by value, since the loop variable is gone by the time a button is
    // clicked.
    for (int i = 0; i < kOutputCount; ++i)
        connect(ChangeButton(i), &QPushButton::clicked, this, [this, i] { ChangeDevice(i); });
    // The toggled signal comes when the state really changes, whether by the user or by
    // setChecked; Load therefore sets the dependent controls itself too.
    connect(FUi->chJinMixer, &QCheckBox::toggled, this, [this](bool AOn) { MainSoundcardBoxChanged(oJingles, AOn); });
    connect(FUi->chCartMixer, &QCheckBox::toggled, this, [this](bool AOn) { MainSoundcardBoxChanged(oCart, AOn); });
    connect(FUi->Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    // Builds a slot for one label. The label pointer is copied into the inner lambda, which
    // outlives this constructor; a value of -3 shows as "-3 dB".
    const auto showDb = [](QLabel* ALabel) { return [ALabel](int AValue) { ALabel->setText(QStringLiteral("%1 dB").arg(AValue)); }; };
    connect(FUi->PreampRG, &QSlider::valueChanged, this, showDb(FUi->lPreampRGValue));
    connect(FUi->PreampNoRG, &QSlider::valueChanged, this, showDb(FUi->lPreampNoRGValue));
    connect(FUi->tbCPPlaylistVol, &QSlider::valueChanged, this,
            [this](int AValue) { FUi->lbCPVolV->setText(QString::number(AValue)); });
    // Right click puts the playlist's volume during carts back to full.
    FUi->tbCPPlaylistVol->setContextMenuPolicy(Qt::CustomContextMenu);
    // Setting the bar by code emits valueChanged as a drag does, so the number beside it follows.
    connect(FUi->tbCPPlaylistVol, &QWidget::customContextMenuRequested, this, [this] { FUi->tbCPPlaylistVol->setValue(100); });
    // The accessible value carries the same unit as the visible label, and is read from the bar at
    // the moment it is asked for.
    for (THvTrackBar* bar : {FUi->PreampRG, FUi->PreampNoRG})
        bar->OnGetAccessibleValue = [bar](QObject*, QString& AValue) { AValue = QStringLiteral("%1 dB").arg(bar->value()); };
    FUi->tbCPPlaylistVol->OnGetAccessibleValue = [this](QObject*, QString& AValue) { AValue = QString::number(FUi->tbCPPlaylistVol->value()); };
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header has
// just a forward declaration.
TPlaybackCard::~TPlaybackCard() = default;

// Returns null outside 0 to kOutputCount - 1. Callers in this class that dereference the result
// directly must pass a valid output.
QLabel* TPlaybackCard::DeviceLabel(int AOutput) const {
    QLabel* const labels[kOutputCount] = {FUi->lbMixerDev, FUi->lbMonitorDev, FUi->lbPrelistenDev, FUi->lbJingleDev,
                                          FUi->lbCartDev,  FUi->lbAUX1Dev,    FUi->lbAUX2Dev};
    return AOutput >= 0 && AOutput < kOutputCount ? labels[AOutput] : nullptr;
}

// Must list the buttons in the same order as DeviceLabel lists the labels, or a click would change
// a different output from the one shown beside it.
QPushButton* TPlaybackCard::ChangeButton(int AOutput) const {
    QPushButton* const buttons[kOutputCount] = {FUi->Button16,  FUi->Button22, FUi->Button21, FUi->btJinDev,
                                                FUi->btCartDev, FUi->btAUX1,   FUi->btAUX2};
    return AOutput >= 0 && AOutput < kOutputCount ? buttons[AOutput] : nullptr;
}

// An index without a page is ignored and the current page stays.
void TPlaybackCard::ShowSubCard(int AIndex) {
    if (AIndex >= 0 && AIndex < FUi->PageControl1->count()) FUi->PageControl1->setCurrentIndex(AIndex);
}

int TPlaybackCard::ActiveSubCard() const { return FUi->PageControl1->currentIndex(); }

// Measures the present text in the label's own font, so it has to run again after a change of
// language or font. A text 90 pixels wide with a gap of 4 gives a minimum width of 94.
void TPlaybackCard::ArrangeControls() {
    // The preamp bars sit right of their (translated) captions.
    const int gap = hv_utils::ScaleDPI(4);
    for (QLabel* l : {FUi->lPreampRG, FUi->lPreampNoRG})
        l->setMinimumWidth(QFontMetrics(l->font()).horizontalAdvance(l->text()) + gap);
}

// Looks the slot's device up in the list that fits its driver method and returns "[method] name".
// It also writes the name found into the slot's DisplayName, so calling it changes the settings
// object.
QString TPlaybackCard::OutputDeviceLabel(int AOutput) {
    TSystemIni* s = Dialog().SystemIni;
    if (!s || AOutput < 0 || AOutput >= s->OutputDevice()->Count()) return FUi->sNoDevice->text();
    // A reference, so that the DisplayName set below lands in the settings and not in a copy.
    TOutputDevice& slot = *s->OutputDevice()->Items(AOutput);
    const int idx = slot.GetDeviceIdx();
    ISettingsHost& host = Dialog().Host();
    QString name;
    if (slot.Method == 0 || slot.Method == 1) {
        // Method 1 alone doesn't select the WASAPI list: with odRegular or odNotUsed the number is
        // looked up in the ordinary output list. Another DevType with Method 1 uses OutputWasapi.
        const bool plain = slot.DevType == TSoundDevice::odRegular || slot.DevType == TSoundDevice::odNotUsed ||
                           slot.Method == 0 || slot.GetIsDefault();
        // The system's default output has no number of its own here: it is named as such.
        if (slot.GetIsDefault()) name = QStringLiteral("Default");
        else if (!OutputDeviceName(host, plain ? TDeviceList::Output : TDeviceList::OutputWasapi, idx, name))
            name = QStringLiteral("Error!");
        slot.DisplayName = name;
    } else if (slot.Method == 2) {
        // An ASIO device that isn't found gets an empty name instead of "Error!", and the label
        // then reads "[ASIO] " with nothing after it.
        if (!OutputDeviceName(host, TDeviceList::OutputAsio, idx, name)) name.clear();
        slot.DisplayName = name;
    }
    // From oJingles on, device number 0 stands for no device; for the main, monitor and prelisten
    // outputs it is an ordinary number. Output 3 with number 0 gives the no-device text, while
    // output 0 with number 0 and Method 0 gives "[DS] " and the name. DisplayName has been
    // refreshed before this return.
    if (slot.Method == -1 || (AOutput >= oJingles && idx == 0)) return FUi->sNoDevice->text();
    static const char* const shortNames[] = {"DS", "WASAPI", "ASIO"};
    // Keeps the index inside shortNames: a Method of 3 passes both branches above and would read
    // beyond the three entries.
    if (slot.Method < 0 || slot.Method > 2) return FUi->sNoDevice->text();
    return QStringLiteral("[%1] %2").arg(QLatin1String(shortNames[slot.Method]), name);
}

void TPlaybackCard::UpdateOutputDeviceLabels() {
    // Without system settings the count is 0, which turns off the Change buttons of all seven
    // outputs.
    const int slotCount = Dialog().SystemIni ? Dialog().SystemIni->OutputDevice()->Count() : 0;
    for (int i = 0; i < kOutputCount; ++i) {
        // Both lookups are non-null here because i stays below kOutputCount. Buttons are disabled
        // here but not enabled again, so the state set by MainSoundcardBoxChanged survives a
        // refresh.
        DeviceLabel(i)->setText(OutputDeviceLabel(i));
        // An output without its slot (settings never read from a file) has no device to change.
        if (i >= slotCount) ChangeButton(i)->setEnabled(false);
    }
}

void TPlaybackCard::ChangeDevice(int AOutput) {
    TSystemIni* s = Dialog().SystemIni;
    if (!s || AOutput < 0 || AOutput >= s->OutputDevice()->Count()) return;
    // Points into the settings, so the sample rate read after the dialog comes from this same
    // slot.
    TOutputDevice* slot = s->OutputDevice()->Items(AOutput);
    TDevicesFrm dlg(&Dialog(), Dialog().Host());
    // The main and monitor outputs may be set to no device; for the other five the ASIO choice is
    // disabled instead.
    if (AOutput == oMain || AOutput == oMonitor) dlg.cbNoDevice->setEnabled(true);
    else dlg.cbAsio->setEnabled(false);
    // Kept as it is when the dialog is cancelled.
    if (AOutput == oPrelisten || AOutput == oAux1 || AOutput == oAux2) slot->DevType = TSoundDevice::odRegular;
    // Handed over after DevType has been set above, so that the dialog receives the slot with its
    // final type.
    dlg.SetD(slot);
    if (dlg.exec() == QDialog::Accepted) {
        // Notes which output was changed; the prelisten output is left out. Accepting the dialog
        // twice for one output adds its number twice.
        if (AOutput != oPrelisten) Dialog().RestartDevicesIdx.append(AOutput);
        // The mixer's frequency follows the main output's sample rate, and no other output touches
        // it.
        if (AOutput == oMain) s->MixerFreq = slot->SampleFreq;
    }
    // Runs after a cancel too, and refreshes the labels of all outputs from their slots.
    UpdateOutputDeviceLabels();
}

// A checked box means the output has no device of its own, so its label and button are greyed.
// AOutput must be a valid output, since the pointers are used unchecked.
void TPlaybackCard::MainSoundcardBoxChanged(int AOutput, bool AChecked) {
    DeviceLabel(AOutput)->setEnabled(!AChecked);
    ChangeButton(AOutput)->setEnabled(!AChecked);
}

// Files are added after the lines already there; an empty choice changes nothing.
void TPlaybackCard::Button5Click() {
    for (const QString& file : frm_subdialogs::PickAudioFiles(true)) FUi->mVTBed->appendPlainText(file);
}

void TPlaybackCard::Load() {
    TSettingsCard::Load();
    // The count must exceed oCart, which is 4, so at least five slots have to exist before slots 3
    // and 4 are read.
    if (TSystemIni* s = Dialog().SystemIni; s && s->OutputDevice()->Count() > oCart) {
        FUi->chJinMixer->setChecked(s->OutputDevice()->Items(oJingles)->DevType == TSoundDevice::odNotUsed);
        FUi->chCartMixer->setChecked(s->OutputDevice()->Items(oCart)->DevType == TSoundDevice::odNotUsed);
        // Called directly because setChecked emits nothing when the box already has that state; a
        // box that stays unchecked would otherwise leave its controls unset.
        MainSoundcardBoxChanged(oJingles, FUi->chJinMixer->isChecked());
        MainSoundcardBoxChanged(oCart, FUi->chCartMixer->isChecked());
    }
    // The box is derived from a duration: 1500 shows it checked, 0 shows it clear. Store turns it
    // back into a duration.
    if (TProfile* p = Dialog().Profile) FUi->chCPDelayStart->setChecked(p->CPDelayStart > 0);
    // Needed when the loaded volume equals the bar's present value, because valueChanged isn't
    // emitted then.
    FUi->lbCPVolV->setText(QString::number(FUi->tbCPPlaylistVol->value()));
    UpdateOutputDeviceLabels();
}

// The reverse of the reading in Load, under the same condition on the slot count: checked becomes
// odNotUsed, unchecked odRegular.
void TPlaybackCard::StoreMixerOutputTypes() {
    TSystemIni* s = Dialog().SystemIni;
    if (!s || s->OutputDevice()->Count() <= oCart) return;
    s->OutputDevice()->Items(oJingles)->DevType = FUi->chJinMixer->isChecked() ? TSoundDevice::odNotUsed : TSoundDevice::odRegular;
    s->OutputDevice()->Items(oCart)->DevType = FUi->chCartMixer->isChecked() ? TSoundDevice::odNotUsed : TSoundDevice::odRegular;
}

void TPlaybackCard::Store() {
    // Writes the bound widgets first, so that CPPlaylistFadeOut is up to date below. With the box
    // checked and a fade-out of 2000, CPDelayStart becomes 2000; unchecked it becomes 0.
    TSettingsCard::Store();
    StoreMixerOutputTypes();
    // Stored after the playlist's fade-out for carts, which it takes over.
    if (TProfile* p = Dialog().Profile) p->CPDelayStart = FUi->chCPDelayStart->isChecked() ? p->CPPlaylistFadeOut : 0;
}

} // namespace settingsui
