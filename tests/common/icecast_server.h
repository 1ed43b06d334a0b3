// A private icecast2 for tests: a config in a temporary folder that the icecast2 user can use,
// one listen socket on a free 127.0.0.1 port and a second one whose <shoutcast-mount> takes
// Shoutcast v1 sources on the port after it, a log folder and per-server passwords. Started
// as the icecast2 user (runuser) when the tests run as root, awaited until its port answers,
// stopped with SIGTERM (then SIGKILL). It can be killed and started again on the same ports.
#pragma once
#include <sys/types.h>

#include <string>

namespace testutil {

class IcecastServer {
public:
    IcecastServer() = default;
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // Seconds a source may send nothing before the server drops it and its listeners (10
    // unless set before start()).
    void setSourceTimeout(int seconds) { m_sourceTimeout = seconds; }
    // Writes the config and starts the server; false with the reason (and the error log).
    bool start(std::string* why);
    // Starts it again on the same ports after stop() or kill().
    bool restart(std::string* why);
    // SIGTERM, then SIGKILL after 5 s; waits for its end.
    void stop();
    // Ends it at once (SIGKILL), as a crash would.
    void kill();
    bool running() const { return m_pid > 0; }
    // False when the server process has ended by itself (its output is kept in `why`).
    bool alive(std::string* why = nullptr);

    unsigned port() const { return m_port; }
    // The socket whose next port takes Shoutcast v1 sources (mount shoutcastMount()).
    unsigned shoutcastPort() const { return m_scPort; }
    std::string shoutcastMount() const { return "/sc.mp3"; }
    std::string sourcePassword() const { return m_sourcePassword; }
    std::string adminPassword() const { return m_adminPassword; }
    std::string dir() const { return m_dir; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;

    // GET with the admin login through curl; the body (empty on failure).
    std::string adminGet(const std::string& pathAndQuery) const;
    // The access and error logs as they stand.
    std::string accessLog() const;
    std::string errorLog() const;

private:
    bool launch(std::string* why);
    bool launchOnce(std::string* why, bool* crashed);
    std::string m_dir;
    unsigned m_port = 0;
    unsigned m_scPort = 0;
    int m_sourceTimeout = 10;
    pid_t m_pid = -1;
    std::string m_sourcePassword;
    std::string m_adminPassword;
};

// One server for the whole process, started at the first call and stopped when the process
// ends; null when it could not start (the reason in `why`, at every call).
IcecastServer* sharedIcecastServer(std::string* why);

} // namespace testutil
