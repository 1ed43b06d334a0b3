/*
 * Builds a set of audio and web files in one temporary folder per process, then runs a Python
 * server over that folder for each StreamServer object. The first call to dir(), often from the
 * constructor, triggers the build, and later calls share its result. The constructor learns the
 * server's port from the child's output file, and url() and requests() depend on that port.
 * Failures in setup are thrown as std::runtime_error.
 */
#include "stream_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_util.h"

namespace soundtest {
namespace {

// Shared by every server in the process. The folder is deleted when this static is destroyed at
// normal exit.
std::unique_ptr<QTemporaryDir> gDir;
std::once_flag gOnce;
bool gMade = false;

void makeAudio() {
    gDir = std::make_unique<QTemporaryDir>();
    const QString d = gDir->path();
    auto tool = [](const QString& p, const QStringList& a) { return testutil::runTool(p, a); };
    // The order matters: each encoder reads a wav that an earlier step wrote, and the first tool
    // to fail skips the rest.
    gMade = tool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", d + "/a.wav", "synth", "10", "sine", "440", "vol", "0.3"}) &&
            tool("lame", {"--quiet", "-b", "128", "--cbr", d + "/a.wav", d + "/a.mp3"}) &&
            tool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", d + "/one.wav", "synth", "3", "sine", "440", "vol", "0.3"}) &&
            tool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", d + "/two.wav", "synth", "3", "sine", "660", "vol", "0.3"}) &&
            tool("oggenc", {"-Q", "-a", "A", "-t", "One", d + "/one.wav", "-o", d + "/one.ogg"}) &&
            tool("oggenc", {"-Q", "-a", "B", "-t", "Two", d + "/two.wav", "-o", d + "/two.ogg"}) &&
            tool("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", d + "/three.wav", "synth", "3", "sine", "880", "vol", "0.3"}) &&
            tool("oggenc", {"-Q", "-a", "C", "-t", "Three", d + "/three.wav", "-o", d + "/three.ogg"}) &&
            tool("ffmpeg", {"-v", "error", "-y", "-t", "5", "-i", d + "/a.wav", "-c:a", "wmav2", "-b:a", "64k", "-metadata",
                            "title=Windows Radio", d + "/a.wma"});
    if (!gMade) return;
    QFile chain(d + "/chain.ogg");
    // Ogg allows whole streams to be joined end to end, so plain concatenation gives a valid
    // two-link chain.
    gMade = chain.open(QIODevice::WriteOnly) &&
            chain.write(testutil::readFile(d + "/one.ogg") + testutil::readFile(d + "/two.ogg")) > 0;
    chain.close();
    // A chain whose second link has another rate and channel count (22050 Hz mono).
    gMade = gMade && testutil::writeFile(d + "/ratechain.ogg",
                                         testutil::readFile(d + "/one.ogg") + testutil::readFile(d + "/three.ogg"));
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::red);
    gMade = gMade && img.save(d + "/cover.png", "PNG") &&
            testutil::writeFile(d + "/page.html", QByteArray("<html><body>") + QByteArray(20000, 'x') + "</body></html>");
}

} // namespace

// A failed build returns normally from makeAudio, so call_once counts it as done: it is not
// retried and each later call throws too.
QString StreamServer::dir() {
    std::call_once(gOnce, makeAudio);
    if (!gMade) throw std::runtime_error("stream fixture audio could not be made");
    return gDir->path();
}

qint64 StreamServer::mp3Size() { return QFileInfo(dir() + "/a.mp3").size(); }

StreamServer::StreamServer(const QString& root) {
    const QString d = dir();
    // Started through fork (not QProcess's clone with a shared address space), so that the
    // thread sanitizer follows it.
    std::vector<std::string> a{"/usr/bin/python3", (testutil::dataDir() + "/stream_test_server.py").toStdString(), "--dir",
                               d.toStdString()};
    if (!root.isEmpty()) a.insert(a.end(), {"--root", root.toStdString()});
    // The folder is shared, so the object's address mixed with the process id keeps servers alive
    // at the same time from using one output file.
    const QString out = d + QStringLiteral("/server-%1.out").arg(::getpid() ^ quintptr(this), 0, 16);
    pid_ = testutil::spawnChild(a, out.toStdString(), out.toStdString() + ".err");
    if (pid_ < 0) throw std::runtime_error("stream test server did not start");
    QDeadlineTimer deadline(60000);
    while (port_ <= 0 && !deadline.hasExpired()) {
        const QByteArray text = testutil::readFile(out);
        // The port is parsed only once its line is complete; otherwise a half-written "54" of
        // "54321" could be taken as the port. Text that is not a number gives 0, and the wait goes
        // on.
        if (text.contains('\n')) port_ = text.left(text.indexOf('\n')).trimmed().toInt();
        else QThread::msleep(20);
    }
    QFile::remove(out);
    if (port_ <= 0) {
        // A constructor that throws never gets its destructor run, so the child has to be stopped
        // here.
        testutil::stopChild(pid_);
        throw std::runtime_error("stream test server gave no port");
    }
}

StreamServer::~StreamServer() { testutil::stopChild(pid_, SIGKILL); }

QString StreamServer::url(const QString& pathAndQuery) const {
    // The path is substituted last, so an escape such as "%20" in it is not mistaken for a place
    // marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

QStringList StreamServer::requests() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray all;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char req[] = "GET /log HTTP/1.0\r\n\r\n";
        if (::send(s, req, sizeof req - 1, 0) > 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) all.append(buf, int(n));
        }
    }
    ::close(s);
    // Without a blank line after the headers, as when the connection failed, the body counts as
    // empty and so does the list.
    const int body = all.indexOf("\r\n\r\n");
    QStringList lines = QString::fromLatin1(all.mid(body < 0 ? all.size() : body + 4)).split('\n', Qt::SkipEmptyParts);
    return lines;
}

int StreamServer::deadPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, which getsockname then reads back; if either call
    // fails the result is 0.
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

} // namespace soundtest
