// The main window in this process: a data module on the memory device, the window (TForm1)
// created, shown and through its deferred stage on the simulated clock, then driven by its
// messages, commands, close and timers.
#include "HvButton.h"
#include "cv_export.h"
#include "window_fixture.h"
#include "HvPageControl.h"
#include "HvTrack.h"
#include "HvVirtualTrees.h"
#include "TagEdit.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "copydatarecords.h"
#include "cv_formhook.h"
#include "cv_init.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "cv_scheduler_views.h"
#include "cv_uac.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "dm_services.h"
#include "m3u_playlist.h"
#include "fixtures.h"
#include "frm_debug.h"
#include "fr_playlist.h"
#include "frm_event.h"
#include "fr_playlist_model.h"
#include "hv_utils_dpi.h"
#include "messagebus.h"
#include "mainthread.h"
#include "plmain.h"
#include "plmain_listpage.h"
#include "plmain_playlistframe.h"
#include "service_hooks.h"
#include "sound.h"
#include "test_util.h"
#include "timer.h"
#include "widget_kit.h"
#include "zebStatusBar.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace snd = platform::sound;

namespace {

// The window on a data folder of its own, the main output on the memory device.
class MainWindowTest : public testkit::WidgetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        TPlayback::ResetShutdown(); // an earlier case's close ended its run
        clock.install();
        com_settings::SetProgramDir(path(QString()));
        com_settings::UnitInit();
        com_settings::SetUserDir(path(QString()));
        cv_report::SetReportHandler([this](const QString& T, TReportType K, const QString& F, const TPlaylistEntry*, qint32) {
            reports << QStringLiteral("%1:%2").arg(int(K)).arg(T);
            if (!F.isEmpty()) reportFiles << F;
        });
        mem = snd::findDevice(snd::DeviceKind::Memory);
        ASSERT_GT(mem, 0);
        windowtest::UseMemoryDeviceOutputs();
        plmain::SetNiceSetter([this](int n) {
            nices << n;
            return true;
        });
    }
    void TearDown() override {
        if (form) {
            if (!form->DeinitDone()) dm->Deinit();
            dm_player::SetMainForm(nullptr);
            form.reset();
        }
        if (dm) {
            dm->Destroy();
            dm.reset();
        }
        plmain::SetNiceSetter(nullptr);
        cv_report::SetReportHandler({});
        windowtest::EndRunSettings();
    }

    // Creation, show stage and deferred stage; `ABeforeCreate` runs on the new window before
    // its creation handler (where the program hands it the settings warnings).
    void Start(const QString& ACmd = QString(), const QString& AArg = QString(), bool ADeferred = true,
               const std::function<void(TForm1&)>& ABeforeCreate = {}) {
        dm = std::make_unique<TdmPlayer>();
        dm->Create();
        form = std::make_unique<TForm1>();
        dm_player::SetMainForm(form.get());
        form->SetCommandLine(ACmd, AArg);
        if (ABeforeCreate) ABeforeCreate(*form);
        // The exit watchdog would end the test program 25 s after a close.
        form->SetShutdownStep(QStringLiteral("Exit watchdog"), [] {});
        form->resize(1000, 700);
        form->FormCreate();
        form->show();
        form->Show();
        if (ADeferred) clock.advance(1);
    }
    QString path(const QString& AName) const { return m_dir.filePath(AName); }
    QStringList startupLines() const {
        QStringList out;
        static const QRegularExpression prefix(QStringLiteral("^\\[[ 0-9.]+\\] "));
        for (QString l : QString::fromUtf8(testutil::readFile(path(QStringLiteral("startuplog.txt")))).split('\n'))
            if (!l.trimmed().isEmpty()) out << l.remove(prefix).trimmed();
        return out;
    }
    QStringList texts() const {
        QStringList out;
        for (const QString& r : reports) out << r.section(QLatin1Char(':'), 1);
        return out;
    }
    void render(int frames, std::vector<float>* out = nullptr) {
        std::vector<float> buf(size_t(frames) * 2);
        ASSERT_TRUE(snd::renderDevice(mem, frames, buf.data())) << snd::lastError();
        if (out) *out = std::move(buf);
    }

    QTemporaryDir m_dir;
    platform::SimulatedClock clock;
    int mem = -1;
    QStringList reports, reportFiles;
    QList<int> nices;
    std::unique_ptr<TdmPlayer> dm;
    std::unique_ptr<TForm1> form;
};

qsizetype IndexAfter(const QStringList& AList, const QString& AText, qsizetype AFrom) {
    for (qsizetype i = std::max<qsizetype>(AFrom, 0); i < AList.size(); ++i)
        if (AList[i] == AText) return i;
    return -1;
}

} // namespace

// The creation, the profile's continuation and the deferred stage log their lines in order;
// $806A answers 10000 before the deferred stage; a missing profile gives the defaults with
// "Playlist 0"; the event-log header is 25 pixels at 96 DPI.
TEST_F(MainWindowTest, StartsUpInOrder) {
    Start(QString(), QString(), false);
    EXPECT_EQ(form->Mailbox()->send(platform::msg::WM_PING_ALIVE), 10000);
    EXPECT_FALSE(form->FinishInitDone);
    clock.advance(1);
    ASSERT_TRUE(form->FinishInitDone);
    EXPECT_TRUE(form->UIInitialized);
    const QStringList lines = startupLines();
    qsizetype at = -1;
    for (const char* t : {"Init 1", "Init 1 style", "Init 1 start", "Init 1 UAC", "Init 1 finish", "Loading AUX playlists",
                          "Done loading AUX playlists", "Shell objects init", "Update UI done", "Check sound devices",
                          "Init fullscreen", "Watchdog", "Autorun", "Encoders", "All done"}) {
        const qsizetype next = IndexAfter(lines, QLatin1String(t), at + 1);
        EXPECT_GT(next, at) << t << "\n" << lines.join('\n').toStdString();
        at = std::max(at, next);
    }
    EXPECT_EQ(lines.last(), QStringLiteral("All done")) << lines.join('\n').toStdString();
    // No profile file: the defaults' two playlist tabs.
    ASSERT_EQ(form->PageCount(), 2);
    EXPECT_EQ(form->rkSmartTabs1()->tabText(0), QStringLiteral("Playlist 1"));
    EXPECT_EQ(form->rkSmartTabs1()->tabText(1), QStringLiteral("Playlist 2"));
    EXPECT_NE(form->PageFrame(0), nullptr);
    EXPECT_EQ(form->lvReport()->header()->height(), 25);
    EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
    // The transport buttons say what they do.
    const std::pair<const char*, const char*> names[] = {{"SpeedButton2", "Play"},
                                                         {"SpeedButton3", "Pause"},
                                                         {"SpeedButton4", "Stop"},
                                                         {"SpeedButton8", "Next track"},
                                                         {"btPrevTrack", "Prev track"}};
    for (const auto& [name, text] : names) {
        THvButton* b = form->Button(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->accessibleName(), QLatin1String(text)) << name;
    }
}

// The deferred stage's table: the priority, the main output's question, the broadcast state,
// the start-up commands and the database error.
TEST_F(MainWindowTest, DeferredStageTable) {
    struct Row {
        int priority;
        QList<int> nices;
    } rows[] = {{0, {19}}, {1, {0}}, {2, {-10}}, {7, {-10}}, {-1, {}}};
    for (const Row& r : rows) {
        nices.clear();
        com_settings::SystemIni()->SetPriority(r.priority);
        plmain::TMainFormCore core;
        core.FormCreate();
        EXPECT_EQ(nices, r.nices) << r.priority;
    }
    // A refused raise: one line, start-up goes on.
    plmain::SetNiceSetter([](int) { return false; });
    com_settings::SystemIni()->SetPriority(2);
    TPlayerIni* p = com_settings::PlayerIni();
    p->AutostartCommandsEnabled = true;
    p->AutostartCommands = {QStringLiteral("foo"), QStringLiteral("  "), QStringLiteral("set repeat_list")};
    p->KeepBroadcastStateOnRestart = false;
    p->bEnableBroadcast = true;
    TagEdit::OnDatabaseLog(nullptr, QStringLiteral("no such table: tracks"), ntError);
    Start();
    EXPECT_GE(startupLines().indexOf(QRegularExpression(QStringLiteral("^The process priority could not be set \\(nice -10\\).*"))), 0);
    EXPECT_FALSE(p->bEnableBroadcast);
    EXPECT_FALSE(form->tbBroadcastOn()->isChecked());
    const QStringList t = texts();
    const qsizetype first = t.indexOf(QStringLiteral("Processing startup commands"));
    ASSERT_GE(first, 0) << t.join('\n').toStdString();
    EXPECT_EQ(t.indexOf(QStringLiteral("Command: foo")), first + 1);
    EXPECT_EQ(t.count(QStringLiteral("Invalid command")), 2) << t.join('\n').toStdString(); // "foo" and the blank line
    EXPECT_GT(t.indexOf(QStringLiteral("Command: set repeat_list")), first);
    EXPECT_TRUE(dm_player::MainPlayback()->Options()->RepeatList());
    EXPECT_EQ(t.count(QStringLiteral("Database error: no such table: tracks. See log for details (double click to open log).")), 1)
        << t.join('\n').toStdString();
    EXPECT_TRUE(reportFiles.contains(QStringLiteral("DB_LOG")));
    TagEdit::Shutdown();
}

// A main output on a device that does not exist: the question once the window is up, and each
// answer's result.
TEST_F(MainWindowTest, MissingMainDeviceIsAskedAbout) {
    TOutputDevice* d = com_settings::SystemIni()->OutputDevice()->Items(0);
    d->DeviceID = QStringLiteral("no-such-card");
    d->DeviceName2 = QStringLiteral("No such card");
    QList<std::pair<int, int>> opened;
    plmain::OperationSeams().OpenSettingsWindow = [&](int a, int b) { opened << std::make_pair(a, b); };
    Service.answerMessage(ui::IDCANCEL);
    Start();
    ASSERT_EQ(Service.messages().size(), 1u);
    const auto m = Service.messages()[0];
    EXPECT_EQ(m.caption, QStringLiteral("Audio Device Error"));
    EXPECT_EQ(m.text, com_settings::LangStrings[45]);
    EXPECT_EQ(m.flags, ui::MB_YESNOCANCEL | ui::MB_ICONWARNING);
    EXPECT_EQ(d->DeviceID, QStringLiteral("no-such-card")); // Cancel: nothing
    EXPECT_TRUE(opened.isEmpty());
    // No opens the sound devices' page; Yes puts slot 0 on the default device.
    Service.clearRecords();
    Service.answerMessage(ui::IDNO);
    form->FinishStartup();
    EXPECT_EQ(opened, (QList<std::pair<int, int>>{{2, 0}}));
    Service.answerMessage(ui::IDYES);
    form->FinishStartup();
    EXPECT_EQ(d->Method, 1);
    EXPECT_EQ(d->DeviceID, QStringLiteral(":default"));
    EXPECT_TRUE(texts().contains(QStringLiteral("Main sound card reset to default")));
    plmain::OperationSeams() = {};
}

// The command hook, one table through the executor.
TEST_F(MainWindowTest, CommandHookTable) {
    QDir().mkpath(path(QStringLiteral("Presets/Schedule")));
    QDir().mkpath(path(QStringLiteral("Profile")));
    Start();
    auto exec = [&](const QString& c) { return dm->ExecCmd(c, -1, TCmdOrigin::Remote); };
    THvTrack* vol = form->tbVol();

    exec(QStringLiteral("setvol 50"));
    EXPECT_EQ(vol->Position(), 500);
    // Not a number is refused: the slider stays.
    exec(QStringLiteral("setvol x"));
    EXPECT_EQ(vol->Position(), 500);
    // 100: 1000, the slider's top (999).
    exec(QStringLiteral("setvol 100"));
    EXPECT_EQ(vol->Position(), 999);
    // Nothing after the word: not a volume command, the slider stays.
    exec(QStringLiteral("setvol"));
    EXPECT_EQ(vol->Position(), 999);
    // A slide in the main player's 50 ms steps, each handed to the window.
    exec(QStringLiteral("setvol 50 3000"));
    auto steps = [&](int AMs) {
        for (int t = 0; t < AMs; t += 50) {
            const int before = vol->Position();
            clock.advance(50);
            platform::waitServingMainThread([&] { return vol->Position() != before || vol->Position() == 500; }, 20000);
        }
    };
    steps(1500);
    EXPECT_NEAR(vol->Position(), 750, 30);
    steps(1600);
    EXPECT_EQ(vol->Position(), 500);

    // A profile by its bare name; a path is refused.
    TProfile morning;
    morning.PlaylistTabs()->Clear();
    morning.PlaylistTabs()->Add()->Caption = QStringLiteral("Music");
    morning.Save(path(QStringLiteral("Profile/Morning.prf")), true);
    const qint32 loads = form->ProfileLoadCount();
    exec(QStringLiteral("profile Morning"));
    EXPECT_EQ(form->ProfileLoadCount(), loads + 1);
    EXPECT_EQ(com_settings::CurrentProfileFN(), path(QStringLiteral("Profile/Morning.prf")));
    clock.advance(1);
    EXPECT_EQ(form->PageCaption(0), QStringLiteral("Music"));
    const TScheduleCmdRes bad = exec(QStringLiteral("profile ../x"));
    EXPECT_EQ(bad.ErrMsg, QStringLiteral("Invalid profile name."));
    EXPECT_EQ(form->ProfileLoadCount(), loads + 1);

    // An events file by its bare name; its own load event does not fire at once.
    ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("Presets/Schedule/evening.sdl")),
                                    "[Event1]\r\nTime=0\r\nFileName=load evening.sdl\r\nTaskName=again\r\n"));
    exec(QStringLiteral("load evening.sdl"));
    cv_scheduler::TScheduleList& events = cv_scheduler::Events();
    ASSERT_GE(events.Count(), 1);
    EXPECT_TRUE(events.Items(0)->StartFlag);

    // The broadcast button follows connect and disconnect (all outputs only).
    exec(QStringLiteral("connect"));
    EXPECT_TRUE(form->tbBroadcastOn()->isChecked());
    exec(QStringLiteral("disconnect 2"));
    EXPECT_TRUE(form->tbBroadcastOn()->isChecked());
    exec(QStringLiteral("disconnect"));
    EXPECT_FALSE(form->tbBroadcastOn()->isChecked());

    // The option buttons follow "set", without writing back.
    exec(QStringLiteral("set repeat_track"));
    EXPECT_TRUE(form->Button("btRepeat")->Down());
    EXPECT_TRUE(dm_player::MainPlayback()->Options()->RepeatTrack());
}

// "playlist <caption>" makes that tab the one played.
TEST_F(MainWindowTest, PlaylistCommandSelectsTheTab) {
    QDir().mkpath(path(QStringLiteral("Profile")));
    TProfile two;
    two.PlaylistTabs()->Clear();
    two.PlaylistTabs()->Add()->Caption = QStringLiteral("Talk");
    two.PlaylistTabs()->Add()->Caption = QStringLiteral("Music");
    two.Save(path(QStringLiteral("Profile/Default.prf")), true);
    Start();
    ASSERT_EQ(form->PageCount(), 2);
    dm->ExecCmd(QStringLiteral("playlist music"), -1, TCmdOrigin::Remote);
    EXPECT_EQ(dm_player::PlaybackControl()->GetCurPlaylistIdx(), 1);
    // A profile without a playlist tab gets "Playlist 0".
    TProfile none;
    none.PlaylistTabs()->Clear();
    none.Save(path(QStringLiteral("Profile/None.prf")), true);
    form->LoadProfile(path(QStringLiteral("Profile/None.prf")));
    clock.advance(1);
    ASSERT_EQ(form->PageCount(), 1);
    EXPECT_EQ(form->PageCaption(0), QStringLiteral("Playlist 0"));
    EXPECT_NE(form->PageFrame(0), nullptr);
}

// The control panel keeps one height for the normal and one for the maximised window.
TEST_F(MainWindowTest, ControlPanelHeightsFollowTheWindowState) {
    Start();
    form->showNormal();
    QCoreApplication::processEvents();
    form->SetControlPanelHeight(200);
    const int normal = form->ControlPanelHeight();
    form->showMaximized();
    QCoreApplication::processEvents();
    form->SetControlPanelHeight(260);
    const int maximised = form->ControlPanelHeight();
    ASSERT_NE(normal, maximised);
    form->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ControlPanelHeight(), normal);
    form->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ControlPanelHeight(), maximised);
    form->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->MaximizedCPHeight, -1);
    EXPECT_EQ(form->NormalCPHeight, -1);
}

// The three records: a library update only for "makelibrary", the event text handed to the
// scheduler frame, the ad events to their update; unknown kinds and sizes answer 0.
TEST_F(MainWindowTest, CopyDataRecords) {
    Start();
    namespace cd = platform::copydata;
    auto send = [&](quintptr kind, const QByteArray& bytes) {
        platform::bus::CopyData data{kind, bytes};
        return form->Mailbox()->send(platform::msg::WM_COPYDATA, 0, reinterpret_cast<qintptr>(&data));
    };
    const int before = cv_scheduler::Events().Count();
    cd::TScheduleLibraryUpdate r;
    r.Days = QByteArray("0111110", 7);
    r.Time = 0.25;
    r.Command = QStringLiteral("  makelibrary -a|Rock|/music  ");
    EXPECT_EQ(send(cd::CD_SCHEDULE_LIBRARY_UPDATE, cd::Encode(r)), 1);
    ASSERT_EQ(cv_scheduler::Events().Count(), before + 1);
    const TSchedule* e = cv_scheduler::Events().Items(before);
    EXPECT_TRUE(e->TaskName.startsWith(QStringLiteral("LibraryUpdate-"))) << e->TaskName.toStdString();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&e->Days[0]), 7), QByteArray("0111110"));
    EXPECT_DOUBLE_EQ(double(e->Time), 0.25);
    EXPECT_EQ(e->FileName, QStringLiteral("makelibrary -a|Rock|/music"));
    EXPECT_TRUE(e->UseDaysOfWeek);
    for (const char* cmd : {"run /bin/sh", "makelibrary x\nrun /bin/sh"}) {
        r.Command = QLatin1String(cmd);
        EXPECT_EQ(send(cd::CD_SCHEDULE_LIBRARY_UPDATE, cd::Encode(r)), 0) << cmd;
    }
    EXPECT_EQ(cv_scheduler::Events().Count(), before + 1);
    // Event text: kept and posted to the scheduler frame's window.
    QList<quint32> frameMessages;
    platform::MessageWindow frame([&](quint32 m, quintptr, qintptr) {
        frameMessages << m;
        return qintptr(0);
    });
    plmain::SchedulerFrameSeam().Window = frame.handle();
    EXPECT_EQ(send(cd::CD_NEW_EVENT_TEXT, cd::Encode(cd::TNewEventText{QStringLiteral("play jingle.mp3")})), 0);
    clock.advance(1);
    EXPECT_EQ(frm_event::PendingAction, QStringLiteral("play jingle.mp3"));
    EXPECT_EQ(frameMessages, QList<quint32>{0x8001});
    plmain::SchedulerFrameSeam() = {};
    frm_event::PendingAction.clear();
    // Ad events: the update reads the file (a missing one logs its failure).
    reports.clear();
    EXPECT_EQ(send(cd::CD_LOAD_AD_EVENTS, cd::Encode(cd::TLoadAdEvents{path(QStringLiteral("ads.sdl")), true})), 0);
    EXPECT_TRUE(texts().join('\n').contains(QStringLiteral("Spotwell: events update failed"))) << texts().join('\n').toStdString();
    // Wrong size and unknown kind.
    EXPECT_EQ(send(cd::CD_LOAD_AD_EVENTS, QByteArray(2048, 'a')), 0);
    EXPECT_EQ(send(0x1234, QByteArray(16, 'a')), 0);
    // A step request without direction from a requester that does not exist.
    EXPECT_EQ(form->Mailbox()->send(platform::msg::WM_STEP_TRACK_REQUEST, 7, 0x7FFFFFF0), 0);
}

// A second profile load runs the continuation again; with RequireLogin nobody is logged in,
// without it the default user is.
TEST_F(MainWindowTest, ProfileContinuationRunsOnEveryLoad) {
    int filters = 0;
    com_settings::SystemIni()->RequireLogin = true;
    Start();
    // The window's scheduler frame, as the profile load reaches it through its seam (its
    // filters are not shown, so only a second load replays them).
    plmain::TSchedulerFrameSeam& seam = plmain::SchedulerFrameSeam();
    ASSERT_TRUE(seam.Window.isValid() && seam.Filter1Click && seam.ShowFiltersChecked);
    EXPECT_FALSE(seam.ShowFiltersChecked());
    seam.Filter1Click = [&, real = seam.Filter1Click] {
        ++filters;
        real();
    };
    TUACUser* u = UAC::Users()->Add();
    u->Username = QStringLiteral("desk");
    u->DefaultUser = true;
    form->LoadProfile(com_settings::CurrentProfileFN());
    clock.advance(1);
    EXPECT_EQ(filters, 1);
    EXPECT_EQ(form->ProfileLoadCount(), 2);
    EXPECT_EQ(UAC::CurrentUser(), nullptr);
    com_settings::SystemIni()->RequireLogin = false;
    form->LoadProfile(com_settings::CurrentProfileFN());
    clock.advance(1);
    EXPECT_EQ(filters, 2);
    EXPECT_EQ(UAC::CurrentUser(), u);
}

// The close: CloseBtn 0 minimises; "Exit" asks when AskOnExit is on, No keeps everything; the
// program's own close never asks; the 32 steps run once, in order (what plays through the main
// player goes before the data module frees it).
TEST_F(MainWindowTest, CloseRunsTheShutdownStepsOnce) {
    Start();
    QStringList ran;
    for (plmain::TMainFormCore::TShutdownStep& s : form->ShutdownSteps()) {
        s.Run = [&ran, name = s.Name, run = s.Run] {
            ran << name;
            if (name != QLatin1String("Exit watchdog")) run();
        };
    }
    ASSERT_EQ(form->ShutdownSteps().size(), 32u);
    form->Profile()->CloseBtn = 0;
    dm_player::SetCloseReason(0);
    EXPECT_FALSE(form->FormClose());
    EXPECT_TRUE(ran.isEmpty());

    dm_player::SetCloseReason(2);
    com_settings::PlayerIni()->AskOnExit = true;
    Service.answerMessage(ui::IDNO);
    EXPECT_FALSE(form->FormClose());
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Close Corvanta"));
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(ran.isEmpty());

    dm_player::SetCloseReason(1);
    Service.clearRecords();
    EXPECT_TRUE(form->FormClose());
    EXPECT_TRUE(Service.messages().empty());
    EXPECT_FALSE(form->isEnabled());
    const QStringList names = {
        "Exit watchdog", "Microphone", "Relay", "Resume point", "Overlays", "Pre-listen window", "Listener statistics",
        "Sweeper preloads", "Remote control", "Broadcast outputs", "Guard program", "Plug-in parameters", "Broadcast feed",
        "Meters and waveform", "Library updates", "Timers", "Diagnostics window", "Settings", "Scheduled tracks", "Profile",
        "Additional zone", "Running time", "Notes window", "Playback control procedures", "DTMF detector",
        "Silence detector", "Stream archives", "Players of the main player", "Data module", "Plug-in library", "Exit",
        "Track lists"};
    EXPECT_EQ(ran, names);
    EXPECT_EQ(texts().last(), QStringLiteral("Exit"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("player.ini"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("system.ini"))));
    // A second close does nothing.
    EXPECT_FALSE(form->FormClose());
    EXPECT_EQ(ran.size(), names.size());
    dm_player::SetCloseReason(0);
}

// A box service of an unattended station: it records every box and leaves the first box of
// one caption open while `WhileOpen` runs (what happens meanwhile: a signal, the rest of the
// start); processes really start.
class TUnansweredBoxes : public ui::ScriptedService {
public:
    QString HoldCaption;
    std::function<void()> WhileOpen;
    int messageBox(const QString& AText, const QString& ACaption, int AFlags, const QString& AHelp) override {
        const int answer = ScriptedService::messageBox(AText, ACaption, AFlags, AHelp);
        if (ACaption == HoldCaption && WhileOpen) std::exchange(WhileOpen, {})();
        return answer;
    }
    qint64 StartedPid = 0; // the last process started for real
    QString startProcess(const ui::ProcessRequest& ARequest, qint64* APid) override {
        (void)ScriptedService::startProcess(ARequest, APid);
        qint64 pid = 0;
        const QString error = ui::WidgetService().startProcess(ARequest, &pid);
        StartedPid = pid;
        if (APid) *APid = pid;
        return error;
    }
};

bool WaitUntil(const std::function<bool()>& ADone, int AMs) {
    QElapsedTimer t;
    t.start();
    while (!ADone()) {
        if (t.elapsed() > AMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// The guard stand-in's process id from the file it writes at its start (0 before).
qint64 FakeGuardPid(const QString& AFolder) {
    const QStringList lines = QString::fromUtf8(testutil::readFile(AFolder + QStringLiteral("/fake_guard.txt"))).split('\n');
    const QStringList pid = lines.filter(QRegularExpression(QStringLiteral("^pid \\d+$")));
    return pid.isEmpty() ? 0 : pid.first().mid(4).toLongLong();
}

// Gone, or a zombie its parent has not reaped yet.
bool ProcessGone(qint64 APid) {
    const QByteArray stat = testutil::readFile(QStringLiteral("/proc/%1/stat").arg(APid));
    return stat.isEmpty() || stat.contains(") Z ");
}

// The settings and profile warnings of an unattended start (damaged player.ini and profile)
// come after the deferred stage: while the box is open nobody answers, "All done" is logged,
// the guard runs and the autorun started the list.
TEST_F(MainWindowTest, WarningsWaitForNothingOfTheStart) {
    soundtest::Fixtures fx;
    const QString list = path(QStringLiteral("day.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, fx.tone(QStringLiteral("a.wav"), 440, 30).toUtf8() + "\n"));
    ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("autoexec.ini")), "startplaylist\r\n"));
    QDir().mkpath(path(QStringLiteral("Profile")));
    ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("Profile/Default.prf")), QByteArray("\x00garbage", 8)));
    com_settings::SystemIni()->IsWatchdog = true;
    com_settings::SystemIni()->GuardProgramPath = testutil::builtPath(CV_FAKE_GUARD);
    TUnansweredBoxes boxes;
    boxes.HoldCaption = QStringLiteral("Settings");
    QStringList whileOpen;
    qint64 guardWhileOpen = 0;
    TPlaybackState stateWhileOpen = psNone;
    boxes.WhileOpen = [&] {
        whileOpen = startupLines();
        WaitUntil([&] { return (guardWhileOpen = FakeGuardPid(path(QString()))) > 0; }, 30000);
        stateWhileOpen = dm_player::MainPlayback()->GetPlaybackState();
    };
    ui::setService(&boxes);
    Start(QStringLiteral("list"), list, true, [](TForm1& F) {
        F.SetSettingsWarnings({QStringLiteral("Unable to read settings file player.ini")});
    });
    ui::setService(&Service);
    const auto messages = boxes.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, QStringLiteral("Settings"));
    EXPECT_EQ(messages[1].caption, QStringLiteral("Profile"));
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("All done"))) << whileOpen.join('\n').toStdString();
    EXPECT_GT(guardWhileOpen, 0);
    EXPECT_EQ(stateWhileOpen, psPlay);
    dm_player::SetCloseReason(1);
    ASSERT_TRUE(form->FormClose());
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(guardWhileOpen); }, 30000));
    dm_player::SetCloseReason(0);
}

// A signal while a box of the deferred stage is open (the watchdog option on): the close runs
// inside the box, and nothing of the stage runs after it: no guard is left, no stage line is
// logged after the close, the broadcast state is not switched on.
TEST_F(MainWindowTest, CloseDuringAStageBoxEndsTheStage) {
    soundtest::Fixtures fx;
    struct Row {
        const char* caption;
    } rows[] = {{"Settings"}, {"Profile"}, {"Audio Device Error"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption);
        TearDown();
        SetUp();
        const QString caption = QLatin1String(r.caption);
        if (caption == QLatin1String("Profile")) {
            QDir().mkpath(path(QStringLiteral("Profile")));
            ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("Profile/Default.prf")), QByteArray("\x00garbage", 8)));
        }
        if (caption == QLatin1String("Audio Device Error")) {
            TOutputDevice* d = com_settings::SystemIni()->OutputDevice()->Items(0);
            d->DeviceID = QStringLiteral("no-such-card");
            d->DeviceName2 = QStringLiteral("No such card");
        }
        com_settings::SystemIni()->IsWatchdog = true;
        com_settings::SystemIni()->GuardProgramPath = testutil::builtPath(CV_FAKE_GUARD);
        TPlayerIni* p = com_settings::PlayerIni();
        p->KeepBroadcastStateOnRestart = true;
        p->bEnableBroadcast = caption == QLatin1String("Audio Device Error");
        TUnansweredBoxes boxes;
        boxes.HoldCaption = caption;
        QStringList atClose;
        boxes.WhileOpen = [&] {
            // What the signal handler does.
            cv_report::AddReport(QStringLiteral("Signal received: shutting down"), rtSystem);
            dm_player::CloseProgram();
            atClose = startupLines();
        };
        ui::setService(&boxes);
        Start(QString(), QString(), true, [&](TForm1& F) {
            if (caption == QLatin1String("Settings")) F.SetSettingsWarnings({QStringLiteral("Unable to read settings file player.ini")});
        });
        ui::setService(&Service);
        ASSERT_TRUE(form->DeinitDone());
        EXPECT_EQ(texts().last(), QStringLiteral("Exit"));
        clock.advance(1000);
        EXPECT_EQ(startupLines(), atClose);
        EXPECT_FALSE(form->tbBroadcastOn()->isChecked());
        // The guard: never started when the close came before the stage's watchdog step, else
        // ended by the close.
        if (caption == QLatin1String("Audio Device Error")) {
            EXPECT_TRUE(boxes.processes().empty());
            EXPECT_FALSE(atClose.contains(QStringLiteral("Watchdog"))) << atClose.join('\n').toStdString();
        } else {
            ASSERT_EQ(boxes.processes().size(), 1u);
            // The started process itself: on a busy machine the close can end it before it
            // wrote its file.
            ASSERT_GT(boxes.StartedPid, 0);
            EXPECT_TRUE(WaitUntil([&] { return ProcessGone(boxes.StartedPid); }, 30000));
        }
        // A start-up stage run again (queued before the close) does nothing.
        form->FinishStartup();
        EXPECT_EQ(startupLines(), atClose);
        dm_player::SetCloseReason(0);
    }
}

// The same signal with the stage's question on screen, in a loop of its own inside the
// program's: the box closes unanswered (neither the reset of Yes nor the settings of No), the
// stage ends, and only then, from the program's loop, the close runs to "Exit".
TEST_F(MainWindowTest, CloseInABoxsLoopWaitsForTheBoxsCaller) {
    soundtest::Fixtures fx;
    TOutputDevice* d = com_settings::SystemIni()->OutputDevice()->Items(0);
    d->DeviceID = QStringLiteral("no-such-card");
    d->DeviceName2 = QStringLiteral("No such card");
    QList<std::pair<int, int>> opened;
    plmain::OperationSeams().OpenSettingsWindow = [&](int a, int b) { opened << std::make_pair(a, b); };
    ui::WidgetService widgets;
    ui::setService(&widgets);
    QMessageBox* seen = nullptr;
    QTimer signal;
    QObject::connect(&signal, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle() == QLatin1String("Audio Device Error")) {
                seen = box;
                signal.stop();
                cv_report::AddReport(QStringLiteral("Signal received: shutting down"), rtSystem);
                dm_player::CloseProgram();
            }
    });
    signal.start(10);
    QEventLoop program;
    QTimer::singleShot(0, [&] {
        Start();
        program.quit();
    });
    program.exec();
    ui::setService(&Service);
    ASSERT_NE(seen, nullptr) << "no question";
    EXPECT_FALSE(form->DeinitDone());
    EXPECT_FALSE(texts().contains(QStringLiteral("Exit")));
    EXPECT_FALSE(texts().contains(QStringLiteral("Main sound card reset to default")));
    EXPECT_FALSE(startupLines().contains(QStringLiteral("Watchdog"))) << startupLines().join('\n').toStdString();
    EXPECT_TRUE(opened.isEmpty());
    clock.advance(10);
    ASSERT_TRUE(form->DeinitDone());
    EXPECT_EQ(texts().last(), QStringLiteral("Exit"));
    dm_player::SetCloseReason(0);
    plmain::OperationSeams() = {};
}

// A profile that cannot be written at the close (a folder took its place) and nobody at the
// boxes: no box is asked, the error is in the event log and the start-up log, and the close goes
// on to its end: running time, the data module's end with the played tracks, "Exit".
TEST_F(MainWindowTest, FailedSavesAtTheCloseAskNothing) {
    int playedSaves = 0;
    dm_services::Services().Reports.SavePlayedTracks = [&] { ++playedSaves; };
    Start();
    form->SetAutoSaveProfile(true);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Profile/Default.prf/inner"))));
    Service.clearRecords();
    reports.clear();
    playedSaves = 0;
    dm_player::SetCloseReason(1);
    ASSERT_TRUE(form->FormClose());
    EXPECT_TRUE(Service.messages().empty()) << Service.messages()[0].text.toStdString();
    const QStringList errors = texts().filter(QStringLiteral("Error saving profile: "));
    ASSERT_EQ(errors.size(), 1) << texts().join('\n').toStdString();
    EXPECT_TRUE(QString::fromUtf8(testutil::readFile(path(QStringLiteral("startuplog.txt")))).contains(errors[0]));
    EXPECT_EQ(texts().last(), QStringLiteral("Exit"));
    EXPECT_TRUE(QFileInfo::exists(com_settings::GetRunIniFileName()));
    EXPECT_GE(playedSaves, 1);
    dm_player::SetCloseReason(0);
    dm_services::Services().Reports.SavePlayedTracks = nullptr;
}

// A close before the deferred stage removes it.
TEST_F(MainWindowTest, CloseBeforeTheDeferredStageRemovesIt) {
    Start(QString(), QString(), false);
    dm_player::SetCloseReason(1);
    EXPECT_TRUE(form->FormClose());
    clock.advance(10);
    EXPECT_FALSE(form->FinishInitDone);
    EXPECT_FALSE(startupLines().contains(QStringLiteral("All done")));
    dm_player::SetCloseReason(0);
}

// StoreScheduledTracks off: the resume list is written first (its writer thread is waited for),
// with the scheduled row; the list saved with the profile at exit has it no more.
TEST_F(MainWindowTest, ScheduledRowsLeaveTheListSavedAtExit) {
    soundtest::Fixtures fx;
    QStringList saves; // "<file>:<rows>" in order
    dm_services::Services().Library.SavePlaylistFrame =
        [&](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) -> std::optional<m3u_playlist::TPlaylistSave> {
        QStringList rows;
        for (qint32 i = 0; i < AFrame->Playlist()->Count(); ++i) rows << QFileInfo(AFrame->Playlist()->Items(i)->FN).fileName();
        saves << QFileInfo(AFileName).fileName() + QLatin1Char(':') + rows.join(QLatin1Char(','));
        return m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags);
    };
    com_settings::SystemIni()->IsWatchdog = true; // the resume point is kept
    Start();
    com_settings::PlayerIni()->StoreScheduledTracks = false;
    form->SetAutoSaveProfile(true);
    TPlaylist* list = form->PageFrame(0)->Playlist();
    TPlaylistAddParams params;
    list->AddTrack(fx.tone(QStringLiteral("a.wav"), 440, 2), params)->InfoLoaded = true;
    params.Scheduled = true;
    list->AddTrack(fx.tone(QStringLiteral("s.wav"), 660, 2), params)->InfoLoaded = true;
    ASSERT_TRUE(list->Items(1)->Scheduled);
    list->SetCurrentTrack(list->Items(0));
    saves.clear();
    dm_player::SetCloseReason(1);
    ASSERT_TRUE(form->FormClose());
    EXPECT_EQ(saves, (QStringList{QStringLiteral("Default_0.m3u:a.wav,s.wav"), QStringLiteral("Default_0.m3u:a.wav"),
                                  QStringLiteral("Default_1.m3u:")}));
    const QString saved = QString::fromUtf8(testutil::readFile(path(QStringLiteral("Profile/Default_0.m3u"))));
    EXPECT_TRUE(saved.contains(QStringLiteral("a.wav"))) << saved.toStdString();
    EXPECT_FALSE(saved.contains(QStringLiteral("s.wav"))) << saved.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Profile/Default.prf"))));
    dm_player::SetCloseReason(0);
    dm_services::Services().Library.SavePlaylistFrame = nullptr;
}

// The watchdog: the guard adopted from "+?wdog_resume" (a non-number gives 0), a guard that
// cannot start gives one error line, and the three files are written every 600,000 ms.
TEST_F(MainWindowTest, WatchdogStartsAdoptsAndSaves) {
    com_settings::SystemIni()->IsWatchdog = true;
    com_settings::SystemIni()->GuardProgramPath = path(QStringLiteral("no-such-guard"));
    Service.setStartResult(QStringLiteral("No such file or directory"));
    Start();
    EXPECT_EQ(texts().count(QStringLiteral("Watchdog error: No such file or directory")), 1) << texts().join('\n').toStdString();
    ASSERT_EQ(Service.processes().size(), 1u);
    const ui::ProcessRequest req = Service.processes()[0];
    EXPECT_EQ(req.arguments, (QStringList{QString::number(QCoreApplication::applicationPid()), QCoreApplication::applicationFilePath()}));
    EXPECT_EQ(req.workingFolder, com_settings::ProgramDir());
    EXPECT_EQ(dm_player::HelperProcessId(), 0);
    // The ten-minute saves.
    for (const char* f : {"player.ini", "system.ini", "Profile/Default.prf"}) EXPECT_FALSE(QFileInfo::exists(path(QLatin1String(f)))) << f;
    clock.advance(600000);
    for (const char* f : {"player.ini", "system.ini", "Profile/Default.prf"}) EXPECT_TRUE(QFileInfo::exists(path(QLatin1String(f)))) << f;
    const QDateTime first = QFileInfo(path(QStringLiteral("player.ini"))).lastModified();
    (void)first;
    // Adopted: no guard started.
    for (const auto& [arg, pid] : {std::pair{"4242", 4242}, std::pair{"abc", 0}}) {
        Service.clearRecords();
        dm_player::SetHelperProcessId(0);
        form->SetCommandLine(QStringLiteral("+?wdog_resume"), QLatin1String(arg));
        form->StartWatchdog();
        EXPECT_TRUE(Service.processes().empty()) << arg;
        EXPECT_EQ(dm_player::HelperProcessId(), pid) << arg;
    }
    dm_player::SetHelperProcessId(0);
}

// The idle duties: with no gate due only the statistics; ON AIR red on white while an output
// sends, 135 on 13158600 while none does; a hint's code 1 shows as "|".
TEST_F(MainWindowTest, IdleDutiesAndHints) {
    Start();
    clock.advance(10001);
    TForm1::ResetIdleGates();
    form->ApplicationEvents1Idle();
    EXPECT_EQ(form->LastIdleDuties(), TForm1::idButtons | TForm1::idClipboard | TForm1::idOnAir | TForm1::idStats);
    form->ApplicationEvents1Idle();
    EXPECT_EQ(form->LastIdleDuties(), int(TForm1::idStats));
    TPlayerIni* p = com_settings::PlayerIni();
    p->bEnableBroadcast = true;
    p->ShowOnAir = true;
    clock.advance(600);
    form->ApplicationEvents1Idle();
    EXPECT_TRUE(form->tbBroadcastOn()->isChecked());
    QLabel* onAir = form->lbOnAir();
    EXPECT_EQ(onAir->minimumWidth(), 84);
    EXPECT_EQ(onAir->palette().color(QPalette::Window), QColor(135, 0, 0));
    EXPECT_EQ(onAir->palette().color(QPalette::WindowText), QColor(0xC8, 0xC8, 0xC8));
    p->bEnableBroadcast = false;
    clock.advance(600);
    form->ApplicationEvents1Idle();
    EXPECT_EQ(onAir->minimumWidth(), 0);
    EXPECT_EQ(plmain::HintText(QStringLiteral("a") + QChar(1) + QStringLiteral("b")), QStringLiteral("a|b"));
    // The status bar's first panel shows the hint of the control under the mouse.
    THvButton* stop = form->Button("SpeedButton4");
    stop->setToolTip(QStringLiteral("Stop") + QChar(1) + QStringLiteral("now"));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(stop, &enter);
    EXPECT_EQ(form->StatusBar1()->Panels()[0]->Text(), QStringLiteral("Stop|now"));
    // Help: the language's "playback.htm", nothing when it is missing.
    form->ApplicationEvents1Help();
    EXPECT_TRUE(Service.openedUrls().empty());
    const QString help = com_settings::ProgramDir() + QStringLiteral("Lang/") + com_settings::SystemIni()->GetLangDir() +
                         QStringLiteral("/Help/playback.htm");
    ASSERT_TRUE(testutil::writeFile(help, "<html></html>"));
    form->ApplicationEvents1Help();
    EXPECT_EQ(Service.openedUrls(), std::vector<QString>{help});
}

// "Font color...": the popup's Tag picks the label; the dialog starts with its colour and the
// profile's custom colours, and a confirmed colour goes to the label and the profile.
TEST_F(MainWindowTest, ClockLabelColours) {
    Start();
    TProfile* prof = form->Profile();
    prof->CustomColors = {QStringLiteral("ColorA=FF0000")};
    QStringList given;
    QColor shown;
    bool confirm = true;
    form->ColorDialog1 = [&](QColor& AColor, QStringList& ACustom) {
        shown = AColor;
        given = ACustom;
        AColor = QColor(0x11, 0x22, 0x33);
        ACustom = {QStringLiteral("ColorA=445566")};
        return confirm;
    };
    const QColor before = form->lbThisHour()->palette().color(QPalette::WindowText);
    form->pmThisHourTag = 1;
    form->Fontcolor3Click();
    EXPECT_EQ(given, QStringList{QStringLiteral("ColorA=FF0000")});
    EXPECT_EQ(shown, before);
    EXPECT_EQ(form->lbThisHour()->palette().color(QPalette::WindowText), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(prof->HourFontColor, TColor(0x332211));
    EXPECT_EQ(prof->CustomColors, QStringList{QStringLiteral("ColorA=445566")});
    // Cancelled, or a Tag of no label: nothing changes.
    confirm = false;
    form->pmThisHourTag = 0;
    form->Fontcolor3Click();
    EXPECT_NE(form->lbTimeDisplay()->palette().color(QPalette::WindowText), QColor(0x11, 0x22, 0x33));
    confirm = true;
    form->pmThisHourTag = 2;
    given.clear();
    form->Fontcolor3Click();
    EXPECT_TRUE(given.isEmpty());
    // The secondary windows' hook: the profile's auxiliary font once the show stage ran.
    QWidget tool;
    prof->AuxFont.Height = -17;
    cv_formhook::RunFormShowHook(&tool);
    EXPECT_EQ(tool.font().pixelSize(), 17);
}

// Ctrl+F4 opens and closes "Debug window"; its lines follow their formats; the close of the
// program closes it first.
TEST_F(MainWindowTest, DebugWindow) {
    soundtest::Fixtures fx;
    Start();
    TPlaylist* list = form->PageFrame(0)->Playlist();
    list->AddTrack(fx.tone(QStringLiteral("a.wav"), 440, 5), TPlaylistAddParams())->InfoLoaded = true;
    list->SetCurrentTrack(list->Items(0));
    dm_player::MainPlayback()->Play(0, false);
    render(4800);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 10000));
    QTest::keyClick(form.get(), Qt::Key_F4, Qt::ControlModifier);
    TfrmDebug* w = frm_debug::DebugWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Debug window"));
    w->Timer1Timer();
    const QStringList lines = w->lbStreams()->text().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 7) << w->lbStreams()->text().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^N = \\d+$")).match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^S0: \\((None|Play|Pause|End)\\) .*$")).match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^FI: -?\\d+\\.\\d, M: -?\\d+\\.\\d, FO: -?\\d+\\.\\d \\(-?\\d+\\.\\d\\)$"))
                    .match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CI: -?\\d+\\.\\d, CO: -?\\d+\\.\\d$")).match(lines[3]).hasMatch())
        << lines[3].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vol: (-?\\d+|X) Lev: -?\\d+\\.\\d$")).match(lines[4]).hasMatch())
        << lines[4].toStdString();
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("L: "))) << lines[5].toStdString();
    const QString all = w->lbStreams()->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\r\nOverlayPV: -?\\d+\r\nCurFT: -?\\d+, PrevFT: -?\\d+$")).match(all).hasMatch())
        << all.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^H = \\d+$")).match(w->Label15()->text()).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^T = -?\\d+ms \\(-?\\d+\\.\\ds\\)$")).match(w->Label26()->text()).hasMatch())
        << w->Label26()->text().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CPU = \\d+\\.\\d%$")).match(w->Label28()->text()).hasMatch());
    EXPECT_TRUE(w->Label27()->text().startsWith(QStringLiteral("DTMF = ")));
    EXPECT_TRUE(w->Label16()->text().startsWith(QStringLiteral("URL = ")));
    // Toggle closes it; open again and the program's close closes it.
    QTest::keyClick(form.get(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(frm_debug::DebugWindow(), nullptr);
    frm_debug::ToggleDebugWindow(dm_player::MainPlayback());
    ASSERT_NE(frm_debug::DebugWindow(), nullptr);
    dm_player::SetCloseReason(1);
    ASSERT_TRUE(form->FormClose());
    EXPECT_EQ(frm_debug::DebugWindow(), nullptr);
    dm_player::SetCloseReason(0);
}

// A click on Stop, found by its object name, silences the main output; Space on the focused
// Play button starts it again.
TEST_F(MainWindowTest, TransportButtonsDriveTheMainOutput) {
    soundtest::Fixtures fx;
    Start();
    TPlaylist* list = form->PageFrame(0)->Playlist();
    list->AddTrack(fx.tone(QStringLiteral("a.wav"), 440, 20), TPlaylistAddParams())->InfoLoaded = true;
    list->SetCurrentTrack(list->Items(0));
    auto loud = [&] {
        std::vector<float> out;
        render(4800, &out);
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    auto* play = form->findChild<THvButton*>(QStringLiteral("SpeedButton2"));
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
    for (int i = 0; i < 5; ++i) (void)loud();
    EXPECT_EQ(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
    EXPECT_GT(loud(), 0.1f);
    auto* stop = form->findChild<THvButton*>(QStringLiteral("SpeedButton4"));
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
    for (int i = 0; i < 20 && dm_player::MainPlayback()->GetPlaybackState() == psPlay; ++i) {
        (void)loud();
        clock.advance(100);
    }
    (void)loud();
    EXPECT_LT(loud(), 1e-4f);
    play->setFocus();
    QTest::keyClick(play, Qt::Key_Space);
    for (int i = 0; i < 5; ++i) (void)loud();
    EXPECT_EQ(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
}

// The window at 96 and 144 DPI, rendered for review; the event-log header scales.
TEST_F(MainWindowTest, RendersAtTwoResolutions) {
    Start();
    for (const int dpi : {96, 144}) {
        testkit::DpiScope scope(dpi);
        form->FinishStartup();
        EXPECT_EQ(form->lvReport()->header()->height(), dpi == 96 ? 25 : 38);
        const QImage img = testkit::Render(form.get());
        ASSERT_FALSE(img.isNull());
        QDir().mkpath(testkit::GalleryDir());
        EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/mainwindow_%1dpi.png").arg(dpi)));
    }
}

// With the playlist frame on the pages (as the program installs it), "list FILE" fills the first
// tab's frame, which fills its page: the rows show the file's items, and the row on the playing
// background follows the player from the first item to the second when the first one ends.
TEST_F(MainWindowTest, PlaylistPagesHoldThePlaylistFrame) {
    struct RestoreListPage {
        ~RestoreListPage() { plmain::SetPlaylistFrameFactory({}); }
    } restore;
    plmain::InstallPlaylistFramePages();
    soundtest::Fixtures fx;
    const QString first = fx.tone(QStringLiteral("Alpha - Opening.wav"), 440, 0.5);
    const QString second = fx.tone(QStringLiteral("Beta - Closing.wav"), 660, 20);
    const QString m3u = path(QStringLiteral("day.m3u"));
    ASSERT_TRUE(testutil::writeFile(m3u, QStringLiteral("#EXTM3U\n%1\n%2\n").arg(first, second).toUtf8()));
    Start(QStringLiteral("list"), m3u);
    ASSERT_TRUE(form->CommandLineOk());

    auto* frame = dynamic_cast<TPlaylistFr*>(form->PageFrame(0));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->FLV, nullptr);
    EXPECT_TRUE(frame->FLV->isVisible());
    EXPECT_EQ(frame->geometry(), frame->parentWidget()->rect());
    EXPECT_EQ(frame->Playback(), dm_player::MainPlayback());
    ASSERT_EQ(frame->Model()->rowCount(), 2);
    const QStringList titles{frame->Model()->index(0, TPlaylistFr::colTrackTitle).data().toString(),
                             frame->Model()->index(1, TPlaylistFr::colTrackTitle).data().toString()};
    EXPECT_TRUE(titles[0].contains(QStringLiteral("Opening"))) << titles[0].toStdString();
    EXPECT_TRUE(titles[1].contains(QStringLiteral("Closing"))) << titles[1].toStdString();
    EXPECT_EQ(frame->Model()->index(1, TPlaylistFr::colFileName).data().toString(), second);

    // The playing row: its background in an empty part of the title cell, away from the text.
    const TColor playing(0x30D0F0);
    com_settings::CurrentProfile()->PlayingBg = playing;
    frame->UpdateProfileSettings();
    frame->FLV->clearFocus();
    frame->ClearSelection();
    auto onAir = [&](int ARow) {
        const QRect r = frame->FLV->visualRect(frame->Model()->index(ARow, TPlaylistFr::colTrackTitle));
        const QRect cell(frame->FLV->viewport()->mapTo(frame, r.topLeft()), r.size());
        return testkit::RegionIs(testkit::Render(frame), QRect(cell.right() - 30, cell.top() + 4, 20, cell.height() - 8),
                                 playing);
    };
    TPlaylist* list = frame->Playlist();
    ASSERT_EQ(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
    EXPECT_EQ(list->CurrentTrack(), list->Items(0));
    EXPECT_TRUE(onAir(0));
    EXPECT_FALSE(onAir(1));
    // The first item ends; the player goes on with the second (10 s of sound at most).
    for (int i = 0; i < 100 && list->CurrentTrack() != list->Items(1); ++i) {
        render(4800);
        QCoreApplication::processEvents();
        clock.advance(100);
    }
    ASSERT_EQ(list->CurrentTrack(), list->Items(1));
    EXPECT_EQ(dm_player::MainPlayback()->GetPlaybackState(), psPlay);
    EXPECT_FALSE(onAir(0));
    EXPECT_TRUE(onAir(1));
}
