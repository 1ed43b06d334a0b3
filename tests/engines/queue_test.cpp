// Playback queue and options.
#include <gtest/gtest.h>

#include "audio_playback.h"
#include "audio_playback_queue.h"
#include "engine_host.h"

namespace {

// A playlist of `n` rows with the given event ids (0 when not given).
std::unique_ptr<TPlaylist> makeList(int n, const QList<qint32>& eventIds = {}) {
    auto pl = std::make_unique<TPlaylist>();
    for (int i = 0; i < n; ++i) {
        auto* item = new TPlaylistItem;
        item->FN = QStringLiteral("/m/%1.mp3").arg(i);
        item->EventId = i < eventIds.size() ? eventIds[i] : 0;
        pl->AddItem(item);
    }
    return pl;
}

struct QueueTest : ::testing::Test {
    void SetUp() override {
        q.OnChange = [this] { ++changes; };
    }
    QList<TPlaylistItem*> items() const {
        QList<TPlaylistItem*> r;
        for (int i = 0; i < q.Count(); ++i) r << q.GetItem(i).Item;
        return r;
    }
    TPlaybackQueue q;
    int changes = 0;
};

} // namespace

TEST_F(QueueTest, ScheduledEntriesGoAheadOfOrdinaryOnes) {
    auto pl = makeList(8, {0, 7, 7, 7, 7, 9, 0, 0});
    q.Add(pl.get(), pl->Items(0));
    q.AddScheduled(pl.get(), 5, false, true); // front
    q.AddFirst(pl.get(), pl->Items(6));
    q.Delete(0);
    q.AddScheduled(pl.get(), 5, true, true);  // after the one scheduled entry
    ASSERT_EQ(items(), (QList<TPlaylistItem*>{pl->Items(5), pl->Items(5), pl->Items(0)}));
    // The run of equal event ids, in order, after the two scheduled entries.
    q.AddScheduled(pl.get(), 1, true, false);
    EXPECT_EQ(items(), (QList<TPlaylistItem*>{pl->Items(5), pl->Items(5), pl->Items(1), pl->Items(2), pl->Items(3),
                                              pl->Items(4), pl->Items(0)}));
    EXPECT_TRUE(q.GetItem(5).Scheduled);
    EXPECT_FALSE(q.GetItem(6).Scheduled);
    EXPECT_FALSE(q.QueuedScheduledOnly());
    EXPECT_EQ(changes, 6);

    q.AddScheduled(pl.get(), 8, false, false); // bad index: nothing, no notification
    EXPECT_EQ(changes, 6);
    EXPECT_THROW(q.Delete(7), EListError);
    EXPECT_THROW(q.GetItem(-1), EListError);
    EXPECT_THROW(q.Insert(8, {}), EListError);
    q.Insert(7, {pl.get(), pl->Items(7), false});
    EXPECT_EQ(q.GetItem(7).Item, pl->Items(7));
}

TEST_F(QueueTest, PauseDeleteAndCleanup) {
    auto a = makeList(3), b = makeList(2);
    q.Add(a.get(), a->Items(0));
    q.Add(b.get(), b->Items(1));
    q.Add(a.get(), a->Items(2));
    q.Add(a.get(), a->Items(0));
    EXPECT_TRUE(q.Queued(a.get(), a->Items(2)));
    EXPECT_FALSE(q.Queued(b.get(), b->Items(0)));

    q.SetPause(true);
    EXPECT_FALSE(q.ActiveQueue());
    EXPECT_EQ(q.Get(false, 0).Item, nullptr);
    EXPECT_EQ(q.GetItem(0).Item, a->Items(0));
    const int before = q.Count();
    q.AddScheduled(a.get(), 1, false, true);
    EXPECT_EQ(q.Count(), before);
    q.SetPause(false);
    EXPECT_TRUE(q.ActiveQueue());

    changes = 0;
    q.Delete(a.get(), a->Items(0)); // both entries of that item
    EXPECT_EQ(items(), (QList<TPlaylistItem*>{b->Items(1), a->Items(2)}));
    q.Delete(a.get(), nullptr); // every entry of the list, one notification
    q.Delete(a.get(), nullptr); // nothing left: no notification
    EXPECT_EQ(changes, 2);

    // Cleanup drops entries of closed lists and of rows that left their list.
    q.Add(a.get(), a->Items(1));
    q.Add(b.get(), b->Items(0));
    b->Remove(b->Items(1)); // frees the row; the queue only compares the pointer
    QList<TPlaylist*> lists{a.get(), b.get()};
    q.OnGetPlaylistList = [&](QList<TPlaylist*>& l) { l = lists; };
    changes = 0;
    q.Cleanup();
    EXPECT_EQ(items(), (QList<TPlaylistItem*>{a->Items(1), b->Items(0)}));
    lists.removeOne(a.get());
    q.Cleanup();
    EXPECT_EQ(items(), (QList<TPlaylistItem*>{b->Items(0)}));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(q.Get(true, 0).Item, b->Items(0));
    EXPECT_EQ(q.Count(), 0);
}

TEST(PlaybackOptions, EverySetterLogsAndInvalidates) {
    TestHost host;
    TPlaybackOptions o(&host);
    o.SetShuffle(false); // same value: still invalidates
    o.SetRepeatList(true);
    o.SetBreak(true);
    o.SetRepeatTrack(true);
    o.SetOptions(false, true, false, false);
    EXPECT_EQ(host.Invalidations, 5);
    EXPECT_EQ(host.Log, (QStringList{"Opt:Shf", "Opt:Rpl", "Opt:Brk", "Opt:Rpt", "Opt:All"}));
    EXPECT_TRUE(o.Shuffle());
    EXPECT_FALSE(o.RepeatTrack() || o.RepeatList() || o.Break());
}
