// The program's heartbeat and the window's clock and time labels on the simulated clock.
#include "HvProgressBar.h"
#include "NowPlayingBar.h"
#include "audio_playback_queue.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "fr_scheduler.h"
#include "onair_fixture.h"
#include "timer.h"

#include <QLabel>

#include <map>
#include <stdexcept>

using onairtest::OnAirTest;

namespace {

// The jobs a heartbeat ran in ten minutes (6,000 ticks), window or not.
std::map<std::string, int> TenMinutesOfJobs(plmain::TMainHeartbeat* AHb, platform::SimulatedClock& AClock) {
    std::map<std::string, int> n;
    const auto spy = [&n](std::function<void()>& AJob, const char* AName) {
        AJob = [orig = AJob, &n, AName] {
            ++n[AName];
            if (orig) orig();
        };
    };
    spy(AHb->Jobs.SaveTrackListState, "SaveState");
    spy(AHb->Jobs.CheckDatabase, "database check");
    spy(AHb->Jobs.CheckQueue, "SchedulerCheckQueue");
    spy(AHb->Jobs.ResumePoint, "SetPlaylistResumePoint");
    spy(AHb->Jobs.SaveRunningTime, "SaveRunningTime");
    spy(AHb->Jobs.TimeLabels, "UpdateTimeLabels");
    AHb->Jobs.FlashColor = [orig = AHb->Jobs.FlashColor, &n] {
        const TColor before = fr_scheduler::SchedulerFlashColor();
        orig();
        if (fr_scheduler::SchedulerFlashColor() != before) ++n["flash-colour flips"];
    };
    AHb->SetEnabled(true);
    AClock.advance(600000);
    EXPECT_EQ(AHb->Ticks(), 6000u);
    return n;
}

void ExpectJobCounts(const std::map<std::string, int>& n) {
    const std::pair<const char*, int> table[] = {{"SaveState", 2},
                                                 {"database check", 60},
                                                 {"SchedulerCheckQueue", 1000},
                                                 {"SetPlaylistResumePoint", 30},
                                                 {"SaveRunningTime", 10},
                                                 {"flash-colour flips", 1500}};
    for (const auto& [job, runs] : table) EXPECT_EQ(n.count(job) ? n.at(job) : 0, runs) << job;
    const int labels = n.count("UpdateTimeLabels") ? n.at("UpdateTimeLabels") : 0;
    EXPECT_NEAR(labels, 600, 1);
}

} // namespace

TEST_F(OnAirTest, HeartbeatJobsWithTheWindow) {
    Start(true);
    // The window's own steps run with them: the clock shows the simulated time.
    ExpectJobCounts(TenMinutesOfJobs(core()->Heartbeat(), clock));
    EXPECT_EQ(form->lbTimeDisplay()->text(), QStringLiteral("00:10:00")); // the refresh as the 600th second began
}

TEST_F(OnAirTest, HeartbeatJobsWithoutAWindow) {
    Start(false);
    ExpectJobCounts(TenMinutesOfJobs(core()->Heartbeat(), clock));
}

// A job that runs the tick again makes the nested tick do nothing; a job that throws ends its
// tick with an error line and the next tick works.
TEST_F(OnAirTest, HeartbeatGuardAndFailingJob) {
    Start();
    plmain::TMainHeartbeat* hb = core()->Heartbeat();
    int nestedRan = 0, queueChecks = 0;
    hb->Jobs.CheckQueue = [&] {
        ++queueChecks;
        const quint32 before = hb->Ticks();
        hb->Tick();
        if (hb->Ticks() != before) ++nestedRan;
    };
    hb->Jobs.ResumePoint = [] { throw std::runtime_error("disk gone"); };
    hb->SetEnabled(true);
    clock.advance(20000);
    EXPECT_EQ(hb->Ticks(), 200u);
    EXPECT_EQ(nestedRan, 0);
    EXPECT_TRUE(texts().contains(QStringLiteral("Main timer error: disk gone"))) << texts().join('\n').toStdString();
    EXPECT_FALSE(hb->InTick());
    clock.advance(600);
    EXPECT_EQ(hb->Ticks(), 206u);
    EXPECT_EQ(queueChecks, 34);
}

// The clock turns as each second of the station clock begins, wherever in a second the
// heartbeat starts and also with a station offset: read every 10 ms from 100 ms after the start
// on, it shows the station time's second, and it is refreshed once a second. After the main
// thread was busy for 1.5 s it shows the right second at once and keeps in step.
TEST_F(OnAirTest, ClockTurnsWithTheStationSeconds) {
    Start();
    plmain::TMainHeartbeat* hb = core()->Heartbeat();
    struct TOffsetBack {
        ~TOffsetBack() { platform::Clock::setStationOffset(0); }
    } offsetBack;
    const auto station = [] {
        QDate d;
        QTime t;
        platform::splitTDateTime(com_settings::NowTZ(), d, t);
        return t.toString(QStringLiteral("hh:mm:ss"));
    };
    // Steps of 10 ms for AMs; false at the first step that shows another second.
    const auto inStep = [&](int AMs) {
        for (int t = 0; t < AMs; t += 10) {
            clock.advance(10);
            if (form->lbTimeDisplay()->text() != station()) {
                ADD_FAILURE() << "the clock shows " << form->lbTimeDisplay()->text().toStdString() << " at "
                              << clock.localNow().time().toString(QStringLiteral("hh:mm:ss.zzz")).toStdString();
                return false;
            }
        }
        return true;
    };
    const struct {
        const char* name;
        int phaseMs;
        double offsetDays;
    } rows[] = {{"on the second", 0, 0},   {"1 ms in", 1, 0}, {"370 ms in", 370, 0}, {"999 ms in", 999, 0},
                {"370 ms in, the station 1 h 30 min ahead", 370, 1.5 / 24}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        hb->SetEnabled(false);
        platform::Clock::setStationOffset(r.offsetDays);
        clock.setLocalNow(QDateTime(QDate(2026, 3, 2), QTime(10, 59, 57).addMSecs(r.phaseMs)));
        const quint32 before = hb->RefreshCount();
        hb->SetEnabled(true);
        clock.advance(100);
        EXPECT_EQ(form->lbTimeDisplay()->text(), station());
        if (!inStep(4000)) continue;
        EXPECT_EQ(hb->RefreshCount() - before, 5u);
        clock.pass(1500);
        EXPECT_TRUE(inStep(2000)) << "after a busy main thread";
    }
}

// The hour label counts down the station's hour; the time boxes of a stopped player; the
// AutoAmp label with AutoAmp off; the playing time left by the number of items after the
// current one and the player's options.
TEST_F(OnAirTest, ClockAndTimeLabels) {
    Start();
    plmain::TMainHeartbeat* hb = core()->Heartbeat();
    const std::pair<QTime, const char*> hours[] = {{QTime(10, 59, 30), "00:30"}, {QTime(11, 0, 0), "60:00"}, {QTime(11, 45, 1), "14:59"}};
    for (const auto& [time, text] : hours) {
        clock.setLocalNow(QDateTime(QDate(2026, 3, 2), time));
        hb->UpdateTimeLabels();
        EXPECT_EQ(form->lbThisHour()->text(), QLatin1String(text)) << time.toString().toStdString();
        EXPECT_TRUE(form->lbThisHour()->font().bold());
    }
    EXPECT_EQ(form->lbTimeDisplay()->text(), QStringLiteral("11:45:01"));
    com_settings::FXParams().AutoAmpOn = false;
    onAir()->OnAirTick(2, nullptr);
    EXPECT_EQ(onAir()->Label14->text(), QStringLiteral("off"));
    EXPECT_EQ(onAir()->EdToEnd->text(), QStringLiteral("00:00.0"));
    EXPECT_EQ(onAir()->edToEnd2->text(), QStringLiteral("00:00.0"));

    // Playing time left.
    TPlaylist* list = form->PageFrame(0)->Playlist();
    const QString tone = soxTone(QStringLiteral("one.wav"), 1);
    for (int i = 0; i < 2002; ++i) {
        TPlaylistItem* it = list->AddTrack(tone, TPlaylistAddParams());
        it->InfoLoaded = true;
        it->T.Duration = 1000;
    }
    dm_player::PlaybackControl()->SetCurPlaylistIdx(0);
    TPlaybackOptions* o = dm_player::MainPlayback()->Options();
    auto* label29 = child<QLabel>("Label29");
    struct Row {
        int current;
        bool shuffle, repeatTrack, repeatList;
        bool shown;
    } rows[] = {{1, false, false, false, true},   // 2000 items after the current one
                {0, false, false, false, false},  // 2001
                {1, true, false, false, false},  {1, false, true, false, false}, {1, false, false, true, false}};
    for (const Row& r : rows) {
        list->SetCurrentTrack(list->Items(r.current));
        o->SetOptions(r.repeatTrack, r.shuffle, r.repeatList, false);
        hb->UpdateTimeLabels();
        EXPECT_EQ(!label29->isHidden(), r.shown) << r.current << r.shuffle << r.repeatTrack << r.repeatList;
        if (r.shown) {
            EXPECT_TRUE(label29->text().startsWith(QStringLiteral("Playing time left: "))) << label29->text().toStdString();
            EXPECT_NEAR(double(list->RemainingPlaybackTime()), 2001000.0, 2001 * 25.0);
        }
    }

    // The playing row's listener count is stored only when somebody counts: the window's own
    // statistics reader with no output, then a count of 3, then no count again (3 stays).
    TPlaylistItem* playing = list->Items(1);
    list->SetCurrentTrack(playing);
    ASSERT_EQ(playing->Listeners, -1);
    hb->UpdateTimeLabels();
    EXPECT_EQ(playing->Listeners, -1);
    EXPECT_EQ(broadcast_stats::GetListeners(), 0);
    broadcast_stats::SetListenersProvider([] { return 3; });
    hb->UpdateTimeLabels();
    EXPECT_EQ(playing->Listeners, 3);
    broadcast_stats::SetListenersProvider({});
    hb->UpdateTimeLabels();
    EXPECT_EQ(playing->Listeners, 3);
}

// The end warning on the real player: it starts below the warning time plus 400 ms and ends
// with the stop; a track no longer than the excluded length never flashes; the warning's
// colour fills the remaining-time box.
TEST_F(OnAirTest, EndWarningOnThePlayingTrack) {
    Start();
    core()->Heartbeat()->SetEnabled(true);
    TProfile* prof = core()->Profile();
    prof->FlashFinishingTrackMs = 10000;
    prof->FlashFinishingExcludeMs = 0;
    TPlaylist* list = form->PageFrame(0)->Playlist();
    list->AddTrack(soxTone(QStringLiteral("jingle.wav"), 25), TPlaylistAddParams())->InfoLoaded = true;
    list->SetCurrentTrack(list->Items(0));
    TPlaybackControl* c = dm_player::PlaybackControl();
    c->SetCurPlaylistIdx(0);
    c->DoPlay();
    TPlayback* player = dm_player::MainPlayback();
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() == psPlay; }, 5000));
    ASSERT_TRUE(playUntil([&] { return onAir()->TrackEndFlashTmr->enabled(); }, 30000));
    const qint64 left = player->GetPlaybackEndPos() - player->GetMainStream()->GetPlaybackPos();
    EXPECT_LT(left, 10400);
    EXPECT_GT(left, 10400 - 400);
    EXPECT_TRUE(onAir()->EdToEnd->text().startsWith(QStringLiteral("- 00:1"))) << onAir()->EdToEnd->text().toStdString();
    // The time keeps the window's text colour over the warning colour (here a green one, as
    // a style can give it).
    QPalette pal = onAir()->EdToEnd->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 160, 0));
    onAir()->EdToEnd->setPalette(pal);
    ASSERT_TRUE(playUntil([&] { return onAir()->EndFlashOpaque(); }, 2000));
    const QImage img = testkit::Render(onAir()->EdToEnd);
    EXPECT_EQ(testkit::ColorAt(img, 2, 2), TColor(8421631));
    EXPECT_GT(testkit::CountColor(img, TColor(0x00A000)), 0);
    c->DoStop(msNone, 0);
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() != psPlay; }, 5000));
    play(200);
    EXPECT_FALSE(onAir()->TrackEndFlashTmr->enabled());
    EXPECT_FALSE(onAir()->EndFlashOpaque());
    EXPECT_EQ(onAir()->EdToEnd->text(), QStringLiteral("00:00.0"));

    // Excluded: a 25 s track under 30 s never flashes.
    prof->FlashFinishingExcludeMs = 30000;
    c->DoPlay();
    ASSERT_TRUE(playUntil([&] { return player->GetPlaybackState() == psPlay; }, 5000));
    bool flashed = false;
    EXPECT_TRUE(playUntil([&] {
        flashed = flashed || onAir()->TrackEndFlashTmr->enabled();
        return player->GetPlaybackState() != psPlay;
    }, 40000));
    EXPECT_FALSE(flashed);
}
