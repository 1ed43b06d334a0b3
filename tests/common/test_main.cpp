// Entry point of every test program: a headless Qt application around GoogleTest. A crash
// prints the test that ran and the stack (binary and offset per frame, for addr2line) before
// the signal ends the program as usual.
#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {

char g_testName[512];

class NameKeeper : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::snprintf(g_testName, sizeof g_testName, "%s.%s", info.test_suite_name(), info.name());
    }
};

void write2(const char* s) { (void)!::write(2, s, std::strlen(s)); }

void OnFatalSignal(int sig) {
    // Only calls that are safe in a signal handler: the signal may come from inside malloc.
    write2("\n*** fatal signal ");
    const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : sig == SIGBUS ? "SIGBUS"
                       : sig == SIGFPE ? "SIGFPE" : sig == SIGILL ? "SIGILL" : "?";
    write2(name);
    write2(" in ");
    write2(g_testName);
    write2("; stack:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NameKeeper);
    void* warm[1];
    backtrace(warm, 1); // loads the unwinder now, not inside the handler
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, OnFatalSignal);
    return RUN_ALL_TESTS();
}
