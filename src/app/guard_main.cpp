// corvanta-guard: keeps a player on air. The player starts it with its own process id and
// program path; it waits for that player, asks its health over the bus every few seconds,
// and starts the program again with "+?wdog_resume <guard's process id>" when the player
// ended abnormally (a crash or any other signal but a stop, or the exit code 3 of its fatal
// handler), reported itself unhealthy (health answer 0: the process is ended first), stopped
// answering (three health queries in a row unanswered once it had answered: a hung player is
// ended first), never answered within the start-up bound (two minutes from its start, or from
// the guard's own start for the player it was given: a player that hangs before its first
// answer is hung all the same, and is ended first), or ended while the guard still ran (a
// normal close ends the guard first).
// "--restart" before the two arguments restarts the program once that process has ended
// (settings restore); "--start-bound <seconds>" before them sets another start-up bound. At
// most five starts in ten minutes, never while another instance holds the data folder's lock.
// A normal end of a player it started ends the guard, and so does its end by a stop signal
// (SIGTERM, SIGINT, SIGHUP): a stop asked for is never undone. Its lines go to stderr and to
// Log/guard.log of the player's data folder.
#include "logappend.h"
#include "messagebus.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFatalExitCode = 3;      // the data module's fatal handler
constexpr int kMaxStarts = 5;          // within kStartWindow
constexpr auto kStartWindow = std::chrono::minutes(10);
constexpr int kHealthIntervalMs = 5000;
constexpr int kHealthTimeoutMs = 5000;
constexpr int kMaxUnanswered = 3;      // health queries in a row without an answer: a hang
// A player's first answer comes once its start is over and its message loop runs: generous,
// as a large library or a long list opens slowly.
constexpr int kStartBoundSeconds = 120;

QString g_logFile;

void Log(const QString& AText) {
    const QString line = QStringLiteral("[%1] %2\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), AText);
    std::fputs(line.toUtf8().constData(), stderr);
    if (g_logFile.isEmpty()) return;
    // A whole line or none: a full disk never leaves half a line for the next to continue.
    platform::appendLogLines(g_logFile, line, QStringConverter::Utf8, false);
}

int PidfdOpen(pid_t APid) { return int(syscall(SYS_pidfd_open, APid, 0)); }

// The instance lock the player holds ("~tmp" of its data folder), found among its open files.
QString LockFileOf(pid_t APid) {
    const QByteArray dir = "/proc/" + QByteArray::number(APid) + "/fd";
    DIR* d = ::opendir(dir.constData());
    if (!d) return QString();
    QString found;
    while (dirent* e = ::readdir(d)) {
        char target[4096];
        const ssize_t n = ::readlink((dir + '/' + e->d_name).constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) continue;
        const QString path = QFile::decodeName(QByteArray(target, int(n)));
        if (path.endsWith(QLatin1String("/~tmp"))) {
            found = path;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// True when a process holds the lock file (a lock taken here to find out is let go at once).
bool LockHeld(const QString& ALockFile) {
    if (ALockFile.isEmpty()) return false;
    const int fd = ::open(QFile::encodeName(ALockFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The signals that ask a program to stop: an end by one of them is a stop, never a crash.
bool IsStopSignal(int ASignal) { return ASignal == SIGTERM || ASignal == SIGINT || ASignal == SIGHUP; }

class TGuard {
public:
    TGuard(pid_t APid, QString AProgram, int AStartBoundSeconds)
        : FPid(APid), FProgram(std::move(AProgram)), FStartBound(std::chrono::seconds(AStartBoundSeconds)) {}

    // Runs until the guard ends; the process's exit code.
    int Run(bool ARestartFirst) {
        Attach(false);
        FWatchedSince = std::chrono::steady_clock::now();
        Log(QStringLiteral("Guarding the player (process %1)").arg(FPid));
        bool restart = ARestartFirst;
        if (restart) {
            WaitForEnd(false);
            Log(QStringLiteral("Restart requested by process %1").arg(FPid));
        }
        for (;;) {
            if (!restart) {
                const TEnd end = WaitForEnd(true);
                Log(end.Text);
                if (!end.Restart) return 0;
            }
            restart = false;
            if (const int rc = Start(); rc >= 0) return rc;
        }
    }

private:
    // Learns the player's lock file, data folder and bus id (while it runs).
    void Attach(bool AChild) {
        FChild = AChild;
        FBusId = 0;
        const QString lock = LockFileOf(FPid);
        if (lock.isEmpty()) return;
        FLockFile = lock;
        const QString data = QFileInfo(lock).path();
        FBusId = platform::bus::idFromKey(data);
        QDir().mkpath(data + QStringLiteral("/Log"));
        g_logFile = data + QStringLiteral("/Log/guard.log");
    }

    // How the player ended: whether it is started again, and the line that says why.
    struct TEnd {
        bool Restart;
        QString Text;
    };

    // Waits for the player to end.
    TEnd WaitForEnd(bool AWatchHealth) {
        const int fd = PidfdOpen(FPid);
        if (fd >= 0) {
            for (;;) {
                pollfd p = {fd, POLLIN, 0};
                const int r = ::poll(&p, 1, kHealthIntervalMs);
                if (r < 0 && errno == EINTR) continue;
                if (r > 0) break;
                if (FBusId == 0 || FLockFile.isEmpty()) Attach(FChild);
                if (!AWatchHealth || FKilled) continue;
                switch (QueryHealth()) {
                case THealth::Fatal:
                    Log(QStringLiteral("The player (process %1) reports a fatal error; it is ended").arg(FPid));
                    break;
                case THealth::Hung:
                    Log(QStringLiteral("The player (process %1) does not answer; it is ended").arg(FPid));
                    break;
                case THealth::Good:
                    continue;
                }
                FKilled = true;
                syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
            }
            ::close(fd);
        }
        if (!FChild)
            // Not started here, so its exit status is unknown; a normal close ends the guard
            // before the player.
            return {true, QStringLiteral("The player (process %1) ended while the guard ran").arg(FPid)};
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {}
        const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (sig && IsStopSignal(sig) && !FKilled)
            return {false, QStringLiteral("The player (process %1) was stopped by signal %2; the guard ends").arg(FPid).arg(sig)};
        if (sig) return {true, QStringLiteral("The player (process %1) ended by signal %2").arg(FPid).arg(sig)};
        if (WIFEXITED(status) && WEXITSTATUS(status) == kFatalExitCode)
            return {true, QStringLiteral("The player (process %1) ended after a fatal error").arg(FPid)};
        if (FKilled) return {true, QStringLiteral("The player (process %1) was ended").arg(FPid)};
        return {false, QStringLiteral("The player (process %1) ended normally; the guard ends").arg(FPid)};
    }

    enum class THealth { Good, Fatal, Hung };

    // One health query. An answer of 0 is a fatal error. A query counts as unanswered when no
    // answer comes within its time-out, or when the endpoint that answered before cannot be
    // reached; until the player has answered once (its start-up before the message loop) none
    // counts, but a player that has not answered within the start-up bound is hung.
    // kMaxUnanswered in a row are a hang; any answer starts the count again.
    THealth QueryHealth() {
        std::optional<qintptr> health;
        bool reached = false;
        if (FBusId != 0) {
            platform::bus::Client c;
            if (c.connect(FBusId) && c.peer().pid == FPid) {
                reached = true;
                health = c.send(platform::msg::WM_QUERY_HEALTH, 0, 0, kHealthTimeoutMs);
            }
        }
        if (health) {
            if (FUnanswered > 0) Log(QStringLiteral("The player (process %1) answers again").arg(FPid));
            else if (!FAnswered) Log(QStringLiteral("The player (process %1) answers").arg(FPid));
            FAnswered = true;
            FUnanswered = 0;
            return *health == 0 ? THealth::Fatal : THealth::Good;
        }
        if (!FAnswered) {
            const auto waited = std::chrono::steady_clock::now() - FWatchedSince;
            if (waited < FStartBound) return THealth::Good;
            Log(QStringLiteral("The player (process %1) has not answered in %2 s%3")
                    .arg(FPid)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(waited).count())
                    .arg(reached ? QString() : QStringLiteral(": its endpoint cannot be reached")));
            return THealth::Hung;
        }
        ++FUnanswered;
        Log(QStringLiteral("The player (process %1) did not answer (%2 of %3)%4")
                .arg(FPid)
                .arg(FUnanswered)
                .arg(kMaxUnanswered)
                .arg(reached ? QString() : QStringLiteral(": its endpoint cannot be reached")));
        return FUnanswered >= kMaxUnanswered ? THealth::Hung : THealth::Good;
    }

    // Starts the program again. -1 when it runs (watch it), else the guard's exit code.
    int Start() {
        const auto now = std::chrono::steady_clock::now();
        while (!FStarts.empty() && now - FStarts.front() > kStartWindow) FStarts.pop_front();
        if (int(FStarts.size()) >= kMaxStarts) {
            Log(QStringLiteral("The player was started %1 times in 10 minutes; the guard stops").arg(kMaxStarts));
            return 1;
        }
        if (LockHeld(FLockFile)) {
            Log(QStringLiteral("Another instance holds \"%1\"; nothing is started, the guard ends").arg(FLockFile));
            return 0;
        }
        const QByteArray program = QFile::encodeName(FProgram);
        const QByteArray folder = QFile::encodeName(QFileInfo(FProgram).absolutePath());
        const QByteArray self = QByteArray::number(getpid());
        // The player starts with the stop signals blocked and unblocks them once it handles
        // them: a stop that comes while it loads waits for its handlers and closes it as any
        // stop does, rather than ending it before it could (its close never ran then).
        sigset_t stops, old;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
        sigprocmask(SIG_BLOCK, &stops, &old);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(folder.constData()) != 0) _exit(127);
            ::signal(SIGPIPE, SIG_DFL);
            execl(program.constData(), program.constData(), "+?wdog_resume", self.constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
        FStarts.push_back(now);
        if (child < 0) {
            Log(QStringLiteral("Unable to start \"%1\": %2").arg(FProgram, QString::fromLocal8Bit(strerror(errno))));
            return 1;
        }
        FPid = child;
        FWatchedSince = now;
        FKilled = false;
        FAnswered = false;
        FUnanswered = 0;
        Log(QStringLiteral("Player started again (process %1)").arg(child));
        Attach(true);
        return -1;
    }

    pid_t FPid;
    QString FProgram;
    std::chrono::seconds FStartBound;
    // Since when the player is watched: its start, or the guard's own for the player it was given.
    std::chrono::steady_clock::time_point FWatchedSince;
    QString FLockFile;
    quint32 FBusId = 0;
    bool FChild = false;
    bool FKilled = false;  // ended here (fatal error or hang)
    bool FAnswered = false; // the player answered a health query since it was started or adopted
    int FUnanswered = 0;    // health queries in a row without an answer
    std::deque<std::chrono::steady_clock::time_point> FStarts;
};

} // namespace

int main(int argc, char** argv) {
    int i = 1;
    bool restart = false;
    int startBound = kStartBoundSeconds;
    bool ok = true;
    for (; ok && i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const QByteArray option(argv[i]);
        if (option == "--restart") {
            restart = true;
        } else if (option == "--start-bound" && i + 1 < argc) {
            startBound = QByteArray(argv[++i]).toInt(&ok);
            ok = ok && startBound > 0;
        } else {
            ok = false;
        }
    }
    const pid_t pid = ok && argc == i + 2 ? pid_t(QByteArray(argv[i]).toInt(&ok)) : 0;
    if (!ok || pid <= 0) {
        std::fprintf(stderr, "usage: corvanta-guard [--restart] [--start-bound <seconds>] <player process id> <player program>\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    return TGuard(pid, QFile::decodeName(argv[i + 1]), startBound).Run(restart);
}
