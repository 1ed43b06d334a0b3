// The main window (TForm1, object name "Form1"): the player's form with its panels, the event
// log, the playlist tabs and pages, the transport row, the volume slider, the ON AIR label and
// the status bar (plmain.ui). Its life (creation, show stage, profile continuation, messages,
// deferred stage, close and watchdog) is TMainFormCore's; the window adds what needs a window:
// control-panel heights across window states, the idle duties, hints, help, the command hook,
// the transport buttons, the diagnostics window on Ctrl+F4 and the clock labels' colours.
// Main thread only.
#pragma once
#include "BaseType.h"
#include "HvControlTypes.h"
#include "cv_mic.h"
#include "plmain_core.h"
#include "rkSmartTabs.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

class QActionGroup;
class QIcon;
class QLabel;
class QMenu;
class QTabBar;
class QTreeView;
class THvButton;
class THvButton2;
class THvPageControl2;
class THvSpeedButton;
class THvTrack;
class TImageCollection;
class TTBar;
class TPlayback;
class TzebStatusBar;
class TOverlayPages;
class TPlaylistFr;
class TSearchFr;
class TFileInfoFr;
class IZoneExplorerFrame;
class TCartPanel;
class TZoneHandler;
class TPlaylistTab;
class THvSplitter;

namespace Ui {
class TForm1;
}
namespace plmain_keys {
struct TKeyContext;
struct TKeyCommand;
}
namespace plmain {
class TOnAir;
class ISettingsApplyHost;
}

namespace plmain {
// The settings dialog's form-show hook: the default form font.
void DoInitSecondaryForm(QWidget* ASettingsForm);
// A hint as shown: every character code 1 becomes a vertical bar.
QString HintText(const QString& AHint);
// The jingle buttons' hint: the translated hint of the first one + ": %s".
QString JingleHintFormat();
// A jingle's length in its hint: "03:05" below an hour, "1:02:03" from one on, "––:––" when
// unknown (0 or less).
QString JingleDurationText(qint64 AMs);

// The window caption's parts (the program, the list being played, "[event]", the title
// playing) and the caption made of them, runs of blanks folded.
struct TFormCaptionData {
    QString Base, Playlist, Event, Nowplaying;
};
QString FormCaption(const TFormCaptionData& AData);
// A menu-bar title without its mnemonic when that is F, D, U, C or W (any case); "&&" is a
// literal "&".
QString WithoutTakenMnemonic(const QString& ATitle);

// The window styles by name: ApplyStyleName gives false when a style cannot be applied (an
// empty or unknown name is the desktop's look, "Windows"); ActiveStyleName names the style in
// force.
struct TStyleSeam {
    std::function<bool(const QString&)> ApplyStyleName;
    std::function<QString()> ActiveStyleName;
};
TStyleSeam& StyleSeam();

// What the window's controls hand to other parts of the program: the AutoAmp window, and the
// work-area handler's hot-key modifier of the right-clicked cart-wall tab (0 off, 1 Ctrl,
// 3 Shift).
struct TControlSeams {
    std::function<void()> ShowAutoAmpWindow;
    std::function<void(int ATag)> CmdHotKeyModifier;
};
TControlSeams& ControlSeams();
} // namespace plmain

class TForm1 : public QMainWindow, public plmain::TMainFormCore, public IPlayerForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget* AParent = nullptr);
    ~TForm1() override;

    // ---- Controls (plmain.ui) ----------------------------------------------------------------
    QWidget* pnControl() const;
    QWidget* pnLeft() const;
    QWidget* pnlCenterLevel() const;
    QWidget* pnLoading() const;
    QTreeView* lvReport() const;
    TzebStatusBar* StatusBar1() const;
    THvPageControl2* pcPlaylist() const;
    TrkSmartTabs* rkSmartTabs1() const;
    THvTrack* tbVol() const;
    THvSpeedButton* tbBroadcastOn() const;
    QLabel* lbOnAir() const;
    QLabel* lbTimeDisplay() const;
    QLabel* lbThisHour() const;
    THvButton* Button(const char* AName) const;
    QAction* Action(const char* AName) const;
    QMenu* pmThisHour() const { return FpmThisHour; }

    // The control panel's height in the left panel.
    int ControlPanelHeight() const;
    void SetControlPanelHeight(int AHeight);

    // ---- IPlayerForm ---------------------------------------------------------------------------
    // The microphone buttons' down state; setting it runs the switch again also when the
    // microphone already is in that state (plmain_mic.cpp).
    bool GetMicButtonState() override;
    void SetMicButtonState(bool AState) override;
    void AfterExecCmd(const QString& Cmd, qint32 Idx, QString& AErrMsg) override;
    void SchedulerStateChanged() override;
    void DoSaveProfile(const QString& FN, TScheduleSaveOptions AScheduleOptions, bool ASkipMenuUpdate) override {
        SaveProfile(FN, AScheduleOptions, ASkipMenuUpdate);
    }
    void UpdateRelayTitle(const QString& ANewTitle) override;
    void NowPlayingMarksChanged() override;
    // The gain slider's position; a new value is rounded half-to-even and clamped to -31..31
    // (NaN and infinity change nothing).
    double GetGain() override;
    void SetGain(double AValue) override;

    // ---- Pages (pcPlaylist) -------------------------------------------------------------------
    qint32 PageCount() const override;
    qint32 ActivePageIndex() const override;
    void SetActivePageIndex(qint32 AIndex) override;
    IPlaylistFrame* PageFrame(qint32 AIndex) const override;
    QString PageCaption(qint32 AIndex) const;

    // ---- Transport ----------------------------------------------------------------------------
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton4DblClick();
    void SpeedButton8Click();
    void btPrevTrackClick();
    // The four option buttons to the main player, unless the window itself sets them.
    void ApplyPlaybackOptions();
    // The option buttons, their menus, the bars and the hot-key modifier menus
    // (plmain_transport.cpp).
    void btRepeatClick(QObject* ASender);
    void btShuffleClick(QObject* ASender);
    void btBreakDownChange(QObject* ASender);
    void btBreakMouseUp(QObject* ASender, TMouseButton AButton);
    void brOneTrackClick();
    void miDisableRptOnNextClick();
    void miSyncManualBreakClick();
    void lbLastPlayedClick();
    void lNextTrackClick();
    // The cart panel of the right-clicked main tab (a cart tab) takes the item's modifier.
    void Turnoff1Click(QAction* AItem);
    void Turnoff2Click(QAction* AItem);
    // The tab the main tab strip was right-clicked on (its tab menu sets it).
    void SetRightClickTabIdx(int AIndex) { FRightClickTabIdx = AIndex; }
    QMenu* mRepeat() const { return FmRepeat; }
    QMenu* mBreak() const { return FmBreak; }
    // "Hot key modifier" of the main tab strip's menu (1) and the other work areas' (2).
    QMenu* mHotKeyModifier1() const { return FmHotKeyModifier1; }
    QMenu* mHotKeyModifier2() const { return FmHotKeyModifier2; }

    // ---- Idle duties, hints, help -------------------------------------------------------------
    // Runs from the 100 ms idle timer: the 10 s, 200 ms and 500 ms duties when due, and always
    // the playlist statistics.
    void ApplicationEvents1Idle();
    platform::Timer* IdleTimer() const { return FIdleTimer.get(); }
    enum TIdleDuty { idButtons = 1, idClipboard = 2, idOnAir = 4, idStats = 8 };
    // The duties the last idle call ran (tests and benchmarks).
    int LastIdleDuties() const { return FLastIdleDuties; }
    // Starts counting the three gates again from 0 (tests).
    static void ResetIdleGates();
    void ApplicationEvents1Help();

    // ---- Quick jingles (plmain_jingles.cpp) ----------------------------------------------------
    // The ten slots' buttons (shown for an existing file while the profile shows them), hints
    // and Jingles menu items.
    void CheckJingles();
    // Plays the slot's file as an overlay, or stops (restarts) it while it plays; 0..9.
    void PlayQuickJingle(int AIndex);
    void jin1Click(QObject* ASender);
    void Jinglebuttons1Click();

    // ---- Volume, gain, mutes, level meters (plmain_volume.cpp) ---------------------------------
    // The volume slider to every output (muted: 0; the monitor by its own rules), and the
    // status bar's volume; a change the user made stops a running slide.
    void tbVolPosChange();
    // Slides the volume slider to APosition (0..999) over AMs in the main player's 50 ms steps.
    void SlideMainVol(int APosition, int AMs);
    // One step of such a slide (the main player's custom slider).
    void CustomSliderStep(TPlayback* ASender, double APosition);
    // The volume picture's click: the whole output muted or back.
    void ToggleMute();
    // The volume picture by the mute state, drawn to read on the window colour.
    void UpdateVolumePicture();
    void btMuteClick();
    void ApplyMonitorVolume();
    // The pre-listen window's two mutes (the playlist's output, the monitor).
    bool GetPrelistenMute() const { return FPrelistenMute; }
    void TogglePrelistenMute();
    bool GetPrelistenMuteMonitor() const { return FPrelistenMuteMonitor; }
    void TogglePrelistenMuteMonitor();
    bool IsOutputMuted() const { return FMuting || FPrelistenMute; }
    // The monitor muted: btMute down, the pre-listen window's mute, or the microphone's.
    bool IsMonitorMuted() const;
    // The monitor's volume by the rules of the volume slider: 100 with the slider driving the
    // main output only (0 with btMute down), else 0 while the monitor or the whole output is
    // muted, else the slider volume.
    int MonitorVolumeNow() const;
    // The segue editor's pre-listen: 1 leaves the playlist's output unmuted, else muted.
    void SeguePrelistenMsg(quintptr AWParam) override;
    void GainChange();
    void GainMouseRight();
    // The 50 ms gain label refresh (the music ducked under the microphone shows in red). It
    // runs while the gain terms or the palettes change and sleeps from the first tick that
    // finds the label as it left it; a change wakes it (WakeGainLabel).
    void tmrSlidersTimer();
    platform::Timer* tmrSliders() const { return FSliders.get(); }
    bool GainLabelRefreshOn() const { return FSlidersOn; }
    void WakeGainLabel();
    // The level meters' menu: Max, Type and Source items; a click on a meter clears its mark.
    void N0dB1Click(QAction* AItem);
    void Peak1Click(QAction* AItem);
    void AudioMix1Click(QAction* AItem);
    void HvLevelGraph21Click(QObject* AMeter);
    void btnAutoAmpClick();
    QMenu* LevelPopup() const { return FLevelPopup; }

    // ---- Microphone and push-to-talk (plmain_mic.cpp) ------------------------------------------
    // The one switch of the microphone (both buttons, push-to-talk, keys, commands): toggles.
    void MicBtnClick();
    // The buttons shown by the microphone input's capture method (MicBtn only while the centre
    // panel is hidden), then the push-to-talk areas.
    void UpdateMicButtonDisplay();
    // The push-to-talk areas over both buttons, shown by the profile's push-to-talk option.
    void UpdatePTTLabels();
    // Push-to-talk: press switches the microphone on, release off, whatever it was before.
    void PushToTalk(bool APressed);
    void MICPopupPopup();
    void UseBed1Click();
    void NextAfterMicOffClick();
    void Prelisten1Click();
    QMenu* MICPopup() const { return FMICPopup; }

    // ---- Clock labels --------------------------------------------------------------------------
    // The colour dialog: starts with the colour and the custom colours; true when confirmed.
    std::function<bool(QColor& AColor, QStringList& ACustomColors)> ColorDialog1;
    // 0 lbTimeDisplay, 1 lbThisHour (the label that opened pmThisHour).
    int pmThisHourTag = 0;
    void Fontcolor3Click();

    // ---- Keyboard (plmain_keys.cpp) -------------------------------------------------------------
    // The window's key filter (key-down at the shortcut stage, key press, key-up); true when the
    // key is taken.
    bool KeyFilter(QObject* AWatched, QEvent* AEvent);
    plmain_keys::TKeyContext KeyContext(QWidget* AFocus) const;
    void RunKeyCommand(const plmain_keys::TKeyCommand& ACmd);
    bool IsMenuShortcut(quint16 AKey, TShiftState AShift) const;
    // The tab of the playing playlist becomes the shown one and its list gets the focus.
    void FocusPlayingList();
    // The shown playlist tab's list gets the focus (the keyboard's place after the start).
    void FocusActivePlaylist();
    // F5 in the file explorer: the explorer (or the shell list without one) lists again.
    void RefreshFocusedExplorer();

    // ---- On air (plmain_onair.h) ----------------------------------------------------------------
    plmain::TOnAir* OnAir() const { return FOnAir; }

    // Closes from the program: the window's close (its close handler decides).
    void CloseWindow() override;

    // ---- Overlay area and button style (plmain_overlay.cpp) --------------------------------
    // The overlay players' pages (page 0 is the area's own), in place of the event log while
    // the log and overlay strip shows one of them.
    THvPageControl2* pcOverlay() const { return FpcOverlay; }
    // The log and overlay strip: tab 0 "Log", tab n the overlay of page n.
    TrkSmartTabs* rkSmartTabs5() const { return FrkSmartTabs5; }
    void rkSmartTabs5TabChange();
    // An overlay tab's close button stops its player (the tab goes when the overlay ends).
    void rkSmartTabs5CloseTab(int AIndex, bool& AClose);
    // The transport buttons take the pictures of the profile's button style (unless
    // AAlignOnly) and its layout; the auxiliary players take the same style.
    void LoadButtonStyles(bool AAlignOnly);
    // One-shot 100 ms: re-aligns the buttons after the button row was resized.
    platform::Timer* tmrPlaybackAlign() const { return FtmrPlaybackAlign.get(); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

    // TMainFormCore's window parts.
    void ViewShowStage() override;
    void ClearPlaylistPages(qint32 AKeep) override;
    IPlaylistFrame* AddPlaylistPage(const QString& ACaption, qint32 ATabType) override;
    void SetPageCaption(qint32 AIndex, const QString& ACaption) override;
    void SetBroadcastButtonDown(bool ADown) override;
    void ClickFullScreen() override;
    void FinishStartupView() override;
    void ShowSettingsWarning(const QString& AText) override;
    void MinimizeApplication() override;
    void SetWindowEnabled(bool AEnabled) override;
    void ApplyProfileToView() override;
    void ProfileLoadedView(int AStep) override;
    void FitLeftPanelMsg() override;
    void BringToFront() override;
    void StopWindowTimers() override;
    void DetachIdleHandler() override;
    void ClearWindowProcedures() override;
    void UpdateStatusInfo() override;
    void LoadWindowStyle() override;
    // Profiles (plmain_profile_view.cpp).
    void LoadProfileView(int AStep) override;
    void SaveProfileView(TProfile& AProfile) override;
    void ProfilesMenuView(const QStringList& ANames) override;
    void ShowProfileWarning(const QString& AText) override;

public:
    // The look of a profile (plmain_profile_view.cpp).
    void RestoreWindowPosition();
    void UpdateRecentFilesMenu();
    QMenu* mLoadProfile() const { return FmLoadProfile; }

    // Languages (plmain_lang.cpp): the menu of Lang/<folder> with a "name" file, sorted by
    // display name; the choice is stored and the window retranslated.
    void UpdateLanguagesMenu();
    QMenu* mLangList() const { return FmLangList; }
    void Language1Click(QAction* AItem);
    void TranslateUI() override;
    // The captions and hints that repeat other items' captions, with their shortcut texts
    // (translation steps 6 - 8, 11); the toolbar's buttons take their hints again after their
    // action values were refreshed (CopyButtonHints).
    void CopyTranslatedCaptions();
    void CopyButtonHints();

    // The look (plmain_look.cpp).
    void SetFormBackColor(TColor AValue);
    void UpdateInterfaceFromProfile(bool AUpdateZoneFont);
    // The three level meters' colours, intensity and smoothing from the profile (its step 4).
    void UpdateLevelMeterColors();
    // The user menu ("User1"/"User2") and the new-version notice "UpdateAvailable" to the menu bar's
    // right end (at start-up, after a translation, and by whoever shows or adds them).
    void RightJustifyMenuItems();
    // The menu-bar titles give up the mnemonics the Playlist menu's Alt keys use
    // (plmain_mnemonics.cpp); after the creation and every translation.
    void FreePlaylistMnemonics();
    // The tab strips' colours, bottom line and widest tab from the profile (its steps 3 and 8).
    void UpdateTabStripColors();
    // The window's tab strips: the playlist strip first, then those of the left, zone and
    // log/overlay areas that exist.
    QList<TrkSmartTabs*> TabStrips() const;
    // The window font and its colour on the window, its labels, status bar, tab strips and
    // track displays; with AUpdateZones also ChangeZonesFont.
    void ChangeMainWindowFont(bool AUpdateZones);
    // The cart walls of the playlist area and the zones take the cart-wall font, the
    // additional-zone window the window font.
    void ChangeZonesFont();
    // The toolbar's sizes; on a dark window colour (DarkWindow) its captions in the window
    // font's colour and its pictures those of the dark icon theme (ToolbarPicture).
    void UpdateToolbarImages();
    void UpdateToolbarButtonGroups();
    // The profile's window colour has a luminance of 100 or less (the level meters' rule).
    bool DarkWindow() const;
    // A picture as a control on the window colour shows it: on a dark window colour the dark
    // icon theme's; menus and dialogs keep the picture itself.
    QIcon ToolbarPicture(const QIcon& AIcon) const;
    void ApplyTabHeight();
    // The time boxes and the top panel (plmain_look_panels.cpp): the counters' font on both
    // time boxes, and in the full view the heights of the clock block and the boxes; the
    // loaded profile's view through the View menu's "Top panel" items.
    void UpdateTimeBoxes();
    // The icon set by the profile's IconSetIdx (plmain_icons.cpp): 0 the data module's
    // icMain2, 1 icMain, other values keep the current set. The main menu shows no pictures in
    // the screen-reader mode. IconSet() is the set in use (nullptr before the first look).
    void ApplyIconSet();
    const TImageCollection* IconSet() const { return FIconSet; }
    // The left zone's fixed tabs (File Explorer, Search, Schedule, FX) take their pictures
    // from the set in use (the second set before the first look).
    void UpdateLeftTabImages();
    // The track displays and splitters (plmain_look_displays.cpp): the three bars' fonts (the
    // window font step), their backgrounds and the now-playing bar's options, the splitters'
    // colour and thickness.
    void ChangeTrackFonts();
    void UpdateTrackDisplays();
    void UpdateSplitters();
    // The frames that colour themselves (auxiliary players, file explorers, search frames) on a
    // zone's pages or in any other area of the window; the background colour's step for zones 2
    // and 3 and the additional-zone window.
    void UpdateZoneTabColors(THvPageControl2* APages);
    static void UpdateFrameColors(QWidget* AArea);
    void UpdateZonesBackColor(TColor AValue);
    void UpdateTimeDisplayHeights();
    void ApplyNowPlayingView();
    // The track row (Panel15) split by NPPanelProp0/1 once per window width (the second time
    // box shows while the now-playing panel is 120 pixels wide or more); the left panel
    // narrowed to fit the window; the zones shown by WorkZones (with the additional-zone
    // window by WorkZoneD unless APanelsOnly); a profile's zone count and sizes in and out.
    void AutoSizeTrackPanels();
    int FLastAutoPanelSizeWidth = -1;
    void FitLeftPanel() override;
    void ApplyZoneLayout(bool APanelsOnly);
    void LoadZoneLayout();
    void SaveZoneLayout(TProfile& AProfile) const;
    // The left panel's width in its row (kept while the panel is hidden).
    int LeftPanelWidth() const;
    void SetLeftPanelWidth(int AWidth);
    void UpdateFormCaption();
    plmain::TFormCaptionData FormCaptionData;
    // The profile file's window geometry, read before the window is shown.
    QRect WindowPos;
    QMenu* Deleteprofile1() const { return FDeleteprofile1; }

    // ---- Settings and tool windows (plmain_settings.cpp) -----------------------------------
    void OpenSettingsWindow(qint32 CatIdx, qint32 CatSubIdx) override;
    // The calls of the sequence after a confirmed settings dialog (nullptr: the window's own).
    plmain::ISettingsApplyHost* SettingsApplyHost = nullptr;
    // The mute-monitor button and "Add line input..." by the device slots.
    void UpdateDeviceDependentControls();
    // The microphone menu's "Settings..." (node 5) and "DSP...".
    void Settings1Click();
    void DSP1Click();
    // A menu of the menu bar by object name, made with ATitle when the bar lacks it.
    QMenu* MainMenu(const char* AName, const QString& ATitle);

    // ---- Rights and the User menu (plmain_rights.cpp) ---------------------------------------
    // WM_USER_RIGHTS_CHANGED: the controls that show a right follow the current user's.
    void UpdateVisibleControlsUAC() override;
    // WM_LOCK_WINDOW and "Lock": the login dialog until someone logs in.
    void Lock1Click() override;
    void Changeuser1Click();
    void Manageusers1Click();
    QMenu* User1() const;

    // ---- Playlist commands ----------------------------------------------------------------------
    // The frame of the shown playlist (the active tab when it is a playlist tab, else nullptr)
    // and that tab's profile entry.
    TPlaylistFr* ShownPlaylistFr() const;
    TPlaylistTab* ShownPlaylistTab() const;
    // The track-information panel for the focused row, its delayed refresh cancelled first.
    void RefreshTrackInfo(bool AForce);
    // The track-information frame's refresh (empty until the panel holds one).
    std::function<void(bool AForce)> UpdateTagEdit;
    // One-shot timers: the track-information refresh (75 ms) and the column synchronisation
    // of the playlist tabs (100 ms).
    platform::Timer* tmrUpdateTagInfo() const { return FtmrUpdateTagInfo.get(); }
    platform::Timer* tmrColSync() const { return FtmrColSync.get(); }

    // File commands (plmain_file.cpp).
    void aNewExecute();
    void aOpenExecute();
    void aSaveExecute();
    void aSaveAsExecute();
    // A recent-playlist item (h1 .. h9).
    void h9Click(QAction* AItem);
    void N20Click();
    // Save: true when the shown tab had (or was given) a file name and the file was written.
    bool SaveCurrentPlaylist();
    // Save as: true when the dialog was confirmed and the file written.
    bool SaveCurrentPlaylistAs();
    void AddRecentPlaylist(const QString& AFileName);

    // Edit and view commands (plmain_edit.cpp). The clipboard actions act on the focused
    // playlist list, text box or combo box.
    void aEditUndoExecute();
    void aEditCutExecute();
    void aEditCopyExecute();
    void aEditPasteExecute();
    void N37Click();
    void aEditCropExecute();
    void aEditDelExecute();
    void aEditDelAllExecute();
    // The enabling rules of the Edit actions for the focused control.
    void UpdateEditActions();
    // The View items' ticks from the profile.
    void SyncViewChecks();
    void TrackInformation1Click();
    void Playlistcolumns1Click();
    void cbCenterListClick();
    void ShowDuplicates1Click();
    void ShowNonexistentClick();
    void Reloadtracksinformation1Click();
    void N64Click();
    void N63Click();
    void Randomize1Click();
    void Resetplayedstate1Click();
    // Copies ATree's column layout to the list of every other playlist page.
    void SyncPlaylistColumns(QTreeView* ATree);
    void tmrColSyncTimer();
    void tmrUpdateTagInfoTimer();
    // The copy job behind a progress window (empty: frm_progress::CopyFilesWithProgress): AFiles
    // into AFolder, each copy's name prefixed "%.3d. " when ANumbered.
    std::function<void(const QString& ATitle, const QStringList& AFiles, const QString& AFolder, bool ANumbered)>
        CopyFilesWithProgress;

    // Insert commands (plmain_insert.cpp).
    void N25Click();
    void ToolButton16Click();
    void AddURL1Click();
    void N65Click();
    void Addcommandbeta1Click();
    void Insertsilence1Click();
    void Addteaser1Click();
    void AddTimeannouncement1Click();
    void Addcomment1Click();
    void Addcontainer1Click();
    void Insertvoicetrack1Click();
    void Recordvoicetrack1Click();
    void N77Click();
    void N47Click();
    void N58Click();
    void AddTexttoSpeech1Click();
    void AddDTMFGenerator1Click();
    // Scans the folder behind the progress window and inserts its files.
    void AddDir(const QString& ADir);
    void AddDirCallback(const QStringList& AList);

    // Track hand-over (plmain_handover.cpp): the messages of other programs and of the
    // track-editor launcher, and the frame's "Move to", "Copy to" and "Move under playing
    // track".
    qintptr HandOverMessage(quint32 AMsg, quintptr AWParam, qintptr ALParam);
    void InsertTempPlaylistMsg(quintptr AWParam, qintptr ALParam);
    void ExportPlaylistWindowMsg();
    // AWParam -1 previous, 1 next; ALParam the requester's endpoint id.
    void CuemarkStepMsg(qintptr AWParam, qintptr ALParam);
    void UpdateTrackFromCuemark();
    // Clones of the shown playlist's selected rows appended to tab ATarget's playlist; unless
    // ACopy they then leave the shown playlist (one undo step).
    void MoveSelectedToTab(qint32 ATarget, bool ACopy);
    void OnMoveUnderPlayingClick();
    // The frame's "Move to" and "Copy to" submenus: one entry per other playlist tab.
    void RebuildMoveToMenus(TPlaylistFr* AFrame);
    // The playlist tabs (plmain_tabs.cpp): the page control showed a page; the strip's add
    // button and menu; the tab menu's commands on the right-clicked tab; a dragged tab.
    void pcPlaylistChange();
    void HvButton13Click();
    void Addplaylistplayable1Click(int ATabType);
    void Rename1Click();
    void Delete2Click();
    void Default1Click();
    void Default2Click();
    void Custom1Click();
    void Custom2Click();
    void cbDelPlayedTracksClick();
    void Showhourseparationmarkers1Click();
    void Nonplayableplaylist1Click();
    void SetActiveplaylist1Click();
    void rkSmartTabs1TabMove(int AFrom, int ATo);
    // A drag over a tab strip (plmain_tabdrag.cpp): accepted from a tree list, whose drag
    // opens the tab under the mouse (AIdx, -1 between tabs). BindTabStripDragOver gives a
    // strip this callback with the drag's source.
    void rkSmartTabs1DragOver(TrkSmartTabs* ASender, QObject* ASource, int AIdx, bool& AAccept);
    void BindTabStripDragOver(TrkSmartTabs* AStrip);
    // The tab menu's cart-wall items on the right-clicked cart-wall tab (plmain_tabmenu.cpp),
    // and the menu prepared for the right-clicked tab as it opens.
    void Load2Click();
    void Save2Click();
    void Changegridsize2Click();
    void Playonlyonecartatatime2Click();
    void fPopup();
    QMenu* pmPlaylistControl() const { return FpmPlaylistControl; }
    // The menus of the work-zone strips (plmain_zonemenus.cpp): their tags hold the zone the
    // commands act on (0 second, 1 third, 3 left zone), set by the strip that opens them.
    QMenu* pmZone2Control() const { return FpmZone2Control; }
    QMenu* pmAddPlaylist2() const { return FpmAddPlaylist2; }
    int pmZone2ControlTag = 0;
    int pmAddPlaylist2Tag = 0;
    QAction* ZoneMenuItem(const char* AName) const;
    void pmZone2ControlPopup();
    void pmAddPlaylist2Popup();
    void Playlist1Click(int ATabType);
    void MenuItem1Click();
    void MenuItem2Click();
    void Changegridsize1Click();
    void Playonlyonecartatatime1Click();
    void ZoneHotKeyModifier(int AModifier);
    // View > "Additional" (Ctrl+4): with the right to move the layout, the additional-zone
    // window follows the tick; without it the tick goes back.
    void DZoneClick(bool AChecked);
    QMenu* pmAddPlaylist() const { return FpmAddPlaylist; }
    // An item of those two menus by object name.
    QAction* TabMenuItem(const char* AName) const;

    // ---- Tool items, help and the update notice (plmain_toolitems.cpp) ----------------------
    // Search (Ctrl+F) by the focused control: an auxiliary player's list, a scheduler's event
    // list, a notepad's editor, else the shown playlist.
    void N27Click();
    // Export/Print of the shown playlist; nothing while another kind of tab is shown.
    void Print1Click();
    // The Help menu's web items, each shown while its address is set.
    void UpdateWebItems();
    // After an update check: the menu bar's new-version item when it found a newer version.
    void ShowUpdateAvailable();

    // ---- Maintenance, bug reports, updates (plmain_maintenance.cpp) ------------------------
    // Settings: the data and report folders in the file manager; settings and library backups
    // and restores through their file pickers; "Reset to Default" (the default profile, then
    // the program closes and saves it).
    void OpenSettingsfolder1Click();
    void OpenReportsfolder1Click();
    void Backupsettings1Click();
    void Restoresettingsfrombackup1Click();
    void Backupdatabase1Click();
    void Restoredatabase1Click();
    void ResettoDefault1Click();
    // View: the screen-reader mode (ucSettings; asked every time; saved, in force at the next
    // start).
    void ScreenReaderMode1Click();
    // Help: "Send bug reports", "Check for Updates" (ucClose) and "Automatically check for
    // updates" (the timer runs exactly while it is checked; unchecking hides the notice).
    void Sendbugreports1Click();
    void Checkforupdates1Click();
    void Automaticallycheckforupdates1Click();
    // Each tick: a silent check whose end may show the notice; later ticks 12 hours apart.
    void tmrUpdateCheckerTimer();
    platform::Timer* tmrUpdateChecker() const { return FtmrUpdateChecker.get(); }
    // A profile's AutoCheckUpdates: the item's mark, and the first check 4 s on when it is on.
    void ApplyAutoCheckUpdates(bool AOn);

    // ---- Companion programs (plmain_modules.cpp) -------------------------------------------
    void aModuleMusicLibraryExecute();
    void aModulePlgenExecute();
    void aModuleReportGenExecute();
    void aModuleAdsExecute();

    // ---- Work zones (plmain_zonestrips.cpp) --------------------------------------------------
    // Zones 0 and 1 (the column right of the playlist area) and 3 (the left zone, four fixed
    // tabs whose pages are on PageControl1) are registered with the zone handler; their strips
    // and pages by zone index, and a fixed left page (0 File Explorer .. 3 FX).
    TrkSmartTabs* ZoneStrip(int AZone) const;
    THvPageControl2* ZonePages(int AZone) const;
    THvPageControl2* PageControl1() const { return FPageControl1; }
    QWidget* LeftFixedPage(int AIndex) const;
    void ZoneStripAddClick(int AZone);
    void ZoneStripMouseDown(int AZone, Qt::MouseButton AButton);
    void ZoneStripTabChange(int AZone);
    void ZonePageChange(int AZone);
    void ZoneStripTabMove(int AZone, int AFrom, int ATo);
    // Work zones 1 to 3 (Ctrl+1 .. Ctrl+3, the toolbar's zone buttons).
    void miWz1Click(int ATag);
    // The toolbar's "Additional" button clicks the item; the window follows the item's mark.
    void tbWzAddClick();
    // View > File Explorer, Search, Schedule, FX (F1 .. F4).
    void FileExplorer1Click(int ATag);

    // ---- Layout options (plmain_layout.cpp) ----------------------------------------------------
    // "Left panel" (Ctrl+L, the toolbar button flips the item first); the panel, the minimum
    // size and the profile by a state.
    void ShowLeftPanelClick(bool AFromItem);
    void ApplyLeftPanel(bool AOn);
    void Centerpanel1Click();
    void Statusbar2Click();
    void mToolbar1Click();
    // A toolbar group item ("Clipboardbuttons1" ...).
    void ToolbarGroupClick(const QString& AItem);
    // The View items' check marks from the profile.
    void SyncLayoutItems();
    // "Top panel": Full 0, Minimal -1, Hide -2.
    void NPFull1Click(int AMode);
    void SetTopPanelMode(int AMode);
    // The track row's shares stored when a splitter between its bars moved.
    void SaveTrackPanelRatios();
    void Fullscreen1Click();
    // The logo from CustomLogoPath (the built-in one when it cannot be read); a double click
    // or right press on it asks for another picture.
    void LoadLogo();
    void imgLogoDblClick();
    // The window's own taskbar tab goes unless the profile keeps it (Taskbar_btn).
    void RemoveTaskbarButton();
    // The strip's playing mark after the tabs or the playing list changed.
    void SyncPlayingTabMark();

protected:
    IOverlayPages* OverlayPages() override;
    IOverlayTabs* OverlayTabs() override;

private:
    void SetUpSettingsItems();
    void SetUpUserMenu();
    void SetUpModuleItems();
    void SetUpZoneStrips();
    // The main scheduler frame on the fixed "Schedule" page (plmain_profile_scheduler.cpp).
    void SetUpSchedulerPage();
    // The main search frame on the fixed "Search" page, and its state in the profile.
    void SetUpSearchPage();
    // The main file explorer on the fixed "File Explorer" page, and its state in the profile.
    void SetUpExplorerPage();
    IZoneExplorerFrame* MainExplorerFrame() const;
    void SaveMainExplorerState(TProfile& P);
    void LoadMainExplorerState(const TProfile& P);
    // The track-information strip in pnFileInfo.
    void SetUpFileInfo();
    void ApplyFileInfoLook(int ATextHeight);
    // The strip's colour and its fields' text colour from the window colour and font.
    void ApplyFileInfoColors();
    TFileInfoFr* FFileInfo = nullptr;
public:
    // The playing item in the track-information strip, when "Update the Track Information tab
    // with current track info" is ticked and the selection does not follow the playback.
    void ShowCurrentTrackInfo();
private:
    TSearchFr* MainSearchFrame() const;
    void SaveMainSearchState(TProfile& P);
    void LoadMainSearchState(const TProfile& P);
    void ShowLeftZonePages();
    TrkSmartTabs* FrkSmartTabs2 = nullptr;
    THvPageControl2 *FPageControl1 = nullptr, *FpcZoneL = nullptr;
    QWidget *FpnlZ2 = nullptr, *FpnlZ3 = nullptr;
    THvSplitter *FSplz12 = nullptr, *FSplz23 = nullptr;
    void SetUpLayoutOptions();
    void PlaceTrackCaptions();
    QWidget *FpnTrackRow = nullptr, *FPanel1 = nullptr, *FPanel10 = nullptr;
    THvSplitter* FPanel15 = nullptr;
    QLabel* FpnLogo = nullptr;
    QList<QLabel*> FTrackCaptions;
    int FTopPanelMode = 1; // none yet
    void SetUpToolItems();
    void SetUpMaintenanceItems();
    std::unique_ptr<platform::Timer> FtmrUpdateChecker;
    QMenu* FUser1 = nullptr;
    QLabel* FlbUser = nullptr;
    // The gain slider and its label, which the sliders' timer updates every 50 ms.
    TTBar* FGain = nullptr;
    QLabel* FGainLabel = nullptr;
    // What the sliders' timer last showed on the gain label.
    struct TGainShown {
        int A = INT_MIN, G = INT_MIN;
        QString Text;
        qint64 WindowPalette = 0, LabelPalette = 0;
    } FGainShown;
    void SetUpTransportButtons();
    void SetUpFileCommands();
    void SetUpEditCommands();
    void SetUpInsertCommands();
    void SetUpTabCommands();
    void SetUpTabStrip();
    void SetUpTabMenuCartItems();
    void SetUpZoneMenus();
    void ZoneCommand(void (TZoneHandler::*ACommand)());
    QMenu* FpmZone2Control = nullptr;
    QMenu* FpmAddPlaylist2 = nullptr;
    // The cart panel of the right-clicked tab when it is a cart-wall tab, else nullptr.
    TCartPanel* RightClickedCartPanel() const;
    // The profile tab of the strip's right-clicked index; nullptr when it is off the list.
    TPlaylistTab* RightClickedTab() const;
    void SetTabColor(bool AFont, bool AReset);
    QMenu* FpmPlaylistControl = nullptr;
    QMenu* FpmAddPlaylist = nullptr;
    // The editing right (asked with its message), then the shown playlist; nullptr when either
    // is missing.
    TPlaylistFr* InsertTarget() const;
    std::function<qintptr(quint32, quintptr, qintptr)> FPreviousOperationMessage;
    int FSkipPlaylistColumnSync = 0;
    void SetUpProfileViews();
    void Restore();
    void ShowOnAir(bool AVisible, bool ASending);
    // plmain_jingles.cpp
    void SetUpJingles();
    QMenu* FJinglesMenu = nullptr;
    // plmain_transport.cpp
    void SetUpOptionButtons();
    void ApplyProfileOptionMenus();
    QMenu *FmRepeat = nullptr, *FmBreak = nullptr, *FmHotKeyModifier1 = nullptr, *FmHotKeyModifier2 = nullptr;
    int FRightClickTabIdx = -1;
    // plmain_mic.cpp
    void SetUpMicControls();
    QMenu* FMICPopup = nullptr;
    THvButton2 *FMicBtn = nullptr, *FMicBtn2 = nullptr; // children (every key asks their state)
    // plmain_volume.cpp
    void SetUpVolumeControls();
    void ShowStageVolume();
    void ApplyProfileVolume();
    void tbVolMouseMove(int AX);

    std::unique_ptr<Ui::TForm1> ui;
    plmain::TOnAir* FOnAir = nullptr; // owned as a child
    std::vector<IPlaylistFrame*> FPageFrames; // nullptr for pages that hold no playlist
    QList<THvButton*> FButtonList;
    bool FButtonListBuilt = false;
    bool FSkipUpdateOptions = false;
    int FLastIdleDuties = 0;
    std::unique_ptr<platform::Timer> FIdleTimer;
    std::unique_ptr<platform::Timer> FSliders;
    // Set from the deferred start-up stage until the window's timers stop.
    bool FSlidersOn = false;
    void KeepClientAreaAfterHelpers();
    QMenu* FpmThisHour = nullptr;
    QMenu* FmLoadProfile = nullptr;
    QMenu* FmLangList = nullptr;
    QActionGroup* FLangGroup = nullptr;
    QMenu* FDeleteprofile1 = nullptr;
    // Volume, mutes, meters (plmain_volume.cpp).
    bool FMuting = false, FPrelistenMute = false, FPrelistenMuteMonitor = false;
    bool FVolSlideCancelled = false; // the user moved the slider during a slide
    QMenu* FLevelPopup = nullptr;
    // Overlay area and button style (plmain_overlay.cpp).
    void CloseOverlayArea();
    // The log tab's caption from the language file's whole-text table.
    void TranslateLogTab(const QString& ALangFile);
    // The texts the last translation changed (plmain_lang.cpp): the object, which of its texts
    // (caption, hint, accessible name), the text before and the text the translation set. The
    // next translation first gives back every one of them that still shows the translation.
    struct TTranslatedText {
        QPointer<QObject> Obj;
        int Kind;
        QString Before, After;
    };
    std::vector<TTranslatedText> FTranslatedTexts;
    // The event log's column titles before the first translation.
    QStringList FLogColumnsBuiltIn;
    THvPageControl2* FpcOverlay = nullptr;
    std::unique_ptr<TOverlayPages> FOverlayPages;
    TrkSmartTabs* FrkSmartTabs5 = nullptr;
    std::unique_ptr<IOverlayTabs> FOverlayTabs;
    std::unique_ptr<platform::Timer> FtmrPlaybackAlign;
    bool FButtonsFree = false; // the transport buttons left the row's layout
    std::unique_ptr<platform::Timer> FtmrUpdateTagInfo;
    std::unique_ptr<platform::Timer> FtmrColSync;
    const TImageCollection* FIconSet = nullptr;
};
