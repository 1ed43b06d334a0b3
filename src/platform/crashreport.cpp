/*
 * Writes a text report when a fatal signal or std::terminate ends the process, or when a caught
 * exception is handed in. install() fills the fixed buffers and the offset table, then hooks the
 * handlers. OnSignal and OnTerminate each compose the second line and pass it to WriteReport,
 * which runs the hook, names the file by local time and adds the backtrace. The two fatal paths
 * share one done flag, so a terminate that ends in abort() gives a single report. Code reached
 * from a signal must not allocate or lock.
 */
#include "crashreport.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cerrno>
#include <cstdlib>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::crashreport {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
constexpr int kMaxExceptionReports = 100;

std::atomic<bool> g_installed{false};
// Set by whichever fatal path comes first. A second crash, even one inside the hook, then skips
// the report and goes on to the previous handler.
std::atomic<bool> g_signalReportDone{false};
// Filled by install() and ends in a slash, so the file name can be appended directly.
char g_folder[PATH_MAX];
char g_program[256];
Hook g_hook = nullptr;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
// A stack overflow leaves no room on the normal stack for a handler, so the signal handler runs on
// this one.
alignas(16) char g_altStack[64 * 1024];
std::mutex g_exceptionLock;
int g_exceptionReports = 0;

// The local time's offset from UTC: the offset now and the transitions of the next years,
// in two tables so that a refresh never changes the one a crashing thread reads.
struct OffsetTable {
    // UTC seconds of the transitions in ascending order; offset[i] holds from at[i] on, and base
    // holds before at[0].
    qint64 at[32];
    int offset[32];
    int count = 0;
    int base = 0;
};
OffsetTable g_tables[2];
std::atomic<int> g_activeTable{0};
std::mutex g_refreshLock;

// ---- async-signal-safe helpers ----

size_t Length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Appends `s` to the buffer of `size` at `pos` (kept NUL-terminated); returns the new pos.
size_t Put(char* buf, size_t size, size_t pos, const char* s) {
    while (*s && pos + 1 < size) buf[pos++] = *s++;
    // At most size - 1 characters are stored, so the terminator has room and a long text is cut.
    // Calls can be chained without checking for a full buffer.
    buf[pos < size ? pos : size - 1] = '\0';
    return pos;
}

// Collects the digits from the lowest up and then reverses them. The do loop gives "0" for zero,
// and minDigits pads on the left: 7 with two digits becomes "07".
size_t PutNumber(char* buf, size_t size, size_t pos, unsigned long long v, int minDigits = 1, int base = 10) {
    char digits[32];
    int n = 0;
    do {
        const int d = int(v % unsigned(base));
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        v /= unsigned(base);
    } while (v && n < 32);
    while (n < minDigits && n < 32) digits[n++] = '0';
    char rev[33];
    for (int i = 0; i < n; ++i) rev[i] = digits[n - 1 - i];
    rev[n] = '\0';
    return Put(buf, size, pos, rev);
}

void WriteAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w <= 0) {
            // Interrupted writes are repeated and short ones continued; any other failure ends the
            // output, leaving a partial report.
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= size_t(w);
    }
}

// Days since 1970-01-01 to year, month, day (proleptic Gregorian).
void CivilFromDays(long long z, int& y, int& m, int& d) {
    // Counts from 0000-03-01, so a leap day is the last day of its year. For 1970-01-01 the input
    // 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era and day 306 of that
    // year. mp is then 10, which gives January 1, and the year 1969 is raised to 1970.
    z += 719468;
    // An era is 400 years, or 146097 days. The adjustment rounds down for negative values, so doe
    // stays within the era.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    y = int(yy + (m <= 2 ? 1 : 0));
}

// "yyyyMMdd-HHmmss" of the local time now.
void LocalStamp(char out[16]) {
    // Works from the prepared table because localtime() is not async-signal-safe. The 15
    // characters and the terminator fill the 16 bytes exactly for a four-digit year.
    timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    const OffsetTable& t = g_tables[g_activeTable.load(std::memory_order_acquire)];
    // The last transition not later than now wins, which relies on the table's ascending order.
    int offset = t.base;
    for (int i = 0; i < t.count && i < 32; ++i)
        if (t.at[i] <= ts.tv_sec) offset = t.offset[i];
    const long long local = (long long)ts.tv_sec + offset;
    long long days = local / 86400, secs = local % 86400;
    // Before 1970 the remainder is negative: a local value of -1 becomes day -1, second 86399,
    // which is 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int y, m, d;
    CivilFromDays(days, y, m, d);
    size_t p = 0;
    p = PutNumber(out, 16, p, (unsigned long long)(y), 4);
    p = PutNumber(out, 16, p, (unsigned long long)(m), 2);
    p = PutNumber(out, 16, p, (unsigned long long)(d), 2);
    p = Put(out, 16, p, "-");
    p = PutNumber(out, 16, p, (unsigned long long)(secs / 3600), 2);
    p = PutNumber(out, 16, p, (unsigned long long)(secs / 60 % 60), 2);
    PutNumber(out, 16, p, (unsigned long long)(secs % 60), 2);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Writes the report file; `path` receives its name. Async-signal-safe.
void WriteReport(const char* line2, char* path, size_t pathSize) {
    Report r;
    r.count = 0;
    char line1[Report::kLineSize];
    size_t p = Put(line1, sizeof line1, 0, g_program);
    p = Put(line1, sizeof line1, p, " (process ");
    p = PutNumber(line1, sizeof line1, p, (unsigned long long)(getpid()));
    Put(line1, sizeof line1, p, ")");
    r.append(line1);
    r.append(line2);
    // Runs once both lines are in place and before the file is opened, so a hook can insert
    // between or after them.
    if (g_hook) g_hook(r);

    char stamp[16];
    LocalStamp(stamp);
    p = Put(path, pathSize, 0, g_folder);
    p = Put(path, pathSize, p, "bugreport_");
    p = Put(path, pathSize, p, stamp);
    Put(path, pathSize, p, ".txt");
    // Appending instead of truncating keeps an earlier report written in the same second.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        // An empty path tells the caller that no file was written.
        path[0] = '\0';
        return;
    }
    for (int i = 0; i < r.count; ++i) {
        WriteAll(fd, r.lines[i], Length(r.lines[i]));
        WriteAll(fd, "\n", 1);
    }
    WriteAll(fd, "Backtrace:\n", 11);
    void* frames[64];
    const int n = backtrace(frames, 64);
    // Writes straight to the descriptor, whereas backtrace_symbols() would allocate memory.
    backtrace_symbols_fd(frames, n, fd);
    WriteAll(fd, "\n", 1);
    ::close(fd);
}

void OnSignal(int sig, siginfo_t* info, void* context) {
    reportSignal(sig, info);
    // On to the handler that was there before, else the default action (a faulting
    // instruction faults again when this returns; a sent signal is delivered then).
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& prev = g_previous[i];
        // SA_SIGINFO tells which of the two handler forms was registered; calling the other would
        // pass the wrong arguments.
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
        // An ignored signal is treated like one without a handler, so it falls through to the
        // default action.
        if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
            prev.sa_handler(sig);
            return;
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// The demangled name is allocated with malloc and must be freed here; free() accepts null. If
// demangling fails, the raw name is used.
QString TypeName(const std::type_info& t) {
    int status = 0;
    char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    const QString s = QString::fromLatin1(status == 0 && name ? name : t.name());
    std::free(name);
    return s;
}

[[noreturn]] void OnTerminate() {
    QString what = QStringLiteral("std::terminate without an exception");
    if (const std::exception_ptr ep = std::current_exception()) {
        try {
            // An exception_ptr does not reveal its type, so the exception is thrown again and
            // caught by kind.
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = QStringLiteral("Unhandled exception %1: %2").arg(TypeName(typeid(e)), QString::fromUtf8(e.what()));
        } catch (...) {
            // Names types not derived from std::exception, such as a thrown int.
            const std::type_info* t = abi::__cxa_current_exception_type();
            what = QStringLiteral("Unhandled exception %1").arg(t ? TypeName(*t) : QStringLiteral("of an unknown type"));
        }
    }
    // Setting the flag here keeps the SIGABRT of the abort that follows from writing a second
    // report.
    if (g_installed.load() && !g_signalReportDone.exchange(true)) {
        char path[PATH_MAX + 64];
        // Cuts the text to 511 bytes. The temporary byte array lives until the call returns, so
        // the pointer stays valid inside it.
        WriteReport(what.toUtf8().left(Report::kLineSize - 1).constData(), path, sizeof path);
    }
    if (g_previousTerminate) g_previousTerminate();
    // Reached when there was no earlier handler or it returned; a terminate handler must not
    // return.
    std::abort();
}

} // namespace

void Report::insert(int index, const char* text) {
    if (index < 0) index = 0;
    if (index > count) index = count;
    if (index >= kMaxLines) return;
    const int last = count < kMaxLines ? count : kMaxLines - 1;
    // Goes from the end so that no line is overwritten before it has been copied.
    for (int i = last; i > index; --i) std::memcpy(lines[i], lines[i - 1], kLineSize);
    Put(lines[index], kLineSize, 0, text);
    if (count < kMaxLines) ++count;
}

void refreshLocalTime() {
    // Keeps two refreshes from filling the same table. The signal path does not take this lock; it
    // only reads the active index.
    std::lock_guard lock(g_refreshLock);
    const int next = 1 - g_activeTable.load();
    OffsetTable& t = g_tables[next];
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QTimeZone tz = QTimeZone::systemTimeZone();
    t.count = 0;
    if (tz.isValid()) {
        t.base = tz.offsetFromUtc(now);
        for (const QTimeZone::OffsetData& d : tz.transitions(now, now.addYears(3))) {
            if (t.count >= 32) break;
            t.at[t.count] = d.atUtc.toSecsSinceEpoch();
            t.offset[t.count] = d.offsetFromUtc;
            ++t.count;
        }
    } else {
        // Without a usable zone the present offset serves for all times, as the table then has no
        // transitions.
        t.base = QDateTime::currentDateTime().offsetFromUtc();
    }
    // Publishes the table after it is complete; pairs with the acquire load in LocalStamp().
    g_activeTable.store(next, std::memory_order_release);
}

void install(const QString& folder, const QString& program, Hook hook) {
    if (g_installed.load()) return;
    QByteArray dir = QFile::encodeName(folder);
    if (!dir.endsWith('/')) dir += '/';
    // From here to the refresh, all that the handlers read is set up, since a signal may arrive as
    // soon as sigaction() returns.
    Put(g_folder, sizeof g_folder, 0, dir.constData());
    Put(g_program, sizeof g_program, 0, program.toUtf8().constData());
    g_hook = hook;
    refreshLocalTime();
    // The unwinder is loaded by the first backtrace: here, not in a signal handler.
    void* frames[4];
    (void)backtrace(frames, 4);
    stack_t ss = {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    // Applies to the calling thread; an alternate stack is a per-thread setting.
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_sigaction = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Saves the earlier handlers in the order of kSignals, which OnSignal and uninstall() rely on
    // to find them.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    g_previousTerminate = std::set_terminate(OnTerminate);
    g_signalReportDone = false;
    // Set last: until then reportSignal() writes nothing, though OnSignal already passes signals
    // on.
    g_installed = true;
}

void uninstall() {
    // Cleared before the handlers are put back, so a signal arriving in between is passed on
    // without a report. A repeated call has no effect.
    if (!g_installed.exchange(false)) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    g_previousTerminate = nullptr;
    g_hook = nullptr;
}

bool installed() { return g_installed.load(); }

void reportSignal(int sig, const siginfo_t* info) {
    // The installed check comes first, so a call without the reporter does not use up the single
    // report.
    if (!g_installed.load() || g_signalReportDone.exchange(true)) return;
    char line2[Report::kLineSize];
    size_t p = Put(line2, sizeof line2, 0, "Signal ");
    p = Put(line2, sizeof line2, p, SignalName(sig));
    p = Put(line2, sizeof line2, p, " (");
    p = PutNumber(line2, sizeof line2, p, (unsigned long long)(sig));
    p = Put(line2, sizeof line2, p, ")");
    // Codes of zero or less mark signals sent by a process, for which si_pid is filled in.
    // Positive codes come from the kernel, and for the fault signals si_addr is then the address,
    // as in "Signal SIGSEGV (11) at address 0x0".
    if (info && info->si_code <= 0) {
        // Sent by a process (kill, raise, abort).
        p = Put(line2, sizeof line2, p, " sent by process ");
        PutNumber(line2, sizeof line2, p, (unsigned long long)(info->si_pid));
    } else if (info) {
        p = Put(line2, sizeof line2, p, " at address 0x");
        PutNumber(line2, sizeof line2, p, (unsigned long long)(uintptr_t(info->si_addr)), 1, 16);
    }
    char path[PATH_MAX + 64];
    WriteReport(line2, path, sizeof path);
}

// Leaves the fatal done flag alone, so a later crash still gets its own report.
QString reportException(const QString& what) {
    if (!g_installed.load()) return QString();
    // Guards the counter and keeps reports from two threads from mixing in a shared file.
    std::lock_guard lock(g_exceptionLock);
    if (g_exceptionReports >= kMaxExceptionReports) return QString();
    // Counted before writing, so attempts whose file could not be opened also use up the limit.
    ++g_exceptionReports;
    char path[PATH_MAX + 64];
    WriteReport(QStringLiteral("Exception %1").arg(what).toUtf8().left(Report::kLineSize - 1).constData(), path, sizeof path);
    return QFile::decodeName(path);
}

} // namespace platform::crashreport
