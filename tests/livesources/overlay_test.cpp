// The overlay manager over fake frames and a fake page control with a tab strip.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "clock.h"
#include "com_settings.h"
#include "cv_overlay.h"
#include "cv_scheduler.h"
#include "dm_services.h"
#include "service_hooks.h"

namespace {

// Drives TOverlayManager without a window: FakeFrame records what the manager sets on a playback
// frame, and FakePages plays both the page control and the tab strip. A test calls the manager and
// then reads the plain fields of the fakes. Event settings reach the manager through the global
// scheduler list, by index, and log lines come back through the report handler as "kind:text".
// Frames opened by NewPlaybackWnd belong to the page list, so a frame pointer is valid only until
// its page is deleted.
struct FakeFrame : IOverlayFrame {
    QString tab, fn, dtmf;
    bool mute = false, pause = false, started = false, waiting = false;
    // The -1 in slide and limit means the setter was not called, which differs from the slide time
    // 0 that many tests pass. closes is a counter, not a flag, so that a second close request
    // shows.
    qint32 slide = -1, limit = -1, items = 1, closes = 0;
    TOverlayStreamType type = stJingle;
    TOverlayItem* ref = nullptr;
    void SetTabName(const QString& A) override { tab = A; }
    QString TabName() const override { return tab; }
    void SetFileName(const QString& A) override { fn = A; }
    QString FileName() const override { return fn; }
    void SetMute(bool A) override { mute = A; }
    bool Mute() const override { return mute; }
    void SetSlideTime(qint32 A) override { slide = A; }
    void SetStreamType(TOverlayStreamType A) override { type = A; }
    void Init() override {}
    qint32 ItemsLoaded() const override { return items; }
    void SetPausePlaylist(bool A) override { pause = A; }
    bool PausePlaylist() const override { return pause; }
    void SetDurationLimit(qint32 A) override { limit = A; }
    void SetRefOverlay(TOverlayItem* A) override { ref = A; }
    TOverlayItem* RefOverlay() const override { return ref; }
    void SetDtmfOut(const QString& A) override { dtmf = A; }
    QString DtmfOut() const override { return dtmf; }
    void SetExpires(platform::TDateTime) override {}
    void SetExpireAction(qint32) override {}
    void SetWaitTimerEnabled(bool) override {}
    void SetMainPlCurrentTrack(TPlaylistItem*) override {}
    void Start() override { started = true; }
    void Wait() override { waiting = true; }
    // Only counts: page and frame stay, so a test can still read the frame after a close request.
    void PostClose() override { ++closes; }
};

// Page 0 holds no frame; pages 1.. one frame each. Tabs mirror the pages.
struct FakePages : IOverlayPages, IOverlayTabs {
    // The null in slot 0 keeps page and tab indexes equal: the first opened frame is page 1 and
    // tab 1.
    std::vector<std::unique_ptr<FakeFrame>> pages; // [0] is null
    QStringList tabs;
    // The two are independent: a test sets active to say which page the user is on, and the
    // manager's answer arrives in activeTab.
    qint32 active = 0, activeTab = 0;
    // Copied into each frame when its page is added, so set it before NewPlaybackWnd; it stays in
    // force for later pages until changed.
    qint32 nextItems = 1;
    FakePages() {
        pages.emplace_back();
        tabs << QStringLiteral("main");
    }
    // The frame lives on the heap, so the returned pointer stays valid when the vector grows.
    IOverlayFrame* AddFramePage() override {
        pages.push_back(std::make_unique<FakeFrame>());
        pages.back()->items = nextItems;
        return pages.back().get();
    }
    qint32 PageCount() const override { return qint32(pages.size()); }
    IOverlayFrame* PageFrame(qint32 i) const override { return pages[size_t(i)].get(); }
    // Frees the frame as well. Tabs and active are left alone, so the manager has to delete the
    // matching tab itself.
    void DeletePage(qint32 i) override { pages.erase(pages.begin() + i); }
    qint32 ActivePageIndex() const override { return active; }
    void Repaint() override {}
    void AddTab(const QString& A) override { tabs << A; }
    void DeleteTab(qint32 i) override { tabs.removeAt(i); }
    qint32 TabCount() const override { return qint32(tabs.size()); }
    void SetActiveTab(qint32 i) override { activeTab = i; }
    FakeFrame* frame(int i) { return pages[size_t(i)].get(); }
};

// Holds one manager over one set of fakes. The fakes are declared before the manager and so
// outlive it.
struct OverlayTest : ::testing::Test {
    QStringList reports;
    FakePages pages;
    std::unique_ptr<TOverlayManager> m;
    bool relayOnAir = false;
    void SetUp() override {
        com_settings::CreateGlobalSettings();
        dm_services::ResetServices();
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString&, const TPlaylistEntry*, qint32) {
            reports << QStringLiteral("%1:%2").arg(int(K)).arg(T);
        });
        m = std::make_unique<TOverlayManager>(&pages, &pages);
        // Read at each call, so a test can switch the relay on or off between two calls of the
        // manager.
        m->Hooks.RelayOnAir = [this] { return relayOnAir; };
        // The event list is global; clearing it here and in TearDown keeps one test's events out
        // of the next and makes the first AddEvent return 0.
        cv_scheduler::Events().Clear();
    }
    // The manager goes first, while the pages it points to still exist. The report handler
    // captures this fixture and must be gone before the fixture is.
    void TearDown() override {
        m.reset();
        cv_report::SetReportHandler(nullptr);
        cv_scheduler::Events().Clear();
    }
    // Fills the event before it enters the list and returns its index, the last argument of
    // NewPlaybackWnd; -1 there means no event.
    qint32 AddEvent(const std::function<void(TSchedule&)>& set) {
        auto* e = new TSchedule();
        set(*e);
        cv_scheduler::Events().Add(e);
        return cv_scheduler::Events().Count() - 1;
    }
};

TEST_F(OverlayTest, VolumePauseAndOverrideQueries) {
    // With no entries the playlist plays at full volume, unpaused, and nothing overrides the
    // relay.
    EXPECT_EQ(m->GetPlaylistVolume(), 100);
    EXPECT_FALSE(m->GetPlaylistPause());
    EXPECT_FALSE(m->GetOverrideRelayState());

    FakeFrame a, b, foreign;
    m->AddToList(60, false, &a);
    m->AddToList(30, false, &b)->OverrideRelay = true;
    struct Case {
        const IOverlayFrame* exclude;
        qint32 vol;
        bool override;
    };
    // The lowest volume wins: of 60 and 30 it is 30, and 60 once b is excluded. b alone carries
    // the override, so excluding it clears that too. The foreign frame was never added and
    // excludes nothing.
    for (const Case& c : {Case{nullptr, 30, true}, Case{&b, 60, false}, Case{&foreign, 30, true}, Case{&a, 30, true}}) {
        EXPECT_EQ(m->GetPlaylistVolume(c.exclude), c.vol);
        EXPECT_EQ(m->GetOverrideRelayState(c.exclude), c.override);
    }
    // A custom entry (no frame) counts, and is not excluded by a null frame.
    TOverlayItem* cart = m->AddToList(20, true, nullptr);
    cart->IsCustomItem = true;
    EXPECT_EQ(m->GetPlaylistVolume(&b), 20);
    EXPECT_TRUE(m->GetPlaylistPause(&a));
    m->DelFromList(cart, false);
    m->DelFromList(cart, false); // gone already: ignored
    EXPECT_EQ(m->Count(), 2);
    // Only the cart entry asked for a pause, so the pause ends with it.
    EXPECT_FALSE(m->GetPlaylistPause());
}

TEST_F(OverlayTest, CheckIsPlayingIgnoresCase) {
    m->NewPlaybackWnd(QStringLiteral("/jingles/Station ID.mp3"), QStringLiteral("Jingle"), 50, 200, stJingle, -1);
    TOverlayItem* it = m->CheckIsPlaying(QStringLiteral("/JINGLES/station id.MP3"));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->Frame, pages.frame(1));
    EXPECT_EQ(m->CheckIsPlaying(QStringLiteral("/jingles/other.mp3")), nullptr);
}

TEST_F(OverlayTest, NewPlaybackWndStepsAndLogLines) {
    // Jingle: "[A] " line, volume as asked, started, tab named after the file.
    IOverlayFrame* j = m->NewPlaybackWnd(QStringLiteral("/j/Hello.World.mp3"), QStringLiteral("Jingle"), 40, 300, stJingle, -1);
    auto* jf = static_cast<FakeFrame*>(j);
    // Only the last extension is cut; the dot inside the name stays.
    EXPECT_EQ(jf->tab, QStringLiteral("Hello.World"));
    EXPECT_EQ(jf->slide, 300);
    EXPECT_TRUE(jf->started);
    EXPECT_EQ(jf->ref, m->Items(0));
    EXPECT_EQ(m->Items(0)->PlaylistVol, 40);
    EXPECT_EQ(pages.tabs.last(), QStringLiteral("Hello.World"));
    EXPECT_EQ(pages.activeTab, 1);
    EXPECT_EQ(reports, QStringList{QStringLiteral("5:[A] Jingle Hello.World")});

    // A three-item list of an event: pause registers 100, task name, limit, " - 3 tracks".
    reports.clear();
    const qint32 idx = AddEvent([](TSchedule& e) {
        e.PausePlaylist = true;
        e.TaskName = QStringLiteral("News");
        e.IsDurationLimit = true;
        e.DurationLimit = 90;
        e.OverrideRelay = true;
    });
    pages.nextItems = 3;
    auto* ef = static_cast<FakeFrame*>(
        m->NewPlaybackWnd(QStringLiteral("/lists/news.M3U8"), QStringLiteral("Schedule: news.M3U8"), 30, 0, stSchedule, idx));
    EXPECT_EQ(ef->tab, QStringLiteral("News"));
    EXPECT_EQ(ef->limit, 90);
    EXPECT_TRUE(ef->pause);
    // The call asked for 30, but a pausing event registers 100. As the lowest volume counts, this
    // entry then leaves the level to the others and acts through its pause alone.
    EXPECT_EQ(m->Items(1)->PlaylistVol, 100);
    EXPECT_TRUE(m->Items(1)->PlaylistPause);
    EXPECT_TRUE(m->Items(1)->OverrideRelay);
    EXPECT_TRUE(m->GetPlaylistPause());
    // The line is built from the label and the file's base name "news", not from the task name
    // "News" that the tab shows.
    EXPECT_EQ(reports, QStringList{QStringLiteral("4:[A] Schedule: news.M3U8 news - 3 tracks")});

    // An event's single file: no line here; MaxTimeWaitOn makes the frame wait.
    reports.clear();
    const qint32 idx2 = AddEvent([](TSchedule& e) { e.MaxTimeWaitOn = true; });
    auto* sf = static_cast<FakeFrame*>(
        m->NewPlaybackWnd(QStringLiteral("/a/ad.mp3"), QStringLiteral("Schedule: ad.mp3"), 50, 0, stSchedule, idx2));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(sf->waiting);
    EXPECT_FALSE(sf->started);
    // The jingle, the list and this file opened pages 1, 2 and 3, and the newest one is selected.
    EXPECT_EQ(pages.activeTab, 3);
}

TEST_F(OverlayTest, MuteRuleFollowsRelayVolumeAndOverride) {
    TPlayerIni* p = com_settings::PlayerIni();
    const qint32 keep = p->RelayPlaylistVolume;
    struct Case {
        bool onAir;
        qint32 relayVol;
        bool override;
        bool muted;
    };
    // The first row meets all three conditions for a mute: relay on air, relay volume 0, no
    // override. Each other row changes just one of them, and that is enough to leave the frame
    // audible.
    for (const Case& c : {Case{true, 0, false, true}, Case{false, 0, false, false}, Case{true, 20, false, false},
                          Case{true, 0, true, false}}) {
        relayOnAir = c.onAir;
        p->RelayPlaylistVolume = c.relayVol;
        // Events and frames pile up over the rows, so each row uses its own index and its own
        // returned frame.
        const qint32 idx = AddEvent([&](TSchedule& e) { e.OverrideRelay = c.override; });
        auto* f = static_cast<FakeFrame*>(m->NewPlaybackWnd(QStringLiteral("/x.mp3"), QString(), 50, 0, stSchedule, idx));
        EXPECT_EQ(f->mute, c.muted) << c.onAir << c.relayVol << c.override;
        // The tab refresh re-applies the rule when the relay goes off air.
        relayOnAir = false;
        // Only the first row really goes from muted to audible here; the others check that the
        // refresh does not mute them.
        m->UpdateOverlayTabs();
        EXPECT_FALSE(f->mute);
    }
    // Player settings are global. The EXPECT checks above do not leave the test when they fail, so
    // this line is still reached.
    p->RelayPlaylistVolume = keep;
}

TEST_F(OverlayTest, CloseAllLeavesCustomEntries) {
    m->NewPlaybackWnd(QStringLiteral("/a.mp3"), QStringLiteral("Jingle"), 50, 0, stJingle, -1);
    m->NewPlaybackWnd(QStringLiteral("/b.mp3"), QStringLiteral("Jingle"), 50, 0, stJingle, -1);
    for (int i = 0; i < 3; ++i) m->AddToList(70 - i, false, nullptr)->IsCustomItem = true; // cart, relay, aux
    // Emptied first, so that the CloseAllOverlays called below can only be the one that
    // SetOverlayManager installs.
    dm_services::Services().Live = {};
    cv_overlay::SetOverlayManager(m.get());
    dm_services::Services().Live.CloseAllOverlays(); // as "stopoverlays" calls it
    EXPECT_EQ(m->Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m->Items(i)->IsCustomItem);
    // PostClose of the fake frees nothing, so the count drops to the main page only if the manager
    // deletes the pages itself.
    EXPECT_EQ(pages.PageCount(), 1); // the frames' pages are gone
    // The custom entries hold 70, 69 and 68; the lowest is left in force.
    EXPECT_EQ(m->GetPlaylistVolume(), 68);
}

TEST_F(OverlayTest, SameDtmfCodeTwiceClosesOnce) {
    auto* a = static_cast<FakeFrame*>(m->NewPlaybackWnd(QStringLiteral("/a.mp3"), QString(), 50, 0, stJingle, -1));
    auto* b = static_cast<FakeFrame*>(m->NewPlaybackWnd(QStringLiteral("/b.mp3"), QString(), 50, 0, stJingle, -1));
    a->dtmf = QStringLiteral("12a");
    b->dtmf = QStringLiteral("99");
    // Shares frame a and therefore its code, so a match by code alone would close a more than
    // once.
    TOverlayItem* custom = m->AddToList(50, false, a); // a custom entry is never closed
    custom->IsCustomItem = true;
    reports.clear();
    cv_overlay::SetOverlayManager(m.get());
    dm_services::Services().Live.CloseOverlaysByDtmf(QStringLiteral("12A"));
    // The same code again, now directly on the manager. Frame a still exists and still has the
    // code, so the manager must remember that it was already closed.
    m->CloseByDtmf(QStringLiteral("12A"));
    EXPECT_EQ(a->closes, 1);
    EXPECT_EQ(b->closes, 0);
    EXPECT_EQ(reports, QStringList{QStringLiteral("4:Event stopped by DTMF [12A]")});
}

TEST_F(OverlayTest, DeletedPagesKeepOrResetTheActiveTab) {
    for (const char* n : {"/1.mp3", "/2.mp3", "/3.mp3"})
        m->NewPlaybackWnd(QString::fromLatin1(n), QString(), 50, 0, stJingle, -1);
    // A page before the active one: the same tab stays active (index shifts by one).
    pages.active = 3;
    // With true the page is deleted at once. Active page 3 becomes page 2 when page 1 goes, so tab
    // 2 must be selected.
    m->DelFromList(pages.frame(1)->ref, true);
    EXPECT_EQ(pages.tabs, (QStringList{QStringLiteral("main"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(pages.activeTab, 2);
    // The active page itself: tab 0.
    pages.active = 2;
    // After the first deletion page 2 is the frame of /3.mp3; the main page and /2.mp3 remain.
    m->DelFromList(pages.frame(2)->ref, true);
    EXPECT_EQ(pages.activeTab, 0);
    EXPECT_EQ(pages.PageCount(), 2);
}

TEST_F(OverlayTest, DelayedTabRefreshRunsOnceOnTheTimer) {
    platform::SimulatedClock clock;
    clock.install();
    {
        // A manager of its own in an inner scope, so that it is destroyed while the simulated
        // clock is still installed.
        TOverlayManager mm(&pages, &pages);
        mm.NewPlaybackWnd(QStringLiteral("/1.mp3"), QString(), 50, 0, stJingle, -1);
        TOverlayItem* it = mm.Items(0);
        mm.DelFromList(it, false);
        mm.DelayedUpdateOverlayTabs();
        EXPECT_EQ(pages.PageCount(), 2); // the calling frame is not freed under itself
        // The refresh is due at 50 ms: nothing may happen at 49, and the page goes with the next
        // millisecond.
        clock.advance(49);
        EXPECT_EQ(pages.PageCount(), 2);
        clock.advance(1);
        EXPECT_EQ(pages.PageCount(), 1);
        // No timer is left, so the refresh does not repeat.
        EXPECT_EQ(clock.scheduledTimers(), 0);
    }
    // Detaches the clock before the local object goes out of scope.
    platform::Clock::setInstance(nullptr);
}

} // namespace
