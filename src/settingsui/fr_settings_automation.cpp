/*
 * Connects the rows of four settings cards (DTMF detection, the remote-control API, the scheduler
 * and the relay) to named properties of the dialog's player settings and profile. The constructors
 * register the bindings by control name. The DTMF card adds work of its own around them:
 * PrepareShow fills the file-type list, Store turns the checked rows back into identifiers, and a
 * changed delay waits in a member until the dialog runs the card's OK step. The remaining code
 * handles controls that are not stored, such as the password display box and the button that
 * reveals the weather keys.
 */
#include "fr_settings_automation.h"

#include "frm_settings.h"
#include "settings_host.h"

#include "HvAccessibleControls.h"
#include "TBar.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "cv_dtmf.h"
#include "cv_utils_filetypematch.h"
#include "ui_fr_settings_api.h"
#include "ui_fr_settings_dtmf.h"
#include "ui_fr_settings_relay.h"
#include "ui_fr_settings_scheduler.h"
#include "ui_service.h"

#include <QRandomGenerator>

namespace settingsui {

// ---- DTMF --------------------------------------------------------------------------------------

TDtmfCard::TDtmfCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TDtmfCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    Bindings.Add(QStringLiteral("pnDTMFSource"), player, "DTMFSource",
                 RadioGroup({QStringLiteral("chDTMFLineIn"), QStringLiteral("chDTMFUrl"), QStringLiteral("chDtmfInput2"),
                             QStringLiteral("chDtmfInput3")}));
    Bindings.Add(QStringLiteral("edDTMFUrl"), player, "DTMFUrl", Text());
    Bindings.Add(QStringLiteral("tbDTMFLev"), player, "DTMFThreshold", DecibelsAsRatio());
    Bindings.Add(QStringLiteral("uDTMFFrame"), player, "DTMFPeriod", Integer());
    Bindings.Add(QStringLiteral("uDTMFFrameAfter"), player, "DTMFPeriodAfter", Integer());
    Bindings.Add(QStringLiteral("flDTMFDelay"), player, "DTMFDelay", Number());
    Bindings.Add(QStringLiteral("cbDTMFChannelMode"), player, "DTMFChannelMode", ItemIndex());
    Bindings.Add(QStringLiteral("chDTMFSkipExitFT"), player, "DTMFSkipExitFT", Boolean());

    // The slider works in whole decibels from -60 to -1. The range is set before the change
    // handlers are connected below, so this setup does not itself raise the restart flag.
    FUi->tbDTMFLev->SetMinValue(-60);
    FUi->tbDTMFLev->SetMaxValue(-1);
    FUi->tbDTMFLev->SetPrec(0);
    FUi->tbDTMFLev->Set_unit(QStringLiteral("dB"));
    FUi->tbDTMFLev->SetCaption(QStringLiteral("Minimum DTMF signal level"));

    // Changes that need the detector started again (the dialog clears the flag after loading).
    const auto reinit = [this] { Dialog().NeedReinitDtmf = true; };
    // The radio buttons use clicked, which fires for user actions only. The text, value and index
    // signals connected next also fire when code changes a control, which is why the flag has to
    // be cleared after loading. The delay box is left out on purpose of this list's effect: its
    // change reaches the detector through the OK step instead.
    for (QRadioButton* b : {FUi->chDTMFLineIn, FUi->chDTMFUrl, FUi->chDtmfInput2, FUi->chDtmfInput3})
        connect(b, &QRadioButton::clicked, this, reinit);
    connect(FUi->edDTMFUrl, &QLineEdit::textChanged, this, reinit);
    connect(FUi->tbDTMFLev, &QSlider::valueChanged, this, reinit);
    connect(FUi->uDTMFFrame, &QDoubleSpinBox::valueChanged, this, reinit);
    connect(FUi->uDTMFFrameAfter, &QDoubleSpinBox::valueChanged, this, reinit);
    connect(FUi->cbDTMFChannelMode, &QComboBox::currentIndexChanged, this, reinit);

    // Second half of a hand-over that Store begins: Store leaves the new delay in FNewDelayMs, and
    // this step applies it. An empty value means the delay did not change. The reset afterwards
    // keeps a later OK from applying the same delay again. The lambda captures this, so the card
    // must still exist when the step runs.
    ADialog.AddOkHook(TfrmSettings::TOkStep::DtmfWindow, [this] {
        if (FNewDelayMs) Dialog().Host().SetDTMFWindow(*FNewDelayMs);
        FNewDelayMs.reset();
    });
}

TDtmfCard::~TDtmfCard() = default;

void TDtmfCard::ArrangeControls() { FUi->tbDTMFLev->Loaded(); }

// Store reads row r of this list as file type r + 2, so the order in which the list is filled and
// that offset must stay in step. A missing player gives an empty selection, and a missing profile
// passes a null type list.
void TDtmfCard::PrepareShow() {
    const TPlayerIni* player = Dialog().PlayerIni;
    const TProfile* profile = Dialog().Profile;
    cv_utils::FillFileTypesList(FUi->lvFT2, false, player ? player->DTMFSkipExitFTSelected : QString(),
                                profile ? profile->FileTypes() : nullptr);
}

void TDtmfCard::Store() {
    TPlayerIni* player = Dialog().PlayerIni;
    // Drops a delay left by an earlier Store whose OK step did not run, so only a change found in
    // this pass can be applied.
    FNewDelayMs.reset();
    // A delay the box shows as loaded is unchanged, even where the box rounds it (0.25 s in
    // tenths): neither stored nor applied.
    if (player && Bindings.Changed(this, QStringLiteral("flDTMFDelay")) && FUi->flDTMFDelay->value() != player->DTMFDelay)
        FNewDelayMs = cv_dtmf::DelayMsOfSetting(FUi->flDTMFDelay->value());
    // Must come after the comparison above. Storing the bound rows writes the box's value to
    // DTMFDelay, after which the old and new delays could no longer be told apart.
    TSettingsCard::Store();
    if (!player) return;
    QString ids;
    const TFileTypesArray* types = Dialog().Profile ? Dialog().Profile->FileTypes() : nullptr;
    for (int row = 0; row < FUi->lvFT2->count(); ++row) {
        // Row 0 stands for type 2, so with five types the rows 0, 1 and 2 map to types 2, 3 and 4.
        // A row whose type lies past the end of the list is skipped.
        const int type = row + 2;
        if (!types || type >= types->Count()) continue;
        // Each identifier is followed by CR LF, the last one included. PrepareShow passes this
        // same string back to the list when the card is shown again.
        if (FUi->lvFT2->item(row)->checkState() == Qt::Checked) ids += types->GetItem(type)->Id + QStringLiteral("\r\n");
    }
    player->DTMFSkipExitFTSelected = ids;
}

// ---- API ---------------------------------------------------------------------------------------

QString GenerateApiPassword(int ALength) {
    // The set has 62 characters and bounded(62) yields 0 to 61, so the index stays within the
    // string. Changing the set needs no other edit, because the bound comes from its size. A
    // length of 0 returns an empty password.
    static const QString kChars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    out.reserve(ALength);
    for (int i = 0; i < ALength; ++i) out += kChars.at(int(QRandomGenerator::system()->bounded(quint32(kChars.size()))));
    return out;
}

TApiCard::TApiCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TApiCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    Bindings.Add(QStringLiteral("chAPIEnable"), player, "RemoteEnable", Boolean());
    Bindings.Add(QStringLiteral("uRemotePort"), player, "RemotePort", Integer());
    Bindings.Add(QStringLiteral("edRemotePassword"), player, "RemotePassword", Text());
    Bindings.Add(QStringLiteral("chAPILocalhostOnly"), player, "RemoteLocalhostOnly", Boolean());
    connect(FUi->btRemoteGenerate, &QPushButton::clicked, this, [this] { btRemoteGenerateClick(); });
    // Only the display switches between plain and masked text. The field's content, which is what
    // the binding stores, stays the same, and the box itself is not bound to a setting.
    connect(FUi->chRemoteShowPass, &QCheckBox::toggled, this, [this](bool AShown) {
        FUi->edRemotePassword->setEchoMode(AShown ? QLineEdit::Normal : QLineEdit::Password);
    });
}

TApiCard::~TApiCard() = default;

// Fills the edit box only. The new password reaches RemotePassword when the card is stored, so
// until then the old one remains in the settings.
void TApiCard::btRemoteGenerateClick() { FUi->edRemotePassword->setText(GenerateApiPassword()); }

// ---- Scheduler ---------------------------------------------------------------------------------

TSchedulerCard::TSchedulerCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TSchedulerCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    // The rows are split between two objects: event timing, overlay and start rules belong to the
    // profile, while generation, sweeper and weather values belong to the player settings. A new
    // row must name the object that has its property.
    QObject* profile = ADialog.Profile;
    Bindings.Add(QStringLiteral("uFlashTime"), profile, "ScheduleAnnounceTime", Integer());
    Bindings.Add(QStringLiteral("uGenerateTimeout"), player, "GenerationTimeout", Integer());
    Bindings.Add(QStringLiteral("chDoNotStartWhenPaused"), profile, "DonotStartEventsWhenPaused", Boolean());
    Bindings.Add(QStringLiteral("chDoNotStartEventsMic"), profile, "DoNotStartEventsWhenMicOn", Boolean());
    Bindings.Add(QStringLiteral("chSchedulerDoNotStartPlayback"), profile, "DoNotStartEventsWhenPlaylistStopped",
                 Boolean());
    Bindings.Add(QStringLiteral("uSweeperDelta"), player, "SweeperDelta", MsAsWholeSeconds());
    Bindings.Add(QStringLiteral("edScheduleFade"), profile, "ScheduleFadeTime", MsAsSeconds(false));
    Bindings.Add(QStringLiteral("uOverlayFadeIn"), profile, "OverlayFadeIn", MsAsSeconds(true));
    Bindings.Add(QStringLiteral("uOverlayFadeOut"), profile, "OverlayFadeOut", MsAsSeconds(true));
    Bindings.Add(QStringLiteral("chOverlayTitles"), profile, "SendOverlayEventsTitlesWhenPaused", Boolean());
    Bindings.Add(QStringLiteral("cbWeatherSource"), player, "WeatherDataSource", ItemIndex());
    Bindings.Add(QStringLiteral("edOwmApiKey"), player, "OpenWeatherMapApiKey", Text());
    Bindings.Add(QStringLiteral("edAccuKey"), player, "AccuWeatherApiKey", Text());
    // The key controls start hidden. btWeatherSettingsClick lists the same six widgets, and both
    // lists must match or a control would be left out of the toggle. Hidden fields are still bound
    // like the visible ones.
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->lbOwmApiKey, FUi->edOwmApiKey, FUi->lbOwmApi, FUi->lbAccuApiKey,
                                                      FUi->edAccuKey, FUi->lbAccuApi})
        w->setVisible(false);
    connect(FUi->btWeatherSettings, &QPushButton::clicked, this, [this] { btWeatherSettingsClick(); });
    for (QLabel* link : {FUi->lbOwmApi, FUi->lbAccuApi})
        connect(link, &QLabel::linkActivated, this, [](const QString& AUrl) { ui::service().openUrl(AUrl); });
}

TSchedulerCard::~TSchedulerCard() = default;

void TSchedulerCard::btWeatherSettingsClick() {
    // isHidden reports the widget's own hidden state, whereas isVisible would also be false
    // whenever a parent is not shown. One label can answer for all six controls because they
    // change together.
    const bool show = FUi->lbOwmApiKey->isHidden();
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->lbOwmApiKey, FUi->edOwmApiKey, FUi->lbOwmApi, FUi->lbAccuApiKey,
                                                      FUi->edAccuKey, FUi->lbAccuApi})
        w->setVisible(show);
}

// ---- Relay -------------------------------------------------------------------------------------

TRelayCard::TRelayCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TRelayCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    Bindings.Add(QStringLiteral("edRelayTitle"), player, "RelayTitleFormat", Text());
    Bindings.Add(QStringLiteral("uRelayPlaylistFO"), player, "RelayPlaylistFadeout", MsAsSeconds(true));
    Bindings.Add(QStringLiteral("uRelayPlaylistFI"), player, "RelayPlaylistFadeIn", MsAsSeconds(true));
    Bindings.Add(QStringLiteral("chRelayNextOnEnd"), player, "RelayNextSongOnEnd", Boolean());
    Bindings.Add(QStringLiteral("uRelayFadeIn"), player, "RelayFadeIn", MsAsSeconds(true));
    Bindings.Add(QStringLiteral("uRelaySilenceThreshold"), player, "RelaySilenceThreshold", Number());
    Bindings.Add(QStringLiteral("uRelaySilenceDuration"), player, "RelaySilenceDuration", MsAsSeconds(true));
    Bindings.Add(QStringLiteral("nbRelayPlaylistVolume"), player, "RelayPlaylistVolume", Integer());
    // This row and the next are hidden further down but stay bound, so the card handles their
    // stored values like those of the visible rows.
    Bindings.Add(QStringLiteral("chRelayWaitTrack"), player, "RelayWaitSongToFinish", Boolean());
    Bindings.Add(QStringLiteral("uRelayMaxWait"), player, "RelayMaxWaitSong", Integer());
    // Kept in the settings, not offered.
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->chRelayWaitTrack, FUi->lbRelayMaxWait, FUi->uRelayMaxWait,
                                                      FUi->lbRelayMaxWaitSec})
        w->setVisible(false);
}

TRelayCard::~TRelayCard() = default;

} // namespace settingsui
