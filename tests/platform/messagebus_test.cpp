// The message bus between programs: an endpoint in this process (its window on the test's
// main thread), clients on other threads, in raw sockets, and in a second program
// (bus_probe), also run as user nobody.
#include "copydatarecords.h"
#include "messagebus.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

// Runs the event loop until `done()` or `ms` milliseconds (generous: the machine may be busy).
bool SpinUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Runs `fn` on a thread while the event loop runs here; returns when it has finished.
void RunBeside(const std::function<void()>& fn) {
    std::atomic<bool> finished{false};
    std::thread t([&] {
        fn();
        finished = true;
    });
    SpinUntil([&] { return finished.load(); }, 60000);
    t.join();
}

// A private bus folder for each test: XDG_RUNTIME_DIR and TMPDIR point into a folder of
// its own, restored afterwards.
class BusFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_savedXdg = qgetenv("XDG_RUNTIME_DIR");
        m_savedTmp = qgetenv("TMPDIR");
        m_hadXdg = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        QDir().mkpath(runtime());
        QDir().mkpath(temp());
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
        qputenv("TMPDIR", QFile::encodeName(temp()));
        bus::setLogHandler([this](bus::LogKind, const QString& s) {
            std::lock_guard lock(m_logLock);
            m_log << s;
        });
    }
    void TearDown() override {
        bus::setLogHandler({});
        if (m_hadXdg) qputenv("XDG_RUNTIME_DIR", m_savedXdg);
        else qunsetenv("XDG_RUNTIME_DIR");
        if (m_hadTmp) qputenv("TMPDIR", m_savedTmp);
        else qunsetenv("TMPDIR");
    }
    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QString temp() const { return m_dir.filePath(QStringLiteral("tmp")); }
    QStringList log() {
        std::lock_guard lock(m_logLock);
        return m_log;
    }
    int logCount(const QString& part) {
        int n = 0;
        for (const QString& l : log()) n += l.contains(part) ? 1 : 0;
        return n;
    }

    QTemporaryDir m_dir;
    QByteArray m_savedXdg, m_savedTmp;
    bool m_hadXdg = false, m_hadTmp = false;
    std::mutex m_logLock;
    QStringList m_log;
};

// What the owner window saw.
struct Seen {
    quint32 msg;
    quintptr w;
    qintptr l;
    QByteArray data;
    quintptr dwData;
    bool onMainThread;
    qint64 peerPid;
};

struct Receiver {
    std::vector<Seen> seen;
    std::function<qintptr(quint32, quintptr, qintptr)> answer = [](quint32 m, quintptr, qintptr) {
        return m == msg::WM_PING_ALIVE ? 10000 : 7;
    };
    MessageWindow window{[this](quint32 m, quintptr w, qintptr l) {
        Seen s{m, w, l, {}, 0, QThread::currentThread() == QCoreApplication::instance()->thread(),
               bus::Endpoint::currentPeer() ? bus::Endpoint::currentPeer()->pid : -1};
        if (m == msg::WM_COPYDATA) {
            const auto* cd = reinterpret_cast<const bus::CopyData*>(l);
            s.data = cd->data;
            s.dwData = cd->dwData;
        }
        seen.push_back(s);
        return answer(m, w, l);
    }};
};

QByteArray RawConnectPath(const QString& path) { return QFile::encodeName(path); }

// A raw connection to a socket file; -1 when it cannot connect.
int RawConnect(const QString& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = RawConnectPath(path);
    std::strncpy(addr.sun_path, p.constData(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the other end closed the connection within a few seconds.
bool ClosedByPeer(int fd) {
    for (int i = 0; i < 200; ++i) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char c;
            const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
        }
        QCoreApplication::processEvents();
    }
    return false;
}

QString Probe() { return testutil::builtPath(CV_BUS_PROBE); }

const QSet<quint32> kNumbers = {msg::WM_COPYDATA, msg::WM_PING_ALIVE, msg::WM_RESTORE_INSTANCE, msg::WM_QUERY_HEALTH,
                                msg::WM_APP + 1};

} // namespace

// Posts, sends and WM_COPYDATA from another thread arrive on the owner's thread in the order
// sent, with the sender's id and bytes; sends get the handler's result.
TEST_F(BusFolder, MessagesReachTheOwnersThreadInOrder) {
    Receiver r;
    bus::Endpoint ep(r.window, kNumbers);
    QString why;
    ASSERT_TRUE(ep.open(4242, bus::Endpoint::Existing::Keep, &why)) << why.toStdString();
    EXPECT_EQ(ep.id(), 4242u);
    EXPECT_TRUE(QFileInfo::exists(runtime() + QStringLiteral("/corvanta/4242")));
    std::optional<qintptr> ping, copy, last;
    RunBeside([&] {
        bus::Client c;
        ASSERT_TRUE(c.connect(4242));
        EXPECT_EQ(c.peer().pid, getpid());
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(c.post(msg::WM_APP + 1, 1, i));
        ping = c.send(msg::WM_PING_ALIVE);
        c.setSenderId(77);
        copy = c.sendCopyData(0x80DF, QByteArray("\x01\x00\xff", 3));
        last = c.send(msg::WM_APP + 1, 2, -5);
    });
    EXPECT_EQ(ping, 10000);
    EXPECT_EQ(copy, 7);
    EXPECT_EQ(last, 7);
    ASSERT_EQ(r.seen.size(), 103u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(r.seen[size_t(i)].l, i);
    EXPECT_EQ(r.seen[100].msg, msg::WM_PING_ALIVE);
    EXPECT_EQ(r.seen[101].msg, msg::WM_COPYDATA);
    EXPECT_EQ(r.seen[101].w, 77u);
    EXPECT_EQ(r.seen[101].dwData, 0x80DFu);
    EXPECT_EQ(r.seen[101].data, QByteArray("\x01\x00\xff", 3));
    EXPECT_EQ(r.seen[102].l, -5);
    for (const Seen& s : r.seen) {
        EXPECT_TRUE(s.onMainThread);
        EXPECT_EQ(s.peerPid, getpid());
    }
    ep.close();
    EXPECT_FALSE(QFileInfo::exists(runtime() + QStringLiteral("/corvanta/4242")));
    EXPECT_EQ(bus::findEndpointOf(getpid()), 0u);
}

// A number outside the endpoint's list is answered 0, reaches no handler and is logged once
// per peer; a number only this executable may send is refused from the probe program.
TEST_F(BusFolder, RefusedNumbersReachNoHandler) {
    Receiver r;
    bus::Endpoint ep(r.window, kNumbers);
    ep.setSameExecutableOnly({msg::WM_RESTORE_INSTANCE});
    ASSERT_TRUE(ep.openAny());
    EXPECT_EQ(bus::findEndpointOf(getpid()), ep.id());
    std::optional<qintptr> a, b, restoreOwn;
    RunBeside([&] {
        bus::Client c;
        ASSERT_TRUE(c.connect(ep.id()));
        a = c.send(msg::WM_APP + 2);
        b = c.send(0x80CB);
        restoreOwn = c.send(msg::WM_RESTORE_INSTANCE);
    });
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(restoreOwn, 7); // the test is this executable
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].msg, msg::WM_RESTORE_INSTANCE);
    EXPECT_EQ(logCount(QStringLiteral("is not taken")), 1) << log().join('\n').toStdString();

    QProcess p;
    p.start(Probe(), {QStringLiteral("send"), QString::number(ep.id()), QString::number(msg::WM_RESTORE_INSTANCE), "3000"});
    ASSERT_TRUE(SpinUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "answer 0");
    p.start(Probe(), {QStringLiteral("send"), QString::number(ep.id()), QString::number(msg::WM_PING_ALIVE), "20000"});
    ASSERT_TRUE(p.waitForStarted(30000));
    const qint64 probePid = p.processId();
    ASSERT_TRUE(SpinUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "answer 10000");
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[1].msg, msg::WM_PING_ALIVE);
    EXPECT_EQ(r.seen[1].peerPid, probePid);
    EXPECT_EQ(logCount(QStringLiteral("another program")), 1) << log().join('\n').toStdString();
}

// A receiver that does not answer: the send returns at its time-out, the late answer is
// dropped and the next send on the same connection gets its own.
TEST_F(BusFolder, SendToAHungReceiverReturnsAtItsTimeOut) {
    Receiver r;
    bus::Endpoint ep(r.window, kNumbers);
    ASSERT_TRUE(ep.openAny());
    bus::Client c;
    ASSERT_TRUE(c.connect(ep.id()));
    // The event loop does not run: the owner is hung.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(c.send(msg::WM_APP + 1, 0, 1, 300), std::nullopt);
    EXPECT_GE(t.elapsed(), 300);
    EXPECT_TRUE(SpinUntil([&] { return r.seen.size() == 1; })); // handled late
    r.answer = [](quint32, quintptr, qintptr l) { return l * 10; };
    std::optional<qintptr> next;
    RunBeside([&] { next = c.send(msg::WM_APP + 1, 0, 2); });
    EXPECT_EQ(next, 20);
}

// Bad input on a raw connection: it is closed, nothing of it is dispatched, and the endpoint
// keeps serving another client.
TEST_F(BusFolder, BadFramesCloseOnlyTheirConnection) {
    Receiver r;
    bus::Endpoint ep(r.window, kNumbers);
    ASSERT_TRUE(ep.openAny());
    const QString path = runtime() + QStringLiteral("/corvanta/") + QString::number(ep.id());

    bus::Frame post;
    post.kind = bus::FrameKind::Post;
    post.msg = msg::WM_APP + 1;
    const QByteArray good = bus::encodeFrame(post);
    bus::Frame cd;
    cd.kind = bus::FrameKind::Send;
    cd.msg = msg::WM_COPYDATA;
    cd.hasCopyData = true;
    cd.dwData = copydata::CD_NEW_EVENT_TEXT;
    cd.data = QByteArray(16, 'x');
    QByteArray cbMismatch = bus::encodeFrame(cd);
    cbMismatch[4 + 36] = 15; // cbData one short of the bytes
    QByteArray answerKind = good;
    answerKind[4] = 3;
    QByteArray postWithData = bus::encodeFrame(cd);
    postWithData[4] = 1;
    QByteArray reserved = good;
    reserved[6] = 1;
    const QByteArray twoGiB("\x00\x00\x00\x80", 4);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closeAfter; // the peer goes away itself
    } cases[] = {
        {"garbage", QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), false},
        {"length 2 GiB", twoGiB + QByteArray(64, 'a'), false},
        {"length too short", QByteArray("\x04\x00\x00\x00zzzz", 8), false},
        {"cbData disagrees", cbMismatch, false},
        {"answer from a client", answerKind, false},
        {"post with copy data", postWithData, false},
        {"reserved bits", reserved, false},
        {"frame cut in half", good.left(good.size() / 2), true},
        {"peer leaves mid-send", bus::encodeFrame(cd).left(30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = RawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, c.bytes.constData(), size_t(c.bytes.size()), MSG_NOSIGNAL), c.bytes.size());
        if (c.closeAfter) {
            close(fd);
        } else {
            EXPECT_TRUE(ClosedByPeer(fd));
            close(fd);
        }
        std::optional<qintptr> ok;
        RunBeside([&] { ok = bus::send(ep.id(), msg::WM_PING_ALIVE); });
        EXPECT_EQ(ok, 10000);
    }
    for (const Seen& s : r.seen) EXPECT_EQ(s.msg, msg::WM_PING_ALIVE);
    EXPECT_EQ(r.seen.size(), std::size(cases));
}

// 100,000 posts from one peer while the owner does not run: the peer is dropped at the queue
// limit and nothing it queued is dispatched; another peer is still served.
TEST_F(BusFolder, AFloodingPeerIsDropped) {
    Receiver r;
    bus::Endpoint ep(r.window, kNumbers);
    ASSERT_TRUE(ep.openAny());
    int posted = 0;
    std::thread flood([&] {
        bus::Client c;
        if (!c.connect(ep.id())) return;
        for (int i = 0; i < 100000 && c.post(msg::WM_APP + 1, 0, i); ++i) ++posted;
    });
    flood.join(); // the owner's thread is busy meanwhile: nothing is handled
    EXPECT_LT(posted, 100000);
    EXPECT_GE(posted, bus::kMaxQueuedPerPeer);
    ASSERT_TRUE(SpinUntil([&] { return logCount(QStringLiteral("dropped")) == 1; }));
    std::optional<qintptr> other;
    RunBeside([&] { other = bus::send(ep.id(), msg::WM_PING_ALIVE); });
    EXPECT_EQ(other, 10000);
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].msg, msg::WM_PING_ALIVE);
}

// A peer running as user nobody: the bus folder keeps it out; with the folder opened to it,
// the endpoint refuses the connection before reading anything.
TEST_F(BusFolder, APeerOfAnotherUserGetsNothing) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to start a peer as nobody";
    ASSERT_TRUE(testutil::haveTool(QStringLiteral("setpriv"))) << "setpriv (util-linux) is not installed";
    Receiver r;
    bus::Endpoint ep(r.window, kNumbers);
    ASSERT_TRUE(ep.openAny());
    const QString path = runtime() + QStringLiteral("/corvanta/") + QString::number(ep.id());
    const auto asNobody = [&] {
        QProcess p;
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                            QStringLiteral("--clear-groups"), Probe(), QStringLiteral("raw"), path,
                                            QString::number(msg::WM_PING_ALIVE)});
        EXPECT_TRUE(SpinUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
        return QString::fromLatin1(p.readAllStandardOutput().trimmed());
    };
    // The folder's mode keeps nobody out.
    EXPECT_TRUE(asNobody().startsWith(QLatin1String("connect-error"))) << asNobody().toStdString();
    // Opened up: the connection is made, and closed unread.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
    ::chmod(QFile::encodeName(runtime()).constData(), 0711);
    ::chmod(QFile::encodeName(runtime() + QStringLiteral("/corvanta")).constData(), 0711);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    EXPECT_EQ(asNobody(), QStringLiteral("closed"));
    EXPECT_TRUE(r.seen.empty());
    EXPECT_GE(logCount(QStringLiteral("is refused")), 1) << log().join('\n').toStdString();
}

// Socket files: an existing one (here of a dead endpoint) is kept unless the opener replaces
// it; a closed endpoint removes only its own file.
TEST_F(BusFolder, ExistingSocketsAreReplacedOnlyWhenAsked) {
    ASSERT_FALSE(bus::folder().isEmpty());
    const QString path = runtime() + QStringLiteral("/corvanta/5150");
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd); // a stale socket, as a killed program leaves it
    }
    Receiver r;
    bus::Endpoint first(r.window, kNumbers), second(r.window, kNumbers);
    QString why;
    EXPECT_FALSE(first.open(5150, bus::Endpoint::Existing::Keep, &why));
    EXPECT_TRUE(why.contains(QLatin1String("in use"))) << why.toStdString();
    ASSERT_TRUE(first.open(5150, bus::Endpoint::Existing::Replace));
    std::optional<qintptr> a;
    RunBeside([&] { a = bus::send(5150, msg::WM_PING_ALIVE); });
    EXPECT_EQ(a, 10000);
    ASSERT_TRUE(second.open(5150, bus::Endpoint::Existing::Replace));
    first.close(); // the file is the second's now
    EXPECT_TRUE(QFileInfo::exists(path));
    second.close();
    EXPECT_FALSE(QFileInfo::exists(path));
    // Ids of any length of key, including a path longer than a socket name.
    const quint32 longId = bus::idFromKey(QString(5000, QLatin1Char('d')));
    EXPECT_GT(longId, 0u);
    EXPECT_LE(longId, 0x7fffffffu);
    EXPECT_TRUE(first.open(longId, bus::Endpoint::Existing::Keep));
}

// The folder: XDG_RUNTIME_DIR when it is the user's own, else the temporary folder, each with
// a log line; a folder that is a link, someone else's or open to others is refused.
TEST_F(BusFolder, FolderFallbackAndRefusal) {
    EXPECT_EQ(bus::folder(), runtime() + QStringLiteral("/corvanta"));
    struct stat st = {};
    ASSERT_EQ(stat(QFile::encodeName(bus::folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString fallback = temp() + QStringLiteral("/corvanta-%1").arg(geteuid());
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(bus::folder(), fallback);
    EXPECT_EQ(logCount(QStringLiteral("XDG_RUNTIME_DIR is not set")), 1) << log().join('\n').toStdString();

    const QString strangers = m_dir.filePath(QStringLiteral("strangers"));
    QDir().mkpath(strangers);
    ASSERT_EQ(chown(QFile::encodeName(strangers).constData(), 65534, 65534), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(strangers));
    EXPECT_EQ(bus::folder(), fallback);
    EXPECT_EQ(logCount(QStringLiteral("is not this user's folder")), 1) << log().join('\n').toStdString();

    QString why;
    ::chmod(QFile::encodeName(fallback).constData(), 0755);
    EXPECT_TRUE(bus::folder(&why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("others may open it"))) << why.toStdString();
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QFile::link(strangers, fallback));
    EXPECT_TRUE(bus::folder(&why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("link"))) << why.toStdString();
    QFile::remove(fallback);
    QDir().mkpath(fallback);
    ::chmod(QFile::encodeName(fallback).constData(), 0700);
    ASSERT_EQ(chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
    EXPECT_TRUE(bus::folder(&why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("another user"))) << why.toStdString();
    Receiver r;
    bus::Endpoint ep(r.window, kNumbers);
    EXPECT_FALSE(ep.openAny());
    EXPECT_FALSE(bus::Client().connect(1));
}

// The three WM_COPYDATA records: fixtures written by python's struct decode to their fields
// and encode back to the same bytes; other kinds and sizes are refused.
TEST(CopyDataRecords, FixturesDecodeAndEncodeBack) {
    using namespace copydata;
    const QString dir = testutil::dataDir() + QStringLiteral("/copydata/");
    const QByteArray ads = testutil::readFile(dir + QStringLiteral("load_ad_events.bin"));
    const auto a = DecodeLoadAdEvents(CD_LOAD_AD_EVENTS, ads);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FileName, QStringLiteral("/srv/ads/Spots \u00e4\u00f6\u00fc \U0001F4FB.sdl"));
    EXPECT_TRUE(a->ReplaceOld);
    EXPECT_EQ(Encode(*a), ads);

    const QByteArray lib = testutil::readFile(dir + QStringLiteral("schedule_library_update.bin"));
    const auto l = DecodeScheduleLibraryUpdate(CD_SCHEDULE_LIBRARY_UPDATE, lib);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Days, QByteArray("0111110"));
    EXPECT_EQ(l->Time, 45730.1875);
    EXPECT_EQ(l->Command, QStringLiteral("makelibrary -u -s|/srv/music/Rock|"));
    EXPECT_EQ(Encode(*l), lib);

    const QByteArray text = testutil::readFile(dir + QStringLiteral("new_event_text.bin"));
    const auto t = DecodeNewEventText(CD_NEW_EVENT_TEXT, text);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Text, QStringLiteral("play /srv/news/top of the hour.mp3"));
    EXPECT_EQ(Encode(*t), text);

    // A text without terminator is read to the field's end.
    const QByteArray full = testutil::readFile(dir + QStringLiteral("new_event_text_full.bin"));
    const auto f = DecodeNewEventText(CD_NEW_EVENT_TEXT, full);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text.size(), 1025);
    EXPECT_TRUE(f->Text.endsWith(QLatin1String("abZ")));
    EXPECT_EQ(Encode(*f), full);

    // Kind and size must both match.
    EXPECT_FALSE(DecodeLoadAdEvents(CD_LOAD_AD_EVENTS, ads.left(2048)));
    EXPECT_FALSE(DecodeLoadAdEvents(CD_NEW_EVENT_TEXT, ads));
    EXPECT_FALSE(DecodeNewEventText(CD_LOAD_AD_EVENTS, text));
    EXPECT_FALSE(DecodeScheduleLibraryUpdate(CD_SCHEDULE_LIBRARY_UPDATE, lib + '\0'));
}

// Days are seven bytes copied as they come; a text too long for its field is cut there, never
// inside a surrogate pair.
TEST(CopyDataRecords, DaysAndLongTexts) {
    using namespace copydata;
    TScheduleLibraryUpdate u;
    u.Days = QByteArray("\x02\xff" "1Z\x00" "01", 7);
    u.Time = -1.5;
    u.Command = QString(3000, QLatin1Char('c'));
    const auto back = DecodeScheduleLibraryUpdate(CD_SCHEDULE_LIBRARY_UPDATE, Encode(u));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Days, u.Days);
    EXPECT_EQ(back->Time, -1.5);
    EXPECT_EQ(back->Command, QString(2049, QLatin1Char('c')));
    TNewEventText t{QString(1024, QLatin1Char('a')) + QStringLiteral("\U0001F4FB")};
    EXPECT_EQ(DecodeNewEventText(CD_NEW_EVENT_TEXT, Encode(t))->Text, QString(1024, QLatin1Char('a')));
}
