// Process and system services: starting programs, power-off and restart, keeping the
// computer awake, the last-resort exit watchdog, the monotonic millisecond clock and the
// program's version text.
#pragma once
#include "hv_thread.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <condition_variable>
#include <mutex>

namespace hv_utils {

// Power and sleep control of the computer. The real one asks logind over the system bus;
// tests install a fake so that no test can power the machine off.
class ISystemPower {
public:
    virtual ~ISystemPower() = default;
    virtual bool PowerOff() = 0;
    virtual bool Restart() = 0;
    // Holds (true) or releases (false) the block on system sleep and idle. Holding an
    // already held block is a no-op.
    virtual bool KeepAwake(bool on) = 0;
};

// The process-wide power control: the logind one unless a test installed another.
ISystemPower& SystemPower();
// Installs `power` (nullptr restores the logind one); the caller keeps ownership.
void SetSystemPower(ISystemPower* power);

// The words of a command text, as every command line the program runs is read: blanks
// outside double quotes separate words, a double quote starts or ends a quoted part (and is
// dropped), three double quotes in a row stand for one double quote; empty words vanish.
QStringList SplitCommandLine(const QString& Line);
// `Word` written for a command text so that SplitCommandLine gives it back as one word, whatever
// it holds (blanks, double quotes, apostrophes, any letter). As it stands when it needs no
// quotes, unless `Always`; an empty word gives "" (which vanishes).
QString QuoteCommandWord(const QString& Word, bool Always = false);

// Starts the program named by the command line (program and arguments, split by
// SplitCommandLine) without a shell. Empty on success (the process id in
// `processId` when given); blanks start nothing and give empty; otherwise the system's error
// text, e.g. "No such file or directory (2)".
QString StartProgram(const QString& cmdLine, qint64* processId = nullptr);
// Starts `program` (a full path) detached, stdin/stdout/stderr on the null device; the real
// start behind the UI service's startProcess. Empty on success, else the error text.
QString StartDetachedProcess(const QString& program, const QStringList& args, const QString& workingFolder,
                             qint64* processId);
// StartProgram on a background thread; returns at once, the outcome is not reported.
void StartProgramThrd(const QString& cmdLine);
// Starts the program with elevated rights through pkexec; false when pkexec is missing or the
// start failed.
bool RunAsAdmin(const QString& fileName, const QString& params, qint64* processId = nullptr);
// No privileges to enable on this platform; kept so callers read as before.
void EnablePrivilege(const QString& name);

// Power the computer off / restart it through SystemPower(). True when the request was
// accepted.
bool PowerOffComputer();
bool RestartComputer();

// Keeps the computer awake: holds the sleep block from its start and asserts it again
// every `FTimeout` seconds until stopped; releases it when it ends.
class TNoSleepThread : public THvThread {
public:
    explicit TNoSleepThread(int TimeoutSeconds);
    // Requests the end, wakes the thread and waits for it.
    void Stop();

protected:
    void Execute() override;
    void TerminatedSet() override { SetEvent(); }

private:
    void SetEvent();

    int FTimeout; // seconds
    std::mutex FEventLock;
    std::condition_variable FEvent; // auto-reset with FSignalled
    bool FSignalled = false;
};

// Stops a running keep-awake thread, then starts one that asserts the block every `minutes`
// (at least one minute).
void StartNoSleep(int minutes);
// Stops and frees the keep-awake thread if there is one.
void StopNoSleep();

// Starts a plain thread that ends the whole process with exit code 0 after `delayMs`
// (25 s unless a test asks otherwise), so that a shutdown that hangs still ends. Cannot be
// cancelled.
void StartExitWatchdog(int delayMs = 25000);

// Milliseconds of the monotonic clock; the clock of all time-outs.
qint64 TickCount64();

// Asks the kernel to back the whole 2 MiB-aligned pages inside [data, data + bytes) with huge
// pages. For large arrays that are filled at once: one page fault per 2 MiB instead of one
// per 4 KiB. Only a hint; nothing changes for smaller ranges or where it is not supported.
void AdviseHugePages(const void* data, qint64 bytes);

// The program's version text (from the build); `fileName` is accepted for the callers that
// name the program file.
QString GetAppVersion(const QString& fileName = QString());

} // namespace hv_utils
