#include "cv_pipes.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cv_pipes {
namespace {

void PutLE32(QByteArray& b, quint32 v)
{
    char buf[4];
    qToLittleEndian<quint32>(v, buf);
    b.append(buf, 4);
}

quint32 LE32(const char* p) { return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(p)); }

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QByteArray EncodeFrame(const TFrame& f)
{
    QByteArray b;
    b.reserve(kHeaderSize + f.Payload.size());
    PutLE32(b, f.Kind);
    PutLE32(b, f.Seq);
    PutLE32(b, f.Value);
    PutLE32(b, quint32(f.Payload.size()));
    b.append(f.Payload);
    return b;
}

void TFrameReader::Feed(const char* data, qint64 len)
{
    if (FBroken || len <= 0)
        return;
    if (FPos > 0 && FPos >= FBuf.size() / 2) {
        FBuf.remove(0, FPos);
        FPos = 0;
    }
    FBuf.append(data, len);
}

bool TFrameReader::Next(TFrame& out)
{
    if (FBroken || FBuf.size() - FPos < kHeaderSize)
        return false;
    const char* p = FBuf.constData() + FPos;
    const quint32 len = LE32(p + 12);
    if (len > kMaxPayload) {
        FBroken = true;
        FBuf.clear();
        FPos = 0;
        return false;
    }
    if (FBuf.size() - FPos - kHeaderSize < qint64(len))
        return false;
    out.Kind = LE32(p);
    out.Seq = LE32(p + 4);
    out.Value = LE32(p + 8);
    out.Payload = FBuf.mid(FPos + kHeaderSize, len);
    FPos += kHeaderSize + len;
    if (FPos == FBuf.size()) {
        FBuf.clear();
        FPos = 0;
    }
    return true;
}

void TFrameReader::Reset()
{
    FBuf.clear();
    FPos = 0;
    FBroken = false;
}

QByteArray EncodeRecords(const QList<QByteArray>& records)
{
    QByteArray b;
    for (const QByteArray& r : records) {
        PutLE32(b, quint32(r.size()));
        b.append(r);
    }
    return b;
}

QByteArray TextRecord(const QString& s)
{
    QByteArray b(s.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        qToLittleEndian<quint16>(s[i].unicode(), b.data() + 2 * i);
    return b;
}

QString RecordText(const QByteArray& r)
{
    QString s(r.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(r.constData()) + 2 * i));
    return s;
}

qint64 CountRecords(const QByteArray& data)
{
    qint64 pos = 0, n = 0;
    const qint64 size = data.size();
    while (pos < size) {
        if (size - pos < 4)
            return -1;
        const qint64 len = LE32(data.constData() + pos);
        pos += 4;
        ++n;
        if (len > size - pos)
            return -1;
        pos += len;
    }
    return n;
}

bool SplitRecords(const QByteArray& data, qint64 expected, QList<QByteArray>& out)
{
    out.clear();
    if (data.isEmpty() || CountRecords(data) != expected)
        return false;
    qint64 pos = 0;
    while (pos < data.size()) {
        const qint64 len = LE32(data.constData() + pos);
        out.append(data.mid(pos + 4, len));
        pos += 4 + len;
    }
    return true;
}

TPipeServer::~TPipeServer() { Close(); }

void TPipeServer::Attach(int fd)
{
    Close();
    FFd = fd;
}

void TPipeServer::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FReader.Reset();
    FPending.clear();
}

bool TPipeServer::Pump(int timeoutMs, quint32 kind, quint32 seq)
{
    if (FFd < 0)
        return false;
    pollfd p {FFd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0)
        return errno == EINTR;
    if (r == 0)
        return true;
    char buf[65536];
    const ssize_t got = ::recv(FFd, buf, sizeof buf, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        Close(); // the helper closed its end or died
        return false;
    }
    if (got > 0)
        FReader.Feed(buf, got);
    TFrame f;
    while (FReader.Next(f)) {
        if (f.Kind == kReady && OnReady)
            OnReady();
        // Only frames of the exchange under way are kept (its answer and its reply may come
        // in one read), at most a few, so a chattering helper costs no memory.
        const bool wanted = f.Kind == kReady ? kind == kReady : (seq != 0 && f.Seq == seq);
        if (wanted && FPending.size() < 4)
            FPending.append(std::move(f));
    }
    if (FReader.Broken()) {
        Close();
        return false;
    }
    return true;
}

bool TPipeServer::TakeMatching(quint32 kind, quint32 seq, TFrame& out)
{
    for (qsizetype i = 0; i < FPending.size(); ++i) {
        if (FPending[i].Kind == kind && (kind == kReady || FPending[i].Seq == seq)) {
            out = FPending.takeAt(i);
            return true;
        }
    }
    return false;
}

bool TPipeServer::StartReceive(int timeoutMs)
{
    // Whatever is waiting belongs to earlier exchanges; read it (it may hold a ready
    // message) and drop it.
    const qint64 deadline = NowMs() + timeoutMs;
    while (FFd >= 0) {
        pollfd p {FFd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            break;
        if (!Pump(0, 0, 0) || NowMs() > deadline)
            break;
    }
    FPending.clear();
    return FFd >= 0;
}

bool TPipeServer::Send(const TFrame& f, int timeoutMs)
{
    const QByteArray bytes = EncodeFrame(f);
    const qint64 deadline = NowMs() + timeoutMs;
    qint64 sent = 0;
    while (sent < bytes.size()) {
        if (FFd < 0)
            return false;
        const ssize_t n = ::send(FFd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            Close();
            return false;
        }
        const qint64 left = deadline - NowMs();
        if (left <= 0) {
            if (sent > 0)
                Close(); // half a frame: the stream cannot be resumed
            return false;
        }
        pollfd p {FFd, POLLOUT, 0};
        ::poll(&p, 1, int(left));
    }
    return true;
}

bool TPipeServer::WaitFor(quint32 kind, quint32 seq, int timeoutMs, TFrame& out)
{
    const qint64 deadline = NowMs() + timeoutMs;
    for (;;) {
        if (TakeMatching(kind, seq, out))
            return true;
        const qint64 left = std::max<qint64>(0, deadline - NowMs());
        if (!Pump(int(left), kind, seq))
            return false;
        if (left == 0)
            return TakeMatching(kind, seq, out);
    }
}

} // namespace cv_pipes
