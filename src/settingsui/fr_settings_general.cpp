/*
 * Connects the general options to three settings objects, the player's, the system's and the
 * profile's, and carries out what a plain binding cannot. Bound controls are loaded and stored by
 * the base card. The start and resume boxes mirror lines of autoexec.ini, and the autostart box
 * mirrors what the host reports. Work due on OK is registered with the dialog as hooks under named
 * steps; some of them write files or the autostart entry, others pass freshly stored settings on
 * to the host.
 */
#include "fr_settings_general.h"

#include "frm_advancedsettings.h"
#include "frm_autoexec.h"
#include "frm_dbsettings.h"
#include "frm_settings.h"
#include "frm_startupoptions.h"
#include "settings_autostart.h"
#include "settings_host.h"

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "hv_utils_ui.h"
#include "ui_fr_settings_general.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace settingsui {

namespace {
QString AutoexecFileName() { return com_settings::DataFolder() + QStringLiteral("autoexec.ini"); }
} // namespace

TGeneralCard::TGeneralCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TGeneralCard>()) {
    FUi->setupUi(this);
    cbAutostart = FUi->cbAutostart;
    cbStartPlay = FUi->cbStartPlay;
    cbResumePlay = FUi->cbResumePlay;
    cbAddInfoStorage = FUi->cbAddInfoStorage;
    edVTFolder = FUi->edVTFolder;
    // The item texts the form leaves empty.
    FUi->cbVolumeType->addItems({QStringLiteral("Linear"), QStringLiteral("Logarithmic")});
    FUi->cbClose->addItems({QStringLiteral("Minimize"), QStringLiteral("Close")});

    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    QObject* sys = ADialog.SystemIni;
    QObject* profile = ADialog.Profile;
    Bindings.Add(QStringLiteral("cbAutoexec"), player, "AutostartCommandsEnabled", Boolean());
    Bindings.Add(QStringLiteral("cbTaskbarBtn"), profile, "Taskbar_btn", Boolean());
    Bindings.Add(QStringLiteral("cbSortList"), profile, "AllowSort", Boolean());
    Bindings.Add(QStringLiteral("chSortSchedule"), profile, "AllowScheduleSort", Boolean());
    Bindings.Add(QStringLiteral("chWatchdog"), sys, "IsWatchdog", Boolean());
    Bindings.Add(QStringLiteral("chAskOnclose"), player, "AskOnExit", Boolean());
    Bindings.Add(QStringLiteral("edVTFolder"), player, "VoiceTracksFolder", Text());
    Bindings.Add(QStringLiteral("chStorePlaylistFN"), profile, "RememberPlaylistFilenames", Boolean());
    Bindings.Add(QStringLiteral("chStoreScheduledTracks"), player, "StoreScheduledTracks", Boolean());
    Bindings.Add(QStringLiteral("cbAddInfoStorage"), sys, "AdditionalInfoStorage", EnumWithOffset(1));
    Bindings.Add(QStringLiteral("chAutoRemoveStop"), profile, "AutoRemoveStop", Boolean());
    // Bound by item index, so the order of the texts added above decides what is stored: Linear is
    // 0 and Logarithmic 1. The same goes for cbClose.
    Bindings.Add(QStringLiteral("cbVolumeType"), sys, "Lg", ItemIndex());
    Bindings.Add(QStringLiteral("cbClose"), profile, "CloseBtn", ItemIndex());
    Bindings.Add(QStringLiteral("cbPriority"), sys, "Priority", ItemIndex());

    // Starting and resuming exclude each other.
    connect(cbStartPlay, &QCheckBox::clicked, this, [this] { cbResumePlay->setChecked(false); });
    // setChecked() does not emit clicked, so the two handlers do not set each other off. A click
    // clears the other box even when it unticks its own, so both can be off.
    connect(cbResumePlay, &QCheckBox::clicked, this, [this] { cbStartPlay->setChecked(false); });
    // Changes that take effect after a restart.
    connect(FUi->chWatchdog, &QCheckBox::clicked, this, [this] { Dialog().NeedRestart = true; });
    connect(cbAddInfoStorage, &QComboBox::currentIndexChanged, this, [this] { Dialog().NeedRestart = true; });

    connect(FUi->lStartupOptions, &QPushButton::clicked, this, [this] { lStartupOptionsClick(); });
    connect(FUi->btAutoexec, &QPushButton::clicked, this, [this] { btAutoexecClick(); });
    connect(FUi->btSelectVTfolder, &QPushButton::clicked, this, [this] { btSelectVTfolderClick(); });
    connect(FUi->btDBParams, &QPushButton::clicked, this, [this] { btDBParamsClick(); });
    connect(FUi->btAdvancedSettings, &QPushButton::clicked, this, [this] { btAdvancedSettingsClick(); });

    using S = TfrmSettings::TOkStep;
    ADialog.AddOkHook(S::Autoexec, [this] { StoreAutoexec(); });
    // This hook and those for priority and volume curve read the settings objects, not the
    // controls, so the bound values have to be stored before these steps run.
    ADialog.AddOkHook(S::TaskbarButton, [this] {
        if (Dialog().Profile) Dialog().Host().SetTaskbarButton(Dialog().Profile->Taskbar_btn);
    });
    ADialog.AddOkHook(S::StartupOptions, [this] {
        // The window exists only once it has been opened; until then there is nothing to apply.
        if (StartupOptionsFrm) StartupOptionsFrm->UpdateSettings();
    });
    ADialog.AddOkHook(S::RunKey, [this] { StoreAutostart(); });
    ADialog.AddOkHook(S::Priority, [this] {
        if (Dialog().SystemIni) Dialog().Host().SetPriority(Dialog().SystemIni->GetPriority());
    });
    ADialog.AddOkHook(S::VolumeCurve, [this] {
        if (Dialog().SystemIni) Dialog().Host().SetVolumeCurve(Dialog().SystemIni->Lg);
    });
}

TGeneralCard::~TGeneralCard() = default;

// The box is bound to no setting: the host is asked before the card is shown, so it reflects the
// system's actual state.
void TGeneralCard::PrepareShow() { cbAutostart->setChecked(Dialog().Host().AutostartEnabled()); }

void TGeneralCard::Load() {
    TSettingsCard::Load();
    // These two boxes have no property behind them; their state is whether the file holds the
    // matching line.
    const QStringList lines = settings_autostart::ReadLines(AutoexecFileName());
    cbStartPlay->setChecked(settings_autostart::HasLine(lines, QStringLiteral("startplaylist")));
    cbResumePlay->setChecked(settings_autostart::HasLine(lines, QStringLiteral("resumeplaylist")));
}

void TGeneralCard::StoreAutoexec() {
    // Resuming wins.
    if (cbStartPlay->isChecked() && cbResumePlay->isChecked()) cbStartPlay->setChecked(false);
    const QString fn = AutoexecFileName();
    // The file is read again instead of reusing the lines from Load(), so commands changed in the
    // meantime, for instance through the startup commands window, are not overwritten with old
    // ones.
    const QStringList lines =
        settings_autostart::ApplyStartLines(settings_autostart::ReadLines(fn), cbStartPlay->isChecked(), cbResumePlay->isChecked());
    // Set whether or not the write below succeeds; a failed write is reported to the user and does
    // not stop the remaining steps.
    dm_player::SetResumeUsed(cbResumePlay->isChecked());
    if (const QString error = settings_autostart::WriteLines(fn, lines); !error.isEmpty())
        hv_utils::MyMessageBox(QStringLiteral("Unable to save autoexec.ini: ") + error, QStringLiteral("Error"), ui::MB_ICONERROR);
}

void TGeneralCard::StoreAutostart() {
    const int delay = Dialog().PlayerIni ? Dialog().PlayerIni->StartupDelay : 0;
    // The host returns an error text, and an empty one means success. Without player settings the
    // delay passed is 0.
    if (const QString error = Dialog().Host().StoreAutostart(cbAutostart->isChecked(), delay); !error.isEmpty())
        hv_utils::MyMessageBox(QStringLiteral("Error setting registry value: %1.").arg(error), QStringLiteral("Error"),
                               ui::MB_ICONERROR);
}

void TGeneralCard::lStartupOptionsClick() {
    // Created on first use and then kept, so what was entered survives closing and reopening until
    // the OK hook applies it. UpdateControls runs only at creation, as a later call would replace
    // those entries with the stored values.
    if (!StartupOptionsFrm) {
        StartupOptionsFrm = new TStartupOptionsFrm(&Dialog());
        StartupOptionsFrm->UpdateControls();
    }
    StartupOptionsFrm->exec();
}

void TGeneralCard::btAutoexecClick() { frm_autoexec::ShowStartupCommands(&Dialog()); }

void TGeneralCard::btSelectVTfolderClick() {
    QString folder = com_settings::GetVoiceTracksFolder();
    // The dialog starts from the voice tracks folder in use, not from the text in the box. The
    // choice goes into the box alone and reaches the settings through its binding on OK.
    if (ui::service().selectFolder(folder, QStringLiteral("Select dir"))) edVTFolder->setText(folder);
}

void TGeneralCard::btDBParamsClick() {
    // Passes the storage kind now chosen in the combo, which may not be stored yet, so the window
    // matches what the user sees on the card.
    if (frm_dbsettings::ShowDatabaseSettings(&Dialog(), cbAddInfoStorage->currentIndex())) Dialog().NeedRestart = true;
}

void TGeneralCard::btAdvancedSettingsClick() {
    // Controls bound to a setting the table wrote show it, so OK does not store the old value.
    for (const auto& [object, key] : frm_advancedsettings::ShowAdvancedSettings(&Dialog())) Dialog().ReloadBound(object, key);
}

} // namespace settingsui
