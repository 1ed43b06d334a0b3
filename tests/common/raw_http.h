// A raw HTTP client on loopback for tests and benchmarks that need what curl does not offer:
// a source address of its own (Linux serves all of 127.0.0.0/8 on loopback, so 127.0.0.2 is
// another client address), requests sent at any pace or size (a request line of megabytes, a
// trickle of single bytes), and the server's answer read while the request is still going out.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace testutil {

// A connection from ASource to 127.0.0.1:APort; -1 when it cannot be made.
inline int connectFrom(int APort, const char* ASource = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, ASource, &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(uint16_t(APort));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends everything; false when the peer stopped taking it.
inline bool sendAll(int AFd, const std::string& AData) {
    for (size_t off = 0; off < AData.size();) {
        const ssize_t n = ::send(AFd, AData.data() + off, AData.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}

// Reads until the peer closes or ATimeoutMs pass; true when it closed. AFirstByteMs receives
// the time to the first byte (-1 when none came).
inline bool readUntilClosed(int AFd, std::string& AOut, int ATimeoutMs, long long* AFirstByteMs = nullptr,
                            size_t AKeep = 65536) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto ms = [&t0] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    };
    if (AFirstByteMs) *AFirstByteMs = -1;
    char buf[16384];
    for (;;) {
        const long long left = ATimeoutMs - ms();
        if (left <= 0) return false;
        pollfd p{AFd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
        if (n <= 0) return true; // closed, or reset
        if (AFirstByteMs && *AFirstByteMs < 0) *AFirstByteMs = ms();
        if (AOut.size() < AKeep) AOut.append(buf, std::min(size_t(n), AKeep - AOut.size()));
    }
}

// The status of an answer's first line ("HTTP/1.1 414 ..."), 0 when there is none.
inline int statusOf(const std::string& AAnswer) {
    if (AAnswer.compare(0, 7, "HTTP/1.") != 0 || AAnswer.size() < 12) return 0;
    return std::atoi(AAnswer.c_str() + 9);
}

// The pieces of a request in order: each call fills ANext and returns true, or returns false
// when the request is complete.
using Producer = std::function<bool(std::string& ANext)>;

// AHead, then AFill bytes of AByte in pieces of 64 KiB, then ATail.
inline Producer filled(std::string AHead, long long AFill, char AByte, std::string ATail = std::string()) {
    auto step = std::make_shared<int>(0);
    auto left = std::make_shared<long long>(AFill);
    return [=](std::string& ANext) {
        if (*step == 0) {
            ++*step;
            ANext = AHead;
            return true;
        }
        if (*left > 0) {
            const long long n = std::min<long long>(*left, 65536);
            *left -= n;
            ANext.assign(size_t(n), AByte);
            return true;
        }
        if (*step == 1) {
            ++*step;
            ANext = ATail;
            return !ATail.empty();
        }
        return false;
    };
}

// AHead, then APattern ACount times (in pieces of about 64 KiB), then ATail.
inline Producer repeated(std::string AHead, std::string APattern, long long ACount, std::string ATail = std::string()) {
    auto step = std::make_shared<int>(0);
    auto left = std::make_shared<long long>(ACount);
    const long long per = std::max<long long>(1, 65536 / (long long)std::max<size_t>(1, APattern.size()));
    return [=](std::string& ANext) {
        if (*step == 0) {
            ++*step;
            ANext = AHead;
            return true;
        }
        if (*left > 0) {
            const long long n = std::min(*left, per);
            *left -= n;
            ANext.clear();
            for (long long k = 0; k < n; ++k) ANext += APattern;
            return true;
        }
        if (*step == 1) {
            ++*step;
            ANext = ATail;
            return !ATail.empty();
        }
        return false;
    };
}

// AHead, then ABytes of AByte as chunks of 64 KiB each, then the last chunk.
inline Producer chunked(std::string AHead, long long ABytes, char AByte) {
    auto step = std::make_shared<int>(0);
    auto left = std::make_shared<long long>(ABytes);
    return [=](std::string& ANext) {
        if (*step == 0) {
            ++*step;
            ANext = AHead;
            return true;
        }
        if (*left > 0) {
            const long long n = std::min<long long>(*left, 65536);
            *left -= n;
            char size[32];
            std::snprintf(size, sizeof size, "%llx\r\n", n);
            ANext = size + std::string(size_t(n), AByte) + "\r\n";
            return true;
        }
        if (*step == 1) {
            ++*step;
            ANext = "0\r\n\r\n";
            return true;
        }
        return false;
    };
}

struct RawReply {
    bool connected = false;
    bool closed = false;         // the server ended the connection
    int status = 0;              // of the answer's first line; 0 when none came
    std::string answer;          // its first 64 KiB
    long long firstByteMs = -1;  // from the connect to the answer's first byte
    long long sent = 0;          // request bytes the server took
};

// One request: its pieces go out on a thread of their own while the answer is read here, so
// a server that answers before the request is complete is seen at once. AHalfClose: the
// sending side is shut when the request is out.
inline RawReply rawExchange(int APort, const Producer& AProduce, const char* ASource = "127.0.0.1",
                            bool AHalfClose = false, int ATimeoutMs = 30000) {
    RawReply r;
    const int fd = connectFrom(APort, ASource);
    if (fd < 0) return r;
    r.connected = true;
    std::atomic<long long> sent{0};
    std::thread writer([&] {
        std::string piece;
        Producer produce = AProduce;
        while (produce(piece)) {
            if (!sendAll(fd, piece)) return;
            sent += (long long)piece.size();
        }
        if (AHalfClose) ::shutdown(fd, SHUT_WR);
    });
    r.closed = readUntilClosed(fd, r.answer, ATimeoutMs, &r.firstByteMs);
    ::shutdown(fd, SHUT_RDWR);
    writer.join();
    ::close(fd);
    r.sent = sent.load();
    r.status = statusOf(r.answer);
    return r;
}

// A GET of AQuery, whole.
inline RawReply rawGet(int APort, const std::string& AQuery, const char* ASource = "127.0.0.1",
                       const std::string& AHeaders = "Host: 127.0.0.1\r\n") {
    return rawExchange(APort, filled("GET /?" + AQuery + " HTTP/1.1\r\n" + AHeaders + "\r\n", 0, 0), ASource);
}

// The body of an answer (after its header block).
inline std::string bodyOf(const std::string& AAnswer) {
    const size_t p = AAnswer.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : AAnswer.substr(p + 4);
}

} // namespace testutil
