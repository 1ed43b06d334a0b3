// The server over real HTTP on 127.0.0.1 with curl as the client: the password rule, the
// dispatcher's table, the query decoder, the answer forms, the limits, TLS, rebinding, start
// errors and stopping with requests waiting for the main thread.
#include "remote_fixture.h"

#include "c_locale.h"
#include "cv_remote_actions.h"
#include "cv_remote_head.h"

#include <QFile>
#include <QRegularExpression>
#include <arpa/inet.h>

using namespace remotetest;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

TEST_F(RemoteTest, PasswordCommandAndActionTable) {
    Start();
    struct Case {
        const char* query;
        QByteArray answer;
    } cases[] = {
        {"pass=wrong&action=about", "E001: Wrong password"},
        {"pass=SECRET&action=about", "E001: Wrong password"},
        {"action=about", "E001: Wrong password"},
        {"PASS=secret&Action=about", cv_remote::AboutText().toUtf8()},
        {"pass=secret&pass=other&action=about", cv_remote::AboutText().toUtf8()}, // the first wins
        {"pass=secret&action=PlaybackInfo", "E005: Unknown action"},
        {"pass=secret&action=nosuchaction", "E005: Unknown action"},
        {"pass=secret&action=reserved:nop", "E005: Unknown action"},
        {"pass=secret", "E003: Nothing to do"},
        {"pass=secret&cmd=&action=about", cv_remote::AboutText().toUtf8()},
        {"pass=secret&cmd=getfile+x.mp3", "E002: Invalid command"},
        {"pass=secret&cmd=hello+world", "E002: Invalid command"},
        {"pass=secret&cmd=run+/bin/true", "E002: Invalid command"}, // refused for remote callers
        {"pass=secret&cmd=next&action=about", "OK"},                 // only the command runs
        {"pass=secret&cmd=runevent+a%2Bb%26c", "OK"},
        {"pass=secret&\"cmd=runevent+x&y\"", "OK"}, // a quoted item keeps its ampersand
        {"pass=secret&cmd=next+a%2Bb%26c", "E002: Invalid command"}, // its fade is no number
        {"pass=secret&action=%zz", "Invalid URL encoded character (%25zz)"},
    };
    for (const Case& c : cases) {
        const Reply r = Get(QString::fromLatin1(c.query));
        SCOPED_TRACE(c.query);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.body, c.answer);
        EXPECT_EQ(r.status, c.answer.startsWith("Invalid URL") ? 500 : 200);
        EXPECT_TRUE(r.has("Access-Control-Allow-Origin: *"));
        if (c.answer.startsWith("E001")) {
            EXPECT_GE(r.ms, 200);
        }
    }
    for (const char* reserved : {"getlog", "GETSETTINGS", "SetSettings", "getfiletypes", "setfiletypes", "deletefiletype",
                                 "gethttp", "sethttp", "SyncTime", "getstats", "createreport", "getequalizer",
                                 "setequalizer", "RenameTrack"})
        EXPECT_EQ(Get(QStringLiteral("pass=secret&action=") + reserved).body, "E005: Unknown action") << reserved;
    // Only the accepted command lines are logged, as received after decoding.
    QStringList api;
    for (const QString& r : Reports())
        if (r.contains(QLatin1String("Command (API)"))) api << r;
    EXPECT_EQ(api, (QStringList{"1:Command (API): next", "1:Command (API): runevent a+b&c", "1:Command (API): runevent x&y"}));
}

TEST_F(RemoteTest, EmptyPasswordAcceptsLoopbackWithOrWithoutPass) {
    ini().RemotePassword.clear();
    Start();
    EXPECT_EQ(Get(QStringLiteral("action=about")).body, cv_remote::AboutText().toUtf8());
    EXPECT_EQ(Get(QStringLiteral("pass=&action=about")).body, cv_remote::AboutText().toUtf8());
    EXPECT_EQ(Get(QStringLiteral("pass=x&action=about")).body, "E001: Wrong password");
    EXPECT_TRUE(Reports().join('\n').contains(QLatin1String("no password is set")));
    // A request a web browser made does not count as this computer's.
    const QString host = QStringLiteral("Host: %1:%2");
    struct Mark {
        QString header;
        bool accepted;
    } marks[] = {{"Origin: http://example.com", false},     {"Origin: null", false},
                 {"Sec-Fetch-Site: cross-site", false},     {"Sec-Fetch-Site: same-origin", false},
                 {"Sec-Fetch-Site: none", true},            {host.arg("evil.example").arg(port), false},
                 {host.arg("localhost").arg(port), true},   {host.arg("LOCALHOST").arg(port), true},
                 {QStringLiteral("Host: [::1]:%1").arg(port), true}, {QStringLiteral("Host: 127.0.0.1"), true}};
    for (const Mark& m : marks)
        EXPECT_EQ(Get(QStringLiteral("action=about"), {"-H", m.header}).body,
                  m.accepted ? cv_remote::AboutText().toUtf8() : QByteArray("E001: Wrong password"))
            << m.header.toStdString();
    // A changed password applies at once, without a new server.
    ini().RemotePassword = QStringLiteral("new");
    cv_remote::StartRemoteControl();
    EXPECT_EQ(Get(QStringLiteral("action=about")).body, "E001: Wrong password");
    EXPECT_EQ(Get(QStringLiteral("pass=new&action=about")).body, cv_remote::AboutText().toUtf8());
    // With a password, a browser's request with the right one is served (the refusals above
    // count as its wrong ones: forgotten first).
    cv_remote::ResetPasswordGuard();
    EXPECT_EQ(Get(QStringLiteral("pass=new&action=about"), {"-H", "Origin: http://example.com"}).body, cv_remote::AboutText().toUtf8());
}

TEST_F(RemoteTest, AnswerFormsByteForByte) {
    Start();
    const Reply x = Get(QStringLiteral("pass=secret&action=status"));
    EXPECT_TRUE(x.has("Content-Type: text/xml; charset=UTF-8"));
    EXPECT_TRUE(x.has("Connection: close"));
    const QRegularExpression status(QStringLiteral(
        "^\\x{FEFF}<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>\r\n<Status>\r\n<Player version=\"\\d+\\.\\d+\\.\\d+\\.\\d+\" "
        "uptime=\"\\d+\" />\r\n</Status>\r\n$"));
    EXPECT_TRUE(x.body.startsWith(kBom));
    EXPECT_TRUE(status.match(QStringLiteral("\uFEFF") + QString::fromUtf8(x.body.mid(3))).hasMatch()) << x.body.toStdString();
    const Reply t = Get(QStringLiteral("pass=secret&action=about"));
    EXPECT_TRUE(t.has("Content-Type: text/plain; charset=UTF-8"));
    // An empty answer: status 200, no body.
    const Reply e = Get(QStringLiteral("pass=secret&action=toggleshuffle"));
    EXPECT_EQ(e.status, 200);
    EXPECT_TRUE(e.body.isEmpty());
    // HEAD and PUT take the GET path; POST has no handler yet.
    EXPECT_EQ(Get(QStringLiteral("pass=secret&action=about"), {"-I"}).status, 200);
    EXPECT_EQ(Get(QStringLiteral("pass=secret&action=about"), {"-X", "PUT"}).body, cv_remote::AboutText().toUtf8());
    EXPECT_EQ(Get(QStringLiteral("pass=secret"), {"--data-binary", "x"}).status, 400);

    // An answer of megabytes leaves in pieces straight from the answer: the dispatcher's bytes.
    for (int i = 0; i < 4000; ++i)
        Add(QStringLiteral("/music/a folder with a long name/track number %1.mp3").arg(i), QStringLiteral("Title %1").arg(i));
    const QByteArray whole = cv_remote::DispatchGet("pass=secret&action=getplaylist", true).Body;
    ASSERT_GT(whole.size(), 1 << 20);
    const Reply big = Get(QStringLiteral("pass=secret&action=getplaylist"));
    EXPECT_EQ(big.status, 200);
    EXPECT_TRUE(big.has(QStringLiteral("Content-Length: %1\r\n").arg(whole.size()).toLatin1().constData())) << big.headers.constData();
    EXPECT_TRUE(big.body == whole) << big.body.size() << " bytes against " << whole.size();
}

TEST_F(RemoteTest, BadInputGetsItsDefinedAnswer) {
    Start();
    Add(Tone(QStringLiteral("a.wav"), 440, 1), QStringLiteral("A"));
    struct Case {
        const char* query;
        int status;
        const char* contains;
    } cases[] = {
        {"pass=secret&action=about%", 500, "Invalid URL encoded character"},
        {"pass=secret&action=%g1", 500, "Invalid URL encoded character"},
        {"pass=secret&action=%FF%FE", 200, "E005: Unknown action"},
        {"pass=secret&action=trackinfo&pos=99999999999", 200, "E004: Invalid position"}, // beyond 32 bits
        {"pass=secret&action=trackinfo&pos=+1+", 200, "TITLE=\"A\""},                   // blanks around
        {"pass=secret&action=trackinfo&pos=1", 200, "TITLE=\"A\""},
        {"pass=secret&action=getplaylist&from=abc", 200, "E004: Invalid position"},      // no number, no default
        {"pass=secret&action=getplaylist2&cnt=abc", 200, "E007: Invalid number"},
        {"pass=secret&action=getplaylist&from=-1", 500, "Argument out of range (-2/1)."},
        // Far below the list: refused before anything is reserved, no overflow at the low end.
        {"pass=secret&action=getplaylist&from=-1000000", 500, "Argument out of range (-1000001/1)."},
        {"pass=secret&action=getplaylist&from=-1900000000", 500, "Argument out of range (-1900000001/1)."},
        {"pass=secret&action=getplaylist&from=-2147483648", 500, "Argument out of range (-2147483649/1)."},
    };
    for (const Case& c : cases) {
        const Reply r = Get(QString::fromLatin1(c.query));
        EXPECT_EQ(r.status, c.status) << c.query;
        EXPECT_TRUE(r.body.contains(c.contains)) << c.query << " -> " << r.body.toStdString();
    }
    // A client that goes away mid-request does not disturb the next one.
    Curl({"--max-time", "0.05", Url(QStringLiteral("pass=wrong&action=about"))}, dir.path());
    EXPECT_EQ(Get(QStringLiteral("pass=secret&action=about")).status, 200);
}

// The head and the bodies are refused as soon as they pass their caps; the query may be long.
TEST_F(RemoteTest, RequestLimits) {
    ini().RemoteMaxPostSizeKB = 1;
    Start();
    const auto raw = [this](const testutil::Producer& AProduce, bool AHalfClose = false) {
        return Serving([&] { return testutil::rawExchange(port, AProduce, "127.0.0.1", AHalfClose); });
    };
    const std::string about = cv_remote::AboutText().toStdString();
    // A query of most of a mebibyte is answered; a request line over one is refused.
    testutil::RawReply r = raw(testutil::filled("GET /?pass=secret&action=about&x=", 1000 * 1024, 'a', " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(testutil::bodyOf(r.answer), about);
    r = raw(testutil::filled("GET /?pass=secret&action=about&x=", 2 << 20, 'a', " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(r.status, 414);
    std::string items = "pass=secret&action=about";
    for (int i = 0; i < 255; ++i) items += "&x";
    EXPECT_EQ(raw(testutil::filled("GET /?" + items + " HTTP/1.1\r\n\r\n", 0, 0)).status, 414); // 257 items
    // Headers: 40 lines of 300 bytes are more than the block may hold.
    std::string fill;
    for (int i = 0; i < 40; ++i) fill += "X-Fill-" + std::to_string(i) + ": " + std::string(300, 'h') + "\r\n";
    EXPECT_EQ(raw(testutil::filled("GET /?pass=secret&action=about HTTP/1.1\r\n" + fill + "\r\n", 0, 0)).status, 431);
    // Bodies: a length over the cap at once, chunks as they pass it.
    EXPECT_EQ(Get(QStringLiteral("pass=secret"), {"--data-binary", QString(4096, QLatin1Char('b'))}).status, 413);
    cv_remote::InstallActions();
    r = raw(testutil::chunked("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n",
                              64 << 20, 'z'));
    cv_remote::ClearActions();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(Get(QStringLiteral("pass=secret&action=about")).status, 200);
}

// Malformed heads and bodies: a refusal or a closed connection, and the server answers on.
TEST_F(RemoteTest, MalformedRequestsAreRefused) {
    Start();
    const std::string post = "POST / HTTP/1.1\r\nContent-Type: application/octet-stream\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status; // 0: closed unanswered
        bool halfClose;
    } cases[] = {
        {"NUL in the request line", std::string("GET /?a\0b HTTP/1.1\r\n\r\n", 22), 400, false},
        {"colon-less header", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400, false},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400, false},
        {"bare LF line", "GET / HTTP/1.1\n\n", 400, false},
        {"no version", "GET /\r\n\r\n", 400, false},
        {"two lengths", post + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400, false},
        {"a length list", post + "Content-Length: 1, 1\r\n\r\nx", 400, false},
        {"gzip, chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, false},
        {"chunks and a length", post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400, false},
        {"size of 100 digits", post + "Transfer-Encoding: chunked\r\n\r\n" + std::string(100, '1') + "\r\n", 400, false},
        {"size with 1 MB extension", post + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(1 << 20, 'e') + "\r\n", 400, false},
        {"no CR LF after a chunk", post + "Transfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n0\r\n\r\n", 400, false},
        {"half-close mid-head", "GET /?pass=secret&action=about HTTP/1.1\r\nHost: 127", 0, true},
    };
    for (const Case& c : cases) {
        const testutil::RawReply r =
            Serving([&] { return testutil::rawExchange(port, testutil::filled(c.request, 0, 0), "127.0.0.1", c.halfClose); });
        EXPECT_TRUE(r.closed) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.answer;
    }
    // Thousands of tiny header lines are refused by the block's cap.
    std::string tiny;
    for (int i = 0; i < 5000; ++i) tiny += "a:\r\n";
    EXPECT_EQ(Serving([&] { return testutil::rawExchange(port, testutil::filled("GET / HTTP/1.1\r\n" + tiny + "\r\n", 0, 0)); }).status, 431);
    // A POST without a length or chunks has no body: answered at once, while the client still sends.
    cv_remote::InstallActions();
    const testutil::RawReply nobody = Serving([&] {
        return testutil::rawExchange(port, testutil::filled(post + "\r\n", 8 << 20, 'q'), "127.0.0.1", true);
    });
    EXPECT_EQ(nobody.status, 400);
    EXPECT_EQ(testutil::bodyOf(nobody.answer), "E: Empty request");
    cv_remote::ClearActions();
    EXPECT_EQ(Get(QStringLiteral("pass=secret&action=about")).status, 200);
}

// The body's framing is found whatever the letter case of its header names and whatever the C
// library's locale: under Turkish rules 'I' is not the capital of 'i', and "TRANSFER-ENCODING"
// is still Transfer-Encoding. The chunks are decoded (the form inside is read: its action is
// answered as unknown) and the framing headers do not reach the HTTP library.
TEST_F(RemoteTest, FramingHeadersInCapitalsUnderATurkishLocale) {
    testutil::ScopedCLocale turkish(testutil::kTurkishLocale);
    if (!turkish.ok()) GTEST_SKIP() << testutil::kTurkishLocaleMissing;
    const char* heads[] = {"TRANSFER-ENCODING: chunked", "Transfer-Encoding: CHUNKED", "transfer-encoding: chunked"};
    for (const char* te : heads) {
        SCOPED_TRACE(te);
        cv_remote::THeadReader r;
        const std::string head = std::string("POST /?x HTTP/1.1\r\nCONTENT-TYPE: text/plain\r\n") + te + "\r\n\r\n";
        EXPECT_EQ(r.Feed(head.data(), head.size()), head.size());
        ASSERT_EQ(r.State(), cv_remote::THeadReader::hrDone) << r.Status();
        EXPECT_TRUE(r.Head().Chunked);
        EXPECT_EQ(r.Head().Header("Content-Type"), "text/plain");
        const std::string lib = r.Head().LibraryHead();
        EXPECT_EQ(lib.find(te), std::string::npos) << lib;
    }
    Start();
    cv_remote::InstallActions();
    // The form in two chunks.
    const std::string body = "d\r\npass=secret&a\r\n10\r\nction=nosuchform\r\n0\r\n\r\n";
    const testutil::RawReply reply = Serving([&] {
        return testutil::rawExchange(port, testutil::filled("POST / HTTP/1.1\r\nCONTENT-TYPE: application/x-www-form-urlencoded\r\n"
                                                            "TRANSFER-ENCODING: chunked\r\n\r\n" + body,
                                                            0, 0));
    });
    cv_remote::ClearActions();
    EXPECT_EQ(reply.status, 400) << reply.answer;
    EXPECT_EQ(testutil::bodyOf(reply.answer), "E005: Unknown action");
}

// Twenty-five connections that send nothing hold every place: a 26th takes the place of the
// one that has waited longest, which is closed unanswered, and is answered itself. Once the
// places are free, requests are answered as before.
TEST_F(RemoteTest, ConnectionsBeyondTwentyFiveTakeTheLongestWaitingPlace) {
    Start();
    const auto connectTo = [this] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    std::vector<int> held;
    for (int i = 0; i < 25; ++i) {
        held.push_back(connectTo());
        ASSERT_GE(held.back(), 0);
    }
    const int extra = connectTo();
    ASSERT_GE(extra, 0);
    const std::string request = "GET /?pass=secret&action=about HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(extra, request.data(), request.size(), MSG_NOSIGNAL);
    QElapsedTimer waited;
    waited.start();
    char buf[256];
    const ssize_t n = ::recv(extra, buf, sizeof buf, 0);
    ASSERT_GT(n, 12);
    EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
    EXPECT_LT(waited.elapsed(), 2000);
    ::close(extra);
    // The first of the silent ones gave way: its end of the stream, no answer; the others hold.
    EXPECT_LE(::recv(held.front(), buf, sizeof buf, 0), 0);
    EXPECT_EQ(::recv(held.back(), buf, sizeof buf, MSG_DONTWAIT), -1);
    for (const int fd : held) ::close(fd);
    EXPECT_EQ(Get(QStringLiteral("pass=secret&action=about")).body, cv_remote::AboutText().toUtf8());
}

TEST_F(RemoteTest, StartErrorsRebindAndStop) {
    // A port held by another socket: the error is logged and no server runs; the next start
    // after the port is freed works.
    port = FreePort();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ini().RemotePort = port;
    const QString error = QStringLiteral("Remote Control error: Could not bind socket to 127.0.0.1:%1 (Address already in use)").arg(port);
    EXPECT_EQ(cv_remote::StartRemoteControl(), error); // for the settings dialog's box
    EXPECT_FALSE(cv_remote::IsRunning());
    EXPECT_TRUE(Reports().contains(QStringLiteral("3:") + error)) << Reports().join('\n').toStdString();
    ::close(fd);
    EXPECT_EQ(cv_remote::StartRemoteControl(), QString());
    EXPECT_TRUE(cv_remote::IsRunning());
    Start();
    EXPECT_EQ(Get(QStringLiteral("pass=secret&action=about")).status, 200);

    // Switching the local-only flag rebinds on the same port.
    const auto listening = [this] {
        QString out;
        testutil::runTool(QStringLiteral("ss"), {"-ltnH", QStringLiteral("sport = :%1").arg(port)}, &out);
        return out;
    };
    EXPECT_TRUE(listening().contains(QStringLiteral("127.0.0.1:%1").arg(port)));
    ini().RemoteLocalhostOnly = false;
    cv_remote::StartRemoteControl();
    EXPECT_TRUE(listening().contains(QStringLiteral("0.0.0.0:%1").arg(port))) << listening().toStdString();
    ini().RemoteLocalhostOnly = true;
    cv_remote::StartRemoteControl();
    EXPECT_TRUE(listening().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << listening().toStdString();
    cv_remote::SetRemoteControlActive(false);
    EXPECT_FALSE(cv_remote::IsRunning());
    EXPECT_TRUE(listening().trimmed().isEmpty());
}

// Ten requests wait for a main thread that does not serve them; the stop fails them and
// returns in bounded time.
TEST_F(RemoteTest, StopWithRequestsWaitingForTheMainThread) {
    Start();
    std::vector<std::thread> clients;
    std::vector<Reply> replies(10);
    for (int i = 0; i < 10; ++i)
        clients.emplace_back([&, i] {
            QProcess p;
            p.start(QStringLiteral("curl"), {"-s", "--max-time", "20", "-w", "\n%{http_code}", Url(QStringLiteral("pass=secret&action=playbackinfo"))});
            p.waitForFinished(30000);
            replies[size_t(i)].exitCode = p.exitCode();
            replies[size_t(i)].body = p.readAllStandardOutput();
        });
    QElapsedTimer waited;
    waited.start();
    while (cv_remote::PendingSteps() < 10 && waited.elapsed() < 20000) usleep(5000);
    ASSERT_EQ(cv_remote::PendingSteps(), 10);
    QElapsedTimer stop;
    stop.start();
    cv_remote::StopRemoteControl();
    EXPECT_LT(stop.elapsed(), 3000);
    for (std::thread& t : clients) t.join();
    for (const Reply& r : replies)
        EXPECT_TRUE(r.exitCode != 0 || r.body.endsWith("\n500")) << r.body.toStdString();
    EXPECT_EQ(cv_remote::PendingSteps(), 0);
}

// TLS with a CA, a server certificate for 127.0.0.1 and root.pem as its chain.
TEST_F(RemoteTest, TlsWithCertificateFiles) {
    const QString d = dir.path() + QLatin1Char('/');
    const auto ossl = [](const QStringList& a) { return testutil::runTool(QStringLiteral("openssl"), a); };
    ASSERT_TRUE(ossl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA", "-keyout",
                      d + "ca.key", "-out", d + "ca.pem"}));
    ASSERT_TRUE(ossl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", d + "srv.key", "-out",
                      d + "srv.csr"}));
    ASSERT_TRUE(testutil::writeFile(d + "ext.cnf", "subjectAltName=IP:127.0.0.1\n"));
    ASSERT_TRUE(ossl({"x509", "-req", "-in", d + "srv.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
                      "-days", "2", "-extfile", d + "ext.cnf", "-out", d + "srv.pem"}));
    ASSERT_TRUE(ossl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Other", "-keyout",
                      d + "other.key", "-out", d + "other.pem"}));

    // Bad certificate files: an error in the event log and no server; the next start tries again.
    ASSERT_TRUE(QFile::copy(d + "srv.pem", data + "cert.pem"));
    port = FreePort();
    ini().RemotePort = port;
    cv_remote::StartRemoteControl(); // no key
    EXPECT_FALSE(cv_remote::IsRunning());
    ASSERT_TRUE(QFile::copy(d + "other.key", data + "cert.key"));
    cv_remote::StartRemoteControl(); // a key that does not match
    EXPECT_FALSE(cv_remote::IsRunning());
    QFile::remove(data + "cert.key");
    ASSERT_TRUE(QFile::copy(d + "srv.key", data + "cert.key"));
    ASSERT_TRUE(testutil::writeFile(data + "root.pem", "not a certificate\n"));
    cv_remote::StartRemoteControl(); // an unreadable root.pem
    EXPECT_FALSE(cv_remote::IsRunning());
    const QString log = Reports().join('\n');
    EXPECT_EQ(log.count(QLatin1String("3:Remote Control error: ")), 3) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Unable to read cert.key")));
    EXPECT_EQ(log.count(QLatin1String("cert.key")), 2) << log.toStdString(); // missing, then not matching
    EXPECT_TRUE(log.contains(QLatin1String("Unable to read root.pem")));

    QFile::remove(data + "root.pem");
    ASSERT_TRUE(QFile::copy(d + "ca.pem", data + "root.pem"));
    Start();
    const QString q = QStringLiteral("pass=secret&action=about");
    const QString https = Url(q, "https");
    const QByteArray about = cv_remote::AboutText().toUtf8();
    EXPECT_EQ(Curl({"--cacert", d + "ca.pem", "--tlsv1.2", "--tls-max", "1.2", https}, dir.path()).body, about);
    EXPECT_EQ(Curl({"--cacert", d + "ca.pem", "--tlsv1.3", https}, dir.path()).body, about);
    EXPECT_NE(Curl({"--cacert", d + "ca.pem", "--tlsv1.0", "--tls-max", "1.1", https}, dir.path()).exitCode, 0);
    const Reply plain = Get(q);
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_TRUE(plain.body.isEmpty());
    // The chain goes to the client with the server certificate.
    QProcess sc;
    sc.start(QStringLiteral("openssl"), {"s_client", "-showcerts", "-connect", QStringLiteral("127.0.0.1:%1").arg(port)});
    sc.closeWriteChannel();
    ASSERT_TRUE(sc.waitForFinished(20000));
    const QString shown = QString::fromLatin1(sc.readAllStandardOutput());
    EXPECT_EQ(shown.count(QLatin1String("-----BEGIN CERTIFICATE-----")), 2) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QLatin1String("CN = Test CA")));

    // Taking cert.pem away switches the same port back to plain HTTP.
    for (const char* f : {"cert.pem", "cert.key", "root.pem"}) QFile::remove(data + f);
    cv_remote::StartRemoteControl();
    EXPECT_EQ(Get(q).body, about);
}
