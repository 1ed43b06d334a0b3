/*
 * Starts other programs, controls power and sleep, and supplies the clock, the version text and a
 * memory hint. StartProgram and RunAsAdmin split a command text, resolve the program to a path and
 * hand it to the UI service, while StartDetachedProcess makes the real QProcess start. Power and
 * sleep requests go through SystemPower(), which yields the installed ISystemPower or the logind
 * one. StartNoSleep and StopNoSleep manage one background thread, held in g_noSleep, which takes
 * the sleep block and gives it back when it ends.
 */
#include "hv_utils_system.h"

#include "ui_service.h"

#include "buildinfo.h"
#include "clock.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/mman.h>

namespace hv_utils {

namespace {

QString systemErrorText(int code) {
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(code))).arg(code);
}

// Power control through logind (org.freedesktop.login1) on the system bus.
class LogindPower final : public ISystemPower {
public:
    bool PowerOff() override { return callManager(QStringLiteral("PowerOff")); }
    bool Restart() override { return callManager(QStringLiteral("Reboot")); }

    bool KeepAwake(bool on) override {
        // Held across the bus call too, so two threads cannot both find m_inhibit empty and ask
        // for a block each.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!on) {
            m_inhibit = QDBusUnixFileDescriptor(); // closing our copy releases the block
            return true;
        }
        // logind keeps the block for as long as this descriptor is open, so a repeated call costs
        // nothing. After a failed attempt the descriptor is still invalid and the next call asks
        // again.
        if (m_inhibit.isValid()) return true;
        QDBusInterface manager(kService, kPath, kInterface, QDBusConnection::systemBus());
        if (!manager.isValid()) return false;
        // The arguments are, in order, what is blocked, who asks, why, and the mode; "block"
        // prevents sleep where "delay" would only postpone it.
        const QDBusReply<QDBusUnixFileDescriptor> reply =
            manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep:idle"), QStringLiteral("Corvanta"),
                         QStringLiteral("Playing on air"), QStringLiteral("block"));
        if (!reply.isValid()) return false;
        m_inhibit = reply.value();
        return m_inhibit.isValid();
    }

private:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

    // Sends a manager method that takes a single boolean and waits for the answer. An error reply
    // has another message type and gives false.
    static bool callManager(const QString& method) {
        QDBusInterface manager(kService, kPath, kInterface, QDBusConnection::systemBus());
        if (!manager.isValid()) return false;
        const QDBusMessage reply = manager.call(method, false); // not interactive
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    std::mutex m_lock;
    QDBusUnixFileDescriptor m_inhibit;
};

// Null selects the logind control. The release store and acquire load pair up, so a thread that
// sees a new pointer also sees the object behind it fully built.
std::atomic<ISystemPower*> g_power{nullptr};

// Covers just the hand-over of g_noSleep; waiting for the thread happens outside it.
std::mutex g_noSleepLock;
std::unique_ptr<TNoSleepThread> g_noSleep; // started and stopped by the main thread

// The executable a program name stands for: a path as given, else a lookup on PATH.
// Empty with `error` set when there is none that can run.
QString resolveProgram(const QString& program, int& error) {
    error = 0;
    if (program.contains(u'/')) {
        const QFileInfo fi(program);
        // The codes are chosen by hand because QFileInfo reports none. A folder counts as EACCES,
        // as does a file without execute permission.
        if (!fi.exists()) error = ENOENT;
        else if (fi.isDir() || !fi.isExecutable()) error = EACCES;
        return error ? QString() : fi.absoluteFilePath();
    }
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) error = ENOENT;
    return found;
}

} // namespace

QString StartDetachedProcess(const QString& program, const QStringList& args, const QString& workingFolder,
                             qint64* processId) {
    if (program.isEmpty()) return systemErrorText(ENOENT);
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Cleared first, so that a value left by some earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    if (!process.startDetached(&pid)) {
        const int code = errno;
        const QString qtText = process.errorString();
        // The system's code comes first, then Qt's text, then EINVAL: a failure must not return an
        // empty text, which would mean success.
        return code ? systemErrorText(code) : (qtText.isEmpty() ? systemErrorText(EINVAL) : qtText);
    }
    if (processId) *processId = pid;
    return QString();
}

namespace {
// Every start goes through the UI service, so that tests see it and start nothing.
QString startDetached(const QString& program, const QStringList& args, qint64* processId) {
    return ui::service().startProcess(ui::ProcessRequest{program, args, QString()}, processId);
}
} // namespace

ISystemPower& SystemPower() {
    // Constructed on the first call even when another control is installed, but it does not touch
    // the bus until one of its methods runs.
    static LogindPower logind;
    ISystemPower* p = g_power.load(std::memory_order_acquire);
    return p ? *p : logind;
}

void SetSystemPower(ISystemPower* power) { g_power.store(power, std::memory_order_release); }

QStringList SplitCommandLine(const QString& Line) { return QProcess::splitCommand(Line); }

QString QuoteCommandWord(const QString& Word, bool Always) {
    // An empty word is not plain, so it is written as a pair of quotes. Apostrophes need no
    // quoting because the splitter treats them as ordinary characters.
    const bool plain = !Word.isEmpty() && !Word.contains(u'"') &&
                       std::none_of(Word.cbegin(), Word.cend(), [](QChar c) { return c.isSpace(); });
    if (plain && !Always) return Word;
    QString quoted = Word;
    // Each inner quote is tripled before the outer pair is added: a"b becomes "a"""b", which
    // splits back into a"b.
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\"\""));
    return u'"' + quoted + u'"';
}

QString StartProgram(const QString& cmdLine, qint64* processId) {
    const QString trimmed = cmdLine.trimmed();
    if (trimmed.isEmpty()) return QString();
    QStringList args = SplitCommandLine(trimmed);
    // A text of just two double quotes is not blank, yet it yields no words and also starts
    // nothing.
    if (args.isEmpty()) return QString();
    const QString program = args.takeFirst();
    int error = 0;
    const QString path = resolveProgram(program, error);
    if (path.isEmpty()) return systemErrorText(error);
    return startDetached(path, args, processId);
}

void StartProgramThrd(const QString& cmdLine) {
    // The lambda holds its own copy of cmdLine, since this function may have returned before the
    // thread reads it.
    THvThread::CreateAnonymousThread([cmdLine] { StartProgram(cmdLine); })->Start();
}

// True means that pkexec itself was started. It runs detached, so a refused authorization
// afterwards is not seen here.
bool RunAsAdmin(const QString& fileName, const QString& params, qint64* processId) {
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty() || fileName.trimmed().isEmpty()) return false;
    int error = 0;
    // fileName is taken as one path and not split, so it may contain blanks, unlike params.
    // Resolving it first turns a missing program into false here rather than a failure inside
    // pkexec.
    const QString program = resolveProgram(fileName, error);
    if (program.isEmpty()) return false;
    QStringList args{program};
    if (!params.trimmed().isEmpty()) args << SplitCommandLine(params);
    return startDetached(pkexec, args, processId).isEmpty();
}

void EnablePrivilege(const QString&) {}

bool PowerOffComputer() {
    EnablePrivilege(QStringLiteral("SeShutdownPrivilege"));
    return SystemPower().PowerOff();
}

bool RestartComputer() {
    EnablePrivilege(QStringLiteral("SeShutdownPrivilege"));
    return SystemPower().Restart();
}

TNoSleepThread::TNoSleepThread(int TimeoutSeconds) : THvThread(true), FTimeout(TimeoutSeconds) {}

void TNoSleepThread::SetEvent() {
    {
        // The flag changes under the lock, so a signal cannot slip in between the waiter's check
        // of FSignalled and its going to sleep.
        std::lock_guard<std::mutex> lock(FEventLock);
        FSignalled = true;
    }
    FEvent.notify_one();
}

// Terminate must come before SetEvent: if the thread woke first, it could consume the signal, find
// itself not terminated and sleep for another full period.
void TNoSleepThread::Stop() {
    Terminate();
    SetEvent();
    WaitFor();
}

void TNoSleepThread::Execute() {
    NameThreadForDebugging("NoSleep");
    while (!Terminated()) {
        // Runs before FEventLock is taken, so a slow bus call does not hold up SetEvent. Repeating
        // it each round also retries a block that could not be had before.
        SystemPower().KeepAwake(true);
        std::unique_lock<std::mutex> lock(FEventLock);
        // The predicate keeps a spurious wake-up from ending the wait early.
        FEvent.wait_for(lock, std::chrono::seconds(FTimeout), [this] { return FSignalled; });
        FSignalled = false;
    }
    SystemPower().KeepAwake(false);
}

void StartNoSleep(int minutes) {
    // The old thread must have ended first: its closing KeepAwake(false) acts on the same shared
    // block and would otherwise release the one the new thread has just taken.
    StopNoSleep();
    // Zero or negative minutes give 60 seconds; 5 gives 300.
    auto thread = std::make_unique<TNoSleepThread>(std::max(minutes, 1) * 60);
    thread->Start();
    std::lock_guard<std::mutex> lock(g_noSleepLock);
    g_noSleep = std::move(thread);
}

void StopNoSleep() {
    std::unique_ptr<TNoSleepThread> thread;
    {
        std::lock_guard<std::mutex> lock(g_noSleepLock);
        // Moving the pointer out makes a second caller find null, and the wait in Stop then runs
        // without the lock.
        thread = std::move(g_noSleep);
    }
    if (thread) thread->Stop();
}

void StartExitWatchdog(int delayMs) {
    // Detached, so nothing has to join it; when the process ends earlier, the thread simply goes
    // with it.
    std::thread([delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::_Exit(0); // no clean-up: whatever hangs must not hold the process any longer
    }).detach();
}

qint64 TickCount64() { return platform::Clock::instance().monotonicMs(); }

QString GetAppVersion(const QString&) {
    static const QString version = platform::versionText();
    return version;
}

void AdviseHugePages(const void* data, qint64 bytes) {
    constexpr quintptr kHuge = 2 * 1024 * 1024;
    if (!data || bytes < qint64(kHuge)) return;
    // The start is rounded up and the end down to 2 MiB, so neighbouring memory is not affected.
    // With data at 3 MiB and 4 MiB of bytes, begin is 4 MiB and end is 6 MiB: one huge page. With
    // data at 1 MiB and 2 MiB of bytes both come to 2 MiB and nothing is advised.
    const quintptr begin = (quintptr(data) + kHuge - 1) & ~(kHuge - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace hv_utils
