// The message bus between the programs of one user: window messages (a number and two
// parameters, or WM_COPYDATA with its bytes) that other programs post or send to a window of
// this program.
//
// A window that takes messages from other programs opens an Endpoint under a numeric id: a
// local socket named by the id in the user's bus folder. A separate thread reads the frames
// of every connection; each message whose number the endpoint accepts is handed to the
// owner's MessageWindow and handled on the owner's thread, in arrival order. A sent message's
// result goes back to the sender, who gives up after its time-out (a late answer is dropped).
// A Client posts and sends without an endpoint of its own.
//
// Safety: the folder is the user's own (mode 0700, no link); both ends check that the other
// runs as the same user before anything is read; a frame is length-prefixed and at most
// 64 KiB; a malformed, truncated or oversized frame closes its connection and nothing of it
// is dispatched; a peer whose queued messages pass the limit is dropped.
#pragma once
#include "messagewindow.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace platform::bus {

constexpr int kMaxFrameBytes = 64 * 1024;
// The senders' usual time-out (the voice-track recorder's).
constexpr int kDefaultSendTimeoutMs = 5000;
// Messages of one peer queued for the owner's thread before the peer is dropped.
constexpr int kMaxQueuedPerPeer = 10000;
// Connections an endpoint serves at once; further ones are closed at once.
constexpr int kMaxConnections = 64;

// The data of a WM_COPYDATA message. During the handler's call, lParam points at it and
// wParam is the sender's endpoint id (0 when it has none).
struct CopyData {
    quintptr dwData = 0;
    QByteArray data;
};

// The process at the other end of a connection.
struct Peer {
    qint64 pid = 0;
    quint32 uid = 0;
    QString exe; // the process's executable as /proc gives it; empty when unknown
};

// Lines the bus writes: about its folder (at start-up) and about peers it refuses or drops.
enum class LogKind { Folder, Peer };
void setLogHandler(std::function<void(LogKind, const QString&)> handler);

// The bus folder: $XDG_RUNTIME_DIR/corvanta, else "corvanta-<uid>" in the temporary folder
// when XDG_RUNTIME_DIR is unset or not the user's own; created with mode 0700 when missing.
// Empty, with the reason in `why`, when the folder is a link, someone else's or open to others.
QString folder(QString* why = nullptr);

// The endpoint id (a positive 31-bit number) for a key, e.g. a canonical folder path.
quint32 idFromKey(const QString& key);

// The executable of a running process ("" when it cannot be read), exactly as the system
// names it (case kept).
QString processExecutable(qint64 pid);

class Endpoint {
public:
    // Messages whose number is in `accepted` go to `owner`; others are answered 0 and logged
    // once per peer. Create, open and destroy it on the owner's thread.
    Endpoint(MessageWindow& owner, QSet<quint32> accepted);
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // Keep: an existing socket of that id (even a dead one) makes the open fail. Replace: an
    // existing socket file is removed first (only the holder of the instance lock does this).
    enum class Existing { Keep, Replace };
    bool open(quint32 id, Existing existing, QString* why = nullptr);
    // Opens under a free random id.
    bool openAny(QString* why = nullptr);
    // Stops serving; the socket file goes (unless another endpoint has replaced it).
    void close();
    bool isOpen() const;
    quint32 id() const;

    // Numbers that only a peer running this same executable may send; from any other peer
    // they are dropped (a send gets 0) with a log line. Set before open().
    void setSameExecutableOnly(QSet<quint32> numbers);
    // Tests: the queue limit per peer (default kMaxQueuedPerPeer).
    void setQueueLimit(int limit);

    // Inside a handler called for a bus message: the peer that sent it; nullptr otherwise.
    static const Peer* currentPeer();

    struct State;

private:
    std::shared_ptr<State> d;
};

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to endpoint `id`; refused when the endpoint runs as another user.
    bool connect(quint32 id, QString* why = nullptr);
    bool isConnected() const;
    void close();
    // The endpoint's process (valid while connected).
    const Peer& peer() const;
    // The sender id given with WM_COPYDATA (this program's own endpoint, 0 when none).
    void setSenderId(quint32 id) { m_sender = id; }

    // False when the message could not be handed over (no connection, write failed).
    bool post(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
    // Ends the connection once the endpoint has read everything written to it: it sends no
    // more and waits until the endpoint closes its side, at most `timeoutMs`. The endpoint
    // learns the sender's executable while the sender still runs, so a program that posts
    // and ends at once is not taken for another program. False on the time-out (the
    // connection is closed all the same).
    bool closeWhenRead(int timeoutMs = kDefaultSendTimeoutMs);
    // The handler's result; nullopt when the endpoint did not answer within `timeoutMs`
    // (its late answer is dropped) or the connection failed.
    std::optional<qintptr> send(quint32 msg, quintptr wParam = 0, qintptr lParam = 0,
                                int timeoutMs = kDefaultSendTimeoutMs);
    // WM_COPYDATA with `dwData` and the bytes (at most kMaxFrameBytes less the header).
    std::optional<qintptr> sendCopyData(quintptr dwData, const QByteArray& data, int timeoutMs = kDefaultSendTimeoutMs);

private:
    bool writeAll(const QByteArray& bytes, int timeoutMs);
    std::optional<qintptr> waitAnswer(quint32 serial, int timeoutMs);

    int m_fd = -1;
    quint32 m_serial = 0;
    quint32 m_sender = 0;
    Peer m_peer;
    QByteArray m_in;
};

// One message through a connection of its own.
bool post(quint32 id, quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
std::optional<qintptr> send(quint32 id, quint32 msg, quintptr wParam = 0, qintptr lParam = 0,
                            int timeoutMs = kDefaultSendTimeoutMs);

// The id of an endpoint that process `pid` serves (0 when none).
quint32 findEndpointOf(qint64 pid);

// ---- The frame format (tests and the fuzz target) ----------------------------------------
// u32 length of what follows; u8 kind; u8 flags (bit 0: copy data follows); u16 zero;
// u32 serial; u32 message; u64 wParam; i64 lParam (an answer: the result); with copy data:
// u64 dwData, u32 cbData and cbData bytes. Little-endian.
enum class FrameKind : quint8 { Post = 1, Send = 2, Answer = 3 };
struct Frame {
    FrameKind kind = FrameKind::Post;
    quint32 serial = 0;
    quint32 msg = 0;
    quintptr wParam = 0;
    qint64 lParam = 0;
    bool hasCopyData = false;
    quintptr dwData = 0;
    QByteArray data;
};
constexpr int kFrameHeaderBytes = 4 + 28;
enum class Decoded { NeedMore, Ok, Bad };
// Decodes the first frame of `bytes`; `used` is its length when Ok.
Decoded decodeFrame(const char* bytes, size_t size, Frame& frame, size_t& used);
// Empty when the frame cannot be encoded (too long).
QByteArray encodeFrame(const Frame& frame);

} // namespace platform::bus
