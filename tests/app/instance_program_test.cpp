// The real player program as one instance per data folder: a second start hands over to the
// running one and ends; the running one answers on the bus and gives its bus id to the
// programs it starts; the start-up delay of the command line.
#include "messagebus.h"
#include "no_sound_card.h"
#include "program_folder.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

// The program's environment: no sound card, and a bus folder of the test's own.
QProcessEnvironment Environment(const ProgramFolder& AProg) {
    QProcessEnvironment env = testutil::noSoundCardEnvironment(AProg.folder());
    const QString run = AProg.path(QStringLiteral("run"));
    QDir().mkpath(run);
    ::chmod(QFile::encodeName(run).constData(), 0700);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    return env;
}

quint32 BusId(const ProgramFolder& AProg) { return platform::bus::idFromKey(QFileInfo(AProg.folder()).canonicalFilePath()); }

} // namespace

// A second start of the program on the same data folder ends at once with exit code 0 and no
// box, leaving the first's start-up log as it was (its own "Starting up" goes to standard
// error); the first goes on and answers the liveness query; the lock file stays after its exit.
TEST(InstanceProgram, SecondStartHandsOverToTheRunningPlayer) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QProcessEnvironment env = Environment(prog);
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(prog.exe(), QStringList());
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    const QString firstLog = prog.startupLog();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(prog.exe(), QStringList());
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("Corvanta:"))) << err.toStdString(); // a box would be said there
    EXPECT_TRUE(err.contains(QStringLiteral("] Starting up ("))) << err.toStdString();
    EXPECT_EQ(prog.startupLog(), firstLog);

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(platform::bus::send(BusId(prog), platform::msg::WM_PING_ALIVE), 10000);
    EXPECT_EQ(platform::bus::send(BusId(prog), platform::msg::WM_QUERY_HEALTH), 1);
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(prog.path(QStringLiteral("~tmp"))));
    EXPECT_EQ(platform::bus::send(BusId(prog), platform::msg::WM_PING_ALIVE), std::nullopt);
}

// "--delay=1" as third argument: "Starting up", then the delay's line, then the data module's
// lines. A sibling program started by the list's command item gets the player's bus id.
TEST(InstanceProgram, DelayAndTheBusIdOfSiblings) {
    ASSERT_TRUE(testutil::haveTool("sox")) << "sox is not installed";
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QProcessEnvironment env = Environment(prog);
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 30));
    const QString sibling = prog.path(QStringLiteral("spotwell-fake"));
    const QString args = prog.path(QStringLiteral("sibling-args.txt"));
    ASSERT_TRUE(testutil::writeFile(sibling, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(args).toUtf8()));
    ::chmod(QFile::encodeName(sibling).constData(), 0755);
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                    QStringLiteral("object SystemIni: TSystemIni\r\n  AdsProgramPath = '%1'\r\nend\r\n")
                                        .arg(sibling)
                                        .toUtf8()));
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\nadsremote.command\na.wav\n"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog.exe(), {QStringLiteral("list"), list, QStringLiteral("--delay=1")});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    for (int i = 0; i < 600 && testutil::readFile(args).isEmpty(); ++i) QThread::msleep(100);
    EXPECT_EQ(QString::fromUtf8(testutil::readFile(args)).trimmed(),
              QStringLiteral("-player=%1 -hidden -remote").arg(BusId(prog)));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList lines = prog.startupLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const qsizetype start = lines.indexOf(QRegularExpression(QStringLiteral(".*\\] Starting up.*")));
    const qsizetype delay = lines.indexOf(QRegularExpression(QStringLiteral(".*\\] Startup Delay 1 sec$")));
    const qsizetype audio = lines.indexOf(QRegularExpression(QStringLiteral(".*\\] Init P audio$")));
    EXPECT_TRUE(start == 0 && delay > start && audio > delay) << lines.join('\n').toStdString();
}
