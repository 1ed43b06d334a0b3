/*
 * Builds and tears down the player's audio side and keeps the handles the rest of the program
 * reaches it through. The constructor makes timers, pictures, transport control and hidden window.
 * Create then makes the audio object, its mixers, the main playback and the outputs, in that
 * order, because each takes something from the one before. Init follows with the scheduler, Deinit
 * undoes the work, and Destroy must come after Deinit. The file-level pointers are borrowed views
 * of the objects the module owns, so code that uses them checks for null. The last part handles
 * fatal signals.
 */
#include "dm_player.h"

#include "audio_main.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "crashreport.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_dspmanager.h"
#include "cv_engines.h"
#include "cv_engines_url.h"
#include "cv_mainplayer.h"
#include "cv_uac.h"
#include "cv_utils_settings.h"
#include "cv_utils_state.h"
#include "devices/devices.h"
#include "hv_utils_system.h"
#include "com_settings_lang.h"
#include "hv_utils_items.h"
#include "service_hooks.h"
#include "sound.h"
#include "timer.h"
#include "ui_service.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QThread>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// These pointers own nothing. The constructor and Create fill them, UsePlayback may change
// g_player, and Deinit clears g_player, g_control and g_audio before the objects behind them are
// destroyed.
TdmPlayer* g_module = nullptr;
TPlayback* g_player = nullptr;
TPlaybackControl* g_control = nullptr;
TAudio* g_audio = nullptr;
IPlayerForm* g_mainForm = nullptr;
std::atomic<qint64> g_helperPid{0};
// 1 from the start, 0 once a fatal error is to end in a restart. It is atomic because
// FatalSignalHandler writes it, on whatever thread the signal strikes.
std::atomic<qint32> g_health{1};
qint32 g_closeReason = 0;
std::function<void()> g_closeHandler;
std::function<bool()> g_closeAllowed;
std::function<void()> g_restoreHandler;

// The no-sound stream reader of today: the no-sound device pulls the main mixer at the pace
// of the wall clock, so a station without a card plays on. Used while no reader is installed.
quint32 g_noSoundSplit = 0;

// The split is a decoding copy of the mixer's output, so the mixer itself stays usable by others.
// Device 0 is the no-sound device, and setting the split as its source makes that device draw the
// data.
void PullMainMixerWithoutSound(quint32 AMainMixer) {
    namespace snd = platform::sound;
    // A second call keeps the running split, since a second reader of the mixer is not needed.
    if (g_noSoundSplit) return;
    const quint32 split = snd::createSplit(AMainMixer, snd::FlagDecode | snd::FlagFloat);
    if (split && snd::setDeviceSource(0, snd::frameSource(split))) {
        g_noSoundSplit = split;
        return;
    }
    // The error is read before the split is freed, because a later library call may replace the
    // last error.
    dm_services::StartupLog(QStringLiteral("Unable to play on the no-sound device: error %1").arg(snd::lastError()));
    if (split) snd::freeChannel(split);
}

// The device lets go of its source first and the split is freed after that, so the device does not
// pull from a freed channel. Does nothing when no split exists.
void StopPullWithoutSound() {
    if (!g_noSoundSplit) return;
    platform::sound::setDeviceSource(0, nullptr);
    platform::sound::freeChannel(g_noSoundSplit);
    g_noSoundSplit = 0;
}

// Device mixers of secondary outputs: each device plays one bus mixer into which the players'
// device mixers are added, so several players share a device.
std::map<int, quint32> g_deviceBuses;
// Called by DoUpdateAutoAmp after the main player's own update; empty until SetAuxPlayersAutoAmp
// installs it.
std::function<void()> g_auxAutoAmp;

// Returns the bus of a device, made on first use, or 0 when it can't be made. The first caller
// settles rate and channels: if device 2 got its bus at 44100, a later call with 48000 is given
// that same 44100 bus. The buses live until FreeDeviceBuses.
quint32 DeviceBus(int ADevice, int ARate, int AChannels) {
    namespace snd = platform::sound;
    auto it = g_deviceBuses.find(ADevice);
    if (it != g_deviceBuses.end()) return it->second;
    // The non-stop flag keeps the bus running while no player is plugged in, so the device does
    // not see the end of its source.
    const quint32 bus = snd::createMixer(ARate, AChannels, snd::FlagFloat | snd::FlagMixerNonStop);
    if (!bus) return 0;
    // A bus that no device pulls is freed at once and not remembered, so the next call tries
    // again.
    if (!snd::setDeviceSource(ADevice, snd::frameSource(bus))) {
        snd::freeChannel(bus);
        return 0;
    }
    g_deviceBuses[ADevice] = bus;
    return bus;
}

// The silence detector sees the main player through this adapter.
} // namespace

namespace {

// The position in this list is the picture's index, so a new name belongs at the end, or the later
// indexes shift. The names up to "down_arrow" take 0 to 41, the event pictures 42 to 53, the
// digits 54 to 63 and the last six 64 to 69.
QStringList MainImageNames() {
    QStringList n = {QStringLiteral("new"), QStringLiteral("open"), QStringLiteral("save"), QStringLiteral("save_as"),
                     QStringLiteral("cut"), QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("undo"),
                     QStringLiteral("wz_left"), QStringLiteral("wz_two"), QStringLiteral("wz_one"),
                     QStringLiteral("wz_three"), QStringLiteral("wz_additional"), QStringLiteral("add_file"),
                     QStringLiteral("add folder"), QStringLiteral("addtracks_from_playlist"),
                     QStringLiteral("add_playlist"), QStringLiteral("record"), QStringLiteral("statistic"),
                     QStringLiteral("broadcast_on"), QStringLiteral("broadcast_off"), QStringLiteral("settings"),
                     QStringLiteral("stop_small"), QStringLiteral("userprofile"), QStringLiteral("help"),
                     QStringLiteral("hotkeys"), QStringLiteral("crossfades"), QStringLiteral("file_explorer"),
                     QStringLiteral("search"), QStringLiteral("scheduler"), QStringLiteral("DSP"),
                     QStringLiteral("notepad"), QStringLiteral("music_library"), QStringLiteral("ads_scheduler"),
                     QStringLiteral("playlist_generator"), QStringLiteral("report_generator"), QStringLiteral("wizard"),
                     QStringLiteral("multiple_action"), QStringLiteral("edit"), QStringLiteral("status_off"),
                     QStringLiteral("status_on"), QStringLiteral("down_arrow")};
    // Three states for each kind, in this order: "event_playlist_normal" is the second of the
    // third kind, so its index is 42 + 2 * 3 + 1 = 49.
    for (const char* kind : {"event_command_", "event_multipleaction_", "event_playlist_", "event_singlefile_"})
        for (const char* state : {"disabled", "normal", "withrepeat"}) {
            QString s = QLatin1String(kind) + QLatin1String(state);
            // EventIcon tests the state for the beginning "withr", so the repeat mark is drawn
            // with either spelling. The spelling counts when the picture is looked up by name.
            if (s == QLatin1String("event_multipleaction_withrepeat")) s = QStringLiteral("event_multipleaction_withrpeat");
            n << s;
        }
    // The order of the keyboard's digit row: "1" is at 54 and "0" comes last, at 63.
    for (int d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) n << QString::number(d);
    n << QStringLiteral("Mute") << QStringLiteral("ads") << QStringLiteral("music") << QStringLiteral("playlist")
      << QStringLiteral("report") << QStringLiteral("ads-scheduler");
    return n;
}

class TPlayerSilenceAdapter;

} // namespace

// ---------------------------------------------------------------------------------------
// Creation

TdmPlayer::TdmPlayer(QObject* AOwner) : QObject(AOwner) {
    // 1. The components; FResumePlaylistSaved starts True.
    auto timer = [this](int AInterval, bool AEnabled, void (TdmPlayer::*AHandler)()) {
        // The timer calls back through this object, so it must not outlive the module; the
        // unique_ptr members see to that.
        auto t = std::make_unique<platform::Timer>(AInterval, [this, AHandler] { (this->*AHandler)(); });
        t->setEnabled(AEnabled);
        return t;
    };
    // Of the timers made through the helper, this one alone runs from the start. The others wait
    // until something starts or enables them.
    FDeviceChecker = timer(45000, true, &TdmPlayer::tmrDeviceCheckerTimer);
    FTZSync = std::make_unique<platform::Timer>(5000, [] {}); // does nothing
    FEncoderTitleUpdate = timer(1000, false, &TdmPlayer::tmrEncoderTitleUpdateTimer);
    FEncoderSetTitle = timer(5000, false, &TdmPlayer::tmrEncoderSetTitleTimer);
    FUpdateTrackInfo = timer(500, false, &TdmPlayer::tmrUpdateTrackInfoTimer);
    FEqInit = timer(1000, false, &TdmPlayer::tmrEqInitTimer);
    FSchedulerOn = timer(60000, false, &TdmPlayer::tmrSchedulerOnTimer);
    FImages.push_back(std::make_unique<TImageCollection>(
        QStringLiteral("icImages"),
        QStringList{QStringLiteral("DownArrow"), QStringLiteral("track_information"), QStringLiteral("stop"),
                    QStringLiteral("sound_icon"), QStringLiteral("sound_icon_no"), QStringLiteral("next"),
                    QStringLiteral("prev"), QStringLiteral("Add"), QStringLiteral("Edit"), QStringLiteral("Delete"),
                    QStringLiteral("Clear"), QStringLiteral("Save"), QStringLiteral("delete-blue"),
                    QStringLiteral("Prelisten"), QStringLiteral("accuweather")},
        16));
    // Both playlist collections are built from this one list, so an index means the same picture
    // in either.
    const QStringList pl = {QStringLiteral("track"),    QStringLiteral("track_played"), QStringLiteral("scheduled"),
                            QStringLiteral("scheduled_played"), QStringLiteral("prelisten"), QStringLiteral("delete"),
                            QStringLiteral("play"),     QStringLiteral("add_stop"),     QStringLiteral("comment"),
                            QStringLiteral("clock")};
    FImages.push_back(std::make_unique<TImageCollection>(QStringLiteral("icPlaylist"), pl, 16));
    FImages.push_back(std::make_unique<TImageCollection>(QStringLiteral("icPlaylist2"), pl, 16));
    FImages.push_back(std::make_unique<TImageCollection>(QStringLiteral("icMain"), MainImageNames(), 24));
    // The "Color" and "Flat" interface icons of the profile's icon set choice.
    FImages.push_back(std::make_unique<TImageCollection>(QStringLiteral("icMain2"), MainImageNames(), 24,
                                                         TImageCollection::TStyle::Flat));
    FResumePlaylistSaved = true;

    // 2. Transport control and the hidden window.
    FControl = std::make_unique<TPlaybackControl>();
    // The window exists before the control and the reports are given its handle. What is sent to
    // it arrives in WndProc.
    FWnd = std::make_unique<platform::MessageWindow>(
        [this](quint32 AMsg, quintptr AW, qintptr AL) { return WndProc(AMsg, AW, AL); });
    FControl->DataModuleWnd = FWnd->handle();
    // Through these hooks the transport control reaches the module and the services without
    // knowing them. Those that capture this stay valid because the module owns the control and
    // frees it in Deinit.
    FControl->Hooks.StartTrackInfoRefresh = [this] { FUpdateTrackInfo->start(); };
    FControl->Hooks.WriteEmptyResumePoint = [this] { SetPlaylistResumePoint(true); };
    FControl->Hooks.ResumePlaylistChanged = [this] { ResumePlaylistSavedReset(); };
    FControl->Hooks.RelayOnAir = [] { return dm_services::IsRelayActive(); };
    FControl->Hooks.RegisterPlayedTrack = [](TPlayback*) {
        dm_player::RegisterPlayedTrack();
    };
    FControl->Hooks.SendNowPlaying = [](bool AUpdateArtwork) {
        if (AUpdateArtwork) dm_player::UpdateCurrentArtwork();
        dm_player::UpdateNowPlaying();
    };
    FControl->Hooks.TeaserDescription = [](const QString& AEntry) {
        // The service is looked up at each call, so a provider installed later is found; without
        // one the description is empty.
        const auto& f = dm_services::Services().Fillers.GetTeaserDescription;
        return f ? f(AEntry) : QString();
    };
    FControl->Hooks.CloseOverlays = [](const QString& ACode) {
        if (const auto& f = dm_services::Services().Live.CloseOverlaysByDtmf) f(ACode);
    };
    // Published at the end, when control and window are ready for callers that come in through
    // these pointers.
    g_control = FControl.get();
    cv_utils::SetReportWindow(FWnd->handle());
    g_module = this;
}

// Runs once after the constructor. The numbered steps depend on each other: the playback is made
// on the mixers of FAudio, and the outputs are opened when the playback is already in place.
void TdmPlayer::Create() {
    using dm_services::StartupLog;
    TSystemIni* sys = com_settings::SystemIni();
    // 3.
    StartupLog(QStringLiteral("Init P audio"));
    // Errors of the audio object go to the playback report, which can already reach the hidden
    // window made by the constructor.
    FAudio = std::make_unique<TAudio>(sys, [](const QString& S) { cv_utils::ReportPlaybackError(S); });
    g_audio = FAudio.get();
    // 4.
    StartupLog(QStringLiteral("Init P input"));
    FAudio->InitInputs();
    StartupLog(QStringLiteral("Init P audio mixer"));
    FAudio->InitMixer();
    // 5.
    if (cv_utils::IsNoSoundOutput()) {
        StartupLog(QStringLiteral("Init P stream reader"));
        // An installed stream reader takes precedence; the built-in pull through device 0 steps in
        // when there is none.
        if (const auto& f = dm_services::Services().Live.StartStreamReader) f(FAudio->MainMixer());
        else PullMainMixerWithoutSound(FAudio->MainMixer());
        FStreamReaderStarted = true;
    }
    // 6.
    StartupLog(QStringLiteral("Init P playback"));
    const auto& trackList = dm_services::Services().Library.TrackList;
    TTrackListBase* tracks = trackList ? trackList() : nullptr;
    // The clock is passed as a function, so the playback asks for the current time whenever it
    // needs it. The track list may be null when the library service is absent.
    FOwnPlayer = std::make_unique<TPlayback>(FAudio->MusicMixer(), FAudio->MainMixer(), tracks,
                                             [] { return com_settings::NowTZ(); });
    TProfile* profile = com_settings::CurrentProfile();
    if (profile) FOwnPlayer->FileTypes = profile->FileTypes();
    FOwnPlayer->PlayerSettings = com_settings::PlayerIni();
    FOwnPlayer->ProfileSettings = profile;
    FOwnPlayer->InputManager = FAudio.get();
    UsePlayback(FOwnPlayer.get());
    if (const auto& mic = dm_services::Services().Live.Microphone) FOwnPlayer->Microphone = mic();
    // 7.
    FAudio->InitMainOutputs(-1);
    // A station without a sound card: when neither of the first two slots opened a device,
    // the no-sound device pulls the mix, so the list plays on as it would on a card.
    const int device = FAudio->OutputDeviceNumber(0);
    platform::sound::DeviceInfo info;
    // Device numbers from 1 up are real cards. 0 is the no-sound device, so it takes the other
    // branch together with negative numbers.
    if (device > 0 && platform::sound::deviceInfo(device, info))
        StartupLog(QStringLiteral("Main output: %1").arg(QString::fromStdString(info.name)));
    else
        StartupLog(QStringLiteral("No sound card: the main output plays on the no-sound device"));
    // Skipped when step 5 has already started a reader, as two pulls would both draw on the main
    // mixer.
    if (!FStreamReaderStarted && device <= 0 && FAudio->OutputDeviceNumber(1) <= 0) {
        PullMainMixerWithoutSound(FAudio->MainMixer());
        // Deinit stops the reader by this flag, so it is set here when the pull really started,
        // which a non-zero split shows.
        FStreamReaderStarted = g_noSoundSplit != 0;
    }
    StartupLog(QStringLiteral("Audio Init done"));
    // 8.
    StartupLog(QStringLiteral("Loading plugins"));
    audio_main::LoadBassPlugins(com_settings::ProgramDir() + QStringLiteral("plugins"), false);
    StartupLog(QStringLiteral("Done loading plugins"));
    // 9.
    StartupLog(QStringLiteral("Loading played tracks"));
    if (const auto& f = dm_services::Services().Reports.LoadPlayedTracks) f();
    // 10.
    StartupLog(QStringLiteral("TrackList state"));
    if (const auto& f = dm_services::Services().Library.LoadTrackListState) f();
    // 11. The floating-point control word has no counterpart here.
}

// Makes a playback the main one. It does not take ownership, so the caller keeps the object alive
// until another one, or null, is set. With null the control is not told and keeps what it had.
void TdmPlayer::UsePlayback(TPlayback* APlayback) {
    g_player = APlayback;
    if (!APlayback) return;
    FControl->SetMainPlayback(APlayback);
    // Commands that come from playlist entries run through ExecCmd with the origin Playlist, which
    // sets them apart from commands of other sources.
    APlayback->ExternalProcs.Init(
        [this](const QString& Cmd, qint32 Idx) { return ExecCmd(Cmd, Idx, TCmdOrigin::Playlist); },
        [](const QString& AFileName) {
            if (const auto& f = dm_services::Services().Commands.MarkGetfileFileUsed) f(AFileName);
        });
}

void TdmPlayer::DeleteUsedGetfileFiles() {
    if (const auto& f = dm_services::Services().Commands.DeleteUsedGetfileFiles) f();
}

void TdmPlayer::Init() {
    // The scheduler engine: its timer, and what it asks of the main player.
    auto& h = cv_scheduler::Hooks();
    // g_player is read at each call and not captured, so the answer follows UsePlayback and turns
    // false in Deinit.
    h.MainPlayerExists = [] { return g_player != nullptr; };
    h.ProcessDTMFExit = [](const QString& ACode) {
        if (g_control) g_control->ProcessDTMFExit(ACode);
    };
    // The timer is made after the hooks are set, so its first tick already finds them.
    cv_scheduler::CreateSchedulerTimer();
    // The relay's callbacks, the statistics callbacks and the microphone's window are
    // installed by those units from dm_player's routines (RelayStateEvent, RelayTitleNotify,
    // ReportStatsDatabaseError, GetLastArtworkIdCallback) when they are present.
    SetEncoderTitleUpdateTimer();
    dm_player::UpdateSilenceDetector();
}

// Ends the audio side. The order is the reverse of the need: first what may start new playback,
// then the readers of the mixers, then the player, and last the audio object that owns the mixers.
void TdmPlayer::Deinit() {
    if (FDeinit) return;
    auto& s = dm_services::Services();
    hv_utils::StopNoSleep();
    // The scheduler goes early, so that no event fires into a player that is being taken down.
    cv_scheduler::FreeSchedulerTimer();
    cv_scheduler::Hooks().MainPlayerExists = nullptr;
    cv_scheduler::Hooks().ProcessDTMFExit = nullptr;
    if (s.Library.SaveTrackListState) s.Library.SaveTrackListState();
    // Both kinds of reader are stopped, whichever ran, since StopPullWithoutSound does nothing
    // without a split. This must come before FAudio is destroyed, as they read its main mixer.
    if (FStreamReaderStarted) {
        if (s.Live.StopStreamReader) s.Live.StopStreamReader();
        StopPullWithoutSound();
        FStreamReaderStarted = false;
    }
    // The buses are detached from their devices here; the mixers plugged into them belong to the
    // callers of InitDeviceMixer.
    dm_player::FreeDeviceBuses();
    dm_player::ResetUnitState(); // frees the silence detector
    // The player stops here because the program ends, not because an operator stopped it:
    // the resume point the close wrote must stay, so the stop no longer writes the empty one.
    if (FControl) FControl->Hooks.WriteEmptyResumePoint = nullptr;
    dm_player::StopResumePointWriter(); // the close's point reaches the disk
    // g_player may be a playback set from outside, so it is stopped through this pointer and not
    // through FOwnPlayer.
    if (g_player) g_player->Stop(0);
    if (FOwnPlayer) TPlayback::Shutdown();
    // Cleared before the objects go, so the hooks and routines that test these pointers see null
    // and not a dying object.
    g_control = nullptr;
    g_player = nullptr;
    // The control refers to the playback, and the playback was made on the mixers of FAudio, so
    // they are destroyed in this order.
    FControl.reset();
    FOwnPlayer.reset();
    g_audio = nullptr;
    FAudio.reset();
    if (s.Reports.SavePlayedTracks) s.Reports.SavePlayedTracks();
    // Reports stop using the hidden window here, because Destroy removes it next.
    cv_utils::SetReportWindow(platform::MessageWindow::Handle());
    // Set at the very end: it makes a second Deinit return at once and lets Destroy proceed.
    FDeinit = true;
}

void TdmPlayer::Destroy() {
    // Calling this before Deinit is a programming error and throws. A second call after a
    // successful one returns quietly.
    if (!FDeinit) throw std::logic_error("Finalization not performed.");
    if (FDestroyed) return;
    FDestroyed = true;
    // The menu was made without a parent, so it is deleted by hand. The tray icon is a child of
    // this object and goes with it.
    delete FTrayMenu;
    FTrayMenu = nullptr;
    FWnd.reset();
}

TdmPlayer::~TdmPlayer() {
    try {
        // Catches up on a Deinit that was not called. Exceptions are swallowed, because one that
        // leaves a destructor ends the program.
        if (!FDeinit) Deinit();
    } catch (...) {
    }
    delete FTrayMenu;
    // Cleared if it still points here; a module made later may have put itself in its place.
    if (g_module == this) g_module = nullptr;
}

platform::MessageWindow::Handle TdmPlayer::WndHandle() const {
    return FWnd ? FWnd->handle() : platform::MessageWindow::Handle();
}

// ---------------------------------------------------------------------------------------
// Hidden window

qintptr TdmPlayer::WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam) {
    switch (AMsg) {
    case platform::msg::WM_REPORT_PLAYBACK: {
        // The message carries a pointer to the sender's string. It is read here and not deleted,
        // so the string must live until this returns.
        const auto* text = reinterpret_cast<const QString*>(ALParam);
        if (!text) return 0;
        const qint32 kind = qint32(AWParam);
        // 0 counts as an error, a value between rtNone and rtPlayback is taken as that type, and a
        // value outside that range becomes rtPlayback.
        const TReportType rt = kind == 0 ? rtError : (kind >= rtNone && kind <= rtPlayback ? TReportType(kind) : rtPlayback);
        cv_report::AddReport(*text, rt);
        return 0;
    }
    case platform::msg::WM_OUTPUT_CONNECT_RESULT:
        dm_player::OutputConnectResult(qint32(AWParam), qint32(ALParam));
        return 0;
    case platform::msg::WM_SAVE_PLAYED_TRACKS:
        if (const auto& f = dm_services::Services().Reports.SavePlayedTracks) f();
        return 0;
    case platform::msg::WM_NEXT_TRACK:
        // After a relay ended with RelayNextSongOnEnd: go on with the playlist.
        if (g_player) g_player->Next(-1);
        return 0;
    case platform::msg::WM_RELAY_STATE_CHANGED:
        if (g_mainForm) g_mainForm->SchedulerStateChanged();
        return 0;
    case platform::msg::WM_MIC_GATE:
        // The gate opens and closes the sound, not the switch: the microphone stays on.
        return 0;
    case platform::msg::WM_TRACKINFO_CHANGED:
        // The refresh is put off by the timer's 500 ms and not done inside the message.
        FUpdateTrackInfo->start();
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Timers

void TdmPlayer::tmrDeviceCheckerTimer() {
    // Reopens the main device when it has stopped asking for sound during playback. It needs the
    // DeviceStallCheck setting and a main stream in the playing state, since a paused or stopped
    // player leaves nothing to judge by.
    TSystemIni* sys = com_settings::SystemIni();
    if (!g_player || !g_player->GetMainStream() || !sys || !sys->DeviceStallCheck || !g_audio) return;
    if (g_player->GetPlaybackState() != psPlay) return;
    TPlaybackEngine* e = g_player->GetMainStream();
    // A network stream that itself stalled is not the device's fault.
    if (e->GetKind() == pkNetworkStream && !dm_player::StreamDelivering(e)) return;
    const qint64 last = audio_main::GetLastMainDspTick();
    // The tick is the last time the main mix was processed. The check runs every 45 s with a limit
    // of 30 s: a device that stalled 10 s before a check passes it and is caught at the next one,
    // with 55 s behind it.
    if (platform::Clock::instance().monotonicMs() - last <= 30000) return;
    cv_utils::ReportPlaybackError(QStringLiteral("Main device appears to be stalled. Reinitializing."));
    g_audio->InitMainOutputs(0);
    const TSplitterArray outs = g_audio->GetOutputs();
    if (outs.empty()) return;
    // The result of the first output decides what is reported; 0 means that it opened.
    if (outs[0].InitResult != 0) {
        cv_utils::ReportPlaybackError(QStringLiteral("Unable to reinit main device, error %1").arg(outs[0].InitResult));
    } else {
        cv_report::AddReport(QStringLiteral("Main device started successfully."), rtNone);
        // The volume kept for the output is applied again after the reopening.
        g_audio->SetVolume(0, outs[0].Volume);
    }
}

void TdmPlayer::tmrEncoderTitleUpdateTimer() {
    // While a relay is on the air its title takes precedence. If it has no information yet,
    // nothing is sent, so the title of the playlist's track does not appear over the relay.
    if (dm_services::IsRelayActive()) {
        if (g_player && g_player->RelayInfo()) dm_player::UpdateCastTitle(g_player->RelayInfo(), g_player, false);
        return;
    }
    if (dm_player::CanSendCurrentTitle() && g_player && g_player->GetCurrentTrack())
        dm_player::UpdateCastTitle(g_player->GetCurrentTrack(), g_player, false);
}


void TdmPlayer::tmrUpdateTrackInfoTimer() {
    // Switched off first, so each start gives one refresh.
    FUpdateTrackInfo->setEnabled(false);
    // The stream is looked up when the timer fires, so after a quick track change the track
    // playing now is refreshed.
    if (g_player && g_player->GetMainStream()) g_player->UpdateTrackInfoByFilename(g_player->GetMainStream()->FN());
}

void TdmPlayer::tmrEqInitTimer() {
    // The first run comes 1 s after the timer is enabled. From then on the interval is 6 hours: 6
    // * 3600 * 1000 = 21600000 ms.
    FEqInit->setInterval(21600000);
    // The global chain is the first manager (the "Main" chain of the main mix).
    const auto& managers = cv_dspmanager::Managers();
    if (managers.empty()) return;
    TDSPManager* dsp = managers.front();
    TDSPItemsC* list = dsp->DSPList();
    if (!list) return;
    namespace snd = platform::sound;
    for (int i = 0; i < list->Count(); ++i) {
        TDSPItemC* d = list->GetItem(i);
        // Restarts just the built-in equalizers that are active. One that is switched off must not
        // be turned on by this.
        if (d->T != TDSPItemC::dspIntegrated || d->IntDSPKind != TDSPItemC::dspEqualizer || d->State != TDSPItemC::psActive)
            continue;
        const snd::Handle work = dsp->WorkChannel();
        // The source is held while the equalizer is out of the chain, so no sound passes without
        // it. The flag is lifted after the restart.
        if (work) snd::channelFlags(work, snd::FlagSourcePause, snd::FlagSourcePause);
        // The change handler is taken out for the stop and start, so listeners do not take them
        // for a change of the chain. Both the handler and the paused source are put back after the
        // catch, so an exception does not leave them off.
        auto onChange = std::move(dsp->OnChange);
        dsp->OnChange = nullptr;
        try {
            dsp->StopDSP(i);
            dsp->StartDSP(i);
        } catch (...) {
        }
        if (work) snd::channelFlags(work, 0, snd::FlagSourcePause);
        dsp->OnChange = std::move(onChange);
    }
}

void TdmPlayer::tmrSchedulerOnTimer() {
    dm_player::SwitchSchedulerOn();
}

// Reads the settings anew at each call, so it has to be called again after they change. The period
// is in seconds: 10 gives 10000 ms. With an update type other than 1 the timer is off.
void TdmPlayer::SetEncoderTitleUpdateTimer() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    FEncoderTitleUpdate->setInterval(p->BroadcastTitleUpdatePeriod * 1000);
    FEncoderTitleUpdate->setEnabled(p->BroadcastTitleUpdateType == 1);
}

// ---------------------------------------------------------------------------------------
// Tray

void TdmPlayer::SetTrayIcon() {
    // Without a QApplication (a program with no widgets) or without a system tray there is no
    // icon. FTrayIcon then stays null, which UpdateTrayHint allows for.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (!FTrayIcon) {
        FTrayIcon = new QSystemTrayIcon(this);
        // QSystemTrayIcon does not take ownership of its context menu, so the module keeps the
        // pointer and deletes it.
        FTrayMenu = new QMenu();
        QAction* n35 = FTrayMenu->addAction(QStringLiteral("Corvanta"));
        n35->setObjectName(QStringLiteral("N35_cv"));
        QFont f = n35->font();
        f.setBold(true); // the default item
        n35->setFont(f);
        connect(n35, &QAction::triggered, this, [] { dm_player::RestoreMainWindow(); });
        QAction* n44 = FTrayMenu->addSeparator();
        n44->setObjectName(QStringLiteral("N44"));
        QAction* n45 = FTrayMenu->addAction(QStringLiteral("Exit"));
        n45->setObjectName(QStringLiteral("N45"));
        connect(n45, &QAction::triggered, this, [] { dm_player::TrayExit(); });
        FTrayIcon->setContextMenu(FTrayMenu);
        connect(FTrayIcon, &QSystemTrayIcon::activated, this, [](QSystemTrayIcon::ActivationReason r) {
            // Trigger is the plain click; the context menu is opened by the tray icon itself.
            if (r == QSystemTrayIcon::Trigger) dm_player::RestoreMainWindow();
        });
    }
    // This part runs at each call, while icon and menu are built once. It also sets the tooltip
    // back to the plain name until the next UpdateTrayHint.
    FTrayIcon->setIcon(icImages().Icon(icImages().IndexOf(QStringLiteral("sound_icon"))));
    FTrayIcon->setToolTip(QStringLiteral("Corvanta"));
    FTrayIcon->show();
}

// Composes the tooltip. The title "Song" with a profile file "Morning.ini" gives "Song (Morning)",
// and a user text "Studio 1" makes it "Studio 1 Song (Morning)". An empty or blank title is
// replaced by the program name.
void TdmPlayer::UpdateTrayHint(const QString& ATrackTitle) {
    const QString t = ATrackTitle.trimmed();
    const QString title = t.isEmpty() ? QStringLiteral("Corvanta") : t;
    const QString profile = QFileInfo(com_settings::CurrentProfileFN()).completeBaseName();
    // The two values go in with one arg call, so a "%2" inside a track title is not taken for a
    // placeholder.
    QString hint = QStringLiteral("%1 (%2)").arg(title, profile);
    const TPlayerIni* p = com_settings::PlayerIni();
    if (p && p->bEnableBroadcast) {
        const qint32 peak = dm_services::Services().Broadcast.GetPeakListeners
                                ? dm_services::Services().Broadcast.GetPeakListeners()
                                : 0;
        hint += QStringLiteral(" (%1: %2 %3: %4)")
                    .arg(com_settings::LangStrings[39])
                    .arg(broadcast_stats::GetListeners())
                    .arg(com_settings::LangStrings[40])
                    .arg(peak);
    }
    if (p && !p->UserTrayText.isEmpty()) hint = QStringLiteral("%1 %2").arg(p->UserTrayText, hint);
    // Kept even when there is no tray icon to show it.
    FTrayHint = hint;
    if (FTrayIcon) FTrayIcon->setToolTip(hint);
}

// ---------------------------------------------------------------------------------------
// Player options

void TdmPlayer::DoUpdateAutoAmp() {
    // Without a main player the auxiliary players are not updated either.
    if (!g_player) return;
    g_player->UpdateAutoAmp(com_settings::FXParams());
    if (g_auxAutoAmp) g_auxAutoAmp();
}

void TdmPlayer::SyncPlaylistOptions() {
    TProfile* profile = com_settings::CurrentProfile();
    if (!profile || !FControl) return;
    TPlaylistTabs* tabs = profile->PlaylistTabs();
    // Tab and playlist frame are matched by index. A tab whose frame or playlist does not exist
    // yet is skipped, so this has to run again once it does.
    for (int i = 0; i < tabs->Count(); ++i) {
        IPlaylistFrame* fr = FControl->GetPlaylistFrByIdx(i);
        if (!fr || !fr->Playlist()) continue;
        fr->Playlist()->SetQueueMode(tabs->GetItem(i)->QueueMode);
        fr->Playlist()->SetHourMarkers(tabs->GetItem(i)->HourMarkers);
    }
}

// ---------------------------------------------------------------------------------------
// Unit routines

namespace dm_player {

TdmPlayer* Module() { return g_module; }
// The pointers returned here and below remain the module's property and can be null before Create
// and after Deinit, so they should be asked for anew and not stored.
TPlayback* MainPlayback() { return g_player; }
TPlaybackControl* PlaybackControl() { return g_control; }
TAudio* Audio() { return g_audio; }
void SetMainForm(IPlayerForm* AForm) { g_mainForm = AForm; }
IPlayerForm* GetMainForm() { return g_mainForm; }
void SetHelperProcessId(qint64 APid) { g_helperPid = APid; }
qint64 HelperProcessId() { return g_helperPid; }
qint32 HealthAnswer() { return g_health; }
void SetHealthAnswer(qint32 AValue) { g_health = AValue; }
// 0 until a close is asked for, 1 after CloseProgram, 2 after TrayExit, or whatever SetCloseReason
// was given.
qint32 CloseReason() { return g_closeReason; }
void SetCloseReason(qint32 AReason) { g_closeReason = AReason; }
void SetCloseProgramHandler(std::function<void()> AClose) { g_closeHandler = std::move(AClose); }
void SetCloseAllowed(std::function<bool()> AAllowed) { g_closeAllowed = std::move(AAllowed); }
void SetRestoreHandler(std::function<void()> ARestore) { g_restoreHandler = std::move(ARestore); }

void CloseProgram() {
    // Set before the handler runs, so the handler can already read why the program closes.
    g_closeReason = 1;
    if (g_closeHandler) g_closeHandler();
}

void TrayExit() {
    // An installed check replaces the permission test and is not combined with it. If it refuses,
    // the close reason stays as it was.
    const bool allowed = g_closeAllowed ? g_closeAllowed() : UAC::HasPerm(ucClose, true);
    if (!allowed) return;
    g_closeReason = 2;
    if (g_closeHandler) g_closeHandler();
}

void RestoreMainWindow() {
    if (g_restoreHandler) g_restoreHandler();
}

// The configured path wins; otherwise the program is expected in the program folder.
// TerminateHelperProcess compares the running process with this path.
QString GuardProgramPath() {
    const TSystemIni* sys = com_settings::SystemIni();
    if (sys && !sys->GuardProgramPath.isEmpty()) return sys->GuardProgramPath;
    return com_settings::ProgramDir() + QStringLiteral("corvanta-guard");
}

bool TerminateHelperProcess() {
    const qint64 pid = g_helperPid;
    if (pid <= 0) return false;
    // Open the process first (a pidfd pins it), then check what it runs: a reused id of an
    // unrelated program is never signalled.
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0) return false;
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    // Both paths are resolved through links to the real file. A missing file gives an empty path,
    // so exe is tested for that below, or two missing files would count as equal.
    const QString guard = QFileInfo(GuardProgramPath()).canonicalFilePath();
    bool killed = false;
    if (!exe.isEmpty() && exe == guard) killed = syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    close(fd);
    // Forgotten after a successful kill, so a second call returns false. After a failure the id is
    // kept and the call can be repeated.
    if (killed) g_helperPid = 0;
    return killed;
}

namespace {
std::function<bool(TPlaybackEngine*)> g_deliveringCheck;
}
void SetStreamDeliveringCheck(std::function<bool(TPlaybackEngine*)> ACheck) { g_deliveringCheck = std::move(ACheck); }
bool StreamDelivering(TPlaybackEngine* AEngine) {
    // An installed check decides alone, for engines of every kind. Without one, engines other than
    // network streams count as delivering.
    if (g_deliveringCheck) return g_deliveringCheck(AEngine);
    // The network-stream engine's own check: connected with data, or data still buffered.
    if (auto* url = dynamic_cast<TPlaybackEngineURL*>(AEngine)) return url->CheckStream();
    return true;
}

void SwitchSchedulerOn() {
    // The state tells the window of the switch itself (once).
    dm_services::SetSchedulerOn(dm_services::cbChecked);
    dm_services::SetSchedulerManual(false);
}

// Puts a player's mixer on the bus of a configured output device. AMixer is both input and result:
// 0 means no mixer, quint32(-1) that the device failed, and another value is a handle which stays
// with the caller.
void InitDeviceMixer(quint32& AMixer, platform::MessageWindow* AWin, qint32 ADeviceIndex, bool ASilent) {
    namespace snd = platform::sound;
    const TSystemIni* sys = com_settings::SystemIni();
    // An index outside the device list, such as -1 for none chosen, gives null and ends in the
    // branch that drops the mixer.
    const TOutputDevice* dev = sys && ADeviceIndex >= 0 && ADeviceIndex < sys->OutputDevice()->Count()
                                   ? sys->OutputDevice()->GetItem(ADeviceIndex)
                                   : nullptr;
    if (!dev || dev->DevType != TSoundDevice::odRegular) {
        // The failure mark is not a handle, so it is reset to 0 without being freed.
        if (AMixer && AMixer != quint32(-1)) snd::freeChannel(AMixer);
        AMixer = 0;
        return;
    }
    try {
        const int idx = dev->GetDeviceIdx();
        bool ok = false;
        if (idx >= 1) {
            snd::DeviceOptions o;
            o.sampleRate = dev->SampleFreq;
            // A device that is already open counts as success, since another player may be using
            // it.
            ok = snd::initDevice(idx, o) || snd::lastError() == snd::ErrAlready;
        }
        if (ok) {
            int rate = dev->SampleFreq, channels = 2;
            snd::ChannelInfo info;
            // The main mixer's format is preferred to the device's setting: with 44100 set for the
            // device and a main mixer at 48000, the new mixer is made at 48000.
            if (g_audio && snd::getInfo(g_audio->MainMixer(), info)) {
                rate = info.rate;
                channels = info.channels;
            }
            // A mixer from an earlier call keeps its handle and moves to the new bus, so the
            // sources plugged into it come along.
            if (AMixer == 0) {
                AMixer = snd::createMixer(rate, channels, snd::FlagFloat | snd::FlagMixerNonStop);
                if (!AMixer) audio_main::CheckBassError();
            }
            // Move the mixer to that device's bus.
            snd::mixerRemoveChannel(AMixer);
            const quint32 bus = DeviceBus(idx, rate, channels);
            if (!bus || !snd::mixerAddChannel(bus, AMixer, 0)) audio_main::CheckBassError();
        } else {
            AMixer = quint32(-1);
            // ASilent holds back this message box. The error report in the catch below is written
            // in either case.
            if (!ASilent)
                ui::service().messageBox(QStringLiteral("Incorrect playback device selected. Please check settings."),
                                         QStringLiteral("Playback error"), ui::MB_ICONERROR);
        }
    } catch (const EAudioException& e) {
        AMixer = quint32(-1);
        cv_utils::ReportPlaybackError(
            QStringLiteral("%1 device init error: %2").arg(audio_main::GetOutputName(ADeviceIndex), e.Message()));
    }
    (void)AWin;
}

void FreeDeviceBuses() {
    for (const auto& [device, bus] : g_deviceBuses) {
        // The device is detached before its bus is freed, so it does not pull from a freed
        // channel.
        platform::sound::setDeviceSource(device, nullptr);
        platform::sound::freeChannel(bus);
    }
    // With the map empty, the next DeviceBus call builds a new bus instead of returning a freed
    // one.
    g_deviceBuses.clear();
}

void SetAuxPlayersAutoAmp(std::function<void()> AUpdate) { g_auxAutoAmp = std::move(AUpdate); }

} // namespace dm_player

// ---------------------------------------------------------------------------------------
// Fatal signals

namespace {

// Opened in advance by InstallFatalHandler, because a signal handler must not build paths or use
// Qt files. It stays -1 when the file can't be opened, and the handler then skips the line.
int g_fatalFd = -1;
// Points into the system settings, so the value at the moment of the signal counts. The settings
// must outlive the installed handler.
const bool* g_watchdogFlag = nullptr;
bool g_fatalInstalled = false;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Holds the earlier actions, index by index with kFatalSignals, for RemoveFatalHandler to restore.
struct sigaction g_previous[std::size(kFatalSignals)];
// The memory of the alternate signal stack. The system keeps its address, so the vector must not
// be resized while the handler is installed.
std::vector<char> g_altStack;

void FatalSignalHandler(int ASig) {
    // Async-signal-safe only: plain reads and writes, write(2), _exit(2). The crash report
    // first (nothing when the reporter is not installed).
    platform::crashreport::reportSignal(ASig);
    // With the watchdog on, the process records its state and ends itself. The null test covers an
    // installation without system settings.
    if (g_watchdogFlag && *g_watchdogFlag) {
        g_health.store(0);
        static const char kLine[] = "Program will be restarted because of fatal error.\n";
        if (g_fatalFd >= 0) {
            // The size minus 1 leaves out the string's closing zero byte.
            ssize_t r = write(g_fatalFd, kLine, sizeof kLine - 1);
            (void)r;
        }
        // _exit runs no destructors or exit handlers, which could hang or fault again in a damaged
        // process.
        _exit(3);
    }
    // Without the watchdog the default action: restored here, the signal raised again (a
    // faulting instruction faults again when the handler returns).
    signal(ASig, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one is delivered when the
    // handler returns and then meets the default action.
    raise(ASig);
}

} // namespace

namespace dm_player {

void InstallFatalHandler(const QString& AFileName) {
    // A second call changes nothing, not even the file name. Installing twice would also store
    // this handler as its own predecessor in g_previous.
    if (g_fatalInstalled) return;
    const QString fn = AFileName.isEmpty() ? com_settings::UserDir() + QStringLiteral("Log/fatal.txt") : AFileName;
    QDir().mkpath(QFileInfo(fn).absolutePath());
    // Appending keeps the lines of earlier runs, and O_CLOEXEC keeps the descriptor out of
    // programs started from here.
    g_fatalFd = ::open(QFile::encodeName(fn).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const TSystemIni* sys = com_settings::SystemIni();
    g_watchdogFlag = sys ? &sys->IsWatchdog : nullptr;
    // Its own stack, so a stack overflow still reaches the handler.
    g_altStack.resize(std::max<size_t>(SIGSTKSZ, 64 * 1024));
    // sigaltstack applies to the calling thread, so the stack overflow case is covered for the
    // thread that installs the handler.
    stack_t ss = {};
    ss.ss_sp = g_altStack.data();
    ss.ss_size = g_altStack.size();
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = FatalSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &sa, &g_previous[i]);
    g_fatalInstalled = true;
}

// The counterpart for C++ exceptions. True means that the watchdog is on and the health answer is
// now 0; false means that the message was reported and nothing else changed.
bool ReportFatalException(const QString& AMessage) {
    cv_utils::ReportPlaybackError(AMessage);
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys || !sys->IsWatchdog) return false;
    g_health.store(0);
    cv_utils::ReportPlaybackError(QStringLiteral("Program will be restarted because of fatal error."));
    return true;
}

void RemoveFatalHandler() {
    if (!g_fatalInstalled) return;
    // The earlier actions come back before the file is closed, so a signal in between does not
    // write to a closed descriptor.
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    if (g_fatalFd >= 0) ::close(g_fatalFd);
    g_fatalFd = -1;
    g_watchdogFlag = nullptr;
    g_fatalInstalled = false;
}

} // namespace dm_player
