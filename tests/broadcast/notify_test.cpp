// Notifications against real loopback servers: HTTP GETs with the macros filled in, e-mails
// over SMTP (plain and STARTTLS with AUTH), the burst throttle and error logging.
#include "broadcast_fixture.h"
#include "com_settings_types.h"
#include "cv_http.h"
#include "cv_notify.h"
#include "cv_report.h"
#include "mainthread.h"
#include "servers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class Notify : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        cv_notify::ResetThrottle();
        ini().bHTTPOn = true;
        com_settings::SetCurrentProfileFN(data + "Profile/Station.prf");
        log = cv_report::CreateMainLog();
        log->SetNotifyProc([this](const QString& t, cv_notify::TCVNotifyType) { notified << t; });
    }
    void TearDown() override {
        WaitIdle();
        cv_report::FreeMainLog();
        cv_http::SetCAFile(QString());
        BroadcastFixture::TearDown();
    }
    THTTPRequest* Req(const QString& url, bool errors, bool silence = false, bool server = false) {
        THTTPRequest* r = ini().HTTPReq()->Add();
        r->URL = url;
        r->NotifyErrors = errors;
        r->NotifySilence = silence;
        r->NotifyServer = server;
        return r;
    }
    // Waits for every notification thread, running their hand-overs to the main thread.
    void WaitIdle() {
        ASSERT_TRUE(platform::waitServingMainThread([] { return cv_notify::RunningThreads() == 0; }, 60000));
        platform::serveMainThreadCalls();
    }
    QStringList HttpLog(PyServer& s) {
        QString out;
        EXPECT_TRUE(testutil::runTool("curl", {"-s", s.url("/log")}, &out));
        QStringList lines;
        for (const QString& l : out.split('\n', Qt::SkipEmptyParts))
            if (l.startsWith("/notify")) lines << l.section(' ', 0, 0);
        return lines;
    }
    void Smtp(TEmailServiceType) {}
    std::vector<QJsonObject> Mails(const QString& file) {
        std::vector<QJsonObject> out;
        for (const QByteArray& l : testutil::readFile(file).split('\n'))
            if (!l.isEmpty()) out.push_back(QJsonDocument::fromJson(l).object());
        return out;
    }
    QStringList Errors() {
        QStringList e;
        for (const auto& entry : log->List())
            if (entry->Kind == "error") e << entry->Event;
        return e;
    }

    TMainLog* log = nullptr;
    QStringList notified;
};

TEST_F(Notify, HttpGetWithMacrosAndKinds) {
    PyServer http("http_test_server.py", {});
    ASSERT_GT(http.port, 0);
    Req(http.url("/notify/err?t=%msgtype&m=%msgtext"), true);
    Req(http.url("/notify/sil?t=%msgtype"), false, true);
    Req(http.url("/notify/off?t=%msgtype"), true)->Enabled = false;
    Req(http.url("/notify/at@x.test?t=%msgtype"), false, false, true); // ':' and '@': an HTTP request
    cv_notify::SendNotification("Disk & full now", cv_notify::ntError);
    WaitIdle();
    cv_notify::SendNotification("quiet", cv_notify::ntSilence);
    WaitIdle();
    cv_notify::SendNotification("srv", cv_notify::ntServer);
    WaitIdle();
    const QStringList got = HttpLog(http);
    ASSERT_EQ(got.size(), 3) << got.join("\n").toStdString();
    EXPECT_TRUE(got[0].startsWith("/notify/err?t=error&m=Disk+%26+full+now+(Profile%3A+Station%2C+instance%3A+%2F"))
        << got[0].toStdString();
    EXPECT_TRUE(got[0].endsWith(")"));
    EXPECT_EQ(got[1], "/notify/sil?t=silence");
    EXPECT_EQ(got[2], "/notify/at@x.test?t=server");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();

    ini().bHTTPOn = false;
    cv_notify::SendNotification("nothing", cv_notify::ntError);
    EXPECT_EQ(cv_notify::RunningThreads(), 0);
    WaitIdle();
    EXPECT_EQ(HttpLog(http).size(), 3);
}

// A burst against a slow server: no more than 21 notifications are taken while 20 are being
// sent, and every one taken is sent. A shutdown while they are sent gives up only those still
// waiting for a worker, and counts them.
TEST_F(Notify, BurstKeepsTheCapAndSendsEveryNotificationTaken) {
    PyServer http("http_test_server.py", {});
    ASSERT_GT(http.port, 0);
    Req(http.url("/notifyslow?m=%msgtext"), true);
    auto burst = [] {
        int most = 0;
        for (int i = 0; i < 30; ++i) {
            cv_notify::SendNotification(QString("burst %1").arg(i), cv_notify::ntError);
            most = std::max(most, cv_notify::RunningThreads());
        }
        return most;
    };
    EXPECT_EQ(burst(), 21);
    WaitIdle();
    EXPECT_EQ(HttpLog(http).filter("/notifyslow").size(), 21);
    EXPECT_EQ(cv_notify::Shutdown(0), 0);
    // The workers stay: the second burst is taken the same way.
    EXPECT_EQ(burst(), 21);
    // Twenty are being sent (the server holds each 1.5 s); one waits for a worker.
    platform::waitServingMainThread([&] { return HttpLog(http).filter("/notifyslow").size() >= 41; }, 30000);
    const int dropped = cv_notify::Shutdown(0);
    EXPECT_GE(dropped, 0);
    EXPECT_LE(dropped, 1);
    WaitIdle();
    EXPECT_EQ(HttpLog(http).filter("/notifyslow").size(), 42 - dropped);
}

TEST_F(Notify, EmailsToEveryAddressAndBurstThrottle) {
    QTemporaryDir tmp;
    PyServer smtp("smtp_test_server.py", {"--out", tmp.path() + "/mail.jsonl"});
    ASSERT_GT(smtp.port, 0) << "the SMTP fixture (python3-aiosmtpd) did not start";
    ini().EmailService = esSMTP;
    ini().EmailHost = "127.0.0.1";
    ini().EmailPort = smtp.port;
    ini().EmailFrom = "player@x.test";
    ini().EmailSubject = "Alert";
    Req("a@x.test;b@x.test", true);
    cv_notify::SendNotification("first", cv_notify::ntError);
    WaitIdle();
    auto mails = Mails(tmp.path() + "/mail.jsonl");
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0]["rcpt_tos"].toVariant().toStringList(), QStringList{"a@x.test"});
    EXPECT_EQ(mails[1]["rcpt_tos"].toVariant().toStringList(), QStringList{"b@x.test"});
    EXPECT_TRUE(mails[0]["data"].toString().contains("Subject: Alert"));
    EXPECT_TRUE(mails[0]["data"].toString().contains("] first (Profile: Station"));

    // Four within a second (the simulated clock stands still): three sendings, the third with
    // the warning, the fourth dropped; afterwards two hours of silence.
    ini().HTTPReq()->Clear();
    Req("ops@x.test", true);
    QFile::remove(tmp.path() + "/mail.jsonl");
    cv_notify::ResetThrottle();
    for (int i = 0; i < 4; ++i) {
        cv_notify::SendNotification(QString("burst %1").arg(i), cv_notify::ntError);
        WaitIdle();
    }
    mails = Mails(tmp.path() + "/mail.jsonl");
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_FALSE(mails[1]["data"].toString().contains("Too many"));
    EXPECT_TRUE(mails[2]["data"].toString().trimmed().endsWith(
        "*** Too many email notifications; no notifications will be sent for the next 2 hours!"));
    clock.advance(3000);
    cv_notify::SendNotification("still quiet", cv_notify::ntError);
    WaitIdle();
    EXPECT_EQ(Mails(tmp.path() + "/mail.jsonl").size(), 3u);
    clock.advance(7200000);
    cv_notify::SendNotification("again", cv_notify::ntError);
    WaitIdle();
    EXPECT_EQ(Mails(tmp.path() + "/mail.jsonl").size(), 4u);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
}

TEST_F(Notify, StartTlsWithAuthAndRefusedLogin) {
    QTemporaryDir tmp;
    ASSERT_TRUE(MakeTestCertificates(tmp.path()));
    PyServer smtp("smtp_test_server.py",
                  {"--out", tmp.path() + "/mail.jsonl", "--cert", tmp.path() + "/server.pem", "--key",
                   tmp.path() + "/server.key", "--user", "u", "--password", "p w"});
    ASSERT_GT(smtp.port, 0);
    cv_http::SetCAFile(tmp.path() + "/ca.pem");
    ini().EmailService = esSMTP;
    ini().EmailHost = "127.0.0.1";
    ini().EmailPort = smtp.port;
    ini().EmailFrom = "player@x.test";
    ini().EmailUseTLS = true;
    ini().EmailUser = "u";
    ini().EmailPassword = "p w";
    Req("ops@x.test", true);
    cv_notify::SendNotification("secure", cv_notify::ntError);
    WaitIdle();
    ASSERT_EQ(Mails(tmp.path() + "/mail.jsonl").size(), 1u);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();

    ini().EmailPassword = "wrong";
    cv_notify::ResetThrottle();
    cv_notify::SendNotification("refused", cv_notify::ntError);
    WaitIdle();
    EXPECT_EQ(Mails(tmp.path() + "/mail.jsonl").size(), 1u);
    ASSERT_EQ(Errors().size(), 1) << Errors().join("|").toStdString();
    EXPECT_EQ(Errors()[0], "Notification (#1) error: Error sending to ops@x.test (E-mail authentication error.)");
    EXPECT_TRUE(notified.isEmpty()); // the logged error raised no further notification
    EXPECT_FALSE(Errors()[0].contains("wrong"));
}

// The web e-mail service at the address of the player setting (a full http:// address here).
TEST_F(Notify, WebEmailServiceGoesToTheSetAddress) {
    PyServer http("http_test_server.py", {});
    ASSERT_GT(http.port, 0);
    ini().EmailServiceHost = http.url("/notify/");
    ini().EmailServiceKey = "k&1";
    ini().EmailSubject = "Alert";
    Req("ops@x.test", true);
    cv_notify::SendNotification("down", cv_notify::ntError);
    WaitIdle();
    const QStringList got = HttpLog(http);
    ASSERT_EQ(got.size(), 1) << got.join("\n").toStdString();
    EXPECT_TRUE(got[0].startsWith("/notify/emailservice?key=k%261&to=ops@x.test&subject=Alert&body=")) << got[0].toStdString();
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
}

TEST_F(Notify, UnreachableHostAndUnsetServiceLogOnce) {
    Req("http://user:secret@127.0.0.1:1/notify?x=%msgtext", true);
    Req("ops@x.test", true); // the web e-mail service without an address
    cv_notify::SendNotification("x", cv_notify::ntError);
    WaitIdle();
    const QStringList e = Errors();
    ASSERT_EQ(e.size(), 2) << e.join("|").toStdString();
    EXPECT_TRUE(e[0].startsWith("Notification (#1) error: "));
    EXPECT_FALSE(e[0].contains("secret"));
    EXPECT_EQ(e[1], "Notification (#2) error: Error sending to ops@x.test (E-mail service address not set)");
    EXPECT_TRUE(notified.isEmpty());
}

} // namespace
