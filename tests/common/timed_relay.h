// A relay on a loopback port between sources and a server (icecast2): every connection is
// passed on both ways unchanged, and what each source sends is timed as it arrives. The time
// is the kernel's (the moment the data entered this side's socket, SO_TIMESTAMPNS), not the
// moment the relay's thread got to read it, so a busy machine that runs the relay late does
// not change the times. Each source is known by the path of its request line (its mount).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

class TimedRelay {
public:
    // One arrival: when (steady clock, ns) and how many bytes.
    struct Arrival {
        std::int64_t Ns;
        std::int64_t Bytes;
    };

    ~TimedRelay() { stop(); }

    // Listens on a free loopback port and passes each connection on to 127.0.0.1:target.
    bool start(unsigned target)
    {
        m_target = target;
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0) return false;
        const int on = 1;
        // Accepted sockets inherit it: their first bytes are timed too.
        ::setsockopt(m_listen, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (Pair& p : m_pairs) {
            ::close(p.Source);
            ::close(p.Server);
        }
        m_pairs.clear();
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
    }
    unsigned port() const { return m_port; }

    // What the sources of `mount` have sent so far, in order (the request's head included).
    std::vector<Arrival> arrivals(const std::string& mount)
    {
        std::lock_guard lock(m_lock);
        return m_arrivals[mount];
    }
    // The longest wait, in seconds, for an arrival that falls in [from, until] (steady clock,
    // ns): the gaps between arrivals that overlap that time.
    static double longestWait(const std::vector<Arrival>& a, std::int64_t from, std::int64_t until)
    {
        double most = 0;
        for (size_t k = 1; k < a.size(); ++k)
            if (a[k].Ns >= from && a[k - 1].Ns <= until) most = std::max(most, double(a[k].Ns - a[k - 1].Ns) / 1e9);
        return most;
    }

private:
    struct Pair {
        int Source, Server;
        std::string Head; // the request's first bytes, until its first line is known
        std::string Mount;
    };

    // Steady-clock ns of a kernel real-time stamp (the two clocks differ by a constant).
    static std::int64_t SteadyOf(const timespec& ts)
    {
        const auto real = std::chrono::system_clock::now().time_since_epoch();
        const auto steady = std::chrono::steady_clock::now().time_since_epoch();
        const std::int64_t offset = std::chrono::duration_cast<std::chrono::nanoseconds>(real - steady).count();
        return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec - offset;
    }

    void record(Pair& p, std::int64_t ns, std::int64_t bytes, const char* data)
    {
        if (p.Mount.empty()) {
            p.Head.append(data, size_t(bytes));
            const auto eol = p.Head.find("\r\n");
            if (eol == std::string::npos && p.Head.size() < 4096) return;
            const std::string line = p.Head.substr(0, eol);
            const auto a = line.find(' '), b = line.find(' ', a + 1);
            p.Mount = a == std::string::npos ? "?" : line.substr(a + 1, b - a - 1);
            bytes = std::int64_t(p.Head.size());
        }
        std::lock_guard lock(m_lock);
        m_arrivals[p.Mount].push_back({ns, bytes});
    }

    static bool sendAll(int fd, const char* data, size_t n)
    {
        for (size_t off = 0; off < n;) {
            const ssize_t w = ::send(fd, data + off, n - off, MSG_NOSIGNAL);
            if (w <= 0) return false;
            off += size_t(w);
        }
        return true;
    }

    void run()
    {
        // Small reads: each holds the bytes of one send of the source, whose arrival it times.
        char buf[1024];
        char control[CMSG_SPACE(sizeof(timespec))];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (const Pair& p : m_pairs) {
                fds.push_back({p.Source, POLLIN, 0});
                fds.push_back({p.Server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int s = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                const int t = s < 0 ? -1 : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(std::uint16_t(m_target));
                if (t >= 0 && ::connect(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    m_pairs.push_back({s, t, {}, {}});
                } else {
                    if (s >= 0) ::close(s);
                    if (t >= 0) ::close(t);
                }
                continue; // the list changed
            }
            std::vector<size_t> closed;
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                Pair& p = m_pairs[i];
                bool ok = true;
                if (fds[1 + 2 * i].revents) {
                    iovec io{buf, sizeof buf};
                    msghdr m{};
                    m.msg_iov = &io;
                    m.msg_iovlen = 1;
                    m.msg_control = control;
                    m.msg_controllen = sizeof control;
                    const ssize_t n = ::recvmsg(p.Source, &m, 0);
                    std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count();
                    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                            timespec ts;
                            memcpy(&ts, CMSG_DATA(c), sizeof ts);
                            if (ts.tv_sec > 0) ns = SteadyOf(ts);
                        }
                    if (n > 0) record(p, ns, n, buf);
                    ok = n > 0 && sendAll(p.Server, buf, size_t(n));
                }
                if (ok && fds[2 + 2 * i].revents) {
                    const ssize_t n = ::recv(p.Server, buf, sizeof buf, 0);
                    ok = n > 0 && sendAll(p.Source, buf, size_t(n));
                }
                if (!ok) closed.push_back(i);
            }
            for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
                ::close(m_pairs[*it].Source);
                ::close(m_pairs[*it].Server);
                m_pairs.erase(m_pairs.begin() + std::ptrdiff_t(*it));
            }
        }
    }

    unsigned m_target = 0;
    unsigned m_port = 0;
    int m_listen = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::vector<Pair> m_pairs; // the relay's thread only
    std::mutex m_lock;
    std::map<std::string, std::vector<Arrival>> m_arrivals;
};

} // namespace testutil
