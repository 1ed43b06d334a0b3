// The microphone on a generated input: the gate fed synthetic blocks while the simulated clock
// advances one block at a time, the restart, the bed and its level, and the input heard on the
// microphone mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_main.h"
#include "cv_mic.h"
#include "dm_player.h"
#include "live_fixture.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

struct MicTest : LiveTest {
    std::unique_ptr<TAudio> audio;
    std::unique_ptr<TMicrophone> mic;
    QList<qint32> gateMsgs, stateCalls;
    platform::MessageWindow wnd{[this](quint32 m, quintptr w, qintptr) -> qintptr {
        if (m == platform::msg::WM_MIC_GATE) gateMsgs << qint32(w);
        return 0;
    }};
    bool music = false;

    void SetUp() override {
        LiveTest::SetUp();
        ASSERT_TRUE(GeneratedSlot(0, fx.tone("mic.wav", 440, 3.0)));
        sys.MicSidechain = true;
        sys.MicSidechainThreshold = -20;
        sys.MicSidechainAttack = 100;
        sys.MicSidechainRelease = 300;
        sys.MicUseBed = false;
        audio = std::make_unique<TAudio>(&sys, [this](const QString& S) { rep.lines << S; });
        audio->InitInputs();
        audio->InitMixer();
        mic = std::make_unique<TMicrophone>(audio.get(), &sys);
        mic->SetWindow(wnd.handle());
        mic->SetStateCallback([this](qint32 s) { stateCalls << s; });
        mic->MusicPlaying = [this] { return music; };
    }
    void TearDown() override {
        mic->Stop();
        mic.reset();
        audio.reset();
        platform::Clock::setInstance(nullptr);
        LiveTest::TearDown();
    }
    // One 10 ms block (480 stereo frames) of the given peak, after the clock moved 10 ms.
    void Block(platform::SimulatedClock& clock, float peak) {
        clock.advance(10);
        std::vector<float> b(960, 0.0f);
        b[100] = peak;
        cv_mic::MicGateDSP(*mic->Gate(), b.data(), int(b.size()));
        platform::SimulatedClock::deliverPosted();
        QCoreApplication::processEvents();
    }
};

TEST_F(MicTest, ClickOpensAfterTheAttackAndSilenceClosesAfterTheRelease) {
    platform::SimulatedClock clock;
    clock.install();
    ASSERT_TRUE(mic->Start()) << rep.lines.join('\n').toStdString();
    EXPECT_EQ(stateCalls, (QList<qint32>{0, 1})); // Start releases a running channel first
    EXPECT_TRUE(mic->Active());
    // Open at start: 300 ms of silence close it (the first silent block starts the count).
    int n = 0;
    while (mic->Active() && n < 100) {
        Block(clock, 0.0f);
        ++n;
    }
    EXPECT_EQ(n, 32); // silence from block 1 (10 ms); closed when more than 300 ms passed
    EXPECT_EQ(gateMsgs, QList<qint32>{0});
    EXPECT_TRUE(snd::isSliding(mic->MicChan(), snd::Attribute::Volume));
    // One click, then silence: open once 100 ms passed since the click.
    Block(clock, 0.9f);
    n = 0;
    while (!mic->Active() && n < 100) {
        Block(clock, 0.0f);
        ++n;
    }
    EXPECT_EQ(n, 11);
    EXPECT_EQ(gateMsgs, (QList<qint32>{0, 1}));
    // Then the release again, counted from the first silent block while open.
    n = 0;
    while (mic->Active() && n < 100) {
        Block(clock, 0.0f);
        ++n;
    }
    EXPECT_EQ(n, 32);
    EXPECT_EQ(gateMsgs, (QList<qint32>{0, 1, 0}));
}

TEST_F(MicTest, PeakEqualToTheThresholdAndBadSamplesChangeNothing) {
    platform::SimulatedClock clock;
    clock.install();
    sys.MicSidechainThreshold = 0; // exactly 1.0
    ASSERT_TRUE(mic->Start());
    for (int i = 0; i < 20; ++i) Block(clock, 0.0f); // silence counting towards a close
    for (int i = 0; i < 50; ++i) Block(clock, 1.0f); // equal: neither starts nor resets
    EXPECT_FALSE(mic->Active()) << "the silence count went on through the equal blocks";
    gateMsgs.clear();
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 1e-42f}) {
        for (int i = 0; i < 50; ++i) Block(clock, bad);
        EXPECT_FALSE(mic->Active()) << bad;
    }
    EXPECT_TRUE(gateMsgs.isEmpty());
}

TEST_F(MicTest, StartTwiceReleasesTheOldChannelAndClearsTheTimers) {
    platform::SimulatedClock clock;
    clock.install();
    ASSERT_TRUE(mic->Start());
    const quint32 first = mic->MicChan();
    for (int i = 0; i < 25; ++i) Block(clock, 0.0f); // 250 ms of the 300 ms release
    ASSERT_TRUE(mic->Start());
    EXPECT_NE(mic->MicChan(), first);
    EXPECT_EQ(stateCalls, (QList<qint32>{0, 1, 0, 1}));
    EXPECT_NE(snd::mixerOf(mic->MicChan()), 0u);
    for (int i = 0; i < 25; ++i) Block(clock, 0.0f);
    EXPECT_TRUE(mic->Active()) << "the silence count started again";
}

TEST_F(MicTest, NoMicrophoneInputGivesFalse) {
    sys.Inputs()->Items(0)->DeviceID = QStringLiteral("generated:none-such");
    sys.Inputs()->Items(0)->DeviceName2 = QStringLiteral("none-such");
    EXPECT_FALSE(mic->Start());
    EXPECT_FALSE(mic->Active());
    EXPECT_EQ(mic->MicChan(), 0u);
    audio->FreeMic(0);
    EXPECT_FALSE(mic->Start());
}

// Without a capture method on input slot 0 the station's switch does nothing: the microphone
// stays off and the caller is told so.
TEST_F(MicTest, SwitchWithoutACaptureMethodDoesNothing) {
    TInputDevice* slot = com_settings::SystemIni()->Inputs()->Items(0);
    const int method = slot->Method;
    slot->Method = -1;
    EXPECT_FALSE(cv_mic::SwitchMicrophone(true));
    EXPECT_FALSE(cv_mic::MicrophoneOn());
    EXPECT_EQ(cv_mic::Microphone()->MicChan(), 0u);
    slot->Method = method;
}

TEST_F(MicTest, BedFollowsMusicOnlyWhileTheMicrophoneIsOpen) {
    platform::SimulatedClock clock;
    clock.install();
    sys.MicUseBed = true;
    sys.MicBedFN = fx.tone("bed.wav", 220, 1.0);
    sys.MicBedWhenNoMusicOnly = true;
    ASSERT_TRUE(mic->Start());
    const quint32 bed = mic->BedChan();
    ASSERT_NE(bed, 0u);
    EXPECT_EQ(snd::mixerOf(bed), audio->MicMixer());
    mic->UpdateBedState(true); // music starts: the bed fades out
    EXPECT_EQ(mic->BedChan(), 0u);
    EXPECT_TRUE(snd::isSliding(bed, snd::Attribute::Volume));
    mic->UpdateBedState(false); // music stops, microphone open: the bed returns
    EXPECT_NE(mic->BedChan(), 0u);
    // Closed by the gate: music stopping again brings no bed.
    mic->UpdateBedState(true);
    while (mic->Active()) Block(clock, 0.0f);
    mic->UpdateBedState(false);
    EXPECT_EQ(mic->BedChan(), 0u);
    // Without the switch music does not matter.
    sys.MicBedWhenNoMusicOnly = false;
    music = true;
    ASSERT_TRUE(mic->Start());
    EXPECT_NE(mic->BedChan(), 0u);
    // A missing bed file: no bed, one clear line, the microphone still on.
    mic->Stop();
    sys.MicBedFN = fx.dir() + QStringLiteral("/missing.wav");
    rep.lines.clear();
    ASSERT_TRUE(mic->Start());
    EXPECT_EQ(mic->BedChan(), 0u);
    Pump([&] { return !rep.lines.isEmpty(); }, 1000);
    ASSERT_EQ(rep.lines.size(), 1);
    EXPECT_TRUE(rep.lines[0].startsWith(QStringLiteral("Microphone bed \""))) << rep.lines[0].toStdString();
}

TEST(MicBedLevel, ClampedToFiftyDecibelsAndNeverNaN) {
    struct Case {
        double level;
        float factor;
    };
    for (const Case& c : {Case{80, 316.22777f}, Case{50, 316.22777f}, Case{-70, 0.0031622777f}, Case{0, 1.0f},
                          Case{std::nan(""), 1.0f}, Case{INFINITY, 1.0f}}) {
        std::vector<float> s{0.001f, -0.002f, std::nanf(""), INFINITY, 1e-42f};
        cv_mic::BedLevelDSP(s.data(), int(s.size()), c.level);
        EXPECT_NEAR(s[0], 0.001f * c.factor, 1e-4f * c.factor) << c.level;
        EXPECT_NEAR(s[1], -0.002f * c.factor, 2e-4f * c.factor) << c.level;
        EXPECT_EQ(s[2], 0.0f);
        EXPECT_EQ(s[3], 0.0f);
        for (float x : s) EXPECT_TRUE(std::isfinite(x));
    }
}

TEST_F(MicTest, TheInputIsHeardOnTheMicrophoneMixer) {
    sys.MicSidechain = false;
    ASSERT_TRUE(mic->Start());
    std::vector<float> buf(4800);
    float peak = 0;
    Pump(
        [&] {
            const std::int64_t got = snd::getData(audio->MicMixer(), buf.data(), std::uint32_t(buf.size() * 4));
            for (std::int64_t i = 0; i < got / 4; ++i) peak = std::max(peak, std::fabs(buf[size_t(i)]));
            return peak > 0.3f;
        },
        5000);
    EXPECT_GT(peak, 0.3f) << "the 0.5 tone of the generated microphone";
}

} // namespace
