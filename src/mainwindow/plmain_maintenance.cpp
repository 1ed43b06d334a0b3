// The main window's upkeep commands: the settings and reports folders, backup and restore of
// the settings and of the library database, "Reset to Default", the screen-reader switch,
// "Send bug reports", the update check (on demand and every 12 hours) and its notice.
#include "plmain.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_settingsbackup.h"
#include "cv_uac.h"
#include "db_sqlite.h"
#include "dm_player.h"
#include "frm_checkupdates.h"
#include "frm_sendbugreports.h"
#include "hv_utils_ui.h"
#include "plmain_settings.h"
#include "plmain_toolitems.h"
#include "timer.h"
#include "ui_service.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

#include <exception>

namespace {

// The first interval of the update check after a profile load, and the interval after it.
constexpr int kFirstUpdateCheckMs = 4000;
constexpr int kUpdateCheckMs = 43200000;

// The folder of a chosen file, with a trailing separator.
QString FolderOf(const QString& AFileName) { return QFileInfo(AFileName).absolutePath() + QLatin1Char('/'); }

// A file picker's answer: the one chosen file, or empty when cancelled.
QString ChooseFile(ui::FileDialogRequest::Mode AMode, const QString& AFilter, const QString& AExt,
                   const QString& AFolder = QString(), const QString& AName = QString()) {
    ui::FileDialogRequest r;
    r.mode = AMode;
    r.filter = AFilter;
    r.defaultExt = AExt;
    r.folder = AFolder;
    r.fileName = AName;
    QStringList files;
    if (!ui::service().fileDialog(r, files) || files.isEmpty()) return {};
    return files.first();
}

} // namespace

void TForm1::SetUpMaintenanceItems() {
    const auto item = [this](QMenu* AMenu, const char* AName, const QString& AText, void (TForm1::*AClick)(),
                             QAction* ABefore = nullptr) {
        auto* a = new QAction(AText, this);
        a->setObjectName(QLatin1String(AName));
        AMenu->insertAction(ABefore, a);
        connect(a, &QAction::triggered, this, AClick);
        return a;
    };
    // Settings: below the profile items.
    QMenu* settings = MainMenu("Settings1", QStringLiteral("Settings"));
    settings->addSeparator();
    item(settings, "OpenSettingsfolder1", QStringLiteral("Open Settings folder"), &TForm1::OpenSettingsfolder1Click);
    item(settings, "OpenReportsfolder1", QStringLiteral("Open Reports folder"), &TForm1::OpenReportsfolder1Click);
    auto* backup = new QMenu(QStringLiteral("Settings backup and restore"), this);
    backup->setObjectName(QStringLiteral("Settingsbackupandrestore1"));
    settings->addMenu(backup);
    item(backup, "Backupsettings1", QStringLiteral("Backup settings..."), &TForm1::Backupsettings1Click);
    item(backup, "Restoresettingsfrombackup1", QStringLiteral("Restore settings from backup..."), &TForm1::Restoresettingsfrombackup1Click);
    backup->addSeparator();
    item(backup, "Backupdatabase1", QStringLiteral("Backup database..."), &TForm1::Backupdatabase1Click);
    item(backup, "Restoredatabase1", QStringLiteral("Restore database..."), &TForm1::Restoredatabase1Click);
    backup->addSeparator();
    item(backup, "ResettoDefault1", QStringLiteral("Reset to Default"), &TForm1::ResettoDefault1Click);

    // View: the screen-reader switch under "Accessibility".
    QMenu* view = MainMenu("View1", QStringLiteral("View"));
    auto* access = new QMenu(QStringLiteral("Accessibility (Screen Reader)"), this);
    access->setObjectName(QStringLiteral("miAccessibility"));
    view->addMenu(access);
    QAction* reader = item(access, "ScreenReaderMode1", QStringLiteral("Accessibility (Screen Reader)"), &TForm1::ScreenReaderMode1Click);
    reader->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    reader->setCheckable(true);
    if (const TSystemIni* sys = com_settings::SystemIni()) reader->setChecked(sys->ScreenReaderMode);

    // Help: "Contact support" (bug reports and the support form), the update items.
    QMenu* help = MainMenu("Help1", QStringLiteral("Help"));
    QAction* about = Action("N40");
    auto* support = new QMenu(QStringLiteral("Contact support"), this);
    support->setObjectName(QStringLiteral("Contactsupport1"));
    help->insertMenu(about, support);
    item(support, "Sendbugreports1", QStringLiteral("Send bug reports"), &TForm1::Sendbugreports1Click);
    if (QAction* form = Action("N66_1")) {
        help->removeAction(form);
        support->addAction(form);
    }
    help->insertSeparator(about);
    item(help, "Checkforupdates1", QStringLiteral("Check for Updates"), &TForm1::Checkforupdates1Click, about);
    QAction* autoCheck =
        item(help, "Automaticallycheckforupdates1", QStringLiteral("Automatically check for updates"), &TForm1::Automaticallycheckforupdates1Click, about);
    autoCheck->setCheckable(true);
    help->insertSeparator(about);

    // The background check: 4 s after a profile load, then every 12 hours.
    FtmrUpdateChecker = std::make_unique<platform::Timer>(kFirstUpdateCheckMs, [this] { tmrUpdateCheckerTimer(); });
    plmain::ToolItemSeams().UpdateCheckResult = [] {
        const TUpdateCheckResult r = frm_checkupdates::GetUpdateCheckResult();
        return plmain::TUpdateCheckResult{r.InstalledVer, r.LatestVer};
    };
    plmain::ToolWindows()[QStringLiteral("UpdateAvailable")] = [] { frm_checkupdates::Checkforupdates1Click(); };
}

// ---- Folders ------------------------------------------------------------------------------------

void TForm1::OpenSettingsfolder1Click() { (void)ui::service().openUrl(com_settings::DataFolder()); }

void TForm1::OpenReportsfolder1Click() { (void)ui::service().openUrl(com_settings::GetReportFolder()); }

// ---- Settings backup --------------------------------------------------------------------------

void TForm1::Backupsettings1Click() {
    TProfile* p = Profile();
    const QString date = platform::fromTDateTime(com_settings::NowTZ()).toString(QStringLiteral("yyyy-MM-dd"));
    const QString fn = ChooseFile(ui::FileDialogRequest::Save, QStringLiteral("Corvanta Settings Backup Archive|*.zip"),
                                  QStringLiteral("zip"), p ? p->SettingsBackupPath : QString(), date);
    if (fn.isEmpty()) return;
    if (p) p->SettingsBackupPath = FolderOf(fn);
    // The zip is written on the backup worker: the window, the air and the scheduler go on, the
    // progress window shows how far it is and the result comes in a box.
    cv_settingsbackup::SettingsBackupCreate(fn, false);
}

void TForm1::Restoresettingsfrombackup1Click() {
    TProfile* p = Profile();
    const QString fn = ChooseFile(ui::FileDialogRequest::Open, QStringLiteral("Corvanta Settings Backup Archive|*.zip;*.7z"),
                                  QStringLiteral("zip"), p ? p->SettingsBackupPath : QString());
    if (fn.isEmpty()) return;
    if (p) p->SettingsBackupPath = FolderOf(fn);
    try {
        cv_settingsbackup::SettingsBackupRestore(fn);
    } catch (const std::exception& e) {
        // The guard could not be started for the restart.
        hv_utils::ErrorMessageBox(QString::fromUtf8(e.what()));
    }
}

// ---- Library database -------------------------------------------------------------------------

void TForm1::Backupdatabase1Click() {
    const QString fn = ChooseFile(ui::FileDialogRequest::Save, QStringLiteral("Database Files|*.db"), QStringLiteral("db"));
    if (fn.isEmpty()) return;
    // Copied on the backup worker through a connection of its own: the library, the air and
    // the scheduler go on. The older file stays until the copy is whole.
    cv_settingsbackup::DatabaseBackupCreate(dmSQLite ? dmSQLite->DatabaseFile() : QString(), fn, [](bool AOk, const QString&) {
        hv_utils::MyMessageBox(AOk ? QStringLiteral("Backup created successfully.") : QStringLiteral("Unable to create backup."),
                               QStringLiteral("Database backup"), ui::MB_OK | (AOk ? ui::MB_ICONINFORMATION : ui::MB_ICONERROR));
    });
}

void TForm1::Restoredatabase1Click() {
    const QString fn = ChooseFile(ui::FileDialogRequest::Open, QStringLiteral("Database file|*.db"), QStringLiteral("db"));
    if (fn.isEmpty()) return;
    const QString caption = QStringLiteral("Database");
    if (hv_utils::MyMessageBox(QStringLiteral("Are you sure you want to load this backup file? This will overwrite the current database contents."),
                               caption, ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES)
        return;
    if (dmSQLite && dmSQLite->DatabaseRestore(fn))
        hv_utils::MyMessageBox(QStringLiteral("Database successfull restored."), caption, ui::MB_OK | ui::MB_ICONINFORMATION);
    else
        hv_utils::MyMessageBox(QStringLiteral("An error occurred. Backup can not be restored."), caption, ui::MB_OK | ui::MB_ICONERROR);
}

// ---- Reset, screen reader -----------------------------------------------------------------------

void TForm1::ResettoDefault1Click() {
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Reset profile to default"),
                               ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    hv_utils::MyMessageBox(QStringLiteral("Please restart Corvanta."), QStringLiteral("Reset"), ui::MB_OK | ui::MB_ICONWARNING);
    // The default profile saves itself over the current profile file at the close.
    LoadProfile(QString());
    dm_player::SetCloseReason(1);
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TForm1::ScreenReaderMode1Click() {
    TSystemIni* sys = com_settings::SystemIni();
    QAction* item = Action("ScreenReaderMode1");
    // The mark shows the setting, whatever the answer.
    const auto showMode = [sys, item] {
        if (item) item->setChecked(sys && sys->ScreenReaderMode);
    };
    if (!sys || !UAC::HasPerm(ucSettings, true)) return showMode();
    if (hv_utils::MyMessageBox(QStringLiteral("Enabling this option improves accessibility for screen reader software like JAWS, NVDA, "
                                              "Narrator. Enable screen reader accessibility? "),
                               QStringLiteral("Screen reader"), ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return showMode();
    sys->ScreenReaderMode = !sys->ScreenReaderMode;
    showMode();
    const auto& s = com_settings::LangStrings;
    hv_utils::MyMessageBox(s[58] + QLatin1Char(' ') + (sys->ScreenReaderMode ? s[59] : s[60]) + QStringLiteral(". ") + s[61], QString(),
                           ui::MB_OK | ui::MB_ICONINFORMATION);
    sys->Save(com_settings::UserDir() + QStringLiteral("system.ini"));
}

// ---- Bug reports and updates ------------------------------------------------------------------

void TForm1::Sendbugreports1Click() { frm_sendbugreports::ShowSendBugReports(); }

void TForm1::Checkforupdates1Click() { frm_checkupdates::Checkforupdates1Click(); }

void TForm1::Automaticallycheckforupdates1Click() {
    QAction* item = Action("Automaticallycheckforupdates1");
    const bool on = item && item->isChecked();
    FtmrUpdateChecker->setEnabled(on);
    QAction* notice = Action("UpdateAvailable");
    if (!on && notice && notice->isVisible()) {
        notice->setVisible(false);
        RightJustifyMenuItems();
    }
}

void TForm1::tmrUpdateCheckerTimer() {
    FtmrUpdateChecker->setInterval(kUpdateCheckMs);
    // The window may be gone when a late check ends.
    frm_checkupdates::StartUpdateCheck([form = QPointer<TForm1>(this)] {
        if (form) form->ShowUpdateAvailable();
    });
}

void TForm1::ApplyAutoCheckUpdates(bool AOn) {
    if (QAction* item = Action("Automaticallycheckforupdates1")) item->setChecked(AOn);
    FtmrUpdateChecker->setEnabled(false);
    FtmrUpdateChecker->setInterval(kFirstUpdateCheckMs);
    FtmrUpdateChecker->setEnabled(AOn);
}
