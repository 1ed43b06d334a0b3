// The main form's life, with or without a window: the creation steps, the show stage, the
// first form of the profile load and its continuation, the message table, the deferred
// start-up stage, the close with its shutdown sequence, and the watchdog.
//
// TMainFormCore is the whole of it for the headless run (no display): what needs a window is
// a virtual that does nothing here and that the window (TForm1, plmain.h) fills. Both run the
// same deferred stage and the same list of shutdown steps. Main thread only.
#pragma once
#include "cv_init.h"
#include "cv_mainplayer.h"
#include "mainwindowhandle.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IOverlayPages;
class IOverlayTabs;
class TMyColumns;
struct TFontDesc;
class TOverlayManager;
class TPlaylist;
class TProfile;
class TSchedulerFr;

namespace platform {
class Timer;
}
namespace platform::bus {
struct CopyData;
}

namespace platform::msg {
// The main window's private messages (other numbers in messagewindow.h, mainwindowhandle.h
// and dm_player.h).
constexpr quint32 WM_SIZE = 0x0005;
constexpr quint32 WM_QUERYENDSESSION = 0x0011;
constexpr quint32 WM_LOCK_WINDOW = 0x80CC;
constexpr quint32 WM_PROFILE_LOADED = 0x80D1;
constexpr quint32 WM_FIT_LEFT_PANEL = 0x80E2;
constexpr quint32 WM_RETRANSLATE = 0x80E5;
constexpr quint32 WM_PROFILES_CHANGED = 0x8162;
} // namespace platform::msg

namespace plmain {

class TMainHeartbeat;

// ---- Seams of the later parts of the main window ------------------------------------------
// Each does nothing while it is empty.

// The work zones in the order the continuation restores them.
enum TZone { zone2, zone3, zoneAdditional, zoneLeft };
struct TZoneSeams {
    std::function<void(TZone)> LoadSearchState, LoadAuxPlayers, LoadStatsState, LoadSchedulerTabs, LoadExplorerState,
        LoadWebPages;
    // The cart walls of the main tabs and the four zones.
    std::function<void()> LoadCartWalls;
    // Shows or hides the additional-zone window by the profile's WorkZoneD.
    std::function<void(bool)> UpdateAdditionalZoneState;
    // Closes the additional-zone window when it is visible (closed by the program).
    std::function<void()> CloseAdditionalZone;
    // A profile load builds the zone's tabs and pages from the current profile (AInitialized:
    // the window finished its start-up).
    std::function<void(TZone, bool AInitialized)> BuildZone;
    // A profile save: the zones store their tabs' state and cart walls in the profile.
    std::function<void(TProfile&)> SaveZones;
};
TZoneSeams& ZoneSeams();

// The main scheduler frame (absent while Window is invalid).
struct TSchedulerFrameSeam {
    platform::MessageWindow::Handle Window; // gets WM_SCHEDULER_ADD_EVENT
    std::function<void(const TMyColumns*)> ApplyColumns;
    std::function<bool()> ShowFiltersChecked;
    std::function<void()> Filter1Click;
    // The frame itself: its columns and view options go with the profile.
    std::function<TSchedulerFr*()> Frame;
};
TSchedulerFrameSeam& SchedulerFrameSeam();
// A new scheduler event on AAction: the event editor's pending action is set and the main
// scheduler frame (the seam's window, else its frame, else the first scheduler frame) is asked
// to add an event, so the editor opens with it.
void NewSchedulerEvent(const QString& AAction);
// The main scheduler frame's share of the profile (nothing without the frame): the save
// stores its columns and view options; the load replays the view options (minimised groups
// from A, the rest from B) with one rebuild; the look gives every scheduler frame the row
// height (AWindowTextHeight plus the profile's spacing), the main one its sort, and
// initialises them again.
void SaveSchedulerView(TProfile& AProfile);
void LoadSchedulerView(const TProfile& A, const TProfile& B);
void ApplySchedulerLook(const TProfile& AProfile, int AWindowTextHeight);

// The notes window, made by its first use (each member does nothing while empty): the
// profile keeps its editor font and simple mode (the window mirrors the mode in its menu
// item); a load tells it the file its position is kept in; a translation gives it the
// language file for its menus.
struct TNotesWindowSeam {
    std::function<TFontDesc()> EditorFont;
    std::function<void(const TFontDesc&)> SetEditorFont;
    std::function<bool()> SimpleMode;
    std::function<void(bool)> SetSimpleMode;
    std::function<void(const QString&)> SetPosFileName;
    std::function<void(const QString& ALangFile)> TranslateMenus;
    // Binds the window to the note of an audio file (a started track, a focused row).
    std::function<void(const QString& AAudioFile)> Bind;
};
TNotesWindowSeam& NotesWindowSeam();
// The notes window's share of the profile: the save stores its font and mode; the load gives
// it B's, and the position file of AFileName (the profile's name with ".notespos").
void SaveNotesView(TProfile& AProfile);
void LoadNotesView(const TProfile& B, const QString& AFileName);

// The main window's operations (subsystem 8): the messages whose work lies there ($8069,
// $8085, $80CB, $80CC, $80D4 with a direction, $80DE, $80E5, $80E6, $80E7, $8162) and the
// settings dialog (category, page).
struct TOperationSeams {
    std::function<qintptr(quint32, quintptr, qintptr)> Message;
    std::function<void(qint32, qint32)> OpenSettingsWindow;
};
TOperationSeams& OperationSeams();

// ---- Program-wide routines ----------------------------------------------------------------

// The main form's delayed profile save (nothing while there is no main form).
void RequestProfileSave();
// Saves the main form's profile as its save does; false while there is no main form.
bool SaveMainFormProfile(const QString& AFileName, TScheduleSaveOptions AOptions, bool ASkipMenuUpdate);
// The text of a profile that could not be read: "Unable to read profile ...", where it and its
// backup (when that did not read either) were kept, and whether the backup took its place.
QString ProfileReadWarning(const QString& AFileName, const QString& AError, const QString& AKept, bool ARestored,
                           const QString& AKeptBackup);

// Resumes playback at the resume point (the autorun's and the watchdog's resume procedure).
void AutorunResume();
// Stops and frees what plays through the main player or its mixers: the carts' engines, the
// pre-listen window, the auxiliary players and the overlays. The close runs it before the
// data module frees the main player.
void FreeMainPlayerHolders();
// The form-show hook of the secondary windows: with the screen-reader mode, buttons without
// a caption take their hint; then the profile's auxiliary-window font.
void InitSecondaryForm(QWidget* AForm);
// How the process priority is set (nice value); the default calls setpriority. False when the
// system refused it.
void SetNiceSetter(std::function<bool(int)> ASetter);
// The nice value of a Priority setting (0 idle, 1 normal, 2 high); kPriorityUnchanged for
// any other value.
constexpr int kPriorityUnchanged = -100;
int NiceOfPriority(int APriority);
// Sets the nice value of a Priority setting through the setter; "" or why it was refused.
QString SetProcessPriority(int APriority);

class TMainFormCore : public cv_init::IMainWindow, public cv_init::ICommandLineWindow, public IPlaylistPages {
public:
    TMainFormCore();
    ~TMainFormCore() override;
    TMainFormCore(const TMainFormCore&) = delete;
    TMainFormCore& operator=(const TMainFormCore&) = delete;

    // ---- What the program gives the form ---------------------------------------------------
    // Arguments 1 and 2 of the command line.
    void SetCommandLine(const QString& ACmd, const QString& AArg);
    QString CommandLineCmd() const { return FCmd; }
    QString CommandLineArg() const { return FArg; }
    struct TProgramHooks {
        // Show stage, after the profile load: the remote control and the main timer.
        std::function<void()> StartServices;
        // Shutdown step 16: the main timer stops.
        std::function<void()> StopMainTimer;
    };
    TProgramHooks ProgramHooks;

    // ---- Creation, show stage, deferred stage ---------------------------------------------
    // The creation handler: screen saver, profile name, priority, users, video probe window.
    void FormCreate();
    // The show stage (once): event-log view, overlay manager, the data module's Init, the
    // profile, the program's services, the form-show hook, the command line; then the
    // deferred stage is queued.
    void Show() override;
    // False when the command line's "file" or "list" could not be added or read.
    bool CommandLineOk() const { return FCommandLineOk; }
    void FinishStartup();
    // The queued deferred stage (enabled while it waits).
    platform::Timer* FinishStartupTimer() const { return FFinishStartupTimer.get(); }

    bool Initialized = false;
    bool FinishInitDone = false;
    bool UIInitialized = false;
    // The start-up's login step has run (the default user logged in, or the rights of nobody
    // applied): until then hot keys and the strips' add buttons do nothing, so that no refusal
    // box holds the start-up.
    bool LoginStepDone = false;
    qint32 MaximizedCPHeight = -1;
    qint32 NormalCPHeight = -1;

    // ---- Profile ----------------------------------------------------------------------------
    void LoadProfile(const QString& AFileName) override;
    // The continuation of every profile load (WM_PROFILE_LOADED).
    void ProfileLoadedMsg();
    // The pages of the profile's playlist tabs, in order, then the tab shown: the profile's
    // playing tab when it is a playlist tab, else the first playlist tab, else tab 0. Leading
    // playlist pages whose tab is still a playlist tab keep their lists.
    void RebuildPlaylistTabs();
    // Strip entry and page of profile tab AIndex (appended): a playlist frame registered with
    // the transport control, a cart wall, or a web page once the start-up finished.
    void CreatePlaylistTabPage(qint32 AIndex);
    qint32 ProfileLoadCount() const { return FProfileLoadCount; }
    TProfile* Profile() const { return FProfile.get(); }
    // "Profile auto-save" (mAutoSavePrf).
    bool AutoSaveProfile() const { return FAutoSavePrf; }
    void SetAutoSaveProfile(bool AValue);
    // Writes the profile and its companions: the tabs' playlists, the events file
    // (plmain_profile.cpp).
    virtual void SaveProfile(const QString& AFileName, TScheduleSaveOptions AOptions, bool ASkipMenuUpdate);
    // The first playlist tab whose caption equals ACaption (case ignored) becomes the one
    // being played.
    void SelectPlaylistTabByCaption(const QString& ACaption);
    // The profile menu: the paths of Profile/*.prf in the file system's order (an item's Tag
    // is its index here).
    void UpdateProfilesMenu();
    const QStringList& ProfilePaths() const { return FProfilePaths; }
    // "Save profile": asks a name and saves the profile under it.
    void N33Click();
    void OnLoadProfileClick(qint32 ATag);
    void OnDeleteProfileClick(qint32 ATag);
    // The name box of "Save profile" (caption, prompt, prefilled answer); false on cancel.
    std::function<bool(const QString& ACaption, const QString& APrompt, QString& AValue)> ProfileNameQuery;
    // Restarts the one-shot 2000 ms auto-save.
    void RequestProfileSave();
    void tmrProfileSaverTimer();
    platform::Timer* tmrProfileSaver() const { return FProfileSaver.get(); }
    // Translates the window into the chosen language (show stage and WM_RETRANSLATE).
    virtual void TranslateUI() {}
    // The settings dialog on a category node and child (the window's; the operations seam,
    // when set, is used instead).
    virtual void OpenSettingsWindow(qint32 /*CatIdx*/, qint32 /*CatSubIdx*/) {}
    // WM_USER_RIGHTS_CHANGED and WM_LOCK_WINDOW (the window's).
    virtual void UpdateVisibleControlsUAC() {}
    virtual void Lock1Click() {}

    // ---- Messages ---------------------------------------------------------------------------
    // The window's mailbox: the bus endpoint's message window when the program opened one.
    platform::MessageWindow* Mailbox() const { return FMailbox; }
    qintptr WndProc(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    qintptr WMCopyData(const platform::bus::CopyData& AData);

    // ---- Close --------------------------------------------------------------------------------
    // The user may close (ucClose); the program's own close (reason 1) is never refused.
    bool FormCloseQuery();
    // The close handler; true when the window is to close. Minimises instead (CloseBtn 0 and
    // reason 0), or asks "Are you sure?"; runs the shutdown sequence once.
    bool FormClose();
    // Closes from the program (a signal, the desktop's end of session, the tray's Exit).
    virtual void CloseWindow();
    // The program's own close (a signal, the end of the session): CloseWindow from the
    // program's event loop, the modal boxes and dialogs closed unanswered first.
    void ProgramClose();
    struct TShutdownStep {
        QString Name;
        std::function<void()> Run;
    };
    // The 31 steps in their order; a test may replace any step's Run.
    std::vector<TShutdownStep>& ShutdownSteps() { return FShutdownSteps; }
    void SetShutdownStep(const QString& AName, std::function<void()> ARun);
    bool DeinitDone() const { return FDeinitDone; }
    // How long step 31 waits at most for locked track-list sources.
    int TrackListWaitMs = 2000;

    // ---- Heartbeat (plmain_heartbeat.h) -----------------------------------------------------
    // The program's 100 ms heartbeat; the program enables it once the form is shown, shutdown
    // step 16 stops it.
    TMainHeartbeat* Heartbeat() const { return FHeartbeat.get(); }

    // ---- Watchdog ------------------------------------------------------------------------------
    void StartWatchdog();
    void WatchdogTimerTimer();
    platform::Timer* WatchdogTimer() const { return FWatchdogTimer.get(); }

    // ---- Playlist pages (the headless pages; the window has its own) ------------------------
    qint32 PageCount() const override;
    qint32 ActivePageIndex() const override;
    void SetActivePageIndex(qint32 AIndex) override;
    IPlaylistFrame* PageFrame(qint32 AIndex) const override;
    QString PageCaption(qint32 AIndex) const;

    // ---- Command line (ICommandLineWindow) ------------------------------------------------------
    IPlaylistFrame* PlayingFrame() override;
    qint32 CurrentPlaylistIdx() override;
    IPlaylistFrame* PlaylistFrame(qint32 AIdx) override { return PageFrame(AIdx); }
    void StartPlayback(IPlaylistFrame* AFrame, qint32 AIndex) override;
    void UpdateStatusInfo() override {}

    // Settings files that could not be read at start-up (shown once in the deferred stage).
    void SetSettingsWarnings(const QStringList& ATexts) { FSettingsWarnings = ATexts; }

protected:
    // ---- What the window does (nothing here) ------------------------------------------------
    virtual void LoadWindowStyle() {}
    virtual void ViewShowStage() {}
    // The overlay area's pages and its tab strip, given to the overlay manager of the show
    // stage (none: the overlay list alone, no frames).
    virtual IOverlayPages* OverlayPages() { return nullptr; }
    virtual IOverlayTabs* OverlayTabs() { return nullptr; }
    // Pages: the headless run keeps a list of pages without views.
    virtual void ClearPlaylistPages(qint32 AKeep);
    virtual IPlaylistFrame* AddPlaylistPage(const QString& ACaption, qint32 ATabType);
    virtual void SetPageCaption(qint32 AIndex, const QString& ACaption);
    virtual void SetBroadcastButtonDown(bool) {}
    virtual void ClickFullScreen() {}
    virtual void FinishStartupView() {}
    virtual void ShowSettingsWarning(const QString&) {}
    virtual void MinimizeApplication() {}
    virtual void SetWindowEnabled(bool) {}
    virtual void ApplyProfileToView() {}
    // The segue editor's pre-listen message (the window mutes the playlist's output).
    virtual void SeguePrelistenMsg(quintptr) {}
    // WM_UPDATE_NP_MARKS: the playing item's marks were edited (the now-playing bar follows).
    virtual void NowPlayingMarksChanged() {}
    // The profile B that a load holds aside while A is current (steps 3 to 21), else nullptr:
    // the load steps that take B's values read it here.
    const TProfile* LoadingProfileB() const { return FLoadingB; }
    // Load steps that need the window: gain slider (10), update check (12), colours and bars
    // (26), zone panels (27), left panel (28), bounds (29), panel sizes (30), now-playing view
    // (31), recent files (36), resize handler and transport buttons (37).
    virtual void LoadProfileView(int AStep) {}
    // Save: what the window holds (columns, buttons, geometry, panel sizes).
    virtual void SaveProfileView(TProfile&) {}
    virtual void ProfilesMenuView(const QStringList&) {}
    // A profile that could not be read (the box captioned "Profile").
    virtual void ShowProfileWarning(const QString&) {}
    // Continuation steps that need the window: column layout of the event log (4), centre
    // panel (5), button and panel updates (6), left panel (11), tab height (15), the end (19).
    virtual void ProfileLoadedView(int AStep) {}
    virtual void FitLeftPanel() {}
    // WM_FIT_LEFT_PANEL: the left panel is fitted, then the control panel kept below it.
    virtual void FitLeftPanelMsg() { FitLeftPanel(); }
    // The idle duties end (close).
    virtual void DetachIdleHandler() {}
    virtual void BringToFront() {}
    virtual void StopWindowTimers() {}
    virtual void CloseWindowsOnShutdown() {}
    virtual void ClearWindowProcedures() {}

private:
    void BuildShutdownSteps();
    void RunShutdownSequence();
    void ApplyProfileToPlayer();
    void InitProfileSaver();
    void DoneProfileSaver();
    void LoadProfilePlaylists(const QString& AFileName);
    void LogCreate(const QString& S);

    QString FCmd, FArg;
    bool FCommandLineOk = true;
    bool FShown = false;
    bool FDeinitDone = false;
    // The program's close was asked for (it may wait for a modal loop to end).
    bool FProgramClose = false;
    int FProgramCloseWaits = 0;
    std::unique_ptr<platform::Timer> FProgramCloseTimer;
    // Nothing more of the start may run: the close began or was asked for.
    bool Closing() const { return FDeinitDone || FProgramClose; }
    bool FAutoSavePrf = false;
    qint32 FProfileLoadCount = 0;
    QStringList FProfilePaths;
    std::unique_ptr<platform::Timer> FProfileSaver;
    QStringList FProfileWarnings; // shown with the deferred stage when found during start-up
    std::unique_ptr<TProfile> FProfile;
    const TProfile* FLoadingB = nullptr;
    // The list the main player played when a profile load began (its page must not go while
    // it plays).
    TPlaylist* FPlayingBeforeLoad = nullptr;
    std::unique_ptr<TOverlayManager> FOverlayManager;
    platform::MessageWindow* FMailbox = nullptr;
    std::unique_ptr<platform::MessageWindow> FOwnMailbox;
    std::unique_ptr<platform::Timer> FFinishStartupTimer;
    std::unique_ptr<platform::Timer> FWatchdogTimer;
    std::unique_ptr<TMainHeartbeat> FHeartbeat;
    std::vector<TShutdownStep> FShutdownSteps;
    QStringList FSettingsWarnings;
    quint32 FScreenSaverCookie = 0;
    bool FScreenSaverInhibited = false;

    struct THeadlessPage;
    std::vector<std::unique_ptr<THeadlessPage>> FPages;
    qint32 FActivePage = -1;
};

} // namespace plmain
