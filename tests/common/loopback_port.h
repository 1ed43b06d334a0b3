// A free TCP port on 127.0.0.1, for servers a test or benchmark starts on loopback.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace testutil {

// A port that binds now, drawn below the kernel's range for outgoing connections: a port the
// kernel hands out may be taken again as the local end of any connection (the test's own
// clients included) before the server under test binds it. 0 when none could be bound.
inline int freeLoopbackPort()
{
    int low = 32768; // the kernel's default start of the range
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int a = 0, b = 0;
        if (std::fscanf(f, "%d %d", &a, &b) == 2 && a > 2048) low = a;
        std::fclose(f);
    }
    const int first = low > 12000 ? low - 10000 : 1025;
    std::mt19937 pick(unsigned(::getpid()) * 2654435761u ^
                      unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> in(first, low - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(in(pick)));
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return ntohs(a.sin_port);
    }
    return 0;
}

} // namespace testutil
