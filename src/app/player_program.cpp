#include "player_program.h"

#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "cv_engines.h"
#include "cv_mainplayer.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "funcs_bass.h"
#include "hv_logger.h"
#include "playlist_services.h"
#include "devices/devices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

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

// Says a start-up failure on standard error and in the start-up log.
void Fail(TLog* AStartupLog, const QString& S) {
    std::fprintf(stderr, "corvanta: %s\n", S.toLocal8Bit().constData());
    if (AStartupLog) AStartupLog->Log(S);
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

// Without a sound card nothing pulls the main mixer; the no-sound device does, at the pace of
// the wall clock, so the list plays on as it would on a card. Returns the split it pulls
// (0 when it could not be attached, said in the start-up log).
quint32 PullMainMixerWithoutSound(TAudio& AAudio, TLog& AStartupLog) {
    namespace snd = platform::sound;
    const quint32 split = snd::createSplit(AAudio.MainMixer(), snd::FlagDecode | snd::FlagFloat);
    if (split && snd::setDeviceSource(0, snd::frameSource(split))) return split;
    AStartupLog.Log(QStringLiteral("Unable to play on the no-sound device: error %1").arg(snd::lastError()));
    if (split) snd::freeChannel(split);
    return 0;
}

} // namespace

int Run(const QString& ACmd, const QString& AArg) {
    if (!InstallSignalHandlers()) {
        Fail(nullptr, QStringLiteral("Unable to install the signal handlers"));
        return 1;
    }
    com_settings::UnitInit();
    int exitCode = 0;
    {
        TLog startupLog(com_settings::UserDir() + QStringLiteral("Log/startuplog.txt"), 2);
        startupLog.Log(QStringLiteral("Starting up (%1)").arg(QStringLiteral(CV_VERSION_TEXT)));
        if (const QString err = com_settings::GetInitError(); !err.isEmpty()) startupLog.Log(err);
        // A settings file that could not be read whole: the next save keeps it as ".damaged".
        const auto logUnread = [&startupLog](const QString& AName, const QString& AError) {
            startupLog.Log(QStringLiteral("Unable to read \"%1\": %2. The damaged file is kept as \"%1.damaged\" "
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
                Fail(&startupLog, QStringLiteral("Unable to open \"%1\": %2").arg(AArg, why));
                exitCode = 1;
            }
        }

        std::unique_ptr<TAudio> audio;
        std::unique_ptr<TPlaylist> playlist;
        std::unique_ptr<TPlaybackControl> control;
        std::unique_ptr<TPlayback> player;
        quint32 noSoundSplit = 0;
        if (exitCode == 0) {
            InstallDurationHook();
            // Every engine checks every 200 ms whether its stream ended unnoticed, so that an
            // item whose end was missed is ended and the list plays on.
            cv_engines::EngineWatchdogEnabled = true;
            if (com_settings::PlayerIni()->PlaybackDebugLog)
                TPlayback::EnableDebugLog(com_settings::UserDir() + QStringLiteral("Log"));
            audio = std::make_unique<TAudio>(com_settings::SystemIni(),
                                             [&startupLog](const QString& S) { startupLog.Log(S); });
            audio->InitMixer();
            control = std::make_unique<TPlaybackControl>();
            player = std::make_unique<TPlayback>(audio->MusicMixer(), audio->MainMixer(), nullptr,
                                                 [] { return platform::Clock::instance().now(); });
            player->FileTypes = profile.FileTypes();
            player->PlayerSettings = com_settings::PlayerIni();
            player->ProfileSettings = &profile;
            control->SetMainPlayback(player.get());
            audio->InitMainOutputs(-1);
            const int device = audio->OutputDeviceNumber(0);
            platform::sound::DeviceInfo info;
            if (device > 0 && platform::sound::deviceInfo(device, info))
                startupLog.Log(QStringLiteral("Main output: %1").arg(QString::fromStdString(info.name)));
            else
                startupLog.Log(QStringLiteral("No sound card: the main output plays on the no-sound device"));
            if (device <= 0 && audio->OutputDeviceNumber(1) <= 0) noSoundSplit = PullMainMixerWithoutSound(*audio, startupLog);

            playlist = std::make_unique<TPlaylist>();
            playlist->SetPlayback(player.get());
            player->SetCurrentPlaylist(playlist.get());
            if (ACmd == QLatin1String("list")) {
                TPlaylistAddParams params;
                audio_playback::InitAddParams(params);
                const qint32 n = playlist->InsertTracks(AArg, params);
                if (n < 0) {
                    Fail(&startupLog, QStringLiteral("Unable to read the playlist \"%1\"").arg(AArg));
                    exitCode = 1;
                } else {
                    startupLog.Log(QStringLiteral("Playlist \"%1\": %2 items").arg(AArg).arg(n));
                }
            } else if (ACmd == QLatin1String("file")) {
                TPlaylistAddParams params;
                audio_playback::InitAddParams(params);
                playlist->AddTrack(AArg, params);
            }
        }

        if (exitCode == 0) {
            QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
            QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&startupLog] {
                char buf[16];
                while (read(g_signalPipe[0], buf, sizeof buf) > 0) {}
                startupLog.Log(QStringLiteral("Signal received: shutting down"));
                QCoreApplication::quit();
            });
            startupLog.Log(QStringLiteral("Running"));
            if (playlist && playlist->Count() > 0) control->DoStartPlayback(ACmd == QLatin1String("file") ? playlist->Count() - 1 : 0, -1);
            QCoreApplication::exec();
        }

        if (player) player->Stop(0);
        if (noSoundSplit) {
            platform::sound::setDeviceSource(0, nullptr);
            platform::sound::freeChannel(noSoundSplit);
        }
        control.reset();
        player.reset();
        playlist.reset();
        audio.reset();
        com_settings::SetCurrentProfile(nullptr);
        startupLog.Log(QStringLiteral("Shut down"));
    } // the start-up log writes what is queued and closes
    com_settings::UnitFinal();
    RestoreSignalHandlers();
    return exitCode;
}

} // namespace player_program
