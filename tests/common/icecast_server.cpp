/*
 * Runs a private icecast2 process for tests and clears away its temporary folder. start() makes
 * the folder, picks ports and passwords, writes the config and calls launch(), which repeats
 * launchOnce() after a segmentation fault. launchOnce() forks the server and polls it until it is
 * usable. The state they share is m_pid: positive while there is a child to wait for, -1
 * otherwise. restart() goes straight to launch() and so needs the folder, config and ports of an
 * earlier start().
 */
#include "icecast_server.h"
#include "loopback_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <QProcess>

namespace testutil {
namespace {

// Binds (or connects to) 127.0.0.1:port once; true when that worked.
bool loopbackPort(unsigned port, bool connectTo) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const auto* a = reinterpret_cast<sockaddr*>(&addr);
    // bind() works only while nobody holds the port, connect() only while somebody listens on it,
    // so the same helper answers both questions.
    const bool ok = (connectTo ? connect(fd, a, sizeof addr) : bind(fd, a, sizeof addr)) == 0;
    close(fd);
    return ok;
}
// SO_REUSEADDR is not set, so a port with old connections still in TIME_WAIT counts as taken too.
bool portFree(unsigned port) { return loopbackPort(port, false); }
bool portAnswers(unsigned port) { return loopbackPort(port, true); }

// A free port whose `extra` following ports are free as well, below the kernel's range for
// outgoing connections (see freeLoopbackPort).
unsigned freePorts(int extra) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int picked = testutil::freeLoopbackPort();
        // Zero means that no port could be bound at all, so further draws are not tried.
        if (picked <= 0) return 0;
        const unsigned port = unsigned(picked);
        bool ok = true;
        // With extra = 1 and 23000 picked, this probes 23000 and 23001; if 23001 is taken, a new
        // port is drawn.
        for (int k = 0; k <= extra && ok; ++k) ok = portFree(port + k);
        if (ok) return port;
    }
    return 0;
}

// Gives an empty string when the file is missing, so callers can add it to a message without
// checking first.
std::string readText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string randomWord() {
    // Letters and digits only: the word goes unescaped into the XML config and into curl's
    // user:password argument.
    static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::mt19937 rng(std::random_device{}());
    std::string s;
    // sizeof counts the closing zero byte, hence the - 1: 57 characters, indexes 0 to 56.
    for (int i = 0; i < 12; ++i) s += chars[rng() % (sizeof chars - 1)];
    return s;
}

} // namespace

IcecastServer::~IcecastServer() {
    // The server has to end first, as it still writes its logs into the folder removed below.
    stop();
    if (!m_dir.empty()) {
        // With an error_code, remove_all reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string IcecastServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

bool IcecastServer::start(std::string* why) {
    if (running()) return true;
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/cvicecast-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "cannot make a temporary folder";
        return false;
    }
    m_dir = tmpl;
    std::filesystem::create_directories(m_dir + "/log");
    m_port = freePorts(0);
    // Shoutcast sources use the port after m_scPort, so two neighbours are needed. No port is held
    // yet, so this draw can collide with the first: with m_port 25001, an m_scPort of 25001 or
    // 25000 is drawn again.
    m_scPort = freePorts(1);
    while (m_scPort == m_port || m_scPort + 1 == m_port) m_scPort = freePorts(1);
    m_sourcePassword = "src-" + randomWord();
    m_adminPassword = "adm-" + randomWord();
    // The source timeout is read here only. A later setSourceTimeout() changes nothing, not even
    // after restart(), which keeps this file.
    std::ofstream cfg(m_dir + "/icecast.xml");
    cfg << "<icecast>\n"
           " <location>test</location><admin>test@localhost</admin>\n"
           " <limits><clients>200</clients><sources>40</sources><queue-size>1048576</queue-size>"
           "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
           "<source-timeout>" << m_sourceTimeout << "</source-timeout><burst-on-connect>1</burst-on-connect>"
           "<burst-size>65535</burst-size></limits>\n"
           " <authentication><source-password>" << m_sourcePassword << "</source-password>"
           "<relay-password>" << m_adminPassword << "</relay-password>"
           "<admin-user>admin</admin-user><admin-password>" << m_adminPassword << "</admin-password></authentication>\n"
           " <hostname>127.0.0.1</hostname>\n"
           " <listen-socket><port>" << m_port << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
           " <listen-socket><port>" << m_scPort << "</port><bind-address>127.0.0.1</bind-address>"
           "<shoutcast-mount>" << shoutcastMount() << "</shoutcast-mount></listen-socket>\n"
           " <fileserve>1</fileserve>\n"
           " <paths><basedir>/usr/share/icecast2</basedir><logdir>" << m_dir << "/log</logdir>"
           "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
           "<pidfile>" << m_dir << "/icecast.pid</pidfile></paths>\n"
           " <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel>"
           "<logsize>10000</logsize></logging>\n"
           " <security><chroot>0</chroot></security>\n"
           "</icecast>\n";
    // Closing writes out the buffered text; the server must find the whole config when it starts.
    cfg.close();
    // mkdtemp makes a folder that only its owner can enter. Under root the server runs as
    // icecast2, which must read the config and write the logs, so everything is handed to that
    // user. The iterator does not visit m_dir itself, so that gets its own chown.
    if (geteuid() == 0) {
        if (const passwd* pw = getpwnam("icecast2")) {
            for (const auto& p : std::filesystem::recursive_directory_iterator(m_dir))
                chown(p.path().c_str(), pw->pw_uid, pw->pw_gid);
            chown(m_dir.c_str(), pw->pw_uid, pw->pw_gid);
        } else {
            *why = "the icecast2 user does not exist (install icecast2)";
            return false;
        }
    }
    return launch(why);
}

bool IcecastServer::launch(std::string* why) {
    // icecast2 (2.4.4) can crash with a segmentation fault right after it starts, when its
    // statistics thread gets to run late (seen on a busy machine, before any client had
    // logged in). Such a start is tried again; a server that ends otherwise, or keeps
    // crashing, fails.
    std::string crashes;
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool crashed = false;
        if (launchOnce(why, &crashed)) return true;
        // launchOnce() sets *crashed only for a segmentation fault. A missing program or a timeout
        // ends the attempts here, with its own reason in *why.
        if (!crashed) return false;
        crashes += "\n" + *why;
    }
    *why = "icecast2 crashed at every start:" + crashes;
    return false;
}

bool IcecastServer::launchOnce(std::string* why, bool* crashed) {
    std::vector<std::string> argv;
    if (geteuid() == 0) argv = {"/usr/sbin/runuser", "-u", "icecast2", "--"};
    argv.push_back("/usr/bin/icecast2");
    argv.push_back("-c");
    argv.push_back(m_dir + "/icecast.xml");
    if (access("/usr/bin/icecast2", X_OK) != 0) {
        *why = "icecast2 is not installed";
        return false;
    }
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must not change from here on. The list is
    // built before fork() because a child of a program with threads should not allocate memory
    // before exec.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string outFile = m_dir + "/stdout.txt";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Asks the kernel to send SIGTERM to this child when its parent ends, even if no
        // destructor runs. Linux ties this to the thread that forked, so that thread should
        // outlive the server.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork() and prctl(), the signal would never come; a changed
        // parent id shows that case.
        if (getppid() != parent) _exit(127);
        // O_TRUNC empties the file for each attempt, so a failure message quotes the output of
        // that attempt only.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (in >= 0) dup2(in, 0);
        // The child becomes leader of a new session and process group whose id is its pid. stop()
        // and kill() rely on this when they signal -m_pid.
        setsid();
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test program.
        _exit(127);
    }
    if (pid < 0) {
        *why = "fork failed";
        return false;
    }
    m_pid = pid;
    // Up once both ports answer and the statistics show the server's start time: its
    // statistics thread has then taken the start-up events.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool listening = false;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. The message prints the raw wait status: an exit
        // code of 139 (128 + 11, SIGSEGV) appears there as 139 * 256 = 35584.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // (runuser passes on the crash as exit code 128 + the signal)
            *crashed = (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
                       (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSEGV);
            *why = "icecast2 ended at start (status " + std::to_string(status) + "): " + readText(outFile) +
                   "\nerror log:\n" + errorLog();
            return false;
        }
        // Once both ports have answered they are not probed again, and the slower admin request
        // starts only then.
        if (!listening) listening = portAnswers(m_port) && portAnswers(m_scPort);
        if (listening && adminGet("/admin/stats").find("<server_start>") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "icecast2 did not answer on its port: " + readText(outFile) + "\nerror log:\n" + errorLog();
    // The child still runs after the 20 s. Ending it resets m_pid, and *crashed stays false, so
    // launch() does not try again.
    kill();
    return false;
}

// Reaps the child if it has ended. running() looks only at m_pid, so it stays true after a crash
// until a call such as this one notices it.
bool IcecastServer::alive(std::string* why) {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_pid = -1;
    if (why)
        *why = "icecast2 ended (status " + std::to_string(status) + "): " + readText(m_dir + "/stdout.txt") +
               "\nerror log:\n" + errorLog();
    return false;
}

bool IcecastServer::restart(std::string* why) {
    if (running()) return true;
    return launch(why);
}

void IcecastServer::stop() {
    if (m_pid <= 0) return;
    // The whole session: runuser and the icecast2 it started.
    ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // A child that had already ended is reaped in the first round, without any sleep.
    while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            // This wait may block, as SIGKILL cannot be caught or ignored.
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    // runuser may end before its child: wait until the ports are released.
    for (int i = 0; i < 500 && (portAnswers(m_port) || portAnswers(m_scPort)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Does nothing without a child. The member hides the system call of the same name, which is why
// that is written ::kill.
void IcecastServer::kill() {
    if (m_pid <= 0) return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    // At most 500 pauses of 10 ms, about 5 s. Without this a restart() could find its ports still
    // in use.
    for (int i = 0; i < 500 && (portAnswers(m_port) || portAnswers(m_scPort)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string IcecastServer::adminGet(const std::string& pathAndQuery) const {
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                     QStringLiteral("-u"), QString::fromStdString("admin:" + m_adminPassword),
                                     QString::fromStdString(url(pathAndQuery))});
    // Longer than curl's own limit of 10 s, so curl normally gives up first. curl runs without
    // --fail, so the body of an HTTP error page is returned like any other.
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput().toStdString();
}

std::string IcecastServer::accessLog() const { return readText(m_dir + "/log/access.log"); }
std::string IcecastServer::errorLog() const { return readText(m_dir + "/log/error.log"); }

IcecastServer* sharedIcecastServer(std::string* why) {
    static std::string failure;
    // The static is initialised once, even with several threads calling. A failed start is
    // therefore not repeated: `failure` keeps the reason for later calls.
    static IcecastServer* const server = [] {
        auto* s = new IcecastServer;
        if (s->start(&failure)) return s;
        delete s;
        return static_cast<IcecastServer*>(nullptr);
    }();
    if (!server && why) *why = failure;
    return server;
}

} // namespace testutil
