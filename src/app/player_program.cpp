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
#include "program_services.h"
#include "job_hooks.h"
#include "thrd_BaseUpdate.h"
#include "timer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace player_program {
namespace {

// SIGINT and SIGTERM write one byte into a pipe; the event loop reads it and quits, so the
// shutdown runs on the main thread and not inside the handler.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    (void)!write(g_signalPipe[1], &c, 1);
}

bool InstallSignalHandlers() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0;
}

void RestoreSignalHandlers() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int& fd : g_signalPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// One line of the start-up log ("startuplog.txt" in the data folder).
void StartupLog(const QString& S) {
    cv_report::StartupLog(S);
}

// Says a start-up failure on standard error and in the start-up log.
void Fail(bool AToStartupLog, const QString& S) {
    std::fprintf(stderr, "corvanta: %s\n", S.toLocal8Bit().constData());
    if (AToStartupLog) StartupLog(S);
}

// "" when the file can be read, else why not.
QString CheckReadable(const QString& AFN) {
    const QFileInfo fi(AFN);
    if (!fi.exists()) return QStringLiteral("file not found");
    if (fi.isDir()) return QStringLiteral("is a folder");
    QFile f(AFN);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    return QString();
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

// The main window of the headless start: the one playlist (tab 0), no view. The show stage
// runs the command line's start-up action.
class THeadlessMainWindow : public cv_init::IMainWindow, public cv_init::ICommandLineWindow {
public:
    THeadlessMainWindow(THeadlessPlaylistFrame* AFrame, TProfile* AProfile, QString ACmd, QString AArg)
        : FFrame(AFrame), FProfile(AProfile), FCmd(std::move(ACmd)), FArg(std::move(AArg)) {}
    void Show() override {
        if (cv_init::ProcessCommandLine(*this, FCmd, FArg)) {
            if (FCmd == QLatin1String("list"))
                StartupLog(QStringLiteral("Playlist \"%1\": %2 items").arg(FArg).arg(FFrame->Playlist()->Count()));
            return;
        }
        FFailed = true;
        if (FCmd == QLatin1String("list")) Fail(true, QStringLiteral("Unable to read the playlist \"%1\"").arg(FArg));
        else Fail(true, QStringLiteral("Unable to open \"%1\"").arg(FArg));
    }
    bool Failed() const { return FFailed; }

    IPlaylistFrame* PlayingFrame() override { return FFrame; }
    qint32 CurrentPlaylistIdx() override { return 0; }
    IPlaylistFrame* PlaylistFrame(qint32 AIdx) override { return AIdx == 0 ? FFrame : nullptr; }
    // With a start or resume line in autoexec.ini the autorun step decides what plays first;
    // nothing starts before it (a resumed list would otherwise log and count its first item
    // as played, unheard).
    void StartPlayback(IPlaylistFrame*, qint32 AIndex) override {
        if (dm_player::ReadAutoexec() != dm_player::TAutoexecLine::None) return;
        if (TPlaybackControl* c = dm_player::PlaybackControl()) c->DoStartPlayback(AIndex, -1);
    }
    void LoadProfile(const QString& AFileName) override {
        if (!QFileInfo::exists(AFileName)) return;
        FProfile->Read(AFileName);
        com_settings::SetCurrentProfileFN(AFileName);
    }
    void UpdateStatusInfo() override {}

private:
    THeadlessPlaylistFrame* FFrame;
    TProfile* FProfile;
    QString FCmd, FArg;
    bool FFailed = false;
};

} // namespace

int Run(const QString& ACmd, const QString& AArg) {
    if (!InstallSignalHandlers()) {
        Fail(false, QStringLiteral("Unable to install the signal handlers"));
        return 1;
    }
    com_settings::UnitInit();
    StartupLog(QStringLiteral("Starting up (%1)").arg(QStringLiteral(CV_VERSION_TEXT)));
    // The instance lock, settings phase 1 and the start-up delay. Another instance of this
    // data folder runs: it was asked to come to the front, and this one ends.
    if (!cv_init::InitProgram()) {
        cv_report::StartupLogDone();
        com_settings::UnitFinal();
        RestoreSignalHandlers();
        return 0;
    }
    int exitCode = 0;
    {
        // The reports and broadcasting seams, and the event log (without a view).
        program_services::InstallServices();
        if (const QString err = com_settings::GetInitError(); !err.isEmpty()) StartupLog(err);
        // A settings file that could not be read whole: the next save keeps it as ".damaged".
        const auto logUnread = [](const QString& AName, const QString& AError) {
            StartupLog(QStringLiteral("Unable to read \"%1\": %2. The damaged file is kept as \"%1.damaged\" "
                                          "at the next save; the backup \"%1.bak\" is left as it is")
                               .arg(AName, AError));
        };
        if (!com_settings::PlayerIni()->ReadSuccessful)
            logUnread(com_settings::UserDir() + QStringLiteral("player.ini"), com_settings::PlayerIni()->ReadErrorText);
        if (!com_settings::SystemIni()->ReadSuccessful)
            logUnread(com_settings::UserDir() + QStringLiteral("system.ini"), com_settings::SystemIni()->ReadErrorText);

        // The profile of the last run, or the defaults when there is none.
        TProfile profile;
        com_settings::LoadLastProfileName();
        if (QFileInfo::exists(com_settings::CurrentProfileFN())) {
            profile.Read(com_settings::CurrentProfileFN());
            if (!profile.ReadErrorText.isEmpty()) logUnread(com_settings::CurrentProfileFN(), profile.ReadErrorText);
        }
        com_settings::SetCurrentProfile(&profile);
        com_settings::FXParams().FromText(profile.AdditionalFX); // reset unless exactly 68 bytes

        const bool play = ACmd == QLatin1String("file") || ACmd == QLatin1String("list");
        if (play) {
            if (const QString why = CheckReadable(AArg); !why.isEmpty()) {
                Fail(true, QStringLiteral("Unable to open \"%1\": %2").arg(AArg, why));
                exitCode = 1;
            }
        }

        std::unique_ptr<TdmPlayer> dm;
        std::unique_ptr<TPlaylist> playlist;
        std::unique_ptr<THeadlessPlaylistFrame> frame; // "load" and the resume playlist find it
        // The main timer's tick count lives here: the timer calls a copy of its callback, so
        // a count kept inside the callback would start from 0 at every tick.
        quint64 mainTicks = 0;
        std::unique_ptr<platform::Timer> mainTimer;
        std::unique_ptr<THeadlessMainWindow> window;
        if (exitCode == 0) {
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
            TPlayback* player = dm_player::MainPlayback();

            playlist = std::make_unique<TPlaylist>();
            playlist->SetPlayback(player);
            player->SetCurrentPlaylist(playlist.get());
            frame = std::make_unique<THeadlessPlaylistFrame>(playlist.get());
            // The resume point saves the playing list beside the profile through this writer.
            dm_services::Services().Library.SavePlaylistFrame =
                [](IPlaylistFrame* AFrame, const QString& AFileName, qint32 AFlags) -> std::optional<m3u_playlist::TPlaylistSave> {
                if (!AFrame || !AFrame->Playlist()) return std::nullopt;
                return m3u_playlist::PrepareSave(*AFrame->Playlist(), AFileName, AFlags);
            };
            cv_init::CreateCommon();
            window = std::make_unique<THeadlessMainWindow>(frame.get(), &profile, ACmd, AArg);
            cv_init::CreateZoneWindow();
            if (!cv_init::ApplySettingsPhase(2, true))
                StartupLog(QStringLiteral("The library database is not available: %1").arg(player_tags::LastDatabaseError()));
            dm->Init();
            // The profile's scheduler state and its events file.
            dm_services::SetSchedulerOn(profile.ScheduleState ? dm_services::cbChecked : dm_services::cbUnchecked);
            if (profile.SchedulerSuspended) dm_services::SetSchedulerOn(dm_services::cbGrayed);
            dm_services::SetSchedulerManual(profile.SchedulerManual);
            const QString events = com_settings::DataFolder() + QStringLiteral("Presets/Schedule/") +
                                   QFileInfo(com_settings::CurrentProfileFN()).completeBaseName() + QStringLiteral(".sdl");
            if (QFileInfo::exists(events)) cv_scheduler::LoadEvents(events, false);
            remote_wiring::Start();
            // The main timer: the queue check every 6th tick, the resume point every 200th.
            mainTimer = std::make_unique<platform::Timer>(100, [&mainTicks, &dm] {
                ++mainTicks;
                if (mainTicks % 6 == 0) dm->SchedulerCheckQueue();
                if (mainTicks % 200 == 0) dm->SetPlaylistResumePoint(false);
            });
            // The show stage: the command line's start-up action.
            window->Show();
            if (window->Failed()) exitCode = 1;
        }

        if (exitCode == 0) {
            QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
            QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] {
                char buf[16];
                while (read(g_signalPipe[0], buf, sizeof buf) > 0) {}
                cv_report::AddReport(QStringLiteral("Signal received: shutting down"), rtSystem);
                QCoreApplication::quit();
            });
            dm_player::SetCloseProgramHandler([] { QCoreApplication::quit(); });
            StartupLog(QStringLiteral("Running"));
            mainTimer->setEnabled(true);
            // Once the program runs: the listener counter, the autorun file, the streaming
            // outputs; then the start-up log ends.
            QTimer::singleShot(0, [] {
                program_services::StartStatsReader();
                StartupLog(QStringLiteral("Autorun"));
                dm_player::RunAutoexec([] { dm_player::ResumePlaylist(); });
                program_services::StartEncoders();
                StartupLog(QStringLiteral("All done"));
                cv_report::StartupLogDone();
            });
            QCoreApplication::exec();
        }
        // Closing: library update jobs stop before their next file; a second or so for them.
        program_closing::SetClosing(true);
        thrd_BaseUpdate::WaitForUpdates();

        remote_wiring::Stop();
        // Nothing feeds the normalisation queue any more: its worker ends (waiting files are
        // dropped, the file being measured stores nothing).
        cv_normalize_queue::NormalizeQueue().StopThread();
        if (mainTimer) mainTimer->setEnabled(false);
        if (dm && dm_player::MainPlayback()) {
            // The close writes the resume point: empty when the list has no current item.
            TPlaylist* cur = dm_player::MainPlayback()->GetCurrentPlaylistP();
            dm->SetPlaylistResumePoint(!cur || !cur->CurrentTrack());
        }
        // Outputs, reconnect timers and the listener counter end before the audio set-up goes.
        program_services::StopBroadcasting();
        if (dm) {
            cv_live::StopLiveSources();
            cv_sweepers::StopSweeperPreloads();
            dm->Deinit();
            dm->Destroy();
            dm.reset();
        }
        cv_teaser::SetTeaserBuilder({});
        cv_teaserbuilder::StopAllLoaders();
        dm_player::RemoveFatalHandler();
        remote_wiring::Free();
        dm_services::Services().Library.SavePlaylistFrame = nullptr;
        window.reset();
        cv_init::FreeCommon();
        frame.reset();
        playlist.reset();
        mainTimer.reset();
        player_tags::Stop(); // no playlist reads tags any more
        // "Shut down" is the event log's last entry; the log then writes its day file and ends.
        program_services::RemoveServices(QStringLiteral("Shut down"));
        com_settings::SetCurrentProfile(nullptr);
        cv_report::StartupLogDone();
    }
    cv_init::CloseMainWindowEndpoint();
    cv_init::ReleaseInstanceLock();
    com_settings::UnitFinal();
    RestoreSignalHandlers();
    return exitCode;
}

} // namespace player_program
