// The program-wide settings: player settings (player.ini), system settings (system.ini) and
// the music-library tool's settings (base.ini); the data-folder path rule and the station
// clock. One TPlayerIni and one TSystemIni exist for the whole run.
#pragma once
#include <memory>
#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "BaseType.h"
#include "com_settings_database.h"
#include "com_settings_datafolder.h"
#include "com_settings_pathcheck.h"
#include "com_settings_types.h"
#include "hv_utils_persist.h"

class QTreeView;

// Playback, streaming and voice-track settings (base of the player settings).
class TPlayerSettings : public TBroadcastSettings {
    Q_OBJECT
    Q_PROPERTY(int NetBuffer MEMBER NetBuffer)
    Q_PROPERTY(int NetReadTimeout MEMBER NetReadTimeout)
    Q_PROPERTY(int StreamRestartAttempts MEMBER StreamRestartAttempts)
    Q_PROPERTY(int StreamRestartTimeoutMS MEMBER StreamRestartTimeoutMS)
    Q_PROPERTY(int StreamStallTimeout MEMBER StreamStallTimeout)
    Q_PROPERTY(bool DisableTitleSync MEMBER DisableTitleSync)
    Q_PROPERTY(bool Preload MEMBER Preload)
    Q_PROPERTY(int PreloadTime MEMBER PreloadTime)
    Q_PROPERTY(bool PreloadNetworkOnly MEMBER PreloadNetworkOnly)
    Q_PROPERTY(bool LimitMixToNextTrackIntro MEMBER LimitMixToNextTrackIntro)
    Q_PROPERTY(int MusicAttForVT MEMBER MusicAttForVT)
    Q_PROPERTY(int MusicAttForVTFade MEMBER MusicAttForVTFade)
    Q_PROPERTY(int AutoIntroFadeIn MEMBER AutoIntroFadeIn)
    Q_PROPERTY(int AutoIntroFadeOut MEMBER AutoIntroFadeOut)
    Q_PROPERTY(int VTMargin MEMBER VTMargin)
    Q_PROPERTY(QString VTBed MEMBER VTBed)
    Q_PROPERTY(int VTBedLevel MEMBER VTBedLevel)
    Q_PROPERTY(bool VTIgnoreOutro MEMBER VTIgnoreOutro)
    Q_PROPERTY(double Threshold MEMBER Threshold)
    Q_PROPERTY(double ThresholdEnd MEMBER ThresholdEnd)
    Q_PROPERTY(int ReplayGainType MEMBER ReplayGainType)
    Q_PROPERTY(int ReplayGainPreampRG MEMBER ReplayGainPreampRG)
    Q_PROPERTY(int ReplayGainPreampNoRG MEMBER ReplayGainPreampNoRG)
    Q_PROPERTY(bool VOExFileTypes MEMBER VOExFileTypes)
    Q_PROPERTY(int VOMinTrackRating MEMBER VOMinTrackRating)
    Q_PROPERTY(bool PrescanMP3 MEMBER PrescanMP3)
    Q_PROPERTY(int CountStartTimeFor MEMBER CountStartTimeFor)
    Q_PROPERTY(bool ArtworkExport MEMBER ArtworkExport)
    Q_PROPERTY(bool ArtworkExportNext MEMBER ArtworkExportNext)
    Q_PROPERTY(bool ArtworkExportRecent MEMBER ArtworkExportRecent)
    Q_PROPERTY(int ArtworkSize MEMBER ArtworkSize)
    Q_PROPERTY(bool SmoothSeek MEMBER SmoothSeek)
    Q_PROPERTY(BaseTypeEnums::TCrossfadeCurveShape CrossfadeCurve MEMBER CrossfadeCurve)
    Q_PROPERTY(bool VolumeSliderMainOnly MEMBER VolumeSliderMainOnly)
    Q_PROPERTY(bool RestartJingleOnButtonPress MEMBER RestartJingleOnButtonPress)
    Q_PROPERTY(QString StrStreamHideURL MEMBER StrStreamHideURL)
public:
    Q_INVOKABLE explicit TPlayerSettings(QObject* parent = nullptr) : TBroadcastSettings(parent) {}

    int NetBuffer = 5000;
    int NetReadTimeout = 10000;
    int StreamRestartAttempts = 2;
    int StreamRestartTimeoutMS = 2500;
    int StreamStallTimeout = 10000;
    bool DisableTitleSync = false;
    bool Preload = true;
    int PreloadTime = 5000;
    bool PreloadNetworkOnly = false;
    bool LimitMixToNextTrackIntro = false;
    int MusicAttForVT = -4;
    int MusicAttForVTFade = 600;
    int AutoIntroFadeIn = 150;
    int AutoIntroFadeOut = 200;
    int VTMargin = 0;
    QString VTBed;
    int VTBedLevel = -10;
    bool VTIgnoreOutro = false;
    double Threshold = 0.0177827941;
    double ThresholdEnd = 0.0070794578438;
    int ReplayGainType = 1;
    int ReplayGainPreampRG = 6;
    int ReplayGainPreampNoRG = 0;
    bool VOExFileTypes = true;
    int VOMinTrackRating = 0;
    bool PrescanMP3 = false;
    int CountStartTimeFor = 450;
    bool ArtworkExport = false;
    bool ArtworkExportNext = false;
    bool ArtworkExportRecent = false;
    int ArtworkSize = 350;
    bool SmoothSeek = true;
    TCrossfadeCurveShape CrossfadeCurve = csParabolaDown;
    bool VolumeSliderMainOnly = false;
    bool RestartJingleOnButtonPress = false;
    QString StrStreamHideURL = QStringLiteral("Network Stream");
};

class TPlayerIni : public TPlayerSettings {
    Q_OBJECT
    Q_PROPERTY(int PauseFadeOut MEMBER PauseFadeOut)
    Q_PROPERTY(double MicPrebuffer MEMBER MicPrebuffer)
    Q_PROPERTY(bool AskOnExit MEMBER AskOnExit)
    Q_PROPERTY(int ResampleQuality MEMBER ResampleQuality)
    Q_PROPERTY(QString VoiceTracksFolder MEMBER VoiceTracksFolder)
    Q_PROPERTY(QString TimeZoneS MEMBER TimeZoneS)
    Q_PROPERTY(bool StoreScheduledTracks MEMBER StoreScheduledTracks)
    Q_PROPERTY(bool StartMinimized MEMBER StartMinimized)
    Q_PROPERTY(int StartupDelay MEMBER StartupDelay)
    Q_PROPERTY(bool EventDirFromFilename MEMBER EventDirFromFilename)
    Q_PROPERTY(bool DoNotActionWhenStoppedLegacy MEMBER DoNotActionWhenStoppedLegacy)
    Q_PROPERTY(QString UserTrayText MEMBER UserTrayText)
    Q_PROPERTY(bool DeleteEventShowName MEMBER DeleteEventShowName)
    Q_PROPERTY(int ReportAPITimeout MEMBER ReportAPITimeout)
    Q_PROPERTY(int SearchDelay MEMBER SearchDelay)
    Q_PROPERTY(int SearchMaxResults MEMBER SearchMaxResults)
    Q_PROPERTY(bool ProcessJingles MEMBER ProcessJingles)
    Q_PROPERTY(bool ProcessOverlayEvents MEMBER ProcessOverlayEvents)
    Q_PROPERTY(bool NotifyFilterEncoderErrors MEMBER NotifyFilterEncoderErrors)
    Q_PROPERTY(bool VideoLog MEMBER VideoLog)
    Q_PROPERTY(bool AdditionalZoneOnTaskbar MEMBER AdditionalZoneOnTaskbar)
    Q_PROPERTY(bool UseEdgeBrowser MEMBER UseEdgeBrowser)
    Q_PROPERTY(bool BroadcastOnConfirm MEMBER BroadcastOnConfirm)
    Q_PROPERTY(bool BroadcastOffConfirm MEMBER BroadcastOffConfirm)
    Q_PROPERTY(bool KeepBroadcastStateOnRestart MEMBER KeepBroadcastStateOnRestart)
    Q_PROPERTY(bool MarkPlayedFiles MEMBER MarkPlayedFiles)
    Q_PROPERTY(bool PlaybackDebugLog MEMBER PlaybackDebugLog)
    Q_PROPERTY(bool SweeperDebugLog MEMBER SweeperDebugLog)
    Q_PROPERTY(bool UseExplorerTree MEMBER UseExplorerTree)
    Q_PROPERTY(bool AutostartCommandsEnabled MEMBER AutostartCommandsEnabled)
    Q_PROPERTY(QStringList AutostartCommands MEMBER AutostartCommands)
    Q_PROPERTY(bool RelayWaitSongToFinish MEMBER RelayWaitSongToFinish)
    Q_PROPERTY(int RelayMaxWaitSong MEMBER RelayMaxWaitSong)
    Q_PROPERTY(QString RelayTitleFormat MEMBER RelayTitleFormat)
    Q_PROPERTY(int RelayPlaylistFadeout MEMBER RelayPlaylistFadeout)
    Q_PROPERTY(int RelayPlaylistFadeIn MEMBER RelayPlaylistFadeIn)
    Q_PROPERTY(bool RelayNextSongOnEnd MEMBER RelayNextSongOnEnd)
    Q_PROPERTY(int RelayFadeIn MEMBER RelayFadeIn)
    Q_PROPERTY(int RelayVolumeOnOverlayEventOverride MEMBER RelayVolumeOnOverlayEventOverride)
    Q_PROPERTY(double RelaySilenceThreshold MEMBER RelaySilenceThreshold)
    Q_PROPERTY(int RelaySilenceDuration MEMBER RelaySilenceDuration)
    Q_PROPERTY(bool RelayStreamCheckSilence MEMBER RelayStreamCheckSilence)
    Q_PROPERTY(int RelayPlaylistVolume MEMBER RelayPlaylistVolume)
    Q_PROPERTY(bool DragNDropSort MEMBER DragNDropSort)
    Q_PROPERTY(int TrackListSelectTimeout READ GetTrackListSelectTimeout WRITE SetTrackListSelectTimeout)
    Q_PROPERTY(bool GetFileDeleteToRecycleBin MEMBER GetFileDeleteToRecycleBin)
    Q_PROPERTY(bool MutePlaybackOnPrelisten MEMBER MutePlaybackOnPrelisten)
    Q_PROPERTY(bool MuteMonitorOnPrelisten MEMBER MuteMonitorOnPrelisten)
    Q_PROPERTY(bool MutePlaybackOnPrelistenSecondary MEMBER MutePlaybackOnPrelistenSecondary)
    Q_PROPERTY(bool OpenPlaylistChangeTabFilename MEMBER OpenPlaylistChangeTabFilename)
    Q_PROPERTY(bool DoNotSendEmptyTitleWhenStopped MEMBER DoNotSendEmptyTitleWhenStopped)
    Q_PROPERTY(bool SmoothLevelGraph MEMBER SmoothLevelGraph)
    Q_PROPERTY(bool ConfirmPlaylistDeleteAll MEMBER ConfirmPlaylistDeleteAll)
    Q_PROPERTY(bool SearchAlwaysVisible MEMBER SearchAlwaysVisible)
    Q_PROPERTY(bool ShowNowplayingInTitle MEMBER ShowNowplayingInTitle)
    Q_PROPERTY(bool DoNotRepeatArtist MEMBER DoNotRepeatArtist)
    Q_PROPERTY(int DoNotRepeatArtistTime MEMBER DoNotRepeatArtistTime)
    Q_PROPERTY(bool DoNotRepeatTrack MEMBER DoNotRepeatTrack)
    Q_PROPERTY(int DoNotRepeatTrackTime MEMBER DoNotRepeatTrackTime)
    Q_PROPERTY(bool DoNotRepeatAlbum MEMBER DoNotRepeatAlbum)
    Q_PROPERTY(int DoNotRepeatAlbumTime MEMBER DoNotRepeatAlbumTime)
    Q_PROPERTY(bool DoNotRepeatTrackTitle MEMBER DoNotRepeatTrackTitle)
    Q_PROPERTY(int DoNotRepeatTrackTitleTime MEMBER DoNotRepeatTrackTitleTime)
    Q_PROPERTY(bool SeparateArtists MEMBER SeparateArtists)
    Q_PROPERTY(QStringList ArtistSeparator MEMBER ArtistSeparator)
    Q_PROPERTY(bool TrackListCheckLastPlayed MEMBER TrackListCheckLastPlayed)
    Q_PROPERTY(bool TrackListSelectTrackOnTrackInfo MEMBER TrackListSelectTrackOnTrackInfo)
    Q_PROPERTY(bool SwDoNotRepeatArtist MEMBER SwDoNotRepeatArtist)
    Q_PROPERTY(int SwDoNotRepeatArtistTime MEMBER SwDoNotRepeatArtistTime)
    Q_PROPERTY(bool SwDoNotRepeatTrack MEMBER SwDoNotRepeatTrack)
    Q_PROPERTY(int SwDoNotRepeatTrackTime MEMBER SwDoNotRepeatTrackTime)
    Q_PROPERTY(int BroadcastSource MEMBER BroadcastSource)
    Q_PROPERTY(bool ShowOnAir MEMBER ShowOnAir)
    Q_PROPERTY(bool StartPlaybackOnConnect MEMBER StartPlaybackOnConnect)
    Q_PROPERTY(int BroadcastTitleUpdateType MEMBER BroadcastTitleUpdateType)
    Q_PROPERTY(int BroadcastTitleUpdatePeriod MEMBER BroadcastTitleUpdatePeriod)
    Q_PROPERTY(QString BroadcastTitleFormat MEMBER BroadcastTitleFormat)
    Q_PROPERTY(bool MakeReport MEMBER MakeReport)
    Q_PROPERTY(QString sReportFolder MEMBER sReportFolder)
    Q_PROPERTY(bool bEnableExport MEMBER bEnableExport)
    Q_PROPERTY(int iExportFormat MEMBER iExportFormat)
    Q_PROPERTY(int ExportFormat MEMBER ExportFormat)
    Q_PROPERTY(int ExportEncoding MEMBER ExportEncoding)
    Q_PROPERTY(QString XMLExportFileName MEMBER XMLExportFileName)
    Q_PROPERTY(QString ArtworkExportFileName MEMBER ArtworkExportFileName)
    Q_PROPERTY(QString ArtworkExportFileNameNext MEMBER ArtworkExportFileNameNext)
    Q_PROPERTY(QString ArtworkExportFileNameRecent MEMBER ArtworkExportFileNameRecent)
    Q_PROPERTY(bool IncludeNextTrack MEMBER IncludeNextTrack)
    Q_PROPERTY(bool ShowTrackNumberInReport MEMBER ShowTrackNumberInReport)
    Q_PROPERTY(bool StoreTrackInfoInReport MEMBER StoreTrackInfoInReport)
    Q_PROPERTY(bool bShowVideoWindow MEMBER bShowVideoWindow)
    Q_PROPERTY(bool bVideoGoFullscreen MEMBER bVideoGoFullscreen)
    Q_PROPERTY(int iVideoMonitorNum MEMBER iVideoMonitorNum)
    Q_PROPERTY(bool bVideoWindowAlwaysTop MEMBER bVideoWindowAlwaysTop)
    Q_PROPERTY(bool HideVideoWindowOnAudioTrack MEMBER HideVideoWindowOnAudioTrack)
    Q_PROPERTY(bool VideoShowImageNoVideo MEMBER VideoShowImageNoVideo)
    Q_PROPERTY(QString VideoShowImageNoVideoPath MEMBER VideoShowImageNoVideoPath)
    Q_PROPERTY(bool bFTPOn MEMBER bFTPOn)
    Q_PROPERTY(QString sFTPServer MEMBER sFTPServer)
    Q_PROPERTY(QString sFTPUser MEMBER sFTPUser)
    Q_PROPERTY(QString sFTPPassword MEMBER sFTPPassword)
    Q_PROPERTY(int iFTPPort MEMBER iFTPPort)
    Q_PROPERTY(bool bFTPPasv MEMBER bFTPPasv)
    Q_PROPERTY(QString sFTPDir MEMBER sFTPDir)
    Q_PROPERTY(int FTPUseTLS MEMBER FTPUseTLS)
    Q_PROPERTY(bool StreamArchiveOn MEMBER StreamArchiveOn)
    Q_PROPERTY(bool SAKeepState MEMBER SAKeepState)
    Q_PROPERTY(bool StreamArchiveMicOnly MEMBER StreamArchiveMicOnly)
    Q_PROPERTY(bool StreamArchiveNoDSP MEMBER StreamArchiveNoDSP)
    Q_PROPERTY(int SASampleRate MEMBER SASampleRate)
    Q_PROPERTY(QString SAEncoderCmdLine MEMBER SAEncoderCmdLine)
    Q_PROPERTY(QString SAPath MEMBER SAPath)
    Q_PROPERTY(bool SASplitOn MEMBER SASplitOn)
    Q_PROPERTY(int SASplitInterval MEMBER SASplitInterval)
    Q_PROPERTY(int SASource MEMBER SASource)
    Q_PROPERTY(bool SACreateCue MEMBER SACreateCue)
    Q_PROPERTY(bool SACueFileUseCastTitle MEMBER SACueFileUseCastTitle)
    Q_PROPERTY(THTTPRequests* HTTPReq READ HTTPReq)
    Q_PROPERTY(QString HTTPRequestUserAgent MEMBER HTTPRequestUserAgent)
    Q_PROPERTY(bool HTTPReqForRelay MEMBER HTTPReqForRelay)
    Q_PROPERTY(bool bHTTPOn MEMBER bHTTPOn)
    Q_PROPERTY(bool RemoteAllowSystemCommands MEMBER RemoteAllowSystemCommands)
    Q_PROPERTY(QString sHTTPURL MEMBER sHTTPURL)
    Q_PROPERTY(int HttpEncoding MEMBER HttpEncoding)
    Q_PROPERTY(int GenerationTimeout MEMBER GenerationTimeout)
    Q_PROPERTY(int ProfileAutosave MEMBER ProfileAutosave)
    Q_PROPERTY(bool UseLPF MEMBER UseLPF)
    Q_PROPERTY(int LPFCutOffFreq MEMBER LPFCutOffFreq)
    Q_PROPERTY(bool UseHPF MEMBER UseHPF)
    Q_PROPERTY(int HPFCutOffFreq MEMBER HPFCutOffFreq)
    Q_PROPERTY(BaseTypeEnums::TNPVisMode NowPlayingVis MEMBER NowPlayingVis)
    Q_PROPERTY(BaseTypeEnums::TNPVisSource VisSource MEMBER VisSource)
    Q_PROPERTY(int DTMFSource MEMBER DTMFSource)
    Q_PROPERTY(QString DTMFUrl MEMBER DTMFUrl)
    Q_PROPERTY(int DTMFPeriod MEMBER DTMFPeriod)
    Q_PROPERTY(int DTMFPeriodAfter MEMBER DTMFPeriodAfter)
    Q_PROPERTY(double DTMFThreshold MEMBER DTMFThreshold)
    Q_PROPERTY(double DTMFDelay MEMBER DTMFDelay)
    Q_PROPERTY(int DTMFChannelMode MEMBER DTMFChannelMode)
    Q_PROPERTY(bool DTMFSkipExitFT MEMBER DTMFSkipExitFT)
    Q_PROPERTY(QString DTMFSkipExitFTSelected MEMBER DTMFSkipExitFTSelected)
    Q_PROPERTY(TDSPItemsC* DSPList READ DSPList)
    Q_PROPERTY(TDSPItemsC* MicDSPList READ MicDSPList)
    Q_PROPERTY(bool RemoteEnable MEMBER RemoteEnable)
    Q_PROPERTY(int RemotePort MEMBER RemotePort)
    Q_PROPERTY(QString RemotePassword MEMBER RemotePassword)
    Q_PROPERTY(bool RemoteLocalhostOnly MEMBER RemoteLocalhostOnly)
    Q_PROPERTY(QStringList RemoteAllowedFolders MEMBER RemoteAllowedFolders)
    Q_PROPERTY(int RemoteMaxPostSizeKB MEMBER RemoteMaxPostSizeKB)
    Q_PROPERTY(BaseTypeEnums::TEmailServiceType EmailService MEMBER EmailService)
    Q_PROPERTY(QString EmailHost MEMBER EmailHost)
    Q_PROPERTY(QString EmailUser MEMBER EmailUser)
    Q_PROPERTY(QString EmailPassword MEMBER EmailPassword)
    Q_PROPERTY(int EmailPort MEMBER EmailPort)
    Q_PROPERTY(bool EmailUseTLS MEMBER EmailUseTLS)
    Q_PROPERTY(QString EmailSubject MEMBER EmailSubject)
    Q_PROPERTY(QString EmailFrom MEMBER EmailFrom)
    Q_PROPERTY(QString EmailServiceKey MEMBER EmailServiceKey)
    Q_PROPERTY(QString EmailServiceHost MEMBER EmailServiceHost)
    Q_PROPERTY(QString StrTimeAnnouncement MEMBER StrTimeAnnouncement)
    Q_PROPERTY(QString StrPlaylist MEMBER StrPlaylist)
    Q_PROPERTY(QString StrTrackList MEMBER StrTrackList)
    Q_PROPERTY(QString StrNowPlayingEmpty MEMBER StrNowPlayingEmpty)
    Q_PROPERTY(QString StrTeaser MEMBER StrTeaser)
    Q_PROPERTY(int VOFadeIn MEMBER VOFadeIn)
    Q_PROPERTY(int VOMix MEMBER VOMix)
    Q_PROPERTY(int VOFadeOut MEMBER VOFadeOut)
    Q_PROPERTY(int VOExcludeShort MEMBER VOExcludeShort)
    Q_PROPERTY(int VOExcludeLong MEMBER VOExcludeLong)
    Q_PROPERTY(int MaxHookDuration MEMBER MaxHookDuration)
    Q_PROPERTY(int SweeperDelta MEMBER SweeperDelta)
    Q_PROPERTY(int SweeperMinTime MEMBER SweeperMinTime)
    Q_PROPERTY(bool TeaserLog MEMBER TeaserLog)
    Q_PROPERTY(int WeatherDataSource MEMBER WeatherDataSource)
    Q_PROPERTY(QString OpenWeatherMapApiKey MEMBER OpenWeatherMapApiKey)
    Q_PROPERTY(QString AccuWeatherApiKey MEMBER AccuWeatherApiKey)
    Q_PROPERTY(QString WeatherOpenWeatherMapURL MEMBER WeatherOpenWeatherMapURL)
    Q_PROPERTY(QString WeatherAccuWeatherURL MEMBER WeatherAccuWeatherURL)
    Q_PROPERTY(QString WeatherRelayURL MEMBER WeatherRelayURL)
    Q_PROPERTY(QString CloudServerListURL MEMBER CloudServerListURL)
    Q_PROPERTY(QString CloudHostDomain MEMBER CloudHostDomain)
    Q_PROPERTY(QString OpenWeatherMapDefaultKey MEMBER OpenWeatherMapDefaultKey)
    Q_PROPERTY(QString TuneInHost MEMBER TuneInHost)
    Q_PROPERTY(QString TwitterRelayHost MEMBER TwitterRelayHost)
    Q_PROPERTY(int WeatherValidPeriod MEMBER WeatherValidPeriod)
public:
    Q_INVOKABLE explicit TPlayerIni(QObject* parent = nullptr);

    // Reads player.ini (restored from its ".bak" copy when missing or empty); sets
    // ReadSuccessful and ReadErrorText. A file that cannot be read whole (a damaged line
    // included) gives ReadSuccessful false with the error text; what was read before the
    // damage stays.
    void Read(const QString& FN);
    // Writes player.ini (mode 0600) and its ".bak" copy; an error is shown to the operator.
    // After a damaged read, the first save keeps the damaged file as "player.ini.damaged",
    // and the ".bak" (the last good settings) is left as it is until a good read.
    void Save(const QString& FN);

    int GetTrackListSelectTimeout() const { return FTrackListSelectTimeout; }
    // A negative value becomes 750, a value above 30000 becomes 30000.
    void SetTrackListSelectTimeout(int value);

    int PauseFadeOut = 150;
    double MicPrebuffer = 0.09;
    bool AskOnExit = true;
    int ResampleQuality = 2;
    QString VoiceTracksFolder = QStringLiteral("\\VoiceTracks\\");
    QString TimeZoneS = QStringLiteral("0");
    bool StoreScheduledTracks = true;
    bool StartMinimized = false;
    int StartupDelay = 0;
    bool EventDirFromFilename = true;
    bool DoNotActionWhenStoppedLegacy = false;
    QString UserTrayText;
    bool DeleteEventShowName = false;
    int ReportAPITimeout = 30;
    int SearchDelay = 300;
    int SearchMaxResults = 1000;
    bool ProcessJingles = true;
    bool ProcessOverlayEvents = true;
    bool NotifyFilterEncoderErrors = true;
    bool VideoLog = false;
    bool AdditionalZoneOnTaskbar = true;
    bool UseEdgeBrowser = true;
    bool BroadcastOnConfirm = false;
    bool BroadcastOffConfirm = true;
    bool KeepBroadcastStateOnRestart = true;
    bool MarkPlayedFiles = true;
    bool PlaybackDebugLog = false;
    bool SweeperDebugLog = false;
    bool UseExplorerTree = false;
    bool AutostartCommandsEnabled = false;
    QStringList AutostartCommands;
    bool RelayWaitSongToFinish = false;
    int RelayMaxWaitSong = 180000;
    QString RelayTitleFormat = QStringLiteral("%relaytitle");
    int RelayPlaylistFadeout = 1000;
    int RelayPlaylistFadeIn = 1000;
    bool RelayNextSongOnEnd = false;
    int RelayFadeIn = 400;
    int RelayVolumeOnOverlayEventOverride = 0;
    double RelaySilenceThreshold = -65.0;
    int RelaySilenceDuration = 5000;
    bool RelayStreamCheckSilence = false;
    int RelayPlaylistVolume = 0;
    bool DragNDropSort = true;
    bool GetFileDeleteToRecycleBin = true;
    bool MutePlaybackOnPrelisten = false;
    bool MuteMonitorOnPrelisten = false;
    bool MutePlaybackOnPrelistenSecondary = false;
    bool OpenPlaylistChangeTabFilename = true;
    bool DoNotSendEmptyTitleWhenStopped = false;
    bool SmoothLevelGraph = false;
    bool ConfirmPlaylistDeleteAll = false;
    bool SearchAlwaysVisible = false;
    bool ShowNowplayingInTitle = false;
    bool DoNotRepeatArtist = false;
    int DoNotRepeatArtistTime = 0;
    bool DoNotRepeatTrack = false;
    int DoNotRepeatTrackTime = 0;
    bool DoNotRepeatAlbum = false;
    int DoNotRepeatAlbumTime = 0;
    bool DoNotRepeatTrackTitle = false;
    int DoNotRepeatTrackTitleTime = 0;
    bool SeparateArtists = false;
    QStringList ArtistSeparator{QStringLiteral("ft"), QStringLiteral("ft."), QStringLiteral("feat"), QStringLiteral("feat."), QStringLiteral("vs"), QStringLiteral("vs."), QStringLiteral("&"), QStringLiteral("and"), QStringLiteral("with"), QStringLiteral(",")};
    bool TrackListCheckLastPlayed = false;
    bool TrackListSelectTrackOnTrackInfo = true;
    bool SwDoNotRepeatArtist = false;
    int SwDoNotRepeatArtistTime = 0;
    bool SwDoNotRepeatTrack = true;
    int SwDoNotRepeatTrackTime = 360;
    int BroadcastSource = 0;
    bool ShowOnAir = false;
    bool StartPlaybackOnConnect = false;
    int BroadcastTitleUpdateType = 0;
    int BroadcastTitleUpdatePeriod = 30;
    QString BroadcastTitleFormat = QStringLiteral("%artist - %title");
    bool MakeReport = true;
    QString sReportFolder = QStringLiteral("\\Report\\");
    bool bEnableExport = true;
    int iExportFormat = 2;
    int ExportFormat = 0;
    int ExportEncoding = 0;
    QString XMLExportFileName = QStringLiteral("\\nowplaying.txt");
    QString ArtworkExportFileName = QStringLiteral("\\artwork.jpg");
    QString ArtworkExportFileNameNext = QStringLiteral("\\artwork_next.jpg");
    QString ArtworkExportFileNameRecent = QStringLiteral("\\Temp\\artwork_recent_%N.jpg");
    bool IncludeNextTrack = false;
    bool ShowTrackNumberInReport = false;
    bool StoreTrackInfoInReport = true;
    bool bShowVideoWindow = true;
    bool bVideoGoFullscreen = false;
    int iVideoMonitorNum = 0;
    bool bVideoWindowAlwaysTop = false;
    bool HideVideoWindowOnAudioTrack = false;
    bool VideoShowImageNoVideo = false;
    QString VideoShowImageNoVideoPath;
    bool bFTPOn = false;
    QString sFTPServer;
    QString sFTPUser;
    QString sFTPPassword;
    int iFTPPort = 21;
    bool bFTPPasv = true;
    QString sFTPDir;
    int FTPUseTLS = 0;
    bool StreamArchiveOn = false;
    bool SAKeepState = true;
    bool StreamArchiveMicOnly = false;
    bool StreamArchiveNoDSP = false;
    int SASampleRate = 44100;
    QString SAEncoderCmdLine = QStringLiteral("lame.exe -r -x -s %SR -b 160 -a -m s - ::s");
    QString SAPath;
    bool SASplitOn = true;
    int SASplitInterval = 60;
    int SASource = 0;
    bool SACreateCue = true;
    bool SACueFileUseCastTitle = true;
    THTTPRequests* HTTPReq() const { return FHTTPReq; }
    THTTPRequests* const FHTTPReq = new THTTPRequests(this);
    QString HTTPRequestUserAgent = QStringLiteral("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)");
    bool HTTPReqForRelay = false;
    bool bHTTPOn = false;
    // Remote callers may run programs, send to devices, switch lines, power off, reboot,
    // download, back up and record to a file.
    bool RemoteAllowSystemCommands = false;
    QString sHTTPURL;
    int HttpEncoding = 0;
    int GenerationTimeout = 1800;
    int ProfileAutosave = 0;
    bool UseLPF = false;
    int LPFCutOffFreq = 15000;
    bool UseHPF = false;
    int HPFCutOffFreq = 0;
    TNPVisMode NowPlayingVis = visSpectrum;
    TNPVisSource VisSource = vsAudioMix;
    int DTMFSource = 0;
    QString DTMFUrl;
    int DTMFPeriod = 5;
    int DTMFPeriodAfter = 5;
    double DTMFThreshold = 0.05;
    double DTMFDelay = 0;
    int DTMFChannelMode = 0;
    bool DTMFSkipExitFT = false;
    QString DTMFSkipExitFTSelected;
    TDSPItemsC* DSPList() const { return FDSPList; }
    TDSPItemsC* const FDSPList = new TDSPItemsC(this);
    TDSPItemsC* MicDSPList() const { return FMicDSPList; }
    TDSPItemsC* const FMicDSPList = new TDSPItemsC(this);
    bool RemoteEnable = false;
    int RemotePort = 9000;
    QString RemotePassword;
    bool RemoteLocalhostOnly = false;
    // Folders whose files requests from outside may name (empty: the data folder, the
    // voice-track folder and the library folders; see com_settings::IsPathAllowed).
    QStringList RemoteAllowedFolders;
    // Largest request body the remote-control server reads (KB); a larger one answers 413.
    int RemoteMaxPostSizeKB = 51200;
    TEmailServiceType EmailService = esBRL;
    QString EmailHost;
    QString EmailUser;
    QString EmailPassword;
    int EmailPort = 25;
    bool EmailUseTLS = false;
    QString EmailSubject = QStringLiteral("Notification");
    QString EmailFrom;
    QString EmailServiceKey;
    // The web e-mail service's address (host, or a full https:// address); empty: such e-mails
    // fail with "E-mail service address not set".
    QString EmailServiceHost;
    QString StrTimeAnnouncement = QStringLiteral("(Time Announcement)");
    QString StrPlaylist = QStringLiteral("(Playlist)");
    QString StrTrackList = QStringLiteral("(TrackList)");
    QString StrNowPlayingEmpty;
    QString StrTeaser = QStringLiteral("(Teaser)");
    int VOFadeIn = 400;
    int VOMix = 500;
    int VOFadeOut = 300;
    int VOExcludeShort = 50000;
    int VOExcludeLong = 1200000;
    int MaxHookDuration = 21000;
    int SweeperDelta = 30000;
    int SweeperMinTime = 0;
    bool TeaserLog = false;
    int WeatherDataSource = 1;
    QString OpenWeatherMapApiKey;
    QString AccuWeatherApiKey;
    // The weather services' base addresses (without a trailing "/"); the relay, used by
    // AccuWeather without a key, is off while empty. The OpenWeatherMap key used when the
    // station sets none (none in this build).
    QString WeatherOpenWeatherMapURL = QStringLiteral("https://api.openweathermap.org");
    QString WeatherAccuWeatherURL = QStringLiteral("https://dataservice.accuweather.com");
    QString WeatherRelayURL;
    // The hosted streaming service of the connection wizard: the HTTPS address of its server
    // list and the domain its listed servers' labels go in front of ("host" or "host:port").
    // Empty: the lookup is not offered a server.
    QString CloudServerListURL;
    QString CloudHostDomain;
    QString OpenWeatherMapDefaultKey;
    // The host of TuneIn's title-update address: a now-playing upload to it splits the title.
    QString TuneInHost = QStringLiteral("air.radiotime.com");
    // The relay that posts a request's status text to Twitter (the notification wizard's
    // Twitter choice); empty: that choice is not offered.
    QString TwitterRelayHost;
    int WeatherValidPeriod = 12;

    bool ReadSuccessful = false;
    QString ReadErrorText;

private:
    hv_utils::TSettingsFileGuard FFileGuard;
    int FTrackListSelectTimeout = 3000;
};

class TSystemIni : public TSystemIniBase {
    Q_OBJECT
    // The language is stored as GetLangDir resolves it, so the first save fixes it.
    Q_CLASSINFO("nodefault", "LangDir")
    Q_PROPERTY(int Priority READ GetPriority WRITE SetPriority)
    Q_PROPERTY(bool Lg MEMBER Lg)
    Q_PROPERTY(QString LangDir READ GetLangDir WRITE SetLangDir)
    Q_PROPERTY(TOutputDevicesList* OutputDevice READ OutputDevice)
    Q_PROPERTY(int MixerFreq MEMBER MixerFreq)
    Q_PROPERTY(bool ProduceSilence MEMBER ProduceSilence)
    Q_PROPERTY(bool DisableMFCodecs MEMBER DisableMFCodecs)
    Q_PROPERTY(bool DeviceStallCheck MEMBER DeviceStallCheck)
    Q_PROPERTY(int InputWasapiBufSize MEMBER InputWasapiBufSize)
    Q_PROPERTY(int InputAsioBufSize MEMBER InputAsioBufSize)
    Q_PROPERTY(TInputDevicesList* Inputs READ Inputs)
    Q_PROPERTY(bool SeparateMicAndMusicDSP MEMBER SeparateMicAndMusicDSP)
    Q_PROPERTY(int MicMusicVol MEMBER MicMusicVol)
    Q_PROPERTY(int MicMusicFade MEMBER MicMusicFade)
    Q_PROPERTY(int MicMusicFadeOut MEMBER MicMusicFadeOut)
    Q_PROPERTY(int MicPreamp MEMBER MicPreamp)
    Q_PROPERTY(bool MicLocalMute MEMBER MicLocalMute)
    Q_PROPERTY(bool MicSidechain MEMBER MicSidechain)
    Q_PROPERTY(double MicSidechainThreshold MEMBER MicSidechainThreshold)
    Q_PROPERTY(int MicSidechainAttack MEMBER MicSidechainAttack)
    Q_PROPERTY(int MicSidechainRelease MEMBER MicSidechainRelease)
    Q_PROPERTY(int MicSidechainFadeIn MEMBER MicSidechainFadeIn)
    Q_PROPERTY(int MicSidechainFadeOut MEMBER MicSidechainFadeOut)
    Q_PROPERTY(bool MicUseBed MEMBER MicUseBed)
    Q_PROPERTY(QString MicBedFN MEMBER MicBedFN)
    Q_PROPERTY(bool MicBedWhenNoMusicOnly MEMBER MicBedWhenNoMusicOnly)
    Q_PROPERTY(int MicBedLevel MEMBER MicBedLevel)
    Q_PROPERTY(int MicBedFadeIn MEMBER MicBedFadeIn)
    Q_PROPERTY(int MicBedFadeOut MEMBER MicBedFadeOut)
    Q_PROPERTY(bool RequireLogin MEMBER RequireLogin)
    Q_PROPERTY(bool DisableVisThread MEMBER DisableVisThread)
    Q_PROPERTY(bool FirstRun MEMBER FirstRun)
    Q_PROPERTY(QString InetStreamProxy MEMBER InetStreamProxy)
    Q_PROPERTY(QString BroadcastProxy MEMBER BroadcastProxy)
    Q_PROPERTY(QString Settings MEMBER Settings)
    Q_PROPERTY(bool ScreenReaderMode MEMBER ScreenReaderMode)
    Q_PROPERTY(bool ScreenReaderVSTTextUI MEMBER ScreenReaderVSTTextUI)
    Q_PROPERTY(bool DisableScreensaver MEMBER DisableScreensaver)
    Q_PROPERTY(QString StreamUserAgent MEMBER StreamUserAgent)
    Q_PROPERTY(BaseTypeEnums::TAddInfoStorageType AdditionalInfoStorage MEMBER AdditionalInfoStorage)
    Q_PROPERTY(QString MySqlHost MEMBER MySqlHost)
    Q_PROPERTY(QString MySqlUser MEMBER MySqlUser)
    Q_PROPERTY(QString MySqlPass MEMBER MySqlPass)
    Q_PROPERTY(QString MySqlDatabase MEMBER MySqlDatabase)
    Q_PROPERTY(bool SQLitePathDedicated MEMBER SQLitePathDedicated)
    Q_PROPERTY(bool IsWatchdog MEMBER IsWatchdog)
    Q_PROPERTY(QString AdsProgramPath MEMBER AdsProgramPath)
    Q_PROPERTY(QString PlaylistGeneratorPath MEMBER PlaylistGeneratorPath)
    Q_PROPERTY(QString GuardProgramPath MEMBER GuardProgramPath)
    Q_PROPERTY(QString MusicLibraryPath MEMBER MusicLibraryPath)
    Q_PROPERTY(QString ReportViewerPath MEMBER ReportViewerPath)
    Q_PROPERTY(QString SegueEditorPath MEMBER SegueEditorPath)
    Q_PROPERTY(QString CuemarkPath MEMBER CuemarkPath)
    Q_PROPERTY(QString ConverterPath MEMBER ConverterPath)
    Q_PROPERTY(QString WebSiteURL MEMBER WebSiteURL)
    Q_PROPERTY(QString ForumURL MEMBER ForumURL)
    Q_PROPERTY(QString SupportFormURL MEMBER SupportFormURL)
    Q_PROPERTY(QString MultipleArtistSeparator MEMBER MultipleArtistSeparator)
    Q_PROPERTY(bool SQLiteIgnoreAccents MEMBER SQLiteIgnoreAccents)
    Q_PROPERTY(bool EnableVideo MEMBER EnableVideo)
    Q_PROPERTY(bool DisableTags MEMBER DisableTags)
    Q_PROPERTY(bool TagEditKeepModifiedTime MEMBER TagEditKeepModifiedTime)
    Q_PROPERTY(bool SkipCacheValidation MEMBER SkipCacheValidation)
    Q_PROPERTY(bool TagReadHelper MEMBER TagReadHelper)
    Q_PROPERTY(quint32 AnsiCodePage MEMBER AnsiCodePage)
    Q_PROPERTY(bool UseAPEv2TagForFlac MEMBER UseAPEv2TagForFlac)
    Q_PROPERTY(bool ReadCoverArtFromFolder MEMBER ReadCoverArtFromFolder)
    Q_PROPERTY(int WaveformPaintAlgo MEMBER WaveformPaintAlgo)
    Q_PROPERTY(int NormalizeType MEMBER NormalizeType)
    Q_PROPERTY(QStringList SerialDevices MEMBER SerialDevices)
    Q_PROPERTY(QString UpdateHost MEMBER UpdateHost)
    Q_PROPERTY(QString BugReportHost MEMBER BugReportHost)
    Q_PROPERTY(QString UpdateDownloadURL MEMBER UpdateDownloadURL)
    Q_PROPERTY(QString VideoPluginDownloadURL MEMBER VideoPluginDownloadURL)
    Q_PROPERTY(QString NewsPageURL MEMBER NewsPageURL)
public:
    Q_INVOKABLE explicit TSystemIni(QObject* parent = nullptr);

    // Reads system.ini as TPlayerIni::Read reads player.ini (a damaged file is kept by the
    // next save as "system.ini.damaged", its ".bak" is left), then pads the output slots to 7
    // and the inputs to 4.
    void Read(const QString& FN);
    void Save(const QString& FN);

    // Priority as stored, values of 3 and above read as 2.
    int GetPriority() const { return FPriority < 3 ? FPriority : 2; }
    void SetPriority(int value) { FPriority = value; }
    // The language folder: "/" (not chosen yet) becomes the set-up's language when the
    // program's Lang folder has it, else "En".
    QString GetLangDir();
    void SetLangDir(const QString& value) { LangDir = value; }

    bool Lg = false;
    QString LangDir = QStringLiteral("/");
    TOutputDevicesList* OutputDevice() const { return FOutputDevice; }
    TOutputDevicesList* const FOutputDevice = new TOutputDevicesList(this);
    int MixerFreq = 48000;
    bool ProduceSilence = false;
    bool DisableMFCodecs = true;
    bool DeviceStallCheck = false;
    int InputWasapiBufSize = 20;
    int InputAsioBufSize = 0;
    TInputDevicesList* Inputs() const { return FInputs; }
    TInputDevicesList* const FInputs = new TInputDevicesList(this);
    bool SeparateMicAndMusicDSP = true;
    int MicMusicVol = -15;
    int MicMusicFade = 400;
    int MicMusicFadeOut = 400;
    int MicPreamp = 0;
    bool MicLocalMute = false;
    bool MicSidechain = false;
    double MicSidechainThreshold = -10.0;
    int MicSidechainAttack = 50;
    int MicSidechainRelease = 300;
    int MicSidechainFadeIn = 50;
    int MicSidechainFadeOut = 75;
    bool MicUseBed = false;
    QString MicBedFN;
    bool MicBedWhenNoMusicOnly = true;
    int MicBedLevel = 0;
    int MicBedFadeIn = 400;
    int MicBedFadeOut = 200;
    bool RequireLogin = false;
    bool DisableVisThread = false;
    bool FirstRun = true;
    QString InetStreamProxy;
    QString BroadcastProxy;
    QString Settings;
    bool ScreenReaderMode = false;
    bool ScreenReaderVSTTextUI = false;
    bool DisableScreensaver = true;
    QString StreamUserAgent = QStringLiteral("Corvanta");
    TAddInfoStorageType AdditionalInfoStorage = aiSQLite;
    QString MySqlHost;
    QString MySqlUser;
    QString MySqlPass;
    QString MySqlDatabase = QStringLiteral("corvanta");
    bool SQLitePathDedicated = false;
    bool IsWatchdog = false;
    // The sibling programs and the guard; empty: the program folder + "Spotwell", "Quorrin",
    // "corvanta-guard".
    QString AdsProgramPath;
    QString PlaylistGeneratorPath;
    QString GuardProgramPath;
    // The music-library program and the report viewer; empty: the program folder +
    // "MusicLibrary", "ReportGenerator".
    QString MusicLibraryPath;
    QString ReportViewerPath;
    // The segue editor, the track editor and the conversion program; empty: the program
    // folder + "SegueEditor", "Cuemark", "Converter".
    QString SegueEditorPath;
    QString CuemarkPath;
    QString ConverterPath;
    // The maker's home page, forum and support form for the Help menu; an empty address hides
    // its item.
    QString WebSiteURL;
    QString ForumURL;
    QString SupportFormURL;
    QString MultipleArtistSeparator = QStringLiteral(", ");
    bool SQLiteIgnoreAccents = false;
    bool EnableVideo = true;
    bool DisableTags = false;
    bool TagEditKeepModifiedTime = false;
    bool SkipCacheValidation = false;
    bool TagReadHelper = false;
    quint32 AnsiCodePage = 0;
    bool UseAPEv2TagForFlac = false;
    bool ReadCoverArtFromFolder = false;
    int WaveformPaintAlgo = 0;
    int NormalizeType = 0;
    // The serial ports the scheduler's "send" command may open: "name=device path" lines,
    // names compared ignoring case.
    QStringList SerialDevices{QStringLiteral("com1=/dev/ttyS0"), QStringLiteral("com2=/dev/ttyS1"),
                              QStringLiteral("com3=/dev/ttyS2"), QStringLiteral("com4=/dev/ttyS3")};
    // The maker's services, none by default: the update service and the bug-report service
    // (a host name, optionally with ":port", reached over https), the installers' download
    // addresses and the release-notes page (https addresses only).
    QString UpdateHost;
    QString BugReportHost;
    QString UpdateDownloadURL;
    QString VideoPluginDownloadURL;
    QString NewsPageURL;

    bool ReadSuccessful = false;
    QString ReadErrorText;

private:
    hv_utils::TSettingsFileGuard FFileGuard;
    int FPriority = 2;
};

class TBaseIni : public QObject {
    Q_OBJECT
    // The list font's height is pixels at SavedDPI: both are always written, so that a file
    // read at another resolution is scaled from what it holds.
    Q_CLASSINFO("nodefault", "ListViewFont,SavedDPI")
    Q_PROPERTY(TFontDesc ListViewFont MEMBER ListViewFont)
    Q_PROPERTY(TColor ListColor MEMBER ListColor)
    Q_PROPERTY(TMyColumns* ListColumns READ ListColumns)
    Q_PROPERTY(int ItemSpacing MEMBER ItemSpacing)
    Q_PROPERTY(bool OverwriteCopy MEMBER OverwriteCopy)
    Q_PROPERTY(int LastVolume MEMBER LastVolume)
    Q_PROPERTY(int LastBaseId MEMBER LastBaseId)
    Q_PROPERTY(QString LastDir MEMBER LastDir)
    Q_PROPERTY(bool IncludeAudio MEMBER IncludeAudio)
    Q_PROPERTY(bool IncludeVideo MEMBER IncludeVideo)
    Q_PROPERTY(int SPPos MEMBER SPPos)
    Q_PROPERTY(int FnPlaylistColType MEMBER FnPlaylistColType)
    Q_PROPERTY(bool MarkEmptyTags MEMBER MarkEmptyTags)
    Q_PROPERTY(QString LastRptTestFolder MEMBER LastRptTestFolder)
    Q_PROPERTY(int FilenameColumn MEMBER FilenameColumn)
    Q_PROPERTY(bool TitleSortArtist MEMBER TitleSortArtist)
    Q_PROPERTY(QString AUFolders MEMBER AUFolders)
    Q_PROPERTY(double AUTime MEMBER AUTime)
    Q_PROPERTY(QString AUDays MEMBER AUDays)
    Q_PROPERTY(bool AUNormalize MEMBER AUNormalize)
    Q_PROPERTY(bool AUSilence MEMBER AUSilence)
    Q_PROPERTY(bool AUMix MEMBER AUMix)
    Q_PROPERTY(bool AUBPM MEMBER AUBPM)
    Q_PROPERTY(bool AUMixStart MEMBER AUMixStart)
    Q_PROPERTY(double MixThreshold MEMBER MixThreshold)
    Q_PROPERTY(bool MixSkipNonZero MEMBER MixSkipNonZero)
    Q_PROPERTY(double MixStartThreshold MEMBER MixStartThreshold)
    Q_PROPERTY(bool MixStartSkipNonZero MEMBER MixStartSkipNonZero)
    Q_PROPERTY(double TargetLufs MEMBER TargetLufs)
    Q_PROPERTY(bool NormalizeSkipNonZero MEMBER NormalizeSkipNonZero)
    Q_PROPERTY(bool BpmSkip MEMBER BpmSkip)
    Q_PROPERTY(bool SilenceSkipNonZero MEMBER SilenceSkipNonZero)
    Q_PROPERTY(QString BatchProcessChecked MEMBER BatchProcessChecked)
    Q_PROPERTY(bool BatchProcessSelectedOnly MEMBER BatchProcessSelectedOnly)
    Q_PROPERTY(QString Style MEMBER Style)
    Q_PROPERTY(int SavedDPI MEMBER SavedDPI)
public:
    Q_INVOKABLE explicit TBaseIni(QObject* parent = nullptr);

    // Reads base.ini; with Silent a failed restore from ".bak" is raised instead of shown.
    // A damaged file is kept by the next save as "base.ini.damaged" and its ".bak" is left.
    void Read(const QString& FN, bool Silent);
    void Save(const QString& FN);

    TFontDesc ListViewFont;
    TColor ListColor = clWindow;
    TMyColumns* ListColumns() const { return FListColumns; }
    TMyColumns* const FListColumns = new TMyColumns(this);
    int ItemSpacing = 0;
    bool OverwriteCopy = false;
    int LastVolume = 100;
    int LastBaseId = -1;
    QString LastDir;
    bool IncludeAudio = true;
    bool IncludeVideo = false;
    int SPPos = 1;
    int FnPlaylistColType = 0;
    bool MarkEmptyTags = true;
    QString LastRptTestFolder;
    int FilenameColumn = 0;
    bool TitleSortArtist = true;
    QString AUFolders;
    double AUTime = 0.125;
    QString AUDays;
    bool AUNormalize = false;
    bool AUSilence = false;
    bool AUMix = false;
    bool AUBPM = false;
    bool AUMixStart = false;
    double MixThreshold = -14.0;
    bool MixSkipNonZero = true;
    double MixStartThreshold = -4.0;
    bool MixStartSkipNonZero = true;
    double TargetLufs = -9.0;
    bool NormalizeSkipNonZero = true;
    bool BpmSkip = false;
    bool SilenceSkipNonZero = true;
    QString BatchProcessChecked = QStringLiteral("11101");
    bool BatchProcessSelectedOnly = false;
    QString Style;
    int SavedDPI = 96;

private:
    hv_utils::TSettingsFileGuard FFileGuard;
};

namespace com_settings {

// The program-wide settings objects (nullptr until start-up creates them).
TPlayerIni* PlayerIni();
TSystemIni* SystemIni();
// The application's tag: bit 1 (value 2) is the screen-reader switch that system.ini sets.
int GetApplicationTag();
// Creates (or replaces) the program-wide objects with fresh defaults, and frees them.
void CreateGlobalSettings();
void FreeGlobalSettings();
// Puts a settings object read anew (from a backup) in place of the program-wide one.
void ReplacePlayerIni(std::unique_ptr<TPlayerIni> AIni);
void ReplaceSystemIni(std::unique_ptr<TSystemIni> AIni);

// Start-up, before any window: the data folder (InitDataFolder, InitPathNames), the player
// and system settings read from player.ini and system.ini, the start tick, the fixed
// messages of the language file, the first day of the week, the track-tag dialogs'
// translation hook and the sound layer's network user agent. UnitFinal frees the settings (without saving) and clears the messages and paths.
void UnitInit();
void UnitFinal();
// The player's language file: the program folder + "Lang/" + the language folder + "/lang.ini".
QString GetLangFileName();

// A stored path: "\Folder\" (one leading backslash) is relative to the data folder, other
// values stay; the trailing separator goes and Windows separators are converted.
QString ExpandDataPath(const QString& value);
QString GetVoiceTracksFolder();
QString GetReportFolder();
QString GetXMLExportFileName();
QString GetArtworkExportFileName();
QString GetArtworkExportFileNameNext();
// "%N" of the recent-artwork name replaced by N, then expanded.
QString GetArtworkRecentFileName(int N);

// Station clock: offset in days from a "+hh:mm" / "-hh:mm" text ("0" or short: none).
double TimeZoneOffsetFromText(const QString& s);
// Recomputes the offset from the player settings' TimeZoneS.
void UpdateTimeZoneOffset();
double TimeZoneOffset();
// Local now plus the station clock offset.
TDateTime NowTZ();

// Column layouts of list headers: width (a hidden column's own width, the one it shows with
// again), position and visibility of every column.
void SaveTreeColumns(const QTreeView* tree, TMyColumns* columns);
// Applies a saved layout when it matches the header's column count and its positions are a
// permutation; anything else is ignored. A width of 0 or less keeps the column's current one.
void LoadTreeColumns(QTreeView* tree, const TMyColumns* columns);
// The first visible column becomes the main one (column 0 when none is visible).
void ResetMainColumn(QTreeView* tree);

} // namespace com_settings
