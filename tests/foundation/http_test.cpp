/*
 * Runs the HTTP client against a Python server on the loopback interface and checks what a caller
 * gets back: body, status, final address and error text. Get and PostMultipart return false and
 * leave the reason in the client, while HTTPGet returns decoded text or throws EHTTPError. The
 * Http tests share one plain server, so what it logs can add up from test to test. The
 * HttpsTransfer tests each start their own pair of servers, one with TLS and one plain, and trust
 * the test CA just for the length of the test.
 */
#include "cv_http.h"
#include "py_server.h"
#include "test_ca.h"
#include "test_util.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The loopback test server (python3), plain or with a self-signed certificate.
class TestServer : public PyServer {
public:
    explicit TestServer(const QStringList& extraArgs = {}) : PyServer("http_test_server.py", extraArgs) {}
};

} // namespace

class Http : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<TestServer>(); }
    // Ends the server together with the suite instead of leaving it to static destruction at
    // program exit.
    static void TearDownTestSuite() { server.reset(); }
    static std::unique_ptr<TestServer> server;
    // The port is checked here because a fatal failure in SetUp makes gtest skip the test body, so
    // no test sends requests to a server that is not there.
    void SetUp() override { ASSERT_GT(server->port, 0) << "test server did not start"; }
};
std::unique_ptr<TestServer> Http::server;

TEST_F(Http, GetFollowsRedirectAndDecodesText) {
    EXPECT_EQ(cv_http::HTTPGet(server->url("/hello")), QStringLiteral("Hello, Grüße"));
    // The deleter pairs CreateHTTPClient with FreeHTTPClient, also when a failed ASSERT leaves the
    // test early.
    std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                               cv_http::FreeHTTPClient);
    QByteArray body;
    ASSERT_TRUE(client->Get(server->url("/redirect"), body)) << client->ErrorText().toStdString();
    // Get hands over the raw UTF-8 bytes, where HTTPGet above gave decoded text. The literal is
    // split before the "e" because a \x escape takes every hex digit that follows, and \x9Fe would
    // be one number too large for a char.
    EXPECT_EQ(body, QByteArray("Hello, Gr\xC3\xBC\xC3\x9F" "e"));
    EXPECT_EQ(client->ResponseCode(), 200);
    EXPECT_EQ(client->EffectiveUrl(), server->url("/hello"));
}

// A body sink takes the body of the successful reply only (not the redirect's, not an error
// body, which stays in `body`), within the size cap; a refusal ends the request.
TEST_F(Http, BodySinkTakesTheSuccessfulBody) {
    cv_http::THTTPClient client;
    QByteArray sunk, body;
    // Appends because a body may arrive in several pieces; returning true lets the transfer go on.
    client.OnBody = [&sunk](const char* AData, qint64 ASize) {
        sunk.append(AData, ASize);
        return true;
    };
    ASSERT_TRUE(client.Get(server->url("/redirect"), body)) << client.ErrorText().toStdString();
    EXPECT_EQ(sunk, QByteArray("Hello, Gr\xC3\xBC\xC3\x9F" "e"));
    EXPECT_TRUE(body.isEmpty());
    // Emptied so that the check after the 404 sees just what that request passed to the sink.
    sunk.clear();
    EXPECT_FALSE(client.Get(server->url("/missing"), body));
    EXPECT_TRUE(sunk.isEmpty());
    EXPECT_FALSE(body.isEmpty()) << "the error body";
    client.MaxResponseSize = 100000;
    EXPECT_FALSE(client.Get(server->url("/endless"), body));
    // An upper bound, not emptiness: pieces handed over before the limit was reached stay with the
    // sink although the request fails. A caller has to discard them itself.
    EXPECT_LE(sunk.size(), 100000);
    EXPECT_TRUE(client.ErrorText().contains("larger than the limit")) << client.ErrorText().toStdString();
    client.OnBody = [](const char*, qint64) { return false; };
    // 5000 bytes are well below the cap of 100000 still set on this client, so the refusal by the
    // sink is what ends the request.
    EXPECT_FALSE(client.Get(server->url("/bytes/5000"), body));
    EXPECT_TRUE(client.ErrorText().contains("could not be stored")) << client.ErrorText().toStdString();
}

TEST_F(Http, CredentialsOnlyAfterChallenge) {
    EXPECT_EQ(cv_http::HTTPGet(server->url("/auth"), "user", "pass"), "secret ok");
    // Without credentials the challenge is an error, and nothing was sent.
    try {
        cv_http::HTTPGet(server->url("/auth"));
        ADD_FAILURE() << "no error";
    } catch (const cv_http::EHTTPError& e) {
        EXPECT_EQ(e.Status(), 401);
    }
    const QStringList log = cv_http::HTTPGet(server->url("/log")).split('\n');
    const QStringList authLines = log.filter("/auth ");
    // Two lines come from the call with credentials (the first try and the answer to the 401) and
    // one from the call without. A further request for /auth in another test of this suite could
    // change the count, as the server is shared. The assertion also guards the indexes below.
    ASSERT_EQ(authLines.size(), 3);
    EXPECT_EQ(authLines[0], "/auth -");                      // first request: no credentials
    EXPECT_EQ(authLines[1], "/auth Basic dXNlcjpwYXNz");     // answer to the 401
    EXPECT_EQ(authLines[2], "/auth -");
}

TEST_F(Http, ErrorsCarryClearText) {
    struct Case {
        const char* path;
        // 0 means that the request ended before a reply status came in, as with /slow.
        long status;
        const char* text;
    };
    const Case cases[] = {
        {"/missing", 404, "404 Not Found"},
        {"/slow", 0, "Read timed out after 1000 ms"},
    };
    for (const Case& c : cases) {
        cv_http::THTTPClient client;
        client.ReadTimeout = 1000;
        QByteArray body;
        EXPECT_FALSE(client.Get(server->url(c.path), body)) << c.path;
        EXPECT_EQ(client.ResponseCode(), c.status) << c.path;
        EXPECT_TRUE(client.ErrorText().contains(c.text)) << client.ErrorText().toStdString();
        EXPECT_TRUE(client.ErrorText().contains(c.path)) << client.ErrorText().toStdString();
    }
    // Nothing listens on the port of a closed server; a bad address is an error too.
    cv_http::THTTPClient client;
    QByteArray body;
    // Three kinds of failure: no listener, an address that cannot be used, and a scheme other than
    // http. The file address names a file that exists on a Linux system, so its failure comes from
    // the scheme and not from a missing file.
    for (const QString& url : {QStringLiteral("http://127.0.0.1:1/x"), QStringLiteral("not a url"),
                               QStringLiteral("file:///etc/passwd")}) {
        EXPECT_FALSE(client.Get(url, body)) << url.toStdString();
        EXPECT_FALSE(client.ErrorText().isEmpty());
    }
    EXPECT_THROW(cv_http::HTTPGet(server->url("/missing")), cv_http::EHTTPError);
}

namespace {

// Resident memory of this process in kB (VmRSS).
long residentKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

// Replies that never end, or end too late, or are too large: each request ends by its own
// limits with a clear error and keeps no body.
TEST_F(Http, EndlessSlowAndOversizedRepliesEndAtTheirLimits) {
    struct Case {
        const char* path;
        int totalMs;
        qint64 cap;
        const char* text;
    };
    // The first three cases must end by size: 1 << 20 is the 1048576 of the message, and 60000 ms
    // keep the time limit out of play. The last two must end by time, so their total is short.
    const Case cases[] = {
        {"/endless", 60000, 1 << 20, "Reply larger than the limit of 1048576 bytes"},
        {"/redirect-endless", 60000, 1 << 20, "Reply larger than the limit of 1048576 bytes"},
        {"/oversized", 60000, 1 << 20, "Reply larger than the limit of 1048576 bytes"},
        {"/trickle", 1500, 1 << 20, "Request took longer than the limit of 1500 ms"},
        {"/slow", 1000, 1 << 20, "Request took longer than the limit of 1000 ms"},
    };
    for (const Case& c : cases) {
        cv_http::THTTPClient client;
        client.ReadTimeout = 60000; // only the limits under test may end the request
        client.TotalTimeout = c.totalMs;
        client.MaxResponseSize = c.cap;
        // Filled beforehand to show that a failed Get empties the caller's buffer instead of
        // leaving old content in it.
        QByteArray body = "stale";
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(client.Get(server->url(c.path), body)) << c.path;
        // Half of the 60000 ms read timeout, so a request ended by that timeout would fail here,
        // while slow machines keep ample room above the 1000 and 1500 ms limits.
        EXPECT_LT(timer.elapsed(), 30000) << c.path;
        EXPECT_TRUE(client.ErrorText().contains(c.text)) << c.path << ": " << client.ErrorText().toStdString();
        EXPECT_TRUE(body.isEmpty()) << c.path;
    }
    // Within its limits the same client takes a reply of exactly the cap.
    cv_http::THTTPClient client;
    client.MaxResponseSize = 100000;
    QByteArray body;
    ASSERT_TRUE(client.Get(server->url("/bytes/100000"), body)) << client.ErrorText().toStdString();
    EXPECT_EQ(body.size(), 100000);
    // One byte more than the cap is refused, so the limit itself is inclusive.
    EXPECT_FALSE(client.Get(server->url("/bytes/100001"), body));
}

TEST_F(Http, HTTPGetOfALiveStreamRaisesAndMemoryStaysFlat) {
    // Warm up once so that libcurl's and the allocator's own first allocations do not count.
    EXPECT_THROW(cv_http::HTTPGet(server->url("/endless")), cv_http::EHTTPError);
    const long before = residentKb();
    // Rules out the -1 of residentKb, which would make the difference below meaningless.
    ASSERT_GT(before, 0);
    for (int i = 0; i < 5; ++i) {
        try {
            // Rounds 0, 2 and 4 read the endless reply, rounds 1 and 3 the one behind
            // /redirect-endless.
            cv_http::HTTPGet(i % 2 ? server->url("/redirect-endless") : server->url("/endless"));
            ADD_FAILURE() << "no error";
        } catch (const cv_http::EHTTPError& e) {
            EXPECT_TRUE(e.Text().contains("Reply larger than the limit of 4194304 bytes")) << e.what();
            // The status arrived before the body outgrew the limit, so it is kept, unlike a
            // timeout without any reply, which gives 0.
            EXPECT_EQ(e.Status(), 200);
        }
    }
    EXPECT_LT(residentKb() - before, 32 * 1024) << "kB grown over five endless replies";
}

TEST(HttpTls, SelfSignedCertificateIsRefused) {
    ASSERT_TRUE(testutil::haveTool("openssl")) << "openssl is not installed";
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    ASSERT_TRUE(testutil::runTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                              cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                              "subjectAltName=IP:127.0.0.1"}));
    TestServer tls({"--cert", cert, "--key", key});
    ASSERT_GT(tls.port, 0);
    cv_http::THTTPClient client;
    QByteArray body;
    EXPECT_FALSE(client.Get(tls.url("/hello", "https"), body));
    // The TLS handshake fails before any HTTP reply, hence no status.
    EXPECT_EQ(client.ResponseCode(), 0);
    EXPECT_TRUE(client.ErrorText().contains("certificate", Qt::CaseInsensitive)) << client.ErrorText().toStdString();
}

// The options of the update and bug-report transfers, over HTTPS trusted through the test CA:
// https only (a redirect to http is refused), progress with the announced total, multipart
// bodies with fields and streamed files.
class HttpsTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(tls.port, 0) << "the HTTPS test server did not start";
        ASSERT_GT(plain.port, 0);
        tls.Trust();
    }
    // gtest calls TearDown even after a fatal failure in SetUp, so this can run without a Trust
    // before it.
    void TearDown() override { HttpsTestServer::Untrust(); }
    // Members of the fixture, so each test gets new servers; the upload counts below rely on
    // starting from none.
    HttpsTestServer tls;
    TestServer plain;
};

TEST_F(HttpsTransfer, HttpsOnlyRefusesRedirectsToHttp) {
    ASSERT_TRUE(tls.Answer("/to-http", 302, "moved", 0, plain.url("/hello")));
    ASSERT_TRUE(tls.Answer("/to-https", 302, "moved", 0, tls.url("/file/10/a.bin")));
    cv_http::THTTPClient client;
    QByteArray body;
    EXPECT_TRUE(client.Get(tls.url("/to-http"), body)) << "allowed by default";
    client.HttpsOnly = true;
    EXPECT_FALSE(client.Get(tls.url("/to-http"), body));
    EXPECT_TRUE(client.ErrorText().contains("Only https addresses are allowed")) << client.ErrorText().toStdString();
    // The option covers the address asked for as well, not just the target of a redirect.
    EXPECT_FALSE(client.Get(plain.url("/hello"), body));
    // The same client still follows a redirect that stays on https, so the option does not switch
    // redirects off.
    ASSERT_TRUE(client.Get(tls.url("/to-https"), body)) << client.ErrorText().toStdString();
    EXPECT_EQ(body.size(), 10);
}

TEST_F(HttpsTransfer, ProgressCarriesTheAnnouncedTotal) {
    struct Case {
        const char* path;
        qint64 total;
    };
    // Without an announced length the total is reported as 0, which a progress display must not
    // divide by.
    for (const Case& c : {Case{"/file/300000/a.bin", 300000}, Case{"/nolength/300000/a.bin", 0}}) {
        cv_http::THTTPClient client;
        QList<QPair<qint64, qint64>> seen;
        client.OnProgress = [&seen](qint64 ANow, qint64 ATotal) { seen.append({ANow, ATotal}); };
        QByteArray body;
        ASSERT_TRUE(client.Get(tls.url(c.path), body)) << client.ErrorText().toStdString();
        ASSERT_FALSE(seen.isEmpty()) << c.path;
        EXPECT_EQ(seen.last(), (QPair<qint64, qint64>(300000, c.total))) << c.path;
        // Strictly growing: a repeated report of the same byte count would fail too.
        for (int i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first) << c.path;
    }
}

TEST_F(HttpsTransfer, MultipartSendsFieldsAndFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath("reports.zip");
    QByteArray content(70000, '\0');
    // As 7 is odd, the low byte runs through all 256 values before it repeats (36 gives 252, 37
    // gives 3). Zero bytes and line ends are therefore in the file, and a text conversion on the
    // way would show.
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7);
    ASSERT_TRUE(testutil::writeFile(file, content));
    cv_http::THTTPClient client;
    QByteArray body;
    // The second part is read from reports.zip but announced as bugreports.zip, so the file name
    // check below tells the given name from the one on disk.
    ASSERT_TRUE(client.PostMultipart(tls.url("/upload"),
                                     {{"version", "7.1.0.3", {}, {}, {}},
                                      {"bugreport_zip", {}, file, "bugreports.zip", "application/octet-stream"}},
                                     body))
        << client.ErrorText().toStdString();
    const QJsonArray uploads = tls.Uploads();
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject u = uploads[0].toObject();
    EXPECT_EQ(u.value("path").toString(), "/upload");
    const QJsonArray parts = u.value("parts").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject().value("name").toString(), "version");
    EXPECT_EQ(HttpsTestServer::PartBytes(u, "version"), "7.1.0.3");
    EXPECT_EQ(parts[1].toObject().value("filename").toString(), "bugreports.zip");
    EXPECT_EQ(parts[1].toObject().value("type").toString(), "application/octet-stream");
    EXPECT_EQ(HttpsTestServer::PartBytes(u, "bugreport_zip"), content);
    // A file that cannot be read fails the request; nothing more arrives.
    EXPECT_FALSE(client.PostMultipart(tls.url("/upload"), {{"f", {}, dir.filePath("missing.zip"), {}, {}}}, body));
    EXPECT_FALSE(client.ErrorText().isEmpty());
    // Still the one upload from before: the failed request left no entry on the server.
    EXPECT_EQ(tls.Uploads().size(), 1);
}
