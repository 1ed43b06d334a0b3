/*
 * Helpers with which tests start outside programs, measure and watch processes, and exchange files
 * with them. Tools run with both output streams merged and a time limit, through QProcess or,
 * under ThreadSanitizer, through a hand-written fork and exec. Memory growth is measured in a
 * forked child that sends one number back through a pipe, using the figures in /proc/self/status.
 * ProcessRef holds a kernel handle to a process instead of trusting its number. The last function
 * starts this test program again with a changed environment and checks the result with gtest
 * expectations.
 */
#include "test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <utility>

// ThreadSanitizer, as gcc and clang announce it.
#if defined(__SANITIZE_THREAD__)
#define CV_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CV_TEST_TSAN 1
#endif
#endif

#if defined(CV_TEST_TSAN)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>
#endif

namespace testutil {

#if defined(CV_TEST_TSAN)
namespace {
// QProcess starts children with clone(CLONE_VM | CLONE_VFORK), which ThreadSanitizer does
// not see: the child runs on the parent's memory and the race detector's state is wrong
// from then on (races reported between accesses under the same mutex; clang's runtime stops
// at once). Under it, tools run through fork(), which it follows. Fixtures that keep a QProcess
// running (the python servers) still start through clone: their tests cannot run under it.
bool runForked(const QString& program, const QStringList& args, QString* output, int timeoutMs) {
    const QByteArray prog = program.toLocal8Bit();
    std::vector<QByteArray> argBytes{prog};
    for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
    // These pointers lead into the buffers of argBytes, so that vector must be complete before the
    // first pointer is taken and must live until exec. The program comes first and a null pointer
    // ends the list, as execvp requires.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Both pipe ends close by themselves at exec. The copies dup2 makes on stdout and stderr do
    // not inherit that flag and stay open in the tool.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached when exec failed. _exit skips the exit handlers and buffered output copied from
        // the parent, and 127 makes the call count as failed.
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see the end of the
    // output.
    close(fds[1]);
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        // The time left is worked out anew on every turn, so a tool that keeps printing cannot
        // stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) < 0) continue;
        char buf[65536];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<qsizetype>(n));
    }
    close(fds[0]);
    // The kill must come before waitpid, which would otherwise last until the tool ended by
    // itself.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = QString::fromLocal8Bit(out);
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace
#endif

QString sourcePath(const char* relative) {
    return QString::fromUtf8(sourceRoot()) + QLatin1Char('/') + QString::fromUtf8(relative);
}

QString builtPath(const char* relative) {
    return QString::fromUtf8(buildRoot()) + QLatin1Char('/') + QString::fromUtf8(relative);
}

QString dataDir() { return sourcePath("tests/data"); }

bool runTool(const QString& program, const QStringList& args, QString* output, int timeoutMs) {
#if defined(CV_TEST_TSAN)
    return runForked(program, args, output, timeoutMs);
#else
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be collected before p is destroyed. On this path output
        // is left as it was.
        p.waitForFinished();
        return false;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
#endif
}

bool haveTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

bool writeFile(const QString& path, const QByteArray& data) {
    // The result is not looked at: if the folder is still absent, the open below fails and reports
    // it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

bool writeStallingEncoder(const QString& path, const QString& pidFile) {
    // The script's own id is written at the start; the child's id is appended once cat has reached
    // the end of the input. A second line in pidFile therefore tells that all input was taken.
    return writeFile(path, QStringLiteral("#!/bin/sh\necho $$ > '%1'\ncat >/dev/null\nsleep 60 &\necho $! >> '%1'\nwait\n")
                               .arg(pidFile)
                               .toUtf8()) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

namespace {

// Gives the number of one status line, or -1 when there is none: for "VmSize:" a line "VmSize:
// 10240 kB" gives 10240.
qint64 statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key(field);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

qint64 peakMemoryKb(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(fds[0]);
        // A forked process starts with its peak at its present size.
        const qint64 before = statusKb("VmSize:");
        // Runs on the child's copy of memory, so nothing it changes there is seen by the test.
        work();
        const qint64 peak = statusKb("VmPeak:");
        // With 200000 kB before and a peak of 260000 kB the growth is 60000.
        const qint64 growth = before < 0 || peak < 0 ? -1 : peak - before;
        const ssize_t n = write(fds[1], &growth, sizeof growth);
        _exit(n == sizeof growth ? 0 : 1);
    }
    // With this end closed, a child that dies inside work gives end of file here instead of a read
    // that waits forever.
    close(fds[1]);
    qint64 growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

ProcessRef::ProcessRef(qint64 pid) {
    if (pid <= 0) return;
    m_fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    // The id is kept only together with a handle, so pid() gives 0 when nothing is held.
    if (m_fd >= 0) m_pid = pid;
}

ProcessRef::~ProcessRef() {
    if (m_fd >= 0) close(m_fd);
}

// The source is left with 0 and -1, so its destructor does not close the handle that moved here.
ProcessRef::ProcessRef(ProcessRef&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)), m_fd(std::exchange(other.m_fd, -1)) {}

ProcessRef& ProcessRef::operator=(ProcessRef&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        m_pid = std::exchange(other.m_pid, 0);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool ProcessRef::running() const {
    if (m_fd < 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0; // readable once the process has ended
}

bool ProcessRef::signal(int sig) const {
    return m_fd >= 0 && syscall(SYS_pidfd_send_signal, m_fd, sig, nullptr, 0) == 0;
}

QStringList commandLine(qint64 pid) {
    QStringList args;
    // The kernel ends each argument with a zero byte, so the split leaves an empty last piece.
    // Dropping it also drops arguments that really are empty.
    for (const QByteArray& a : readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0'))
        if (!a.isEmpty()) args << QString::fromLocal8Bit(a);
    return args;
}

bool rerunWithEnv(const char* name, const char* value, int timeoutMs) {
    // This ends the recursion: the child finds the value already set, gets false and runs the test
    // body.
    if (qgetenv(name) == value) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                       QString::fromLatin1(info->name()))});
    const bool ended = p.waitForFinished(timeoutMs);
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_TRUE(ended) << name << "=" << value << ": did not end\n" << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << name << "=" << value << "\n" << out.toStdString();
    // Exit code 0 could also come from a filter that matched no test; this line shows that one ran
    // and passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << name << "=" << value << "\n" << out.toStdString();
    // True even if an expectation failed: the failure is already recorded and the caller should
    // just return.
    return true;
}

} // namespace testutil
