#include "cv_scheduler.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_utils_commands.h"
#include "cv_utils_filetypematch.h"
#include "cv_utils_playable.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "funcs_bass.h"
#include "hv_inifile.h"
#include "hv_persist.h"
#include "hv_utils_files.h"
#include "hv_utils_items.h"
#include "hv_utils_persist.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "mainthread.h"
#include "playlist_services.h"
#include "service_hooks.h"
#include "timer.h"
#include "ui_service.h"

namespace cv_scheduler {

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kWindowUpper = 0.00001;      // 0.864 s
constexpr double kWindowLower = 4.0 / 86400.0; // 4 s
constexpr double kRepeatShift = 0.000005;
constexpr double kStartFlagHold = 5.0 / 86400.0;
// 10 000 events take about 12 MB; a larger file is refused rather than read into memory.
constexpr qint64 kMaxEventsFileSize = qint64(32) << 20;
// Starts nested inside a start ("runevent" lines of an event run during its start): a chain
// of distinct events deeper than this is refused, as a loop would be; 16 levels are far more
// than any schedule chains on purpose and stay far from the end of the main thread's stack.
constexpr std::size_t kMaxStartDepth = 16;
// A start time that passed between two passes of the scheduler timer (a stalled main thread,
// a sleeping machine, a clock stepped forward) is started this late at most: a station's ID
// or news a minute late still serves, later it would air out of place and is logged missed.
constexpr double kLateStartLimit = 60.0 / 86400.0;
// Two starts of one event this close together are the same start (no schedule repeats an
// event within a second).
constexpr double kSameStart = 0.5 / 86400.0;
// A difference between the wall clock's and the monotonic count's progress since the previous
// pass that counts as a step of the clock (ms); below it the two clocks merely read apart.
constexpr qint64 kClockStepMs = 500;
// A step back of the station clock with the zone's offset unchanged that is larger than this
// (ms), the late-start limit, makes the times of the span come again: their events start again
// at them. Up to it (a clock corrected by seconds) a start already made counts as the same start.
constexpr qint64 kStartAgainStepMs = qint64(60) * 1000;
const QDate kEpoch(1899, 12, 30);

struct TUnit {
    TScheduleList List;
    QString CurrentFile;
    TPlainSchedulerState PlainState;
    ISchedulerState* State = nullptr;
    TSchedulerHooks Hooks;
    TDurationProbe Probe;
    std::unique_ptr<platform::Timer> Timer;
    std::unique_ptr<TDurationThrd> DurationThread;
    bool DurationManual = false;
    // Events already reported as having no valid start time (since the last load or edit).
    QHash<const TSchedule*, QString> ReportedInvalid;
    // Ids of the events being started, outermost first (starts nest through "runevent").
    std::vector<QString> Starting;
    // What the last load of the current file found: a damaged file is kept aside at its
    // first save.
    hv_utils::TSettingsFileGuard FileGuard;
    // Number of the last due pass; a gap of more than one means no pass happened in between
    // (timer off, no main player), so nothing counts as passed between two passes.
    quint64 Pass = 0;
    // Some event of the list listens for DTMF keys (as the last detector update found).
    bool DTMFUsed = false;
    // The clocks as the previous pass read them (Valid false: no pass yet): a step of the wall
    // clock shows against the monotonic count.
    struct TClockMark {
        bool Valid = false;
        qint64 Mono = 0;
        TDateTime Local = 0;    // the computer's local clock
        TDateTime Station = 0;  // the scheduler clock
        qint64 ZoneOffsetS = 0; // the local zone's offset from UTC
    } ClockMark;
};


TUnit& U() {
    static TUnit unit;
    return unit;
}

// After a time without passes the next pass must not take what passed meanwhile for a stall:
// the previous pass is forgotten and the claims dropped.
void ForgetPasses() {
    TUnit& u = U();
    u.Pass += 2;
    for (int i = 0; i < u.List.Count(); ++i) u.List.Marks(i).Claimed = false;
}

double Frac(double x) { return x - std::trunc(x); }
double Trunc(double x) { return std::trunc(x); }

QDate DateOf(TDateTime d) { return kEpoch.addDays(static_cast<qint64>(std::floor(d))); }
TDateTime FromDate(const QDate& d) { return static_cast<double>(kEpoch.daysTo(d)); }

// The date (and time) of `value` moved into `year`; false when that day does not exist.
bool MoveIntoYear(TDateTime value, int year, TDateTime& out) {
    const QDate d = DateOf(value);
    const QDate moved(year, d.month(), d.day());
    if (!moved.isValid()) return false;
    out = FromDate(moved) + Frac(value);
    return true;
}

// The expiry date-time, moved into `year` with DelTaskEveryYear; 29 February of a common
// year becomes 28 February.
TDateTime ExpiryDateTime(const TSchedule& Q, int year) {
    if (!Q.DelTaskEveryYear) return Q.DelTaskTime;
    TDateTime out = 0;
    if (MoveIntoYear(Q.DelTaskTime, year, out)) return out;
    const QDate d = DateOf(Q.DelTaskTime);
    return FromDate(QDate(year, d.month(), 28)) + Frac(Q.DelTaskTime);
}

bool StartsWithScheduler(const QString& FileName) {
    return FileName.startsWith(QLatin1String("scheduler"), Qt::CaseInsensitive);
}

TDateTime LocalNow() { return platform::Clock::instance().now(); }

const TPlayerIni* Player() { return com_settings::PlayerIni(); }

// Any comma-separated, trimmed, lower-cased item of `List` occurs in `Digits`.
bool AnyCodeIn(const QString& List, const QString& Digits) {
    for (const QString& part : List.split(QLatin1Char(','))) {
        const QString code = part.trimmed().toLower();
        if (!code.isEmpty() && Digits.contains(code)) return true;
    }
    return false;
}

} // namespace

int WeekdayOf(TDateTime d) {
    const qint64 days = static_cast<qint64>(std::floor(d));
    return static_cast<int>(((days + 6) % 7 + 7) % 7);
}

// ---------------------------------------------------------------------------------------
// Event list

TScheduleList::~TScheduleList() { Clear(); }

TSchedule* TScheduleList::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems[static_cast<std::size_t>(Index)].get();
}

void TScheduleList::TakeId(int Index) {
    TSchedule* Q = FItems[static_cast<std::size_t>(Index)].get();
    while (FIds.contains(Q->Id)) Q->Id = hv_utils::RandomLetters(20);
    FIds.insert(Q->Id, 1);
    FItemIds[static_cast<std::size_t>(Index)] = Q->Id;
}

void TScheduleList::ReleaseId(int Index) {
    const QString& id = FItemIds[static_cast<std::size_t>(Index)];
    auto it = FIds.find(id);
    if (it != FIds.end() && --it.value() <= 0) FIds.erase(it);
}

int TScheduleList::Add(std::unique_ptr<TSchedule> Event) {
    if (!Event) throw std::invalid_argument("TScheduleList::Add: no event");
    FItems.push_back(std::move(Event));
    FItemIds.emplace_back();
    FMarks.emplace_back();
    TakeId(Count() - 1);
    return Count() - 1;
}

void TScheduleList::Restore(int Index) {
    Items(Index);
    ReleaseId(Index);
    TakeId(Index);
}

void TScheduleList::Delete(int Index) {
    Items(Index);
    ReleaseId(Index);
    U().ReportedInvalid.remove(FItems[static_cast<std::size_t>(Index)].get());
    FItems.erase(FItems.begin() + Index);
    FItemIds.erase(FItemIds.begin() + Index);
    FMarks.erase(FMarks.begin() + Index);
}

void TScheduleList::Move(int From, int To) {
    Items(From);
    Items(To);
    auto shift = [From, To](auto& v) {
        auto first = v.begin() + From, last = v.begin() + To;
        if (From < To) std::rotate(first, first + 1, last + 1);
        else if (From > To) std::rotate(last, first, first + 1);
    };
    shift(FItems);
    shift(FItemIds);
    shift(FMarks);
}

void TScheduleList::Clear() {
    FItems.clear();
    FItemIds.clear();
    FMarks.clear();
    FIds.clear();
    U().ReportedInvalid.clear();
}

int TScheduleList::IndexOf(const TSchedule* Event) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].get() == Event) return i;
    return -1;
}

TScheduleList& Events() { return U().List; }

bool CheckUniqueId(const QString& AId) { return U().List.CheckUniqueId(AId); }

// ---------------------------------------------------------------------------------------
// State and hooks

void TPlainSchedulerState::SetSchedulerOn(TCheckBoxState AValue) {
    FOn = AValue;
    SetSchedulerTimerEnabled(AValue != cbUnchecked);
    // As the frames' view state does: the window hears of every switch once, from the state.
    if (IPlayerForm* form = dm_player::GetMainForm()) form->SchedulerStateChanged();
}

ISchedulerState& SchedulerState() { return U().State ? *U().State : U().PlainState; }
void SetSchedulerState(ISchedulerState* AState) { U().State = AState; }
TSchedulerHooks& Hooks() { return U().Hooks; }

TDurationProbe& DurationProbe() { return U().Probe; }

void ClearScheduleTrees() {
    if (U().Hooks.ClearScheduleTrees) U().Hooks.ClearScheduleTrees();
}
void UpdateScheduleLists(bool ActiveOnly) {
    if (U().Hooks.UpdateScheduleLists) U().Hooks.UpdateScheduleLists(ActiveOnly);
}
void RefreshScheduleViews() {
    if (U().Hooks.RefreshScheduleViews) U().Hooks.RefreshScheduleViews();
}

// ---------------------------------------------------------------------------------------
// Texts

void ParseAdditionalTime(const QString& Text, TScheduleTimeArray& Arr) {
    Arr.clear();
    if (Text.isEmpty()) return;
    const QStringList items = Text.split(QLatin1Char('|'));
    Arr.reserve(items.size());
    for (const QString& item : items) {
        TTimeArrayItem a;
        a.Reset();
        const QStringList parts = item.split(QLatin1Char(';'));
        TDateTime t = 0;
        if (!parts.isEmpty() && hv_utils::TryParseDateTimeStr(parts[0], t)) a.Time = t;
        if (parts.size() > 1) a.UseDays = parts[1] == QLatin1String("1");
        if (parts.size() > 2) {
            // Only the given characters are copied; the rest keep the reset mask.
            const QString& days = parts[2];
            for (int i = 0; i < 7 && i < days.size(); ++i)
                a.Days[std::size_t(i)] = days[i].unicode() < 0x80 ? char(days[i].unicode()) : '0';
        }
        Arr.append(a);
    }
}

QString FormatAdditionalTime(const TScheduleTimeArray& Arr) {
    QStringList items;
    items.reserve(Arr.size());
    for (const TTimeArrayItem& a : Arr)
        items << hv_utils::FormatDateTimeStr(a.Time) + QLatin1Char(';') +
                     (a.UseDays ? QLatin1String("1") : QLatin1String("0")) + QLatin1Char(';') +
                     BaseType::MaskToText(a.Days);
    return items.join(QLatin1Char('|'));
}

QString EventDisplayName(const TSchedule& Event) {
    QString s = Event.TaskName.isEmpty() ? Event.FileName : Event.TaskName;
    s.replace(QLatin1String("\r\n"), QLatin1String(" / "));
    s.replace(QLatin1Char('\n'), QLatin1String(" / "));
    return s;
}

QString EventFileDisplayName(const QString& Line) {
    static const QString kBad = QStringLiteral("<>\"|?*");
    for (const QChar c : Line)
        if (c.unicode() < 0x20 || kBad.contains(c)) return Line;
    if (hv_utils::IsURL(Line) || cv_utils::ParseCommand(Line) != 0 ||
        Line.endsWith(QLatin1String(".command"), Qt::CaseInsensitive) || hv_utils::IsTTSEntry(Line) ||
        hv_utils::IsSayTimeEntry(Line) || hv_utils::IsDTMFEntry(Line) || hv_utils::IsTeaserEntry(Line))
        return Line;
    return hv_utils::ExtractFileName(Line) + QLatin1String(" (") + Line + QLatin1Char(')');
}

// ---------------------------------------------------------------------------------------
// Events files

namespace {

// A line break inside a value would end the INI line: FileName keeps its lines as TABs,
// other texts get a blank.
QString OneLine(QString s) {
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

QString FileNameToIni(const QString& FileName) {
    QString s = FileName.trimmed();
    s.replace(QLatin1String("\r\n"), QLatin1String("\t"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\t'));
    s.replace(QLatin1Char('\n'), QLatin1Char('\t'));
    return s;
}

// A date-time in the fixed form, else in the user's locale form, else 0.
TDateTime ParseDateTime(const QString* v) {
    if (!v || v->isEmpty()) return 0;
    TDateTime dt = 0;
    if (hv_utils::TryParseDateTimeStr(*v, dt)) return dt;
    const QLocale loc = QLocale::system();
    for (QLocale::FormatType f : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime d = loc.toDateTime(*v, f);
        if (d.isValid()) return hv_utils::EncodeDateTime(d.date(), d.time());
    }
    return 0;
}

// Decimal, or hexadecimal after "0x" or "$"; anything else gives the default.
qint32 ParseIntDef(const QString* v, qint32 def) {
    if (!v) return def;
    bool ok = false;
    qint32 r = v->toInt(&ok);
    if (!ok && (v->startsWith(QLatin1Char('$')) || v->startsWith(QLatin1String("0x"), Qt::CaseInsensitive)))
        r = v->mid(v->startsWith(QLatin1Char('$')) ? 1 : 2).toInt(&ok, 16);
    return ok ? r : def;
}

} // namespace

namespace {

// The 57 keys of one event in file order, each handed to Put(key, text).
template <typename Put>
void EmitEvent(const TSchedule& Q, Put&& put) {
    auto b = [&](const char* k, bool v) { put(k, v ? QStringLiteral("1") : QStringLiteral("0")); };
    auto i = [&](const char* k, qint32 v) { put(k, QString::number(v)); };
    auto t = [&](const char* k, const QString& v) { put(k, OneLine(v)); };
    auto d = [&](const char* k, TDateTime v) { put(k, hv_utils::FormatDateTimeStr(v)); };
    b("EnabledEvent", Q.EnabledEvent);
    d("DateTime", Q.Time);
    t("AdditionalTime", Q.AdditionalTime);
    put("FileName", FileNameToIni(Q.FileName));
    t("TaskName", Q.TaskName);
    b("UseDate", Q.UseDate);
    b("EveryYear", Q.EveryYear);
    b("Immediately", Q.Imm);
    b("Above", Q.Above);
    i("MuteLev", Q.MuteLev);
    t("Days", BaseType::MaskToText(Q.Days));
    t("Weeks", BaseType::MaskToText(Q.Weeks));
    b("UseWeeks", Q.UseWeeks);
    b("DelPrev", Q.DelPrev);
    b("DoNotRunIfStopped", Q.DoNotRunIfStopped);
    b("PausePlaylist", Q.PausePlaylist);
    b("Shuffle", Q.Shuffle);
    b("Repeat", Q.bRepeat);
    i("RepeatPeriod", Q.nRepeatPer);
    i("RepeatCount", Q.nRepeat);
    b("RepeatLimit", Q.RepeatLimit);
    b("Enqueue", Q.Enqueue);
    b("ClearPlaylist", Q.ClearMainPlaylist);
    b("AddToPlaylistEnd", Q.AddToPlaylistEnd);
    b("UseDaysOfWeek", Q.UseDaysOfWeek);
    t("Hours", Q.Hours);
    t("Minutes", Q.Minutes);
    t("Seconds", Q.Seconds);
    i("TimeType", Q.TimeType);
    b("MaxTimeWaitOn", Q.MaxTimeWaitOn);
    b("DoNotMarkAsScheduled", Q.DoNotMarkAsScheduled);
    i("MaxTimeWaitSec", Q.MaxTimeWaitSec);
    i("WaitAction", Q.MaxTimeWaitAction);
    b("TaskNameAsTitle", Q.TaskNameAsTitle);
    b("DTMFOn", Q.DTMFOn);
    t("DTMFString", Q.DTMFString);
    b("DTMFExitOn", Q.DTMFExitOn);
    t("DTMFExitString", Q.DTMFExitString);
    b("DTMFOnly", Q.DTMFOnly);
    i("FontColor", Q.FontColor.Value);
    i("BackColor", Q.BackColor.Value);
    t("GroupName", Q.GroupName);
    b("OverrideRelay", Q.OverrideRelay);
    b("UseFillers", Q.UseFillers);
    b("FillersRecurse", Q.FillersRecurse);
    t("FillersSource", Q.FillersSource);
    i("FillerMaxAmount", Q.FillerMaxAmount);
    b("FillerAllowMax", Q.FillerAllowMax);
    i("DurationLimit", Q.DurationLimit);
    b("IsDurationLimit", Q.IsDurationLimit);
    b("StartEarlier", Q.StartEarlier);
    b("DoNotRunIfHasScheduled", Q.DoNotRunIfHasScheduled);
    i("DelTask", Q.DelTaskAction);
    d("DelTaskTime", Q.DelTaskTime);
    b("DelTaskUseDate", Q.DelTaskUseDate);
    b("DelTaskEveryYear", Q.DelTaskEveryYear);
    t("ID", Q.Id);
}

} // namespace

void WriteEvent(TIniFile& Ini, const QString& S, const TSchedule& Q) {
    EmitEvent(Q, [&](const char* k, const QString& v) { Ini.WriteString(S, QLatin1String(k), v); });
}

namespace {

// Reads the keys of one event through Get(key), which gives the stored text or nullptr.
template <typename Get>
void FillEvent(TSchedule& Q, Get&& get) {
    auto i = [&](const char* k, qint32 def) { return ParseIntDef(get(k), def); };
    auto b = [&](const char* k, bool def) { return ParseIntDef(get(k), def ? 1 : 0) != 0; };
    auto t = [&](const char* k, const QString& def) {
        const QString* v = get(k);
        return v ? *v : def;
    };
    auto dt = [&](const char* k) { return ParseDateTime(get(k)); };
    Q.EnabledEvent = b("EnabledEvent", true);
    Q.Time = dt("DateTime");
    Q.AdditionalTime = t("AdditionalTime", QString());
    Q.FileName = t("FileName", QString());
    Q.FileName.replace(QLatin1Char('\t'), QLatin1String("\r\n"));
    Q.TaskName = t("TaskName", QString());
    Q.UseDate = b("UseDate", false);
    Q.EveryYear = b("EveryYear", false);
    Q.Imm = b("Immediately", false);
    Q.Above = b("Above", false);
    Q.MuteLev = i("MuteLev", 50);
    BaseType::MaskFromText(Q.Days, t("Days", QStringLiteral("1111111")));
    BaseType::MaskFromText(Q.Weeks, t("Weeks", QStringLiteral("00000")));
    Q.UseWeeks = b("UseWeeks", false);
    Q.DelPrev = b("DelPrev", true);
    Q.DoNotRunIfStopped = b("DoNotRunIfStopped", false);
    Q.PausePlaylist = b("PausePlaylist", false);
    Q.Shuffle = b("Shuffle", false);
    Q.bRepeat = b("Repeat", false);
    Q.nRepeatPer = i("RepeatPeriod", 10);
    Q.nRepeat = i("RepeatCount", 1);
    Q.RepeatLimit = b("RepeatLimit", false);
    Q.Enqueue = b("Enqueue", false);
    Q.ClearMainPlaylist = b("ClearPlaylist", false);
    Q.AddToPlaylistEnd = b("AddToPlaylistEnd", false);
    Q.UseDaysOfWeek = b("UseDaysOfWeek", true);
    Q.Hours = t("Hours", QStringLiteral("000000000000000000000000"));
    Q.Minutes = t("Minutes", QStringLiteral("0"));
    Q.Seconds = t("Seconds", QStringLiteral("0"));
    Q.TimeType = i("TimeType", 0);
    Q.MaxTimeWaitOn = b("MaxTimeWaitOn", false);
    Q.DoNotMarkAsScheduled = b("DoNotMarkAsScheduled", false);
    Q.MaxTimeWaitSec = i("MaxTimeWaitSec", 0);
    Q.MaxTimeWaitAction = i("WaitAction", 0);
    Q.TaskNameAsTitle = b("TaskNameAsTitle", false);
    Q.DTMFOn = b("DTMFOn", false);
    Q.DTMFString = t("DTMFString", QString());
    Q.DTMFExitOn = b("DTMFExitOn", false);
    Q.DTMFExitString = t("DTMFExitString", QString());
    Q.DTMFOnly = b("DTMFOnly", false);
    Q.FontColor = TColor(i("FontColor", clWindowText.Value));
    Q.BackColor = TColor(i("BackColor", clWindow.Value));
    Q.GroupName = t("GroupName", QString());
    Q.OverrideRelay = b("OverrideRelay", false);
    Q.UseFillers = b("UseFillers", false);
    Q.FillersRecurse = b("FillersRecurse", true);
    Q.FillersSource = t("FillersSource", QString());
    Q.FillerMaxAmount = i("FillerMaxAmount", 120);
    Q.FillerAllowMax = b("FillerAllowMax", false);
    Q.DurationLimit = i("DurationLimit", 0);
    Q.IsDurationLimit = b("IsDurationLimit", false);
    Q.StartEarlier = b("StartEarlier", false);
    Q.DoNotRunIfHasScheduled = b("DoNotRunIfHasScheduled", false);
    Q.DelTaskAction = i("DelTask", 0);
    Q.DelTaskTime = dt("DelTaskTime");
    Q.DelTaskUseDate = b("DelTaskUseDate", false);
    Q.DelTaskEveryYear = b("DelTaskEveryYear", false);
    Q.Id = t("ID", QString());
    if (Q.Id.isEmpty()) Q.Id = hv_utils::RandomLetters(20);

    // Not stored: the run-time and display fields take the values of a new event.
    Q.AdditionalTimeArr.clear();
    Q.ItemImageIndex = -1;
    Q.TimeToStart.clear();
    Q.NextRunStr.clear();
    Q.Flashing = false;
    Q.StartFlag = false;
    Q.StartTime = 0;
    Q.StartedByDtmf = false;
    Q.IntTimeToStart = kNoStart;
    Q.TestTimeToStart = 0;
    Q.TestStart = 0;
    Q.TestColor = TColor(0);
    Q.TestDuration = 0;
    Q.TestIdx = 0;
    Q.TestFilterPass = 0;
    Q.WasStartedLast = false;
    Q.ManualStart = 0;
    Q.Cooldown = 0;
    Q.SkipNextRun = false;
    Q.ItemDuration = -1;
    Q.ItemDurationTS = 0;
    Q.RndPlaylist.reset();
    Q.LastRndPlaylist.clear();
    Q.FillerData = TFillerData{};
}

} // namespace

void ReadEvent(TIniFile& Ini, TSchedule& Q, const QString& S) {
    QString value;
    FillEvent(Q, [&](const char* k) -> const QString* {
        const QString key = QLatin1String(k);
        if (!Ini.ValueExists(S, key)) return nullptr;
        value = Ini.ReadString(S, key, QString());
        return &value;
    });
}

QString CurrentEventsFile() { return U().CurrentFile; }

namespace {

// One section of an events file: lower-cased key -> value (the first of duplicate keys).
using TSectionValues = QHash<QString, QString>;

// The lower-cased form of a key name of the table (kept per literal; main thread only).
const QString& LowerKey(const char* key) {
    static QHash<const char*, QString> cache;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, QString::fromLatin1(key).toLower());
    return it.value();
}

// What reading the text of an events file gives besides its sections.
struct TEventsText {
    int SkippedLines = 0;                 // lines that are no section header, key or comment
    int FirstSkipped = 0;                 // the line number of the first of them
    int DroppedSections = 0;              // sections left out for damage
    QString Damage;                       // the first damaged line, empty when none
};

// Reads the text as INI text, one event per section whatever its name (names may repeat);
// each whole section goes to ASection as it ends, in file order (so no more than one is held
// at a time). Keys and values are trimmed. A line that is neither blank, a comment (";"), a section
// header nor "key=value" is skipped, as INI reading skips it, and counted. Damage drops
// only the section it stands in: a line holding control characters or characters that did
// not decode (a power loss, a disk error), or a "[" line without "]" (whose keys must not
// join the event before it).
template <typename Fn>
TEventsText ReadEventsText(const QString& text, Fn&& ASection) {
    TEventsText r;
    TSectionValues section;
    bool inSection = false, damaged = false;
    auto endSection = [&] {
        if (inSection && !damaged) ASection(std::as_const(section));
        if (inSection && damaged) ++r.DroppedSections;
        section = TSectionValues();
        inSection = damaged = false;
    };
    auto damage = [&](const QString& what) {
        if (r.Damage.isEmpty()) r.Damage = what;
        damaged = inSection;
    };
    qsizetype pos = 0;
    const qsizetype n = text.size();
    int lineNo = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
        const QStringView line = QStringView(text).mid(pos, end - pos).trimmed();
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n')) ++end;
        pos = end + 1;
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        bool binary = false;
        for (const QChar c : line)
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F || c == QChar::ReplacementCharacter) {
                binary = true;
                break;
            }
        if (binary) {
            // Before the first section it spoils no event; it is damage all the same.
            if (inSection || r.Damage.isEmpty()) damage(QStringLiteral("line %1 holds binary data").arg(lineNo));
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            endSection();
            inSection = true;
            section.reserve(64);
            if (!line.contains(QLatin1Char(']')))
                damage(QStringLiteral("line %1 is a section header without \"]\"").arg(lineNo));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0) {
            if (r.SkippedLines++ == 0) r.FirstSkipped = lineNo;
            continue;
        }
        const QString key = line.left(eq).trimmed().toString().toLower();
        if (!section.contains(key)) section.insert(key, line.mid(eq + 1).trimmed().toString());
    }
    endSection();
    return r;
}

// The bytes of an events file; an empty text when it was read whole, else why not (a
// folder, no permission, larger than the cap).
QString ReadEventsFile(const QString& FileName, QByteArray& Bytes) {
    QFile f(FileName);
    if (QFileInfo(FileName).isDir()) return QStringLiteral("\"%1\" is a folder").arg(FileName);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    const QString tooLarge = QStringLiteral("The file is larger than %1 MB").arg(kMaxEventsFileSize >> 20);
    switch (hv_utils::ReadFileCapped(f, kMaxEventsFileSize, Bytes)) {
    case hv_utils::TCappedRead::Ok: return QString();
    case hv_utils::TCappedRead::TooLarge: return tooLarge;
    case hv_utils::TCappedRead::ReadError: break;
    }
    return f.errorString();
}

} // namespace

TEventsFile ReadEventsFromFile(const QString& FileName) {
    TEventsFile r;
    TEventsText read;
    {
        QByteArray bytes;
        r.ReadError = ReadEventsFile(FileName, bytes);
        if (!r.ReadError.isEmpty()) return r;
        read = ReadEventsText(hv_inifile::DecodeText(bytes), [&r](const TSectionValues& sec) {
            auto Q = std::make_unique<TSchedule>();
            FillEvent(*Q, [&](const char* k) -> const QString* {
                const auto it = sec.constFind(LowerKey(k));
                return it == sec.cend() ? nullptr : &it.value();
            });
            r.Events.push_back(std::move(Q));
        });
    }
    if (read.SkippedLines > 0)
        r.Skipped = QStringLiteral("Events file \"%1\": %2 line(s) skipped, first at line %3")
                        .arg(FileName)
                        .arg(read.SkippedLines)
                        .arg(read.FirstSkipped);
    if (!read.Damage.isEmpty())
        r.Damage = read.DroppedSections == 0
                       ? read.Damage
                       : QStringLiteral("%1; %2 event(s) dropped").arg(read.Damage).arg(read.DroppedSections);
    return r;
}

void LoadEvents(const QString& FileName, bool Append) {
    TUnit& u = U();
    if (FileName.isEmpty() || !QFileInfo::exists(FileName)) return;
    // The file is read before anything changes: a file that cannot be read leaves the list
    // and the current file as they were.
    TEventsFile read = ReadEventsFromFile(FileName);
    if (read.ReadError.isEmpty()) {
        if (!Append) {
            u.CurrentFile = FileName;
            ClearEvents(false);
            // The next save over a damaged file keeps it as "<file>.damaged" first.
            u.FileGuard.ReadDone(FileName, !read.Damage.isEmpty());
        }
        u.ReportedInvalid.clear();
        for (auto& Q : read.Events) u.List.Add(std::move(Q));
        if (!read.Skipped.isEmpty()) cv_report::AddReport(read.Skipped, rtScheduler);
    }
    if (const QString error = read.ReadError.isEmpty() ? read.Damage : read.ReadError; !error.isEmpty()) {
        const QString text = QStringLiteral("Unable to load scheduled events! (") + error + QLatin1Char(')');
        cv_report::AddReport(text, rtError);
        ui::service().messageBox(text, QStringLiteral("Error!"), ui::MB_OK | ui::MB_ICONERROR);
    }
    UpdateScheduleLists(false);
    UpdateDTMFChecker();
    UpdateDurationThread();
}

bool EventsFileDamaged() { return U().FileGuard.Damaged(); }

void SaveEvents(const QString& FileName, TScheduleSaveOptions Options) {
    TUnit& u = U();
    try {
        const QFileInfo fi(FileName);
        if (!QDir().mkpath(fi.absolutePath()))
            throw std::pair<QString, QString>(QStringLiteral("EFCreateError"),
                                              QStringLiteral("Cannot create folder \"%1\"").arg(fi.absolutePath()));
        // The text as an INI file object would write it: sections apart by an empty line.
        QString text;
        text.reserve(u.List.Count() * 1100);
        auto section = [&](int number, const TSchedule& Q) {
            if (!text.isEmpty()) text += QLatin1String("\r\n");
            text += QLatin1String("[event") + QString::number(number) + QLatin1String("]\r\n");
            EmitEvent(Q, [&](const char* k, const QString& v) {
                text += QLatin1String(k);
                text += QLatin1Char('=');
                text += v;
                text += QLatin1String("\r\n");
            });
        };
        if (Options.contains(soSelectedOnly)) {
            const QList<TSchedule*> nodes = u.Hooks.SelectedNodes ? u.Hooks.SelectedNodes() : QList<TSchedule*>();
            int n = 0;
            for (TSchedule* node : nodes) {
                if (node) section(n, *node);
                ++n;
            }
        } else {
            for (int i = 0; i < u.List.Count(); ++i) section(i, *u.List.Items(i));
        }
        try {
            u.FileGuard.BeforeSave(FileName);
        } catch (const EStreamError& e) {
            throw std::pair<QString, QString>(QStringLiteral("EStreamError"), QString::fromUtf8(e.what()));
        }
        // Renamed into place only once whole: a full disk keeps the events file that was there.
        hv_utils::TCheckedFileWriter f(FileName);
        if (!f.Open())
            throw std::pair<QString, QString>(QStringLiteral("EFCreateError"),
                                              QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, f.ErrorString()));
        f.Write(hv_inifile::EncodeText(text, hv_inifile::TTextEncoding::Utf8Bom));
        if (const QString error = f.Commit(); !error.isEmpty())
            throw std::pair<QString, QString>(QStringLiteral("EWriteError"),
                                              QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, error));
        if (!Options.contains(soDoNotChangeCurrentFile)) u.CurrentFile = FileName;
    } catch (const std::pair<QString, QString>& e) {
        cv_utils::ReportPlaybackError(QStringLiteral("Unable to save scheduled events! %1: %2").arg(e.first, e.second));
    } catch (const std::exception& e) {
        cv_utils::ReportPlaybackError(
            QStringLiteral("Unable to save scheduled events! %1: %2").arg(QStringLiteral("Exception"), QString::fromUtf8(e.what())));
    }
}

void DeleteEvent(int Index, bool ClearTrees) {
    U().List.Items(Index);
    if (ClearTrees) ClearScheduleTrees();
    U().List.Delete(Index);
}

void ClearEvents(bool Refresh) {
    ClearScheduleTrees();
    U().List.Clear();
    if (Refresh) UpdateScheduleLists(false);
}

// ---------------------------------------------------------------------------------------
// Due check

namespace {

struct TGates {
    const TSchedule& Q;
    TDateTime EventDate;

    bool SameDay(TDateTime D) const { return std::fabs(Trunc(EventDate) - Trunc(D)) < 0.00001; }
    bool Weekday(TDateTime D) const { return Q.Days[std::size_t(WeekdayOf(D))] != '0'; }
    bool DateAndWeekday(TDateTime D) const { return Trunc(D) >= Trunc(EventDate) && Weekday(D); }
    bool Week(TDateTime D) const {
        if (!Q.UseWeeks) return true;
        const int w = (DateOf(D).day() - 1) / 7 + 1;
        if (Q.Weeks[std::size_t(w - 1)] != '0') return true;
        return Q.Weeks[4] != '0' && (DateOf(D + 7).day() - 1) / 7 + 1 < w;
    }
};

bool RunOnlyBefore(const TSchedule& Q, TDateTime D) {
    if (Q.DelTaskAction != 3) return true;
    if (Q.DelTaskUseDate) return D < ExpiryDateTime(Q, DateOf(D).year());
    return Frac(D) < Frac(Q.DelTaskTime);
}

void ReportInvalid(const TSchedule& Q) {
    auto& reported = U().ReportedInvalid;
    if (reported.contains(&Q) && reported.value(&Q) == Q.Id) return;
    reported.insert(&Q, Q.Id);
    cv_report::AddReport(QStringLiteral("Event has no valid start time: %1").arg(EventDisplayName(Q)), rtError);
}

} // namespace

namespace {

// The due check with the scheduler clock read once by the caller (Now; unused in a test check).
// For the pass: ARef receives the reference time of the check and AFoundAt, when the event
// is due, the start found in the window (both on the reference scale).
bool DueCheck(int Index, TDateTime TestTime, TDateTime Now, double* ARef = nullptr, double* AFoundAt = nullptr) {
    TSchedule* Q = U().List.Items(Index);
    const bool test = TestTime > 0;
    double& next = test ? Q->TestTimeToStart : Q->IntTimeToStart;
    TDateTime T = test ? TestTime : Now - kSecond;
    if (Q->DTMFOn && Player()) T -= Player()->DTMFPeriodAfter / 1440.0;
    if (!test && Q->StartEarlier && Q->ItemDuration != -1) T += Q->ItemDuration / 86400000.0;
    if (ARef) *ARef = T;

    auto finish = [&](bool due, double value) {
        next = value;
        if (!test) CheckFillers(Q, Index);
        return due;
    };

    if (!Q->EnabledEvent || !RunOnlyBefore(*Q, T)) {
        next = kNoStart;
        return false;
    }

    TDateTime eventDate = Q->Time;
    if (Q->EveryYear) {
        TDateTime moved = 0;
        if (MoveIntoYear(Q->Time, DateOf(T).year(), moved)) eventDate = moved;
    }
    const TGates g{*Q, eventDate};
    bool today = true, tomorrow = true, yesterday = true;
    if (Q->UseDate && Q->UseDaysOfWeek) {
        today = g.DateAndWeekday(T);
        tomorrow = g.DateAndWeekday(T + 1);
        yesterday = tomorrow && g.DateAndWeekday(T - 1);
    } else {
        if (Q->UseDate) {
            today = g.SameDay(T);
            tomorrow = g.SameDay(T + 1);
            yesterday = g.SameDay(T - 1);
        }
        if (Q->UseDaysOfWeek) {
            today = today && g.Weekday(T);
            tomorrow = tomorrow && g.Weekday(T + 1);
            yesterday = yesterday && g.Weekday(T - 1);
        }
    }
    today = today && g.Week(T);
    tomorrow = tomorrow && g.Week(T + 1);
    yesterday = yesterday && g.Week(T - 1);

    double C = kNoStart, E = kNoStart;
    bool found = false;
    double foundS = 0; // the start in the window, from the reference time
    const double tod = Frac(T);
    auto consider = [&](double s) {
        if (s > 0 && s < C) C = s;
        if (s + 1 > 0 && s + 1 < E) E = s + 1;
        return s > -kWindowLower && s < kWindowUpper;
    };

    const bool series = Q->bRepeat && Q->TimeType != 1 && Q->TimeType != 2;
    if (!series) {
        switch (Q->TimeType) {
        case 0:
            C = Frac(Q->Time) - tod;
            E = C + 1;
            foundS = C;
            found = C > -kWindowLower && C < kWindowUpper;
            break;
        case 1: {
            QList<qint32> minutes;
            if (Q->Hours.size() != 24 || !cv_utils::ParseMinutes(Q->Minutes, minutes)) {
                if (!test) ReportInvalid(*Q);
                return finish(false, kNoStart);
            }
            bool ok = false;
            const int seconds = Q->Seconds.trimmed().toInt(&ok);
            const double secs = ok ? seconds : 0;
            for (qint32 m : minutes) {
                for (int h = 0; h < 24; ++h) {
                    if (Q->Hours[h] != QLatin1Char('1')) continue;
                    const double start = Frac((h * 60 + m + secs / 60.0) / 1440.0) - tod;
                    if (consider(start)) {
                        found = true;
                        foundS = start;
                        break;
                    }
                }
                if (found) break;
            }
            break;
        }
        case 2: {
            if (Q->AdditionalTime.isEmpty()) {
                if (!test) ReportInvalid(*Q);
                return finish(false, kNoStart);
            }
            if (Q->AdditionalTimeArr.isEmpty()) ParseAdditionalTime(Q->AdditionalTime, Q->AdditionalTimeArr);
            const int wd = WeekdayOf(T);
            for (const TTimeArrayItem& a : std::as_const(Q->AdditionalTimeArr)) {
                if (a.UseDays && a.Days[std::size_t(wd)] == '0') continue;
                if (consider(Frac(a.Time) - tod)) {
                    found = true;
                    foundS = Frac(a.Time) - tod;
                    break;
                }
            }
            break;
        }
        default:
            if (!test) ReportInvalid(*Q);
            return finish(false, kNoStart);
        }
    } else {
        if (Q->nRepeatPer < 1) Q->nRepeatPer = 1;
        const int per = Q->nRepeatPer;
        // Starts three days or more after the first can be neither due nor the next start.
        const int n = std::min(Q->RepeatLimit ? Q->nRepeat : 1440 / per, 3 * 1440 / per + 1);
        const double first = Frac(Q->Time) + kRepeatShift - tod;
        for (int i = 0; i < n; ++i) {
            double s = first + double(per) * i / 1440.0;
            if (s > 1 && s < 2 && yesterday) {
                s -= 1;
                today = true;
            }
            if (consider(s)) {
                found = true;
                foundS = s;
                break;
            }
        }
    }

    double value = kNoStart;
    if (today && C >= 0 && C != kNoStart)
        value = C;
    else if (tomorrow)
        value = E;
    if (AFoundAt && today && found) *AFoundAt = T + foundS;
    return finish(today && found, value);
}

} // namespace

bool IsEventDue(int Index, TDateTime TestTime) {
    return DueCheck(Index, TestTime, TestTime > 0 ? 0 : SchedulerNow());
}

// ---------------------------------------------------------------------------------------
// Scheduler pass

TDateTime SchedulerNow() { return com_settings::NowTZ(); }

bool IsManualMode() {
    const ISchedulerState& s = SchedulerState();
    return s.Manual() && s.ManualVisible();
}

int StartEvent(int Index, bool Manual) {
    TUnit& u = U();
    {
        const TSchedule* Q = u.List.Items(Index);
        // An event that runs itself, directly or through others, would start again and again
        // inside its own start until the stack ends.
        if (u.Starting.size() >= kMaxStartDepth || std::find(u.Starting.begin(), u.Starting.end(), Q->Id) != u.Starting.end()) {
            cv_report::AddReport(
                QStringLiteral("Event was not started because it is already starting (%1)").arg(EventDisplayName(*Q)), rtError);
            return 0;
        }
    }
    for (int i = 0; i < u.List.Count(); ++i) {
        u.List.Items(i)->WasStartedLast = false;
        u.List.Restore(i);
    }
    TSchedule* Q = u.List.Items(Index);
    Q->StartFlag = true;
    Q->StartTime = SchedulerNow();
    Q->Flashing = false;
    Q->TimeToStart.clear();
    Q->IntTimeToStart = kNoStart;
    Q->WasStartedLast = true;
    // The last measured length stays: a "start earlier" event must not start a second time
    // at its nominal time. Only the time stamp goes, so the duration thread measures again.
    Q->ItemDurationTS = 0;
    cv_report::AddReport(QStringLiteral("Starting event \"%1\"").arg(EventDisplayName(*Q)), rtScheduler);
    if (!u.Hooks.StartEvent) return 0;
    u.Starting.push_back(Q->Id);
    struct TPop {
        std::vector<QString>& S;
        ~TPop() { S.pop_back(); }
    } pop{u.Starting};
    return u.Hooks.StartEvent(Index, Manual);
}

namespace {

// The start time a start on the reference scale stands for on the station clock: its time
// as written, moved by the event's DTMF and "start earlier" shifts.
QString StationTimeText(double At, double Ref, TDateTime Now) {
    const double t = At + (Now - kSecond - Ref);
    const qint64 ms = std::llround(Frac(t) * 86400000.0) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

void CheckEvents() {
    TUnit& u = U();
    const quint64 pass = ++u.Pass;
    const int n = u.List.Count();
    const bool grayed = SchedulerState().SchedulerOn() == cbGrayed;
    const TDateTime now = SchedulerNow();
    // One insertion per tick: after the first, the events found due keep their claim and
    // start on the following ticks, in list order.
    bool inserted = false;
    for (int i = 0; i < n && i < u.List.Count(); ++i) {
        TSchedule* Q = u.List.Items(i);
        TEventPassMarks& m = u.List.Marks(i);
        if (Q->StartFlag || (grayed && !StartsWithScheduler(Q->FileName))) {
            m.Claimed = false;
            continue;
        }
        const bool checkedBefore = m.CheckedPass + 1 == pass;
        const double prevNext = m.NextAt;
        double ref = 0, at = 0;
        const bool due = DueCheck(i, 0, now, &ref, &at);
        m.CheckedPass = pass;
        m.NextAt = Q->IntTimeToStart == kNoStart ? kNoStart : ref + Q->IntTimeToStart;
        const bool dtmfOnly = Q->DTMFOn && Q->DTMFOnly;
        bool late = false;
        if (m.Claimed && Q->EnabledEvent) {
            at = m.ClaimAt;
            late = m.ClaimLate;
        } else if (!due) {
            m.Claimed = false;
            // A start that passed between the previous pass and this one (a stall, a sleep, the
            // clock stepped forward) and that the window no longer shows.
            if (!checkedBefore || prevNext == kNoStart || prevNext > ref || dtmfOnly) continue;
            at = prevNext;
            if ((ref - at + kSecond) > kLateStartLimit) {
                cv_report::AddReport(QStringLiteral("Event was missed at %1 (%2)")
                                         .arg(StationTimeText(at, ref, now), EventDisplayName(*Q)),
                                     rtError);
                continue;
            }
            late = true;
        }
        // The station clock went back (the autumn night, a clock corrected by seconds): a
        // start time already started at is not started again.
        if (m.LastStartAt != 0 && at <= m.LastStartAt + kSameStart) {
            m.Claimed = false;
            if (m.HeldAt != at) {
                m.HeldAt = at;
                cv_report::AddReport(QStringLiteral("Event was not started again at %1 (%2): that start was already made")
                                         .arg(StationTimeText(at, ref, now), EventDisplayName(*Q)),
                                     rtScheduler);
            }
            continue;
        }
        if (Q->SkipNextRun) {
            m.Claimed = false;
            // The skipped start had its turn: it is not started after a step back either.
            m.LastStartAt = at;
            Q->SkipNextRun = false;
            Q->StartTime = now;
            Q->StartFlag = true;
            Q->Flashing = false;
            Q->TimeToStart.clear();
            Q->IntTimeToStart = kNoStart;
            cv_report::AddReport(
                QStringLiteral("Event was skipped because the \"skip next run\" option is enabled: %1")
                    .arg(hv_utils::ExtractFileName(Q->FileName)),
                rtScheduler);
            continue;
        }
        if (dtmfOnly) {
            m.Claimed = false;
            continue;
        }
        if (inserted) {
            m.Claimed = true;
            m.ClaimAt = at;
            m.ClaimLate = late;
            continue;
        }
        m.Claimed = false;
        m.LastStartAt = at;
        if (late)
            cv_report::AddReport(QStringLiteral("Event started late by %1 s (%2)")
                                     .arg(std::llround((ref - at + kSecond) * 86400.0))
                                     .arg(EventDisplayName(*Q)),
                                 rtScheduler);
        // The start may change the list (a "load" of another events file): m is not used after.
        if (StartEvent(i, false) == 1) inserted = true;
    }
}

namespace {

// Steps of the clocks since the previous pass, seen against the monotonic count. A step back
// of the scheduler clock:
// - where the zone's offset changed (the autumn night) or by at most a minute (a clock
//   corrected by seconds), starts already made are held: the due pass does not start a start
//   time again that was started at (and logs each start held);
// - by more than a minute with the offset unchanged (a fast clock corrected, the time set by
//   hand), the times of the span come again and their events start again at them.
// A timed start's flag still clears 5 s after the start in real time, and a DTMF start keeps
// its hold on the regular start of its occurrence unless that occurrence comes again. The
// fillers' time stamp moves with any step back of the local clock, so their 2 s and 20 minute
// spans count real time and they go on.
void NoteClockStep() {
    TUnit& u = U();
    const platform::Clock& clock = platform::Clock::instance();
    const qint64 mono = clock.monotonicMs();
    const QDateTime local = clock.localNow();
    TUnit::TClockMark mark;
    mark.Valid = true;
    mark.Mono = mono;
    mark.Local = platform::toTDateTime(local);
    mark.Station = mark.Local + platform::Clock::stationOffset();
    mark.ZoneOffsetS = local.offsetFromUtc();
    const TUnit::TClockMark prev = std::exchange(u.ClockMark, mark);
    if (!prev.Valid) return;
    const qint64 passed = mono - prev.Mono;
    const qint64 localStep = std::llround((mark.Local - prev.Local) * 86400000.0) - passed;
    const qint64 stationStep = std::llround((mark.Station - prev.Station) * 86400000.0) - passed;
    if (localStep < -kClockStepMs) {
        for (int i = 0; i < u.List.Count(); ++i) {
            TFillerData& fd = u.List.Items(i)->FillerData;
            if (fd.TS != 0) fd.TS += localStep / 86400000.0;
        }
    }
    if (stationStep >= -kClockStepMs) return;
    const qint64 zoneStep = (mark.ZoneOffsetS - prev.ZoneOffsetS) * 1000;
    const bool again = zoneStep == 0 && stationStep < -kStartAgainStepMs;
    for (int i = 0; i < u.List.Count(); ++i) {
        TSchedule* Q = u.List.Items(i);
        if (Q->StartFlag && (again || !Q->StartedByDtmf)) Q->StartTime += stationStep / 86400000.0;
        if (!again) continue;
        TEventPassMarks& m = u.List.Marks(i);
        m.LastStartAt = 0;
        m.HeldAt = 0;
        m.Claimed = false;
    }
    const qint64 seconds = std::llround(-stationStep / 1000.0);
    cv_report::AddReport(again ? QStringLiteral("Station clock went back by %1 s: events start again at their times").arg(seconds)
                               : QStringLiteral("Station clock went back by %1 s: starts already made are not made again").arg(seconds),
                         rtScheduler);
}

} // namespace

void ClearStartFlags(TDateTime Now) {
    TScheduleList& list = U().List;
    for (int i = 0; i < list.Count(); ++i) {
        TSchedule* Q = list.Items(i);
        if (!Q->StartFlag) continue;
        if (Q->StartedByDtmf) {
            if (Now - Q->StartTime > Q->Cooldown) {
                Q->StartFlag = false;
                Q->StartedByDtmf = false;
            }
        } else if (Now - Q->StartTime > kStartFlagHold) {
            Q->StartFlag = false;
            Q->FillerData.FillerInserted = false;
        }
    }
}

void CheckDTMFStart() {
    TUnit& u = U();
    if (IsManualMode() || !u.Hooks.GetDetectedDigits) return;
    const QString digits = u.Hooks.GetDetectedDigits(1500).toLower();
    if (digits.isEmpty()) return;
    const TPlayerIni* p = Player();
    const double W = p ? (p->DTMFPeriod + p->DTMFPeriodAfter) / 1440.0 : 0;
    int best = -1;
    double bestValue = 0;
    for (int i = 0; i < u.List.Count(); ++i) {
        TSchedule* Q = u.List.Items(i);
        if (Q->DTMFExitOn && AnyCodeIn(Q->DTMFExitString, digits)) {
            if (u.Hooks.ProcessDTMFExit) u.Hooks.ProcessDTMFExit(Q->DTMFExitString);
            Q->StartFlag = true;
        }
        if (Q->EnabledEvent && !Q->StartFlag && Q->IntTimeToStart != kNoStart && Q->DTMFOn &&
            Q->IntTimeToStart < W && AnyCodeIn(Q->DTMFString, digits)) {
            const double v = W - Q->IntTimeToStart;
            if (v > 0 && (best < 0 || v < bestValue)) {
                best = i;
                bestValue = v;
            }
        }
    }
    if (best < 0) return;
    TSchedule* Q = u.List.Items(best);
    if (SchedulerState().SchedulerOn() == cbGrayed && !StartsWithScheduler(Q->FileName)) return;
    Q->StartedByDtmf = true;
    Q->Cooldown = Q->IntTimeToStart + kStartFlagHold;
    cv_report::AddReport(QStringLiteral("Starting event by DTMF [%1]").arg(Q->DTMFString), rtScheduler);
    StartEvent(best, false);
}

void CheckFillers(TSchedule* Q, int Index) {
    TUnit& u = U();
    if (!Q->UseFillers || Q->FillerData.FillerInserted || Q->Above) return;
    if (!u.Hooks.FillerPlayerInfo) return;
    const TPlayerIni* p = Player();
    const double minTime = p ? p->SweeperMinTime : 0;
    if (Q->IntTimeToStart * 86400000.0 < minTime) return;
    const TFillerPlayerInfo info = u.Hooks.FillerPlayerInfo();
    if (!info.Playing) return;
    TFillerData& fd = Q->FillerData;
    const TDateTime now = LocalNow();
    if (Q->IntTimeToStart <= 2.0 * Q->FillerMaxAmount / 86400.0 && now - fd.TS > 1.0 / 72.0) {
        fd.TS = now;
        if (u.Hooks.StartSweeperPreload) u.Hooks.StartSweeperPreload(Q);
    }
    if (Q->IntTimeToStart <= double(Q->FillerMaxAmount) / 86400.0 && now - fd.TS > 2 * kSecond && !fd.D.isEmpty()) {
        fd.TS = now;
        qint64 gap = static_cast<qint64>(Q->IntTimeToStart * 86400000.0 - (info.MixPosMs - info.StreamPosMs));
        if (gap < 0) return;
        if (!Q->FillerAllowMax && info.NextTrackDuration > 0 && info.NextTrackDuration < gap) return;
        gap += std::llround(info.MixMarkMs);
        if (u.Hooks.InsertFiller) u.Hooks.InsertFiller(Q, static_cast<qint32>(gap + 1900));
    }
    (void)Index;
}

void ProcessExpiredEvents(TDateTime Now, TDateTime TimeOfDay) {
    TUnit& u = U();
    bool changed = false, deleted = false;
    for (int i = 0; i < u.List.Count();) {
        TSchedule* Q = u.List.Items(i);
        if (Q->DelTaskAction == 1 || Q->DelTaskAction == 2) {
            const bool expired = Q->DelTaskUseDate ? Now > ExpiryDateTime(*Q, DateOf(Now).year())
                                                   : TimeOfDay > Frac(Q->DelTaskTime);
            if (expired) {
                if (Q->DelTaskAction == 1) {
                    DeleteEvent(i, true);
                    changed = deleted = true;
                    continue;
                }
                if (Q->EnabledEvent) {
                    Q->EnabledEvent = false;
                    changed = true;
                }
            }
        }
        ++i;
    }
    if (!changed) return;
    if (deleted || (u.Hooks.AnyFrameShowsFilter && u.Hooks.AnyFrameShowsFilter())) UpdateScheduleLists(false);
    const TProfile* prf = com_settings::CurrentProfile();
    if (prf && prf->AutoSavePrf) {
        QString name = hv_utils::ExtractFileName(com_settings::CurrentProfileFN());
        name.chop(4);
        SaveEvents(com_settings::DataFolder() + QStringLiteral("Presets/Schedule/") + name + QStringLiteral(".sdl"), {});
    }
}

void UpdateDTMFChecker() {
    TUnit& u = U();
    bool any = false;
    for (int i = 0; i < u.List.Count() && !any; ++i) any = u.List.Items(i)->DTMFOn;
    u.DTMFUsed = any;
    if (!any) {
        if (u.Hooks.StopDTMFChecker) u.Hooks.StopDTMFChecker();
        return;
    }
    if (u.Hooks.IsDTMFCheckerActive && u.Hooks.IsDTMFCheckerActive()) return;
    const TPlayerIni* p = Player();
    if (!p || p->DTMFSource < 0 || p->DTMFSource > 3) return;
    if (u.Hooks.StartDTMFChecker) u.Hooks.StartDTMFChecker(p->DTMFSource, p->DTMFUrl);
}

bool DTMFEventsPresent() { return U().DTMFUsed; }

void OnSchedulerTimer() {
    TUnit& u = U();
    NoteClockStep();
    if (!u.Hooks.MainPlayerExists || !u.Hooks.MainPlayerExists()) {
        ForgetPasses();
        return;
    }
    const TDateTime now = SchedulerNow();
    ClearStartFlags(now);
    ProcessExpiredEvents(now, Frac(now));
    CheckEvents();
    CheckDTMFStart();
}

void CreateSchedulerTimer() {
    TUnit& u = U();
    u.Timer.reset();
    u.ClockMark = {};
    u.Timer = std::make_unique<platform::Timer>(240, [] { OnSchedulerTimer(); });
    u.Timer->setEnabled(false);
}

void SetSchedulerTimerEnabled(bool Enabled) {
    if (!U().Timer) return;
    if (!Enabled && U().Timer->enabled()) ForgetPasses();
    U().Timer->setEnabled(Enabled);
}

bool SchedulerTimerEnabled() { return U().Timer && U().Timer->enabled(); }

void FreeSchedulerTimer() {
    U().Timer.reset();
    ForgetPasses();
}

// ---------------------------------------------------------------------------------------
// Duration thread

TDurationThrd::TDurationThrd() : THvThread(true) {}

TDurationThrd::~TDurationThrd() {
    Terminate();
    if (Started()) WaitFor();
}

void TDurationThrd::TerminatedSet() {
    std::lock_guard<std::mutex> g(FWaitLock);
    FWaitEvent.notify_all();
}

void TDurationThrd::Pause(int Ms) {
    std::unique_lock<std::mutex> g(FWaitLock);
    FWaitEvent.wait_for(g, std::chrono::milliseconds(Ms), [this] { return Terminated(); });
}

void TDurationThrd::BeginCycle() {
    FCount = U().List.Count();
    FIndex = -1;
    FDone = false;
}

void TDurationThrd::SelectNext() {
    TScheduleList& list = U().List;
    if (FCount == list.Count()) {
        ++FIndex;
    } else {
        FCount = list.Count();
        FIndex = 0;
    }
    FRef = nullptr;
    FRefId.clear();
    FFN.clear();
    const qint64 now = hv_utils::TickCount64();
    for (; FIndex < FCount; ++FIndex) {
        const TSchedule* Q = list.Items(FIndex);
        if (Q->StartEarlier && (Q->ItemDurationTS == 0 || now - Q->ItemDurationTS > 900000)) {
            FRef = Q;
            FRefId = Q->Id;
            FFN = Q->FileName;
            return;
        }
    }
    FDone = true;
}

void TDurationThrd::Measure() {
    FDuration = -1;
    FT = TPlaylistEntry{};
    if (FRefId.isEmpty()) return;
    const QString ext = hv_utils::ExtractFileExt(FFN);
    if (FFN.contains(QLatin1Char('\n')) || ext.isEmpty() || !cv_utils::IsSupportedExt(ext) || hv_utils::IsURL(FFN))
        return;
    const TDurationProbe& probe = U().Probe;
    FT.Filename = FFN;
    const qint32 flags = probe.ReadTrackInfo ? probe.ReadTrackInfo(FFN, FT) : playlist_services::ReadTrackInfo(FFN, FT, 1);
    if (flags & 4) {
        FDuration = FT.Duration;
    } else {
        FDuration = probe.GetTrackDuration ? probe.GetTrackDuration(FFN, FT.TrackId)
                                           : funcs_bass::GetTrackDuration(FFN, FT.TrackId);
        if (FDuration <= 0) FDuration = -1;
    }
}

void TDurationThrd::Store() {
    TScheduleList& list = U().List;
    if (FRefId.isEmpty() || FIndex < 0 || FIndex >= list.Count()) return;
    TSchedule* Q = list.Items(FIndex);
    if (Q != FRef || Q->Id != FRefId) return;
    const qint64 end = FT.CueOut >= 0 ? FT.CueOut : FDuration;
    const qint64 start = FT.CueIn >= 0 ? FT.CueIn : 0;
    qint32 len = static_cast<qint32>(std::clamp<qint64>(end - start, 0, INT32_MAX));
    cv_utils::SubtractMixTime(FT, len);
    Q->ItemDuration = len;
    Q->ItemDurationTS = hv_utils::TickCount64();
}

void TDurationThrd::RunCycle() {
    BeginCycle();
    while (!FDone) {
        SelectNext();
        if (FDone) break;
        Measure();
        Store();
    }
}

void TDurationThrd::Execute() {
    NameThreadForDebugging("TDurationThrd");
    while (!Terminated()) {
        platform::runInMainThread([this] { BeginCycle(); });
        while (!Terminated() && !FDone) {
            platform::runInMainThread([this] { SelectNext(); });
            if (FDone || Terminated()) break;
            Measure();
            platform::runInMainThread([this] { Store(); });
            Pause(500);
        }
        Pause(180000);
    }
}

void StopDurationThread() {
    TUnit& u = U();
    if (!u.DurationThread) return;
    std::unique_ptr<TDurationThrd> t = std::move(u.DurationThread);
    t->Terminate();
    if (t->Started()) t->WaitFor();
}

void StartDurationThread() {
    StopDurationThread();
    TUnit& u = U();
    u.DurationThread = std::make_unique<TDurationThrd>();
    if (!u.DurationManual) u.DurationThread->Start();
}

void UpdateDurationThread() {
    TUnit& u = U();
    // The events may have changed: an event without a valid start time is reported again.
    u.ReportedInvalid.clear();
    bool any = false;
    for (int i = 0; i < u.List.Count() && !any; ++i) any = u.List.Items(i)->StartEarlier;
    if (any)
        StartDurationThread();
    else
        StopDurationThread();
}

TDurationThrd* DurationThread() { return U().DurationThread.get(); }

void SetDurationThreadManual(bool AManual) { U().DurationManual = AManual; }

void Finalize() {
    TUnit& u = U();
    StopDurationThread();
    u.Timer.reset();
    u.List.Clear();
    u.CurrentFile.clear();
    u.ReportedInvalid.clear();
    u.FileGuard = hv_utils::TSettingsFileGuard();
    u.ClockMark = {};
}

} // namespace cv_scheduler
