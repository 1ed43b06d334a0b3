#include "cv_helper.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hv_utils_system.h"

extern char** environ;

namespace {

// The number the helper finds its socket under.
constexpr int kChildFd = 3;

} // namespace

THelperProcess::THelperProcess(const QString& AProgram, const QStringList& AArgs, bool AWaitForWindow)
    : FProgram(AProgram), FArgs(AArgs), FWaitForWindow(AWaitForWindow)
{
    FChannel.OnReady = [this] { FHelperReady = true; };
}

THelperProcess::~THelperProcess()
{
    FChannel.OnReady = nullptr;
    FChannel.Close();
    if (FHelperProcess > 0) {
        // The helper ends when its socket closes; one still writing a file finishes it first.
        if (Reaped(Writing() ? kShutdownWriteWaitMs : 200))
            return;
        EndHelper();
    }
}

bool THelperProcess::Reaped(int ms)
{
    for (int waited = 0;; waited += 10) {
        if (::waitpid(FHelperProcess, nullptr, WNOHANG) != 0) {
            FHelperProcess = 0;
            return true;
        }
        if (waited >= ms)
            return false;
        ::usleep(10000);
    }
}

void THelperProcess::EndHelper()
{
    FChannel.Close();
    FHelperReady = false;
    if (FHelperProcess > 0) {
        // Our own unreaped child: its pid cannot have been reused.
        ::kill(FHelperProcess, SIGKILL);
        while (::waitpid(FHelperProcess, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    FHelperProcess = 0;
}

bool THelperProcess::Launch()
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    // The child's end moves to fd 3 in the child only (dup2 clears close-on-exec there); in
    // this process it keeps close-on-exec, so no other child inherits it.
    int childEnd = sv[1];
    if (childEnd == kChildFd) {
        childEnd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
        ::close(sv[1]);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, childEnd, kChildFd);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);

    std::vector<QByteArray> args;
    args.push_back(QFile::encodeName(FProgram));
    for (QString a : FArgs)
        args.push_back(a.replace(QStringLiteral("WNDHANDLE"), QString::number(kChildFd)).toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(childEnd);
    ++FLaunches;
    if (rc != 0) {
        ::close(sv[0]);
        return false;
    }
    FHelperProcess = pid;
    FChannel.Attach(sv[0]);
    return true;
}

bool THelperProcess::CheckProcess()
{
    bool alive = false;
    if (FHelperReady && FChannel.IsOpen()) {
        cv_pipes::TFrame ping;
        ping.Kind = cv_pipes::kPing;
        ping.Seq = FChannel.NextSeq();
        FChannel.Expect(ping.Seq);
        cv_pipes::TFrame answer;
        alive = FChannel.Send(ping, kPingTimeoutMs) &&
                FChannel.WaitFor(cv_pipes::kAnswer, ping.Seq, kPingTimeoutMs, answer) && answer.Value == 1;
        FChannel.Forget(ping.Seq);
    } else if (!FHelperReady && FChannel.IsOpen()) {
        // A helper that announced itself after its launch wait: ping it now.
        cv_pipes::TFrame ready;
        if (FChannel.WaitFor(cv_pipes::kReady, 0, 0, ready) || FHelperReady)
            return CheckProcess();
    }
    // A helper in the middle of a write is left alone whatever the ping gave.
    if (!alive && Writing())
        return false;
    const qint64 now = hv_utils::TickCount64();
    if (!alive && (FHelperLaunched == 0 || now - FHelperLaunched > kRelaunchAfterMs)) {
        EndHelper();
        if (Launch() && FWaitForWindow) {
            // The idle wait and the window search of the protocol become one wait for the
            // helper's ready message, bounded by their sum.
            cv_pipes::TFrame ready;
            FChannel.WaitFor(cv_pipes::kReady, 0, kIdleWaitMs + kWindowSearchTries * kWindowSearchSleepMs, ready);
            alive = FHelperReady;
        }
        FHelperLaunched = hv_utils::TickCount64();
        if (FHelperLaunched == 0)
            FHelperLaunched = 1;
    }
    return alive;
}
