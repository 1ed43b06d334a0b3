// The real player program's "download" and "makelibrary" commands, given over its remote
// interface, on a full disk: a file size limit set on the running program (SIGXFSZ ignored, so
// a write past it fails as a write to a full disk does), then lifted. Its "createbackup" killed
// or closed on its way.
#include "loopback_port.h"
#include "no_sound_card.h"
#include "program_folder.h"
#include "program_remote.h"
#include "py_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <sys/resource.h>

namespace {

// The event log's lines that hold every one of `AParts`.
QStringList LogLines(const ProgramFolder& ADir, const QStringList& AParts) {
    QStringList out;
    for (const QString& line : ADir.eventLog())
        if (std::all_of(AParts.begin(), AParts.end(), [&](const QString& p) { return line.contains(p); })) out << line;
    return out;
}

// Waits (two minutes at most) until the event log has `ACount` lines holding every one of `AParts`.
bool WaitForLog(const ProgramFolder& ADir, const QStringList& AParts, int ACount) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
        if (LogLines(ADir, AParts).size() >= ACount) return true;
        QThread::msleep(200);
    }
    return false;
}

bool SetFileSizeLimit(qint64 APid, rlim_t ABytes) {
    rlimit lim{};
    if (::prlimit(pid_t(APid), RLIMIT_FSIZE, nullptr, &lim) != 0) return false;
    lim.rlim_cur = ABytes;
    return ::prlimit(pid_t(APid), RLIMIT_FSIZE, &lim, nullptr) == 0;
}

} // namespace

// A download over yesterday's file with the disk running out in its last 16 KB keeps the old
// file and says "Download file error", never "complete"; a library update whose database
// writes fail says so and is not "complete". Once there is room again both go on by themselves:
// the same commands replace the file (its size counted from what was written) and complete
// the library.
TEST(JobsProgram, DownloadAndLibraryUpdateOnAFullDiskGoOnOnceThereIsRoom) {
    constexpr int kSize = 300000;
    PyServer http("http_test_server.py");
    ASSERT_GT(http.port, 0) << "the HTTP test server did not start";
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port, QStringLiteral("  RemoteAllowSystemCommands = True\r\n")));
    // The library database in the data folder, beside the program.
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  SQLitePathDedicated = True\r\nend\r\n"));
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("music"))));
    const auto tones = [&](int AFrom, int ATo) {
        for (int i = AFrom; i < ATo; ++i)
            if (!dir.tone(QStringLiteral("music/t%1.wav").arg(i, 2, 10, QLatin1Char('0')), 200 + 20 * i, 1)) return false;
        return true;
    };
    ASSERT_TRUE(tones(0, 5));
    const QString news = dir.path(QStringLiteral("news.mp3"));
    const QByteArray yesterday(100000, 'y');
    ASSERT_TRUE(testutil::writeFile(news, yesterday));
    QByteArray served(kSize, Qt::Uninitialized);
    for (int i = 0; i < kSize; ++i) served[i] = char(i % 251);

    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.folder());
    ASSERT_FALSE(env.isEmpty());
    QProcess p;
    p.setProcessEnvironment(env);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN); // the program inherits it ignored
    p.start(dir.exe(), {});
    const bool started = p.waitForStarted(30000);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(started);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && testutil::remoteGet(port, QStringLiteral("pass=pw&action=playbackinfo")).isEmpty())
        QThread::msleep(200);
    const auto command = [&](const QString& ALine) {
        return testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=") + QString::fromLatin1(QUrl::toPercentEncoding(ALine)));
    };
    const QString url = http.url(QStringLiteral("/file/%1/news.mp3").arg(kSize));
    const QString download = QStringLiteral("download %1 %2").arg(url, news);
    const QString makelibrary = QStringLiteral("makelibrary Main|") + dir.path(QStringLiteral("music"));
    const QStringList complete{QStringLiteral("makelibrary \"\"Main\"\" complete.")};
    ASSERT_EQ(command(makelibrary), "OK");
    ASSERT_TRUE(WaitForLog(dir, complete, 1)) << dir.eventLog().join('\n').toStdString();

    // The disk is full: 4,000 bytes short of the new file, in its last 16 KB.
    ASSERT_TRUE(tones(5, 30));
    ASSERT_TRUE(SetFileSizeLimit(p.processId(), kSize - 4000));
    ASSERT_EQ(command(download), "OK");
    EXPECT_TRUE(WaitForLog(dir, {"Download file error: Cannot write", news, "File too large"}, 1))
        << dir.eventLog().join('\n').toStdString();
    ASSERT_EQ(command(makelibrary), "OK");
    EXPECT_TRUE(WaitForLog(dir, {"makelibrary \"\"Main\"\" failed: ", "could not be stored in the library database"}, 1))
        << dir.eventLog().join('\n').toStdString();
    EXPECT_EQ(testutil::readFile(news), yesterday);
    EXPECT_EQ(QDir(dir.folder()).entryList({QStringLiteral("news.mp3.*")}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(LogLines(dir, {"Download complete"}).isEmpty()) << dir.eventLog().join('\n').toStdString();
    EXPECT_EQ(LogLines(dir, complete).size(), 1) << dir.eventLog().join('\n').toStdString();

    // Room again: the same commands do their work.
    ASSERT_TRUE(SetFileSizeLimit(p.processId(), RLIM_INFINITY));
    ASSERT_EQ(command(download), "OK");
    EXPECT_TRUE(WaitForLog(dir, {QStringLiteral("Download complete [%1] (293 Kbytes saved to %2)").arg(url, news)}, 1))
        << dir.eventLog().join('\n').toStdString();
    EXPECT_EQ(testutil::readFile(news), served);
    ASSERT_EQ(command(makelibrary), "OK");
    EXPECT_TRUE(WaitForLog(dir, complete, 2)) << dir.eventLog().join('\n').toStdString();
    QString rows;
    EXPECT_TRUE(testutil::runTool(QStringLiteral("python3"),
                                  {"-c", "import sqlite3,sys; c=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro', uri=True); "
                                         "print(c.execute('SELECT COUNT(*) FROM library_1').fetchone()[0])",
                                   dir.path(QStringLiteral("tracks.db"))},
                                  &rows));
    EXPECT_EQ(rows.trimmed(), "30");

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// The program killed (SIGKILL) while its "createbackup" writes the new zip: the older zip stays
// byte for byte, and what the killed backup left beside it is gone once the program runs
// again. The program's close while a backup runs stops the backup at once: the older zip stays
// and nothing is left beside it.
TEST(JobsProgram, AKilledOrClosedBackupKeepsTheOlderZipAndLeavesNothing) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port, QStringLiteral("  RemoteAllowSystemCommands = True\r\n")));
    {
        QFile random(QStringLiteral("/dev/urandom")), big(dir.path(QStringLiteral("Stream Archive/big.mp3")));
        ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("Stream Archive"))));
        ASSERT_TRUE(random.open(QIODevice::ReadOnly) && big.open(QIODevice::WriteOnly));
        for (int i = 0; i < 96; ++i) ASSERT_EQ(big.write(random.read(1 << 20)), 1 << 20);
    }
    QTemporaryDir out;
    const QString zip = out.filePath(QStringLiteral("b.zip"));
    ASSERT_TRUE(testutil::writeFile(zip, "the older backup"));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.folder());
    ASSERT_FALSE(env.isEmpty());
    const auto beside = [&] { return QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    // Starts the program and waits for its remote interface.
    const auto start = [&](QProcess& p) {
        p.setProcessEnvironment(env);
        p.start(dir.exe(), {});
        if (!p.waitForStarted(30000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000 && testutil::remoteGet(port, QStringLiteral("pass=pw&action=playbackinfo")).isEmpty())
            QThread::msleep(200);
        return t.elapsed() < 120000;
    };
    // Asks for the backup and waits until its new zip takes room beside the older one.
    const auto backupUnderWay = [&] {
        if (testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=") + QString::fromLatin1(QUrl::toPercentEncoding("createbackup " + zip))) != "OK")
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000) {
            for (QDirIterator it(out.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
                if (it.next() != zip && it.fileInfo().size() > 0) return true;
            QThread::usleep(500);
        }
        return false;
    };

    QProcess first;
    ASSERT_TRUE(start(first));
    ASSERT_TRUE(backupUnderWay());
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(testutil::readFile(zip), "the older backup");
    EXPECT_GT(beside().size(), 1) << "the killed backup left nothing to clear";

    QProcess second;
    ASSERT_TRUE(start(second));
    QElapsedTimer t;
    t.start();
    while (beside().size() > 1 && t.elapsed() < 30000) QThread::msleep(100);
    EXPECT_EQ(beside(), QStringList{QStringLiteral("b.zip")});
    EXPECT_EQ(testutil::readFile(zip), "the older backup");

    // Closed while the next backup packs.
    ASSERT_TRUE(backupUnderWay());
    ::kill(pid_t(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(testutil::readFile(zip), "the older backup");
    EXPECT_EQ(beside(), QStringList{QStringLiteral("b.zip")});
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("Temp/backup-work.txt"))));
}
