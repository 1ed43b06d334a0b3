// The supervisor of the out-of-process tag helper: starts it (from an argument list, never a
// shell) with one end of a socketpair that only this child inherits, checks before each
// request that it is alive, and starts it again when it is not, at most once every 5 s on
// the program clock. A relaunch ends only our own child and reaps it. A helper that is
// writing a file is never ended here: the write itself decides (it gives up only when the
// helper ends or stays silent for 5 s), and at shutdown a writing helper gets up to 30 s.
#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <sys/types.h>

#include "cv_pipes.h"

class THelperProcess {
public:
    static constexpr int kPingTimeoutMs = 500;
    static constexpr int kIdleWaitMs = 1000;
    static constexpr int kWindowSearchTries = 11;
    static constexpr int kWindowSearchSleepMs = 100;
    static constexpr qint64 kRelaunchAfterMs = 5000;
    static constexpr int kShutdownWriteWaitMs = 30000;

    // AProgram: the helper's full path; AArgs: its arguments, where "WNDHANDLE" stands for the
    // number of the inherited socket. Nothing is started yet.
    THelperProcess(const QString& AProgram, const QStringList& AArgs, bool AWaitForWindow);
    // Closes our end of the channel (the helper exits when it sees that) and reaps it.
    ~THelperProcess();
    THelperProcess(const THelperProcess&) = delete;
    THelperProcess& operator=(const THelperProcess&) = delete;

    // The helper is usable now (callers hold the reader's request lock).
    bool CheckProcess();
    // Ends the helper (callers hold the reader's request lock).
    void EndHelper();

    // A write request is under way from its acceptance to its reply (or its abandonment).
    void BeginWrite() { ++FWrites; }
    void EndWrite() { --FWrites; }
    bool Writing() const { return FWrites > 0; }

    cv_pipes::TPipeServer& Channel() { return FChannel; }
    pid_t Pid() const { return FHelperProcess; }
    qint64 LaunchCount() const { return FLaunches; }

private:
    bool Launch();
    // Waits up to `ms` for our child to exit; true when it did (and was reaped).
    bool Reaped(int ms);

    std::atomic<bool> FHelperReady{false}; // the helper announced itself (the window is known)
    std::atomic<int> FWrites{0};
    qint64 FHelperLaunched = 0;   // program clock of the last launch; 0 = never
    std::atomic<pid_t> FHelperProcess{0};
    QString FProgram;
    QStringList FArgs;
    bool FWaitForWindow;
    qint64 FLaunches = 0;
    cv_pipes::TPipeServer FChannel;
};
