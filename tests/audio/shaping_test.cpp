// Fades, pause fades, start delay, auto-intro and voice insert, checked sample by sample on
// offline renders of an item inside its engine mixer inside a player mixer.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

#include "audio_shaping.h"
#include "clock.h"
#include "fixtures.h"
#include "mainthread.h"
#include "offlinerenderer.h"
#include "test_util.h"

using namespace platform::sound;
using namespace audio_shaping;

namespace {

constexpr int kShapingRate = 48000;

class Shaping : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }
    void TearDown() override {
        if (player) freeChannel(player);
        platform::Clock::setInstance(nullptr);
    }
    // A file of constant samples: `left` on the left, `right` on the right.
    QString constant(const QString& name, double seconds, float left, float right, int rate = kShapingRate) {
        return fx.wav(name, rate, 2, std::llround(seconds * rate), [=](std::int64_t, float* o) {
            o[0] = left;
            o[1] = right;
        });
    }
    // The item's channel in an engine mixer; the engine mixer joins the player's mixer with
    // join().
    void makeItem(const QString& file, std::int64_t cueInFrames = 0) {
        player = createMixer(kShapingRate, 2, FlagFloat | FlagMixerNonStop);
        stream = createFileStream(file.toStdString(), FlagFloat | FlagDecode);
        ASSERT_NE(stream, 0u);
        if (cueInFrames) {
            ASSERT_TRUE(setPosition(stream, cueInFrames * 8));
        }
        mixer = createMixer(kShapingRate, 2, FlagFloat | FlagMixerEnd);
        ASSERT_TRUE(mixerAddChannel(mixer, stream, FlagAutoFree | FlagSourceNoRampIn));
    }
    void join() { ASSERT_TRUE(mixerAddChannel(player, mixer, FlagAutoFree | FlagSourceNoRampIn)); }
    TOverlayTarget target() const {
        TOverlayTarget t;
        t.Mixer = mixer;
        t.Stream = stream;
        t.CueIn = 0;
        t.MusicAttForVT = -4;
        t.MusicAttForVTFade = 600;
        return t;
    }
    static std::int64_t ms(double m) { return std::llround(m * kShapingRate / 1000.0); }
    float left(const OfflineRenderer& r, std::int64_t frame) const { return r.output()[std::size_t(frame) * 2]; }
    float right(const OfflineRenderer& r, std::int64_t frame) const { return r.output()[std::size_t(frame) * 2 + 1]; }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    Handle player = 0, mixer = 0, stream = 0;
};

// The gain the curve table gives sample i of a fade (the first two samples both get the
// start value: the first by definition, the second by t = 0).
double expectedGain(TCrossfadeCurveShape curve, bool down, double start, std::int64_t samples, std::int64_t i) {
    if (i == 0) return start;
    const std::int64_t k = i - 1;
    const double step = curve == csLine ? (down ? -start : 1.0 - start) / double(samples) : 1.0 / double(samples);
    const double t = step * double(k);
    double v;
    switch (curve) {
    case csParabolaDown: {
        v = down ? start - start * t * t : 1.0 - (1.0 - start) * std::pow(std::min(t, 1.0) - 1.0, 2);
        break;
    }
    case csParabolaUp:
        v = down ? start * std::pow(std::clamp(t, 0.0, 1.0) - 1.0, 2) : start + (1.0 - start) * t * t;
        break;
    default:
        v = start + t;
    }
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

TEST_F(Shaping, FadeShapesMatchTheCurvesPerSample) {
    const QString ones = constant("ones.wav", 2.5, 1.0f, 1.0f, 44100);
    struct Case {
        TCrossfadeCurveShape curve;
        bool down;
        double start;
    };
    const Case cases[] = {{csLine, false, 0.0},        {csLine, true, 1.0},          {csLine, false, 0.25},
                          {csParabolaDown, false, 0.0}, {csParabolaDown, true, 1.0},  {csParabolaUp, false, 0.0},
                          {csParabolaUp, true, 1.0},    {csParabolaUp, true, 0.5},    {csParabolaDown, false, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << (c.down ? " down" : " up") << " from " << c.start);
        Handle ch = createFileStream(ones.toStdString(), FlagFloat | FlagDecode);
        ChannelInfo info;
        ASSERT_TRUE(getInfo(ch, info));
        int completions = 0;
        TSliderDSPData fade(c.start, 2000, c.down, [&](quint64) { ++completions; }, ch, info, c.curve);
        ASSERT_TRUE(fade.Active());
        EXPECT_EQ(fade.Frames(), 176400) << "2 s of 44.1 kHz stereo, every sample counted";
        std::vector<float> all, block(441 * 2);
        std::int64_t got;
        while ((got = getData(ch, block.data(), std::uint32_t(block.size() * 4))) > 0)
            all.insert(all.end(), block.begin(), block.begin() + got / 4);
        ASSERT_EQ(all.size(), 2.5 * 44100 * 2);
        int bad = 0;
        for (std::int64_t i = 0; i < std::int64_t(all.size()) && bad < 5; ++i) {
            const double want = i <= 176401 ? expectedGain(c.curve, c.down, c.start, 176400, i) : (c.down ? 0.0 : 1.0);
            if (std::fabs(all[std::size_t(i)] - want) > 1e-6) {
                ADD_FAILURE() << "sample " << i << ": " << all[std::size_t(i)] << " != " << want;
                ++bad;
            }
        }
        // The fade spans exactly 2 s: the end value holds from sample 176401, the right
        // sample of frame 88200, on.
        EXPECT_EQ(all[176401], c.down ? 0.0f : 1.0f);
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(fade.Done());
        freeChannel(ch);
    }
}

TEST_F(Shaping, FadeInOutPauseAndResume) {
    makeItem(constant("half.wav", 10, 0.5f, 0.5f));
    join();
    ChannelInfo info;
    ASSERT_TRUE(getInfo(mixer, info));
    TEngineFades fades;
    std::vector<TEngineFades::TCompletion> done;
    auto wnd = [&](quint64 id) { platform::queueInMainThread([&, id] { done.push_back(fades.Complete(id)); }); };
    EXPECT_EQ(fades.DoFadeIn(0, mixer, info, csLine, wnd), nullptr) << "no fade: full level";
    EXPECT_EQ(fades.GetFadeValue(-1), -1);

    OfflineRenderer r(player);
    TSliderDSPData* in = fades.DoFadeIn(1000, mixer, info, csLine, wnd);
    ASSERT_NE(in, nullptr);
    r.render(ms(500));
    // A fade-out started halfway through the fade-in takes over from its gain: the fade-in
    // goes, so the gain goes on down from there with no step (had both stayed on, they would
    // multiply: 0.25 at once, and a steeper fade).
    const double half = fades.GetFadeValue(-1);
    EXPECT_NEAR(half, 0.5, 0.01);
    bool endNow = true;
    TSliderDSPData* out = fades.DoFadeOut(1000, true, mixer, info, csLine, wnd, endNow);
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(endNow);
    EXPECT_DOUBLE_EQ(out->Value(), half);
    EXPECT_EQ(fades.Count(), 1);
    r.render(ms(250));
    const std::int64_t f = ms(750) - 10;
    EXPECT_NEAR(left(r, f), 0.5 * half * 0.75, 2e-3);
    r.render(ms(1000));
    EXPECT_EQ(done, (std::vector<TEngineFades::TCompletion>{TEngineFades::TCompletion::EndItem}));
    EXPECT_EQ(left(r, r.renderedFrames() - 1), 0.0f) << "silent until the item is ended";

    // Pause with a 1 s fade: afterwards the channel is paused in the player's mixer.
    done.clear();
    fades.DoFadeIn(0, mixer, info, csLine, wnd); // resumes at full level
    out->Stop();
    TSliderDSPData* pause = fades.DoFadeOut(1000, false, mixer, info, csParabolaUp, wnd, endNow);
    ASSERT_NE(pause, nullptr);
    const quint64 pauseId = pause->Id();
    r.clearOutput();
    r.render(ms(1100));
    ASSERT_EQ(done, std::vector<TEngineFades::TCompletion>{TEngineFades::TCompletion::PauseChannel});
    EXPECT_EQ(isActive(mixer), ActiveState::Paused);
    const std::int64_t pos = getPosition(stream);
    r.render(ms(200));
    EXPECT_EQ(getPosition(stream), pos);
    EXPECT_EQ(fades.GetFadeValue(0), 0.0);

    // Resume with 500 ms: the pause fade goes, the gain rises from 0.
    const int before = fades.Count();
    ASSERT_GE(channelFlags(mixer, 0, FlagSourcePause), 0);
    TSliderDSPData* resume = fades.DoFadeIn(500, mixer, info, csLine, wnd);
    EXPECT_EQ(fades.Count(), before) << "the pause fade was freed, the resume fade added";
    EXPECT_EQ(fades.Find(pauseId), nullptr);
    EXPECT_EQ(fades.Complete(pauseId), TEngineFades::TCompletion::None) << "a late report of a freed fade";
    EXPECT_EQ(resume->Value(), 0.0);
    r.clearOutput();
    r.render(ms(600));
    EXPECT_NEAR(left(r, ms(250)), 0.25, 2e-3);
    EXPECT_EQ(left(r, ms(550)), 0.5f);

    // A stopping fade-out when the item's channel has ended: the item ends at once.
    fades.DetachAll();
    freeChannel(stream);
    EXPECT_EQ(fades.DoFadeOut(1000, true, mixer, info, csLine, wnd, endNow), nullptr);
    EXPECT_TRUE(endNow);
}

TEST_F(Shaping, StartDelayGivesExactSilenceThenTheCueIn) {
    makeItem(fx.timecode("tc.wav", kShapingRate * 4), 4800);
    bool silenceEnded = false;
    std::int64_t endedAt = -1;
    OfflineRenderer* rp = nullptr;
    ApplyStartDelay(mixer, stream, 1500, [&] {
        platform::queueInMainThread([&] {
            silenceEnded = true;
            endedAt = rp->renderedFrames();
        });
    });
    join();
    OfflineRenderer r(player);
    rp = &r;
    r.render(ms(2000));
    const std::int64_t d = ms(1500);
    for (std::int64_t f = 0; f < d; ++f) {
        ASSERT_EQ(left(r, f), 0.0f) << f;
        ASSERT_EQ(right(r, f), 0.0f) << f;
    }
    EXPECT_EQ(soundtest::timecodeOf(&r.output()[std::size_t(d) * 2]), 4800);
    EXPECT_EQ(soundtest::timecodeOf(&r.output()[std::size_t(d + 100) * 2]), 4900);
    EXPECT_TRUE(silenceEnded);
    EXPECT_GE(endedAt, d);
    EXPECT_LE(endedAt, d + 240);
}

TEST_F(Shaping, AutoIntroStartsBeforeTheTrackWithItsEnvelope) {
    // The track on the left, the 8 s jingle on the right; the jingle must end at 5000 ms of
    // the track (cue-in 0): it starts at once and the track 3000 ms later.
    makeItem(constant("track.wav", 10, 0.5f, 0.0f));
    const Handle jingle = OpenMixedInFile(constant("jingle.wav", 8, 0.0f, 0.5f));
    ASSERT_NE(jingle, 0u);
    const qint32 len = LengthMs(jingle);
    ASSERT_EQ(len, 8000);
    qint64 start = 0;
    ASSERT_TRUE(PlaceAutoIntro(5000, false, len, 0, start));
    EXPECT_EQ(start, -3000);
    int ends = 0;
    const TEnvelopeParams env{len, 150, 200};
    TOverlayTarget t = target();
    ScheduleOverlay(t, jingle, start, len, nullptr, [&] { platform::queueInMainThread([&] { ++ends; EndOverlay(t); }); },
                    &env);
    join();
    OfflineRenderer r(player);
    r.render(ms(1000));
    EXPECT_EQ(AJBeforeStart(jingle, start, 0), 0);
    EXPECT_NEAR(double(AJRemain(jingle, mixer, len)), 7000.0, 5.0 + 1);
    r.render(ms(8000));
    EXPECT_EQ(AJRemain(jingle, mixer, len), -1) << "freed at its end";
    EXPECT_EQ(AJBeforeStart(jingle, start, 6000), -1);

    const float att = float(std::pow(10.0, -4.0 / 20.0));
    // Envelope nodes (0, 0), (150 ms, 1), (7800 ms, 1), (8000 ms, 0), linear between.
    const struct {
        double atMs, gain;
    } nodes[] = {{0, 0.0}, {75, 0.5}, {150, 1.0}, {4000, 1.0}, {7800, 1.0}, {7900, 0.5}, {7999.99, 0.0}};
    for (const auto& n : nodes) EXPECT_NEAR(right(r, ms(n.atMs)), 0.5 * n.gain, 1e-4) << n.atMs << " ms";
    EXPECT_EQ(right(r, ms(8000)), 0.0f);
    // The track: silent for exactly 3000 ms, then at the lowered level.
    EXPECT_EQ(left(r, ms(3000) - 1), 0.0f);
    EXPECT_NEAR(left(r, ms(3000)), 0.5f * att, 1e-6);
    // The jingle ends at 5000 ms of the track (8000 ms of the render); the music is back to
    // full 600 ms after its end message at 7400 ms.
    EXPECT_NEAR(left(r, ms(7400)), 0.5f * att, 1e-6);
    EXPECT_NEAR(left(r, ms(8000) + 240), 0.5f, 1e-6);
    EXPECT_GE(ends, 1);
}

TEST_F(Shaping, VoiceInsertDucksTheMusic) {
    // Music on the left; a 2 s voice on the right, from 3000 ms of the item.
    makeItem(constant("music.wav", 8, 0.5f, 0.0f));
    const Handle voice = OpenMixedInFile(constant("voice.wav", 2, 0.0f, 0.5f));
    ASSERT_NE(voice, 0u);
    qint64 pos = 0;
    ASSERT_TRUE(PlaceVoiceInsert(3000, 0, LengthMs(voice), 0, pos));
    TOverlayTarget t = target();
    auto endMsg = [&] { platform::queueInMainThread([&] { EndOverlay(t); }); };
    EXPECT_EQ(AJRemain(voice, mixer, 2000), -1) << "not in the mixer yet";
    ScheduleOverlay(t, voice, pos, 2000, [&] { platform::queueInMainThread([&] { StartOverlay(t, voice, 2000, endMsg, nullptr); }); },
                    endMsg, nullptr);
    join();
    OfflineRenderer r(player);
    r.render(ms(6000));

    // The start message arrives after the block in which the item reached 3000 ms.
    std::int64_t s0 = 0;
    while (s0 < r.renderedFrames() && left(r, s0) == 0.5f) ++s0;
    EXPECT_GE(s0, ms(3000));
    EXPECT_LE(s0, ms(3000) + 240);
    EXPECT_EQ(right(r, s0 - 1), 0.0f);
    EXPECT_NEAR(right(r, s0), 0.5f / 64, 1e-6) << "the voice joins with the mixer's ramp-in";
    EXPECT_EQ(right(r, s0 + 64), 0.5f);
    // -4 dB reached over exactly 600 ms, linearly.
    const double att = std::pow(10.0, -4.0 / 20.0);
    EXPECT_NEAR(left(r, s0 + ms(300)), 0.5 * (1 + att) / 2, 1e-4);
    EXPECT_NEAR(left(r, s0 + ms(600) - 1), 0.5 * att, 1e-4);
    EXPECT_NEAR(left(r, s0 + ms(600)), 0.5 * att, 1e-6);
    EXPECT_NEAR(left(r, s0 + ms(1300)), 0.5 * att, 1e-6);
    // Back up from 600 ms before the voice's end; full when it has ended.
    EXPECT_NEAR(left(r, s0 + ms(2000) + 240), 0.5, 1e-6);
    EXPECT_EQ(right(r, s0 + ms(2000)), 0.0f);
}

TEST(ShapingPlacement, VoiceInsertsAndAutoIntros) {
    struct VI {
        qint32 voiceIns, position, len, cueIn;
        bool kept;
        qint64 pos;
    };
    const VI vis[] = {
        {20000, 1, 5000, 0, true, 15000}, // ends at 20000
        {20000, 0, 5000, 0, true, 20000},
        {1000, 1, 5000, 2000, false, -4000},  // ends before the cue-in
        {1000, 0, 500, 2000, false, 1000},
        {1000, 0, 1500, 2000, true, 1000},    // still running at the cue-in
    };
    for (const VI& v : vis) {
        qint64 pos = -1;
        EXPECT_EQ(PlaceVoiceInsert(v.voiceIns, v.position, v.len, v.cueIn, pos), v.kept) << v.voiceIns;
        EXPECT_EQ(pos, v.pos);
    }
    qint64 start = 0;
    EXPECT_TRUE(PlaceAutoIntro(1000, true, 8000, 0, start)); // starts at 1000, ends at 9000
    EXPECT_EQ(start, 1000);
    EXPECT_FALSE(PlaceAutoIntro(1000, false, 8000, 2000, start)); // ends before the cue-in

    Handle mixer = createMixer(kShapingRate, 2, FlagFloat);
    auto env = AutoIntroEnvelope(mixer, 1000, 0, 200);
    ASSERT_EQ(env.size(), 4u);
    EXPECT_EQ(env[1].pos, 50 * 48 * 8) << "fade-in 0 rises over 50 ms";
    EXPECT_EQ(env[2].pos, 800 * 48 * 8);
    // A jingle shorter than its fades: the nodes meet instead of crossing.
    env = AutoIntroEnvelope(mixer, 300, 250, 200);
    EXPECT_EQ(env[1].pos, env[2].pos);
    EXPECT_LE(env[2].pos, env[3].pos);
    freeChannel(mixer);
}

TEST_F(Shaping, BedLoopsUntilTheEndAndMissingFilesAreSkipped) {
    EXPECT_EQ(OpenMixedInFile(fx.dir() + "/missing.mp3", true), 0u);
    EXPECT_EQ(OpenMixedInFile(QString(), true), 0u);

    makeItem(constant("item.wav", 3, 0.5f, 0.0f));
    const Handle bed = OpenMixedInFile(constant("bed.wav", 0.3, 0.0f, 0.25f), true);
    ASSERT_NE(bed, 0u);
    double level = 0.5;
    SetLevelDsp(bed, [&] { return level; }, 0);
    AddBed(mixer, bed, 1000);
    join();
    OfflineRenderer r(player);
    r.render(ms(1500));
    for (double at : {5.0, 250.0, 400.0, 999.9})
        EXPECT_FLOAT_EQ(right(r, ms(at)), 0.125f) << at << " ms: the bed loops at its level";
    EXPECT_EQ(right(r, ms(1000)), 0.0f);
    EXPECT_EQ(left(r, ms(1200)), 0.5f);
}

TEST(ShapingVoiceInsert, WhichFileIsInserted) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("voices"), empty = dir.filePath("empty");
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(empty));
    ASSERT_TRUE(testutil::writeFile(folder + "/id.mp3", "x"));
    ASSERT_TRUE(testutil::writeFile(folder + "/notes.txt", "x"));
    ASSERT_TRUE(testutil::writeFile(empty + "/notes.txt", "x"));
    const QString file = dir.filePath("one.wav");
    const TDateTime now = 45000.5;

    struct Case {
        const char* what;
        QString params;
        qint32 voiceIns = 1000;
        bool simple = false, vtNow = false, enabled = true;
        QString expected;
    };
    const Case cases[] = {
        {"a file", file + "|0|100", 1000, false, false, true, file},
        {"a folder: its playable file", folder + "|1|100", 1000, false, false, true, folder + "/id.mp3"},
        {"a folder without playable files", empty + "|0|100", 1000, false, false, true, QString()},
        {"no position in the record", file + "|0|100", -1, false, false, true, QString()},
        {"parameters that do not parse", file + "|0", 1000, false, false, true, QString()},
        {"switched off", file + "|0|100", 1000, false, false, false, QString()},
        {"never by probability", file + "|0|0", 1000, false, false, true, QString()},
        {"expired", file + "|0|100|0|1|45000.4", 1000, false, false, true, QString()},
        {"not yet expired", file + "|0|100|0|1|45000.6", 1000, false, false, true, file},
        {"a voice track plays", file + "|0|100", 1000, false, true, true, QString()},
        {"a simple stream while a voice track plays", file + "|0|100", 1000, true, true, true, file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPlaylistEntry t;
        t.VoiceIns = c.voiceIns;
        t.VoiceInsParams = c.params;
        VoiceInsertsEnabled = c.enabled;
        TVIParams p;
        EXPECT_EQ(ChooseVoiceInsert(t, c.simple, c.vtNow, now, p), c.expected);
    }
    VoiceInsertsEnabled = true;
}
