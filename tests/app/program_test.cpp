// The player program run as a station runs it: its own program folder (which is then its data
// folder), a list on the command line, ended by a signal.
#include "pulse_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

// A copy of the program in a folder of its own, so that its data folder is private.
class ProgramFolder {
public:
    ProgramFolder() {
        m_exe = m_dir.filePath(QStringLiteral("corvanta"));
        m_ok = QFile::copy(QStringLiteral(CV_PLAYER_PROGRAM), m_exe);
    }
    bool ok() const { return m_ok && m_dir.isValid(); }
    QString exe() const { return m_exe; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString startupLog() const { return QString::fromUtf8(testutil::readFile(path(QStringLiteral("Log/startuplog.txt")))); }

private:
    QTemporaryDir m_dir;
    QString m_exe;
    bool m_ok = false;
};

// Bad command lines: the program says why on standard error and in the start-up log, plays
// nothing and exits with a non-zero code.
TEST(PlayerProgram, MissingOrUnreadableListFails) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString folder = prog.path(QStringLiteral("afolder"));
    QDir().mkpath(folder);
    const QString binary = prog.path(QStringLiteral("binary.m3u8"));
    ASSERT_TRUE(testutil::writeFile(binary, QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16)));
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("list"), prog.path(QStringLiteral("missing.m3u8"))}, "file not found"},
        {{QStringLiteral("list"), folder}, "is a folder"},
        {{QStringLiteral("list"), binary}, "Unable to read the playlist"},
        {{QStringLiteral("file"), prog.path(QStringLiteral("missing.mp3"))}, "file not found"},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(prog.exe(), c.args);
        ASSERT_TRUE(p.waitForFinished(60000)) << c.args.join(' ').toStdString();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(p.exitCode(), 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << err.toStdString();
        EXPECT_TRUE(err.contains(c.args[1])) << err.toStdString();
        EXPECT_TRUE(prog.startupLog().contains(QString::fromLatin1(c.says))) << prog.startupLog().toStdString();
    }
}

// Waits (generously: the machine may be busy) until the start-up log holds the text.
bool WaitForLog(const ProgramFolder& AProg, const QString& AText, int ASeconds) {
    for (int i = 0; i < ASeconds * 10; ++i) {
        if (AProg.startupLog().contains(AText)) return true;
        QThread::msleep(100);
    }
    return false;
}

// SIGINT and SIGTERM end a run cleanly: exit code 0, the start-up log written to its end.
TEST(PlayerProgram, SignalsShutDownCleanly) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\nnothing-here.wav\n"));
    for (const int sig : {SIGTERM, SIGINT}) {
        QFile::remove(prog.path(QStringLiteral("Log/startuplog.txt")));
        QProcess p;
        p.start(prog.exe(), {QStringLiteral("list"), list});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(WaitForLog(prog, QStringLiteral("Running"), 120)) << prog.startupLog().toStdString();
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(p.exitCode(), 0) << sig;
        const QString log = prog.startupLog();
        EXPECT_TRUE(log.contains(QStringLiteral("Signal received"))) << log.toStdString();
        EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Shut down"))) << log.toStdString();
    }
}

} // namespace
