// The real player program's remote interface against hostile or careless clients on the
// station network: requests past their caps (the program's peak memory, VmHWM, barely moves),
// slow clients and their places, password guessers, web pages on this computer, and lists a
// remote caller loads that would run a command. Clients are raw sockets bound to 127.0.0.2 and
// up as other addresses (Linux serves 127.0.0.0/8 on loopback), curl and openssl.
#include "no_sound_card.h"
#include "program_folder.h"
#include "raw_http.h"
#include "test_util.h"
#include "loopback_port.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testutil::RawReply;

struct TSettings {
    QString password = QStringLiteral("pw");
    int maxPostKB = 1024;
    bool allowSystemCommands = false;
    QString more; // further lines of the player settings
};

// player.ini with the remote interface on APort of the loopback.
bool WriteSettings(const ProgramFolder& ADir, int APort, const TSettings& S) {
    return testutil::writeFile(ADir.path(QStringLiteral("player.ini")),
                               QStringLiteral("object PlayerIni: TPlayerIni\r\n  RemoteEnable = True\r\n  RemotePort = %1\r\n"
                                              "  RemotePassword = '%2'\r\n  RemoteLocalhostOnly = True\r\n"
                                              "  RemoteMaxPostSizeKB = %3\r\n  RemoteAllowSystemCommands = %4\r\n%5end\r\n")
                                   .arg(APort)
                                   .arg(S.password)
                                   .arg(S.maxPostKB)
                                   .arg(S.allowSystemCommands ? "True" : "False", S.more)
                                   .toUtf8());
}

// The program of a folder, started on the no-sound device with the list given.
class Program {
public:
    Program(const ProgramFolder& ADir, int APort, const QString& AList) : FDir(ADir), FPort(APort) {
        const QProcessEnvironment env = testutil::noSoundCardEnvironment(ADir.folder());
        FProcess.setProcessEnvironment(env);
        FProcess.start(ADir.exe(), AList.isEmpty() ? QStringList() : QStringList{QStringLiteral("list"), AList});
    }
    ~Program() {
        if (FProcess.state() != QProcess::NotRunning) {
            ::kill(pid_t(FProcess.processId()), SIGTERM);
            if (!FProcess.waitForFinished(20000)) FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Waits until the interface answers with the password (two minutes at most).
    bool Ready(const QString& APass) {
        if (!FProcess.waitForStarted(30000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000) {
            if (Get("pass=" + APass + "&action=status").find("<Status>") != std::string::npos) return true;
            QThread::msleep(100);
        }
        return false;
    }
    // The body of a GET from 127.0.0.1.
    std::string Get(const QString& AQuery, const char* ASource = "127.0.0.1") const {
        return testutil::bodyOf(testutil::rawGet(FPort, AQuery.toStdString(), ASource).answer);
    }
    long HwmKb() const {
        const QByteArray status = testutil::readFile(QStringLiteral("/proc/%1/status").arg(FProcess.processId()));
        const auto m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromLatin1(status));
        return m.hasMatch() ? m.captured(1).toLong() : -1;
    }
    bool Running() const { return FProcess.state() == QProcess::Running; }
    QProcess& Process() { return FProcess; }
    int Port() const { return FPort; }

private:
    const ProgramFolder& FDir;
    int FPort;
    QProcess FProcess;
};

std::string Enc(const QString& S) { return QUrl::toPercentEncoding(S).toStdString(); }

// The framed message's header: the password's length and UTF-16LE bytes, then type 1.
std::string FrameHeader(const QString& APassword) {
    std::string h(1, char(APassword.size() * 2));
    for (const QChar c : APassword) h += std::string{char(c.unicode() & 0xFF), char(c.unicode() >> 8)};
    return h + std::string("\x01\x00\x00\x00", 4);
}

// One chunk of a chunked body.
std::string Chunk(const std::string& AData) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", AData.size());
    return size + AData + "\r\n";
}

const std::string kForm = "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
const std::string kOctets = "POST / HTTP/1.1\r\nContent-Type: application/octet-stream\r\n";

} // namespace

// Requests past their caps, without the password: refused, the program's peak memory grows by
// a few megabytes at most. Long queries that are no attack are served.
TEST(RemoteGuardProgram, RequestsAreRefusedAtTheirCaps) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) ASSERT_TRUE(dir.tone(QString::fromLatin1(n), 440, 60));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\nb.wav\nc.wav\n"));
    const int port = testutil::freeLoopbackPort();
    TSettings s;
    // The picture is exported at its own size.
    s.more = QStringLiteral("  ArtworkExport = True\r\n  ArtworkSize = 340\r\n  ArtworkExportFileName = '%1'\r\n").arg(dir.path("export.jpg"));
    ASSERT_TRUE(WriteSettings(dir, port, s));
    Program p(dir, port, dir.path(QStringLiteral("list.m3u8")));
    ASSERT_TRUE(p.Ready(QStringLiteral("pw")));

    const long MB = 1 << 20;
    struct Case {
        const char* what;
        testutil::Producer request;
        std::vector<int> answers; // 0: closed unanswered
        bool halfClose;
    } cases[] = {
        {"64 MB request line", testutil::filled("GET /?action=status&x=", 64 * MB, 'a', " HTTP/1.1\r\n\r\n"), {414, 0}, false},
        {"64 MB of header lines", testutil::repeated("GET /?action=status HTTP/1.1\r\n", "X-Fill: aaaaaaaaaa\r\n", 64 * MB / 20, "\r\n"),
         {431, 0}, false},
        {"chunked form of 256 MB", testutil::chunked(kForm + "Transfer-Encoding: chunked\r\n\r\n", 256 * MB, 'A'), {413}, false},
        {"chunked framed upload of 256 MB",
         testutil::chunked(kOctets + "Transfer-Encoding: chunked\r\n\r\n" + Chunk(FrameHeader("pw")), 256 * MB, 'z'),
         {413}, false},
        {"POST without a length, 64 MB then half-close", testutil::filled(kOctets + "\r\n", 64 * MB, 'q'), {400}, true},
        {"form of 1 MiB of &", testutil::filled(kForm + "Content-Length: 1048576\r\n\r\n", MB, '&'), {413}, false},
    };
    for (const Case& c : cases) {
        const long before = p.HwmKb();
        QElapsedTimer took;
        took.start();
        const RawReply r = testutil::rawExchange(port, c.request, "127.0.0.1", c.halfClose);
        const long growth = p.HwmKb() - before;
        std::printf("[ figure ] %s: status %d, first byte after %lld ms, VmHWM growth %ld kB, %lld ms in all\n", c.what, r.status,
                    r.firstByteMs, growth, took.elapsed());
        EXPECT_TRUE(r.closed) << c.what;
        EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), r.status), c.answers.end()) << c.what << ": " << r.answer;
        EXPECT_LT(growth, 16 * 1024) << c.what;
        ASSERT_TRUE(p.Running()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("Temp/AdsRemoteIn.zip"))));

    // getplaylist far below the list: refused before anything is reserved, no crash.
    for (const char* from : {"-1", "-1000000", "-1900000000", "-2147483648"}) {
        const RawReply r = testutil::rawGet(port, std::string("pass=pw&action=getplaylist&from=") + from);
        EXPECT_EQ(r.status, 500) << from;
        EXPECT_NE(r.answer.find("Argument out of range ("), std::string::npos) << from << ": " << r.answer;
    }
    const std::string all = p.Get(QStringLiteral("pass=pw&action=getplaylist"));
    EXPECT_EQ(QString::fromStdString(all).count(QStringLiteral("<TRACK ")), 3) << all;

    // Long queries that carry data: a picture of about 100 KB, a comment of 9,000 characters;
    // a target of 2 MiB is refused.
    const QString jpg = dir.path(QStringLiteral("cover.jpg"));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                             "color=s=340x340,geq=lum='random(1)*255':cb='random(2)*255':cr=128",
                                                             "-frames:v", "1", "-q:v", "2", jpg}));
    const QByteArray picture = testutil::readFile(jpg);
    ASSERT_GT(picture.size(), 90 * 1024);
    EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=setartwork&data=") + QString::fromStdString(Enc(QString::fromLatin1(picture.toBase64())))),
              "OK");
    QString probed;
    for (int i = 0; i < 100 && !probed.contains(QLatin1String("340,340")); ++i) {
        QThread::msleep(100);
        probed.clear();
        testutil::runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                                      dir.path(QStringLiteral("export.jpg"))},
                          &probed);
    }
    EXPECT_TRUE(probed.contains(QLatin1String("340,340"))) << probed.toStdString(); // the exported picture is ours
    const QString mp3 = dir.path(QStringLiteral("tagged.mp3"));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", mp3}));
    const QString comment = QString(9000, QLatin1Char('c'));
    EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=writetag&fn=%1&data=%2")
                        .arg(QString::fromStdString(Enc(mp3)),
                             QString::fromStdString(Enc(QStringLiteral("<TagInfo><File Title=\"T\" Comment=\"%1\"/></TagInfo>").arg(comment))))),
              "OK");
    EXPECT_NE(p.Get(QStringLiteral("pass=pw&action=readtag&fn=") + QString::fromStdString(Enc(mp3))).find(("Comment=\"" + comment + "\"").toStdString()),
              std::string::npos);
    EXPECT_EQ(testutil::rawExchange(port, testutil::filled("GET /?pass=pw&action=status&x=", 2 * MB, 'a', " HTTP/1.1\r\n\r\n")).status, 414);

    // 25 forms of 1 MiB at once, a wrong pass as their last field: each 400, the forms held once.
    const long before = p.HwmKb();
    std::vector<std::thread> senders;
    std::vector<int> statuses(25);
    for (int i = 0; i < 25; ++i)
        senders.emplace_back([&, i] {
            statuses[size_t(i)] = testutil::rawExchange(port, testutil::filled(kForm + "Content-Length: 1048576\r\n\r\nartwork=",
                                                                                MB - 8 - 11, 'A', "&pass=wrong"))
                                      .status;
        });
    for (std::thread& t : senders) t.join();
    const long growth = p.HwmKb() - before;
    std::printf("[ figure ] 25 forms of 1 MiB at once: VmHWM growth %ld kB\n", growth);
    for (const int st : statuses) EXPECT_EQ(st, 400);
    EXPECT_LT(growth, 41 * 1024);
    ASSERT_TRUE(p.Running());
}

namespace {

// A client that sends a request a byte every two seconds until the server closes it.
class TTrickler {
public:
    TTrickler(int APort, const char* ASource, std::string ABytes = "GET /?pass=pw&action=status HTTP/1.1\r\n")
        : FBytes(std::move(ABytes)) {
        FFd = testutil::connectFrom(APort, ASource);
        FStart = std::chrono::steady_clock::now();
        if (FFd >= 0) FThread = std::thread([this] { Run(); });
    }
    ~TTrickler() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FFd >= 0) ::close(FFd);
    }
    bool Connected() const { return FFd >= 0; }
    // Milliseconds from the connect to the server's close; -1 while open.
    long long ClosedAfterMs() const { return FClosedMs.load(); }

private:
    void Run() {
        size_t next = 0;
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 2000) > 0) {
                char c;
                if (::recv(FFd, &c, 1, 0) <= 0) {
                    FClosedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart).count();
                    return;
                }
                continue;
            }
            if (::send(FFd, FBytes.data() + next % FBytes.size(), 1, MSG_NOSIGNAL) < 0) {
                FClosedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart).count();
                return;
            }
            ++next;
        }
    }
    std::string FBytes;
    int FFd = -1;
    std::chrono::steady_clock::time_point FStart;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<long long> FClosedMs{-1};
};

// Waits until ACondition holds, ATimeoutMs at most.
bool WaitFor(const std::function<bool()>& ACondition, int ATimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ACondition()) {
        if (t.elapsed() > ATimeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

// Slow clients: one address other than this computer's holds 8 of the 25 places and each only
// until its head's deadline; the station's own requests and other addresses are served
// meanwhile. A stop ends every connection at once.
TEST(RemoteGuardProgram, SlowClientsHoldNoPlaceForLong) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.tone(QStringLiteral("a.wav"), 440, 120));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(WriteSettings(dir, port, TSettings()));
    Program p(dir, port, dir.path(QStringLiteral("list.m3u8")));
    ASSERT_TRUE(p.Ready(QStringLiteral("pw")));

    std::vector<std::unique_ptr<TTrickler>> from2;
    for (int i = 0; i < 25; ++i) from2.push_back(std::make_unique<TTrickler>(port, "127.0.0.2"));
    const auto closed = [](const std::vector<std::unique_ptr<TTrickler>>& AList, long long AWithinMs) {
        int n = 0;
        for (const auto& t : AList)
            if (t->ClosedAfterMs() >= 0 && t->ClosedAfterMs() <= AWithinMs) ++n;
        return n;
    };
    // 17 are closed at once; 8 are held.
    EXPECT_TRUE(WaitFor([&] { return closed(from2, 5000) >= 17; }, 5000));
    EXPECT_EQ(closed(from2, 5000), 17);
    EXPECT_NE(p.Get(QStringLiteral("pass=pw&action=status")).find("<Status>"), std::string::npos);
    std::vector<std::unique_ptr<TTrickler>> from3;
    for (int i = 0; i < 8; ++i) from3.push_back(std::make_unique<TTrickler>(port, "127.0.0.3"));
    QThread::msleep(500);
    EXPECT_EQ(closed(from3, 5000), 0);
    EXPECT_NE(p.Get(QStringLiteral("pass=pw&action=status"), "127.0.0.4").find("<Status>"), std::string::npos);
    // The held ones are closed when their head's time is up, 15 s after their accept.
    EXPECT_TRUE(WaitFor([&] { return closed(from2, 30000) == 25 && closed(from3, 30000) == 8; }, 30000));
    for (const auto* list : {&from2, &from3})
        for (const auto& t : *list)
            if (t->ClosedAfterMs() > 5000) {
                EXPECT_GE(t->ClosedAfterMs(), 14000);
                EXPECT_LE(t->ClosedAfterMs(), 20000);
            }
    from2.clear();
    from3.clear();

    // A stop while 25 loopback connections trickle: the program ends at once, cleanly.
    std::vector<std::unique_ptr<TTrickler>> local;
    for (int i = 0; i < 25; ++i) local.push_back(std::make_unique<TTrickler>(port, "127.0.0.1"));
    QThread::msleep(500);
    EXPECT_EQ(closed(local, 60000), 0); // this computer keeps all 25 places
    QElapsedTimer stop;
    stop.start();
    ::kill(pid_t(p.Process().processId()), SIGTERM);
    ASSERT_TRUE(p.Process().waitForFinished(60000));
    std::printf("[ figure ] SIGTERM with 25 trickling connections: ended after %lld ms\n", stop.elapsed());
    EXPECT_LT(stop.elapsed(), 5000);
    EXPECT_EQ(p.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.Process().exitCode(), 0);
}

namespace {

// The time a GET from ASource takes to its answer, and the answer's body.
std::pair<long long, std::string> Timed(int APort, const std::string& AQuery, const char* ASource) {
    QElapsedTimer t;
    t.start();
    const RawReply r = testutil::rawGet(APort, AQuery, ASource);
    return {t.elapsed(), testutil::bodyOf(r.answer)};
}

} // namespace

// Four addresses that each keep 8 slow connections open and reconnect as they are closed:
// when the places are taken, a newcomer takes the place of the connection that has waited
// longest for its request, so a fifth address's requests are answered throughout. This
// computer keeps a place of its own.
TEST(RemoteGuardProgram, SlowSendersFromFewAddressesGiveWay) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(WriteSettings(dir, port, TSettings()));
    Program p(dir, port, QString());
    ASSERT_TRUE(p.Ready(QStringLiteral("pw")));

    const char* const slowAddresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<TTrickler>> slow;
    for (const char* a : slowAddresses)
        for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<TTrickler>(port, a));
    std::atomic<bool> done{false};
    int probes = 0, answered = 0;
    long long slowest = 0;
    std::thread prober([&] {
        while (!done) {
            const auto [ms, body] = Timed(port, "pass=pw&action=status", "127.0.0.6");
            ++probes;
            if (body.find("<Status>") != std::string::npos && ms <= 2000) ++answered;
            slowest = std::max(slowest, ms);
            QThread::msleep(2000);
        }
    });
    int reconnects = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        for (size_t i = 0; i < slow.size(); ++i)
            if (slow[i]->ClosedAfterMs() >= 0) {
                slow[i] = std::make_unique<TTrickler>(port, slowAddresses[i / 8]);
                ++reconnects;
            }
        QThread::msleep(50);
    }
    // This computer's own request finds its place while the slow senders fill the others.
    const auto [localMs, localBody] = Timed(port, "pass=pw&action=status", "127.0.0.1");
    done = true;
    prober.join();
    std::printf("[ figure ] 32 slow senders from 4 addresses for 60 s: %d of %d probes answered within 2 s (slowest %lld ms), "
                "%d reconnects, this computer's answer after %lld ms\n",
                answered, probes, slowest, reconnects, localMs);
    EXPECT_GE(probes, 20);
    EXPECT_EQ(answered, probes);
    EXPECT_NE(localBody.find("<Status>"), std::string::npos);
    EXPECT_TRUE(p.Running());
}

// With a certificate: a client that says nothing, and one that trickles its handshake, are
// closed by the head's deadline.
TEST(RemoteGuardProgram, SlowTlsClientsAreClosed) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(testutil::runTool(QStringLiteral("openssl"),
                                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout",
                                   dir.path(QStringLiteral("cert.key")), "-out", dir.path(QStringLiteral("cert.pem"))}));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(WriteSettings(dir, port, TSettings()));
    Program p(dir, port, QString());
    ASSERT_TRUE(p.Process().waitForStarted(30000));
    // The interface answers over TLS.
    ASSERT_TRUE(WaitFor([&] {
        QString out;
        testutil::runTool(QStringLiteral("curl"), {"-s", "-k", QStringLiteral("https://127.0.0.1:%1/?pass=pw&action=about").arg(port)}, &out);
        return out.contains(QLatin1String("Corvanta"));
    }, 60000));
    // A handshake record of 512 bytes announced, its bytes sent slowly.
    TTrickler trickled(port, "127.0.0.2", std::string("\x16\x03\x01\x02\x00", 5) + std::string(512, 'A'));
    const int silent = testutil::connectFrom(port, "127.0.0.3");
    ASSERT_GE(silent, 0);
    std::string none;
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(testutil::readUntilClosed(silent, none, 20000));
    EXPECT_LE(t.elapsed(), 15500);
    ::close(silent);
    EXPECT_TRUE(WaitFor([&] { return trickled.ClosedAfterMs() >= 0; }, 20000));
    EXPECT_GE(trickled.ClosedAfterMs(), 14000);
    EXPECT_LE(trickled.ClosedAfterMs(), 16000);
}


// Wrong passwords: an address's first five are answered after 200 ms, then it waits out a
// back-off and its requests are answered at once without comparing; other addresses are
// served meanwhile, the right password clears it afterwards. GET and both POSTs alike.
TEST(RemoteGuardProgram, PasswordGuessersAreSlowedPerAddress) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(WriteSettings(dir, port, TSettings()));
    Program p(dir, port, QString());
    ASSERT_TRUE(p.Ready(QStringLiteral("pw")));
    const std::string wrong = "pass=wrong&action=status", right = "pass=pw&action=status";

    QElapsedTimer fifth;
    for (int i = 0; i < 20; ++i) {
        const auto [ms, body] = Timed(port, wrong, "127.0.0.2");
        EXPECT_EQ(body, "E001: Wrong password") << i;
        if (i < 5) EXPECT_GE(ms, 200) << i; // compared, then the wait
        else EXPECT_LT(ms, 200) << i;        // answered at once
        if (i == 4) fifth.start();
    }
    EXPECT_EQ(Timed(port, right, "127.0.0.2").second, "E001: Wrong password");
    EXPECT_NE(Timed(port, right, "127.0.0.1").second.find("<Status>"), std::string::npos);
    // The back-off of one second, counted from the fifth comparison (200 ms before its answer).
    QThread::msleep(ulong(std::max<qint64>(0, 1100 - 200 - fifth.elapsed())) + 200);
    EXPECT_NE(Timed(port, right, "127.0.0.2").second.find("<Status>"), std::string::npos);

    // 25 guessers on one address for 6 s: few of their answers take the 200 ms; this computer's
    // requests with the password are all served.
    std::atomic<bool> stop{false};
    std::atomic<int> slow{0}, answered{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 25; ++i)
        guessers.emplace_back([&] {
            while (!stop) {
                const auto [ms, body] = Timed(port, wrong, "127.0.0.2");
                if (body.empty()) { // closed at once: the address's places are taken
                    QThread::msleep(10);
                    continue;
                }
                ++answered;
                if (ms >= 200) ++slow;
            }
        });
    int served = 0, asked = 0;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 6000) {
        ++asked;
        if (Timed(port, right, "127.0.0.1").second.find("<Status>") != std::string::npos) ++served;
        QThread::msleep(100);
    }
    stop = true;
    for (std::thread& t : guessers) t.join();
    std::printf("[ figure ] 25 guessers for 6 s: %d answers, %d of them after the 200 ms wait; %d of %d right requests served\n",
                answered.load(), slow.load(), served, asked);
    // About seven guesses are compared in the 6 s (five, then one after each back-off); an
    // answer a busy machine delays past 200 ms looks the same, so one in a hundred is allowed
    // for those. Without the guard every answer would wait.
    EXPECT_LE(slow.load(), 10 + answered.load() / 100);
    EXPECT_EQ(served, asked);

    // POSTs: the framed message and the form count as well.
    const auto framed = [&](const char* ASource, const QString& APass) {
        const std::string body = FrameHeader(APass) + "PK";
        QElapsedTimer t;
        t.start();
        const RawReply r = testutil::rawExchange(port, testutil::filled(kOctets + "Content-Length: " + std::to_string(body.size()) +
                                                                           "\r\n\r\n" + body, 0, 0),
                                                 ASource);
        return std::pair<long long, std::string>(t.elapsed(), testutil::bodyOf(r.answer));
    };
    const auto form = [&](const char* ASource, const std::string& APass) {
        const std::string body = "action=writeartwork&pass=" + APass;
        QElapsedTimer t;
        t.start();
        const RawReply r = testutil::rawExchange(port, testutil::filled(kForm + "Content-Length: " + std::to_string(body.size()) +
                                                                           "\r\n\r\n" + body, 0, 0),
                                                 ASource);
        return std::pair<long long, std::string>(t.elapsed(), testutil::bodyOf(r.answer));
    };
    for (int i = 0; i < 8; ++i) {
        const auto [ms, body] = framed("127.0.0.5", QStringLiteral("wrong"));
        EXPECT_EQ(body, "E: Incorrect password") << i;
        if (i < 5) EXPECT_GE(ms, 200) << i;
        else EXPECT_LT(ms, 200) << i;
    }
    for (int i = 0; i < 8; ++i) {
        const auto [ms, body] = form("127.0.0.6", "wrong");
        EXPECT_EQ(body, "E: Incorrect password") << i;
        if (i < 5) EXPECT_GE(ms, 200) << i;
        else EXPECT_LT(ms, 200) << i;
    }
    EXPECT_EQ(form("127.0.0.6", "pw").second, "E: Incorrect password"); // still waiting
    EXPECT_EQ(form("127.0.0.1", "pw").second, "");                     // served: no picture, no file
    ASSERT_TRUE(p.Running());
}

// Without a password only this computer's own programs are served: a request a web browser
// made (an Origin, a Sec-Fetch-Site, another Host) is not, and getencoder shows no password.
TEST(RemoteGuardProgram, EmptyPasswordServesOnlyThisComputersPrograms) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    const int port = testutil::freeLoopbackPort();
    TSettings s;
    s.password.clear();
    s.more = QStringLiteral("  BOutputs = <\r\n    item\r\n      bEnabled = False\r\n      sServer = '127.0.0.1:9/x'\r\n"
                            "      sPassword = 'source-secret'\r\n      sAdminPassword = 'admin-secret'\r\n    end>\r\n");
    ASSERT_TRUE(WriteSettings(dir, port, s));
    Program p(dir, port, QString());
    ASSERT_TRUE(p.Ready(QString()));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    struct Case {
        std::string headers;
        bool served;
    } cases[] = {
        {host, true},
        {host + "Origin: http://example.com\r\n", false},
        {host + "Sec-Fetch-Site: cross-site\r\n", false},
        {"Host: evil.example:" + std::to_string(port) + "\r\n", false},
        {"Host: localhost:" + std::to_string(port) + "\r\n", true},
    };
    for (const Case& c : cases) {
        const std::string body = testutil::bodyOf(testutil::rawGet(port, "action=status", "127.0.0.1", c.headers).answer);
        EXPECT_EQ(body.find("<Status>") != std::string::npos, c.served) << c.headers << body;
        if (!c.served) {
            EXPECT_EQ(body, "E001: Wrong password") << c.headers;
        }
    }
    const std::string encoder = p.Get(QStringLiteral("action=getencoder&id=0"));
    EXPECT_NE(encoder.find("Password=\"********\""), std::string::npos) << encoder;
    EXPECT_EQ(encoder.find("secret"), std::string::npos) << encoder;
}

namespace {

// An event set as the ad program sends it, zipped by python3: Events.sdl with one disabled
// event, and a playlist no event names holding ALine.
bool MakeEventSet(const QString& AZip, const QString& ALine) {
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('Events.sdl', '[Event1]\\r\\nTaskName=[Spotwell]\\r\\nEnabled=0\\r\\nFileName=spot.mp3\\r\\n')\n"
        "    z.writestr('spot.mp3', 'x')\n"
        "    z.writestr('extra.m3u8', '#EXTM3U\\r\\n' + sys.argv[2] + '\\r\\n')\n");
    return testutil::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, AZip, ALine});
}

// The playbackinfo answer names AFile as playing.
bool Playing(const Program& P, const QString& AFile) {
    const std::string info = P.Get(QStringLiteral("pass=pw&action=playbackinfo"));
    const size_t cur = info.find("<CurrentTrack>"), end = info.find("</CurrentTrack>");
    return cur != std::string::npos && end != std::string::npos &&
           info.substr(cur, end - cur).find(("FILENAME=\"" + AFile + "\"").toStdString()) != std::string::npos &&
           info.find("state=\"play\"") != std::string::npos;
}

} // namespace

// A list that would run a command ("run <touch> <marker>"): whatever route a remote caller
// loads it by, nothing runs; the same list loaded on this computer, or with
// RemoteAllowSystemCommands, runs it. Command lines that would widen the remote rule are
// refused; an event's fillers source outside the roots is stored empty.
TEST(RemoteGuardProgram, ListsFromRemoteCallersRunNoCommand) {
    const QString touch = QStringLiteral("/usr/bin/touch");
    ASSERT_TRUE(QFileInfo(touch).isExecutable());
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString marker = outside.filePath(QStringLiteral("marker"));
    const QString runLine = QStringLiteral("run %1 %2.command").arg(touch, marker);

    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.tone(QStringLiteral("a.wav"), 440, 60));
    ASSERT_TRUE(dir.tone(QStringLiteral("b.wav"), 880, 60));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\nb.wav\n"));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("evil.m3u8")), ("#EXTM3U\n" + runLine + "\n").toUtf8()));
    ASSERT_TRUE(testutil::writeFile(outside.filePath(QStringLiteral("out.mp3")), "x"));
    ASSERT_TRUE(testutil::writeFile(outside.filePath(QStringLiteral("out.m3u8")), "#EXTM3U\n"));
    QDir(dir.folder()).mkpath(QStringLiteral("music"));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame",
                                                             dir.path(QStringLiteral("music/in.mp3"))}));
    const QString zip = outside.filePath(QStringLiteral("set.zip"));
    ASSERT_TRUE(MakeEventSet(zip, runLine));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(WriteSettings(dir, port, TSettings()));
    {
        Program p(dir, port, dir.path(QStringLiteral("list.m3u8")));
        ASSERT_TRUE(p.Ready(QStringLiteral("pw")));
        ASSERT_TRUE(WaitFor([&] { return Playing(p, dir.path(QStringLiteral("a.wav"))); }, 60000));
        const auto rows = [&] { return QString::fromStdString(p.Get(QStringLiteral("pass=pw&action=getplaylist"))).count(QStringLiteral("<TRACK ")); };
        const QString evil = QString::fromStdString(Enc(dir.path(QStringLiteral("evil.m3u8"))));

        // Uploaded in a set, named by no event: rebased, so its line is a file name now.
        const QByteArray set = testutil::readFile(zip);
        const std::string upload = FrameHeader(QStringLiteral("pw")) + set.toStdString();
        const RawReply up = testutil::rawExchange(
            port, testutil::filled(kOctets + "Content-Length: " + std::to_string(upload.size()) + "\r\n\r\n" + upload, 0, 0));
        ASSERT_EQ(up.status, 200) << up.answer;
        const QString imported = dir.path(QStringLiteral("Temp/AdsRemote/00/extra.m3u8"));
        EXPECT_FALSE(testutil::readFile(imported).contains("run ")) << testutil::readFile(imported).constData();
        // Placed in the data folder: refused by every route.
        for (const char* type : {"0", "1", "2"}) {
            EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=playlistload&type=%1&fn=%2").arg(QLatin1String(type), evil)),
                      "Failed loading playlist");
            EXPECT_EQ(rows(), 2);
        }
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=inserttrack&filename=") + evil), "ENNN: Path not allowed");
        EXPECT_EQ(rows(), 2);
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&cmd=") + QString::fromStdString(Enc("load " + dir.path(QStringLiteral("evil.m3u8"))))),
                  "E002: Invalid command");
        EXPECT_EQ(rows(), 2);
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=songrequest&filename=") + evil), "ENNN: Path not allowed");
        const QString event = QStringLiteral("<item TaskName=\"E\" FileName=\"%1\" FillersSource=\"/\" />").arg(dir.path(QStringLiteral("evil.m3u8")));
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=schedule&type=add&event=") + QString::fromStdString(Enc(event))), "OK");
        const std::string events = p.Get(QStringLiteral("pass=pw&action=schedule&type=list"));
        EXPECT_NE(events.find("FileName=\"EPathInvalid!\""), std::string::npos) << events;
        EXPECT_EQ(events.find("FillersSource=\"/\""), std::string::npos) << events;
        // The rebased list loads; playing past it runs nothing.
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=playlistload&type=2&fn=") + QString::fromStdString(Enc(imported))), "OK");
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&cmd=next")), "OK");
        EXPECT_TRUE(WaitFor([&] { return Playing(p, dir.path(QStringLiteral("b.wav"))); }, 60000));
        EXPECT_FALSE(WaitFor([&] { return QFileInfo::exists(marker); }, 2000));

        // Command lines that would widen the rule.
        const QString outsideMp3 = QString::fromStdString(Enc(outside.filePath(QStringLiteral("out.mp3"))));
        struct Line {
            QString cmd;
            const char* answer;
        } lines[] = {
            {"makelibrary x|" + outside.path(), "E002: Invalid command"},
            {"makelibrary x|" + dir.path(QStringLiteral("music")), "OK"},
            {QStringLiteral("adsupdate --x"), "E002: Invalid command"},
            {QStringLiteral("adsupdate"), "OK"},
            {"silencedetector playlist " + outside.filePath(QStringLiteral("out.m3u8")), "E002: Invalid command"},
        };
        for (const Line& l : lines)
            EXPECT_EQ(p.Get(QStringLiteral("pass=pw&cmd=") + QString::fromStdString(Enc(l.cmd))), l.answer) << l.cmd.toStdString();
        EXPECT_TRUE(WaitFor([&] { return dir.eventLog().join('\n').contains(QLatin1String("makelibrary")); }, 20000));
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=readtag&fn=") + outsideMp3).find("<File"), std::string::npos);

        // The profile was saved with the events: its folder made, no error, no silence list outside.
        EXPECT_TRUE(QFileInfo::exists(dir.path(QStringLiteral("Profile/Default.prf"))));
        const QString log = dir.eventLog().join('\n');
        EXPECT_FALSE(log.contains(QLatin1String("Error saving profile"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("Unable to load playlist"))) << log.toStdString();
        EXPECT_FALSE(testutil::readFile(dir.path(QStringLiteral("Profile/Default.prf"))).contains(outside.path().toUtf8()));
    }
    EXPECT_FALSE(QFileInfo::exists(marker));

    // RemoteAllowSystemCommands lifts the rule: the same list loaded remotely runs its line.
    TSettings allowed;
    allowed.allowSystemCommands = true;
    ASSERT_TRUE(WriteSettings(dir, port, allowed));
    {
        Program p(dir, port, dir.path(QStringLiteral("list.m3u8")));
        ASSERT_TRUE(p.Ready(QStringLiteral("pw")));
        ASSERT_TRUE(WaitFor([&] { return Playing(p, dir.path(QStringLiteral("a.wav"))); }, 60000));
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&action=playlistload&type=2&fn=") +
                        QString::fromStdString(Enc(dir.path(QStringLiteral("evil.m3u8"))))),
                  "OK");
        EXPECT_EQ(p.Get(QStringLiteral("pass=pw&cmd=next")), "OK");
        EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(marker); }, 60000));
    }
    QFile::remove(marker);

    // Loaded on this computer, the list's line runs as it always did.
    ASSERT_TRUE(WriteSettings(dir, port, TSettings()));
    {
        Program p(dir, port, dir.path(QStringLiteral("evil.m3u8")));
        ASSERT_TRUE(p.Process().waitForStarted(30000));
        EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(marker); }, 60000));
    }
}
