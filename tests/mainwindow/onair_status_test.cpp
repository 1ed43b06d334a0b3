// The status refresh and the status bar: the caption's event part, the silence-detector and
// scheduler panels with their double clicks and rights, the listeners panel and its drawing.
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_uac.h"
#include "dm_services.h"
#include "fr_scheduler.h"
#include "onair_fixture.h"
#include "service_hooks.h"
#include "test_util.h"
#include "zebStatusBar.h"

#include <QLabel>

using onairtest::OnAirTest;

TEST_F(OnAirTest, CaptionEventPart) {
    const struct {
        const char *events, *profile, *event, *part;
    } rows[] = {{"/d/Presets/Schedule/Morning.sdl", "/d/Profile/Default.prf", "News", "[Morning.sdl/News]"},
                {"/d/Presets/Schedule/Default.sdl", "/d/Profile/Default.prf", "News", "[News]"},
                {"/d/Presets/Schedule/Morning.sdl", "/d/Profile/Default.prf", "", ""}};
    for (const auto& r : rows)
        EXPECT_EQ(plmain::EventCaptionPart(QLatin1String(r.events), QLatin1String(r.profile), QLatin1String(r.event)),
                  QLatin1String(r.part));
}

// Panels 4 and 5 by the silence detector and the scheduler's state; panel 2 only while
// broadcasting is enabled; the double clicks with and without the profile's switch and the
// rights.
TEST_F(OnAirTest, StatusPanelsAndTheirDoubleClicks) {
    Start();
    windowtest::UseEnglishWords(path(QString()));
    TzebStatusBar* bar = form->StatusBar1();
    ASSERT_EQ(bar->Panels().Count(), 7);
    TProfile* prof = core()->Profile();
    struct Row {
        bool qOn;
        dm_services::TSchedulerSwitch on;
        bool broadcast;
        const char *p4, *p5;
        int img4, img5;
    } rows[] = {{false, dm_services::cbUnchecked, false, "Silence detector: Off", "Schedule: Off", 0, 0},
                {true, dm_services::cbChecked, true, "Silence detector: On", "Schedule: On", 1, 1},
                {false, dm_services::cbGrayed, false, "Silence detector: Off", "Schedule: On [OFF]", 0, 1}};
    for (const Row& r : rows) {
        prof->QOn = r.qOn;
        dm_services::SetSchedulerOn(r.on);
        com_settings::PlayerIni()->bEnableBroadcast = r.broadcast;
        onAir()->UpdateStatusInfo();
        EXPECT_EQ(bar->Panels()[4]->Text(), QLatin1String(r.p4));
        EXPECT_EQ(bar->Panels()[4]->ImageIndex(), r.img4);
        EXPECT_EQ(bar->Panels()[5]->Text(), QLatin1String(r.p5));
        EXPECT_EQ(bar->Panels()[5]->ImageIndex(), r.img5);
        EXPECT_EQ(bar->Panels()[2]->Visible(), r.broadcast);
    }
    // Panel 5 switches the scheduler only when the profile offers the switch.
    dm_services::SetSchedulerOn(dm_services::cbUnchecked);
    prof->btnSchedulerOn = false;
    onAir()->StatusBar1Panels5DblClick();
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbUnchecked);
    prof->btnSchedulerOn = true;
    onAir()->StatusBar1Panels5DblClick();
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbChecked);
    EXPECT_EQ(bar->Panels()[5]->Text(), QStringLiteral("Schedule: On"));
    // Panel 4 toggles the silence detector with the settings right; without it the refusal.
    prof->QOn = false;
    onAir()->StatusBar1Panels4DblClick();
    EXPECT_TRUE(prof->QOn);
    EXPECT_EQ(bar->Panels()[4]->Text(), QStringLiteral("Silence detector: On"));
    com_settings::SystemIni()->RequireLogin = true;
    Service.clearRecords();
    onAir()->StatusBar1Panels4DblClick();
    EXPECT_TRUE(prof->QOn);
    EXPECT_EQ(Service.messages().size(), 1u);
    com_settings::SystemIni()->RequireLogin = false;
    prof->QOn = false;
    dm_player::UpdateSilenceDetector();
}

// The listeners panel: captions in normal weight, the numbers in bold, drawn on the panel's
// colour.
TEST_F(OnAirTest, ListenersPanelText) {
    const QList<plmain::TTextPiece> pieces = plmain::SplitStatusText(QStringLiteral("Current: |3|  Peak: |7|"));
    ASSERT_EQ(pieces.size(), 4);
    const std::pair<const char*, bool> want[] = {{"Current: ", false}, {"3", true}, {"  Peak: ", false}, {"7", true}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pieces[i].Text, QLatin1String(want[i].first));
        EXPECT_EQ(pieces[i].Bold, want[i].second);
    }
    const QList<plmain::TTextPiece> plain = plmain::SplitStatusText(QStringLiteral("no bars"));
    ASSERT_EQ(plain.size(), 1);
    EXPECT_TRUE(plain[0].Bold);

    Start();
    broadcast_stats::SetListenersProvider([] { return 3; });
    com_settings::PlayerIni()->bEnableBroadcast = true;
    onAir()->UpdateStatusInfo();
    core()->Heartbeat()->UpdateTimeLabels();
    TzebStatusBar* bar = form->StatusBar1();
    EXPECT_TRUE(bar->Panels()[2]->Text().startsWith(QStringLiteral("%1: |3|  %2: |").arg(com_settings::LangStrings[39],
                                                                                          com_settings::LangStrings[40])))
        << bar->Panels()[2]->Text().toStdString();
    bar->UpdatePanelRects();
    const QImage img = testkit::Render(bar);
    const QRect r = bar->Panels()[2]->GetPanelRect();
    ASSERT_FALSE(r.isEmpty());
    // Text was drawn in the panel, on the panel's own colour.
    EXPECT_GT(testkit::CountColor(img, bar->Panels()[2]->Colors().BackColor(), r), r.width() * r.height() / 3);
    EXPECT_LT(testkit::CountColor(img, bar->Panels()[2]->Colors().BackColor(), r), r.width() * r.height());
    broadcast_stats::SetListenersProvider({});
}

// An event that put its items into the list names itself in the caption at once: the
// scheduler's state refreshes the status (the frames' view state takes the refresh over from
// the plain one when it is installed later).
TEST_F(OnAirTest, EventNameReachesTheCaptionFromTheSchedulerState) {
    cv_scheduler::InstallEventStart();
    Start();
    fr_scheduler::SchedulerState(); // the view state the login installs
    TPlaylist* list = form->PageFrame(0)->Playlist();
    list->AddTrack(soxTone(QStringLiteral("song.wav"), 2), TPlaylistAddParams())->InfoLoaded = true;
    dm_player::PlaybackControl()->SetCurPlaylistIdx(0);
    auto* e = new TSchedule;
    e->TaskName = QStringLiteral("Station News");
    e->FileName = soxTone(QStringLiteral("news.wav"), 1, 660);
    e->EnabledEvent = true;
    cv_scheduler::Events().Add(e);
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("Station News")));
    dm->ExecCmd(QStringLiteral("runevent Station News"), -1, TCmdOrigin::Remote);
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("Station News]"))) << form->windowTitle().toStdString();
    cv_scheduler::Events().Clear();
    cv_scheduler::ResetEventStart();
}
