// The collection and item classes that the settings objects hold, the broadcast settings, the
// style component with its own file, the packed effects record of the profile and the DSP
// chain descriptions kept in the player settings. Every stored key is a Q_PROPERTY in stream
// order; constructors set the defaults (see hv_persist.h).
#pragma once
#include <array>
#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "BaseType.h"
#include "HvQueue.h"
#include "hv_persist.h"

class THvThread;

// ---------------------------------------------------------------------------------------
// File types

// One file type (track type) of the profile, matched against tracks and carrying play rules.
class TPlFileType : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString Id MEMBER Id)
    Q_PROPERTY(TColor Color MEMBER Color)
    Q_PROPERTY(TColor BackColor MEMBER BackColor)
    Q_PROPERTY(int Amp MEMBER Amp)
    Q_PROPERTY(float Mix MEMBER Mix)
    Q_PROPERTY(float FadeOut MEMBER FadeOut)
    Q_PROPERTY(float FadeIn MEMBER FadeIn)
    Q_PROPERTY(bool IsMix MEMBER IsMix)
    Q_PROPERTY(bool IsFadeOut MEMBER IsFadeOut)
    Q_PROPERTY(bool IsFadeIn MEMBER IsFadeIn)
    Q_PROPERTY(bool DoNotSendTitle MEMBER DoNotSendTitle)
    Q_PROPERTY(bool IncludeInReport MEMBER IncludeInReport)
    Q_PROPERTY(bool MixPointDetect MEMBER MixPointDetect)
    Q_PROPERTY(double MixPointThreshold MEMBER MixPointThreshold)
    Q_PROPERTY(bool StartFadeoutOnMix MEMBER StartFadeoutOnMix)
    Q_PROPERTY(bool DoNotMix MEMBER DoNotMix)
    Q_PROPERTY(float OverrideMix MEMBER OverrideMix)
    Q_PROPERTY(bool CustomTitleFormat MEMBER CustomTitleFormat)
    Q_PROPERTY(QString CustomTitleFormatStr MEMBER CustomTitleFormatStr)
    Q_PROPERTY(bool VoiceTrack MEMBER VoiceTrack)
    Q_PROPERTY(bool UseBed MEMBER UseBed)
    Q_PROPERTY(QString BedFilename MEMBER BedFilename)
    Q_PROPERTY(int BedLevel MEMBER BedLevel)
    Q_PROPERTY(bool SkipAfterScheduled MEMBER SkipAfterScheduled)
    Q_PROPERTY(bool SkipAfterFileTypes MEMBER SkipAfterFileTypes)
    Q_PROPERTY(QStringList SkipFTList MEMBER SkipFTList)
    Q_PROPERTY(bool SkipBeforeFileTypes MEMBER SkipBeforeFileTypes)
    Q_PROPERTY(QStringList SkipBeforeFTList MEMBER SkipBeforeFTList)
    Q_PROPERTY(bool DoNotUpdatePlaycount MEMBER DoNotUpdatePlaycount)
    Q_PROPERTY(int IdentSearch MEMBER IdentSearch)
    Q_PROPERTY(QString FileTypeFolders MEMBER FileTypeFolders)
    Q_PROPERTY(bool NoDSP MEMBER NoDSP)
public:
    Q_INVOKABLE explicit TPlFileType(QObject* parent = nullptr);
    // Copies the play rules of another type (not its name, id or colours).
    void Assign(const TPlFileType* source);

    QString Name;
    QString Id;
    TColor Color = clNone;
    TColor BackColor = clNone;
    int Amp = 0;
    float Mix = 0;
    float FadeOut = 0;
    float FadeIn = 0;
    bool IsMix = false;
    bool IsFadeOut = false;
    bool IsFadeIn = false;
    bool DoNotSendTitle = false;
    bool IncludeInReport = true;
    bool MixPointDetect = false;
    double MixPointThreshold = 0.19952623149688797;
    bool StartFadeoutOnMix = false;
    bool DoNotMix = false;
    float OverrideMix = 0;
    bool CustomTitleFormat = false;
    QString CustomTitleFormatStr;
    bool VoiceTrack = false;
    bool UseBed = false;
    QString BedFilename;
    int BedLevel = 0;
    bool SkipAfterScheduled = false;
    bool SkipAfterFileTypes = false;
    QStringList SkipFTList;
    bool SkipBeforeFileTypes = false;
    QStringList SkipBeforeFTList;
    bool DoNotUpdatePlaycount = false;
    int IdentSearch = 0;
    QString FileTypeFolders;
    bool NoDSP = false;
    // Run-time flags, not stored.
    bool ICMix = false;
    bool ICFadeOut = false;
};

// The profile's file types: items 0 and 1 are the fixed types, user types follow.
class TFileTypesArray : public TOwnedCollection<TPlFileType> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFileTypesArray(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// ---------------------------------------------------------------------------------------
// HTTP notifications

class THTTPRequest : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(QString URL MEMBER URL)
    Q_PROPERTY(int HttpEncoding MEMBER HttpEncoding)
    Q_PROPERTY(QString RequestType MEMBER RequestType)
    Q_PROPERTY(bool NotifyPlayback MEMBER NotifyPlayback)
    Q_PROPERTY(bool NotifyServer MEMBER NotifyServer)
    Q_PROPERTY(bool NotifySilence MEMBER NotifySilence)
    Q_PROPERTY(bool NotifyErrors MEMBER NotifyErrors)
public:
    Q_INVOKABLE explicit THTTPRequest(QObject* parent = nullptr) : TCollectionItem(parent) {}
    QString Name;
    bool Enabled = true;
    QString URL;
    int HttpEncoding = 0;
    QString RequestType = QStringLiteral("GET");
    bool NotifyPlayback = true;
    bool NotifyServer = false;
    bool NotifySilence = false;
    bool NotifyErrors = false;
};

class THTTPRequests : public TOwnedCollection<THTTPRequest> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit THTTPRequests(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// ---------------------------------------------------------------------------------------
// Arrays as settings

class TIntegerItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int Value MEMBER Value)
public:
    Q_INVOKABLE explicit TIntegerItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    int Value = 0;
};

class TIntegerArr : public TOwnedCollection<TIntegerItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TIntegerArr(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

class TStringItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Value MEMBER Value)
public:
    Q_INVOKABLE explicit TStringItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    QString Value;
};

class TStringArr : public TOwnedCollection<TStringItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TStringArr(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// ---------------------------------------------------------------------------------------
// List column layouts

class TMyColumn : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER Width)
    Q_PROPERTY(int Pos MEMBER Pos)
    Q_PROPERTY(bool Visible MEMBER Visible)
public:
    Q_INVOKABLE explicit TMyColumn(QObject* parent = nullptr) : TCollectionItem(parent) {}
    int Width = 0;
    int Pos = -1; // -1 = position not set
    bool Visible = false;
};

class TMyColumns : public TOwnedCollection<TMyColumn> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMyColumns(QObject* parent = nullptr) : TOwnedCollection(parent) {}
    // The Pos and the Width of every item, in item order.
    QList<qint32> GetOrderArray() const;
    QList<qint32> GetWidthArray() const;
};

// ---------------------------------------------------------------------------------------
// Tabs of the work zones

// One tab of a work zone. TabType: 0 playlist, 1 web page, 2 cart wall, 3 library search,
// 4 scheduler, 5 file explorer, 6 auxiliary player, 7 notes, 8 statistics, 9 requests, 10 queue.
class TPlaylistTab : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(int TabType MEMBER TabType)
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(bool ShowQuickAccessFolders MEMBER ShowQuickAccessFolders)
    Q_PROPERTY(QStringList QuickAccessFolders MEMBER QuickAccessFolders)
    Q_PROPERTY(int SearchIdx MEMBER SearchIdx)
    Q_PROPERTY(int SearchSortDir MEMBER SearchSortDir)
    Q_PROPERTY(int LibraryId MEMBER LibraryId)
    Q_PROPERTY(TMyColumns* Cols READ Cols)
    Q_PROPERTY(bool NonPlayable MEMBER NonPlayable)
    Q_PROPERTY(QString PlaylistContents MEMBER PlaylistContents)
    Q_PROPERTY(QString NotepadContents MEMBER NotepadContents)
    Q_PROPERTY(int AuxOutput MEMBER AuxOutput)
    Q_PROPERTY(bool AuxRepeat MEMBER AuxRepeat)
    Q_PROPERTY(bool AuxBreak MEMBER AuxBreak)
    Q_PROPERTY(int AuxVolume MEMBER AuxVolume)
    Q_PROPERTY(bool AuxAttMainPlaylist MEMBER AuxAttMainPlaylist)
    Q_PROPERTY(int AuxAttMainPlaylistLevel MEMBER AuxAttMainPlaylistLevel)
    Q_PROPERTY(QString Folder MEMBER Folder)
    Q_PROPERTY(bool QueueMode MEMBER QueueMode)
    Q_PROPERTY(bool HourMarkers MEMBER HourMarkers)
    Q_PROPERTY(int StatPeriodIndex MEMBER StatPeriodIndex)
    Q_PROPERTY(int ScheduleSortColumn MEMBER ScheduleSortColumn)
    Q_PROPERTY(int ScheduleSortDirection MEMBER ScheduleSortDirection)
    Q_PROPERTY(bool ScheduleShowGroups MEMBER ScheduleShowGroups)
    Q_PROPERTY(bool ScheduleShowFilters MEMBER ScheduleShowFilters)
    Q_PROPERTY(bool ScheduleFilterEnabledEvents MEMBER ScheduleFilterEnabledEvents)
    Q_PROPERTY(QString ScheduleFilterDays MEMBER ScheduleFilterDays)
    Q_PROPERTY(QStringList ScheduleMinGroups MEMBER ScheduleMinGroups)
    Q_PROPERTY(TColor Color MEMBER Color)
    Q_PROPERTY(TColor FontColor MEMBER FontColor)
public:
    Q_INVOKABLE explicit TPlaylistTab(QObject* parent = nullptr);
    // Copies the caption, file name and tab type only.
    void Assign(const TPlaylistTab* source);

    QString Caption;
    int TabType = 0;
    QString FileName;
    bool ShowQuickAccessFolders = false;
    QStringList QuickAccessFolders;
    int SearchIdx = 0;
    int SearchSortDir = 1;
    int LibraryId = 0;
    TMyColumns* Cols() const { return FCols; }
    TMyColumns* const FCols = new TMyColumns(this);
    bool NonPlayable = false;
    QString PlaylistContents;
    QString NotepadContents;
    int AuxOutput = 1;
    bool AuxRepeat = false;
    bool AuxBreak = true;
    int AuxVolume = 1000;
    bool AuxAttMainPlaylist = false;
    int AuxAttMainPlaylistLevel = 0;
    QString Folder;
    bool QueueMode = false;
    bool HourMarkers = false;
    int StatPeriodIndex = 0;
    int ScheduleSortColumn = -1;
    int ScheduleSortDirection = 0;
    bool ScheduleShowGroups = true;
    bool ScheduleShowFilters = false;
    bool ScheduleFilterEnabledEvents = false;
    QString ScheduleFilterDays;
    QStringList ScheduleMinGroups;
    TColor Color = clNone;
    TColor FontColor = clNone;
};

class TPlaylistTabs : public TOwnedCollection<TPlaylistTab> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPlaylistTabs(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// ---------------------------------------------------------------------------------------
// Audio device slots

// One device of a current device list, as the audio set-up reports it.
struct TDeviceListEntry {
    QString Driver;       // driver identifier
    QString Name;
    bool Enabled = true;  // a device that is off (or that no slot may name) is never matched
    bool Loopback = false; // WASAPI lists: loop-back device
    bool Input = false;   // WASAPI lists: recording device
};

enum class TDeviceListKind { PlainOutput, PlainRecording, Asio, Wasapi };

// Gives the current device list of one interface; installed by the audio set-up.
using TDeviceListProvider = std::function<QList<TDeviceListEntry>(TDeviceListKind)>;

// One audio device slot (base of the output and input slots).
class TSoundDevice : public TCollectionItem {
    Q_OBJECT
public:
    enum TOutputDevType { odMixer, odRegular, odNotUsed };
    Q_ENUM(TOutputDevType)
private:
    Q_PROPERTY(TOutputDevType DevType MEMBER DevType)
    Q_PROPERTY(int Method MEMBER Method)
    Q_PROPERTY(QString DeviceID MEMBER DeviceID)
    Q_PROPERTY(QString DeviceName2 MEMBER DeviceName2)
    Q_PROPERTY(int Chan1 MEMBER Chan1)
    Q_PROPERTY(int Chan2 MEMBER Chan2)
    Q_PROPERTY(QString Chan1Name MEMBER Chan1Name)
    Q_PROPERTY(QString Chan2Name MEMBER Chan2Name)
    Q_PROPERTY(bool EventDriven MEMBER EventDriven)
public:
    explicit TSoundDevice(QObject* parent = nullptr) : TCollectionItem(parent) {}

    bool GetIsDefault() const;
    void SetIsDefault();
    bool GetIsNoSound() const;
    // Index of the saved device in the current list of its interface; -1 (outputs) or -2 /
    // -3 (inputs, plain / WASAPI list) when it is not there.
    int GetDeviceIdx() const;
    virtual bool IsInput() const = 0;

    // Installs the device-list provider (an empty one: every list is empty).
    static void SetDeviceListProvider(TDeviceListProvider provider);
    // Index of the slot's device in `list`: identifier and name equal wins at once, a name
    // match beats an identifier match, a later name match beats an earlier one; devices that
    // are not enabled are passed over; -1 when none.
    static int MatchDevice(const QList<TDeviceListEntry>& list, const QString& deviceId, const QString& name);

    TOutputDevType DevType = odMixer;
    int Method = 0; // 0 plain, 1 WASAPI, 2 ASIO, -1 none
    QString DeviceID;
    QString DeviceName2;
    int Chan1 = 0;
    int Chan2 = 0;
    QString Chan1Name;
    QString Chan2Name;
    bool EventDriven = false;
    QString DisplayName; // run time only
};

class TOutputDevice : public TSoundDevice {
    Q_OBJECT
    Q_PROPERTY(int SampleFreq MEMBER SampleFreq)
    Q_PROPERTY(quint32 Speakers MEMBER Speakers)
    Q_PROPERTY(int BufSize MEMBER BufSize)
    Q_PROPERTY(bool Exclusive MEMBER Exclusive)
public:
    Q_INVOKABLE explicit TOutputDevice(QObject* parent = nullptr) : TSoundDevice(parent) {}
    bool IsInput() const override { return false; }

    int SampleFreq = 48000;
    quint32 Speakers = 0;
    int BufSize = 500; // ms
    bool Exclusive = false;
    // The configuration last opened (run time; -1 until a device is opened).
    int PrvMethod = -1;
    int PrvDeviceIdx = -1;
    TOutputDevType PrvDevType = odMixer;
    QString PrvDeviceID;
    int PrvChan1 = -1;
    int PrvChan2 = -1;
};

class TInputDevice : public TSoundDevice {
    Q_OBJECT
    Q_PROPERTY(int MixerSrc MEMBER MixerSrc)
    Q_PROPERTY(bool Stereo MEMBER Stereo)
    Q_PROPERTY(bool KeepAlive MEMBER KeepAlive)
public:
    Q_INVOKABLE explicit TInputDevice(QObject* parent = nullptr) : TSoundDevice(parent) { Method = -1; }
    bool IsInput() const override { return true; }

    int MixerSrc = 0;
    bool Stereo = false;
    bool KeepAlive = false;
};

class TOutputDevicesList : public TOwnedCollection<TOutputDevice> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOutputDevicesList(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

class TInputDevicesList : public TOwnedCollection<TInputDevice> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TInputDevicesList(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// ---------------------------------------------------------------------------------------
// Effects record of the profile

// The AutoAmp preset and switch, kept byte for byte (68 bytes, packed, little-endian) in the
// profile's AdditionalFX text, one character per byte.
struct TFXParams {
    static constexpr int Size = 68;

    bool AutoAmpOn = false;
    struct {
        float target_lev = 1.0f;
        float quiet_lev = 0.035481338923357547f;
        float rate = 0.1f;
        float delay = 1.0f;
    } AutoAmpPreset;
    QByteArray AutoAmpPrs; // short string: at most 50 one-byte characters

    // Default preset values; AutoAmpOn and AutoAmpPrs keep theirs.
    void Reset();
    // The 68 bytes of the record.
    QByteArray ToBytes() const;
    // Takes the record from exactly 68 bytes; false (record unchanged) otherwise.
    bool FromBytes(const QByteArray& bytes);
    // The record as the AdditionalFX text, and back: a text that is not exactly 68 one-byte
    // characters resets the record (and gives false).
    QString ToText() const;
    bool FromText(const QString& text);
};

// ---------------------------------------------------------------------------------------
// Style

// A named colour and font scheme kept in "Style/<name>.cvstyle" of the folder it is given.
class TCVStyle : public QObject {
    Q_OBJECT
    // Font heights are pixels at SavedDPI: the fonts and SavedDPI are always written, so that
    // a file read at another resolution is scaled from what it holds.
    Q_CLASSINFO("nodefault", "MainFont,PlayingFont,PlayedFont,WindowFont,AuxFont,CountersFont,CartWallFont,"
                             "PrevTrackFont,CurTrackFont,NextTrackFont,SavedDPI")
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(TColor PlaylistBg MEMBER PlaylistBg)
    Q_PROPERTY(TColor PlaylistSelectionColor MEMBER PlaylistSelectionColor)
    Q_PROPERTY(bool SelectionSystem MEMBER SelectionSystem)
    Q_PROPERTY(TFontDesc MainFont MEMBER MainFont)
    Q_PROPERTY(TFontDesc PlayingFont MEMBER PlayingFont)
    Q_PROPERTY(TColor PlayingBackground MEMBER PlayingBackground)
    Q_PROPERTY(TFontDesc PlayedFont MEMBER PlayedFont)
    Q_PROPERTY(TColor PlayedBackground MEMBER PlayedBackground)
    Q_PROPERTY(TColor WindowColor MEMBER WindowColor)
    Q_PROPERTY(TColor SplitterColor MEMBER SplitterColor)
    Q_PROPERTY(TFontDesc WindowFont MEMBER WindowFont)
    Q_PROPERTY(TFontDesc AuxFont MEMBER AuxFont)
    Q_PROPERTY(TFontDesc CountersFont MEMBER CountersFont)
    Q_PROPERTY(TFontDesc CartWallFont MEMBER CartWallFont)
    Q_PROPERTY(TColor TabsColor MEMBER TabsColor)
    Q_PROPERTY(TColor TabsActivePlaylistColor MEMBER TabsActivePlaylistColor)
    Q_PROPERTY(TColor ListsColor MEMBER ListsColor)
    Q_PROPERTY(TColor FrameColor MEMBER FrameColor)
    Q_PROPERTY(QString PlaybackButtonStyle MEMBER PlaybackButtonStyle)
    Q_PROPERTY(QString WindowStyle MEMBER WindowStyle)
    Q_PROPERTY(TColor PrevTrackColor MEMBER PrevTrackColor)
    Q_PROPERTY(TColor CurTrackColor MEMBER CurTrackColor)
    Q_PROPERTY(TColor NextTrackColor MEMBER NextTrackColor)
    Q_PROPERTY(TFontDesc PrevTrackFont MEMBER PrevTrackFont)
    Q_PROPERTY(TFontDesc CurTrackFont MEMBER CurTrackFont)
    Q_PROPERTY(TFontDesc NextTrackFont MEMBER NextTrackFont)
    Q_PROPERTY(int TabSize MEMBER TabSize)
    Q_PROPERTY(int IconSetIdx MEMBER IconSetIdx)
    Q_PROPERTY(int PlaylistIconSet MEMBER PlaylistIconSet)
    Q_PROPERTY(TColor NPWFColor MEMBER NPWFColor)
    Q_PROPERTY(TColor NPSpectrumColor MEMBER NPSpectrumColor)
    Q_PROPERTY(TColor NPPlayedFillColor MEMBER NPPlayedFillColor)
    Q_PROPERTY(TColor NPPlayedPosColor MEMBER NPPlayedPosColor)
    Q_PROPERTY(bool NPHidePlayedFill MEMBER NPHidePlayedFill)
    Q_PROPERTY(bool NPTitleOnTop MEMBER NPTitleOnTop)
    Q_PROPERTY(int SavedDPI MEMBER SavedDPI)
public:
    Q_INVOKABLE explicit TCVStyle(QObject* parent = nullptr);
    explicit TCVStyle(const QString& AUserDir, QObject* parent = nullptr);

    // The user folder followed by "Style/", the style name and ".cvstyle".
    static QString GetFN(const QString& userDir, const QString& style);
    // Reads the style (restoring it from its ".bak" copy when missing or empty) and rescales
    // its fonts to the current DPI. A file that does not read whole gives the values of its
    // ".bak" copy when that reads whole (the file is left as it is); when neither does, the
    // object holds its defaults and the answer is false.
    bool Read(const QString& Style);
    void Save(const QString& Style);
    void Delete(const QString& Style);

    int Tag = 0;
    TColor PlaylistBg = clWhite;
    TColor PlaylistSelectionColor = 16767660;
    bool SelectionSystem = true;
    TFontDesc MainFont;
    TFontDesc PlayingFont;
    TColor PlayingBackground = clNone;
    TFontDesc PlayedFont;
    TColor PlayedBackground = clNone;
    TColor WindowColor = 14803425;
    TColor SplitterColor = 13092807;
    TFontDesc WindowFont;
    TFontDesc AuxFont;
    TFontDesc CountersFont;
    TFontDesc CartWallFont;
    TColor TabsColor = clWhite;
    TColor TabsActivePlaylistColor = clNone;
    TColor ListsColor = clWindow;
    TColor FrameColor = 8421504;
    QString PlaybackButtonStyle;
    QString WindowStyle;
    TColor PrevTrackColor = 9948159;
    TColor CurTrackColor = 11796401;
    TColor NextTrackColor = 12645871;
    TFontDesc PrevTrackFont;
    TFontDesc CurTrackFont;
    TFontDesc NextTrackFont;
    int TabSize = 27;
    int IconSetIdx = 0;
    int PlaylistIconSet = 1;
    TColor NPWFColor = 16760358;
    TColor NPSpectrumColor = 11809330;
    TColor NPPlayedFillColor = 16777215;
    TColor NPPlayedPosColor = 6381921;
    bool NPHidePlayedFill = false;
    bool NPTitleOnTop = false;
    int SavedDPI = 96;

private:
    QString FUserDir;
};

// ---------------------------------------------------------------------------------------
// Broadcast settings

class TEncoderNotifyData {
public:
    int FiOutIdx = -1;
};

// One streaming output: stored settings and the run-time state of the broadcasting code.
// Run-time fields are read and written only under TBroadcastSettings::EnterCS.
class TBroadcastOutput : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(bool bEnabled MEMBER bEnabled)
    Q_PROPERTY(bool bPublic MEMBER bPublic)
    Q_PROPERTY(QString sServer MEMBER sServer)
    Q_PROPERTY(QString sPassword MEMBER sPassword)
    Q_PROPERTY(QString sAdminPassword MEMBER sAdminPassword)
    Q_PROPERTY(int iFormat MEMBER iFormat)
    Q_PROPERTY(int iBitrate MEMBER iBitrate)
    Q_PROPERTY(int iEncoding MEMBER iEncoding)
    Q_PROPERTY(int iSampleRate MEMBER iSampleRate)
    Q_PROPERTY(int iChannels MEMBER iChannels)
    Q_PROPERTY(int ReconnectMS MEMBER ReconnectMS)
    Q_PROPERTY(bool OverrideInfo MEMBER OverrideInfo)
    Q_PROPERTY(QString sStreamTitle MEMBER sStreamTitle)
    Q_PROPERTY(QString sStreamUrl MEMBER sStreamUrl)
    Q_PROPERTY(QString sStreamGenre MEMBER sStreamGenre)
    Q_PROPERTY(QString sStreamDescription MEMBER sStreamDescription)
    Q_PROPERTY(QString sBroadcastICQ MEMBER sBroadcastICQ)
    Q_PROPERTY(QString sBroadcastAIM MEMBER sBroadcastAIM)
    Q_PROPERTY(QString sBroadcastIRC MEMBER sBroadcastIRC)
    Q_PROPERTY(QString sDisplayName MEMBER sDisplayName)
    Q_PROPERTY(bool bDoNotSendMetadata MEMBER bDoNotSendMetadata)
    Q_PROPERTY(bool bUseCustomTitleFormat MEMBER bUseCustomTitleFormat)
    Q_PROPERTY(QString sCustomTitleFormat MEMBER sCustomTitleFormat)
    Q_PROPERTY(QString sRelayAddress MEMBER sRelayAddress)
    Q_PROPERTY(int iRelayType MEMBER iRelayType)
    Q_PROPERTY(bool bUseRelay MEMBER bUseRelay)
    Q_PROPERTY(QString sRelayMount MEMBER sRelayMount)
    Q_PROPERTY(bool bRelaySSL MEMBER bRelaySSL)
    Q_PROPERTY(QString EncoderID MEMBER EncoderID)
public:
    Q_INVOKABLE explicit TBroadcastOutput(QObject* parent = nullptr);
    static constexpr int kListenerHistory = 60;
    ~TBroadcastOutput() override;

    // The server string names a Windows Media server.
    bool IsWMA() const;
    // No server: the output only collects listener statistics.
    bool StatsOnly() const;
    int GetReconnectMS() const { return ReconnectMS; }
    void SetListeners(int value) { FListeners = value; }
    void SetPeakListeners(int value) { FPeakListeners = value; }
    int Listeners() const { return FListeners; }
    int PeakListeners() const { return FPeakListeners; }

    bool bEnabled = false;
    bool bPublic = false;
    QString sServer;
    QString sPassword;
    QString sAdminPassword;
    int iFormat = 0;
    int iBitrate = 128;
    int iEncoding = 0;
    int iSampleRate = 44100;
    int iChannels = 2;
    int ReconnectMS = 5000;
    bool OverrideInfo = false;
    QString sStreamTitle;
    QString sStreamUrl;
    QString sStreamGenre;
    QString sStreamDescription;
    QString sBroadcastICQ;
    QString sBroadcastAIM;
    QString sBroadcastIRC;
    QString sDisplayName;
    bool bDoNotSendMetadata = false;
    bool bUseCustomTitleFormat = false;
    QString sCustomTitleFormat;
    QString sRelayAddress;
    int iRelayType = 0;
    bool bUseRelay = false;
    QString sRelayMount;
    bool bRelaySSL = false;
    QString EncoderID;

    // Run-time state.
    // Stable while the item exists and never reused in the process: threads that worked
    // without the outputs lock find their output again by it.
    const int ID;
    quint32 SplitChan = 0;
    quint32 MixChan = 0;
    quint32 hEncoder = 0;
    TEncoderNotifyData EncNotifyObj;
    QString StatsError;
    QString ConnectError;
    THvQueue<TBOListeners> Q; // listener history: the last 60 samples
    int LastQMinute = -1; // -1 = no sample yet
    THvThread* ReaderThrd = nullptr; // the encoder feed while connected (not owned here)
    bool StationLogoSent = false;
    QString LastCastTitle;
    QString NewTitle;
    QString Status;
    qint64 FConnectedTS = 0;

private:
    int FListeners = 0;
    int FPeakListeners = 0;
};

class TBroadcastOutputs : public TOwnedCollection<TBroadcastOutput> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBroadcastOutputs(QObject* parent = nullptr) : TOwnedCollection(parent) {}

protected:
    // A new output draws its EncoderID again while another output already has it.
    TCollectionItem* CreateItem() override;
};

// A user-defined command-line encoder and the MIME type it produces.
class TCustomEncoder : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString CommandLine MEMBER CommandLine)
    Q_PROPERTY(QString ContentType MEMBER ContentType)
public:
    Q_INVOKABLE explicit TCustomEncoder(QObject* parent = nullptr) : TCollectionItem(parent) {}
    QString Name;
    QString CommandLine;
    QString ContentType;
};

class TCustomEncoders : public TOwnedCollection<TCustomEncoder> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCustomEncoders(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// The streaming configuration (base of the player settings).
class TBroadcastSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool bEnableBroadcast MEMBER bEnableBroadcast)
    Q_PROPERTY(TBroadcastOutputs* BOutputs READ BOutputs)
    Q_PROPERTY(QString sStreamTitle MEMBER sStreamTitle)
    Q_PROPERTY(QString sStreamUrl MEMBER sStreamUrl)
    Q_PROPERTY(QString sStreamGenre MEMBER sStreamGenre)
    Q_PROPERTY(QString sStreamDescription MEMBER sStreamDescription)
    Q_PROPERTY(QString sBroadcastICQ MEMBER sBroadcastICQ)
    Q_PROPERTY(QString sBroadcastAIM MEMBER sBroadcastAIM)
    Q_PROPERTY(QString sBroadcastIRC MEMBER sBroadcastIRC)
    Q_PROPERTY(QString StationLogo MEMBER StationLogo)
    Q_PROPERTY(bool SendTrackArtwork MEMBER SendTrackArtwork)
    Q_PROPERTY(bool PlayIntro MEMBER PlayIntro)
    Q_PROPERTY(QString IntroFile MEMBER IntroFile)
    Q_PROPERTY(bool ReconnectImmediatelyFirstTime MEMBER ReconnectImmediatelyFirstTime)
    Q_PROPERTY(int InternalServerBufferSizeMs MEMBER InternalServerBufferSizeMs)
    Q_PROPERTY(int StatsCheckInterval MEMBER StatsCheckInterval)
    Q_PROPERTY(QString EncLame MEMBER EncLame)
    Q_PROPERTY(QString EncAacp MEMBER EncAacp)
    Q_PROPERTY(TCustomEncoders* CustomEncoders READ CustomEncoders)
public:
    Q_INVOKABLE explicit TBroadcastSettings(QObject* parent = nullptr);

    // The process-wide, re-entrant lock around the outputs and their run-time fields.
    static void EnterCS();
    static void LeaveCS();
    // Sets every output's Status: "off", "active" or "idle".
    void UpdateEncoderStatus();

    bool bEnableBroadcast = false;
    TBroadcastOutputs* BOutputs() const { return FBOutputs; }
    TBroadcastOutputs* const FBOutputs = new TBroadcastOutputs(this);
    QString sStreamTitle = QStringLiteral("Corvanta Stream");
    QString sStreamUrl = QStringLiteral("http://www.example.com/");
    QString sStreamGenre = QStringLiteral("Other");
    QString sStreamDescription;
    QString sBroadcastICQ;
    QString sBroadcastAIM;
    QString sBroadcastIRC;
    QString StationLogo;
    bool SendTrackArtwork = false;
    bool PlayIntro = false;
    QString IntroFile;
    bool ReconnectImmediatelyFirstTime = true;
    int InternalServerBufferSizeMs = 2000;
    int StatsCheckInterval = 10000;
    QString EncLame = QStringLiteral("--cbr --flush -h");
    QString EncAacp = QStringLiteral("--he");
    TCustomEncoders* CustomEncoders() const { return FCustomEncoders; }
    TCustomEncoders* const FCustomEncoders = new TCustomEncoders(this);
};

// Holds the outputs lock for a scope.
class TBroadcastLock {
public:
    TBroadcastLock() { TBroadcastSettings::EnterCS(); }
    ~TBroadcastLock() { TBroadcastSettings::LeaveCS(); }
    TBroadcastLock(const TBroadcastLock&) = delete;
    TBroadcastLock& operator=(const TBroadcastLock&) = delete;
};

// ---------------------------------------------------------------------------------------
// DSP chains (the stored side)

// Run-time object of a running built-in effect, owned by its item (the audio layer derives
// its effects from it); destroying it switches the effect off.
class TDSPItemRuntime {
public:
    virtual ~TDSPItemRuntime() = default;
};

class TDSPItemC : public TCollectionItem {
    Q_OBJECT
public:
    enum TDSPType { dspPlugin, dspIntegrated };
    Q_ENUM(TDSPType)
    enum TIntDSPKind { dspEqualizer, dspCompressor, dspGain };
    Q_ENUM(TIntDSPKind)
    enum TPluginType { ptDSP, ptGEN, ptVST };
    Q_ENUM(TPluginType)
    enum TPluginState { psOff, psActive };
    Q_ENUM(TPluginState)
private:
    Q_PROPERTY(TDSPType T MEMBER T)
    Q_PROPERTY(QStringList Params MEMBER Params)
    Q_PROPERTY(QString DispName MEMBER DispName)
    Q_PROPERTY(QString PluginPath MEMBER PluginPath)
    Q_PROPERTY(TPluginType PluginType MEMBER PluginType)
    Q_PROPERTY(TPluginState State MEMBER State)
    Q_PROPERTY(TIntDSPKind IntDSPKind MEMBER IntDSPKind)
    Q_PROPERTY(QString PresetName MEMBER PresetName)
public:
    Q_INVOKABLE explicit TDSPItemC(QObject* parent = nullptr) : TCollectionItem(parent) {}
    QString GetDispName() const { return DispName; }
    // Copies T, DispName, PluginPath, PluginType, IntDSPKind and H (not Params, State, PresetName).
    void AssignTo(TDSPItemC* dest) const;

    TDSPType T = dspPlugin;
    QStringList Params;
    QString DispName;
    QString PluginPath;
    TPluginType PluginType = ptDSP;
    TPluginState State = psOff;
    TIntDSPKind IntDSPKind = dspEqualizer;
    QString PresetName;
    // Run time: handle of the running VST plug-in, 0 when not running.
    qint64 H = 0;
    // Run time: the running built-in effect, nullptr when not running.
    std::unique_ptr<TDSPItemRuntime> IntDsp;
};

class TDSPItemsC : public TOwnedCollection<TDSPItemC> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDSPItemsC(QObject* parent = nullptr) : TOwnedCollection(parent) {}
    // Appends the three built-in items Equalizer, Compressor and Gain.
    void AddIntegratedDSPs();
    // Appends one built-in item of that kind.
    TDSPItemC* AddIntegrated(TDSPItemC::TIntDSPKind kind);
};

// ---------------------------------------------------------------------------------------
// System settings base: plug-ins and equaliser

class TEQBandsBand : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int CenterFreq MEMBER CenterFreq)
public:
    Q_INVOKABLE explicit TEQBandsBand(QObject* parent = nullptr) : TCollectionItem(parent) {}
    int CenterFreq = 0; // Hz
};

class TEQBands : public TOwnedCollection<TEQBandsBand> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TEQBands(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

class TSystemIniBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AllowWinampPlugins MEMBER AllowWinampPlugins)
    Q_PROPERTY(bool AllowVstPlugins MEMBER AllowVstPlugins)
    Q_PROPERTY(QStringList VSTFolder MEMBER VSTFolder)
    Q_PROPERTY(QString VSTSkipSettings MEMBER VSTSkipSettings)
    Q_PROPERTY(int BandsNum MEMBER BandsNum)
    Q_PROPERTY(TEQBands* EQBands READ EQBands)
    Q_PROPERTY(float Bandwidth MEMBER Bandwidth)
    Q_PROPERTY(int EQRange MEMBER EQRange)
public:
    Q_INVOKABLE explicit TSystemIniBase(QObject* parent = nullptr);

    bool AllowWinampPlugins = false;
    bool AllowVstPlugins = false;
    QStringList VSTFolder;
    QString VSTSkipSettings;
    int BandsNum = 10;
    TEQBands* EQBands() const { return FEQBands; }
    TEQBands* const FEQBands = new TEQBands(this);
    float Bandwidth = 2.5f;
    int EQRange = 10;
};

// ---------------------------------------------------------------------------------------
// Profile parts: cart walls, automatic jingles, base settings

// One cart. The stored properties write through the virtual setters so that a descendant
// (the cart button item) sees every change.
class TCartItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(TColor Color READ GetColor WRITE SetColor)
    Q_PROPERTY(TColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(QString FN READ FN WRITE SetFN)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(int Len READ Len WRITE SetLen)
    Q_PROPERTY(bool Loop READ Loop WRITE SetLoop)
    Q_PROPERTY(int Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(bool OverridePlaylistVol MEMBER OverridePlaylistVol)
    Q_PROPERTY(int PlaylistVol MEMBER PlaylistVol)
public:
    Q_INVOKABLE explicit TCartItem(QObject* parent = nullptr) : TCollectionItem(parent) {}

    virtual void SetFN(const QString& value) { FFN = value; }
    virtual void SetTitle(const QString& value) { FTitle = value; }
    virtual void SetLen(int value) { FLen = value; }
    virtual void SetColor(TColor value) { FColor = value; }
    virtual TColor GetColor() const { return FColor; }
    virtual void SetVolume(int value) { FVolume = value; }
    virtual void SetFontColor(TColor value) { FFontColor = value; }
    virtual void SetLoop(bool value) { FLoop = value; }

    TColor FontColor() const { return FFontColor; }
    QString FN() const { return FFN; }
    QString Title() const { return FTitle; }
    int Len() const { return FLen; }
    bool Loop() const { return FLoop; }
    int Volume() const { return FVolume; }

    // Copies another cart through this item's setters.
    void Assign(const TCartItem* source);

    bool OverridePlaylistVol = false;
    int PlaylistVol = 100;

protected:
    TColor FColor = 12639424;
    TColor FFontColor = 0;
    QString FFN;
    QString FTitle;
    int FLen = 0;
    bool FLoop = false;
    int FVolume = 100;
};

class TCartItemsColl : public TCollection {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCartItemsColl(QObject* parent = nullptr) : TCollection(&TCartItem::staticMetaObject, parent) {}
    TCartItem* Add() { return static_cast<TCartItem*>(TCollection::Add()); }
    TCartItem* GetItem(int index) const { return static_cast<TCartItem*>(TCollection::GetItem(index)); }
    TCartItem* Items(int index) const { return GetItem(index); }

protected:
    // A descendant collection of descendant carts passes their class here.
    TCartItemsColl(const QMetaObject* itemClass, QObject* parent) : TCollection(itemClass, parent) {}
};

// One cart page.
class TCartPanelSetItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(TCartItemsColl* CartItems READ CartItems)
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(int Cols MEMBER Cols)
    Q_PROPERTY(int Rows MEMBER Rows)
    Q_PROPERTY(int HotKeyBase MEMBER HotKeyBase)
    Q_PROPERTY(bool OneAtATime MEMBER OneAtATime)
public:
    Q_INVOKABLE explicit TCartPanelSetItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    TCartItemsColl* CartItems() const { return FCartItems; }
    TCartItemsColl* const FCartItems = new TCartItemsColl(this);
    QString Caption;
    int Cols = 0; // 0 = not set
    int Rows = 0;
    int HotKeyBase = 0;
    bool OneAtATime = false;
};

class TCartPanelSet : public TOwnedCollection<TCartPanelSetItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCartPanelSet(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// A jingle played with the tracks that match its conditions.
class TAutoJingle : public TCollectionItem {
    Q_OBJECT
public:
    enum TAJConditionField { cfArtist, cfGenre, cfComment, cfPath, cfYear, cfBpm, cfRating, cfDuration, cfDateAdded, cfIntro };
    Q_ENUM(TAJConditionField)
    enum TAJConditionRule { crStarts, crEnds, crContains, crNotContains, crEquals, crNotEquals, crRange, crLessThan, crMoreThan };
    Q_ENUM(TAJConditionRule)
    enum TAJPosType { ptStartAt, ptEndAt };
    Q_ENUM(TAJPosType)
    enum TAJPosSpecial { psNone, psIntro, psFadeIn };
    Q_ENUM(TAJPosSpecial)
private:
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString Path MEMBER Path)
    Q_PROPERTY(int Probability MEMBER Probability)
    Q_PROPERTY(bool Condition MEMBER Condition)
    Q_PROPERTY(TAJConditionField CondField MEMBER CondField)
    Q_PROPERTY(TAJConditionRule CondRule MEMBER CondRule)
    Q_PROPERTY(QString CondText MEMBER CondText)
    Q_PROPERTY(bool Condition2 MEMBER Condition2)
    Q_PROPERTY(TAJConditionField CondField2 MEMBER CondField2)
    Q_PROPERTY(TAJConditionRule CondRule2 MEMBER CondRule2)
    Q_PROPERTY(QString CondText2 MEMBER CondText2)
    Q_PROPERTY(bool TagsFilter MEMBER TagsFilter)
    Q_PROPERTY(QString TagsList MEMBER TagsList)
    Q_PROPERTY(int TagsType MEMBER TagsType)
    Q_PROPERTY(bool NotTagsFilter MEMBER NotTagsFilter)
    Q_PROPERTY(QString NotTagsList MEMBER NotTagsList)
    Q_PROPERTY(int NotTagsType MEMBER NotTagsType)
    Q_PROPERTY(bool SkipFileTypes MEMBER SkipFileTypes)
    Q_PROPERTY(TAJPosType PosType MEMBER PosType)
    Q_PROPERTY(int PosValue MEMBER PosValue)
    Q_PROPERTY(TAJPosSpecial PosSpecial MEMBER PosSpecial)
    Q_PROPERTY(bool SkipAfterFileTypes MEMBER SkipAfterFileTypes)
    Q_PROPERTY(QStringList SkipFTList MEMBER SkipFTList)
public:
    Q_INVOKABLE explicit TAutoJingle(QObject* parent = nullptr) : TCollectionItem(parent) {}

    bool Enabled = true;
    QString Name;
    QString Path;
    int Probability = 100;
    bool Condition = false;
    TAJConditionField CondField = cfArtist;
    TAJConditionRule CondRule = crStarts;
    QString CondText;
    bool Condition2 = false;
    TAJConditionField CondField2 = cfArtist;
    TAJConditionRule CondRule2 = crStarts;
    QString CondText2;
    bool TagsFilter = false;
    QString TagsList;
    int TagsType = 0;
    bool NotTagsFilter = false;
    QString NotTagsList;
    int NotTagsType = 0;
    bool SkipFileTypes = false;
    TAJPosType PosType = ptEndAt;
    int PosValue = 0;
    TAJPosSpecial PosSpecial = psFadeIn;
    bool SkipAfterFileTypes = false;
    QStringList SkipFTList;
};

class TAutoJingles : public TOwnedCollection<TAutoJingle> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TAutoJingles(QObject* parent = nullptr) : TOwnedCollection(parent) {}
};

// Queue, crossfade and title switches of a profile (base of TProfile).
class TProfileSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool DoNotCrossfadeShortTracks MEMBER DoNotCrossfadeShortTracks)
    Q_PROPERTY(int ShortTrackDuration MEMBER ShortTrackDuration)
    Q_PROPERTY(bool CutSilence MEMBER CutSilence)
    Q_PROPERTY(bool HideStreamURL MEMBER HideStreamURL)
    Q_PROPERTY(bool IncludeStreamNameInTitle MEMBER IncludeStreamNameInTitle)
    Q_PROPERTY(bool AutoRemoveStop MEMBER AutoRemoveStop)
    Q_PROPERTY(bool Break1 MEMBER Break1)
public:
    Q_INVOKABLE explicit TProfileSettings(QObject* parent = nullptr) : QObject(parent) {}

    bool DoNotCrossfadeShortTracks = false;
    int ShortTrackDuration = 45; // seconds
    bool CutSilence = true;
    bool HideStreamURL = true;
    bool IncludeStreamNameInTitle = false;
    bool AutoRemoveStop = false;
    bool Break1 = false;
};
