/*
 * Carries window messages between processes of one user over Unix stream sockets, with one socket
 * file per numeric id in a private folder. An endpoint's reading thread accepts connections,
 * decodes and filters frames and queues them; a drain posted to the owner's thread hands them to
 * the window. Results go back through a list and an eventfd to the reading thread, which writes
 * them out. The client works from the calling thread, with deadlines on a non-blocking socket.
 * Both sides compare the peer's user id with their own before any frame is exchanged.
 */
#include "messagebus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::bus {

namespace {

// Guards g_log, which the reading threads and the callers of folder() may use at the same time.
std::mutex g_logLock;
std::function<void(LogKind, const QString&)> g_log;

void Log(LogKind kind, const QString& text) {
    std::function<void(LogKind, const QString&)> log;
    {
        // The handler is copied and then called without the lock, so it may log or replace the
        // handler itself without a deadlock. It runs on whichever thread logs.
        std::lock_guard lock(g_logLock);
        log = g_log;
    }
    if (log) log(kind, text);
    else qWarning("%s", qUtf8Printable(text));
}

// Folder lines are said once per process (the folder is looked up for every connection).
void LogFolderOnce(const QString& text) {
    static std::mutex lock;
    static QSet<QString> said;
    {
        // Released before logging, so the handler may come back here.
        std::lock_guard g(lock);
        if (said.contains(text)) return;
        said.insert(text);
    }
    Log(LogKind::Folder, text);
}

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Fills addr with the socket file's path, the folder plus the id in decimal. On failure it returns
// false with the reason in why.
bool SocketAddress(quint32 id, sockaddr_un& addr, QString* why) {
    const QString dir = folder(why);
    if (dir.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + QString::number(id));
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // An equal length is refused too, since the path needs its closing zero byte: a 108-byte
    // sun_path takes at most 107 bytes. The memset above supplies that zero.
    if (size_t(path.size()) >= sizeof addr.sun_path) {
        if (why) *why = QStringLiteral("the bus folder's path is too long for a socket name");
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// The kernel supplies these credentials, not the peer's own messages. exe is left for the caller
// to fill.
bool PeerOf(int fd, Peer& peer) {
    ucred cr = {};
    socklen_t len = sizeof cr;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0) return false;
    peer.pid = cr.pid;
    peer.uid = cr.uid;
    return true;
}

void PutLE32(char* p, quint32 v) { qToLittleEndian(v, p); }
void PutLE64(char* p, quint64 v) { qToLittleEndian(v, p); }
quint32 LE32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint64 LE64(const char* p) { return qFromLittleEndian<quint64>(p); }

// Points at the sender while a drain delivers its message; null on threads that are delivering
// nothing.
thread_local const Peer* t_currentPeer = nullptr;

// Restores the earlier pointer rather than null, so a delivery nested inside another one leaves
// the outer sender in place. It also does so when the window's handler throws.
struct CurrentPeerScope {
    const Peer* saved;
    explicit CurrentPeerScope(const Peer* p) : saved(t_currentPeer) { t_currentPeer = p; }
    ~CurrentPeerScope() { t_currentPeer = saved; }
};

} // namespace

// An empty handler brings back the qWarning() output. A log call already under way may still
// finish with the old handler.
void setLogHandler(std::function<void(LogKind, const QString&)> handler) {
    std::lock_guard lock(g_logLock);
    g_log = std::move(handler);
}

// Picks, creates and checks the bus folder anew on each call. Returns an empty string when the
// folder cannot be used; why is written in that case alone, while falling back to the temporary
// folder is just logged.
QString folder(QString* why) {
    const uid_t uid = geteuid();
    QString base;
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty()) {
        struct stat st = {};
        // lstat() does not follow a link, so a link in this place counts as not being a folder.
        if (lstat(xdg.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)
            base = QFile::decodeName(xdg) + QStringLiteral("/corvanta");
        else
            LogFolderOnce(QStringLiteral("Message bus: XDG_RUNTIME_DIR \"%1\" is not this user's folder; the temporary "
                                         "folder is used")
                              .arg(QFile::decodeName(xdg)));
    } else {
        LogFolderOnce(QStringLiteral("Message bus: XDG_RUNTIME_DIR is not set; the temporary folder is used"));
    }
    if (base.isEmpty()) base = QDir::tempPath() + QStringLiteral("/corvanta-%1").arg(uid);
    const QByteArray path = QFile::encodeName(base);
    // A folder that already exists is fine at this point; whether it may be used is settled by the
    // checks that follow.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        const QString text = QStringLiteral("Message bus: cannot create \"%1\": %2").arg(base, ErrnoText(errno));
        LogFolderOnce(text);
        if (why) *why = text;
        return QString();
    }
    struct stat st = {};
    QString refused;
    // The checks also run on a folder just created, since mkdir() does not tell who made an
    // existing one. Any right for group or others is refused: mode 0700 passes, while 0755 leaves
    // 055 after the mask.
    if (lstat(path.constData(), &st) != 0) refused = ErrnoText(errno);
    else if (S_ISLNK(st.st_mode)) refused = QStringLiteral("it is a link");
    else if (!S_ISDIR(st.st_mode)) refused = QStringLiteral("it is not a folder");
    else if (st.st_uid != uid) refused = QStringLiteral("it belongs to another user");
    else if ((st.st_mode & 077) != 0) refused = QStringLiteral("others may open it");
    if (!refused.isEmpty()) {
        const QString text = QStringLiteral("Message bus: the folder \"%1\" is refused: %2").arg(base, refused);
        LogFolderOnce(text);
        if (why) *why = text;
        return QString();
    }
    return base;
}

// Gives the same id for the same key in any process, so both sides can work it out without talking
// first. Different keys can share an id.
quint32 idFromKey(const QString& key) {
    // FNV-1a over the UTF-8 bytes, folded to 31 bits; never 0.
    quint32 h = 2166136261u;
    for (const char c : key.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    // The top bit is folded into the lowest before it is masked off: 0x80000000 becomes 0x80000001
    // and then 1. The result lies in the range that open() accepts.
    h = (h ^ (h >> 31)) & 0x7fffffffu;
    return h ? h : 1;
}

QString processExecutable(qint64 pid) {
    char buf[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = readlink(link.constData(), buf, sizeof buf);
    // readlink() adds no closing zero, and a result that fills the buffer may have been cut short,
    // so it counts as unknown. Unknown is an empty string, as for a process that has ended.
    if (n <= 0 || size_t(n) >= sizeof buf) return QString();
    return QFile::decodeName(QByteArray(buf, int(n)));
}

// ---- Frames -------------------------------------------------------------------------------

Decoded decodeFrame(const char* bytes, size_t size, Frame& frame, size_t& used) {
    // The length field does not count its own four bytes. After it come kind, flags, two zero
    // bytes, serial, msg, wParam and lParam, 28 bytes together; copy data adds dwData and a byte
    // count, 12 more, and then the data.
    if (size < 4) return Decoded::NeedMore;
    const quint32 len = LE32(bytes);
    // The length is checked before waiting for the rest, so a wrong one ends the connection
    // instead of making the reader collect bytes without end.
    if (len < 28 || len > quint32(kMaxFrameBytes)) return Decoded::Bad;
    if (size < 4 + size_t(len)) return Decoded::NeedMore;
    const char* p = bytes + 4;
    const quint8 kind = quint8(p[0]);
    const quint8 flags = quint8(p[1]);
    if (kind < 1 || kind > 3 || flags > 1 || p[2] != 0 || p[3] != 0) return Decoded::Bad;
    frame.kind = FrameKind(kind);
    frame.serial = LE32(p + 4);
    frame.msg = LE32(p + 8);
    frame.wParam = quintptr(LE64(p + 12));
    frame.lParam = qint64(LE64(p + 20));
    frame.hasCopyData = flags & 1;
    frame.dwData = 0;
    frame.data.clear();
    if (frame.hasCopyData) {
        if (len < 40 || frame.kind != FrameKind::Send || frame.msg != msg::WM_COPYDATA) return Decoded::Bad;
        frame.dwData = quintptr(LE64(p + 28));
        const quint32 cb = LE32(p + 36);
        // The inner count must agree with the outer length: with 5 data bytes len is 45 and cb is
        // 5.
        if (cb != len - 40) return Decoded::Bad;
        frame.data = QByteArray(p + 40, qsizetype(cb));
    } else if (len != 28) {
        return Decoded::Bad;
    }
    // used is written on success alone; the caller moves on by this much to reach the next frame.
    used = 4 + size_t(len);
    return Decoded::Ok;
}

// The counterpart of decodeFrame(); both must change together. A frame over the size limit gives
// an empty array, which the client's writeAll() turns into a failure without sending anything.
QByteArray encodeFrame(const Frame& frame) {
    const qsizetype extra = frame.hasCopyData ? 12 + frame.data.size() : 0;
    const qsizetype len = 28 + extra;
    if (len > kMaxFrameBytes) return QByteArray();
    // Zero filled, which leaves the two reserved bytes as the decoder demands. Five data bytes
    // give 4 + 28 + 12 + 5 = 49 bytes.
    QByteArray out(4 + len, '\0');
    char* p = out.data();
    PutLE32(p, quint32(len));
    p += 4;
    p[0] = char(frame.kind);
    p[1] = frame.hasCopyData ? 1 : 0;
    PutLE32(p + 4, frame.serial);
    PutLE32(p + 8, frame.msg);
    PutLE64(p + 12, quint64(frame.wParam));
    PutLE64(p + 20, quint64(frame.lParam));
    if (frame.hasCopyData) {
        PutLE64(p + 28, quint64(frame.dwData));
        PutLE32(p + 36, quint32(frame.data.size()));
        if (!frame.data.isEmpty()) std::memcpy(p + 40, frame.data.constData(), size_t(frame.data.size()));
    }
    return out;
}

// ---- Endpoint -----------------------------------------------------------------------------

namespace {

// What the reading thread and the owner's thread share of one connection.
struct ConnShared {
    std::atomic<bool> dropped{false};
    std::atomic<int> queued{0};
    Peer peer;
};

// Holds the shared part of the connection, so a message already queued is still delivered after
// its sender has hung up.
struct Pending {
    std::shared_ptr<ConnShared> conn;
    Frame frame;
};

// The weak pointer lets an answer for a connection that is gone be discarded instead of keeping it
// alive.
struct Answer {
    std::weak_ptr<ConnShared> conn;
    quint32 serial;
    qint64 result;
};

// Used by the reading thread alone. in holds bytes not yet decoded and inPos the part already used
// up; closing marks the connection for removal at the end of the round.
struct Conn {
    int fd = -1;
    std::shared_ptr<ConnShared> sh;
    QByteArray in;
    qsizetype inPos = 0;
    QByteArray out;
    bool closing = false;
};

// Messages of one drain before the owner's thread gets to its other events.
constexpr int kDrainBatch = 1000;
// Unsent answers held for a peer that does not read them before it is dropped.
constexpr qsizetype kMaxUnsentBytes = 1 << 20;

} // namespace

// Kept by shared pointer because a posted drain may still be waiting in the event loop when the
// Endpoint is destroyed. m guards queue, drainPosted and serving; answerLock guards answers. The
// accepted numbers, the limit and ownExe are read by the reading thread without a lock, so they
// must not change while it runs.
struct Endpoint::State : std::enable_shared_from_this<Endpoint::State> {
    MessageWindow::Handle owner;
    QPointer<QObject> context;
    QSet<quint32> accepted;
    QSet<quint32> sameExe;
    QString ownExe;
    int queueLimit = kMaxQueuedPerPeer;
    quint32 id = 0;
    QByteArray path;
    dev_t dev = 0;
    ino_t ino = 0;
    int listenFd = -1;
    int wakeFd = -1;
    std::thread io;
    std::atomic<bool> stopping{false};

    std::mutex m;
    std::deque<Pending> queue;
    // Stays set from the posting of a drain until that drain ends, so a burst of messages needs
    // one event, not one for each message.
    bool drainPosted = false;
    bool serving = false;
    std::vector<Answer> answers;

    void wake() {
        const quint64 one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    // Owner's thread: hands the queued messages to the window.
    void drain() {
        for (int n = 0;; ++n) {
            Pending p;
            {
                std::lock_guard lock(m);
                // After close() serving is false, so a drain that was still posted delivers
                // nothing.
                if (queue.empty() || !serving) {
                    queue.clear();
                    drainPosted = false;
                    return;
                }
                // Tested after the empty check: exactly 1000 messages end without another event,
                // while the 1001st waits for the next drain. drainPosted stays set.
                if (n >= kDrainBatch) {
                    postDrain();
                    return;
                }
                p = std::move(queue.front());
                queue.pop_front();
            }
            // Counted off before delivery, so the limit applies to waiting messages and not to the
            // one being handled.
            p.conn->queued.fetch_sub(1);
            // A peer dropped for flooding or for not reading its answers loses its remaining
            // messages too.
            if (p.conn->dropped.load()) continue;
            qintptr result = 0;
            try {
                CurrentPeerScope scope(&p.conn->peer);
                if (p.frame.hasCopyData) {
                    // cd lives on this stack and the window gets its address, so the data must be
                    // used or copied before send() returns.
                    CopyData cd{p.frame.dwData, p.frame.data};
                    result = owner.send(msg::WM_COPYDATA, p.frame.wParam, reinterpret_cast<qintptr>(&cd));
                } else {
                    result = owner.send(p.frame.msg, p.frame.wParam, qintptr(p.frame.lParam));
                }
            } catch (...) {
                // The sender gets 0; the rest of the queue is handled in a later drain, and the
                // exception goes on to the event loop.
                answer(p, 0);
                // drainPosted must be cleared here, or the reading thread would post no further
                // drain and the queue would stand still.
                std::lock_guard lock(m);
                drainPosted = false;
                if (!queue.empty() && serving) postDrain();
                throw;
            }
            answer(p, result);
        }
    }

    // A posted message expects no result. The answer is stored before wake(), so the reading
    // thread finds it when it wakes.
    void answer(const Pending& p, qintptr result) {
        if (p.frame.kind != FrameKind::Send) return;
        {
            std::lock_guard lock(answerLock);
            answers.push_back({p.conn, p.frame.serial, qint64(result)});
        }
        wake();
    }

    // Under m.
    void postDrain() {
        drainPosted = true;
        // The queued call owns a reference to the state, so the state lives until the drain has
        // run or its event is discarded.
        auto self = shared_from_this();
        QMetaObject::invokeMethod(context.data(), [self] { self->drain(); }, Qt::QueuedConnection);
    }

    std::mutex answerLock;

    // ---- the reading thread ----
    QSet<qint64> refusedPids;
    void run();
    bool readConn(Conn& c);
    bool handleFrame(Conn& c, Frame& f);
    void queueAnswer(Conn& c, quint32 serial, qint64 result);
    bool flush(Conn& c);
    void acceptAll(std::list<Conn>& conns);
};

// Appends to the output buffer; nothing is sent until flush().
void Endpoint::State::queueAnswer(Conn& c, quint32 serial, qint64 result) {
    Frame a;
    a.kind = FrameKind::Answer;
    a.serial = serial;
    a.lParam = result;
    c.out += encodeFrame(a);
}

// Sends as much as the socket takes. What is left stays in out, and run() then polls for room to
// write. False means the connection must be closed.
bool Endpoint::State::flush(Conn& c) {
    while (!c.out.isEmpty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end
        // the process by default.
        const ssize_t n = ::send(c.fd, c.out.constData(), size_t(c.out.size()), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (c.out.size() > kMaxUnsentBytes) {
        Log(LogKind::Peer, QStringLiteral("Message bus: process %1 does not read its answers; dropped").arg(c.sh->peer.pid));
        c.sh->dropped = true;
        return false;
    }
    return true;
}

// Returns false to close the connection. An unwanted message does not close it: it is refused, and
// a waiting sender gets 0.
bool Endpoint::State::handleFrame(Conn& c, Frame& f) {
    if (f.kind == FrameKind::Answer) return false;
    // Copy data is judged by its own number, so it has to be in the accepted set like any other
    // message.
    const quint32 number = f.hasCopyData ? msg::WM_COPYDATA : f.msg;
    const QString hex = QString::number(number, 16).toUpper();
    QString refusal;
    if (!accepted.contains(number))
        refusal = QStringLiteral("Message bus: message $%1 from process %2 is not taken").arg(hex).arg(c.sh->peer.pid);
    else if (sameExe.contains(number) && c.sh->peer.exe != ownExe)
        refusal = QStringLiteral("Message bus: message $%1 from process %2 (%3) is not taken: another program")
                      .arg(hex)
                      .arg(c.sh->peer.pid)
                      .arg(c.sh->peer.exe);
    if (!refusal.isEmpty()) {
        // One line per peer process.
        if (refusedPids.size() > 1000) refusedPids.clear();
        if (!refusedPids.contains(c.sh->peer.pid)) Log(LogKind::Peer, refusal);
        refusedPids.insert(c.sh->peer.pid);
        if (f.kind == FrameKind::Send) queueAnswer(c, f.serial, 0);
        return true;
    }
    if (c.sh->queued.load() >= queueLimit) {
        Log(LogKind::Peer,
            QStringLiteral("Message bus: process %1 has %2 messages waiting; dropped").arg(c.sh->peer.pid).arg(queueLimit));
        c.sh->dropped = true;
        return false;
    }
    // Raised before the message is in the queue, because the owner's thread lowers it as soon as
    // it takes the message out.
    c.sh->queued.fetch_add(1);
    std::lock_guard lock(m);
    queue.push_back({c.sh, std::move(f)});
    if (!drainPosted) postDrain();
    return true;
}

bool Endpoint::State::readConn(Conn& c) {
    // A peer that writes without pause gets a share, not the whole thread.
    qsizetype budget = 256 * 1024;
    char buf[65536];
    // Four full buffers of 64 KiB use up the share. poll() reports the unread rest again in the
    // next round.
    while (budget > 0) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        // End of file: frames decoded before it are already queued, which is what lets a sender
        // post and hang up at once.
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        budget -= n;
        c.in.append(buf, n);
        // One read can bring several frames or part of one. A part stays in c.in until more bytes
        // arrive.
        for (;;) {
            Frame f;
            size_t used = 0;
            const Decoded r = decodeFrame(c.in.constData() + c.inPos, size_t(c.in.size() - c.inPos), f, used);
            if (r == Decoded::NeedMore) break;
            if (r == Decoded::Bad) {
                Log(LogKind::Peer,
                    QStringLiteral("Message bus: a malformed message from process %1; connection closed").arg(c.sh->peer.pid));
                return false;
            }
            c.inPos += qsizetype(used);
            if (!handleFrame(c, f)) return false;
        }
        // The used bytes are cut off once after the loop, not after each frame, so the rest is
        // moved a single time.
        if (c.inPos > 0) {
            c.in.remove(0, c.inPos);
            c.inPos = 0;
        }
    }
    // Sends the zero answers that handleFrame() may have put in the buffer for refused messages.
    return flush(c);
}

void Endpoint::State::acceptAll(std::list<Conn>& conns) {
    for (;;) {
        // The listening socket does not block, so the loop takes the waiting connections and ends
        // when none is left.
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        Peer peer;
        // The user is checked before anything is read from the connection.
        if (!PeerOf(fd, peer) || peer.uid != geteuid()) {
            Log(LogKind::Peer, QStringLiteral("Message bus: a connection of user %1 (process %2) is refused")
                                   .arg(peer.uid)
                                   .arg(peer.pid));
            ::close(fd);
            continue;
        }
        // Accepted and closed at once, so the caller sees its connection end instead of waiting in
        // the backlog.
        if (int(conns.size()) >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        // The program is looked up when some message is limited to the same program; otherwise exe
        // stays unset.
        if (!sameExe.isEmpty()) peer.exe = processExecutable(peer.pid);
        Conn c;
        c.fd = fd;
        c.sh = std::make_shared<ConnShared>();
        c.sh->peer = std::move(peer);
        conns.push_back(std::move(c));
    }
}

// The reading thread's loop. Each round polls the eventfd, the listening socket and the
// connections, sends finished answers, accepts, reads and writes, and then removes what is
// closing.
void Endpoint::State::run() {
    std::list<Conn> conns;
    std::vector<pollfd> fds;
    std::vector<Conn*> order;
    while (!stopping.load()) {
        fds.clear();
        order.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (Conn& c : conns) {
            fds.push_back({c.fd, short(POLLIN | (c.out.isEmpty() ? 0 : POLLOUT)), 0});
            // The list keeps its elements in place when it grows, so these pointers stay good
            // while acceptAll() adds connections. Nothing is erased before the end of the round.
            order.push_back(&c);
        }
        // There is no time limit, so a stop or an answer reaches this thread through the eventfd
        // alone.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Reading resets the eventfd, so several wakes become one. The answers are taken after
        // that: one added later wakes the next poll, and none is left behind.
        if (fds[0].revents) {
            quint64 v;
            (void)!::read(wakeFd, &v, sizeof v);
            if (stopping.load()) break;
            std::vector<Answer> done;
            {
                std::lock_guard lock(answerLock);
                done.swap(answers);
            }
            for (const Answer& a : done) {
                // The lock can succeed after the connection has left the list, while a queued
                // message still holds it; then no entry matches and the answer is dropped.
                const auto sh = a.conn.lock();
                if (!sh) continue;
                for (Conn& c : conns)
                    if (c.sh == sh && !c.closing) {
                        queueAnswer(c, a.serial, a.result);
                        if (!flush(c)) c.closing = true;
                        break;
                    }
            }
        }
        if (fds[1].revents & POLLIN) acceptAll(conns);
        // Goes through the connections that were polled, where entry i belongs to fds[i + 2].
        // Those just accepted have no events yet and wait for the next round.
        for (size_t i = 0; i < order.size(); ++i) {
            Conn& c = *order[i];
            const short ev = fds[i + 2].revents;
            if (c.closing || !ev) continue;
            if ((ev & (POLLIN | POLLHUP | POLLERR)) && !readConn(c)) c.closing = true;
            else if ((ev & POLLOUT) && !flush(c)) c.closing = true;
        }
        for (auto it = conns.begin(); it != conns.end();) {
            if (it->closing) {
                ::close(it->fd);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The connections belong to this thread; the listening socket and the eventfd are left to
    // close(), which joins first.
    for (Conn& c : conns) ::close(c.fd);
}

Endpoint::Endpoint(MessageWindow& owner, QSet<quint32> accepted) : d(std::make_shared<State>()) {
    d->owner = owner.handle();
    // Receives the posted drains. It has to live in the owner's thread, because a queued call runs
    // in the thread of its receiver.
    d->context = new QObject();
    d->context->moveToThread(owner.thread());
    d->accepted = std::move(accepted);
}

Endpoint::~Endpoint() {
    close();
    if (d->context) {
        // Deleted directly in its own thread; from another thread the deletion is left to that
        // thread's event loop.
        if (d->context->thread() == QThread::currentThread()) delete d->context.data();
        else d->context->deleteLater();
    }
}

// Call before open(), as the reading thread uses the set without a lock.
void Endpoint::setSameExecutableOnly(QSet<quint32> numbers) { d->sameExe = std::move(numbers); }
// Also to be set before open(). The limit is for each connection.
void Endpoint::setQueueLimit(int limit) { d->queueLimit = limit; }
bool Endpoint::isOpen() const { return d->listenFd >= 0; }
quint32 Endpoint::id() const { return d->id; }
const Peer* Endpoint::currentPeer() { return t_currentPeer; }

// Creates the socket file and starts the reading thread. An endpoint that was open is closed
// first, even if the new id then turns out to be invalid.
bool Endpoint::open(quint32 id, Existing existing, QString* why) {
    close();
    if (id == 0 || id > 0x7fffffffu) {
        if (why) *why = QStringLiteral("invalid endpoint id");
        return false;
    }
    sockaddr_un addr;
    if (!SocketAddress(id, addr, why)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    // Removes just the name. An endpoint that still listens under it keeps its socket but gets no
    // new connections by this path.
    if (existing == Existing::Replace) ::unlink(addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is saved first, since the cleanup may overwrite it.
        const int e = errno;
        ::close(fd);
        if (why) *why = e == EADDRINUSE ? QStringLiteral("the endpoint %1 is in use").arg(id) : ErrnoText(e);
        return false;
    }
    ::chmod(addr.sun_path, 0600);
    struct stat st = {};
    // The file's device and inode are noted so that close() can tell its own file from a later one
    // with the same name.
    if (::listen(fd, 64) != 0 || ::stat(addr.sun_path, &st) != 0) {
        const int e = errno;
        ::unlink(addr.sun_path);
        ::close(fd);
        if (why) *why = ErrnoText(e);
        return false;
    }
    d->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0) {
        const int e = errno;
        ::unlink(addr.sun_path);
        ::close(fd);
        if (why) *why = ErrnoText(e);
        return false;
    }
    // From here isOpen() is true and close() has something to undo.
    d->listenFd = fd;
    d->path = QByteArray(addr.sun_path);
    d->dev = st.st_dev;
    d->ino = st.st_ino;
    d->id = id;
    d->ownExe = processExecutable(getpid());
    d->stopping = false;
    {
        std::lock_guard lock(d->m);
        d->serving = true;
    }
    // A plain pointer is enough for the thread, since close() joins it while the endpoint still
    // holds the state.
    State* s = d.get();
    d->io = std::thread([s] { s->run(); });
    return true;
}

bool Endpoint::openAny(QString* why) {
    for (int i = 0; i < 100; ++i) {
        // The upper bound is exclusive, so the ids run from 1 to 0x7ffffffe.
        const quint32 id = QRandomGenerator::global()->bounded(1u, 0x7fffffffu);
        QString err;
        if (open(id, Existing::Keep, &err)) return true;
        // Another id is tried just for a taken name, which is recognised by the wording that
        // open() gives it; the two texts must stay in step.
        if (!err.contains(QLatin1String("in use"))) {
            if (why) *why = err;
            return false;
        }
    }
    if (why) *why = QStringLiteral("no free endpoint id");
    return false;
}

// Does nothing when not open, so it may be called again.
void Endpoint::close() {
    if (d->listenFd < 0) return;
    d->stopping = true;
    // The thread sleeps in poll() without a limit and would not see the flag by itself, and the
    // join would hang.
    d->wake();
    if (d->io.joinable()) d->io.join();
    {
        std::lock_guard lock(d->m);
        // Done after the join, when nothing can be queued any more. The sockets too are closed
        // after it, as the thread was polling them.
        d->serving = false;
        d->queue.clear();
    }
    ::close(d->listenFd);
    ::close(d->wakeFd);
    d->listenFd = d->wakeFd = -1;
    // The file goes unless a newer endpoint has taken the name meanwhile.
    struct stat st = {};
    if (::stat(d->path.constData(), &st) == 0 && st.st_dev == d->dev && st.st_ino == d->ino) ::unlink(d->path.constData());
    d->id = 0;
}

// ---- Client -------------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    // Rounded up: a wait never ends before its deadline.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // 1 microsecond left gives 1 ms, and 1500 give 2.
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

} // namespace

Client::Client() = default;
Client::~Client() { close(); }

bool Client::isConnected() const { return m_fd >= 0; }
const Peer& Client::peer() const { return m_peer; }

// Also clears buffered input, so that bytes of an old connection are never decoded as part of a
// new one.
void Client::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_in.clear();
    m_peer = Peer();
}

bool Client::connect(quint32 id, QString* why) {
    close();
    sockaddr_un addr;
    if (!SocketAddress(id, addr, why)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (why) *why = ErrnoText(errno);
        return false;
    }
    // On a Unix stream socket this succeeds or fails at once, so no wait follows. A full backlog
    // is reported as an error as well.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        if (why) *why = ErrnoText(e);
        return false;
    }
    Peer peer;
    if (!PeerOf(fd, peer) || peer.uid != geteuid()) {
        ::close(fd);
        if (why) *why = QStringLiteral("the endpoint runs as another user");
        return false;
    }
    peer.exe = processExecutable(peer.pid);
    m_fd = fd;
    m_peer = std::move(peer);
    return true;
}

// Sends all bytes or closes the connection. An empty array, as from a frame over the limit, gives
// false and leaves the connection open.
bool Client::writeAll(const QByteArray& bytes, int timeoutMs) {
    if (m_fd < 0 || bytes.isEmpty()) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {m_fd, POLLOUT, 0};
            const int left = MsLeft(deadline);
            // Waits for room, then tries to send again; with no time left it falls through to the
            // close.
            if (left > 0 && ::poll(&p, 1, left) >= 0) continue;
        }
        // A half-written frame would be taken as the start of the next one: the connection goes.
        close();
        return false;
    }
    return true;
}

// No value means that no answer came; a value of 0 is an answer, as for a refused message. A
// timeout leaves the connection open.
std::optional<qintptr> Client::waitAnswer(quint32 serial, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Frame f;
        size_t used = 0;
        // Buffered bytes come first, since one read may have brought more than one answer.
        const Decoded r = decodeFrame(m_in.constData(), size_t(m_in.size()), f, used);
        if (r == Decoded::Bad || (r == Decoded::Ok && f.kind != FrameKind::Answer)) {
            close();
            return std::nullopt;
        }
        if (r == Decoded::Ok) {
            m_in.remove(0, qsizetype(used));
            // If send 1 timed out, its answer may arrive during send 2; serial 1 is not 2, so it
            // is thrown away and the wait goes on.
            if (f.serial == serial) return qintptr(f.lParam);
            continue; // the late answer of an earlier send
        }
        const int left = MsLeft(deadline);
        pollfd p = {m_fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&p, 1, left) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) m_in.append(buf, n);
        else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close();
            return std::nullopt;
        }
    }
}

// True means the bytes were handed to the socket, not that the endpoint accepts the message.
bool Client::post(quint32 msg, quintptr wParam, qintptr lParam) {
    Frame f;
    f.kind = FrameKind::Post;
    f.msg = msg;
    f.wParam = wParam;
    f.lParam = lParam;
    return writeAll(encodeFrame(f), kDefaultSendTimeoutMs);
}

bool Client::closeWhenRead(int timeoutMs) {
    if (m_fd < 0) return false;
    bool read = false;
    // Ends the sending side alone. The endpoint reads what was sent, meets the end of file and
    // closes, and that close is what the loop waits for. The messages may then still be queued for
    // the window.
    if (::shutdown(m_fd, SHUT_WR) == 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int left = MsLeft(deadline);
            pollfd p = {m_fd, POLLIN, 0};
            const int ready = left > 0 ? ::poll(&p, 1, left) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // Answers that still arrive are read and thrown away.
            if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))) continue;
            read = true; // the endpoint's end of file, or its reset: it is done with this connection
            break;
        }
    }
    // The connection is closed on a timeout too; just the result differs.
    close();
    return read;
}

// Writing and waiting get timeoutMs each, so with 500 the call can last about a second.
std::optional<qintptr> Client::send(quint32 msg, quintptr wParam, qintptr lParam, int timeoutMs) {
    Frame f;
    f.kind = FrameKind::Send;
    f.serial = ++m_serial;
    f.msg = msg;
    f.wParam = wParam;
    f.lParam = lParam;
    if (!writeAll(encodeFrame(f), timeoutMs)) return std::nullopt;
    return waitAnswer(f.serial, timeoutMs);
}

std::optional<qintptr> Client::sendCopyData(quintptr dwData, const QByteArray& data, int timeoutMs) {
    Frame f;
    f.kind = FrameKind::Send;
    f.serial = ++m_serial;
    f.msg = msg::WM_COPYDATA;
    f.wParam = m_sender;
    f.hasCopyData = true;
    f.dwData = dwData;
    f.data = data;
    const QByteArray bytes = encodeFrame(f);
    // Data too large for one frame fails here with nothing sent, and the connection stays usable.
    if (bytes.isEmpty() || !writeAll(bytes, timeoutMs)) return std::nullopt;
    return waitAnswer(f.serial, timeoutMs);
}

// Uses a connection of its own, closed on return; the endpoint can still read what was written
// before that.
bool post(quint32 id, quint32 msg, quintptr wParam, qintptr lParam) {
    Client c;
    return c.connect(id) && c.post(msg, wParam, lParam);
}

std::optional<qintptr> send(quint32 id, quint32 msg, quintptr wParam, qintptr lParam, int timeoutMs) {
    Client c;
    if (!c.connect(id)) return std::nullopt;
    return c.send(msg, wParam, lParam, timeoutMs);
}

quint32 findEndpointOf(qint64 pid) {
    const QString dir = folder();
    if (dir.isEmpty()) return 0;
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) return 0;
    quint32 found = 0;
    // The folder does not record who owns a socket, so the endpoints are tried one after another
    // and the peer's process id is compared.
    while (dirent* e = ::readdir(d)) {
        bool ok = false;
        const quint32 id = QString::fromLatin1(e->d_name).toUInt(&ok);
        // Skips names that are no id, such as "." and "..".
        if (!ok || id == 0) continue;
        Client c;
        // A socket file whose endpoint is gone fails to connect and is passed over.
        if (c.connect(id) && c.peer().pid == pid) {
            found = id;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace platform::bus
