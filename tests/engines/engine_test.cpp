// The engine base and the file and pause engines, rendered offline: events at the frames of
// their marks, in order, on the main thread; cue-in seeks; levels; duration limits; loops.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_autoamp.h"
#include "audio_levels.h"
#include "clock.h"
#include "cv_engines.h"
#include "engine_host.h"
#include "fixtures.h"
#include "mainthread.h"
#include "offlinerenderer.h"

namespace snd = platform::sound;

namespace {

struct EngineTest : ::testing::Test {
    void SetUp() override {
        clock.install();
        host.Settings.PreloadTime = 0; // preload at the mix point
        host.Settings.SmoothSeek = false;
    }
    void TearDown() override {
        engines.clear();
        render.reset();
        if (mix) snd::freeChannel(mix);
        platform::SimulatedClock::deliverPosted();
        platform::Clock::setInstance(nullptr);
    }
    // A mixer at `rate` and a renderer of it in blocks of `block` frames.
    void mixer(int rate = 48000, int block = 480, int channels = 2) {
        mix = snd::createMixer(rate, channels, snd::FlagFloat | snd::FlagMixerNonStop);
        render = std::make_unique<snd::OfflineRenderer>(mix, block);
    }
    // An engine of class T for `fn`, opened, with every mark given (len, cue-out = len).
    template <class T = TPlaybackEngineFile>
    TPlaybackEngineBass* engine(const QString& fn, qint32 mixMark = 0) {
        engines.emplace_back(std::make_unique<T>(fn, mix));
        TPlaybackEngineBass* e = engines.back().get();
        e->SetPlayback(&host);
        e->InitPlayback();
        e->SetTimeMark(tmLen, e->GetPlaybackLen());
        e->SetTimeMark(tmCueOut, e->GetPlaybackLen());
        e->SetTimeMark(tmMix, mixMark);
        const QString tag = engines.size() == 1 ? QString() : QString::number(engines.size());
        auto note = [this, tag](const char* what) {
            return [this, tag, what](TPlaybackEngine*) {
                EXPECT_TRUE(platform::isMainThread());
                events.push_back({what + tag, render ? render->renderedFrames() : -1});
            };
        };
        e->OnMixEvent = note("mix");
        e->OnEndEvent = note("end");
        e->OnPreloadEvent = note("preload");
        e->OnFadeOutEvent = note("fadeout");
        e->OnOutroEvent = note("outro");
        e->OnDurationLimit = note("limit");
        return e;
    }
    QStringList names() const {
        QStringList r;
        for (const auto& ev : events) r << ev.first;
        return r;
    }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    TestHost host;
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::vector<std::unique_ptr<TPlaybackEngineBass>> engines;
    std::vector<std::pair<QString, std::int64_t>> events;
};

} // namespace

TEST_F(EngineTest, MixBeforeTheStartPostsMixAndPreloadAtOnce) {
    mixer();
    host.Settings.PreloadTime = 5000;
    const QString f = fx.timecode("a.wav", 48000);
    engine(f, 1500)->Play(); // mix point 1.5 s before the end of a 1 s file
    render->render(480);
    EXPECT_EQ(names(), (QStringList{"mix", "preload"}));
    render->render(48000);
    EXPECT_EQ(names(), (QStringList{"mix", "preload", "end"}));

    // Only the preload point lies before the start: preload at once, mix at 0.8 s.
    events.clear();
    engine(f, 200)->Play();
    const std::int64_t start = render->renderedFrames();
    render->render(48000);
    ASSERT_EQ(names(), (QStringList{"preload2", "mix2", "end2"}));
    EXPECT_EQ(events[0].second, start + 480);
    EXPECT_GT(events[1].second, start + 38400);
    EXPECT_LE(events[1].second, start + 38400 + 480);
}

TEST_F(EngineTest, EndBeforeTheMixPointFiresMixThenEndAndFreesTheChannel) {
    mixer();
    TPlaybackEngineBass* e = engine(fx.timecode("a.wav", 48000), 0);
    e->Play();
    EXPECT_EQ(e->PlaybackState(), psPlay);
    render->render(48000 + 960);
    ASSERT_EQ(names(), (QStringList{"mix", "end"}));
    EXPECT_EQ(events[0].second, events[1].second); // delivered together, mix first
    EXPECT_GE(events[1].second, 48000);
    EXPECT_LE(events[1].second, 48000 + 480);
    EXPECT_EQ(e->PlaybackState(), psEnd);
    EXPECT_EQ(e->GetStream(), 0u);
    EXPECT_EQ(snd::mixerSourceCount(mix), 0);
    // The file played sample-exact from its first frame.
    for (std::int64_t f : {0, 1, 24000, 47999}) EXPECT_EQ(soundtest::timecodeOf(&render->output()[f * 2]), f);
}

TEST_F(EngineTest, LoopingItemRearmsOnlyItsEndSync) {
    mixer();
    TPlaybackEngineBass* e = engine(fx.timecode("a.wav", 24000), 0);
    e->SetLoop(true);
    e->Play();
    render->render(60000);
    EXPECT_EQ(names(), (QStringList{})); // neither end nor mix
    EXPECT_EQ(host.Log.filter("ProcessEndSync").size(), 2); // both wraps reached the engine
    EXPECT_EQ(host.Log.filter("ProcessEndSync - call").size(), 0);
    for (std::int64_t f = 0; f < 60000; ++f)
        ASSERT_EQ(soundtest::timecodeOf(&render->output()[f * 2]), f % 24000) << f;
    e->SetLoop(false); // the next end ends the item
    render->render(24000);
    EXPECT_EQ(names(), (QStringList{"mix", "end"}));
}

TEST_F(EngineTest, CueInSeekLandsOnTheExactFrame) {
    const QString tc = fx.timecode("tc.wav", 48000 * 5);
    const QString chirpWav = fx.wav("chirp.wav", 48000, 2, 48000 * 5, [](std::int64_t f, float* o) {
        const double t = double(f) / 48000;
        o[0] = float(0.4 * std::sin(2 * M_PI * (200 + 300 * t) * t));
        o[1] = float(0.3 * std::sin(2 * M_PI * (500 + 100 * t) * t));
    });
    const QString flac = fx.encode(tc, "flac"), mp3 = fx.encode(chirpWav, "mp3");
    ASSERT_FALSE(flac.isEmpty() || mp3.isEmpty());
    const std::vector<float> mp3Ref = soundtest::Fixtures::ffmpegDecode(mp3);
    mixer();
    for (const QString& file : {tc, flac, mp3}) {
        SCOPED_TRACE(file.toStdString());
        render->clearOutput();
        TPlaybackEngineBass* e = engine(file);
        const qint32 cueIn = 3500; // MP3: from 0.5 s, 3 s decoded and dropped
        e->SetTimeMark(tmCueIn, cueIn);
        e->Play();
        EXPECT_EQ(e->GetPlaybackPos(), cueIn);
        render->render(4800);
        const std::vector<float>& out = render->output();
        const std::int64_t cueFrame = 48000 * cueIn / 1000;
        if (file == mp3) {
            float d = 0;
            for (std::size_t i = 0; i < 4800 * 2; ++i) d = std::max(d, std::fabs(out[i] - mp3Ref[cueFrame * 2 + i]));
            EXPECT_LT(d, 1e-4f);
        } else {
            for (std::int64_t f : {0, 1, 4799}) EXPECT_EQ(soundtest::timecodeOf(&out[f * 2]), cueFrame + f);
        }
        e->Stop();
    }
}

TEST_F(EngineTest, LevelTermsScaleTheSamples) {
    mixer();
    TPlaybackEngineBass* e = engine(fx.carrier("c.wav", true, 1.0)); // left 0.5
    e->Preamp()->SetGain(-6);
    e->Play();
    render->render(4800);
    const float expected = 0.5f * float(std::pow(10.0, -6.0 / 20));
    EXPECT_NEAR(expected / 0.5f, 0.501187f, 1e-6f);
    for (std::size_t f = 0; f < 4800; f += 479) EXPECT_EQ(render->output()[f * 2], expected) << f;
    e->Preamp()->SetVolume(50); // from the next block on
    render->clearOutput();
    render->render(480);
    EXPECT_FLOAT_EQ(render->output()[0], 0.5f * float(std::pow(10.0, -6.0 / 20) * 0.5));
}

TEST_F(EngineTest, DurationLimitIsSharedByTheItemsOfOneEvent) {
    mixer(8000, 80); // 10 ms blocks
    const QString a = fx.silence("a.wav", 45.0, 8000), b = fx.silence("b.wav", 30.0, 8000);
    TPlaybackEngineBass* first = engine(a);
    TPlaybackEngineBass* second = engine(b);
    static qint32 eventId = 4711; // totals stay for the whole run: a fresh event per run
    const qint32 id = ++eventId;
    first->SetDurationLimit(id, 60);
    second->SetDurationLimit(id, 60);
    EXPECT_EQ(second->DurationLimitEventId(), id);
    qint32 secondPosAtLimit = -1;
    first->OnEndEvent = [&](TPlaybackEngine*) { second->Play(); };
    second->OnDurationLimit = [&](TPlaybackEngine*) { secondPosAtLimit = second->GetPlaybackPos(); };
    first->Play();
    render->renderUntil([&] { return secondPosAtLimit >= 0; }, 8000 * 70);
    EXPECT_EQ(names(), (QStringList{"mix"})); // the first item's end, started the second
    EXPECT_GE(secondPosAtLimit, 15000);
    EXPECT_LE(secondPosAtLimit, 15000 + 10);
    EXPECT_NEAR(cv_engines::DurationLimitTotal(id), 60.0, 0.011);
}

TEST_F(EngineTest, PauseItemSeeksByShiftingItsClock) {
    mixer(44100, 882);
    TPlaybackEngineBass* e = engine<TPlaybackEnginePause>("pause #30", 5000); // mix at 25 s of the item
    EXPECT_EQ(e->GetPlaybackLen(), 30000);
    e->Play();
    render->render(44100 * 3);
    EXPECT_EQ(e->GetPlaybackPos(), 3000);
    e->SetPlaybackPos(10000);
    EXPECT_EQ(e->GetPlaybackPos(), 10000);
    const std::int64_t seekFrames = render->renderedFrames();
    render->renderUntil([&] { return !events.empty(); }, 44100 * 30);
    ASSERT_EQ(names(), (QStringList{"mix", "preload"}));
    // 15 s after the seek, not 22 s.
    EXPECT_GT(events[0].second - seekFrames, 44100 * 15);
    EXPECT_LE(events[0].second - seekFrames, 44100 * 15 + 882);
    TPlaybackEnginePause two("pause 2", mix);
    two.InitPlayback();
    EXPECT_EQ(two.GetPlaybackLen(), 120000);
}

TEST_F(EngineTest, BadSourcesAndMixers) {
    mixer();
    TPlaybackEngineBass* missing = engine(fx.dir() + "/nothere.wav");
    EXPECT_EQ(missing->ErrorCode(), 2u);
    EXPECT_EQ(missing->PlaybackState(), psEnd);
    EXPECT_THROW(missing->Play(), EAudioException);

    // A mixer that is gone: Play raises with the sound layer's code and the engine ends.
    const QString f = fx.carrier("c.wav", true, 0.5);
    snd::Handle gone = snd::createMixer(48000, 2, snd::FlagFloat);
    snd::freeChannel(gone);
    TPlaybackEngineFile e(f, gone);
    e.InitPlayback();
    ASSERT_EQ(e.ErrorCode(), 0u);
    try {
        e.Play();
        FAIL();
    } catch (const EAudioException& ex) {
        EXPECT_EQ(ex.ErrCode(), snd::ErrHandle);
    }
    EXPECT_EQ(e.PlaybackState(), psEnd);
    EXPECT_EQ(e.ErrorCode(), quint32(snd::ErrHandle));
}

TEST_F(EngineTest, EventsOfAFreedEngineAreDropped) {
    mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
    TPlaybackEngineBass* e = engine(fx.timecode("a.wav", 4800), 0);
    e->Play();
    std::vector<float> buf(9600 * 2);
    snd::getData(mix, buf.data(), std::uint32_t(buf.size() * sizeof(float))); // syncs fire here
    EXPECT_TRUE(TPlaybackEngineBass::CheckQueuedEvents());
    engines.clear(); // freed before its end event was delivered
    platform::SimulatedClock::deliverPosted();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(TPlaybackEngineBass::CheckQueuedEvents());
}

TEST_F(EngineTest, StopInsideItsOwnEventFreesItInTheDeferredCleanup) {
    mixer();
    TStreamManager m(mix, 0, &host);
    TPlaybackEngine* e = m.NewStream(fx.timecode("a.wav", 4800), false);
    ASSERT_NE(dynamic_cast<TPlaybackEngineFile*>(e), nullptr);
    e->SetTimeMark(tmLen, e->GetPlaybackLen());
    e->SetTimeMark(tmCueOut, e->GetPlaybackLen());
    e->SetTimeMark(tmMix, 50); // at 50 ms of 100
    int countInEvent = -1;
    e->OnMixEvent = [&](TPlaybackEngine* s) {
        s->Stop();
        m.CleanupStreams();
        countInEvent = m.Count();
        EXPECT_EQ(s->PlaybackState(), psEnd); // still alive here
    };
    e->Play();
    render->render(4800);
    EXPECT_EQ(countInEvent, 1);
    EXPECT_EQ(m.Count(), 0);
}

TEST_F(EngineTest, ScanTrackSetsCueMarksFromTheSilentEnds) {
    mixer();
    const QString f = fx.wav("quiet_ends.wav", 48000, 2, 48000 * 4, [](std::int64_t fr, float* o) {
        const bool loud = fr >= 48000 && fr < 48000 * 3;
        o[0] = o[1] = loud ? float(0.5 * std::sin(2 * M_PI * 440 * double(fr) / 48000)) : 0.0f;
    });
    TPlaylistEntry t;
    t.Filename = f;
    TPlaybackEngineBass* e = engine(f);
    e->SetTimeMark(tmCueIn, 0);
    e->ScanTrack(t, false); // bounds unset but no cut asked: the marks stay
    EXPECT_EQ(e->GetTimeMark(tmCueIn), 0);
    EXPECT_EQ(e->GetTimeMark(tmCueOut), 4000);
    e->ScanTrack(t, true);
    const TTrackScanData& d = e->ScanData();
    EXPECT_EQ(e->GetTimeMark(tmCueIn), qint32(std::trunc(d.start_sec * 1000)));
    EXPECT_EQ(e->GetTimeMark(tmCueOut), 4000 - qint32(std::trunc(d.end_sec * 1000)));
    EXPECT_NEAR(e->GetTimeMark(tmCueIn), 1000, 50); // the scanner's own margins
    EXPECT_NEAR(e->GetTimeMark(tmCueOut), 3000, 50);
    // The engine's automatic gain works on its stream.
    ASSERT_NE(e->AutoAmp(), nullptr);
    e->AutoAmp()->Add();
    EXPECT_TRUE(e->AutoAmp()->IsAutoAmp());
}

TEST_F(EngineTest, FadeOutBeforeTheMixPointEndsWithoutAMixEvent) {
    mixer();
    TPlaybackEngineBass* e = engine(fx.timecode("a.wav", 48000), 200);
    e->Play();
    render->render(4800);
    e->FadeOut();
    render->render(4800);
    EXPECT_EQ(names(), (QStringList{"end"}));
    EXPECT_EQ(e->PlaybackState(), psEnd);
}

TEST_F(EngineTest, SmoothSeekCrossfadesOldAndNewPosition) {
    host.Settings.SmoothSeek = true;
    mixer();
    // Left carries the first two seconds, right the last two.
    const QString f = fx.wav("halves.wav", 48000, 2, 48000 * 4, [](std::int64_t fr, float* o) {
        o[0] = fr < 96000 ? 0.5f : 0.0f;
        o[1] = fr < 96000 ? 0.0f : 0.5f;
    });
    TPlaybackEngineBass* e = engine(f);
    e->Play();
    render->render(48000);
    render->clearOutput();
    e->SetPlaybackPos(3000);
    EXPECT_EQ(e->GetPlaybackPos(), 3000);
    render->render(36000);
    const std::vector<float>& out = render->output();
    EXPECT_NEAR(out[0], 0.5f, 0.01f); // the old position, fading out over 500 ms
    EXPECT_NEAR(out[1], 0.0f, 0.01f); // the new one, fading in
    EXPECT_NEAR(out[12000 * 2], 0.25f, 0.01f);
    EXPECT_NEAR(out[12000 * 2 + 1], 0.25f, 0.01f);
    EXPECT_NEAR(out[30000 * 2], 0.0f, 1e-6f);
    EXPECT_NEAR(out[30000 * 2 + 1], 0.5f, 1e-6f);
    EXPECT_EQ(snd::mixerSourceCount(mix), 1); // the faded copy freed itself
}

namespace {
// A file engine whose syncs can be lost, as if the sound layer had dropped them.
class LosingEngine : public TPlaybackEngineFile {
public:
    using TPlaybackEngineFile::TPlaybackEngineFile;
    void LoseSyncs() { RemoveSyncs(); }
};
} // namespace

TEST_F(EngineTest, WatchdogEndsAnItemWhoseEndSyncWasLost) {
    mixer();
    cv_engines::EngineWatchdogEnabled = true;
    int stopped = 0;
    cv_engines::OnEngineStopped = [&] { ++stopped; };
    TPlaybackEngineBass* e = engine<LosingEngine>(fx.timecode("a.wav", 4800));
    cv_engines::EngineWatchdogEnabled = false;
    e->Play();
    static_cast<LosingEngine*>(e)->LoseSyncs();
    render->render(7200); // the stream ends at 100 ms; nothing reports it
    EXPECT_EQ(names(), (QStringList{}));
    render->render(4800); // the check at 200 ms finds it stopped
    EXPECT_EQ(names(), (QStringList{"end"}));
    EXPECT_EQ(host.Log.filter("WatchdogTimer - stream end detected. A = 0").size(), 1);
    EXPECT_EQ(stopped, 1);
    cv_engines::OnEngineStopped = nullptr;
}

// A smooth seek's half-second copy of the old position: float whatever the stream's own
// format (the DTMF engine is 16-bit), and at the item's level when the level terms sit on
// the engine's own mixer (an item with a bed). Every sample finite and within +-1.
TEST_F(EngineTest, SmoothSeekCopyIsTheHeardAudio) {
    host.Settings.SmoothSeek = true;
    struct Row {
        const char* name;
        bool dtmf;
        double gainDb; // the player's gain term
    };
    for (const Row& r : {Row{"DTMF item", true, 0}, Row{"item with a bed, -12 dB", false, -12.0412}}) {
        SCOPED_TRACE(r.name);
        engines.clear();
        render.reset();
        if (mix) snd::freeChannel(mix);
        mixer(r.dtmf ? 44100 : 48000, 441);
        TPlaybackEngineBass* e = nullptr;
        if (r.dtmf) {
            e = engine<TPlaybackEngineDTMF>("dtmf=123456789");
        } else {
            e = engine(fx.wav("dc.wav", 48000, 2, 48000 * 4, [](std::int64_t, float* o) { o[0] = o[1] = 0.5f; }));
            e->Bed().Enabled = true;
            e->Bed().FN = fx.silence("bed.wav", 1.0);
            e->Preamp()->SetGain(r.gainDb);
        }
        e->Play();
        render->render(r.dtmf ? 4410 : 48000);
        render->clearOutput();
        e->SetPlaybackPos(r.dtmf ? 200 : 2000);
        render->render(r.dtmf ? 26460 : 28800);
        float peak = 0;
        for (float x : render->output()) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_LE(peak, 1.0f);
        if (r.dtmf) {
            EXPECT_GT(peak, 0.05f) << "the tones are heard";
        } else {
            // Old copy fading out plus new position fading in: the level of the item throughout.
            for (std::size_t f = 0; f < 24000; f += 480) EXPECT_NEAR(render->output()[f * 2], 0.125f, 1e-3) << f;
        }
    }
}

// Points that the item never passes by decoding fire at once: the preload point before the
// cue-in at the start, and the marks a pause item's seek jumped over.
TEST_F(EngineTest, MarksBeforeTheStartOrJumpedOverFireAtOnce) {
    struct Row {
        const char* name;
        bool pause;
        qint32 cueIn, outro, seekTo;
        QStringList events;
        bool ended;
    };
    const std::vector<Row> rows = {
        {"preload and outro before the cue-in", false, 1500, 5000, -1, {"preload", "outro"}, false},
        {"pause item sought past its end", true, 0, 0, 40000, {"preload", "mix", "fadeout", "end"}, true},
        {"pause item sought past its mix point", true, 0, 0, 26000, {"preload", "mix"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engines.clear();
        events.clear();
        render.reset();
        if (mix) snd::freeChannel(mix);
        mixer(44100, 441);
        host.Settings.PreloadTime = r.pause ? 0 : 5000;
        TPlaybackEngineBass* e = r.pause ? engine<TPlaybackEnginePause>("pause #30", 5000)
                                         : engine(fx.silence("six.wav", 6.0, 44100));
        e->SetTimeMark(tmFadeOut, r.pause ? 1000 : 0);
        e->SetTimeMark(tmCueIn, r.cueIn);
        e->SetTimeMark(tmOutro, r.outro);
        e->Play();
        render->render(4410);
        if (r.seekTo >= 0) e->SetPlaybackPos(r.seekTo);
        render->render(4410);
        EXPECT_EQ(names(), r.events);
        EXPECT_EQ(e->PlaybackState() == psEnd, r.ended);
    }
}

// A cue-in that lies after the end of the file (a record of a longer version): the item
// plays from its start and ends; the MPEG pre-roll before a cue-in is not counted against a
// duration limit.
TEST_F(EngineTest, CueInPastTheEndAndThePreRoll) {
    mixer(48000, 480);
    const QString mp3 = fx.encode(fx.timecode("tc.wav", 48000 * 15), "mp3");
    ASSERT_FALSE(mp3.isEmpty());
    TPlaybackEngineBass* e = engine(mp3);
    static qint32 eventId = 9100;
    const qint32 id = ++eventId;
    e->SetDurationLimit(id, 60);
    e->SetTimeMark(tmCueIn, 12500);
    e->Play();
    EXPECT_NEAR(cv_engines::DurationLimitTotal(id), 0.0, 0.011) << "the pre-roll is not heard";
    render->render(4800);
    EXPECT_NEAR(cv_engines::DurationLimitTotal(id), 0.1, 0.011);
    e->Stop();

    const QString shortMp3 = fx.encode(fx.timecode("short.wav", 48000), "mp3");
    TPlaybackEngineBass* past = engine(shortMp3);
    past->SetTimeMark(tmCueIn, past->GetPlaybackLen() + 1000);
    render->clearOutput();
    past->Play();
    render->render(48000 + 9600);
    EXPECT_NEAR(render->output()[9600 * 2], 9600.0 / 32768, 0.02) << "played from its start";
    EXPECT_EQ(past->PlaybackState(), psEnd);
    EXPECT_TRUE(names().contains("end2")) << names().join(",").toStdString();
}
