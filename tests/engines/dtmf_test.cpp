// DTMF tones: the generated samples against the tone formula, the keypad frequencies found
// by a Goertzel filter, and the DTMF engine's length.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio_dtmfgen.h"
#include "cv_engines.h"
#include "tone_level.h"

namespace snd = platform::sound;

namespace {

// The tone formula, written out sample by sample: per character 20 ms rise, 80 ms hold,
// 20 ms fall, 40 ms pause at 44100 Hz (byte counters of 16-bit samples), amplitude 12000
// per tone; one silent cycle after the last character. A character off the keypad is 0 Hz
// at phase 0, so its cycle is silent.
std::vector<std::int16_t> reference(const std::string& digits) {
    const double tone = 7056, quarter = tone / 4, twoPi = 2 * std::numbers::pi;
    std::vector<std::int16_t> out;
    int lo = 0, hi = 0, state = 0;
    std::size_t pos = 0;
    double p1 = 0, p2 = 0;
    std::int64_t counter = 0;
    for (;;) {
        auto wrap = [&](double x) { return x - std::trunc(x / twoPi) * twoPi; };
        p1 = lo ? wrap(p1 + twoPi * lo / 44100) : 0; // 0 Hz: no leftover phase, silence
        p2 = hi ? wrap(p2 + twoPi * hi / 44100) : 0;
        const double s = std::trunc(std::sin(p1) * 12000) + std::trunc(std::sin(p2) * 12000);
        counter += 2;
        double gain = 0;
        if (state == 0) {
            if (pos > digits.size()) return out;
            audio_dtmfgen::ToneOf(pos < digits.size() ? digits[pos] : 0, lo, hi);
            gain = counter / quarter;
            if (counter > quarter) counter = 0, state = 2;
        } else if (state == 2) {
            gain = 1;
            if (counter > tone) counter = 0, state = 1;
        } else if (state == 1) {
            gain = 1 - counter / quarter;
            if (counter > quarter) counter = 0, state = 3, ++pos, p1 = p2 = 0;
        } else if (counter > tone / 2) {
            counter = 0, state = 0;
        }
        out.push_back(std::int16_t(std::trunc(s * gain)));
    }
}

std::vector<std::int16_t> renderStream(const QString& item, std::uint32_t chunkBytes) {
    const snd::Handle h = audio_dtmfgen::CreateDTMFStream(item, snd::FlagDecode);
    EXPECT_NE(h, 0u);
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buf(chunkBytes / 2);
    for (;;) {
        const std::int64_t got = snd::getData(h, buf.data(), chunkBytes);
        if (got <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + got / 2);
    }
    snd::freeChannel(h);
    return out;
}

double goertzel(const std::int16_t* x, std::size_t n, double hz) { return testutil::toneAmplitude(x, n, hz, 44100); }

} // namespace

TEST(DTMF, SamplesFollowTheToneFormulaWhateverTheBlockSize) {
    struct Case {
        QString item;
        std::string digits;
    } cases[] = {
        {"dtmf=5", "5"},
        {"dtmf=abc", "ABC"},          // upper-cased
        {"dtmf=1E,#", "1E,#"},        // E and , are silent cycles
        {"dtmf=", ""},                // one silent cycle, then the end
        {"dtmf=" + QString(200, '7'), std::string(128, '7')}, // the first 128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.left(12).toStdString());
        const std::vector<std::int16_t> ref = reference(c.digits);
        EXPECT_EQ(ref.size(), (c.digits.size() + 1) * 7060); // about 160 ms per cycle
        for (std::uint32_t chunk : {882u, 4096u}) EXPECT_EQ(renderStream(c.item, chunk), ref);
    }
}

TEST(DTMF, GoertzelFindsTheKeypadPairOfFive) {
    const std::vector<std::int16_t> s = renderStream("dtmf=5", 4096);
    ASSERT_GT(s.size(), 4411u);
    const std::int16_t* hold = s.data() + 883; // the 80 ms at full level
    const std::size_t n = 3528;
    const double low = goertzel(hold, n, 770), high = goertzel(hold, n, 1336);
    for (double other : {697.0, 852.0, 941.0, 1209.0, 1477.0, 1633.0}) {
        EXPECT_GT(low, 10 * goertzel(hold, n, other)) << other;
        EXPECT_GT(high, 10 * goertzel(hold, n, other)) << other;
    }
    // The second cycle is silent; its first sample still steps the last tone's phases, at
    // the first step of the rise (below 28 of 32768).
    EXPECT_LT(std::abs(s[7060]), 28);
    for (std::size_t i = 7061; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
}

TEST(DTMF, EngineLengthAndStream) {
    TPlaybackEngineDTMF e("dtmf=12AB", 0);
    e.InitPlayback();
    EXPECT_EQ(e.ErrorCode(), 0u);
    EXPECT_EQ(e.GetPlaybackLen(), 840);
    snd::ChannelInfo info;
    ASSERT_TRUE(snd::getInfo(e.GetStream(), info));
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(snd::secondsToBytes(e.GetStream(), 0.08), 7056);
}
