// Level terms and volume sliders: the sample factor of a set of terms, and a slider that
// moves in 50 ms steps of the simulated clock on its own thread.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_levels.h"
#include "clock.h"
#include "mainthread.h"

// Each row sets the eight terms and the mute, then compares the factor with 10^(sum / 20) * volume
// / 100, where the sum of the dB terms is held within -60 to +50. Two rows break that formula: a
// mic of -50 with gain 20 sums to -30 dB, and a gain of -31 is well above the lower limit, yet
// both must give exactly 0 because one term alone can silence the output.
TEST(PreampValues, SampleMultiplierFromTerms) {
    struct Case {
        const char* name;
        // The first seven values are decibels that add up; volume is a percentage that scales the
        // result after the clamp, so +50 dB at 50 % gives 316.2 / 2 = 158.1.
        double gain, mic, fileType, rg, tag, segue, gain2, volume;
        bool mute;
        double expected;
    } cases[] = {
        {"all zero", 0, 0, 0, 0, 0, 0, 0, 100, false, 1.0},
        {"gain -6 dB", -6, 0, 0, 0, 0, 0, 0, 100, false, 0.501187233627},
        {"terms summed", -3, -1, 2, -4, 1.5, 0.5, -2, 100, false, std::pow(10.0, -6.0 / 20)},
        {"+70 dB clamped to +50", 10, 0, 20, 20, 10, 10, 0, 100, false, 316.227766017},
        {"-80 dB clamped to -60", -30, -20, -30, 0, 0, 0, 0, 100, false, 0.001},
        {"clamp then volume", 10, 0, 20, 20, 10, 10, 0, 50, false, 158.113883008},
        {"mic -50 silences", 20, -50, 0, 0, 0, 0, 0, 100, false, 0.0},
        {"gain -31 silences", -31, 0, 0, 0, 0, 0, 0, 100, false, 0.0},
        {"mute", 0, 0, 0, 0, 0, 0, 0, 100, true, 0.0},
        {"volume 50 %", 0, 0, 0, 0, 0, 0, 0, 50, false, 0.5},
    };
    for (const Case& c : cases) {
        TPreampValues p;
        p.SetGain(c.gain);
        p.SetMic(c.mic);
        p.SetFileType(c.fileType);
        p.SetReplayGain(c.rg);
        p.SetTagLevel(c.tag);
        p.SetSegueLevel(c.segue);
        p.SetGain2(c.gain2);
        p.SetVolume(c.volume);
        p.SetMute(c.mute);
        EXPECT_NEAR(p.GetSampleMultiplier(), c.expected, 1e-9) << c.name;
    }
}

// Seven setter calls give seven notifications, although the tag level is set twice and ends where
// it began: a change is counted per call, not per differing value. The text shows whole decibels,
// so -7.4 appears as R-7 while GetLevel keeps the fraction.
TEST(PreampValues, LevelTextSumsAndChangeEvents) {
    TPreampValues p;
    int changes = 0;
    p.OnChange = [&](TPreampValues* s) {
        EXPECT_EQ(s, &p);
        ++changes;
    };
    p.SetGain(3);
    p.SetMic(-10);
    p.SetReplayGain(-7.4);
    p.SetSegueLevel(2);
    p.SetGain2(-12);
    p.SetTagLevel(1);
    p.SetTagLevel(0);
    EXPECT_EQ(p.GetLevelStr(), "G3/M-10/F0/R-7/T0/S2/g-12");
    EXPECT_NEAR(p.GetLevel(), 3 - 10 - 7.4 + 2 - 12, 1e-12); // volume is not a dB term
    EXPECT_NEAR(p.GetLevelForMixed(), 5.4, 1e-12);
    EXPECT_EQ(changes, 7);
    p.SetByIndex(8, 5); // ignored, still notified
    p.SetMute(true);    // not notified
    EXPECT_EQ(changes, 8);
    // An index outside the terms reads as 0 at both ends instead of failing, and the write to
    // index 8 has left the volume alone.
    EXPECT_EQ(p.GetByIndex(8), 0);
    EXPECT_EQ(p.GetByIndex(-1), 0);
    EXPECT_EQ(p.Volume(), 100);
}

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }
    // The clock is a member, so it has to leave its global place before the fixture destroys it.
    void TearDown() override { platform::Clock::setInstance(nullptr); }

    // Moves the clock and waits until the slider thread has handed over `updates` updates.
    void advanceTo(qint64 ms, std::size_t updates) {
        // A failed ASSERT returns from this helper only, not from the test, so callers check the
        // size of `seen` again themselves.
        clock.advance(ms);
        ASSERT_TRUE(platform::waitServingMainThread([&] { return seen.size() >= updates; }, 20000));
    }

    platform::SimulatedClock clock;
    std::vector<double> seen;
};

TEST_F(SliderTest, SlidesInFiftyMillisecondStepsOfTheClock) {
    TVolumeSlider a, b;
    // The slider belongs to no update thread yet; the same kind of call works further down, once
    // the thread has been built with it.
    EXPECT_THROW(a.StartSlider(0, 1, 100), ESliderError);
    a.OnSliderUpdate = [&](TVolumeSlider* s) {
        // The thread computes the steps but hands them over on the main thread, so `seen` needs no
        // lock, and nothing arrives unless the main thread is being served.
        EXPECT_TRUE(platform::isMainThread());
        seen.push_back(s->GetPosition());
    };
    TSliderUpdateThread thread({&a, &b});
    thread.Start();

    a.StartSlider(100, 0, 1000); // 20 steps of -5: the first at once, then every 50 ms
    ASSERT_TRUE(platform::waitServingMainThread([&] { return seen.size() == 1; }, 20000));
    for (std::size_t i = 2; i <= 20; ++i) advanceTo(50, i);
    ASSERT_EQ(seen.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(seen[i], 95.0 - 5.0 * double(i)) << i;
    EXPECT_FALSE(a.GetActive());
    EXPECT_EQ(a.GetPosition(), 0.0);
    clock.advance(500); // idle: no more steps
    // The condition is never true, so this serves the main thread for the full 50 ms and gives an
    // unwanted update the chance to show up.
    platform::waitServingMainThread([] { return false; }, 50);
    EXPECT_EQ(seen.size(), 20u);

    a.StartSlider(0, -12, 0); // one step straight to the target
    ASSERT_TRUE(platform::waitServingMainThread([&] { return seen.size() == 21; }, 20000));
    EXPECT_EQ(seen.back(), -12.0);
    EXPECT_FALSE(a.GetActive());

    a.StartSlider(0, 10, 1000); // +0.5 per step; stopped after three steps
    for (std::size_t i = 22; i <= 24; ++i) {
        // The first step comes without any movement of the clock; advancing here would let a
        // second one through and spoil the count.
        if (i == 22)
            ASSERT_TRUE(platform::waitServingMainThread([&] { return seen.size() == 22; }, 20000));
        else
            advanceTo(50, i);
    }
    a.Stop();
    // 200 ms would be worth four more steps, but the position must stay at 3 * 0.5 = 1.5.
    clock.advance(200);
    platform::waitServingMainThread([] { return false; }, 50);
    EXPECT_EQ(seen.size(), 24u);
    EXPECT_DOUBLE_EQ(a.GetPosition(), 1.5);
    thread.Stop();
    thread.WaitFor();
}

// The update thread is checked at run time: an ordinary THvThread is accepted by the compiler and
// refused with an exception. It never has to be started for that.
TEST(VolumeSlider, RefusesAThreadOfAnotherKind) {
    struct Other : THvThread {
        void Execute() override {}
    } other;
    TVolumeSlider s;
    EXPECT_THROW(s.SetUpdateThread(&other), ESliderError);
}
