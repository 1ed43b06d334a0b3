#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "mainthread.h"
#include "playlist_fixture.h"
#include "test_util.h"
#include "thrd_trackinfoload.h"

namespace {

// A tag reader standing in for the tag layer: counts reads, refuses the main thread, can be
// slow and fails for names containing "broken".
struct FakeTagReader {
    std::atomic<int> reads{0};
    std::atomic<int> offMain{0};
    std::atomic<int> delayUs{0};

    void install() {
        playlist_services::Services().ReadTrackInfo = [this](const QString& fn, TPlaylistEntry& t, qint32, QByteArray*) {
            if (!platform::isMainThread()) ++offMain;
            ++reads;
            if (delayUs) std::this_thread::sleep_for(std::chrono::microseconds(delayUs.load()));
            if (fn.contains("broken")) throw std::runtime_error("unreadable");
            t.Title = "T:" + fn;
            t.DateLastPlayed = "2024-02-03 04:05:06";
            return 0;
        };
        playlist_services::Services().GetTrackDuration = [](const QString&) { return 180000; };
    }
};

class LoaderTest : public PlaylistTest {
protected:
    void SetUp() override {
        PlaylistTest::SetUp();
        reader.install();
        pl->OnTrackInfoUpdated = [this](quint32) { ++updated; };
        pl->OnTracksInfoLoaded = [this](TPlaylist*) { ++loaded; };
    }
    void TearDown() override {
        TTrackInfoLoader::SetPacing(1, 50);
        PlaylistTest::TearDown();
    }
    bool waitLoaded(int n = 1) {
        return platform::waitServingMainThread([&] { return loaded >= n; }, 120000);
    }
    FakeTagReader reader;
    int updated = 0;
    int loaded = 0;
};

TEST_F(LoaderTest, EveryRowReportedThenOneEndReport) {
    QStringList n;
    for (int i = 0; i < 250; ++i) n << QString("/m/%1.mp3").arg(i);
    fill(n);
    EXPECT_EQ(pl->InfoLoadState(), lsDone);
    clock.advance(99);
    EXPECT_FALSE(pl->InfoLoadRunning());
    clock.advance(1);
    EXPECT_EQ(pl->InfoLoadState(), lsLoading);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(updated, 250);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(pl->InfoLoadState(), lsLoaded);
    EXPECT_EQ(pl->LastUpdatedTrackIdx(), -1);
    EXPECT_EQ(reader.offMain.load(), 250);
    const TPlaylistItem* it = pl->Items(7);
    EXPECT_EQ(it->T.Title, "T:/m/7.mp3");
    EXPECT_EQ(it->T.Duration, 180000);
    EXPECT_EQ(it->TrackTitle, "T:/m/7.mp3");
    EXPECT_DOUBLE_EQ(it->LastPlayed, platform::toTDateTime(QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6))));
    pl->SetInfoLoadStateDone(false);
    EXPECT_EQ(pl->InfoLoadState(), lsDone);
    pl->SetInfoLoadStateNeedUpdate(false);
    EXPECT_EQ(pl->InfoLoadState(), lsNeedUpdate);
}

TEST_F(LoaderTest, RowsWithoutFilesAndListAndCommandDurations) {
    QTemporaryDir dir;
    const QString list = dir.path() + "/l.m3u";
    testutil::writeFile(list, "#EXTM3U\n#EXTINF:10,a\na.mp3\n#EXTINF:25,b\nb.mp3\n");
    fill({"http://radio.example/live", "Note.comment", "Hour Marker 14:00.hourmarker", list, "/x/Break.command",
          "/x/broken.mp3"});
    TTrackInfoLoader::SetPacing(0, 0);
    clock.advance(100);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(reader.reads.load(), 3) << "list, command and the broken file are read; the others are not";
    for (qint32 i = 0; i < pl->Count(); ++i) EXPECT_TRUE(pl->Items(i)->InfoLoaded) << i;
    EXPECT_EQ(pl->Items(3)->T.Duration, 35000);
    EXPECT_EQ(pl->Items(4)->T.Duration, 0);
    EXPECT_EQ(pl->Items(5)->T.Filename, "/x/broken.mp3");
    EXPECT_TRUE(pl->Items(5)->T.Title.isEmpty());
    EXPECT_EQ(pl->Items(5)->T.Duration, 180000);
}

TEST_F(LoaderTest, TenThousandSlowRowsKeepTheMainThreadRunningAndStopPromptly) {
    QStringList n;
    for (int i = 0; i < 10000; ++i) n << QString("/m/%1.mp3").arg(i);
    pl->BeginUpdate();
    fill(n);
    pl->EndUpdate();
    reader.delayUs = 200;
    TTrackInfoLoader::SetPacing(0, 0);
    clock.advance(100);
    // The main thread keeps doing its own work in short turns while rows fill in.
    int turns = 0;
    while (updated < 3000 && turns < 60000) {
        platform::waitServingMainThread([&] { return updated >= 3000; }, 10);
        ++turns;
    }
    ASSERT_GE(updated, 3000);
    EXPECT_GT(turns, 1) << "the main thread had turns of its own while rows filled in";
    const int before = reader.reads.load();
    EXPECT_GT(before, 0);
    pl->StopInfoLoad(); // mid-way
    EXPECT_FALSE(pl->InfoLoadRunning());
    const int atStop = updated;
    EXPECT_LT(atStop, 10000);
    platform::waitServingMainThread([] { return false; }, 50);
    EXPECT_EQ(updated, atStop) << "nothing arrives after the stop";
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(reader.offMain.load(), reader.reads.load()) << "no read on the main thread";

    // Restarted, the loader passes over the rows already loaded.
    reader.delayUs = 0;
    pl->LoadTrackInfo();
    clock.advance(100);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(updated, 10000);
    // Read twice at most: the row each loader was reading when it was stopped.
    EXPECT_LE(reader.reads.load(), 10000 + TTrackInfoLoader::Workers());
}

TEST_F(LoaderTest, EditWhileLoadingRestartsAndEditFromAReportNeverHangs) {
    QStringList n;
    for (int i = 0; i < 300; ++i) n << QString("/m/%1.mp3").arg(i);
    fill(n);
    reader.delayUs = 500;
    clock.advance(100);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return updated >= 20; }, 60000));
    pl->DelTrack(299);
    EXPECT_FALSE(pl->InfoLoadRunning());
    clock.advance(100);
    EXPECT_TRUE(pl->InfoLoadRunning());
    // An edit made from inside the loader's report (the row-updated event) stops it without
    // waiting for it.
    bool edited = false;
    pl->OnTrackInfoUpdated = [&](quint32) {
        ++updated;
        if (!edited && updated >= 60) {
            edited = true;
            pl->DelTrack(298);
        }
    };
    ASSERT_TRUE(platform::waitServingMainThread([&] { return edited; }, 60000));
    EXPECT_FALSE(pl->InfoLoadRunning());
    reader.delayUs = 0;
    clock.advance(100);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(pl->Count(), 298);
    EXPECT_LE(reader.reads.load(), 298 + 2 * TTrackInfoLoader::Workers()) << "loaded rows are not read again";
    pl.reset(); // destroying the list with a finished loader
}

// L1: cfAbove/cfBelow without a current track leave a running loader alone (they used to
// end it for good); L7: the loader runs a step below the other threads.
TEST_F(LoaderTest, ClearWithoutCurrentTrackKeepsLoadingAtALowerPriority) {
    std::atomic<int> loaderNice{-100};
    auto read = playlist_services::Services().ReadTrackInfo;
    playlist_services::Services().ReadTrackInfo = [&, read](const QString& fn, TPlaylistEntry& t, qint32 f, QByteArray* pic) {
        loaderNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        return read(fn, t, f, pic);
    };
    reader.delayUs = 200;
    QStringList n;
    for (int i = 0; i < 500; ++i) n << QString("/m/%1.mp3").arg(i);
    fill(n);
    clock.advance(100);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return updated >= 20; }, 60000));
    for (TPlaylistClearFlag f : {cfAbove, cfBelow}) {
        pl->ClearPlaylist(f);
        EXPECT_TRUE(pl->InfoLoadRunning());
    }
    clock.advance(200);
    reader.delayUs = 0;
    ASSERT_TRUE(waitLoaded());
    for (qint32 i = 0; i < pl->Count(); ++i) ASSERT_TRUE(pl->Items(i)->InfoLoaded) << i;
    EXPECT_EQ(pl->InfoLoadState(), lsLoaded);
    EXPECT_GT(loaderNice.load(), getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
}

TEST_F(LoaderTest, DestroyingTheListStopsARunningLoader) {
    QStringList n;
    for (int i = 0; i < 500; ++i) n << QString("/m/%1.mp3").arg(i);
    fill(n);
    reader.delayUs = 1000;
    clock.advance(100);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return updated >= 5; }, 60000));
    pl.reset();
    EXPECT_LT(reader.reads.load(), 500);
}

// A row whose read never returns (a share that hangs), standing in through the tag seam: the
// loader skips it after its bound and a new loader reads the rest; the other rows of that
// folder wait until it answers; the main thread never waits for it (an edit made meanwhile
// returns at once); its late answer still fills the row; a stuck loader is left behind.
TEST_F(LoaderTest, RowWhoseReadHangsIsSkippedAndTheRestIsRead) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<int> waiting{0};
    };
    auto gate = std::make_shared<Gate>();
    std::atomic<int> hangReads{0};
    auto read = playlist_services::Services().ReadTrackInfo;
    playlist_services::Services().ReadTrackInfo = [&, gate, read](const QString& fn, TPlaylistEntry& t, qint32 f,
                                                                  QByteArray* pic) {
        if (fn == "/share/hang.mp3") {
            ++hangReads;
            ++gate->waiting;
            std::unique_lock<std::mutex> l(gate->m);
            // Bounded, so that a loader that wrongly waits for it fails the test, not hangs it.
            gate->cv.wait_for(l, std::chrono::seconds(60), [&] { return gate->open; });
            --gate->waiting;
        }
        return read(fn, t, f, pic);
    };
    TTrackInfoLoader::SetStuckRowMs(5000);
    QStringList n;
    for (int i = 0; i < 20; ++i) n << QString("/m/%1.mp3").arg(i);
    n.insert(5, "/share/hang.mp3");
    n.insert(6, "/share/other.mp3");
    fill(n);
    clock.advance(100);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return gate->waiting == 1 && updated >= 5; }, 60000));
    EXPECT_EQ(updated, 5);
    // The main thread goes on: an edit while the read hangs returns at once, and the loader of
    // the changed list starts again (and meets the same row).
    pl->DelTrack(20);
    EXPECT_FALSE(pl->InfoLoadRunning());
    clock.advance(100);
    EXPECT_TRUE(pl->InfoLoadRunning());
    ASSERT_TRUE(platform::waitServingMainThread([&] { return gate->waiting == 2; }, 60000));
    // Not yet past the bound: nothing is skipped.
    clock.advance(3000);
    EXPECT_FALSE(pl->Items(5)->InfoLoaded);
    // Past it: the row counts as loaded, empty; every other row but its folder's is read.
    clock.advance(3000);
    EXPECT_TRUE(pl->Items(5)->InfoLoaded);
    ASSERT_TRUE(waitLoaded());
    for (qint32 i = 0; i < pl->Count(); ++i) {
        if (i == 5 || i == 6) continue;
        EXPECT_EQ(pl->Items(i)->T.Duration, 180000) << i;
    }
    EXPECT_TRUE(pl->Items(5)->T.Title.isEmpty());
    EXPECT_FALSE(pl->Items(6)->InfoLoaded) << "the other row of the hung folder waits";
    // The loader skipped by the watch is left behind; the one the edit stopped inside the same
    // read is still counted until the exit's short wait leaves it behind too. (A loader that
    // handed in its last row may take a moment more to end.)
    platform::waitServingMainThread([] { return TTrackInfoLoader::Running() <= 1; }, 10000);
    EXPECT_EQ(TTrackInfoLoader::Running(), 1);
    EXPECT_FALSE(TTrackInfoLoader::WaitOrLeaveBehind(50));
    EXPECT_EQ(TTrackInfoLoader::Running(), 0);
    int leftBehind = 0;
    TThreadEx::SelfFreeingRunning(&leftBehind);
    EXPECT_EQ(leftBehind, 2) << "the exit does not wait for either";
    // The share answers again: the late answer fills the row, and the folder's other row is read.
    {
        std::lock_guard<std::mutex> l(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(platform::waitServingMainThread([&] { return pl->Items(5)->T.Duration == 180000; }, 60000));
    EXPECT_EQ(pl->Items(5)->T.Title, "T:/share/hang.mp3");
    clock.advance(100);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return pl->Items(6)->T.Duration == 180000; }, 60000));
    EXPECT_LE(hangReads.load(), 2) << "the hung row is not read again and again";
    TTrackInfoLoader::SetStuckRowMs(10000);
}

// A FIFO (or a device) named like a sound file is never opened: its open would wait for a
// writer for ever. The row counts as loaded with an empty record; the rest is read.
TEST_F(LoaderTest, FifoRowIsNeverOpened) {
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/fifo.mp3";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<int> touched{0};
    auto read = playlist_services::Services().ReadTrackInfo;
    playlist_services::Services().ReadTrackInfo = [&, read](const QString& fn, TPlaylistEntry& t, qint32 f, QByteArray* pic) {
        if (fn == fifo) ++touched;
        return read(fn, t, f, pic);
    };
    playlist_services::Services().GetTrackDuration = [&](const QString& fn) {
        if (fn == fifo) ++touched;
        return 180000;
    };
    fill({"/m/a.mp3", fifo, "/dev/null", "/m/b.mp3", "/m/missing.mp3"});
    clock.advance(100);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(touched.load(), 0);
    for (qint32 i = 0; i < pl->Count(); ++i) EXPECT_TRUE(pl->Items(i)->InfoLoaded) << i;
    EXPECT_EQ(pl->Items(1)->T.Duration, -1);
    EXPECT_EQ(pl->Items(1)->T.Filename, fifo);
    EXPECT_EQ(pl->Items(2)->T.Duration, -1);
    EXPECT_EQ(pl->Items(3)->T.Duration, 180000);
    // A missing file is still asked for (the library may know it): only what is there and is
    // no regular file is refused.
    EXPECT_EQ(pl->Items(4)->T.Title, "T:/m/missing.mp3");
}

class FakeTrackList : public TTrackListBase {
public:
    QString GetNextTrack(const QString& FN, bool, bool) override {
        if (!platform::isMainThread()) ++selectedOffMain;
        return "/music/rock/chosen.mp3";
    }
    QString PeekNextTrack(const QString&) override { return {}; }
    bool TrackSelected(const QString&) override { return false; }
    void InvalidateTL(const QString&) override {}
    QString GetAnyTrack(const QString&) override { return "/music/rock/any.mp3"; }
    void GetNextTrackThrd(platform::MessageWindow*, const QString&, bool, bool) override {}
    qint32 GetSerialNumber() override { return 0; }
    qint32 GetTLSerialNumber(const QString&) override { return 0; }
    std::atomic<int> selectedOffMain{0};
};

TEST_F(LoaderTest, TrackListRowThatIsCurrentAndNextGetsItsChoiceAsNextTrack) {
    FakeTrackList tl;
    FakePlayer player;
    player.Current = pl.get();
    player.TL = &tl;
    pl->SetPlayback(&player);
    fill({"/music/rock*0", "/music/pop*0"});
    pl->SetCurrentTrack(pl->Items(0));
    player.Next = pl->Items(0);
    TTrackInfoLoader::SetPacing(0, 0);
    clock.advance(100);
    ASSERT_TRUE(waitLoaded());
    const TPlaylistItem* cur = pl->Items(0);
    ASSERT_TRUE(cur->NextTrackT);
    EXPECT_EQ(cur->NextTrackT->Filename, "/music/rock/chosen.mp3");
    EXPECT_EQ(cur->GetFilename(), "/music/rock/chosen.mp3");
    EXPECT_EQ(cur->T.Filename, "/music/rock*0") << "T stays";
    EXPECT_EQ(tl.selectedOffMain.load(), 1) << "the selection runs on the loader thread";
    EXPECT_EQ(pl->Items(1)->T.Filename, "/music/rock/any.mp3");
    EXPECT_EQ(player.NextInfoUpdates, 1);
}

} // namespace
