// The abstract engine's own behaviour and the stream manager's list, levels and deferred
// clean-up, with an engine class that only records its state.
#include <gtest/gtest.h>

#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "clock.h"
#include "engine_host.h"
#include "mainthread.h"

namespace {

// Plays no audio: the calls just set the playback state, so a test can put a stream into playing
// or ended at will, with no wait and no file behind the name.
class StateEngine : public TPlaybackEngine {
public:
    using TPlaybackEngine::TPlaybackEngine;
    qint64 GetAJBeforeStart() override { return -1; }
    qint64 GetAJRemain() override { return -1; }
    // Counted so that a test can see that NewStream initialises the engine exactly once.
    void InitPlayback() override { ++Inits; }
    void Play() override { FPlaybackState = psPlay; }
    void Stop() override { FPlaybackState = psEnd; }
    void FadeIn() override {}
    void FadeOut() override {}
    void Pause(qint32) override { FPlaybackState = psPause; }
    void Unpause(qint32) override { FPlaybackState = psPlay; }
    qint32 GetPlaybackPos() override { return 0; }
    void SetPlaybackPos(qint32) override {}
    // A fixed length in milliseconds, which turns up again as the cue-out mark of a simple stream.
    qint32 GetPlaybackLen() override { return 200000; }
    double GetVolume() override { return -1; }
    void ProcessTimeMarks() override {}
    void SetDurationLimit(qint32, qint32) override {}
    void SetState(TPlaybackState s) { FPlaybackState = s; }
    // Supplies the bed levels whose mute flag UpdateVTLevels is expected to set.
    void GiveBed() { FBedPreamp = std::make_shared<TPreampValues>(); }
    int Inits = 0;
};

// Behaves like StateEngine and differs in type alone, which is enough for EngineClassOf to yield
// another class.
class OtherEngine : public StateEngine {
public:
    using StateEngine::StateEngine;
};

} // namespace

// Covers the marks that are derived from others, the one mark that can't be assigned, and who owns
// the item in each of the ways an engine can get one.
TEST(PlaybackEngine, MarksItemAndReadOnlyMark) {
    StateEngine e("/m/a.flac", 7);
    EXPECT_EQ(e.PlaybackState(), psNone);
    EXPECT_EQ(e.PlaybackMixer(), 7u);
    e.SetTimeMark(tmLen, 200000);
    e.SetTimeMark(tmCueOut, 195000);
    e.SetTimeMark(tmMix, 3000);
    // The end silence is worked out as length minus cue-out, 200000 - 195000 = 5000. The mix
    // position counts back from the length too, 200000 - 3000 = 197000, and not from the cue-out.
    EXPECT_EQ(e.GetTimeMark(tmEndSilence), 5000);
    EXPECT_EQ(e.GetPlaybackEndPos(), 195000);
    EXPECT_EQ(e.GetPlaybackMixPos(), 197000);
    try {
        e.SetTimeMark(tmEndSilence, 1);
        // Reached only if the assignment did not throw; the test then fails here instead of
        // passing silently.
        FAIL();
    } catch (const EPlaybackEngineError& ex) {
        EXPECT_STREQ(ex.what(), "Assign to a read only property (tmEndSilence)");
    }
    TPlaylistItem item;
    try {
        e.SetItem(&item);
        FAIL();
    } catch (const EPlaybackEngineError& ex) {
        EXPECT_STREQ(ex.what(), "Attempt to change item for regular engine.");
    }
    // The flag lifts the refusal just seen: a simple stream may have its item set from outside.
    e.SetIsSimpleStream(true);
    e.SetItem(&item); // not owned: the engine must not free it
    EXPECT_EQ(e.ItemId(), item.ItemId);
    e.AssignItemClone(&item); // owned clone
    // The engine now holds a separate object with the same file name, so freeing it leaves the
    // item on the stack untouched.
    EXPECT_NE(e.Item(), &item);
    EXPECT_EQ(e.Item()->FN, item.FN);
}

// A new stream takes its starting levels from the host and its item id from the host's current
// playlist, so all of these have to be in place before NewStream is called.
TEST(StreamManager, ClassByItemStringLevelsAndMixer) {
    platform::SimulatedClock clock;
    clock.install();
    TestHost host;
    host.StreamGain = -3;
    host.StreamVolume = 80;
    host.StreamMicAtt = -10;
    host.StreamGainVT = -4;
    host.StreamMute = true;
    TPlaylist pl;
    auto* cur = new TPlaylistItem;
    pl.AddItem(cur);
    pl.SetCurrentTrack(cur);
    host.Current = &pl;

    TStreamManager m(11, 0, &host);
    // A manager without streams answers with null and "no music" instead of failing.
    EXPECT_EQ(m.GetMainStream(), nullptr);
    EXPECT_FALSE(m.IsMusic());
    // A hook that sets another class wins.
    m.OnGetStreamType = [](const QString& fn, TPlaybackEngineClass& cls) {
        cls = fn.endsWith(".other") ? EngineClassOf<OtherEngine>() : EngineClassOf<StateEngine>();
    };
    EXPECT_EQ(m.GetEngineClass("x.other"), EngineClassOf<OtherEngine>());
    TPlaybackEngine* e = m.NewStream("/m/a.mp3", true); // no no-DSP mixer: the music mixer
    EXPECT_EQ(m.GetMainStream(), e);
    EXPECT_EQ(e->PlaybackMixer(), 11u);
    EXPECT_EQ(static_cast<StateEngine*>(e)->Inits, 1);
    EXPECT_EQ(e->ItemId(), cur->ItemId);
    EXPECT_EQ(e->Playback(), &host);
    // The host's values land in separate terms of the preamp; the voice-track gain becomes the
    // second gain, so ducking can move without touching the stream's own gain.
    EXPECT_EQ(e->Preamp()->Gain(), -3);
    EXPECT_EQ(e->Preamp()->Volume(), 80);
    EXPECT_EQ(e->Preamp()->Mic(), -10);
    EXPECT_EQ(e->Preamp()->Gain2(), -4);
    EXPECT_TRUE(e->Preamp()->GetMute());

    // This manager has a second mixer, and the same `true` argument now selects it: 12 instead of
    // 11.
    TStreamManager m2(11, 12, &host);
    m2.OnGetStreamType = m.OnGetStreamType;
    EXPECT_EQ(m2.NewStream("/m/b.mp3", true)->PlaybackMixer(), 12u);
    // A simple stream belongs to the caller and not to the manager's list, hence the unique_ptr
    // here and the count of 1 below. It goes to the first mixer even though a second one exists.
    std::unique_ptr<TPlaybackEngine> simple(m2.NewSimpleStream("/m/c.mp3", 0, {}));
    EXPECT_TRUE(simple->IsSimpleStream());
    EXPECT_EQ(simple->PlaybackMixer(), 11u);
    EXPECT_EQ(simple->GetTimeMark(tmCueOut), 200000);
    EXPECT_EQ(m2.Count(), 1);
    platform::Clock::setInstance(nullptr);
}

// A clean-up drops the ended streams first of all, whatever their number, and then the oldest ones
// beyond ten even if they still play. It runs when the posted messages are delivered, never inside
// the call that asks for it.
TEST(StreamManager, CleanupIsDeferredAndKeepsTheNewestTen) {
    platform::SimulatedClock clock;
    clock.install();
    TStreamManager m(1, 0);
    m.OnGetStreamType = [](const QString&, TPlaybackEngineClass& cls) { cls = EngineClassOf<StateEngine>(); };
    // One playing engine (the oldest) and twelve ended ones.
    auto* playing = static_cast<StateEngine*>(m.NewStream("p", false));
    playing->Play();
    for (int i = 0; i < 12; ++i) static_cast<StateEngine*>(m.NewStream(QString::number(i), false))->Stop();
    EXPECT_TRUE(m.IsMusic());
    m.CleanupStreams();
    EXPECT_EQ(m.Count(), 13); // not at once
    platform::SimulatedClock::deliverPosted();
    // All twelve ended streams are gone although ten would fit the limit, and the older playing
    // one has become the main stream.
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.GetMainStream(), playing);

    // Thirteen playing engines: the three oldest go.
    for (int i = 0; i < 12; ++i) static_cast<StateEngine*>(m.NewStream(QString::number(i), false))->Play();
    platform::SimulatedClock::deliverPosted(); // the clean-up each NewStream queued
    // 1 + 12 playing engines make 13; the first one, "0" and "1" go, and the newest, "11", is the
    // main stream.
    ASSERT_EQ(m.Count(), 10);
    EXPECT_FALSE(m.List().contains(playing));
    EXPECT_EQ(m.GetMainStream()->FN(), "11");

    // A clean-up still queued when its manager goes does nothing.
    auto* gone = new TStreamManager(1, 0);
    gone->CleanupStreams();
    delete gone;
    // The message is delivered after its manager was freed; getting past this line without
    // touching freed memory is the whole check.
    platform::SimulatedClock::deliverPosted();
    platform::Clock::setInstance(nullptr);
}

// Follows the ducking from UpdateVTLevels through the host's slider to the update callback, once
// downwards and once back. The manager picks the direction by whether a voice track is playing at
// the time of the call.
TEST(StreamManager, VoiceTrackDucksTheMusicAndItEndsTheDucking) {
    platform::SimulatedClock clock;
    clock.install();
    TestHost host;
    host.Settings.MusicAttForVT = -6;
    host.Settings.MusicAttForVTFade = 100;
    TVolumeSlider slider;
    std::vector<double> positions;
    slider.OnSliderUpdate = [&](TVolumeSlider* s) { positions.push_back(s->GetPosition()); };
    TSliderUpdateThread thread({&slider});
    thread.Start();
    // The manager finds the slider through the host, so it is set before the first level update.
    host.VolSliderVT = &slider;
    TStreamManager m(1, 0, &host);
    m.OnGetStreamType = [](const QString&, TPlaybackEngineClass& cls) { cls = EngineClassOf<StateEngine>(); };
    m.NewStream("music", false)->Play();
    auto* vt = static_cast<StateEngine*>(m.NewStream("vt", false));
    // The engine is made like any other stream; this flag is what sets it apart from the music.
    vt->SetIsVoicetrack(true);
    vt->Play();
    m.UpdateVTLevels(); // the voice track plays: slide to -6 dB over 100 ms (two steps)
    ASSERT_TRUE(platform::waitServingMainThread([&] { return positions.size() == 1; }, 20000));
    clock.advance(50);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return positions.size() == 2; }, 20000));
    EXPECT_EQ(positions, (std::vector<double>{-3, -6}));
    // The way back starts from this stored value: from -6 to 0 in two steps gives -3 and 0.
    host.StreamGainVT = -6; // what the player stored from the updates
    vt->Stop();
    m.UpdateVTLevels(); // no voice track: back to 0 dB from there
    ASSERT_TRUE(platform::waitServingMainThread([&] { return positions.size() == 3; }, 20000));
    clock.advance(50);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return positions.size() == 4; }, 20000));
    EXPECT_EQ(positions, (std::vector<double>{-3, -6, -3, 0}));
    thread.Stop();
    thread.WaitFor();
    platform::Clock::setInstance(nullptr);
}

// Voice tracks made while another voice track ducks the music: each plays at its own level
// (second gain 0 dB, where the music keeps the ducked value), and every voice track's bed is
// muted while music plays, however many voice tracks overlap.
TEST(StreamManager, VoiceTracksKeepTheirLevelAndEveryBedIsMutedUnderMusic) {
    platform::SimulatedClock clock;
    clock.install();
    struct Row {
        const char* name;
        bool music;
        int voiceTracks;
    };
    for (const Row& r : {Row{"two voice tracks over music", true, 2}, Row{"two voice tracks alone", false, 2},
                         Row{"one voice track over music", true, 1}}) {
        SCOPED_TRACE(r.name);
        TestHost host;
        // Both kinds of stream pick this value up when they are made; the level update then has to
        // lift it from the voice tracks alone.
        host.StreamGainVT = -4; // ducked: a voice track is playing
        TStreamManager m(1, 0, &host);
        m.OnGetStreamType = [](const QString&, TPlaybackEngineClass& cls) { cls = EngineClassOf<StateEngine>(); };
        TPlaybackEngine* music = nullptr;
        if (r.music) {
            music = m.NewStream("music", false);
            music->Play();
        }
        std::vector<StateEngine*> vts;
        // From the second pass on, a voice track is already playing when the new one is made,
        // which is the overlap under test.
        for (int i = 0; i < r.voiceTracks; ++i) {
            auto* vt = static_cast<StateEngine*>(m.NewStream(QString("vt%1").arg(i), false));
            EXPECT_EQ(vt->Preamp()->Gain2(), -4); // born with the player's current value
            vt->SetIsVoicetrack(true);
            vt->GiveBed();
            vt->Play();
            vts.push_back(vt);
        }
        m.UpdateVTLevels();
        for (StateEngine* vt : vts) {
            EXPECT_EQ(vt->Preamp()->Gain2(), 0);
            // The beds are muted exactly in the rows with music; two voice tracks on their own
            // leave each other's beds audible.
            EXPECT_EQ(vt->BedPreamp()->GetMute(), r.music);
        }
        if (music) {
            EXPECT_EQ(music->Preamp()->Gain2(), -4);
        }
    }
    // The managers are already gone, so the clean-ups that NewStream queued are delivered here
    // without effect and don't leak into a later test.
    platform::SimulatedClock::deliverPosted();
    platform::Clock::setInstance(nullptr);
}
