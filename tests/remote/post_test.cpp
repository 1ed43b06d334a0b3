// POST uploads over curl: framed event-set messages built by python3 (zipfile for the
// archives, hostile ones included) and the artwork form.
#include "remote_fixture.h"

#include <QDir>
#include <QUrl>

#include "Tagger.h"
#include "cv_container.h"
#include "cv_remote_actions.h"
#include "cv_remote_post.h"
#include "cv_scheduler.h"
#include "cv_utils_state.h"
#include "disk_faults.h"
#include "hv_inifile.h"
#include "messagewindow.h"

using namespace remotetest;

namespace {

// zip OUT SPEC.json: SPEC is a list of [name, content (Latin-1 text), kind], kind "file" or
// "link"; frame OUT PASSWORD TYPE PAYLOAD: the framed message around the payload file.
const char* kMaker = R"PY(
import sys, json, struct, zipfile, stat
for job in json.load(open(sys.argv[1])):
    if job[0] == "zip":
        with zipfile.ZipFile(job[1], "w", zipfile.ZIP_DEFLATED) as z:
            for name, content, kind in job[2]:
                info = zipfile.ZipInfo(name)
                info.compress_type = zipfile.ZIP_DEFLATED
                if kind == "link":
                    info.create_system = 3
                    info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, content.encode("latin-1"))
    else:
        pw = job[2].encode("utf-16-le")
        n, head = len(pw), bytearray()
        while True:
            b = n & 0x7F
            n >>= 7
            head.append(b | (0x80 if n else 0))
            if not n: break
        with open(job[1], "wb") as f:
            f.write(bytes(head) + pw + struct.pack("<i", job[3]) + open(job[4], "rb").read())
)PY";

struct TZipEntry {
    QString name;
    QByteArray content;
    QString kind = QStringLiteral("file");
};

} // namespace

class RemotePostTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        cv_scheduler::Events().Clear();
        window = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr lParam) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK) {
                std::lock_guard<std::mutex> g(reportLock);
                errors << *reinterpret_cast<const QString*>(lParam);
            }
            return 0;
        });
        cv_utils::SetReportWindow(window->handle());
        Tagger::InitTagLoader();
        cv_remote::InstallActions();
        Start();
        maker = dir.filePath("maker.py");
        testutil::writeFile(maker, kMaker);
    }
    void TearDown() override {
        cv_remote::ClearActions();
        cv_scheduler::Events().Clear();
        Tagger::FreeTagLoader();
        cv_utils::SetReportWindow({});
        RemoteTest::TearDown();
    }
    // Jobs are collected and made by one python3 run (Make).
    QString Zip(const QList<TZipEntry>& AEntries) {
        QString json = "[";
        for (const TZipEntry& e : AEntries)
            json += QStringLiteral("[%1,%2,\"%3\"],").arg(Json(e.name), Json(QString::fromLatin1(e.content)), e.kind);
        if (json.endsWith(',')) json.chop(1);
        json += "]";
        const QString out = dir.filePath(QStringLiteral("set%1.zip").arg(++files));
        jobs << QStringLiteral("[\"zip\",%1,%2]").arg(Json(out), json);
        return out;
    }
    QString Frame(const QString& APayload, const QString& APassword = QStringLiteral("secret"), int AType = 1) {
        const QString out = dir.filePath(QStringLiteral("body%1").arg(++files));
        jobs << QStringLiteral("[\"frame\",%1,%2,%3,%4]").arg(Json(out), Json(APassword)).arg(AType).arg(Json(APayload));
        return out;
    }
    void Make() {
        const QString spec = dir.filePath(QStringLiteral("jobs%1.json").arg(++files));
        testutil::writeFile(spec, ("[" + jobs.join(',') + "]").toUtf8());
        jobs.clear();
        ASSERT_TRUE(testutil::runTool("python3", {maker, spec}));
    }
    static QString Json(const QString& S) {
        QString r = "\"";
        for (const QChar c : S) {
            if (c == '"' || c == '\\') r += '\\';
            if (c.unicode() < 0x20) r += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else r += c;
        }
        return r + "\"";
    }
    QStringList PostArgs(const QString& ABodyFile) const {
        return {"--data-binary", "@" + ABodyFile, "-H", "Content-Type: application/octet-stream", Url(QString())};
    }
    Reply Post(const QString& ABodyFile) {
        return Curl(PostArgs(ABodyFile), dir.path());
    }
    // The events file of a set, as the ad program writes it.
    QByteArray EventsFile(const QStringList& AFiles) {
        QByteArray text;
        int n = 0;
        for (const QString& f : AFiles)
            text += QStringLiteral("[Event%1]\r\nTaskName=[Spotwell]\r\nFileName=%2\r\n\r\n").arg(++n).arg(f).toUtf8();
        return text;
    }
    QStringList EventFiles() const {
        QStringList r;
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i) r << cv_scheduler::Events()[i]->FileName;
        return r;
    }
    QString Import(int N) const { return data + QStringLiteral("Temp/AdsRemote/%1/").arg(N, 2, 10, QLatin1Char('0')); }
    QStringList Errors() {
        std::lock_guard<std::mutex> g(reportLock);
        return errors;
    }

    std::unique_ptr<platform::MessageWindow> window;
    QStringList errors;
    QString maker;
    QStringList jobs;
    int files = 0;
};

TEST_F(RemotePostTest, EventSetLandsInNumberedFoldersAndTheScheduler) {
    const QByteArray spot = QByteArray("ID3") + QByteArray(200, '\x01'); // bytes that must stay as they are
    const QString container = cv_container::EncodeContainer({"C:\\Ads\\a.mp3", "C:\\Ads\\b.mp3"});
    const QList<TZipEntry> set{
        {"Events.sdl", EventsFile({"C:\\Ads\\list1.m3u8", "D:list2.m3u", "C:\\Ads\\spot.mp3", "next", "run /bin/true"})},
        {"list1.m3u8", "#EXTM3U\r\n#EXTINF:10,Ad one\r\nC:\\Ads\\spot.mp3\r\n" + container.toUtf8() + "\r\n"},
        {"list2.m3u", "#EXTM3U\r\n#EXTINF:5,Caf\xE9\r\nC:\\Ads\\Caf\xE9.mp3\r\n"},
        {"spot.mp3", spot},
        // Named by no event, rebased all the same: its command line is a file name afterwards.
        {"sub/extra.M3U8", "#EXTM3U\r\nrun /usr/bin/touch /tmp/marker.command\r\nnext.command\r\n"},
    };
    const QString setBody = Frame(Zip(set));
    const QString oneZip = Zip({{"Events.sdl", EventsFile({"x.mp3"})}, {"x.mp3", "x"}});
    const QString oneBody = Frame(oneZip);
    const QString clearBody = Frame(Zip({{"Events.sdl", EventsFile({"y.mp3"})}, {"y.mp3", "y"}, {"tmp_clear_events", ""}}));
    const QString a = Frame(oneZip), b = Frame(Zip({{"Events.sdl", EventsFile({"x.mp3"})}, {"x.mp3", "x"}}));
    Make();
    const Reply r = Post(setBody);
    ASSERT_EQ(r.status, 200) << r.body.toStdString() << Errors().join('\n').toStdString();
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_FALSE(r.has("Access-Control-Allow-Origin"));
    const QString f = Import(0);
    EXPECT_EQ(EventFiles(), QStringList({f + "list1.m3u8", f + "list2.m3u", f + "spot.mp3", "next", "EPathInvalid!"}));
    EXPECT_EQ(testutil::readFile(f + "list1.m3u8"),
              "\xEF\xBB\xBF#EXTM3U\r\n" + (f + "spot.mp3\r\n").toUtf8() +
                  cv_container::EncodeContainer({f + "a.mp3", f + "b.mp3"}).toUtf8() + "\r\n");
    EXPECT_EQ(testutil::readFile(f + "list2.m3u"), "#EXTM3U\r\n" + hv_inifile::UnicodeToAnsi(f + QString::fromLatin1("Caf\xE9.mp3\r\n")));
    EXPECT_EQ(testutil::readFile(f + "spot.mp3"), spot);
    EXPECT_EQ(testutil::readFile(f + "sub/extra.M3U8"),
              "\xEF\xBB\xBF#EXTM3U\r\n" + (f + "marker.command\r\n" + f + "next.command\r\n").toUtf8());
    EXPECT_FALSE(QFileInfo::exists(data + "Temp/AdsRemoteIn.zip"));

    // The next set goes to 01 and adds its events; one with tmp_clear_events replaces both.
    ASSERT_EQ(Post(oneBody).status, 200);
    EXPECT_EQ(EventFiles().size(), 6);
    EXPECT_EQ(EventFiles().last(), Import(1) + "x.mp3");
    ASSERT_EQ(Post(clearBody).status, 200);
    EXPECT_EQ(EventFiles(), QStringList({Import(0) + "y.mp3"}));
    EXPECT_FALSE(QFileInfo::exists(Import(1)));

    // Two uploads at once get folders of their own.
    std::atomic<int> done{0};
    int status[2] = {0, 0};
    std::thread t1([&] {
        status[0] = Curl(PostArgs(a), dir.path()).status;
        ++done;
    });
    std::thread t2([&] {
        status[1] = Curl(PostArgs(b), dir.path()).status;
        ++done;
    });
    platform::waitServingMainThread([&done] { return done.load() == 2; });
    t1.join();
    t2.join();
    EXPECT_EQ(status[0], 200);
    EXPECT_EQ(status[1], 200);
    EXPECT_TRUE(QFileInfo::exists(Import(1) + "x.mp3"));
    EXPECT_TRUE(QFileInfo::exists(Import(2) + "x.mp3"));
}

// An event set whose entries the disk cannot take whole (a file size limit below the events
// file's size, which a small archive carries): 500 "EInOutError" and the error reported, no
// import folder, no events; with room again the same upload lands whole.
TEST_F(RemotePostTest, AnEventSetTheDiskCannotTakeWholeIsRefused) {
    QStringList spots;
    for (int i = 0; i < 200; ++i) spots << QStringLiteral("C:\\Ads\\spot%1.mp3").arg(i);
    const QByteArray events = EventsFile(spots);
    ASSERT_GT(events.size(), 8192);
    ASSERT_LT(events.size(), 16384); // held in the file's buffer until the end
    const QString body = Frame(Zip({{"Events.sdl", events}, {"spot0.mp3", "x"}}));
    Make();
    ASSERT_LT(QFileInfo(body).size(), 4096);
    Reply r;
    {
        testutil::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        r = Post(body);
    }
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray("EInOutError"));
    const QStringList errors = Errors().filter("Remote ads import error: Write error on \"" + Import(0) + "Events.sdl\"");
    EXPECT_EQ(errors.size(), 1) << Errors().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Import(0)));
    EXPECT_EQ(cv_scheduler::Events().Count(), 0);

    r = Post(body);
    ASSERT_EQ(r.status, 200) << r.body.toStdString() << Errors().join('\n').toStdString();
    EXPECT_EQ(EventFiles().size(), 200);
    EXPECT_EQ(EventFiles().last(), Import(0) + "spot199.mp3");
}

TEST_F(RemotePostTest, BadMessagesAndHostileArchives) {
    const QString probe = QStringLiteral("/tmp/cv-import-probe-%1").arg(::getpid());
    const QByteArray events = EventsFile({"a.mp3"});
    QList<TZipEntry> many{{"Events.sdl", events}};
    for (int i = 0; i <= cv_remote::kMaxImportEntries; ++i) many.append({QStringLiteral("f%1").arg(i), ""});
    struct Case {
        const char* what;
        QList<TZipEntry> entries;
    } cases[] = {
        {"dot-dot", {{"Events.sdl", events}, {"../../x", "evil"}}},
        {"absolute", {{"Events.sdl", events}, {probe, "evil"}}},
        {"drive", {{"Events.sdl", events}, {"C:\\x", "evil"}}},
        {"backslash dot-dot", {{"Events.sdl", events}, {"a\\..\\..\\x", "evil"}}},
        {"link", {{"Events.sdl", events}, {"l", "/etc", "link"}}},
        {"too many entries", many},
    };
    QStringList bodies;
    for (const Case& c : cases) bodies << Frame(Zip(c.entries));
    const QString junk = dir.filePath("junk.bin");
    testutil::writeFile(junk, "this is not a zip archive");
    const QString junkBody = Frame(junk), type2 = Frame(junk, "secret", 2), wrong = Frame(junk, "wrong");
    Make();
    int k = 0;
    for (const Case& c : cases) {
        const Reply r = Post(bodies[k++]);
        EXPECT_EQ(r.status, 500) << c.what;
        EXPECT_EQ(r.body, QByteArray("EZipError")) << c.what;
        EXPECT_FALSE(QFileInfo::exists(probe)) << c.what;
        EXPECT_FALSE(QFileInfo::exists(data + "x")) << c.what;
        // Where the climbing names lead from the import folder (the test's own folders; the
        // folder above them is shared with other runs).
        EXPECT_FALSE(QFileInfo::exists(data + "Temp/x")) << c.what;
        EXPECT_FALSE(QFileInfo::exists(data + "Temp/AdsRemote/x")) << c.what;
        EXPECT_FALSE(QFileInfo::exists(Import(0))) << c.what;
    }
    EXPECT_TRUE(cv_scheduler::Events().Count() == 0);

    // Not a zip: 500, reported, the received file stays.
    Reply r = Post(junkBody);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray("EZipError"));
    EXPECT_TRUE(QFileInfo::exists(data + "Temp/AdsRemoteIn.zip"));
    EXPECT_FALSE(Errors().filter("Remote ads import error: ").isEmpty()) << Errors().join('\n').toStdString();

    // Framing errors: type, password, header.
    r = Post(type2);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray("E: Incorrect type"));
    r = Post(wrong);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray("E: Incorrect password"));
    EXPECT_GE(r.ms, 200);
    const struct {
        const char* what;
        QByteArray body;
    } headers[] = {
        {"six-byte varint", QByteArray("\x80\x80\x80\x80\x80\x01", 6)},
        {"length 2^34", QByteArray("\x80\x80\x80\x80\x40", 5) + QByteArray(16, 'x')},
        {"odd length", QByteArray("\x03" "abc" "\x01\x00\x00\x00", 8)},
        {"shorter than its header", QByteArray("\x0C" "s\0e\0c", 6)},
    };
    for (const auto& h : headers) {
        const QString f = dir.filePath("raw.body");
        testutil::writeFile(f, h.body);
        r = Post(f);
        EXPECT_EQ(r.status, 500) << h.what << " " << r.body.toStdString();
    }
    // No body at all.
    r = Curl({"--data-binary", "", "-H", "Content-Type: application/octet-stream", Url(QString())}, dir.path());
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray("E: Empty request"));
}

TEST_F(RemotePostTest, ArtworkForm) {
    const QString mp3 = dir.filePath("song.mp3");
    const QString jpg = dir.filePath("pic.jpg");
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", mp3}));
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1", jpg}));
    const QString b64 = QString::fromLatin1(testutil::readFile(jpg).toBase64());
    const auto form = [&](const QString& APass, const QString& AAction, const QString& AFn, const QString& AArt) {
        return Curl({"--data-urlencode", "pass=" + APass, "--data-urlencode", "action=" + AAction, "--data-urlencode",
                     "fn=" + AFn, "--data-urlencode", "artwork=" + AArt, Url(QString())},
                    dir.path());
    };
    Reply r = form("secret", "writeartwork", mp3, b64);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.headers.startsWith("HTTP/1.1 200 OK\r\n")) << r.headers.toStdString();
    QString probed;
    ASSERT_TRUE(testutil::runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", mp3}, &probed));
    EXPECT_TRUE(probed.contains("mjpeg")) << probed.toStdString();

    r = form("secret", "readartwork", mp3, b64);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray("E005: Unknown action"));
    r = form("wrong", "writeartwork", mp3, b64);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray("E: Incorrect password"));
    EXPECT_GE(r.ms, 200);
    for (const auto& [fn, art] : {std::pair{mp3, QString::fromLatin1(QByteArray("not a picture").toBase64())},
                                  std::pair{QStringLiteral("/etc/hostname"), b64}}) {
        r = form("secret", "writeartwork", fn, art);
        EXPECT_EQ(r.status, 400);
        EXPECT_TRUE(r.headers.startsWith("HTTP/1.1 400 Error saving artwork\r\n")) << r.headers.toStdString();
    }
}

// A form takes memory by what arrives, never by the length its client announces.
TEST(RemoteForm, AnAnnouncedLengthTakesNoMemory) {
    cv_remote::TRequestInfo info;
    info.ContentLength = cv_remote::kMaxFormBytes;
    cv_remote::SetCurrentRequest(info);
    int status = 0;
    const auto post = [&status] {
        status = cv_remote::ProcessPost({}, "application/x-www-form-urlencoded", [](const auto& AReceive) {
                     AReceive("pass=x&action=writeartwork", 26);
                     return false; // the client goes
                 }).Status;
    };
    cv_remote::SetWrongPasswordDelayMs(0);
    const qint64 kb = testutil::peakMemoryKb(post);
    post();
    cv_remote::SetWrongPasswordDelayMs(cv_remote::kWrongPasswordDelayMs);
    cv_remote::SetCurrentRequest({});
    EXPECT_EQ(status, 400);
    ASSERT_GE(kb, 0);
    EXPECT_LT(kb, 1024) << "kB of address space taken for 26 bytes of a form announced as 16 MB";
}

// Uploads past their caps: a framed upload stopped past RemoteMaxPostSizeKB leaves no partial
// archive; a set that would take the import folders past their cap is refused as an archive
// over the cap, the earlier sets kept; forms are counted field by field.
TEST_F(RemotePostTest, UploadsPastTheirCaps) {
    ini().RemoteMaxPostSizeKB = 1024;
    cv_remote::StopRemoteControl();
    Start();
    // The frame's header (password "secret", type 1) as the first chunk, then 8 MB of chunks.
    QByteArray header("\x0C", 1);
    for (const QChar c : QStringLiteral("secret")) header += char(c.unicode()) + QByteArray(1, '\0');
    header += QByteArray("\x01\x00\x00\x00", 4);
    const std::string head = "POST / HTTP/1.1\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             QByteArray::number(header.size(), 16).toStdString() + "\r\n" + header.toStdString() + "\r\n";
    testutil::RawReply r = Serving([&] { return testutil::rawExchange(port, testutil::chunked(head, 8 << 20, 'z')); });
    EXPECT_EQ(r.status, 413) << r.answer;
    EXPECT_FALSE(QFileInfo::exists(data + "Temp/AdsRemoteIn.zip"));
    // A form: more than 64 fields at once, a wrong pass before the picture without reading on.
    r = Serving([&] {
        return testutil::rawExchange(port, testutil::filled("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                                            "Content-Length: 1048576\r\n\r\n",
                                                            1 << 20, '&'));
    });
    EXPECT_EQ(r.status, 413) << r.answer;
    r = Serving([&] {
        return testutil::rawExchange(port, testutil::filled("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                                            "Content-Length: 1048576\r\n\r\npass=wrong&action=writeartwork&artwork=",
                                                            1048576 - 39, 'A'));
    });
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(testutil::bodyOf(r.answer), "E: Incorrect password");

    // The import folders' cap lowered to 10 MB: two sets of 4 MB fit, a third does not.
    cv_remote::SetImportFolderCap(10 << 20);
    QStringList bodies;
    for (int i = 0; i < 3; ++i)
        bodies << Frame(Zip({{"Events.sdl", EventsFile({QStringLiteral("s%1.mp3").arg(i)})},
                             {QStringLiteral("s%1.mp3").arg(i), QByteArray(4 << 20, char('a' + i))}}));
    Make();
    EXPECT_EQ(Post(bodies[0]).status, 200);
    EXPECT_EQ(Post(bodies[1]).status, 200);
    const Reply third = Post(bodies[2]);
    cv_remote::SetImportFolderCap(cv_remote::kMaxImportFolderBytes);
    EXPECT_EQ(third.status, 500);
    EXPECT_EQ(third.body, QByteArray("EZipError"));
    EXPECT_TRUE(QFileInfo::exists(Import(0) + "s0.mp3"));
    EXPECT_TRUE(QFileInfo::exists(Import(1) + "s1.mp3"));
    EXPECT_FALSE(QFileInfo::exists(Import(2)));
    EXPECT_LE(cv_remote::FolderBytes(data + "Temp/AdsRemote/"), qint64(10 << 20));
}

// The lists and the events file of an imported set are rebased where they lie: on a full
// disk, at the file size limit or in a folder turned read-only the file stays byte for byte,
// no temporary file is left, and the import fails with the reason (said in the event log and
// answered as the error).
TEST(RemoteImportFiles, AFailedRebaseKeepsTheFileAndSaysWhy) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    const QString folder = disk.Path() + QLatin1Char('/');
    QByteArray list = "#EXTM3U\r\n", events;
    for (int i = 0; i < 100; ++i) {
        list += QStringLiteral("#EXTINF:10,Ad %1\r\nC:\\Ads\\spot%1.mp3\r\n").arg(i).toUtf8();
        events += QStringLiteral("[Event%1]\r\nTaskName=[Spotwell]\r\nFileName=C:\\Ads\\spot%1.mp3\r\n\r\n").arg(i).toUtf8();
    }
    const auto told = [](const std::function<void()>& ARebase) {
        try {
            ARebase();
            return QString();
        } catch (const cv_remote::EInOutError& e) {
            return QString::fromUtf8(e.what());
        }
    };
    for (const char* name : {"list1.m3u8", "list2.m3u"}) {
        SCOPED_TRACE(name);
        const QString file = folder + QLatin1String(name);
        testutil::ExpectSaveKeepsTheOldFile(disk, file, list, 1024,
                                            [&] { return told([&] { cv_remote::RebasePlaylist(file, folder); }); });
    }
    const QString file = folder + QStringLiteral("Events.sdl");
    testutil::ExpectSaveKeepsTheOldFile(disk, file, events, 1024,
                                        [&] { return told([&] { cv_remote::RebaseEventsFile(file, folder); }); });
}
