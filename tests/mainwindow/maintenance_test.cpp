// The main window's upkeep commands on real files: the two folders, settings backup and
// restore (a real zip, the restart through the guard), backup and restore of a real SQLite
// library, "Reset to Default" up to the close, the screen-reader switch.
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_settingsbackup.h"
#include "db_sqlite.h"
#include "disk_faults.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QThread>

#include <sqlite3.h>
#include <sys/resource.h>

namespace {

using windowtest::WindowTest;

// Records whether the main window was enabled at each message box.
class RecordingService : public ui::ScriptedService {
public:
    int messageBox(const QString& text, const QString& caption, int flags, const QString& helpTopic) override {
        enabledAtBox << (window && window->isEnabled());
        return ScriptedService::messageBox(text, caption, flags, helpTopic);
    }
    QWidget* window = nullptr;
    QList<bool> enabledAtBox;
};

class MaintenanceTest : public WindowTest {
protected:
    void TearDown() override {
        dmSQLite = nullptr;
        cv_settingsbackup::SetExitFunc(nullptr);
        cv_settingsbackup::SetGuardProgramPathFunc(nullptr);
        dm_player::SetCloseReason(0);
        WindowTest::TearDown();
    }
    void trigger(const char* AItem) {
        QAction* a = form->Action(AItem);
        ASSERT_TRUE(a) << AItem;
        a->trigger();
    }
    // The menu item, then its backup or restore waited for (they run on the backup worker;
    // their results come through the event loop).
    void triggerAndWait(const char* AItem) {
        trigger(AItem);
        QElapsedTimer t;
        t.start();
        while (cv_settingsbackup::Busy() && t.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        ASSERT_FALSE(cv_settingsbackup::Busy()) << AItem << " did not end";
    }
    QStringList messageTexts() const {
        QStringList out;
        for (const auto& m : Service.messages()) out << m.text;
        return out;
    }
    // "PRAGMA integrity_check" of a database file ("" when it cannot be opened).
    static QString integrity(const QString& AFile) {
        sqlite3* db = nullptr;
        QString out;
        if (sqlite3_open_v2(AFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
    static QStringList libraries(TdmSQLite& ADb) {
        QList<TLibraryListItem> list;
        ADb.LibraryGetList(list);
        QStringList out;
        for (const TLibraryListItem& l : list) out << l.Name;
        return out;
    }
};

// The menu items, their places and rights: the folders and the backup submenu need the
// administrator's right; the folders open in the file manager.
TEST_F(MaintenanceTest, ItemsRightsAndFolders) {
    Start();
    QMenu* settings = form->findChild<QMenu*>(QStringLiteral("Settings1"));
    QMenu* backup = form->findChild<QMenu*>(QStringLiteral("Settingsbackupandrestore1"));
    ASSERT_TRUE(settings && backup);
    EXPECT_TRUE(settings->actions().contains(backup->menuAction()));
    QStringList items;
    for (QAction* a : backup->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Backup settings...", "Restore settings from backup...", "Backup database...", "Restore database...",
                                  "Reset to Default"}));
    LogIn(AllButAdmin());
    form->UpdateVisibleControlsUAC();
    EXPECT_FALSE(form->Action("OpenSettingsfolder1")->isEnabled());
    EXPECT_FALSE(backup->menuAction()->isEnabled());
    LogIn(TUACPerms(ucAdmin));
    form->UpdateVisibleControlsUAC();
    EXPECT_TRUE(form->Action("OpenReportsfolder1")->isEnabled());
    EXPECT_TRUE(backup->menuAction()->isEnabled());
    trigger("OpenSettingsfolder1");
    trigger("OpenReportsfolder1");
    EXPECT_EQ(Service.openedUrls(), (std::vector<QString>{com_settings::DataFolder(), com_settings::GetReportFolder()}));
}

// Backup at station date 2024-03-05: the dialog, the archive, the window in use while it is
// written (also when it fails), the folder kept. Restore: the filter, the archive restored and
// the restart through the guard.
TEST_F(MaintenanceTest, SettingsBackupAndRestore) {
    clock.setLocalNow(QDateTime(QDate(2024, 3, 5), QTime(23, 30)));
    Start();
    RecordingService rec;
    rec.window = form.get();
    ui::ScopedService scope(rec);
    QDir().mkpath(path("backups"));
    form->Profile()->SettingsBackupPath = path("backups") + "/";
    testutil::writeFile(path("marker.ini"), "before");
    const QString zip = path("backups/2024-03-05.zip");
    rec.answerFiles(QStringList{zip});
    triggerAndWait("Backupsettings1");
    ASSERT_EQ(rec.fileRequests().size(), 1u);
    const ui::FileDialogRequest r = rec.fileRequests()[0];
    EXPECT_EQ(r.mode, ui::FileDialogRequest::Save);
    EXPECT_EQ(r.fileName, "2024-03-05");
    EXPECT_EQ(r.defaultExt, "zip");
    EXPECT_EQ(r.filter, "Corvanta Settings Backup Archive|*.zip");
    EXPECT_EQ(r.folder, path("backups") + "/");
    EXPECT_TRUE(QFileInfo(zip).size() > 0);
    ASSERT_EQ(rec.messages().size(), 1u);
    EXPECT_EQ(rec.messages()[0].text, "Backup successfully created!");
    EXPECT_EQ(rec.enabledAtBox, QList<bool>{true});
    EXPECT_TRUE(form->isEnabled());

    // Into a folder that cannot take it: the archive's own error, the window in use, the
    // folder of the choice kept all the same.
    rec.clearRecords();
    rec.enabledAtBox.clear();
    rec.answerFiles(QStringList{path("missing/x.zip")});
    triggerAndWait("Backupsettings1");
    ASSERT_EQ(rec.messages().size(), 1u);
    EXPECT_TRUE(rec.messages()[0].text.startsWith("Backup error: Unable to save backup. Error: ")) << rec.messages()[0].text.toStdString();
    EXPECT_EQ(rec.enabledAtBox, QList<bool>{true});
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(form->Profile()->SettingsBackupPath, path("missing") + "/");

    // Restore: the archive's content comes back and the program restarts through the guard.
    testutil::writeFile(path("marker.ini"), "after");
    int exitCode = -1;
    cv_settingsbackup::SetExitFunc([&exitCode](int ACode) { exitCode = ACode; });
    cv_settingsbackup::SetGuardProgramPathFunc([this] { return path("guard"); });
    rec.clearRecords();
    rec.answerFiles(QStringList{zip});
    triggerAndWait("Restoresettingsfrombackup1");
    ASSERT_EQ(rec.fileRequests().size(), 1u);
    EXPECT_EQ(rec.fileRequests()[0].mode, ui::FileDialogRequest::Open);
    EXPECT_EQ(rec.fileRequests()[0].filter, "Corvanta Settings Backup Archive|*.zip;*.7z");
    EXPECT_EQ(rec.fileRequests()[0].folder, path("missing") + "/");
    EXPECT_EQ(testutil::readFile(path("marker.ini")), QByteArray("before"));
    ASSERT_EQ(rec.processes().size(), 1u);
    EXPECT_EQ(rec.processes()[0].program, path("guard"));
    EXPECT_EQ(rec.processes()[0].arguments.value(0), "--restart");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(form->Profile()->SettingsBackupPath, path("backups") + "/");
}

// The library database: a backup over an existing file is a sound copy; a copy that fails
// keeps the old file byte for byte and leaves nothing half-written beside it; a restore asks
// first and says how it went.
TEST_F(MaintenanceTest, DatabaseBackupAndRestore) {
    Start();
    TdmSQLite db;
    db.Connect(path("tracks.db"));
    ASSERT_TRUE(db.PingResult());
    dmSQLite = &db;
    qint32 id = 0;
    ASSERT_TRUE(db.LibraryCreate("Morning", id));

    const QString copy = path("copy.db");
    testutil::writeFile(copy, "an older file, not a database");
    Service.answerFiles(QStringList{copy});
    triggerAndWait("Backupdatabase1");
    ASSERT_EQ(Service.fileRequests().size(), 1u);
    EXPECT_EQ(Service.fileRequests()[0].filter, "Database Files|*.db");
    EXPECT_EQ(Service.fileRequests()[0].defaultExt, "db");
    EXPECT_EQ(integrity(copy), "ok");
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, "Backup created successfully.");
    EXPECT_EQ(Service.messages()[0].caption, "Database backup");
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONINFORMATION);

    // The copy cannot be written whole (a file size limit below the database's size): the
    // older file stays; a folder in the way of the name stays as it was.
    const QString failing = path("failing.db");
    testutil::writeFile(failing, "old");
    QDir().mkpath(path("in the way.db/inner"));
    for (const QString& target : {failing, path("in the way.db")}) {
        SCOPED_TRACE(target.toStdString());
        Service.clearRecords();
        Service.answerFiles(QStringList{target});
        {
            testutil::FileSizeLimit limit(target == failing ? 4096 : qint64(RLIM_INFINITY));
            ASSERT_TRUE(limit.ok());
            triggerAndWait("Backupdatabase1");
        }
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, "Unable to create backup.");
        EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONERROR);
        EXPECT_EQ(QDir(path("")).entryList({QStringLiteral(".*.backup-part")}, QDir::AllEntries | QDir::Hidden), QStringList());
    }
    EXPECT_EQ(testutil::readFile(failing), "old");
    EXPECT_TRUE(QFileInfo(path("in the way.db/inner")).isDir());

    // Restore: No, Yes, Yes with a file that is no database.
    ASSERT_TRUE(db.LibraryCreate("Evening", id));
    const QString broken = path("broken.db");
    testutil::writeFile(broken, QByteArray(8192, 'x'));
    struct Row {
        QString file;
        int answer;
        QStringList libraries;
        const char* result;
        int icon;
    } const rows[] = {
        {copy, ui::IDNO, {"Evening", "Morning"}, nullptr, 0},
        {copy, ui::IDYES, {"Morning"}, "Database successfull restored.", ui::MB_ICONINFORMATION},
        {broken, ui::IDYES, {"Morning"}, "An error occurred. Backup can not be restored.", ui::MB_ICONERROR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file.toStdString() + " " + std::to_string(r.answer));
        Service.clearRecords();
        Service.answerFiles(QStringList{r.file});
        Service.answerMessage(r.answer);
        trigger("Restoredatabase1");
        EXPECT_EQ(Service.fileRequests()[0].filter, "Database file|*.db");
        const auto m = Service.messages();
        ASSERT_EQ(m.size(), r.result ? 2u : 1u);
        EXPECT_EQ(m[0].text, "Are you sure you want to load this backup file? This will overwrite the current database contents.");
        EXPECT_EQ(m[0].caption, "Database");
        EXPECT_EQ(m[0].flags, ui::MB_YESNO | ui::MB_ICONWARNING);
        if (r.result) {
            EXPECT_EQ(m[1].text, QLatin1String(r.result));
            EXPECT_EQ(m[1].caption, "Database");
            EXPECT_EQ(m[1].flags, ui::MB_OK | r.icon);
        }
        QStringList names = libraries(db);
        names.sort();
        EXPECT_EQ(names, r.libraries);
    }
}

// "Reset to Default": No changes nothing; Yes says so, loads the default profile and closes
// without the close question, and the close saves the defaults over the profile's file.
TEST_F(MaintenanceTest, ResetToDefaultClosesAndSavesTheDefaults) {
    QDir().mkpath(path("Profile"));
    const QString fn = path("Profile/Evening.prf");
    {
        TProfileStd p;
        p.SettingsBackupPath = "/somewhere/";
        p.AutoCheckUpdates = false;
        p.Save(fn, false);
    }
    Start();
    form->LoadProfile(fn);
    ASSERT_EQ(com_settings::CurrentProfileFN(), fn);
    com_settings::PlayerIni()->AskOnExit = true;
    const int loads = form->ProfileLoadCount();
    Service.answerMessage(ui::IDNO);
    trigger("ResettoDefault1");
    clock.advance(10);
    EXPECT_EQ(form->ProfileLoadCount(), loads);
    EXPECT_FALSE(form->DeinitDone());
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, com_settings::LangStrings[31]);
    EXPECT_EQ(Service.messages()[0].caption, "Reset profile to default");
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_YESNO | ui::MB_ICONQUESTION);

    Service.clearRecords();
    Service.answerMessage(ui::IDYES);
    trigger("ResettoDefault1");
    EXPECT_EQ(form->ProfileLoadCount(), loads + 1);
    clock.advance(10);
    EXPECT_TRUE(form->DeinitDone());
    EXPECT_EQ(messageTexts(), (QStringList{com_settings::LangStrings[31], "Please restart Corvanta."}));
    EXPECT_EQ(Service.messages()[1].caption, "Reset");
    EXPECT_EQ(Service.messages()[1].flags, ui::MB_OK | ui::MB_ICONWARNING);
    TProfileStd saved;
    saved.Read(fn);
    EXPECT_EQ(saved.SettingsBackupPath, QString());
    EXPECT_TRUE(saved.AutoCheckUpdates);
}

// The screen-reader switch: refused without the settings right; asked every time; Yes turns
// it on, then off, saving system.ini each time.
TEST_F(MaintenanceTest, ScreenReaderSwitch) {
    Start();
    QAction* item = form->Action("ScreenReaderMode1");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+Shift+A"));
    EXPECT_TRUE(item->isCheckable());
    QMenu* access = form->findChild<QMenu*>("miAccessibility");
    ASSERT_TRUE(access && access->actions().contains(item));
    TSystemIni* sys = com_settings::SystemIni();
    const QString question =
        "Enabling this option improves accessibility for screen reader software like JAWS, NVDA, Narrator. Enable screen reader "
        "accessibility? ";
    const auto stored = [this] {
        TSystemIni s;
        s.Read(path("system.ini"));
        return s.ScreenReaderMode;
    };
    struct Row {
        TUACPerms rights;
        int answer;
        QStringList texts;
        bool mode;
    } const rows[] = {
        {AllButAdmin() & ~TUACPerms(ucSettings), ui::IDYES, {"You do not have permission to perform this action."}, false},
        {TUACPerms(ucSettings), ui::IDNO, {question}, false},
        {TUACPerms(ucSettings), ui::IDYES, {question, "Screen reader mode enabled. Please restart Corvanta."}, true},
        {TUACPerms(ucSettings), ui::IDYES, {question, "Screen reader mode disabled. Please restart Corvanta."}, false},
    };
    int saves = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.texts.last().toStdString());
        LogIn(r.rights);
        Service.clearRecords();
        Service.answerMessage(r.answer);
        item->trigger();
        EXPECT_EQ(messageTexts(), r.texts);
        EXPECT_EQ(sys->ScreenReaderMode, r.mode);
        EXPECT_EQ(item->isChecked(), r.mode);
        if (r.texts.size() == 2) {
            ++saves;
            EXPECT_EQ(Service.messages()[0].caption, "Screen reader");
            EXPECT_EQ(Service.messages()[1].caption, QString());
            EXPECT_EQ(Service.messages()[1].flags, ui::MB_OK | ui::MB_ICONINFORMATION);
            EXPECT_EQ(stored(), r.mode);
        }
    }
    EXPECT_EQ(saves, 2);
}

} // namespace
