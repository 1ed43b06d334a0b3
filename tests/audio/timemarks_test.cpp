// Time marks of a starting item, the voice-track segues and the start-time overlap.
#include <gtest/gtest.h>

#include <functional>

#include "audio_playback.h"
#include "audio_playback_timemarks.h"
#include "audio_trackscan.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"

using namespace audio_playback;

namespace {

// A 200 s track: scanned length 200 s, nothing cut, general type mix 3 s / fade-out 2 s.
struct MarkCase {
    // Goes into SCOPED_TRACE, so a failing row names itself.
    const char* name;
    // Edits the defaults built in PrecedenceTable, so a row states just what differs from them.
    // The next item is passed here even when withNext keeps it out of the computation.
    std::function<void(TPlaylistItem&, TPlaylistItem& next, TPlFileType&, TTrackScanData&, TPlayerSettings&,
                       TProfileSettings&)>
        setup;
    bool withNext;
    // Expected marks in milliseconds. Mix and fadeOut are distances back from the end of the
    // track, so a larger value means an earlier moment. CueIn and cueOut are positions from its
    // start, while fadeOutDuration and fadeIn are lengths.
    qint32 mix, fadeOut, fadeOutDuration, fadeIn, cueIn, cueOut;
};

// Several rows turn on the tail, the stretch between the cue-out and the end of the track. The
// file type's mix and fade-out are counted from the cue-out, so the tail is added to both: a
// cue-out at 198000 of 200000 leaves 2000, giving mix 3000 + 2000 = 5000 and fade-out 2000 + 2000
// = 4000.
const MarkCase kMarkCases[] = {
    {"type mix plus tail", [](auto& it, auto&, auto&, auto&, auto&, auto&) { it.T.CueOut = 198000; }, false,
     5000, 4000, 2000, 0, 0, 198000},
    {"detected mix point wins when earlier",
     [](auto& it, auto&, auto&, auto& sc, auto&, auto&) {
         it.T.CueOut = 198000;
         // 8000 before the end is earlier than the type's 3000 plus the 2000 tail, so it replaces
         // the mix. The fade-out still comes from the type, 2000 + 2000.
         sc.DetectedMixPoint = 8000;
     },
     false, 8000, 4000, 2000, 0, 0, 198000},
    {"detected mix point later than the type's is ignored",
     [](auto&, auto&, auto&, auto& sc, auto&, auto&) { sc.DetectedMixPoint = 1000; }, false, 3000, 2000, 2000, 0,
     0, 200000},
    {"scanned silence moves cue-in and cue-out",
     [](auto&, auto&, auto&, auto& sc, auto&, auto&) {
         sc.start_sec = 0.5;
         // The scanned end is a distance from the end of the file: 1 s puts the cue-out at 199000
         // and adds a 1000 tail to the type's mix and fade-out.
         sc.SetEndSec(1.0);
     },
     false, 4000, 3000, 2000, 0, 500, 199000},
    {"record mix point with fade-out on mix",
     [](auto& it, auto&, auto& ft, auto&, auto&, auto&) {
         it.T.MixPoint = 4000;
         ft.StartFadeoutOnMix = true;
         // The type asks for a 6 s fade, but one that starts at the mix point has 4000 left before
         // the cue-out, so its duration is cut to 4000.
         ft.FadeOut = 6;
     },
     false, 4000, 4000, 4000, 0, 0, 200000},
    {"fade-out on mix with a tail",
     [](auto& it, auto&, auto& ft, auto&, auto&, auto&) {
         it.T.MixPoint = 4000;
         // A record mix point is already a distance from the end of the track, so the tail is not
         // added and the mix stays 4000. The fade must finish at the cue-out, which leaves 4000 -
         // 1000 = 3000.
         it.T.CueOut = 199000;
         ft.StartFadeoutOnMix = true;
         ft.FadeOut = 6;
     },
     false, 4000, 4000, 3000, 0, 0, 199000},
    {"short track is not crossfaded",
     [](auto& it, auto&, auto& ft, auto& sc, auto&, auto& prof) {
         prof.DoNotCrossfadeShortTracks = true;
         it.T.Duration = 20000;
         sc.length_sec = 20;
         // The fade-in is switched on to show that a short track loses it along with the mix and
         // the fade-out.
         ft.IsFadeIn = true;
         ft.FadeIn = 1;
     },
     false, 0, 0, 0, 0, 0, 20000},
    {"track not longer than its type's fade-out is not crossfaded",
     [](auto&, auto&, auto& ft, auto& sc, auto&, auto&) {
         // The record still says 200000, so the expected cue-out of 2000 shows that the scanned
         // length decides. At 2 s the track equals its type's fade-out, which is enough to drop
         // the crossfade even though the mix is just 1 s.
         sc.length_sec = 2;
         ft.Mix = 1;
         ft.IsFadeIn = true;
         ft.FadeIn = 1;
     },
     false, 0, 0, 0, 0, 0, 2000},
    {"track a little longer than its type's mix keeps its crossfade",
     [](auto&, auto&, auto&, auto& sc, auto&, auto&) { sc.length_sec = 3.5; }, false, 3000, 2000, 2000, 0, 0, 3500},
    {"cue-in leaving less than the type's mix: no crossfade, the record's mix point still applies",
     [](auto& it, auto&, auto&, auto&, auto&, auto&) {
         // 2000 remain after this cue-in, less than the type's 3000, so the type's mix and
         // fade-out are dropped. The explicit mix point of 1000 is kept.
         it.T.CueIn = 198000;
         it.T.MixPoint = 1000;
     },
     false, 1000, 0, 0, 0, 198000, 200000},
    {"short teaser keeps its marks",
     [](auto& it, auto&, auto&, auto& sc, auto&, auto& prof) {
         prof.DoNotCrossfadeShortTracks = true;
         // Same length and profile setting as the short track that lost its crossfade; the teaser
         // form of the name is what exempts it.
         it.FN = "teaser=/m/a.mp3|1|2|3|4|5|6|7|8";
         it.T.Duration = 20000;
         sc.length_sec = 20;
     },
     false, 3000, 2000, 2000, 0, 0, 20000},
    {"row overrides beat the record, fixed fades beat both",
     [](auto& it, auto&, auto&, auto&, auto&, auto&) {
         it.T.MixPoint = 4000;
         it.T.FadeIn = 3000;
         it.T.CueIn = 1000;
         // A row mix is a distance from the end, like the record's, so it stands at 7000 without
         // the tail being added.
         it.Mix = 7000;
         // Counted from the start of the track, so the record's cue-in at 1000 leaves a fade-in of
         // 2500 - 1000 = 1500.
         it.FadeIn = 2500;
         it.FadeOut = 9000;
         it.CueOut = 195000;
         // Replaces the row's 9000 as a duration that ends at the cue-out: the 5000 tail plus 1500
         // starts the fade 6500 before the end.
         it.FadeOutFixed = 1500;
     },
     false, 7000, 6500, 1500, 1500, 1000, 195000},
    {"fade-in of the record counted from the cue-in",
     [](auto& it, auto&, auto&, auto&, auto&, auto&) {
         it.T.FadeIn = 3000;
         it.T.CueIn = 1000;
         it.FadeInFixed = -1;
     },
     false, 3000, 2000, 2000, 2000, 1000, 200000},
    {"next item's mix start moves the mix earlier",
     [](auto&, auto& nx, auto&, auto&, auto&, auto&) {
         nx.T.MixStart = 3000;
         // The next item begins at its cue-in and reaches its mix start 2000 later, so it has to
         // start that much sooner: 3000 + 2000 = 5000. The fade-out does not move with it.
         nx.T.CueIn = 1000;
     },
     true, 5000, 2000, 2000, 0, 0, 200000},
    {"mix start ignored when only the row sets a cue-in",
     [](auto&, auto& nx, auto&, auto&, auto&, auto&) {
         nx.T.MixStart = 3000;
         // Differs from the row before in where the cue-in is set: on the playlist row, not in the
         // record. The mix then stays at the type's 3000.
         nx.CueIn = 1000;
     },
     true, 3000, 2000, 2000, 0, 0, 200000},
    {"mix limited to the next intro",
     [](auto& it, auto& nx, auto&, auto&, auto& pl, auto&) {
         pl.LimitMixToNextTrackIntro = true;
         it.T.MixPoint = 9000;
         // The shorter of the two wins, so the mix point of 9000 is cut to the intro's 4000.
         nx.T.Intro = 4000;
     },
     true, 4000, 2000, 2000, 0, 0, 200000},
    {"pause entry neither mixes nor fades",
     [](auto& it, auto&, auto&, auto&, auto&, auto&) { it.FN = "pause #30"; }, false, 0, 0, 2000, 0, 0, 200000},
};

} // namespace

// Builds fresh objects for each row so that no setup leaks into the next one, then compares all
// six marks.
TEST(TimeMarks, PrecedenceTable) {
    for (const MarkCase& c : kMarkCases) {
        SCOPED_TRACE(c.name);
        TPlaylistItem item, next;
        item.FN = "/m/song.mp3";
        item.T.Duration = 200000;
        next.FN = "/m/next.mp3";
        TPlFileType ft;
        ft.IsMix = ft.IsFadeOut = true;
        ft.Mix = 3;
        ft.FadeOut = 2;
        TTrackScanData scan;
        scan.length_sec = 200;
        // Minus one stands for nothing found, so by default the scan moves neither cue and offers
        // no mix point.
        scan.start_sec = -1;
        scan.end_sec = -1;
        scan.DetectedMixPoint = -1;
        TPlayerSettings player;
        TProfileSettings profile;
        // Has to follow the defaults, which would otherwise overwrite the row's changes, and
        // precede ComputeTimeMarks.
        c.setup(item, next, ft, scan, player, profile);

        TTimeMarkSources src;
        src.FileType = &ft;
        src.Scan = &scan;
        src.Scanned = true;
        src.Next = c.withNext ? &next : nullptr;
        src.Player = &player;
        src.Profile = &profile;
        TTimeMarkValues m;
        ComputeTimeMarks(item, src, m);
        EXPECT_EQ(m.Mix, c.mix);
        EXPECT_EQ(m.FadeOut, c.fadeOut);
        EXPECT_EQ(m.FadeOutDuration, c.fadeOutDuration);
        EXPECT_EQ(m.FadeIn, c.fadeIn);
        EXPECT_EQ(m.CueIn, c.cueIn);
        EXPECT_EQ(m.CueOut, c.cueOut);
    }
}

TEST(TimeMarks, NoTrackDataAndNonFileItems) {
    TPlaylistItem item;
    item.FN = "/m/song.mp3";
    item.Mix = 5000;
    TTimeMarkValues m;
    // A leftover value, to prove that the marks are cleared even when there is nothing to compute
    // from. The row's own mix of 5000 is not applied either.
    m.Mix = 77;
    ComputeTimeMarks(item, TTimeMarkSources(), m);
    EXPECT_EQ(m.Mix, 0) << "no track data: marks stay zero";
    EXPECT_EQ(m.Len, 0);

    // A stream takes its engine's length; a container has no mix or length of its own.
    TTrackScanData scan;
    TTimeMarkSources src;
    src.Scan = &scan;
    src.EngineLen = 60000;
    item.FN = "http://radio.example/live";
    // Removes the row's mix from the first part, which could otherwise show up in the container's
    // result.
    item.Mix = -1;
    ComputeTimeMarks(item, src, m);
    EXPECT_EQ(m.Len, 60000);
    EXPECT_EQ(m.CueOut, 60000);
    // The engine length is still 60000 and m still holds the stream's marks, so the zeros show
    // that a container ignores the one and overwrites the other.
    item.FN = "container=a.mp3|b.mp3";
    ComputeTimeMarks(item, src, m);
    EXPECT_EQ(m.Len, 0);
    EXPECT_EQ(m.CueOut, 0);
    EXPECT_EQ(m.Mix, 0);
}

TEST(TimeMarks, NextItemRules) {
    TTimeMarkValues m;
    m.Mix = 3000;
    m.FadeOut = 3000;
    m.FadeOutAtMix = true;
    TPlFileType noMix;
    noMix.DoNotMix = true;
    // The override is in seconds and counted from the cue-out: 500 plus the 1000 tail gives a mix
    // of 1500. Because FadeOutAtMix is set, the fade-out moves there too and keeps the 500 left
    // before the cue-out.
    noMix.OverrideMix = 0.5f;
    // Engine length 200 s, cue-out 1 s before the end.
    ApplyNextItemRules(m, "/m/jingle.mp3", 2, &noMix, 200000, 199000);
    EXPECT_EQ(m.Mix, 1500);
    EXPECT_EQ(m.FadeOut, 1500);
    EXPECT_EQ(m.FadeOutDuration, 500);

    m.Mix = 3000;
    // Type number 1 is the general type; the same noMix settings that shortened the mix under
    // number 2 have no effect here.
    ApplyNextItemRules(m, "/m/jingle.mp3", 1, &noMix, 200000, 199000);
    EXPECT_EQ(m.Mix, 3000) << "the general type never forbids mixing";
    m.MixByVoiceTrack = true;
    ApplyNextItemRules(m, "/m/jingle.mp3", 2, &noMix, 200000, 199000);
    EXPECT_EQ(m.Mix, 3000) << "a voice-track segue stands";
    // MixByVoiceTrack is still set from the step before, yet a stop command brings the mix to
    // zero.
    ApplyNextItemRules(m, "/c/stop.command", 1, nullptr, 200000, 199000);
    EXPECT_EQ(m.Mix, 0);
}

namespace {

struct VTCase {
    const char* name;
    bool playingIsVT;
    // The talk-over is voiceLen - afterIntro + margin, so that the voice ends as the following
    // song's intro does: 8000 - 5000 + 1000 = 4000. An outro of -1 means the playing song has
    // none, and the song's own mix is used unless ignoreOutro is set.
    qint32 voiceLen, afterIntro, outro, margin;
    bool ignoreOutro;
    // Mix is compared when a song is playing; a playing voice track is checked against the next
    // intro less the margin. Delay is how long the song after waits when the voice is shorter than
    // its intro: 5000 - 3000 = 2000.
    qint32 mix, delay;
};

// Playing song: 200 s, cue-out at the end, own mix 2500 ms.
const VTCase kVTCases[] = {
    {"voice track talks over the end, inside the outro", false, 8000, 5000, 10000, 0, false, 3000, 0},
    {"margin lengthens the talk-over", false, 8000, 5000, 10000, 1000, false, 4000, 0},
    {"limited by the outro", false, 8000, 5000, 2000, 0, false, 2000, 0},
    {"no outro: the song's own mix", false, 8000, 5000, -1, 0, false, 2500, 0},
    {"no outro, outro ignored", false, 8000, 5000, -1, 0, true, 3000, 0},
    {"talk-over shorter than own mix, own mix inside the outro", false, 6000, 5000, 10000, 0, false, 2500, 0},
    {"voice track shorter than the following intro", false, 3000, 5000, 10000, 0, false, 2500, 2000},
    {"playing voice track ends over the next intro", true, 0, 0, -1, 500, false, 0, 0},
};

} // namespace

TEST(TimeMarks, VoiceTrackSegues) {
    for (const VTCase& c : kVTCases) {
        SCOPED_TRACE(c.name);
        TPlaylistItem cur, next, after;
        cur.T.Outro = c.outro;
        next.T.Intro = 6000; // used when the voice track plays
        after.T.Intro = c.afterIntro;
        TPlayerSettings player;
        player.VTMargin = c.margin;
        player.VTIgnoreOutro = c.ignoreOutro;
        TTimeMarkValues m;
        // With the cue-out at the very end there is no tail, so the expected mixes are plain
        // talk-over lengths.
        m.Len = m.CueOut = 200000;
        m.Mix = 2500;
        TVoiceTrackMixSources src;
        src.Current = &cur;
        src.ItemIsVoiceTrack = c.playingIsVT;
        src.Next = &next;
        src.NextIsVoiceTrack = !c.playingIsVT;
        src.After = &after;
        src.VoiceLen = c.voiceLen;
        src.Player = &player;
        // Not a value any row expects, so a delay that was left unwritten would fail the
        // comparison.
        qint32 delay = 99;
        ApplyVoiceTrackMix(m, cur, src, delay);
        EXPECT_TRUE(m.MixByVoiceTrack);
        if (c.playingIsVT) {
            // The voice track ends as the next intro does, less the margin: 6000 - 500 = 5500.
            EXPECT_EQ(m.Mix, 6000 - c.margin);
            EXPECT_EQ(m.FadeOut, 150);
            EXPECT_EQ(m.FadeOutDuration, 150);
        } else {
            EXPECT_EQ(m.Mix, c.mix);
        }
        EXPECT_EQ(delay, c.delay);
    }
}

TEST(TimeMarks, VoiceTrackRulesStandAside) {
    TPlaylistItem cur, next, after;
    TVoiceTrackMixSources src;
    src.Current = &cur;
    src.Next = &next;
    src.NextIsVoiceTrack = true;
    src.After = &after;
    // Shorter than the 5000 intro, so if the rules did run they would set a delay of 2000 and flag
    // the mix. That makes the unchanged values below meaningful.
    src.VoiceLen = 3000;
    after.T.Intro = 5000;
    TTimeMarkValues m;
    m.Mix = 2500;
    qint32 delay = 0;
    src.Blocked = true; // shuffle, repeat-track or an active queue
    ApplyVoiceTrackMix(m, cur, src, delay);
    src.Blocked = false;
    // Blocked is cleared first, so this second call is held back by the row's mix alone.
    cur.Mix = 1000; // the row's own mix
    ApplyVoiceTrackMix(m, cur, src, delay);
    EXPECT_EQ(m.Mix, 2500);
    EXPECT_FALSE(m.MixByVoiceTrack);
    EXPECT_EQ(delay, 0);

    // Start rule of the voice track itself: with a pending delay the next item starts along.
    TPlaylistItem vt;
    // Starts from clean marks, since the function is now given those of the voice track and no
    // longer those of the song before it.
    m = TTimeMarkValues();
    m.Len = 3000;
    m.Mix = 500;
    m.FadeOut = 500;
    EXPECT_TRUE(PrepareVoiceTrackMarks(m, vt, false, 2000));
    EXPECT_EQ(m.FadeIn, 150);
    EXPECT_EQ(m.FadeOut, 0);
    // A mix equal to the whole length of 3000 lets the next item start together with the voice.
    // Without a pending delay the mix becomes 0 and the next item waits for the end.
    EXPECT_EQ(m.Mix, 3000);
    EXPECT_TRUE(PrepareVoiceTrackMarks(m, vt, false, 0));
    EXPECT_EQ(m.Mix, 0);
    // A fade-out set on the row itself makes the function return false.
    vt.FadeOut = 100;
    EXPECT_FALSE(PrepareVoiceTrackMarks(m, vt, false, 0));
}

TEST(TimeMarks, MixDetectThreshold) {
    TProfile profile;
    TFileTypesArray* types = profile.FileTypes();
    TPlFileType* general = types->GetItem(1);
    TPlFileType* commercial = types->GetItem(2);
    TPlaylistItem it;
    general->MixPointDetect = true;
    general->MixPointThreshold = 0.25;
    // A type that does not mix hands the decision to the general type; once it mixes, its own
    // detection setting counts, even when that setting is off.
    commercial->IsMix = false;
    EXPECT_DOUBLE_EQ(GetMixDetectThreshold(it, "/m/a.mp3", types, 1), 0.25);
    EXPECT_DOUBLE_EQ(GetMixDetectThreshold(it, "/m/a.mp3", types, 2), 0.25) << "type without mix: the general rule";
    commercial->IsMix = true;
    EXPECT_EQ(GetMixDetectThreshold(it, "/m/a.mp3", types, 2), -1) << "own mix without detection";
    commercial->MixPointDetect = true;
    commercial->MixPointThreshold = 0.5;
    EXPECT_DOUBLE_EQ(GetMixDetectThreshold(it, "/m/a.mp3", types, 2), 0.5);
    // Detection is allowed for the general type here, so the name alone rules these out: streams,
    // commands, generated speech, video and playlists.
    for (const char* name : {"http://s.example/a", "pause #5", "dtmf=123", "tts=hello", "/m/v.mp4", "/m/l.m3u"})
        EXPECT_EQ(GetMixDetectThreshold(it, name, types, 1), -1) << name;
    it.T.MixPoint = 100;
    EXPECT_EQ(GetMixDetectThreshold(it, "/m/a.mp3", types, 1), -1) << "a stored mix point is not searched";
    EXPECT_EQ(GetMixDetectThreshold(it, "/m/a.mp3", nullptr, 1), -1);
}

TEST(TimeMarks, StartTimeOverlap) {
    platform::SimulatedClock clock;
    // Replaces the process-wide clock, as SetCurrentProfile does with the profile. Both point at
    // locals of this test and must be reset before it ends.
    clock.install();
    TProfile profile; // general type: mix 2.5 s
    com_settings::SetCurrentProfile(&profile);
    TPlaylist pl;
    TPlaylistAddParams p;
    for (const char* n : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) {
        TPlaylistItem* it = pl.AddTrack(n, p);
        // Without this flag ItemSeconds returns 0, as the end of the test shows.
        it->InfoLoaded = true;
        it->T.Duration = 100000;
    }
    TPlayerSettings player;
    TProfileSettings prof;
    const TFileTypesArray* types = profile.FileTypes();
    EXPECT_DOUBLE_EQ(ItemSeconds(*pl.Items(0)), 100.0);
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 0, 100, types, player, prof), 97.5);
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 2, 100, types, player, prof), 100.0) << "last row overlaps nothing";
    pl.Items(0)->Mix = 4000;
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 0, 100, types, player, prof), 96.0);
    pl.Items(0)->Mix = -1;
    pl.Items(0)->T.MixPoint = 6000;
    // The mix point counts from the end of the track, so the second cut by the cue-out is not
    // overlap: 6000 - 1000 = 5000, leaving 95 s.
    pl.Items(0)->T.CueOut = 99000;
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 0, 100, types, player, prof), 95.0);
    // Set on the following row, yet it shortens row 0: the overlap grows from 5 s to 7 s.
    pl.Items(1)->T.MixStart = 2000;
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 0, 100, types, player, prof), 93.0);
    pl.Items(1)->T.Duration = 2500;
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 1, 2.5, types, player, prof), 2.5)
        << "a row not longer than its type's mix does not overlap";
    pl.Items(1)->T.Duration = 100000;
    prof.DoNotCrossfadeShortTracks = true;
    // Counted in seconds: the 100 s rows now fall under the limit and lose their overlap.
    prof.ShortTrackDuration = 200;
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 1, 100, types, player, prof), 100.0) << "short rows keep their length";
    EXPECT_DOUBLE_EQ(SecondsLessOverlap(pl, 1, 1, types, player, prof), 1.0);
    pl.Items(1)->Kind = ikComment;
    EXPECT_DOUBLE_EQ(ItemSeconds(*pl.Items(1)), 0.0);
    pl.Items(1)->InfoLoaded = false;
    // The kind is put back so that the zero can come from the missing information alone.
    pl.Items(1)->Kind = ikTrack;
    EXPECT_DOUBLE_EQ(ItemSeconds(*pl.Items(1)), 0.0) << "information not loaded";
    // Detaches the globals from the local profile and clock before these are destroyed, so later
    // tests do not reach dead objects.
    com_settings::SetCurrentProfile(nullptr);
    platform::Clock::setInstance(nullptr);
}
