// The web tab over the real engine (Qt WebEngine, software rendering) and pages of the loopback
// HTTP test server: history, the first navigation of a restored tab, followed links, back and
// forward with both control kinds, and the hint when the engine cannot start.
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "fr_WebBrowser.h"
#include "hv_utils_dpi.h"
#include "py_server.h"
#include "raw_http.h"
#include "webview.h"
#include "widget_kit.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

namespace {

class WebBrowser : public testkit::WidgetTest {
protected:
    WebBrowser() {
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&Profile);
        TImageCollection::UseIconTheme(); // the buttons' pictures, as the program has them
        FOldUserDir = com_settings::UserDir();
        com_settings::SetUserDir(Dir.path() + QLatin1Char('/'));
    }
    ~WebBrowser() override {
        com_settings::SetUserDir(FOldUserDir);
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
    }
    // The paths the server was asked for (web pages only).
    QStringList Requested() {
        QStringList paths;
        const testutil::RawReply r = testutil::rawExchange(
            Server.port, testutil::filled("GET /log HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 0, 0));
        EXPECT_EQ(r.status, 200);
        for (const QString& line : QString::fromStdString(testutil::bodyOf(r.answer)).split('\n'))
            if (line.startsWith("/web/")) paths << line.section(' ', 0, 0);
        return paths;
    }
    // Typed into the address box (which holds the focus for its edit), then Enter.
    static void Type(TWebBrowserFr& F, const QString& AText) {
        F.cbURL->setFocus();
        F.cbURL->lineEdit()->selectAll();
        QTest::keyClicks(F.cbURL, AText);
        QTest::keyClick(F.cbURL, Qt::Key_Return);
    }
    // Counts the navigations the frame's control completes (from its creation on).
    void Watch(TWebBrowserFr& F) {
        ASSERT_NE(F.Engine(), nullptr);
        Completed = 0;
        QObject::connect(F.Engine(), &platform::WebView::navigationCompleted, F.Engine(), [this] { ++Completed; });
    }
    // Waits for the next completed navigation, then until the frame took AUrl from the engine
    // (box and saved address).
    bool Shows(TWebBrowserFr& F, const QString& AUrl) {
        const int wanted = Completed + 1;
        return testkit::WaitUntil([&] {
            return Completed >= wanted && F.LastNavAddress() == AUrl && F.cbURL->currentText() == AUrl;
        });
    }

    QTemporaryDir Dir;
    TProfile Profile;
    PyServer Server{"http_test_server.py"};
    int Completed = 0;

private:
    QString FOldUserDir;
};

TEST(WebHistory, EnteredAddressGoesOnTopAndTheListKeepsTwenty) {
    QStringList full;
    for (int i = 1; i <= 20; ++i) full << QStringLiteral("http://host/%1").arg(i);
    const QStringList added = fr_WebBrowser::AddToHistory(full, "http://new");
    ASSERT_EQ(added.size(), 20);
    EXPECT_EQ(added.first(), "http://new");
    EXPECT_EQ(added.last(), "http://host/19"); // the oldest went
    // An equal older line stays.
    EXPECT_EQ(fr_WebBrowser::AddToHistory({"http://a", "http://b"}, "http://a"),
              QStringList({"http://a", "http://a", "http://b"}));
    // The profile's text: one address per line, either line end read.
    EXPECT_EQ(fr_WebBrowser::HistoryLines("http://a\r\nhttp://b\nhttp://c\r\n"),
              QStringList({"http://a", "http://b", "http://c"}));
    EXPECT_EQ(fr_WebBrowser::HistoryText({"http://a", "http://b"}), "http://a\r\nhttp://b\r\n");
    EXPECT_TRUE(fr_WebBrowser::HistoryLines("").isEmpty());
}

// What the address box opens for what is typed; an empty answer: an error box.
TEST(WebAddress, TypedTextBecomesTheAddressOrAnError) {
    const struct {
        const char* typed;
        const char* opened;
    } rows[] = {
        {"http://127.0.0.1:8000/web/one.html", "http://127.0.0.1:8000/web/one.html"},
        {"example.com", "http://example.com"},
        {"localhost:8000/news", "http://localhost:8000/news"},
        {"  https://a.example/x?q=1 2  ", "https://a.example/x?q=1 2"},
        {"/srv/panel/index.html", "file:///srv/panel/index.html"},
        {"about:blank", "about:blank"},
        {"http://[::1", ""},
        {"http://exa mple.com", ""},
        {"http://a:99999/", ""},
    };
    for (const auto& r : rows) {
        const QUrl url = platform::webAddressUrl(QString::fromUtf8(r.typed));
        EXPECT_EQ(url.isValid() ? url.toString() : QString(), QString::fromUtf8(r.opened)) << r.typed;
    }
}

// A tab restored while hidden shows its address but opens nothing; Reset opens the box's address;
// Enter puts the address on top of the shared history (twice for twice), the 21st line goes; a
// malformed address is an error box, and neither the tab's address nor the history takes it:
// the profile saved and read again brings back the address before it, opened without a box.
// An empty box opens nothing.
TEST_F(WebBrowser, RestoredTabWaitsForResetAndEnterKeepsTheHistory) {
    ASSERT_NE(Server.port, 0);
    QStringList history;
    for (int i = 20; i >= 1; --i) history << Server.url(QStringLiteral("/old/%1").arg(i));
    Profile.BrowserHistory = fr_WebBrowser::HistoryText(history);
    const QString one = Server.url("/web/one.html"), two = Server.url("/web/two.html");

    TWebBrowserFr f;
    f.resize(480, 320);
    f.Init();
    EXPECT_EQ(f.cbURL->count(), 20);
    static_cast<IZoneWebFrame&>(f).SetLastAddress(one); // restored, not showing
    EXPECT_EQ(f.cbURL->currentText(), one);
    EXPECT_EQ(f.LastNavAddress(), one);
    f.show();
    QTest::qWait(300);
    EXPECT_EQ(f.Engine(), nullptr);
    EXPECT_TRUE(Requested().isEmpty());

    f.btReset->click();
    Watch(f);
    ASSERT_TRUE(Shows(f, one));
    EXPECT_EQ(Requested(), QStringList{"/web/one.html"});
    // Reset with a page: the page again.
    f.btReset->click();
    ASSERT_TRUE(Shows(f, one));
    EXPECT_EQ(Requested().size(), 2);

    Type(f, two);
    ASSERT_TRUE(Shows(f, two));
    Type(f, two);
    ASSERT_TRUE(Shows(f, two));
    EXPECT_EQ(Requested().size(), 4);
    const QStringList now = fr_WebBrowser::HistoryLines(Profile.BrowserHistory);
    ASSERT_EQ(now.size(), 20);
    EXPECT_EQ(now.mid(0, 2), QStringList({two, two}));
    EXPECT_EQ(now.last(), Server.url("/old/3")); // /old/1 and /old/2 went
    ASSERT_EQ(f.cbURL->count(), 20);
    EXPECT_EQ(f.cbURL->itemText(0), two);
    EXPECT_EQ(f.cbURL->currentText(), two);

    const QString historyBefore = Profile.BrowserHistory;
    for (const char* bad : {"http://[::1", "http://exa mple.com", "http://a:99999/"}) {
        SCOPED_TRACE(bad);
        const size_t boxes = Service.messages().size();
        Type(f, bad);
        ASSERT_EQ(Service.messages().size(), boxes + 1);
        EXPECT_EQ(Service.messages().back().caption, "Error");
        EXPECT_EQ(Service.messages().back().flags, ui::MB_OK | ui::MB_ICONERROR);
        EXPECT_EQ(f.LastNavAddress(), two);
        EXPECT_EQ(Profile.BrowserHistory, historyBefore);
        EXPECT_EQ(f.cbURL->itemText(0), two);
    }
    // The tab's address and the history, through the profile file, into a new tab.
    const QString prf = Dir.filePath(QStringLiteral("web.prf"));
    Profile.PlaylistTabs()->Clear();
    TPlaylistTab* tab = Profile.PlaylistTabs()->Add();
    tab->TabType = ttWEB;
    tab->FileName = static_cast<IZoneWebFrame&>(f).LastNavAddress();
    Profile.Save(prf, false);
    TProfile loaded;
    loaded.Read(prf);
    ASSERT_TRUE(loaded.ReadErrorText.isEmpty());
    com_settings::SetCurrentProfile(&loaded);
    const size_t boxes = Service.messages().size();
    {
        TWebBrowserFr g;
        g.resize(480, 320);
        g.Init();
        g.show();
        EXPECT_EQ(fr_WebBrowser::HistoryLines(loaded.BrowserHistory), fr_WebBrowser::HistoryLines(historyBefore));
        static_cast<IZoneWebFrame&>(g).SetLastAddress(loaded.PlaylistTabs()->GetItem(0)->FileName);
        Watch(g);
        EXPECT_TRUE(Shows(g, two));
        EXPECT_EQ(g.cbURL->itemText(0), two);
        // An empty box: nothing opened, no box.
        Type(g, "   ");
        QTest::qWait(200);
        EXPECT_EQ(Completed, 1);
    }
    EXPECT_EQ(Service.messages().size(), boxes);
    com_settings::SetCurrentProfile(&Profile);
    Type(f, one);
    EXPECT_TRUE(Shows(f, one));
}

// A followed link changes the box and the saved address; back and forward go through the pages.
// Both control kinds (the switch frees the control); the frame is drawn at 96 and 192 DPI.
TEST_F(WebBrowser, FollowedLinkBackAndForwardWithBothKinds) {
    ASSERT_NE(Server.port, 0);
    const QString one = Server.url("/web/one.html"), two = Server.url("/web/two.html");
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (const bool edge : {true, false}) {
        SCOPED_TRACE(edge ? "current control" : "embedded control");
        const int dpi = edge ? 96 : 192;
        testkit::DpiScope scope(dpi);
        com_settings::PlayerIni()->UseEdgeBrowser = !edge;
        TWebBrowserFr f;
        f.Init();
        f.resize(hv_utils::ScaleDPI(480), hv_utils::ScaleDPI(320));
        f.show();
        f.SetLastNavAddress(one); // showing: opened at once
        Watch(f);
        ASSERT_TRUE(Shows(f, one));
        platform::WebView* first = f.Engine();
        EXPECT_EQ(first->kind(), edge ? platform::WebEngineKind::Embedded : platform::WebEngineKind::Current);
        // The player setting names the other kind: the control is freed, the next one is new.
        QPointer<platform::WebView> gone(first);
        f.SetUseEdge(edge);
        EXPECT_TRUE(gone.isNull());
        EXPECT_EQ(f.Engine(), nullptr);
        f.btResetClick();
        Watch(f);
        EXPECT_EQ(f.Engine()->kind(), edge ? platform::WebEngineKind::Current : platform::WebEngineKind::Embedded);
        ASSERT_TRUE(Shows(f, one));

        // The link fills the page: a click anywhere follows it. A click the page takes before its
        // renderer handles input is lost, so it is repeated until a navigation completes.
        const int before = Completed;
        bool followed = false;
        for (int attempt = 0; attempt < 10 && !followed; ++attempt) {
            QWidget* input = f.Engine();
            ASSERT_TRUE(testkit::WaitUntil([&] {
                input = f.Engine();
                while (input->focusProxy()) input = input->focusProxy();
                return input != f.Engine() && input->isVisible();
            }));
            QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(input->width() / 2, input->height() / 2));
            followed = testkit::WaitUntil([&] { return Completed > before; }, 3000);
        }
        ASSERT_TRUE(followed);
        ASSERT_TRUE(testkit::WaitUntil([&] { return f.LastNavAddress() == two && f.cbURL->currentText() == two; }));
        EXPECT_EQ(static_cast<IZoneWebFrame&>(f).LastNavAddress(), two);
        QTest::qWait(200); // the engine draws the page
        EXPECT_TRUE(testkit::Render(&f).save(testkit::GalleryDir() + QStringLiteral("/webbrowser_%1dpi.png").arg(dpi)));

        f.btBack->click();
        ASSERT_TRUE(Shows(f, one));
        f.btForward->click();
        ASSERT_TRUE(Shows(f, two));
    }
}

// The engine cannot start (its helper program is missing): the hint fills the browser area with
// its links, the address is still kept, and the program goes on.
TEST_F(WebBrowser, EngineThatCannotStartShowsTheHint) {
    const QByteArray old = qgetenv("QTWEBENGINEPROCESS_PATH");
    qputenv("QTWEBENGINEPROCESS_PATH", Dir.filePath("missing/QtWebEngineProcess").toUtf8());
    EXPECT_TRUE(platform::webEngineProblem().contains("QtWebEngineProcess"));
    ASSERT_TRUE(QDir().mkpath(testkit::GalleryDir()));
    for (const int dpi : {96, 192}) {
        testkit::DpiScope scope(dpi);
        TWebBrowserFr f;
        f.Init();
        f.resize(hv_utils::ScaleDPI(480), hv_utils::ScaleDPI(240));
        f.show();
        f.SetLastNavAddress("http://127.0.0.1:9/");
        ASSERT_TRUE(testkit::WaitUntil([&] { return f.mBrowserHint->isVisible(); }));
        EXPECT_FALSE(f.Engine()->isVisible());
        const QString text = f.mBrowserHint->toPlainText();
        for (const char* part : {"The web browser could not be initialized.", "QtWebEngineProcess",
                                 "libqt6webenginecore6-bin", "For more information please see this link"})
            EXPECT_TRUE(text.contains(part)) << part;
        EXPECT_GE(f.mBrowserHint->height(), f.Panel1->height() - 2);
        EXPECT_EQ(f.LastNavAddress(), "http://127.0.0.1:9/");
        // Enter and Reset do nothing more.
        f.cbURLEnter();
        f.btResetClick();
        EXPECT_TRUE(Service.messages().empty());
        EXPECT_TRUE(testkit::Render(&f).save(testkit::GalleryDir() + QStringLiteral("/webbrowser_hint_%1dpi.png").arg(dpi)));
        if (dpi == 96) {
            // A link opens in the desktop's browser.
            emit f.mBrowserHint->anchorClicked(QUrl("https://packages.debian.org/stable/libqt6webenginecore6-bin"));
            ASSERT_EQ(Service.openedUrls().size(), 1u);
        }
    }
    if (old.isEmpty()) qunsetenv("QTWEBENGINEPROCESS_PATH");
    else qputenv("QTWEBENGINEPROCESS_PATH", old);
}

} // namespace
