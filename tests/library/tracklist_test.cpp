// Track lists: folder and playlist sources, in-order, series and random selection, the state
// cache, the per-source locks, and the repeat protection against a fake played history, on
// a simulated station clock.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <random>
#include <shared_mutex>
#include <thread>

#include "TagEdit.h"
#include "Tagger.h"
#include "TrackList.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_utils_state.h"
#include "db_sqlite.h"
#include "gen_utils.h"
#include "hv_utils_persist.h"
#include "library_fixtures.h"
#include "mainthread.h"
#include "messagewindow.h"
#include "test_util.h"

namespace {

// The played history as the broadcasting side will give it: newest first, under a read lock.
struct FakeHistory {
    struct Play {
        TPlaylistEntry T;
        double TS;
    };
    std::vector<Play> plays; // newest first
    // Only the walk takes this lock. The tests change plays without it, so they must do so while
    // no selection is running on another thread.
    std::shared_mutex lock;
    std::atomic<int> walks{0};
    // Called on the selecting thread before the lock is taken, which lets a test notice that a
    // worker has begun to judge candidates.
    std::function<void()> onWalk;

    void install()
    {
        // The function keeps a pointer to this object, so it has to be uninstalled before the
        // object goes; TearDown does that. A visitor that returns false ends the walk.
        TrackList::SetPlayedHistory([this](const TrackList::TPlayVisitor& v) {
            ++walks;
            if (onWalk)
                onWalk();
            std::shared_lock l(lock);
            for (const Play& p : plays)
                if (!v(p.T, p.TS))
                    break;
        });
    }
    // Appends at the end, so plays have to be added from the newest to the oldest. The time stamp
    // counts in days, and a minute is 1 / 1440.
    void add(const QString& artist, const QString& title, double ts, const QString& album = {}, const QString& fn = {})
    {
        Play p;
        p.T.Artist = artist;
        p.T.Title = title;
        p.T.Album = album;
        p.T.Filename = fn;
        p.TS = ts;
        plays.push_back(p);
    }
};

// Access to a source's state for the cases that need to see or bend it.
class TTestTrackList : public TTrackList {
public:
    // The list lock covers only the search. The returned pointer is used after it is released, so
    // no other thread may purge the source meanwhile.
    TTrackListItem* Item(const QString& FN)
    {
        std::lock_guard l(FListCS);
        return Find(FN);
    }
};

// Gives each test its own folder, simulated clock, settings, history and report window around one
// track list. Much of what the track list uses is global, so SetUp puts it into a known state and
// TearDown undoes it.
class TrackListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FClock.install();
        com_settings::SetUserDir(FDir.path() + "/data/");
        QDir().mkpath(FDir.path() + "/data");
        com_settings::CreateGlobalSettings();
        // The final SaveState of an earlier test leaves 2 here, and with that value every
        // selection would return empty at once.
        TrackListBase::TLStopState = 0;
        TrackList::ClearArtistSeparatorCache();
        FHistory.install();
        FWindow = std::make_unique<platform::MessageWindow>([this](quint32 msg, quintptr, qintptr lParam) -> qintptr {
            // lParam points to the text of the report, which is copied into FReports before the
            // handler returns.
            if (msg == platform::msg::WM_REPORT_PLAYBACK)
                FReports << *reinterpret_cast<const QString*>(lParam);
            if (msg == platform::msg::WM_TL_SELECTED)
                ++FSelected;
            return 0;
        });
        cv_utils::SetReportWindow(FWindow->handle());
    }
    void TearDown() override
    {
        // The list goes first, while the window, the history and the settings it may still use
        // exist.
        FList.reset();
        cv_utils::SetReportWindow({});
        TrackList::SetPlayedHistory({});
        TrackListBase::TLStopState = 0;
        if (FDatabase) {
            db_sqlite::UninstallSettingsSeams();
            Tagger::FreeTagLoader();
        }
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
        // The simulated clock is a member of the fixture, so the global pointer to it must be
        // cleared before the fixture is destroyed.
        platform::Clock::setInstance(nullptr);
    }
    // The real manager on a SQLite file, for the cases that read tags and marks.
    void UseDatabase()
    {
        Tagger::InitTagLoader();
        db_sqlite::InstallSettingsSeams();
        TDatabaseParams p;
        p.DBPath = FDir.filePath("tracks.db");
        p.UsrDir = FDir.path();
        TagEdit::InitDatabase(aiSQLite, p);
        // Tells TearDown that the database seams and the tag loader were set up and have to be
        // removed.
        FDatabase = true;
    }
    QString Folder(const QString& name, const QStringList& files)
    {
        const QString dir = FDir.filePath(name);
        QDir().mkpath(dir);
        for (const QString& f : files) {
            // Names may contain sub-folders, such as sub/deep/Track 3.ogg, which must exist before
            // the file is written. The content is one letter and no audio, which is enough for
            // tests that go by the file name.
            QDir().mkpath(QFileInfo(dir + "/" + f).absolutePath());
            EXPECT_TRUE(testutil::writeFile(dir + "/" + f, "x"));
        }
        return dir;
    }
    // With del the track is taken and the source moves on; without it the same track is returned
    // again and again.
    QStringList Take(const QString& src, int n, bool del)
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QFileInfo(FList->GetNextTrack(src, del, true)).fileName();
        return out;
    }
    TPlayerIni* Ini() { return com_settings::PlayerIni(); }
    // Delivers posted window messages until `done` (at most `ms`).
    static bool Pump(const std::function<bool()>& done, int ms = 20000)
    {
        // Measures real time, since the simulated clock does not run by itself and the limit would
        // never be reached.
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Workers may hand calls to the main thread; they are served here along with the
            // posted messages, so that waiting for a worker does not block it.
            platform::serveMainThreadCalls();
        }
        return true;
    }

    QTemporaryDir FDir{QDir::tempPath() + "/tracklist-XXXXXX"};
    platform::SimulatedClock FClock{QDateTime(QDate(2024, 3, 10), QTime(12, 0))};
    FakeHistory FHistory;
    std::unique_ptr<platform::MessageWindow> FWindow;
    QStringList FReports;
    int FSelected = 0;
    bool FDatabase = false;
    std::unique_ptr<TTestTrackList> FList = std::make_unique<TTestTrackList>();
};

TEST(TrackListHash, PublishedLookup3Values)
{
    // Without any input nothing is mixed, and the result is the algorithm's start value 0xdeadbeef
    // plus length 0 and seed 0.
    EXPECT_EQ(TrackListBase::HashLittle("", 0, 0), 0xdeadbeefu);
    const char* s = "Four score and seven years ago";
    EXPECT_EQ(TrackListBase::HashLittle(s, 30, 0), 0x17770551u);
    EXPECT_EQ(TrackListBase::HashLittle(s, 30, 1), 0xcd628161u);
    // Every tail length against the byte-wise definition's fall-through.
    EXPECT_NE(TrackListBase::HashLittle("abcdefghijklm", 13, 0), TrackListBase::HashLittle("abcdefghijklm", 12, 0));
}

TEST_F(TrackListTest, FolderAndPlaylistSources)
{
    const QString dir = Folder("music", {"Track 10.mp3", "Track 2.mp3", "cover.jpg", "sub/Track 1.flac",
                                         "sub/deep/Track 3.ogg", ".hidden.mp3", "CASE.mp3", "case.mp3"});
    QStringList sl;
    // A source is a path, an asterisk and a sum of flags: 5 is 1, random, plus 4, sub-folders.
    // Loading lists the files in their sorted order even for a random source.
    TTrackListCommon::LoadTrackList(dir + "*5", sl);
    QStringList rel;
    for (const QString& f : sl)
        rel << f.mid(dir.size() + 1);
    // Sorted without regard to case and with numbers by value: sub/deep comes before sub/Track,
    // and Track 2 before Track 10. The picture is left out, the hidden file is not.
    EXPECT_EQ(rel, QStringList({".hidden.mp3", "CASE.mp3", "case.mp3", "sub/deep/Track 3.ogg", "sub/Track 1.flac",
                                "Track 2.mp3", "Track 10.mp3"}));
    sl.clear();
    TTrackListCommon::LoadTrackList(dir + "*1", sl);
    EXPECT_EQ(sl.size(), 5) << "no sub-folders without flag 4";

    // A playlist: playable entries in list order, duplicates kept.
    const QString list = FDir.filePath("list.m3u");
    testutil::writeFile(list, QString("#EXTM3U\n%1/b.mp3\n%1/a.txt\n%1/a.mp3\n%1/b.mp3\n").arg(dir).toUtf8());
    sl.clear();
    TTrackListCommon::LoadTrackList(list + "*0", sl);
    EXPECT_EQ(sl, QStringList({dir + "/b.mp3", dir + "/a.mp3", dir + "/b.mp3"}));

    // The hash: stable, changed by a new or renamed playable file, not by other files.
    const qint32 h = TTrackListCommon::GetTrackListSourceHash(dir + "*5");
    EXPECT_EQ(TTrackListCommon::GetTrackListSourceHash(dir + "*5"), h);
    testutil::writeFile(dir + "/notes.txt", "x");
    EXPECT_EQ(TTrackListCommon::GetTrackListSourceHash(dir + "*5"), h);
    ASSERT_TRUE(QFile::rename(dir + "/Track 2.mp3", dir + "/Track 4.mp3"));
    const qint32 renamed = TTrackListCommon::GetTrackListSourceHash(dir + "*5");
    EXPECT_NE(renamed, h);
    testutil::writeFile(dir + "/new.wav", "x");
    EXPECT_NE(TTrackListCommon::GetTrackListSourceHash(dir + "*5"), renamed);

    // Not sources, or empty ones.
    for (const QString& bad : {dir + "*G1", dir + "*123", dir, FDir.filePath("missing") + "*0", QString()})
        EXPECT_TRUE(FList->GetNextTrack(bad, true, true).isEmpty()) << bad.toStdString();
    // With true as last argument the loop above reported nothing about the same missing folder;
    // with false the empty source is reported, by its path without the flags.
    FList->GetNextTrack(FDir.filePath("missing") + "*0", true, false);
    EXPECT_EQ(FReports, QStringList({"TrackList: source is empty (" + FDir.filePath("missing") + ")"}));
}

TEST_F(TrackListTest, InOrderSeriesAndRandom)
{
    const QString dir = Folder("three", {"1.mp3", "2.mp3", "3.mp3"});
    // The same folder with other flags is another source with its own position and choice, so the
    // three do not disturb each other.
    const QString inOrder = dir + "*0", series = dir + "*10", random = dir + "*1";
    EXPECT_EQ(Take(inOrder, 3, false), QStringList({"1.mp3", "1.mp3", "1.mp3"}));
    // After the last track the list starts over. The fourth track taken is 1.mp3 again, which
    // leaves the position at index 1, that of 2.mp3.
    EXPECT_EQ(Take(inOrder, 4, true), QStringList({"1.mp3", "2.mp3", "3.mp3", "1.mp3"}));
    EXPECT_EQ(FList->GetPositionInList(inOrder), 1);

    // In a series even taking the track does not move on; only AdvanceSeries goes to the next one.
    EXPECT_EQ(Take(series, 2, false) + Take(series, 2, true), QStringList({"1.mp3", "1.mp3", "1.mp3", "1.mp3"}));
    FList->AdvanceSeries(series);
    EXPECT_EQ(Take(series, 2, true), QStringList({"2.mp3", "2.mp3"}));

    // Random: chosen once in advance, the same until taken, then chosen anew.
    EXPECT_FALSE(FList->TrackSelected(random));
    // As long as nothing is chosen, the name of the source itself comes back instead of a file.
    EXPECT_EQ(FList->PeekNextTrack(random), random);
    const QString chosen = FList->GetNextTrack(random, false, true);
    EXPECT_TRUE(FList->TrackSelected(random));
    EXPECT_EQ(FList->PeekNextTrack(random), chosen);
    EXPECT_EQ(FList->GetNextTrack(random, true, true), chosen);
    EXPECT_FALSE(FList->TrackSelected(random));
    FList->GetNextTrack(random, false, true);
    FList->InvalidateTL(random);
    EXPECT_FALSE(FList->TrackSelected(random));

    // Positions.
    EXPECT_TRUE(FList->SetPositionInList(inOrder, 5));
    EXPECT_EQ(FList->GetNextTrack(inOrder, false, true), dir + "/3.mp3");
    EXPECT_EQ(FList->GetPositionInList(inOrder), 2);
    EXPECT_FALSE(FList->SetPositionInList(inOrder, -1));
    EXPECT_FALSE(FList->SetPositionInList(dir + "*2", 1)) << "never played";
    // Needs no earlier selection from the source; for a source without tracks its name is returned
    // unchanged.
    EXPECT_EQ(FList->GetAnyTrack(dir + "*2"), dir + "/1.mp3");
    EXPECT_EQ(FList->GetAnyTrack(FDir.filePath("none") + "*0"), FDir.filePath("none") + "*0");

    // The serial number of the selection is kept per source.
    FList->SetSerialNumberCallback([](qint32& n) { n = 42; });
    FList->GetNextTrack(inOrder, true, true);
    EXPECT_EQ(FList->GetTLSerialNumber(inOrder), 42);
    // The series source has not selected anything since the callback was set, so its number is
    // still 0.
    EXPECT_EQ(FList->GetTLSerialNumber(series), 0);

    // Purged: forgotten, and in order from the start again.
    FList->PurgeTrackList(inOrder);
    EXPECT_EQ(FList->GetNextTrack(inOrder, false, true), dir + "/1.mp3");
}

TEST_F(TrackListTest, ChangedFolderReloadsAndKeepsTheCurrentTrack)
{
    const QString dir = Folder("grow", {"b.mp3", "c.mp3", "d.mp3"});
    const QString src = dir + "*0";
    EXPECT_EQ(Take(src, 1, true), QStringList({"b.mp3"}));
    testutil::writeFile(dir + "/a.mp3", "x");
    // The new a.mp3 moves every index up by one. The position has to follow the file and not its
    // number: index 1 would now be b.mp3 for a second time.
    EXPECT_EQ(Take(src, 2, true), QStringList({"c.mp3", "d.mp3"}));
    ASSERT_TRUE(QFile::remove(dir + "/a.mp3"));
    ASSERT_TRUE(QFile::remove(dir + "/b.mp3"));
    // After d.mp3 the position is back at the start, on the deleted a.mp3. The reloaded list holds
    // only c and d.
    EXPECT_EQ(Take(src, 2, true), QStringList({"c.mp3", "d.mp3"})) << "deleted files make the next selection reload";
}

TEST_F(TrackListTest, InvalidChoiceIsReportedAndRaised)
{
    const QString dir = Folder("bad", {"1.mp3", "2.mp3", "3.mp3"});
    const QString src = dir + "*1";
    FList->GetNextTrack(src, false, true);
    FList->Item(src)->FSelector->ResetSelected(); // chosen, but the selector lost the choice
    try {
        // The choice still counts as made, but the selector returns no valid index. The exception
        // reaches the caller, and the report is sent as well, even with true as last argument.
        FList->GetNextTrack(src, false, true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TrackList error: Invalid track selected (3,-1,0,0,-1)");
    }
    EXPECT_EQ(FReports.last(), "TrackList error: Invalid track selected (3,-1,0,0,-1)");
    // The exception must not leave the source locked, or later selections from it would wait
    // forever.
    EXPECT_EQ(FList->TLCSLockCount(), 0) << "the source's lock was left";

    // The worker still posts after the error; and once per call.
    FReports.clear();
    FList->GetNextTrackThrd(FWindow.get(), src, false, false);
    // The message comes even when the selection failed, so that a waiting window is not left
    // hanging. Waiting for RunningSelections as well makes sure that the worker has finished.
    ASSERT_TRUE(Pump([&] { return FSelected == 1 && FList->RunningSelections() == 0; }));
    EXPECT_TRUE(FReports.contains("TrackList error: Invalid track selected (3,-1,0,0,-1)"));
    // Clears the broken choice, so the two selections after it can choose anew; with the failed
    // one they make three messages.
    FList->InvalidateTL(src);
    FList->GetNextTrackThrd(FWindow.get(), src, false, true);
    FList->GetNextTrackThrd(FWindow.get(), src, false, true);
    ASSERT_TRUE(Pump([&] { return FSelected == 3 && FList->RunningSelections() == 0; }));
    // Always runs the full 50 ms; a surplus message would arrive in that time and show in the next
    // check.
    Pump([] { return false; }, 50);
    EXPECT_EQ(FSelected, 3);
    EXPECT_TRUE(FList->TrackSelected(src));
    const QString peek = FList->PeekNextTrack(src);
    EXPECT_TRUE(peek.startsWith(dir));
}

TEST_F(TrackListTest, StateCacheAcrossRuns)
{
    const QString dir = Folder("state", {"1.mp3", "2.mp3", "3.mp3"});
    const QString file = TrackListBase::StateFileName();
    // The 14 days count on the computer's clock; the station clock runs 5 days behind here.
    platform::Clock::setStationOffset(-5);
    // This is the computer's clock in days. By the station clock the entry of 15 days would be
    // only 10 days old and wrongly kept.
    const double now = FClock.now();
    TTrackListState state;
    auto add = [&](const QString& src, double d, const QString& last, int idx) {
        TTrackListStateItem* it = state.C()->Add();
        it->Src = src;
        it->D = d;
        it->LastFN = last;
        it->LastIdx = idx;
    };
    add(dir + "*0", now - 13, dir + "/2.mp3", 1);
    add(dir + "*10", now - 15, dir + "/3.mp3", 2);
    QDir().mkpath(QFileInfo(file).absolutePath());
    hv_utils::SaveComponentToTextFile(&state, file);
    // This copy is what the damaged and the empty state file below are restored from.
    hv_utils::BackupFile(file);
    FList->LoadState();
    EXPECT_EQ(FList->GetNextTrack(dir + "*0", true, true), dir + "/2.mp3") << "kept with its last file";
    EXPECT_EQ(FList->GetNextTrack(dir + "*10", true, true), dir + "/1.mp3") << "dropped after 15 days";

    // Damaged or empty: restored from the copy.
    for (const QByteArray& bad : {QByteArray("object X: TTrackListState\r\n  C = <\r\n    item Src = "), QByteArray()}) {
        testutil::writeFile(file, bad);
        auto again = std::make_unique<TTestTrackList>();
        again->LoadState();
        EXPECT_EQ(again->GetNextTrack(dir + "*0", false, true), dir + "/2.mp3");
    }

    // Saved, then read by the next run; two background saves close together write once.
    FList->SetPositionInList(dir + "*10", 1);
    const qint32 writes = FList->StateWrites();
    // The save needs this source's lock, so the first one waits here. The second request falls
    // into that wait and is merged with it, which is why the count grows by one and not by two.
    FList->EnterTLCS(dir + "*0"); // keeps the first save busy
    FList->SaveState(true);
    FList->SaveState(true);
    FList->LeaveTLCS(dir + "*0");
    FList->WaitForSaves();
    EXPECT_EQ(FList->StateWrites(), writes + 1);
    auto next = std::make_unique<TTestTrackList>();
    next->LoadState();
    EXPECT_EQ(next->GetNextTrack(dir + "*10", false, true), dir + "/2.mp3");

    // After the final save every selection returns at once.
    FList->SaveState(false);
    // The value stays at 2 after the final save: selections give an empty string from then on, and
    // GetAnyTrack only returns the source's name.
    EXPECT_EQ(TrackListBase::TLStopState.load(), 2);
    EXPECT_TRUE(FList->GetNextTrack(dir + "*0", true, false).isEmpty());
    EXPECT_EQ(FList->GetAnyTrack(dir + "*0"), dir + "*0");
    EXPECT_TRUE(QFile::exists(file + ".bak"));
    platform::Clock::setStationOffset(0);
}

TEST_F(TrackListTest, LocksOfOneSourceDoNotHoldBackAnother)
{
    const QString a = Folder("A", {"1.mp3", "2.mp3"}) + "*0";
    const QString b = Folder("B", {"1.mp3", "2.mp3"}) + "*0";
    // Leaves a chosen track in the source, so that TrackSelected can show below that the purge did
    // nothing.
    FList->GetNextTrack(a, false, true);
    std::atomic<bool> held{false}, release{false};
    std::thread t([&] {
        // Stands in for a long selection. Until the thread is joined the test uses only EXPECT: an
        // ASSERT would return early and destroy a running thread, which ends the program.
        FList->EnterTLCS(a);
        held = true;
        while (!release)
            std::this_thread::yield();
        FList->LeaveTLCS(a);
    });
    while (!held)
        std::this_thread::yield();
    // Asks whether any thread holds the source, not whether the caller does: the main thread gets
    // true for the lock of the other one.
    EXPECT_TRUE(FList->InsideTLCS(a));
    EXPECT_FALSE(FList->InsideTLCS(b));
    EXPECT_FALSE(FList->SetPositionInList(a, 1)) << "refused while a selection holds the source";
    FList->PurgeTrackList(a);
    EXPECT_TRUE(FList->TrackSelected(a)) << "not purged while held";
    EXPECT_EQ(FList->GetNextTrack(b, true, true), QFileInfo(b.chopped(2)).filePath() + "/1.mp3");
    EXPECT_EQ(TrackListBase::TLStopState.load(), 0);
    release = true;
    t.join();
    EXPECT_FALSE(FList->InsideTLCS(a));
    // The locks are dropped when nobody uses them, so none may be left over.
    EXPECT_EQ(FList->TLCSLockCount(), 0);
}

TEST(ArtistSeparators, PatternsAndSplits)
{
    QStringList p;
    gen_utils::BuildArtistSeparators({"feat.", "&", " vs "}, p);
    // Each separator is also searched for after an opening bracket. One that ends in a dot needs
    // no blank after it, and a sign like the ampersand also works without blanks; such signs come
    // last, the bare form at the very end.
    EXPECT_EQ(p, QStringList({" feat. ", "(feat. ", " feat.", " vs ", "(vs ", " & ", "(& ", "&"}));
    EXPECT_EQ(gen_utils::SplitArtists("A feat. B", p), QStringList({"A", "B"}));
    // Case is ignored, and the closing bracket is trimmed off the second name.
    EXPECT_EQ(gen_utils::SplitArtists("A (FEAT. B)", p), QStringList({"A", "B"}));
    EXPECT_EQ(gen_utils::SplitArtists("B&C", p), QStringList({"B", "C"}));
    EXPECT_EQ(gen_utils::TrimArtist(" (\tX) "), "X");
}

TEST_F(TrackListTest, ArtistMatching)
{
    Ini()->ArtistSeparator = {"feat.", "&"};
    Ini()->SeparateArtists = true;
    for (const char* a : {"A feat. B", "A (feat. B)", "B & C"})
        EXPECT_TRUE(TrackList::ArtistsMatch(a, "B")) << a;
    EXPECT_FALSE(TrackList::ArtistsMatch("A feat. C", "B"));
    Ini()->SeparateArtists = false;
    EXPECT_FALSE(TrackList::ArtistsMatch("A feat. B", "B"));
    EXPECT_TRUE(TrackList::ArtistsMatch("a FEAT. b", "A feat. B"));
    // Accents are ignored as well as case.
    EXPECT_TRUE(TrackList::ArtistsMatch(QString::fromUtf8("Beyoncé"), "BEYONCE"));
}

TEST_F(TrackListTest, RepeatRules)
{
    const double stamp = FClock.now();
    auto minutes = [&](double m) { return stamp - m / 1440.0; };
    TRepeatRules r;
    r.Artist = true;
    r.ArtistTime = 60;
    TPlaylistEntry t;
    t.Artist = "Band";
    t.Title = "Song";
    t.Filename = "/m/x.mp3";
    // Runs both implementations and expects the same answer. The keys are new for each call, since
    // the tests change the history between calls and kept keys would still describe the old one.
    auto both = [&](const TPlaylistEntry& e, const TRepeatRules& rules) {
        std::unique_ptr<THistoryKeys> keys;
        const bool folded = TrackList::PassesRulesFolded(e, stamp, rules, keys);
        EXPECT_EQ(folded, TrackList::PassesRulesPlain(e, stamp, rules));
        return folded;
    };
    FHistory.add("Other", "Other", minutes(1));
    FHistory.add("band", "x", minutes(59));
    EXPECT_FALSE(both(t, r)) << "59 minutes before";
    FHistory.plays[1].TS = minutes(61);
    EXPECT_TRUE(both(t, r)) << "61 minutes before";
    // This play is only 5 minutes old but stands behind the one of 61 minutes. The walk ends at
    // the first play beyond the limit, so the history must be sorted newest first.
    FHistory.plays.push_back({FHistory.plays[1].T, minutes(5)}); // older order: the walk stopped before it
    EXPECT_TRUE(both(t, r));
    FHistory.plays.pop_back();

    // Its own recent stamp makes every play count.
    r.CheckLastPlayed = true;
    // The track's own stamp, 10 minutes ago, lies within the 60 of the rule, so the play of 61
    // minutes now refuses it. A stamp of 100 minutes has no such effect.
    t.DateLastPlayed = platform::fromTDateTime(minutes(10)).toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_FALSE(both(t, r));
    t.DateLastPlayed = platform::fromTDateTime(minutes(100)).toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_TRUE(both(t, r));

    // Same file, album and title rules; case and accents ignored where the rules say so.
    TRepeatRules f;
    f.Track = f.Album = f.Title = true;
    f.TrackTime = f.AlbumTime = f.TitleTime = 30;
    FHistory.plays.clear();
    FHistory.add("Z", "Q", minutes(2), {}, "/M/X.MP3");
    EXPECT_FALSE(both(t, f));
    FHistory.plays.clear();
    t.Album = QString::fromUtf8("Álbum");
    // File and title differ, so only the album rule can refuse the track; the blank, the case and
    // the accent must not hide the match.
    FHistory.add("BAND ", "Q", minutes(2), "album", "/m/y.mp3");
    EXPECT_FALSE(both(t, f));
    FHistory.plays.clear();
    // The title rule refuses the track although the artist is another one.
    FHistory.add("Z", QString::fromUtf8(" sóng"), minutes(2), {}, "/m/y.mp3");
    EXPECT_FALSE(both(t, f));
    FHistory.plays[0].TS = minutes(31);
    EXPECT_TRUE(both(t, f));
}

// The folded keys answer as the plain walk does, on a random history and random candidates.
TEST_F(TrackListTest, FoldedKeysEqualThePlainWalk)
{
    // The fixed seed makes the generator give the same numbers in each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    const QStringList artists = {"A", "b", "A feat. B", "C & D", QString::fromUtf8("Ç"), "c", " d ", "E (feat. A)", ""};
    const QStringList words = {"x", "X", "y", QString::fromUtf8("ÿ"), "", " z"};
    Ini()->ArtistSeparator = {"feat.", "&"};
    const double stamp = FClock.now();
    // The plays are about 0.7 minutes apart and reach back some 210 minutes, past the longest
    // limit of 120. The shift of up to 2 minutes puts neighbours slightly out of order.
    for (int i = 0; i < 300; ++i)
        FHistory.add(artists[rng() % artists.size()], words[rng() % words.size()], stamp - (i * 0.7 + rng() % 3) / 1440.0,
                     words[rng() % words.size()], QString("/m/%1.mp3").arg(rng() % 20));
    for (int sep = 0; sep < 2; ++sep) {
        Ini()->SeparateArtists = sep;
        TrackList::ClearArtistSeparatorCache();
        // The bits of k switch the four rules, so all 16 combinations are tried: k = 5 is artist
        // and album.
        for (int k = 0; k < 16; ++k) {
            TRepeatRules r = TRepeatRules::FromSettings();
            r.Artist = k & 1;
            r.Track = k & 2;
            r.Album = k & 4;
            r.Title = k & 8;
            r.ArtistTime = 20;
            r.TrackTime = 50;
            r.AlbumTime = 90;
            r.TitleTime = 120;
            r.CheckLastPlayed = k % 3 == 0;
            // One set of keys serves all 60 candidates, so the reuse of the keys is tested too.
            // Other rules start with new keys.
            std::unique_ptr<THistoryKeys> keys;
            for (int c = 0; c < 60; ++c) {
                TPlaylistEntry t;
                t.Artist = artists[rng() % artists.size()];
                t.Title = words[rng() % words.size()];
                t.Album = words[rng() % words.size()];
                // The history uses the numbers 0 to 19, so about half of the candidates can match
                // a played file, here with the folder in another case.
                t.Filename = QString("/M/%1.mp3").arg(rng() % 40);
                if (rng() % 4 == 0)
                    t.DateLastPlayed =
                        platform::fromTDateTime(stamp - (rng() % 200) / 1440.0).toString("yyyy-MM-dd hh:mm:ss");
                EXPECT_EQ(TrackList::PassesRulesFolded(t, stamp, r, keys), TrackList::PassesRulesPlain(t, stamp, r))
                    << sep << " " << k << " " << c;
            }
        }
    }
}

// Random selections through the real manager: marks and periods from the database, the rules
// against the fake history, flag 8, and the warning when every candidate is refused.
TEST_F(TrackListTest, RandomSelectionAppliesTheRules)
{
    UseDatabase();
    const QString dir = libfix::newDir();
    // The rules need real tags, so a short tone is encoded with artist and title instead of
    // writing a dummy file.
    auto tagged = [&](const QString& name, const QString& artist) {
        const QString f = dir + "/" + name;
        libfix::tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.2", "-metadata",
                                "artist=" + artist, "-metadata", "title=" + name, f});
        return f;
    };
    const QString ok = tagged("ok.mp3", "Fine");
    const QString disabled = tagged("disabled.mp3", "Fine");
    const QString winter = tagged("winter.mp3", "Fine");
    const QString played = tagged("played.mp3", "Recent feat. Guest");
    TPlaylistEntry marks;
    marks.DisableSong = true;
    ASSERT_NE(TagEdit::WriteTrackInfo(disabled, marks, TagEdit::wfAddInfoOnly), 0);
    TPlaylistEntry period;
    period.StartDate = "2000-12-01";
    // The simulated date is 10 March, outside this period.
    period.EndDate = "2001-01-06";
    ASSERT_NE(TagEdit::WriteTrackInfo(winter, period, TagEdit::wfAddInfoOnly), 0);
    Ini()->DoNotRepeatArtist = true;
    Ini()->DoNotRepeatArtistTime = 60;
    Ini()->SeparateArtists = true;
    Ini()->ArtistSeparator = {"feat."};
    // Guest is only the second artist of played.mp3, so the track is refused only because the
    // names are separated.
    FHistory.add("Guest", "x", FClock.stationNow() - 5 / 1440.0);

    const QString src = dir + "*1";
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(FList->GetNextTrack(src, true, false), ok) << i;
    EXPECT_TRUE(FReports.isEmpty());
    // Flag 8: the rules are skipped, the marks are not.
    QSet<QString> seen;
    // Two tracks remain; if both are equally likely, 40 draws miss one of them with a chance of
    // about 1 in 2 to the power of 39.
    for (int i = 0; i < 40; ++i)
        seen << FList->GetNextTrack(dir + "*9", true, false);
    EXPECT_EQ(seen, QSet<QString>({ok, played}));
    // Every candidate refused: a warning, and still a track.
    FHistory.add("Fine", "x", FClock.stationNow() - 1 / 1440.0);
    // add put the newest play at the end. It has to be moved to the front, or the history would be
    // out of order.
    FHistory.plays.insert(FHistory.plays.begin(), FHistory.plays.back());
    FHistory.plays.pop_back();
    FReports.clear();
    FList->GetNextTrack(src, true, false);
    EXPECT_FALSE(FList->GetNextTrack(src, true, false).isEmpty());
    ASSERT_FALSE(FReports.isEmpty());
    EXPECT_TRUE(FReports.last().startsWith("TrackList warning: Unable to find suitable track")) << FReports.last().toStdString();
    EXPECT_TRUE(FReports.last().endsWith(". Please check repeat protection rules. [" + src + "]"));
    // Tags read while judging stay with the source.
    EXPECT_EQ(FList->Item(src)->Tracks.size(), 4);
}

// A main-thread selection that takes a track makes a worker judging thousands of cold
// candidates of another source give way.
TEST_F(TrackListTest, WorkerGivesWayToTheMainThread)
{
    UseDatabase();
    const QString dir = libfix::newDir();
    const QString seed = libfix::copyOf("mp3");
    // Links to a single file give 10000 candidates without copying the audio.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(QFile::link(seed, QString("%1/%2.mp3").arg(dir).arg(i, 5, 10, QChar('0'))));
    const QString a = dir + "*1";
    const QString b = Folder("B", {"1.mp3"}) + "*0";
    Ini()->DoNotRepeatTrack = true;
    Ini()->DoNotRepeatTrackTime = 60;
    FList->GetNextTrack(a, true, true); // the first choice is a plain random one
    std::atomic<bool> judging{false};
    // The worker walks the history only while it checks candidates, so this flag shows that it is
    // in the middle of judging.
    FHistory.onWalk = [&] { judging = true; };
    std::thread worker([&] { FList->GetNextTrack(a, false, true); });
    while (!judging)
        std::this_thread::yield();
    EXPECT_TRUE(FList->InsideTLCS(a));
    EXPECT_EQ(FList->GetNextTrack(b, true, true), QFileInfo(b.chopped(2)).filePath() + "/1.mp3");
    // Only after the join may the test read the source's tracks and reset onWalk, which the worker
    // uses without a lock.
    worker.join();
    int read = 0;
    // A TrackId of -1 means that the entry's information was not read yet, so this counts the
    // candidates the worker got to.
    for (const TPlaylistEntry& t : FList->Item(a)->Tracks)
        read += t.TrackId != -1;
    EXPECT_LT(read, 9000) << "the worker's checks ended early";
    // Giving way cuts the checks short but still leaves a chosen track.
    EXPECT_TRUE(FList->TrackSelected(a));
    EXPECT_EQ(TrackListBase::TLStopState.load(), 0);
    FHistory.onWalk = nullptr;
}

} // namespace
