/*
 * Runs a private MariaDB server for tests. start() builds the data folder, picks a port, calls
 * launch() and then creates the test user through sql(). restart() only calls launch() again, so
 * data, user and port carry over. The client and setup programs go through run(), which waits for
 * them with a time limit, while the server stays in the background with its pid in m_server, -1
 * when there is none. Shared() keeps one instance behind a mutex.
 */
#include "mariadb_server.h"
#include "child_process.h"
#include "loopback_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace testutil {
namespace {

// The full path of a program on PATH or in the system's sbin folders; the name when not found.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // The sbin folders come last, so PATH wins. They are added because an ordinary user's PATH
    // often lacks them, and server programs may be installed there.
    std::stringstream dirs(std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin:/usr/local/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return name;
}

// Runs a program to its end (at most `timeoutS`); true when it exited 0.
bool run(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile, int timeoutS = 60) {
    pid_t pid = spawnChild(argv, outFile, errFile);
    if (pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
    int status = 0;
    for (;;) {
        // Waits for this pid only, so the end of the server process is never collected here by
        // mistake; launch() and stop() watch for that.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // Collects the killed program, which would otherwise stay behind as a zombie.
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A program ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}


} // namespace

MariaDbServer::~MariaDbServer() {
    // A clean shutdown is tried first, and SIGKILL follows only if that fails. Either way the
    // server is gone before its data folder is removed.
    if (running() && !stop()) kill();
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

bool MariaDbServer::start(std::string* why) {
    if (running()) return true;
    char tmpl[] = "/tmp/cvmariadb-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "cannot make a temporary folder";
        return false;
    }
    m_dir = tmpl;
    std::filesystem::create_directories(m_dir + "/data");
    std::filesystem::create_directories(m_dir + "/tmp");
    // The "normal" method gives root a login without a password, whichever system user runs the
    // tests. The ping, shutdown and sql() calls depend on it, as they pass none.
    std::vector<std::string> install{findProgram("mariadb-install-db"), "--no-defaults", "--datadir=" + m_dir + "/data",
                                     "--auth-root-authentication-method=normal", "--skip-test-db",
                                     "--tmpdir=" + m_dir + "/tmp", "--innodb-buffer-pool-size=32M"};
    // mariadbd refuses to run as root unless told so by name; launch() adds the same option.
    if (geteuid() == 0) install.push_back("--user=root");
    // A busy machine can make the bootstrap fail now and then: one more try on a clean folder.
    bool installed = false;
    for (int attempt = 0; attempt < 2 && !installed; ++attempt) {
        if (attempt > 0) {
            std::error_code ec;
            // Only the data folder is made anew, so the second try does not meet half-written
            // tables.
            std::filesystem::remove_all(m_dir + "/data", ec);
            std::filesystem::create_directories(m_dir + "/data");
        }
        installed = run(install, m_dir + "/install.log", m_dir + "/install.log", 120);
    }
    if (!installed) {
        *why = "mariadb-install-db failed: " + readText(m_dir + "/install.log");
        return false;
    }
    // Chosen once and kept in m_port, so that host() stays valid over a restart().
    m_port = unsigned(freeLoopbackPort());
    if (m_port == 0) {
        *why = "no free port";
        return false;
    }
    if (!launch(why)) return false;
    const std::string grant = "CREATE USER '" + user() + "'@'%' IDENTIFIED BY '" + password() + "'; GRANT ALL ON *.* TO '" +
                              user() + "'@'%'; FLUSH PRIVILEGES;";
    if (!sql(grant)) {
        *why = "cannot create the test user: " + readText(m_dir + "/sql.err");
        return false;
    }
    return true;
}

bool MariaDbServer::launch(std::string* why) {
    // With the flush setting at 2, each commit is written to the log file but synced only about
    // once a second. Commits thus survive kill(), which ends just the process, though not a crash
    // of the whole machine.
    std::vector<std::string> args{findProgram("mariadbd"),
                                  "--no-defaults",
                                  "--datadir=" + m_dir + "/data",
                                  "--socket=" + m_dir + "/mysqld.sock",
                                  "--pid-file=" + m_dir + "/mysqld.pid",
                                  "--tmpdir=" + m_dir + "/tmp",
                                  "--log-error=" + m_dir + "/error.log",
                                  "--bind-address=127.0.0.1",
                                  "--port=" + std::to_string(m_port),
                                  "--skip-name-resolve",
                                  "--innodb-buffer-pool-size=32M",
                                  "--innodb-log-file-size=16M",
                                  "--innodb-flush-log-at-trx-commit=2"};
    if (geteuid() == 0) args.push_back("--user=root");
    m_server = spawnChild(args, m_dir + "/server.out", m_dir + "/server.out");
    const std::vector<std::string> ping{findProgram("mariadb-admin"), "--no-defaults", "--socket=" + m_dir + "/mysqld.sock",
                                        "--user=root", "--connect-timeout=2", "ping"};
    // Up to 600 rounds with a 50 ms pause, so 30 s of pauses plus the time the pings take.
    for (int i = 0; i < 600; ++i) {
        // The server ended by itself, so more pings are pointless. Clearing m_server also keeps
        // kill() below from running on a pid already reaped.
        if (waitpid(m_server, nullptr, WNOHANG) == m_server) {
            m_server = -1;
            break;
        }
        // The ping goes through the socket file and succeeds only once the server answers, not
        // merely when its process exists.
        if (run(ping, m_dir + "/ping.log", m_dir + "/ping.log", 10)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (m_server > 0) kill();
    *why = "mariadbd did not start: " + readText(m_dir + "/error.log") + readText(m_dir + "/server.out");
    return false;
}

bool MariaDbServer::stop() {
    if (!running()) return true;
    // The result is ignored on purpose: what counts is whether the process ends, which the loop
    // below watches for up to about 30 s.
    run({findProgram("mariadb-admin"), "--no-defaults", "--socket=" + m_dir + "/mysqld.sock", "--user=root", "shutdown"},
        m_dir + "/stop.log", m_dir + "/stop.log", 60);
    for (int i = 0; i < 3000; ++i) {
        if (waitpid(m_server, nullptr, WNOHANG) == m_server) {
            m_server = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // m_server is kept, so running() stays true and the caller can still use kill(), as the
    // destructor does.
    return false;
}

bool MariaDbServer::restart(std::string* why) {
    if (running()) return true;
    // Needs the data folder and port from an earlier start(); neither is made here.
    return launch(why);
}

void MariaDbServer::kill() {
    if (m_server <= 0) return;
    ::kill(m_server, SIGKILL);
    // Waits until the process is really gone, so that a restart() does not meet the old one on the
    // same data folder.
    waitpid(m_server, nullptr, 0);
    m_server = -1;
}

bool MariaDbServer::sql(const std::string& statements, std::string* out) const {
    // Each call uses the same sql.out and sql.err files, so calls on one server must not overlap.
    const bool ok = run({findProgram("mariadb"), "--no-defaults", "--socket=" + m_dir + "/mysqld.sock", "--user=root",
                         "--batch", "--skip-column-names", "-e", statements},
                        m_dir + "/sql.out", m_dir + "/sql.err", 60);
    // Filled even when the program failed. Line ends at the close are cut off, so a single value
    // printed as "5\n" comes back as "5".
    if (out) {
        *out = readText(m_dir + "/sql.out");
        while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    }
    return ok;
}

MariaDbServer* MariaDbServer::Shared(std::string* why) {
    static std::mutex lock;
    static std::unique_ptr<MariaDbServer> server;
    static std::string failure;
    // Held during the whole start, so other threads wait for the result and do not start a second
    // server.
    std::lock_guard guard(lock);
    // A non-empty `failure` marks a start that was tried and failed. Later calls then return
    // nullptr at once with the same reason.
    if (!server && failure.empty()) {
        // Moved into `server` only on success; otherwise the destructor of `s` removes what the
        // failed start left.
        auto s = std::make_unique<MariaDbServer>();
        if (s->start(&failure))
            server = std::move(s);
    }
    if (!server) *why = failure;
    return server.get();
}

} // namespace testutil
