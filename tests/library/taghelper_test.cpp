// The out-of-process tag reader against the real tag helper program and a helper that
// misbehaves on command.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>
#include <thread>

#include "TagBackend.h"
#include "Tagger.h"
#include "TaggerExternal.h"
#include "clock.h"
#include "cv_helper.h"
#include "cv_pipes.h"
#include "library_fixtures.h"
#include "test_util.h"

using libfix::copyOf;

namespace {

struct TTags {
    QString t[13];
    quint64 year = 0, track = 0;
    QByteArray picture;
    TTaggerData d;
    explicit TTags(bool picture = true)
    {
        d.need_picture = picture;
        d.picture_data = &this->picture;
        QString** f[] = {&d.artist, &d.album, &d.title, &d.genre, &d.comment, &d.replaygain_t, &d.replaygain_a,
                         &d.publisher, &d.albumartist, &d.lyrics, &d.composer, &d.copyright, &d.bpm};
        for (int i = 0; i < 13; ++i)
            *f[i] = &t[i];
        d.year = &year;
        d.tracknumber = &track;
    }
    QStringList Texts() const
    {
        QStringList l(std::begin(t), std::end(t));
        return l << QString::number(year) << QString::number(track);
    }
};

class TagHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FModeFile = FDir.filePath("mode");
        SetMode("ok");
        qputenv("CV_FAKE_HELPER_MODE_FILE", QFile::encodeName(FModeFile));
    }
    void TearDown() override
    {
        qunsetenv("CV_FAKE_HELPER_MODE_FILE");
        platform::Clock::setInstance(nullptr);
    }
    void SetMode(const QByteArray& mode) { ASSERT_TRUE(testutil::writeFile(FModeFile, mode)); }
    static int Read(TTagLibExternal& ext, const QString& fn, TTags& tags) { return ext.ReadTag(fn, tags.d); }
    // Reads until the helper answers (true), for at most a minute. A launch waits 2.1 s for
    // the helper to announce itself; on a busy machine the real helper (Qt, TagLib and
    // libavformat to load) may take longer, and the requests meanwhile fail.
    static bool ReadWhenUp(TTagLibExternal& ext, const QString& fn, TTags& tags)
    {
        QElapsedTimer waited;
        waited.start();
        while (Read(ext, fn, tags) != 0) {
            if (waited.elapsed() > 60000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    QTemporaryDir FDir;
    QString FModeFile;
};

TEST_F(TagHelperTest, SameResultsAsInProcess)
{
    TTagLibExternal ext(testutil::builtPath(CV_TAG_HELPER));
    EXPECT_EQ(ext.Helper().LaunchCount(), 0);
    const QByteArray pic = libfix::png(3000);
    const QString png = libfix::newDir() + "/c.png";
    testutil::writeFile(png, pic);
    const QString mp3 = copyOf("mp3");
    libfix::tool("eyeD3", {"-Q", "-a", "Ärtist", "-t", "Tit", "-A", "Alb", "-Y", "2001", "-n", "4", "--bpm", "99",
                           "--add-image", png + ":FRONT_COVER", mp3});
    const QString flac = copyOf("flac");
    libfix::tool("metaflac", {"--set-tag=TITLE=Flac title", "--set-tag=ARTIST=A", "--set-tag=ARTIST=B", flac});
    TTags first;
    ASSERT_TRUE(ReadWhenUp(ext, mp3, first)); // the first request launches it
    for (const QString& f : {mp3, flac, copyOf("ogg"), copyOf("m4a")}) {
        SCOPED_TRACE(f.toStdString());
        TTags in, out;
        EXPECT_EQ(TagBackend::ReadTag(f, in.d), 0);
        EXPECT_EQ(Read(ext, f, out), 0);
        EXPECT_EQ(out.Texts(), in.Texts());
        EXPECT_EQ(out.picture, in.picture);
        qint32 a[4] = {}, b[4] = {};
        EXPECT_EQ(TagBackend::ReadAudioProperties(f, a[0], a[1], a[2], a[3]), 0);
        EXPECT_EQ(ext.ReadAudioProperties(f, b[0], b[1], b[2], b[3]), 0);
        EXPECT_EQ(std::vector<qint32>(a, a + 4), std::vector<qint32>(b, b + 4));
    }
    EXPECT_EQ(ext.Helper().LaunchCount(), 1); // launched by the first request, once

    // A write through the helper reads back in process.
    TBasicTags written;
    written.artist = QStringLiteral("X") + TagBackend::kArtistJoin + "Y";
    written.title = QStringLiteral("Written");
    written.year = 1984;
    written.tracknumber = 2;
    TTaggerData w;
    written.Bind(w);
    EXPECT_EQ(ext.WriteTag(mp3, w), 0);
    TTags back(false);
    ASSERT_EQ(TagBackend::ReadTag(mp3, back.d), 0);
    EXPECT_EQ(back.t[2], "Written");
    EXPECT_EQ(back.t[0], written.artist);
    EXPECT_EQ(back.year, 1984u);

    // A missing file: the helper's read fails, and so does the request.
    TTags none;
    EXPECT_EQ(Read(ext, FDir.filePath("missing.mp3"), none), -1);

    // No artwork writing through the helper; the code page stays with the helper.
    EXPECT_FALSE(ext.WriteArtwork);
    ASSERT_TRUE(ext.SetCodePage);
}

TEST_F(TagHelperTest, TaggerUsesTheHelperWhenAsked)
{
    Tagger::UseTagReadHelper = true;
    Tagger::InitTagLoader();
    EXPECT_NE(dynamic_cast<TTagLibExternal*>(&Tagger::GetTagLoader()), nullptr);
    TTagLibTagger t;
    t.SetPicture(nullptr);
    t.FPicture->append("x");
    EXPECT_FALSE(t.SaveArtwork(copyOf("mp3")));
    Tagger::UseTagReadHelper = false;
    Tagger::InitTagLoader();
    EXPECT_EQ(dynamic_cast<TTagLibExternal*>(&Tagger::GetTagLoader()), nullptr);
    Tagger::FreeTagLoader();
}

TEST_F(TagHelperTest, KilledHelperIsRelaunchedAfterFiveSeconds)
{
    platform::SimulatedClock clock;
    platform::Clock::setInstance(&clock);
    clock.advance(10000);
    TTagLibExternal ext(testutil::builtPath(CV_TAG_HELPER));
    const QString f = copyOf("mp3");
    TTags a;
    ASSERT_TRUE(ReadWhenUp(ext, f, a));
    const pid_t pid = ext.Helper().Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    clock.advance(4000);
    TTags b;
    EXPECT_EQ(Read(ext, f, b), -1);
    EXPECT_EQ(ext.Helper().LaunchCount(), 1);
    clock.advance(1001);
    TTags c;
    EXPECT_TRUE(ReadWhenUp(ext, f, c)); // the program clock stands: one relaunch, waited for
    EXPECT_EQ(ext.Helper().LaunchCount(), 2);
    EXPECT_NE(ext.Helper().Pid(), pid);
    EXPECT_EQ(c.Texts(), a.Texts());
}

TEST_F(TagHelperTest, MisbehavingHelpers)
{
    platform::SimulatedClock clock;
    platform::Clock::setInstance(&clock);
    clock.advance(10000);
    const QString f = copyOf("mp3");
    {
        SCOPED_TRACE("record counts");
        TTagLibExternal ext(testutil::builtPath(CV_FAKE_TAG_HELPER));
        TTags ok;
        ASSERT_EQ(Read(ext, f, ok), 0);
        EXPECT_EQ(ok.t[0], "v0");
        for (const char* mode : {"r15", "r17", "bigrecord"}) {
            SCOPED_TRACE(mode);
            SetMode(mode);
            TTags t;
            EXPECT_EQ(Read(ext, f, t), -1);
            EXPECT_TRUE(t.t[0].isEmpty());
            EXPECT_TRUE(t.t[2].isEmpty());
        }
        EXPECT_EQ(ext.Helper().LaunchCount(), 1);
    }
    // A helper that hangs, writes garbage, exits mid-reply or claims 2 GB: -1 within the
    // summed time-outs of one request (ping, arm, send, reply) and the launch wait.
    for (const char* mode : {"hang", "garbage", "exit", "huge"}) {
        SCOPED_TRACE(mode);
        SetMode("ok");
        TTagLibExternal ext(testutil::builtPath(CV_FAKE_TAG_HELPER));
        TTags first;
        ASSERT_EQ(Read(ext, f, first), 0);
        SetMode(mode);
        QElapsedTimer timer;
        timer.start();
        TTags t;
        EXPECT_EQ(Read(ext, f, t), -1);
        EXPECT_TRUE(t.t[0].isEmpty());
        EXPECT_LT(timer.elapsed(), 500 + 350 + 450 + 500 + 2100);
        // The next request within 5 s fails at once, without a launch.
        EXPECT_EQ(Read(ext, f, t), -1);
        EXPECT_EQ(ext.Helper().LaunchCount(), 1);
        // Later, a well-behaved helper serves again.
        SetMode("ok");
        clock.advance(5001);
        EXPECT_EQ(Read(ext, f, t), 0);
    }
    {
        SCOPED_TRACE("no ready message: requests fail until 5 s have passed");
        SetMode("noready");
        TTagLibExternal ext(testutil::builtPath(CV_FAKE_TAG_HELPER));
        TTags t;
        EXPECT_EQ(Read(ext, f, t), -1);
        EXPECT_EQ(ext.Helper().LaunchCount(), 1);
    }
    {
        SCOPED_TRACE("missing helper program: one launch attempt every 5 s");
        TTagLibExternal ext(FDir.filePath("no-such-helper"));
        TTags t;
        EXPECT_EQ(Read(ext, f, t), -1);
        EXPECT_EQ(Read(ext, f, t), -1);
        EXPECT_EQ(ext.Helper().LaunchCount(), 1);
        clock.advance(5001);
        EXPECT_EQ(Read(ext, f, t), -1);
        EXPECT_EQ(ext.Helper().LaunchCount(), 2);
    }
}

// A write whose reply comes after 2 s: the helper keeps answering pings, so a read from
// another thread more than 5 s after the launch is served before the write ends, nothing is
// relaunched, and the write reports success.
TEST_F(TagHelperTest, SlowWriteIsWaitedForWhileReadsGoOn)
{
    platform::SimulatedClock clock;
    platform::Clock::setInstance(&clock);
    clock.advance(10000);
    TTagLibExternal ext(testutil::builtPath(CV_FAKE_TAG_HELPER));
    const QString f = copyOf("mp3");
    TTags first;
    ASSERT_EQ(Read(ext, f, first), 0);
    clock.advance(5001);
    SetMode("slowwrite");
    std::atomic<bool> writeDone{false};
    std::atomic<int> writeResult{-2};
    std::thread writer([&] {
        TBasicTags b;
        b.title = QStringLiteral("Slow");
        TTaggerData d;
        b.Bind(d);
        writeResult = ext.WriteTag(f, d);
        writeDone = true;
    });
    while (!ext.Helper().Writing() && !writeDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TTags during;
    EXPECT_EQ(Read(ext, f, during), 0);
    EXPECT_EQ(during.t[0], "v0");
    EXPECT_FALSE(writeDone);
    writer.join();
    EXPECT_EQ(writeResult, 0);
    EXPECT_EQ(ext.Helper().LaunchCount(), 1);
}

// A reply that comes after its read gave up (500 ms) is dropped: the read gives -1, the next
// one gets its own reply, and the helper is not replaced.
TEST_F(TagHelperTest, ReplyAfterItsRequestGaveUpIsIgnored)
{
    TTagLibExternal ext(testutil::builtPath(CV_FAKE_TAG_HELPER));
    const QString f = copyOf("mp3");
    TTags first;
    ASSERT_EQ(Read(ext, f, first), 0);
    SetMode("latereply");
    TTags late;
    EXPECT_EQ(Read(ext, f, late), -1);
    EXPECT_TRUE(late.t[0].isEmpty());
    SetMode("ok");
    // The late reply (1.5 s after the request) arrives between or during these reads, never
    // in their place.
    QElapsedTimer spread;
    spread.start();
    while (spread.elapsed() < 2000) {
        TTags next;
        EXPECT_EQ(Read(ext, f, next), 0);
        EXPECT_EQ(next.t[0], "v0");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ext.Helper().LaunchCount(), 1);
}

// A helper that accepts a write and then answers nothing: the write gives up after 5 s of
// silence (not at the reply time-out of a read), the helper is ended, and the next request
// starts a new one.
TEST_F(TagHelperTest, SilentWriteGivesUpAfterFiveSecondsAndTheHelperIsReplaced)
{
    TTagLibExternal ext(testutil::builtPath(CV_FAKE_TAG_HELPER));
    const QString f = copyOf("mp3");
    TTags first;
    ASSERT_EQ(Read(ext, f, first), 0);
    const pid_t pid = ext.Helper().Pid();
    SetMode("silentwrite");
    TBasicTags b;
    b.title = QStringLiteral("Never");
    TTaggerData d;
    b.Bind(d);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ext.WriteTag(f, d), -1);
    EXPECT_GE(timer.elapsed(), TTagLibExternal::kWriteSilenceMs - 100);
    EXPECT_NE(::kill(pid, 0), 0); // ended and reaped
    SetMode("ok");
    TTags after;
    EXPECT_EQ(Read(ext, f, after), 0);
    EXPECT_EQ(ext.Helper().LaunchCount(), 2);
    EXPECT_NE(ext.Helper().Pid(), pid);
}

// A write the real helper refuses for the file's safety: -1, the file unchanged, and the
// refusal reported in the player with the file and the reason.
TEST_F(TagHelperTest, RefusedWriteIsReportedInThePlayer)
{
    QStringList reports;
    TagBackend::SetRefusalReport([&](const QString& file, const QString& reason) { reports << file + " | " + reason; });
    TTagLibExternal ext(testutil::builtPath(CV_TAG_HELPER));
    const QString f = copyOf("mp3");
    ASSERT_EQ(::link(QFile::encodeName(f).constData(), QFile::encodeName(f + ".2").constData()), 0);
    TTags up;
    ASSERT_TRUE(ReadWhenUp(ext, f, up));
    const QByteArray before = testutil::readFile(f);
    TBasicTags b;
    b.title = QStringLiteral("Refused");
    TTaggerData d;
    b.Bind(d);
    EXPECT_EQ(ext.WriteTag(f, d), -1);
    EXPECT_EQ(testutil::readFile(f), before);
    EXPECT_EQ(reports, QStringList{f + " | the file has 2 hard links"});
    TagBackend::SetRefusalReport(nullptr);
}

TEST_F(TagHelperTest, TwoThreadsAreServedOneAfterTheOther)
{
    TTagLibExternal ext(testutil::builtPath(CV_TAG_HELPER));
    const QString a = copyOf("mp3"), b = copyOf("flac");
    libfix::tool("id3v2", {"-t", "First", a});
    libfix::tool("metaflac", {"--set-tag=TITLE=Second", b});
    TTags up;
    ASSERT_TRUE(ReadWhenUp(ext, a, up));
    std::atomic<int> good{0};
    auto reader = [&](const QString& f, const QString& title) {
        for (int i = 0; i < 25; ++i) {
            TTags t(false);
            if (Read(ext, f, t) == 0 && t.t[2] == title)
                ++good;
        }
    };
    std::thread t1(reader, a, QStringLiteral("First")), t2(reader, b, QStringLiteral("Second"));
    t1.join();
    t2.join();
    EXPECT_EQ(good.load(), 50);
    EXPECT_EQ(ext.Helper().LaunchCount(), 1);
}

TEST(TagHelperRecords, CountAndSplit)
{
    const QByteArray three = cv_pipes::EncodeRecords({"a", "", "bc"});
    EXPECT_EQ(cv_pipes::CountRecords(three), 3);
    EXPECT_EQ(cv_pipes::CountRecords(three.left(three.size() - 1)), -1);
    EXPECT_EQ(cv_pipes::CountRecords(three + "\x01"), -1);
    QList<QByteArray> r;
    EXPECT_TRUE(cv_pipes::SplitRecords(three, 3, r));
    EXPECT_EQ(r, QList<QByteArray>({"a", "", "bc"}));
    EXPECT_FALSE(cv_pipes::SplitRecords(three, 2, r));
    EXPECT_FALSE(cv_pipes::SplitRecords(QByteArray(), 0, r));
    EXPECT_EQ(cv_pipes::RecordText(cv_pipes::TextRecord(QStringLiteral("Ä€\U0001F600"))), QStringLiteral("Ä€\U0001F600"));
}

} // namespace
