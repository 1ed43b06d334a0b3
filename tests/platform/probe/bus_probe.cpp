// A second program on the message bus for the bus tests: another executable than the test.
//   bus_probe send <id> <msg> [timeoutMs]   prints "answer <n>" or "none"
//   bus_probe post <id> <msg>               prints "posted" or "failed"
//   bus_probe raw <socket path> <msg>       connects without the bus's own checks, sends
//                                           <msg> and prints "answer <n>", "closed" or
//                                           "connect-error <errno>"
#include "messagebus.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int Raw(const QByteArray& path, quint32 msg) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::printf("connect-error %d\n", errno);
        return 0;
    }
    platform::bus::Frame f;
    f.kind = platform::bus::FrameKind::Send;
    f.serial = 1;
    f.msg = msg;
    const QByteArray bytes = platform::bus::encodeFrame(f);
    (void)!send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    QByteArray in;
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, n);
        platform::bus::Frame a;
        size_t used = 0;
        if (platform::bus::decodeFrame(in.constData(), size_t(in.size()), a, used) == platform::bus::Decoded::Ok) {
            std::printf("answer %lld\n", static_cast<long long>(a.lParam));
            return 0;
        }
    }
    std::printf("closed\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4) return 2;
    const quint32 msg = a[3].toUInt(nullptr, 0);
    if (a[1] == QLatin1String("raw")) return Raw(a[2].toLocal8Bit(), msg);
    const quint32 id = a[2].toUInt();
    if (a[1] == QLatin1String("send")) {
        const auto r = platform::bus::send(id, msg, 0, 0, a.size() > 4 ? a[4].toInt() : 5000);
        if (r) std::printf("answer %lld\n", static_cast<long long>(*r));
        else std::printf("none\n");
        return 0;
    }
    if (a[1] == QLatin1String("post")) {
        std::printf(platform::bus::post(id, msg) ? "posted\n" : "failed\n");
        return 0;
    }
    return 2;
}
