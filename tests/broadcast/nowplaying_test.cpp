// The now-playing export: document bytes per form and encoding, pictures, the thread cap, the
// FTP upload to a real pyftpdlib server (plain and explicit TLS), HTTP requests to the loopback
// fixture and program runs.
#include <QBuffer>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QImage>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "broadcast_fixture.h"
#include "com_settings_types.h"
#include "cv_export.h"
#include "cv_export_jobs.h"
#include "cv_http.h"
#include "cv_report.h"
#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_utils_system.h"
#include "mainthread.h"
#include "messagewindow.h"
#include "servers.h"
#include "test_util.h"

using namespace cv_export;

namespace {

class NowPlaying : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        log = cv_report::CreateMainLog();
        log->SetNotifyProc([this](const QString& t, cv_notify::TCVNotifyType) { notified << t; });
        wnd = std::make_unique<platform::MessageWindow>([this](quint32 Msg, quintptr, qintptr L) -> qintptr {
            if (Msg == platform::msg::WM_REPORT_PLAYBACK) reports << *reinterpret_cast<const QString*>(L);
            return 0;
        });
        cv_utils::SetReportWindow(wnd->handle());
        TExportHooks h;
        h.CastTitle = [this] { return cast; };
        h.NextTrackTitle = [] { return QStringLiteral("Player Next"); };
        SetExportHooks(h);
        ini().XMLExportFileName = "\\nowplaying.txt";
        cur.Title = "Song";
        cur.Artist = "Band";
        cur.Filename = "/music/song.mp3";
        cur.Duration = 185000;
        next.Title = "Next";
        next.Artist = "Other";
        next.Identifier = "Other - Next";
        next.Priority = 1;
        prev.Title = "Before";
        prev.Identifier = "Old - Before";
    }
    void TearDown() override {
        Idle();
        SetExportHooks({});
        cv_utils::SetReportWindow({});
        cv_report::FreeMainLog();
        cv_http::SetCAFile(QString());
        BroadcastFixture::TearDown();
    }
    void Idle() {
        ASSERT_TRUE(WaitForExportThreads(60000));
        platform::serveMainThreadCalls();
    }
    QStringList Errors() {
        platform::serveMainThreadCalls();
        QStringList e;
        for (const auto& entry : log->List())
            if (entry->Kind == "error") e << entry->Event;
        return e;
    }
    QByteArray Export(const TPlaylistEntry* n, const TPlaylistEntry* p, bool stopped = false) {
        ExportNowPlaying(cur, n, p, stopped);
        Idle();
        return testutil::readFile(data + "nowplaying.txt");
    }
    static QByteArray Picture(const char* format, int w = 40, int h = 30) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, format);
        return b;
    }
    THTTPRequest* Req(const QString& url, const QString& type = "GET") {
        THTTPRequest* r = ini().HTTPReq()->Add();
        r->URL = url;
        r->RequestType = type;
        return r;
    }
    QStringList HttpLog(PyServer& s) {
        QString out;
        EXPECT_TRUE(testutil::runTool("curl", {"-s", s.url("/log")}, &out));
        QStringList lines;
        for (const QString& l : out.split('\n', Qt::SkipEmptyParts))
            if (l.startsWith("/notify") || l.startsWith("POST")) lines << l;
        return lines;
    }

    TMainLog* log = nullptr;
    std::unique_ptr<platform::MessageWindow> wnd;
    QStringList notified, reports;
    QString cast = u"Band \u2013 Song"_qs;
    TPlaylistEntry cur, next, prev;
};

} // namespace

TEST_F(NowPlaying, DocumentBytesPerFormAndEncoding) {
    testutil::writeFile(data + "textconversion.txt", "[Convert]\n\xC3\xA4=ae\n");
    testutil::writeFile(data + "Templates/nowplaying.txt",
                        "\xEF\xBB\xBFNow: %CurrentTrack\r\nThen: %NextTrack|\nend");
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<PLAYER name=\"Corvanta\" version=\"" +
                            hv_utils::GetAppVersion().toUtf8() + "\">\r\n";
    const QByteArray track = TrackToXMLEx(cur, true, cast).toUtf8() + "\r\n";
    const QByteArray nextEl = "<NEXTTRACK>" +
                              AppendAttribute(TrackToXML(next, true), "CASTTITLE", "Other - Next").toUtf8() +
                              "</NEXTTRACK>\r\n";
    const QByteArray prevEl = "<PREVTRACK>" +
                              AppendAttribute(TrackToXML(prev, true), "CASTTITLE", "Old - Before").toUtf8() +
                              "</PREVTRACK>\r\n";
    const QByteArray xml = head + track + nextEl + prevEl + "</PLAYER>\r\n";
    ini().IncludeNextTrack = true;
    cast = u"B\u00e4nd \u2013 Caf\u00e9"_qs;
    const QByteArray trackB = TrackToXMLEx(cur, true, cast).toUtf8() + "\r\n";
    struct Case {
        int format, encoding;
        bool withNext;
        QByteArray want;
    } cases[] = {
        {0, 0, true, bom + head + trackB + nextEl + prevEl + "</PLAYER>\r\n"},
        {0, 1, true, head + trackB + nextEl + prevEl + "</PLAYER>\r\n"},
        {0, 2, true, bom + head + trackB + nextEl + prevEl + "</PLAYER>\r\n"},
        {1, 0, true, bom + "Baend - Caf\xC3\xA9\r\nOther - Next\r\n"},
        {1, 1, false, "Baend - Caf\xC3\xA9\r\n"},
        {1, 2, true, "Baend - Caf\xE9\r\nOther - Next\r\n"},
        {2, 0, true, bom + "Now: Baend - Caf\xC3\xA9\r\nThen: Other - Next|\r\nend\r\n"},
        {2, 1, false, "Now: Baend - Caf\xC3\xA9\r\nThen: |\r\nend\r\n"},
    };
    for (const Case& c : cases) {
        ini().ExportFormat = c.format;
        ini().ExportEncoding = c.encoding;
        EXPECT_EQ(Export(c.withNext ? &next : nullptr, &prev), c.want) << c.format << "/" << c.encoding;
    }
    (void)xml;

    // Without IncludeNextTrack no NEXTTRACK, PREVTRACK stays; the player's next title when the
    // next item is not certain.
    ini().ExportFormat = 0;
    ini().ExportEncoding = 1;
    ini().IncludeNextTrack = false;
    EXPECT_EQ(Export(&next, &prev), head + trackB + prevEl + "</PLAYER>\r\n");
    ini().IncludeNextTrack = true;
    ini().ExportFormat = 1;
    next.Priority = 0;
    EXPECT_EQ(Export(&next, nullptr), "Baend - Caf\xC3\xA9\r\nPlayer Next\r\n");
    // After a stop the title line is the "nothing playing" text.
    ini().StrNowPlayingEmpty = "Off air";
    EXPECT_TRUE(Export(&next, nullptr, true).startsWith("Off air\r\n"));
    const TLastExportData last = GetLastExportData();
    EXPECT_TRUE(last.Valid && last.HasNext && !last.HasPrev);
    EXPECT_EQ(last.T.Title, "Song");

    // A missing template: the error line and an empty document.
    QFile::remove(data + "Templates/nowplaying.txt");
    ini().ExportFormat = 2;
    EXPECT_EQ(Export(&next, nullptr), QByteArray());
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_TRUE(reports.last().startsWith("Nowplaying template file read error: ")) << reports.last().toStdString();
}

TEST_F(NowPlaying, ArtworkPicturesAndRecentCleanup) {
    ini().ArtworkExport = true;
    ini().ArtworkSize = 64;
    ini().ArtworkExportFileName = "\\art/now.jpg";
    ini().ArtworkExportFileNameNext = "\\art/next.PNG";
    QDir().mkpath(data + "art");
    const QByteArray png = Picture("PNG");
    ExportData().SetCurrentArtwork(&png);
    ExportData().SetNextArtwork(&png);
    const QByteArray conv = ExportData().DoExportCurrent();
    ExportData().DoExportNext();
    Idle();
    for (const auto& [file, fmt] : {std::pair{"art/now.jpg", "JPEG"}, std::pair{"art/next.PNG", "PNG"}}) {
        QImage img;
        ASSERT_TRUE(img.load(data + file, fmt)) << file;
        EXPECT_EQ(img.size(), QSize(64, 64)) << file;
    }
    EXPECT_TRUE(conv.startsWith("\xFF\xD8"));
    // A large JPEG (decoded at a reduced scale): still fitted into the square on black.
    const QImage big = QImage::fromData(ConvertArtwork(Picture("JPEG", 1200, 600), 0, 64), "PNG");
    ASSERT_EQ(big.size(), QSize(64, 64));
    EXPECT_EQ(QColor(big.pixel(32, 4)), QColor(Qt::black));
    EXPECT_GT(QColor(big.pixel(32, 32)).red(), 200);
    EXPECT_LT(QColor(big.pixel(32, 32)).green(), 60);

    // Data that is no picture exports nothing and raises nothing.
    QFile::remove(data + "art/now.jpg");
    const QByteArray junk("not a picture at all");
    ExportData().SetCurrentArtwork(&junk);
    EXPECT_TRUE(ExportData().DoExportCurrent().isEmpty());
    Idle();
    EXPECT_FALSE(QFile::exists(data + "art/now.jpg"));
    EXPECT_TRUE(reports.isEmpty());

    ini().ArtworkExportFileName = "\\art/now.gif";
    ExportData().DoExportCurrent();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], "Unable to save artwork: file name or format is not valid");
    EXPECT_TRUE(ExportData().ExportPicture().isEmpty());

    // Played pictures: with 1..21 present, play 22 deletes 1, then writes 22.
    ini().ArtworkExportFileNameRecent = "\\Temp\\recent_%N.png";
    QDir().mkpath(data + "Temp");
    for (int i = 1; i <= 21; ++i) testutil::writeFile(data + QStringLiteral("Temp/recent_%1.png").arg(i), "x");
    QDir().mkpath(data + "Temp/recent_0.png.d"); // a folder that matches is left alone
    ExportData().DoExportPlayed(png, 22);
    Idle();
    EXPECT_FALSE(QFile::exists(data + "Temp/recent_1.png"));
    EXPECT_TRUE(QFile::exists(data + "Temp/recent_2.png"));
    QImage img;
    EXPECT_TRUE(img.load(data + "Temp/recent_22.png", "PNG"));
    EXPECT_EQ(QDir(data + "Temp").entryList({"recent_*.png"}, QDir::Files).size(), 21);
}

// The document is put in place whole: a reader polling the file during 200 exports never
// finds less than a full document; on a full disk the error is logged and the old document
// stays.
TEST_F(NowPlaying, ReadersNeverSeeAPartOfTheDocument) {
    ini().ExportFormat = 1;
    ini().ExportEncoding = 1;
    const QString file = data + "nowplaying.txt";
    cast = "Title 000";
    Export(nullptr, nullptr);
    const qint64 full = QFileInfo(file).size();
    ASSERT_GT(full, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, short_{0};
    std::thread reader([&] {
        while (!stop) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) {
                if (f.readAll().size() < full) ++short_;
                ++reads;
            }
        }
    });
    for (int i = 1; i < 200; ++i) {
        cast = QString::asprintf("Title %03d", i);
        ExportNowPlaying(cur, nullptr, nullptr, false);
        if (i % 15 == 0) Idle();
    }
    Idle();
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 200);
    EXPECT_EQ(short_.load(), 0);
    // The burst's jobs ran side by side, in no set order; one more export on its own is the
    // document that stays.
    cast = "Title 200";
    EXPECT_EQ(Export(nullptr, nullptr), "Title 200\r\n");

    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lim = saved;
    lim.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    cast = "Title 201";
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(Errors().size(), 1) << Errors().join("|").toStdString();
    EXPECT_TRUE(Errors()[0].startsWith("NowPlaying can not be updated: ")) << Errors()[0].toStdString();
    EXPECT_EQ(testutil::readFile(file), "Title 200\r\n");
    EXPECT_EQ(QDir(data).entryList({"nowplaying.txt*"}, QDir::Files | QDir::Hidden), QStringList{"nowplaying.txt"});
}

TEST_F(NowPlaying, WriterThreadsAreCapped) {
    ::signal(SIGPIPE, SIG_IGN); // a writer may find the FIFO closed again
    // The document file is a FIFO nobody reads: each writer waits in its open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + "nowplaying.txt").constData(), 0600), 0);
    for (int i = 0; i < 15; ++i) ExportNowPlaying(cur, nullptr, nullptr, false);
    EXPECT_TRUE(platform::waitServingMainThread([] { return RunningThreads(etNowPlaying) == 15; }, 10000));
    EXPECT_TRUE(reports.isEmpty());
    ExportNowPlaying(cur, nullptr, nullptr, false);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], "NowPlaying can not be updated: too many threads.");
    // Read the FIFO until every writer is done.
    const QByteArray fifo = QFile::encodeName(data + "nowplaying.txt");
    EXPECT_TRUE(platform::waitServingMainThread(
        [&] {
            const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) {
                char buf[4096];
                for (int k = 0; k < 50 && ::read(fd, buf, sizeof buf) != 0; ++k) usleep(1000);
                ::close(fd);
            }
            return RunningThreads(etNowPlaying) == 0;
        },
        20000));
}

// A burst of track changes: no more than 15 HTTP exports at once, and every export taken
// reaches the server (the others were refused when taken).
TEST_F(NowPlaying, BurstKeepsTheCapAndDoesEveryExportTaken) {
    PyServer http("http_test_server.py", {});
    ASSERT_GT(http.port, 0);
    ini().bHTTPOn = true;
    ini().bEnableExport = false;
    Req(http.url("/notify/burst?t=%title"));
    QStringList taken;
    int most = 0;
    for (int i = 0; i < 60; ++i) {
        cur.Title = QStringLiteral("T%1").arg(i);
        if (RunningThreads(etHTTP) < kMaxThreads) taken << QStringLiteral("/notify/burst?t=T%1").arg(i);
        ExportNowPlaying(cur, nullptr, nullptr, false);
        most = std::max(most, RunningThreads(etHTTP));
    }
    EXPECT_LE(most, kMaxThreads);
    Idle();
    QStringList got;
    for (const QString& l : HttpLog(http)) got << l.section(' ', 0, 0);
    got.sort();
    taken.sort();
    EXPECT_EQ(got, taken);
    EXPECT_EQ(Shutdown(0), 0);
}

// At shutdown an export still waiting for a worker is logged and counted, not done; those
// being done go on. Fifteen uploads hang on a server that never greets; the picture of the
// next track is uploaded whatever the count, so it waits.
namespace {
// A loopback server whose connections are made (by the kernel) but never accepted or answered.
int ListenNeverAccepting(quint16& Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    Port = ntohs(a.sin_port);
    return fd;
}
} // namespace

TEST_F(NowPlaying, ShutdownCountsTheExportsLeftWaiting) {
    quint16 port = 0;
    const int fd = ListenNeverAccepting(port);
    ASSERT_GE(fd, 0);
    ini().bFTPOn = true;
    ini().bEnableExport = false;
    ini().sFTPServer = "127.0.0.1";
    ini().iFTPPort = port;
    ini().ArtworkExportFileNameNext = "next.png";
    for (int i = 0; i < 20; ++i) ExportNowPlaying(cur, nullptr, nullptr, false);
    EXPECT_EQ(RunningThreads(etFTP), kMaxThreads);
    ExportData().UploadArtwork(Picture("PNG"));
    EXPECT_EQ(RunningThreads(etFTP), kMaxThreads + 1);
    EXPECT_EQ(Shutdown(300), 1);
    EXPECT_EQ(RunningThreads(etFTP), kMaxThreads);
    // The server hangs up: the uploads fail and end.
    ASSERT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0;) ::close(c);
    ::close(fd);
    Idle();
    EXPECT_EQ(Errors().size(), size_t(kMaxThreads)) << Errors().join("|").toStdString();
}

// At the process's end the exports still hanging on a silent server stop at once instead
// of running on into the exit.
TEST_F(NowPlaying, CancelRunningStopsHangingTransfers) {
    quint16 port = 0;
    const int fd = ListenNeverAccepting(port);
    ASSERT_GE(fd, 0);
    ini().bEnableExport = false;
    ini().bFTPOn = true;
    ini().sFTPServer = "127.0.0.1";
    ini().iFTPPort = port;
    ini().bHTTPOn = true;
    Req(QStringLiteral("http://127.0.0.1:%1/notify?t=%title").arg(port));
    ExportNowPlaying(cur, nullptr, nullptr, false);
    EXPECT_EQ(RunningThreads(etFTP), 1);
    EXPECT_EQ(RunningThreads(etHTTP), 1);
    EXPECT_TRUE(CancelRunning(20000)); // the transfers' own time-outs are 18 and 30 s
    EXPECT_EQ(RunningThreads(etFTP) + RunningThreads(etHTTP), 0);
    ::close(fd);
}

TEST_F(NowPlaying, FTPUploadPlainAndTLS) {
    QTemporaryDir root, certs;
    ASSERT_TRUE(MakeTestCertificates(certs.path()));
    PyServer plain("ftp_server.py", {root.path()});
    ASSERT_GT(plain.port, 0);
    ini().bFTPOn = true;
    ini().bEnableExport = false;
    ini().XMLExportFileName = "\\np.xml";
    ini().sFTPServer = "127.0.0.1";
    ini().iFTPPort = plain.port;
    ini().sFTPUser = "user";
    ini().sFTPPassword = "pass";
    ini().sFTPDir = "site";
    QDir(root.path()).mkpath("site");
    ini().ArtworkExport = true;
    ini().ArtworkSize = 32;
    ini().ArtworkExportFileName = "\\cover.png";
    ini().ExportFormat = 1;
    ini().ExportEncoding = 0; // the upload is UTF-8 without BOM whatever this says
    const QByteArray png = Picture("PNG");
    ExportData().SetCurrentArtwork(&png);
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
    EXPECT_EQ(testutil::readFile(root.path() + "/site/np.xml"), u"Band - Song"_qs.toUtf8());
    QImage img;
    EXPECT_TRUE(img.load(root.path() + "/site/cover.png", "PNG"));
    EXPECT_EQ(img.size(), QSize(32, 32));

    // A track without picture removes the old one; active mode works as well.
    ini().bFTPPasv = false;
    ExportData().SetCurrentArtwork(nullptr);
    ini().ExportFormat = 0;
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
    EXPECT_FALSE(QFile::exists(root.path() + "/site/cover.png"));
    const QByteArray doc = testutil::readFile(root.path() + "/site/np.xml");
    EXPECT_TRUE(doc.startsWith("<?xml")) << doc.left(20).toStdString();
    EXPECT_TRUE(doc.endsWith("</PLAYER>"));
    ini().bFTPPasv = true;

    // A refused login: one error entry, no notification, no password in it.
    ini().sFTPPassword = "wrong-secret";
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith("FTP error: ")) << Errors()[0].toStdString();
    EXPECT_FALSE(Errors()[0].contains("wrong-secret"));
    EXPECT_TRUE(notified.isEmpty());
    ini().sFTPPassword = "pass";

    // Explicit TLS: the server refuses plain sessions and takes the protected one.
    PyServer tls("ftp_server.py",
                 {root.path(), "--cert", certs.path() + "/server.pem", "--key", certs.path() + "/server.key"});
    ASSERT_GT(tls.port, 0);
    cv_http::SetCAFile(certs.path() + "/ca.pem");
    ini().iFTPPort = tls.port;
    ini().XMLExportFileName = "\\tls.xml";
    ini().FTPUseTLS = 0;
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    EXPECT_EQ(Errors().size(), 2);
    EXPECT_FALSE(QFile::exists(root.path() + "/site/tls.xml"));
    ini().FTPUseTLS = 1;
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    EXPECT_EQ(Errors().size(), 2) << Errors().join("|").toStdString();
    EXPECT_TRUE(testutil::readFile(root.path() + "/site/tls.xml").endsWith("</PLAYER>"));
}

// Requests to the TuneIn title-update host (a player setting) get the artist and title split
// out of a title-only item; other hosts get the item as it is.
TEST_F(NowPlaying, TuneInHostSplitsTitleOnlyItems) {
    PyServer http("http_test_server.py", {});
    ASSERT_GT(http.port, 0);
    ini().bHTTPOn = true;
    ini().bEnableExport = false;
    cur.Artist.clear();
    cur.Title = "Band - Song";
    Req(http.url("/notify/t?a=%artist&t=%title"));
    EXPECT_EQ(ini().TuneInHost, "air.radiotime.com");
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    ini().TuneInHost = "127.0.0.1";
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    const QStringList got = HttpLog(http);
    ASSERT_EQ(got.size(), 2) << got.join("\n").toStdString();
    EXPECT_EQ(got[0].section(' ', 0, 0), "/notify/t?a=&t=Band+-+Song");
    EXPECT_EQ(got[1].section(' ', 0, 0), "/notify/t?a=Band&t=Song");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();
}

// A POST body is the query as written: what the macros filled in is form-encoded already, so
// "%xx" and "+" stay; only blanks, control characters and non-ASCII letters typed into the URL
// are percent-encoded.
TEST(PostForm, TheQueryAsWrittenWithBlanksAndLettersEncoded) {
    const struct {
        QString query;
        QByteArray body;
    } cases[] = {
        {"a=1&b=two%20words", "a=1&b=two%20words"},
        {"t=A+%26+B+%C3%A9", "t=A+%26+B+%C3%A9"},
        {"t=two words&x=", "t=two%20words&x="},
        {u"t=Caf\u00e9\tx"_qs, "t=Caf%C3%A9%09x"},
        {"a&&b=%&c=+", "a&&b=%&c=+"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cv_export::PostFormBody(c.query), c.body) << c.query.toStdString();
}

TEST_F(NowPlaying, HTTPRequestsAndProgramRuns) {
    PyServer http("http_test_server.py", {});
    ASSERT_GT(http.port, 0);
    ini().bHTTPOn = true;
    ini().bEnableExport = false; // the title text is built for the export file, not written
    cast = "A & B";
    Req(http.url("/notify/get?t=%casttitle&a=%artist"));
    Req(http.url("/notify/post?a=1&b=two%20words"), "POST");
    Req("someone@mail.test");                                    // "@" without ":": an e-mail
    Req(http.url("/notify/quiet"))->NotifyPlayback = false;
    Req(http.url("/notify/off"))->Enabled = false;
    Req("air.radiotime.com.invalid@x");                          // skipped as well
    const QString out = data + "args.txt";
    Req(QStringLiteral("RUN %1 %2 \"%casttitle\" %title").arg(testutil::builtPath(CV_ARG_RECORDER), out));
    cast = "\"; rm -rf ~";
    cur.Title = "Song Two";
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    ASSERT_TRUE(platform::waitServingMainThread([&] { return QFile::exists(out) && QFile(out).size() > 0; }, 10000));
    EXPECT_EQ(testutil::readFile(out), "\"; rm -rf ~\nSong Two\n");
    const QStringList got = HttpLog(http);
    ASSERT_EQ(got.size(), 2) << got.join("\n").toStdString();
    EXPECT_EQ(got[0].section(' ', 0, 0), "/notify/get?t=%22%3B+rm+-rf+%7E&a=Band");
    // The POST carries the fields as written: b arrives as "two words".
    EXPECT_EQ(got[1], "POST /notify/post application/x-www-form-urlencoded a=1&b=two%20words");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join("|").toStdString();

    ini().HTTPReq()->Clear();
    cast = u"A & B \u00e9"_qs;
    Req(http.url("/notify/amp?t=%casttitle"));
    Req(http.url("/notify/form?title=%casttitle&n=1"), "POST");
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    const QStringList two = HttpLog(http);
    EXPECT_EQ(two[two.size() - 2].section(' ', 0, 0), "/notify/amp?t=A+%26+B+%C3%A9"); // GET as before
    // The server decodes the form once and has the title.
    const QString body = two.last().section(' ', 3);
    const QStringList fields = body.split(u'&');
    ASSERT_EQ(fields.size(), 2) << body.toStdString();
    auto decoded = [](QString v) { return QUrl::fromPercentEncoding(v.replace(u'+', u' ').toUtf8()); };
    EXPECT_EQ(decoded(fields[0].section(u'=', 1)), u"A & B \u00e9"_qs) << body.toStdString();
    EXPECT_EQ(fields[1], "n=1");

    // Failures: a closed port reported once, by the latest thread only; programs that cannot
    // run.
    ini().HTTPReq()->Clear();
    Req("http://127.0.0.1:1/closed");
    ExportNowPlaying(cur, nullptr, nullptr, false);
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    ASSERT_EQ(Errors().size(), 1) << Errors().join("|").toStdString();
    EXPECT_TRUE(Errors()[0].startsWith("HTTP Request (#1) error: ")) << Errors()[0].toStdString();
    ini().HTTPReq()->Clear();
    Req("run /no/such/program now");
    Req(QStringLiteral("run %1 %2 \"odd").arg(testutil::builtPath(CV_ARG_RECORDER), data + "odd.txt"));
    ExportNowPlaying(cur, nullptr, nullptr, false);
    Idle();
    ASSERT_EQ(Errors().size(), 3) << Errors().join("|").toStdString();
    EXPECT_EQ(Errors()[1], "HTTP Request (#1) error [run program]: No such file or directory (2)");
    EXPECT_TRUE(Errors()[2].startsWith("HTTP Request (#2) error [run program]: "));
    EXPECT_FALSE(QFile::exists(data + "odd.txt"));
    EXPECT_TRUE(notified.isEmpty());
}
