// Transport control on the real player (offline render, simulated clock) with frames and the
// page control faked: transport commands, tabs, play-log lines, title variables, DTMF exits
// and the silence action.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <functional>
#include <QThread>

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "cv_utils_macros.h"
#include "cv_uac.h"
#include "fixtures.h"
#include "mainthread.h"
#include "offline_player.h"
#include "offlinerenderer.h"
#include "playlist_services.h"
#include "scripted_tracklist.h"
#include "service_hooks.h"
#include "test_util.h"

namespace snd = platform::sound;

namespace {

struct FakeFrame : IPlaylistFrame {
    TPlaylist* pl = nullptr;
    qint32 focused = -1;
    QList<qint32> selected;
    int prelistens = 0;
    TPlaylist* Playlist() const override { return pl; }
    qint32 FocusedRow() const override { return focused; }
    QList<qint32> SelectedRows() const override { return selected; }
    void ClearSelection() override { selected.clear(); }
    void SelectRow(qint32 ARow, bool AFocus) override {
        selected << ARow;
        if (AFocus) focused = ARow;
    }
    void ScrollToRow(qint32) override {}
    void SetCurrentFromSelection() override {
        for (qint32 r : selected)
            if (pl->Items(r)->Playable()) return pl->SetCurrentTrack(pl->Items(r));
    }
    void PreListen() override { ++prelistens; }
    void EditSelected() override {}
    qint32 LoadFromPlaylist(const QString& AFileName, bool) override {
        pl->ClearPlaylist(cfAll);
        return pl->InsertTracks(AFileName, TPlaylistAddParams());
    }
};

struct FakePages : IPlaylistPages {
    QList<IPlaylistFrame*> pages;
    qint32 active = 0;
    qint32 PageCount() const override { return qint32(pages.size()); }
    qint32 ActivePageIndex() const override { return active; }
    void SetActivePageIndex(qint32 AIndex) override { active = AIndex; }
    IPlaylistFrame* PageFrame(qint32 AIndex) const override { return pages.value(AIndex); }
};

struct Report {
    QString text;
    TReportType kind;
    QString file;
    bool hasTrack;
};

struct MainPlayerTest : ::testing::Test {
    void SetUp() override {
        clock.install();
        playlist_services::ResetServices();
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        profile.FileTypes()->GetItem(1)->IsFadeIn = false;
        profile.FileTypes()->GetItem(1)->IsFadeOut = false;
        for (int i = 0; i < 2; ++i) profile.PlaylistTabs()->Add();
        UAC::Users()->Clear();
        UAC::Users()->Add(); // one account: its rights apply
        CreateOfflinePlayer(mix, render, player, profile, com_settings::PlayerIni(), &tracks);
        for (int i = 0; i < 2; ++i) {
            frames[i].pl = &lists[i];
            lists[i].SetPlayback(player.get());
            pages.pages << &frames[i];
        }
        control.SetPageControl(&pages);
        control.SetMainPlayback(player.get());
        control.InitPage(&frames[0]);
        control.InitPage(&frames[1]);
        control.OnPlaybackEvent = [this](TPlaybackControl*, TPlaybackNotifyType t) { notes << t; };
        player->SetCurrentPlaylist(&lists[0]);
        cv_report::SetReportHandler([this](const QString& t, TReportType k, const QString& fn, const TPlaylistEntry* e, qint32) {
            reports.push_back({t, k, fn, e != nullptr});
        });
    }
    void TearDown() override {
        com_settings::ResetLangStrings();
        cv_report::SetReportHandler(nullptr);
        controlPtr.reset();
        FreeOfflinePlayer(mix, render, player);
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        UAC::Users()->Clear();
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
    }
    TPlaylistItem* add(const QString& fn, int list = 0) {
        TPlaylistItem* it = lists[list].AddTrack(fn, TPlaylistAddParams());
        it->InfoLoaded = true;
        return it;
    }
    TPlaylistItem* comment(int list = 0) {
        TPlaylistItem* it = add(QStringLiteral("comment=note"), list);
        it->Kind = ikComment;
        return it;
    }
    QString playing() const {
        TPlaybackEngine* e = player->GetMainStream();
        return e ? QFileInfo(e->FN()).fileName() : QString();
    }
    // The lines written, without the play-log lines of started tracks.
    QStringList reportTexts() const {
        QStringList r;
        for (const Report& x : reports)
            if (x.kind != rtNone) r << x.text;
        return r;
    }

    platform::SimulatedClock clock;
    soundtest::Fixtures fx;
    TProfile profile;
    ScriptedTrackList tracks; // never has an answer
    snd::Handle mix = 0;
    std::unique_ptr<snd::OfflineRenderer> render;
    std::unique_ptr<TPlayback> player;
    TPlaylist lists[2];
    TPlaylist unshown; // a list no frame shows
    FakeFrame frames[2];
    FakePages pages;
    std::unique_ptr<TPlaybackControl> controlPtr = std::make_unique<TPlaybackControl>();
    TPlaybackControl& control = *controlPtr;
    QList<TPlaybackNotifyType> notes;
    std::vector<Report> reports;
};

} // namespace

TEST_F(MainPlayerTest, PlayStartAndStopFollowTheRows) {
    comment();
    add(fx.tone("a.wav", 440, 5.0));
    comment();
    comment();
    add(fx.tone("b.wav", 660, 5.0));

    frames[0].focused = 0; // a comment: nothing after plnPlay
    notes.clear();
    control.DoPlay();
    EXPECT_EQ(notes, QList<TPlaybackNotifyType>{plnPlay});
    EXPECT_EQ(player->GetMainStream(), nullptr);

    int refreshes = 0;
    control.Hooks.StartTrackInfoRefresh = [&refreshes] { ++refreshes; };
    control.DoStartPlayback(2, 0); // rows 2 and 3 are comments: row 4 plays
    EXPECT_EQ(playing(), "b.wav");
    EXPECT_TRUE(notes.contains(plnAfterPlay));
    EXPECT_EQ(refreshes, 1) << "the data module's track-information refresh is armed once per start";
    control.Hooks.StartTrackInfoRefresh = nullptr;
    control.DoStartPlayback(9, 0);
    EXPECT_EQ(playing(), "b.wav") << "an index outside the list does nothing";

    frames[0].focused = -1; // nothing focused: the first row, a comment, is tried, then a.wav plays
    player->OnReportEvent = [](const QString&, qint32) {};
    control.DoStop(msNone, 0);
    render->render(960);
    notes.clear();
    control.DoPlay();
    render->render(4800);
    EXPECT_EQ(notes.first(), plnPlay);
    EXPECT_EQ(playing(), "a.wav");

    // Pause and resume report and notify; stopped, pause does nothing.
    control.DoStartPlayback(1, 0);
    render->render(4800);
    reports.clear();
    notes.clear();
    control.DoPause(0);
    EXPECT_EQ(player->GetPlaybackState(), psPause);
    control.DoPause(0);
    EXPECT_EQ(player->GetPlaybackState(), psPlay);
    control.DoPause(0);
    EXPECT_EQ(notes, (QList<TPlaybackNotifyType>{plnPause, plnUnpause, plnPause}));
    EXPECT_EQ(reportTexts(), (QStringList{"Pause", "Unpause", "Pause"}));

    // Stop while paused moves the selection to the row after the current one.
    frames[0].selected = {4};
    control.DoStop(msWhenPlaying, -1);
    EXPECT_EQ(frames[0].selected, QList<qint32>{2});
    EXPECT_EQ(frames[0].focused, 2);
    EXPECT_TRUE(notes.contains(plnStop));
    render->render(48000);
    reports.clear();
    notes.clear();
    control.DoPause(-1);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(reports.empty());

    // msNone never moves it; a second stop cuts at once and logs nothing.
    control.DoStartPlayback(1, 0);
    render->render(4800);
    frames[0].selected = {4};
    control.DoStop(msNone, 5000);
    control.DoStop(msNone, 5000);
    EXPECT_EQ(frames[0].selected, QList<qint32>{4});
    EXPECT_EQ(reportTexts().count("Stop"), 1);
    render->render(960);
    EXPECT_EQ(player->GetPlaybackState(), psNone);
}

// Transport findings mended, one row each: what plays, what is selected, what is announced.
TEST_F(MainPlayerTest, MendedTransportFindings) {
    QStringList playerReports;
    player->OnReportEvent = [&](const QString& m, qint32) { playerReports << m; };
    const QString a = fx.tone("a.wav", 440, 5.0), b = fx.tone("b.wav", 660, 5.0);
    struct Case {
        const char* finding;
        std::function<void()> check;
    } cases[] = {
        {"M6: Play with nothing focused on a list headed by a comment plays the first track",
         [&] {
             add("/lists/Note.comment")->Kind = ikComment;
             add(a);
             add(b);
             frames[0].focused = -1;
             control.DoPlay();
             render->render(4800);
             EXPECT_EQ(playing(), "a.wav");
             frames[0].focused = 0; // a focused comment still stops the command
             control.DoStop(msNone, 0);
             render->render(960);
             control.DoPlay();
             EXPECT_EQ(player->GetMainStream(), nullptr);
         }},
        {"L13: a stop on the last row with msAlways selects the row started last",
         [&] {
             add(a);
             add(b);
             control.DoStartPlayback(1, 0);
             render->render(4800);
             frames[0].selected.clear();
             control.DoStop(msAlways, 0);
             EXPECT_EQ(frames[0].selected, QList<qint32>{1});
         }},
        {"L14: the next title of a row of another tab is the track chosen for it",
         [&] {
             add(a);
             TPlaylistItem* y = add(b, 1);
             y->TrackTitle = "Source";
             player->PlaybackQueue()->Add(&lists[1], y);
             control.DoStartPlayback(0, 0);
             render->render(48000 * 2);
             ASSERT_EQ(player->NextTrack(), y);
             ASSERT_EQ(player->NextPlaylist(), &lists[1]);
             lists[1].SetCurrentTrack(y);
             y->NextTrackT = std::make_unique<TPlaylistEntry>();
             y->NextTrackT->Title = "Chosen";
             EXPECT_EQ(control.GetNextTrackTitle(), cv_utils::GetTrackTitle(*y->NextTrackT, QString(), false));
             EXPECT_TRUE(control.GetNextTrackTitle().contains("Chosen"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        control.DoStop(msNone, 0);
        render->render(960);
        for (TPlaylist& l : lists) {
            l.SetCurrentTrack(nullptr);
            l.ClearPlaylist(cfAll);
        }
        player->PlaybackQueue()->Clear();
        player->SetCurrentPlaylist(&lists[0]);
        c.check();
    }
}

TEST_F(MainPlayerTest, TabsAndFrameEvents) {
    add(fx.tone("a.wav", 440, 5.0), 1);
    profile.PlaylistTabs()->Items(1)->NonPlayable = true;
    control.SetCurPlaylistIdx(1);
    EXPECT_EQ(player->GetCurrentPlaylistP(), &lists[0]) << "a non-playable tab is never played";
    EXPECT_EQ(control.GetCurPlaylistIdx(), 0);

    profile.PlaylistTabs()->Items(1)->NonPlayable = false;
    int changed = -1;
    control.OnCurPlaylistChange = [&](qint32 i) { changed = i; };
    pages.active = 1;
    // Double-click function 3 on a tab that is not the played one pre-listens.
    profile.PlaylistDoubleClickFunction = 3;
    frames[1].selected = {0};
    frames[1].OnDblClick(&frames[1]);
    EXPECT_EQ(frames[1].prelistens, 1);
    EXPECT_EQ(player->GetMainStream(), nullptr);
    // The play column plays the active tab's selection and makes it the played tab.
    frames[1].OnPlayColumnClick(&frames[1]);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(profile.LastPlaylistTabIndex, 1);
    EXPECT_EQ(playing(), "a.wav");

    notes.clear();
    frames[0].OnSelectionChange(&frames[0]);
    frames[1].OnSelectionChange(&frames[1]);
    frames[0].OnColumnsChange(&frames[0]);
    EXPECT_EQ(notes, (QList<TPlaybackNotifyType>{plnSelectionChange, plnColumnsChange}));
    EXPECT_EQ(control.GetPlaylistFrByIdx(5), nullptr);

    // The played list shown in no tab: the lookup raises, play does nothing after plnPlay.
    {
        TPlaylist orphan;
        player->SetCurrentPlaylist(&orphan);
        notes.clear();
        EXPECT_THROW(control.GetCurPlaylistFr(), std::runtime_error);
        EXPECT_NO_THROW(control.DoPlay());
        EXPECT_EQ(notes, QList<TPlaybackNotifyType>{plnPlay});
        player->SetCurrentPlaylist(&lists[0]);
    }
    profile.PlaylistTabs()->Items(0)->TabType = 2;
    EXPECT_EQ(control.GetPlaylistFrByIdx(0), nullptr);
}

TEST_F(MainPlayerTest, PlayLogLines) {
    com_settings::PlayerIni()->ShowTrackNumberInReport = true;
    add(fx.tone("a.wav", 440, 5.0))->TrackTitle = "Artist A - Song A";
    add("next.command");
    add("playrequestedsong.command")->TrackTitle = "Requested";
    add("http://dj:secret@radio.example:8000/live")->TrackTitle = "http://dj:secret@radio.example:8000/live";
    add("container=a|b")->TrackTitle = "box";
    struct Case {
        qint32 row;
        bool skipped;
        const char* text;
        TReportType kind;
    } cases[] = {
        {0, false, "[1]  Artist A - Song A", rtNone},
        {0, true, "[1]  Artist A - Song A", rtPlayback},
        {1, false, "[2]  (Command) next", rtNone},
        {2, false, "[3]  Requested", rtNone},
        {3, false, "[4]  http://radio.example:8000/live", rtNone},
        {4, false, "[5]  Starting container", rtPlayback},
    };
    for (const Case& c : cases) {
        reports.clear();
        lists[0].SetCurrentTrack(lists[0].Items(c.row));
        control.AddTrackToReport(player.get(), c.skipped, QString());
        ASSERT_EQ(reports.size(), 1u) << c.text;
        EXPECT_EQ(reports[0].text, c.text);
        EXPECT_EQ(reports[0].kind, c.kind) << c.text;
        EXPECT_FALSE(reports[0].file.contains("secret")) << c.text;
        EXPECT_EQ(reports[0].hasTrack, !c.skipped) << c.text;
    }
}

TEST_F(MainPlayerTest, TitleVariables) {
    for (const auto& [ms, text] : std::vector<std::pair<qint32, QString>>{
             {3723000, "1:02:03"}, {83000, "01:23"}, {0, QString::fromUtf8("\u2013\u2013:\u2013\u2013")}})
        EXPECT_EQ(cv_mainplayer::FormatPlaybackPos(ms), text);

    const auto encode = [](const QString& v) { return "<" + v + ">"; };
    const QString tpl = "%playbackpossec|%playbackpos|%startsec|%endsec|%nextsong|%title";
    EXPECT_EQ(control.AdditionalVarsCallback(tpl, encode, false), "<-1>|<-1>|<-1>|<-1>|<>|%title");
    EXPECT_EQ(control.AdditionalVarsCallback("%title only", encode, false), "%title only");

    add(fx.tone("a.wav", 440, 5.0));
    add(fx.tone("b.wav", 660, 5.0))->TrackTitle = "Next Song";
    control.DoStartPlayback(0, 0);
    render->render(48000 * 2);
    QString fromWorker;
    std::atomic<bool> done{false};
    QThread* worker = QThread::create([&] {
        fromWorker = control.AdditionalVarsCallback(tpl, encode, false);
        done = true;
    });
    worker->start();
    platform::waitServingMainThread([&] { return done.load(); }, 30000);
    worker->wait();
    delete worker;
    EXPECT_EQ(fromWorker, "<2>|<00:02>|<0>|<5>|<Next Song>|%title");

    // The main thread joins the worker plainly (not serving its calls) while the worker expands
    // a title: the worker gives up after its wait, with the variables empty, and nothing hangs.
    control.TitleVarsWaitMs = 100;
    worker = QThread::create([&] { fromWorker = control.AdditionalVarsCallback(tpl, encode, false); });
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    delete worker;
    EXPECT_EQ(fromWorker, "|||||%title");
    platform::serveMainThreadCalls(); // the abandoned call runs and does nothing
}

TEST_F(MainPlayerTest, DTMFExitEndsTheEvent) {
    for (int i = 0; i < 3; ++i) add(fx.tone(QString("e%1.wav").arg(i), 440, 5.0))->DTMFExit = "7";
    add(fx.tone("after.wav", 660, 5.0));
    control.DoStartPlayback(0, 0);
    reports.clear();
    control.ProcessDTMFExit("9"); // no row carries it
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(lists[0].Count(), 4);

    control.ProcessDTMFExit("7");
    EXPECT_EQ(reportTexts(), QStringList{"Event ended by DTMF [7]"});
    ASSERT_EQ(lists[0].Count(), 1);
    EXPECT_EQ(playing(), "after.wav");

    // Rows carrying the code after the current one are only removed.
    for (int i = 0; i < 3; ++i) add(fx.tone(QString("f%1.wav").arg(i), 440, 5.0))->DTMFExit = "7";
    reports.clear();
    control.ProcessDTMFExit("7");
    EXPECT_EQ(lists[0].Count(), 1);
    EXPECT_EQ(playing(), "after.wav");
    EXPECT_EQ(reportTexts(), QStringList{"Event ended by DTMF [7]"});
}

TEST_F(MainPlayerTest, SilenceActionLoadsTheAuxiliaryList) {
    QString m3u = "#EXTM3U\n";
    for (int i = 0; i < 12; ++i) m3u += QFileInfo(fx.tone(QString("s%1.wav").arg(i), 440, 1.0)).fileName() + "\n";
    ASSERT_TRUE(testutil::writeFile(fx.dir() + "/aux.m3u8", m3u.toUtf8()));
    profile.QAction = 3;
    profile.QList = fx.dir() + "/aux.m3u8";
    control.OnSilence();
    EXPECT_EQ(reportTexts(), (QStringList{"[silence detector]: action 3", "[silence detector]: loaded 12 tracks"}));
    EXPECT_EQ(playing(), "s0.wav");

    // No frame shows the current list (the player program without windows): the list itself
    // is loaded and started.
    control.DoStop(msNone, 0);
    render->render(4800);
    unshown.SetPlayback(player.get());
    player->SetCurrentPlaylist(&unshown);
    profile.QAction = 2;
    profile.QLoadAuxWhenEmpty = true;
    reports.clear();
    control.OnSilence();
    EXPECT_EQ(reportTexts(), (QStringList{"[silence detector]: action 2", "[silence detector]: loaded 12 tracks"}));
    EXPECT_EQ(unshown.Count(), 12);
    EXPECT_EQ(playing(), "s0.wav");
    // Both loaded lists finish reading their track information before the player goes.
    EXPECT_TRUE(platform::waitServingMainThread(
        [&] { return !lists[0].InfoLoadRunning() && !unshown.InfoLoadRunning(); }, 60000));
}

TEST_F(MainPlayerTest, StatisticsLineOverTheLoadStates) {
    com_settings::LangStrings[3] = "Tracks";
    QStringList stats;
    control.OnStatsUpdate = [&](const QString& s) { stats << s; };
    TPlaylist& pl = lists[0];
    auto addRows = [&](qint32 n) {
        pl.BeginUpdate();
        for (qint32 i = 0; i < n; ++i) {
            TPlaylistItem* it = add(QString("t%1.mp3").arg(pl.Count()));
            it->T.Duration = 60000;
            it->Mix = 0; // no overlap: every row counts a full minute
        }
        pl.EndUpdate();
        pl.StopInfoLoad(); // no loader behind the test's back
    };
    addRows(1500);
    add("container=a|b"); // no fixed length
    addRows(499);
    ASSERT_EQ(pl.Count(), 2000);
    auto startLoading = [](TPlaylist& l, qint32 lastIdx) {
        l.DoStartInfoLoad();
        l.StopInfoLoad(); // the state stays "loading"
        if (lastIdx >= 0) l.InfoLoadTrackUpdated(lastIdx);
    };
    const QString head = "Tracks: 2000";
    const QString total = head + " [1d 9:19:00+]"; // 1999 minutes and the container

    struct Step {
        const char* what;
        std::function<void()> prepare;
        qint64 advanceMs;
        QStringList expected; // the texts raised; each report comes with its selection part
        TPlaylistInfoLoadState after;
    } steps[] = {
        {"loading, half way", [&] { startLoading(pl, 999); }, 250, {head + " [...50%]", head + " [...50%]"}, lsLoading},
        {"loading, rate limit", [] {}, 100, {}, lsLoading},
        {"loading, last row shows 99", [&] { pl.InfoLoadTrackUpdated(1999); }, 150, {head + " [...99%]", head + " [...99%]"}, lsLoading},
        {"loaded: first chunk", [&] { pl.InfoLoadTrackUpdated(-1); }, 250, {head + " [...]", head + " [...]"}, lsNeedUpdate},
        {"summing, rate limit", [] {}, 49, {}, lsNeedUpdate},
        {"second chunk", [] {}, 1, {head + " [...]", head + " [...]"}, lsNeedUpdate},
        {"last chunk: the total", [] {}, 50, {total, total}, lsDone},
        {"done, rate limit", [] {}, 50, {}, lsDone},
        {"done: the selection part only", [] {}, 200, {total}, lsDone},
        {"one selected row", [&] { frames[0].selected = {4}; }, 250, {total}, lsDone},
        {"several selected rows", [&] { frames[0].selected = {0, 1, 1500}; }, 250, {total + "  |  3 [0:02:00+]"}, lsDone},
        {"below the selection limit", [&] { frames[0].selected = QList<qint32>(10000, 0); }, 250,
         {total + "  |  10000 [6d 22:40:00]"}, lsDone},
        {"over the selection limit", [&] { frames[0].selected = QList<qint32>(10002, 0); }, 250,
         {total + "  |  10002 [6d 22:41:00+]"}, lsDone},
        // A row still loading when the sum ends: the same total once more, then done.
        {"unloaded row: first chunk",
         [&] {
             frames[0].selected.clear();
             pl.Items(1999)->InfoLoaded = false;
             control.ResetStatsData();
             pl.SetInfoLoadStateNeedUpdate(true);
         },
         250, {head + " [...]", head + " [...]"}, lsNeedUpdate},
        {"unloaded row: second chunk", [] {}, 50, {head + " [...]", head + " [...]"}, lsNeedUpdate},
        {"unloaded row: the total", [] {}, 50, {head + " [1d 9:18:00+]", head + " [1d 9:18:00+]"}, lsNeedUpdate},
        {"unloaded row: nothing left", [] {}, 50, {head + " [1d 9:18:00+]", head + " [1d 9:18:00+]"}, lsDone},
        // A change of the list starts the sum again from the first row.
        {"list changed: first chunk again",
         [&] {
             pl.Items(1999)->InfoLoaded = true;
             control.ResetStatsData();
             pl.SetInfoLoadStateNeedUpdate(true);
             clock.advance(50);
             control.UpdatePlaylistStats(); // one chunk summed before the change
             stats.clear();
             clock.advance(50);
             addRows(1); // the change itself shows the line; the call below comes too early
         },
         0, {"Tracks: 2001 [...]", "Tracks: 2001 [...]"}, lsNeedUpdate},
        {"list changed: second chunk", [] {}, 50, {"Tracks: 2001 [...]", "Tracks: 2001 [...]"}, lsNeedUpdate},
        {"list changed: the total", [] {}, 50, {"Tracks: 2001 [1d 9:20:00+]", "Tracks: 2001 [1d 9:20:00+]"}, lsDone},
        // An empty list while loading shows 0%.
        {"empty list loading",
         [&] {
             pages.active = 1;
             startLoading(lists[1], -1);
         },
         250, {"Tracks: 0 [...0%]", "Tracks: 0 [...0%]"}, lsLoading},
        {"tab without a playlist", [&] { profile.PlaylistTabs()->Items(1)->TabType = 2; }, 0, {""}, lsLoading},
    };
    for (const Step& s : steps) {
        stats.clear();
        s.prepare();
        clock.advance(s.advanceMs);
        control.UpdatePlaylistStats();
        EXPECT_EQ(stats.join('\n').toStdString(), s.expected.join('\n').toStdString()) << s.what;
        EXPECT_EQ(pages.active == 1 ? lists[1].InfoLoadState() : pl.InfoLoadState(), s.after) << s.what;
    }
}
