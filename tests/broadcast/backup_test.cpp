// Settings backup and restore: the filter, the zip as another tool lists it, silent mode,
// restores from our zip, a Windows-made zip and a 7z archive through a child program that
// restarts via a fake guard, and the refusals of unsafe or oversized archives.
#include "broadcast_fixture.h"
#include "servers.h"
#include "cv_settingsbackup.h"
#include "ui_service.h"
#include "test_util.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>
#include <sys/stat.h>

namespace {

class Backup : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        cv_settingsbackup::SetExitFunc([this](int code) { exits << code; });
        cv_settingsbackup::SetGuardProgramPathFunc([] { return testutil::builtPath(CV_FAKE_GUARD); });
    }
    void TearDown() override {
        cv_settingsbackup::SetExitFunc(nullptr);
        cv_settingsbackup::SetGuardProgramPathFunc(nullptr);
        cv_settingsbackup::SetRestoreLimits({});
        BroadcastFixture::TearDown();
    }
    void Tree() {
        for (const char* f : {"Profile/a.prf", "player.ini", "player.ini.bak", "Temp/x.m3u8", "Log/y.txt",
                              "Templates/nowplaying.txt", "bugreport_1.txt", "tracks.db", "Presets/Cart/c.cart"})
            ASSERT_TRUE(testutil::writeFile(data + f, QByteArray("content of ") + f));
    }
    QString Py(const QString& code, const QStringList& args) {
        QString out;
        EXPECT_TRUE(testutil::runTool(SystemPython(), QStringList{"-c", code} + args, &out)) << out.toStdString();
        return out.trimmed();
    }
    QString ZipList(const QString& zip) {
        return Py("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                  "print(' '.join(sorted(i.filename + ':' + str(i.compress_type) for i in z.infolist())))",
                  {zip});
    }
    QVector<int> exits;
};

TEST_F(Backup, IncludeFilter) {
    const struct {
        const char* folder;
        const char* file;
        bool in;
    } cases[] = {
        {"", "player.ini", true},          {"", "player.ini.bak", false},   {"", "~tmp", false},
        {"", "~tmp_ad", false},             {"", "x.BAK", true},             {"Sub/", "a.bak", true},
        {"Sub/", "~tmp", true},             {"", "bugreport_1.txt", false},  {"Sub/", "bugreport_2", false},
        {"", "Bugreport_1.txt", true},      {"Temp/", "x", false},           {"Templates/", "n.txt", false},
        {"LOG/", "y", false},               {"Logos/", "z.png", false},      {"EdgeData/x/", "e", false},
        {"", "tracks.db", false},           {"Sub/", "tracks.db-wal", false}, {"", "Tracks.db", true},
        {"Presets/Cart/", "c.cart", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cv_settingsbackup::IncludeInBackup(data + c.folder, c.file), c.in) << c.folder << c.file;
}

TEST_F(Backup, NineFileTreeZipsThreeFilesSilentShowsNothing) {
    Tree();
    testutil::writeFile(data + "Sub/a.bak", "b");
    testutil::writeFile(data + "Sub/~tmp", "t");
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    const QString zip = dir.path() + "/../" + QFileInfo(dir.path()).fileName() + "_backup.zip";
    QFile::remove(zip);
    cv_settingsbackup::SettingsBackupCreate(zip, true);
    EXPECT_TRUE(service.messages().empty());
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_EQ(ZipList(zip), "Presets/Cart/c.cart:8 Profile/a.prf:8 Sub/a.bak:8 Sub/~tmp:8 player.ini:8");
    EXPECT_EQ(QFileInfo(zip).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    // With windows: the success box.
    cv_settingsbackup::SettingsBackupCreate(zip, false);
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Backup successfully created!");
    EXPECT_EQ(service.messages()[0].caption, "Settings backup/restore");
    QFile::remove(zip);
}

TEST_F(Backup, UndeletableTargetWritesNothing) {
    Tree();
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    QTemporaryDir out;
    const QString target = out.path() + "/b.zip";
    ASSERT_TRUE(QDir().mkpath(target + "/inner"));
    cv_settingsbackup::SettingsBackupCreate(target, false);
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Backup error: unable to delete file");
    EXPECT_EQ(service.messages()[0].caption, "Backup");
    EXPECT_TRUE(QFileInfo(target).isDir());
}

// Runs the child program on `archive`; returns its exit code and output.
int RunChild(const QString& data, const QString& archive, const QString& guardOut, QString* output, qint64* pid) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FAKE_GUARD_OUT", guardOut);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testutil::builtPath(CV_RESTORE_CHILD), {data, archive, testutil::builtPath(CV_FAKE_GUARD)});
    p.waitForStarted();
    *pid = p.processId();
    p.waitForFinished(120000);
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST_F(Backup, RestoresOurZipWindowsZipAnd7zThenRestarts) {
    Tree();
    QTemporaryDir work;
    const QString ours = work.path() + "/ours.zip";
    cv_settingsbackup::SettingsBackupCreate(ours, true);
    const QString windows = work.path() + "/windows.zip";
    Py("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
       "z.writestr('Profile\\\\a.prf','content of Profile/a.prf'); z.writestr('player.ini','content of player.ini'); "
       "z.writestr('Presets\\\\Cart\\\\c.cart','content of Presets/Cart/c.cart'); z.close()",
       {windows});
    const QString seven = work.path() + "/Backup.7Z";
    {
        QString out;
        ASSERT_TRUE(testutil::runTool("7z", {"a", seven, data + "Profile", data + "player.ini", data + "Presets"}, &out))
            << out.toStdString();
    }
    for (const QString& archive : {ours, windows, seven}) {
        QTemporaryDir target;
        const QString guardOut = work.path() + "/guard.txt";
        QFile::remove(guardOut);
        QString output;
        qint64 pid = 0;
        const int code = RunChild(target.path() + "/", archive, guardOut, &output, &pid);
        EXPECT_EQ(code, 0) << archive.toStdString() << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains("BOX Settings backup/restore|Settings backup restored successfully! Click OK to restart Corvanta."))
            << output.toStdString();
        for (const char* f : {"Profile/a.prf", "player.ini", "Presets/Cart/c.cart"})
            EXPECT_EQ(testutil::readFile(target.path() + "/" + f), QByteArray("content of ") + f) << archive.toStdString() << f;
        QByteArray args;
        for (int i = 0; i < 200 && args.isEmpty(); ++i) {
            args = testutil::readFile(guardOut);
            if (args.isEmpty()) QThread::msleep(50);
        }
        EXPECT_EQ(args, QString("--restart\n%1\n%2\n").arg(pid).arg(QFileInfo(testutil::builtPath(CV_RESTORE_CHILD)).absoluteFilePath()).toUtf8());
    }
}

TEST_F(Backup, ZipRefusesUnsafeEntriesAndOversizedArchives) {
    // The data folder one level inside the test's own folder: where "../x" leads is the
    // test's own too (the folder above it is shared with other runs).
    data = dir.path() + "/data/";
    ASSERT_TRUE(QDir().mkpath(data));
    com_settings::SetUserDir(data);
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    QTemporaryDir work;
    const QString zip = work.path() + "/bad.zip";
    Py("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
       "z.writestr('../x','up'); z.writestr('/etc/x','abs'); z.writestr('C:\\\\x','drive'); "
       "i=zipfile.ZipInfo('link'); i.create_system=3; i.external_attr=(0o120777<<16); z.writestr(i,'/etc/passwd'); "
       "z.writestr('good/ok.txt','fine'); z.close()",
       {zip});
    cv_settingsbackup::RestoreFromZip(zip);
    EXPECT_EQ(testutil::readFile(data + "good/ok.txt"), "fine");
    EXPECT_FALSE(QFileInfo::exists(data + "link"));
    EXPECT_FALSE(QFileInfo::exists(data + "x"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x"));
    ASSERT_EQ(service.messages().size(), 1u);
    const QString text = service.messages()[0].text;
    EXPECT_TRUE(text.startsWith("Some files can not be restored: "));
    EXPECT_TRUE(text.endsWith("\r\n\r\nClick OK to restart Corvanta."));
    for (const char* n : {"\"../x\"", "\"/etc/x\"", "\"C:\\x\"", "\"link\": a link"}) EXPECT_TRUE(text.contains(n)) << n;
    EXPECT_EQ(exits, QVector<int>{0});
    ASSERT_EQ(service.processes().size(), 1u);
    EXPECT_EQ(service.processes()[0].arguments.value(0), "--restart");

    service.clearRecords();
    QFile::remove(data + "good/ok.txt");
    cv_settingsbackup::SetRestoreLimits({2, qint64(1) << 30});
    cv_settingsbackup::RestoreFromZip(zip);
    EXPECT_FALSE(QFileInfo::exists(data + "good/ok.txt"));
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_TRUE(service.messages()[0].text.contains("too large"));
}

TEST_F(Backup, SevenZipFailuresAndGuardThatCannotStart) {
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    QTemporaryDir work;
    // An absolute entry or a link: the archive is refused whole, no restart.
    testutil::writeFile(work.path() + "/f.txt", "x");
    ASSERT_TRUE(QFile::link("/etc/passwd", work.path() + "/lnk"));
    QString out;
    ASSERT_TRUE(testutil::runTool("7z", {"a", "-spf", work.path() + "/abs.7z", work.path() + "/f.txt"}, &out)) << out.toStdString();
    ASSERT_TRUE(testutil::runTool("7z", {"a", "-snl", work.path() + "/link.7z", work.path() + "/lnk"}, &out)) << out.toStdString();
    for (const char* a : {"/abs.7z", "/link.7z"}) {
        service.clearRecords();
        cv_settingsbackup::SettingsBackupRestore(work.path() + a);
        ASSERT_EQ(service.messages().size(), 1u);
        EXPECT_TRUE(service.messages()[0].text.startsWith("Unable to restore from backup. Error: ")) << service.messages()[0].text.toStdString();
        EXPECT_TRUE(exits.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(data + "lnk"));

    // Not an archive: 7z's exit code, then the restart.
    service.clearRecords();
    testutil::writeFile(work.path() + "/broken.7z", "not an archive");
    cv_settingsbackup::SettingsBackupRestore(work.path() + "/broken.7z");
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_TRUE(service.messages()[0].text.contains(QRegularExpression("^Unable to restore from backup\\. Error code: [1-9]\\d*\\. Click OK to restart Corvanta\\.$")))
        << service.messages()[0].text.toStdString();
    EXPECT_EQ(exits, QVector<int>{0});

    // No 7z at all.
    service.clearRecords();
    exits.clear();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", work.path().toLocal8Bit());
    cv_settingsbackup::SettingsBackupRestore(work.path() + "/broken.7z");
    qputenv("PATH", path);
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_TRUE(service.messages()[0].text.startsWith("Unable to restore from backup. Error: "));
    EXPECT_TRUE(exits.isEmpty());

    // A guard that cannot start: the system's error, and the program goes on.
    service.setStartResult("No such file or directory");
    EXPECT_THROW(
        {
            try {
                cv_settingsbackup::RestartProgram();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No such file or directory");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(exits.isEmpty());
}

} // namespace
