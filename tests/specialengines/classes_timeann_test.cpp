// The engine-class choice through transport control's hook, and the time announcement.
#include <QDir>
#include <QFile>
#include <cmath>

#include "cv_engines_container.h"
#include "cv_engines_special.h"
#include "devices/devices.h"
#include "special_fixture.h"
#include "test_util.h"

namespace snd = platform::sound;

namespace {

// Checks which engine class an item string leads to, and how a time announcement is put together
// from hour and minute samples. The class test asks the stream manager twice, with transport
// control alive and after it is gone. The announcement tests write samples into a folder, set the
// simulated clock and open a "saytime=" item, so clock and folder must be ready before the stream
// is made. Results are judged by length, error code and decoded frames, and one test lets the item
// run in a playlist.
template <class T>
TPlaybackEngineClass C() {
    return EngineClassOf<T>();
}

TEST_F(SpecialTest, EngineClassesChosenThroughTransportControl) {
    const QString a = fx.tone("a.wav", 440, 0.5), b = fx.tone("b.wav", 440, 0.5);
    // Only a.wav gets a sheet beside it, so the two equal tones differ in nothing else: a is
    // expected as a cue engine and b as a plain file.
    ASSERT_TRUE(testutil::writeFile(fx.dir() + "/a.cue", "TRACK 01 AUDIO\n"));
    const struct {
        QString item;
        TPlaybackEngineClass cls;
    } rows[] = {
        {"teaser=s|t|e|upcoming|3||4|R|0", C<TPlaybackEngineTeaser>()},
        {"tts=hello", C<TPlaybackEngineTTS>()},
        {"line.in #60", C<TPlaybackEngineLineIn>()},
        {"line2.in", C<TPlaybackEngineLineIn>()},
        {"line3.in", C<TPlaybackEngineLineIn>()},
        {"mic.in", C<TPlaybackEngineLineIn>()},
        {"saytime=" + fx.dir(), C<TPlaybackEngineTimeAnn>()},
        {"container=a|b", C<TPlaybackEngineContainer>()},
        {a, C<TPlaybackEngineCue>()},
        {b, C<TPlaybackEngineFile>()},
        {"pause #5", C<TPlaybackEnginePause>()},
        {"dtmf=123", C<TPlaybackEngineDTMF>()},
        {"http://127.0.0.1:1/a.mp3", cv_engines::DefaultEngineClass("http://127.0.0.1:1/a.mp3")},
    };
    // The web address row is compared with the default class for that same address, so it shows
    // that the hook leaves addresses to the default choice.
    for (const auto& r : rows) EXPECT_EQ(classOf(r.item), r.cls) << r.item.toStdString();

    control.reset(); // transport control removes its hook
    // Without the hook even a speech item and a file with a sheet fall back to the plain file
    // engine.
    EXPECT_EQ(classOf("tts=hello"), C<TPlaybackEngineFile>());
    EXPECT_EQ(classOf(a), C<TPlaybackEngineFile>());
}

// A folder of hour and minute samples, 44.1 kHz, made by sox.
struct TimeAnnTest : SpecialTest {
    // Read at the time of each call by sample() and announce(), so a test may point it elsewhere
    // between two announcements.
    QString folder;
    void SetUp() override {
        // The base set-up comes first because announce() needs its player and its installed clock.
        SpecialTest::SetUp();
        folder = fx.dir() + "/say";
        QDir().mkpath(folder);
    }
    // A sine sample of `seconds` at `hz`, mono or stereo.
    QString sample(const QString& name, double hz, double seconds, int channels) {
        const QString path = folder + "/" + name;
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // nothing and this one returns the path.
        EXPECT_TRUE(testutil::runTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", QString::number(channels), path,
                                              "synth", QString::number(seconds), "sine", QString::number(hz), "vol",
                                              "0.5"}));
        return path;
    }
    // Sets the station clock to `t`, opens the announcement and returns its error code, 0 on
    // success. The spaces around the folder belong to the test: the item must still find its
    // samples.
    qint32 announce(const QTime& t, TPlaybackEngine** engine = nullptr) {
        clock.setLocalNow(QDateTime(QDate(2024, 3, 5), t));
        TPlaybackEngine* e = player->StreamManager()->NewStream("saytime=  " + folder + " ", false);
        if (engine) *engine = e;
        return qint32(e->ErrorCode());
    }
};

TEST_F(TimeAnnTest, SamplesChosenByTheStationClock) {
    // The capital H is deliberate: the searches below ask for "h" and must still find this file.
    const QString h14 = sample("H14.wav", 440, 1.0, 1), h14o = sample("h14o.wav", 660, 0.5, 1);
    const QString m05 = sample("m05.wav", 880, 0.75, 2);
    // Stays unused by the announcements and serves the lookup with an empty first key.
    sample("m06.wav", 1000, 0.2, 2);

    EXPECT_EQ(cv_engines::FindSample(folder, {"h", "14", "o"}), h14o);
    EXPECT_EQ(cv_engines::FindSample(folder, {"m", "05"}), m05);
    EXPECT_TRUE(cv_engines::FindSample(folder, {"m", "07"}).isEmpty());
    EXPECT_EQ(cv_engines::FindSample(folder, {"", "06"}), folder + "/m06.wav") << "an empty key always counts";
    const QString hourAt1405 = cv_engines::FindSample(folder, {"h", "14"});
    EXPECT_TRUE(hourAt1405 == h14 || hourAt1405 == h14o) << "either may come first in the listing";

    TPlaybackEngine* e = nullptr;
    ASSERT_EQ(announce(QTime(14, 0), &e), 0);
    // 14:00 plays only the 0.5 s "o" sample, hence 500 ms, although minute samples lie in the
    // folder too.
    EXPECT_EQ(e->GetPlaybackLen(), 500) << "the full hour: the hour sample alone";

    // 14:05: hour then minute, 44.1 kHz stereo, without gap, the length their sum.
    QFile::remove(h14o);
    // With the "o" sample removed, hour 14 can only mean H14.wav: 1.0 s and 0.75 s give 1750 ms.
    ASSERT_EQ(announce(QTime(14, 5), &e), 0);
    EXPECT_EQ(e->GetPlaybackLen(), 1750);
    const snd::Handle h = e->GetStreamHandle();
    snd::ChannelInfo info;
    ASSERT_TRUE(snd::getInfo(h, info));
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 2);
    // Room for two seconds of stereo floats, more than the 1.75 s expected, so an overlong stream
    // would show in the byte count.
    std::vector<float> got(size_t(44100 * 2) * 2);
    const std::int64_t bytes = snd::getData(h, got.data(), std::uint32_t(got.size() * 4));
    // 1.75 s at 44100 Hz is 77175 frames, times 2 channels and 4 bytes a float: 617400 bytes.
    ASSERT_EQ(bytes, std::int64_t(77175) * 2 * 4);
    got.resize(size_t(bytes) / 4);
    int channels = 0;
    const std::vector<float> hour = soundtest::Fixtures::ffmpegDecode(h14, &channels);
    ASSERT_EQ(channels, 1);
    const std::vector<float> minute = soundtest::Fixtures::ffmpegDecode(m05, &channels);
    ASSERT_EQ(channels, 2);
    // The mono hour has one value a frame and the stereo minute two: 44100 + 66150 / 2 = 77175
    // frames.
    ASSERT_EQ(hour.size() + minute.size() / 2, got.size() / 2);
    // A mono sample reaches both sides alike, at one gain.
    double num = 0, den = 0;
    // Least-squares fit of the left side to the mono sample: if the output were 0.707 times the
    // sample, num / den would give 0.707.
    for (size_t f = 0; f < hour.size(); ++f) num += double(got[2 * f]) * hour[f], den += double(hour[f]) * hour[f];
    const double gain = num / den;
    EXPECT_GT(gain, 0.7);
    EXPECT_LT(gain, 1.01);
    double worstHour = 0, worstMinute = 0;
    for (size_t f = 0; f < hour.size(); ++f) {
        worstHour = std::max(worstHour, double(std::fabs(got[2 * f] - got[2 * f + 1])));
        worstHour = std::max(worstHour, std::fabs(double(got[2 * f]) - hour[f] * gain));
    }
    // The minute starts right after the hour's interleaved frames, at index hour.size() * 2, and
    // is compared without any gain.
    for (size_t i = 0; i < minute.size(); ++i)
        worstMinute = std::max(worstMinute, std::fabs(double(got[hour.size() * 2 + i]) - minute[i]));
    EXPECT_LT(worstHour, 1e-4);
    EXPECT_LT(worstMinute, 1e-4);
}

TEST_F(TimeAnnTest, MissingSamplesGiveTheirErrors) {
    sample("h14.wav", 440, 0.2, 1);
    EXPECT_EQ(announce(QTime(14, 5)), 3003) << "no minute sample";
    sample("m05.wav", 440, 0.2, 1);
    EXPECT_EQ(announce(QTime(15, 5)), 3002) << "no hour sample";
    // With both samples absent the code is the minute's, not the hour's.
    EXPECT_EQ(announce(QTime(15, 6)), 3003) << "both missing";
    // h14.wav is there, but a full hour does not fall back to the plain hour sample.
    EXPECT_EQ(announce(QTime(14, 0)), 3002) << "full hour without an 'o' sample";
    folder = fx.dir() + "/nothere";
    EXPECT_EQ(announce(QTime(14, 5)), 3003) << "a folder that does not exist";

    // A sample that cannot be decoded: the sound layer's code; the device is given back.
    folder = fx.dir() + "/say";
    // The file name matches and m05.wav is still in place, so only the content of the hour sample
    // can fail.
    ASSERT_TRUE(testutil::writeFile(folder + "/h16.wav", "not audio"));
    const int before = snd::currentDevice();
    EXPECT_EQ(announce(QTime(16, 5)), snd::ErrFileFormat);
    EXPECT_EQ(snd::currentDevice(), before);
}

TEST_F(TimeAnnTest, AnnouncementPlaysInThePlaylist) {
    sample("h14.wav", 440, 1.0, 1);
    sample("m05.wav", 880, 1.0, 1);
    add("saytime=" + folder);
    add(fx.tone("after.wav", 440, 0.5));
    start();
    EXPECT_EQ(player->GetMainStream()->GetPlaybackLen(), 2000);
    EXPECT_EQ(player->GetMainStream()->TimeMark(tmCueOut), 2000);
    EXPECT_EQ(player->GetMainStream()->TimeMark(tmCueIn), 0);
    const qint32 mixMark = player->GetMainStream()->TimeMark(tmMix); // of the item's file type
    renderUntil([&] { return starts.size() >= 2; }, 5);
    ASSERT_EQ(starts.size(), 2u) << reports.join('\n').toStdString();
    // The next item starts at the mix mark before the end: a mark of 500 ms would put it at 1.5 s.
    // Start times are kept in frames, so they are divided by the rate.
    EXPECT_NEAR(double(starts[1].second) / kRate, 2.0 - mixMark / 1000.0, 0.05);
}

} // namespace
