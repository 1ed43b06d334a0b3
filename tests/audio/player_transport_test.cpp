// The player moving from item to item, rendered offline on the simulated clock and checked at
// sample level: which track is heard and when, no gap longer than one block, every sample
// finite and within ±1; then the next-item choices that are not heard at once, and the
// artwork that the started and the preloaded item carry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
#include "player_fixture.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "scripted_tracklist.h"
#include "test_util.h"
#include "tone_level.h"

namespace snd = platform::sound;

namespace {


// Adds timed driving and sample-level measuring to the offline player fixture. Positions are
// seconds from the start of the rendered output, which holds two interleaved samples per frame:
// frame i sits at indexes 2i and 2i + 1. The output keeps growing over several seconds() calls, so
// windows are absolute while seconds() takes a further duration.
struct TransportTest : OfflinePlayerTest {
    void seconds(double s) { render->render(std::int64_t(s * kRate)); }
    double startSeconds(int i) const { return double(starts.at(size_t(i)).second) / kRate; }

    // Amplitude of a tone in the left channel between two times (Goertzel).
    double toneLevel(double hz, double from, double to) const {
        const auto& out = render->output();
        // The end is held to the frames rendered so far; out.size() counts samples of both
        // channels, hence the division by 2. Without it a window past the end would read beyond
        // the buffer.
        const std::int64_t a = std::int64_t(from * kRate), b = std::min<std::int64_t>(std::int64_t(to * kRate), out.size() / 2);
        // An empty window yields 0. That passes a "not heard" expectation unnoticed, so a window
        // has to lie inside the time that the row really renders.
        if (b <= a) return 0;
        return testutil::toneAmplitude(&out[size_t(2 * a)], size_t(b - a), hz, kRate, 2);
    }
    // The longest run of silent frames between two times.
    std::int64_t longestSilence(double from, double to) const {
        const auto& out = render->output();
        std::int64_t run = 0, longest = 0;
        // Frames that were not rendered are left out rather than counted as silence, so a window
        // that is too long cannot report a gap.
        const std::int64_t b = std::min<std::int64_t>(std::int64_t(to * kRate), out.size() / 2);
        for (std::int64_t i = std::int64_t(from * kRate); i < b; ++i) {
            // Both channels must be below 1e-4 for a frame to count. A tone crossing zero gives
            // runs of a frame or so, since the next louder frame sets the run back to 0.
            run = std::abs(out[size_t(2 * i)]) < 1e-4f && std::abs(out[size_t(2 * i + 1)]) < 1e-4f ? run + 1 : 0;
            // Updated on every frame, so a silence still running at the end of the window counts
            // as well.
            longest = std::max(longest, run);
        }
        return longest;
    }
};

// One expectation about one tone. Files are told apart by their frequency alone, so tracks that a
// row must distinguish need different tones. Heard means an amplitude above 0.1 and not heard
// means below 0.01; a level in between fails either way, so windows keep clear of fades.
struct Heard {
    double hz, from, to;
    bool heard;
};

// One scenario of the table below. The functions get the fixture as an argument, so the lambdas
// need no captures. The started names are compared as a whole list: order, repeats and surplus
// starts all matter.
struct AudibleCase {
    const char* name;
    std::function<void(TransportTest&)> run; // builds the list and drives the player
    QStringList started;
    std::vector<Heard> heard;
    double gapFrom, gapTo; // no silence longer than one block in between (gapTo 0: not checked)
    const char* playingAtEnd; // the main engine's file at the end, "" for none
    // Runs after the shared checks, for what they cannot express; the default lets a row leave it
    // out.
    std::function<void(TransportTest&)> more = nullptr;
};

} // namespace

// Runs the whole table inside one test. Between rows the player side is torn down and set up again
// by hand, so the times in each row count from a fresh rendering. State that outlives this, such
// as the list and the file types, is put back explicitly in the loop.
TEST_F(TransportTest, EachMendIsHeardAsItShouldBe) {
    const AudibleCase cases[] = {
        {"an empty list started by hand moves on to the row after it, not back to the row above",
         [](TransportTest& t) {
             t.add(t.fx.tone("a.wav", 440, 3.0));
             t.add(t.fx.tone("b.wav", 660, 2.0));
             t.add(t.fx.dir() + "/missing.m3u");
             t.add(t.fx.tone("c.wav", 880, 2.0));
             t.start(0);
             t.seconds(0.5);
             // Starting from row 2 makes the missing list the item that was asked for by hand. The
             // search has to go on downwards from there to c.wav; b.wav, the row above, must stay
             // unheard.
             t.pl.SetCurrentTrack(t.pl.Items(2));
             t.player->Play(300, true);
             // Brings the output to 0.5 + 1.5 = 2.0 s, enough for the windows ending at 1.9 s. The
             // 440 Hz window opens at 0.9 s, later than the 300 ms that began at 0.5 s.
             t.seconds(1.5);
         },
         {"a.wav", "c.wav"},
         {{880, 0.6, 1.9, true}, {440, 0.9, 1.9, false}, {660, 0.0, 2.0, false}},
         0.0, 1.9, "c.wav",
         [](TransportTest& t) { EXPECT_TRUE(t.reports.contains("2:Inserted 0 tracks.")); }},
        {"break on: a manual next onto a folder plays the folder's first track",
         [](TransportTest& t) {
             // The folder has to exist before the tone is written into it.
             QDir().mkpath(t.fx.dir() + "/folder");
             t.add(t.fx.tone("a.wav", 440, 3.0));
             // The returned path is dropped on purpose: b.wav is reachable through the folder row
             // alone, so hearing it proves that the folder was expanded.
             t.fx.tone("folder/b.wav", 660, 2.0);
             t.add(t.fx.dir() + "/folder");
             t.add(t.fx.tone("c.wav", 880, 2.0));
             t.player->Options()->SetBreak(true);
             t.start(0);
             t.seconds(0.5);
             t.player->Next(300);
             t.seconds(1.4);
         },
         {"a.wav", "b.wav"},
         {{660, 0.6, 1.8, true}, {440, 0.9, 1.8, false}},
         0.0, 1.8, "b.wav",
         [](TransportTest& t) { EXPECT_FALSE(t.events.contains("stop")); }},
        {"a duration limit ends an item that has no fade-out",
         [](TransportTest& t) {
             TPlaylistItem* a = t.add(t.fx.tone("a.wav", 440, 4.0));
             a->EventId = 4107;
             // The limit is in seconds: b.wav is expected at 1.0 s, give or take 0.05, although
             // a.wav lasts 4 s.
             a->DurationLimit = 1;
             t.add(t.fx.tone("b.wav", 660, 2.0));
             t.start(0);
             t.seconds(1.6);
         },
         {"a.wav", "b.wav"},
         {{440, 0.1, 0.9, true}, {660, 1.1, 1.6, true}, {440, 1.1, 1.6, false}},
         0.0, 1.6, "b.wav",
         [](TransportTest& t) { EXPECT_NEAR(t.startSeconds(1), 1.0, 0.05); }},
        {"a circular next row is skipped; the playing track goes on to its mix point",
         [](TransportTest& t) {
             const QString self = t.fx.dir() + "/self.m3u";
             // The list names itself as its one entry, so following it leads back to the same
             // list. A failed ASSERT leaves just this lambda; the shared checks of the row still
             // run.
             ASSERT_TRUE(testutil::writeFile(self, (self + "\n").toUtf8()));
             t.add(t.fx.tone("a.wav", 440, 2.0));
             t.add(self);
             t.add(t.fx.tone("c.wav", 880, 2.0));
             t.start(0);
             t.seconds(2.0);
         },
         {"a.wav", "c.wav"},
         {{440, 0.1, 0.9, true}, {880, 0.1, 0.9, false}, {880, 1.1, 1.9, true}},
         0.0, 1.9, "c.wav",
         [](TransportTest& t) {
             // The skip must not pull c.wav forward. It is due about 1 s before the end of the 2 s
             // file, so a start before 0.98 s would mean that a.wav was cut short.
             EXPECT_GE(t.startSeconds(1), 0.98);
             EXPECT_TRUE(t.reports.contains("0:Possible circular playlist reference detected. Moving to next track."));
         }},
        {"a command item that came out of a list runs as a command",
         [](TransportTest& t) {
             const QString list = t.fx.dir() + "/list.m3u";
             ASSERT_TRUE(testutil::writeFile(list, ("stop.command\n" + t.fx.tone("b.wav", 440, 1.0) + "\n").toUtf8()));
             t.add(list);
             // Playlist and current row are set by hand here and Play is called directly, in place
             // of start().
             t.player->SetCurrentPlaylist(&t.pl);
             t.pl.SetCurrentTrack(t.pl.Items(0));
             t.player->Play(-1, true);
             t.seconds(0.3);
         },
         {},
         {{440, 0.0, 0.3, false}},
         0.0, 0.0, "",
         [](TransportTest& t) {
             // One command and one stop event are expected, while the started list stays empty:
             // the b.wav behind the command in the list must not begin.
             EXPECT_EQ(t.commands, QStringList{"stop"});
             EXPECT_EQ(t.events, QStringList{"stop"});
             EXPECT_FALSE(t.reports.join("|").contains("Unable to play"));
         }},
        {"skip-after lists match the type name whatever its case",
         [](TransportTest& t) {
             TPlFileType* ad = t.profile.FileTypes()->GetItem(2); // "Commercial"
             ad->SkipAfterFileTypes = true;
             // The skip list holds the type name in lower case, which is the point of the row. The
             // tracks carry the identifier "stationid", a different string from the name, so the
             // match has to go through the file type.
             ad->SkipFTList = QStringList{"station id"};
             // j.wav is of the type in the skip list, so the commercial directly after it is
             // passed over and c.wav follows.
             t.add(t.fx.tone("j.wav", 440, 2.0))->T.Identifier = "stationid";
             t.add(t.fx.tone("ad.wav", 660, 2.0))->T.Identifier = "commercial";
             t.add(t.fx.tone("c.wav", 880, 2.0));
             t.start(0);
             t.seconds(2.5);
         },
         {"j.wav", "c.wav"},
         {{660, 0.0, 2.5, false}, {880, 1.6, 2.5, true}},
         0.0, 2.5, "c.wav"},
        {"rows deleted while stopped: next starts the list again at the top",
         [](TransportTest& t) {
             for (const char* n : {"a.wav", "b.wav", "c.wav"}) t.add(t.fx.tone(n, 440, 2.0));
             t.add(t.fx.tone("d.wav", 880, 2.0));
             // Starts on the last row, so that the remembered position, 3, no longer exists once
             // three rows are gone.
             t.start(3);
             t.seconds(0.3);
             t.player->Stop(0);
             // Index 0 is deleted three times because the rows move up after each deletion; d.wav
             // ends up as row 0.
             for (int i = 0; i < 3; ++i) t.pl.DelTrack(0);
             t.seconds(0.2);
             // The output is silent on purpose from 0.3 s to 0.5 s, so this row has gapTo 0 and is
             // not checked for gaps. d.wav must then be started a second time.
             t.player->Next(0);
             t.seconds(0.5);
         },
         {"d.wav", "d.wav"},
         {{880, 0.05, 0.3, true}, {880, 0.55, 1.0, true}, {440, 0.0, 1.0, false}},
         0.0, 0.0, "d.wav"},
        {"the outro mark is counted back from the end of the file",
         [](TransportTest& t) {
             t.add(t.fx.tone("a.wav", 440, 3.0))->T.Outro = 1000;
             t.add(t.fx.tone("b.wav", 660, 2.0));
             // The frame count goes into the event list, so the size check below also shows that
             // the mark fired once and that no other event came.
             t.player->OnOutroMark = [&t](TPlayback*) { t.events << QString::number(t.render->renderedFrames()); };
             t.start(0);
             t.seconds(2.5);
         },
         {"a.wav", "b.wav"},
         {{440, 0.1, 1.9, true}, {660, 2.1, 2.5, true}},
         0.0, 2.5, "b.wav",
         [](TransportTest& t) {
             ASSERT_EQ(t.events.size(), 1);
             // 3.0 s less 1000 ms gives 2.0 s. Counting from the start would put the mark at 1.0
             // s.
             EXPECT_NEAR(t.events[0].toDouble() / kRate, 2.0, 0.03) << "3 s file, outro 1000";
         }},
        // Bad input.
        {"a list of missing files: each is reported and the row after the list follows",
         [](TransportTest& t) {
             const QString list = t.fx.dir() + "/gone.m3u";
             // The list itself can be read and just its two entries are missing, unlike the
             // missing list in the first row. Two separate error reports are therefore expected.
             ASSERT_TRUE(testutil::writeFile(list, (t.fx.dir() + "/gone1.wav\n" + t.fx.dir() + "/gone2.wav\n").toUtf8()));
             t.add(t.fx.tone("a.wav", 440, 2.0));
             t.add(list);
             t.add(t.fx.tone("c.wav", 880, 2.0));
             t.start(0);
             t.seconds(2.5);
         },
         {"a.wav", "c.wav"},
         {{440, 0.1, 0.9, true}, {880, 1.5, 2.5, true}, {440, 2.1, 2.5, false}},
         0.0, 2.5, "c.wav",
         [](TransportTest& t) {
             EXPECT_EQ(t.reports.filter("Unable to play! Error code 2").size(), 2) << t.reports.join("|").toStdString();
         }},
        {"a folder that vanishes between preload and start: the opened track still plays",
         [](TransportTest& t) {
             // With the mix point of the 2 s file near 1.0 s, 500 ms of lead puts the preload near
             // 0.5 s.
             t.settings.PreloadTime = 500;
             QDir().mkpath(t.fx.dir() + "/gonefolder");
             t.add(t.fx.tone("a.wav", 440, 2.0));
             const QString b = t.fx.tone("gonefolder/b.wav", 660, 2.0);
             t.add(t.fx.dir() + "/gonefolder");
             t.add(t.fx.tone("c.wav", 880, 2.0));
             t.start(0);
             t.seconds(0.7); // expanded ahead at 0.1 s, preloaded at 0.5 s
             // Falls between the preload at about 0.5 s and the start at about 1.0 s. On Linux a
             // file that is already open stays readable after its name is removed, so b.wav can
             // still sound. c.wav then follows about 1 s into b.wav, near 2.0 s.
             ASSERT_TRUE(QDir(t.fx.dir() + "/gonefolder").removeRecursively());
             t.seconds(1.5);
         },
         {"a.wav", "b.wav", "c.wav"},
         {{660, 1.1, 2.2, true}, {440, 2.05, 2.2, false}},
         0.0, 2.2, "c.wav",
         [](TransportTest& t) { EXPECT_FALSE(t.reports.join("|").contains("Unable to play")); }},
        {"a command item with an unknown word is reported and skipped",
         [](TransportTest& t) {
             t.add("frobnicate.command");
             t.add(t.fx.tone("b.wav", 440, 1.0));
             t.start(0);
             t.seconds(0.5);
         },
         {"b.wav"},
         {{440, 0.1, 0.5, true}},
         0.1, 0.5, "b.wav",
         [](TransportTest& t) {
             EXPECT_TRUE(t.commands.isEmpty());
             EXPECT_EQ(t.reports.filter("Unable to play!").size(), 1);
         }},
        {"next pressed three times during a crossfade: only the last item is left playing",
         [](TransportTest& t) {
             // Five tones at 0.2 add up to 1.0 at most, so even if all of them overlapped, the mix
             // would stay inside the ±1 that is checked for every row.
             t.add(t.fx.tone("a.wav", 440, 3.0, kRate, 0.2f));
             t.add(t.fx.tone("b.wav", 550, 3.0, kRate, 0.2f));
             t.add(t.fx.tone("c.wav", 660, 3.0, kRate, 0.2f));
             t.add(t.fx.tone("d.wav", 770, 3.0, kRate, 0.2f));
             t.add(t.fx.tone("e.wav", 880, 3.0, kRate, 0.2f));
             t.start(0);
             // a.wav gives way to b.wav near 2.0 s, 1 s before its end, so the first press at 2.1
             // s lands inside that crossfade.
             t.seconds(2.1);
             for (int i = 0; i < 3; ++i) {
                 t.player->Next(500);
                 t.seconds(0.05);
             }
             // The presses come at 2.10, 2.15 and 2.20 s and the last 500 ms fade is over by 2.70
             // s. The windows from 2.8 s thus measure what is left, and the output ends at 3.45 s.
             t.seconds(1.2);
         },
         {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"},
         {{880, 2.8, 3.4, true}, {440, 2.8, 3.4, false}, {550, 2.8, 3.4, false}, {660, 2.8, 3.4, false},
          {770, 2.8, 3.4, false}},
         0.0, 3.4, "e.wav",
         [](TransportTest& t) {
             int playing = 0;
             // Counts engines rather than sound: an item that has faded to silence but goes on
             // playing would pass the tone checks and be caught here.
             for (TPlaybackEngine* e : t.player->StreamManager()->List()) playing += e->PlaybackState() == psPlay;
             EXPECT_EQ(playing, 1) << "the faded items ended";
         }},
    };
    for (const AudibleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Playing is stopped and the current row is let go before the rows are deleted, so no
        // deletion touches a row in use.
        player->Stop(0);
        pl.SetCurrentTrack(nullptr);
        while (pl.Count() > 0) pl.DelTrack(0);
        TearDown();
        // Cleared after the teardown, so that what stopping the previous row reported does not
        // count for the next one.
        reports.clear();
        commands.clear();
        events.clear();
        starts.clear();
        // Takes back what the skip-after row sets on the shared profile; otherwise later rows
        // would inherit the rule.
        profile.FileTypes()->GetItem(2)->SkipAfterFileTypes = false;
        SetUp();
        c.run(*this);
        EXPECT_EQ(startedNames(), c.started);
        for (const Heard& h : c.heard) {
            const double level = toneLevel(h.hz, h.from, h.to);
            if (h.heard)
                EXPECT_GT(level, 0.1) << h.hz << " Hz in " << h.from << "-" << h.to << " s";
            else
                EXPECT_LT(level, 0.01) << h.hz << " Hz in " << h.from << "-" << h.to << " s";
        }
        if (c.gapTo > 0) {
            EXPECT_LE(longestSilence(c.gapFrom, c.gapTo), kBlock);
        }
        // Gathered into one flag, so a bad stretch gives one failure instead of one per sample.
        bool sane = true;
        for (float s : render->output()) sane = sane && std::isfinite(s) && std::abs(s) <= 1.0f;
        EXPECT_TRUE(sane) << "every sample finite and within ±1";
        TPlaybackEngine* e = player->GetMainStream();
        // A missing engine and one that is not playing both count as "nothing plays". A null
        // QString compares equal to the empty text of such a row.
        EXPECT_EQ(e && e->PlaybackState() == psPlay ? QFileInfo(e->FN()).fileName() : QString(),
                  QString::fromLatin1(c.playingAtEnd));
        if (c.more) c.more(*this);
    }
}

// Next-item choices that are read where the Part's words allow two readings: the player keeps
// the one a listener expects.
TEST_F(TransportTest, NextItemChoicesTheListenerExpects) {
    // The files last 4 s, so at 0.2 s the started row is still playing and its successor can be
    // asked for.
    for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav"}) add(fx.tone(n, 440, 4.0));

    // Repeat track and repeat list on the last row: the row repeats; the list does not wrap.
    player->Options()->SetRepeatTrack(true);
    // Both options are on together because they disagree on the last row: repeating the list would
    // give row 0, repeating the track gives row 3.
    player->Options()->SetRepeatList(true);
    start(3);
    seconds(0.2);
    EXPECT_EQ(player->NextTrack(), pl.Items(3));
    player->Options()->SetRepeatTrack(false);
    player->Options()->SetRepeatList(false);

    // A queue of one row: the item after it is the list's row after the queued one, where
    // playing goes on from.
    start(0);
    player->PlaybackQueue()->Add(&pl, pl.Items(2));
    seconds(0.2);
    EXPECT_EQ(player->NextTrack(), pl.Items(2));
    EXPECT_EQ(player->GetNextTrack2(), pl.Items(3));
    // Empties the queue again, so that no queued row is left when the test ends.
    player->PlaybackQueue()->Delete(&pl, pl.Items(2));
}

TEST_F(TransportTest, VoiceTrackSegueReadsTheSongAfterAnHourMarker) {
    // [A, voice track, hour marker, C]: the voice track ends over C's intro, not over the
    // marker's missing one. A's outro (3 s before its end) bounds the talk-over.
    TPlFileType* voice = profile.FileTypes()->GetItem(3);
    // The voice-track mark belongs to the file type. A row becomes a voice track through its
    // identifier, "stationid", which selects this type.
    voice->VoiceTrack = true;
    TPlaylistItem* a = add(fx.tone("a.wav", 440, 4.0));
    a->T.Outro = 3000;
    TPlaylistItem* vt = add(fx.tone("vt.wav", 660, 3.0));
    vt->T.Identifier = "stationid";
    vt->T.Duration = 3000;
    add(fx.dir() + "/h.hourmarker")->Kind = ikHourMarker;
    TPlaylistItem* c = add(fx.tone("c.wav", 880, 4.0));
    c->T.Duration = 4000;
    c->T.Intro = 1000;
    start(0);
    seconds(0.2);
    // Traced in time: the voice track starts 2 s into the 4 s track and ends at 5 s. C starts at 4
    // s and its 1 s intro also ends at 5 s. A's outro begins at 4000 − 3000 = 1000, before the
    // 2000 found, so it does not cut the overlap.
    ASSERT_EQ(player->NextTrack(), vt);
    // voice 3000 + length 4000 − C's intro 1000 − cue-out 4000.
    EXPECT_EQ(player->GetMainStream()->TimeMark(tmMix), 2000);

    // A voice track shorter than C's intro waits for C; when the next row stops being a voice
    // track, the pending delay goes with it and no later voice track inherits it.
    vt->T.Duration = 500;
    // The duration was written straight into the row, so the player is told of the change by hand;
    // rendering a little more gives it time to work the segue out again.
    player->PlaylistChanged(&pl);
    seconds(0.2);
    // Intro 1000 less voice 500 leaves 500 ms of waiting.
    EXPECT_EQ(player->DelayTrackStart(), 500);
    vt->T.Identifier.clear();
    player->PlaylistChanged(&pl);
    seconds(0.2);
    EXPECT_EQ(player->DelayTrackStart(), 0);
}

// The started and the preloaded item carry the cover the tag reader found; a stream gets the
// no-cover picture.
TEST_F(TransportTest, StartedAndPreloadedItemsCarryTheirCover) {
    const QString dir = fx.dir();
    // Needs ffmpeg on the search path. A program that cannot be started, runs longer than 60 s,
    // crashes or returns an error gives false, which ends the test at the ASSERT around the call.
    auto ffmpeg = [](const QStringList& args) {
        QProcess p;
        p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", dir + "/cover.jpg"}));
    // Differs from the cover in size, colour and format, so the two pictures cannot be mistaken
    // for each other when bytes are compared.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=16x16", "-frames:v", "1", dir + "/nocover.png"}));
    const QString wav = fx.tone("song.wav", 440, 2.0);
    // The picture stream is copied, not encoded again. The JPEG bytes in the MP3 therefore stay
    // the same as in cover.jpg, which the comparisons below rely on.
    ASSERT_TRUE(ffmpeg({"-i", wav, "-i", dir + "/cover.jpg", "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v",
                        "copy", "-id3v2_version", "3", "-disposition:v", "attached_pic", dir + "/song.mp3"}));
    ASSERT_TRUE(QFile::copy(dir + "/song.mp3", dir + "/song2.mp3"));
    // What a tag reader takes out of the file: the picture as it is stored.
    ASSERT_TRUE(ffmpeg({"-i", dir + "/song.mp3", "-an", "-c:v", "copy", "-frames:v", "1", "-f", "image2",
                        dir + "/extracted.jpg"}));
    const QByteArray jpeg = testutil::readFile(dir + "/cover.jpg");
    const QByteArray extracted = testutil::readFile(dir + "/extracted.jpg");
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_EQ(extracted, jpeg) << "the MP3 holds the JPEG";
    const QByteArray noCover = testutil::readFile(dir + "/nocover.png");

    QStringList reads;
    // Stands in for the tag reader and notes every call. A null pic means that the caller wants no
    // picture; the "+picture" suffix makes that visible in the notes.
    playlist_services::Services().ReadTrackInfo = [&](const QString& fn, TPlaylistEntry& t, qint32, QByteArray* pic) {
        t.Filename = fn;
        reads << QFileInfo(fn).fileName() + (pic ? "+picture" : "");
        if (pic && fn.endsWith(".mp3")) pic->append(extracted);
        return 1;
    };
    playlist_services::Services().LoadNoCoverImage = [&](QByteArray& pic) {
        pic = noCover;
        return true;
    };
    settings.SendTrackArtwork = true;
    settings.Preload = true;
    settings.PreloadTime = 500;
    add(dir + "/song.mp3");
    add(dir + "/song2.mp3");
    add("http://127.0.0.1:9/stream");

    start(0);
    ASSERT_NE(player->CurrentArtwork(), nullptr);
    EXPECT_EQ(*player->CurrentArtwork(), jpeg);
    // Stops at the second start, or after 2 s of output at the latest, so a missing start fails
    // below instead of rendering on.
    render->renderUntil([&] { return starts.size() >= 2; }, 2 * kRate);
    ASSERT_EQ(startedNames(), (QStringList{"song.mp3", "song2.mp3"}));
    // One read per file: the picture read during the preload has to be kept and used when
    // song2.mp3 starts, without a second read.
    EXPECT_EQ(reads, (QStringList{"song.mp3+picture", "song2.mp3+picture"})) << "the second came preloaded";
    ASSERT_NE(player->CurrentArtwork(), nullptr);
    EXPECT_EQ(*player->CurrentArtwork(), jpeg);

    // A stream has no picture stream of its own: it shows the no-cover picture.
    settings.SendTrackArtwork = false;
    // Artwork is now asked for by the other setting alone, so this part also shows that either one
    // is enough.
    settings.ArtworkExport = true;
    start(2);
    ASSERT_NE(player->CurrentArtwork(), nullptr);
    EXPECT_EQ(*player->CurrentArtwork(), noCover);
    // A file without a cover has none.
    playlist_services::Services().ReadTrackInfo = nullptr;
    start(0);
    ASSERT_NE(player->CurrentArtwork(), nullptr);
    // The pointer is set but the picture is empty: the no-cover picture is not put in place of a
    // file's missing cover.
    EXPECT_TRUE(player->CurrentArtwork()->isEmpty());
}
