// The player moving from item to item, on offline renders and the simulated clock: segues at
// the mix point with preloaded engines, the throttle against runaway skipping, break and
// repeat, the choice of the next item (order, options, shuffle, queue) and the transport.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <functional>

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "fixtures.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"

namespace snd = platform::sound;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480;
// Frame n of a track sounds as 0.25 + n / 2^20: exact in float, loud from the first frame
// (no lead-in silence for the scanner to cut).
constexpr double kCodeBase = 0.25, kCodeScale = 1048576.0;
float codeOf(std::int64_t frame) { return float(kCodeBase + double(frame) / kCodeScale); }
// Frame number of a track sample, -1 for silence.
std::int64_t frameOf(float v) { return v == 0.0f ? -1 : std::llround((double(v) - kCodeBase) * kCodeScale); }

struct NextEventsTest : ::testing::Test {
    void SetUp() override {
        clock.install();
        playlist_services::ResetServices();
        com_settings::SetCurrentProfile(&profile);
        TPlFileType* general = profile.FileTypes()->GetItem(1);
        general->IsFadeIn = general->IsFadeOut = false;
        general->IsMix = true;
        general->Mix = 1.0f; // the next item starts 1 s before the end
        settings.PreloadTime = 1000;
        settings.SmoothSeek = false;
        CreateOfflinePlayer(mix, render, player, profile, &settings, nullptr, kRate, kBlock);
        player->OnReportEvent = [this](const QString& msg, qint32 type) {
            reports << QString("%1:%2").arg(type).arg(msg);
        };
        player->OnBeforePlay = [this](TPlayback*, bool) { tries.push_back(clock.monotonicMs()); };
        player->OnBeforeCreateStream = [this](TPlayback*) { ++created; };
        player->OnStop = [this](TPlayback*, bool brk) { stops << (brk ? "break" : "stop"); };
        player->OnPlayerCreated = [this](TPlayback*, TPlaybackEngine* e) {
            starts.push_back({QFileInfo(e->FN()).fileName(), render->renderedFrames()});
        };
        // Where the started item sounds: a next item started ahead of the mix point joins
        // the mixer there.
        player->OnAfterPlay = [this](TPlayback* p, bool) {
            const TPlaybackEngine* e = p->GetMainStream();
            const std::int64_t at = e ? snd::mixerSourceStart(e->GetStreamHandle()) : -1;
            heard.push_back(at >= 0 ? at / 8 : -1);
        };
        pl.SetPlayback(player.get());
    }
    void TearDown() override {
        FreeOfflinePlayer(mix, render, player);
        com_settings::SetCurrentProfile(nullptr);
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
    }
    // A track of `seconds` whose frames carry their own number on one channel (0 left, 1 right).
    QString track(const QString& name, double seconds, int channel) {
        return fx.wav(name, kRate, 2, std::llround(seconds * kRate), [channel](std::int64_t f, float* o) {
            o[0] = o[1] = 0.0f;
            o[channel] = codeOf(f);
        });
    }
    TPlaylistItem* add(const QString& fn) {
        TPlaylistItem* it = pl.AddTrack(fn, TPlaylistAddParams());
        it->InfoLoaded = true;
        return it;
    }
    void addTracks(int n, double seconds = 3.0) {
        for (int i = 0; i < n; ++i) add(track(QString("%1.wav").arg(QChar('a' + i)), seconds, i % 2));
    }
    void start(qint32 index = 0) {
        player->SetCurrentPlaylist(&pl);
        pl.SetCurrentTrack(pl.Items(index));
        player->Play(-1, false);
    }
    void seconds(double s) { render->render(std::llround(s * kRate)); }
    // The output sample at `frame` on `channel`.
    float out(std::int64_t frame, int channel) const { return render->output()[std::size_t(frame * 2 + channel)]; }
    // Frames [from, to) of one channel are silent.
    bool silent(std::int64_t from, std::int64_t to, int channel) const {
        for (std::int64_t f = from; f < to; ++f)
            if (out(f, channel) != 0.0f) return false;
        return true;
    }
    QStringList names() const {
        QStringList r;
        for (const auto& s : starts) r << s.first;
        return r;
    }
    // The next item once the evaluation timer ran.
    qint32 nextIndex() {
        clock.advance(150);
        return player->NextTrack() ? pl.IndexOf(player->NextTrack()) : -1;
    }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    TProfile profile;
    TPlayerSettings settings;
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    TPlaylist pl;
    QStringList reports, stops;
    std::vector<qint64> tries; // clock time of each start attempt
    int created = 0;           // engines opened at the start (not preloaded)
    std::vector<std::pair<QString, std::int64_t>> starts;
    std::vector<std::int64_t> heard; // the mixer frame where each started item sounds first
};

} // namespace

TEST_F(NextEventsTest, ThreeTracksSegueAtTheirMarksSampleBySample) {
    add(track("a.wav", 3.0, 0));
    add(track("b.wav", 3.0, 1));
    add(track("c.wav", 2.0, 0));
    start();
    seconds(7.5);
    ASSERT_EQ(names(), (QStringList{"a.wav", "b.wav", "c.wav"})) << "each item starts once";
    EXPECT_EQ(created, 1) << "b and c start from their preloaded engines";
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();

    ASSERT_EQ(heard.size(), 3u);
    const std::int64_t a = heard[0], b = heard[1], c = heard[2];
    EXPECT_EQ(a, 0);
    // The next item sounds from the mix point (1 s before the end) on, to the frame, while
    // its start (row, title, log line) comes with the mix event: once the block that plays
    // the point is mixed, never before.
    EXPECT_EQ(b, a + 2 * kRate);
    EXPECT_EQ(c, b + 2 * kRate);
    EXPECT_EQ(starts[1].second, (b / kBlock + 1) * kBlock);
    EXPECT_EQ(starts[2].second, (c / kBlock + 1) * kBlock);

    // Every frame of every track exactly once, in order, where the marks put it; the items
    // overlap at the segue, so there is never a gap.
    struct Span {
        std::int64_t start, len;
        int channel;
    };
    const Span spans[] = {{a, 3 * kRate, 0}, {b, 3 * kRate, 1}, {c, 2 * kRate, 0}};
    const std::int64_t end = c + 2 * kRate;
    ASSERT_GE(render->renderedFrames(), end + kRate);
    for (int ch = 0; ch < 2; ++ch) {
        for (std::int64_t f = 0; f < end + kRate; ++f) {
            std::int64_t want = -1;
            for (const Span& s : spans)
                if (s.channel == ch && f >= s.start && f < s.start + s.len) want = f - s.start;
            const std::int64_t got = frameOf(out(f, ch));
            ASSERT_EQ(got, want) << "channel " << ch << " frame " << f;
        }
    }
    for (std::int64_t f = 0; f < end; ++f)
        ASSERT_TRUE(out(f, 0) != 0.0f || out(f, 1) != 0.0f) << "gap at frame " << f;
}

// The gain of a full fade (up from 0 or down from 1) at x = 0..1 of its length, per curve.
double fullFade(TCrossfadeCurveShape curve, bool down, double x) {
    x = std::clamp(x, 0.0, 1.0);
    switch (curve) {
    case csParabolaDown: return down ? 1.0 - x * x : 1.0 - (1.0 - x) * (1.0 - x);
    case csParabolaUp: return down ? (1.0 - x) * (1.0 - x) : x * x;
    default: return down ? 1.0 - x : x;
    }
}

// The same three tracks with fades on every item: each fades in from its first sample over
// 0.5 s, mixes 1 s before its end and fades out over 0.6 s, from its mix point or over its
// last 0.6 s. The tracks' frame codes give each track's gain per sample (the fades step once
// per sample, both channels counted), which must follow the player's curve: the fade-in from
// the item's first sample, the fade-out from the block after the one that plays its fade-out
// point down to silence where a fade begun on that point ends.
TEST_F(NextEventsTest, ThreeTracksFadeOnTheCrossfadeCurveSampleBySample) {
    constexpr double kFadeIn = 0.5, kFadeOut = 0.6, kMix = 1.0;
    TPlFileType* general = profile.FileTypes()->GetItem(1);
    general->IsFadeIn = general->IsFadeOut = true;
    general->FadeIn = float(kFadeIn);
    general->FadeOut = float(kFadeOut);
    const QString files[] = {track("a.wav", 3.0, 0), track("b.wav", 3.0, 1), track("c.wav", 2.0, 0)};
    const std::int64_t lens[] = {3 * kRate, 3 * kRate, 2 * kRate};
    const std::int64_t fadeInSamples = std::llround(kFadeIn * kRate) * 2, fadeOutFrames = std::llround(kFadeOut * kRate);

    struct Case {
        TCrossfadeCurveShape curve;
        bool fadeAtMix; // the file type's fade-out starts at the mix point
    };
    for (const Case& k : {Case{csLine, false}, Case{csLine, true}, Case{csParabolaDown, false},
                          Case{csParabolaDown, true}, Case{csParabolaUp, false}, Case{csParabolaUp, true}}) {
        SCOPED_TRACE(testing::Message() << "curve " << int(k.curve) << (k.fadeAtMix ? " from the mix" : " at the end"));
        settings.CrossfadeCurve = k.curve;
        general->StartFadeoutOnMix = k.fadeAtMix;
        pl.ClearPlaylist(cfAll);
        starts.clear();
        heard.clear();
        for (const QString& f : files) add(f);
        const std::int64_t t0 = render->renderedFrames();
        start();
        seconds(7.5);
        ASSERT_EQ(names(), (QStringList{"a.wav", "b.wav", "c.wav"})) << "each item starts once";
        EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();

        // Where each track sounds and fades out. The next item sounds from the mix point on, to
        // the frame; the fade-out begins in the block after the one that plays its point.
        struct Span {
            std::int64_t start, len, fadeFrom, fadeTo;
            int channel;
        };
        std::vector<Span> spans;
        const auto blockAfter = [&](std::int64_t frame) { return t0 + ((frame - t0) / kBlock + 1) * kBlock; };
        for (int i = 0; i < 3; ++i) {
            const std::int64_t s = heard[std::size_t(i)], end = s + lens[i];
            const std::int64_t point = end - (k.fadeAtMix ? std::llround(kMix * kRate) : fadeOutFrames);
            spans.push_back({s, lens[i], blockAfter(point), point + fadeOutFrames, i % 2});
            if (i == 0) {
                EXPECT_EQ(s, t0);
            } else {
                const Span& prev = spans[std::size_t(i - 1)];
                EXPECT_EQ(s, prev.start + prev.len - std::llround(kMix * kRate)) << "track " << i << " starts at the mix point";
                EXPECT_EQ(starts[std::size_t(i)].second, blockAfter(s)) << "its start comes once the point is mixed";
            }
        }
        const std::int64_t end = spans[2].start + spans[2].len;
        ASSERT_GE(render->renderedFrames(), end + kRate / 2);

        for (int ch = 0; ch < 2; ++ch) {
            for (std::int64_t f = t0; f < end + kRate / 2; ++f) {
                const Span* sp = nullptr;
                for (const Span& s : spans)
                    if (s.channel == ch && f >= s.start && f < s.start + s.len) sp = &s;
                const float got = out(f, ch);
                if (!sp) {
                    ASSERT_EQ(got, 0.0f) << "channel " << ch << " frame " << f << ": nothing plays here";
                    continue;
                }
                // Sample numbers within the track's fades; the gain steps after each sample,
                // so the first two samples of a fade carry its start value.
                const std::int64_t in = 2 * (f - sp->start) + ch, outK = 2 * (f - sp->fadeFrom) + ch;
                const std::int64_t outLen = 2 * (sp->fadeTo - sp->fadeFrom);
                const float code = codeOf(f - sp->start);
                if (in > fadeInSamples + 2 && outK < 0) {
                    ASSERT_EQ(got, code) << "channel " << ch << " frame " << f << ": the track's own frame at full level";
                    continue;
                }
                double want = fullFade(k.curve, false, double(std::max<std::int64_t>(in - 1, 0)) / double(fadeInSamples));
                if (outK >= 0)
                    want *= fullFade(k.curve, true, double(std::max<std::int64_t>(outK - 1, 0)) / double(outLen));
                ASSERT_NEAR(double(got) / double(code), want, 1e-6) << "channel " << ch << " frame " << f;
            }
        }
        for (const Span& s : spans) {
            const std::int64_t last = std::min(s.fadeTo, s.start + s.len) - 1;
            EXPECT_LE(std::abs(out(last, s.channel) / codeOf(last - s.start)), 1e-3)
                << "the fade-out reaches silence where it should end: no click";
        }
        // From the first track's second frame to the end of the last one's fade-out.
        for (std::int64_t f = t0 + 1; f < std::min(end, spans[2].fadeTo) - 1; ++f)
            ASSERT_TRUE(out(f, 0) != 0.0f || out(f, 1) != 0.0f) << "gap at frame " << f;
        player->Stop(0);
        seconds(0.1);
    }
}

// Tracks shorter than the crossfade of the default profile (the general type mixes and
// fades out 2.5 s before the end, fading in over 2.5 s) play whole, at full level, and the
// next starts when they end; a longer track keeps its crossfade.
TEST_F(NextEventsTest, TracksShorterThanTheCrossfadePlayWhole) {
    const TProfile defaults;
    profile.FileTypes()->GetItem(1)->Assign(defaults.FileTypes()->GetItem(1));
    TPlayerSettings defaultSettings;
    player->PlayerSettings = &defaultSettings;
    struct Row {
        double seconds;
        double mix;  // where the next item starts, from the track's start
        bool whole;  // every frame at full level
    };
    const Row rows[] = {{0.8, 0.8, true}, {1.5, 1.5, true}, {2.5, 2.5, true}, {3.0, 0.5, false}, {1.0, 1.0, true}};
    constexpr int kRows = int(std::size(rows));
    QStringList want;
    for (int i = 0; i < kRows; ++i) {
        want << QString("%1.wav").arg(QChar('a' + i));
        add(track(want.back(), rows[i].seconds, i % 2));
    }
    QHash<QString, std::int64_t> ends;
    player->OnTrackEnd = [&](TPlaybackEngine* e) { ends.insert(QFileInfo(e->FN()).fileName(), render->renderedFrames()); };
    start();
    seconds(9.0);
    ASSERT_EQ(names(), want) << "each item starts once";
    ASSERT_EQ(ends.size(), kRows);
    ASSERT_EQ(heard.size(), std::size_t(kRows));
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();

    // The next item sounds from the mix point on, to the frame, or right after the track's last
    // frame when it mixes at its end (no gap); the end is acted on in the block after the one
    // that plays the last frame.
    const auto blockAfter = [](std::int64_t frame) { return (frame / kBlock + 1) * kBlock; };
    for (int i = 0; i < kRows; ++i) {
        SCOPED_TRACE(testing::Message() << rows[i].seconds << " s track");
        const int ch = i % 2;
        const std::int64_t s = heard[std::size_t(i)], len = std::llround(rows[i].seconds * kRate);
        if (i + 1 < kRows) {
            EXPECT_EQ(heard[std::size_t(i + 1)], std::min<std::int64_t>(s + std::llround(rows[i].mix * kRate), s + len))
                << "the next starts at the mix point";
        }
        EXPECT_EQ(ends.value(want[i]), blockAfter(s + len - 1)) << "the track ends with its last frame";
        EXPECT_EQ(out(s + len, ch), 0.0f);
        if (!rows[i].whole) {
            EXPECT_NE(out(s + len / 2, ch), 0.0f) << "it sounds";
            continue;
        }
        for (std::int64_t f = 0; f < len; ++f)
            ASSERT_EQ(out(s + f, ch), codeOf(f)) << "frame " << f << " at full level";
    }
}

// The next item is set up half a second ahead of the mix point to sound from its frame on.
// What happens in that half second wins over the set-up: nothing of the item is heard that
// the player would not have started, and a start of its own begins at once.
TEST_F(NextEventsTest, ANextItemSetUpAheadGivesWayToWhatHappensBeforeItsPoint) {
    const std::int64_t mixAt = 2 * kRate; // a's mix point: 1 s before its end
    struct Case {
        const char* what;
        std::function<void()> act; // done 200 ms before the mix point
        QStringList names;         // the items started, in order
        std::int64_t bFrom;        // where on the timeline b sounds first (-1: never)
    };
    const std::int64_t actAt = mixAt - kRate / 5;
    const Case cases[] = {
        {"break", [&] { player->Options()->SetBreak(true); }, {"a.wav"}, -1},
        {"stop", [&] { player->Stop(0); }, {"a.wav"}, -1},
        {"b deleted", [&] { pl.DelTrack(1); }, {"a.wav", "c.wav"}, -1},
        // A manual next starts b at once, from its first frame.
        {"next", [&] { player->Next(0); }, {"a.wav", "b.wav"}, actAt},
        // Seeking a back by a second moves its mix point a second on; b is opened afresh
        // there and starts in the block after the point is mixed.
        {"seek", [&] { player->SetPlaybackPos(qint32((actAt - kRate) * 1000 / kRate)); }, {"a.wav", "b.wav"},
         (mixAt + kRate) / kBlock * kBlock + kBlock},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->Stop(0);
        player->Stop(0);
        seconds(0.1);
        pl.ClearPlaylist(cfAll);
        starts.clear();
        addTracks(3, 3.0);
        const std::int64_t t0 = render->renderedFrames();
        start();
        seconds(double(actAt) / kRate);
        k.act();
        clock.advance(150); // the next item is evaluated again
        seconds(1.5);
        EXPECT_EQ(names(), k.names);
        std::int64_t b = -1;
        for (std::int64_t f = t0; f < render->renderedFrames() && b < 0; ++f)
            if (out(f, 1) != 0.0f) b = f - t0;
        EXPECT_EQ(b, k.bFrom) << "where b sounds first";
        if (b >= 0) EXPECT_EQ(frameOf(out(t0 + b, 1)), 0) << "from its first frame";
        player->Options()->SetBreak(false);
    }
}

// A change made in the last moments before the mix point, sooner than the next item is
// evaluated again, wins over the item set up to join there: not a frame of it is heard
// when the change turns the start elsewhere; a change that leaves it the next item keeps it.
TEST_F(NextEventsTest, AChangeJustBeforeTheMixPointWinsOverTheSetUpItem) {
    const std::int64_t mixAt = 2 * kRate; // a's mix point, on a block boundary
    struct Case {
        const char* what;
        std::int64_t before; // frames before the mix point the change is made
        std::function<void()> act;
        QStringList names;   // the items started, in order
        bool bJoins;         // b sounds from the mix point, from its first frame
    };
    const Case cases[] = {
        {"break, 50 ms before", kRate / 20, [&] { player->Options()->SetBreak(true); }, {"a.wav"}, false},
        {"break, with the point's block next", 0, [&] { player->Options()->SetBreak(true); }, {"a.wav"}, false},
        {"repeat", kRate / 50, [&] { player->Options()->SetRepeatTrack(true); }, {"a.wav", "a.wav"}, false},
        {"b deleted", kRate / 50, [&] { pl.DelTrack(1); }, {"a.wav", "c.wav"}, false},
        {"c moved before b", kRate / 50, [&] { pl.Move(2, 1); }, {"a.wav", "c.wav"}, false},
        {"a row added at the end", kRate / 50, [&] { add(track("d.wav", 1.0, 1)); }, {"a.wav", "b.wav"}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->Stop(0);
        seconds(0.1);
        pl.ClearPlaylist(cfAll);
        starts.clear();
        addTracks(3, 3.0);
        const std::int64_t t0 = render->renderedFrames();
        start();
        seconds(double(mixAt - k.before) / kRate);
        ASSERT_EQ(render->renderedFrames() - t0, mixAt - k.before);
        k.act(); // the next item is evaluated again 100 ms later, after the point
        seconds(0.5);
        EXPECT_EQ(names(), k.names);
        std::int64_t b = -1; // a and c play on the left, b alone on the right
        for (std::int64_t f = t0; f < render->renderedFrames() && b < 0; ++f)
            if (out(f, 1) != 0.0f) b = f - t0;
        EXPECT_EQ(b, k.bJoins ? mixAt : -1) << "where b sounds first";
        if (b >= 0) EXPECT_EQ(frameOf(out(t0 + b, 1)), 0) << "from its first frame";
        player->Options()->SetBreak(false);
        player->Options()->SetRepeatTrack(false);
    }
}

// The start of an item that sounded from its mix point is dated when it sounded, however late
// the player's thread gets to it.
TEST_F(NextEventsTest, AStartHandledLateIsDatedWhenItSounded) {
    addTracks(3, 3.0);
    const QDateTime begin = clock.localNow(); // when frame 0 is mixed
    ASSERT_EQ(render->renderedFrames(), 0);
    start();
    seconds(1.9);
    // Busy for 300 ms from here: the point (2 s in) is mixed, its event waits.
    render->holdMainThread(true);
    seconds(0.3);
    render->holdMainThread(false);
    ASSERT_EQ(names(), QStringList{"a.wav"});
    seconds(0.02);
    ASSERT_EQ(names(), (QStringList{"a.wav", "b.wav"}));
    EXPECT_EQ(heard[1], 2 * kRate) << "b sounded at the point";
    const TPlaylistItem* b = pl.Items(1);
    const double sounded = platform::toTDateTime(begin.addMSecs(2000));
    const double startMs = (b->StartTime - (sounded - std::floor(sounded))) * 86400000.0;
    EXPECT_NEAR(startMs, 0.0, 1.0) << "its start time";
    const double cMs = (pl.Items(2)->StartTime - b->StartTime) * 86400000.0;
    EXPECT_NEAR(cMs, 2000.0 + 20.0, 25.0) << "the row after it counts from there (1 s of overlap)";
}

// A voice insert of an item set up ahead of its start follows the rule its start applies: no
// insert while a voice track is playing next to it (the item before it), whatever played
// before that one.
TEST_F(NextEventsTest, AVoiceInsertOfASetUpItemSeesTheItemBeforeIt) {
    com_settings::CreateGlobalSettings();
    com_settings::PlayerIni()->VoiceTracksFolder = fx.dir() + "/vt";
    QDir().mkpath(fx.dir() + "/vt");
    const QString voice = fx.wav("voice.wav", kRate, 2, kRate, [](std::int64_t, float* o) { o[0] = o[1] = 0.125f; });
    struct Case {
        const char* what;
        QStringList rows; // the last one carries the voice insert
        bool inserted;
    };
    const Case cases[] = {
        {"a voice track two rows before", {"vt/z.wav", "a.wav", "b.wav"}, true},
        {"a voice track just before", {"vt/a.wav", "b.wav"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->Stop(0);
        seconds(0.1);
        pl.ClearPlaylist(cfAll);
        starts.clear();
        heard.clear();
        for (int i = 0; i < k.rows.size(); ++i) add(track(k.rows[i], i + 1 < k.rows.size() ? 2.0 : 3.0, 1 - (k.rows.size() - 1 - i) % 2));
        TPlaylistItem* last = pl.Items(pl.Count() - 1);
        last->T.VoiceIns = 1500; // after the item before it has ended
        last->T.VoiceInsParams = voice + "|0|100";
        const std::int64_t t0 = render->renderedFrames();
        start();
        seconds(2.0 * (k.rows.size() - 1) + 1.0);
        ASSERT_EQ(starts.size(), std::size_t(k.rows.size()));
        const std::int64_t b = heard.back() - t0; // where the last item sounds from
        // The item is on the right and the one before it has ended: the left is the insert's.
        EXPECT_EQ(!silent(t0 + b + kRate * 16 / 10, t0 + b + kRate * 17 / 10, 0), k.inserted) << "the voice insert";
    }
    com_settings::FreeGlobalSettings();
}

TEST_F(NextEventsTest, PreloadOfNetworkItemsOnlyOpensFilesAtTheirStart) {
    settings.PreloadNetworkOnly = true;
    addTracks(2, 2.0);
    start();
    seconds(1.5);
    EXPECT_EQ(names(), (QStringList{"a.wav", "b.wav"}));
    EXPECT_EQ(created, 2);
}

TEST_F(NextEventsTest, FourFailingItemsInARowThrottleTheFourthStart) {
    for (const char* n : {"m1.wav", "m2.wav", "m3.wav", "m4.wav"}) add(fx.dir() + "/" + n);
    add(track("e.wav", 1.0, 0));
    start();
    for (int i = 0; i < 300 && starts.empty(); ++i) clock.advance(10);
    ASSERT_EQ(tries.size(), 5u);
    EXPECT_EQ(reports.filter("0:Unable to play! Error code 2 (").size(), 4);
    EXPECT_LE(tries[3] - tries[0], 200) << "three skipped at once, 50 ms apart";
    EXPECT_GE(tries[4] - tries[3], 950) << "the fourth waits until a second has passed";
    EXPECT_LE(tries[4] - tries[3], 1100);
    EXPECT_EQ(names(), QStringList{"e.wav"});
}

TEST_F(NextEventsTest, EveryItemMissingReportsEachAndStops) {
    for (const char* n : {"m1.wav", "m2.wav", "m3.wav"}) add(fx.dir() + "/" + n);
    start();
    clock.advance(3000);
    EXPECT_EQ(reports.filter("0:Unable to play! Error code 2 (").size(), 3) << reports.join('|').toStdString();
    EXPECT_EQ(tries.size(), 3u);
    EXPECT_EQ(stops, QStringList{"stop"});
    const auto before = reports.size();
    clock.advance(5000);
    EXPECT_EQ(reports.size(), before) << "no spinning after the end of the list";
    EXPECT_EQ(tries.size(), 3u);
}

TEST_F(NextEventsTest, BreakStopsAfterTheItem) {
    struct Case {
        bool break1;
        bool breakAfter; // the option after the stop
    };
    for (const Case& k : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(k.break1 ? "Break1" : "break");
        profile.Break1 = k.break1;
        pl.ClearPlaylist(cfAll);
        starts.clear();
        heard.clear();
        stops.clear();
        addTracks(3, 2.0);
        start();
        seconds(0.5);
        player->Options()->SetBreak(true);
        seconds(2.0);
        EXPECT_EQ(names(), QStringList{"a.wav"}) << "nothing starts at the mix point";
        EXPECT_EQ(stops, QStringList{"break"});
        EXPECT_FALSE(player->ExpectedPlaying());
        EXPECT_EQ(player->Options()->Break(), k.breakAfter);
        EXPECT_EQ(nextIndex(), k.breakAfter ? -1 : 1) << "the item after the one that played in full";
        player->Next(0);
        EXPECT_EQ(names(), (QStringList{"a.wav", "b.wav"}));
        player->Stop(0);
        player->Options()->SetBreak(false);
    }
}

TEST_F(NextEventsTest, BreakSwitchedOffAfterTheMixPointStartsTheNextAtTheEnd) {
    addTracks(2, 2.0);
    start();
    player->Options()->SetBreak(true);
    seconds(1.5); // past the mix point
    EXPECT_EQ(names(), QStringList{"a.wav"});
    player->Options()->SetBreak(false);
    seconds(1.0);
    ASSERT_EQ(names(), (QStringList{"a.wav", "b.wav"}));
    EXPECT_GE(starts[1].second, 2 * kRate) << "when the item ended";
    EXPECT_LE(starts[1].second, 2 * kRate + kRate / 10);
    EXPECT_TRUE(stops.isEmpty());
}

TEST_F(NextEventsTest, DurationLimitSkipsTheRestOfTheEvent) {
    addTracks(4, 3.0);
    for (int i = 0; i < 3; ++i) {
        pl.Items(i)->EventId = 7;
        pl.Items(i)->DurationLimit = 1; // seconds for the whole event
    }
    int limits = 0;
    player->OnDurationLimit = [&](TPlayback*) { ++limits; };
    start();
    seconds(1.5);
    EXPECT_EQ(limits, 1);
    ASSERT_EQ(names(), (QStringList{"a.wav", "d.wav"}));
    EXPECT_GE(starts[1].second, kRate);
    EXPECT_LE(starts[1].second, kRate + 2 * kBlock);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(pl.Items(i)->Kind, ikSkipTrack);
        EXPECT_TRUE(pl.Items(i)->Played);
    }
    EXPECT_EQ(pl.Items(3)->Kind, ikTrack);
}

TEST_F(NextEventsTest, RepeatTrackWithAManualNext) {
    addTracks(3, 3.0);
    player->Options()->SetRepeatTrack(true);
    start();
    EXPECT_EQ(nextIndex(), 0);
    player->Next(0);
    EXPECT_EQ(names(), (QStringList{"a.wav", "b.wav"})) << "the following item, once";
    EXPECT_EQ(nextIndex(), 1) << "then repeat applies again";
    seconds(2.5);
    EXPECT_EQ(names(), (QStringList{"a.wav", "b.wav", "b.wav"}));
}

TEST_F(NextEventsTest, NextItemByOrderAndOptions) {
    // Rows: T = track, C = comment; S = scheduled.
    struct Case {
        const char* name;
        const char* kinds;
        const char* scheduled;
        bool shuffle, repeatList, repeatTrack;
        qint32 current, next;
    };
    const Case cases[] = {
        {"in order", "TTTTT", ".....", false, false, false, 0, 1},
        {"comment skipped", "TCTTT", ".....", false, false, false, 0, 2},
        {"end of the list", "TTTTT", ".....", false, false, false, 4, -1},
        {"repeat list wraps", "CTTTT", ".....", false, true, false, 4, 1},
        {"repeat track", "TTTTT", ".....", false, false, true, 2, 2},
        {"shuffle with repeat list plays in order", "TTTTT", ".....", true, true, false, 1, 2},
        {"shuffle in a scheduled block", "TTTTT", "SSS..", true, false, false, 0, 1},
        {"shuffle after a scheduled row", "TTTTT", "..S..", true, false, false, 2, 3},
        {"shuffle after a scheduled last row", "TTTTT", "....S", true, false, false, 4, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pl.ClearPlaylist(cfAll);
        for (int i = 0; i < 5; ++i) {
            TPlaylistItem* it = add(QString("/nowhere/%1.wav").arg(i));
            it->Kind = k.kinds[i] == 'C' ? ikComment : ikTrack;
            it->Scheduled = k.scheduled[i] == 'S';
        }
        player->SetCurrentPlaylist(&pl);
        pl.SetCurrentTrack(pl.Items(k.current));
        player->Options()->SetOptions(k.repeatTrack, k.shuffle, k.repeatList, false);
        EXPECT_EQ(nextIndex(), k.next);
    }
}

TEST_F(NextEventsTest, ShuffleKeepsItsChoiceAndTheQueueWins) {
    for (int i = 0; i < 8; ++i) add(QString("/nowhere/%1.wav").arg(i));
    player->SetCurrentPlaylist(&pl);
    pl.SetCurrentTrack(pl.Items(0));
    player->Options()->SetShuffle(true);
    const qint32 chosen = nextIndex();
    ASSERT_GE(chosen, 0);
    for (int i = 0; i < 5; ++i) {
        player->Options()->SetShuffle(true); // invalidates
        EXPECT_EQ(nextIndex(), chosen) << "repeated evaluations keep one choice";
    }
    EXPECT_EQ(player->GetNextTrack2(), nullptr) << "unknown in shuffle mode";

    player->PlaybackQueue()->Add(&pl, pl.Items(6));
    player->PlaybackQueue()->Add(&pl, pl.Items(3));
    EXPECT_EQ(nextIndex(), 6);
    EXPECT_EQ(player->GetNextTrack2(), pl.Items(3));

    player->PlaybackQueue()->Clear();
    player->Options()->SetShuffle(false);
    EXPECT_EQ(nextIndex(), 1);
    EXPECT_EQ(player->GetNextTrack2(), pl.Items(2));
}

TEST_F(NextEventsTest, DeletedPlayingRowContinuesWithTheRowAfterIt) {
    addTracks(3, 3.0);
    start(1);
    pl.DelTrack(1);
    EXPECT_EQ(nextIndex(), 1);
    EXPECT_EQ(pl.Items(1)->FN, fx.dir() + "/c.wav");
}

TEST_F(NextEventsTest, TransportActsWithinOneBlock) {
    addTracks(3, 3.0);
    start();
    seconds(0.5);

    // Next: b sounds from the next block on; a is gone one block later.
    const std::int64_t t1 = render->renderedFrames();
    player->Next(0);
    seconds(0.1);
    ASSERT_EQ(names(), (QStringList{"a.wav", "b.wav"}));
    EXPECT_EQ(starts[1].second, t1);
    EXPECT_EQ(frameOf(out(t1, 1)), 0);
    EXPECT_TRUE(silent(t1 + kBlock, t1 + 2 * kBlock, 0));

    // Pause and resume: silence from the next block, then b goes on where it stopped.
    const std::int64_t t2 = render->renderedFrames();
    const std::int64_t pausedAt = frameOf(out(t2 - 1, 1));
    player->Pause(0);
    seconds(0.1);
    EXPECT_TRUE(silent(t2, t2 + kRate / 10, 1));
    EXPECT_FALSE(player->ExpectedPlaying());
    const std::int64_t t3 = render->renderedFrames();
    player->Unpause(0);
    seconds(0.1);
    EXPECT_EQ(frameOf(out(t3, 1)), pausedAt + 1);
    EXPECT_TRUE(player->ExpectedPlaying());

    // Prev from b starts a again; Prev at the first item starts nothing.
    player->Prev(0);
    seconds(0.1);
    ASSERT_EQ(names(), (QStringList{"a.wav", "b.wav", "a.wav"}));
    player->Prev(0);
    seconds(0.1);
    EXPECT_EQ(starts.size(), 3u);
    const std::int64_t t4 = render->renderedFrames();
    seconds(0.1);
    EXPECT_TRUE(silent(t4, t4 + kRate / 10, 0)) << "what played faded out";

    // Stop with a fade, then a second stop: cut at once.
    start(1);
    seconds(0.2);
    player->Stop(3000);
    EXPECT_TRUE(player->StopFlag());
    EXPECT_EQ(stops, QStringList{"stop"});
    player->Stop(3000);
    const std::int64_t t5 = render->renderedFrames();
    seconds(0.1);
    EXPECT_TRUE(silent(t5, t5 + kRate / 10, 1));
    EXPECT_EQ(pl.CurrentTrack(), nullptr);
    clock.advance(5000);
    EXPECT_EQ(starts.size(), 4u) << "nothing starts after a stop";
}
