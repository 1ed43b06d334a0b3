/*
 * Edits one broadcast output in a dialog whose data arrives after construction: the caller sets
 * Idx and BroadcastSettings, and the first show runs FormShow, which completes the format list and
 * loads the output. Format numbers and list positions differ, so two mapping methods translate
 * between them, and both depend on the WMA row that ServerChanged adds or removes as the server
 * text changes. OkClick stores the controls under the broadcast lock, appending an output if Idx
 * names none. It then offers a restart outside the lock when a running output was changed.
 */
#include "frm_encoderedit.h"

#include "frm_encoderwizard.h"
#include "settings_host.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "hv_utils_ui.h"
#include "ui_frm_encoderedit.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Positions 0 to 5 equal the format numbers. Format 6 has no fixed position, so the custom
// encoders start at position 6 but at format 7.
constexpr int kBuiltInFormats = 6; // MP3 .. OPUS
constexpr int kWmaFormat = 6;
constexpr int kFlacPosition = 4;
const QString kWma = QStringLiteral("WMA");

// The item of ACombo whose text is the number AValue (-1 when the list has none).
int IndexOfNumber(const QComboBox* ACombo, int AValue) { return ACombo->findText(QString::number(AValue)); }
// Needs both a chosen row and a number in its text; otherwise the default is returned. A saved
// value missing from the list therefore comes back as ADefault.
int NumberOf(const QComboBox* ACombo, int ADefault) {
    bool ok = false;
    const int v = ACombo->currentText().toInt(&ok);
    return ACombo->currentIndex() >= 0 && ok ? v : ADefault;
}
} // namespace

TEncoderEditFrm::TEncoderEditFrm(QWidget* AOwner, settingsui::ISettingsHost& AHost)
    : QDialog(AOwner), FUi(std::make_unique<Ui::TEncoderEditFrm>()), FHost(AHost) {
    FUi->setupUi(this);
    sConfirm = FUi->sConfirm;
    sConfirm->setVisible(false);
    edServer = FUi->edServer;
    edPassword = FUi->edPassword;
    cbFormat = FUi->cbFormat;
    cbBitrate = FUi->cbBitrate;
    cbSampleRate = FUi->cbSampleRate;
    cbChannels = FUi->cbChannels;
    cbEncoding = FUi->cbEncoding;
    rbStatsOther = FUi->rbStatsOther;
    edStatsAddress = FUi->edStatsAddress;
    edStatsPort = FUi->edStatsPort;
    cbStatsType = FUi->cbStatsType;
    edStatsMount = FUi->edStatsMount;
    edStatsPassword = FUi->edStatsPassword;
    // The design defaults of a new output.
    cbBitrate->setCurrentIndex(IndexOfNumber(cbBitrate, 128));
    cbSampleRate->setCurrentIndex(IndexOfNumber(cbSampleRate, 44100));
    // Row 1 is two channels: rows count from zero, channels from one.
    cbChannels->setCurrentIndex(1);

    connect(edServer, &QLineEdit::textChanged, this, [this] { ServerChanged(); });
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    for (QLineEdit* e : {edPassword, FUi->edInfoTitle, FUi->edInfoUrl, FUi->edInfoDesc, FUi->edInfoGenre, FUi->edInfoICQ,
                         FUi->edInfoAIM, FUi->edInfoIRC})
        connect(e, &QLineEdit::textChanged, this, [this] { Changed(); });
    for (QComboBox* c : {cbBitrate, cbSampleRate, cbChannels, cbEncoding})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    for (QCheckBox* c : {FUi->chPublic, FUi->chOverrideInfo}) connect(c, &QCheckBox::toggled, this, [this] { Changed(); });
    const auto reveal = [](QCheckBox* ABox, QLineEdit* AEdit) {
        // The edit is the connection's context object, so the connection ends with it.
        connect(ABox, &QCheckBox::toggled, AEdit,
                [AEdit](bool AShown) { AEdit->setEchoMode(AShown ? QLineEdit::Normal : QLineEdit::Password); });
    };
    reveal(FUi->chShowPassword, edPassword);
    reveal(FUi->chShowStatsPassword, edStatsPassword);
    connect(FUi->rbStatsServer, &QRadioButton::toggled, this, [this] { StatsChoiceChanged(); });
    connect(cbStatsType, &QComboBox::currentIndexChanged, this, [this] { StatsTypeChanged(); });
    connect(FUi->lbEncoderWizard, &QPushButton::clicked, this, [this] { lbEncoderWizardClick(); });
    connect(FUi->btTitleFormatHelp, &QPushButton::clicked, this, [] {
        hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/title-format-variables.htm"));
    });
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(FUi->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FUi->btHelp, &QPushButton::clicked, this, [this] {
        hv_utils::ShowHelpTopic((HelpFilePath.isEmpty() ? com_settings::HelpFileName() : HelpFilePath) +
                                QStringLiteral("::/broadcast.htm"));
    });
    // No signal has fired yet for the initial choices, so the dependent controls are brought into
    // line by hand.
    StatsChoiceChanged();
    StatsTypeChanged();
}

TEncoderEditFrm::~TEncoderEditFrm() = default;

void TEncoderEditFrm::showEvent(QShowEvent* AEvent) {
    // Only the first show loads. A second run would append the custom encoders again and overwrite
    // what the user has typed.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

// With two custom encoders, positions 6 and 7 are formats 7 and 8, and a WMA row at position 8 is
// format 6. The WMA row has to lie behind all custom encoders, so a custom encoder that is itself
// named "WMA" keeps its own number.
int TEncoderEditFrm::FormatOfPosition(int APosition) const {
    if (APosition < 0) return -1;
    if (cbFormat->itemText(APosition) == kWma && APosition == cbFormat->count() - 1 &&
        APosition >= kBuiltInFormats + (BroadcastSettings ? BroadcastSettings->CustomEncoders()->Count() : 0))
        return kWmaFormat;
    return APosition < kBuiltInFormats ? APosition : APosition + 1;
}

// The inverse of FormatOfPosition: with two custom encoders, format 8 is position 7, while format
// 9 is unknown and gives -1. Format 6 gives -1 as long as the list has no WMA row.
int TEncoderEditFrm::PositionOfFormat(int AFormat) const {
    const int customs = BroadcastSettings ? BroadcastSettings->CustomEncoders()->Count() : 0;
    if (AFormat >= 0 && AFormat < kBuiltInFormats) return AFormat;
    if (AFormat == kWmaFormat) {
        const int last = cbFormat->count() - 1;
        return last >= kBuiltInFormats + customs && cbFormat->itemText(last) == kWma ? last : -1;
    }
    if (AFormat > kWmaFormat && AFormat - 1 < kBuiltInFormats + customs) return AFormat - 1;
    return -1;
}

void TEncoderEditFrm::FormShow() {
    // 1.
    if (!LangFileSect.isEmpty()) com_settings::TranslateForm(this, LangFileSect, false);
    if (InitFunction) InitFunction(this);
    // Copies the caption after translation, so the statistics password label gets the translated
    // text too.
    FUi->lbStatsPassword->setText(FUi->lbPassword->text());
    // 2.
    if (BroadcastSettings) {
        TBroadcastLock lock;
        const TCustomEncoders* customs = BroadcastSettings->CustomEncoders();
        // The order has to follow the encoder list, because both mapping methods compute positions
        // from it.
        for (int k = 0; k < customs->Count(); ++k) cbFormat->addItem(customs->GetItem(k)->Name);
    }
    cbFormat->setCurrentIndex(0);
    // 3, 4.
    if (Idx >= 0 && BroadcastSettings) {
        // A new output, or an index no longer in the list, skips loading and keeps the
        // constructor's defaults.
        TBroadcastLock lock;
        if (Idx < BroadcastSettings->BOutputs()->Count()) LoadOutput(*BroadcastSettings->BOutputs()->GetItem(Idx));
    }
    // 5.
    FEncoderChanged = false;
    // Typing starts in the Connection page's first field, not on the page tabs.
    edServer->setFocus();
}

void TEncoderEditFrm::LoadOutput(const TBroadcastOutput& O) {
    // Must come before the server text is set: ServerChanged goes back to this format when it
    // removes the WMA row.
    FStoredFormat = O.iFormat;
    // For a stored format 6 this selects nothing at first. A server text starting with "WMA" then
    // adds the row and selects it.
    cbFormat->setCurrentIndex(PositionOfFormat(O.iFormat));
    edServer->setText(O.sServer); // the Windows Media rule
    edPassword->setText(O.sPassword);
    edStatsPassword->setText(O.sAdminPassword);
    // Run by hand because the combo box sends no signal when its row stays the same.
    FormatChanged();
    FUi->chPublic->setChecked(O.bPublic);
    cbBitrate->setCurrentIndex(IndexOfNumber(cbBitrate, O.iBitrate));
    cbSampleRate->setCurrentIndex(IndexOfNumber(cbSampleRate, O.iSampleRate));
    // Channel count 2 is row 1. A count the list does not offer shows as no choice, and
    // StoreOutput then leaves the stored count alone.
    cbChannels->setCurrentIndex(O.iChannels - 1 >= 0 && O.iChannels - 1 < cbChannels->count() ? O.iChannels - 1 : -1);
    FUi->edDisplayName->setText(O.sDisplayName);
    FUi->nbReconnect->setValue(O.ReconnectMS / 1000);
    // Read back from the box, not from the output, because the box may limit the value to its
    // range; StoreOutput compares against what the box really shows.
    FLoadedReconnect = FUi->nbReconnect->value();
    FUi->chOverrideInfo->setChecked(O.OverrideInfo);
    FUi->edInfoTitle->setText(O.sStreamTitle);
    FUi->edInfoUrl->setText(O.sStreamUrl);
    FUi->edInfoDesc->setText(O.sStreamDescription);
    FUi->edInfoGenre->setText(O.sStreamGenre);
    FUi->edInfoICQ->setText(O.sBroadcastICQ);
    FUi->edInfoAIM->setText(O.sBroadcastAIM);
    FUi->edInfoIRC->setText(O.sBroadcastIRC);
    cbEncoding->setCurrentIndex(O.iEncoding >= 0 && O.iEncoding < cbEncoding->count() ? O.iEncoding : -1);
    FUi->chDoNotSendMetadata->setChecked(O.bDoNotSendMetadata);
    FUi->chCustomTitleFormat->setChecked(O.bUseCustomTitleFormat);
    FUi->edCustomTitleFormat->setText(O.sCustomTitleFormat);
    (O.bUseRelay ? FUi->rbStatsOther : FUi->rbStatsServer)->setChecked(true);
    // Split at the first colon: "host:8000" becomes "host" and "8000". Without a colon the whole
    // text is the address and the port stays empty.
    const int colon = O.sRelayAddress.indexOf(QLatin1Char(':'));
    edStatsAddress->setText(colon < 0 ? O.sRelayAddress : O.sRelayAddress.left(colon));
    edStatsPort->setText(colon < 0 ? QString() : O.sRelayAddress.mid(colon + 1));
    cbStatsType->setCurrentIndex(O.iRelayType == 1 ? 1 : 0);
    edStatsMount->setText(O.sRelayMount);
    FUi->chStatsTLS->setChecked(O.bRelaySSL);
    StatsTypeChanged();
}

// Runs under the caller's broadcast lock and writes straight into the shared output. Where a combo
// box has no choice, the format, channel count and encoding keep their stored values, while
// bitrate and sample rate take their defaults.
void TEncoderEditFrm::StoreOutput(TBroadcastOutput& O) const {
    O.sServer = edServer->text();
    O.sPassword = edPassword->text();
    O.bPublic = FUi->chPublic->isChecked();
    O.iBitrate = NumberOf(cbBitrate, 128);
    // A format no list position stands for is kept.
    if (const int f = FormatOfPosition(cbFormat->currentIndex()); f >= 0) O.iFormat = f;
    O.iSampleRate = NumberOf(cbSampleRate, 44100);
    if (cbChannels->currentIndex() >= 0) O.iChannels = cbChannels->currentIndex() + 1;
    O.sDisplayName = FUi->edDisplayName->text();
    // A box left as loaded keeps what the box cannot show (2500 ms in whole seconds).
    if (FLoadedReconnect < 0 || FUi->nbReconnect->value() != FLoadedReconnect)
        O.ReconnectMS = int(FUi->nbReconnect->value()) * 1000;
    O.OverrideInfo = FUi->chOverrideInfo->isChecked();
    O.sStreamTitle = FUi->edInfoTitle->text();
    O.sStreamUrl = FUi->edInfoUrl->text();
    O.sStreamDescription = FUi->edInfoDesc->text();
    O.sStreamGenre = FUi->edInfoGenre->text();
    O.sBroadcastICQ = FUi->edInfoICQ->text();
    O.sBroadcastAIM = FUi->edInfoAIM->text();
    O.sBroadcastIRC = FUi->edInfoIRC->text();
    if (cbEncoding->currentIndex() >= 0) O.iEncoding = cbEncoding->currentIndex();
    O.bDoNotSendMetadata = FUi->chDoNotSendMetadata->isChecked();
    O.bUseCustomTitleFormat = FUi->chCustomTitleFormat->isChecked();
    O.sCustomTitleFormat = FUi->edCustomTitleFormat->text();
    O.bUseRelay = FUi->rbStatsOther->isChecked();
    // The colon is written even when both fields are empty; ":" loads back as an empty address and
    // an empty port.
    O.sRelayAddress = edStatsAddress->text().trimmed() + QLatin1Char(':') + edStatsPort->text().trimmed();
    O.iRelayType = cbStatsType->currentIndex() == 1 ? 1 : 0;
    O.sRelayMount = edStatsMount->text();
    O.sAdminPassword = edStatsPassword->text();
    O.bRelaySSL = FUi->chStatsTLS->isChecked();
}

// Reached from the server, password, format, audio and stream information controls. The display
// name, reconnect time, title format and statistics fields are not wired to it, so changing only
// those is saved without a restart question.
void TEncoderEditFrm::Changed() { FEncoderChanged = true; }

void TEncoderEditFrm::ServerChanged() {
    const int last = cbFormat->count() - 1;
    const int customs = BroadcastSettings ? BroadcastSettings->CustomEncoders()->Count() : 0;
    // Looks behind the custom encoders, so one of them named "WMA" is not taken for the extra row.
    const bool hasWma = last >= kBuiltInFormats + customs && cbFormat->itemText(last) == kWma;
    // The test is case-sensitive and runs on each text change, so the row is added only if it is
    // not there yet.
    if (edServer->text().left(3) == kWma) {
        if (!hasWma) cbFormat->addItem(kWma);
        cbFormat->setCurrentIndex(cbFormat->count() - 1);
        // The server text dictates the format here, so the user cannot choose another until it
        // changes.
        cbFormat->setEnabled(false);
    } else {
        if (hasWma) {
            cbFormat->removeItem(last);
            // A new output has no stored format to return to and keeps the row the combo box
            // selects after the removal.
            if (Idx >= 0) cbFormat->setCurrentIndex(PositionOfFormat(FStoredFormat));
        }
        cbFormat->setEnabled(true);
    }
    Changed();
}

void TEncoderEditFrm::FormatChanged() {
    // The position can stand for the format here because the two are equal below 6. Disabling the
    // bitrate does not clear it: StoreOutput still writes the number shown.
    const bool bitrate = cbFormat->currentIndex() != kFlacPosition;
    cbBitrate->setEnabled(bitrate);
    FUi->lbBitrate->setEnabled(bitrate);
    Changed();
}

void TEncoderEditFrm::StatsChoiceChanged() {
    // Disabled fields keep their text and are still stored, so switching back and forth loses
    // nothing.
    const bool other = FUi->rbStatsOther->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->lbStatsAddress, edStatsAddress, FUi->lbStatsPort, edStatsPort,
                                                      FUi->lbStatsType, cbStatsType, FUi->lbStatsMount, edStatsMount,
                                                      FUi->lbStatsPassword, edStatsPassword, FUi->chShowStatsPassword})
        w->setEnabled(other);
}

void TEncoderEditFrm::StatsTypeChanged() {
    const bool icecast = cbStatsType->currentIndex() == 1;
    FUi->lbStatsMount->setText(icecast ? QStringLiteral("Mount Point") : QStringLiteral("Stream ID"));
    QFont f = FUi->lbStatsMount->font();
    f.setBold(icecast);
    FUi->lbStatsMount->setFont(f);
    // The caption changes with the server type, so the name given to screen readers has to follow
    // it.
    edStatsMount->setAccessibleName(FUi->lbStatsMount->text());
}

void TEncoderEditFrm::lbEncoderWizardClick() {
    TEncoderWizardFrm wizard(this);
    hv_utils::SetDefaultFormFont(&wizard);
    wizard.LangFilePath = LangFilePath;
    wizard.InitFunction = InitFunction;
    // The wizard holds a plain pointer to this dialog. That works because exec returns before the
    // dialog can go away.
    wizard.Ref_E = this;
    // Without player settings the wizard keeps its own initial cloud values.
    if (const TPlayerIni* p = com_settings::PlayerIni()) {
        wizard.CloudListUrl = p->CloudServerListURL;
        wizard.CloudDomain = p->CloudHostDomain;
    }
    wizard.exec();
}

void TEncoderEditFrm::OkClick() {
    if (!BroadcastSettings) return reject();
    // Decided inside the lock, acted on outside it: a message box waits for the user, and holding
    // the lock that long would block other users of the broadcast settings.
    bool ask = false;
    {
        // 1 .. 3.
        TBroadcastLock lock;
        TBroadcastOutputs* outputs = BroadcastSettings->BOutputs();
        // Checked again under the lock, since the list may have changed while the dialog was open.
        // After an append Idx names the new last entry, which the calls to FHost below rely on.
        if (Idx < 0 || Idx >= outputs->Count()) {
            outputs->Add();
            Idx = outputs->Count() - 1;
        }
        TBroadcastOutput* o = outputs->GetItem(Idx);
        StoreOutput(*o);
        // Asks only if a change matters at once: the output is enabled and running, and
        // broadcasting as a whole is switched on.
        ask = FEncoderChanged && o->bEnabled && FHost.OutputRunning(Idx) && BroadcastSettings->bEnableBroadcast;
    }
    // 4. (outside the lock)
    if (ask && hv_utils::MyMessageBox(sConfirm->text(), QStringLiteral("Settings changed"),
                                      ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
        FHost.StartOutput(Idx);
    accept();
}

namespace frm_encoderedit {

// Everything is set between construction and exec because FormShow reads these fields on the first
// show. ASettings is held by pointer and has to outlive the modal call.
bool ShowEncoderEditor(QWidget* AOwner, TBroadcastSettings& ASettings, int AIdx, settingsui::ISettingsHost& AHost) {
    TEncoderEditFrm dlg(AOwner, AHost);
    hv_utils::SetDefaultFormFont(&dlg);
    dlg.Idx = AIdx;
    dlg.BroadcastSettings = &ASettings;
    dlg.sConfirm->setText(com_settings::LangStrings[47]);
    dlg.HelpFilePath = com_settings::HelpFileName();
    dlg.LangFileSect = QStringLiteral("Settings.Captions");
    // The same function is handed on to the wizard, so it must accept any form and not just this
    // one.
    dlg.InitFunction = [](QWidget* AForm) { com_settings::ApplyAuxFont(AForm); };
    return dlg.exec() == QDialog::Accepted;
}

} // namespace frm_encoderedit
