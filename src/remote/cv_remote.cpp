// The remote-control server's life, its connections (plain or TLS), the password rule, the
// command lines and the dispatcher of GET actions.
#include "cv_remote.h"
#include "cv_remote_actions.h"
#include "cv_remote_head.h"

#include <algorithm>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <QDateTime>
#include <QFileInfo>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <netdb.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unordered_map>
#include <unistd.h>
#include <vector>

#include "BaseType.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_report_types.h"
#include "cv_utils_commands.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "mainthread.h"
#include "service_hooks.h"

namespace cv_remote {

namespace {

constexpr int kSocketTimeoutSec = 5; // the longest a connection may stay silent
constexpr int kListenBacklog = SOMAXCONN;
constexpr size_t kSmallAnswerBytes = 16 * 1024; // well inside a loopback socket's send buffer
// What is left of a request that was answered before it was read whole is drained for at most
// this long (or until it ends) before the connection closes, so that the client can read the
// answer instead of a reset.
constexpr int kLingerMs = 1000;

using TClock = std::chrono::steady_clock;
using TTime = TClock::time_point;

// The password copy and its lock.
std::mutex& PasswordLock() {
    static std::mutex m;
    return m;
}
QString g_password;

std::atomic<bool> g_stopping{false};
std::atomic<int> g_pending{0};
// The largest POST body (RemoteMaxPostSizeKB of the last start).
std::atomic<qint64> g_maxPostBytes{qint64(50) * 1024 * 1024};
std::atomic<int> g_wrongPasswordDelayMs{kWrongPasswordDelayMs};

// The status line's text of the answer being sent on this thread (empty: the standard one).
thread_local std::string tl_reason;

// Replaces the text of the status line at the start of the header block.
std::string WithReason(const char* ptr, size_t size) {
    std::string block(ptr, size);
    if (block.compare(0, 9, "HTTP/1.1 ") != 0 || block.size() < 13) return block;
    const size_t eol = block.find("\r\n");
    if (eol == std::string::npos) return block;
    block.replace(13, eol - 13, tl_reason);
    return block;
}

QString OpenSslError() {
    QString msg;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!msg.isEmpty()) msg += QStringLiteral("; ");
        msg += QString::fromLatin1(buf);
    }
    return msg.isEmpty() ? QStringLiteral("unknown error") : msg;
}

bool IsLoopback(const std::string& AAddr) {
    return AAddr == "127.0.0.1" || AAddr == "::1" || AAddr == "::ffff:127.0.0.1";
}

// Waits until the socket is ready for AEvents: false when ADeadline or kSocketTimeoutSec of
// silence pass first. A closed or failed socket counts as ready (the next call sees why).
bool WaitFd(int AFd, short AEvents, TTime ADeadline) {
    for (;;) {
        const TTime now = TClock::now();
        const TTime limit = std::min(ADeadline, now + std::chrono::seconds(kSocketTimeoutSec));
        if (now >= limit) return false;
        pollfd p{AFd, AEvents, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
        const int r = ::poll(&p, 1, int(std::min<qint64>(ms, INT32_MAX)));
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// The time by which a transfer that started at AStart must have moved ABytes.
TTime RateDeadline(TTime AStart, quint64 ABytes) {
    return AStart + std::chrono::milliseconds(kTransferGraceMs) +
           std::chrono::milliseconds(qint64(ABytes * 1000 / quint64(kMinBytesPerSecond)));
}

// ---- The open connections (stopping shuts each down) ---------------------------------------

std::mutex g_connLock;
std::set<int> g_connFds;
bool g_closingAll = false;

// A connection counted as open while it is served; none is taken while the server stops.
class TRegistered {
public:
    explicit TRegistered(int AFd) : FFd(AFd) {
        std::lock_guard<std::mutex> g(g_connLock);
        FOk = !g_closingAll;
        if (FOk) g_connFds.insert(AFd);
    }
    ~TRegistered() {
        std::lock_guard<std::mutex> g(g_connLock);
        if (FOk) g_connFds.erase(FFd);
    }
    bool Ok() const { return FOk; }

private:
    int FFd;
    bool FOk = false;
};

// Every open connection's reads and writes end at once.
void ShutDownConnections() {
    std::lock_guard<std::mutex> g(g_connLock);
    g_closingAll = true;
    for (const int fd : g_connFds) ::shutdown(fd, SHUT_RDWR);
}

// Frees this connection thread's place among the connections served (see TConnectionPool).
void ReleaseConnectionSlot();
// This connection thread's request is read whole: its place is no longer given to a newcomer.
void RequestComplete();

const char* StatusText(int AStatus) {
    switch (AStatus) {
    case 400: return "Bad Request";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
    }
}

// One request on one socket (non-blocking), read and written directly or through TLS. The
// head is read and checked here before the HTTP library sees it: the library is given a short
// stand-in of it (TRequestHead::LibraryHead), the dispatcher the full target, and a POST its
// body through ReadBody. Every wait has its deadline.
class TConnectionStream : public httplib::Stream {
public:
    enum TBodyResult { brComplete, brTooLarge, brBad, brGone, brStopped };

    TConnectionStream(int AFd, SSL* ASsl, TTime AAccepted) : FFd(AFd), FSsl(ASsl), FAccepted(AAccepted) {}

    // Reads the head within kHeadDeadlineMs of the accept. False when the client went away,
    // was too slow, or the head was refused (the refusal is answered here).
    bool ReadHead() {
        const TTime deadline = FAccepted + std::chrono::milliseconds(kHeadDeadlineMs);
        while (FHeadReader.State() == THeadReader::hrMore) {
            const ssize_t n = Receive(FIn, sizeof FIn, deadline);
            if (n <= 0) {
                FUnread = n < 0;
                return false;
            }
            const size_t used = FHeadReader.Feed(FIn, size_t(n));
            if (FHeadReader.State() == THeadReader::hrDone) FPending.assign(FIn + used, size_t(n) - used);
        }
        if (FHeadReader.State() == THeadReader::hrRefused) {
            FUnread = true;
            Refuse(FHeadReader.Status());
            return false;
        }
        FLibHead = FHeadReader.Head().LibraryHead();
        const TRequestHead& h = Head();
        FUnread = h.Chunked || h.ContentLength > 0 || !FPending.empty();
        if (!h.Chunked && h.ContentLength <= 0) RequestComplete();
        return true;
    }
    const TRequestHead& Head() const { return FHeadReader.Head(); }

    // Answers a request that is refused whole with its status and nothing else.
    void Refuse(int AStatus) {
        const std::string a = "HTTP/1.1 " + std::to_string(AStatus) + " " + StatusText(AStatus) +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(a.data(), a.size(), nullptr, 0);
    }

    // Reads the body by its framing (none without a length or chunks), in pieces handed to
    // ASink (a false return stops), counting every byte: past ACap it stops with brTooLarge.
    // After its first kTransferGraceMs the body must arrive at kMinBytesPerSecond on average.
    TBodyResult ReadBody(qint64 ACap, const std::function<bool(const char*, size_t)>& ASink) {
        const TRequestHead& h = Head();
        if (FBodyDone || (!h.Chunked && h.ContentLength <= 0)) return brComplete;
        if (!h.Chunked && h.ContentLength > ACap) return brTooLarge;
        if (h.ExpectContinue && !FContinued) {
            // The client waits for this before it sends its body.
            FContinued = true;
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!SendAll(kContinue, sizeof kContinue - 1, nullptr, 0)) return brGone;
        }
        if (FBodyStart == TTime()) FBodyStart = TClock::now();
        bool tooLarge = false, stopped = false;
        const auto deliver = [&](const char* AData, size_t ASize) {
            FBodyBytes += ASize;
            if (qint64(FBodyBytes) > ACap) {
                tooLarge = true;
                return false;
            }
            if (ASize > 0 && !ASink(AData, ASize)) {
                stopped = true;
                return false;
            }
            return true;
        };
        // Takes raw bytes; false when the body ended (whole or not).
        const auto take = [&](const char* AData, size_t ASize) {
            if (h.Chunked) {
                FChunks.Feed(AData, ASize, deliver);
                if (FChunks.State() == TChunkedDecoder::cdDone) FBodyDone = true;
                return FChunks.State() == TChunkedDecoder::cdData && !tooLarge && !stopped;
            }
            const size_t n = size_t(std::min<quint64>(ASize, quint64(h.ContentLength) - FBodyBytes));
            deliver(AData, n);
            if (FBodyBytes >= quint64(h.ContentLength)) FBodyDone = true;
            return !FBodyDone && !tooLarge && !stopped;
        };
        bool more = true;
        if (!FPending.empty()) {
            const std::string pending = std::move(FPending);
            FPending.clear();
            FRawBody += pending.size();
            more = take(pending.data(), pending.size());
        }
        while (more) {
            const ssize_t n = Receive(FIn, sizeof FIn, RateDeadline(FBodyStart, FRawBody));
            if (n <= 0) return brGone;
            FRawBody += quint64(n);
            more = take(FIn, size_t(n));
        }
        FUnread = !FBodyDone;
        if (FBodyDone) RequestComplete();
        if (tooLarge) return brTooLarge;
        if (stopped) return brStopped;
        if (FChunks.State() == TChunkedDecoder::cdError) return brBad;
        return brComplete;
    }

    // The library's side: it reads the stand-in head and nothing more.
    bool is_readable() const override { return FLibPos < FLibHead.size(); }
    bool is_writable() const override {
        return WaitFd(FFd, POLLOUT, RateDeadline(FAnswerStart == TTime() ? TClock::now() : FAnswerStart, FSent));
    }
    ssize_t read(char* ptr, size_t size) override {
        const size_t take = std::min(size, FLibHead.size() - FLibPos);
        std::memcpy(ptr, FLibHead.data() + FLibPos, take);
        FLibPos += take;
        return ssize_t(take);
    }
    // The answer's header block is held back and goes out with the first piece of the body
    // (or at Flush), so a small answer leaves in one send and one segment. An interim
    // "100 Continue" goes out at once: the client waits for it before sending its body.
    ssize_t write(const char* ptr, size_t size) override {
        std::string block;
        if (!tl_reason.empty()) {
            block = WithReason(ptr, size);
            tl_reason.clear();
        }
        const char* data = block.empty() ? ptr : block.data();
        const size_t len = block.empty() ? size : block.size();
        if (!FHeaderDone && IsFinalHeaderBlock(data, len)) {
            FHeaderDone = true;
            FHeld.assign(data, len);
            return ssize_t(size);
        }
        if (!FHeld.empty()) {
            const std::string held = std::move(FHeld);
            FHeld.clear();
            ReleaseBeforeLastSend(held.size() + len);
            return SendAll(held.data(), held.size(), data, len) ? ssize_t(size) : -1;
        }
        return SendAll(data, len, nullptr, 0) ? ssize_t(size) : -1;
    }
    // Sends a header block still held back (an answer without a body).
    bool Flush() {
        if (FHeld.empty()) return true;
        const std::string held = std::move(FHeld);
        FHeld.clear();
        ReleaseBeforeLastSend(held.size());
        return SendAll(held.data(), held.size(), nullptr, 0);
    }
    // Ends the connection's use: TLS says goodbye; what is left of a request answered before it
    // was read whole is drained a while, so that the client sees the answer.
    void Finish() {
        if (FSsl) {
            ERR_clear_error();
            SSL_shutdown(FSsl);
        }
        if (!FUnread) return;
        ::shutdown(FFd, SHUT_WR);
        const TTime end = TClock::now() + std::chrono::milliseconds(kLingerMs);
        char junk[16384];
        while (WaitFd(FFd, POLLIN, end)) {
            const ssize_t n = ::recv(FFd, junk, sizeof junk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(FFd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(FFd, false, ip, port); }
    socket_t socket() const override { return FFd; }

    // Numeric address and port of either end of a socket.
    static void Address(int AFd, bool APeer, std::string& ip, int& port) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int rc = APeer ? ::getpeername(AFd, reinterpret_cast<sockaddr*>(&addr), &len)
                             : ::getsockname(AFd, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0) return;
        char host[INET6_ADDRSTRLEN];
        if (addr.ss_family == AF_INET) {
            const auto* a4 = reinterpret_cast<const sockaddr_in*>(&addr);
            if (!::inet_ntop(AF_INET, &a4->sin_addr, host, sizeof host)) return;
            port = ntohs(a4->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&addr);
            if (!::inet_ntop(AF_INET6, &a6->sin6_addr, host, sizeof host)) return;
            port = ntohs(a6->sin6_port);
        } else {
            return;
        }
        ip = host;
    }

private:
    ssize_t Receive(char* ptr, size_t size, TTime ADeadline) {
        for (;;) {
            if (FSsl) {
                ERR_clear_error();
                const int n = SSL_read(FSsl, ptr, int(std::min<size_t>(size, INT32_MAX)));
                if (n > 0) return n;
                const int e = SSL_get_error(FSsl, n);
                if (e == SSL_ERROR_ZERO_RETURN) return 0;
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return -1;
                if (!WaitFd(FFd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, ADeadline)) return -1;
                continue;
            }
            const ssize_t n = ::recv(FFd, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (!WaitFd(FFd, POLLIN, ADeadline)) return -1;
        }
    }
    // A small answer leaves in one send that does not wait for the client, so its place is
    // freed just before: a client that reads it and comes straight back with its next request
    // must find the place free, not be closed at once. A larger answer keeps its place until
    // it is sent.
    static void ReleaseBeforeLastSend(size_t ABytes) {
        if (ABytes <= kSmallAnswerBytes) ReleaseConnectionSlot();
    }
    static bool IsFinalHeaderBlock(const char* ptr, size_t size) {
        return size >= 16 && std::memcmp(ptr, "HTTP/1.", 7) == 0 && ptr[9] != '1' &&
               std::memcmp(ptr + size - 4, "\r\n\r\n", 4) == 0;
    }
    // Both pieces in full, within the answer's deadline: one gathered send in plain HTTP, TLS
    // records through OpenSSL.
    bool SendAll(const char* A, size_t ALen, const char* B, size_t BLen) {
        if (FAnswerStart == TTime()) FAnswerStart = TClock::now();
        if (FSsl) {
            std::string joined;
            const char* data = A;
            size_t len = ALen;
            if (B && BLen > 0) {
                joined.reserve(ALen + BLen);
                joined.append(A, ALen);
                joined.append(B, BLen);
                data = joined.data();
                len = joined.size();
            }
            for (size_t off = 0; off < len;) {
                ERR_clear_error();
                const int n = SSL_write(FSsl, data + off, int(std::min<size_t>(len - off, INT32_MAX)));
                if (n > 0) {
                    off += size_t(n);
                    FSent += quint64(n);
                    continue;
                }
                const int e = SSL_get_error(FSsl, n);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
                if (!WaitFd(FFd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, RateDeadline(FAnswerStart, FSent)))
                    return false;
            }
            return true;
        }
        iovec iov[2] = {{const_cast<char*>(A), ALen}, {const_cast<char*>(B), B ? BLen : 0}};
        int first = 0;
        while (first < 2 && iov[first].iov_len == 0) ++first;
        while (first < 2) {
            msghdr msg{};
            msg.msg_iov = iov + first;
            msg.msg_iovlen = size_t(2 - first);
            const ssize_t n = ::sendmsg(FFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitFd(FFd, POLLOUT, RateDeadline(FAnswerStart, FSent))) return false;
                continue;
            }
            if (n <= 0) return false;
            FSent += quint64(n);
            size_t left = size_t(n);
            while (first < 2 && left >= iov[first].iov_len) left -= iov[first++].iov_len;
            if (first < 2) {
                iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
            }
            while (first < 2 && iov[first].iov_len == 0) ++first;
        }
        return true;
    }
    int FFd;
    SSL* FSsl;
    TTime FAccepted;
    char FIn[16384];
    THeadReader FHeadReader;
    std::string FPending;     // bytes after the head, the body's start
    std::string FLibHead;     // the head the library reads
    size_t FLibPos = 0;
    TChunkedDecoder FChunks;
    TTime FBodyStart{};
    quint64 FRawBody = 0;     // the body's bytes as received
    quint64 FBodyBytes = 0;   // its data (without the chunks' framing)
    bool FBodyDone = false;
    bool FContinued = false;
    bool FUnread = false;     // part of the request was not read
    TTime FAnswerStart{};
    quint64 FSent = 0;
    std::string FHeld;        // the answer's header block, not sent yet
    bool FHeaderDone = false; // the answer's header block has been written
};

// The connection served on this thread.
thread_local TConnectionStream* tl_stream = nullptr;

// The TLS handshake of a new connection, by the head's deadline.
bool AcceptTls(SSL* ASsl, int AFd, TTime ADeadline) {
    SSL_set_fd(ASsl, AFd);
    SSL_set_mode(ASsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    for (;;) {
        ERR_clear_error();
        const int r = SSL_accept(ASsl);
        if (r == 1) return true;
        const int e = SSL_get_error(ASsl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
        if (!WaitFd(AFd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, ADeadline)) return false;
    }
}

// Marks of a request made by a web browser: a page the station's browser shows must not pass
// for a program of this computer.
bool BrowserMarks(const TRequestHead& H) {
    if (H.HasHeader("Origin")) return true;
    if (H.HasHeader("Sec-Fetch-Site") && QByteArray::fromStdString(H.Header("Sec-Fetch-Site")).toLower() != "none")
        return true;
    if (!H.HasHeader("Host")) return false;
    QByteArray host = QByteArray::fromStdString(H.Header("Host")).toLower();
    const qsizetype colon = host.lastIndexOf(':');
    if (colon >= 0 && colon > host.lastIndexOf(']')) host.truncate(colon);
    return host != "127.0.0.1" && host != "localhost" && host != "[::1]";
}

// At most kMaxConnections connections are served, each on a connection thread of its own; one
// address other than loopback holds at most kMaxPlacesPerAddress of the places, and all other
// addresses together leave kLoopbackPlaces to this computer's programs. The library's accepting
// thread hands every new connection to enqueue, which admits it on that thread (the server's
// process_and_close_socket, see TRemoteHttpServer). When the places are taken, the newcomer
// takes the place of the connection that has waited longest without a complete request (it is
// closed), of the address that holds the most places: slow senders from a few addresses
// cannot keep a client that sends its request at once out. A newcomer from another computer gives way only to another computer's connection;
// one beyond its address's share, or with no place to take, is closed at once and takes no
// place even for a moment.
class TConnectionPool : public httplib::TaskQueue {
public:
    explicit TConnectionPool(std::function<void(int, TTime)> AServe) : FServe(std::move(AServe)) {
        for (int i = 0; i < kMaxConnections; ++i) FThreads.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> fn) override {
        tl_admitting = true;
        fn();
        tl_admitting = false;
    }
    void shutdown() override {
        {
            std::lock_guard<std::mutex> g(FLock);
            FShutdown = true;
        }
        FWake.notify_all();
        for (std::thread& t : FThreads)
            if (t.joinable()) t.join();
        // Connections admitted but not started are closed.
        for (const TPlaceRef p : FJobs) {
            ::shutdown(p->Sock, SHUT_RDWR);
            ::close(p->Sock);
        }
        FJobs.clear();
    }

    // A new connection from AAddr, on the accepting thread: queued to be served, or closed at
    // once (false).
    bool Admit(int ASock, const std::string& AAddr) {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FShutdown) return false;
            const bool loopback = IsLoopback(AAddr);
            if (!loopback) {
                const auto it = FPerAddress.find(AAddr);
                if (it != FPerAddress.end() && it->second >= kMaxPlacesPerAddress) return false;
            }
            while (!Fits(loopback)) {
                const TPlaceRef victim = Victim(loopback);
                if (victim == FPlaces.end()) return false;
                Evict(victim);
            }
            FPlaces.push_back({ASock, loopback ? std::string() : AAddr, TClock::now()});
            Count(FPlaces.back(), +1);
            FJobs.push_back(std::prev(FPlaces.end()));
        }
        FWake.notify_one();
        return true;
    }
    // A connection's place is freed once its answer is complete (ReleaseConnectionSlot),
    // else when its job ends.
    void Release() {
        if (!tl_held) return;
        tl_held = false;
        std::lock_guard<std::mutex> g(FLock);
        if (!tl_place->Evicted) Count(*tl_place, -1);
        FPlaces.erase(tl_place);
    }
    // This thread's connection has its whole request: it no longer gives way to a newcomer.
    void RequestComplete() {
        if (!tl_held) return;
        std::lock_guard<std::mutex> g(FLock);
        tl_place->Complete = true;
    }
    static thread_local TConnectionPool* tl_pool;
    static thread_local bool tl_admitting;

private:
    struct TPlace {
        int Sock;
        std::string Address; // "" for loopback
        TTime Accepted;
        bool Started = false;  // a connection thread serves it
        bool Complete = false; // its request is read whole
        bool Evicted = false;  // closed for a newcomer; no longer counted
    };
    using TPlaceRef = std::list<TPlace>::iterator;

    // Under FLock: whether a newcomer finds a free place.
    bool Fits(bool ALoopback) const {
        return FBusy < kMaxConnections && (ALoopback || FRemote < kMaxConnections - kLoopbackPlaces);
    }
    // Under FLock: the connection that has waited longest without a complete request among
    // those a newcomer may displace: another computer's first, and of those one from the
    // address that holds the most places (so that a few addresses that reconnect at once
    // churn through their own places, not through a lone client's whose request is on its
    // way); this computer's only for a newcomer of this computer, when no other computer's is
    // left. FPlaces.end() when there is none.
    TPlaceRef Victim(bool ALoopback) {
        TPlaceRef best = FPlaces.end();
        int bestHeld = 0;
        for (TPlaceRef p = FPlaces.begin(); p != FPlaces.end(); ++p) {
            if (p->Complete || p->Evicted || (!ALoopback && p->Address.empty())) continue;
            const auto it = p->Address.empty() ? FPerAddress.end() : FPerAddress.find(p->Address);
            const int held = it == FPerAddress.end() ? 0 : it->second;
            if (best == FPlaces.end()) {
                best = p;
                bestHeld = held;
                continue;
            }
            const bool remote = !p->Address.empty(), bestRemote = !best->Address.empty();
            const bool better = remote != bestRemote ? remote
                                : held != bestHeld   ? held > bestHeld
                                                     : p->Accepted < best->Accepted;
            if (better) {
                best = p;
                bestHeld = held;
            }
        }
        return best;
    }
    // Under FLock: the place is free at once; a waiting connection is closed here, one being
    // served has its socket shut down (its thread ends it and closes it).
    void Evict(TPlaceRef APlace) {
        APlace->Evicted = true;
        Count(*APlace, -1);
        if (APlace->Started) {
            ::shutdown(APlace->Sock, SHUT_RDWR);
            return;
        }
        FJobs.erase(std::find(FJobs.begin(), FJobs.end(), APlace));
        ::shutdown(APlace->Sock, SHUT_RDWR);
        ::close(APlace->Sock);
        FPlaces.erase(APlace);
    }
    // Under FLock: counts a place in or out.
    void Count(const TPlace& APlace, int ADelta) {
        FBusy += ADelta;
        if (APlace.Address.empty()) return;
        FRemote += ADelta;
        const auto it = FPerAddress.find(APlace.Address);
        if (ADelta > 0) ++FPerAddress[APlace.Address];
        else if (it != FPerAddress.end() && --it->second <= 0) FPerAddress.erase(it);
    }

    // The place of the connection this thread serves, while tl_held.
    static thread_local TPlaceRef tl_place;
    static thread_local bool tl_held;
    void Work() {
        tl_pool = this;
        for (;;) {
            int sock = -1;
            TTime accepted;
            {
                std::unique_lock<std::mutex> lk(FLock);
                FWake.wait(lk, [this] { return FShutdown || !FJobs.empty(); });
                if (FShutdown || FJobs.empty()) return;
                tl_place = FJobs.front();
                FJobs.pop_front();
                tl_place->Started = true;
                tl_held = true;
                sock = tl_place->Sock;
                accepted = tl_place->Accepted;
            }
            FServe(sock, accepted);
            Release();
        }
    }
    std::function<void(int, TTime)> FServe;
    std::mutex FLock;
    std::condition_variable FWake;
    std::list<TPlace> FPlaces; // admitted connections, waiting or served
    std::deque<TPlaceRef> FJobs; // admitted, waiting for a connection thread
    std::vector<std::thread> FThreads;
    std::map<std::string, int> FPerAddress;
    int FBusy = 0;      // places taken
    int FRemote = 0;    // of them by other computers
    bool FShutdown = false;
};
thread_local TConnectionPool* TConnectionPool::tl_pool = nullptr;
thread_local bool TConnectionPool::tl_admitting = false;
thread_local TConnectionPool::TPlaceRef TConnectionPool::tl_place{};
thread_local bool TConnectionPool::tl_held = false;

void ReleaseConnectionSlot() {
    if (TConnectionPool::tl_pool) TConnectionPool::tl_pool->Release();
}

void RequestComplete() {
    if (TConnectionPool::tl_pool) TConnectionPool::tl_pool->RequestComplete();
}

// The server: every connection is served once (no keep-alive) on a connection thread, in TLS
// when a context is set.
class TRemoteHttpServer : public httplib::Server {
public:
    SSL_CTX* Ctx = nullptr;          // owned by the server state
    TConnectionPool* Pool = nullptr; // owned by the library

    // One connection, on its connection thread: the TLS handshake and the head by their
    // deadline from the accept, the request, the answer.
    void Serve(int ASock, TTime AAccepted) {
        // Not inherited by programs the player starts (they would hold the connection open).
        // Close-on-exec is the only descriptor flag, so it is set without reading the others.
        ::fcntl(ASock, F_SETFD, FD_CLOEXEC);
        ::fcntl(ASock, F_SETFL, ::fcntl(ASock, F_GETFL) | O_NONBLOCK);
        {
            const TRegistered registered(ASock);
            TRequestInfo info;
            int port = 0;
            TConnectionStream::Address(ASock, true, info.Address, port);
            info.Loopback = IsLoopback(info.Address);
            info.Tls = Ctx != nullptr;
            if (registered.Ok()) {
                SetCurrentRequest(info);
                SSL* ssl = Ctx ? SSL_new(Ctx) : nullptr;
                if (!Ctx || (ssl && AcceptTls(ssl, ASock, AAccepted + std::chrono::milliseconds(kHeadDeadlineMs)))) {
                    TConnectionStream strm(ASock, ssl, AAccepted);
                    tl_stream = &strm;
                    if (strm.ReadHead()) {
                        info.FromBrowser = BrowserMarks(strm.Head());
                        info.ContentLength = strm.Head().Chunked ? -1 : strm.Head().ContentLength;
                        SetCurrentRequest(info);
                        bool closed = false;
                        process_request(strm, true, closed, nullptr);
                        strm.Flush();
                    }
                    tl_stream = nullptr;
                    // The answer is complete: before the client can see the connection end (and
                    // come back with its next request), its place counts as free again.
                    ReleaseConnectionSlot();
                    strm.Finish();
                }
                if (ssl) SSL_free(ssl);
                ERR_clear_error();
            }
        }
        ReleaseConnectionSlot();
        ::shutdown(ASock, SHUT_RDWR);
        ::close(ASock);
    }

private:
    // Called by the library's task queue on the accepting thread: admits the connection.
    bool process_and_close_socket(socket_t sock) override {
        if (TConnectionPool::tl_admitting && Pool) {
            std::string addr;
            int port = 0;
            TConnectionStream::Address(sock, true, addr, port);
            if (Pool->Admit(sock, addr)) return true;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
};

struct TServerState {
    std::unique_ptr<TRemoteHttpServer> Server;
    SSL_CTX* Ctx = nullptr;
    std::thread Listener;
    std::atomic<bool> ListenDone{false};
    int Port = 0;
    int ListenFd = -1; // the listening socket, owned by the server
    bool LocalOnly = false;
    QString CertStamp;
    ~TServerState() {
        if (Ctx) SSL_CTX_free(Ctx);
    }
};
std::unique_ptr<TServerState> g_server;

QString CertFile(const char* AName) { return com_settings::DataFolder() + QLatin1String(AName); }

// What the certificate files look like now: a change recreates the server.
QString CertStamp() {
    QString s;
    for (const char* name : {"cert.pem", "cert.key", "root.pem"}) {
        const QFileInfo fi(CertFile(name));
        s += fi.exists() ? QStringLiteral("%1:%2:%3;").arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch()).arg(name)
                         : QStringLiteral("-;");
    }
    return s;
}

// The TLS context from cert.pem, cert.key and root.pem; raises with the reason.
SSL_CTX* CreateTlsContext() {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) throw std::runtime_error(("Unable to create the TLS context: " + OpenSslError()).toStdString());
    const auto fail = [ctx](const QString& AWhat) {
        const QString why = OpenSslError();
        SSL_CTX_free(ctx);
        throw std::runtime_error((AWhat + QStringLiteral(": ") + why).toStdString());
    };
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    const QByteArray cert = QFile::encodeName(CertFile("cert.pem"));
    const QByteArray key = QFile::encodeName(CertFile("cert.key"));
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1) fail(QStringLiteral("Unable to read cert.pem"));
    if (SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1)
        fail(QStringLiteral("Unable to read cert.key"));
    if (SSL_CTX_check_private_key(ctx) != 1) fail(QStringLiteral("cert.key does not match cert.pem"));
    const QString root = CertFile("root.pem");
    if (QFileInfo::exists(root)) {
        // Chain certificates sent to clients; no client is asked for a certificate.
        BIO* bio = BIO_new_file(QFile::encodeName(root).constData(), "r");
        if (!bio) fail(QStringLiteral("Unable to read root.pem"));
        int added = 0;
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            const bool ok = SSL_CTX_add1_chain_cert(ctx, x) == 1;
            X509_free(x);
            if (!ok) {
                BIO_free(bio);
                fail(QStringLiteral("Unable to use root.pem"));
            }
            ++added;
        }
        BIO_free(bio);
        if (added == 0) fail(QStringLiteral("Unable to read root.pem"));
        ERR_clear_error(); // the end of the file reads as an error
    }
    return ctx;
}

bool ConstantTimeEquals(const QByteArray& A, const QByteArray& B) {
    // Length differences are not hidden; the contents are compared in full.
    unsigned char diff = A.size() == B.size() ? 0 : 1;
    const qsizetype n = std::max(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char a = i < A.size() ? uchar(A[i]) : 0;
        const unsigned char b = i < B.size() ? uchar(B[i]) : 0;
        diff |= a ^ b;
    }
    return diff == 0;
}

// Answers up to this size are copied into the response and leave with their header block.
constexpr qsizetype kWholeBodyBytes = 1 << 20;

void Send(const TAnswer& A, httplib::Response& res) {
    res.status = A.Status;
    if (!A.Post) res.set_header("Access-Control-Allow-Origin", "*");
    tl_reason.clear();
    if (!A.Reason.isEmpty()) {
        // One line of printable text.
        for (const char c : A.Reason) tl_reason += (uchar(c) < 0x20 || c == 0x7F) ? ' ' : c;
    }
    if (A.Kind == TAnswer::akEmpty && A.Body.isEmpty()) return;
    QByteArray type = A.ContentType;
    if (type.isEmpty()) type = A.Post ? "text/plain" : "text/plain; charset=UTF-8";
    if (A.Body.size() <= kWholeBodyBytes) {
        res.set_content(A.Body.constData(), size_t(A.Body.size()), type.constData());
        return;
    }
    // A large answer (a library listing of tens of megabytes) goes out in pieces straight from
    // the answer, which the provider shares: no second copy of it in the response.
    const QByteArray body = A.Body;
    res.set_content_provider(size_t(body.size()), type.toStdString(),
                             [body](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                 return ASink.write(body.constData() + AOffset,
                                                    std::min(ALength, size_t(kWholeBodyBytes)));
                             });
}

void InstallHandlers(TRemoteHttpServer& S) {
    S.set_keep_alive_max_count(1);
    S.set_read_timeout(kSocketTimeoutSec, 0);
    S.set_write_timeout(kSocketTimeoutSec, 0);
    const TPlayerIni* ini = com_settings::PlayerIni();
    g_maxPostBytes = ini ? std::max<qint64>(0, qint64(ini->RemoteMaxPostSizeKB) * 1024) : qint64(50) * 1024 * 1024;
    S.new_task_queue = [&S] {
        S.Pool = new TConnectionPool([&S](int ASock, TTime AAccepted) { S.Serve(ASock, AAccepted); });
        return S.Pool;
    };
    S.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // POST bodies are read by the POST route below.
        if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
        // The dispatcher takes the full target; the library saw a stand-in.
        const QByteArray raw = tl_stream ? QByteArray::fromStdString(tl_stream->Head().RawQuery()) : QByteArray();
        Send(DispatchGet(raw, IsLoopback(req.remote_addr)), res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // The body is handed over in pieces as it arrives (an upload goes to disk, not to memory),
    // counted against its cap.
    S.Post(".*", [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
        TAnswer a;
        TConnectionStream::TBodyResult result = TConnectionStream::brComplete;
        try {
            TRequestInfo info = CurrentRequest();
            info.Loopback = IsLoopback(req.remote_addr);
            SetCurrentRequest(info);
            if (!tl_stream) throw std::runtime_error("No connection.");
            TConnectionStream& strm = *tl_stream;
            const QByteArray raw = QByteArray::fromStdString(strm.Head().RawQuery());
            const QByteArray type = QByteArray::fromStdString(strm.Head().Header("Content-Type"));
            const qint64 cap = PostBodyCap(type);
            // A multipart body is not read (the framed-message path then finds no body).
            const bool multipart = req.is_multipart_form_data();
            const auto body = [&strm, &result, multipart, cap](const std::function<bool(const char*, size_t)>& ASink) {
                if (multipart) return true;
                result = strm.ReadBody(cap, ASink);
                return result == TConnectionStream::brComplete;
            };
            if (!multipart && strm.Head().ContentLength > cap) result = TConnectionStream::brTooLarge;
            else if (Hooks().ProcessPost) a = Hooks().ProcessPost(raw, type, body);
            else a.Status = 400;
        } catch (const std::exception& e) {
            a = TAnswer::Error500(QString::fromUtf8(e.what()));
        }
        // A body past its cap, or one whose chunks are malformed, is refused whatever the
        // upload made of the part it read.
        if (result == TConnectionStream::brTooLarge || result == TConnectionStream::brBad) {
            a = TAnswer();
            a.Status = result == TConnectionStream::brTooLarge ? 413 : 400;
        }
        a.Post = true;
        Send(a, res);
    });
}

// ---- Wrong passwords ---------------------------------------------------------------------

// The wrong passwords of the addresses that sent some lately.
class TPasswordGuard {
public:
    bool Blocked(const std::string& AKey) {
        std::lock_guard<std::mutex> g(FLock);
        const auto it = FEntries.find(AKey);
        return it != FEntries.end() && TClock::now() < it->second.BlockedUntil;
    }
    // Compares under the lock, so that of requests arriving together only the allowed number
    // is compared before the back-off starts.
    TPassCheck Check(const std::string& AKey, const std::function<bool()>& ACompare) {
        std::lock_guard<std::mutex> g(FLock);
        const TTime now = TClock::now();
        auto it = FEntries.find(AKey);
        if (it != FEntries.end() && now < it->second.BlockedUntil) return TPassCheck::Blocked;
        if (ACompare()) {
            if (it != FEntries.end()) FEntries.erase(it);
            return TPassCheck::Right;
        }
        if (it == FEntries.end()) {
            MakeRoom(now);
            it = FEntries.emplace(AKey, TEntry()).first;
        } else if (now - it->second.LastFailure > std::chrono::milliseconds(kWrongPasswordWindowMs)) {
            it->second = TEntry();
        }
        TEntry& e = it->second;
        e.LastFailure = now;
        if (++e.Failures >= kFreeWrongPasswords) {
            e.BackoffMs = e.BackoffMs == 0 ? 1000 : std::min(e.BackoffMs * 2, kMaxBackoffMs);
            e.BlockedUntil = now + std::chrono::milliseconds(e.BackoffMs);
        }
        return TPassCheck::Wrong;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(FLock);
        FEntries.clear();
    }

private:
    struct TEntry {
        int Failures = 0;
        qint64 BackoffMs = 0;
        TTime LastFailure{};
        TTime BlockedUntil{};
    };
    // Before a new address is added to a full table: the entries done with are dropped, else
    // the one whose last wrong password is the oldest.
    void MakeRoom(TTime ANow) {
        if (FEntries.size() < size_t(kMaxGuardAddresses)) return;
        for (auto it = FEntries.begin(); it != FEntries.end();) {
            if (ANow >= it->second.BlockedUntil &&
                ANow - it->second.LastFailure > std::chrono::milliseconds(kWrongPasswordWindowMs))
                it = FEntries.erase(it);
            else
                ++it;
        }
        if (FEntries.size() < size_t(kMaxGuardAddresses)) return;
        auto oldest = FEntries.begin();
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
            if (it->second.LastFailure < oldest->second.LastFailure) oldest = it;
        FEntries.erase(oldest);
    }
    std::mutex FLock;
    std::unordered_map<std::string, TEntry> FEntries;
};

TPasswordGuard& Guard() {
    static TPasswordGuard g;
    return g;
}

// The guard's key of the request served on this thread: its address, and requests a browser
// made apart (a web page guessing on this computer slows itself, not the station's programs);
// empty for an in-process call.
std::string GuardKey() {
    const TRequestInfo info = CurrentRequest();
    if (info.Address.empty()) return std::string();
    return info.FromBrowser ? info.Address + "#browser" : info.Address;
}

} // namespace

// ---- Answers --------------------------------------------------------------------------

TAnswer TAnswer::Text(const QString& S) {
    TAnswer a;
    a.Kind = akText;
    a.Body = S.toUtf8();
    a.ContentType = "text/plain; charset=UTF-8";
    return a;
}

TAnswer TAnswer::Xml(const QStringList& Lines) {
    TAnswer a;
    a.Kind = akXml;
    a.ContentType = "text/xml; charset=UTF-8";
    a.Body = QByteArray("\xEF\xBB\xBF");
    qsizetype size = 3;
    for (const QString& l : Lines) size += l.size() + 2;
    a.Body.reserve(size);
    for (const QString& l : Lines) {
        a.Body += l.toUtf8();
        a.Body += "\r\n";
    }
    return a;
}

TAnswer TAnswer::Error500(const QString& Message) {
    TAnswer a = Text(Message);
    a.Status = 500;
    return a;
}

QString XmlPrologue() { return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"); }

THooks& Hooks() {
    static THooks h;
    return h;
}

// ---- Main-thread steps ----------------------------------------------------------------

void RunStep(const std::function<void()>& AStep) {
    static const char* kStopping = "The remote-control server is stopping.";
    if (g_stopping.load()) throw std::runtime_error(kStopping);
    ++g_pending;
    struct Done {
        ~Done() { --g_pending; }
    } done;
    // Served by the event loop, and by the server's stop (its steps fail at once then).
    const platform::CallerKeyScope key(&g_pending);
    platform::runInMainThread([&AStep] {
        if (g_stopping.load()) throw std::runtime_error(kStopping);
        AStep();
    });
}

int PendingSteps() { return g_pending.load(); }

bool PasswordMatches(const QString& AGiven, bool ALoopbackPeer) {
    QString password;
    {
        std::lock_guard<std::mutex> g(PasswordLock());
        password = g_password;
    }
    return ConstantTimeEquals(AGiven.toUtf8(), password.toUtf8()) && (!password.isEmpty() || ALoopbackPeer);
}

TPassCheck CheckPassword(const QString& AGiven) {
    const TRequestInfo info = CurrentRequest();
    const bool local = info.Loopback && !info.FromBrowser;
    const std::string key = GuardKey();
    if (key.empty()) return PasswordMatches(AGiven, local) ? TPassCheck::Right : TPassCheck::Wrong;
    return Guard().Check(key, [&] { return PasswordMatches(AGiven, local); });
}

void WrongPasswordDelay() { std::this_thread::sleep_for(std::chrono::milliseconds(g_wrongPasswordDelayMs.load())); }

void SetWrongPasswordDelayMs(int AMs) { g_wrongPasswordDelayMs = AMs; }

bool RemotePasswordSet() {
    std::lock_guard<std::mutex> g(PasswordLock());
    return !g_password.isEmpty();
}

bool PasswordBlocked() {
    const std::string key = GuardKey();
    return !key.empty() && Guard().Blocked(key);
}

void ResetPasswordGuard() { Guard().Clear(); }

bool IsFormContentType(const QByteArray& AContentType) { return AContentType == "application/x-www-form-urlencoded"; }

qint64 PostBodyCap(const QByteArray& AContentType) {
    const qint64 cap = g_maxPostBytes.load();
    return IsFormContentType(AContentType) ? std::min(cap, kMaxFormBytes) : cap;
}

void IntWriteReport(const QString& Text) {
    RunStep([&Text] { cv_report::AddReport(Text, rtSystem); });
}

qint32 IntExecCmd(const QString& Cmd) {
    const qint32 n = cv_utils::ParseCommand(Cmd);
    if (n == 0) return 0;
    if (!CommandAllowed(Cmd)) {
        // A playlist the remote rule refuses is not loaded, with the executor's report of a
        // list that cannot be loaded.
        if (n == 8) {
            QString text = Cmd;
            cv_utils::StripQuotes(text);
            RunStep([&text] { cv_utils::ReportPlaybackError(QStringLiteral("Unable to load playlist ") + text.mid(5)); });
        }
        return 0;
    }
    qint32 code = 0;
    RunStep([&] {
        TdmPlayer* dm = dm_player::Module();
        if (!dm) throw std::runtime_error("The player is not ready.");
        const TScheduleCmdRes res = dm->ExecCmd(Cmd, -1, TCmdOrigin::Remote);
        // A line the executor refuses for a remote caller counts as no command, and so does a
        // load that loaded nothing (the executor's or the window's hook's error) and a line
        // not carried out for its arguments (a number that is not one), whose reason goes to
        // the event log as a scheduled line's does.
        const bool refused = res.ErrMsg == QLatin1String("Command not allowed for remote control.");
        const bool notLoaded = res.Code == 8 && (res.Failed || !res.ErrMsg.isEmpty());
        if (res.Failed && res.Code != 8 && !res.ErrMsg.isEmpty()) cv_utils::ReportPlaybackError(res.ErrMsg);
        code = refused || notLoaded || res.Failed ? 0 : res.Code;
    });
    return code;
}

// ---- Dispatch -------------------------------------------------------------------------

namespace {

TAnswer RunAction(const QString& Action, const TParams& P) {
    const auto text = [](const QString& S) { return TAnswer::Text(S); };
    if (Action == QLatin1String("playbackinfo")) return GetPlaybackInfo();
    if (Action == QLatin1String("status")) return GetStatus();
    if (Action == QLatin1String("trackinfo")) return GetTrackInfo(IntParam(P, QStringLiteral("pos"), -1));
    if (Action == QLatin1String("getplaylist"))
        return GetPlaylist(qint64(IntParam(P, QStringLiteral("from"), 0)) - 1, qint64(IntParam(P, QStringLiteral("to"), 0)) - 1);
    if (Action == QLatin1String("getplaylist2")) return GetPlaylistFast(IntParam(P, QStringLiteral("cnt"), 0));
    if (Action == QLatin1String("getlastplayed"))
        return GetLastPlayedXML(Param(P, QStringLiteral("filter")) == QLatin1String("1"));
    if (Action == QLatin1String("about")) return text(AboutText());
    if (Action == QLatin1String("inserttrack"))
        return text(InsertTrack(Param(P, QStringLiteral("filename")), Param(P, QStringLiteral("streamingtitle")),
                                IntParam(P, QStringLiteral("pos"), -2))
                        ? QStringLiteral("OK")
                        : QStringLiteral("ENNN: Path not allowed"));
    if (Action == QLatin1String("delete")) {
        DeleteTrack(Param(P, QStringLiteral("pos")));
        return text(QStringLiteral("OK"));
    }
    if (Action == QLatin1String("move")) {
        MoveTrack(IntParam(P, QStringLiteral("pos1"), -1), IntParam(P, QStringLiteral("pos2"), -1));
        return text(QStringLiteral("OK"));
    }
    if (Action == QLatin1String("setnexttrack")) {
        const QString r = SetNextTrack(IntParam(P, QStringLiteral("pos"), -1), IntParam(P, QStringLiteral("queue"), 1));
        return r.isEmpty() ? TAnswer::Empty() : text(r);
    }
    if (Action == QLatin1String("playlistload"))
        return text(DoLoadPlaylist(Param(P, QStringLiteral("fn")), IntParam(P, QStringLiteral("type"), 0))
                        ? QStringLiteral("OK")
                        : QStringLiteral("Failed loading playlist"));
    if (Action == QLatin1String("toggleshuffle")) {
        ToggleShuffle();
        return TAnswer::Empty();
    }
    if (Action == QLatin1String("togglequeuemode")) {
        ToggleQueueMode();
        return TAnswer::Empty();
    }
    if (Action == QLatin1String("mic")) {
        const QString on = Param(P, QStringLiteral("on"));
        if (!on.isEmpty()) {
            // A microphone that cannot be switched on is no success.
            const bool want = on != QLatin1String("0");
            if (SetMicOn(want) != want && want) return text(QStringLiteral("E006: Microphone not available"));
            return text(QStringLiteral("OK"));
        }
        return text(GetMICStatus());
    }
    TAnswer extra;
    if (Hooks().ExtraAction && Hooks().ExtraAction(Action, P, extra)) return extra;
    return text(QStringLiteral("E005: Unknown action"));
}

} // namespace

TAnswer DispatchGet(const QByteArray& RawQuery, bool ALoopbackPeer) {
    TRequestInfo info = CurrentRequest();
    info.Loopback = ALoopbackPeer;
    SetCurrentRequest(info);
    try {
        // An address waiting out its back-off is answered at once, its query not even decoded.
        if (PasswordBlocked()) return TAnswer::Text(QStringLiteral("E001: Wrong password"));
        const TParams p = DecodeQuery(RawQuery);
        switch (CheckPassword(Param(p, QStringLiteral("pass")))) {
        case TPassCheck::Right:
            break;
        case TPassCheck::Wrong:
            WrongPasswordDelay();
            [[fallthrough]];
        case TPassCheck::Blocked:
            return TAnswer::Text(QStringLiteral("E001: Wrong password"));
        }
        const QString cmd = Param(p, QStringLiteral("cmd"));
        if (!cmd.isEmpty()) {
            const qint32 r = IntExecCmd(cmd);
            if (r != 0) IntWriteReport(QStringLiteral("Command (API): ") + cmd);
            return TAnswer::Text(r != 0 ? QStringLiteral("OK") : QStringLiteral("E002: Invalid command"));
        }
        QString action = Param(p, QStringLiteral("action"));
        MapReservedAction(action);
        if (action.isEmpty()) return TAnswer::Text(QStringLiteral("E003: Nothing to do"));
        return RunAction(action, p);
    } catch (const EBadNumberParam& e) {
        return TAnswer::Text(e.Answer());
    } catch (const std::exception& e) {
        return TAnswer::Error500(QString::fromUtf8(e.what()));
    }
}

// ---- Server life ----------------------------------------------------------------------

QString SetRemoteControlActive(bool Active) {
    if (Active) return StartRemoteControl();
    StopRemoteControl();
    return QString();
}

QString StartRemoteControl() {
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (!ini) return QString();
    {
        std::lock_guard<std::mutex> g(PasswordLock());
        g_password = ini->RemotePassword;
    }
    const int port = ini->RemotePort;
    const bool localOnly = ini->RemoteLocalhostOnly;
    const QString stamp = CertStamp();
    if (g_server && !g_server->ListenDone.load() && g_server->Port == port && g_server->LocalOnly == localOnly &&
        g_server->CertStamp == stamp)
        return QString();
    StopRemoteControl();
    try {
        std::signal(SIGPIPE, SIG_IGN);
        auto st = std::make_unique<TServerState>();
        st->Port = port;
        st->LocalOnly = localOnly;
        st->CertStamp = stamp;
        if (QFileInfo::exists(CertFile("cert.pem"))) st->Ctx = CreateTlsContext();
        st->Server = std::make_unique<TRemoteHttpServer>();
        st->Server->Ctx = st->Ctx;
        InstallHandlers(*st->Server);
        // SO_REUSEADDR, not the library's SO_REUSEPORT: the port can be bound again at once
        // after the player ends (its closed connections wait in TIME_WAIT), while a second
        // process cannot share the port and take part of the requests. The listening socket
        // stays with this process: a program the player starts (an encoder, a "run" command)
        // would otherwise keep the port bound after the player ends.
        st->Server->set_socket_options([raw = st.get()](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ::fcntl(sock, F_SETFD, ::fcntl(sock, F_GETFD) | FD_CLOEXEC);
            raw->ListenFd = sock;
        });
        const std::string host = localOnly ? "127.0.0.1" : "0.0.0.0";
        errno = 0;
        if (port <= 0 || port > 65535 || !st->Server->bind_to_port(host, port)) {
            const int err = errno;
            throw std::runtime_error(QStringLiteral("Could not bind socket to %1:%2 (%3)")
                                         .arg(QString::fromStdString(host))
                                         .arg(port)
                                         .arg(err ? QString::fromLocal8Bit(std::strerror(err))
                                                  : QStringLiteral("invalid port"))
                                         .toStdString());
        }
        // The library listens with a queue of 5 pending connections: a burst of new
        // connections (every request comes on its own) overflows it, and the dropped ones
        // wait a second or more for the client's retry. Listening again sets a longer queue;
        // the connection limit is kept by the accepting thread.
        if (st->ListenFd >= 0) ::listen(st->ListenFd, kListenBacklog);
        g_stopping = false;
        {
            std::lock_guard<std::mutex> g(g_connLock);
            g_closingAll = false;
        }
        TServerState* raw = st.get();
        st->Listener = std::thread([raw] {
            raw->Server->listen_after_bind();
            raw->ListenDone = true;
            platform::wakeMainThreadWaiters();
        });
        // The server's stop() only reaches a loop that has started.
        while (!raw->Server->is_running() && !raw->ListenDone.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_server = std::move(st);
        if (ini->RemotePassword.isEmpty())
            cv_report::AddReport(QStringLiteral("Remote Control: no password is set; only requests from this "
                                                "computer (127.0.0.1) are accepted"),
                                 rtSystem);
    } catch (const std::exception& e) {
        const QString error = QStringLiteral("Remote Control error: ") + QString::fromUtf8(e.what());
        cv_report::AddReport(error, rtError);
        return error;
    }
    return QString();
}

void StopRemoteControl() {
    std::unique_ptr<TServerState> st = std::move(g_server);
    if (!st) return;
    // Steps still waiting for the main thread fail at once, every connection's reads and
    // writes end: the connection threads end within moments, whatever their clients do.
    g_stopping = true;
    ShutDownConnections();
    st->Server->stop();
    platform::waitServingMainThread([&st] { return st->ListenDone.load(); }, -1, {&g_pending});
    if (st->Listener.joinable()) st->Listener.join();
    st.reset();
    g_stopping = false;
}

bool IsRunning() { return g_server && !g_server->ListenDone.load(); }

int ListeningPort() { return IsRunning() ? g_server->Port : 0; }

} // namespace cv_remote
