/*
 * Fills the frames' event trees from the engine's event list and keeps the list of running
 * background tasks. It also turns one event into Name=Value lines and back, and swaps in the ad
 * events read from a file. A rebuild refreshes the item images, then passes each event through the
 * frame's filter and hangs it under its group. The frames, the active frame, the day letters and
 * the running tasks share one static object without a lock, so calls belong on the main thread.
 * InstallScheduleViews connects these functions to the engine's hooks.
 */
#include "cv_scheduler_views.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <cmath>

#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_utils_commands.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "clock.h"
#include "com_settings_datafolder.h"
#include "mainthread.h"
#include "job_hooks.h"
#include "service_hooks.h"

namespace cv_scheduler {

namespace {

// Frames and Active are borrowed pointers that nothing here deletes, so a frame has to be
// unregistered before it is destroyed.
struct TViewUnit {
    QList<IScheduleFrameView*> Frames;
    IScheduleFrameView* Active = nullptr;
    QString Letters; // "S|M|T|..." set by tests; empty: the locale's
    QList<TSchedulerRunningEvent> Running;
    qint32 RunningId = 0;
    // While set, AddRunningEvent refuses new entries; only ResetRunningEvents clears it.
    bool Ended = false;
};

TViewUnit& VU() {
    static TViewUnit u;
    return u;
}

// Restores the tree's scroll offset and closes its update even when the rebuild fails.
struct TRebuildGuard {
    IScheduleFrameView& F;
    int Offset;
    ~TRebuildGuard() {
        // Sorting comes before the offset so that the offset applies to the rows in their final
        // order. These calls run in a destructor, where an escaping exception ends the program, so
        // a frame must not throw from them.
        F.SortTree();
        F.SetScrollOffset(Offset);
        F.EndTreeUpdate();
        F.UpdateRunIn();
        F.RepaintTree();
    }
};

QStringList DayLetters() {
    if (!VU().Letters.isEmpty()) return VU().Letters.split(QLatin1Char('|'));
    QStringList r;
    const QLocale loc;
    // QLocale counts Monday as 1 and Sunday as 7, so starting with 7 puts Sunday at index 0, as in
    // the Days mask.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) r << loc.dayName(d, QLocale::ShortFormat).left(1);
    // Held as one shared text joined by "|" and split again, as the frames read it.
    return r.join(QLatin1Char('|')).split(QLatin1Char('|'));
}

} // namespace

void RegisterScheduleFrame(IScheduleFrameView* AFrame) {
    // Null and repeated registrations are ignored, so a frame is rebuilt once per pass.
    if (AFrame && !VU().Frames.contains(AFrame)) VU().Frames << AFrame;
}
void UnregisterScheduleFrame(IScheduleFrameView* AFrame) {
    VU().Frames.removeAll(AFrame);
    // Without this, the next ActiveOnly rebuild would follow a pointer to a frame that is gone.
    if (VU().Active == AFrame) VU().Active = nullptr;
}
void SetActiveScheduleFrame(IScheduleFrameView* AFrame) { VU().Active = AFrame; }

// One ticked day that suits the event is enough, and with the filter shown but no day ticked
// nothing passes.
bool EventPassesFilter(const IScheduleFrameView& AFrame, const TSchedule& Q) {
    if (!AFrame.FilterShown()) return true;
    bool pass = false;
    for (int i = 0; i < 7 && !pass; ++i) {
        if (!AFrame.DayChecked(i)) continue;
        const bool dayOk = !Q.UseDaysOfWeek || Q.Days[size_t(i)] == '1';
        // When both a date and weekdays are used, the mask decides and the date's own weekday is
        // not looked at. A date-only event on a Wednesday passes only through box 3; an event with
        // neither passes through any ticked day.
        const bool dateOk =
            !Q.UseDate || (Q.UseDaysOfWeek && Q.Days[size_t(i)] == '1') || (!Q.UseDaysOfWeek && WeekdayOf(Q.Time) == i);
        pass = dayOk && dateOk;
    }
    if (pass && AFrame.FilterEnabledOnly()) pass = Q.EnabledEvent;
    return pass;
}

void UpdateItemImages() {
    for (int i = 0; i < Events().Count(); ++i) {
        TSchedule* Q = Events()[i];
        // The tests run from special to general: a carriage return marks an entry of several lines
        // and wins before the text is tried as a command or a playlist.
        int img;
        if (Q->FileName.contains(QLatin1Char('\r')))
            img = 5;
        else if (cv_utils::ParseCommand(Q->FileName) != 0)
            img = 2;
        else if (!hv_utils::IsURL(Q->FileName) && hv_utils::IsPlaylistFile(Q->FileName))
            img = 8;
        else
            img = 11;
        // Each base number is followed by its repeating variant, so a repeating command gets 3
        // instead of 2. The ad image below is set afterwards and has no such variant.
        if (Q->bRepeat) ++img;
        if (Q->TaskName == QLatin1String("[Spotwell]")) img = 13;
        Q->ItemImageIndex = img;
    }
}

void RebuildScheduleTree(IScheduleFrameView& F) {
    // The skip request works once: it is cleared here and the tree stays as it is, so the next
    // call rebuilds again.
    if (F.SkipListUpdate()) {
        F.CancelSkipListUpdate();
        return;
    }
    QHash<QString, IScheduleFrameView::TNode> groups; // lower-case name -> node
    QStringList groupNames;
    // The offset and, below, the selection must be read before ClearTree, which removes the nodes
    // they refer to.
    const int offset = F.ScrollOffset();
    F.BeginTreeUpdate();
    // Created right after BeginTreeUpdate so that every later way out of the function, exceptions
    // included, ends the update.
    TRebuildGuard guard{F, offset};
    // The pointer is only compared with the listed events further down, never followed.
    const TSchedule* selected = F.FirstSelectedEvent();
    F.ClearTree();
    const bool showGroups = F.ShowGroups();
    for (int i = 0; i < Events().Count(); ++i) {
        TSchedule* Q = Events()[i];
        // Filtered events are dropped before the group lookup, so a group whose events are all
        // hidden gets no node.
        if (!EventPassesFilter(F, *Q)) continue;
        IScheduleFrameView::TNode parent = nullptr;
        if (showGroups && !Q->GroupName.isEmpty()) {
            // Groups are matched without regard to case: "News" and "news" share one node, which
            // carries the spelling met first.
            const QString key = Q->GroupName.toLower();
            auto g = groups.find(key);
            if (g == groups.end()) {
                g = groups.insert(key, F.AddGroupNode(Q->GroupName));
                groupNames << Q->GroupName;
            }
            parent = g.value();
        }
        IScheduleFrameView::TNode n = F.AddEventNode(parent, Q, clNone);
        if (Q == selected) F.SelectNode(n);
    }
    if (showGroups) {
        QStringList& mins = F.MinimizedGroups();
        // Forgets collapsed names that got no node in this pass. It runs backwards so that
        // removeAt does not shift entries still to be visited.
        for (int i = int(mins.size()) - 1; i >= 0; --i)
            if (!groups.contains(mins[i].toLower())) mins.removeAt(i);
        for (const QString& name : std::as_const(groupNames)) {
            bool collapsed = false;
            for (const QString& m : std::as_const(mins))
                if (m.compare(name, Qt::CaseInsensitive) == 0) collapsed = true;
            F.SetExpanded(groups.value(name.toLower()), !collapsed);
        }
    }
}

// The images are refreshed first, and for the whole event list, even when only the active frame is
// rebuilt or none is active.
void RebuildScheduleTrees(bool ActiveOnly) {
    UpdateItemImages();
    if (ActiveOnly) {
        if (VU().Active) RebuildScheduleTree(*VU().Active);
        return;
    }
    // Looping over a copy keeps the iteration valid if a frame registers or unregisters during a
    // rebuild.
    const QList<IScheduleFrameView*> frames = VU().Frames;
    for (IScheduleFrameView* f : frames) RebuildScheduleTree(*f);
}

// Changes no nodes: events added, removed, regrouped or newly filtered show up only after a
// rebuild.
void RepaintScheduleViews() {
    UpdateItemImages();
    for (IScheduleFrameView* f : std::as_const(VU().Frames)) f->RepaintTree();
}

// The text holds seven letters joined by "|", Sunday first; a missing part yields an empty text
// for that day.
void SetWeekDayLetters(const QString& ALetters) { VU().Letters = ALetters; }

// Has two forms. A single date without dashes marks its weekday in brackets; otherwise seven
// places are written, and the mask matters only with ShowDashes, since without it all the letters
// appear.
QString FormatWeekDays(const TCharMask<7>& Days, bool ShowDashes, bool SingleDate, TDateTime Date) {
    const QStringList letters = DayLetters();
    const QChar dash(0x2013);
    if (SingleDate && !ShowDashes) {
        const double today = std::floor(platform::Clock::instance().now());
        // Only whole days are compared, so a date earlier today still shows. A past date gives an
        // empty text.
        if (std::floor(Date) < today) return QString();
        QString r;
        const int wd = WeekdayOf(Date);
        // With English letters a Wednesday, index 3, gives three dashes, [W] and three dashes.
        for (int i = 0; i < 7; ++i) r += i == wd ? QLatin1Char('[') + letters.value(i) + QLatin1Char(']') : QString(dash);
        return r;
    }
    QString r;
    for (int i = 0; i < 7; ++i) r += ShowDashes && Days[size_t(i)] == '0' ? QString(dash) : letters.value(i);
    // Moves exactly one character, so each day must take up one. With ShowDashes the mask 0111110
    // first gives a dash, MTWTF and a dash, and after the move MTWTF and two dashes.
    if (com_settings::WeekStartsMonday() && !r.isEmpty()) r = r.mid(1) + r.left(1);
    return r;
}

// ---------------------------------------------------------------------------------------
// Running events

qint32 AddRunningEvent(const QString& AName) {
    // The caller may pass this -1 on to RemoveRunningEvent: ids start at 1, so it matches no
    // entry.
    if (VU().Ended) return -1;
    const qint32 id = ++VU().RunningId;
    VU().Running << TSchedulerRunningEvent{id, AName};
    return id;
}

// An unknown id is ignored, which covers tasks that finish after the list was cleared.
void RemoveRunningEvent(qint32 AId) {
    auto& l = VU().Running;
    for (int i = 0; i < l.size(); ++i)
        if (l[i].Id == AId) {
            l.removeAt(i);
            return;
        }
}

const QList<TSchedulerRunningEvent>& GetRunningEvents() { return VU().Running; }

void EndRunningEvents() {
    VU().Running.clear();
    VU().Ended = true;
}

void ResetRunningEvents() {
    VU().Running.clear();
    VU().RunningId = 0;
    VU().Ended = false;
}

// ---------------------------------------------------------------------------------------
// Exchange

namespace {

enum TFieldKind { fkBool, fkInt, fkText, fkDateTime, fkDouble, fkInt64, fkColor };

// Ptr returns an untyped address, and Kind alone tells the reader and the writer what to cast it
// to. A Kind that does not match the member's type would corrupt the event without a compile
// error.
struct TField {
    const char* Name;
    TFieldKind Kind;
    void* (*Ptr)(TSchedule&);
};

// The member's name becomes the exchanged name, so renaming a member also changes what clients
// have to send.
#define CV_FIELD(name, kind) TField{#name, kind, [](TSchedule& q) -> void* { return &q.name; }}

// The fields of TSchedule in declaration order, without the run-time names.
const std::vector<TField>& Fields() {
    static const std::vector<TField> f = {
        CV_FIELD(EnabledEvent, fkBool), CV_FIELD(Time, fkDateTime), CV_FIELD(UseDate, fkBool),
        CV_FIELD(AdditionalTime, fkText), CV_FIELD(EveryYear, fkBool), CV_FIELD(Imm, fkBool), CV_FIELD(Above, fkBool),
        CV_FIELD(FileName, fkText), CV_FIELD(MuteLev, fkInt), CV_FIELD(DelPrev, fkBool),
        CV_FIELD(DoNotRunIfStopped, fkBool), CV_FIELD(bRepeat, fkBool), CV_FIELD(nRepeatPer, fkInt),
        CV_FIELD(DoNotMarkAsScheduled, fkBool), CV_FIELD(nRepeat, fkInt), CV_FIELD(RepeatLimit, fkBool),
        CV_FIELD(Shuffle, fkBool), CV_FIELD(PausePlaylist, fkBool), CV_FIELD(UseWeeks, fkBool),
        CV_FIELD(Enqueue, fkBool), CV_FIELD(DelTaskAction, fkInt), CV_FIELD(DelTaskTime, fkDateTime),
        CV_FIELD(DelTaskUseDate, fkBool), CV_FIELD(DelTaskEveryYear, fkBool), CV_FIELD(TaskName, fkText),
        CV_FIELD(ClearMainPlaylist, fkBool), CV_FIELD(AddToPlaylistEnd, fkBool), CV_FIELD(UseDaysOfWeek, fkBool),
        CV_FIELD(Hours, fkText), CV_FIELD(Minutes, fkText), CV_FIELD(Seconds, fkText),
        CV_FIELD(IsDurationLimit, fkBool), CV_FIELD(DurationLimit, fkInt), CV_FIELD(TimeType, fkInt),
        CV_FIELD(TaskNameAsTitle, fkBool), CV_FIELD(ItemImageIndex, fkInt), CV_FIELD(FontColor, fkColor),
        CV_FIELD(BackColor, fkColor), CV_FIELD(GroupName, fkText), CV_FIELD(OverrideRelay, fkBool),
        CV_FIELD(StartEarlier, fkBool), CV_FIELD(DoNotRunIfHasScheduled, fkBool), CV_FIELD(DTMFOn, fkBool),
        CV_FIELD(DTMFString, fkText), CV_FIELD(DTMFOnly, fkBool), CV_FIELD(DTMFExitOn, fkBool),
        CV_FIELD(DTMFExitString, fkText), CV_FIELD(MaxTimeWaitOn, fkBool), CV_FIELD(MaxTimeWaitSec, fkInt),
        CV_FIELD(MaxTimeWaitAction, fkInt), CV_FIELD(TimeToStart, fkText), CV_FIELD(NextRunStr, fkText),
        CV_FIELD(IntTimeToStart, fkDouble), CV_FIELD(TestTimeToStart, fkDouble), CV_FIELD(TestStart, fkDateTime),
        CV_FIELD(TestColor, fkColor), CV_FIELD(TestDuration, fkInt), CV_FIELD(TestIdx, fkInt),
        CV_FIELD(TestFilterPass, fkInt), CV_FIELD(WasStartedLast, fkBool), CV_FIELD(ManualStart, fkDouble),
        CV_FIELD(ItemDuration, fkInt), CV_FIELD(ItemDurationTS, fkInt64), CV_FIELD(UseFillers, fkBool),
        CV_FIELD(FillersSource, fkText), CV_FIELD(FillersRecurse, fkBool), CV_FIELD(FillerMaxAmount, fkInt),
        CV_FIELD(FillerAllowMax, fkBool), CV_FIELD(Id, fkText),
    };
    return f;
}

#undef CV_FIELD

[[noreturn]] void Fail(const QString& S) { throw EDeserializeError(S.toStdString()); }

template <size_t N>
QString MaskText(const TCharMask<N>& M) {
    // The length is given explicitly, so the mask needs no terminating zero.
    return QString::fromLatin1(M.data(), qsizetype(N));
}

// Overwrites only the positions the text covers: "01" sets the first two and leaves the rest, an
// empty text changes nothing, and surplus characters are ignored.
template <size_t N>
void CopyMask(TCharMask<N>& M, const QString& S) {
    const QByteArray b = S.toLatin1();
    for (size_t i = 0; i < N && i < size_t(b.size()); ++i) M[i] = b[qsizetype(i)];
}

} // namespace

// Days and Weeks are listed although they are exchanged: they bypass the field table and go
// through the mask helpers.
QStringList GetRuntimeFieldNames() {
    return {QStringLiteral("Days"),        QStringLiteral("Weeks"),     QStringLiteral("Cooldown"),
            QStringLiteral("StartedByDtmf"), QStringLiteral("Minimized"), QStringLiteral("StartFlag"),
            QStringLiteral("StartTime"),   QStringLiteral("RndPlaylist"), QStringLiteral("LastRndPlaylist"),
            QStringLiteral("Flashing"),    QStringLiteral("SkipNextRun"), QStringLiteral("FillerData"),
            QStringLiteral("AdditionalTimeArr")};
}

QStringList ScheduleToStrings(const TSchedule& AEvent) {
    TSchedule& q = const_cast<TSchedule&>(AEvent); // read only: the table's accessors are shared
    QStringList r;
    for (const TField& f : Fields()) {
        const QString name = QString::fromLatin1(f.Name);
        // Both are appended after the loop, so skipping them here keeps each name to a single
        // line.
        if (name == QLatin1String("Time") || name == QLatin1String("DelTaskTime")) continue;
        void* p = f.Ptr(q);
        QString v;
        switch (f.Kind) {
        case fkBool: v = *static_cast<bool*>(p) ? QStringLiteral("True") : QStringLiteral("False"); break;
        case fkInt: v = QString::number(*static_cast<qint32*>(p)); break;
        case fkColor: v = QString::number(static_cast<TColor*>(p)->Value); break;
        case fkInt64: v = QString::number(*static_cast<qint64*>(p)); break;
        // Text goes out unescaped; an equals sign in it survives because the reader splits at the
        // first one only.
        case fkText: v = *static_cast<QString*>(p); break;
        // Numbers go out in the C form, whatever the locale: a client reads them as such.
        case fkDouble: v = QString::number(*static_cast<double*>(p), 'g', 15); break;
        // The reader takes date-times in the fixed form only, so they are written so.
        case fkDateTime: v = hv_utils::FormatDateTimeStr(*static_cast<double*>(p)); break;
        }
        r << name + QLatin1Char('=') + v;
    }
    r << QStringLiteral("Days=") + MaskText(AEvent.Days);
    r << QStringLiteral("Weeks=") + MaskText(AEvent.Weeks);
    r << QStringLiteral("Time=") + hv_utils::FormatDateTimeStr(AEvent.Time);
    r << QStringLiteral("DelTaskTime=") + hv_utils::FormatDateTimeStr(AEvent.DelTaskTime);
    return r;
}

// Works as a partial update: fields without a line keep their value. Fields are stored one by one
// in table order, so when a bad value throws, the ones before it have already changed.
void StringsToSchedule(TSchedule& AEvent, const QStringList& ALines) {
    QHash<QString, QString> values;
    for (const QString& l : ALines) {
        // "TaskName=a=b" yields the name TaskName and the value "a=b". Lines without an equals
        // sign are skipped.
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString name = l.left(eq);
        // The first line with a given name wins; later ones are ignored.
        if (!values.contains(name)) values.insert(name, l.mid(eq + 1));
    }
    const QLocale loc;
    for (const TField& f : Fields()) {
        const QString name = QString::fromLatin1(f.Name);
        auto it = values.constFind(name);
        if (it == values.constEnd()) continue;
        const QString v = it.value();
        void* p = f.Ptr(AEvent);
        bool ok = true;
        switch (f.Kind) {
        // Only the exact text "True" sets the field; "true" and "1" both clear it.
        case fkBool: *static_cast<bool*>(p) = v == QLatin1String("True"); break;
        case fkInt:
        case fkColor: {
            // Surrounding blanks are accepted, but an empty value is an error, not zero.
            const qint32 n = v.trimmed().toInt(&ok);
            if (!ok) Fail(QStringLiteral("'%1' is not a valid integer value").arg(v));
            if (f.Kind == fkInt)
                *static_cast<qint32*>(p) = n;
            else
                *static_cast<TColor*>(p) = TColor(n);
            break;
        }
        case fkInt64: {
            const qint64 n = v.trimmed().toLongLong(&ok);
            if (!ok) Fail(QStringLiteral("'%1' is not a valid integer value").arg(v));
            *static_cast<qint64*>(p) = n;
            break;
        }
        case fkText: *static_cast<QString*>(p) = v; break;
        case fkDouble: {
            // The C form (without group separators), else the locale's, as earlier listings
            // wrote it.
            double d = v.trimmed().toDouble(&ok);
            // "1,5" fails the C form and reads as 1.5 where the comma is the decimal sign.
            if (!ok) d = loc.toDouble(v.trimmed(), &ok);
            if (!ok) Fail(QStringLiteral("'%1' is not a valid floating point value").arg(v));
            *static_cast<double*>(p) = d;
            break;
        }
        case fkDateTime: {
            TDateTime d = 0;
            if (!hv_utils::TryParseDateTimeStr(v, d)) Fail(QStringLiteral("Deserialize failed (date time error)"));
            *static_cast<double*>(p) = d;
            break;
        }
        }
    }
    // A missing name gives an empty text here, which leaves the mask as it was.
    CopyMask(AEvent.Days, values.value(QStringLiteral("Days")));
    CopyMask(AEvent.Weeks, values.value(QStringLiteral("Weeks")));
}

// ---------------------------------------------------------------------------------------

void UpdateSpotwellEvents(const QString& AFileName, bool AReplaceOld) {
    // The new set is read first: a missing, unreadable or damaged file leaves the ads on air.
    TEventsFile read;
    if (QFileInfo::exists(AFileName)) read = ReadEventsFromFile(AFileName);
    else read.ReadError = QStringLiteral("file \"%1\" not found").arg(AFileName);
    // Damage stops the update just as a read error does; the read error is the one reported when
    // both are set.
    if (const QString why = read.ReadError.isEmpty() ? read.Damage : read.ReadError; !why.isEmpty()) {
        cv_report::AddReport(QStringLiteral("Spotwell: events update failed (%1)").arg(why), rtError);
        return;
    }
    // An ad replaced by one of the same Id keeps its start marks: started less than 5 s ago,
    // it must not start a second time.
    struct TCarried {
        bool StartFlag;
        TDateTime StartTime;
        bool StartedByDtmf;
        double Cooldown;
        TEventPassMarks Marks;
    };
    QHash<QString, TCarried> carried;
    if (AReplaceOld) {
        // The tree nodes hold pointers to events, so the trees are emptied before any event is
        // deleted.
        ClearScheduleTrees();
        // Runs backwards so that a deletion does not shift the indexes still to be visited.
        for (int i = Events().Count() - 1; i >= 0; --i) {
            const TSchedule* Q = Events()[i];
            if (Q->TaskName != QLatin1String("[Spotwell]")) continue;
            // Must come before DeleteEvent, which removes both Q and the marks at i. If two ads
            // share an Id, the one nearer the top of the list is inserted last and its marks are
            // kept.
            carried.insert(Q->Id, {Q->StartFlag, Q->StartTime, Q->StartedByDtmf, Q->Cooldown, Events().Marks(i)});
            DeleteEvent(i, false);
        }
    }
    for (auto& Q : read.Events) {
        const auto it = carried.constFind(Q->Id);
        // The plain pointer is taken first because Q is empty after the move into the list.
        TSchedule* added = Q.get();
        const int index = Events().Add(std::move(Q));
        // The Id is compared again after Add: an ad that no longer has the Id it was read with
        // gets no old marks.
        if (it == carried.cend() || added->Id != it.key()) continue;
        added->StartFlag = it->StartFlag;
        added->StartTime = it->StartTime;
        added->StartedByDtmf = it->StartedByDtmf;
        added->Cooldown = it->Cooldown;
        // These marks are kept by the list under the event's index, not in the event, so they are
        // copied separately.
        Events().Marks(index) = it->Marks;
    }
    // Skipped entries are only reported; the events that could be read are already in the list.
    if (!read.Skipped.isEmpty()) cv_report::AddReport(read.Skipped, rtScheduler);
    UpdateScheduleLists(false);
    UpdateDTMFChecker();
    UpdateDurationThread();
    const TDateTime now = SchedulerNow();
    for (int i = 0; i < Events().Count(); ++i) {
        TSchedule* Q = Events()[i];
        // The whole trimmed text must match, so " AdsUpdate " counts but a line with anything
        // after the command does not.
        if (Q->FileName.trimmed().compare(QLatin1String("adsupdate"), Qt::CaseInsensitive) != 0) continue;
        // The update just done counts as a start of these events: they get the start mark, one
        // common start time and no pending countdown.
        Q->StartFlag = true;
        Q->StartTime = now;
        Q->Flashing = false;
        Q->TimeToStart.clear();
        Q->IntTimeToStart = kNoStart;
    }
    cv_report::AddReport(QStringLiteral("Spotwell: events successfully updated"), rtSystem);
}

// The ad update relies on the tree-clearing hook set here to empty the trees before it deletes
// events.
void InstallScheduleViews() {
    auto& h = Hooks();
    h.UpdateScheduleLists = RebuildScheduleTrees;
    h.RefreshScheduleViews = RepaintScheduleViews;
    h.ClearScheduleTrees = [] {
        for (IScheduleFrameView* f : std::as_const(VU().Frames)) f->ClearTree();
    };
    h.AnyFrameShowsFilter = [] {
        for (IScheduleFrameView* f : std::as_const(VU().Frames))
            if (f->FilterShown()) return true;
        return false;
    };
    // The running-event list for the jobs of the lower layers (the library update job); the
    // list is the main thread's.
    scheduler_hooks::SetRunningEventHandlers(
        [](const QString& AName) {
            qint32 id = -1;
            // The lambda writes to a local variable by reference, so this call has to finish
            // before id is returned. The removal copies its id and has no such need.
            platform::runInMainThread([&] { id = AddRunningEvent(AName); });
            return id;
        },
        [](qint32 AId) { platform::runInMainThread([AId] { RemoveRunningEvent(AId); }); });
}

} // namespace cv_scheduler
