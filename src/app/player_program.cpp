#include "player_program.h"

#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "cv_engines.h"
#include "cv_mainplayer.h"
#include "cv_normalize_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "funcs_bass.h"
#include "hv_logger.h"
#include "m3u_playlist.h"
#include "playlist_services.h"
#include "player_tags.h"
#include "remote_wiring.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "cv_live.h"
#include "dm_services.h"
#include "cv_report.h"
#include "headless_frame.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_sweepers.h"
#include "cv_teaser.h"
#include "cv_teaserbuilder.h"
#include "cv_weather.h"
#include "cv_init.h"
#include "plmain.h"
#include "plmain_heartbeat.h"
#include "plmain_core.h"
#include "frm_event.h"
#include "frm_eventoverview.h"
#include "frm_schedulewiz.h"
#include "frm_settings.h"
#include "settings_host.h"
#include "frm_teaser.h"
#include "fr_search.h"
#include "fr_fileexplorer.h"
#include "fr_playbackqueue.h"
#include "fr_stats.h"
#include "fr_WebBrowser.h"
#include "webview.h"
#include "tool_dialogs.h"
#include "plmain_playlistframe.h"
#include "plmain_zones.h"
#include "ui_service.h"
#include "program_services.h"
#include "job_hooks.h"
#include "thrd_BaseUpdate.h"
#include "timer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace player_program {
namespace {

// SIGINT, SIGTERM and SIGHUP write one byte into a pipe; the event loop reads it and closes
// the program, so the shutdown runs on the main thread and not inside the handler.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    (void)!write(g_signalPipe[1], &c, 1);
}

} // namespace

bool InstallStopSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &sa, nullptr) != 0 || sigaction(SIGTERM, &sa, nullptr) != 0 ||
        sigaction(SIGHUP, &sa, nullptr) != 0)
        return false;
    // The guard starts the program with them blocked, so that a stop that came while it
    // loaded is held until now: it arrives here.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    return sigprocmask(SIG_UNBLOCK, &stops, nullptr) == 0;
}

namespace {

// The start-up delay ("--delay=") ends early when a stop comes: the start goes on to the
// close at once.
void SleepUnlessStopped(int AMs) {
    pollfd p = {g_signalPipe[0], POLLIN, 0};
    QElapsedTimer t;
    t.start();
    for (qint64 left = AMs; left > 0; left = AMs - t.elapsed()) {
        const int r = ::poll(&p, 1, int(left));
        if (r > 0 || (r < 0 && errno != EINTR)) return;
    }
}

void RestoreSignalHandlers() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    for (int& fd : g_signalPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// One line of the start-up log ("startuplog.txt" in the data folder).
void StartupLog(const QString& S) {
    cv_report::StartupLog(S);
}

// Reads the stop signals' pipe on the event loop for the whole run; the default actions come
// back when it goes. While the program starts, a stop closes the box that may be open (its
// question unanswered) and leaves its byte in the pipe for the event loop of the run, which
// then closes the program at its first turn; while it runs, a stop closes it at once (the
// boxes and dialogs open closed unanswered, the shutdown run once their loops have ended).
// Either way the close is the program's own, as at the end of a session: no question, the
// shutdown sequence runs.
class TStopSignals {
public:
    TStopSignals() : FNotifier(std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read)) {
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Activated(); });
    }
    ~TStopSignals() {
        FNotifier.reset();
        RestoreSignalHandlers();
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The event loop of the run comes next: a stop closes the program from now on.
    void Running() {
        FRunning = true;
        FNotifier->setEnabled(true);
    }

private:
    void Activated() {
        if (!FRunning) {
            FNotifier->setEnabled(false);
            StartupLog(QStringLiteral("Signal received: the program closes once it has started"));
            ui::closeModalWindows();
            return;
        }
        char buf[16];
        while (read(g_signalPipe[0], buf, sizeof buf) > 0) {}
        cv_report::AddReport(QStringLiteral("Signal received: shutting down"), rtSystem);
        dm_player::CloseProgram();
    }

    std::unique_ptr<QSocketNotifier> FNotifier;
    bool FRunning = false;
};

// Says a start-up failure on standard error and in the start-up log.
void Fail(bool AToStartupLog, const QString& S) {
    std::fprintf(stderr, "corvanta: %s\n", S.toLocal8Bit().constData());
    if (AToStartupLog) StartupLog(S);
}

// "" when the file can be read, else why not. Only a regular file is opened (a FIFO would
// hold the start until something writes to it).
QString CheckReadable(const QString& AFN) {
    if (AFN.isEmpty()) return QStringLiteral("no file named");
    if (QFile::encodeName(AFN).size() >= PATH_MAX) return QStringLiteral("the name is too long");
    const QFileInfo fi(AFN);
    if (!fi.exists()) return QStringLiteral("file not found");
    if (fi.isDir()) return QStringLiteral("is a folder");
    if (!fi.isFile()) return QStringLiteral("is not a regular file");
    QFile f(AFN);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    return QString();
}

// A command-line file or list that cannot be played: said on standard error, in the start-up
// log and in one event-log line; the start goes on without it.
void ReportCommandLineFile(const QString& AText) {
    Fail(true, AText);
    cv_report::AddReport(AText, rtError);
}

// The playlist loader asks for lengths with -1 for unknown; the sound layer's measure gives 0.
void InstallDurationHook() {
    auto& hook = playlist_services::Services().GetTrackDuration;
    if (hook) return;
    hook = [](const QString& AFN) -> qint32 {
        const qint64 ms = funcs_bass::GetTrackDuration(AFN, -1);
        return ms > 0 ? qint32(std::min<qint64>(ms, INT32_MAX)) : -1;
    };
}

// Boxes on a platform that shows nothing (offscreen, minimal) cannot be answered: they
// answer their first button, as without a window, so an unattended player never waits on one.
class TUnattendedService : public ui::WidgetService {
public:
    int messageBox(const QString& text, const QString& caption, int flags, const QString& = QString()) override {
        qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
        const std::vector<int> codes = ui::messageBoxButtons(flags);
        return codes.empty() ? ui::IDOK : codes.front();
    }
};

} // namespace

int Run(const QString& ACmd, const QString& AArg, bool AWithWindow) {
    TStopSignals stops;
    cv_init::SetSleeper(&SleepUnlessStopped);
    com_settings::UnitInit();
    // The start-up log is the running instance's until this one holds the instance lock: its
    // lines wait, and go to standard error when another instance runs.
    cv_report::HoldStartupLog();
    StartupLog(QStringLiteral("Starting up (%1)").arg(QStringLiteral(CV_VERSION_TEXT)));
    // The instance lock, settings phase 1 and the start-up delay. Another instance of this
    // data folder runs: it was asked to come to the front, and this one ends.
    const bool go = cv_init::InitProgram();
    cv_report::ReleaseStartupLog(go);
    if (!go) {
        cv_report::StartupLogDone();
        com_settings::UnitFinal();
        return 0;
    }
    // Boxes nobody can see answer at once (see TUnattendedService).
    TUnattendedService unattended;
    const QString platformName = AWithWindow ? QGuiApplication::platformName() : QString();
    const bool unseen = platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal");
    if (unseen) ui::setService(&unattended);
    if (AWithWindow) qApp->setQuitOnLastWindowClosed(false); // the main window's close ends the program
    {
        // The reports and broadcasting seams, and the event log (without a view).
        program_services::InstallServices();
        if (const QString err = com_settings::GetInitError(); !err.isEmpty()) StartupLog(err);
        // Settings files that could not be read (kept aside and restored at the instance lock).
        for (const QString& text : cv_init::SettingsWarnings()) cv_report::AddReport(text, rtError);

        // The profile of the last run, or the defaults when there is none; the main window
        // loads it again in its show stage.
        TProfile profile;
        com_settings::LoadLastProfileName();
        // Only a file is read here: what is in the way of one (a folder) is the main window's
        // load to set aside and to say, once.
        if (QFileInfo(com_settings::CurrentProfileFN()).isFile()) profile.Read(com_settings::CurrentProfileFN());
        com_settings::SetCurrentProfile(&profile);
        com_settings::FXParams().FromText(profile.AdditionalFX); // reset unless exactly 68 bytes

        // A file or list on the command line that cannot be read plays nothing; the station
        // starts all the same (scheduler, remote control, autorun).
        QString cmd = ACmd, arg = AArg;
        if (cmd == QLatin1String("file") || cmd == QLatin1String("list")) {
            if (const QString why = CheckReadable(arg); !why.isEmpty()) {
                ReportCommandLineFile(QStringLiteral("Unable to open \"%1\": %2").arg(arg.left(1024), why));
                cmd.clear();
                arg.clear();
            }
        }

        std::unique_ptr<TdmPlayer> dm;
        // The main window, or its headless form.
        std::unique_ptr<plmain::TMainFormCore> form;
        cv_init::CheckSoundCard();
        InstallDurationHook();
        program_closing::SetClosing(false);
        player_tags::Start();
        // Every engine checks every 200 ms whether its stream ended unnoticed, so that an
        // item whose end was missed is ended and the list plays on.
        cv_engines::EngineWatchdogEnabled = true;
        if (com_settings::PlayerIni()->PlaybackDebugLog)
            TPlayback::EnableDebugLog(com_settings::UserDir() + QStringLiteral("Log"));
        dm_player::InstallFatalHandler();
        cv_live::InstallLiveSources();
        // The scheduler's event start, commands and jobs, before the data module.
        cv_scheduler::InstallEventStart();
        // Fillers of scheduler events: preload, insertion and the main player's state.
        cv_sweepers::InstallSweepers();
        // The weather command's thread, the teaser builder and the teaser item titles.
        cv_weather::InstallWeather();
        cv_teaserbuilder::InstallTeaserBuilder();
        dm = std::make_unique<TdmPlayer>();
        dm->Create();
        program_services::StartStatistics();
        program_services::InitBroadcasting(*dm);
        // The resume point and the profile save write the tabs' lists through this writer.
        dm_services::Services().Library.SavePlaylistFrame =
            [](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) -> std::optional<m3u_playlist::TPlaylistSave> {
            if (!AFrame || !AFrame->Playlist()) return std::nullopt;
            return m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags);
        };
        cv_init::CreateCommon();
        TForm1* window = nullptr;
        if (AWithWindow) {
            // The window's playlist pages hold the playlist frame.
            plmain::InstallPlaylistFramePages();
            // The scheduler frames edit events in the event editor, show the day's starts in the
            // event overview and build action lines in the schedule wizard.
            frm_event::InstallEventEditor();
            frm_eventoverview::InstallEventOverview();
            frm_schedulewiz::InstallScheduleWizard();
            // The tool dialogs behind the frames' and the window's hooks; teaser items open
            // the teaser dialog in the special-item editor.
            tool_dialogs::InstallToolDialogs();
            // The SEARCH tabs and the drag entries of the search results.
            fr_search::InstallSearchFrames();
            // FILE and QUEUE tabs.
            fr_fileexplorer::InstallFileExplorers();
            fr_playbackqueue::InstallQueueFrames();
            fr_stats::InstallStatsFrames();
            // WEB tabs; the engine's process settings (made before the application) are logged.
            fr_WebBrowser::InstallWebBrowserFrames();
            StartupLog(platform::prepareWebEngine());
            frm_teaser::InstallTeaserItemDialog();
            // The settings command opens the settings dialog.
            frm_settings::InstallSettingsDialog();
            auto w = std::make_unique<TForm1>();
            window = w.get();
            form = std::move(w);
            // The work zones: the additional-zone window and the zones' profile steps.
            plmain::InstallWorkZones(window);
            // The window's own form takes the commands' after-hook and the remote control's
            // questions (the headless form is not used).
            dm_player::SetMainForm(window);
        } else {
            form = std::make_unique<plmain::TMainFormCore>();
        }
        form->SetCommandLine(cmd, arg);
        form->SetSettingsWarnings(cv_init::SettingsWarnings());
        form->FormCreate();
        cv_init::CreateZoneWindow();
        if (!cv_init::ApplySettingsPhase(2, true))
            StartupLog(QStringLiteral("The library database is not available: %1").arg(player_tags::LastDatabaseError()));
        // The form's heartbeat (plmain_heartbeat.h) runs the periodic jobs, with or without
        // the window; shutdown step 16 stops it.
        form->ProgramHooks.StartServices = [] { remote_wiring::Start(); };
        // The close: the outputs, exports and archives end before the data module, and the
        // live sources with it.
        form->SetShutdownStep(QStringLiteral("Stream archives"), [] { program_services::StopBroadcasting(); });
        for (plmain::TMainFormCore::TShutdownStep& step : form->ShutdownSteps())
            if (step.Name == QLatin1String("Data module"))
                step.Run = [deinit = step.Run] {
                    // Nothing feeds the normalisation queue any more: its worker ends.
                    cv_normalize_queue::NormalizeQueue().StopThread();
                    cv_live::StopLiveSources();
                    deinit();
                };
        // The show stage: the window is on screen, then the profile, the services and the
        // command line's start-up action; the deferred stage is queued.
        if (window) window->show();
        form->Show();
        // The effect chains: "Main" with its frame on the FX page, the microphone's window.
        if (window) settingsui::InstallDSPChains(window);
        if (!form->CommandLineOk()) {
            if (cmd == QLatin1String("list"))
                ReportCommandLineFile(QStringLiteral("Unable to read the playlist \"%1\": it is not a playlist").arg(arg));
            else ReportCommandLineFile(QStringLiteral("Unable to open \"%1\": it cannot be played").arg(arg));
        } else if (cmd == QLatin1String("list")) {
            IPlaylistFrame* fr = form->PlaylistFrame(form->CurrentPlaylistIdx());
            StartupLog(QStringLiteral("Playlist \"%1\": %2 items").arg(arg).arg(fr && fr->Playlist() ? fr->Playlist()->Count() : 0));
        }

        StartupLog(QStringLiteral("Running"));
        form->Heartbeat()->SetEnabled(true);
        stops.Running();
        QCoreApplication::exec();
        // What the close left.
        program_closing::SetClosing(true);
        thrd_BaseUpdate::WaitForUpdates();
        remote_wiring::Stop();
        cv_normalize_queue::NormalizeQueue().StopThread();
        if (form) form->Heartbeat()->SetEnabled(false);
        if (!form || !form->DeinitDone()) program_services::StopBroadcasting();
        if (dm) {
            cv_live::StopLiveSources();
            cv_sweepers::StopSweeperPreloads();
            if (!form || !form->DeinitDone()) plmain::FreeMainPlayerHolders(); // else the close did
            dm->Deinit();
        }
        dm_player::SetMainForm(nullptr);
        // The zone window's frames go while their profile is still there.
        plmain::UninstallWorkZones();
        frm_settings::UninstallSettingsDialog();
        form.reset(); // FormDestroy: the pages with their lists, the overlay manager, the profile
        com_settings::SetCurrentProfile(&profile);
        if (dm) {
            dm->Destroy();
            dm.reset();
        }
        cv_teaser::SetTeaserBuilder({});
        cv_teaserbuilder::StopAllLoaders();
        dm_player::RemoveFatalHandler();
        remote_wiring::Free();
        dm_services::Services().Library.SavePlaylistFrame = nullptr;
        cv_init::FreeCommon();
        player_tags::Stop(); // no playlist reads tags any more
        // "Exit" stays the event log's last entry; the log then writes its day file and ends.
        program_services::RemoveServices(QString());
        com_settings::SetCurrentProfile(nullptr);
        cv_report::StartupLogDone();
    }
    if (unseen) ui::setService(nullptr);
    cv_init::CloseMainWindowEndpoint();
    cv_init::ReleaseInstanceLock();
    com_settings::UnitFinal();
    return 0;
}

} // namespace player_program
