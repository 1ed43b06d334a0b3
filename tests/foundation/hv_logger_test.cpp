#include "clock.h"
#include "disk_faults.h"
#include "hv_logger.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using testutil::readFile;
using testutil::writeFile;

TEST(TLog, ManyThreadsLoggingKeepEveryLineInPerThreadOrder) {
    QTemporaryDir dir;
    const QString fn = dir.filePath("deep/er/log.txt");  // missing folders are made
    constexpr int kThreads = 8, kLines = 2000;
    {
        TLog log(fn, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) log.Log(QStringLiteral("t%1 n%2").arg(t).arg(i), false);
            });
        for (auto& th : threads) th.join();
    }  // the writer drains the queue before it ends
    const QByteArray data = readFile(fn);
    ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
    ASSERT_TRUE(data.endsWith("\r\n"));
    const QList<QByteArray> lines = data.mid(3).chopped(1).split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    for (const QByteArray& raw : lines) {
        ASSERT_TRUE(raw.endsWith('\r'));
        int t = -1, n = -1;
        ASSERT_EQ(std::sscanf(raw.constData(), "t%d n%d", &t, &n), 2) << raw.constData();
        ASSERT_EQ(n, next[t]++) << "thread " << t;
    }
}

TEST(TLog, TimeStampedLinesAndBomsPerEncoding) {
    QTemporaryDir dir;
    platform::SimulatedClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    clock.install();
    const QString u8 = dir.filePath("a.txt"), u16 = dir.filePath("b.log"), existing = dir.filePath("c.txt");
    ASSERT_TRUE(writeFile(existing, "old\r\n"));
    {
        TLog a(u8, 1), c(existing, 1);
        TLog b(u16, 5, QStringConverter::Utf16LE);
        a.Log(QStringLiteral("héllo %1"));
        a.Log(QStringLiteral("plain"), false);
        b.Log(QStringLiteral("[%10d] tick"), false);
        c.Log(QStringLiteral("new"), false);
    }
    platform::Clock::setInstance(nullptr);
    EXPECT_EQ(readFile(u8), QByteArray("\xEF\xBB\xBF[2024-03-05 07:08:09] h\xC3\xA9llo %1\r\nplain\r\n"));
    const QByteArray b = readFile(u16);
    ASSERT_TRUE(b.startsWith("\xFF\xFE"));
    EXPECT_EQ(QStringDecoder(QStringConverter::Utf16LE)(b.mid(2)), QStringLiteral("[%10d] tick\r\n"));
    EXPECT_EQ(readFile(existing), QByteArray("old\r\nnew\r\n"));  // appending adds no mark
}

// A batch that only partly landed (a full disk cut it inside a line) is not continued by the
// next one: each encoding's line end is added first.
TEST(TLog, TornLastLineIsEndedBeforeTheNextBatch) {
    QTemporaryDir dir;
    const QString u8 = dir.filePath("a.txt"), u16 = dir.filePath("b.log");
    ASSERT_TRUE(writeFile(u8, "\xEF\xBB\xBF" "first\r\nsecond li"));
    ASSERT_TRUE(writeFile(u16, QByteArray("\xFF\xFEo\0k\0\r\0", 8)));
    {
        TLog a(u8, 1);
        TLog b(u16, 1, QStringConverter::Utf16LE);
        a.Log(QStringLiteral("next"), false);
        b.Log(QStringLiteral("x"), false);
    }
    EXPECT_EQ(readFile(u8), QByteArray("\xEF\xBB\xBF" "first\r\nsecond li\r\nnext\r\n"));
    EXPECT_EQ(QStringDecoder(QStringConverter::Utf16LE)(readFile(u16).mid(2)), QStringLiteral("ok\r\r\nx\r\n"));
}

// A batch that the disk cannot take whole (a file size limit that cuts it inside a line, and
// inside a character of a two-byte encoding) leaves no part of it: the file is as it was, the
// loss is told, and once there is room the next batch starts on a line of its own, so every
// line reads back whole.
TEST(TLog, ABatchTheDiskCannotTakeWholeLeavesNoPartOfIt) {
    QTemporaryDir dir;
    for (const QStringConverter::Encoding enc : {QStringConverter::Utf8, QStringConverter::Utf16LE}) {
        SCOPED_TRACE(int(enc));
        const QString fn = dir.filePath(QStringLiteral("log%1.txt").arg(int(enc)));
        const QByteArray bom = enc == QStringConverter::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray("\xFF\xFE");
        ASSERT_TRUE(writeFile(fn, bom + QByteArray(QStringEncoder(enc)(QStringLiteral("first\r\n")))));
        const QByteArray before = readFile(fn);
        std::atomic<int> lost{0}, written{0};
        const auto until = [](const std::atomic<int>& n) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (n.load() == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return n.load() > 0;
        };
        {
            TLog log(fn, 1, enc, [&](bool Ok, const QString&) { ++(Ok ? written : lost); });
            {
                testutil::FileSizeLimit limit(before.size() + 7); // odd: inside a UTF-16 character
                ASSERT_TRUE(limit.ok());
                log.Log(QStringLiteral("a line that does not fit"), false);
                ASSERT_TRUE(until(lost));
            }
            EXPECT_EQ(readFile(fn), before);
            log.Log(QStringLiteral("next"), false);
            ASSERT_TRUE(until(written));
        }
        const QByteArray after = readFile(fn);
        ASSERT_TRUE(after.startsWith(bom));
        EXPECT_EQ(QString(QStringDecoder(enc)(after.mid(bom.size()))), QStringLiteral("first\r\nnext\r\n"));
    }
}

TEST(TLog, RotationOnlyPastTheLimit) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        qint64 size;
        int limit;
        bool rotated;
    };
    const Case cases[] = {
        {"exact.txt", 1048576, 1, false},
        {"over.txt", 1048577, 1, true},
        {"noext", 1048577, 1, true},
        {"two.txt", 2 * 1048576 + 1, 2, true},
    };
    for (const Case& c : cases) {
        const QString fn = dir.filePath(c.name);
        const QString prv = hv_logger::PrvFileName(fn);
        ASSERT_TRUE(writeFile(fn, QByteArray(c.size, 'x')));
        ASSERT_TRUE(writeFile(prv, "older generation"));
        hv_logger::RotateLog(fn, c.limit);
        EXPECT_EQ(QFileInfo::exists(fn), !c.rotated) << c.name;
        EXPECT_EQ(QFileInfo(prv).size(), c.rotated ? c.size : 16) << c.name;
    }
    EXPECT_EQ(hv_logger::PrvFileName("/a.b/taglog.txt"), "/a.b/taglog_prv.txt");
    EXPECT_EQ(hv_logger::PrvFileName("/a.b/taglog"), "/a.b/taglog_prv");
    hv_logger::RotateLog(dir.filePath("missing.txt"), 1);  // counts as empty

    // Through a log: the batch that crosses the limit ends in the "_prv" file, the next starts anew.
    const QString fn = dir.filePath("live.txt");
    ASSERT_TRUE(writeFile(fn, QByteArray(1048570, 'x')));
    {
        TLog log(fn, 1);
        log.Log(QStringLiteral("crossing the limit"), false);
    }
    EXPECT_FALSE(QFileInfo::exists(fn));
    EXPECT_TRUE(readFile(hv_logger::PrvFileName(fn)).endsWith("crossing the limit\r\n"));

    // A log without a limit never rotates.
    const QString unlimited = dir.filePath("unlimited.txt");
    ASSERT_TRUE(writeFile(unlimited, QByteArray(2 * 1048576, 'x')));
    {
        TLog log(unlimited, 0);
        log.Log(QStringLiteral("more"), false);
    }
    EXPECT_EQ(QFileInfo(unlimited).size(), 2 * 1048576 + 2 + 6); // its open last line is ended first
}

TEST(TLog, UnwritableFolderDropsTheBatchAndTheProgramGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("blocker"), "a file, not a folder"));
    const QString bad = dir.filePath("blocker/Log/x.txt");
    const QString good = dir.filePath("ok.txt");
    {
        TLog broken(bad, 1);
        TLog fine(good, 1);
        for (int i = 0; i < 100; ++i) broken.Log(QStringLiteral("lost %1").arg(i));
        fine.Log(QStringLiteral("kept"), false);
    }
    EXPECT_FALSE(QFileInfo::exists(bad));
    EXPECT_EQ(readFile(good), QByteArray("\xEF\xBB\xBFkept\r\n"));
}
