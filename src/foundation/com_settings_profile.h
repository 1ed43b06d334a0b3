// Profiles: the look of the main window, work zones and tabs, cart walls, file types, hot
// keys, jingles and window-level switches of one operator set-up (".prf" files).
#pragma once
#include "com_settings_types.h"
#include "hv_utils_persist.h"

// One profile as a set of Qt properties. Plain values are bound with MEMBER, while collections
// have a READ accessor only, so a loader has to fill the existing object and cannot put another in
// its place. A field without a Q_PROPERTY line is not reachable by property name, so a new setting
// needs both the line and the field. The initial values below, with those the constructor sets,
// are what remains when a file doesn't hold a property; changing one therefore also changes what
// such older files give.
class TProfile : public TProfileSettings {
    Q_OBJECT
    // Font heights are pixels at SavedDPI: the fonts and SavedDPI are always written, so that
    // a file read at another resolution is scaled from what it holds.
    Q_CLASSINFO("nodefault", "MainFont,PlayingFont,PlayedFont,NotesFont,WindowFont,CountersFont,AuxFont,"
                             "CartWallFont,PrevTrackFont,CurTrackFont,NextTrackFont,SavedDPI")
    Q_PROPERTY(TCartPanelSet* CartPanelSet READ CartPanelSet)
    Q_PROPERTY(TCartPanelSet* CartPanelSetZ2 READ CartPanelSetZ2)
    Q_PROPERTY(TCartPanelSet* CartPanelSetZ3 READ CartPanelSetZ3)
    Q_PROPERTY(TCartPanelSet* CartPanelSetZD READ CartPanelSetZD)
    Q_PROPERTY(TCartPanelSet* CartPanelSetZL READ CartPanelSetZL)
    Q_PROPERTY(QString ExplorerPath MEMBER ExplorerPath)
    Q_PROPERTY(bool ShowQuickAccessFolders MEMBER ShowQuickAccessFolders)
    Q_PROPERTY(QStringList QuickAccessFolders MEMBER QuickAccessFolders)
    Q_PROPERTY(TFontDesc MainFont MEMBER MainFont)
    Q_PROPERTY(TFontDesc PlayingFont MEMBER PlayingFont)
    Q_PROPERTY(TColor PlayingBg MEMBER PlayingBg)
    Q_PROPERTY(TFontDesc PlayedFont MEMBER PlayedFont)
    Q_PROPERTY(TColor PlayedBg MEMBER PlayedBg)
    Q_PROPERTY(TFontDesc NotesFont MEMBER NotesFont)
    Q_PROPERTY(TFontDesc WindowFont MEMBER WindowFont)
    Q_PROPERTY(TFontDesc CountersFont MEMBER CountersFont)
    Q_PROPERTY(TFontDesc AuxFont MEMBER AuxFont)
    Q_PROPERTY(int Gain MEMBER Gain)
    Q_PROPERTY(QString CrossfadeLastPreset MEMBER CrossfadeLastPreset)
    Q_PROPERTY(QString AdditionalFX MEMBER AdditionalFX)
    Q_PROPERTY(bool QOn MEMBER QOn)
    Q_PROPERTY(int QInterval MEMBER QInterval)
    Q_PROPERTY(int QAction MEMBER QAction)
    Q_PROPERTY(QString QList MEMBER QList)
    Q_PROPERTY(bool QLoadAuxWhenEmpty MEMBER QLoadAuxWhenEmpty)
    Q_PROPERTY(double QThreshold MEMBER QThreshold)
    Q_PROPERTY(bool QShuffleAux MEMBER QShuffleAux)
    Q_PROPERTY(TMyColumns* Col_Master READ Col_Master)
    Q_PROPERTY(TMyColumns* Col_Schedule READ Col_Schedule)
    Q_PROPERTY(TMyColumns* Col_FindResult READ Col_FindResult)
    Q_PROPERTY(TMyColumns* Col_Explorer READ Col_Explorer)
    Q_PROPERTY(TMyColumns* Col_Report READ Col_Report)
    Q_PROPERTY(TPlaylistTabs* PlaylistTabs READ PlaylistTabs)
    Q_PROPERTY(int LastPlaylistTabIndex MEMBER LastPlaylistTabIndex)
    Q_PROPERTY(QString BrowserHistory MEMBER BrowserHistory)
    Q_PROPERTY(TPlaylistTabs* Zone2Tabs READ Zone2Tabs)
    Q_PROPERTY(int Zone2TabIndex MEMBER Zone2TabIndex)
    Q_PROPERTY(TPlaylistTabs* Zone3Tabs READ Zone3Tabs)
    Q_PROPERTY(int Zone3TabIndex MEMBER Zone3TabIndex)
    Q_PROPERTY(TPlaylistTabs* ZoneDTabs READ ZoneDTabs)
    Q_PROPERTY(int ZoneDTabIndex MEMBER ZoneDTabIndex)
    Q_PROPERTY(TPlaylistTabs* ZoneLTabs READ ZoneLTabs)
    Q_PROPERTY(TIntegerArr* HotKeys READ HotKeys)
    Q_PROPERTY(bool Taskbar_btn MEMBER Taskbar_btn)
    Q_PROPERTY(bool AutoAmpUsePrescan MEMBER AutoAmpUsePrescan)
    Q_PROPERTY(bool VisOn MEMBER VisOn)
    Q_PROPERTY(bool CenterList MEMBER CenterList)
    Q_PROPERTY(bool ShowCurrentTrackInTI MEMBER ShowCurrentTrackInTI)
    Q_PROPERTY(bool SelectionFollowsPlayback MEMBER SelectionFollowsPlayback)
    Q_PROPERTY(bool NotesReadTag MEMBER NotesReadTag)
    Q_PROPERTY(bool DisableRptOnNext MEMBER DisableRptOnNext)
    Q_PROPERTY(int MuteLevel MEMBER MuteLevel)
    Q_PROPERTY(int CloseBtn MEMBER CloseBtn)
    Q_PROPERTY(bool AllowSort MEMBER AllowSort)
    Q_PROPERTY(bool AllowScheduleSort MEMBER AllowScheduleSort)
    Q_PROPERTY(int ScheduleSortColumn MEMBER ScheduleSortColumn)
    Q_PROPERTY(int ScheduleSortDirection MEMBER ScheduleSortDirection)
    Q_PROPERTY(int RearVolume MEMBER RearVolume)
    Q_PROPERTY(int RearNextSec MEMBER RearNextSec)
    Q_PROPERTY(bool CanChangeTrackPos MEMBER CanChangeTrackPos)
    Q_PROPERTY(TColor PlaylistBg MEMBER PlaylistBg)
    Q_PROPERTY(TColor ClockFontColor MEMBER ClockFontColor)
    Q_PROPERTY(TColor HourFontColor MEMBER HourFontColor)
    Q_PROPERTY(TColor WindowColor MEMBER WindowColor)
    Q_PROPERTY(TColor SplitterColor MEMBER SplitterColor)
    Q_PROPERTY(bool btnShuffle MEMBER btnShuffle)
    Q_PROPERTY(bool btnRepeat MEMBER btnRepeat)
    Q_PROPERTY(bool btnBreak MEMBER btnBreak)
    Q_PROPERTY(bool btnRepeatList MEMBER btnRepeatList)
    Q_PROPERTY(bool btnManual MEMBER btnManual)
    Q_PROPERTY(bool btnSchedulerOn MEMBER btnSchedulerOn)
    Q_PROPERTY(bool AllowPrelistenMutePlaylist MEMBER AllowPrelistenMutePlaylist)
    Q_PROPERTY(bool ctrVolume MEMBER ctrVolume)
    Q_PROPERTY(bool AutoSavePrf MEMBER AutoSavePrf)
    Q_PROPERTY(int Volume MEMBER Volume)
    Q_PROPERTY(bool MutePressed MEMBER MutePressed)
    Q_PROPERTY(int FormWidth MEMBER FormWidth)
    Q_PROPERTY(int FormHeight MEMBER FormHeight)
    Q_PROPERTY(int FormTop MEMBER FormTop)
    Q_PROPERTY(int FormLeft MEMBER FormLeft)
    Q_PROPERTY(bool FormFullScreen MEMBER FormFullScreen)
    Q_PROPERTY(double NPPanelProp0 MEMBER NPPanelProp0)
    Q_PROPERTY(double NPPanelProp1 MEMBER NPPanelProp1)
    Q_PROPERTY(bool btRepeat MEMBER btRepeat)
    Q_PROPERTY(bool btBreak MEMBER btBreak)
    Q_PROPERTY(bool btShuffle MEMBER btShuffle)
    Q_PROPERTY(bool btRepeatList MEMBER btRepeatList)
    Q_PROPERTY(int ScheduleFadeTime MEMBER ScheduleFadeTime)
    Q_PROPERTY(int OverlayFadeIn MEMBER OverlayFadeIn)
    Q_PROPERTY(int OverlayFadeOut MEMBER OverlayFadeOut)
    Q_PROPERTY(int MuteFadeTime MEMBER MuteFadeTime)
    Q_PROPERTY(bool ForceClock24h MEMBER ForceClock24h)
    Q_PROPERTY(int MainWindowInfo MEMBER MainWindowInfo)
    Q_PROPERTY(int WeatherUnit MEMBER WeatherUnit)
    Q_PROPERTY(int LastSearchIndex MEMBER LastSearchIndex)
    Q_PROPERTY(int LastSearchDirection MEMBER LastSearchDirection)
    Q_PROPERTY(int LastSearchBaseId MEMBER LastSearchBaseId)
    Q_PROPERTY(bool SearchReadAddInfo MEMBER SearchReadAddInfo)
    Q_PROPERTY(QString SearchFolder MEMBER SearchFolder)
    Q_PROPERTY(int ScheduleAnnounceTime MEMBER ScheduleAnnounceTime)
    Q_PROPERTY(int PanningPos MEMBER PanningPos)
    Q_PROPERTY(bool ShowLeftTab MEMBER ShowLeftTab)
    Q_PROPERTY(bool ShowCenterPanel MEMBER ShowCenterPanel)
    Q_PROPERTY(bool ShowInformation MEMBER ShowInformation)
    Q_PROPERTY(bool MicPushToTalk MEMBER MicPushToTalk)
    Q_PROPERTY(QString LastTimeFolder MEMBER LastTimeFolder)
    Q_PROPERTY(int PlaylistItemSpacing MEMBER PlaylistItemSpacing)
    Q_PROPERTY(int SchedulerItemSpacing MEMBER SchedulerItemSpacing)
    Q_PROPERTY(int SearchItemSpacing MEMBER SearchItemSpacing)
    Q_PROPERTY(QString PlaybackButtonStyle MEMBER PlaybackButtonStyle)
    Q_PROPERTY(QString WindowStyle MEMBER WindowStyle)
    Q_PROPERTY(bool RememberPlaylistFilenames MEMBER RememberPlaylistFilenames)
    Q_PROPERTY(QString CartWallSaveDir MEMBER CartWallSaveDir)
    Q_PROPERTY(QString PlaylistSaveDir MEMBER PlaylistSaveDir)
    Q_PROPERTY(int LeftTabIdx MEMBER LeftTabIdx)
    Q_PROPERTY(TColor FrameColor MEMBER FrameColor)
    Q_PROPERTY(int LevelMeterMax MEMBER LevelMeterMax)
    Q_PROPERTY(bool LevelMeterRMS MEMBER LevelMeterRMS)
    Q_PROPERTY(TColor PrevTrackColor MEMBER PrevTrackColor)
    Q_PROPERTY(TColor CurTrackColor MEMBER CurTrackColor)
    Q_PROPERTY(TColor NextTrackColor MEMBER NextTrackColor)
    Q_PROPERTY(TFontDesc PrevTrackFont MEMBER PrevTrackFont)
    Q_PROPERTY(TFontDesc CurTrackFont MEMBER CurTrackFont)
    Q_PROPERTY(TFontDesc NextTrackFont MEMBER NextTrackFont)
    Q_PROPERTY(bool PlaylistGrid MEMBER PlaylistGrid)
    Q_PROPERTY(bool PlaylistGridHorz MEMBER PlaylistGridHorz)
    Q_PROPERTY(bool ContinuousStartTime MEMBER ContinuousStartTime)
    Q_PROPERTY(TFontDesc CartWallFont MEMBER CartWallFont)
    Q_PROPERTY(int IconScalePercent MEMBER IconScalePercent)
    Q_PROPERTY(int PlaylistIconScalePercent MEMBER PlaylistIconScalePercent)
    Q_PROPERTY(bool NextTrackAfterMicOff MEMBER NextTrackAfterMicOff)
    Q_PROPERTY(int NowPlayingBarTrackTitle MEMBER NowPlayingBarTrackTitle)
    Q_PROPERTY(bool EncoderStatsIndividualEncodersChart MEMBER EncoderStatsIndividualEncodersChart)
    Q_PROPERTY(bool VUMeterNearPlaylist MEMBER VUMeterNearPlaylist)
    Q_PROPERTY(bool EOIsFilterName MEMBER EOIsFilterName)
    Q_PROPERTY(QString EOFilterName MEMBER EOFilterName)
    Q_PROPERTY(bool EOIsFilterAction MEMBER EOIsFilterAction)
    Q_PROPERTY(QString EOFilterAction MEMBER EOFilterAction)
    Q_PROPERTY(int EOFilterGroupsType MEMBER EOFilterGroupsType)
    Q_PROPERTY(QString EOFilterGroups MEMBER EOFilterGroups)
    Q_PROPERTY(bool MixdownCuesheet MEMBER MixdownCuesheet)
    Q_PROPERTY(bool MixdownCuesheetExcludeFT MEMBER MixdownCuesheetExcludeFT)
    Q_PROPERTY(QString MixdownCuesheetExcludeFTList MEMBER MixdownCuesheetExcludeFTList)
    Q_PROPERTY(QString enc_command MEMBER enc_command)
    Q_PROPERTY(QString enc_outdir MEMBER enc_outdir)
    Q_PROPERTY(QString enc_ext MEMBER enc_ext)
    Q_PROPERTY(QString enc_prsname MEMBER enc_prsname)
    Q_PROPERTY(int enc_prsindex MEMBER enc_prsindex)
    Q_PROPERTY(bool enc_showparamwnd MEMBER enc_showparamwnd)
    Q_PROPERTY(TFileTypesArray* FileTypes READ FileTypes)
    Q_PROPERTY(QString UrlHistory MEMBER UrlHistory)
    Q_PROPERTY(QString TitleHistory MEMBER TitleHistory)
    Q_PROPERTY(bool ScheduleState MEMBER ScheduleState)
    Q_PROPERTY(bool SchedulerSuspended MEMBER SchedulerSuspended)
    Q_PROPERTY(bool SchedulerManual MEMBER SchedulerManual)
    Q_PROPERTY(int Sz_Width MEMBER Sz_Width)
    Q_PROPERTY(int Sz_Height MEMBER Sz_Height)
    Q_PROPERTY(int Sz_HeightM MEMBER Sz_HeightM)
    Q_PROPERTY(QString CustomLogoPath MEMBER CustomLogoPath)
    Q_PROPERTY(int FnPlaylistColType MEMBER FnPlaylistColType)
    Q_PROPERTY(QString PlaylistSavePath MEMBER PlaylistSavePath)
    Q_PROPERTY(QString SettingsBackupPath MEMBER SettingsBackupPath)
    Q_PROPERTY(QString TitleFormat MEMBER TitleFormat)
    Q_PROPERTY(bool ShowStatusBar MEMBER ShowStatusBar)
    Q_PROPERTY(bool ShowToolBar MEMBER ShowToolBar)
    Q_PROPERTY(bool ToolbarJingleButtons MEMBER ToolbarJingleButtons)
    Q_PROPERTY(bool ToolbarModuleButtons MEMBER ToolbarModuleButtons)
    Q_PROPERTY(bool ToolbarZoneButtons MEMBER ToolbarZoneButtons)
    Q_PROPERTY(bool ToolbarClipboardButtons MEMBER ToolbarClipboardButtons)
    Q_PROPERTY(bool ToolbarTrackInsButtons MEMBER ToolbarTrackInsButtons)
    Q_PROPERTY(int PlayButtonFunction MEMBER PlayButtonFunction)
    Q_PROPERTY(int PlaylistDoubleClickFunction MEMBER PlaylistDoubleClickFunction)
    Q_PROPERTY(int OtherListsDoubleClickFunction MEMBER OtherListsDoubleClickFunction)
    Q_PROPERTY(int WorkZones MEMBER WorkZones)
    Q_PROPERTY(bool WorkZoneD MEMBER WorkZoneD)
    Q_PROPERTY(int WorkZone2Size MEMBER WorkZone2Size)
    Q_PROPERTY(int WorkZone3Size MEMBER WorkZone3Size)
    Q_PROPERTY(bool ExplorerSearchBar MEMBER ExplorerSearchBar)
    Q_PROPERTY(TColor TabsColor MEMBER TabsColor)
    Q_PROPERTY(TColor TabsActivePlaylistColor MEMBER TabsActivePlaylistColor)
    Q_PROPERTY(int TabSize MEMBER TabSize)
    Q_PROPERTY(TColor ListsColor MEMBER ListsColor)
    Q_PROPERTY(TColor NPWFColor MEMBER NPWFColor)
    Q_PROPERTY(TColor NPSpectrumColor MEMBER NPSpectrumColor)
    Q_PROPERTY(TColor NPPlayedFillColor MEMBER NPPlayedFillColor)
    Q_PROPERTY(TColor NPPlayedPosColor MEMBER NPPlayedPosColor)
    Q_PROPERTY(bool NPHidePlayedFill MEMBER NPHidePlayedFill)
    Q_PROPERTY(bool NPTitleOnTop MEMBER NPTitleOnTop)
    Q_PROPERTY(QString CurrentStyleName MEMBER CurrentStyleName)
    Q_PROPERTY(int IconSetIdx MEMBER IconSetIdx)
    Q_PROPERTY(int PlaylistIconSet MEMBER PlaylistIconSet)
    Q_PROPERTY(int NowPlayingViewStyle MEMBER NowPlayingViewStyle)
    Q_PROPERTY(TAutoJingles* AutoJingles READ AutoJingles)
    Q_PROPERTY(bool AutoJinglesEnabled MEMBER AutoJinglesEnabled)
    Q_PROPERTY(bool DoNotCrossfadeInManual MEMBER DoNotCrossfadeInManual)
    Q_PROPERTY(int StopFadeDuration MEMBER StopFadeDuration)
    Q_PROPERTY(int NextTrackFadeOut MEMBER NextTrackFadeOut)
    Q_PROPERTY(int CPPlaylistFadeOut MEMBER CPPlaylistFadeOut)
    Q_PROPERTY(int CPPlaylistFadeIn MEMBER CPPlaylistFadeIn)
    Q_PROPERTY(int CPFadeOut MEMBER CPFadeOut)
    Q_PROPERTY(int CPFadeIn MEMBER CPFadeIn)
    Q_PROPERTY(int CPPlaylistVol MEMBER CPPlaylistVol)
    Q_PROPERTY(bool CPGapKiller MEMBER CPGapKiller)
    Q_PROPERTY(int CPDelayStart MEMBER CPDelayStart)
    Q_PROPERTY(bool DoNotStartEventsWhenMicOn MEMBER DoNotStartEventsWhenMicOn)
    Q_PROPERTY(bool SendOverlayEventsTitlesWhenPaused MEMBER SendOverlayEventsTitlesWhenPaused)
    Q_PROPERTY(bool MuteMonitorWhenMicOn MEMBER MuteMonitorWhenMicOn)
    Q_PROPERTY(bool SkipNextRunChecked MEMBER SkipNextRunChecked)
    Q_PROPERTY(QString CartCustomColors MEMBER CartCustomColors)
    Q_PROPERTY(int FlashFinishingTrackMs MEMBER FlashFinishingTrackMs)
    Q_PROPERTY(int FlashFinishingExcludeMs MEMBER FlashFinishingExcludeMs)
    Q_PROPERTY(QStringList AuxPlaylistHistory MEMBER AuxPlaylistHistory)
    Q_PROPERTY(QStringList PlaylistHistory MEMBER PlaylistHistory)
    Q_PROPERTY(TColor SelectionColor MEMBER SelectionColor)
    Q_PROPERTY(bool SelectionSystem MEMBER SelectionSystem)
    Q_PROPERTY(bool DonotStartEventsWhenPaused MEMBER DonotStartEventsWhenPaused)
    Q_PROPERTY(bool DoNotStartEventsWhenPlaylistStopped MEMBER DoNotStartEventsWhenPlaylistStopped)
    Q_PROPERTY(bool ShowDuplicates MEMBER ShowDuplicates)
    Q_PROPERTY(bool ShowNonexistent MEMBER ShowNonexistent)
    Q_PROPERTY(QString TeaserLast MEMBER TeaserLast)
    Q_PROPERTY(bool ShowSchedulerGroups MEMBER ShowSchedulerGroups)
    Q_PROPERTY(bool ScheduleShowFilters MEMBER ScheduleShowFilters)
    Q_PROPERTY(bool ScheduleFilterEnabledEvents MEMBER ScheduleFilterEnabledEvents)
    Q_PROPERTY(QString ScheduleFilterDays MEMBER ScheduleFilterDays)
    Q_PROPERTY(QStringList ScheduleMinGroups MEMBER ScheduleMinGroups)
    Q_PROPERTY(int StatPeriodIndex MEMBER StatPeriodIndex)
    Q_PROPERTY(int SavedDPI MEMBER SavedDPI)
    Q_PROPERTY(bool AutoCheckUpdates MEMBER AutoCheckUpdates)
    Q_PROPERTY(QStringList CustomColors MEMBER CustomColors)
    Q_PROPERTY(bool SyncManualWithBreak MEMBER SyncManualWithBreak)
public:
    // Q_INVOKABLE lets the meta-object system create a profile from its class information alone,
    // which works only with the exact argument list declared here.
    Q_INVOKABLE explicit TProfile(QObject* parent = nullptr);

    // Reads a profile file (restored from ".bak" when missing or empty); stream and parser
    // errors keep what was read and leave their text in ReadErrorText (empty after a good
    // read). Fonts are rescaled and the hot keys completed.
    void Read(const QString& FN);
    // Writes the profile (and its ".bak" copy when asked); errors are shown to the operator.
    // After a damaged read, the first save keeps the damaged file as FN + ".damaged" and no
    // ".bak" is made from the save until a good read.
    void Save(const QString& FN, bool ACreateBackup);

    // Cleared at the start of each Read, so it describes the latest read only. It is not a
    // property and so not one of the profile's settings.
    QString ReadErrorText;

    // Appends the file types "Time Announcement" .. "Hour Marker"; with ACheckExists a type
    // whose Id is already there is skipped.
    void AddDefaultFileTypes(bool ACheckExists);
    // An item from index 2 on has this Id (letter case ignored).
    bool FileTypeExists(const QString& Id) const;
    // Converts the eleven fonts in place from SavedDPI to the current resolution and then moves
    // SavedDPI along, so that a second call starts from the new value. A font added to the class
    // also has to join the list in this method and the "nodefault" list above; otherwise its
    // height stays behind while SavedDPI changes.
    void RescaleFonts();
    // Completes HotKeys to 18 entries with the default codes of their positions.
    void CheckHotKeys();
    // Takes fonts and colours from the style file of that name when it reads successfully.
    void ApplyStyle(const QString& StyleName);
    // Returns CartWallSaveDir unchanged when it is set. When it is empty, the result is
    // "Presets/Cart" under the user directory, which is created on the way; the field itself stays
    // empty, so the default goes on following the user directory.
    QString GetCartWallSaveDir() const;
    // Times are shown "hh:nn:ss": ForceClock24h is on, or the locale has no AM/PM.
    bool Clock24h() const;

    // Sizes the table and is the limit up to which CheckHotKeys fills. If it is raised without
    // adding codes to the table, C++ sets the extra entries to 0 and new slots get that code.
    static constexpr int kHotKeyCount = 18;
    // Entry i is the default for item i of HotKeys. New codes belong at the end, since stored
    // lists are completed by position.
    static const int kDefaultHotKeys[kHotKeyCount];

    TCartPanelSet* CartPanelSet() const { return FCartPanelSet; }
    // Created by its initializer, before the constructor body runs, so the pointer is set from the
    // start; being const, it stays the same for the life of the profile. The same holds for the
    // other collections of this class.
    TCartPanelSet* const FCartPanelSet = new TCartPanelSet(this);
    TCartPanelSet* CartPanelSetZ2() const { return FCartPanelSetZ2; }
    TCartPanelSet* const FCartPanelSetZ2 = new TCartPanelSet(this);
    TCartPanelSet* CartPanelSetZ3() const { return FCartPanelSetZ3; }
    TCartPanelSet* const FCartPanelSetZ3 = new TCartPanelSet(this);
    TCartPanelSet* CartPanelSetZD() const { return FCartPanelSetZD; }
    TCartPanelSet* const FCartPanelSetZD = new TCartPanelSet(this);
    TCartPanelSet* CartPanelSetZL() const { return FCartPanelSetZL; }
    TCartPanelSet* const FCartPanelSetZL = new TCartPanelSet(this);
    QString ExplorerPath;
    bool ShowQuickAccessFolders = false;
    QStringList QuickAccessFolders;
    // The starting point of the font set-up: the constructor fills in this one and copies it to
    // the others, then changes height or style where they differ. The copies are independent, so a
    // later change here does not reach them.
    TFontDesc MainFont;
    // Starts as MainFont in bold, at the same height.
    TFontDesc PlayingFont;
    // Replaced by the style's PlayingBackground when ApplyStyle succeeds, just as PlayedBg takes
    // PlayedBackground.
    TColor PlayingBg = clNone;
    TFontDesc PlayedFont;
    TColor PlayedBg = clNone;
    TFontDesc NotesFont;
    // The constructor also copies it to CartWallFont and, through PrevTrackFont, to the three
    // track fonts, so it has to be set before them.
    TFontDesc WindowFont;
    // Starts bold and one pixel taller than MainFont, -13 against -12 at 96 DPI.
    TFontDesc CountersFont;
    TFontDesc AuxFont;
    int Gain = 0;
    // Starts with the name "Default" and not empty, so an empty check does not tell whether a
    // preset was ever chosen.
    QString CrossfadeLastPreset = QStringLiteral("Default");
    QString AdditionalFX;
    bool QOn = false;
    int QInterval = 120;
    int QAction = 1;
    QString QList;
    bool QLoadAuxWhenEmpty = true;
    // Equal to 10 to the power of -3.5. It is a plain fraction, so a level given in decibels has
    // to be converted before it is stored here.
    double QThreshold = 0.000316227766;
    bool QShuffleAux = false;
    TMyColumns* Col_Master() const { return FCol_Master; }
    // Each of the five lists has its own column object, so a change to one layout leaves the other
    // four alone.
    TMyColumns* const FCol_Master = new TMyColumns(this);
    TMyColumns* Col_Schedule() const { return FCol_Schedule; }
    TMyColumns* const FCol_Schedule = new TMyColumns(this);
    TMyColumns* Col_FindResult() const { return FCol_FindResult; }
    TMyColumns* const FCol_FindResult = new TMyColumns(this);
    TMyColumns* Col_Explorer() const { return FCol_Explorer; }
    TMyColumns* const FCol_Explorer = new TMyColumns(this);
    TMyColumns* Col_Report() const { return FCol_Report; }
    TMyColumns* const FCol_Report = new TMyColumns(this);
    TPlaylistTabs* PlaylistTabs() const { return FPlaylistTabs; }
    // The constructor puts "Playlist 1" and "Playlist 2" in here, both with TabType 0. It adds no
    // tabs to the zone collections below.
    TPlaylistTabs* const FPlaylistTabs = new TPlaylistTabs(this);
    int LastPlaylistTabIndex = 0;
    QString BrowserHistory;
    TPlaylistTabs* Zone2Tabs() const { return FZone2Tabs; }
    TPlaylistTabs* const FZone2Tabs = new TPlaylistTabs(this);
    // Starts at 0 although the constructor adds no tab to Zone2Tabs, so check the count before
    // using it as an index. The same goes for Zone3TabIndex and ZoneDTabIndex.
    int Zone2TabIndex = 0;
    TPlaylistTabs* Zone3Tabs() const { return FZone3Tabs; }
    TPlaylistTabs* const FZone3Tabs = new TPlaylistTabs(this);
    int Zone3TabIndex = 0;
    TPlaylistTabs* ZoneDTabs() const { return FZoneDTabs; }
    TPlaylistTabs* const FZoneDTabs = new TPlaylistTabs(this);
    int ZoneDTabIndex = 0;
    TPlaylistTabs* ZoneLTabs() const { return FZoneLTabs; }
    TPlaylistTabs* const FZoneLTabs = new TPlaylistTabs(this);
    TIntegerArr* HotKeys() const { return FHotKeys; }
    // Holds at least kHotKeyCount entries once the constructor or a Read has finished. The
    // position of an entry decides which default it gets, so an entry must not be removed from the
    // middle: the later ones would move down and the last slot would be refilled.
    TIntegerArr* const FHotKeys = new TIntegerArr(this);
    bool Taskbar_btn = true;
    bool AutoAmpUsePrescan = true;
    bool VisOn = true;
    bool CenterList = true;
    bool ShowCurrentTrackInTI = true;
    bool SelectionFollowsPlayback = false;
    bool NotesReadTag = true;
    bool DisableRptOnNext = false;
    int MuteLevel = -30;
    int CloseBtn = 1;
    bool AllowSort = false;
    bool AllowScheduleSort = true;
    // The initial -1 lies below any valid column index, so test for it before looking up a column.
    int ScheduleSortColumn = -1;
    int ScheduleSortDirection = 0;
    int RearVolume = 100;
    int RearNextSec = 10;
    bool CanChangeTrackPos = true;
    // One of the colours a style replaces, along with WindowColor, SplitterColor, TabsColor,
    // ListsColor and FrameColor. The number here counts only until a style is applied.
    TColor PlaylistBg = 0xFFFFFF;
    // ApplyStyle does not set this or HourFontColor, so both keep their value when the style
    // changes.
    TColor ClockFontColor = 0;
    TColor HourFontColor = 8421376;
    TColor WindowColor = 14803425;
    TColor SplitterColor = 13092807;
    // Not to be confused with btShuffle further down: the "btn" fields start on and the "bt"
    // fields start off, and both are separate properties, so a slip of one letter still compiles
    // and changes another setting.
    bool btnShuffle = true;
    bool btnRepeat = true;
    bool btnBreak = true;
    bool btnRepeatList = true;
    bool btnManual = true;
    bool btnSchedulerOn = true;
    bool AllowPrelistenMutePlaylist = true;
    bool ctrVolume = true;
    bool AutoSavePrf = true;
    // Starts at 1000 while RearVolume and JinglVolume start at 100, so do not copy a number from
    // one volume field to another as if they shared a scale.
    int Volume = 1000;
    bool MutePressed = false;
    // The 0 lasts only until the constructor body, which sets three quarters of the screen width
    // but at least 800. A size stored in the profile file then replaces it.
    int FormWidth = 0;
    // Worked out like the width, with 634 as the minimum. Sz_Height is derived from it, so it has
    // to be set first.
    int FormHeight = 0;
    // Unlike the size, the position is not worked out by the constructor: both coordinates stay at
    // -1 until something else sets them.
    int FormTop = -1;
    int FormLeft = -1;
    bool FormFullScreen = false;
    double NPPanelProp0 = 0.3;
    double NPPanelProp1 = 0.3;
    // The "bt" counterpart of btnRepeat. These four start off, so a new profile has the "btn" flag
    // on and the "bt" flag off for repeat, break, shuffle and repeat list.
    bool btRepeat = false;
    bool btBreak = false;
    bool btShuffle = false;
    bool btRepeatList = false;
    // The fade settings of the profile are whole numbers such as 600, while the file types hold
    // fractions such as 0.3 or 2.5. The two are not interchangeable without a conversion.
    int ScheduleFadeTime = 600;
    int OverlayFadeIn = 300;
    int OverlayFadeOut = 400;
    int MuteFadeTime = 1000;
    // Off does not mean a 12-hour clock: Clock24h then decides by the time format of the locale,
    // so "HH:mm:ss" gives true and "h:mm:ss AP" false. On skips the locale altogether.
    bool ForceClock24h = false;
    int MainWindowInfo = 0;
    int WeatherUnit = 0;
    int LastSearchIndex = 0;
    int LastSearchDirection = 1;
    int LastSearchBaseId = 0;
    bool SearchReadAddInfo = false;
    QString SearchFolder;
    int ScheduleAnnounceTime = 10;
    int PanningPos = 0;
    bool ShowLeftTab = true;
    bool ShowCenterPanel = false;
    bool ShowInformation = true;
    bool MicPushToTalk = false;
    QString LastTimeFolder;
    int PlaylistItemSpacing = 8;
    int SchedulerItemSpacing = 6;
    int SearchItemSpacing = 4;
    // Empty until a style is applied or a file provides a value, so code reading it has to cope
    // with an empty name.
    QString PlaybackButtonStyle;
    // ApplyStyle does not take this from the style file: each successful call sets it to
    // "Windows", which overwrites an earlier choice.
    QString WindowStyle;
    bool RememberPlaylistFilenames = false;
    // Empty stands for the default folder. Use GetCartWallSaveDir to read it, because only that
    // method fills in the default and makes sure that the folder is created.
    QString CartWallSaveDir;
    // Folder of the last opened or saved playlist file.
    QString PlaylistSaveDir;
    int LeftTabIdx = 0;
    // The starting colour, which a successfully applied style replaces.
    TColor FrameColor = 8421504;
    int LevelMeterMax = 0;
    bool LevelMeterRMS = false;
    // The three track colours are set here only; ApplyStyle has no counterpart for them.
    TColor PrevTrackColor = 9948159;
    TColor CurTrackColor = 11796401;
    TColor NextTrackColor = 12645871;
    // Built from WindowFont, then made bold with a height of -13. CurTrackFont and NextTrackFont
    // are copies of the finished result, so all three look alike in a new profile but can be
    // changed one by one.
    TFontDesc PrevTrackFont;
    TFontDesc CurTrackFont;
    TFontDesc NextTrackFont;
    bool PlaylistGrid = false;
    bool PlaylistGridHorz = false;
    bool ContinuousStartTime = false;
    // A copy of WindowFont taken in the constructor, not a link to it: changing WindowFont later
    // leaves this font as it is.
    TFontDesc CartWallFont;
    // A percentage, so 110 is one tenth above full size; divide by 100 before using it as a
    // factor. PlaylistIconScalePercent is kept apart, so the two can differ.
    int IconScalePercent = 110;
    int PlaylistIconScalePercent = 110;
    bool NextTrackAfterMicOff = false;
    int NowPlayingBarTrackTitle = 0;
    bool EncoderStatsIndividualEncodersChart = false;
    bool VUMeterNearPlaylist = false;
    // Switch and text are stored separately here and for EOFilterAction, so a text can still be
    // present while its switch is off. Test the switch and not whether the text is empty.
    bool EOIsFilterName = false;
    QString EOFilterName;
    bool EOIsFilterAction = false;
    QString EOFilterAction;
    int EOFilterGroupsType = 0;
    QString EOFilterGroups;
    bool MixdownCuesheet = true;
    // As with the filters above, the list below can keep its content while this switch is off.
    bool MixdownCuesheetExcludeFT = false;
    QString MixdownCuesheetExcludeFTList;
    QString enc_command;
    // Set by the constructor to "Temp/Encoder" under the user directory. Only the path is built
    // there and no folder is created, so whoever writes to it has to see to that.
    QString enc_outdir;
    QString enc_ext;
    QString enc_prsname;
    int enc_prsindex = 0;
    bool enc_showparamwnd = true;
    TFileTypesArray* FileTypes() const { return FFileTypes; }
    // A new profile gets eleven items here. The constructor addresses item 1 directly and
    // FileTypeExists skips items 0 and 1, so the first two places are fixed: a type inserted
    // before index 2 would not be found by its Id, and an item pushed up to index 2 would take
    // part in the search.
    TFileTypesArray* const FFileTypes = new TFileTypesArray(this);
    QString UrlHistory;
    QString TitleHistory;
    bool ScheduleState = true;
    bool SchedulerSuspended = false;
    bool SchedulerManual = false;
    // The constructor sets 440 scaled to the current DPI; the 0 here is only a placeholder until
    // then.
    int Sz_Width = 0;
    // Set to 60 percent of FormHeight with the fraction cut off: 810 gives 486, and the minimum of
    // 634 gives 380.
    int Sz_Height = 0;
    // Left at -1 by the constructor, which computes only Sz_Width and Sz_Height.
    int Sz_HeightM = -1;
    QString CustomLogoPath;
    int FnPlaylistColType = 0;
    QString PlaylistSavePath;
    QString SettingsBackupPath;
    // The words after the percent signs are part of the stored text. They are not the numbered
    // markers that QString::arg replaces, so that function cannot fill them in.
    QString TitleFormat = QStringLiteral("%artist - %title");
    bool ShowStatusBar = true;
    bool ShowToolBar = true;
    bool ToolbarJingleButtons = true;
    bool ToolbarModuleButtons = true;
    bool ToolbarZoneButtons = true;
    bool ToolbarClipboardButtons = true;
    bool ToolbarTrackInsButtons = true;
    int PlayButtonFunction = 0;
    int PlaylistDoubleClickFunction = 1;
    int OtherListsDoubleClickFunction = 1;
    int WorkZones = 1;
    bool WorkZoneD = false;
    // The constructor sets 300, and 200 for WorkZone3Size, both scaled to the DPI. It does so
    // although WorkZones starts at 1, so a size is ready before a further zone is used.
    int WorkZone2Size = 0;
    int WorkZone3Size = 0;
    bool ExplorerSearchBar = false;
    TColor TabsColor = 0xFFFFFF;
    // Starts as clNone and is not part of what ApplyStyle copies, unlike TabsColor.
    TColor TabsActivePlaylistColor = clNone;
    int TabSize = 27;
    // Starts as the clWindow constant where most neighbours hold a plain number; a style replaces
    // it.
    TColor ListsColor = clWindow;
    // The four NP colours are not touched by ApplyStyle, so they survive a change of style.
    TColor NPWFColor = 16760358;
    TColor NPSpectrumColor = 11809330;
    TColor NPPlayedFillColor = 0xFFFFFF;
    TColor NPPlayedPosColor = 6381921;
    bool NPHidePlayedFill = false;
    bool NPTitleOnTop = false;
    // ApplyStyle does not write this field. A caller has to store the name itself, as the
    // constructor does with "Flat" on the first run.
    QString CurrentStyleName;
    // Comes from the style together with PlaylistIconSet, so applying a style overwrites a
    // separate choice of icons. The two start differently, at 0 and 1.
    int IconSetIdx = 0;
    int PlaylistIconSet = 1;
    int NowPlayingViewStyle = 0;
    TAutoJingles* AutoJingles() const { return FAutoJingles; }
    TAutoJingles* const FAutoJingles = new TAutoJingles(this);
    bool AutoJinglesEnabled = true;
    bool DoNotCrossfadeInManual = false;
    int StopFadeDuration = 1000;
    int NextTrackFadeOut = 1500;
    // This pair and the CPFadeOut and CPFadeIn pair are separate settings with their own defaults,
    // 100 and 1000 against 400 and 300. Check which pair is meant before changing one.
    int CPPlaylistFadeOut = 100;
    int CPPlaylistFadeIn = 1000;
    int CPFadeOut = 400;
    int CPFadeIn = 300;
    int CPPlaylistVol = 25;
    bool CPGapKiller = false;
    int CPDelayStart = 0;
    bool DoNotStartEventsWhenMicOn = false;
    bool SendOverlayEventsTitlesWhenPaused = false;
    bool MuteMonitorWhenMicOn = false;
    bool SkipNextRunChecked = false;
    QString CartCustomColors;
    int FlashFinishingTrackMs = 0;
    int FlashFinishingExcludeMs = 0;
    QStringList AuxPlaylistHistory;
    QStringList PlaylistHistory;
    // A colour is held here even while SelectionSystem is on, as it is in a new profile, so its
    // presence alone does not show that it is in use.
    TColor SelectionColor = 16767660;
    bool SelectionSystem = true;
    // Spelled with a small "n", unlike the other "DoNot" fields. The property has the same
    // spelling, so anything that looks it up by name depends on it.
    bool DonotStartEventsWhenPaused = true;
    bool DoNotStartEventsWhenPlaylistStopped = false;
    bool ShowDuplicates = false;
    bool ShowNonexistent = false;
    QString TeaserLast;
    bool ShowSchedulerGroups = true;
    bool ScheduleShowFilters = false;
    bool ScheduleFilterEnabledEvents = false;
    QString ScheduleFilterDays;
    QStringList ScheduleMinGroups;
    int StatPeriodIndex = 0;
    // The resolution that the current font heights belong to; 96 fits the heights of -12 and -13
    // the constructor writes. Never set it alone: without rescaling the fonts as well, the next
    // RescaleFonts would convert from the wrong base.
    int SavedDPI = 96;
    bool AutoCheckUpdates = true;
    QStringList CustomColors;
    bool SyncManualWithBreak = false;

private:
    // Carries the outcome of Read over to later saves: Read reports whether the file was damaged,
    // and Save asks before it writes and before it makes a backup. It belongs to the object, so a
    // file must be saved through the profile that read it for this protection to work.
    hv_utils::TSettingsFileGuard FFileGuard;
};

// Adds the jingle slots and their playback settings to a profile. Since Read and Save pass the
// object itself on, these properties are handled by the inherited methods without an override
// here.
class TProfileStd : public TProfile {
    Q_OBJECT
    Q_PROPERTY(TStringArr* Jingles READ Jingles)
    Q_PROPERTY(int JinglVolume MEMBER JinglVolume)
    Q_PROPERTY(int JVol MEMBER JVol)
    Q_PROPERTY(int JingleFadeIn MEMBER JingleFadeIn)
    Q_PROPERTY(int JingleFadeOut MEMBER JingleFadeOut)
    Q_PROPERTY(bool JingleOnlyOne MEMBER JingleOnlyOne)
public:
    // The base constructor runs first and sets up the complete profile; this one then adds ten
    // entries to Jingles.
    Q_INVOKABLE explicit TProfileStd(QObject* parent = nullptr);

    TStringArr* Jingles() const { return FJingles; }
    // A new profile has ten entries, added without a value. Code that goes through them should use
    // the count of the list, as the class does not restore the number after a read.
    TStringArr* const FJingles = new TStringArr(this);
    // Separate from JVol below despite the similar name: they start at 100 and 25 and are stored
    // as two properties.
    int JinglVolume = 100;
    int JVol = 25;
    // Both jingle fades start at 0, unlike the fades in the base class, so code dividing by the
    // duration has to handle zero.
    int JingleFadeIn = 0;
    int JingleFadeOut = 0;
    bool JingleOnlyOne = false;
};

