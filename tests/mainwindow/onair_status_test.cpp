// The status refresh and the status bar: the caption's event part, the silence-detector and
// scheduler panels with their double clicks and rights, the listeners panel and its drawing.
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_dtmf.h"
#include "cv_uac.h"
#include "dm_services.h"
#include "fr_scheduler.h"
#include "onair_fixture.h"
#include "service_hooks.h"
#include "streamarchive.h"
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

// The recording panel's text by the two recorders; lengths below and above an hour.
TEST_F(OnAirTest, RecordingPanelTextTable) {
    const struct {
        bool archive;
        qint64 archiveMs;
        bool command;
        qint64 commandMs;
        const char* text;
    } rows[] = {{true, 65000, false, 0, "Recording: 01:05"},
                {false, 0, true, 3599999, "59:59"},
                {true, 3600000, true, 999, "Recording: 1:00:00 | 00:00"},
                {true, 36061000, false, 0, "Recording: 10:01:01"},
                {false, 0, false, 0, ""}};
    for (const auto& r : rows)
        EXPECT_EQ(plmain::RecordingPanelText(r.archive, r.archiveMs, r.command, r.commandMs), QLatin1String(r.text));
}

// Panel 3 only while some event listens for DTMF keys: "error" without a detector, nothing to
// say for a line input, "connecting" with the stream's state line as hint while the network
// source has no stream. Panel 1 shows the command recorder's length while it records.
TEST_F(OnAirTest, DtmfAndRecordingPanels) {
    namespace snd = platform::sound;
    Start();
    TzebStatusPanel* dtmf = form->StatusBar1()->Panels()[3];
    TzebStatusPanel* rec = form->StatusBar1()->Panels()[1];
    const auto refresh = [&] { core()->Heartbeat()->UpdateTimeLabels(); };
    TPlayerIni* ini = com_settings::PlayerIni();
    ini->DTMFSource = 9; // no source the scheduler would start a detector on
    cv_scheduler::UpdateDTMFChecker();
    refresh();
    EXPECT_FALSE(dtmf->Visible());
    auto* e = new TSchedule;
    e->TaskName = QStringLiteral("Keys");
    e->DTMFOn = true;
    e->EnabledEvent = false;
    cv_scheduler::Events().Add(e);
    cv_scheduler::UpdateDTMFChecker();
    refresh();
    EXPECT_TRUE(dtmf->Visible());
    EXPECT_EQ(dtmf->Text(), QStringLiteral("DTMF: error"));
    const snd::Handle line = snd::createPushStream(48000, 2, snd::FlagDecode | snd::FlagFloat);
    ASSERT_NE(line, 0u) << snd::lastError();
    cv_dtmf::StartDTMFChecker(line, QString());
    ASSERT_TRUE(cv_dtmf::IsDTMFCheckerActive());
    ini->DTMFSource = 0;
    refresh();
    EXPECT_FALSE(dtmf->Visible());
    ini->DTMFSource = 1;
    refresh();
    EXPECT_TRUE(dtmf->Visible());
    EXPECT_EQ(dtmf->Text(), QStringLiteral("DTMF: connecting"));
    EXPECT_EQ(dtmf->Hint(), cv_dtmf::GetDTMFSourceStatus());
    cv_dtmf::StopDTMFChecker();
    cv_scheduler::Events().Clear();
    cv_scheduler::UpdateDTMFChecker();
    refresh();
    EXPECT_FALSE(dtmf->Visible());

    // The command's recorder, fed from a stream of its own (lame encodes what comes).
    const snd::Handle mix = snd::createPushStream(48000, 2, snd::FlagDecode | snd::FlagFloat);
    streamarchive::TArchiveSources src;
    src.MainMixer = [mix] { return mix; };
    streamarchive::SetSources(src);
    refresh();
    EXPECT_FALSE(rec->Visible());
    streamarchive::CommandArchive().SetStreamArchiveParams(path(QStringLiteral("rec.mp3")), -1);
    streamarchive::CommandArchive().SetArchiveMode(true, true, false);
    ASSERT_TRUE(streamarchive::CommandArchive().GetArchiveState()) << texts().join('\n').toStdString();
    refresh();
    EXPECT_TRUE(rec->Visible());
    EXPECT_EQ(rec->Text(), QStringLiteral("00:00"));
    clock.advance(65000);
    refresh();
    EXPECT_EQ(rec->Text(), QStringLiteral("01:05"));
    streamarchive::CommandArchive().SetArchiveMode(false, true, false);
    refresh();
    EXPECT_FALSE(rec->Visible());
    EXPECT_TRUE(streamarchive::WaitForFinishedRecordings(20000));
    streamarchive::SetSources({});
    snd::freeChannel(mix);
    snd::freeChannel(line);
}
