// The value records every subsystem passes around (tracks, scheduler events and a set of
// small records), their enumerations, callback types and dynamic arrays, and the seams
// through which lower layers call higher ones without depending on them.
#pragma once
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "clock.h"
#include "hv_colors.h"

class THvInput;
namespace platform {
class MessageWindow;
}

using TDateTime = platform::TDateTime;

// A set of the members of a small enumeration (members numbered from 0, fewer than 32).
template <typename E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> members) {
        for (E m : members) include(m);
    }
    constexpr bool contains(E m) const { return (FBits & bit(m)) != 0; }
    constexpr TEnumSet& include(E m) {
        FBits |= bit(m);
        return *this;
    }
    constexpr TEnumSet& exclude(E m) {
        FBits &= ~bit(m);
        return *this;
    }
    constexpr bool isEmpty() const { return FBits == 0; }
    constexpr quint32 bits() const { return FBits; }
    friend constexpr bool operator==(TEnumSet a, TEnumSet b) { return a.FBits == b.FBits; }

private:
    static constexpr quint32 bit(E m) { return quint32(1) << static_cast<unsigned>(m); }
    quint32 FBits = 0;
};

// A fixed mask of N one-byte characters ('1' = on), such as the day-of-week mask.
template <std::size_t N>
using TCharMask = std::array<char, N>;

// ---------------------------------------------------------------------------------------
// Enumerations

// The enumerations live in a meta-object namespace so that settings properties of these
// types are stored by identifier; the using-directive keeps them unqualified.
namespace BaseTypeEnums {
Q_NAMESPACE
enum TCrossfadeCurveShape { csLine, csParabolaDown, csParabolaUp };
Q_ENUM_NS(TCrossfadeCurveShape)
enum TEmailServiceType { esBRL, esSMTP };
Q_ENUM_NS(TEmailServiceType)
enum TOverlayStreamType { stJingle, stSchedule };
Q_ENUM_NS(TOverlayStreamType)
enum TNPVisMode { visNone, visWave, visSpectrum };
Q_ENUM_NS(TNPVisMode)
enum TNPVisSource { vsAudioMix, vsInput1, vsInput2, vsInput3 };
Q_ENUM_NS(TNPVisSource)
enum TAddInfoStorageType { aiNotSet, aiAPE, aiSQLite, aiMySQL, aiFile, aiFileSubdir };
Q_ENUM_NS(TAddInfoStorageType)
enum TErrorNotificationEventType { ntError, ntInfo };
Q_ENUM_NS(TErrorNotificationEventType)
enum TWaveformKind { wkMax, wkAvg };
Q_ENUM_NS(TWaveformKind)
enum TScheduleSaveOption { soSelectedOnly, soDoNotChangeCurrentFile };
Q_ENUM_NS(TScheduleSaveOption)
} // namespace BaseTypeEnums
using namespace BaseTypeEnums;
using TScheduleSaveOptions = TEnumSet<TScheduleSaveOption>;

// ---------------------------------------------------------------------------------------
// Track record

// Everything the system knows about one track or playlist item. Time marks are
// milliseconds, -1 = not set.
struct TPlaylistEntry {
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Comment;
    QString Genre;
    QString TrackNumber;
    QString Publisher;
    QString AlbumArtist;
    QString Lyrics;
    QString Composer;
    QString Copyright;
    QString Filename;      // file path, stream address or special item string
    qint32 Duration = 0;   // ms
    qint32 Bitrate = 0;
    QString BPM;           // tempo kept in the additional track information
    QString BPM_Tag;       // tempo as found in the file's tag
    qint32 Rating = 0;     // 0 = none
    qint32 Gender = 0;     // 0 = not set
    QString DateAdded;
    QString DateLastPlayed;
    QString LastPlayedHistory;
    qint32 PlayCount = 0;
    qint32 Intro = -1;     // end of the spoken-over intro
    qint32 Outro = -1;     // length of the outro, counted back from the end of the file
    qint32 CueIn = -1;
    qint32 CueOut = -1;
    qint32 FadeIn = -1;    // end of the fade-in, a position
    qint32 FadeOut = -1;   // start of the fade-out, a distance before the end
    qint32 MixPoint = -1;  // start of the next track, a distance before the end
    qint32 HookIn = -1;
    qint32 HookOut = -1;
    qint32 VoiceIns = -1;
    QString VoiceInsParams; // six values separated by "|", in the order of TVIParams
    qint32 MixStart = -1;  // where this track starts when it is mixed in
    double Level = 0.0;    // dB
    bool DisableSong = false;
    QString Language;
    QString StartDate;
    QString EndDate;
    QString Identifier;
    QString ReplayGain_T;
    QString ReplayGain_A;
    std::array<QString, 5> CVField; // custom fields 1..5 at indexes 0..4
    QString TagsList;
    bool SkipReport = false;
    qint32 Priority = 0;
    qint64 TrackId = -1;   // library row id, -1 = not in the database
    // One 64-bit value with two names: FileSize and Overlap().
    qint64 FileSize = 0;

    qint64& Overlap() { return FileSize; }
    qint64 Overlap() const { return FileSize; }

    // Sets every field to its default (a copy of the one default record).
    void Reset();
};

using PPlaylistEntry = TPlaylistEntry*;
using TPlaylistEntryArr = QList<TPlaylistEntry>;
using TIntArr = QList<qint32>;

// ---------------------------------------------------------------------------------------
// Small records

// Voice-insert parameters.
struct TVIParams {
    QString Path;
    qint32 Position = 0;
    qint32 Probability = 100; // percent
    double Level = 0.0;       // dB
    bool Expiration = false;
    TDateTime Expires = 0;

    // Empty path, position 0, probability 100, level 0, no expiration, expires now.
    void Init();
};

// Auto-intro or jingle to play with a track.
struct TAJParams {
    bool Enabled = false;
    QString FN;
    qint64 Pos = 0;
    bool StartAt = false;
    TPlaylistEntry T;

    void SetPos(qint32 AValue) { Pos = AValue; }
    // Clears FN, Pos and StartAt; Enabled and T keep their values.
    void Init();
};

// Sweepers prepared for the next run of an event.
struct TFillerData {
    TPlaylistEntryArr D;
    TDateTime TS = 0;
    bool FillerInserted = false;
};

struct TTimeArrayItem {
    TDateTime Time = 0; // time of day
    bool UseDays = false;
    TCharMask<7> Days{'1', '1', '1', '1', '1', '1', '1'};

    void Reset();
};
using TScheduleTimeArray = QList<TTimeArrayItem>;

// One sample of an output's listener history.
struct TBOListeners {
    qint32 L = 0;
    TDateTime TS = 0;
};

struct TTeaser {
    QString S;
    QString T;
    QString E;
    QString TrackSrcType;
    qint32 TrackAhead = 0;
    QString TrackSrc;
    qint32 Cnt = 0;
    bool Shuffle = false;
    bool ShuffleTransition = false;
    qint32 AutoHook = 0;
    bool TagsFilter = false;
    QString TagsList;
    QString Upcoming;
};

// Result of one executed command.
struct TScheduleCmdRes {
    qint32 Code = 0;
    QString StrRes;
    QString ErrMsg;
    // The command ran and did not do what it says (a load that loaded nothing); the executor
    // has reported why.
    bool Failed = false;
};

struct TLibraryListItem {
    qint32 Id = 0;
    QString Name;
};

struct TLibraryTrack {
    qint64 TrackId = 0;
    QString FN;
};

// ---------------------------------------------------------------------------------------
// Callback types

// Message callback of a module; Sender is the module.
using TErrorNotificationEvent =
    std::function<void(void* Sender, const QString& AError, TErrorNotificationEventType AType)>;
// Gives "now", e.g. from the station clock.
using TGetCurrentTime = std::function<TDateTime()>;
// The command executor's signature: command line and index of the issuing event (-1 none).
using TExecCmdHandler = std::function<TScheduleCmdRes(const QString& Cmd, qint32 Idx)>;

// ---------------------------------------------------------------------------------------
// Scheduler event

// One scheduler event. The scheduler owns the list of events. Events are not copied: a
// new event always gets a fresh Id, and CloneTo copies the fields an event update needs.
class TSchedule {
public:
    TSchedule();
    virtual ~TSchedule() = default;
    TSchedule(const TSchedule&) = delete;
    TSchedule& operator=(const TSchedule&) = delete;

    // Copies this event into Dest: every persisted field and the run-time state listed in
    // the implementation; Dest keeps its Id and its own copy of RndPlaylist.
    void CloneTo(TSchedule& Dest) const;

    bool EnabledEvent = true;
    TDateTime Time = 0;
    bool UseDate = false;
    QString AdditionalTime;
    TScheduleTimeArray AdditionalTimeArr; // AdditionalTime parsed (run time)
    bool EveryYear = false;
    bool Imm = false;
    bool Above = false;
    QString FileName; // files, playlists or command lines, one per line
    qint32 MuteLev = 50;
    bool DelPrev = false;
    bool DoNotRunIfStopped = false;
    bool bRepeat = false;
    qint32 nRepeatPer = 10; // minutes
    bool DoNotMarkAsScheduled = false;
    qint32 nRepeat = 1;
    bool RepeatLimit = false;
    bool Shuffle = false;
    bool PausePlaylist = false;
    TCharMask<7> Days{'1', '1', '1', '1', '1', '1', '1'};
    TCharMask<5> Weeks{'0', '0', '0', '0', '0'};
    bool UseWeeks = false;
    bool Enqueue = true;
    qint32 DelTaskAction = 0; // 0 none, 1 delete event, 2 disable event, 3 end date/time
    TDateTime DelTaskTime = 0;
    bool DelTaskUseDate = false;
    bool DelTaskEveryYear = false;
    QString TaskName;
    bool ClearMainPlaylist = false;
    bool AddToPlaylistEnd = false;
    bool UseDaysOfWeek = true;
    QString Hours;
    QString Minutes;
    QString Seconds;
    bool IsDurationLimit = false;
    qint32 DurationLimit = 0; // seconds
    qint32 TimeType = 0;
    bool TaskNameAsTitle = false;
    qint32 ItemImageIndex = 0; // run time
    TColor FontColor = clWindowText;
    TColor BackColor = clWindow;
    QString GroupName;
    bool OverrideRelay = false;
    bool StartEarlier = false;
    bool DoNotRunIfHasScheduled = false;
    bool DTMFOn = false;
    QString DTMFString;
    bool DTMFOnly = false;
    bool DTMFExitOn = false;
    QString DTMFExitString;
    bool MaxTimeWaitOn = false;
    qint32 MaxTimeWaitSec = 0;
    qint32 MaxTimeWaitAction = 0; // 0 delete, 1 play
    // Run-time state
    QString TimeToStart;
    QString NextRunStr;
    bool Flashing = false;
    bool StartFlag = false;
    TDateTime StartTime = 0;
    bool StartedByDtmf = false;
    double IntTimeToStart = 0;
    // Values of the event-overview view
    double TestTimeToStart = 0;
    TDateTime TestStart = 0;
    TColor TestColor = 0;
    qint32 TestDuration = 0;
    qint32 TestIdx = 0;
    qint32 TestFilterPass = 0;
    bool WasStartedLast = false;
    double ManualStart = 0;
    double Cooldown = 0;
    bool SkipNextRun = false;
    qint32 ItemDuration = -1; // -1 = not measured
    qint64 ItemDurationTS = 0;
    std::optional<QStringList> RndPlaylist; // absent until a random-playlist run fills it
    QString LastRndPlaylist;
    // Sweepers
    bool UseFillers = false;
    QString FillersSource;
    bool FillersRecurse = true;
    qint32 FillerMaxAmount = 120;
    TFillerData FillerData;
    bool FillerAllowMax = false;
    QString Id; // 20 random capital letters
};

// ---------------------------------------------------------------------------------------
// Seams: abstract classes the playback core calls, implemented by higher layers.

// Gives the consumers of the line and microphone inputs.
class TInputManager {
public:
    virtual ~TInputManager() = default;
    // Consumer of line input 0, 1 or 2.
    virtual THvInput* GetLineInput(qint32 AInputIdx) = 0;
    // Consumer of a microphone input; nullptr when the index is out of range.
    virtual THvInput* GetMicInput(qint32 AInputIdx) = 0;
};

class TSilenceDetectorBase {
public:
    virtual ~TSilenceDetectorBase() = default;
    // Forget silence measured so far.
    virtual void Reset() = 0;
};

class TMicrophoneBase {
public:
    virtual ~TMicrophoneBase() = default;
    virtual void UpdateBedState(bool AMusicPlaying) = 0;
};

// A track-list source is named by FN.
class TTrackListBase {
public:
    virtual ~TTrackListBase() = default;
    virtual QString GetNextTrack(const QString& FN, bool Del, bool NoMsg) = 0;
    virtual QString PeekNextTrack(const QString& FN) = 0;
    virtual bool TrackSelected(const QString& FN) = 0;
    virtual void InvalidateTL(const QString& FN) = 0;
    virtual QString GetAnyTrack(const QString& FN) = 0;
    // Selects in a worker thread and delivers the result to AWndHandle.
    virtual void GetNextTrackThrd(platform::MessageWindow* AWndHandle, const QString& AFN,
                                  bool ARemoveFromList, bool ANoErrMsg) = 0;
    virtual qint32 GetSerialNumber() = 0;
    virtual qint32 GetTLSerialNumber(const QString& FN) = 0;
};

// The main window as other subsystems see it. The window's lifetime is not controlled by
// holders of this interface.
class IPlayerForm {
public:
    virtual ~IPlayerForm() = default;
    virtual bool GetMicButtonState() = 0;
    virtual void SetMicButtonState(bool AState) = 0;
    // The main window's share of a command after the executor ran it; may return an
    // error text in AErrMsg.
    virtual void AfterExecCmd(const QString& Cmd, qint32 Idx, QString& AErrMsg) = 0;
    virtual void SchedulerStateChanged() = 0;
    virtual void DoSaveProfile(const QString& FN, TScheduleSaveOptions AScheduleOptions,
                               bool ASkipMenuUpdate) = 0;
    virtual void UpdateRelayTitle(const QString& ANewTitle) = 0;
    virtual double GetGain() = 0;
    virtual void SetGain(double AValue) = 0;
};

// Stepping through the rows of a list for pre-listening.
class IPrelistenTrackEnum {
public:
    virtual ~IPrelistenTrackEnum() = default;
    // File of the row ACurIndex, which becomes selected and focused; empty when no such row.
    virtual QString PrelistenGetNextTrack(qint32 ACurIndex) = 0;
    // Index of the first selected row, -1 when none.
    virtual qint32 PrelistenGetInitialIndex() = 0;
};

// Raised by the audio layer when an audio-library call fails.
class EAudioException : public std::runtime_error {
public:
    // Message "AudioException Code <code>".
    explicit EAudioException(qint32 AErrCode);
    // AMessage is a format whose "%d" takes the code.
    EAudioException(qint32 AErrCode, const QString& AMessage);

    qint32 ErrCode() const { return FErrCode; }
    QString Message() const { return QString::fromUtf8(what()); }

private:
    qint32 FErrCode;
};

namespace BaseType {

// The mask as text, and the mask set from text (missing characters become '0', extra
// characters are ignored).
template <std::size_t N>
QString MaskToText(const TCharMask<N>& mask) {
    return QString::fromLatin1(mask.data(), qsizetype(N));
}
template <std::size_t N>
void MaskFromText(TCharMask<N>& mask, const QString& text) {
    for (std::size_t i = 0; i < N; ++i)
        mask[i] = qsizetype(i) < text.size() && text[qsizetype(i)].unicode() < 0x80
                      ? char(text[qsizetype(i)].unicode())
                      : '0';
}

} // namespace BaseType
