/*
 * Carries encoded audio to Icecast and Shoutcast servers and also serves it directly to listeners
 * over HTTP. For a remote server, parseCastServer fills a CastTarget, sourceConnect logs in and
 * hands back a connected descriptor, and titles go over separate short HTTP requests. The built-in
 * Server keeps the newest audio in a ring: push writes it, one thread accepts connections and
 * reads requests, and each complete request gets its own sending thread. Ring, page index, title
 * and client list share m_lock. Stream positions are absolute byte counts, reduced to a ring index
 * only when copying.
 */
#include "castnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "asciicase.h"

namespace platform::sound::cast {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take a negative time-out as "wait for ever"; a passed
// deadline gives 0, which makes poll return at once.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// With `idle` the time-out counts from the last byte that went out, not from the start.
bool sendAll(int fd, const char* data, size_t size, const std::atomic<bool>* stop, int timeoutMs, bool idle = false) {
    // A negative timeoutMs means no time-out. The deadline is looked at only after a 250 ms wait
    // without room to write, so a peer that keeps taking data is not cut off even when it has
    // passed.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t off = 0;
    while (off < size) {
        if (stop && *stop) return false;
        pollfd p{fd, POLLOUT, 0};
        // Waiting in slices of 250 ms lets a raised `stop` be noticed within about that time, even
        // while the peer takes nothing.
        const int r = poll(&p, 1, 250);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) {
            if (timeoutMs >= 0 && msLeft(deadline) == 0) return false;
            continue;
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which by default ends the process. MSG_DONTWAIT is needed because sockets from
        // acceptLoop are blocking ones: a send stuck in the kernel would see neither `stop` nor
        // the deadline.
        const ssize_t w = ::send(fd, data + off, size - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (w <= 0) return false;
        off += size_t(w);
        // Partial writes count as progress, so with `idle` a slow peer can take as long as it
        // likes in total, provided it never stalls for timeoutMs.
        if (idle) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return true;
}

bool sendText(int fd, const std::string& s, int timeoutMs = 10000) {
    return sendAll(fd, s.data(), s.size(), nullptr, timeoutMs);
}

// Reads until `end` appears (or the peer closes, or `max` bytes); false on a time-out.
bool readUntil(int fd, const std::string& end, std::string& out, int timeoutMs, size_t max = 16384) {
    // One deadline covers the whole answer; arriving bytes do not extend it. `max` is tested
    // before each read, so `out` can end up to 2047 bytes longer than it. After a time-out `out`
    // keeps what had come, and callers use that to tell silence from a broken answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[2048];
    while (out.find(end) == std::string::npos && out.size() < max) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, msLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A close after some bytes counts as success, since the end of the connection may be the
        // end of the answer; callers judge the text themselves.
        if (n <= 0) return !out.empty();
        out.append(buf, size_t(n));
    }
    return true;
}

// At most five digits are let through, so std::stoi can neither throw nor overflow. `port` is
// written before the range test: "70000" returns false but leaves 70000 in it.
bool parsePort(const std::string& s, int& port) {
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    port = std::stoi(s);
    return port > 0 && port < 65536;
}

// Returns 0 when there is no three-digit code after the first blank. For "HTTP/1.0 200 OK" the
// blank is at 8, so the digits are read from 9 to 11 and give 200.
int statusOf(const std::string& response) {
    // "HTTP/1.x NNN ..." or "ICY NNN ..."
    const auto sp = response.find(' ');
    if (sp == std::string::npos || response.size() < sp + 4) return 0;
    int code = 0;
    for (size_t i = sp + 1; i < sp + 4; ++i) {
        if (response[i] < '0' || response[i] > '9') return 0;
        code = code * 10 + (response[i] - '0');
    }
    return code;
}

std::string lower(std::string s) { return platform::AsciiLowered(std::move(s)); }

// Header values must not break the request: line breaks become blanks.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

const char* kUserAgent = "Mozilla/5.0 (compatible; Corvanta/" CV_VERSION_TEXT ")";

} // namespace

// Takes three bytes as 24 bits and writes them as four 6-bit table indexes, padding the last group
// with '='. "Man" becomes "TWFu", "Ma" becomes "TWE=" and "M" becomes "TQ=="; an empty string
// stays empty.
std::string base64(const std::string& s) {
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap for
    // strings shorter than two bytes.
    for (; i + 2 < s.size(); i += 3) {
        // Without the casts to unsigned char, bytes from 0x80 up would be sign-extended where char
        // is signed and would spoil the neighbouring bits.
        const unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
        out += tbl[v >> 18 & 63];
        out += tbl[v >> 12 & 63];
        out += tbl[v >> 6 & 63];
        out += tbl[v & 63];
    }
    if (i + 1 == s.size()) {
        const unsigned v = (unsigned char)s[i] << 16;
        out += tbl[v >> 18 & 63];
        out += tbl[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == s.size()) {
        const unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
        out += tbl[v >> 18 & 63];
        out += tbl[v >> 12 & 63];
        out += tbl[v >> 6 & 63];
        out += '=';
    }
    return out;
}

// Works on bytes, not characters: whatever is outside the unreserved set becomes % and two hex
// digits, so a blank gives %20 and a UTF-8 letter gives one group for each of its bytes. The
// unsigned loop variable keeps c >> 4 within 0 to 15.
std::string urlEncode(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string maskUrl(const std::string& url) {
    std::string s = url;
    const auto scheme = s.find("://");
    const auto at = s.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    const auto slash = s.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    // An '@' after the first slash belongs to the path or query and is not a login, hence at <
    // slash.
    if (scheme != std::string::npos && at != std::string::npos && (slash == std::string::npos || at < slash))
        s.replace(scheme + 3, at - scheme - 3, "***");
    // The search runs on a lowered copy but its positions are applied to s, so lowering must keep
    // the length. The copy is made anew each time round because the replacement shifts what
    // follows.
    for (size_t pos = 0; (pos = lower(s).find("pass=", pos)) != std::string::npos;) {
        // A match inside a longer name, such as "bypass=", is passed over; one at the very start
        // of the string counts as a parameter.
        if (pos > 0 && s[pos - 1] != '?' && s[pos - 1] != '&') {
            pos += 5;
            continue;
        }
        const auto end = s.find('&', pos + 5);
        s.replace(pos + 5, (end == std::string::npos ? s.size() : end) - pos - 5, "***");
        // 5 for "pass=" and 3 for the mask: the search goes on behind the text just written.
        pos += 8;
    }
    return s;
}

// ---- Connections -----------------------------------------------------------------------------

int tcpConnect(const std::string& host, int port, int timeoutMs, int& err) {
    // Tries the resolved addresses in turn, IPv4 or IPv6, and returns the first that connects, or
    // -1 with err set. The caller owns the descriptor. It stays non-blocking, which is why the
    // helpers above poll before they read or write.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) {
        err = CastErrAddress;
        return -1;
    }
    // The time is shared by all addresses, not given to each: once one has used it up, the next
    // gets a zero wait. The name lookup above lies outside it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    err = CastErrAddress;
    int fd = -1;
    for (addrinfo* a = res; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int r;
            do r = poll(&p, 1, msLeft(deadline));
            while (r < 0 && errno == EINTR);
            int soErr = 0;
            socklen_t len = sizeof soErr;
            // Writable alone does not mean connected: a refused attempt wakes poll as well, and
            // SO_ERROR tells the two apart.
            if (r > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr == 0) break;
            // Remembered across the loop, so one address that timed out makes the final error a
            // time-out even if a later one is refused.
            if (r == 0) err = CastErrTimeout;
        }
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd >= 0) {
        const int one = 1;
        // Without this, small writes could be held back while earlier ones wait for their
        // acknowledgement.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        err = 0;
    }
    return fd;
}

// Sends one request on a connection of its own and takes the answer apart. True means that a
// status line was understood, not that the status is 200; callers must check `status`. HTTP/1.0 is
// asked for so that the server marks the end of the body by closing.
bool httpGet(const std::string& host, int port, const std::string& pathQuery, const std::string& authUser,
             const std::string& authPassword, int& status, std::string& body, int& err) {
    const int fd = tcpConnect(host, port, 10000, err);
    if (fd < 0) return false;
    std::string req = "GET " + pathQuery + " HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) +
                      "\r\nUser-Agent: " + kUserAgent + "\r\n";
    // An empty user sends no Authorization line; sendTitle relies on this for Shoutcast, where the
    // password is part of the path.
    if (!authUser.empty()) req += "Authorization: Basic " + base64(authUser + ":" + authPassword) + "\r\n";
    req += "\r\n";
    std::string resp;
    // A NUL byte is not expected in a text answer, so this search in effect reads until the server
    // closes, the 15 s are over or about 4 MiB have come.
    const bool ok = sendText(fd, req) && readUntil(fd, std::string(1, '\0'), resp, 15000, 4u << 20);
    close(fd);
    // If the time ran out after part of an answer had arrived, that part is still used: a server
    // that keeps the connection open does not turn a good answer into an error.
    if (!ok && resp.empty()) {
        err = CastErrTimeout;
        return false;
    }
    status = statusOf(resp);
    if (status == 0) {
        err = CastErrProtocol;
        return false;
    }
    const auto hdrEnd = resp.find("\r\n\r\n");
    body = hdrEnd == std::string::npos ? std::string() : resp.substr(hdrEnd + 4);
    err = 0;
    return true;
}

SocketSink::~SocketSink() {
    if (m_fd >= 0) ::close(m_fd);
}

bool SocketSink::send(const char* data, size_t size, const std::atomic<bool>& stop) {
    if (m_closed) return false;
    // A server (or a way to it) that takes no byte for this long is as good as gone, even
    // while its connection stays open.
    return sendAll(m_fd, data, size, &stop, kSendStallMs, true);
}

// Only shuts the connection down, which also wakes a send waiting in poll. The descriptor itself
// is closed in the destructor, so its number cannot be reused for something else while a send may
// still hold it.
void SocketSink::close() {
    m_closed = true;
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

// Fills t from what the user typed. For kind 1, "host:8000/live" gives host, port and mount
// "/live"; for kind 2, "host:8000,3" gives sid "3". On false err is CastErrAddress and t may be
// partly filled.
bool parseCastServer(const std::string& server0, const std::string& password, CastTarget& t, int& err) {
    std::string server = server0;
    for (const char* prefix : {"http://", "https://"})
        if (lower(server).rfind(prefix, 0) == 0) server = server.substr(strlen(prefix));
    err = CastErrAddress;
    t.kind = castServerKind(server);
    std::string hostPort = server;
    if (t.kind == 1) {
        const auto slash = server.find('/');
        hostPort = server.substr(0, slash);
        t.mount = slash == std::string::npos ? "/" : server.substr(slash);
        // Split at the first colon, so the password part may itself hold colons: "dj:a:b" is user
        // "dj" with password "a:b". Without a colon the user is "source".
        const auto colon = password.find(':');
        if (colon != std::string::npos) {
            t.user = password.substr(0, colon);
            t.password = password.substr(colon + 1);
        } else {
            t.user = "source";
            t.password = password;
        }
    } else {
        t.password = password;
        if (t.kind == 2) {
            // Relies on kind 2 being given only to a server text that has a comma.
            const auto comma = server.find(',');
            t.sid = server.substr(comma + 1);
            hostPort = server.substr(0, comma);
            if (t.sid.empty()) t.sid = "1";
        }
    }
    // The last colon is the one before the port, so "[::1]:8000" splits into "[::1]" and 8000. The
    // brackets are taken off below because getaddrinfo wants the bare address.
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        t.host = hostPort;
        t.port = 8000;
    } else {
        t.host = hostPort.substr(0, colon);
        if (!parsePort(hostPort.substr(colon + 1), t.port)) return false;
    }
    if (t.host.size() > 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
    if (t.host.empty()) return false;
    if (t.kind != 1 && t.port >= 65535) return false; // the source port is the next one
    err = 0;
    return true;
}

// Turns a server's first answer into 0 or a CastErr code. `status` receives the HTTP or ICY
// number, or 0 if there was none; sourceConnect uses it to decide on a second try.
int loginAnswer(int kind, const std::string& answer, int& status) {
    if (kind != 1) {
        // Shoutcast: "OK2" (or "OK") on the first line; anything naming the password is a refusal.
        status = answer.rfind("ICY ", 0) == 0 ? statusOf(answer) : 0;
        const std::string first = answer.substr(0, answer.find('\n'));
        if (first.rfind("OK", 0) == 0) return 0;
        return lower(first).find("password") != std::string::npos || status == 401 || status == 403 ? CastErrDenied
                                                                                                      : CastErrProtocol;
    }
    status = statusOf(answer);
    // 100 is the go-ahead for a PUT sent with Expect: 100-continue, 200 the usual answer to
    // SOURCE.
    if (status == 100 || status == 200) return 0;
    return status == 401 || status == 403 ? CastErrDenied : CastErrProtocol;
}

// ---- Ogg pages -------------------------------------------------------------------------------

namespace {

// The checksum Ogg uses: highest bit first, starting at 0 and with no final inversion, so the
// common zlib crc32 gives other values and cannot replace it. The table is built once, on first
// use; entry 1, for example, ends as 0x04c11db7 after seven plain shifts and one with the XOR.
std::uint32_t oggCrc(const unsigned char* p, size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xff];
    return crc;
}

} // namespace

// Finds whole pages in a byte stream that arrives in pieces of any size, notes where each starts
// and collects the header pages of the current stream. Bytes of an unfinished page stay in m_buf
// for the next call. m_bufAt is the stream offset of m_buf's first byte, so `at` plus m_bufAt is
// an absolute position.
void OggPages::feed(const char* data, size_t size) {
    m_buf.append(data, size);
    size_t at = 0;
    for (;;) {
        const size_t p = m_buf.find("OggS", at);
        if (p == std::string::npos) {
            at = m_buf.size() > 3 ? m_buf.size() - 3 : 0; // a capture pattern may straddle the end
            break;
        }
        at = p;
        const size_t avail = m_buf.size() - at;
        // A page starts with 27 fixed bytes, the last of which counts the segments; one length
        // byte per segment follows. Each of these breaks leaves `at` on the page start, so the
        // page is parsed again from there once more data has come.
        if (avail < 27) break;
        auto* u = reinterpret_cast<unsigned char*>(m_buf.data() + at);
        const size_t segs = u[26];
        if (avail < 27 + segs) break;
        size_t body = 0;
        for (size_t i = 0; i < segs; ++i) body += u[27 + i];
        // With two segments of 255 and 10 bytes the page is 27 + 2 + 265 = 294 bytes long. The
        // largest possible page is 27 + 255 + 255 * 255 = 65307 bytes.
        const size_t len = 27 + segs + body;
        if (avail < len) break;
        std::uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) stored |= std::uint32_t(u[22 + i]) << (8 * i);
        // The checksum is computed with its own four bytes set to zero. They are put back right
        // after, because the page may be copied to m_headers and must go out unchanged.
        u[22] = u[23] = u[24] = u[25] = 0;
        const bool valid = u[4] == 0 && oggCrc(u, len) == stored;
        for (int i = 0; i < 4; ++i) u[22 + i] = (unsigned char)(stored >> (8 * i));
        if (!valid) {
            ++at; // not a page: look for the next capture pattern
            continue;
        }
        std::uint64_t granule = 0;
        for (int i = 0; i < 8; ++i) granule |= std::uint64_t(u[6 + i]) << (8 * i);
        const std::int64_t pageAt = m_bufAt + std::int64_t(at);
        m_starts.push_back(pageAt);
        // Bounds the list even if forgetBefore is not called; the oldest starts go first.
        if (m_starts.size() > 65536) m_starts.pop_front();
        // Several first pages may follow each other when streams are multiplexed. The test of
        // m_inHeaders keeps a second one from wiping out the first.
        if ((u[5] & 2) && !m_inHeaders) { // the first page of a new logical stream
            m_headers.clear();
            m_inHeaders = true;
        }
        // Header pages end no packet of audio: granule position 0, or -1 for a page that
        // ends no packet at all.
        if (m_inHeaders && (granule == 0 || granule == ~std::uint64_t(0)) && m_headers.size() + len <= kMaxHeaders) {
            m_headers.append(m_buf, at, len);
            m_headersEnd = pageAt + std::int64_t(len);
        } else {
            // The first page with audio, or one that would take the headers beyond kMaxHeaders,
            // ends the collecting until a new stream begins.
            m_inHeaders = false;
        }
        at += len;
    }
    // Both lines belong together: dropping bytes without moving m_bufAt would shift every later
    // page position.
    m_buf.erase(0, at);
    m_bufAt += std::int64_t(at);
}

// The first known page start at or after `offset`, or -1. The binary search works because feed
// adds starts in rising order and forgetBefore removes them only at the front.
std::int64_t OggPages::pageStartFrom(std::int64_t offset) const {
    const auto it = std::lower_bound(m_starts.begin(), m_starts.end(), offset);
    return it == m_starts.end() ? -1 : *it;
}

void OggPages::forgetBefore(std::int64_t offset) {
    while (!m_starts.empty() && m_starts.front() < offset) m_starts.pop_front();
}

namespace {

// Shared by the PUT and SOURCE requests. info.headers is added as it stands, so it must be empty
// or consist of complete lines ending in CR LF; the blank line that ends the request is left to
// the caller.
std::string iceHeaders(const CastInfo& info) {
    std::string h = "Content-Type: " + oneLine(info.contentType) + "\r\n";
    h += "ice-name: " + oneLine(info.name) + "\r\n";
    h += "ice-url: " + oneLine(info.url) + "\r\n";
    h += "ice-genre: " + oneLine(info.genre) + "\r\n";
    h += "ice-description: " + oneLine(info.description) + "\r\n";
    h += "ice-public: " + std::string(info.isPublic ? "1" : "0") + "\r\n";
    h += "ice-bitrate: " + std::to_string(info.bitrate) + "\r\n";
    h += "ice-audio-info: bitrate=" + std::to_string(info.bitrate) + "\r\n";
    h += info.headers;
    return h;
}

// One login attempt over a new connection. On true the caller owns fd and may send audio at once;
// on false fd is closed and set to -1. `status` is written only when an answer has come, so the
// caller must give it a starting value.
bool icecastLogin(const CastTarget& t, const CastInfo& info, bool put, int& fd, int& status, int& err) {
    fd = tcpConnect(t.host, t.port, 10000, err);
    if (fd < 0) return false;
    std::string req = (put ? "PUT " : "SOURCE ") + t.mount + (put ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    req += "Host: " + t.host + ":" + std::to_string(t.port) + "\r\n";
    req += "Authorization: Basic " + base64(t.user + ":" + t.password) + "\r\n";
    req += "User-Agent: ";
    req += kUserAgent;
    req += "\r\n";
    req += iceHeaders(info);
    // Makes the server accept or refuse before any audio is sent; otherwise it could wait for the
    // body before it answers.
    if (put) req += "Expect: 100-continue\r\n";
    req += "\r\n";
    std::string resp;
    if (!sendText(fd, req) || !readUntil(fd, "\r\n\r\n", resp, 10000)) {
        err = resp.empty() ? CastErrTimeout : CastErrProtocol;
        close(fd);
        fd = -1;
        return false;
    }
    err = loginAnswer(1, resp, status);
    if (err == 0) return true;
    close(fd);
    fd = -1;
    return false;
}

// The password goes alone on the first line, and the stream headers follow only after the server's
// OK. Sources use the port after the listeners' one, hence port + 1. No answer to the headers is
// awaited. fd is handled as in icecastLogin.
bool shoutcastLogin(const CastTarget& t, const CastInfo& info, int& fd, int& err) {
    fd = tcpConnect(t.host, t.port + 1, 10000, err);
    if (fd < 0) return false;
    std::string pass = oneLine(t.password);
    // For password "pw" and sid "2" the line sent is "pw:#2".
    if (t.kind == 2) pass += ":#" + t.sid;
    std::string resp;
    if (!sendText(fd, pass + "\r\n") || !readUntil(fd, "\n", resp, 10000)) {
        err = resp.empty() ? CastErrTimeout : CastErrProtocol;
        close(fd);
        fd = -1;
        return false;
    }
    int status = 0;
    err = loginAnswer(t.kind, resp, status);
    if (err != 0) {
        close(fd);
        fd = -1;
        return false;
    }
    std::string h = "content-type:" + oneLine(info.contentType) + "\r\n";
    h += "icy-name:" + oneLine(info.name) + "\r\n";
    h += "icy-genre:" + oneLine(info.genre) + "\r\n";
    h += "icy-url:" + oneLine(info.url) + "\r\n";
    h += "icy-pub:" + std::string(info.isPublic ? "1" : "0") + "\r\n";
    h += "icy-br:" + std::to_string(info.bitrate) + "\r\n";
    h += info.headers;
    h += "\r\n";
    if (!sendText(fd, h)) {
        err = CastErrProtocol;
        close(fd);
        fd = -1;
        return false;
    }
    err = 0;
    return true;
}

} // namespace

bool sourceConnect(const CastTarget& t, const CastInfo& info, int& fd, int& err) {
    if (t.kind != 1) return shoutcastLogin(t, info, fd, err);
    int status = 0;
    if (icecastLogin(t, info, true, fd, status, err)) return true;
    // Servers that do not take PUT get the older SOURCE request.
    if (status == 400 || status == 405 || status == 501 || status == 505) {
        if (icecastLogin(t, info, false, fd, status, err)) return true;
    }
    return false;
}

// Sends the title beside the running audio connection, over a request to the listeners' port.
// Title and mount are percent-encoded, so an '&' in a song name cannot start a new parameter.
bool sendTitle(const CastTarget& t, const std::string& title, int& err) {
    std::string path;
    std::string user, pass;
    if (t.kind == 1) {
        path = "/admin/metadata?mount=" + urlEncode(t.mount) + "&mode=updinfo&song=" + urlEncode(title);
        user = t.user;
        pass = t.password;
    } else {
        path = "/admin.cgi?pass=" + urlEncode(t.password) + "&mode=updinfo&song=" + urlEncode(title);
        if (t.kind == 2) path += "&sid=" + urlEncode(t.sid);
    }
    int status = 0;
    std::string body;
    if (!httpGet(t.host, t.port, path, user, pass, status, body, err)) return false;
    // Icecast refuses titles for a mount whose format cannot take them yet (an Ogg stream
    // before its first header page was read), in a 200 or a 400 answer.
    if (t.kind == 1 && lower(body).find("will not accept") != std::string::npos) {
        err = CastErrNotAvail;
        return false;
    }
    if (status == 200) return true;
    err = (status == 401 || status == 403) ? CastErrDenied : CastErrProtocol;
    return false;
}

// xml receives the body whatever the status, so it may hold an error page when this returns false.
bool readIcecastClients(const CastTarget& t, std::string& xml, int& err) {
    int status = 0;
    if (!httpGet(t.host, t.port, "/admin/listclients?mount=" + urlEncode(t.mount), t.user, t.password, status, xml,
                 err))
        return false;
    if (status == 200) return true;
    err = (status == 401 || status == 403) ? CastErrDenied : CastErrProtocol;
    return false;
}

// ---- Built-in server -------------------------------------------------------------------------

std::shared_ptr<Server> Server::create(EncHandle enc, const ServerInfo& info, ClientProc proc, int& err) {
    // Not blocking: the accepting thread takes every pending connection at each wake-up.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = CastErrBusy;
        return nullptr;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // With localOnly the server can be reached from this machine only.
    addr.sin_addr.s_addr = htonl(info.localOnly ? INADDR_LOOPBACK : INADDR_ANY);
    addr.sin_port = htons(uint16_t(info.port));
    // A queue long enough for many listeners joining at once during a flood of idle ones.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        err = CastErrBusy;
        return nullptr;
    }
    std::shared_ptr<Server> s(new Server);
    s->m_enc = enc;
    s->m_info = info;
    s->m_proc = std::move(proc);
    s->m_listenFd = fd;
    s->m_ogg = lower(info.contentType).find("ogg") != std::string::npos;
    // A new listener starts the burst's length behind the newest byte; the buffer beyond it
    // is its slack, so a listener slowed for a moment (or a busy machine) does not lose
    // audio at once. An Ogg page holds up to 64 KiB (about a second of audio): the ring keeps
    // two at least.
    const std::int64_t ring = std::int64_t(std::max(0, info.bufferBytes)) + std::max(0, info.burstBytes);
    // The 64-bit sum keeps two large settings from overflowing int. With no buffer and a burst of
    // 65536 bytes, an Ogg stream still gets 131072; the lower limit of 4096 also keeps the ring
    // from being empty, which push and serveClient need for their modulo.
    s->m_ring.resize(size_t(std::max<std::int64_t>(ring, s->m_ogg ? 131072 : 4096)));
    if (pipe2(s->m_wake, O_CLOEXEC) != 0) {
        close(fd);
        err = CastErrBusy;
        return nullptr;
    }
    // The thread gets a plain pointer: a shared_ptr held by it would keep the Server alive for
    // ever. The destructor's stop() joins the thread, so the pointer stays valid.
    s->m_acceptThread = std::thread([s = s.get()] { s->acceptLoop(); });
    err = 0;
    return s;
}

Server::~Server() { stop(); }

void Server::stop() {
    // The first caller does the work; a later or simultaneous call returns at once, perhaps before
    // the first is done.
    if (m_stop.exchange(true)) return;
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] auto r = ::write(m_wake[1], &c, 1);
    }
    // The accepting thread must end first, as it alone starts clients; after that m_fds and
    // m_running can only shrink.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    {
        std::unique_lock lock(m_lock);
        for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
        m_cv.notify_all();
        // Client threads are detached and use this object, so it must not go away before the last
        // has left. For the same reason stop() must not be called from ClientProc: it would wait
        // for its own thread.
        m_cv.wait(lock, [&] { return m_running == 0; });
    }
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
    for (int& w : m_wake) {
        if (w >= 0) close(w);
        w = -1;
    }
}

// Adds encoded bytes to the ring and never waits for a listener: old bytes are overwritten, and a
// listener that falls too far behind notices and jumps ahead in serveClient.
void Server::push(const char* data, size_t size) {
    // Listeners are woken once per 4 KiB (encoders write small frames; waking every listener
    // thread for each would cost more than the sending); they also look every 250 ms.
    constexpr std::int64_t kWakeBytes = 4096;
    bool wake;
    {
        std::lock_guard lock(m_lock);
        const std::int64_t before = m_total;
        const size_t cap = m_ring.size();
        if (m_ogg) {
            // The page index sees the whole data before it is cut below, so its offsets stay in
            // step with m_total. Page starts that the ring will no longer hold after this write
            // are dropped.
            m_pages.feed(data, size);
            m_pages.forgetBefore(m_total + std::int64_t(size) - std::int64_t(cap));
        }
        // Only the last `cap` bytes can survive, but the skipped ones are still counted: m_total
        // is the length of the stream, not the amount stored.
        if (size > cap) {
            data += size - cap;
            m_total += std::int64_t(size - cap);
            size = cap;
        }
        size_t pos = size_t(m_total % std::int64_t(cap));
        // The write may wrap. With a ring of 10 bytes and m_total at 18, five bytes go to 8 and 9
        // and then to 0, 1 and 2.
        const size_t first = std::min(size, cap - pos);
        memcpy(m_ring.data() + pos, data, first);
        memcpy(m_ring.data(), data + first, size - first);
        m_total += std::int64_t(size);
        // True when a multiple of 4096 was reached or passed: going from 4000 to 4100 wakes, from
        // 4100 to 4200 does not.
        wake = before / kWakeBytes != m_total / kWakeBytes;
    }
    if (wake) m_cv.notify_all();
}

void Server::setTitle(const std::string& title) {
    std::lock_guard lock(m_lock);
    m_title = title;
    // Listeners compare this number, not the text, so setting the same title again sends it again.
    ++m_titleSeq;
}

void Server::acceptLoop() {
    // Connections still to send their request are read here, by polling, and get a thread
    // only once the request is complete: idle connections cost no thread. At most kMaxWaiting
    // wait (5 s each); a new one beyond them lets the one waiting longest go, so that a flood
    // of idle connections keeps no listener out (a listener's request is mostly there already
    // when its connection is taken, and is then served at once).
    struct Waiting {
        int fd;
        std::string client, req;
        Clock::time_point deadline;
    };
    // Reads what has come of the request: true when the connection is done with here (its
    // request complete and handed to a thread, or it ended without one).
    auto readRequest = [this](Waiting& w, Clock::time_point now) {
        bool ended = false;
        char buf[2048];
        // The accepted socket is a blocking one; MSG_DONTWAIT keeps a silent connection from
        // holding up all the others.
        const ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) w.req.append(buf, size_t(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended = true;
        // An overlong request, or one cut off by the peer's close, is handed on too; serveClient
        // looks at its first bytes. This comes before the deadline test, so a request completed at
        // the last moment is still served.
        if (w.req.find("\r\n\r\n") != std::string::npos || w.req.size() >= 16384 || (ended && !w.req.empty())) {
            startClient(w.fd, std::move(w.client), std::move(w.req));
            return true;
        }
        if (ended || now >= w.deadline) {
            close(w.fd);
            return true;
        }
        return false;
    };
    std::deque<Waiting> waiting; // oldest first (the earliest deadline first)
    std::vector<pollfd> p;
    while (!m_stop) {
        // The order matters: the listening socket is 0, the wake pipe 1, and waiting[i] is at i +
        // 2, which the loop below relies on.
        p.assign({{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}});
        for (const Waiting& w : waiting) p.push_back({w.fd, POLLIN, 0});
        // (a millisecond past the first deadline: poll counts whole milliseconds)
        const int r = poll(p.data(), nfds_t(p.size()), waiting.empty() ? -1 : msLeft(waiting.front().deadline) + 1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || m_stop || (p[1].revents & POLLIN)) break;
        // Those still waiting are moved over in their old order. As each gets the same 5 s, the
        // front stays the earliest deadline, which the poll time-out above uses.
        std::deque<Waiting> still;
        auto now = Clock::now();
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            if (p[i + 2].revents || now >= w.deadline) {
                if (readRequest(w, now)) continue;
            }
            still.push_back(std::move(w));
        }
        waiting.swap(still);
        if (!(p[0].revents & POLLIN)) continue;
        // Every connection pending (up to a bound, so the waiting ones are read meanwhile).
        for (int taken = 0; taken < 256 && !m_stop; ++taken) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd < 0) break;
            char host[INET6_ADDRSTRLEN] = "?";
            int port = 0;
            if (peer.ss_family == AF_INET) {
                auto* a = reinterpret_cast<sockaddr_in*>(&peer);
                inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
                port = ntohs(a->sin_port);
            }
            now = Clock::now();
            Waiting w{fd, std::string(host) + ":" + std::to_string(port), {}, now + std::chrono::seconds(5)};
            if (readRequest(w, now)) continue;
            if (waiting.size() >= size_t(kMaxWaiting)) {
                close(waiting.front().fd);
                waiting.pop_front();
            }
            waiting.push_back(std::move(w));
        }
    }
    // Requests already handed over are not in this list; their descriptors belong to the client
    // threads.
    for (const Waiting& w : waiting) close(w.fd);
}

// Takes over fd. m_stop is tested under the lock, and the client is entered in m_fds and m_running
// before its thread exists, so stop() cannot miss one that is just starting.
void Server::startClient(int fd, std::string client, std::string req) {
    std::lock_guard lock(m_lock);
    if (m_stop) {
        close(fd);
        return;
    }
    m_fds.push_back(fd);
    ++m_running;
    std::thread([this, fd, client = std::move(client), req = std::move(req)] { serveClient(fd, client, req); }).detach();
}

void Server::serveClient(int fd, const std::string& client, const std::string& req) {
    // Leaving the list and closing happen under one lock, so stop() never shuts down a number that
    // has already been reused. Notifying under the lock matters too: stop() cannot return, and the
    // object cannot be destroyed, before the call is over.
    auto finish = [&] {
        std::lock_guard lock(m_lock);
        m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
        close(fd);
        --m_running;
        m_cv.notify_all();
    };
    if (req.rfind("GET ", 0) != 0) {
        finish();
        return;
    }
    const std::string lreq = lower(req);
    // The line break in the search text ties it to the start of a header line; 14 is its length.
    // "Icy-MetaData: 1" switches titles on for this listener.
    const auto mpos = lreq.find("\nicy-metadata:");
    const bool meta = m_info.meta && mpos != std::string::npos &&
                      lreq.substr(mpos + 14, lreq.find('\r', mpos) - mpos - 14).find('1') != std::string::npos;
    // ClientProc may refuse the listener. After a refusal it gets no second call; after an
    // acceptance the call with false at the end always follows.
    if (m_proc && !m_proc(m_enc, true, client)) {
        sendText(fd, "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\n\r\nListener limit reached\r\n", 2000);
        finish();
        return;
    }
    ++m_clients;
    constexpr int kMetaInt = 8192;
    std::string h = "HTTP/1.0 200 OK\r\nContent-Type: " + oneLine(m_info.contentType) + "\r\n";
    h += "icy-name:" + oneLine(m_info.name) + "\r\nicy-genre:" + oneLine(m_info.genre) + "\r\nicy-url:" +
         oneLine(m_info.url) + "\r\nicy-br:" + std::to_string(m_info.bitrate) + "\r\nicy-pub:0\r\n";
    if (meta) h += "icy-metaint:" + std::to_string(kMetaInt) + "\r\n";
    h += "Cache-Control: no-cache\r\n\r\n";
    bool ok = sendAll(fd, h.data(), h.size(), &m_stop, 10000);
    std::int64_t pos;
    std::vector<char> chunk;
    // An Ogg stream cannot be joined anywhere: the listener gets the stream's header pages,
    // then the stream from a page start (after the header pages, within the burst).
    bool sync = m_ogg;
    std::int64_t syncFrom = 0;
    {
        std::lock_guard lock(m_lock);
        // Starts up to burstBytes behind the newest byte, so a player can fill its buffer at once;
        // early in the stream there is less and it starts at 0.
        pos = std::max<std::int64_t>(0, m_total - m_info.burstBytes);
        if (m_ogg) {
            const std::string& hdr = m_pages.headers();
            chunk.assign(hdr.begin(), hdr.end());
            // Not before the end of the header pages, since those are sent from the copy in
            // `chunk` and would otherwise go out twice.
            syncFrom = std::max(pos, m_pages.headersEnd());
        }
    }
    std::uint64_t sentSeq = 0;
    int untilMeta = kMetaInt;
    while (ok && !m_stop) {
        std::string title;
        std::uint64_t seq;
        // On the first round an Ogg listener already has the header pages here, and they are sent
        // before any waiting.
        if (chunk.empty()) {
            std::unique_lock lock(m_lock);
            // Runs with m_lock held and does more than test: once a page start is found it sets
            // pos and ends the syncing. The 250 ms limit below covers bytes that push added
            // without a wake-up.
            const auto ready = [&] {
                if (m_stop) return true;
                if (sync) {
                    // The first page within the burst, else the last whole page after the headers.
                    std::int64_t start = m_pages.pageStartFrom(syncFrom);
                    if (start < 0 && m_pages.lastPageStart() >= m_pages.headersEnd() &&
                        m_pages.lastPageStart() >= m_total - std::int64_t(m_ring.size()))
                        start = m_pages.lastPageStart();
                    if (start < 0) return false;
                    pos = start;
                    sync = false;
                }
                return m_total > pos;
            };
            m_cv.wait_for(lock, std::chrono::milliseconds(250), ready);
            if (m_stop) break;
            if (sync || m_total <= pos) continue;
            const std::int64_t cap = std::int64_t(m_ring.size());
            // The bytes at pos have been overwritten. The listener goes on a burst behind the
            // newest byte, and for Ogg at a page start where the ring holds one, so that the
            // decoder finds its footing again.
            if (m_total - pos > cap) { // fell behind
                pos = m_total - std::min<std::int64_t>(m_info.burstBytes, cap);
                if (m_ogg) {
                    std::int64_t start = m_pages.pageStartFrom(pos);
                    if (start < 0) start = m_pages.lastPageStart();
                    if (start >= m_total - cap) pos = start;
                }
            }
            // Up to 16 KiB are copied under the lock and sent after it is released, so a slow
            // listener holds up neither push nor the others.
            const size_t n = size_t(std::min<std::int64_t>(m_total - pos, 16384));
            chunk.resize(n);
            for (size_t i = 0; i < n;) {
                const size_t at = size_t((pos + std::int64_t(i)) % cap);
                const size_t len = std::min(n - i, size_t(cap) - at);
                memcpy(chunk.data() + i, m_ring.data() + at, len);
                i += len;
            }
            pos += std::int64_t(n);
        }
        {
            std::lock_guard lock(m_lock);
            title = m_title;
            seq = m_titleSeq;
        }
        if (!meta) {
            ok = sendAll(fd, chunk.data(), chunk.size(), &m_stop, 30000);
            chunk.clear();
            continue;
        }
        size_t off = 0;
        while (ok && off < chunk.size()) {
            // Metadata must come after exactly kMetaInt audio bytes, wherever chunks end: a chunk
            // of 16384 bytes sent with untilMeta at 8192 goes out in two halves with a block after
            // each. untilMeta counts bytes sent, so a jump in pos does not disturb it.
            const size_t n = std::min(chunk.size() - off, size_t(untilMeta));
            ok = sendAll(fd, chunk.data() + off, n, &m_stop, 30000);
            off += n;
            untilMeta -= int(n);
            if (ok && untilMeta == 0) {
                // A block is a length byte, in units of 16, and then the text. The single zero
                // byte stands for "no change" and is sent while the title stays the same.
                std::string block(1, '\0');
                if (seq != sentSeq) {
                    std::string text = "StreamTitle='" + title + "';";
                    // Title "Hello" gives 20 bytes of text, so 2 units: the text is padded with
                    // NULs to 32 and the block is 33 bytes long.
                    const size_t blocks = (text.size() + 15) / 16;
                    // The length byte holds 255 at most, so the text is cut to 4080 bytes and its
                    // closing quote and semicolon are written again over the last two.
                    if (blocks > 255) text.resize(255 * 16), text[text.size() - 2] = '\'', text.back() = ';';
                    text.resize(std::min<size_t>(blocks, 255) * 16, '\0');
                    block = std::string(1, char(text.size() / 16)) + text;
                    sentSeq = seq;
                }
                ok = sendAll(fd, block.data(), block.size(), &m_stop, 30000);
                untilMeta = kMetaInt;
            }
        }
        chunk.clear();
    }
    --m_clients;
    if (m_proc) m_proc(m_enc, false, client);
    finish();
}

} // namespace platform::sound::cast
