// The channel between the player and its tag helper: one end of a socketpair, carrying the
// messages that stand for the window messages and the reply pipe of the helper protocol.
//
// Frame: kind, sequence number, value and payload length (four LE32), then the payload.
// Kinds: kPing (player -> helper, answered with kAnswer value 1), kReady (the helper's first
// message), kRequest (value = request code, payload = its data; answered with kAnswer 0 when
// accepted), kReply (payload = the reply records), kReport (before the reply of a refused
// write: two records, the file and the reason). Answers and replies echo the sequence
// number of their request, so a late reply of an abandoned request is never taken for a new
// one. Frames longer than kMaxPayload break the channel.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QSet>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace cv_pipes {

inline constexpr quint32 kPing = 0x806A;    // WM_PING_ALIVE
inline constexpr quint32 kReady = 0x80E0;   // WM_HELPER_READY
inline constexpr quint32 kRequest = 0x004A; // WM_COPYDATA
inline constexpr quint32 kAnswer = 0x8001;
inline constexpr quint32 kReply = 0x8002;
inline constexpr quint32 kReport = 0x8003;
inline constexpr qint64 kHeaderSize = 16;
inline constexpr qint64 kMaxPayload = 64 * 1024 * 1024;

struct TFrame {
    quint32 Kind = 0;
    quint32 Seq = 0;
    quint32 Value = 0;
    QByteArray Payload;
};

QByteArray EncodeFrame(const TFrame& f);
// The monotonic clock of the channel's time-outs, in milliseconds.
qint64 NowMs();

// Cuts frames out of a byte stream as it arrives; memory grows only with the bytes received.
class TFrameReader {
public:
    void Feed(const char* data, qint64 len);
    // The next complete frame; false when none is complete yet (or the stream is broken).
    bool Next(TFrame& out);
    // A header announced a payload beyond kMaxPayload: nothing more can be read.
    bool Broken() const { return FBroken; }
    void Reset();

private:
    QByteArray FBuf;
    qint64 FPos = 0;
    bool FBroken = false;
};

// Reply records: each an LE32 byte count and that many bytes.
QByteArray EncodeRecords(const QList<QByteArray>& records);
QByteArray TextRecord(const QString& s); // UTF-16LE
QString RecordText(const QByteArray& r);
// The number of records a walk from the start finds, or -1 when the last count runs past the
// end (the Part's check counts that one too, and so never matches a well-formed count).
qint64 CountRecords(const QByteArray& data);
// Splits a reply that CountRecords found well-formed with exactly `expected` records.
bool SplitRecords(const QByteArray& data, qint64 expected, QList<QByteArray>& out);

// The player's end of the channel (the reply channel of the protocol). Safe for several
// threads: each exchange registers its sequence number (Expect) before it sends, and only the
// frames of registered exchanges (and the helper's ready message) are kept. One waiting
// thread at a time reads the socket and hands every frame to its exchange; the others wait
// for it. So a write can wait for its reply while other requests come and go.
class TPipeServer {
public:
    TPipeServer() = default;
    ~TPipeServer();
    TPipeServer(const TPipeServer&) = delete;
    TPipeServer& operator=(const TPipeServer&) = delete;

    // Takes ownership of a connected socket (closes the previous one).
    void Attach(int fd);
    // Closes the channel; threads waiting on it return at once.
    void Close();
    bool IsOpen() const;

    // Called for every kReady frame seen while reading (on the reading thread).
    std::function<void()> OnReady;

    // Reads what is pending (a ready message, a closed channel); true when the channel is
    // usable.
    bool StartReceive(int timeoutMs = 350);
    // Sends a frame within `timeoutMs`; false on a closed or stuck channel. Never raises
    // SIGPIPE. Frames of several threads never interleave.
    bool Send(const TFrame& f, int timeoutMs);
    // Keeps the frames of exchange `seq` from now on; Forget drops them and what comes later.
    void Expect(quint32 seq);
    void Forget(quint32 seq);
    // Waits up to `timeoutMs` for a frame of `kind` with sequence `seq` (kReady: any).
    bool WaitFor(quint32 kind, quint32 seq, int timeoutMs, TFrame& out);
    quint32 NextSeq();
    // Monotonic milliseconds when the last frame of any kind arrived (0: none yet).
    qint64 LastHeard() const;

private:
    struct TSocket;
    bool TakeMatching(quint32 kind, quint32 seq, TFrame& out);
    void Dispatch(const char* data, qint64 len);
    void CloseLocked();

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::mutex FSendLock;
    std::shared_ptr<TSocket> FSocket;
    bool FReading = false;
    quint32 FSeq = 0;
    qint64 FLastHeard = 0;
    TFrameReader FReader;
    QList<TFrame> FPending;
    QSet<quint32> FExpected;
};

} // namespace cv_pipes
