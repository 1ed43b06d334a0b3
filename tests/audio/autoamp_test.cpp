// Automatic gain: the steps of the gain control, the DSP on a stream, the prescan of a
// file's first 2 MiB.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>

#include "audio_autoamp.h"
#include "fixtures.h"
#include "test_util.h"

using namespace platform::sound;

// Each case runs one short buffer through AutoAmpProc with a hand-set state, then checks the
// samples and the factor left behind for the next call.
TEST(AutoAmp, StepsOfTheGainControl) {
    struct Case {
        const char* what;
        AUTOAMPSTUFF state;
        std::vector<float> in;
        float multiplier;         // afterwards
        std::vector<float> out;
    };
    auto st = [](float mult, std::int32_t delayB, float target, float quietLev, float rate, std::int32_t quiet = 0) {
        AUTOAMPSTUFF s;
        s.multiplier = mult;
        s.delay_b = delayB;
        s.target_lev = target;
        s.quiet_lev = quietLev;
        s.rate = rate;
        s.quiet = quiet;
        return s;
    };
    // A sample is scaled with the factor in force before it; a new factor counts from the next
    // sample on. In the clamping case -2.0 leaves as -1.0, the factor falls to 0.6 and 0.1 becomes
    // 0.06. In the rising case a sample counts 4 bytes: after the third the count is 12, past 10,
    // so only the fourth is raised, 0.25 * 1.4 = 0.35. A negative factor is the exception: it
    // already gives 0 for the current sample.
    const Case cases[] = {
        {"a loud sample lowers at once", st(1.0f, 400, 0.4f, 0.01f, 0.1f), {0.5f}, 0.75f, {0.5f}},
        {"output above full scale is clamped", st(1.0f, 400, 1.0f, 0.01f, 0.1f), {-2.0f, 0.1f}, 0.6f, {-1.0f, 0.06f}},
        // 10 bytes is no multiple of 4: the step comes once the count passes it.
        {"rises when the count passes the delay", st(1.0f, 10, 1.0f, 0.0f, 0.1f), {0.25f, 0.25f, 0.25f, 0.25f}, 1.4f,
         {0.25f, 0.25f, 0.25f, 0.35f}},
        {"no peak since the last step gives 1", st(0.3f, 4, 1.0f, 0.0f, 0.1f), {0.0f}, 1.0f, {0.0f}},
        {"a long quiet run moves toward 1", st(0.5f, 4, 1.0f, 0.5f, 0.05f, 10), {0.1f}, 0.75f, {0.05f}},
        {"a negative factor mutes", st(-0.5f, 400, 1.0f, 0.01f, 0.1f), {0.5f}, 0.0f, {0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AUTOAMPSTUFF s = c.state;
        std::vector<float> buf = c.in;
        // The length is a count of floats, not bytes. Buffer and state are changed in place, which
        // is why the loop works on copies of the const case.
        audio_autoamp::AutoAmpProc(buf.data(), int(buf.size()), s);
        EXPECT_NEAR(s.multiplier, c.multiplier, 1e-5);
        ASSERT_EQ(buf.size(), c.out.size());
        for (std::size_t i = 0; i < buf.size(); ++i) EXPECT_NEAR(buf[i], c.out[i], 1e-6) << i;
    }
}

TEST(AutoAmp, DspOnTheEngineStream) {
    Handle stream = createDummyStream(48000, 2, FlagFloat | FlagDecode);
    ASSERT_NE(stream, 0u);
    bool replayGain = true;
    // The callbacks capture by reference, so flipping replayGain later changes what the next Add
    // sees without building a new object.
    TAutoAmp amp([&] { return stream; }, [&] { return replayGain; });
    amp.Add();
    EXPECT_FALSE(amp.IsAutoAmp()) << "a track with ReplayGain gets no gain control";

    replayGain = false;
    // A delay whose byte count is no multiple of 4 (384003 bytes).
    amp.FPreset.delay = 1.00001f;
    amp.Update();
    amp.Add();
    ASSERT_TRUE(amp.IsAutoAmp());
    // One second is 48000 * 2 * 4 = 384000 bytes; times 1.00001 that is 384003.84, and the
    // fraction is dropped.
    EXPECT_EQ(amp.StateData().delay_b, 384003);

    // Three seconds at a quarter of full scale: the gain rises once a second.
    std::vector<float> block(4800 * 2, 0.25f);
    for (int i = 0; i < 30; ++i) {
        // getData processes the block in place. Without the refill each round would amplify the
        // output of the round before.
        std::fill(block.begin(), block.end(), 0.25f);
        getData(stream, block.data(), std::uint32_t(block.size() * 4));
    }
    const float raised = amp.StateData().multiplier;
    EXPECT_GT(raised, 1.5f);
    EXPECT_NEAR(block.back(), 0.25f * raised, 1e-3);

    amp.Delete();
    EXPECT_FALSE(amp.IsAutoAmp());
    std::fill(block.begin(), block.end(), 0.25f);
    getData(stream, block.data(), std::uint32_t(block.size() * 4));
    // With the gain control removed the samples must come back unchanged, hence the exact
    // comparison.
    EXPECT_EQ(block.back(), 0.25f);

    amp.Prescan("/nonexistent/file.mp3");
    EXPECT_EQ(amp.StateData().multiplier, 1.0f);
    freeChannel(stream);
}

TEST(AutoAmp, PrescanOfTheFirstTwoMebibytes) {
    soundtest::Fixtures fx;
    // 40 s at 8 kHz mono float (32 KB/s): the whole file lies within the first 2 MiB.
    auto peakAt = [&](const QString& name, std::vector<std::pair<double, float>> peaks, int rate = 8000,
                      int channels = 1) {
        return fx.wav(name, rate, channels, std::int64_t(40) * rate, [&](std::int64_t f, float* o) {
            float v = 0.0f;
            // A peak is a single frame, written to all channels; the rest of the file is silence.
            // 25.0 s at 8000 Hz is frame 200000.
            for (auto [sec, value] : peaks)
                if (f == std::int64_t(sec * rate)) v = value;
            for (int c = 0; c < channels; ++c) o[c] = v;
        });
    };
    const QString half = peakAt("half.wav", {{25.0, 0.5f}});
    const QString video = fx.dir() + "/clip.mp4";
    // The same bytes that give 2.0 as half.wav give 1.0 under a video name, so the name decides,
    // not the content.
    ASSERT_TRUE(QFile::copy(half, video));
    const QString tone = fx.dir() + "/tone.wav", mp3 = fx.dir() + "/tone.mp3";
    // At 192 kbit/s the 40 s take about 960000 bytes, so 20 s to 30 s lie within the first 2 MiB
    // of the MP3 too. The lossy coding shifts the peak a little, which the wider tolerance of that
    // case allows for.
    ASSERT_TRUE(testutil::runTool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "40", "sine",
                                          "440", "vol", "0.5"}));
    ASSERT_TRUE(testutil::runTool("lame", {"--quiet", "-b", "192", tone, mp3}));

    struct Case {
        const char* what;
        QString file;
        float expected;
        float tolerance;
    };
    // The expected factor is 1 / peak with an upper limit of 14: 0.25 gives 4, while 0.05 would
    // give 20 and is cut. Where no peak can be measured the result is exactly 1, so those cases
    // have no tolerance.
    const Case cases[] = {
        {"peak 0.5", half, 2.0f, 1e-6f},
        {"peak 0.05 gives 20, clamped", peakAt("small.wav", {{22.0, -0.05f}}), 14.0f, 1e-6f},
        {"peak 20 gives 0.1", peakAt("loud.wav", {{29.9, 20.0f}}), 0.1f, 1e-6f},
        {"only 20 s to 30 s count", peakAt("outside.wav", {{10.0, 0.9f}, {24.0, 0.25f}, {31.0, 0.9f}}), 4.0f, 1e-6f},
        {"silence", peakAt("silent.wav", {}), 1.0f, 0.0f},
        // 48 kHz stereo float: 2 MiB hold 5.5 s, so 20 s cannot be reached.
        {"beyond the first 2 MiB", peakAt("big.wav", {{25.0, 0.5f}}, 48000, 2), 1.0f, 0.0f},
        {"missing file", fx.dir() + "/missing.wav", 1.0f, 0.0f},
        {"video file", video, 1.0f, 0.0f},
        {"mp3", mp3, 2.0f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(audio_autoamp::PrescanFile(c.file), c.expected, c.tolerance);
    }
}
