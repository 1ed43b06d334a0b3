// "Send bug reports" against the loopback HTTPS server with a test CA: nothing to send, three
// reports zipped and uploaded then deleted, every kind of failure keeping the reports, and a
// window closed while the upload waits.
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "frm_sendbugreports.h"
#include "loopback_port.h"
#include "test_ca.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kUploadPath = QStringLiteral("/script/bugreport/sendzipbugreport.php");

class BugReportsTest : public testkit::WidgetTest {
protected:
    static void SetUpTestSuite() {
        tls = std::make_unique<HttpsTestServer>();
        other = std::make_unique<HttpsTestServer>();
    }
    static void TearDownTestSuite() {
        tls.reset();
        other.reset();
    }
    void SetUp() override {
        ASSERT_GT(tls->port, 0) << "the HTTPS test server did not start";
        ASSERT_GT(other->port, 0) << "the second HTTPS test server did not start";
        ASSERT_TRUE(m_dir.isValid());
        com_settings::SetProgramDir(path(QString()));
        com_settings::UnitInit();
        com_settings::SetUserDir(path(QString()));
        tls->Trust();
        com_settings::SystemIni()->BugReportHost = tls->hostPort();
        ASSERT_TRUE(tls->Answer(kUploadPath, 200, "ok"));
    }
    void TearDown() override {
        frm.reset();
        // Every sender has ended before the next test.
        EXPECT_TRUE(QTest::qWaitFor([] { return TBugreportSender::LiveCount() == 0; }, 30000));
        HttpsTestServer::Untrust();
        com_settings::UnitFinal();
    }
    QString path(const QString& AName) const { return m_dir.filePath(AName); }
    // Three reports (one with its name in capitals) and a file that is none.
    QStringList MakeReports() {
        QStringList names{"bugreport_20240301-101500.txt", "bugreport_20240302-080000.txt", "BUGREPORT_20240303-235959.TXT"};
        for (int i = 0; i < names.size(); ++i)
            EXPECT_TRUE(testutil::writeFile(path(names[i]), QByteArray("Access violation ") + QByteArray::number(i) +
                                                                  QByteArray(2000 + i * 700, char('a' + i))));
        testutil::writeFile(path("notes.txt"), "not a report");
        return names;
    }
    bool AllExist(const QStringList& ANames) const {
        for (const QString& n : ANames)
            if (!QFileInfo::exists(path(n))) return false;
        return true;
    }
    void Open() {
        frm = std::make_unique<TSendBugReportsFrm>();
        frm->show();
    }
    QStringList Lines() const { return frm->Memo1()->toPlainText().split('\n', Qt::SkipEmptyParts); }
    bool WaitForLine(const QString& ALine, int ATimeoutMs = 60000) {
        return QTest::qWaitFor([&] { return Lines().contains(ALine); }, ATimeoutMs);
    }

    static std::unique_ptr<HttpsTestServer> tls, other;
    QTemporaryDir m_dir;
    std::unique_ptr<TSendBugReportsFrm> frm;
};
std::unique_ptr<HttpsTestServer> BugReportsTest::tls;
std::unique_ptr<HttpsTestServer> BugReportsTest::other;

// The window as the Part fixes it: caption, size at 96 DPI, the memo and the OK button.
TEST_F(BugReportsTest, NoReportsNothingSent) {
    const int uploads = tls->Uploads().size();
    Open();
    EXPECT_EQ(frm->windowTitle(), "Send Bug Reports");
    EXPECT_EQ(frm->size(), QSize(299, 164));
    EXPECT_TRUE(frm->Memo1()->isReadOnly());
    EXPECT_EQ(frm->Button1()->text(), "OK");
    ASSERT_TRUE(WaitForLine("No bugreports found."));
    EXPECT_EQ(Lines(), (QStringList{"0 bugreports found", "No bugreports found."}));
    EXPECT_FALSE(QFileInfo::exists(frm_sendbugreports::GetBugReportZipFileName()));
    EXPECT_EQ(tls->Uploads().size(), uploads);
    EXPECT_TRUE(Service.messages().empty());
    frm->Button1()->click();
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->result(), 1);
}

// Three reports: the six lines in order, one upload whose part holds them byte for byte, the
// reports gone, the archive kept.
TEST_F(BugReportsTest, ThreeReportsAreSentAndDeleted) {
    const QStringList names = MakeReports();
    QMap<QString, QByteArray> contents;
    for (const QString& n : names) contents[n] = testutil::readFile(path(n));
    const int uploads = tls->Uploads().size();
    Open();
    ASSERT_TRUE(WaitForLine("Thank you!"));
    EXPECT_EQ(Lines(), (QStringList{"3 bugreports found", "Creating archive...", "Archive created", "Sending...",
                                    "Complete. Click OK to close the window.", "Thank you!"}));
    // The sender deletes them one by one, in its own order.
    const auto anyLeft = [&] {
        for (const QString& n : names)
            if (QFileInfo::exists(path(n))) return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !anyLeft(); }, 30000));
    for (const QString& n : names) EXPECT_FALSE(QFileInfo::exists(path(n))) << n.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("notes.txt")));
    const QJsonArray all = tls->Uploads();
    ASSERT_EQ(all.size(), uploads + 1);
    const QJsonObject u = all.last().toObject();
    EXPECT_EQ(u.value("path").toString(), kUploadPath);
    const QJsonArray parts = u.value("parts").toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject().value("name").toString(), "bugreport_zip");
    EXPECT_EQ(parts[0].toObject().value("type").toString(), "application/octet-stream");
    const QByteArray zip = HttpsTestServer::PartBytes(u, "bugreport_zip");
    EXPECT_EQ(zip, testutil::readFile(frm_sendbugreports::GetBugReportZipFileName()));
    // Python's zipfile reads the archive: each entry by its own name, deflated, byte for byte.
    const QString sent = path("sent.zip");
    testutil::writeFile(sent, zip);
    QString out;
    ASSERT_TRUE(testutil::runTool(SystemPython(),
                                  {"-c",
                                   "import sys,zipfile,hashlib\n"
                                   "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                   "  print(i.filename, i.compress_type, hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read(i)).hexdigest())",
                                   sent},
                                  &out));
    QStringList expected;
    for (const QString& n : names)
        expected << QStringLiteral("%1 8 %2").arg(n, QString::fromLatin1(QCryptographicHash::hash(contents[n], QCryptographicHash::Sha256).toHex()));
    QStringList got = out.split('\n', Qt::SkipEmptyParts);
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(Service.messages().empty());
}

// Every failure: one "Error: ..." line, one box, every report kept.
TEST_F(BugReportsTest, FailuresKeepTheReports) {
    const int closedPort = testutil::freeLoopbackPort();
    ASSERT_GT(closedPort, 0);
    struct Row {
        const char* name;
        QString host;
        int status;
        QString location;
        const char* says; // part of the error text
    } const rows[] = {
        {"500", tls->hostPort(), 500, {}, "500"},
        {"404", tls->hostPort(), 404, {}, "404"},
        {"closed port", QStringLiteral("127.0.0.1:%1").arg(closedPort), 200, {}, "failed"},
        {"another CA", other->hostPort(), 200, {}, "certificate"},
        {"redirect to http", tls->hostPort(), 302, "http://127.0.0.1:1/x", "Only https addresses are allowed"},
        {"no service", QString(), 200, {}, "The bug-report service is not set (BugReportHost)."},
        {"a URL for a host", "https://example.org", 200, {}, "The bug-report service is not set (BugReportHost)."},
    };
    const QStringList names = MakeReports();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(tls->Answer(kUploadPath, r.status, "answer", 0, r.location));
        com_settings::SystemIni()->BugReportHost = r.host;
        Service.clearRecords();
        Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 60000));
        const QStringList lines = Lines();
        ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
        EXPECT_EQ(lines.mid(0, 4), (QStringList{"3 bugreports found", "Creating archive...", "Archive created", "Sending..."}));
        EXPECT_TRUE(lines[4].startsWith("Error: ") && lines[4].contains(r.says)) << lines[4].toStdString();
        ASSERT_EQ(Service.messages().size(), 1u);
        EXPECT_EQ(Service.messages()[0].text, "Unable to send bug reports: " + lines[4].mid(7));
        EXPECT_EQ(Service.messages()[0].caption, "Error");
        EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONERROR);
        EXPECT_TRUE(AllExist(names));
        frm.reset();
        ASSERT_TRUE(QTest::qWaitFor([] { return TBugreportSender::LiveCount() == 0; }, 30000));
    }
    // A "Temp" that is a file: the archive cannot be made.
    com_settings::SystemIni()->BugReportHost = tls->hostPort();
    ASSERT_TRUE(tls->Answer(kUploadPath, 200, "ok"));
    ASSERT_TRUE(QDir(path("Temp")).removeRecursively());
    ASSERT_TRUE(testutil::writeFile(path("Temp"), "a file where the folder belongs"));
    Service.clearRecords();
    Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 60000));
    EXPECT_TRUE(Lines().last().startsWith("Error: Cannot create")) << Lines().join('|').toStdString();
    EXPECT_TRUE(AllExist(names));
}

// Closing while the service holds its answer: the window closes at once, the upload is
// abandoned, nothing is deleted and no box comes.
TEST_F(BugReportsTest, ClosingWhileTheUploadWaits) {
    const QStringList names = MakeReports();
    ASSERT_TRUE(tls->Answer(kUploadPath, 200, "late", 40));
    Open();
    ASSERT_TRUE(WaitForLine("Sending..."));
    frm->Button1()->click();
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(frm->T, nullptr);
    frm.reset();
    // Well before the server would answer, the sender has ended.
    ASSERT_TRUE(QTest::qWaitFor([] { return TBugreportSender::LiveCount() == 0; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Service.messages().empty());
    EXPECT_TRUE(AllExist(names));
}

} // namespace
