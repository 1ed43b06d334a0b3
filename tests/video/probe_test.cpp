// The video length probe through libVLC.
#include <QElapsedTimer>
#include <thread>

#include "funcs_bass.h"
#include "video_fixture.h"

using videotest::media;

namespace {

// The dummy output arguments are set before each test, and the duration callbacks are cleared so
// that none set earlier in the program reach these probes.
struct ProbeTest : ::testing::Test {
    void SetUp() override {
        videotest::useDummyOutput();
        funcs_bass::SetDurationCallbacks(nullptr, nullptr);
    }
};

TEST_F(ProbeTest, LengthOfTestVideosMatchesFfprobe) {
    ASSERT_TRUE(funcs_bass::IsVideoPluginInstalled());
    for (const QString& f : {media().mkv, media().mp4, media().noSound}) {
        const qint64 expected = videotest::ffprobeMs(f);
        // ffprobeMs gives -1 when the tool fails; stopping here keeps the lengths from being
        // compared with that.
        ASSERT_GT(expected, 0);
        EXPECT_NEAR(funcs_bass::GetDurationVideoLib(f), expected, 100) << f.toStdString();
        EXPECT_NEAR(funcs_bass::GetTrackDuration(f, -1), expected, 100) << f.toStdString();
    }
}

TEST_F(ProbeTest, TwoThreadsProbeAtOnceEachWithItsOwnInstance) {
    qint64 a = 0, b = 0;
    std::thread t1([&] { a = funcs_bass::GetDurationVideoLib(media().mkv); });
    std::thread t2([&] { b = funcs_bass::GetDurationVideoLib(media().mp4); });
    // Each thread writes only its own variable, and both are joined before a and b are read, so no
    // lock is needed.
    t1.join();
    t2.join();
    // Both files are cut at 4 s, so 3900 to 4100 ms passes.
    EXPECT_NEAR(a, 4000, 100);
    EXPECT_NEAR(b, 4000, 100);
}

TEST_F(ProbeTest, FilesThatNeverPlayGiveZeroWithinTheCap) {
    for (const QString& f : {media().text, media().empty, QString(media().dir + "/missing.mp4")}) {
        // A new timer for each file, so the limit holds for one probe and not for the three
        // together.
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(funcs_bass::GetDurationVideoLib(f), 0) << f.toStdString();
        EXPECT_LE(t.elapsed(), 4500) << f.toStdString();
    }
    // Through the track length: the media probe has no length for them either.
    EXPECT_EQ(funcs_bass::GetTrackDuration(media().text, -1), 0);
}

} // namespace
