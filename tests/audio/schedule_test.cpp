/*
 * Drives a playlist through its scheduling work: deleting scheduled rows, caching the check for
 * unplayed ones, clearing expiry times, dropping the finished row in queue mode and generating
 * hour markers. The tests fill the list with rows(), times() or the inherited fill(), call the
 * operation on pl, and compare row names, flags or the number of change notifications. Rows are
 * addressed by position, so the order in which they are added or moved matters. Time is simulated,
 * and marker refreshes are rate limited, so the marker tests advance the clock before a refresh
 * that has to take effect.
 */
#include <QLocale>

#include "playlist_fixture.h"

namespace {

struct Row {
    const char* name;
    bool scheduled;
    bool played;
    qint32 event;
};

class ScheduleTest : public PlaylistTest {
protected:
    // Appends to whatever the playlist already holds, so a second call adds further rows. Played
    // is not part of the add parameters and is set on the returned item.
    void rows(std::initializer_list<Row> list) {
        for (const Row& r : list) {
            TPlaylistAddParams p;
            p.Scheduled = r.scheduled;
            p.EventId = r.event;
            pl->AddTrack(r.name, p)->Played = r.played;
        }
    }
    // Start times as "hh:mm" on 2024-03-01, then the next day after a wrap.
    void times(const QStringList& hhmm) {
        TDateTime day = 45352; // 2024-03-01
        // Below every real hour, so the first entry never counts as a wrap.
        qint32 lastHour = -1;
        for (const QString& t : hhmm) {
            const qint32 h = t.left(2).toInt(), m = t.mid(3).toInt();
            // Only hours are compared: "23:58" then "00:03" gives 0 < 23 and moves to day 45353.
            // Each call starts again from 2024-03-01, whatever earlier calls added.
            if (h < lastHour) day += 1;
            lastHour = h;
            TPlaylistAddParams p;
            // The time is a fraction of a day: "13:50" is 830 minutes, so 830 / 1440 is added to
            // the day.
            pl->AddTrack(t + ".mp3", p)->StartTime = day + (h * 60 + m) / 1440.0;
        }
    }
};

TEST_F(ScheduleTest, PlayedRuleIsPerEvent) {
    // "a" is played but not scheduled, and event 7 still has one unplayed row, so nothing
    // qualifies for removal yet.
    rows({{"a", false, true, 0}, {"e7a", true, true, 7}, {"e7b", true, false, 7}, {"e8a", true, false, 8}});
    pl->ClearScheduledTracks(stPlayed);
    EXPECT_EQ(names(), QStringList({"a", "e7a", "e7b", "e8a"}));
    // With its last row played, event 7 goes as a whole: two rows removed, but a single
    // notification.
    pl->Items(2)->Played = true;
    int changes = 0;
    pl->OnPlaylistChange = [&] { ++changes; };
    pl->ClearScheduledTracks(stPlayed);
    EXPECT_EQ(names(), QStringList({"a", "e8a"}));
    EXPECT_EQ(changes, 1);
    pl->ClearScheduledTracks(stPlayed);
    EXPECT_EQ(changes, 1) << "nothing removed: no notification";
}

TEST_F(ScheduleTest, PlayedRuleKeepsTheUnplayedCurrentTrackAndItsEvent) {
    rows({{"e7a", true, true, 7}, {"e7cur", true, false, 7}, {"e9", true, true, 9}});
    pl->SetCurrentTrack(pl->Items(1));
    pl->ClearScheduledTracks(stPlayed);
    EXPECT_EQ(names(), QStringList({"e7a", "e7cur"}));
    // Now event 7 is fully played, and being current no longer protects the row. "e7a" stood ahead
    // of it, hence one row deleted before the playing one.
    pl->Items(1)->Played = true;
    const TScheduleDelRes r = pl->ClearScheduledTracks(stPlayed);
    EXPECT_TRUE(names().isEmpty());
    EXPECT_TRUE(r.PlayingDeleted);
    EXPECT_EQ(r.DeletedBeforePlaying, 1);
}

TEST_F(ScheduleTest, ClearAllReportsRowsRemovedBeforeTheCurrentOne) {
    FakePlayer player;
    player.Current = pl.get();
    pl->SetPlayback(&player);
    // Unlike stPlayed, stAll ignores the Played flag: "s0" and "s1" go from before the current
    // row, and "cur" goes with them.
    rows({{"s0", true, true, 1}, {"s1", true, false, 1}, {"cur", true, false, 2}, {"u", false, false, 0}});
    pl->SetCurrentTrack(pl->Items(2));
    player.LastIdx = 3;
    const TScheduleDelRes r = pl->ClearScheduledTracks(stAll);
    EXPECT_EQ(r.DeletedBeforePlaying, 2);
    EXPECT_TRUE(r.PlayingDeleted);
    EXPECT_EQ(names(), QStringList({"u"}));
    EXPECT_EQ(pl->CurrentTrack(), nullptr);
    EXPECT_EQ(pl->ClearScheduledTracks(stAll).PlayingDeleted, false);
    // without a current track the player's last-started index follows the removed rows
    rows({{"s", true, true, 1}});
    // The order becomes "s", "u", and index 1 names "u". Removing "s" shifts "u" to 0, and the
    // player's index must shift with it.
    pl->Move(1, 0);
    player.LastIdx = 1;
    pl->ClearScheduledTracks(stAll);
    EXPECT_EQ(player.LastIdx, 0);
}

TEST_F(ScheduleTest, UnplayedScheduledCheckIsCachedUntilTheNextChange) {
    rows({{"a", false, false, 0}});
    EXPECT_FALSE(pl->CheckHasUnplayedScheduledTracks());
    rows({{"s", true, false, 3}}); // same simulated millisecond as the check above
    EXPECT_TRUE(pl->CheckHasUnplayedScheduledTracks());
    pl->Items(1)->Played = true; // no change notification: the cached answer stays
    EXPECT_TRUE(pl->CheckHasUnplayedScheduledTracks());
    pl->Items(0)->Expires = 45000;
    // The move makes the next check look at the rows again, so it now sees the Played flag set
    // directly above.
    pl->Move(0, 1);
    EXPECT_FALSE(pl->CheckHasUnplayedScheduledTracks());
    // This flag also counts scheduled rows that have been played, unlike the check for unplayed
    // ones.
    EXPECT_TRUE(pl->ScheduleCheckData().HasAnyScheduledTracks);
    EXPECT_TRUE(pl->ScheduleCheckData().HasExpirationTracks);
}

TEST_F(ScheduleTest, ResetExpiresClearsTheRunFromTheCurrentRow) {
    fill({"0", "1", "2", "3", "4", "5", "6", "7", "8"});
    // Rows 4 to 6 share one expiry; row 7 ends the run, so row 8 keeps its 100 although the value
    // is equal.
    const double exp[] = {0, 0, 0, 0, 100, 100, 100, 200, 100};
    for (int i = 0; i < 9; ++i) pl->Items(i)->Expires = exp[i];
    pl->ResetSchedulerExpires(-1);
    EXPECT_EQ(pl->Items(4)->Expires, 100) << "no current track: nothing";
    // With -1 the run starts at the current track, here row 4.
    pl->SetCurrentTrack(pl->Items(4));
    pl->ResetSchedulerExpires(-1);
    const double want[] = {0, 0, 0, 0, 0, 0, 0, 200, 100};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pl->Items(i)->Expires, want[i]) << i;
}

TEST_F(ScheduleTest, QueueModeRemovesTheLastStartedRowOnlyWhenDone) {
    FakePlayer player;
    player.Current = pl.get();
    pl->SetPlayback(&player);
    fill({"0", "1", "2"});
    TPlaylistItem* started = pl->Items(0);
    started->Played = true;
    player.LastItem = started;
    player.LastIdx = 0;
    // The current track must differ from the last started one, or the row is kept, as the final
    // check shows. Each refusal below has a single blocking condition.
    pl->SetCurrentTrack(pl->Items(1));
    EXPECT_FALSE(pl->RemovePlayedTrack()) << "queue mode off";
    pl->SetQueueMode(true);
    player.Repeat = true;
    EXPECT_FALSE(pl->RemovePlayedTrack()) << "repeat-list on";
    player.Repeat = false;
    player.Queued = {started};
    EXPECT_FALSE(pl->RemovePlayedTrack()) << "queued again";
    player.Queued.clear();
    pl->Move(0, 2); // the remembered index is stale now: found by reference
    // The order is now "1", "2", "0", so index 0 names the wrong row; only LastItem still leads to
    // the right one.
    player.LastIdx = 0;
    EXPECT_TRUE(pl->RemovePlayedTrack());
    EXPECT_EQ(names(), QStringList({"1", "2"}));
    player.LastItem = pl->Items(0); // the current track
    pl->Items(0)->Played = true;
    EXPECT_FALSE(pl->RemovePlayedTrack());
}

struct MarkerCase {
    QStringList times;
    QStringList want; // rows after the refresh; markers as "M<hour>"
};

TEST_F(ScheduleTest, HourMarkersAcrossTheHourAndTheDay) {
    // A marker precedes the first row of a new hour. Hours without a row get none (10:59 to 13:00
    // yields only M13), nor does the first row.
    const MarkerCase cases[] = {
        {{"13:50", "13:58", "14:02", "14:40", "15:05"}, {"13:50", "13:58", "M14", "14:02", "14:40", "M15", "15:05"}},
        {{"23:58", "00:03"}, {"23:58", "M0", "00:03"}},
        {{"09:10", "09:20"}, {"09:10", "09:20"}},
        {{"10:59", "13:00"}, {"10:59", "M13", "13:00"}},
        // L5: the day wraps from an hour other than 23 (a two-hour show from 22:30)
        {{"22:30", "00:30", "01:10"}, {"22:30", "M0", "00:30", "M1", "01:10"}},
        {{"21:00", "23:40", "03:15"}, {"21:00", "M23", "23:40", "M3", "03:15"}},
    };
    for (const MarkerCase& c : cases) {
        // Markers stay off while the rows are added, so switching them on generates them once,
        // from complete start times.
        pl->SetHourMarkers(false);
        pl->ClearPlaylist(cfAll);
        times(c.times);
        clock.advance(300);
        pl->SetHourMarkers(true);
        QStringList got;
        for (qint32 i = 0; i < pl->Count(); ++i) {
            const TPlaylistItem* it = pl->Items(i);
            got << (it->Kind == ikHourMarker ? QString("M%1").arg(it->User) : it->FN.left(5));
        }
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(pl->CheckHourMarkers());
    }
    // the first case again: the marker rows' names and the refresh being idempotent
    pl->SetHourMarkers(false);
    pl->ClearPlaylist(cfAll);
    times(cases[0].times);
    clock.advance(300);
    pl->SetHourMarkers(true);
    EXPECT_EQ(pl->Items(2)->FN, "Hour Marker 14:00.hourmarker");
    EXPECT_EQ(pl->Items(2)->T.Filename, pl->Items(2)->FN);
    EXPECT_FALSE(pl->Items(2)->Playable());
    // An unchanged id shows that the row itself survived, not just that an equal marker stands in
    // its place.
    const qint32 id = pl->Items(2)->ItemId;
    clock.advance(300);
    pl->RefreshHourMarkers();
    EXPECT_EQ(pl->Items(2)->ItemId, id) << "consistent markers are left alone";
    // a moved row makes them inconsistent: regenerated
    pl->SetSkipUpdateHourMarkers(true);
    // Puts 15:05 between M14 and 14:02, ahead of its own marker.
    pl->Move(6, 3);
    EXPECT_FALSE(pl->CheckHourMarkers());
    clock.advance(300);
    // Lifting the hold refreshes by itself, so the clock has to be advanced before this line.
    pl->SetSkipUpdateHourMarkers(false);
    EXPECT_TRUE(pl->CheckHourMarkers());
    pl->SetHourMarkers(false);
    for (qint32 i = 0; i < pl->Count(); ++i) EXPECT_NE(pl->Items(i)->Kind, ikHourMarker);
}

// L6: an untimed row (a comment) before the midnight marker: one refresh puts the marker
// after it, and later refreshes find that consistent and leave it alone.
TEST_F(ScheduleTest, MidnightMarkerAfterAnUntimedRowStaysPut) {
    times({"23:55"});
    pl->Items(0)->Played = true;
    fill({"Note.comment"});
    times({"00:02", "00:30"});
    // The second times() call began again on the first day, which would place these rows before
    // 23:55.
    pl->Items(2)->StartTime += 1; // the next day
    pl->Items(3)->StartTime += 1;
    clock.advance(300);
    pl->SetHourMarkers(true);
    ASSERT_EQ(names().size(), 5);
    EXPECT_EQ(pl->Items(2)->Kind, ikHourMarker);
    EXPECT_EQ(pl->Items(2)->User, 0);
    const qint32 id = pl->Items(2)->ItemId;
    int changes = 0;
    // Installed after the markers exist, so only the repeated refreshes are counted.
    pl->OnPlaylistChange = [&] { ++changes; };
    for (int k = 0; k < 3; ++k) {
        clock.advance(300);
        pl->RefreshHourMarkers();
    }
    EXPECT_EQ(pl->Items(2)->ItemId, id);
    EXPECT_EQ(changes, 0) << "no change notification, so the player keeps its prepared next track";
}

// L3: the marker shows the hour in the locale's short time, without seconds.
TEST_F(ScheduleTest, HourMarkerTextUsesTheShortTimeOfTheLocale) {
    struct Case {
        QLocale locale;
        const char* contains;
    } cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "PM"}, {QLocale(QLocale::German, QLocale::Germany), "14:00"},
                 {QLocale::c(), "14:00"}};
    // The default locale applies to the whole process, so the previous one is kept here and put
    // back after the loop.
    const QLocale saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        pl->SetHourMarkers(false);
        pl->ClearPlaylist(cfAll);
        times({"13:50", "14:02"});
        clock.advance(300);
        pl->SetHourMarkers(true);
        ASSERT_EQ(pl->Items(1)->Kind, ikHourMarker);
        const QString fn = pl->Items(1)->FN;
        EXPECT_TRUE(fn.startsWith("Hour Marker ")) << fn.toStdString();
        EXPECT_TRUE(fn.contains(c.contains)) << fn.toStdString();
        EXPECT_FALSE(fn.contains("14:00:00")) << fn.toStdString();
    }
    QLocale::setDefault(saved);
}

TEST_F(ScheduleTest, HourMarkerRefreshIsRateLimited) {
    times({"13:50", "14:02"});
    clock.advance(1000);
    pl->SetHourMarkers(true);
    // Drops anything logged while switching on, so the count covers only the burst: four calls 20
    // ms apart give one message, not one per call.
    log.clear();
    for (int k = 0; k < 4; ++k) {
        clock.advance(20);
        pl->RefreshHourMarkers();
    }
    EXPECT_EQ(log.count("Hour marker update called too many times"), 1);
    clock.advance(300);
    log.clear();
    pl->RefreshHourMarkers();
    EXPECT_EQ(log.count("Hour marker update called too many times"), 0);
}

} // namespace
