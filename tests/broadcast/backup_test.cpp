// Settings backup and restore: the filter, the zip as another tool lists it, silent mode,
// restores from our zip, a Windows-made zip and a 7z archive through a child program that
// restarts via a fake guard, and the refusals of unsafe or oversized archives. A backup or a
// restore that fails (a full disk, a file size limit) or is killed keeps the old files whole.
#include "broadcast_fixture.h"
#include "child_process.h"
#include "disk_faults.h"
#include "servers.h"
#include "small_tmpfs.h"
#include "cv_settingsbackup.h"
#include "frm_backupprogress.h"
#include "ui_service.h"
#include "test_util.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QProgressBar>
#include <QSet>
#include <QWidget>
#include <atomic>
#include <thread>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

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
    // A backup, waited for with its result shown (the worker packs it; the result comes
    // through the event loop).
    void Create(const QString& zip, bool silent) {
        cv_settingsbackup::SettingsBackupCreate(zip, silent);
        ASSERT_TRUE(WaitIdle(120000)) << "the backup did not end";
    }
    // A restore (the zip reader itself, or chosen by the extension), waited for with its
    // result shown.
    void Restore(const QString& archive, bool byExtension) {
        if (byExtension) cv_settingsbackup::SettingsBackupRestore(archive);
        else cv_settingsbackup::RestoreFromZip(archive);
        ASSERT_TRUE(WaitIdle(120000)) << "the restore did not end";
    }
    static bool WaitIdle(int ms) {
        QElapsedTimer t;
        t.start();
        while (cv_settingsbackup::Busy() && t.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return !cv_settingsbackup::Busy();
    }
    QVector<int> exits;
};


QByteArray Noise(qsizetype bytes, unsigned seed) {
    std::mt19937 gen(seed);
    QByteArray b(bytes, Qt::Uninitialized);
    for (char& c : b) c = char(gen());
    return b;
}

// Everything in a folder and below it, hidden too, relative to it.
QStringList FilesIn(const QString& folder) {
    QStringList all;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        all << QDir(folder).relativeFilePath(it.next());
    all.sort();
    return all;
}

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
    Create(zip, true);
    EXPECT_TRUE(service.messages().empty());
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_EQ(ZipList(zip), "Presets/Cart/c.cart:8 Profile/a.prf:8 Sub/a.bak:8 Sub/~tmp:8 player.ini:8");
    EXPECT_EQ(QFileInfo(zip).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    // With windows: the success box.
    Create(zip, false);
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Backup successfully created!");
    EXPECT_EQ(service.messages()[0].caption, "Settings backup/restore");
    QFile::remove(zip);
}

// The backup packs on its worker: the call returns at once, the main thread's events go on
// with no long step while a large file is packed, and the progress window moves through the
// percentages. A file that grows meanwhile (the stream archive's recording) is taken as it was
// when its turn came, and the zip is whole.
TEST_F(Backup, PacksOnItsWorkerWhileTheMainThreadGoesOn) {
    Tree();
    ASSERT_TRUE(testutil::writeFile(data + "Stream Archive/big.mp3", Noise(48 << 20, 4)));
    ASSERT_TRUE(testutil::writeFile(data + "Stream Archive/rec.mp3", Noise(1 << 20, 5)));
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    QTemporaryDir out;
    const QString zip = out.path() + "/b.zip";
    std::atomic<bool> stop{false};
    std::thread recorder([&] {
        QFile rec(data + "Stream Archive/rec.mp3");
        if (!rec.open(QIODevice::Append)) return;
        const QByteArray block = Noise(4096, 6);
        while (!stop) {
            rec.write(block);
            rec.flush();
            QThread::msleep(2);
        }
    });
    QElapsedTimer call;
    call.start();
    cv_settingsbackup::SettingsBackupCreate(zip, false);
    EXPECT_TRUE(cv_settingsbackup::Busy());
    EXPECT_FALSE(QFileInfo::exists(zip)) << "the call waited for the zip";
    qint64 longest = call.elapsed();
    QSet<int> percents;
    QElapsedTimer t;
    t.start();
    while (cv_settingsbackup::Busy() && t.elapsed() < 120000) {
        QElapsedTimer step;
        step.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, step.elapsed());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TBackupProgressFrm*>(w); f && f->isVisible()) percents << f->ProgressBar1->value();
        QThread::msleep(1);
    }
    stop = true;
    recorder.join();
    ASSERT_FALSE(cv_settingsbackup::Busy());
    EXPECT_LT(longest, 500) << "the main thread waited for the backup";
    int between = 0;
    for (int p : percents) between += p > 0 && p < 100;
    EXPECT_GE(between, 3) << "the progress did not move";
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Backup successfully created!");
    // Every entry whole; the recording as far as it was taken, the rest as they are.
    EXPECT_EQ(Py("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip())", {zip}), "None");
    const QByteArray rec = testutil::readFile(data + "Stream Archive/rec.mp3");
    const QString taken = Py("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); d=z.read('Stream Archive/rec.mp3'); "
                             "print(len(d), d == open(sys.argv[2],'rb').read(len(d)))",
                             {zip, data + "Stream Archive/rec.mp3"});
    EXPECT_TRUE(taken.endsWith(" True")) << taken.toStdString();
    EXPECT_GE(taken.section(' ', 0, 0).toLongLong(), 1 << 20);
    EXPECT_LE(taken.section(' ', 0, 0).toLongLong(), rec.size());
    EXPECT_EQ(ZipList(zip), "Presets/Cart/c.cart:8 Profile/a.prf:8 Stream Archive/big.mp3:8 Stream Archive/rec.mp3:8 player.ini:8");
    EXPECT_EQ(FilesIn(out.path()), QStringList{"b.zip"});
    EXPECT_FALSE(QFileInfo::exists(data + "Temp/backup-work.txt"));
}

// A file that goes away while an earlier one is being packed (a settings file replaced by its
// writer's rename leaves its temporary name behind) is left out without a word; the backup
// is made whole of what is there. Named pipes and links in the data folder are no settings.
TEST_F(Backup, AFileThatGoesAwayMeanwhileIsLeftOut) {
    Tree();
    ASSERT_TRUE(testutil::writeFile(data + "A/big.bin", Noise(24 << 20, 7)));
    ASSERT_TRUE(testutil::writeFile(data + "Zz/player.ini.Xy12Ab", "about to be renamed"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + "pipe").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(data + "player.ini", data + "link.ini"));
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    QTemporaryDir out;
    const QString zip = out.path() + "/b.zip";
    cv_settingsbackup::SettingsBackupCreate(zip, false);
    QElapsedTimer t;
    t.start();
    bool removed = false;
    while (cv_settingsbackup::Busy() && t.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TBackupProgressFrm*>(w); !removed && f && f->ProgressBar1->value() > 0)
                removed = QFile::remove(data + "Zz/player.ini.Xy12Ab");
    }
    ASSERT_TRUE(removed) << "the backup ended before it showed progress";
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Backup successfully created!");
    EXPECT_EQ(ZipList(zip), "A/big.bin:8 Presets/Cart/c.cart:8 Profile/a.prf:8 player.ini:8");
    EXPECT_EQ(Py("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip())", {zip}), "None");
}

TEST_F(Backup, UndeletableTargetWritesNothing) {
    Tree();
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    QTemporaryDir out;
    const QString target = out.path() + "/b.zip";
    ASSERT_TRUE(QDir().mkpath(target + "/inner"));
    Create(target, false);
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Backup error: unable to delete file");
    EXPECT_EQ(service.messages()[0].caption, "Backup");
    EXPECT_TRUE(QFileInfo(target).isDir());
}

// A backup over an older one that cannot be written whole (a file size limit; a small disk
// that fills) keeps the older one byte for byte, leaves nothing beside it and says why; once
// there is room the next one replaces it.
TEST_F(Backup, AFailedBackupKeepsTheOldOne) {
    Tree();
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    testutil::SmallTmpfs disk;
    std::string why;
    ASSERT_TRUE(disk.mount(640 * 1024, false, &why)) << why;
    QTemporaryDir folder;
    const struct {
        const char* name;
        QString target;
        qint64 limit;   // a file size limit, or 0
        qint64 growth;  // the data added after the first backup
    } cases[] = {
        {"file size limit", folder.path() + "/b.zip", 64 * 1024, 100 * 1024},
        {"small disk", disk.path() + "/b.zip", 0, 450 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writeFile(data + "Presets/big.bin", Noise(100 * 1024, 1));
        Create(c.target, true);
        const QByteArray old = testutil::readFile(c.target);
        ASSERT_GT(old.size(), 100 * 1024);
        testutil::writeFile(data + "Presets/more.bin", Noise(c.growth, 2));
        service.clearRecords();
        {
            testutil::FileSizeLimit limit(c.limit ? qint64(c.limit) : qint64(RLIM_INFINITY));
            ASSERT_TRUE(limit.ok());
            Create(c.target, false);
        }
        EXPECT_EQ(testutil::readFile(c.target), old);
        EXPECT_EQ(FilesIn(QFileInfo(c.target).path()), QStringList{"b.zip"});
        ASSERT_EQ(service.messages().size(), 1u);
        EXPECT_TRUE(service.messages()[0].text.startsWith("Backup error: Unable to save backup. Error: "))
            << service.messages()[0].text.toStdString();

        // Room again: the new backup replaces the old one.
        QFile::remove(data + "Presets/big.bin");
        service.clearRecords();
        Create(c.target, false);
        ASSERT_EQ(service.messages().size(), 1u);
        EXPECT_EQ(service.messages()[0].text, "Backup successfully created!");
        EXPECT_EQ(ZipList(c.target), "Presets/Cart/c.cart:8 Presets/more.bin:8 Profile/a.prf:8 player.ini:8");
        EXPECT_EQ(FilesIn(QFileInfo(c.target).path()), QStringList{"b.zip"});
        EXPECT_EQ(QFileInfo(c.target).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        QFile::remove(data + "Presets/more.bin");
        QFile::remove(c.target);
    }
}

// A backup killed on its way (SIGKILL while the new zip is being written) keeps the older one
// byte for byte. What it left beside its target is cleared at the program's next start, and by
// the next backup whatever its target; the next backup to the same name replaces the older one.
TEST_F(Backup, AKilledBackupKeepsTheOldOne) {
    Tree();
    QTemporaryDir folder, logs, elsewhere;
    const QString zip = folder.path() + "/b.zip";
    Create(zip, true);
    QByteArray old = testutil::readFile(zip);
    ASSERT_FALSE(old.isEmpty());
    // A child backs up to `zip` and is killed once its new zip has begun to take room beside
    // the old one; enough data that the zip takes a while to write, more when the child was
    // quicker. False when it always ended first.
    qint64 bigSize = qint64(16) << 20;
    const auto killMidZip = [&] {
        for (int round = 0; round < 4; ++round, bigSize *= 2) {
            testutil::writeFile(data + "Presets/big.bin", Noise(bigSize, 3));
            const std::string out = logs.filePath("child.txt").toStdString();
            pid_t pid = testutil::spawnChild({testutil::builtPath(CV_RESTORE_CHILD).toStdString(), "--backup",
                                              data.toStdString(), zip.toStdString()},
                                             out, out);
            if (pid <= 0) return false;
            QElapsedTimer t;
            t.start();
            int status = 0;
            bool killed = false;
            while (t.elapsed() < 120000) {
                bool writing = false;
                for (const QString& f : FilesIn(folder.path()))
                    if (f != "b.zip" && QFileInfo(folder.filePath(f)).isFile() && QFileInfo(folder.filePath(f)).size() > 0)
                        writing = true;
                if (writing) {
                    ::kill(pid, SIGKILL);
                    killed = true;
                    break;
                }
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                QThread::usleep(500);
            }
            if (pid > 0) ::waitpid(pid, &status, 0);
            if (killed) return true;
            old = testutil::readFile(zip); // it was done before it could be killed
        }
        return false;
    };
    ui::ScriptedService service;
    ui::ScopedService scoped(service);

    // Killed; then the program starts again.
    ASSERT_TRUE(killMidZip());
    EXPECT_EQ(testutil::readFile(zip), old);
    EXPECT_GT(FilesIn(folder.path()).size(), 1) << "the killed backup left nothing to clear";
    cv_settingsbackup::ClearKilledBackups();
    ASSERT_TRUE(WaitIdle(60000));
    EXPECT_EQ(FilesIn(folder.path()), QStringList{"b.zip"});
    EXPECT_EQ(testutil::readFile(zip), old);
    EXPECT_FALSE(QFileInfo::exists(data + "Temp/backup-work.txt"));

    // Killed again; then a backup to another name.
    ASSERT_TRUE(killMidZip());
    EXPECT_GT(FilesIn(folder.path()).size(), 1);
    Create(elsewhere.path() + "/c.zip", true);
    EXPECT_EQ(FilesIn(folder.path()), QStringList{"b.zip"});
    EXPECT_EQ(testutil::readFile(zip), old);
    EXPECT_EQ(FilesIn(elsewhere.path()), QStringList{"c.zip"});

    QFile::remove(data + "Presets/big.bin");
    Create(zip, false);
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Backup successfully created!");
    EXPECT_EQ(ZipList(zip), "Presets/Cart/c.cart:8 Profile/a.prf:8 player.ini:8");
    EXPECT_EQ(FilesIn(folder.path()), QStringList{"b.zip"});
}

// The program closing while a backup packs: the backup stops at once, the older zip stays
// byte for byte, its work files go, and no result is shown.
TEST_F(Backup, TheProgramsEndStopsARunningBackup) {
    Tree();
    ASSERT_TRUE(testutil::writeFile(data + "Presets/big.bin", Noise(64 << 20, 8)));
    QTemporaryDir folder;
    const QString zip = folder.path() + "/b.zip";
    ASSERT_TRUE(testutil::writeFile(zip, "the older backup"));
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(testutil::builtPath(CV_RESTORE_CHILD), {"--backup-closing", data, zip});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    const QRegularExpressionMatch m = QRegularExpression("SHUTDOWN idle=(\\d) ms=(\\d+)").match(output);
    ASSERT_TRUE(m.hasMatch()) << output.toStdString();
    EXPECT_EQ(m.captured(1), "1") << output.toStdString();
    EXPECT_FALSE(output.contains("BOX")) << output.toStdString();
    EXPECT_EQ(testutil::readFile(zip), "the older backup");
    EXPECT_EQ(FilesIn(folder.path()), QStringList{"b.zip"});
    EXPECT_FALSE(QFileInfo::exists(data + "Temp/backup-work.txt"));
}

// A restore whose entries cannot be written (a file size limit below a settings file) keeps
// each such file byte for byte, with no temporary file beside it, and names it in the report;
// the entries that fit are restored.
TEST_F(Backup, ARestoredEntryThatCannotBeWrittenKeepsTheOldFile) {
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    const QByteArray oldIni(6000, 'o');
    ASSERT_TRUE(testutil::writeFile(data + "player.ini", oldIni));
    QTemporaryDir work;
    const QString zip = work.path() + "/r.zip";
    Py("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
       "z.writestr('player.ini','n'*7000); z.writestr('Profile/a.prf','small'); z.close()",
       {zip});
    {
        testutil::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        Restore(zip, false);
    }
    EXPECT_EQ(testutil::readFile(data + "player.ini"), oldIni);
    EXPECT_EQ(testutil::readFile(data + "Profile/a.prf"), "small");
    EXPECT_EQ(FilesIn(data), QStringList({"Profile", "Profile/a.prf", "player.ini"}));
    ASSERT_EQ(service.messages().size(), 1u);
    const QString text = service.messages()[0].text;
    EXPECT_TRUE(text.startsWith("Some files can not be restored: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Cannot create file \"" + data + "player.ini\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("a.prf")) << text.toStdString();
    EXPECT_EQ(exits, QVector<int>{0});
}

// A restore of a large zip unpacks on the backup worker: the call returns at once, the main
// thread's events go on with no long step, the progress moves, and then the files are in place,
// the box says so and the program restarts. An earlier restore's leftovers are cleared first.
TEST_F(Backup, RestoreUnpacksOnItsWorkerWhileTheMainThreadGoesOn) {
    Tree();
    const QByteArray big = Noise(48 << 20, 9);
    ASSERT_TRUE(testutil::writeFile(data + "Stream Archive/big.mp3", big));
    QTemporaryDir work;
    const QString zip = work.path() + "/b.zip";
    Create(zip, true);
    // Another data folder to restore into, with what an earlier restore left unpacked.
    QTemporaryDir other;
    data = other.path() + "/";
    com_settings::SetUserDir(data);
    ASSERT_TRUE(testutil::writeFile(data + ".restore-part/Profile/stale.prf", "left over"));
    ASSERT_TRUE(testutil::writeFile(data + "player.ini", "older settings"));
    ui::ScriptedService service;
    ui::ScopedService scoped(service);
    QElapsedTimer call;
    call.start();
    cv_settingsbackup::RestoreFromZip(zip);
    qint64 longest = call.elapsed();
    EXPECT_TRUE(cv_settingsbackup::Busy());
    QSet<int> percents;
    QElapsedTimer t;
    t.start();
    while (cv_settingsbackup::Busy() && t.elapsed() < 120000) {
        QElapsedTimer step;
        step.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (exits.isEmpty()) longest = std::max(longest, step.elapsed()); // the end's own work aside
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TBackupProgressFrm*>(w); f && f->isVisible()) percents << f->ProgressBar1->value();
        QThread::msleep(1);
    }
    ASSERT_FALSE(cv_settingsbackup::Busy());
    EXPECT_LT(longest, 500) << "the main thread waited for the restore";
    EXPECT_FALSE(percents.isEmpty());
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_EQ(service.messages()[0].text, "Settings backup restored successfully! Click OK to restart Corvanta.");
    EXPECT_EQ(exits, QVector<int>{0});
    EXPECT_EQ(testutil::readFile(data + "Stream Archive/big.mp3"), big);
    EXPECT_EQ(testutil::readFile(data + "player.ini"), "content of player.ini");
    EXPECT_EQ(FilesIn(data), QStringList({"Presets", "Presets/Cart", "Presets/Cart/c.cart", "Profile", "Profile/a.prf",
                                          "Stream Archive", "Stream Archive/big.mp3", "player.ini"}));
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
    Create(ours, true);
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
    Restore(zip, false);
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
    Restore(zip, false);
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
        Restore(work.path() + a, true);
        ASSERT_EQ(service.messages().size(), 1u);
        EXPECT_TRUE(service.messages()[0].text.startsWith("Unable to restore from backup. Error: ")) << service.messages()[0].text.toStdString();
        EXPECT_TRUE(exits.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(data + "lnk"));

    // Not an archive: 7z's exit code, then the restart.
    service.clearRecords();
    testutil::writeFile(work.path() + "/broken.7z", "not an archive");
    Restore(work.path() + "/broken.7z", true);
    ASSERT_EQ(service.messages().size(), 1u);
    EXPECT_TRUE(service.messages()[0].text.contains(QRegularExpression("^Unable to restore from backup\\. Error code: [1-9]\\d*\\. Click OK to restart Corvanta\\.$")))
        << service.messages()[0].text.toStdString();
    EXPECT_EQ(exits, QVector<int>{0});

    // No 7z at all.
    service.clearRecords();
    exits.clear();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", work.path().toLocal8Bit());
    Restore(work.path() + "/broken.7z", true);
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
