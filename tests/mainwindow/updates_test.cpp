// The update check and the download against the loopback HTTPS server with a test CA: the
// service's reply, the check window, the background check with its notice, the profile's
// switch, and downloads that complete, fail, are cancelled or checked against their SHA-256.
#include "HvURLLabel.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "frm_checkupdates.h"
#include "frm_downloadupdate.h"
#include "frm_sendbugreports.h"
#include "hv_utils_system.h"
#include "test_ca.h"
#include "timer.h"
#include "update_replies.h"
#include "window_fixture.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using windowtest::WindowTest;

const QString kCheckPath = QStringLiteral("/script/checkupdate3.php");

class UpdatesTest : public WindowTest {
protected:
    static void SetUpTestSuite() { tls = std::make_unique<HttpsTestServer>(); }
    static void TearDownTestSuite() { tls.reset(); }
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_GT(tls->port, 0) << "the HTTPS test server did not start";
        tls->Trust();
        TSystemIni* sys = com_settings::SystemIni();
        sys->UpdateHost = tls->hostPort();
        sys->WebSiteURL = "https://example.org/";
        sys->NewsPageURL = "https://example.org/news";
        frm_checkupdates::SetUpdateCheckResult({hv_utils::GetAppVersion(), "n/a", {}});
    }
    void TearDown() override {
        HttpsTestServer::Untrust();
        WindowTest::TearDown();
    }
    // Waits until a check stored a result other than the one set before it.
    bool WaitForResult() {
        return QTest::qWaitFor([] { return frm_checkupdates::GetUpdateCheckResult().LatestVer != "pending"; }, 60000);
    }
    static void MarkPending() { frm_checkupdates::SetUpdateCheckResult({hv_utils::GetAppVersion(), "pending", {}}); }
    // A file the server sends, by path, and where the download puts it.
    QString fileUrl(const QString& APath) const { return tls->url(APath); }
    QString local(const QString& AName) const { return path("Temp/" + AName); }

    static std::unique_ptr<HttpsTestServer> tls;
};
std::unique_ptr<HttpsTestServer> UpdatesTest::tls;

// The service's reply: three lines or more name the version and the date; line ends CR LF, LF
// or CR; what holds fewer lines, NUL bytes or comes beyond 64 KiB gives no version.
TEST(UpdateCheckReply, LinesOfTheReply) {
    struct Row {
        QByteArray reply;
        const char* version;
        const char* date;
    } const rows[] = {
        {"7.2.0.1\r\n2024-05-01\r\nok", "7.2.0.1", "2024-05-01"},
        {"7.2.0.1\r\n2024-05-01", "n/a", ""},
        {"7.2.0.1\n2024-05-01\n", "n/a", ""},
        {"7.2.0.1\r2024-05-01\rok", "7.2.0.1", "2024-05-01"},
        {"7.2.0.1\n2024-05-01\nok\nmore", "7.2.0.1", "2024-05-01"},
        {"\r\n\r\n\r\n", "", ""},
        {"", "n/a", ""},
        {QByteArray(70 * 1024, 'x') + "\n2\n3\n", "n/a", ""},
    };
    for (const Row& r : rows) {
        QString version, date;
        update_replies::ParseCheckReply(r.reply, version, date);
        EXPECT_EQ(version, QLatin1String(r.version)) << r.reply.left(40).toStdString();
        EXPECT_EQ(date, QLatin1String(r.date)) << r.reply.left(40).toStdString();
    }
}

// The check window over the service: the request, a newer version with its download, the
// latest version, an error status, a service that is not set, and replies that are too long
// or hold NUL bytes.
TEST_F(UpdatesTest, CheckWindowShowsTheReply) {
    Start();
    com_settings::SystemIni()->UpdateDownloadURL = fileUrl("/file/1000/corvanta.deb");
    const int before = tls->Uploads().size();
    struct Row {
        const char* name;
        QString host;
        int status;
        QByteArray reply;
        const char* label4;
        bool newer, latest;
        const char* box; // the start of the error box, or nullptr
    } const rows[] = {
        {"newer", tls->hostPort(), 200, "99.1.0.0\r\n2030-01-01\r\nok", "99.1.0.0", true, false, nullptr},
        {"same", tls->hostPort(), 200, hv_utils::GetAppVersion().toUtf8() + "\n2024-01-01\nok", "", false, true, nullptr},
        {"error status", tls->hostPort(), 500, "broken", "n/a", false, false, "An error occurred: HTTP request to"},
        {"no service", QString(), 200, "", "n/a", false, false, "An error occurred: The update service is not set (UpdateHost)."},
        {"http host", "http://127.0.0.1", 200, "", "n/a", false, false, "An error occurred: The update service is not set (UpdateHost)."},
        {"10 MB", tls->hostPort(), 200, "99.2.0.0\r\n2030-02-02\r\nok\r\n" + QByteArray(10 << 20, 'x'), "99.2.0.0", true, false, nullptr},
        {"10 MB one line", tls->hostPort(), 200, QByteArray(10 << 20, 'x'), "n/a", false, false, nullptr},
        {"NUL bytes", tls->hostPort(), 200, QByteArray("9\0.9\n\0\nok\n", 10), "", false, false, nullptr},
    };
    int requests = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        com_settings::SystemIni()->UpdateHost = r.host;
        ASSERT_TRUE(tls->Answer(kCheckPath, r.status, r.reply));
        Service.clearRecords();
        MarkPending();
        TCheckUpdateFrm frm;
        frm.show();
        EXPECT_EQ(frm.windowTitle(), "Check for Updates");
        EXPECT_EQ(frm.Label2()->text(), hv_utils::GetAppVersion());
        EXPECT_EQ(frm.Label2()->font().family(), "Segoe UI");
        ASSERT_TRUE(WaitForResult());
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm.Label4()->text() != "please wait..."; }, 10000));
        if (*r.label4) EXPECT_EQ(frm.Label4()->text(), QLatin1String(r.label4));
        EXPECT_EQ(frm.Label5()->isVisibleTo(&frm), r.newer);
        EXPECT_EQ(frm.Panel1()->isVisibleTo(&frm), r.newer);
        EXPECT_EQ(frm.sLatest()->isVisibleTo(&frm), r.latest);
        if (r.box) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 10000));
            EXPECT_TRUE(Service.messages()[0].text.startsWith(QLatin1String(r.box))) << Service.messages()[0].text.toStdString();
            EXPECT_EQ(Service.messages()[0].caption, "Error");
            EXPECT_EQ(Service.messages()[0].flags, ui::MB_OK | ui::MB_ICONERROR);
        } else {
            EXPECT_TRUE(Service.messages().empty());
        }
        if (!r.host.isEmpty() && !r.host.startsWith("http")) ++requests;
    }
    // Each request posted the running version in the field "version".
    const QJsonArray uploads = tls->Uploads();
    ASSERT_EQ(uploads.size(), before + requests);
    const QJsonObject last = uploads.last().toObject();
    EXPECT_EQ(last.value("path").toString(), kCheckPath);
    EXPECT_EQ(HttpsTestServer::PartBytes(last, "version"), hv_utils::GetAppVersion().toUtf8());
}

// The window's links: the release notes and, without a download address, the web site.
TEST_F(UpdatesTest, CheckWindowLinks) {
    Start();
    ASSERT_TRUE(tls->Answer(kCheckPath, 200, "99.1.0.0\n2030-01-01\nok"));
    com_settings::SystemIni()->UpdateDownloadURL = "http://example.org/plain.deb";
    MarkPending();
    TCheckUpdateFrm frm;
    frm.show();
    ASSERT_TRUE(WaitForResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm.Label5()->isVisibleTo(&frm); }, 10000));
    EXPECT_FALSE(frm.btInstall()->isVisibleTo(&frm)) << "an http download address is no address";
    EXPECT_TRUE(frm.HvURLLabel1()->isVisibleTo(&frm));
    frm.HvURLLabel1()->Click();
    frm.HvUrlLabel2()->click();
    EXPECT_EQ(Service.openedUrls(), (std::vector<QString>{"https://example.org/", "https://example.org/news"}));
}

// A check's end reaches the window that started it only while it is open; a silent check
// says nothing about its error.
TEST_F(UpdatesTest, LateAndSilentChecks) {
    Start();
    ASSERT_TRUE(tls->Answer(kCheckPath, 200, "99.3.0.0\n2031-01-01\nok", 0.5));
    for (bool formCheck : {true, false}) {
        SCOPED_TRACE(formCheck);
        int calls = 0;
        MarkPending();
        {
            TCheckUpdateFrm frm;
            frm.show(); // starts a check of its own and goes before either ends
        }
        auto* t = new TCheckLatestThrd(true, [&calls] { ++calls; }, formCheck);
        t->Start();
        // Waited for beside the main thread, which serves the check's calls meanwhile.
        std::atomic<bool> gone{false};
        std::thread waiter([t, &gone] {
            TThreadEx::WaitForSelfFreeingGone(t);
            gone = true;
        });
        const bool ended = QTest::qWaitFor([&gone] { return gone.load(); }, 60000);
        waiter.join();
        ASSERT_TRUE(ended);
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, formCheck ? 0 : 1);
        EXPECT_EQ(frm_checkupdates::GetUpdateCheckResult().LatestVer, "99.3.0.0");
    }
    ASSERT_TRUE(tls->Answer(kCheckPath, 404, "gone"));
    Service.clearRecords();
    int calls = 0;
    MarkPending();
    frm_checkupdates::StartUpdateCheck([&calls] { ++calls; });
    ASSERT_TRUE(WaitForResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 10000));
    EXPECT_EQ(frm_checkupdates::GetUpdateCheckResult().LatestVer, "n/a");
    EXPECT_TRUE(Service.messages().empty());
}

// "Automatically check for updates": a profile with it on checks 4 s after the load, then
// every 12 hours; a greater version shows the notice; unchecking stops the timer and hides the
// notice; the profile stores the item.
TEST_F(UpdatesTest, AutomaticCheckAndNotice) {
    QDir().mkpath(path("Profile"));
    const QString off = path("Profile/Off.prf"), on = path("Profile/On.prf");
    for (const QString& fn : {off, on}) {
        TProfileStd p;
        p.AutoCheckUpdates = fn == on;
        p.Save(fn, false);
    }
    ASSERT_TRUE(tls->Answer(kCheckPath, 200, "99.4.0.0\r\n2032-01-01\r\nok"));
    Start();
    QAction* item = form->Action("Automaticallycheckforupdates1");
    QAction* notice = form->Action("UpdateAvailable");
    ASSERT_TRUE(item && notice && item->isCheckable());
    form->LoadProfile(off);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(form->tmrUpdateChecker()->enabled());
    form->LoadProfile(on);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(form->tmrUpdateChecker()->enabled());
    MarkPending();
    clock.advance(3999);
    QCoreApplication::processEvents();
    EXPECT_EQ(frm_checkupdates::GetUpdateCheckResult().LatestVer, "pending");
    clock.advance(1);
    ASSERT_TRUE(WaitForResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 10000));
    EXPECT_EQ(form->tmrUpdateChecker()->interval(), 43200000);
    // Twelve hours on, the next check.
    MarkPending();
    clock.advance(43200000 - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(frm_checkupdates::GetUpdateCheckResult().LatestVer, "pending");
    clock.advance(1);
    ASSERT_TRUE(WaitForResult());
    // Unchecked: the notice goes at once, the timer stops, the profile keeps it.
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(form->tmrUpdateChecker()->enabled());
    form->SaveProfile(on, TScheduleSaveOptions(), true);
    TProfileStd saved;
    saved.Read(on);
    EXPECT_FALSE(saved.AutoCheckUpdates);
    // The Help menu: the two items, "Contact support" with the bug reports and the support form.
    QMenu* support = form->findChild<QMenu*>("Contactsupport1");
    ASSERT_TRUE(support);
    EXPECT_TRUE(support->actions().contains(form->Action("Sendbugreports1")));
    EXPECT_TRUE(support->actions().contains(form->Action("N66_1")));
    EXPECT_TRUE(form->findChild<QMenu*>("Help1")->actions().contains(form->Action("Checkforupdates1")));
    // The check window and the notice need the right to close the program.
    LogIn(AllButAdmin() & ~TUACPerms(ucClose));
    Service.clearRecords();
    form->Action("Checkforupdates1")->trigger();
    notice->trigger();
    ASSERT_EQ(Service.messages().size(), 2u);
    EXPECT_EQ(Service.messages()[1].text, "You do not have permission to perform this action.");
    EXPECT_EQ(frm_checkupdates::CheckUpdateForm(), nullptr);
}

// The commands open their windows modally: the check window (the open one while it shows),
// its "Install" the download window; a download without an address closes its window itself;
// "Send bug reports" its window, which says what it found.
TEST_F(UpdatesTest, CommandsOpenTheirWindows) {
    ASSERT_TRUE(tls->Answer(kCheckPath, 200, "99.1.0.0\n2030-01-01\nok"));
    com_settings::SystemIni()->UpdateDownloadURL = fileUrl("/file/1000/corvanta.deb");
    Start();
    bool checked = false, downloaded = false;
    testkit::AnswerModal("CheckUpdateFrm", {}, QString(), [&](QWidget* w) {
        auto* f = qobject_cast<TCheckUpdateFrm*>(w);
        ASSERT_TRUE(f);
        EXPECT_EQ(frm_checkupdates::CheckUpdateForm(), f);
        ASSERT_TRUE(QTest::qWaitFor([f] { return f->btInstall()->isVisible(); }, 60000));
        checked = true;
        testkit::AnswerModal("DownloadUpdateFrm", {}, "Cancel", [&](QWidget* d) {
            downloaded = qobject_cast<TDownloadUpdateFrm*>(d) != nullptr;
        });
        f->btInstall()->click();
        f->Button1()->click();
    });
    form->Action("Checkforupdates1")->trigger();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(downloaded);
    EXPECT_EQ(frm_checkupdates::CheckUpdateForm(), nullptr);

    com_settings::SystemIni()->UpdateDownloadURL.clear();
    Service.answerMessage(ui::IDNO);
    frm_downloadupdate::DownloadUpdate();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.contains("The download address is not set (UpdateDownloadURL)."));

    bool said = false;
    testkit::AnswerModal("SendBugReportsFrm", {}, "OK", [&](QWidget* w) {
        auto* f = qobject_cast<TSendBugReportsFrm*>(w);
        ASSERT_TRUE(f);
        said = QTest::qWaitFor([f] { return f->Memo1()->toPlainText().contains("No bugreports found."); }, 60000);
    });
    form->Action("Sendbugreports1")->trigger();
    EXPECT_TRUE(said);
}

// A complete download: progress, then the install button; no partial file is left. The label
// reads MB with one decimal and a point.
TEST_F(UpdatesTest, DownloadCompletes) {
    com_settings::SystemIni()->UpdateDownloadURL = fileUrl("/file/10485760/corvanta-99.deb");
    TDownloadUpdateFrm frm(dkProgramUpdate);
    frm.show();
    EXPECT_EQ(frm.windowTitle(), "Downloading");
    EXPECT_EQ(frm.size(), QSize(457, 79));
    EXPECT_FALSE(frm.btInstall()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm.Label1()->text() == "Downloaded successfully"; }, 60000)) << frm.Label1()->text().toStdString();
    EXPECT_TRUE(frm.btInstall()->isEnabled());
    EXPECT_EQ(frm.focusWidget(), frm.btInstall());
    EXPECT_EQ(frm.LocalFile(), local("corvanta-99.deb"));
    EXPECT_EQ(QFileInfo(frm.LocalFile()).size(), 10485760);
    EXPECT_FALSE(QFileInfo::exists(frm.LocalFile() + ".part"));
    EXPECT_EQ(frm.ProgressBar1()->value(), frm.ProgressBar1()->maximum());
    frm.ProgressMsg(3145728, 10485760);
    EXPECT_EQ(frm.Label1()->text(), "3.0 MB / 10.0 MB");
    EXPECT_EQ(frm.ProgressBar1()->maximum(), 10240);
    EXPECT_EQ(frm.ProgressBar1()->value(), 3072);
}

// "Install" checks the file against the published SHA-256: a match shows the file, anything
// else deletes it; nothing is ever started.
TEST_F(UpdatesTest, InstallChecksTheChecksum) {
    struct Row {
        const char* name;
        const char* sha; // the ".sha256" answer, nullptr: the right one
        int status;
        const char* text;
        int icon;
    } const rows[] = {
        {"match", nullptr, 200, "The update was downloaded to %1. Install it with the system's package tools.", ui::MB_ICONINFORMATION},
        {"wrong", "0000000000000000000000000000000000000000000000000000000000000000  corvanta.deb", 200,
         "The downloaded file does not match its checksum.", ui::MB_ICONERROR},
        {"empty", "", 200, "The downloaded file does not match its checksum.", ui::MB_ICONERROR},
        {"not hex", "zz00000000000000000000000000000000000000000000000000000000000000", 200,
         "The downloaded file does not match its checksum.", ui::MB_ICONERROR},
        {"short", "00000000000000000000000000000000000000000000000000000000000000", 200,
         "The downloaded file does not match its checksum.", ui::MB_ICONERROR},
        {"missing", "gone", 404, "The checksum of the download could not be read: ", ui::MB_ICONERROR},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        const QString file = QStringLiteral("/file/%1/corvanta.deb").arg(5000 + i);
        if (r.sha) ASSERT_TRUE(tls->Answer(file + ".sha256", r.status, r.sha));
        com_settings::SystemIni()->UpdateDownloadURL = fileUrl(file);
        Service.clearRecords();
        TDownloadUpdateFrm frm(i % 2 ? dkVideoPlugin : dkProgramUpdate);
        if (i % 2) com_settings::SystemIni()->VideoPluginDownloadURL = fileUrl(file);
        frm.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm.btInstall()->isEnabled(); }, 60000));
        frm.btInstall()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 60000));
        const auto m = Service.messages()[0];
        const QString text = QString::fromLatin1(r.text);
        EXPECT_TRUE(m.text.startsWith(text.contains("%1") ? text.arg(frm.LocalFile()) : text)) << m.text.toStdString();
        EXPECT_EQ(m.caption, "Update");
        EXPECT_EQ(m.flags, ui::MB_OK | r.icon);
        EXPECT_FALSE(frm.isVisible());
        const bool match = r.sha == nullptr;
        EXPECT_EQ(QFileInfo::exists(frm.LocalFile()), match);
        EXPECT_EQ(Service.shownFiles(), match ? std::vector<QString>{frm.LocalFile()} : std::vector<QString>{});
        EXPECT_TRUE(Service.processes().empty());
    }
}

// Failures: a connection dropped mid-body (the offer of the web site taken), and addresses
// that are not https (refused like an unset one, the offer declined): the box, the window
// closed, no file.
TEST_F(UpdatesTest, DownloadFailures) {
    struct Row {
        const char* name;
        QString url;
        int answer;
        const char* says;
    } const rows[] = {
        {"dropped", fileUrl("/drop/2000000/dropped.deb"), ui::IDYES, "An error occurred while downloading: HTTP request to"},
        {"http", "http://127.0.0.1:1/plain.deb", ui::IDNO,
         "An error occurred while downloading: The download address is not set (UpdateDownloadURL)."},
        {"file", "file:///etc/passwd", ui::IDNO, "An error occurred while downloading: The download address is not set (UpdateDownloadURL)."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        com_settings::SystemIni()->UpdateDownloadURL = r.url;
        Service.clearRecords();
        Service.answerMessage(r.answer);
        TDownloadUpdateFrm frm(dkProgramUpdate);
        frm.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Service.messages().empty(); }, 60000));
        const auto m = Service.messages()[0];
        EXPECT_TRUE(m.text.startsWith(QLatin1String(r.says))) << m.text.toStdString();
        EXPECT_TRUE(m.text.endsWith("\nDo you want to open the web site to download the update manually?")) << m.text.toStdString();
        EXPECT_EQ(m.flags, ui::MB_YESNO | ui::MB_ICONERROR);
        EXPECT_FALSE(frm.isVisible());
        EXPECT_EQ(Service.openedUrls(), r.answer == ui::IDYES ? std::vector<QString>{"https://example.org/"} : std::vector<QString>{});
        EXPECT_TRUE(QDir(path("Temp")).entryList(QDir::Files).isEmpty()) << QDir(path("Temp")).entryList(QDir::Files).join(' ').toStdString();
    }
}

// Cancel aborts the transfer and leaves no file; a reply without a length runs the bar
// without a maximum; a reply longer than announced gives the announced bytes only.
TEST_F(UpdatesTest, CancelNoLengthAndMoreThanAnnounced) {
    com_settings::SystemIni()->UpdateDownloadURL = fileUrl("/rate/200000/file/10485760/slow.deb");
    {
        TDownloadUpdateFrm frm(dkProgramUpdate);
        frm.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm.Label1()->text().endsWith("/ 10.0 MB"); }, 60000));
        EXPECT_TRUE(QFileInfo::exists(local("slow.deb.part")));
        frm.btCancel()->click();
        EXPECT_FALSE(frm.isVisible());
        EXPECT_EQ(frm.result(), 2);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(local("slow.deb.part")); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(local("slow.deb")));
    EXPECT_TRUE(Service.messages().empty());

    com_settings::SystemIni()->UpdateDownloadURL = fileUrl("/nolength/300000/open.deb");
    {
        TDownloadUpdateFrm frm(dkProgramUpdate);
        frm.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm.btInstall()->isEnabled(); }, 60000));
        EXPECT_EQ(frm.ProgressBar1()->maximum(), 0);
        EXPECT_EQ(QFileInfo(frm.LocalFile()).size(), 300000);
        frm.ProgressMsg(300000, 0);
        EXPECT_EQ(frm.Label1()->text(), "0.3 MB / 0.0 MB");
    }
    com_settings::SystemIni()->UpdateDownloadURL = fileUrl("/more/100000/more.deb");
    {
        TDownloadUpdateFrm frm(dkProgramUpdate);
        frm.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frm.btInstall()->isEnabled(); }, 60000));
        EXPECT_EQ(QFileInfo(local("more.deb")).size(), 100000);
    }
}

} // namespace
