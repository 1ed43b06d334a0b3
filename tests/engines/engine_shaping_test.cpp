// An engine's fades, start delay, auto-intro, voice insert and bed, rendered offline through
// the player's mixer.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_playback.h"
#include "clock.h"
#include "cv_engines.h"
#include "engine_host.h"
#include "fixtures.h"
#include "offlinerenderer.h"

namespace snd = platform::sound;

namespace {

constexpr int kRate = 48000;

struct EngineShaping : ::testing::Test {
    void SetUp() override {
        clock.install();
        host.Settings.PreloadTime = 0;
        host.Settings.SmoothSeek = false;
        host.Settings.CrossfadeCurve = csLine;
        mix = snd::createMixer(kRate, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        render = std::make_unique<snd::OfflineRenderer>(mix, 240);
    }
    void TearDown() override {
        engine.reset();
        render.reset();
        snd::freeChannel(mix);
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }
    QString constant(const QString& name, double seconds, float left, float right) {
        return fx.wav(name, kRate, 2, std::llround(seconds * kRate), [=](std::int64_t, float* o) {
            o[0] = left;
            o[1] = right;
        });
    }
    TPlaybackEngineBass* make(const QString& fn) {
        engine = std::make_unique<TPlaybackEngineFile>(fn, mix);
        engine->SetPlayback(&host);
        engine->InitPlayback();
        engine->SetTimeMark(tmLen, engine->GetPlaybackLen());
        engine->SetTimeMark(tmCueOut, engine->GetPlaybackLen());
        engine->OnEndEvent = [this](TPlaybackEngine*) { endAt = render->renderedFrames(); };
        return engine.get();
    }
    static std::int64_t ms(double m) { return std::llround(m * kRate / 1000.0); }
    float left(std::int64_t f) const { return render->output()[std::size_t(f) * 2]; }
    float right(std::int64_t f) const { return render->output()[std::size_t(f) * 2 + 1]; }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    TestHost host;
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlaybackEngineBass> engine;
    std::int64_t endAt = -1;
};

} // namespace

TEST_F(EngineShaping, StartDelayThenTheCueInFrame) {
    TPlaybackEngineBass* e = make(fx.timecode("tc.wav", kRate * 4));
    e->SetTimeMark(tmCueIn, 100);
    e->SetStartDelay(1500);
    std::int64_t silenceEnd = -1;
    e->OnStartSilenceEnd = [&](TPlaybackEngine*) { silenceEnd = render->renderedFrames(); };
    e->Play();
    EXPECT_TRUE(e->SilenceNow());
    render->render(ms(2000));
    for (std::int64_t f = 0; f < ms(1500); ++f) ASSERT_EQ(left(f), 0.0f) << f;
    EXPECT_EQ(soundtest::timecodeOf(&render->output()[std::size_t(ms(1500)) * 2]), 4800);
    EXPECT_FALSE(e->SilenceNow());
    EXPECT_GE(silenceEnd, ms(1500));
    EXPECT_LE(silenceEnd, ms(1500) + 240);
}

TEST_F(EngineShaping, AutoIntroEndsAtItsPositionInTheTrack) {
    TPlaybackEngineBass* e = make(constant("track.wav", 10, 0.5f, 0.0f));
    TAJParams aj;
    aj.Enabled = true;
    aj.FN = constant("jingle.wav", 8, 0.0f, 0.5f);
    aj.Pos = 5000;
    e->SetAutoIntro(aj);
    e->Play();
    render->render(ms(1000));
    EXPECT_EQ(e->GetAJBeforeStart(), 0);
    EXPECT_NEAR(double(e->GetAJRemain()), 7000.0, 6.0);
    render->render(ms(8500));
    const float att = float(std::pow(10.0, -4.0 / 20.0));
    EXPECT_EQ(right(0), 0.0f);
    EXPECT_NEAR(right(ms(75)), 0.25f, 1e-4);   // half-way up the 150 ms fade-in
    EXPECT_NEAR(right(ms(4000)), 0.5f, 1e-6);
    EXPECT_NEAR(right(ms(7900)), 0.25f, 1e-4); // half-way down the 200 ms fade-out
    EXPECT_EQ(left(ms(3000) - 1), 0.0f);
    EXPECT_NEAR(left(ms(3000)), 0.5f * att, 1e-6);
    EXPECT_NEAR(left(ms(8000) + 240), 0.5f, 1e-6) << "back to full when the jingle has ended";
    EXPECT_EQ(e->GetAJRemain(), -1);
}

TEST_F(EngineShaping, VoiceInsertDucksTheMusicAndMissingFilesAreSkipped) {
    const QString voice = constant("voice.wav", 2, 0.0f, 0.5f);
    const QString music = constant("music.wav", 6, 0.5f, 0.0f);
    // With position 1 the insert ends at VoiceIns: 3000 - 2000 = 1000 ms.
    TPlaylistItem item;
    item.T.VoiceIns = 3000;
    item.T.VoiceInsParams = voice + "|1|100";
    TPlaybackEngineBass* e = make(music);
    e->AssignItemClone(&item);
    e->Play();
    EXPECT_EQ(e->VOPos(), 1000);
    EXPECT_EQ(e->VOLen(), 2000);
    render->render(ms(4000));
    std::int64_t s0 = 0;
    while (s0 < render->renderedFrames() && left(s0) == 0.5f) ++s0;
    EXPECT_GE(s0, ms(1000));
    EXPECT_LE(s0, ms(1000) + 240);
    const double att = std::pow(10.0, -4.0 / 20.0);
    EXPECT_NEAR(left(s0 + ms(300)), 0.5 * (1 + att) / 2, 1e-4);
    EXPECT_NEAR(left(s0 + ms(600)), 0.5 * att, 1e-6) << "-4 dB after 600 ms";
    EXPECT_NEAR(right(s0), 0.5f / 64, 1e-6) << "the voice joins with the mixer's ramp-in";
    EXPECT_EQ(right(s0 + 64), 0.5f);
    EXPECT_NEAR(left(s0 + ms(2000) + 240), 0.5, 1e-6);

    // Missing voice, jingle and bed files: the item plays as it is.
    item.T.VoiceInsParams = fx.dir() + "/missing.wav|0|100";
    item.T.VoiceIns = 0;
    render->clearOutput();
    e = make(music);
    e->AssignItemClone(&item);
    TAJParams aj;
    aj.Enabled = true;
    aj.FN = fx.dir() + "/missing-jingle.wav";
    e->SetAutoIntro(aj);
    e->Bed().Enabled = true;
    e->Bed().FN = fx.dir() + "/missing-bed.wav";
    e->Play();
    render->render(ms(1000));
    EXPECT_EQ(left(0), 0.5f);
    EXPECT_EQ(left(ms(999)), 0.5f);
    EXPECT_EQ(right(ms(500)), 0.0f);
    EXPECT_EQ(e->VOLen(), 0);
    EXPECT_EQ(e->GetAJBeforeStart(), -1);
}

TEST_F(EngineShaping, FadesPauseAndResume) {
    TPlaybackEngineBass* e = make(constant("music.wav", 10, 0.5f, 0.5f));
    e->SetTimeMark(tmFadeIn, 1000);
    e->SetTimeMark(tmFadeOutDuration, 500);
    e->Bed().Enabled = true;
    e->Bed().FN = constant("bed.wav", 0.5, 0.0f, 0.25f);
    e->Bed().Level = -6.0206; // x0.5
    e->Play();
    render->render(ms(500));
    EXPECT_NEAR(e->GetVolume(), 0.5, 0.01);
    EXPECT_NEAR(left(ms(250)), 0.5 * 0.25, 1e-3) << "line fade over 1 s";
    EXPECT_NEAR(right(ms(250)), (0.5 + 0.125) * 0.25, 1e-3) << "the bed under the item, inside the fade";
    render->render(ms(600));
    EXPECT_EQ(left(ms(1050)), 0.5f);
    EXPECT_EQ(e->GetVolume(), -1) << "the fade-in has completed";

    e->Pause(500);
    EXPECT_EQ(e->PlaybackState(), psPause);
    render->clearOutput();
    render->render(ms(700));
    EXPECT_EQ(snd::isActive(e->GetStream()), snd::ActiveState::Paused);
    EXPECT_EQ(left(ms(690)), 0.0f);
    e->Unpause(500);
    render->clearOutput();
    render->render(ms(600));
    EXPECT_NEAR(left(ms(250)), 0.25f, 2e-3);
    EXPECT_EQ(left(ms(550)), 0.5f);

    e->FadeOut();
    render->clearOutput();
    const std::int64_t start = render->renderedFrames();
    render->render(ms(700));
    EXPECT_NEAR(left(ms(250)), 0.25f, 2e-3);
    ASSERT_GE(endAt, start + ms(500));
    EXPECT_LE(endAt, start + ms(500) + 2 * 240);
    EXPECT_EQ(e->PlaybackState(), psEnd);
}

// Fades to the end of an item, and pauses around them: which samples are heard, on which
// curve, when the item ends and how many own fade-out events came. The file is a constant
// 0.5 on the left; the curve is the line; every time in ms from the start.
TEST_F(EngineShaping, FadesToTheEndTable) {
    enum Act { FadeOut, Pause0, Pause500, Unpause0, Unpause500 };
    struct Step {
        int at;
        Act act;
    };
    struct Point {
        int at;
        double gain; // of the 0.5 on the left
    };
    struct Row {
        const char* name;
        double seconds;
        int fadeIn, fadeOutMark, fadeOutLen;
        bool loop;
        std::vector<Step> steps;
        std::vector<Point> points;
        int endAt; // -1: still playing at the end of the render
        int fadeOutEvents;
        int renderTo;
    };
    const std::vector<Row> rows = {
        // Next in the last half second, the own fade (2 s .. 3 s) at 0.5: the new fade takes
        // over at 0.5 and reaches silence by the end of the file, where the item ends.
        {"fade begun in the item's last moments", 3, 0, 1000, 1000, false, {{2500, FadeOut}},
         {{2250, 0.75}, {2500, 0.5}, {2750, 0.25}, {2990, 0.01}}, 3000, 1, 4000},
        // Begun before the own fade-out point at 2 s: one fade, 1 s long, and no own fade.
        {"fade begun before the own fade-out point", 4, 0, 2000, 1000, false, {{1500, FadeOut}},
         {{1000, 1.0}, {2000, 0.5}, {2250, 0.25}}, 2500, 0, 3500},
        // Begun half-way up the fade-in: down from 0.5, with no step.
        {"fade-out during the fade-in", 4, 1000, 0, 1000, false, {{500, FadeOut}},
         {{250, 0.25}, {490, 0.49}, {510, 0.495}, {1000, 0.25}}, 1500, 0, 2500},
        // Paused half-way up the fade-in: down from 0.5, with no step; the resume from silence.
        {"pause during the fade-in", 4, 1000, 0, 1000, false, {{500, Pause500}, {1500, Unpause500}},
         {{490, 0.49}, {510, 0.49}, {750, 0.25}, {1200, 0.0}, {1750, 0.5}, {2100, 1.0}}, -1, 0, 2500},
        // Next while paused: the paused item ends and stays silent when the player resumes.
        {"fade-out of a paused item", 4, 0, 0, 1000, false, {{1000, Pause0}, {1200, FadeOut}, {1200, Unpause0}},
         {{990, 1.0}, {1100, 0.0}, {1500, 0.0}, {2500, 0.0}}, 1200, 0, 3000},
        // A looping item: its own fade-out (500 .. 750 ms) ends the pass, and it starts again
        // at full level (the fade began a block late and ends on time); a fade to the end
        // ends it like any other.
        {"looping item", 1, 0, 500, 250, true, {{2000, FadeOut}}, {{625, 0.51}, {1500, 1.0}, {2125, 0.5}}, 2250, 1,
         3000},
        // Pause pressed twice: the resume fades in from silence.
        {"pause pressed twice", 4, 0, 0, 1000, false, {{500, Pause500}, {1200, Pause500}, {1500, Unpause500}},
         {{750, 0.5}, {1400, 0.0}, {1500, 0.0}, {1750, 0.5}, {2100, 1.0}}, -1, 0, 2500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        render->clearOutput();
        endAt = -1;
        const std::int64_t t0 = render->renderedFrames();
        TPlaybackEngineBass* e = make(constant(QString("c%1.wav").arg(r.seconds), r.seconds, 0.5f, 0.0f));
        int fadeOutEvents = 0;
        e->OnFadeOutEvent = [&](TPlaybackEngine*) { ++fadeOutEvents; };
        e->SetTimeMark(tmFadeIn, r.fadeIn);
        e->SetTimeMark(tmFadeOut, r.fadeOutMark);
        e->SetTimeMark(tmFadeOutDuration, r.fadeOutLen);
        e->SetLoop(r.loop);
        e->Play();
        for (const Step& s : r.steps) {
            render->render(t0 + ms(s.at) - render->renderedFrames());
            switch (s.act) {
            case FadeOut: e->FadeOut(); break;
            case Pause0: e->Pause(0); break;
            case Pause500: e->Pause(500); break;
            case Unpause0: e->Unpause(0); break;
            case Unpause500: e->Unpause(500); break;
            }
        }
        render->render(t0 + ms(r.renderTo) - render->renderedFrames());
        for (float x : render->output()) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0f);
        for (const Point& p : r.points) EXPECT_NEAR(left(ms(p.at)), 0.5 * p.gain, 2e-3) << "at " << p.at << " ms";
        if (r.endAt < 0) {
            EXPECT_EQ(endAt, -1);
            EXPECT_NE(e->PlaybackState(), psEnd);
        } else {
            EXPECT_GE(endAt, t0 + ms(r.endAt));
            EXPECT_LE(endAt, t0 + ms(r.endAt) + 2 * 240);
            EXPECT_EQ(e->PlaybackState(), psEnd);
            for (std::int64_t f = endAt - t0; f < render->renderedFrames() - t0; ++f) ASSERT_EQ(left(f), 0.0f) << f;
        }
        EXPECT_EQ(fadeOutEvents, r.fadeOutEvents);
    }
}

// Beds and voice inserts laid over an item (music 0.5 on the left, the mixed-in channel 0.5
// on the right): their levels, how long the bed lasts, and the music's ducking under a short
// voice insert. Times in ms from the start.
TEST_F(EngineShaping, BedsAndOverlaysTable) {
    const double att = std::pow(10.0, -4.0 / 20.0); // MusicAttForVT, over MusicAttForVTFade 600 ms
    host.Settings.MusicAttForVT = -4;
    host.Settings.MusicAttForVTFade = 600;
    struct Point {
        int at;
        double left, right;
    };
    struct Row {
        const char* name;
        double bedLevel;   // NaN: no bed
        qint32 startDelay; // ms
        double voiceLen;   // s, 0: no voice insert (at 1000 ms)
        double voiceLevel;
        std::vector<Point> points;
    };
    const double none = std::nan("");
    const std::vector<Row> rows = {
        {"bed at -40 dB stays quiet", -40, 0, 0, 0, {{500, 0.5, 0.005}}},
        {"bed under an item with a start delay lasts to its cue-out", 0, 1000, 0, 0,
         {{500, 0.0, 0.5}, {1500, 0.5, 0.5}, {3900, 0.5, 0.5}}},
        {"voice insert at -36 dB stays quiet", none, 0, 1.0, -36, {{1500, none, 0.5 * std::pow(10.0, -1.8)}}},
        {"music stays down under a voice insert shorter than the slide", none, 0, 0.4, 0,
         {{1200, 0.5 * (1 + (att - 1) / 3), 0.5}, {2200, 0.5, 0.0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        render->clearOutput();
        TPlaybackEngineBass* e = make(constant("music3.wav", 3, 0.5f, 0.0f));
        TPlaylistItem item;
        if (r.voiceLen > 0) {
            item.T.VoiceIns = 1000;
            item.T.VoiceInsParams =
                constant(QString("voice%1.wav").arg(r.voiceLen), r.voiceLen, 0.0f, 0.5f) + "|0|100|" + QString::number(r.voiceLevel);
            e->AssignItemClone(&item);
        }
        if (!std::isnan(r.bedLevel)) {
            e->Bed().Enabled = true;
            e->Bed().FN = constant("bed1.wav", 1, 0.0f, 0.5f);
            e->Bed().Level = r.bedLevel;
        }
        e->SetStartDelay(r.startDelay);
        e->Play();
        render->render(ms(4200));
        for (float x : render->output()) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0f);
        for (const Point& p : r.points) {
            if (!std::isnan(p.left)) {
                EXPECT_NEAR(left(ms(p.at)), p.left, 2e-3) << "at " << p.at << " ms";
            }
            EXPECT_NEAR(right(ms(p.at)), p.right, 2e-4) << "at " << p.at << " ms";
        }
        EXPECT_EQ(e->PlaybackState(), psEnd);
    }
}

// An item cut by its cue-out without a fade: nothing after the cue-out's frame is heard,
// however long its end message takes.
TEST_F(EngineShaping, NothingAfterTheCueOutIsHeard) {
    // The cue-out falls inside a render block (blocks of 5 ms).
    TPlaybackEngineBass* e = make(constant("three.wav", 3, 0.5f, 0.0f));
    e->SetTimeMark(tmCueOut, 2003);
    e->Play();
    render->render(ms(2500));
    EXPECT_EQ(left(ms(2003) - 1), 0.5f);
    for (std::int64_t fr = ms(2003); fr < ms(2500); ++fr) ASSERT_EQ(left(fr), 0.0f) << fr;
    EXPECT_GE(endAt, ms(2003));
    EXPECT_EQ(e->PlaybackState(), psEnd);
}
