// The event start on a real playlist and an offline-rendered player: where the items go,
// whether they are queued, whether playback starts, and what is logged.
#include <QFile>

#include "cv_overlay.h"
#include "events_fixture.h"
#include "test_util.h"

using cv_scheduler::Events;

TEST_F(EventStartTest, PositionsQueueAndStartOnAPlayingList) {
    struct Case {
        const char* what;
        std::function<void(TSchedule&)> init;
        int jingles;            // scheduled rows right after the playing one
        QStringList expected;   // the list afterwards
        QString expectedCurrent;
    };
    const std::vector<Case> cases = {
        {"after the current track", nullptr, 0, {"a.wav", "x.wav", "b.wav"}, "a.wav"},
        {"Imm plays at once", [](TSchedule& q) { q.Imm = true; }, 0, {"a.wav", "x.wav", "b.wav"}, "x.wav"},
        {"Enqueue goes behind the jingles", [](TSchedule& q) { q.Enqueue = true; }, 3,
         {"a.wav", "j0.wav", "j1.wav", "j2.wav", "x.wav", "b.wav"}, "a.wav"},
        {"no Enqueue goes before the jingles", nullptr, 3,
         {"a.wav", "x.wav", "j0.wav", "j1.wav", "j2.wav", "b.wav"}, "a.wav"},
        {"AddToPlaylistEnd", [](TSchedule& q) { q.AddToPlaylistEnd = true; }, 0, {"a.wav", "b.wav", "x.wav"}, "a.wav"},
    };
    const QString a = file("a.wav"), b = file("b.wav"), x = file("x.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->Stop(0);
        render->render(kBlock * 4);
        pl.ClearPlaylist(cfAll);
        Events().Clear();
        reports.clear();
        add(a);
        for (int i = 0; i < c.jingles; ++i) add(file(QStringLiteral("j%1.wav").arg(i), 2), true);
        add(b);
        play(0);
        TSchedule* q = event(x, c.init);
        EXPECT_EQ(start(q), 1);
        render->render(kBlock * 10);
        EXPECT_EQ(names(), c.expected);
        EXPECT_EQ(current(), c.expectedCurrent);
        EXPECT_TRUE(playing());
        const qint32 xi = names().indexOf("x.wav");
        ASSERT_GE(xi, 0);
        EXPECT_TRUE(pl.Items(xi)->Scheduled);
        EXPECT_EQ(pl.Items(xi)->EventId, cv_scheduler::LastEventId());
        EXPECT_TRUE(logged(QStringLiteral("4:Schedule: [%1] x.wav (%2)").arg(q->TaskName, x))) << reports.join('\n').toStdString();
        EXPECT_EQ(cv_scheduler::LastInsertedEventName(), q->TaskName);
    }
}

TEST_F(EventStartTest, DelPrevReplacesThePlayingScheduledBlockAndQueuesTheNewItems) {
    add(file("a.wav"));
    add(file("s1.wav"), true);
    add(file("s2.wav"), true);
    add(file("s3.wav"), true);
    add(file("b.wav"));
    add(file("s4.wav"), true);
    play(3);
    ASSERT_EQ(current(), "s3.wav");
    TSchedule* q = event(file("x.wav"), [](TSchedule& e) { e.DelPrev = true; });
    EXPECT_EQ(start(q), 1);
    EXPECT_EQ(names(), QStringList({"a.wav", "x.wav", "b.wav"}));
    // Queued to play next: the queue holds the new item.
    TPlaybackQueue* queue = player->PlaybackQueue();
    ASSERT_EQ(queue->Count(), 1);
    EXPECT_EQ(QFileInfo(queue->GetItem(0).Item->FN).fileName(), "x.wav");
    EXPECT_EQ(player->LastStartedIndex(), 1);
}

TEST_F(EventStartTest, StoppedPlayerStartsAtTheItemsUnlessTheProfileSaysNo) {
    for (bool dontStart : {false, true}) {
        SCOPED_TRACE(dontStart);
        player->Stop(0);
        render->render(kBlock * 4);
        pl.ClearPlaylist(cfAll);
        Events().Clear();
        profile.DoNotStartEventsWhenPlaylistStopped = dontStart;
        add(file("a.wav"));
        TSchedule* q = event(file("x.wav"));
        EXPECT_EQ(start(q), 1);
        render->render(kBlock * 10);
        EXPECT_EQ(names(), QStringList({"x.wav", "a.wav"}));
        EXPECT_EQ(playing(), !dontStart);
        if (!dontStart) {
            EXPECT_EQ(current(), "x.wav");
        }
    }
}

TEST_F(EventStartTest, CommandLinesRunOrBecomeCommandItems) {
    add(file("a.wav"));
    play(0);
    // "stop" is inserted as a command item, not run.
    TSchedule* stop = event("stop");
    EXPECT_EQ(start(stop), 1);
    EXPECT_EQ(names(), QStringList({"a.wav", "stop.command"}));
    EXPECT_TRUE(commands.isEmpty());

    // Two command lines run at once, in order, with the event's index; nothing is inserted.
    TSchedule* two = event("scheduler on\r\nsetvol 50");
    const int idx = Events().IndexOf(two);
    EXPECT_EQ(start(two), 0);
    EXPECT_EQ(commands, QStringList({QStringLiteral("scheduler on|%1").arg(idx), QStringLiteral("setvol 50|%1").arg(idx)}));
    EXPECT_EQ(names(), QStringList({"a.wav", "stop.command"}));
    EXPECT_TRUE(logged("4:Command \"scheduler on\"") && logged("4:Command \"setvol 50\""));

    // A single command: run with the event's index; a getfile result becomes the target.
    commands.clear();
    cmdResult = file("picked.wav");
    TSchedule* gf = event("getfile /news x /newest");
    EXPECT_EQ(start(gf), 1);
    EXPECT_EQ(commands, QStringList({QStringLiteral("getfile /news x /newest|%1").arg(Events().IndexOf(gf))}));
    EXPECT_EQ(names().value(1), "picked.wav");
}

TEST_F(EventStartTest, FileAndGetfileGoThroughTheTemporaryList) {
    add(file("a.wav"));
    play(0);
    const QString x = file("x.wav");
    TSchedule* q = event(x + "\r\ngetfile /news x");
    EXPECT_EQ(start(q), 1);
    QFile tmp(cv_scheduler::GetTmpEventFileName());
    ASSERT_TRUE(tmp.open(QIODevice::ReadOnly));
    EXPECT_EQ(tmp.readAll(), (x + "\r\ngetfile /news x.command\r\n").toUtf8());
    EXPECT_EQ(names().mid(0, 2), QStringList({"a.wav", "x.wav"}));
    EXPECT_EQ(pl.Items(2)->FN, "getfile /news x.command");
    EXPECT_TRUE(commands.isEmpty()); // it runs when the player reaches it
    EXPECT_TRUE(logged("4:Inserted 2 tracks from tmpevent.m3u8")) << reports.join('\n').toStdString();
}

TEST_F(EventStartTest, LeadingCueNextOnEndRunsAndTheRestWaits) {
    add(file("a.wav"));
    add(file("b.wav"));
    play(0);
    TSchedule* q = event("next 1000 cuenextonend\r\n" + file("x.wav"), [](TSchedule& e) { e.Imm = true; });
    EXPECT_EQ(start(q), 1);
    EXPECT_EQ(commands, QStringList({"next 1000 cuenextonend|-1"}));
    EXPECT_EQ(names(), QStringList({"a.wav", "x.wav", "b.wav"}));
    EXPECT_EQ(current(), "a.wav"); // not started
}

TEST_F(EventStartTest, ManualModeRunsOnlyExemptCommandsAndStartsByHand) {
    state.SetManual(true);
    state.SetManualVisible(true);
    add(file("a.wav"));
    play(0);
    TSchedule* w = event("weather london");
    EXPECT_EQ(start(w), 0);
    EXPECT_EQ(commands.size(), 1);
    EXPECT_EQ(w->ManualStart, 0);

    TSchedule* f = event(file("x.wav"));
    EXPECT_EQ(start(f), 0);
    EXPECT_EQ(names(), QStringList({"a.wav"}));
    EXPECT_DOUBLE_EQ(f->ManualStart, cv_scheduler::SchedulerNow());
    EXPECT_TRUE(logged(QStringLiteral("4:Event was not started because \"Manual\" option is enabled (%1)").arg(f->TaskName)));

    EXPECT_EQ(start(f, true), 1);
    EXPECT_EQ(names(), QStringList({"a.wav", "x.wav"}));
    EXPECT_EQ(f->ManualStart, 0);
}

TEST_F(EventStartTest, SkipRulesForTimedStarts) {
    add(file("a.wav"));
    add(file("s.wav"), true);
    TSchedule* stopped = event(file("x.wav"), [](TSchedule& e) { e.DoNotRunIfStopped = true; });
    EXPECT_EQ(start(stopped), 0);
    EXPECT_TRUE(logged(QStringLiteral("4:Event was not started because the \"Do not action when the playlist is "
                                      "stopped\" flag is enabled (%1)")
                           .arg(stopped->TaskName)));
    TSchedule* sched = event(file("y.wav"), [](TSchedule& e) { e.DoNotRunIfHasScheduled = true; });
    EXPECT_EQ(start(sched), 0);
    EXPECT_EQ(pl.Count(), 2);
    // By hand the rules do not apply.
    EXPECT_EQ(start(sched, true), 1);
    EXPECT_EQ(pl.Count(), 3);
}

// An overlay event: above the list at volume 30, left by the DTMF code "#1".
static void AboveWithDtmfExit(TSchedule& e) {
    e.Above = true;
    e.MuteLev = 30;
    e.DTMFExitOn = true;
    e.DTMFExitString = "#1";
}

TEST_F(EventStartTest, OverlayEventsOpenAnOverlayPlayerOrAreSkipped) {
    add(file("a.wav"));
    play(0);
    const QString x = file("x.wav");
    TSchedule* q = event(x, AboveWithDtmfExit);
    EXPECT_EQ(start(q), 0);
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0].FileName, x);
    EXPECT_EQ(overlays[0].Caption, "Schedule: x.wav");
    EXPECT_EQ(overlays[0].Volume, 30);
    EXPECT_EQ(overlays[0].FadeTime, profile.ScheduleFadeTime);
    EXPECT_EQ(overlays[0].EventIndex, Events().IndexOf(q));
    EXPECT_EQ(overlays[0].DTMFExit, "#1");
    EXPECT_EQ(names(), QStringList({"a.wav"}));

    profile.DoNotStartEventsWhenMicOn = true;
    micOn = true;
    EXPECT_EQ(start(q), 0);
    EXPECT_EQ(overlays.size(), 1u);
    EXPECT_TRUE(logged("4:Event skipped: x.wav"));
}

// An overlay event "tts=<file>" speaks the file's text with the title macros of the track on
// air filled in; the rate and voice of the entry stay.
TEST_F(EventStartTest, OverlaySpeechFromAFileGetsTheTitleMacros) {
    TPlaylistItem* a = add(file("a.wav"));
    a->T.Artist = "Alpha";
    a->T.Title = "Song";
    play(0);
    const QString text = data.path() + "/say.txt";
    ASSERT_TRUE(testutil::writeFile(text, "Now %artist with %title"));
    for (const QString& head : {QStringLiteral("tts="), QStringLiteral("tts=150:en;")}) {
        overlays.clear();
        TSchedule* q = event(head + text, [](TSchedule& e) { e.Above = true; });
        start(q);
        ASSERT_EQ(overlays.size(), 1u);
        EXPECT_EQ(overlays[0].FileName, head + "Now Alpha with Song");
    }
}

namespace {

// One overlay page whose frame records what the manager and the event start give it.
struct RecordingOverlayArea : IOverlayPages, IOverlayFrame {
    QString tab, fn, dtmf;
    bool mute = false, pause = false, started = false, waiting = false, waitTimer = false;
    qint32 slide = -1, limit = -1, expireAction = -1, pagesMade = 0;
    TOverlayStreamType type = stJingle;
    TOverlayItem* ref = nullptr;
    platform::TDateTime expires = -1;
    // IOverlayPages: page 0 is the area's own page, page 1 this frame once made.
    IOverlayFrame* AddFramePage() override { return ++pagesMade == 1 ? this : nullptr; }
    qint32 PageCount() const override { return 1 + (pagesMade > 0 ? 1 : 0); }
    IOverlayFrame* PageFrame(qint32 i) const override {
        return i == 1 && pagesMade > 0 ? const_cast<RecordingOverlayArea*>(this) : nullptr;
    }
    void DeletePage(qint32) override {}
    qint32 ActivePageIndex() const override { return 0; }
    void Repaint() override {}
    // IOverlayFrame
    void SetTabName(const QString& a) override { tab = a; }
    QString TabName() const override { return tab; }
    void SetFileName(const QString& a) override { fn = a; }
    QString FileName() const override { return fn; }
    void SetMute(bool a) override { mute = a; }
    bool Mute() const override { return mute; }
    void SetSlideTime(qint32 a) override { slide = a; }
    void SetStreamType(TOverlayStreamType a) override { type = a; }
    void Init() override {}
    qint32 ItemsLoaded() const override { return 1; }
    void SetPausePlaylist(bool a) override { pause = a; }
    bool PausePlaylist() const override { return pause; }
    void SetDurationLimit(qint32 a) override { limit = a; }
    void SetRefOverlay(TOverlayItem* a) override { ref = a; }
    TOverlayItem* RefOverlay() const override { return ref; }
    void SetDtmfOut(const QString& a) override { dtmf = a; }
    QString DtmfOut() const override { return dtmf; }
    void SetExpires(platform::TDateTime a) override { expires = a; }
    void SetExpireAction(qint32 a) override { expireAction = a; }
    void SetWaitTimerEnabled(bool a) override { waitTimer = a; }
    void SetMainPlCurrentTrack(TPlaylistItem*) override {}
    void Start() override { started = true; }
    void Wait() override { waiting = true; }
    void PostClose() override {}
};

} // namespace

// Without an installed request the overlay manager opens the event's player: the frame gets
// the file, the volume as the manager's entry, the event's DTMF exit code, expiry, expiry
// action and wait timer. A manager without an overlay area opens nothing and says so.
TEST_F(EventStartTest, OverlayEventsOpenThroughTheOverlayManager) {
    cv_scheduler::StartServices().NewPlaybackWnd = nullptr;
    add(file("a.wav"));
    play(0);
    const QString x = file("x.wav");
    TSchedule* q = event(x, [](TSchedule& e) {
        AboveWithDtmfExit(e);
        e.MaxTimeWaitOn = true;
        e.MaxTimeWaitSec = 60;
        e.MaxTimeWaitAction = 2;
    });
    RecordingOverlayArea area;
    {
        TOverlayManager manager(&area, nullptr);
        cv_overlay::SetOverlayManager(&manager);
        const platform::TDateTime before = platform::Clock::instance().stationNow();
        EXPECT_EQ(start(q), 0);
        ASSERT_EQ(area.pagesMade, 1);
        EXPECT_EQ(area.fn, x);
        EXPECT_EQ(area.tab, q->TaskName);
        EXPECT_EQ(area.type, stSchedule);
        EXPECT_EQ(area.slide, profile.ScheduleFadeTime);
        EXPECT_EQ(area.dtmf, "#1");
        EXPECT_EQ(area.expireAction, 2);
        EXPECT_TRUE(area.waitTimer);
        EXPECT_TRUE(area.waiting); // MaxTimeWaitOn: the frame waits for the main player
        EXPECT_NEAR(area.expires, before + 60 / 86400.0, 2 / 86400.0);
        ASSERT_EQ(manager.Count(), 1);
        EXPECT_EQ(manager.GetPlaylistVolume(), 30);
        EXPECT_EQ(names(), QStringList({"a.wav"}));
        cv_overlay::SetOverlayManager(nullptr);
    }
    // The headless program's manager has no overlay area.
    TOverlayManager bare(nullptr, nullptr);
    cv_overlay::SetOverlayManager(&bare);
    errors.clear();
    EXPECT_EQ(start(q), 0);
    cv_overlay::SetOverlayManager(nullptr);
    platform::SimulatedClock::deliverPosted();
    EXPECT_EQ(bare.Count(), 0);
    EXPECT_EQ(errors, QStringList({"Schedule: x.wav: no overlay player available"}));
}

// A file that is missing when its event starts it, or an item no engine takes: the start
// says why it cannot play it and the list goes on with the next item, at once (Imm) on a
// playing list, and on a stopped one.
TEST_F(EventStartTest, AMissingFileIsReportedAndTheListGoesOn) {
    player->SetOnGetStreamType([](const QString& fn, TPlaybackEngineClass& cls) {
        if (fn.endsWith(QLatin1String(".noengine"))) cls = nullptr;
    });
    for (const auto& [gone, stopped] : {std::pair{data.path() + "/gone.wav", false}, std::pair{data.path() + "/gone.wav", true},
                                        std::pair{file("x.noengine"), false}, std::pair{file("y.noengine"), true}}) {
        SCOPED_TRACE(gone.toStdString() + (stopped ? " stopped" : " playing"));
        player->Stop(0);
        render->render(kBlock * 4);
        pl.ClearPlaylist(cfAll);
        Events().Clear();
        errors.clear();
        reports.clear();
        add(file("a.wav"));
        add(file("b.wav"));
        if (!stopped) play(0);
        TSchedule* q = event(gone, [&](TSchedule& e) { e.Imm = !stopped; });
        EXPECT_EQ(start(q), 1);
        render->render(kBlock * 200); // 2 s
        platform::SimulatedClock::deliverPosted();
        render->render(kBlock * 200);
        EXPECT_TRUE(playing());
        EXPECT_EQ(current(), stopped ? "a.wav" : "b.wav") << names().join(' ').toStdString();
        const QString all = (errors + reports).join('\n');
        EXPECT_TRUE(all.contains("Unable to play")) << all.toStdString();
    }
}

TEST_F(EventStartTest, RunEventByNameFindsTaskNamesAndIds) {
    add(file("a.wav"));
    play(0);
    TSchedule* q = event(file("x.wav"));
    q->TaskName = "News";
    cv_scheduler::RunEventByName(q->Id.toLower());
    EXPECT_EQ(names(), QStringList({"a.wav", "x.wav"}));
    cv_scheduler::RunEventByName("news");
    EXPECT_EQ(pl.Count(), 3);
    cv_scheduler::RunEventByName("nothing");
    EXPECT_EQ(pl.Count(), 3);

    // Run-now with the skip-next-run option marks the event.
    state.SetSkipNextRun(true);
    cv_scheduler::RunEventNow(Events().IndexOf(q));
    EXPECT_TRUE(q->SkipNextRun);
    cv_scheduler::RunEventNow(99); // ignored
}

// "runevent" lines start events inside an event's start: an event already starting up the
// chain is refused with an error entry (itself, a pair, its own id), a chain deeper than 16
// stops there, a chain without a loop starts every event, and an empty name starts nothing.
TEST_F(EventStartTest, RunEventChainsAndLoops) {
    add(file("a.wav"));
    play(0);
    // The executor's part of "runevent": the words after the command, lower-cased.
    cv_scheduler::StartServices().ExecCmd = [this](const QString& cmd, qint32 idx) {
        commands << QStringLiteral("%1|%2").arg(cmd).arg(idx);
        TScheduleCmdRes r;
        r.Code = cv_utils::ParseCommand(cmd);
        if (r.Code == 50) cv_scheduler::RunEventByName(cmd.toLower().mid(9));
        return r;
    };
    const QString refused = QStringLiteral("%1:Event was not started because it is already starting (%2)").arg(int(rtError));
    struct Case {
        const char* name;
        QList<QPair<QString, QString>> events; // task name, line; the first is started
        int starts;
        QStringList refusals;                 // tasks named in refusal lines
        int inserted;                         // items put into the list
    };
    QList<QPair<QString, QString>> deep;
    for (int i = 0; i < 20; ++i) deep.append({QStringLiteral("d%1").arg(i), QStringLiteral("runevent d%1").arg(i + 1)});
    const QString x = file("x.wav");
    const Case cases[] = {
        {"itself", {{"loop", "runevent loop"}}, 1, {"loop"}, 0},
        {"a pair", {{"a", "runevent b"}, {"b", "runevent a"}}, 2, {"a"}, 0},
        {"a chain", {{"a", "runevent b"}, {"b", "runevent c"}, {"c", x}}, 3, {}, 1},
        {"deeper than 16", deep, 16, {"d16"}, 0},
        {"an empty name", {{"e", "runevent "}}, 1, {}, 0},
        {"its own id", {{"own", "runevent %ID%"}}, 1, {"own"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events().Clear();
        reports.clear();
        const qint32 before = pl.Count();
        for (const auto& [task, line] : c.events) {
            TSchedule* q = event(line);
            q->TaskName = task;
            q->FileName.replace(QLatin1String("%ID%"), q->Id);
        }
        start(Events()[0], true);
        EXPECT_EQ(reports.filter(QStringLiteral(":Starting event ")).size(), c.starts) << reports.join('\n').toStdString();
        QStringList refusals;
        for (const QString& task : c.refusals) refusals << refused.arg(task);
        EXPECT_EQ(reports.filter(QStringLiteral("already starting")), refusals) << reports.join('\n').toStdString();
        EXPECT_EQ(pl.Count() - before, c.inserted);
    }
    EXPECT_TRUE(playing()) << "a.wav goes on";
}

TEST_F(EventStartTest, AnEventFreedByItsOwnLoadCommandIsNotTouched) {
    add(file("a.wav"));
    // The executor's "load x.sdl" replaces the whole list; the event start must go on without
    // the freed event.
    cv_scheduler::StartServices().ExecCmd = [this](const QString& cmd, qint32 idx) {
        commands << QStringLiteral("%1|%2").arg(cmd).arg(idx);
        if (cmd.startsWith("load")) Events().Clear();
        TScheduleCmdRes r;
        r.Code = cv_utils::ParseCommand(cmd);
        return r;
    };
    TSchedule* q = event("load other.sdl\r\nsetvol 20");
    const int idx = Events().IndexOf(q);
    EXPECT_EQ(start(q), 1);
    EXPECT_EQ(commands, QStringList({QStringLiteral("load other.sdl|%1").arg(idx), "setvol 20|-1"}));
}

TEST_F(EventStartTest, GeneratedListOfAVanishedEventIsRefused) {
    EXPECT_EQ(cv_scheduler::InsertEventItems(nullptr, com_settings::GetGNTempFileName(7), -1, false), 0);
    EXPECT_TRUE(logged("3:Unable to load generated playlist: Event does not exist"));
}
