// Silence detector on a mixer rendered offline: the simulated clock moves with the audio, so
// the once-a-second check sees exactly the sound and silence of the rendered timeline.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <memory>

#include "clock.h"
#include "cv_silencedetector.h"
#include "fixtures.h"
#include "offlinerenderer.h"
#include "silence_player.h"

using namespace platform::sound;

namespace {

using silencetest::FakeSilencePlayer;

QStringList gWarnings;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtWarningMsg) gWarnings << msg;
}

class SilenceDetector : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }
    void TearDown() override {
        if (mixer) freeChannel(mixer);
        platform::Clock::setInstance(nullptr);
    }
    // A mixer that plays a half-scale tone over [from, to) seconds of each span, silence else.
    void makeMixer(const std::vector<std::pair<double, double>>& spans) {
        mixer = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
        int n = 0;
        for (auto [from, to] : spans) {
            Handle ch = createFileStream(fx.tone(QString("t%1.wav").arg(n++), 1000, to - from).toStdString(), FlagFloat);
            ASSERT_TRUE(mixerAddChannel(mixer, ch, FlagAutoFree | FlagSourceNoRampIn, std::int64_t(from * 48000) * 8));
        }
    }
    struct Events {
        std::vector<qint64> silence, back; // seconds since the start
    };
    void watch(TSilenceDetector& d, Events& e) {
        const qint64 start = clock.monotonicMs();
        d.OnSilence = [&e, start, this](TSilenceDetector*) { e.silence.push_back((clock.monotonicMs() - start) / 1000); };
        d.OnReturn = [&e, start, this](TSilenceDetector*) { e.back.push_back((clock.monotonicMs() - start) / 1000); };
    }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    Handle mixer = 0;
};

} // namespace

TEST_F(SilenceDetector, RaisesSilenceOnceAndReturnOnce) {
    // Tone for 3 s, silence until 8 s, tone again until 12 s.
    makeMixer({{0, 3}, {8, 12}});
    TSilenceDetector d(mixer, nullptr);
    d.SetThreshold(-40);
    d.SetDuration(2000);
    Events e;
    watch(d, e);
    OfflineRenderer r(mixer);
    bool resetDone = false;
    r.setBetweenBlocks([&] {
        // A reset during the silence keeps the state: no second OnSilence when the duration
        // passes anew.
        if (!resetDone && d.IsSilence()) {
            d.Reset();
            resetDone = true;
        }
    });
    r.render(48000 * 14);
    // Silent from the check at 4 s; 2 s later (6 s) silence; the check at 9 s hears the tone.
    EXPECT_EQ(e.silence, std::vector<qint64>{6});
    EXPECT_EQ(e.back, std::vector<qint64>{9});
    EXPECT_TRUE(resetDone);
    EXPECT_FALSE(d.IsSilence());
}

TEST_F(SilenceDetector, ZeroDurationThresholdAndSkippedChecks) {
    makeMixer({{0, 2}});
    FakeSilencePlayer player;
    TSilenceDetector d(mixer, &player);
    d.SetThreshold(-6.0206); // the tone's own peak (0.5) is at the threshold: sound
    d.SetDuration(0);
    Events e;
    watch(d, e);
    bool abort = false;
    d.OnBeforeCheck = [&](TSilenceDetector*, bool& AAbort) { AAbort = abort; };
    OfflineRenderer r(mixer);
    r.render(48000 * 2 + 240);
    EXPECT_TRUE(e.silence.empty()) << "a level at the threshold counts as sound";

    // Silent from 2 s on; no check while the player is not meant to play, has its break
    // option on, plays a pause row, or the owner aborts.
    struct Skip {
        const char* what;
        std::function<void()> set;
    };
    const Skip skips[] = {
        {"not expected to play", [&] { player.Expected = false; }},
        {"break", [&] { player.Break = true; }},
        {"pause row playing", [&] { player.Item = "pause 60"; }},
        {"aborted", [&] { abort = true; }},
    };
    for (const Skip& s : skips) {
        SCOPED_TRACE(s.what);
        player = FakeSilencePlayer();
        abort = false;
        s.set();
        r.render(48000 * 2);
        EXPECT_TRUE(e.silence.empty());
    }
    // A pause row that is not playing is checked; with duration 0 the first check raises.
    player = FakeSilencePlayer();
    abort = false;
    player.Item = "pause 60";
    player.Playing = false;
    r.render(48000);
    EXPECT_EQ(e.silence.size(), 1u);
}

TEST_F(SilenceDetector, WithoutParametersEachTickReports) {
    makeMixer({});
    gWarnings.clear();
    QtMessageHandler old = qInstallMessageHandler(captureWarnings);
    {
        TSilenceDetector d(mixer, nullptr);
        clock.advance(3000);
        d.SetThreshold(-40); // duration still missing
        clock.advance(2000);
        EXPECT_THROW(d.TimerCheck(), ESilenceDetector);
    }
    qInstallMessageHandler(old);
    EXPECT_EQ(gWarnings, QStringList(5, "Required parameter not set."));
}

TEST(SilenceDetectorThread, PeaksAndStoppedChannel) {
    const float block[] = {0.25f, -0.5f, -0.75f, 0.1f, 2.0f};
    EXPECT_EQ(TSilenceDetectorThrd::PeakLevels(block, 4), (16384u << 16) + 24576u);
    EXPECT_EQ(TSilenceDetectorThrd::PeakLevels(block, 5), (16384u << 16) + 32768u) << "clamped to 32768";

    platform::SimulatedClock clock;
    clock.install();
    Handle dummy = createDummyStream(48000, 2, FlagFloat);
    {
        TSilenceDetectorThrd t(dummy);
        std::vector<float> buf(480, 0.5f);
        getData(dummy, buf.data(), std::uint32_t(buf.size() * 4));
        EXPECT_EQ(t.Lev(), (16384u << 16) + 16384u);
        // The channel is no longer processed: only every tenth pass looks, and only after 1 s.
        clock.advance(1000);
        t.CheckPass(10);
        EXPECT_NE(t.Lev(), 0u);
        clock.advance(1);
        t.CheckPass(11);
        EXPECT_NE(t.Lev(), 0u);
        t.CheckPass(20);
        EXPECT_EQ(t.Lev(), 0u);
    }
    freeChannel(dummy);
    platform::Clock::setInstance(nullptr);
}
