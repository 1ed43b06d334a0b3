// Program start-up before any window exists: the steps of the main block (InitProgram with
// the instance lock, the start-up delay and the first settings phase; the sound checks; the
// second settings phase), the main window's bus endpoint, the command-line word of the show
// stage, the common image module, and the seam through which the main block creates and
// shows the main window. Main thread only.
#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "dm_player.h"

class IPlaylistFrame;
class TSoundDevice;

namespace platform::bus {
class Endpoint;
}
namespace platform::crashreport {
struct Report;
}

namespace cv_init {

// ---- Main block -----------------------------------------------------------------------

// Steps 1 to 8 of the start: crash-report hook, leak-report marker, instance lock (with the
// main window's endpoint), settings phase 1, start-up delay, the leftover guard copy. False
// when another instance runs: this process must end without creating anything.
bool InitProgram();

// True when Qt can show windows: a platform that needs no display server is named in
// QT_QPA_PLATFORM (offscreen, minimal, vnc, linuxfb, eglfs), or DISPLAY / WAYLAND_DISPLAY
// names one. Checked before the application object exists.
bool DisplayAvailable();

// ---- Settings files that could not be read ----------------------------------------------

// With the instance lock held (InitProgram): a player.ini or system.ini that could not be read
// whole is moved aside as "<name>.damaged-yyyyMMdd-HHmmss", restored from its ".bak" and read
// again; when there is no backup or it does not read cleanly, what the first read gave stays.
// Each such file gives one start-up log line; the texts are kept for the event log and the
// main window's box (SettingsWarnings()).
void RecoverUnreadableSettings();
QStringList SettingsWarnings();

// ---- Crash reports ----------------------------------------------------------------------

// Step 1: crash reports into the data folder, with AddStyleToBugReport as their hook.
void InstallCrashReporter();
// The hook: line 3 of every report is "style name " padded to 19 characters, ": " and the
// active style name. Runs on the crashing thread: it only copies.
void AddStyleToBugReport(platform::crashreport::Report& AReport);
// The active style's name, as crash reports give it (set by the style code).
void SetActiveStyleName(const QString& AName);
QString ActiveStyleName();

// ---- Single instance ------------------------------------------------------------------

// Takes "~tmp" of the data folder. True when this process must end (another instance holds
// it; that instance was asked to come to the front, or the warning was shown); false when
// start-up goes on, with the lock or without it (the file could not be created: the error
// box was shown). Deletes the restart marker when start-up goes on.
bool AcquireInstanceLock();
// Closes the lock; the file stays.
void ReleaseInstanceLock();
bool HoldsInstanceLock();
// The endpoint id of the player of this data folder (from the canonical data folder, so a
// restarted player and a second instance find it).
quint32 InstanceBusId();

// ---- The main window's endpoint ---------------------------------------------------------

// The numbers other programs may send to the main window.
QSet<quint32> MainWindowBusNumbers();
// The main window's message window on the bus (nullptr before InitProgram opened it). Its
// handler is DefaultMainWindowMessage until the main window installs its own.
platform::MessageWindow* MainWindowMailbox();
platform::bus::Endpoint* MainWindowEndpoint();
// Opens the endpoint under InstanceBusId() (replacing a dead player's socket only while the
// lock is held) and hands the id to dm_player::SetMainWindowBusId. False with a start-up log
// line when it cannot.
bool OpenMainWindowEndpoint();
void CloseMainWindowEndpoint();
// Liveness 10000, health, restore; every other number 0.
qintptr DefaultMainWindowMessage(quint32 AMsg, quintptr AWParam, qintptr ALParam);

// ---- Start-up delay ---------------------------------------------------------------------

// The wait of the start-up delay (default: sleep on the calling thread). Tests record it.
void SetSleeper(std::function<void(int AMs)> ASleeper);
// The first argument that starts with "--delay=" gives N; N > 0 logs "Startup Delay %d sec"
// and waits N seconds. AArgs[0] is the program.
void ApplyStartupDelay(const QStringList& AArgs);
void ApplyStartupDelay();

// ---- Sound checks and settings phases ---------------------------------------------------

// Offers the "No sound" device when the main output is not on it and the sound layer lists
// no enabled sound card output; then PickDefaultInput.
void CheckSoundCard();
// Input slot 0 with method -2 (the factory default) becomes method 1 on the default
// recording device.
void PickDefaultInput();
// The sound layer's default recording device into the slot (the last one flagged default
// wins; none: the slot keeps its id and name).
void SelectWasapiDefaultInput(TSoundDevice& ASlot);
// Phase 0 both steps, 1 the tag step, 2 the database step; others nothing. False when the
// database step ran and the database could not be opened.
bool ApplySettingsPhase(quint8 APhase, bool ASetReaderFlag);

// ---- Command line of the show stage -----------------------------------------------------

// What ProcessCommandLine needs of the main window.
class ICommandLineWindow {
public:
    virtual ~ICommandLineWindow() = default;
    // The frame of the playlist being played (nullptr when none).
    virtual IPlaylistFrame* PlayingFrame() = 0;
    // The current playlist tab and its frame.
    virtual qint32 CurrentPlaylistIdx() = 0;
    virtual IPlaylistFrame* PlaylistFrame(qint32 AIdx) = 0;
    // Plays AFrame's list from item AIndex on the main player.
    virtual void StartPlayback(IPlaylistFrame* AFrame, qint32 AIndex) = 0;
    virtual void LoadProfile(const QString& AFileName) = 0;
    // Caption and status panels.
    virtual void UpdateStatusInfo() = 0;
};

// The start-up action of arguments 1 and 2 (case-sensitive whole words): "file" appends the
// file to the playing list, makes it current and plays it; "list" loads the list into the
// current tab and plays it from its first item; "profile" loads a profile by bare name
// ("Invalid profile name: %s" for "/", "\" or ".."). False when "file" or "list" could not
// be added or read.
bool ProcessCommandLine(ICommandLineWindow& AWindow, const QString& ACmd, const QString& AArg);

// ---- Main window and common module ------------------------------------------------------

// The main window as the main block creates and shows it: the program's window, or the
// headless start without one.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;
    // The show stage, once the message loop runs.
    virtual void Show() = 0;
};

// The additional-zone window (step 5.5): the work areas install its creation; until then
// the step creates nothing.
void SetZoneWindowCreator(std::function<void()> ACreate);
void CreateZoneWindow();

// The common image module: toolbar pictures other windows take by name.
class TdmCommon {
public:
    TdmCommon();
    const TImageCollection& icImages() const { return FImages; }

private:
    TImageCollection FImages;
};
// Created by the main block (step 5.3); nullptr before.
TdmCommon* dmCommon();
void CreateCommon();
void FreeCommon();

} // namespace cv_init
