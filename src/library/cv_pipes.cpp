/*
 * Carries framed messages over a stream socket between several threads here and one helper
 * process. Send turns a TFrame into bytes; on the way back WaitFor receives bytes, Dispatch cuts
 * them into frames with TFrameReader and parks those wanted in FPending, where TakeMatching finds
 * them. FLock guards all this state but is released during poll, recv and send, so a slow peer
 * does not block the other threads. An exchange takes a number from NextSeq, calls Expect, then
 * Send and WaitFor, and ends with Forget. The record functions pack and unpack the payloads of
 * replies.
 */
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

} // namespace

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A payload of 5 bytes gives a frame of 16 + 5 = 21 bytes.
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
    // Used bytes are cut off only once they make up half the buffer, so a cut never moves more
    // bytes than it drops. With 100 bytes held and FPos at 60, the last 40 move to the front; at
    // FPos 40 nothing moves.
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
    // The length is checked as soon as the header is there, before any payload is awaited, so a
    // wrong length cannot make the buffer grow towards it. Only Reset ends the broken state.
    if (len > kMaxPayload) {
        FBroken = true;
        FBuf.clear();
        FPos = 0;
        return false;
    }
    // FPos stays on the header until the whole payload has arrived, so the next call reads the
    // same header again.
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

// Two bytes make one UTF-16 unit; an odd last byte is dropped, so 5 bytes give 2 units.
QString RecordText(const QByteArray& r)
{
    QString s(r.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(r.constData()) + 2 * i));
    return s;
}

// Counts of 3 and 0 take 4 + 3 + 4 = 11 bytes and give 2. One to three bytes left over at the end
// give -1, and empty data gives 0.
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
    // The walk has proved every count to lie within the data, so the loop below needs no bounds
    // checks. Empty data is refused even when 0 records are expected.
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

// Owns the descriptor. Threads in poll, recv or send hold a shared pointer, so the number cannot
// be closed and given to another file while they use it.
struct TPipeServer::TSocket {
    explicit TSocket(int f) : fd(f) {}
    ~TSocket() { ::close(fd); }
    const int fd;
};

TPipeServer::~TPipeServer() { Close(); }

void TPipeServer::Attach(int fd)
{
    std::lock_guard lock(FLock);
    CloseLocked();
    FSocket = std::make_shared<TSocket>(fd);
}

// Call with FLock held. The shutdown ends a poll or recv under way in another thread, and the
// notify wakes those waiting on FWake. FSeq and FExpected are kept, so numbering goes on across a
// new Attach.
void TPipeServer::CloseLocked()
{
    if (FSocket) {
        // Threads inside a call on the socket hold it; the descriptor closes with the last.
        ::shutdown(FSocket->fd, SHUT_RDWR);
        FSocket.reset();
    }
    FReader.Reset();
    FPending.clear();
    FWake.notify_all();
}

void TPipeServer::Close()
{
    std::lock_guard lock(FLock);
    CloseLocked();
}

bool TPipeServer::IsOpen() const
{
    std::lock_guard lock(FLock);
    return FSocket != nullptr;
}

quint32 TPipeServer::NextSeq()
{
    std::lock_guard lock(FLock);
    // 0 is never handed out: after 4294967295 the counter wraps to 0 and is moved on to 1.
    if (++FSeq == 0)
        ++FSeq;
    return FSeq;
}

qint64 TPipeServer::LastHeard() const
{
    std::lock_guard lock(FLock);
    return FLastHeard;
}

void TPipeServer::Expect(quint32 seq)
{
    std::lock_guard lock(FLock);
    FExpected.insert(seq);
}

void TPipeServer::Forget(quint32 seq)
{
    std::lock_guard lock(FLock);
    FExpected.remove(seq);
    // A ready frame belongs to no exchange and stays, even if its number happens to match.
    FPending.removeIf([seq](const TFrame& f) { return f.Kind != kReady && f.Seq == seq; });
}

// Called with FLock held.
void TPipeServer::Dispatch(const char* data, qint64 len)
{
    FReader.Feed(data, len);
    TFrame f;
    while (FReader.Next(f)) {
        // LastHeard uses 0 for nothing heard yet, so the time is raised to at least 1.
        FLastHeard = std::max<qint64>(1, NowMs());
        if (f.Kind == kReady) {
            // Runs with FLock held, which is not recursive: the callback must not call a method of
            // this object that takes it, or the thread locks itself out.
            if (OnReady)
                OnReady();
            FPending.removeIf([](const TFrame& p) { return p.Kind == kReady; });
            FPending.append(std::move(f));
            continue;
        }
        // Only frames of exchanges under way are kept (a late reply of an abandoned request
        // is dropped), at most a few each, so a chattering helper costs no memory.
        if (FExpected.contains(f.Seq) && FPending.size() < 64)
            FPending.append(std::move(f));
    }
    if (FReader.Broken())
        CloseLocked();
}

// Call with FLock held. The oldest match is taken out, so each parked frame goes to one waiter
// only.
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

bool TPipeServer::WaitFor(quint32 kind, quint32 seq, int timeoutMs, TFrame& out)
{
    // The deadline is fixed once, so frames for other exchanges do not lengthen the wait. With a
    // time-out of 0 and no other reader, one pass still polls and reads what is there, then looks
    // a last time.
    const qint64 deadline = NowMs() + timeoutMs;
    std::unique_lock lock(FLock);
    for (;;) {
        if (TakeMatching(kind, seq, out))
            return true;
        if (!FSocket)
            return false;
        const qint64 left = deadline - NowMs();
        if (FReading) {
            // Another thread reads; it wakes us with every batch of frames.
            if (left <= 0)
                return false;
            FWake.wait_for(lock, std::chrono::milliseconds(left));
            continue;
        }
        FReading = true;
        // This copy keeps the descriptor open while the lock is released.
        const std::shared_ptr<TSocket> socket = FSocket;
        lock.unlock();
        pollfd p {socket->fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::max<qint64>(0, left)));
        char buf[65536];
        ssize_t got = -1;
        int err = 0;
        if (r > 0) {
            got = ::recv(socket->fd, buf, sizeof buf, MSG_DONTWAIT);
            err = got < 0 ? errno : 0;
        }
        lock.lock();
        FReading = false;
        // Close or Attach may have run meanwhile; bytes from the old socket must not reach the
        // reader of the new one.
        if (FSocket == socket) {
            if (r > 0 && (got == 0 || (got < 0 && err != EAGAIN && err != EINTR)))
                CloseLocked(); // the helper closed its end or died
            else if (got > 0)
                Dispatch(buf, got);
        }
        // Sent after every pass, even one without data: this thread may now leave, and one of the
        // others has to take over the reading.
        FWake.notify_all();
        if (left <= 0)
            return TakeMatching(kind, seq, out);
    }
}

bool TPipeServer::StartReceive(int timeoutMs)
{
    // No exchange has number 0, since NextSeq leaves it out, so this wait takes no frame away from
    // anybody.
    TFrame none;
    WaitFor(0, 0, std::min(timeoutMs, 0), none); // reads what is pending, without waiting
    return IsOpen();
}

bool TPipeServer::Send(const TFrame& f, int timeoutMs)
{
    std::shared_ptr<TSocket> socket;
    {
        std::lock_guard lock(FLock);
        socket = FSocket;
    }
    if (!socket)
        return false;
    // Held for the whole frame, because a frame may need several send calls and another thread's
    // bytes must not fall between them. FLock stays free, so replies can be read meanwhile.
    std::lock_guard sending(FSendLock);
    const QByteArray bytes = EncodeFrame(f);
    const qint64 deadline = NowMs() + timeoutMs;
    qint64 sent = 0;
    auto fail = [&] {
        std::lock_guard lock(FLock);
        // Closes only the socket this call wrote to, not one attached since.
        if (FSocket == socket)
            CloseLocked();
        return false;
    };
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket->fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return fail();
        const qint64 left = deadline - NowMs();
        // If the time runs out before the first byte, the channel stays usable. With 8 of 21 bytes
        // out, the peer would take the next frame for the missing 13, so the channel is closed.
        if (left <= 0)
            return sent > 0 ? fail() : false; // half a frame: the stream cannot be resumed
        pollfd p {socket->fd, POLLOUT, 0};
        ::poll(&p, 1, int(left));
    }
    return true;
}

} // namespace cv_pipes
