// The instance lock and the main window's endpoint between two processes of a small program
// on the start-up routines (instance_probe), and the sound checks in a process of their own
// (the sound layer lists the devices once per process).
#include "messagebus.h"
#include "no_sound_card.h"
#include "pulse_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ProbePath() { return testutil::builtPath(CV_INSTANCE_PROBE); }

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// One run of the probe: its output lines.
class Probe {
public:
    explicit Probe(const QString& out) : m_out(out) {}
    void start(const QStringList& args, const QString& program = ProbePath()) {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(program, args);
        EXPECT_TRUE(m_p.waitForStarted(30000));
        m_pid = m_p.processId();
    }
    QStringList lines() const {
        return QString::fromUtf8(testutil::readFile(m_out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool has(const QString& line) const { return lines().contains(line); }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& l : lines()) n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
    bool waitLine(const QString& line) { return WaitFor([&] { return has(line); }); }
    bool finished() { return WaitFor([&] { return m_p.state() == QProcess::NotRunning; }); }
    void signal(int sig) { ::kill(pid_t(m_pid), sig); }
    QProcess& process() { return m_p; }
    qint64 pid() const { return m_pid; }

private:
    QString m_out;
    QProcess m_p;
    qint64 m_pid = 0;
};

// A data folder, and a bus folder of its own shared by the test and its probes.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(data());
        QDir().mkpath(runtime());
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
        m_savedXdg = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
    }
    void TearDown() override {
        if (m_savedXdg.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", m_savedXdg);
    }
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QString out(const QString& name) const { return m_dir.filePath(name); }
    QStringList startArgs(const QString& outName, const QStringList& more = {}) const {
        return QStringList{QStringLiteral("start"), data(), out(outName)} + more;
    }
    quint32 busId() const { return platform::bus::idFromKey(QFileInfo(data()).canonicalFilePath()); }
    // Whether someone holds the lock file (a lock taken here to find out is let go at once).
    bool lockHeld() const {
        const int fd = ::open(QFile::encodeName(data() + QStringLiteral("/~tmp")).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    QTemporaryDir m_dir;
    QByteArray m_savedXdg;
};

const QString kWarning = QStringLiteral(
    "box 48 Corvanta|Unable to activate the previous instance. If the problem continues, please reboot your PC.");

} // namespace

// A second start of the same data folder ends at once without a box; the first receives
// exactly one restore, answers the liveness and health queries over the bus, and restores
// nothing for another program. The restart marker is gone after a start; the lock file stays.
TEST_F(InstanceTest, SecondStartHandsOverToTheFirst) {
    ASSERT_TRUE(testutil::writeFile(data() + QStringLiteral("/_tmp_restart"), ""));
    Probe first(out(QStringLiteral("first.txt")));
    first.start(startArgs(QStringLiteral("first.txt")));
    ASSERT_TRUE(first.waitLine(QStringLiteral("ready"))) << first.lines().join('\n').toStdString();
    EXPECT_TRUE(first.has(QStringLiteral("init 1 lock 1 id %1").arg(busId())));
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/_tmp_restart")));

    Probe second(out(QStringLiteral("second.txt")));
    second.start(startArgs(QStringLiteral("second.txt")));
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(second.lines(), QStringList({QStringLiteral("init 0 lock 0 id %1").arg(busId()), QStringLiteral("exit")}));

    // The liveness answer comes after the restore the second posted: exactly one arrived.
    EXPECT_EQ(platform::bus::send(busId(), platform::msg::WM_PING_ALIVE), 10000);
    EXPECT_EQ(first.count(QStringLiteral("msg 806d ")), 1) << first.lines().join('\n').toStdString();
    EXPECT_EQ(platform::bus::send(busId(), platform::msg::WM_QUERY_HEALTH), 1);
    first.signal(SIGUSR1);
    ASSERT_TRUE(first.waitLine(QStringLiteral("health 0")));
    EXPECT_EQ(platform::bus::send(busId(), platform::msg::WM_QUERY_HEALTH), 0);
    // This test is another program: its restore is not taken.
    EXPECT_EQ(platform::bus::send(busId(), platform::msg::WM_RESTORE_INSTANCE), 0);
    EXPECT_EQ(platform::bus::send(busId(), platform::msg::WM_PING_ALIVE), 10000);
    EXPECT_EQ(first.count(QStringLiteral("msg 806d ")), 1);
    EXPECT_EQ(first.count(QStringLiteral("box")), 0);

    first.signal(SIGTERM);
    ASSERT_TRUE(first.finished());
    EXPECT_TRUE(first.has(QStringLiteral("exit")));
    EXPECT_TRUE(QFileInfo::exists(data() + QStringLiteral("/~tmp")));
}

// A first instance that was killed leaves its lock file and socket: the next start takes
// both. A program the first started and that outlives it does not keep the lock.
TEST_F(InstanceTest, NoLockSurvivesItsProcess) {
    {
        Probe first(out(QStringLiteral("killed.txt")));
        first.start(startArgs(QStringLiteral("killed.txt")));
        ASSERT_TRUE(first.waitLine(QStringLiteral("ready")));
        first.signal(SIGKILL);
        ASSERT_TRUE(first.finished());
    }
    EXPECT_TRUE(QFileInfo::exists(runtime() + QStringLiteral("/corvanta/%1").arg(busId())));
    Probe second(out(QStringLiteral("second.txt")));
    second.start(startArgs(QStringLiteral("second.txt")));
    ASSERT_TRUE(second.waitLine(QStringLiteral("ready"))) << second.lines().join('\n').toStdString();
    EXPECT_TRUE(second.has(QStringLiteral("init 1 lock 1 id %1").arg(busId())));
    EXPECT_EQ(platform::bus::send(busId(), platform::msg::WM_PING_ALIVE), 10000);
    second.signal(SIGTERM);
    ASSERT_TRUE(second.finished());

    const QString childPid = out(QStringLiteral("child.pid"));
    Probe parent(out(QStringLiteral("parent.txt")));
    parent.start(startArgs(QStringLiteral("parent.txt"), {QStringLiteral("--spawn-child=") + childPid}));
    ASSERT_TRUE(parent.waitLine(QStringLiteral("ready")));
    parent.signal(SIGTERM);
    ASSERT_TRUE(parent.finished());
    const pid_t childId = pid_t(testutil::readFile(childPid).toLongLong());
    ASSERT_GT(childId, 0);
    // Held from here: once it has ended its id may belong to another process.
    const testutil::ProcessRef child(childId);
    struct EndChild {
        const testutil::ProcessRef& Process;
        ~EndChild() { Process.signal(SIGKILL); }
    } endChild{child};
    EXPECT_TRUE(child.running()) << "the child should still run";
    Probe third(out(QStringLiteral("third.txt")));
    third.start(startArgs(QStringLiteral("third.txt")));
    EXPECT_TRUE(third.waitLine(QStringLiteral("ready"))) << third.lines().join('\n').toStdString();
    EXPECT_TRUE(third.has(QStringLiteral("init 1 lock 1 id %1").arg(busId())));
    third.signal(SIGTERM);
    EXPECT_TRUE(third.finished());
}

// The lock held by a process that cannot be reached (no endpoint, or an endpoint of another
// executable): the second process ends, with the warning unless a restart is in progress,
// and never restores anybody.
TEST_F(InstanceTest, UnreachableHolderGetsNoRestore) {
    ASSERT_TRUE(testutil::haveTool(QStringLiteral("flock"))) << "flock (util-linux) is not installed";
    // A copy of the probe in another folder is another executable.
    const QString otherExe = out(QStringLiteral("other/instance_probe"));
    QDir().mkpath(QFileInfo(otherExe).path());
    ASSERT_TRUE(QFile::copy(ProbePath(), otherExe));
    struct Case {
        const char* name;
        bool otherProgram; // else a plain lock holder without endpoint
        bool marker;
    } cases[] = {
        {"lock held, no endpoint", false, false},
        {"lock held, no endpoint, restart in progress", false, true},
        {"endpoint of another executable", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        QFile::remove(data() + QStringLiteral("/_tmp_restart"));
        if (c.marker) {
            ASSERT_TRUE(testutil::writeFile(data() + QStringLiteral("/_tmp_restart"), ""));
        }
        QProcess holder;
        Probe other(out(QStringLiteral("other%1.txt").arg(n)));
        if (c.otherProgram) {
            other.start(startArgs(QStringLiteral("other%1.txt").arg(n)), otherExe);
            ASSERT_TRUE(other.waitLine(QStringLiteral("ready")));
        } else {
            // One process that holds the lock: the shell takes it with flock, then becomes sleep.
            holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>\"$1\"; flock 9; exec sleep 120"),
                                                QStringLiteral("sh"), data() + QStringLiteral("/~tmp")});
            ASSERT_TRUE(WaitFor([&] { return lockHeld(); }));
        }
        Probe second(out(QStringLiteral("second%1.txt").arg(n)));
        second.start(startArgs(QStringLiteral("second%1.txt").arg(n)));
        ASSERT_TRUE(second.finished());
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_EQ(second.has(kWarning), !c.marker) << second.lines().join('\n').toStdString();
        EXPECT_TRUE(second.has(QStringLiteral("exit")));
        if (c.otherProgram) {
            EXPECT_EQ(platform::bus::send(busId(), platform::msg::WM_PING_ALIVE), 10000);
            EXPECT_EQ(other.count(QStringLiteral("msg 806d")), 0) << other.lines().join('\n').toStdString();
            other.signal(SIGTERM);
            EXPECT_TRUE(other.finished());
        } else {
            holder.kill();
            holder.waitForFinished(30000);
        }
    }
}

// A data folder the process cannot write: the error box, and start-up goes on without a lock.
TEST_F(InstanceTest, ReadOnlyDataFolderStartsWithoutLock) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to run the probe as nobody";
    ASSERT_TRUE(testutil::haveTool(QStringLiteral("setpriv"))) << "setpriv (util-linux) is not installed";
    // nobody may pass through to its own folders, not write the data folder.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
    ::chmod(QFile::encodeName(data()).constData(), 0755);
    const QString own = out(QStringLiteral("nobody"));
    QDir().mkpath(own);
    ::chmod(QFile::encodeName(own).constData(), 0777);
    const QString o = own + QStringLiteral("/out.txt");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), own);
    env.insert(QStringLiteral("HOME"), own);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                        QStringLiteral("--clear-groups"), ProbePath(), QStringLiteral("start"), data(), o});
    ASSERT_TRUE(p.waitForStarted(30000));
    const auto lines = [&] { return QString::fromUtf8(testutil::readFile(o)).split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
    ASSERT_TRUE(WaitFor([&] { return lines().contains(QStringLiteral("ready")); })) << lines().join('\n').toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("box 16 Corvanta|Unable to create the temp file."))) << lines().join('\n').toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("init 1 lock 0 id %1").arg(busId()))) << lines().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/~tmp")));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(lines().contains(QStringLiteral("exit")));
}

// The start-up delay waits before the sound check, through the injected sleeper. The
// "checkleaks" marker: a leak-checking build writes its report at exit, others say once that
// they ignore it.
TEST_F(InstanceTest, DelayWaitsBeforeTheSoundCheck) {
    ASSERT_TRUE(testutil::writeFile(data() + QStringLiteral("/checkleaks"), ""));
    Probe p(out(QStringLiteral("delay.txt")));
    p.start(startArgs(QStringLiteral("delay.txt"), {QStringLiteral("--delay=5"), QStringLiteral("--check-sound")}));
    ASSERT_TRUE(p.waitLine(QStringLiteral("ready")));
    const QStringList l = p.lines();
    EXPECT_LT(l.indexOf(QStringLiteral("sleep 5000")), l.indexOf(QStringLiteral("checksound"))) << l.join('\n').toStdString();
    EXPECT_GE(l.indexOf(QStringLiteral("sleep 5000")), 0);
    const QString log = QString::fromUtf8(testutil::readFile(data() + QStringLiteral("/startuplog.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("] Startup Delay 5 sec"))) << log.toStdString();
    p.signal(SIGTERM);
    EXPECT_TRUE(p.finished());
    const QStringList leakReports = QDir(data()).entryList({QStringLiteral("leakreport_*.txt")});
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(leakReports.size(), 1);
#else
    EXPECT_TRUE(leakReports.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("checkleaks: this build has no leak checking; the marker is ignored")), 1)
        << log.toStdString();
#endif
}

// A leftover guard copy in the data folder goes at a normal start; the guard itself, when the
// data folder is the program folder, stays.
TEST_F(InstanceTest, LeftoverGuardCopyIsDeleted) {
    struct Case {
        const char* name;
        const char* systemIni; // the guard's place
        bool kept;
    } cases[] = {
        {"guard elsewhere", "object SystemIni: TSystemIni\r\n  GuardProgramPath = '/opt/corvanta/corvanta-guard'\r\nend\r\n",
         false},
        {"the guard itself (data folder = program folder)", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = data() + QStringLiteral("/corvanta-guard");
        ASSERT_TRUE(testutil::writeFile(copy, "#!/bin/sh\n"));
        ASSERT_TRUE(testutil::writeFile(data() + QStringLiteral("/system.ini"), c.systemIni));
        Probe p(out(QStringLiteral("guard.txt")));
        p.start(startArgs(QStringLiteral("guard.txt")));
        ASSERT_TRUE(p.waitLine(QStringLiteral("ready")));
        EXPECT_EQ(QFileInfo::exists(copy), c.kept);
        p.signal(SIGTERM);
        ASSERT_TRUE(p.finished());
        QFile::remove(out(QStringLiteral("guard.txt")));
    }
}

// The sound checks: without an enabled sound card the "No sound" question (Yes puts the main
// output on the no-sound device, No leaves it); no question when the output is already there
// or a card is present. Input slot 0 on the factory default takes the default recording
// device of the sound server; other methods are left alone; without a default device the
// slot keeps its id and name.
TEST(SoundChecks, NoSoundQuestionAndDefaultInput) {
    ASSERT_TRUE(testutil::PulseServer::available()) << "pulseaudio is not installed";
    const QString question = QStringLiteral(
        "box 36 No sound card|There is no sound card detected. Would you like to use the \"No sound\" device?");
    const QByteArray noSoundMain = "object SystemIni: TSystemIni\r\n  OutputDevice = <\r\n    item\r\n      Method = -1\r\n"
                                   "    end>\r\nend\r\n";
    const QByteArray inputMethod0 = "object SystemIni: TSystemIni\r\n  Inputs = <\r\n    item\r\n      Method = 0\r\n"
                                    "      DeviceID = 'ALSA:hw:5'\r\n      DeviceName2 = 'Line'\r\n    end>\r\nend\r\n";
    struct Case {
        const char* name;
        bool card;
        QByteArray systemIni;
        int answer;
        bool asked;
        QString out;
        QString in; // "" = the default device the layer lists
    } cases[] = {
        {"no card, Yes", false, "", 6, true, QStringLiteral("out 0 :decode"), QStringLiteral("in 1 |")},
        {"no card, No", false, "", 7, true, QStringLiteral("out 1 :default"), QStringLiteral("in 1 |")},
        {"no card, main already no sound", false, noSoundMain, 6, false, QStringLiteral("out -1 "), QStringLiteral("in 1 |")},
        {"card present", true, "", 6, false, QStringLiteral("out 1 :default"), QString()},
        {"card present, input method 0", true, inputMethod0, 6, false, QStringLiteral("out 1 :default"),
         QStringLiteral("in 0 ALSA:hw:5|Line")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(testutil::writeFile(dir.filePath(QStringLiteral("system.ini")), c.systemIni));
        testutil::PulseServer server;
        std::string why;
        QProcessEnvironment env;
        if (c.card) {
            ASSERT_TRUE(server.start(&why)) << why;
            env = QProcessEnvironment::systemEnvironment();
        } else {
            env = testutil::noSoundCardEnvironment(dir.path());
        }
        const QString o = dir.filePath(QStringLiteral("out.txt"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ProbePath(), {QStringLiteral("soundcheck"), dir.path(), o, QString::number(c.answer)});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QStringList l = QString::fromUtf8(testutil::readFile(o)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(l.contains(question), c.asked) << l.join('\n').toStdString();
        EXPECT_TRUE(l.contains(c.out)) << l.join('\n').toStdString();
        if (c.in.isEmpty()) {
            // The sound server's default source, as the sound layer flags it.
            const qsizetype d = l.indexOf(QRegularExpression(QStringLiteral("^default .+")));
            ASSERT_GE(d, 0) << l.join('\n').toStdString();
            EXPECT_TRUE(l.contains(QStringLiteral("in 1 ") + l[d].mid(8))) << l.join('\n').toStdString();
        } else {
            EXPECT_TRUE(l.contains(c.in)) << l.join('\n').toStdString();
        }
    }
}
