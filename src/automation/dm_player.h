// The player data module: TdmPlayer creates the audio side of the program in a fixed order
// and owns it until shutdown (transport control, hidden message window, audio set-up,
// inputs, mixers, no-sound stream reader, main player, outputs, plug-ins, played-tracks
// history, track-list state). It is the home of the command executor (dm_player_exec.cpp),
// the resume point and start-up playlist (dm_player_resume.cpp), the cast and item titles
// (dm_player_titles.cpp), the output connection, relay notifications and queue check
// (dm_player_outputs.cpp), the tray icon, the device-stall watchdog, the stream-title timers,
// the device mixers of secondary outputs and the fatal-signal handler. Main thread only,
// unless a routine says otherwise. Services of other units are reached through dm_services.
#pragma once
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <vector>

#include "BaseType.h"
#include "dm_services.h"
#include "messagewindow.h"

class QMenu;
class QAction;
class QSystemTrayIcon;
class TAudio;
class TPlayback;
class TPlaybackControl;
class TPlaybackEngine;
class TPlaylist;
class TPlaylistItem;
class TSilenceDetector;
namespace platform {
class Timer;
}

namespace platform::msg {
// The data module's hidden window.
constexpr quint32 WM_OUTPUT_CONNECT_RESULT = 0x8083; // wParam output index, lParam 0 connected / 1 failed
constexpr quint32 WM_SAVE_PLAYED_TRACKS = 0x80CE;    // every 100 played tracks
constexpr quint32 WM_MIC_GATE = 0x80D7;              // the microphone gate changed
constexpr quint32 WM_RELAY_STATE_CHANGED = 0x8161;   // refresh the relay's displays
} // namespace platform::msg

// A named set of pictures (the toolbar, menu and list pictures of the program). The pictures
// come from the program's icon theme by freedesktop icon name (one table from each picture
// name to its icon name); a name no icon fits has a picture drawn here. Icons are scalable: the
// theme's SVG is drawn at the size and device pixel ratio asked for.
class TImageCollection {
public:
    // The collection's look: Color the theme's coloured icons where it has one for the name
    // (its monochrome one otherwise), Flat the theme's monochrome icons.
    enum class TStyle { Color, Flat };
    TImageCollection(const QString& AName, const QStringList& ANames, int ASize, TStyle AStyle = TStyle::Color);
    TStyle Style() const { return FStyle; }
    const QString& Name() const { return FName; }
    qint32 Count() const { return qint32(FNames.size()); }
    const QStringList& Names() const { return FNames; }
    // -1 when there is no picture of that name.
    qint32 IndexOf(const QString& AName) const { return qint32(FNames.indexOf(AName)); }
    // The theme's icon name of picture AIndex in this look; empty for a drawn picture (and out
    // of range).
    QString IconName(qint32 AIndex) const;
    // Picture AIndex at any size; a null icon out of range.
    QIcon Icon(qint32 AIndex) const;
    // Picture AIndex at the collection's size.
    QImage Image(qint32 AIndex) const;

    // The program's icon theme ("breeze", from the system's icon folders); set by the first
    // collection made.
    static void UseIconTheme();
    static QString IconThemeName();
    // AIcon as it reads on a dark ground: a picture of the icon theme becomes the same picture
    // of the theme's dark variant ("breeze-dark"), drawn at the size asked for; a picture the
    // variant does not hold and a drawn one come back as they are.
    static QIcon OnDarkGround(const QIcon& AIcon);
    static QString DarkIconThemeName();

private:
    QString FName;
    QStringList FNames;
    int FSize;
    TStyle FStyle;
};

class TdmPlayer : public QObject {
    Q_OBJECT
public:
    // Steps 1-2 of the creation: the components (timers, image collections), the transport
    // control and the hidden window. Create() does the rest.
    explicit TdmPlayer(QObject* AOwner = nullptr);
    // Frees what is left without raising; a module that was not Deinit-ed is Deinit-ed first.
    ~TdmPlayer() override;

    // The creation order with its start-up log lines: audio set-up, inputs, mixer, no-sound
    // reader, main player, outputs, plug-ins, played tracks, track-list state.
    void Create();
    // What the main window's show stage asks of the module: the scheduler timer, relay and
    // statistics callbacks, the microphone's window.
    void Init();
    // Stops and frees the audio side, saves the track-list state and the played tracks.
    void Deinit();
    // Raises "Finalization not performed." unless Deinit ran; then frees the window and the
    // global DSP chain.
    void Destroy();
    bool IsDeinit() const { return FDeinit; }

    // Installs an existing player (tests without a sound set-up): the module uses it as the
    // main player and the transport control's main playback; the caller keeps ownership.
    void UsePlayback(TPlayback* APlayback);

    // ---- Command executor (Part of dm_player_exec.cpp) ------------------------------------
    TScheduleCmdRes ExecCmd(const QString& Cmd, qint32 Idx, TCmdOrigin AOrigin);
    // The origin of the line being executed (the after-command hook asks it).
    TCmdOrigin LastCmdOrigin() const { return FLastCmdOrigin; }

    // ---- Services -----------------------------------------------------------------------
    void DoUpdateAutoAmp();
    void SetPlaylistResumePoint(bool bEmpty);
    // True while the resume point is kept (watchdog on, or a resume in this run) and the main
    // player plays an item the last point did not name, or plays from a list that changed since:
    // the point is then written at once rather than with the next periodic write, so that a
    // player started again after a hang or a crash resumes what was on air.
    bool ResumePointDue() const;
    void ResumePlaylistSavedReset() { FResumePlaylistSaved = false; }
    bool ResumePlaylistSaved() const { return FResumePlaylistSaved; }
    void SetEncoderTitleUpdateTimer();
    void SetTrayIcon();
    void UpdateTrayHint(const QString& ATrackTitle);
    QString TrayHint() const { return FTrayHint; }
    void SyncPlaylistOptions();
    void SchedulerCheckQueue();
    platform::MessageWindow* GetCVWndHandle() const { return FWnd.get(); }
    platform::MessageWindow::Handle WndHandle() const;

    // ---- Timers (published components) --------------------------------------------------
    platform::Timer* tmrDeviceChecker() const { return FDeviceChecker.get(); }
    platform::Timer* tmrTZSync() const { return FTZSync.get(); }
    platform::Timer* tmrEncoderTitleUpdate() const { return FEncoderTitleUpdate.get(); }
    platform::Timer* tmrEncoderSetTitle() const { return FEncoderSetTitle.get(); }
    platform::Timer* tmrUpdateTrackInfo() const { return FUpdateTrackInfo.get(); }
    platform::Timer* tmrEqInit() const { return FEqInit.get(); }
    platform::Timer* tmrSchedulerOn() const { return FSchedulerOn.get(); }
    // The timer handlers (also called by tests).
    void tmrDeviceCheckerTimer();
    void tmrEncoderTitleUpdateTimer();
    void tmrEncoderSetTitleTimer();
    void tmrUpdateTrackInfoTimer();
    void tmrEqInitTimer();
    void tmrSchedulerOnTimer();

    // ---- Tray ---------------------------------------------------------------------------
    QSystemTrayIcon* TrayIcon1() const { return FTrayIcon; }
    QMenu* TrayMenu() const { return FTrayMenu; }

    // ---- Image collections --------------------------------------------------------------
    const TImageCollection& icImages() const { return *FImages[0]; }
    const TImageCollection& icPlaylist() const { return *FImages[1]; }
    const TImageCollection& icPlaylist2() const { return *FImages[2]; }
    const TImageCollection& icMain() const { return *FImages[3]; }
    const TImageCollection& icMain2() const { return *FImages[4]; }

    // The queue check's window start (tests).
    qint32 ScheduleCheckPos() const { return FScheduleCheckPos; }

private:
    qintptr WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    void DeleteUsedGetfileFiles();
    // Command bodies.
    void ExecNext(const QString& ALower, TScheduleCmdRes& ARes);
    void ExecOption(const QString& ALower, TScheduleCmdRes& ARes);
    void ExecGenerate(const QString& AText, qint32 AIdx);
    void ExecStreamArchive(const QString& AText);
    void ExecCreateBackup(const QString& AText);
    void ExecScheduler(const QString& AText, TScheduleCmdRes& ARes);
    // A load that fails or is refused is reported and marks ARes as failed.
    void ExecLoad(const QString& AFile, TCmdOrigin AOrigin, TScheduleCmdRes& ARes);

    QString FLastCmdText; // the command text of the line being executed
    TCmdOrigin FLastCmdOrigin = TCmdOrigin::Scheduler;
    bool FDeinit = false;
    bool FDestroyed = false;
    bool FResumePlaylistSaved = true;
    qint32 FResumePointItemId = -1; // the item the last resume point named (-1: none)
    bool FInCheckQueueTimer = false;
    qint32 FScheduleCheckPos = 0;
    QString FTrayHint;
    std::unique_ptr<platform::MessageWindow> FWnd;
    std::unique_ptr<platform::Timer> FDeviceChecker, FTZSync, FEncoderTitleUpdate, FEncoderSetTitle, FUpdateTrackInfo,
        FEqInit, FSchedulerOn;
    std::vector<std::unique_ptr<TImageCollection>> FImages;
    QSystemTrayIcon* FTrayIcon = nullptr; // owned (child)
    QMenu* FTrayMenu = nullptr;           // owned
    std::unique_ptr<TPlaybackControl> FControl;
    std::unique_ptr<TAudio> FAudio;
    std::unique_ptr<TPlayback> FOwnPlayer;
    bool FStreamReaderStarted = false;
};

namespace dm_player {

// The one module of the process (nullptr before creation and after destruction).
TdmPlayer* Module();
// The main player, the transport control and the audio set-up (nullptr when none).
TPlayback* MainPlayback();
TPlaybackControl* PlaybackControl();
TAudio* Audio();

void SetMainForm(IPlayerForm* AForm);
IPlayerForm* GetMainForm();

// The process id of the guard program (0 none).
void SetHelperProcessId(qint64 APid);
qint64 HelperProcessId();
// The health answer the main window gives the guard (1 healthy, 0 after a fatal error).
qint32 HealthAnswer();
void SetHealthAnswer(qint32 AValue);

// The close reason read by the main window (0 operator, 1 the program, 2 the Exit item) and
// the main window's close. The program installs the close (quits its event loop).
qint32 CloseReason();
// The window's own Exit items set reason 2 before they close it.
void SetCloseReason(qint32 AReason);
void SetCloseProgramHandler(std::function<void()> AClose);
void CloseProgram();
// The tray menu's "Exit": the close permission of the current user, then close reason 2.
void TrayExit();
void SetCloseAllowed(std::function<bool()> AAllowed);
// The main window's restore (minimised: restore and bring to front). Installed by the window.
void SetRestoreHandler(std::function<void()> ARestore);
void RestoreMainWindow();

// Kills the guard program, only when /proc/<pid>/exe is the guard's path; false otherwise.
bool TerminateHelperProcess();
// The guard program's path (the setting, or the program folder's "corvanta-guard").
QString GuardProgramPath();
void SwitchSchedulerOn();

// A device mixer for a secondary output: 0 none (play through the main chain), -1 failed.
void InitDeviceMixer(quint32& AMixer, platform::MessageWindow* AWin, qint32 ADeviceIndex, bool ASilent);
// Takes the buses of those devices off their devices and frees them (the module's end; tests
// that used InitDeviceMixer without a module).
void FreeDeviceBuses();

// The auxiliary players' share of TdmPlayer::DoUpdateAutoAmp, installed by their unit (this
// module cannot see them): applies the program's auto-amp record to every auxiliary player.
void SetAuxPlayersAutoAmp(std::function<void()> AUpdate);

// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the crash report first (when the
// reporter is installed); then with IsWatchdog on the health answer becomes 0, the line is
// written to the file opened here ("Log/fatal.txt" of the data folder by default) and the
// process _exit()s; with it off the default action runs. AFileName empty: the default file.
void InstallFatalHandler(const QString& AFileName = QString());
void RemoveFatalHandler();
// A fatal error caught as an exception (out of memory reaching the event loop): its message as
// an error line; with IsWatchdog on the health answer becomes 0, "Program will be restarted
// because of fatal error." follows and true is returned (handled); false with it off.
bool ReportFatalException(const QString& AMessage);

// ---- Executor helpers (dm_player_exec.cpp) ------------------------------------------
// The message-bus endpoint id of the main window handed to sibling programs (0: no bus).
void SetMainWindowBusId(qint64 AId);
qint64 MainWindowBusId();
// The sibling programs (settings AdsProgramPath, PlaylistGeneratorPath, else the program
// folder + "Spotwell" / "Quorrin").
QString AdsProgramPath();
QString PlaylistGeneratorPath();
// The music-library program and the report viewer (settings MusicLibraryPath,
// ReportViewerPath, else the program folder + "MusicLibrary" / "ReportGenerator").
QString MusicLibraryPath();
QString ReportViewerPath();
// The segue editor, the track editor and the conversion program (settings SegueEditorPath,
// CuemarkPath, ConverterPath, else the program folder + "SegueEditor" / "Cuemark" /
// "Converter").
QString SegueEditorPath();
QString CuemarkPath();
QString ConverterPath();
// For a "run" line: the path of the sibling program the name means ("Quorrin.exe",
// "C:\\x\\spotwell", any letter case), empty for other programs.
QString SiblingProgramPath(const QString& AProgram);
// The command may not run for a remote caller unless RemoteAllowSystemCommands is on.
bool IsRemoteRestricted(qint32 ACode, const QString& ALower);

// ---- Titles (dm_player_titles.cpp) ---------------------------------------------------
void DoSetCastTitle(const QString& ATitle);
void UpdateCastTitle(TPlaylistItem* AItem, TPlayback* APlayback, bool ANoSend);
QString GetCastTitle(TPlaylistItem* AItem);
// The title last set by a cast-title command; empty again once the next track starts.
QString ManualCastTitle();
// Empties it (the main window does so after every start of a track).
void ClearManualCastTitle();
// The program's current cast title.
QString CurrentCastTitle();
void SetCurrentCastTitle(const QString& ATitle);
bool CanSendCurrentTitle();
bool CanSendItemTitle(TPlaylistItem* AItem);
void UpdateTitleAndNowPlaying(TPlaylistItem* AItem, qint32 AFlags);
void UpdateNowPlaying();
void UpdateCurrentArtwork();
void RegisterPlayedTrack();
void UpdateCurrentListeners();
QString GetItemTitle(TPlaylistItem* AItem, TPlaylist* APlaylist, TPlayback* APlayback);
// The rotation index of the title templates (tests).
qint32 TitleRotationIndex();
void SetTitleRotationIndex(qint32 AIndex);

// ---- Resume point (dm_player_resume.cpp) --------------------------------------------
void ResumePlaylist();
// The resume point's files are written on a thread of their own (a slow disk must not hold
// the main thread); this waits until everything given to it so far is on disk. The data
// module's end waits for it too.
void WaitResumePointWritten();
// Writes what was given and ends the writer's thread (the data module's end).
void StopResumePointWriter();
void RunAutoexec(const std::function<void()>& AResumeProc);
// The first recognised line of the data folder's "autoexec.ini" (none without the file):
// the program starts nothing itself before the autorun step when there is one.
enum class TAutoexecLine { None, StartPlaylist, ResumePlaylist };
TAutoexecLine ReadAutoexec();
bool ResumeUsed();
void SetResumeUsed(bool AValue);

// ---- Outputs, relay, statistics (dm_player_outputs.cpp) ------------------------------
void ConnectOutputs(const QString& ACmd);
void DisconnectOutputs(const QString& ACmd);
void OutputConnectResult(qint32 AIndex, qint32 AResult);
bool StartOnConnectPending();
void SetStartOnConnectPending(bool AValue);
void UpdateSilenceDetector();
TSilenceDetector* MainSilenceDetector();
// Frees the main silence detector (shutdown); the player no longer refers to it.
void FreeSilenceDetector();
void RelayStateEvent(qint32 AKind);
void RelayTitleNotify(const QString& ATitle);
void ReportStatsDatabaseError(const QString& AText);
qint32 GetLastArtworkIdCallback();
void SendDefaultArtwork();
void AfterRelayEnd();

// Whether a network-stream engine's stream delivers data: by default the network-stream
// engine's own check (TPlaybackEngineURL::CheckStream); other engines count as delivering. An
// installed check (tests) replaces it; an empty one restores the default.
void SetStreamDeliveringCheck(std::function<bool(TPlaybackEngine*)> ACheck);
bool StreamDelivering(TPlaybackEngine* AEngine);

// Forgets the unit state (tests): titles, resume flag, pending flag, stats report time.
void ResetUnitState();

} // namespace dm_player
