// Sweepers: the pick for a gap (seeded), the repeat protection over a played history, the
// sweeper log, the preparation of entries and the preload threads over real files made by sox.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "MT19937.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_sweepers.h"
#include "cv_utils_state.h"
#include "fixtures.h"
#include "hv_utils_text.h"
#include "mainthread.h"
#include "messagewindow.h"
#include "offline_player.h"
#include "playlist_services.h"
#include "service_hooks.h"
#include "test_util.h"

namespace {

// One played item as the history walk reports it. TS counts in days, so the tests write minutes as
// n / 1440.
struct THistoryItem {
    TPlaylistEntry T;
    TDateTime TS;
};

// Builds an entry from the fields the pick reads first; Duration is in milliseconds, and the
// remaining fields keep their defaults until a test sets them.
TPlaylistEntry Entry(const QString& fn, qint32 ms, const QString& artist = QString()) {
    TPlaylistEntry e;
    e.Filename = fn;
    e.Duration = ms;
    e.Artist = artist;
    return e;
}

// Gives each test a fixed clock, its own data folder and profile, an offline player and a playlist
// whose single item is current. Sweepers go in behind that item, played history comes from the
// history member, and report messages collect in lines. Settings, services, scheduler hooks and
// events are global, so TearDown has to undo them or the next test would inherit them.
class Sweepers : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed start of 2 June 2025, 12:00, makes the protection windows and date ranges below
        // independent of the day the tests run.
        clock = std::make_unique<platform::SimulatedClock>(QDateTime(QDate(2025, 6, 2), QTime(12, 0)));
        clock->install();
        platform::Clock::setStationOffset(0);
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(data.path() + QLatin1Char('/'));
        com_settings::SetCurrentProfile(&profile);
        playlist_services::ResetServices();
        cv_sweepers::Services() = {};
        cv_scheduler::Hooks() = {};
        // The message carries a pointer to a QString in its last parameter; the handler stores a
        // copy, so lines doesn't depend on the sender's string.
        reportWnd = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr l) -> qintptr {
            if (msg == platform::msg::WM_REPORT_PLAYBACK) lines << *reinterpret_cast<const QString*>(l);
            return 0;
        });
        cv_utils::SetReportWindow(reportWnd->handle());
        TPlFileType* g = profile.FileTypes()->GetItem(1);
        g->IsMix = false;
        CreateOfflinePlayer(mix, render, player, profile, &settings);
        pl.SetPlayback(player.get());
        player->SetCurrentPlaylist(&pl);
        cv_sweepers::Services().MainPlayback = [this] { return player.get(); };
        // Walks history in the order it was pushed and stops when the visitor returns false. Tests
        // therefore push the most recent item first.
        cv_sweepers::Services().WalkPlayedHistory = [this](const cv_sweepers::THistoryVisitor& v) {
            for (const THistoryItem& h : history)
                if (!v(h.T, h.TS)) break;
        };
        TPlaylistAddParams p;
        pl.AddTrack(QStringLiteral("/music/current.mp3"), p);
        // The current item sits at index 0, so an inserted sweeper appears at index 1 and an
        // untouched list has a count of 1.
        pl.SetCurrentTrack(pl.Items(0));
        // Debug lines and both repeat rules start switched off; a test that needs one turns it on
        // itself.
        ini().SweeperDebugLog = false;
        ini().SwDoNotRepeatTrack = false;
        ini().SwDoNotRepeatArtist = false;
    }
    void TearDown() override {
        // The preload threads are stopped first, while the services, events and settings they were
        // started with still exist.
        cv_sweepers::StopSweeperPreloads();
        cv_sweepers::Services() = {};
        cv_scheduler::Finalize();
        cv_scheduler::Hooks() = {};
        FreeOfflinePlayer(mix, render, player);
        cv_utils::SetReportWindow({});
        // Reset by hand because the handler writes to lines, which is declared after the window
        // and would otherwise be destroyed before it.
        reportWnd.reset();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        clock.reset();
    }
    TPlayerIni& ini() { return *com_settings::PlayerIni(); }
    // The file names inserted after the current item, nearest first.
    QStringList inserted() const {
        QStringList r;
        for (qint32 i = 1; i < pl.Count(); ++i) r << pl.Items(i)->FN;
        return r;
    }
    // Reads the sweeper log back without line ends and time stamps. In "[2025-06-02 12:00:00] F =
    // 10.00" the "] " is found at 20, so the text is taken from 22 and gives "F = 10.00".
    QStringList logLines() const {
        QStringList r;
        const QString text = QString::fromUtf8(testutil::readFile(data.path() + QStringLiteral("/Log/sweeperlog.txt")));
        for (QString l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            l.remove(QLatin1Char('\r'));
            // "[yyyy-mm-dd hh:nn:ss] " in front of each line.
            r << l.mid(l.indexOf(QLatin1String("] ")) + 2);
        }
        return r;
    }
    // Adds an event holding the given sweeper list. The scheduler's list takes ownership; the
    // returned pointer is taken before the move and stays usable only until the event is deleted
    // or the scheduler is finalized.
    TSchedule* event(const TPlaylistEntryArr& d) {
        auto q = std::make_unique<TSchedule>();
        q->FillerData.D = d;
        TSchedule* p = q.get();
        cv_scheduler::Events().Add(std::move(q));
        return p;
    }
    // Waits up to 20 s for the preload threads to finish while serving their calls to the main
    // thread, then serves once more for a call still queued when the count reached zero. A failed
    // ASSERT here leaves only this helper, not the calling test.
    void waitPreloads() {
        ASSERT_TRUE(platform::waitServingMainThread([] { return cv_sweepers::PreloadThreadCount() == 0; }, 20000));
        platform::serveMainThreadCalls();
    }

    // Declared first and so destroyed last: the folder outlives the other members.
    QTemporaryDir data;
    std::unique_ptr<platform::SimulatedClock> clock;
    TProfile profile;
    TPlayerSettings settings;
    platform::sound::Handle mix = 0;
    std::unique_ptr<platform::sound::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    TPlaylist pl;
    std::unique_ptr<platform::MessageWindow> reportWnd;
    std::vector<THistoryItem> history;
    QStringList lines; // report-window lines
};

// For a gap of 10000 ms the entries are 1000 short or 400, 1500 and 5000 over. A delta of 2000
// leaves the two entries at 400 and 1500 to chance; with 300 none is close enough, and the nearest
// one, 400 over, is still taken.
TEST_F(Sweepers, PickTableOverSeeds) {
    const TPlaylistEntryArr d{Entry("/f/9000.mp3", 9000), Entry("/f/10400.mp3", 10400), Entry("/f/11500.mp3", 11500),
                              Entry("/f/15000.mp3", 15000)};
    struct Case {
        qint32 delta;
        std::set<QString> expected;
    };
    for (const Case& c : {Case{2000, {"/f/10400.mp3", "/f/11500.mp3"}}, Case{300, {"/f/10400.mp3"}}}) {
        SCOPED_TRACE(c.delta);
        ini().SweeperDelta = c.delta;
        TSchedule* q = event(d);
        std::set<QString> seen;
        // The pick is random, so one run proves little. Over 30 fixed seeds the set of names must
        // match exactly: each expected entry turns up and no other does, with the same result on
        // each run.
        for (quint32 seed = 1; seed <= 30; ++seed) {
            MT19937::Seed(seed);
            // Cleared each round, or the flag from the previous seed would satisfy the check
            // below.
            q->FillerData.FillerInserted = false;
            cv_sweepers::InsertFiller(q, 10000);
            EXPECT_TRUE(q->FillerData.FillerInserted);
            ASSERT_EQ(pl.Count(), 2);
            seen.insert(pl.Items(1)->FN);
            EXPECT_TRUE(pl.Items(1)->Scheduled);
            // Taken out again so that the next seed starts with only the current item and the
            // count of 2 holds.
            pl.Remove(pl.Items(1));
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_TRUE(lines.contains(QStringLiteral("Inserted sweeper: 10400.mp3")));
        // Emptied so that the second delta can't pass on a report line left by the first.
        lines.clear();
    }
    // Marked as scheduled unless the event says otherwise.
    TSchedule* q = event(d);
    q->DoNotMarkAsScheduled = true;
    cv_sweepers::InsertFiller(q, 10000);
    ASSERT_EQ(pl.Count(), 2);
    EXPECT_FALSE(pl.Items(1)->Scheduled);
}

TEST_F(Sweepers, LogLinesExactWithAndWithoutDebug) {
    ini().SweeperDelta = 2000;
    TSchedule* q = event({Entry("/f/a.mp3", 9000), Entry("/f/b.mp3", 10400)});
    cv_sweepers::InsertFiller(q, 10000);
    // F is the gap in seconds, M the index of the picked entry and MT its excess: 10400 - 10000 =
    // 400. Without debug logging a run writes just these four lines.
    EXPECT_EQ(logLines(), (QStringList{"S----------------------------", "F = 10.00", "M = 1, MFc = 1, MT = 400, RptSkip = 0",
                                       "E----------------------------"}));
    ini().SweeperDebugLog = true;
    ini().SwDoNotRepeatTrack = true;
    ini().SwDoNotRepeatTrackTime = 60;
    // Played 10 minutes ago, inside the 60 minute window, and spelled in capitals to show that
    // file names match regardless of case.
    history.push_back({Entry("/F/A.MP3", 9000), clock->now() - 10.0 / 1440});
    q->FillerData.FillerInserted = false;
    cv_sweepers::InsertFiller(q, 10000);
    const QStringList all = logLines();
    // Skips the four lines of the first run. The first entry is also too short for the gap, yet it
    // is logged and counted as a repeat, so the repeat check comes before the length check.
    EXPECT_EQ(all.mid(4), (QStringList{"S----------------------------", "F = 10.00", "0. 9.00s  /f/a.mp3",
                                       "Exclude: Repeat protection", "1. 10.40s  /f/b.mp3", "+D", "+M",
                                       "M = 1, MFc = 1, MT = 400, RptSkip = 1", "E----------------------------"}));
}

TEST_F(Sweepers, RepeatProtection) {
    ini().SweeperDelta = 2000;
    ini().SwDoNotRepeatTrack = true;
    ini().SwDoNotRepeatTrackTime = 60;
    ini().SwDoNotRepeatArtist = true;
    ini().SwDoNotRepeatArtistTime = 30;
    const TDateTime now = clock->now();
    // Padding, capitals and the missing accent all differ from "Beyoncé" below, which must still
    // count as the same artist.
    history.push_back({Entry("/x/other.mp3", 1000, "  BEYONCE "), now - 20.0 / 1440});
    // 10 + 50 minutes puts this item on the 60 minute edge, which still blocks the track.
    history.push_back({Entry("/F/SAME.mp3", 1000), now - 10.0 / 1440 - 50.0 / 1440});
    history.push_back({Entry("/f/old.mp3", 1000), now - 70.0 / 1440});

    EXPECT_FALSE(cv_sweepers::IsFillerAllowed(Entry("/f/same.MP3", 1)));  // 60 min ago, 60 min protection
    EXPECT_TRUE(cv_sweepers::IsFillerAllowed(Entry("/f/old.mp3", 1)));    // older than the window
    EXPECT_FALSE(cv_sweepers::IsFillerAllowed(Entry("/f/new.mp3", 1, "Beyoncé")));
    EXPECT_TRUE(cv_sweepers::IsFillerAllowed(Entry("/f/new.mp3", 1, "Adele")));
    // Only the window shrinks, from 30 to 10 minutes; the history is unchanged, so the same artist
    // becomes allowed.
    ini().SwDoNotRepeatArtistTime = 10; // the artist played 20 minutes ago
    EXPECT_TRUE(cv_sweepers::IsFillerAllowed(Entry("/f/new.mp3", 1, "Beyoncé")));

    // A fully blocked list inserts nothing.
    ini().SwDoNotRepeatArtistTime = 30;
    // Both entries are long enough, 400 and 500 ms over the gap with a delta of 2000, so repeat
    // protection alone keeps them out: one by track, one by artist.
    TSchedule* q = event({Entry("/f/same.mp3", 10400), Entry("/f/b.mp3", 10500, "beyonce")});
    cv_sweepers::InsertFiller(q, 10000);
    EXPECT_FALSE(q->FillerData.FillerInserted);
    EXPECT_EQ(pl.Count(), 1);
    // With no usable entry the index stays at -1 and the smallest excess at the largest qint32
    // value.
    EXPECT_TRUE(logLines().contains(QStringLiteral("M = -1, MFc = 0, MT = 2147483647, RptSkip = 2")));
}

TEST_F(Sweepers, MixOverlapShorterEntryAndNoCurrentItem) {
    ini().SweeperDelta = 300;
    TPlaylistEntry mixed = Entry("/f/mixed.mp3", 11500);
    mixed.MixPoint = 1200; // overlaps the next item by 1.2 s: excess 1500 -> 300
    // The first entry misses the gap by 1 ms and is out. The plain one is 700 over, so the mixed
    // one wins with 300.
    TSchedule* q = event({Entry("/f/short.mp3", 9999), mixed, Entry("/f/plain.mp3", 10700)});
    cv_sweepers::InsertFiller(q, 10000);
    EXPECT_EQ(inserted(), QStringList{"/f/mixed.mp3"});
    // MFc is 0 because an excess equal to the delta of 300 doesn't count as within it; the entry
    // is picked as the nearest.
    EXPECT_TRUE(logLines().contains(QStringLiteral("M = 1, MFc = 0, MT = 300, RptSkip = 0")));

    // Without a current item nothing goes in.
    pl.SetCurrentTrack(nullptr);
    q->FillerData.FillerInserted = false;
    cv_sweepers::InsertFiller(q, 10000);
    EXPECT_FALSE(q->FillerData.FillerInserted);
    // The 2 items are the current one from SetUp and the sweeper of the first run; nothing was
    // added.
    EXPECT_EQ(pl.Count(), 2);
}

TEST_F(Sweepers, PrepareEntryTable) {
    cv_sweepers::TSweeperServices s;
    // Stands in for the silence scanner with fixed results in seconds. The fraction in 1.2345
    // shows that the cue is cut down to 1234 ms, not rounded up.
    s.ScanSilence = [](const TPlaylistEntry&, double& lead, double& trail) {
        lead = 1.2345;
        trail = 0.5;
        return true;
    };
    struct Case {
        const char* name;
        std::function<void(TPlaylistEntry&)> init;
        bool cut;
        qint32 duration, cueIn, cueOut;
    };
    // A duration of -1 marks an entry that can't be used. Date ranges ignore the year: with the
    // clock in June 2025, May to June 2000 is inside. CueOut goes in as a position and comes out
    // as the length cut from the end: marks 500 and 9000 on 10000 ms give CueOut 1000 and Duration
    // 8500. Marks already set win over the scan, and a cue-out beyond the end becomes 0.
    const std::vector<Case> cases{
        {"disabled", [](TPlaylistEntry& t) { t.DisableSong = true; }, true, -1, -1, -1},
        {"outside range", [](TPlaylistEntry& t) { t.StartDate = "2000-12-01"; t.EndDate = "2000-12-31"; }, true, -1, -1, -1},
        {"inside range", [](TPlaylistEntry& t) { t.StartDate = "2000-05-01"; t.EndDate = "2000-06-30"; }, false, 10000, 0, 0},
        {"cue marks", [](TPlaylistEntry& t) { t.CueIn = 500; t.CueOut = 9000; }, true, 8500, 500, 1000},
        {"scan", [](TPlaylistEntry&) {}, true, 10000 - 1234 - 500, 1234, 500},
        {"scan, cue-in kept", [](TPlaylistEntry& t) { t.CueIn = 100; }, true, 10000 - 100 - 500, 100, 500},
        {"cue-out past end", [](TPlaylistEntry& t) { t.CueIn = 0; t.CueOut = 12000; }, true, 10000, 0, 0},
        {"no cut", [](TPlaylistEntry&) {}, false, 10000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile.CutSilence = c.cut;
        TPlaylistEntry t = Entry("/f/x.mp3", 10000);
        c.init(t);
        cv_sweepers::PrepareEntry(t, s);
        EXPECT_EQ(t.Duration, c.duration);
        // The cue values of an unusable entry are not compared; the -1 in those rows is only
        // filler.
        if (c.duration >= 0) {
            EXPECT_EQ(t.CueIn, c.cueIn);
            EXPECT_EQ(t.CueOut, c.cueOut);
        }
    }
}

TEST_F(Sweepers, PreloadFolderListAndSilenceCut) {
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + "/sub");
    // 1.0 s of silence, 2 s of tone, 0.5 s of silence; and plain tones.
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "48000", "-c", "2", root + "/padded.wav", "synth", "2", "sine", "440",
                                          "pad", "1", "0.5"}));
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "44100", "-c", "2", root + "/sub/deep.wav", "synth", "1.5", "sine", "660"}));
    ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "44100", "-c", "1", root + "/tone.wav", "synth", "3", "sine", "880"}));
    // Neither this text file nor the missing file named in the playlist below may reach the
    // sweeper list.
    ASSERT_TRUE(testutil::writeFile(root + "/notes.txt", "not audio"));
    ASSERT_TRUE(testutil::writeFile(root + "/list.m3u8", QStringLiteral("#EXTM3U\n%1/sub/deep.wav\n%1/missing.wav\n").arg(root).toUtf8()));
    profile.CutSilence = true;

    struct Case {
        QString source;
        bool recurse;
        std::set<QString> files;
    };
    // The same files are loaded as a folder with and without its subfolder and through a playlist,
    // which names the file in the subfolder directly.
    for (const Case& c : {Case{root, true, {"padded.wav", "deep.wav", "tone.wav"}}, Case{root, false, {"padded.wav", "tone.wav"}},
                          Case{root + "/list.m3u8", false, {"deep.wav"}}}) {
        SCOPED_TRACE(c.source.toStdString() + (c.recurse ? " recursive" : ""));
        TSchedule* q = event({});
        q->FillersSource = c.source;
        q->FillersRecurse = c.recurse;
        cv_sweepers::StartSweeperPreload(q);
        waitPreloads();
        std::set<QString> got;
        for (const TPlaylistEntry& e : q->FillerData.D) {
            got.insert(QFileInfo(e.Filename).fileName());
            if (e.Filename.endsWith("padded.wav")) {
                // The scanner starts 25 ms before the first loud sample.
                EXPECT_NEAR(e.CueIn, 975, 20);
                EXPECT_NEAR(e.CueOut, 500, 20);
                // The file lasts 3500 ms, less 975 at the front and 500 at the end, which leaves
                // 2025. The tolerance of 40 is the sum of the two cue tolerances.
                EXPECT_NEAR(e.Duration, 2025, 40);
            }
        }
        EXPECT_EQ(got, c.files);
        // The list is stamped with the scheduler clock's time, here the simulated one.
        EXPECT_DOUBLE_EQ(q->FillerData.TS, clock->now());
    }
    // A missing file inside a readable playlist is dropped without an error line.
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(Sweepers, BadSourcesGiveOneErrorLineAndAnEmptyList) {
    QTemporaryDir dir;
    ASSERT_TRUE(testutil::writeFile(dir.path() + "/bad.m3u", QByteArray("\xff\xfe\x00", 3)));
    for (const QString& src : {dir.path() + "/nothere", dir.path() + "/nothere.m3u", QString()}) {
        lines.clear();
        // The event starts with an old entry, so an empty list afterwards shows that the failed
        // load replaced it.
        TSchedule* q = event({Entry("/f/old.mp3", 1000)});
        q->FillersSource = src;
        cv_sweepers::StartSweeperPreload(q);
        waitPreloads();
        EXPECT_TRUE(q->FillerData.D.isEmpty());
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error loading sweepers (Path=%1): ").arg(src))) << lines[0].toStdString();
    }
}

// A probe stand-in that blocks until released.
struct TGate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Atomic because the main thread polls it without taking the mutex.
    std::atomic<int> entered{0};
    void wait() {
        ++entered;
        std::unique_lock l(m);
        cv.wait(l, [this] { return open; });
    }
    void release() {
        {
            // The flag changes under the mutex; otherwise a waiter that had just tested it could
            // miss the notification and sleep on.
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
};

TEST_F(Sweepers, DeletedEventDropsItsListAndStopWaitsAtMostTwoSeconds) {
    QTemporaryDir dir;
    // The content is no real audio; the durations come from the replaced GetTrackDuration. Three
    // files let the end of the test show that a stopped thread skips the remaining ones.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(testutil::writeFile(dir.path() + QStringLiteral("/f%1.mp3").arg(i), "x"));
    // Shared with the probe function, so the gate lives as long as either the test or that
    // function holds it.
    auto gate = std::make_shared<TGate>();
    cv_sweepers::Services().GetTrackDuration = [gate](const QString&) -> qint64 {
        gate->wait();
        return 5000;
    };

    // The event goes while its thread works: the list is dropped, the other event keeps its own.
    TSchedule* keep = event({Entry("/f/keep.mp3", 1)});
    TSchedule* gone = event({});
    gone->FillersSource = dir.path();
    cv_sweepers::StartSweeperPreload(gone);
    // The event must be deleted while its thread is inside the probe, so the test waits for that
    // moment first.
    ASSERT_TRUE(platform::waitServingMainThread([&] { return gate->entered > 0; }, 10000));
    cv_scheduler::DeleteEvent(cv_scheduler::Events().IndexOf(gone), true);
    gate->release();
    waitPreloads();
    ASSERT_EQ(cv_scheduler::Events().Count(), 1);
    EXPECT_EQ(keep->FillerData.D.size(), 1);

    // A thread stuck in the probe: the stop gives up after about 2 s; the thread ends later.
    auto stuck = std::make_shared<TGate>();
    // A fresh gate, since the first one is open and would no longer hold a thread.
    cv_sweepers::Services().GetTrackDuration = [stuck](const QString&) -> qint64 {
        stuck->wait();
        return 5000;
    };
    TSchedule* q = event({});
    q->FillersSource = dir.path();
    cv_sweepers::StartSweeperPreload(q);
    ASSERT_TRUE(platform::waitServingMainThread([&] { return stuck->entered > 0; }, 10000));
    cv_sweepers::Services() = {};
    QElapsedTimer t;
    t.start();
    cv_sweepers::StopSweeperPreloads();
    // The stop waits about 2 s; the lower limit leaves room for timer inaccuracy and the upper one
    // for a slow machine.
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 5000);
    // Giving up the wait doesn't end the thread: it is still counted until its probe returns.
    EXPECT_EQ(cv_sweepers::PreloadThreadCount(), 1);
    // The events, q included, go before the thread is released, so it finishes with no event left
    // to receive its list.
    cv_scheduler::Finalize();
    stuck->release();
    // The late thread must be gone before the fixture is torn down.
    waitPreloads();
    EXPECT_EQ(stuck->entered, 1); // terminated: no further file was probed
}

} // namespace
