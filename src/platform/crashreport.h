// Crash reports: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, handled on an
// alternate stack) or an exception that reaches std::terminate writes one report file into
// the report folder: "bugreport_" + the local time "yyyyMMdd-HHmmss" + ".txt". Line 1 names
// the program and its version, line 2 the signal or the exception, the program's hook adds
// its lines, then follows a backtrace. Everything on the signal path is async-signal-safe:
// fixed buffers, write(2), a local-time table prepared at install.
//
// After the report the signal goes on to the handler installed before the reporter (the
// default action when there was none). A fatal-signal handler installed after the reporter
// calls reportSignal() first.
#pragma once
#include <QString>

#include <csignal>

namespace platform::crashreport {

// The report's lines before the backtrace; a hook may insert lines (fixed buffers, no heap).
struct Report {
    static constexpr int kMaxLines = 8;
    static constexpr int kLineSize = 512;
    char lines[kMaxLines][kLineSize];
    int count = 0;
    // Inserts `text` (cut to the line size) as line `index` (0-based); beyond the last line it
    // is appended. Lines past kMaxLines are dropped.
    void insert(int index, const char* text);
    void append(const char* text) { insert(count, text); }
};
// Runs on the thread that crashed, without synchronising with any other: it may only copy.
using Hook = void (*)(Report&);

// `folder`: where report files go; `program`: line 1 ("Corvanta 0.1.0"). Idempotent.
void install(const QString& folder, const QString& program, Hook hook = nullptr);
void uninstall();
bool installed();

// The report of a fatal signal, once per process (later calls, and calls without the
// reporter installed, write nothing). Async-signal-safe.
void reportSignal(int sig, const siginfo_t* info = nullptr);
// The report of an exception caught where the program goes on (the event loop): its type and
// text on line 2. Returns the report file's path ("" when none was written). At most 100 per
// run; reports of one second share their file.
QString reportException(const QString& what);

// The local time's offsets for the next years (a change of the time zone's rules or a long
// run): called at install and then from time to time on any thread but a signal's.
void refreshLocalTime();

} // namespace platform::crashreport
