// Auto-intros: the field conditions and number ranges, the first matching rule with its
// probability and position, jingles drawn from a folder or list by their date ranges, and the
// selection on the real main player under transport control (offline render, simulated clock).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cmath>

#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_autointro.h"
#include "cv_engines.h"
#include "cv_mainplayer.h"
#include "fixtures.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "scripted_tracklist.h"
#include "service_hooks.h"
#include "test_util.h"

namespace snd = platform::sound;
using AJ = TAutoJingle;

namespace {

// What the tag reader gives for a jingle (by file name): its yearly range and switch.
struct JingleInfo {
    // A file without an entry in jingleInfo gets empty dates and is not disabled; such a jingle
    // can be drawn on the simulated day.
    QString start, end;
    bool disabled = false;
};

// Replaces the outside world of the auto-intro code: the clock, the tag reader, the profile and
// the report log. Tests that only select a jingle add rules and call cv_autointro directly; those
// that need a real player also call startPlayer, which builds the offline render, the player and
// its transport control. TearDown undoes the global hooks because they point into this object.
struct AutoIntroTest : ::testing::Test {
    void SetUp() override {
        clock.install(); // 2024-06-15 12:00
        playlist_services::ResetServices();
        // Stands in for reading tags. It counts every call in reads, fills in only the name, dates
        // and switch, and reports success with 1.
        playlist_services::Services().ReadTrackInfo = [this](const QString& fn, TPlaylistEntry& t, qint32, QByteArray*) {
            ++reads;
            t.Filename = fn;
            const JingleInfo info = jingleInfo.value(QFileInfo(fn).fileName());
            t.StartDate = info.start;
            t.EndDate = info.end;
            t.DisableSong = info.disabled;
            // Runs after the entry is filled, so a test can let simulated time pass as if this
            // read had been slow.
            if (onRead) onRead();
            return 1;
        };
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        cv_report::SetReportHandler([this](const QString& t, TReportType k, const QString&, const TPlaylistEntry*,
                                           qint32) {
            // Keeps only the plain "Inserting" messages, so that a test can compare the whole log
            // with the intros it expects.
            if (k == rtNone && t.startsWith("Inserting")) log << t;
        });
    }
    void TearDown() override {
        cv_report::SetReportHandler(nullptr);
        // The transport control holds a pointer to the player, so it goes first, then the player
        // with its render and mix. The profile and the clock are members that die after this
        // method, so the global pointers to them are cleared here.
        control.reset();
        FreeOfflinePlayer(mix, render, player);
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
    }
    // A short jingle made by sox.
    QString jingle(const QString& name) {
        const QString path = QDir(fx.dir()).filePath(name);
        // A failing sox run is recorded with EXPECT because ASSERT cannot be used in a function
        // that returns a value. The tone is 0.4 s long, which sets the time windows of the
        // playback test.
        EXPECT_TRUE(testutil::runTool("sox", {"-n", "-r", "48000", "-c", "2", path, "synth", "0.4", "sine", "880"}));
        return path;
    }
    // Appends a rule, so the order of calls is the order in which the rules are tried. With psNone
    // the position comes from PosValue rather than from a mark of the track.
    AJ* rule(const QString& name, const QString& path) {
        AJ* r = profile.AutoJingles()->Add();
        r->Name = name;
        r->Path = path;
        r->PosSpecial = AJ::psNone;
        return r;
    }
    // The main player under transport control on an offline render.
    void startPlayer() {
        // Fades would change the levels that peak() measures, so they are turned off before the
        // player is built.
        profile.FileTypes()->GetItem(1)->IsFadeIn = false;
        profile.FileTypes()->GetItem(1)->IsFadeOut = false;
        CreateOfflinePlayer(mix, render, player, profile, com_settings::PlayerIni(), &tracks);
        // The playlist and the player have to know each other, and the player exists only once
        // CreateOfflinePlayer has filled the pointer.
        pl.SetPlayback(player.get());
        player->SetCurrentPlaylist(&pl);
        control = std::make_unique<TPlaybackControl>();
        control->SetMainPlayback(player.get());
    }
    TPlaylistItem* add(const QString& fn) {
        TPlaylistItem* it = pl.AddTrack(fn, TPlaylistAddParams());
        it->InfoLoaded = true;
        return it;
    }
    // Largest sample in [fromMs, toMs) of the render.
    float peak(int fromMs, int toMs) const {
        const std::vector<float>& out = render->output();
        float m = 0;
        // The output is interleaved stereo at 48 kHz, so one millisecond is 48 * 2 = 96 values:
        // peak(100, 950) looks at indices 9600 to 91199. The end is cut to what has been rendered;
        // a window past it gives 0.
        for (size_t i = size_t(fromMs) * 96; i < std::min(out.size(), size_t(toMs) * 96); ++i)
            m = std::max(m, std::fabs(out[i]));
        return m;
    }

    // A fixed day makes the yearly date ranges and the age of a track in days come out the same on
    // every run.
    platform::SimulatedClock clock{QDateTime(QDate(2024, 6, 15), QTime(12, 0))};
    soundtest::Fixtures fx;
    TProfile profile;
    QHash<QString, JingleInfo> jingleInfo;
    int reads = 0;
    std::function<void()> onRead;
    QStringList log;
    ScriptedTrackList tracks;
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    TPlaylist pl;
    std::unique_ptr<TPlaybackControl> control;
};

} // namespace

TEST_F(AutoIntroTest, ConditionsAndNumberRanges) {
    struct Case {
        AJ::TAJConditionField field;
        AJ::TAJConditionRule rule;
        const char* text;
        std::function<void(TPlaylistEntry&)> set;
        bool expected;
    };
    // The blanks around the name and its capitals are deliberate: the cases below match only if
    // both sides are trimmed and compared without regard to case.
    auto artist = [](TPlaylistEntry& t) { t.Artist = "  The Beatles "; };
    auto duration = [](qint32 ms) { return [ms](TPlaylistEntry& t) { t.Duration = ms; }; };
    // Times are stored in milliseconds and compared in rounded seconds: 2500 becomes 2, 3500
    // becomes 4 and 7500 becomes 8. DateAdded is compared as an age in days, 10 from June 5th to
    // June 15th. A missing date counts as older than any limit, so "less than 30" fails and "more
    // than 30" holds. The path condition looks at the file name without folder and last extension.
    // An empty text matches as a start.
    const Case cases[] = {
        {AJ::cfArtist, AJ::crStarts, " THE ", artist, true},
        {AJ::cfArtist, AJ::crStarts, "", artist, true},
        {AJ::cfArtist, AJ::crEnds, "beatles", artist, true},
        {AJ::cfArtist, AJ::crEnds, "the", artist, false},
        {AJ::cfArtist, AJ::crContains, "BEAT", artist, true},
        {AJ::cfArtist, AJ::crNotContains, "beat", artist, false},
        {AJ::cfArtist, AJ::crEquals, "the beatles", artist, true},
        {AJ::cfArtist, AJ::crNotEquals, "the beatles", artist, false},
        {AJ::cfArtist, AJ::crRange, "0-10", artist, false}, // not a number: -1
        {AJ::cfGenre, AJ::crEquals, "rock", [](TPlaylistEntry& t) { t.Genre = "Rock"; }, true},
        {AJ::cfComment, AJ::crContains, "live", [](TPlaylistEntry& t) { t.Comment = "Recorded LIVE"; }, true},
        {AJ::cfPath, AJ::crEquals, "song one", [](TPlaylistEntry& t) { t.Filename = "/music/a.b/Song One.mp3"; }, true},
        {AJ::cfYear, AJ::crMoreThan, "1999", [](TPlaylistEntry& t) { t.Year = "2001"; }, true},
        {AJ::cfBpm, AJ::crLessThan, "100", [](TPlaylistEntry& t) { t.BPM = "fast"; }, true}, // not a number: 0
        {AJ::cfBpm, AJ::crRange, "120-130", [](TPlaylistEntry& t) { t.BPM = "128"; }, true},
        {AJ::cfRating, AJ::crEquals, "4", [](TPlaylistEntry& t) { t.Rating = 4; }, true},
        {AJ::cfDuration, AJ::crRange, "120-180", duration(150000), true},
        {AJ::cfDuration, AJ::crRange, "120", duration(150000), false},
        {AJ::cfDuration, AJ::crRange, "180-120", duration(150000), false},
        {AJ::cfDuration, AJ::crEquals, "2", duration(2500), true}, // halves to even
        {AJ::cfDuration, AJ::crEquals, "4", duration(3500), true},
        {AJ::cfDuration, AJ::crEquals, "3", duration(2501), true},
        {AJ::cfDateAdded, AJ::crLessThan, "30", [](TPlaylistEntry& t) { t.DateAdded = "2024-06-05 08:00:00"; }, true},
        {AJ::cfDateAdded, AJ::crEquals, "10", [](TPlaylistEntry& t) { t.DateAdded = "2024-06-05"; }, true},
        {AJ::cfDateAdded, AJ::crLessThan, "30", [](TPlaylistEntry&) {}, false},
        {AJ::cfDateAdded, AJ::crLessThan, "30", [](TPlaylistEntry& t) { t.DateAdded = "yesterday"; }, false},
        {AJ::cfDateAdded, AJ::crMoreThan, "30", [](TPlaylistEntry&) {}, true},
        {AJ::cfIntro, AJ::crEquals, "8", [](TPlaylistEntry& t) { t.Intro = 7500; }, true},
        {AJ::cfIntro, AJ::crMoreThan, "5", [](TPlaylistEntry&) {}, false}, // not set: 0 s
    };
    for (const Case& c : cases) {
        // A fresh entry for each case, so no field set by an earlier one can make a condition
        // match.
        TPlaylistEntry t;
        c.set(t);
        EXPECT_EQ(cv_autointro::ConditionMatches(c.field, c.rule, c.text, t), c.expected)
            << "field " << c.field << " rule " << c.rule << " text '" << c.text << "'";
    }

    // Both ends belong to the range, and the text must split into exactly two parts: "120" and
    // "1-2-3" match nothing. A missing lower end is accepted, as "-10" takes 5, but an upper end
    // that is no number matches nothing.
    const struct {
        const char *value, *range;
        bool expected;
    } ranges[] = {{"150", "120-180", true}, {"120", "120-180", true}, {"180", "120-180", true},
                  {"181", "120-180", false}, {"150", "120", false},   {"150", "1-2-3", false},
                  {"5", "-10", true},        {"x", "-10", false},     {"5", "1-x", false}};
    for (const auto& r : ranges)
        EXPECT_EQ(cv_autointro::IsInNumberRange(r.value, r.range), r.expected) << r.value << " in " << r.range;
}

TEST_F(AutoIntroTest, OnlyTheFirstMatchingRuleCounts) {
    const QString a = jingle("a.wav"), b = jingle("b.wav"), c = jingle("c.wav");
    AJ* ruleA = rule("A", a);
    // Rule A has no condition and would match every track, so B can only be reached if disabled
    // rules are passed over.
    ruleA->Enabled = false;
    AJ* ruleB = rule("B", b);
    ruleB->Condition = true;
    ruleB->CondField = AJ::cfGenre;
    ruleB->CondRule = AJ::crEquals;
    ruleB->CondText = "Pop";
    // The condition and both tag filters must agree. Tag lists are separated by tabs and compared
    // without regard to case; with type 1 a single common tag is enough, either to let the track
    // in or to shut it out.
    ruleB->TagsFilter = true;
    ruleB->TagsType = 1; // any
    ruleB->TagsList = "Morning\tUpbeat";
    ruleB->NotTagsFilter = true;
    ruleB->NotTagsType = 1;
    ruleB->NotTagsList = "night";
    ruleB->PosValue = 2000;
    ruleB->PosType = AJ::ptStartAt;
    rule("C", c);

    TPlaylistEntry track;
    track.Genre = "pop";
    track.TagsList = "upbeat\tsummer";
    track.CueIn = 500;
    TAJParams p;
    // The same p is passed to every call below, so each selection has to overwrite the whole
    // result, including a leftover file name or StartAt.
    cv_autointro::SelectAutoIntro(p, track, nullptr);
    EXPECT_TRUE(p.Enabled);
    EXPECT_EQ(p.FN, b);
    EXPECT_EQ(p.T.Filename, b);
    // 2000 from the rule plus the cue-in of 500 gives 2500.
    EXPECT_EQ(p.Pos, 2500) << "the rule's position after the cue-in";
    EXPECT_TRUE(p.StartAt);
    EXPECT_EQ(log, QStringList{"Inserting auto-intro \"B\" (b.wav)"});

    // A track with an excluded tag falls through to C.
    track.TagsList = "upbeat\tNight";
    cv_autointro::SelectAutoIntro(p, track, nullptr);
    EXPECT_EQ(p.FN, c);
    EXPECT_FALSE(p.StartAt);
    // Takes the excluded tag away again, so that B is once more the first match for the steps
    // below.
    track.TagsList = "upbeat";

    // B at 0 %: no auto-intro, although C would match.
    ruleB->Probability = 0;
    log.clear();
    for (int i = 0; i < 20; ++i) {
        cv_autointro::SelectAutoIntro(p, track, nullptr);
        EXPECT_FALSE(p.Enabled);
        EXPECT_TRUE(p.FN.isEmpty());
    }
    EXPECT_TRUE(log.isEmpty());

    // The intro position needs an intro mark; the fade-in position a fade-in mark.
    ruleB->Probability = 100;
    ruleB->PosSpecial = AJ::psIntro;
    cv_autointro::SelectAutoIntro(p, track, nullptr); // Intro -1
    EXPECT_FALSE(p.Enabled);
    track.Intro = 4000;
    cv_autointro::SelectAutoIntro(p, track, nullptr);
    EXPECT_TRUE(p.Enabled);
    // The intro mark is used as it stands, without adding the cue-in of 500.
    EXPECT_EQ(p.Pos, 4000);
    ruleB->PosSpecial = AJ::psFadeIn;
    cv_autointro::SelectAutoIntro(p, track, nullptr); // FadeIn -1
    EXPECT_FALSE(p.Enabled);
    track.FadeIn = 300;
    cv_autointro::SelectAutoIntro(p, track, nullptr);
    // The fade-in mark, unlike the intro mark, is counted from the cue-in: 500 + 300 = 800.
    EXPECT_EQ(p.Pos, 800);
}

TEST_F(AutoIntroTest, JinglesOutsideTheirDatesAreNeverDrawn) {
    for (const char* n : {"j1.wav", "j2.wav", "j3.wav"}) {
        jingle(n);
        jingleInfo[n] = {"2000-01-01", "2000-02-28"}; // today is June 15th
    }
    // A file that is not playable must not even be read, which the count of 3 below would reveal.
    testutil::writeFile(QDir(fx.dir()).filePath("notes.txt"), "not a jingle");
    AJ* r = rule("Folder", fx.dir());
    TAJParams p;
    cv_autointro::SelectAutoIntro(p, TPlaylistEntry(), nullptr);
    EXPECT_FALSE(p.Enabled);
    EXPECT_TRUE(p.FN.isEmpty());
    EXPECT_EQ(reads, 3) << "every playable file of the folder was tried";
    EXPECT_TRUE(log.isEmpty());

    // One in range (over the turn of the year), one in range but disabled: always the first.
    jingleInfo["j2.wav"] = {"2000-11-01", "2000-07-01"};
    jingleInfo["j3.wav"] = {"2000-06-01", "2000-06-30", true};
    // The jingle is drawn at random, so one lucky draw would prove little; ten in a row must all
    // give j2.wav.
    for (int i = 0; i < 10; ++i) {
        TPlaylistEntry t;
        cv_autointro::GetAutoJingleTrack(t, fx.dir());
        EXPECT_EQ(QFileInfo(t.Filename).fileName(), "j2.wav");
    }

    // A list file names its jingles.
    const QString list = QDir(fx.dir()).filePath("jingles.m3u8");
    // The names in the list are relative and are found in the folder of the list itself. Of the
    // two only j2.wav is within its dates.
    testutil::writeFile(list, "#EXTM3U\nj1.wav\nj2.wav\n");
    r->Path = list;
    cv_autointro::SelectAutoIntro(p, TPlaylistEntry(), nullptr);
    EXPECT_TRUE(p.Enabled);
    EXPECT_EQ(QFileInfo(p.FN).fileName(), "j2.wav");

    // Slow reading: the search gives up after the first read past one second.
    for (const char* n : {"j1.wav", "j2.wav", "j3.wav"}) jingleInfo[n] = {"2000-01-01", "2000-02-28"};
    // Every read costs 1001 ms of simulated time, so the limit of one second is already passed
    // after the first, and the other files are never read.
    onRead = [this] { clock.advance(1001); };
    reads = 0;
    TPlaylistEntry t;
    cv_autointro::GetAutoJingleTrack(t, fx.dir());
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(t.Filename.isEmpty());
}

// A jingle that is not there is never drawn, so no log line claims an intro nobody heard.
TEST_F(AutoIntroTest, MissingJinglesAreNeverDrawn) {
    const QString kept = jingle("kept.wav");
    const QString gone = jingle("gone.wav");
    const QString list = QDir(fx.dir()).filePath("list.m3u8");
    testutil::writeFile(list, "#EXTM3U\ngone.wav\nkept.wav\n");
    // The file is deleted after the list naming it has been written, so the list keeps a dead
    // entry beside a good one.
    ASSERT_TRUE(QFile::remove(gone));
    struct Case {
        const char* name;
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {"folder that does not exist", QDir(fx.dir()).filePath("no-such-folder"), QString()},
        {"single file that does not exist", gone, QString()},
        {"list naming a deleted file", list, kept},
    };
    AJ* r = rule("Missing", QString());
    for (const Case& c : cases) {
        r->Path = c.path;
        // With even odds between the two list entries, a draw that took the missing file would
        // slip through ten rounds only about once in 1024 runs.
        for (int i = 0; i < 10; ++i) {
            // Cleared in every round, so the size checked below is the number of intros claimed by
            // this one selection.
            log.clear();
            TAJParams p;
            cv_autointro::SelectAutoIntro(p, TPlaylistEntry(), nullptr);
            EXPECT_EQ(p.Enabled, !c.expected.isEmpty()) << c.name;
            EXPECT_EQ(p.FN, c.expected) << c.name;
            EXPECT_EQ(log.size(), c.expected.isEmpty() ? 0 : 1) << c.name;
        }
    }
}

TEST_F(AutoIntroTest, TrackListRowGetsItsAutoIntroOnAirTimeAnnouncementNot) {
    const QString j = jingle("station.wav");
    AJ* r = rule("Station voice", j);
    r->PosValue = 1000;
    r->PosType = AJ::ptStartAt;
    startPlayer();

    // A quiet track from a track list: the jingle is laid over it from 1 s on.
    tracks.answers << fx.tone("song.wav", 440, 3.0, 48000, 0.05f);
    pl.SetCurrentTrack(add("/lists/pop*1"));
    player->Play(-1, false);
    TPlaybackEngine* e = player->GetMainStream();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->AutoIntro().Enabled);
    EXPECT_EQ(e->AutoIntro().FN, j);
    EXPECT_EQ(e->AutoIntro().Pos, 1000 + e->TimeMark(tmCueIn));
    EXPECT_EQ(log, QStringList{"Inserting auto-intro \"Station voice\" (station.wav)"});
    // 72000 frames are 1.5 s: long enough for the jingle, which runs from about 1.0 s to 1.4 s.
    render->render(48000 * 3 / 2);
    // The window ends 50 ms before the jingle is due, so an early start would show up here.
    EXPECT_LT(peak(100, 950), 0.1f);
    EXPECT_GT(peak(1200, 1400), 0.3f) << "the jingle plays over the track";

    // The same engine-created preparation for other rows (on a fresh engine).
    std::unique_ptr<TPlaybackEngine> fresh(cv_engines::DefaultEngineClass(j)(j, mix));
    pl.SetCurrentTrack(add("saytime=C:\\Samples\\"));
    EXPECT_FALSE(cv_autointro::AutoIntroForEngine(player.get(), fresh.get())) << "a time announcement";
    EXPECT_FALSE(fresh->AutoIntro().Enabled);
    pl.SetCurrentTrack(add(fx.tone("plain.wav", 440, 1.0)));
    // The row stays the same for both calls that follow, so the profile switch alone explains the
    // different results.
    profile.AutoJinglesEnabled = false;
    EXPECT_FALSE(cv_autointro::AutoIntroForEngine(player.get(), fresh.get())) << "switched off in the profile";
    profile.AutoJinglesEnabled = true;
    EXPECT_TRUE(cv_autointro::AutoIntroForEngine(player.get(), fresh.get())) << "an audio file";
    EXPECT_TRUE(fresh->AutoIntro().Enabled);
}

TEST_F(AutoIntroTest, FileTypeRulesFollowThePlayer) {
    AJ* r = rule("Not around ads", jingle("id.wav"));
    // SkipFileTypes rules out a row that is itself of a listed type, SkipAfterFileTypes a row that
    // follows one. The list and the identifier differ in case and must still match.
    r->SkipFileTypes = true;
    r->SkipAfterFileTypes = true;
    r->SkipFTList = {"COMMERCIAL"};
    startPlayer();
    TPlaylistItem* ad = add(fx.tone("ad.wav", 440, 1.0));
    ad->T.Identifier = "commercial";
    TPlaylistItem* song = add(fx.tone("song.wav", 440, 1.0));
    TPlaylistItem* song2 = add(fx.tone("song2.wav", 440, 1.0));
    const struct {
        TPlaylistItem* row;
        bool expected;
    } steps[] = {{ad, false}, {song, false}, {song2, true}};
    for (const auto& s : steps) {
        pl.SetCurrentTrack(s.row);
        player->Play(0, false);
        ASSERT_NE(player->GetMainStream(), nullptr);
        EXPECT_EQ(player->GetMainStream()->AutoIntro().Enabled, s.expected) << s.row->FN.toStdString();
    }
}
