// A loopback stand-in for a Shoutcast server: admin.cgi on its port (viewxml answers, a log
// of every request), the legacy source login on the next port (it can answer late, refuse,
// read the stream slowly, or stop reading after the login and keep the connection open).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bctest {

// Plays the server side of two neighbouring loopback ports, so a test can watch what a client
// sends and make the server slow, refusing or hung. One thread accepts on both ports and gives
// each connection a worker thread, which records what it reads under a shared lock for the test to
// fetch as copies. The public option fields are read by the workers without that lock, so set them
// before a client connects. The destructor raises a stop flag that the waiting loops poll, then
// joins the threads.
class FakeShoutcast {
public:
    std::string viewXml = "<SHOUTCASTSERVER><CURRENTLISTENERS>0</CURRENTLISTENERS><PEAKLISTENERS>0</PEAKLISTENERS></SHOUTCASTSERVER>";
    bool answerHttp = true;          // false: accept and never answer
    std::string password = "pw";
    int loginDelayMs = 0;
    int readBytesPerSecond = 0;      // 0: read as fast as it comes
    bool stopReadingAfterLogin = false; // hung: the connection stays open, nothing is read

    FakeShoutcast()
    {
        // The source port must be the HTTP port plus one, but the kernel picks only the first. If
        // it gives 40000 and 40001 is taken, both sockets are dropped and another pair is tried,
        // up to 50 times; 65535 has no neighbour. Without a pair, port() stays 0.
        for (int attempt = 0; attempt < 50 && !m_port; ++attempt) {
            const int a = listenOn(0), port = boundPort(a);
            const int b = port > 0 && port < 65535 ? listenOn(port + 1) : -1;
            if (a >= 0 && b >= 0) {
                m_http = a;
                m_src = b;
                m_port = port;
            } else {
                if (a >= 0) close(a);
                if (b >= 0) close(b);
            }
        }
        // Started last, since the loop reads the listening sockets without a lock.
        m_thread = std::thread([this] { loop(); });
    }
    ~FakeShoutcast()
    {
        m_stop = true;
        // The accepting thread is joined first because it alone appends to m_workers; after that
        // the list can be walked. A worker in its login delay or a slow-read pause finishes that
        // sleep before it sees the stop.
        if (m_thread.joinable()) m_thread.join();
        for (auto& t : m_workers) t.join();
        close(m_http);
        close(m_src);
    }
    int port() const { return m_port; }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }
    std::vector<std::string> logins()
    {
        std::lock_guard lock(m_lock);
        return m_logins;
    }
    std::string sourceHeaders()
    {
        std::lock_guard lock(m_lock);
        return m_headers;
    }
    long long bytesReceived() const { return m_bytes; }
    // Bytes the last source connection's sender has queued in its kernel and not yet had
    // acknowledged (its send queue in /proc/net/tcp); -1 when not found.
    long long sourceSendQueue()
    {
        int client;
        {
            std::lock_guard lock(m_lock);
            client = m_clientPort;
        }
        // No source has got past its login and headers yet, so there is no connection to look up.
        if (!client) return -1;
        FILE* f = std::fopen("/proc/net/tcp", "r");
        if (!f) return -1;
        char line[512];
        long long queue = -1;
        while (std::fgets(line, sizeof line, f)) {
            unsigned local = 0, remote = 0;
            unsigned long tx = 0, rx = 0;
            char la[16] = {}, ra[16] = {};
            // The table's ports are hexadecimal, and skipped fields do not count towards the 6.
            // Both ends of a loopback connection are listed here; the sender's row is the one
            // whose local port is the client's and whose remote port is the source port. The
            // heading line fails to parse and is passed over.
            if (std::sscanf(line, " %*d: %8[0-9A-Fa-f]:%x %8[0-9A-Fa-f]:%x %*x %lx:%lx", la, &local, ra, &remote, &tx, &rx) == 6 &&
                int(local) == client && int(remote) == m_port + 1)
                queue = (long long)tx;
        }
        std::fclose(f);
        return queue;
    }

private:
    static int listenOn(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Set before listen so that accepted connections inherit it. A small receive buffer makes
        // data pile up on the sender's side soon after reading slows or stops.
        const int small = 16384;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    static int boundPort(int fd)
    {
        if (fd < 0) return 0;
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    // Reads byte by byte so that nothing after the end mark is taken: what follows the password
    // line is left for the header read, and what follows the headers for the stream loop. Returns
    // what it has when the peer closes, the stop comes or 65536 bytes are reached.
    static std::string readHeader(int fd, const std::string& end, const std::atomic<bool>& stop)
    {
        std::string s;
        char c;
        while (!stop && s.find(end) == std::string::npos && s.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (recv(fd, &c, 1, 0) != 1) break;
            s += c;
        }
        return s;
    }
    void loop()
    {
        while (!m_stop) {
            pollfd p[2] = {{m_http, POLLIN, 0}, {m_src, POLLIN, 0}};
            // The timeout bounds how long a stop can go unnoticed.
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const int c = accept(m_http, nullptr, nullptr);
                if (c >= 0) m_workers.emplace_back([this, c] { serveHttp(c); });
            }
            if (p[1].revents & POLLIN) {
                const int c = accept(m_src, nullptr, nullptr);
                if (c >= 0) m_workers.emplace_back([this, c] { serveSource(c); });
            }
        }
    }
    void serveHttp(int c)
    {
        const std::string req = readHeader(c, "\r\n\r\n", m_stop);
        {
            // Recorded before the answer, so a request shows up in the log even when answerHttp is
            // false. Only the request line is kept.
            std::lock_guard lock(m_lock);
            m_requests.push_back(req.substr(0, req.find("\r\n")));
        }
        if (!answerHttp) {
            while (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            const std::string body = req.find("mode=viewxml") != std::string::npos ? viewXml : std::string("OK");
            const std::string resp = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
            // MSG_NOSIGNAL keeps a client that has already hung up from ending the test process
            // with SIGPIPE.
            send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
        }
        close(c);
    }
    void serveSource(int c)
    {
        const std::string pass = readHeader(c, "\n", m_stop);
        {
            std::lock_guard lock(m_lock);
            m_logins.push_back(pass);
        }
        // The delay comes before the verdict, so it holds back refusals as well as acceptances.
        std::this_thread::sleep_for(std::chrono::milliseconds(loginDelayMs));
        // The password ends at the first colon or line end: both "pw" and "pw:x" followed by CR LF
        // compare as "pw".
        if (pass.substr(0, pass.find_first_of(":\r\n")) != password) {
            send(c, "invalid password\r\n", 18, MSG_NOSIGNAL);
            close(c);
            return;
        }
        send(c, "OK2\r\nicy-caps:11\r\n\r\n", 20, MSG_NOSIGNAL);
        const std::string headers = readHeader(c, "\r\n\r\n", m_stop);
        {
            std::lock_guard lock(m_lock);
            m_headers = headers;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            // Remembers the client's own port, by which sourceSendQueue finds the connection; a
            // later source replaces it.
            if (getpeername(c, reinterpret_cast<sockaddr*>(&peer), &len) == 0) m_clientPort = ntohs(peer.sin_port);
        }
        // The socket stays open but unread, so the client sees no close, only a send queue that
        // stops draining.
        if (stopReadingAfterLogin) {
            while (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            close(c);
            return;
        }
        std::vector<char> buf(4096);
        while (!m_stop) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = recv(c, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            // Counts stream bytes after the headers, summed over all source connections.
            m_bytes += n;
            // Sleeps as long as the block should have taken: 4096 bytes at 8000 a second pause for
            // 512000 microseconds.
            if (readBytesPerSecond > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000LL / readBytesPerSecond));
        }
        close(c);
    }

    int m_http = -1, m_src = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
    // Guards the request and login logs, the source headers and the client port.
    std::mutex m_lock;
    std::vector<std::string> m_requests, m_logins;
    std::string m_headers;
    int m_clientPort = 0;
    std::atomic<long long> m_bytes{0};
};

} // namespace bctest
