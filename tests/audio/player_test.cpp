// The player on offline renders and the simulated clock: starting rows, special rows,
// commands, skip rules, failures, start times and the debug log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cmath>
#include <functional>

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils.h"
#include "fixtures.h"
#include "offline_player.h"
#include "player_fixture.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "scripted_tracklist.h"
#include "test_util.h"

namespace snd = platform::sound;

namespace {

struct PlayerTest : OfflinePlayerTest {
    void SetUp() override {
        OfflinePlayerTest::SetUp();
        player->OnBeforePlay = [this](TPlayback*, bool skipped) { events << (skipped ? "skipped" : "before"); };
    }
    // Renders until `n` engines started (or `maxSeconds` passed).
    void renderUntilStarts(size_t n, double maxSeconds = 10) {
        render->renderUntil([&] { return starts.size() >= n; }, std::int64_t(maxSeconds * kRate));
    }
};

} // namespace

TEST_F(PlayerTest, PlaylistAssignmentErrors) {
    EXPECT_THROW(player->GetCurrentTrack(), EPlaybackEngineError);
    try {
        player->SetCurrentPlaylist(nullptr);
        FAIL();
    } catch (const EPlaybackEngineError& e) {
        EXPECT_STREQ(e.what(), "Null assign to current playlist");
    }
    int changes = 0;
    player->OnCurrentPlaylistChange = [&](TPlayback*) { ++changes; };
    player->SetCurrentPlaylist(&pl);
    player->SetCurrentPlaylist(&pl);
    EXPECT_EQ(changes, 2) << "the same playlist again still notifies";
    EXPECT_EQ(player->GetCurrentTrack(), nullptr);
}

TEST_F(PlayerTest, StartsRowsWithTheirMarksAndSeguesAtTheMixPoint) {
    add(fx.tone("a.wav", 440, 3.0));
    add(fx.tone("b.wav", 660, 2.0));
    add(fx.tone("c.wav", 880, 2.0));
    bool failed = true;
    player->OnAfterPlay = [&](TPlayback*, bool err) { failed = err; };
    start();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(failed);
    TPlaybackEngine* e = player->GetMainStream();
    EXPECT_EQ(e->TimeMark(tmLen), 3000);
    EXPECT_EQ(e->TimeMark(tmCueOut), 3000);
    EXPECT_EQ(e->TimeMark(tmMix), 1000);
    EXPECT_EQ(pl.Items(0)->T.Duration, 3000);
    EXPECT_TRUE(pl.Items(0)->Played);
    EXPECT_EQ(events, QStringList{"before"});

    // Start times from the first row: the second 2 s after now (3 s less the 1 s overlap).
    const TDateTime t0 = platform::Clock::instance().now();
    const double predicted = (pl.Items(1)->StartTime - (t0 - std::floor(t0))) * 86400.0;
    EXPECT_NEAR(predicted, 2.02, 0.001);

    renderUntilStarts(2);
    ASSERT_EQ(startedNames(), (QStringList{"a.wav", "b.wav"}));
    const double actual = double(starts[1].second - starts[0].second) / 48000.0;
    EXPECT_NEAR(actual, predicted, 0.05) << "the estimate matches the render";
    EXPECT_EQ(pl.CurrentTrack(), pl.Items(1));
    EXPECT_EQ(player->PrevTrack().OriginalItem, pl.Items(0));
}

TEST_F(PlayerTest, CountStartTimeForLimitsTheEstimate) {
    settings.CountStartTimeFor = 1;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) add(fx.tone(n, 440, 2.0));
    start();
    EXPECT_NE(pl.Items(1)->StartTime, -1.0);
    EXPECT_EQ(pl.Items(2)->StartTime, -1.0);
    EXPECT_TRUE(pl.Items(0)->KeepStartTime);
}

TEST_F(PlayerTest, UnplayableFileIsReportedAndTheNextStarts) {
    add(fx.dir() + "/missing.wav");
    add(fx.tone("b.wav", 440, 1.0));
    start();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("0:Unable to play! Error code 2 (")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].endsWith(").")) << reports[0].toStdString();
    EXPECT_TRUE(starts.empty()) << "a failed engine is never announced as created";
    renderUntilStarts(1, 1);
    EXPECT_EQ(startedNames(), QStringList{"b.wav"});
    render->render(std::int64_t(1.1 * 48000));
    EXPECT_EQ(player->PrevTrack().OriginalItem, pl.Items(1)) << "b played, then the list ran out";
}

TEST_F(PlayerTest, CommandRows) {
    // A stop command with AutoRemoveStop: the row goes, the command runs, the player stops.
    profile.AutoRemoveStop = true;
    add("stop.command");
    add(fx.tone("b.wav", 440, 1.0));
    start();
    EXPECT_EQ(commands, QStringList{"stop"});
    EXPECT_EQ(reports, QStringList{"3:Command: stop"});
    EXPECT_EQ(events, QStringList{"stop"});
    EXPECT_EQ(pl.Count(), 1);
    EXPECT_TRUE(starts.empty());

    // "next" is refused in the main player and the player moves on.
    reports.clear();
    commands.clear();
    pl.InsertItem(new TPlaylistItem, 0);
    pl.Items(0)->FN = "next.command";
    start();
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(reports, (QStringList{"3:Command: next", "0:This command is not supported in the playlist."}));
    renderUntilStarts(1, 1);
    EXPECT_EQ(startedNames(), QStringList{"b.wav"});

    // An overlay player executes it.
    player->ExternalProcs.SetIsSecondary();
    pl.InsertItem(new TPlaylistItem, 0);
    pl.Items(0)->FN = "next.command";
    start();
    EXPECT_EQ(commands, QStringList{"next"});
}

TEST_F(PlayerTest, CircularPlaylistEndsAfterTenExpansions) {
    const QString self = fx.dir() + "/self.m3u";
    ASSERT_TRUE(testutil::writeFile(self, (self + "\n").toUtf8()));
    add(self);
    add(fx.tone("b.wav", 440, 1.0));
    start();
    EXPECT_TRUE(reports.contains("0:Possible circular playlist reference detected.")) << reports.join("|").toStdString();
    EXPECT_TRUE(reports.contains("2:Inserting playlist: " + self));
    renderUntilStarts(1, 1);
    EXPECT_EQ(startedNames(), QStringList{"b.wav"});
}

TEST_F(PlayerTest, SkippedRowStartsTheNextAtOnce) {
    TPlFileType* jingle = profile.FileTypes()->GetItem(3); // "stationid"
    jingle->SkipAfterScheduled = true;
    TPlaylistItem* sched = add(fx.tone("s.wav", 440, 1.0));
    sched->Scheduled = true;
    TPlaylistItem* j = add(fx.tone("j.wav", 440, 1.0));
    j->T.Identifier = "stationid";
    add(fx.tone("c.wav", 440, 1.0));
    start();
    renderUntilStarts(2, 2);
    EXPECT_TRUE(events.contains("skipped"));
    EXPECT_TRUE(reports.contains("1:The track was skipped because the \"Skip after scheduled tracks\" option is "
                                 "enabled for the file type."));
    ASSERT_EQ(startedNames(), (QStringList{"s.wav", "c.wav"}));
    // c starts at the mix point of s (0 s before its end, 1 s file): no extra wait for the skip.
    EXPECT_LE(starts[1].second - starts[0].second, 48000 + 2 * 480);
}

TEST_F(PlayerTest, StreamLoginNeverReachesTheDebugLog) {
    QTemporaryDir dir;
    TPlayback::EnableDebugLog(dir.path());
    add("http://user:secret@127.0.0.1:9/stream");
    start();
    const QString log = dir.path() + "/playbackdebuglog.txt";
    QString text;
    for (int i = 0; i < 500 && !text.contains("DoStartPlayback ("); ++i) {
        QThread::msleep(10);
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
    }
    EXPECT_TRUE(text.contains("DoStartPlayback (http://127.0.0.1:9/stream)")) << text.toStdString();
    EXPECT_FALSE(text.contains("secret"));
    EXPECT_EQ(pl.Items(0)->FN, "http://user:secret@127.0.0.1:9/stream") << "the row keeps its address";
}

TEST_F(PlayerTest, PlaylistEditedWhileTheRowStarts) {
    add(fx.tone("a.wav", 440, 2.0));
    add(fx.tone("b.wav", 440, 2.0));
    add(fx.tone("c.wav", 440, 2.0));
    // The owner removes the starting row before the engine plays, and moves the rest.
    player->OnBeforePlay = [this](TPlayback*, bool) {
        pl.DelTrack(0);
        pl.Move(1, 0);
    };
    bool afterPlay = false;
    player->OnAfterPlay = [&](TPlayback*, bool failed) {
        afterPlay = true;
        EXPECT_FALSE(failed);
    };
    start();
    EXPECT_TRUE(afterPlay);
    ASSERT_EQ(startedNames(), QStringList{"a.wav"});
    EXPECT_EQ(pl.Count(), 2);
    EXPECT_EQ(pl.CurrentTrack(), nullptr);
    EXPECT_EQ(player->GetMainStream()->TimeMark(tmMix), 1000) << "marks computed on the row's copy";
    player->OnBeforePlay = nullptr;
    renderUntilStarts(2);
    EXPECT_EQ(startedNames(), (QStringList{"a.wav", "c.wav"})) << "the first row of the edited list follows";
}

// An edit (that takes the playing row out, or not), then its undo: the restored copy is the
// current track again, marked played, with the start time it was shown with; the row after
// it comes next, and no track airs twice.
TEST_F(PlayerTest, UndoBringsBackThePlayingRowAsTheCurrentTrack) {
    const QString a = fx.tone("a.wav", 440, 3.0), b = fx.tone("b.wav", 550, 3.0), c = fx.tone("c.wav", 660, 3.0);
    struct Case {
        const char* what;
        std::function<void()> edit; // b (row 1) plays
        bool takesPlaying = true;
    } cases[] = {
        {"delete the playing row", [&] { pl.AddUndo(); pl.DelTrack(1); }},
        {"cut it", [&] { pl.AddUndo(); pl.DelTracks({1}); }},
        {"crop to another row", [&] { pl.AddUndo(); pl.DelTracks({0, 1}); }},
        {"delete all", [&] { pl.AddUndo(); pl.ClearPlaylist(cfAll); }},
        {"delete the row before it", [&] { pl.AddUndo(); pl.DelTrack(0); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->Stop(0);
        render->render(4800);
        pl.ClearPlaylist(cfAll);
        while (pl.CanUndo()) pl.Undo();
        starts.clear();
        for (const QString& r : {a, b, c}) add(r);
        start(1);
        render->render(4800);
        const TDateTime shown = pl.Items(1)->StartTime;
        ASSERT_GE(shown, 0.0);
        k.edit();
        if (k.takesPlaying) ASSERT_EQ(pl.CurrentTrack(), nullptr);
        pl.Undo();
        ASSERT_EQ(pl.Count(), 3);
        EXPECT_EQ(pl.CurrentTrack(), pl.Items(1));
        EXPECT_TRUE(pl.Items(1)->Played);
        EXPECT_EQ(pl.Items(1)->StartTime, shown);
        EXPECT_TRUE(pl.Items(1)->KeepStartTime);
        render->render(48000 / 5); // the next row is evaluated within 100 ms
        EXPECT_EQ(player->NextTrack(), pl.Items(2));
        renderUntilStarts(2, 8);
        EXPECT_EQ(startedNames(), (QStringList{"b.wav", "c.wav"}));
    }
}

// Rows that played, brought back by an undo, are shown played with the time they started: a row
// that had played when the step was taken (the edit took it out, or not), and one that started
// after it (its run-time state is newer than the step's).
TEST_F(PlayerTest, UndoBringsBackPlayedRowsWithTheTimeTheyStarted) {
    const QString a = fx.tone("a.wav", 440, 3.0), b = fx.tone("b.wav", 550, 3.0), c = fx.tone("c.wav", 660, 3.0),
                  d = fx.tone("d.wav", 770, 3.0);
    struct Case {
        const char* what;
        std::function<void()> edit; // b (row 1) plays, a (row 0) played before it
        QStringList played;         // the rows to check, played and with their start time
    } cases[] = {
        {"delete the played row", [&] { pl.AddUndo(); pl.DelTrack(0); }, {"a.wav"}},
        {"delete the rows before the one on air", [&] { pl.AddUndo(); pl.ClearPlaylist(cfAbove); }, {"a.wav"}},
        {"delete all", [&] { pl.AddUndo(); pl.ClearPlaylist(cfAll); }, {"a.wav", "b.wav"}},
        {"a row starts after the step",
         [&] {
             pl.AddUndo();
             renderUntilStarts(4, 10); // c, then d: c played after the step was taken
         },
         {"a.wav", "b.wav", "c.wav"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->Stop(0);
        render->render(4800);
        pl.ClearPlaylist(cfAll);
        while (pl.CanUndo()) pl.Undo();
        starts.clear();
        for (const QString& r : {a, b, c, d}) add(r);
        start(0);
        renderUntilStarts(2);
        ASSERT_EQ(startedNames(), (QStringList{"a.wav", "b.wav"}));
        // The start time each played row shows, before the edit and (for a row that starts
        // after the step) before the undo.
        QHash<QString, TDateTime> shown;
        const auto look = [&] {
            for (qint32 i = 0; i < pl.Count(); ++i)
                if (pl.Items(i)->Played) shown.insert(QFileInfo(pl.Items(i)->FN).fileName(), pl.Items(i)->StartTime);
        };
        look();
        k.edit();
        look();
        pl.Undo();
        render->render(48000 / 5); // the player works out the other rows' times again
        ASSERT_EQ(pl.Count(), 4);
        for (qint32 i = 0; i < pl.Count(); ++i) {
            const TPlaylistItem* it = pl.Items(i);
            const QString name = QFileInfo(it->FN).fileName();
            if (!k.played.contains(name)) continue;
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(it->Played);
            EXPECT_TRUE(it->KeepStartTime);
            EXPECT_GE(shown.value(name, -1), 0.0);
            EXPECT_EQ(it->StartTime, shown.value(name, -1)) << "a played row with an empty or another Start time";
        }
    }
}

TEST_F(PlayerTest, TrackListWithoutAnswerMovesOnAfter50ms) {
    add("/lists/rock*1");
    add(fx.tone("b.wav", 440, 2.0));
    start();
    EXPECT_EQ(tracks.asked, QStringList{"/lists/rock*1"});
    render->render(480 * 4); // 40 ms
    EXPECT_TRUE(starts.empty());
    render->render(480 * 8); // 120 ms
    EXPECT_EQ(startedNames(), QStringList{"b.wav"});

    // A track list that answers plays the file it names.
    tracks.answers << fx.tone("t.wav", 440, 1.0);
    start(0);
    EXPECT_EQ(startedNames(), (QStringList{"b.wav", "t.wav"}));
}

TEST_F(PlayerTest, MixUpdateFollowsTheNextRow) {
    TPlFileType* commercial = profile.FileTypes()->GetItem(2);
    commercial->DoNotMix = true;
    commercial->OverrideMix = 0.25f;
    add(fx.tone("a.wav", 440, 3.0));
    TPlaylistItem* ad = add(fx.tone("ad.wav", 440, 1.0));
    ad->T.Identifier = "commercial";
    start();
    EXPECT_EQ(player->GetMainStream()->TimeMark(tmMix), 1000);
    render->render(48000 / 5); // the next row is evaluated within 100 ms
    EXPECT_EQ(player->NextTrack(), ad);
    EXPECT_EQ(player->GetMainStream()->TimeMark(tmMix), 250) << "the next row's type forbids the overlap";
    ad->T.Identifier.clear();
    pl.DoPlaylistUpdated();
    player->PlaylistChanged(&pl);
    render->render(48000 / 5);
    EXPECT_EQ(player->GetMainStream()->TimeMark(tmMix), 1000);
}

// What is heard after an undo while a list plays (H1), and rows of two events restored by
// undo, each cut by its own duration limit (M4).
TEST_F(PlayerTest, UndoWhilePlayingGoesOnAfterThePlayingRow) {
    const QString a = fx.tone("a.wav", 440, 3.0), b = fx.tone("b.wav", 550, 3.0), c = fx.tone("c.wav", 660, 3.0),
                  x = fx.tone("x.wav", 770, 3.0);
    struct Case {
        const char* what;
        QStringList rows;
        qint32 startRow;
        std::function<void()> edit; // while the start row plays
        QStringList heard;
    } cases[] = {
        {"a row added below the playing one, then undone", {a, b, c}, 0,
         [&] {
             pl.AddUndo();
             add(x);
             pl.Undo();
         },
         {"a.wav", "b.wav"}},
        {"a row deleted above the playing one, then undone", {a, b, c}, 1,
         [&] {
             pl.AddUndo();
             pl.DelTrack(0);
             pl.Undo();
         },
         {"b.wav", "c.wav"}},
        {"the undo takes the playing row away", {a, b}, 1,
         [&] {
             pl.Undo(); // the snapshot was taken before the row was inserted
         },
         {"x.wav", "b.wav"}},
        {"nothing to undo", {a, b}, 0, [&] { pl.Undo(); }, {"a.wav", "b.wav"}},
        {"M4: two events' rows restored by undo", {a, b, c}, 0, nullptr, {"a.wav", "b.wav", "c.wav"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->Stop(0);
        render->render(4800);
        pl.ClearPlaylist(cfAll);
        while (pl.CanUndo()) pl.Undo();
        starts.clear();
        for (const QString& r : k.rows) add(r);
        if (QString(k.what) == "the undo takes the playing row away") {
            pl.AddUndo();
            TPlaylistAddParams p;
            p.Position = 1;
            pl.AddTrack(x, p)->InfoLoaded = true;
        }
        if (!k.edit) {
            for (qint32 i = 0; i < 2; ++i) {
                pl.Items(i)->EventId = 9001 + i;
                pl.Items(i)->DurationLimit = 1; // seconds, each event its own
            }
            pl.AddUndo();
            pl.Undo();
        }
        start(k.startRow);
        render->render(4800);
        if (k.edit) k.edit();
        // The row the player started last is a live row of the list (its restored copy), or none.
        if (TPlaylistItem* last = player->LastStartedItem()) {
            EXPECT_GE(pl.IndexOf(last), 0);
        }
        if (QString(k.what).startsWith("a row")) {
            ASSERT_NE(player->LastStartedItem(), nullptr);
            EXPECT_EQ(player->LastStartedItem()->FN, k.rows[k.startRow]);
        }
        renderUntilStarts(size_t(k.heard.size()), 8);
        EXPECT_EQ(startedNames(), k.heard);
    }
}

// Edits and any number of their undos while a list of four rows plays: the rows come back with
// their played marks, the row on air stays the current track (the row its engine plays), and
// the row after it is the next one and starts at the mix point of the row on air. Where the
// undos take the row on air away, the row that followed it comes next (or the list ends
// where it would have). Deletes made remotely or by an event between the steps take no undo
// step of their own.
TEST_F(PlayerTest, AnyNumberOfUndosKeepsTheRowsAfterTheRowOnAir) {
    const QString a = fx.tone("a.wav", 300, 3.0), b = fx.tone("b.wav", 500, 3.0), c = fx.tone("c.wav", 700, 3.0),
                  d = fx.tone("d.wav", 900, 3.0), x = fx.tone("x.wav", 1100, 3.0);
    const auto del = [&](qint32 i) { // the frame's Delete of a selected row
        pl.AddUndo();
        pl.DelTracks({i});
    };
    const auto undo = [&] { pl.Undo(); };
    const auto remote = [&](qint32 i) { // the remote interface's delete
        pl.BeginUpdate();
        pl.DelTrack(i);
        pl.EndUpdate();
    };
    const auto dropAt = [&](qint32 i, const QString& fn) { // a drop: one undo step
        pl.AddUndo();
        TPlaylistAddParams p;
        p.Position = i;
        pl.AddTrack(fn, p)->InfoLoaded = true;
    };
    struct Case {
        const char* what;
        std::function<qint32()> setup; // the list a, b, c, d and the row that plays (row 1 when none)
        std::function<void()> steps;   // while that row plays
        QStringList rows, played;      // the rows afterwards, those marked played
        QString current, next;         // file names ("" none)
    } cases[] = {
        {"rows 4 and 3 deleted, two undos", nullptr, [&] { del(3), del(2), undo(), undo(); },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav"}, "a.wav", "b.wav"},
        {"three deletes, three undos", nullptr, [&] { del(3), del(2), del(1), undo(), undo(), undo(); },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav"}, "a.wav", "b.wav"},
        {"a move between two undos", nullptr,
         [&] {
             del(3), del(2), undo();
             pl.Relocate({2}, -1); // the inside drag takes no undo step
             undo();
         },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav"}, "a.wav", "b.wav"},
        {"the row on air deleted, then another, two undos", nullptr, [&] { del(0), del(2), undo(), undo(); },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav"}, "a.wav", "b.wav"},
        {"a row deleted remotely between the steps", nullptr, [&] { del(3), remote(1), del(1), undo(), undo(); },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav"}, "a.wav", "b.wav"},
        {"the row on air deleted remotely between the steps", nullptr,
         [&] { del(3), remote(0), del(1), undo(), undo(); },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav"}, "a.wav", "b.wav"},
        {"a scheduled row cleared by its event between the steps", nullptr,
         [&] {
             pl.Items(1)->Scheduled = true;
             del(3);
             pl.ClearScheduledTracks(stAll);
             del(1), undo(), undo();
         },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav"}, "a.wav", "b.wav"},
        {"a row played since the older step", nullptr,
         [&] {
             del(3);
             render->renderUntil([&] { return starts.size() >= 2; }, 4 * kRate); // b goes on air
             del(2), undo(), undo();
         },
         {"a.wav", "b.wav", "c.wav", "d.wav"}, {"a.wav", "b.wav"}, "b.wav", "c.wav"},
        {"the row on air dropped in, two undos take it away",
         [&] {
             pl.DelTrack(0);
             dropAt(0, a);
             return 0;
         },
         [&] { del(3), undo(), undo(); }, {"b.wav", "c.wav", "d.wav"}, {}, "", "b.wav"},
        {"the row on air dropped in after the rows the undos bring back",
         [&] {
             pl.AddUndo();
             pl.DelTracks({1, 2, 3});
             dropAt(1, x);
             return 1;
         },
         [&] { undo(), undo(); }, {"a.wav", "b.wav", "c.wav", "d.wav"}, {}, "", "b.wav"},
        {"the row on air deleted, then the rows above it",
         [] { return 2; }, [&] { del(2), del(0), del(0); }, {"d.wav"}, {}, "", "d.wav"},
        {"the row on air deleted, a row above it, an undo", [] { return 2; }, [&] { del(2), del(0), undo(); },
         {"a.wav", "b.wav", "d.wav"}, {}, "", "d.wav"},
        {"the row on air dropped in last, its undo ends the list",
         [&] {
             dropAt(4, x);
             return 4;
         },
         [&] { undo(); }, {"a.wav", "b.wav", "c.wav", "d.wav"}, {}, "", ""},
    };
    const auto name = [](const TPlaylistItem* AItem) {
        return AItem ? QFileInfo(AItem->FN).fileName().toStdString() : std::string();
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->Stop(0);
        render->render(4800);
        while (pl.CanUndo()) pl.Undo();
        pl.ClearPlaylist(cfAll);
        starts.clear();
        for (const QString& r : {a, b, c, d}) add(r);
        start(k.setup ? k.setup() : 0);
        render->render(4800);
        k.steps();
        const size_t onAir = starts.size();

        QStringList rows, played;
        QSet<qint32> ids;
        for (qint32 i = 0; i < pl.Count(); ++i) {
            rows << QFileInfo(pl.Items(i)->FN).fileName();
            if (pl.Items(i)->Played) played << rows.back();
            ids.insert(pl.Items(i)->ItemId);
        }
        EXPECT_EQ(rows.join(' ').toStdString(), k.rows.join(' ').toStdString());
        EXPECT_EQ(played.join(' ').toStdString(), k.played.join(' ').toStdString()) << "the played marks";
        EXPECT_EQ(ids.size(), pl.Count()) << "two rows share an id";
        EXPECT_EQ(name(pl.CurrentTrack()), k.current.toStdString());
        if (pl.CurrentTrack()) {
            EXPECT_EQ(player->GetMainStream()->ItemId(), pl.CurrentTrack()->ItemId) << "the engine on air names the row";
        }
        render->render(kRate / 5); // the next row is evaluated within 100 ms
        EXPECT_EQ(name(player->NextTrack()), k.next.toStdString()) << "coming up next";
        render->renderUntil([&] { return starts.size() > onAir; }, 4 * kRate);
        if (k.next.isEmpty()) {
            EXPECT_EQ(starts.size(), onAir) << "the list went on past its end";
            continue;
        }
        if (starts.size() == onAir) {
            ADD_FAILURE() << "nothing followed the row on air";
            continue;
        }
        EXPECT_EQ(QFileInfo(starts[onAir].first).fileName().toStdString(), k.next.toStdString());
        // 3 s rows mixing 1 s before their end: the next starts 2 s after the row on air.
        EXPECT_NEAR(double(starts[onAir].second - starts[onAir - 1].second) / kRate, 2.0, 0.05)
            << "a gap before the next row";
    }
}
