// The download and generator jobs against real servers on loopback (the HTTP test server, a
// pyftpdlib FTP server) and a fake generator program written by the test.
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <optional>

#include "events_fixture.h"
#include "disk_faults.h"
#include "mainthread.h"
#include "loopback_port.h"
#include "py_server.h"
#include "small_tmpfs.h"
#include "test_util.h"
#include "thrd_createplaylist.h"
#include "thrd_download.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// What a download left beside its target besides the target itself (temporary files).
QStringList leftovers(const QString& target) {
    const QFileInfo fi(target);
    return QDir(fi.path()).entryList({fi.fileName() + ".*"}, QDir::Files | QDir::Hidden);
}

// The largest file in `folder` that this process has open now, named or not (a temporary
// file may have no name until it is complete): its size in bytes.
qint64 largestOpenFile(const QString& folder) {
    qint64 largest = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget().startsWith(folder + "/")) largest = std::max(largest, QFileInfo(fd.filePath()).size());
    return largest;
}

} // namespace

struct JobsTest : EventStartTest {
    void download(const QString& cmd) {
        thrd_download::StartDownload(cmd);
        thrd_download::WaitDownloads();
        platform::serveMainThreadCalls();
    }
};

TEST_F(JobsTest, HttpDownloadsReplaceOnlyOnSuccess) {
    PyServer http("http_test_server.py");
    ASSERT_GT(http.port, 0) << "the HTTP test server did not start";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(http.port);
    const QString target = data.path() + "/news.mp3";
    write(target, "old");

    download("download " + base + "/bytes/5000 " + target);
    EXPECT_EQ(readAll(target), QByteArray(5000, '\x55'));
    EXPECT_EQ(leftovers(target), QStringList());
    EXPECT_TRUE(reports.contains(QStringLiteral("0:Download complete [%1/bytes/5000] (5 Kbytes saved to %2)").arg(base, target)))
        << reports.join('\n').toStdString();

    // A 404 keeps the old file.
    write(target, "old");
    download("download " + base + "/missing " + target);
    EXPECT_EQ(readAll(target), QByteArray("old"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Download file error: ")) << errors[0].toStdString();

    // Without a file name everything is read and "saved to NUL".
    download("download " + base + "/bytes/2048");
    EXPECT_TRUE(reports.contains(QStringLiteral("0:Download complete [%1/bytes/2048] (2 Kbytes saved to NUL)").arg(base)));

    // Logins never reach the log.
    reports.clear();
    download("download http://user:secret@127.0.0.1:" + QString::number(http.port) + "/bytes/10");
    EXPECT_EQ(reports.filter("secret").size(), 0) << reports.join('\n').toStdString();
    EXPECT_EQ(reports.filter("Download complete").size(), 1);

    // Any episode: the newest is fetched.
    download("download podcast " + base + "/podcast-old.xml " + target);
    EXPECT_EQ(readAll(target), QByteArray(1000, '\x55'));

    // Bad input: an unwritable folder, a refused connection.
    errors.clear();
    download("download " + base + "/bytes/10 /proc/no/such/dir/x.mp3");
    write(target, "old");
    download("download http://127.0.0.1:1/x " + target);
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(cv_scheduler::GetRunningEvents().isEmpty());
}

// A podcast download that fetches nothing keeps yesterday's file byte for byte and says why
// (a dead feed host, a malformed feed, a feed without an enclosure, an address that is
// neither http nor ftp); only a today-only podcast without an episode of today leaves the
// empty file.
TEST_F(JobsTest, DownloadsThatFetchNothingKeepTheFile) {
    PyServer http("http_test_server.py");
    ASSERT_GT(http.port, 0) << "the HTTP test server did not start";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(http.port);
    int dead = testutil::freeLoopbackPort();
    while (dead == http.port) dead = testutil::freeLoopbackPort();
    const QString target = data.path() + "/news.wav";
    const QByteArray yesterday = readAll(fx.tone("yesterday.wav", 440, 1.0));
    ASSERT_GT(yesterday.size(), 1000);
    struct Case {
        QString line;
        QString error; // the start of the error line after "Download file error: "
    };
    const Case cases[] = {
        {QStringLiteral("download podcast http://127.0.0.1:%1/feed.xml").arg(dead), "HTTP request to http://127.0.0.1"},
        {"download podcast " + base + "/badfeed.xml", "the podcast feed " + base + "/badfeed.xml cannot be read ("},
        {"download podcast " + base + "/noenclosure.xml", "no episode in the podcast feed " + base + "/noenclosure.xml"},
        {"download file:///etc/hostname", "unsupported address file:///etc/hostname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        write(target, yesterday);
        errors.clear();
        reports.clear();
        download(c.line + " " + target);
        EXPECT_EQ(readAll(target), yesterday);
        EXPECT_EQ(leftovers(target), QStringList());
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith("Download file error: " + c.error)) << errors[0].toStdString();
        EXPECT_TRUE(reports.filter("Download complete").isEmpty()) << reports.join('\n').toStdString();
    }
    // A today-only podcast without an episode of today: skipped, an empty file left.
    write(target, yesterday);
    errors.clear();
    reports.clear();
    download("download podcast_today " + base + "/podcast-old.xml " + target);
    EXPECT_TRUE(reports.contains("0:Download skipped: no podcast for today")) << reports.join('\n').toStdString();
    EXPECT_EQ(readAll(target), QByteArray());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(cv_scheduler::GetRunningEvents().isEmpty());
}

namespace {
// The resident memory of this process, in bytes (0 when unknown).
qint64 ResidentBytes() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}
} // namespace

// An endless reply (a live stream named by mistake) is written to a temporary file beside the
// target as it arrives and stops at the cap (lowered here) with an error: the file stays as it
// was, no temporary file is left, and the body never sits in memory.
TEST_F(JobsTest, AnEndlessDownloadStopsAtTheCap) {
    PyServer http("http_test_server.py");
    ASSERT_GT(http.port, 0) << "the HTTP test server did not start";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(http.port);
    const QString target = data.path() + "/news.wav";
    write(target, "yesterday");
    struct Cap {
        qint64 bytes;
        QString path;
    };
    for (const Cap& cap : {Cap{48 * 1024, "/trickle"}, Cap{qint64(48) << 20, "/endless"}}) {
        SCOPED_TRACE(cap.path.toStdString());
        thrd_download::SetMaxDownloadSize(cap.bytes);
        errors.clear();
        const qint64 before = ResidentBytes();
        thrd_download::StartDownload("download " + base + cap.path + " " + target);
        // The bytes reach the disk while the download runs (the slow reply shows it).
        qint64 seen = 0;
        platform::waitServingMainThread([&] {
            seen = std::max(seen, largestOpenFile(data.path()));
            return cv_scheduler::GetRunningEvents().isEmpty();
        }, 60000);
        thrd_download::WaitDownloads();
        platform::serveMainThreadCalls();
        const qint64 grown = ResidentBytes() - before;
        EXPECT_EQ(readAll(target), QByteArray("yesterday"));
        EXPECT_EQ(leftovers(target), QStringList());
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith("Download file error: ")) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QString::number(cap.bytes))) << errors[0].toStdString();
        if (cap.path == "/trickle") {
            EXPECT_GT(seen, 0) << "nothing was written while the download ran";
        } else {
            EXPECT_LT(grown, qint64(16) << 20) << "the body was kept in memory";
        }
    }
    thrd_download::SetMaxDownloadSize(0);
}

// A download onto a full disk keeps yesterday's file byte for byte and says "Download file
// error", never "complete", and leaves no temporary file: the disk running out midway or in
// the last 16 KB (where the last bytes wait in the file's buffer until the end), over HTTP and
// FTP, and a file size limit just below the new file's size. Once there is room again the same
// command replaces the file and counts the bytes it wrote.
TEST_F(JobsTest, ADownloadOntoAFullDiskKeepsTheOldFile) {
    constexpr qint64 kSize = 300000, kPage = 4096;
    QTemporaryDir root;
    QByteArray served(kSize, Qt::Uninitialized);
    for (qint64 i = 0; i < kSize; ++i) served[i] = char(i % 251);
    write(root.path() + "/news.mp3", served);
    PyServer http("http_test_server.py");
    ASSERT_GT(http.port, 0) << "the HTTP test server did not start";
    PyServer ftp("ftp_server.py", {root.path(), "--read-only"});
    ASSERT_GT(ftp.port, 0) << "the FTP test server did not start (python3-pyftpdlib)";
    testutil::SmallTmpfs disk;
    std::string why;
    ASSERT_TRUE(disk.mount(1 << 20, false, &why)) << why;
    const QString target = disk.filePath("news.mp3"), filler = disk.filePath("filler");
    const QByteArray yesterday(100000, 'y');
    const QString httpUrl = http.url(QStringLiteral("/file/%1/news.mp3").arg(kSize));
    const QString ftpUrl = QStringLiteral("ftp://127.0.0.1:%1/news.mp3").arg(ftp.port);
    struct Case {
        const char* what;
        QString url;
        qint64 free;  // bytes left free on the disk (0: as it is)
        qint64 limit; // file size limit (0: none)
    };
    const Case cases[] = {
        {"out of space midway", httpUrl, 150 * 1024, 0},
        {"out of space in the last 16 KB", httpUrl, kSize / kPage * kPage - kPage, 0},
        {"out of space in the last page", httpUrl, kSize / kPage * kPage, 0},
        {"ftp, out of space in the last 16 KB", ftpUrl, kSize / kPage * kPage - kPage, 0},
        {"a size limit 4 KB short", httpUrl, 0, kSize - 4000},
    };
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC)), tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(target, yesterday);
        errors.clear();
        reports.clear();
        if (c.free > 0) ASSERT_TRUE(testutil::fillDisk(filler, c.free));
        {
            std::optional<testutil::FileSizeLimit> limit;
            if (c.limit > 0) ASSERT_TRUE(limit.emplace(c.limit).ok());
            download("download " + c.url + " " + target);
        }
        QFile::remove(filler);
        EXPECT_EQ(readAll(target), yesterday);
        EXPECT_EQ(leftovers(target), QStringList());
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_EQ(errors[0], "Download file error: Cannot write \"" + target + "\": " + (c.limit > 0 ? tooLarge : full))
            << errors[0].toStdString();
        EXPECT_TRUE(reports.filter("Download complete").isEmpty()) << reports.join('\n').toStdString();
    }
    // Room again: the same commands replace the file, and the log counts what was written.
    for (const QString& url : {httpUrl, ftpUrl}) {
        SCOPED_TRACE(url.toStdString());
        write(target, yesterday);
        errors.clear();
        reports.clear();
        download("download " + url + " " + target);
        EXPECT_EQ(readAll(target), served);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(reports, QStringList{QStringLiteral("0:Download complete [%1] (293 Kbytes saved to %2)").arg(url, target)});
        EXPECT_EQ(leftovers(target), QStringList());
    }
}

TEST_F(JobsTest, FtpDownloadsWithSpacesAnonymouslyAndWithALogin) {
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/my folder");
    write(root.path() + "/my folder/a.mp3", QByteArray(3000, 'a'));
    PyServer ftp("ftp_server.py", {root.path(), "--read-only"});
    ASSERT_GT(ftp.port, 0) << "the FTP test server did not start (python3-pyftpdlib)";
    const QString target = data.path() + "/a.mp3";
    for (const QString& login : {QString(), QStringLiteral("user:pass@")}) {
        SCOPED_TRACE(login.toStdString());
        QFile::remove(target);
        reports.clear();
        download("download ftp://" + login + "127.0.0.1:" + QString::number(ftp.port) + "/my%20folder/a.mp3 " + target);
        EXPECT_EQ(readAll(target), QByteArray(3000, 'a')) << errors.join('\n').toStdString();
        EXPECT_EQ(reports.filter("Download complete").size(), 1);
        EXPECT_EQ(reports.filter("pass@").size(), 0);
    }
    errors.clear();
    download("download ftp://127.0.0.1:" + QString::number(ftp.port) + "/missing.mp3 " + target);
    EXPECT_EQ(readAll(target), QByteArray(3000, 'a'));
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(JobsTest, GeneratorExitCodesTimeoutAndInsertion) {
    // The fake generator: writes its -out= list, then exits with the code of FAKE_GEN_CODE or hangs.
    const QString gen = data.path() + "/fakegen.sh";
    const QString track = file("gen.wav");
    write(gen, QStringLiteral("#!/bin/sh\ncode=$(cat \"%1/code\")\nfor a in \"$@\"; do case \"$a\" in -out=*) "
                              "printf '%s\\r\\n' \"%2\" > \"${a#-out=}\";; esac; done\n"
                              "[ \"$code\" = hang ] && exec sleep 30\nexit $code\n")
                   .arg(data.path(), track)
                   .toUtf8());
    QFile::setPermissions(gen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    add(file("a.wav"));
    play(0);
    TSchedule* q = event("generate Morning");
    const int idx = cv_scheduler::Events().IndexOf(q);
    const QStringList args = {"-preset=Morning", "-out=" + com_settings::GetGNTempFileName(5)};
    auto run = [&](const QByteArray& code, qint32 eventIdx) {
        write(data.path() + "/code", code);
        errors.clear();
        thrd_createplaylist::StartGenerator(gen, args, "Morning", 5, eventIdx);
        thrd_createplaylist::WaitGenerators();
    };
    struct Case {
        QByteArray code;
        QString text;
    };
    for (const Case& c : {Case{"1", "1 (not enough tracks)"}, Case{"2", "2 (timeout)"}, Case{"3", "3 (preset not found)"},
                          Case{"9", "9 (unknown error)"}}) {
        run(c.code, idx);
        EXPECT_EQ(errors, QStringList({"PlGen Error: " + c.text +
                                       " preset: \"Morning\". Please try increasing the timeout in Settings->Scheduler."}));
        EXPECT_EQ(pl.Count(), 1);
    }
    com_settings::PlayerIni()->GenerationTimeout = 1;
    run("hang", idx);
    EXPECT_EQ(errors.value(0).left(24), "PlGen Error: 2 (timeout)");
    EXPECT_EQ(pl.Count(), 1);

    // Exit 0: inserted for the event, and the list is deleted afterwards.
    run("0", idx);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(names(), QStringList({"a.wav", "gen.wav"}));
    EXPECT_TRUE(logged("4:Loading generated playlist"));
    EXPECT_FALSE(QFileInfo::exists(com_settings::GetGNTempFileName(5)));
    // Without an event: through a temporary one.
    run("0", -1);
    EXPECT_EQ(names(), QStringList({"a.wav", "gen.wav", "gen.wav"}));
    // The event is deleted while the generator runs.
    write(data.path() + "/code", "0");
    thrd_createplaylist::StartGenerator(gen, args, "Morning", 5, idx);
    cv_scheduler::Events().Clear();
    thrd_createplaylist::WaitGenerators();
    EXPECT_TRUE(logged("3:Unable to load generated playlist: Event does not exist"));
    EXPECT_EQ(pl.Count(), 3);
    // A missing generator.
    errors.clear();
    thrd_createplaylist::StartGenerator(data.path() + "/nothing", args, "Morning", 5, -1);
    thrd_createplaylist::WaitGenerators();
    EXPECT_EQ(errors, QStringList({"PlGen Error/Timeout: 2 preset: \"Morning\". "}));
    EXPECT_TRUE(cv_scheduler::GetRunningEvents().isEmpty());
}
