/*
 * Puts the shared records back to their defaults, copies scheduler events field by field and
 * builds the text of audio errors. The reset methods overwrite an existing record in place. Events
 * cannot be copied by assignment, so CloneTo carries settings and part of the run-time state into
 * an event that already exists. Both exception constructors finish their message before the object
 * is usable, so reading it later needs no formatting.
 */
#include "BaseType.h"

#include "hv_utils_text.h"

namespace {

const TPlaylistEntry kDefaultEntry{};

// Fills "%d" of a format with the code; "%%" gives "%", anything else stays as written,
// so a stray format character in a message can never fail.
QString formatWithCode(const QString& format, qint32 code) {
    QString out;
    out.reserve(format.size() + 8);
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A pair is consumed from the left, and the extra step past its second character keeps
        // that from being read again. With code 5, "%d%%" gives "5%", "%%d" gives "%d", and the
        // lone last "%" of "100%" is copied as it is.
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'd') {
                out += QString::number(code);
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace

// Assigning the whole record also covers fields added to the struct later.
void TPlaylistEntry::Reset() {
    *this = kDefaultEntry;
}

void TVIParams::Init() {
    Path.clear();
    Position = 0;
    Probability = 100;
    Level = 0;
    Expiration = false;
    // Differs from a freshly constructed record, whose Expires is 0.
    Expires = platform::Clock::instance().now();
}

void TAJParams::Init() {
    FN.clear();
    Pos = 0;
    StartAt = false;
}

void TTimeArrayItem::Reset() {
    Time = 0;
    UseDays = false;
    // The mask holds characters, so the fill is '1' and not the number 1.
    Days.fill('1');
}

TSchedule::TSchedule() : Id(hv_utils::RandomLetters(20)) {}

// A field added to the class must be added here too, or Dest silently keeps its old value.
void TSchedule::CloneTo(TSchedule& Dest) const {
    // Without this check, cloning an event onto itself would empty its own AdditionalTimeArr.
    if (&Dest == this) return;
    // Rebuilt from AdditionalTime when needed.
    Dest.AdditionalTimeArr.clear();

    // Persisted fields (the Id excepted: Dest keeps its own).
    Dest.EnabledEvent = EnabledEvent;
    Dest.Time = Time;
    Dest.UseDate = UseDate;
    Dest.AdditionalTime = AdditionalTime;
    Dest.EveryYear = EveryYear;
    Dest.Imm = Imm;
    Dest.Above = Above;
    Dest.FileName = FileName;
    Dest.MuteLev = MuteLev;
    Dest.DelPrev = DelPrev;
    Dest.DoNotRunIfStopped = DoNotRunIfStopped;
    Dest.bRepeat = bRepeat;
    Dest.nRepeatPer = nRepeatPer;
    Dest.DoNotMarkAsScheduled = DoNotMarkAsScheduled;
    Dest.nRepeat = nRepeat;
    Dest.RepeatLimit = RepeatLimit;
    Dest.Shuffle = Shuffle;
    Dest.PausePlaylist = PausePlaylist;
    Dest.Days = Days;
    Dest.Weeks = Weeks;
    Dest.UseWeeks = UseWeeks;
    Dest.Enqueue = Enqueue;
    Dest.DelTaskAction = DelTaskAction;
    Dest.DelTaskTime = DelTaskTime;
    Dest.DelTaskUseDate = DelTaskUseDate;
    Dest.DelTaskEveryYear = DelTaskEveryYear;
    Dest.TaskName = TaskName;
    Dest.ClearMainPlaylist = ClearMainPlaylist;
    Dest.AddToPlaylistEnd = AddToPlaylistEnd;
    Dest.UseDaysOfWeek = UseDaysOfWeek;
    Dest.Hours = Hours;
    Dest.Minutes = Minutes;
    Dest.Seconds = Seconds;
    Dest.IsDurationLimit = IsDurationLimit;
    Dest.DurationLimit = DurationLimit;
    Dest.TimeType = TimeType;
    Dest.TaskNameAsTitle = TaskNameAsTitle;
    Dest.FontColor = FontColor;
    Dest.BackColor = BackColor;
    Dest.GroupName = GroupName;
    Dest.OverrideRelay = OverrideRelay;
    Dest.StartEarlier = StartEarlier;
    Dest.DoNotRunIfHasScheduled = DoNotRunIfHasScheduled;
    Dest.DTMFOn = DTMFOn;
    Dest.DTMFString = DTMFString;
    Dest.DTMFOnly = DTMFOnly;
    Dest.DTMFExitOn = DTMFExitOn;
    Dest.DTMFExitString = DTMFExitString;
    Dest.MaxTimeWaitOn = MaxTimeWaitOn;
    Dest.MaxTimeWaitSec = MaxTimeWaitSec;
    Dest.MaxTimeWaitAction = MaxTimeWaitAction;
    Dest.UseFillers = UseFillers;
    Dest.FillersSource = FillersSource;
    Dest.FillersRecurse = FillersRecurse;
    Dest.FillerMaxAmount = FillerMaxAmount;
    Dest.FillerAllowMax = FillerAllowMax;

    // Run-time state that follows the event.
    Dest.StartFlag = StartFlag;
    Dest.StartTime = StartTime;
    // The countdown values are copied as they stand, not recalculated for Dest.
    Dest.TimeToStart = TimeToStart;
    Dest.NextRunStr = NextRunStr;
    Dest.Flashing = Flashing;
    Dest.IntTimeToStart = IntTimeToStart;
    Dest.ItemImageIndex = ItemImageIndex;
    Dest.WasStartedLast = WasStartedLast;
    Dest.SkipNextRun = SkipNextRun;
    // Each event owns its own list: Dest gets a copy, never the source's list itself.
    Dest.RndPlaylist = RndPlaylist;
    Dest.LastRndPlaylist = LastRndPlaylist;
    // Not copied: Id, StartedByDtmf, the event-overview values, ManualStart, Cooldown,
    // ItemDuration, ItemDurationTS and FillerData.
}

// The text is stored as UTF-8, which Message() relies on when it decodes what().
EAudioException::EAudioException(qint32 AErrCode)
    : std::runtime_error(QStringLiteral("AudioException Code %1").arg(AErrCode).toStdString()),
      FErrCode(AErrCode) {}

// The base is built before FErrCode is set, so the message must use the parameter.
EAudioException::EAudioException(qint32 AErrCode, const QString& AMessage)
    : std::runtime_error(formatWithCode(AMessage, AErrCode).toStdString()), FErrCode(AErrCode) {}
