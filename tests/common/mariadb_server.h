// A private MariaDB server for tests: mariadb-install-db into a temporary data folder, then
// mariadbd --no-defaults with its own socket and pid file there, listening on 127.0.0.1 on
// a free port, and a test user with a password. It can be stopped and started again on the
// same port (reconnect tests) or killed. The destructor shuts it down and removes the folder.
// Test programs share one server: Shared() starts it on first use and it ends with the
// program.
#pragma once
#include <sys/types.h>

#include <string>

namespace testutil {

class MariaDbServer {
public:
    MariaDbServer() = default;
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // Creates the data folder and starts the server; false with the reason when it could not.
    bool start(std::string* why);
    // Shuts the server down (mariadb-admin shutdown) and waits for it to end.
    bool stop();
    // Starts the stopped server again on the same port and data folder.
    bool restart(std::string* why);
    // Ends the server at once (SIGKILL), as a crash would.
    void kill();
    bool running() const { return m_server > 0; }

    unsigned port() const { return m_port; }
    // "127.0.0.1:<port>", the host setting that reaches this server.
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string user() const { return "cvtest"; }
    std::string password() const { return "cv-Test-pw-7391"; }

    // Runs SQL as the server's root user through the mariadb program; its tab-separated output
    // (no column names) in `out`. False when the program failed.
    bool sql(const std::string& statements, std::string* out = nullptr) const;

    // The server of this test program, started on first use (nullptr with `why` when it
    // cannot start).
    static MariaDbServer* Shared(std::string* why);

private:
    bool launch(std::string* why);
    std::string m_dir;
    unsigned m_port = 0;
    pid_t m_server = -1;
};

} // namespace testutil
