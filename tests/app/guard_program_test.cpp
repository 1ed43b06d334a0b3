// The guard program (corvanta-guard) over the real player (also one frozen before its first
// answer), over the start-up probe (whose health answer can be made 0) and over a player that
// ends by a signal as soon as it starts.
#include "messagebus.h"
#include "loopback_port.h"
#include "no_sound_card.h"
#include "program_folder.h"
#include "program_remote.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

QString GuardPath() { return testutil::builtPath(CV_GUARD_PROGRAM); }
QString ProbePath() { return testutil::builtPath(CV_INSTANCE_PROBE); }

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

QString GuardLog(const QString& AFolder) {
    return QString::fromUtf8(testutil::readFile(AFolder + QStringLiteral("/Log/guard.log")));
}

// The process id in the last "Player started again (process N)" line; 0 when none.
qint64 RestartedPid(const QString& ALog) {
    const auto all = QRegularExpression(QStringLiteral("Player started again \\(process (\\d+)\\)")).globalMatch(ALog);
    qint64 pid = 0;
    for (auto it = all; it.hasNext();) pid = it.next().captured(1).toLongLong();
    return pid;
}

// A private bus folder for the processes the test starts.
QProcessEnvironment WithBus(QProcessEnvironment AEnv, const QString& AFolder) {
    const QString run = AFolder + QStringLiteral("/run");
    QDir().mkpath(run);
    ::chmod(QFile::encodeName(run).constData(), 0700);
    AEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    return AEnv;
}

} // namespace

// SIGSEGV to the real player under the real guard: a crash report, and within 10 s the player
// is back, started on the resume marker with the guard's process id, and answers on the bus.
TEST(GuardProgram, CrashedPlayerIsBackOnTheResumeMarker) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QProcessEnvironment env = WithBus(testutil::noSoundCardEnvironment(prog.folder()), prog.folder());
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(prog.exe(), QStringList());
    ASSERT_TRUE(player.waitForStarted(30000));
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    QProcess guard;
    guard.setProcessEnvironment(env);
    guard.start(GuardPath(), {QString::number(player.processId()), prog.exe()});
    ASSERT_TRUE(guard.waitForStarted(30000));
    ASSERT_TRUE(WaitFor([&] { return GuardLog(prog.folder()).contains(QStringLiteral("Guarding the player")); }, 60000));

    ::kill(pid_t(player.processId()), SIGSEGV);
    ASSERT_TRUE(player.waitForFinished(30000));
    EXPECT_EQ(player.exitStatus(), QProcess::CrashExit);
    qint64 back = 0;
    EXPECT_TRUE(WaitFor([&] { return (back = RestartedPid(GuardLog(prog.folder()))) > 0; }, 10000))
        << GuardLog(prog.folder()).toStdString();
    ASSERT_GT(back, 0);
    // The player the guard started is not the test's child: it goes at the end in any case
    // (held from here, as its id may belong to another process once it has ended).
    const testutil::ProcessRef backProcess(back);
    struct EndBack {
        const testutil::ProcessRef& Process;
        ~EndBack() { Process.signal(SIGKILL); }
    } endBack{backProcess};
    // The guard says so right after the fork: the new process becomes the player at its exec.
    const QStringList expected = {prog.exe(), QStringLiteral("+?wdog_resume"), QString::number(guard.processId())};
    EXPECT_TRUE(WaitFor([&] { return testutil::commandLine(back) == expected; }, 10000))
        << testutil::commandLine(back).join(' ').toStdString();
    const quint32 id = platform::bus::idFromKey(QFileInfo(prog.folder()).canonicalFilePath());
    EXPECT_TRUE(WaitFor([&] { return platform::bus::send(id, platform::msg::WM_PING_ALIVE, 0, 0, 1000) == 10000; }, 60000));
    EXPECT_EQ(QDir(prog.folder()).entryList({QStringLiteral("bugreport_*.txt")}).size(), 1);

    // A normal end of the player it started ends the guard.
    backProcess.signal(SIGTERM);
    ASSERT_TRUE(guard.waitForFinished(60000));
    EXPECT_EQ(guard.exitCode(), 0);
    EXPECT_TRUE(GuardLog(prog.folder()).contains(QStringLiteral("ended normally; the guard ends")));
}

// The real player under the real guard, stopped: one missed health answer followed by an
// answer is no hang; a player that stays stopped is ended after three unanswered queries and
// started again on the resume marker.
TEST(GuardProgram, HungPlayerIsEndedAndStartedAgain) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QProcessEnvironment env = WithBus(testutil::noSoundCardEnvironment(prog.folder()), prog.folder());
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(prog.exe(), QStringList());
    ASSERT_TRUE(player.waitForStarted(30000));
    const pid_t pid = pid_t(player.processId());
    // A stopped player must not outlive the test.
    const testutil::ProcessRef playerProcess(pid);
    struct Resume {
        const testutil::ProcessRef& Process;
        ~Resume() { Process.signal(SIGCONT); }
    } resume{playerProcess};
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    QProcess guard;
    guard.setProcessEnvironment(env);
    guard.start(GuardPath(), {QString::number(player.processId()), prog.exe()});
    ASSERT_TRUE(guard.waitForStarted(30000));
    const auto logHas = [&](const QString& AText, int AMs) {
        return WaitFor([&] { return GuardLog(prog.folder()).contains(AText); }, AMs);
    };
    ASSERT_TRUE(logHas(QStringLiteral("The player (process %1) answers").arg(pid), 60000)) << GuardLog(prog.folder()).toStdString();

    // One query missed, then answered: the player runs on.
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(logHas(QStringLiteral("did not answer (1 of 3)"), 30000)) << GuardLog(prog.folder()).toStdString();
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(logHas(QStringLiteral("The player (process %1) answers again").arg(pid), 30000))
        << GuardLog(prog.folder()).toStdString();
    EXPECT_EQ(player.state(), QProcess::Running);
    EXPECT_FALSE(GuardLog(prog.folder()).contains(QStringLiteral("does not answer; it is ended")));

    // Stopped for good: ended within 45 s and started again.
    ::kill(pid, SIGSTOP);
    EXPECT_TRUE(logHas(QStringLiteral("The player (process %1) does not answer; it is ended").arg(pid), 45000))
        << GuardLog(prog.folder()).toStdString();
    ASSERT_TRUE(player.waitForFinished(30000));
    qint64 back = 0;
    EXPECT_TRUE(WaitFor([&] { return (back = RestartedPid(GuardLog(prog.folder()))) > 0; }, 30000))
        << GuardLog(prog.folder()).toStdString();
    ASSERT_GT(back, 0);
    const testutil::ProcessRef backProcess(back);
    struct EndBack {
        const testutil::ProcessRef& Process;
        ~EndBack() { Process.signal(SIGKILL); }
    } endBack{backProcess};
    const QStringList expected = {prog.exe(), QStringLiteral("+?wdog_resume"), QString::number(guard.processId())};
    EXPECT_TRUE(WaitFor([&] { return testutil::commandLine(back) == expected; }, 10000))
        << testutil::commandLine(back).join(' ').toStdString();
    const quint32 id = platform::bus::idFromKey(QFileInfo(prog.folder()).canonicalFilePath());
    EXPECT_TRUE(WaitFor([&] { return platform::bus::send(id, platform::msg::WM_PING_ALIVE, 0, 0, 1000) == 10000; }, 60000));

    backProcess.signal(SIGTERM);
    ASSERT_TRUE(guard.waitForFinished(60000));
    EXPECT_EQ(guard.exitCode(), 0);
}

// A player that freezes before the guard had its first answer: the list loaded by the remote
// "load" plays by "play", the player is stopped (SIGSTOP) and only then given to the guard,
// whose start-up bound is 15 s here. The guard ends it once the bound has passed and starts it
// again, and the player started again plays that list's item: the point it resumes from was
// written as the item began, not only by the periodic write 20 s later.
TEST(GuardProgram, APlayerFrozenBeforeItsFirstAnswerIsStartedAgainAndPlaysOn) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(120);
    ASSERT_FALSE(list.isEmpty());
    // The watchdog on; the guard the player starts itself is a stand-in that ends at once (the
    // test starts the real one).
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  IsWatchdog = True\r\n  GuardProgramPath = '/bin/true'\r\nend\r\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));
    const QProcessEnvironment env = WithBus(testutil::noSoundCardEnvironment(prog.folder()), prog.folder());
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(prog.exe(), QStringList());
    ASSERT_TRUE(player.waitForStarted(30000));
    const pid_t pid = pid_t(player.processId());
    const testutil::ProcessRef playerProcess(pid);
    struct EndFirst {
        const testutil::ProcessRef& Process;
        ~EndFirst() {
            Process.signal(SIGKILL);
            Process.signal(SIGCONT);
        }
    } endFirst{playerProcess};
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    const auto cmd = [&](const QString& ACommand) {
        return testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=") + QString::fromLatin1(QUrl::toPercentEncoding(ACommand)));
    };
    EXPECT_EQ(cmd(QStringLiteral("load ") + list), "OK");
    EXPECT_EQ(cmd(QStringLiteral("play")), "OK");
    const QByteArray playing = testutil::waitForPlaying(port);
    const QByteArray first = QStringLiteral("FILENAME=\"%1\"").arg(prog.path(QStringLiteral("a.wav"))).toUtf8();
    ASSERT_TRUE(playing.contains(first)) << playing.toStdString();
    // The point names the item on air within a few seconds of its start.
    const QString point = prog.path(QStringLiteral("Profile/resumeplayback.ini"));
    const auto pointNames = [&](const QString& AFile) {
        const QByteArray b = testutil::readFile(point);
        const QString text = b.startsWith("\xff\xfe")
                                 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2)
                                 : QString();
        return text.contains(QStringLiteral("LastFileName=") + AFile);
    };
    EXPECT_TRUE(WaitFor([&] { return pointNames(prog.path(QStringLiteral("a.wav"))); }, 5000)) << "no resume point";

    ::kill(pid, SIGSTOP);
    QProcess guard;
    guard.setProcessEnvironment(env);
    guard.start(GuardPath(), {QStringLiteral("--start-bound"), QStringLiteral("15"), QString::number(pid), prog.exe()});
    ASSERT_TRUE(guard.waitForStarted(30000));
    const auto logHas = [&](const QString& AText, int AMs) {
        return WaitFor([&] { return GuardLog(prog.folder()).contains(AText); }, AMs);
    };
    // Ended once the bound has passed: its first query times out after 5 s more.
    EXPECT_TRUE(logHas(QStringLiteral("The player (process %1) has not answered in").arg(pid), 40000))
        << GuardLog(prog.folder()).toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("The player (process %1) does not answer; it is ended").arg(pid), 10000))
        << GuardLog(prog.folder()).toStdString();
    ASSERT_TRUE(player.waitForFinished(30000));
    qint64 back = 0;
    ASSERT_TRUE(WaitFor([&] { return (back = RestartedPid(GuardLog(prog.folder()))) > 0; }, 30000))
        << GuardLog(prog.folder()).toStdString();
    const testutil::ProcessRef backProcess(back);
    struct EndBack {
        const testutil::ProcessRef& Process;
        ~EndBack() { Process.signal(SIGKILL); }
    } endBack{backProcess};
    // The player started again plays the list's item on air.
    const QByteArray again = testutil::waitForPlaying(port);
    EXPECT_TRUE(again.contains(first)) << again.toStdString();

    backProcess.signal(SIGTERM);
    ASSERT_TRUE(guard.waitForFinished(60000)) << GuardLog(prog.folder()).toStdString();
    EXPECT_EQ(guard.exitCode(), 0);
    EXPECT_EQ(GuardLog(prog.folder()).count(QStringLiteral("Player started again")), 1) << GuardLog(prog.folder()).toStdString();
}

// Reads a process's standard error until it holds `AText`.
bool WaitForErr(QProcess& AProcess, QString& AErr, const QString& AText) {
    return WaitFor(
        [&] {
            AProcess.waitForReadyRead(100);
            AErr += QString::fromLocal8Bit(AProcess.readAllStandardError());
            return AErr.contains(AText);
        },
        60000);
}

// A player that crashes as it starts is started five times, then the guard says why and stops.
TEST(GuardProgram, PlayerCrashingAtStartIsNotRestartedForever) {
    QTemporaryDir dir;
    const QString player = dir.filePath(QStringLiteral("player"));
    const QString starts = dir.filePath(QStringLiteral("starts.txt"));
    // Started by the test it runs until killed; started by the guard it crashes at once.
    ASSERT_TRUE(testutil::writeFile(player, QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n"
                                                           "[ $# -eq 0 ] && exec sleep 120\nkill -SEGV $$\n")
                                                .arg(starts)
                                                .toUtf8()));
    ::chmod(QFile::encodeName(player).constData(), 0755);
    QProcess first;
    first.start(player, QStringList());
    ASSERT_TRUE(first.waitForStarted(30000));
    QProcess guard;
    guard.start(GuardPath(), {QString::number(first.processId()), player});
    ASSERT_TRUE(guard.waitForStarted(30000));
    const qint64 guardPid = guard.processId();
    QString err;
    ASSERT_TRUE(WaitForErr(guard, err, QStringLiteral("Guarding the player"))) << err.toStdString();
    ::kill(pid_t(first.processId()), SIGSEGV);
    ASSERT_TRUE(guard.waitForFinished(120000));
    err += QString::fromLocal8Bit(guard.readAllStandardError());
    EXPECT_EQ(guard.exitCode(), 1);
    EXPECT_EQ(err.count(QStringLiteral("Player started again")), 5) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("The player was started 5 times in 10 minutes; the guard stops"))) << err.toStdString();
    const QStringList lines = QString::fromUtf8(testutil::readFile(starts)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString(); // the guard's five (the test's own start logs "")
    EXPECT_EQ(lines[0], QStringLiteral("+?wdog_resume %1").arg(guardPid));
}

// How the player the guard started ended decides: by SIGTERM, SIGINT or SIGHUP it was stopped
// (the guard says so and ends, nothing is started again); by SIGKILL it is started again, here
// until the guard gives up after five starts.
TEST(GuardProgram, AStopSignalEndsTheGuardSIGKILLRestarts) {
    struct Case {
        int Signal;
        int Starts;
        int ExitCode;
    };
    for (const Case c : {Case{SIGTERM, 1, 0}, Case{SIGINT, 1, 0}, Case{SIGHUP, 1, 0}, Case{SIGKILL, 5, 1}}) {
        SCOPED_TRACE(c.Signal);
        QTemporaryDir dir;
        const QString player = dir.filePath(QStringLiteral("player"));
        // Started by the test it runs until killed; started by the guard it ends by the signal.
        ASSERT_TRUE(testutil::writeFile(player, QStringLiteral("#!/bin/sh\n[ $# -eq 0 ] && exec sleep 120\nkill -%1 $$\nsleep 10\n")
                                                    .arg(c.Signal)
                                                    .toUtf8()));
        ::chmod(QFile::encodeName(player).constData(), 0755);
        QProcess first;
        first.start(player, QStringList());
        ASSERT_TRUE(first.waitForStarted(30000));
        QProcess guard;
        guard.start(GuardPath(), {QString::number(first.processId()), player});
        ASSERT_TRUE(guard.waitForStarted(30000));
        QString err;
        ASSERT_TRUE(WaitForErr(guard, err, QStringLiteral("Guarding the player"))) << err.toStdString();
        first.kill();
        ASSERT_TRUE(first.waitForFinished(30000));
        ASSERT_TRUE(guard.waitForFinished(120000));
        err += QString::fromLocal8Bit(guard.readAllStandardError());
        EXPECT_EQ(guard.exitCode(), c.ExitCode) << err.toStdString();
        EXPECT_EQ(err.count(QStringLiteral("Player started again")), c.Starts) << err.toStdString();
        if (c.Starts == 1) {
            EXPECT_TRUE(err.contains(QStringLiteral("was stopped by signal %1; the guard ends").arg(c.Signal))) << err.toStdString();
        }
    }
}

// A player that reports a fatal error (health answer 0) is ended and started again; the start
// probe does not run with the resume marker and ends at once, normally, and so does the guard.
TEST(GuardProgram, UnhealthyPlayerIsEndedAndStartedAgain) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    const QProcessEnvironment env = WithBus(QProcessEnvironment::systemEnvironment(), dir.path());
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(ProbePath(), {QStringLiteral("start"), data, out});
    ASSERT_TRUE(probe.waitForStarted(30000));
    ASSERT_TRUE(WaitFor([&] { return testutil::readFile(out).contains("ready"); }, 60000));
    QProcess guard;
    guard.setProcessEnvironment(env);
    guard.start(GuardPath(), {QString::number(probe.processId()), ProbePath()});
    ASSERT_TRUE(guard.waitForStarted(30000));
    ASSERT_TRUE(WaitFor([&] { return GuardLog(data).contains(QStringLiteral("Guarding the player")); }, 60000));
    ::kill(pid_t(probe.processId()), SIGUSR1);
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit); // killed by the guard
    ASSERT_TRUE(guard.waitForFinished(60000));
    EXPECT_EQ(guard.exitCode(), 0);
    const QString log = GuardLog(data);
    const qsizetype fatal = log.indexOf(QStringLiteral("reports a fatal error; it is ended"));
    const qsizetype again = log.indexOf(QStringLiteral("Player started again"));
    const qsizetype normal = log.indexOf(QStringLiteral("ended normally; the guard ends"));
    EXPECT_TRUE(fatal > 0 && again > fatal && normal > again) << log.toStdString();
}

// When the player's data folder is taken by another instance meanwhile, nothing is started.
TEST(GuardProgram, NothingStartsWhileAnotherInstanceHoldsTheLock) {
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("~tmp"));
    ASSERT_TRUE(testutil::writeFile(lock, ""));
    // The "player" has the lock file open (the guard learns the data folder from it) and ends
    // when told; another process holds the lock. Each says when it is so (a started shell has
    // not opened or locked anything yet).
    QProcess player, holder;
    player.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9<\"$1\"; echo open; exec sleep 120"), QStringLiteral("sh"), lock});
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>\"$1\"; flock 9; echo held; exec sleep 120"), QStringLiteral("sh"), lock});
    ASSERT_TRUE(player.waitForStarted(30000) && holder.waitForStarted(30000));
    QByteArray said;
    ASSERT_TRUE(WaitFor([&] { player.waitForReadyRead(100); said += player.readAllStandardOutput(); return said.contains("open"); }, 60000));
    said.clear();
    ASSERT_TRUE(WaitFor([&] { holder.waitForReadyRead(100); said += holder.readAllStandardOutput(); return said.contains("held"); }, 60000));
    QProcess guard;
    guard.start(GuardPath(), {QStringLiteral("--restart"), QString::number(player.processId()), QStringLiteral("/bin/false")});
    ASSERT_TRUE(guard.waitForStarted(30000));
    ASSERT_TRUE(WaitFor([&] { return GuardLog(dir.path()).contains(QStringLiteral("Guarding the player")); }, 60000));
    player.kill();
    ASSERT_TRUE(guard.waitForFinished(60000));
    EXPECT_EQ(guard.exitCode(), 0);
    const QString log = GuardLog(dir.path());
    EXPECT_TRUE(log.contains(QStringLiteral("Another instance holds \"%1\"; nothing is started, the guard ends").arg(lock)))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Player started again")));
    holder.kill();
    holder.waitForFinished(30000);
}
