// A tag helper that misbehaves on command, for the out-of-process reader's tests. It reads
// its mode from the file named by CV_FAKE_HELPER_MODE_FILE before every frame:
//   ok        canned replies with the right record counts
//   r15, r17  read replies with 15 or 17 records
//   hang      never answers anything (pings included)
//   garbage   random bytes in place of the answer
//   exit      accepts a request, writes half of its reply and exits
//   huge      a reply frame that claims 2 GB
//   bigrecord a reply whose first record claims 2 GB
//   noready   never announces itself (answers pings when asked)
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "cv_pipes.h"

namespace {

int gFd = -1;

QByteArray Mode()
{
    QFile f(QString::fromLocal8Bit(qgetenv("CV_FAKE_HELPER_MODE_FILE")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("ok");
}

void Send(const QByteArray& b)
{
    qint64 sent = 0;
    while (sent < b.size()) {
        const ssize_t n = ::send(gFd, b.constData() + sent, size_t(b.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            ::_exit(0);
        sent += n;
    }
}

QByteArray Records(int n)
{
    QList<QByteArray> r;
    for (int i = 0; i < n; ++i)
        r << cv_pipes::TextRecord(QStringLiteral("v%1").arg(i));
    return cv_pipes::EncodeRecords(r);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--info")
            gFd = atoi(argv[i + 1]);
    if (gFd < 0)
        return 2;
    if (Mode() != "noready")
        Send(cv_pipes::EncodeFrame({cv_pipes::kReady, 0, 0, {}}));
    cv_pipes::TFrameReader reader;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(gFd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        reader.Feed(buf, n);
        cv_pipes::TFrame f;
        while (reader.Next(f)) {
            const QByteArray mode = Mode();
            if (mode == "hang") {
                for (;;)
                    ::pause();
            }
            if (mode == "garbage") {
                QByteArray junk(4096, '\0');
                for (char& c : junk)
                    c = char(std::rand());
                Send(junk);
                continue;
            }
            if (f.Kind == cv_pipes::kPing) {
                Send(cv_pipes::EncodeFrame({cv_pipes::kAnswer, f.Seq, 1, {}}));
                continue;
            }
            if (f.Kind != cv_pipes::kRequest)
                continue;
            Send(cv_pipes::EncodeFrame({cv_pipes::kAnswer, f.Seq, 0, {}}));
            const int want = f.Value == 1 || f.Value == 9 ? 16 : f.Value == 4 ? 4 : 1;
            if (mode == "exit") {
                const QByteArray reply = cv_pipes::EncodeFrame({cv_pipes::kReply, f.Seq, 0, Records(want)});
                Send(reply.left(reply.size() / 2));
                ::_exit(0);
            }
            if (mode == "huge") {
                QByteArray head = cv_pipes::EncodeFrame({cv_pipes::kReply, f.Seq, 0, {}});
                head[12] = '\x00';
                head[13] = '\x00';
                head[14] = '\x00';
                head[15] = '\x80';
                Send(head + QByteArray(1024, 'x'));
                continue;
            }
            QByteArray payload = Records(mode == "r15" ? 15 : mode == "r17" ? 17 : want);
            if (mode == "bigrecord")
                payload = QByteArray::fromHex("ffffff7f") + QByteArray(64, 'y');
            Send(cv_pipes::EncodeFrame({cv_pipes::kReply, f.Seq, 0, payload}));
        }
    }
}
