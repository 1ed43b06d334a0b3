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
//   slowwrite accepts a write and replies to it 2 s later, serving pings and reads meanwhile
//   silentwrite accepts a write, then answers nothing at all
//   latereply replies to a request 1.5 s after accepting it, with texts "late0", "late1"...
//             (serving pings and reads meanwhile)
#include <QFile>
#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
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

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray Records(int n, const QString& prefix = QStringLiteral("v"))
{
    QList<QByteArray> r;
    for (int i = 0; i < n; ++i)
        r << cv_pipes::TextRecord(prefix + QString::number(i));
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
    bool silent = false;     // silentwrite: nothing more is answered
    quint32 slowSeq = 0;     // slowwrite, latereply: the request whose reply is due
    qint64 slowDue = 0;
    QByteArray slowReply;
    for (;;) {
        if (slowSeq != 0) {
            pollfd p {gFd, POLLIN, 0};
            const qint64 left = slowDue - NowMs();
            if (left <= 0 || ::poll(&p, 1, int(left)) == 0) {
                if (NowMs() >= slowDue) {
                    Send(cv_pipes::EncodeFrame({cv_pipes::kReply, slowSeq, 0, slowReply}));
                    slowSeq = 0;
                }
                continue;
            }
        }
        const ssize_t n = ::recv(gFd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        reader.Feed(buf, n);
        cv_pipes::TFrame f;
        while (reader.Next(f)) {
            if (silent)
                continue;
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
            if (f.Value == 2 && mode == "silentwrite") {
                silent = true;
                continue;
            }
            if (f.Value == 2 && mode == "slowwrite") {
                slowSeq = f.Seq;
                slowDue = NowMs() + 2000;
                slowReply = Records(1);
                continue;
            }
            if (mode == "latereply") {
                slowSeq = f.Seq;
                slowDue = NowMs() + 1500;
                slowReply = Records(want, QStringLiteral("late"));
                continue;
            }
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
