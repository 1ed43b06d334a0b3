#include "plmain_core.h"
#include "plmain_heartbeat.h"
#include "plmain_settings.h"

#include "Bass_VST.h"
#include "HvCartPanel.h"
#include "TagEdit.h"
#include "TrackListBase.h"
#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "broadcast_main.h"
#include "broadcast_stats.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "copydatarecords.h"
#include "cv_dspmanager.h"
#include "cv_dtmf.h"
#include "cv_formhook.h"
#include "cv_mic.h"
#include "cv_overlay.h"
#include "cv_relay.h"
#include "cv_remote.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "cv_scheduler_views.h"
#include "cv_sweepers.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_utils_devices.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "dm_services.h"
#include "fr_AuxPlayer.h"
#include "fr_scheduler.h"
#include "frm_debug.h"
#include "frm_event.h"
#include "frm_prelisten.h"
#include "funcs_bass.h"
#include "headless_frame.h"
#include "job_hooks.h"
#include "hv_utils_system.h"
#include "hv_utils_ui.h"
#include "messagebus.h"
#include "sound.h"
#include "streamarchive.h"
#include "thrd_BaseUpdate.h"
#include "thrd_VisUpdate.h"
#include "thrd_waveform.h"
#include "timer.h"
#include "ui_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace plmain {

namespace {

TZoneSeams g_zoneSeams;
TSchedulerFrameSeam g_schedulerFrame;
TOperationSeams g_operations;

// Linux keeps the nice value per thread: every thread still on the process's value (the
// calling thread's) gets the new one; threads that run at a value of their own (the sound
// layer's raised ones) keep it.
bool SetNice(int ANice) {
    errno = 0;
    const int old = getpriority(PRIO_PROCESS, 0);
    if (old == -1 && errno != 0) return false;
    bool ok = setpriority(PRIO_PROCESS, 0, ANice) == 0;
    int err = ok ? 0 : errno;
    const pid_t self = pid_t(gettid());
    for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t tid = pid_t(name.toInt(&isNumber));
        if (!isNumber || tid == self) continue;
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(tid));
        if ((nice == -1 && errno != 0) || nice != old) continue; // gone, or a value of its own
        if (setpriority(PRIO_PROCESS, id_t(tid), ANice) != 0 && errno != ESRCH) {
            ok = false;
            err = errno;
        }
    }
    errno = err;
    return ok;
}
std::function<bool(int)> g_niceSetter = &SetNice;

void StartupLog(const QString& S) {
    cv_report::StartupLog(S);
}

// The zones in the continuation's order.
const TZone kZones[] = {zone2, zone3, zoneAdditional, zoneLeft};

void ForEachZone(const std::function<void(TZone)>& AStep) {
    if (!AStep) return;
    for (TZone z : kZones) AStep(z);
}

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

} // namespace

TZoneSeams& ZoneSeams() { return g_zoneSeams; }
TSchedulerFrameSeam& SchedulerFrameSeam() { return g_schedulerFrame; }

void NewSchedulerEvent(const QString& AAction) {
    frm_event::PendingAction = AAction;
    if (g_schedulerFrame.Window.isValid()) {
        g_schedulerFrame.Window.post(platform::msg::WM_SCHEDULER_ADD_EVENT);
        return;
    }
    TSchedulerFr* frame = g_schedulerFrame.Frame ? g_schedulerFrame.Frame() : nullptr;
    if (!frame && !fr_scheduler::SchedulerFrames().isEmpty()) frame = fr_scheduler::SchedulerFrames().first();
    if (frame) frame->PostAddEvent();
}
TOperationSeams& OperationSeams() { return g_operations; }

void SetNiceSetter(std::function<bool(int)> ASetter) { g_niceSetter = ASetter ? std::move(ASetter) : &SetNice; }

QString SetProcessPriority(int APriority) {
    const int nice = NiceOfPriority(APriority);
    if (nice == kPriorityUnchanged || g_niceSetter(nice)) return {};
    const int e = errno;
    return QStringLiteral("The process priority could not be set (nice %1): %2")
        .arg(nice)
        .arg(QString::fromLocal8Bit(std::strerror(e ? e : EPERM)));
}

int NiceOfPriority(int APriority) {
    switch (APriority) {
    case 0: return 19;   // idle
    case 1: return 0;    // normal
    case 2: return -10;  // high
    default: return kPriorityUnchanged;
    }
}

void FreeMainPlayerHolders() {
    // The carts and the pre-listen play engines the main player made; the auxiliary and the
    // overlay players play on the mixers the data module frees with it.
    HvCartPanel::FreeAllPlayback();
    frm_prelisten::ClosePrelistenWindow();
    for (TAuxPlayerFr* aux : fr_AuxPlayer::GetAuxPlayers()) aux->FreePlayer();
    if (TOverlayManager* m = cv_overlay::OverlayManager()) m->CloseAll();
}

void AutorunResume() {
    dm_player::ResumePlaylist();
    // The intro countdown is hidden again by the on-air display once it exists.
}

void InitSecondaryForm(QWidget* AForm) {
    if (!AForm) return;
    if (const TSystemIni* sys = com_settings::SystemIni(); sys && sys->ScreenReaderMode)
        hv_utils::SetButtonCaptionsFromHints(AForm);
    com_settings::ApplyAuxFont(AForm);
}

// ---- The headless pages --------------------------------------------------------------------

struct TMainFormCore::THeadlessPage {
    QString Caption;
    std::unique_ptr<TPlaylist> List;
    std::unique_ptr<THeadlessPlaylistFrame> Frame;
    ~THeadlessPage() {
        Frame.reset(); // the frame before its list
        List.reset();
    }
};

TMainFormCore::TMainFormCore() {
    FMailbox = cv_init::MainWindowMailbox();
    if (!FMailbox) {
        // No bus endpoint (a test, or the bus folder was refused): a window of its own.
        FOwnMailbox = std::make_unique<platform::MessageWindow>();
        FMailbox = FOwnMailbox.get();
    }
    FMailbox->setHandler([this](quint32 AMsg, quintptr AWParam, qintptr ALParam) { return WndProc(AMsg, AWParam, ALParam); });
    UAC::SetMainWindow(FMailbox->handle());
    platform::MainWindowHandle() = FMailbox->handle();
    FFinishStartupTimer = std::make_unique<platform::Timer>(1, [this] { FinishStartup(); });
    FFinishStartupTimer->setSingleShot(true);
    FWatchdogTimer = std::make_unique<platform::Timer>(600000, [this] { WatchdogTimerTimer(); });
    InitProfileSaver();
    FHeartbeat = std::make_unique<TMainHeartbeat>();
    BuildShutdownSteps();
    // The program's own close (signals, the end of the session, the tray's Exit) closes this
    // form; the tray's Exit asks the user's close right first.
    FProgramCloseTimer = std::make_unique<platform::Timer>(10, [this] { ProgramClose(); });
    FProgramCloseTimer->setSingleShot(true);
    dm_player::SetCloseProgramHandler([this] {
        if (dm_player::CloseReason() == 1) ProgramClose();
        else CloseWindow();
    });
    dm_player::SetCloseAllowed([] { return UAC::HasPerm(ucClose, true); });
}

TMainFormCore::~TMainFormCore() {
    // FormDestroy: the pages, the overlay manager, the profile.
    if (FMailbox) {
        FMailbox->setHandler(cv_init::MainWindowMailbox() == FMailbox ? cv_init::DefaultMainWindowMessage
                                                                     : platform::MessageWindow::Handler());
    }
    UAC::SetMainWindow(platform::MessageWindow::Handle());
    if (FDeinitDone) hv_utils::SetErrorBoxReport(nullptr);
    DoneProfileSaver();
    dm_player::SetCloseProgramHandler(nullptr);
    dm_player::SetCloseAllowed(nullptr);
    cv_formhook::SetFormShowHook(nullptr);
    FPages.clear();
    if (cv_overlay::OverlayManager() == FOverlayManager.get()) cv_overlay::SetOverlayManager(nullptr);
    FOverlayManager.reset();
    if (com_settings::CurrentProfile() == FProfile.get()) com_settings::SetCurrentProfile(nullptr);
    FProfile.reset();
    if (FScreenSaverInhibited) {
        // The screen saver is released at exit (the desktop would also release it when the
        // connection ends).
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << FScreenSaverCookie;
        (void)QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    }
}

void TMainFormCore::SetCommandLine(const QString& ACmd, const QString& AArg) {
    FCmd = ACmd;
    FArg = AArg;
}

void TMainFormCore::LogCreate(const QString& S) {
    StartupLog(S);
}

// ---- Creation --------------------------------------------------------------------------------

void TMainFormCore::FormCreate() {
    const TSystemIni* sys = com_settings::SystemIni();
    // 1.
    LogCreate(QStringLiteral("Init 1"));
    // 2. The desktop's screen saver stays off while the player runs.
    if (sys && sys->DisableScreensaver) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage reply;
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                               QStringLiteral("Inhibit"));
            call << QStringLiteral("Corvanta") << QStringLiteral("Playing on air");
            reply = bus.call(call, QDBus::Block, 2000);
        }
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            FScreenSaverCookie = reply.arguments().first().toUInt();
            FScreenSaverInhibited = true;
        } else {
            StartupLog(QStringLiteral("The screen saver could not be switched off: no org.freedesktop.ScreenSaver service"));
        }
    }
    // 3.
    LogCreate(QStringLiteral("Init 1 style"));
    com_settings::LoadLastProfileName();
    LoadWindowStyle();
    // 4.
    LogCreate(QStringLiteral("Init 1 start"));
    Initialized = false;
    MaximizedCPHeight = -1;
    NormalCPHeight = -1;
    // 5.
    if (sys) {
        if (const QString err = SetProcessPriority(sys->GetPriority()); !err.isEmpty()) StartupLog(err);
        platform::sound::setVolumeCurve(sys->Lg ? platform::sound::VolumeCurve::Logarithmic
                                                : platform::sound::VolumeCurve::Linear);
    }
    // 6.
    LogCreate(QStringLiteral("Init 1 UAC"));
    UAC::ReadUsers();
    // 7.
    LogCreate(QStringLiteral("Init 1 finish"));
    if (TdmPlayer* dm = dm_player::Module())
        funcs_bass::SetVideoProbeWindow(reinterpret_cast<quintptr>(dm->GetCVWndHandle()));
    // 8. Qt's item views are accessible as they are: nothing to register for screen readers.
}

// ---- Show stage ------------------------------------------------------------------------------

void TMainFormCore::Show() {
    if (FShown) return;
    FShown = true;
    ViewShowStage();
    // The overlay manager over the window's overlay area (the headless run has none).
    FOverlayManager = std::make_unique<TOverlayManager>(OverlayPages(), OverlayTabs());
    FOverlayManager->Hooks.RelayOnAir = [] { return dm_services::IsRelayActive(); };
    FOverlayManager->Hooks.MainPlayerCurrentItem = []() -> TPlaylistItem* {
        TPlayback* p = dm_player::MainPlayback();
        TPlaylist* list = p ? p->GetCurrentPlaylistP() : nullptr;
        return list ? list->CurrentTrack() : nullptr;
    };
    cv_overlay::SetOverlayManager(FOverlayManager.get());
    // The data module's own start-up.
    if (TdmPlayer* dm = dm_player::Module()) dm->Init();
    if (TPlaybackControl* c = dm_player::PlaybackControl()) c->SetPageControl(this);
    UpdateProfilesMenu();
    LoadProfile(com_settings::CurrentProfileFN());
    TranslateUI();
    if (ProgramHooks.StartServices) ProgramHooks.StartServices();
    Initialized = true;
    cv_formhook::SetFormShowHook(&InitSecondaryForm);
    FCommandLineOk = cv_init::ProcessCommandLine(*this, FCmd, FArg);
    // Last: the deferred stage runs once the current message has been handled.
    FFinishStartupTimer->start();
}

// ---- Deferred stage ----------------------------------------------------------------------------

void TMainFormCore::FinishStartup() {
    FFinishStartupTimer->stop();
    // Nothing of the stage runs once the close began or was asked for: a close that came
    // inside one of its boxes (a signal, the end of the session, "Exit") closed the box
    // unanswered, or ran the shutdown in the box's loop, and no guard, autorun or output may
    // start after it.
    if (Closing()) return;
    // 1.
    StartupLog(QStringLiteral("Check sound devices"));
    if (TAudio* audio = dm_player::Audio()) {
        const TSplitterArray outputs = audio->GetOutputs();
        if (!outputs.empty() && outputs[0].InitResult != 0) {
            const int answer = hv_utils::MyMessageBox(com_settings::LangStrings[45], QStringLiteral("Audio Device Error"),
                                                      ui::MB_YESNOCANCEL | ui::MB_ICONWARNING);
            if (Closing()) return; // closed while the question was open: the answer is void
            if (answer == ui::IDYES) {
                cv_report::AddReport(QStringLiteral("Main sound card reset to default"), rtSystem);
                if (TSystemIni* sys = com_settings::SystemIni(); sys && sys->OutputDevice()->Count() > 0) {
                    TOutputDevice* slot = sys->OutputDevice()->GetItem(0);
                    slot->Method = 1;
                    slot->SetIsDefault();
                }
                audio->InitMainOutputs(0);
                cv_utils::ReportDeviceInitErrors(0);
            } else if (answer == ui::IDNO) {
                if (g_operations.OpenSettingsWindow) g_operations.OpenSettingsWindow(2, 0);
                else OpenSettingsWindow(2, 0);
            }
        }
    }
    if (Closing()) return;
    // 2.
    StartupLog(QStringLiteral("Init fullscreen"));
    if (FProfile && FProfile->FormFullScreen) ClickFullScreen();
    // 3.
    FinishInitDone = true;
    if (Closing()) return;
    // 4.
    StartupLog(QStringLiteral("Watchdog"));
    StartWatchdog();
    // 5.
    broadcast_stats::StartStatsReader(com_settings::PlayerIni(), [](const QString& S) { cv_utils::ReportPlaybackError(S); });
    // 6.
    StartupLog(QStringLiteral("Autorun"));
    dm_player::RunAutoexec(&AutorunResume);
    if (Closing()) return;
    // 7.
    StartupLog(QStringLiteral("Encoders"));
    if (TPlayerIni* p = com_settings::PlayerIni()) {
        if (!p->KeepBroadcastStateOnRestart) p->bEnableBroadcast = false;
        if (p->bEnableBroadcast) {
            {
                TBroadcastLock lock;
                for (int i = 0; i < p->BOutputs()->Count(); ++i) broadcast_main::StartOutput(i);
            }
            SetBroadcastButtonDown(true);
        }
    }
    // 8.
    if (TdmPlayer* dm = dm_player::Module()) dm->SetEncoderTitleUpdateTimer();
    // 9.
    StartupLog(QStringLiteral("All done"));
    cv_report::StartupLogDone();
    // 10.
    if (const QString err = TagEdit::GetLastDatabaseError(); !err.isEmpty())
        cv_report::AddReport(QStringLiteral("Database error: ") + err + QStringLiteral(". See log for details (double click to open log)."),
                             rtError, QStringLiteral("DB_LOG"));
    // 11.
    FinishStartupView();
    // 12.
    const TPlayerIni* p = com_settings::PlayerIni();
    if (p && p->AutostartCommandsEnabled) {
        cv_report::AddReport(QStringLiteral("Processing startup commands"), rtSystem);
        const QStringList lines = p->AutostartCommands;
        for (const QString& line : lines) {
            cv_report::AddReport(QStringLiteral("Command: %1").arg(line), rtSystem);
            TdmPlayer* dm = dm_player::Module();
            if (Closing()) return; // a command's box saw the close
            const TScheduleCmdRes res = dm ? dm->ExecCmd(line, -1, TCmdOrigin::Startup) : TScheduleCmdRes();
            if (res.Code == 0) cv_utils::ReportPlaybackError(QStringLiteral("Invalid command"));
        }
    }
    // Settings and profile files that could not be read (their event-log lines were written
    // when they were found) are said last: a box nobody answers on an unattended start holds
    // nothing of the stage back.
    if (Closing()) return;
    if (!FSettingsWarnings.isEmpty()) ShowSettingsWarning(std::exchange(FSettingsWarnings, {}).join(QStringLiteral("\n\n")));
    for (const QString& w : std::exchange(FProfileWarnings, {})) {
        if (Closing()) return;
        ShowProfileWarning(w);
    }
}

// ---- Profile (load, save and menu: plmain_profile.cpp) ------------------------------------------

void TMainFormCore::ProfileLoadedMsg() {
    if (!FProfile) return;
    TProfile* p = FProfile.get();
    // 1, 2. (Resize handler and hint pause: the window; the playlist frames' columns: the frames.)
    ProfileLoadedView(1);
    ProfileLoadedView(2);
    // 3.
    if (g_schedulerFrame.Window.isValid() && g_schedulerFrame.ApplyColumns) g_schedulerFrame.ApplyColumns(p->Col_Schedule());
    ProfileLoadedView(3);
    // 4 - 6.
    ProfileLoadedView(4);
    ProfileLoadedView(5);
    ProfileLoadedView(6);
    // 7.
    ForEachZone(g_zoneSeams.LoadSearchState);
    // 8.
    StartupLog(QStringLiteral("Loading AUX playlists"));
    ForEachZone(g_zoneSeams.LoadAuxPlayers);
    StartupLog(QStringLiteral("Done loading AUX playlists"));
    // 9.
    if (g_zoneSeams.UpdateAdditionalZoneState) g_zoneSeams.UpdateAdditionalZoneState(p->WorkZoneD);
    // 10. The login sends WM_USER_RIGHTS_CHANGED; without one the controls still show the
    // rights in effect (a single account's, or none).
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys || sys->RequireLogin || !UAC::LoginDefaultUser()) UpdateVisibleControlsUAC();
    LoginStepDone = true;
    // 11.
    FitLeftPanel();
    // 12.
    if (g_zoneSeams.LoadCartWalls) g_zoneSeams.LoadCartWalls();
    // 13. (Zone fonts: the work areas.)
    // 14.
    if (g_schedulerFrame.Window.isValid() && g_schedulerFrame.Filter1Click &&
        (FProfileLoadCount > 1 || (g_schedulerFrame.ShowFiltersChecked && g_schedulerFrame.ShowFiltersChecked())))
        g_schedulerFrame.Filter1Click();
    // 15.
    ProfileLoadedView(15);
    // 16.
    ForEachZone(g_zoneSeams.LoadStatsState);
    ForEachZone(g_zoneSeams.LoadSchedulerTabs);
    // 17.
    StartupLog(QStringLiteral("Shell objects init"));
    ProfileLoadedView(17);
    // 18.
    ForEachZone(g_zoneSeams.LoadExplorerState);
    ForEachZone(g_zoneSeams.LoadWebPages);
    // 19.
    if (TMainLog* log = cv_report::MainLog()) log->ScrollToLast();
    FProfileSaver->stop();
    StartupLog(QStringLiteral("Update UI done"));
    UIInitialized = true;
    ProfileLoadedView(19);
}

// ---- Messages -------------------------------------------------------------------------------------

qintptr TMainFormCore::WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam) {
    using namespace platform::msg;
    switch (AMsg) {
    case WM_QUERYENDSESSION:
        dm_player::CloseProgram();
        return 1;
    case WM_COPYDATA:
        return ALParam ? WMCopyData(*reinterpret_cast<const platform::bus::CopyData*>(ALParam)) : 0;
    case WM_PING_ALIVE:
        return 10000;
    case WM_RESTORE_INSTANCE:
        dm_player::RestoreMainWindow();
        return 0;
    case WM_QUERY_HEALTH:
        return dm_player::HealthAnswer();
    case WM_PROFILE_LOADED:
        ProfileLoadedMsg();
        return 0;
    case WM_OPEN_DEVICE_SETTINGS:
        if (g_operations.OpenSettingsWindow) g_operations.OpenSettingsWindow(2, 0);
        else OpenSettingsWindow(2, 0);
        return 0;
    case WM_USER_RIGHTS_CHANGED:
        UpdateVisibleControlsUAC();
        break;
    case WM_LOCK_WINDOW:
        Lock1Click();
        break;
    case WM_FIT_LEFT_PANEL:
        FitLeftPanelMsg();
        return 0;
    case WM_STEP_TRACK_REQUEST: {
        const auto direction = qintptr(AWParam);
        if (direction != 0 && g_operations.Message) break; // the track hand-over's
        // No direction (or no window to step in): the requester is told that no file follows
        // (gone requesters are simply not reached).
        if (ALParam > 0 && ALParam <= qintptr(0x7FFFFFFF))
            (void)platform::bus::post(quint32(ALParam), WM_STEP_TRACK_NONE);
        return 0;
    }
    case WM_INSERT_TEMP_PLAYLIST:
    case WM_TRACK_EDITOR_DONE:
    case WM_UPDATE_TAG_INFO:
    case WM_SAVE_FOR_GENERATOR:
        break;
    case WM_UPDATE_NP_MARKS:
        NowPlayingMarksChanged();
        return 0;
    case WM_PRELISTEN_MUTE:
        SeguePrelistenMsg(AWParam);
        return 0;
    case WM_PROFILES_CHANGED:
        UpdateProfilesMenu();
        break;
    case WM_RETRANSLATE:
        TranslateUI();
        break;
    default:
        return 0;
    }
    return g_operations.Message ? g_operations.Message(AMsg, AWParam, ALParam) : 0;
}

qintptr TMainFormCore::WMCopyData(const platform::bus::CopyData& AData) {
    namespace cd = platform::copydata;
    if (const auto r = cd::DecodeLoadAdEvents(AData.dwData, AData.data)) {
        cv_scheduler::UpdateSpotwellEvents(r->FileName, r->ReplaceOld);
        return 0;
    }
    if (const auto r = cd::DecodeScheduleLibraryUpdate(AData.dwData, AData.data)) {
        // The line becomes an event's action, and the command language also starts programs:
        // only a library update is taken.
        const QString cmd = r->Command.trimmed();
        if (cmd.contains(QLatin1Char('\r')) || cmd.contains(QLatin1Char('\n')) || cv_utils::ParseCommand(cmd) != 23) {
            cv_report::AddReport(
                QStringLiteral("Library update request of another program ignored: \"%1\" is not a makelibrary command")
                    .arg(cmd.left(200)),
                rtError);
            return 0;
        }
        auto event = std::make_unique<TSchedule>();
        event->Time = r->Time;
        event->UseDaysOfWeek = true;
        for (int i = 0; i < 7; ++i) event->Days[i] = i < r->Days.size() ? r->Days.at(i) : '\0';
        event->FileName = cmd;
        event->TaskName = QStringLiteral("LibraryUpdate-%1").arg(thrd_BaseUpdate::GetMakeLibraryTarget(cmd));
        cv_scheduler::Events().Add(std::move(event));
        cv_scheduler::UpdateScheduleLists(false);
        return 1;
    }
    if (const auto r = cd::DecodeNewEventText(AData.dwData, AData.data)) {
        NewSchedulerEvent(r->Text);
        BringToFront();
        return 0;
    }
    return 0;
}

// ---- Close ---------------------------------------------------------------------------------------

bool TMainFormCore::FormCloseQuery() {
    // The program's own close (a signal, the end of the session) is not the operator's.
    if (dm_player::CloseReason() == 1) return true;
    return UAC::HasPerm(ucClose, true);
}

bool TMainFormCore::FormClose() {
    // 1.
    if (FProfile) {
        const qint32 mode = dm_player::CloseReason();
        if (FProfile->CloseBtn == 0 && mode == 0) {
            MinimizeApplication();
            return false;
        }
        const TPlayerIni* p = com_settings::PlayerIni();
        if ((mode == 0 || mode == 2) && p && p->AskOnExit &&
            hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Close Corvanta"),
                                   ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
            return false;
        SetWindowEnabled(false);
    }
    // 2.
    FFinishStartupTimer->stop();
    DetachIdleHandler();
    // 3.
    if (FDeinitDone) return false;
    FDeinitDone = true;
    // 4.
    RunShutdownSequence();
    return true;
}

void TMainFormCore::CloseWindow() {
    if (!FormCloseQuery()) return;
    if (FormClose()) QCoreApplication::quit();
}

// A stop may come while a modal box or dialog runs its own event loop. Run there, the close
// would take the program down under the box's caller, which goes on once the box returns, and
// the quit that ends the close would first close every window: one that refused (a box without
// an escape button) would cancel the quit and leave the program to the exit watchdog. So the
// boxes and dialogs close unanswered, and the close waits until their loops have ended and
// their callers returned (at most a second: a loop that is not a box's ends as it will).
void TMainFormCore::ProgramClose() {
    FProgramClose = true;
    program_closing::SetClosing(true);
    ui::closeModalWindows();
    if (QThread::currentThread()->loopLevel() > 1 && FProgramCloseWaits < 100) {
        ++FProgramCloseWaits;
        FProgramCloseTimer->start();
        return;
    }
    FProgramCloseTimer->stop();
    CloseWindow();
}

void TMainFormCore::SetShutdownStep(const QString& AName, std::function<void()> ARun) {
    for (TShutdownStep& s : FShutdownSteps)
        if (s.Name == AName) s.Run = std::move(ARun);
}

void TMainFormCore::RunShutdownSequence() {
    // From here on a save that fails is said in the event log and the start-up log, never in a
    // box: nobody may be there to answer it, and the sequence goes on to its end.
    hv_utils::SetErrorBoxReport([](const QString& AText) {
        cv_report::AddReport(AText, rtError);
        cv_report::StartupLogNote(AText);
    });
    for (const TShutdownStep& s : FShutdownSteps) {
        if (!s.Run) continue;
        // A step that fails must not keep the settings from being saved or the program from
        // ending.
        try {
            s.Run();
        } catch (const std::exception& e) {
            cv_report::AddReport(QStringLiteral("Shutdown step \"%1\" failed: %2").arg(s.Name, QString::fromUtf8(e.what())),
                                 rtError);
        }
    }
}

void TMainFormCore::BuildShutdownSteps() {
    const QString playerIni = QStringLiteral("player.ini");
    FShutdownSteps = {
        {QStringLiteral("Exit watchdog"), [] { hv_utils::StartExitWatchdog(25000); }},
        {QStringLiteral("Microphone"),
         [] {
             if (TMicrophone* m = cv_mic::Microphone()) m->Stop();
         }},
        {QStringLiteral("Relay"), [] { cv_relay::StopRelay(true); }},
        {QStringLiteral("Resume point"),
         [] {
             TdmPlayer* dm = dm_player::Module();
             TPlayback* pl = dm_player::MainPlayback();
             if (!dm || !pl) return;
             TPlaylist* cur = pl->GetCurrentPlaylistP();
             dm->SetPlaylistResumePoint(!cur || !cur->CurrentTrack());
             // On disk before the scheduled rows leave the list and the profile's save writes
             // the same list file.
             dm_player::WaitResumePointWritten();
         }},
        {QStringLiteral("Overlays"),
         [] {
             if (TOverlayManager* m = cv_overlay::OverlayManager()) m->CloseAll();
         }},
        {QStringLiteral("Pre-listen window"), [] { frm_prelisten::ClosePrelistenWindow(); }},
        {QStringLiteral("Listener statistics"), [] { broadcast_stats::StopStatsReader(); }},
        {QStringLiteral("Sweeper preloads"), [] { cv_sweepers::StopSweeperPreloads(); }},
        {QStringLiteral("Remote control"), [] { cv_remote::SetRemoteControlActive(false); }},
        {QStringLiteral("Broadcast outputs"),
         [] {
             const TPlayerIni* p = com_settings::PlayerIni();
             TBroadcastLock lock;
             for (int i = 0; p && i < p->BOutputs()->Count(); ++i) broadcast_main::StopOutput(i);
             broadcast_main::StopReconnectTimer(-1);
         }},
        {QStringLiteral("Guard program"), [] { (void)dm_player::TerminateHelperProcess(); }},
        {QStringLiteral("Plug-in parameters"),
         [] {
             for (TDSPManager* m : cv_dspmanager::Managers())
                 if (m->Name() == QLatin1String("Main") || m->Name() == QLatin1String("Mic")) m->SaveAllVSTParams();
         }},
        {QStringLiteral("Broadcast feed"), [] { broadcast_main::RemoveSourceDSP(); }},
        {QStringLiteral("Meters and waveform"),
         [] {
             const TSystemIni* sys = com_settings::SystemIni();
             if (!sys || !sys->DisableVisThread) thrd_VisUpdate::StopVisTimer();
             thrd_waveform::StopWaveformThread();
         }},
        {QStringLiteral("Library updates"),
         [] {
             program_closing::SetClosing(true);
             thrd_BaseUpdate::WaitForLibraryUpdates();
         }},
        {QStringLiteral("Timers"),
         [this] {
             FHeartbeat->SetEnabled(false);
             if (ProgramHooks.StopMainTimer) ProgramHooks.StopMainTimer();
             StopWindowTimers();
             cv_scheduler::FreeSchedulerTimer();
         }},
        {QStringLiteral("Diagnostics window"), [] { frm_debug::CloseDebugWindow(); }},
        {QStringLiteral("Settings"),
         [playerIni] {
             const QString dir = com_settings::UserDir();
             if (TPlayerIni* p = com_settings::PlayerIni()) {
                 TBroadcastLock lock;
                 p->Save(dir + playerIni);
             }
             UAC::WriteUsers();
             if (TSystemIni* s = com_settings::SystemIni()) s->Save(dir + QStringLiteral("system.ini"));
         }},
        {QStringLiteral("Scheduled tracks"),
         [] {
             const TPlayerIni* p = com_settings::PlayerIni();
             TPlayback* pl = dm_player::MainPlayback();
             TPlaylist* list = pl ? pl->GetCurrentPlaylistP() : nullptr;
             if (p && !p->StoreScheduledTracks && list) (void)list->ClearScheduledTracks(stAll);
         }},
        {QStringLiteral("Profile"),
         [this] {
             // Edits that open windows keep until they close go into the profile first; this save
             // takes the place of the delayed one their close asks for.
             if (const auto& close = plmain::SettingsWindowSeams().CloseProfileEditors) close();
             FProfileSaver->stop();
             if (FAutoSavePrf) SaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions(), true);
         }},
        {QStringLiteral("Additional zone"),
         [] {
             if (g_zoneSeams.CloseAdditionalZone) g_zoneSeams.CloseAdditionalZone();
         }},
        {QStringLiteral("Running time"), [] { com_settings::SaveRunningTime(); }},
        {QStringLiteral("Notes window"), [this] { CloseWindowsOnShutdown(); }},
        {QStringLiteral("Playback control procedures"),
         [this] {
             if (TPlaybackControl* c = dm_player::PlaybackControl()) {
                 c->OnPlaybackEvent = nullptr;
                 c->OnCurPlaylistChange = nullptr;
                 c->OnStatsUpdate = nullptr;
             }
             ClearWindowProcedures();
         }},
        {QStringLiteral("DTMF detector"), [] { cv_dtmf::StopDTMFChecker(); }},
        {QStringLiteral("Silence detector"), [] { dm_player::FreeSilenceDetector(); }},
        {QStringLiteral("Stream archives"),
         [] {
             streamarchive::MainArchive().SetArchiveMode(false, true, false);
             streamarchive::CommandArchive().SetArchiveMode(false, true, false);
             // The last files are finished before the program ends (an encoder that takes no
             // input is killed after 10 s).
             (void)streamarchive::WaitForFinishedRecordings(20000);
         }},
        {QStringLiteral("Players of the main player"), [] { FreeMainPlayerHolders(); }},
        {QStringLiteral("Data module"),
         [] {
             if (TdmPlayer* dm = dm_player::Module()) dm->Deinit();
         }},
        {QStringLiteral("Plug-in library"), [] { Bass_VST::UnloadBassVST(); }},
        {QStringLiteral("Exit"), [] { cv_report::AddReport(QStringLiteral("Exit"), rtSystem); }},
        {QStringLiteral("Track lists"),
         [this] {
             const auto& get = dm_services::Services().Library.TrackList;
             auto* lists = dynamic_cast<TTrackListCommon*>(get ? get() : nullptr);
             if (!lists) return;
             QElapsedTimer t;
             t.start();
             while (lists->TLCSLockCount() > 0 && t.elapsed() < TrackListWaitMs) {
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                 QThread::msleep(5);
             }
         }},
    };
}

// ---- Watchdog ---------------------------------------------------------------------------------

void TMainFormCore::StartWatchdog() {
    // Never after the close began or was asked for: the close ends the guard, and a guard
    // started now would start the stopped player again.
    if (Closing()) return;
    const TSystemIni* sys = com_settings::SystemIni();
    const bool on = sys && sys->IsWatchdog;
    // 1.
    if (on) FWatchdogTimer->setEnabled(true);
    // 2.
    const bool byGuard = FCmd == QLatin1String("+?wdog_resume");
    if (byGuard) {
        bool ok = false;
        const qint64 pid = FArg.trimmed().toLongLong(&ok);
        dm_player::SetHelperProcessId(ok ? pid : 0);
    }
    // 3.
    if (byGuard && !dm_player::ResumeUsed()) AutorunResume();
    // 4.
    if (!byGuard && on) {
        ui::ProcessRequest r;
        r.program = dm_player::GuardProgramPath();
        r.arguments = {QString::number(QCoreApplication::applicationPid()), QCoreApplication::applicationFilePath()};
        r.workingFolder = com_settings::ProgramDir();
        qint64 pid = 0;
        const QString err = ui::service().startProcess(r, &pid);
        if (err.isEmpty()) dm_player::SetHelperProcessId(pid);
        else cv_report::AddReport(QStringLiteral("Watchdog error: ") + err, rtError);
    }
}

void TMainFormCore::WatchdogTimerTimer() {
    SaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions(), true);
    const QString dir = com_settings::UserDir();
    if (TSystemIni* s = com_settings::SystemIni()) s->Save(dir + QStringLiteral("system.ini"));
    if (TPlayerIni* p = com_settings::PlayerIni()) {
        TBroadcastLock lock;
        p->Save(dir + QStringLiteral("player.ini"));
    }
}

// ---- Pages ------------------------------------------------------------------------------------

qint32 TMainFormCore::PageCount() const { return qint32(FPages.size()); }
qint32 TMainFormCore::ActivePageIndex() const { return FActivePage; }
void TMainFormCore::SetActivePageIndex(qint32 AIndex) {
    FActivePage = AIndex >= 0 && AIndex < PageCount() ? AIndex : -1;
}
IPlaylistFrame* TMainFormCore::PageFrame(qint32 AIndex) const {
    return AIndex >= 0 && AIndex < PageCount() ? FPages[size_t(AIndex)]->Frame.get() : nullptr;
}
QString TMainFormCore::PageCaption(qint32 AIndex) const {
    return AIndex >= 0 && AIndex < PageCount() ? FPages[size_t(AIndex)]->Caption : QString();
}

void TMainFormCore::ClearPlaylistPages(qint32 AKeep) {
    while (PageCount() > std::max(0, AKeep)) FPages.pop_back();
    if (FActivePage >= PageCount()) FActivePage = PageCount() > 0 ? 0 : -1;
}

IPlaylistFrame* TMainFormCore::AddPlaylistPage(const QString& ACaption, qint32 ATabType) {
    auto page = std::make_unique<THeadlessPage>();
    page->Caption = ACaption;
    if (ATabType == 0) {
        page->List = std::make_unique<TPlaylist>();
        page->Frame = std::make_unique<THeadlessPlaylistFrame>(page->List.get());
    }
    IPlaylistFrame* frame = page->Frame.get();
    FPages.push_back(std::move(page));
    if (FActivePage < 0) FActivePage = 0;
    return frame;
}

void TMainFormCore::SetPageCaption(qint32 AIndex, const QString& ACaption) {
    if (AIndex >= 0 && AIndex < PageCount()) FPages[size_t(AIndex)]->Caption = ACaption;
}

// ---- Command line ---------------------------------------------------------------------------

IPlaylistFrame* TMainFormCore::PlayingFrame() {
    if (TPlaybackControl* c = dm_player::PlaybackControl()) {
        try {
            return c->GetCurPlaylistFr();
        } catch (const std::exception&) {
        }
    }
    return PageFrame(CurrentPlaylistIdx());
}

qint32 TMainFormCore::CurrentPlaylistIdx() {
    TPlaybackControl* c = dm_player::PlaybackControl();
    const qint32 idx = c ? c->GetCurPlaylistIdx() : -1;
    return idx >= 0 ? idx : ActivePageIndex();
}

void TMainFormCore::StartPlayback(IPlaylistFrame* AFrame, qint32 AIndex) {
    // With a start or resume line in autoexec.ini the autorun step decides what plays first;
    // nothing starts before it (a resumed list would otherwise log and count its first item
    // as played, unheard).
    if (dm_player::ReadAutoexec() != dm_player::TAutoexecLine::None) return;
    TPlaybackControl* c = dm_player::PlaybackControl();
    if (!c) return;
    for (qint32 i = 0; i < PageCount(); ++i)
        if (PageFrame(i) == AFrame) {
            c->SetCurPlaylistIdx(i);
            break;
        }
    c->DoStartPlayback(AIndex, -1);
}

} // namespace plmain
