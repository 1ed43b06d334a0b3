// Small helpers shared by the test programs.
#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace testutil {

// The top folders of the checkout and of its build, the only paths of the checkout compiled into
// a test program (in checkout_paths.cpp, a source of its own): every other object is the same in
// every checkout and comes from the compiler cache.
const char* sourceRoot();
const char* buildRoot();

// A file or folder of the checkout, named relative to its top folder ("data/Style").
QString sourcePath(const char* relative);

// A file of the build, named relative to its top folder: the programs the tests start, whose
// paths the build gives as such names (cv_test_program in tests/CMakeLists.txt).
QString builtPath(const char* relative);

// Folder of the checked-in fixtures (tests/data).
QString dataDir();

// Runs a third-party program (ffmpeg, sox, ...) with an argument list; true when it exited 0.
// The program's output is returned in `output` when given.
bool runTool(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 60000);

// True when the program can be found on PATH.
bool haveTool(const QString& program);

// Writes `data` to `path`, creating parent folders; true on success.
bool writeFile(const QString& path, const QByteArray& data);

// An executable shell script at `path` standing in for an encoder that takes all its input,
// then does not end: it waits on a 60 s child. Its id, then its child's, go into `pidFile`.
bool writeStallingEncoder(const QString& path, const QString& pidFile);

// Reads a whole file; empty when missing.
QByteArray readFile(const QString& path);

// Runs `work` in a forked copy of this process and gives how far its address space grew above
// where it stood (VmPeak minus VmSize, in kB): memory reserved counts even if never touched.
// -1 when the child could not run or measure. Call it before the test starts threads.
qint64 peakMemoryKb(const std::function<void()>& work);

// A process this test did not start, held from when its id was learnt: it says whether that
// process still runs and signals it, never another process that took the id over after its
// end (process ids are reused within seconds while the test programs run side by side).
class ProcessRef {
public:
    ProcessRef() = default;
    // Takes hold of the process that has this id now; none when there is no such process.
    explicit ProcessRef(qint64 pid);
    ~ProcessRef();
    ProcessRef(const ProcessRef&) = delete;
    ProcessRef& operator=(const ProcessRef&) = delete;
    ProcessRef(ProcessRef&& other) noexcept;
    ProcessRef& operator=(ProcessRef&& other) noexcept;

    qint64 pid() const { return m_pid; }
    // True while the process runs (a zombie no longer does).
    bool running() const;
    // False when the process has ended (or none is held).
    bool signal(int sig) const;

private:
    qint64 m_pid = 0;
    int m_fd = -1;
};

// A process's command line as /proc gives it; empty when it has ended.
QStringList commandLine(qint64 pid);

// Runs the current test alone in a child process of this test program with the environment
// variable `name` set to `value` (TZ for a time zone, LC_ALL for a locale) and expects it to
// pass. False when this process already has that value: the caller then runs the test itself.
bool rerunWithEnv(const char* name, const char* value, int timeoutMs = 120000);

} // namespace testutil
