/*
 * Works out when scheduler events start during one day and shows the starts as blocks on a 24-hour
 * strip, with hover, selection and CSV export. DoProcessDay steps through the day's seconds and
 * records the starts; BuildPaintMap turns them into boxes, PaintTo caches these as an image, and
 * FindEventXY maps a mouse position back to an event. The window supplies the day and shows
 * progress through callbacks. The analysis lets the user interface run in between, so events or
 * the window may vanish meanwhile; results hold plain event pointers, which ResultsValid checks
 * before they are followed.
 */
#include "frm_eventoverview.h"

#include "BaseType.h"
#include "HvControlTypes.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_utils_macros.h"
#include "cv_utils_playable.h"
#include "fr_playlist_marks.h"
#include "fr_scheduler.h"
#include "frm_event.h"
#include "frm_eventoverviewfilters.h"
#include "funcs_bass.h"
#include "hv_inifile.h"
#include "hv_utils_checked.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_ui.h"
#include "m3u_playlist.h"
#include "ui_frm_eventoverview.h"
#include "ui_service.h"

#include <QShowEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

// Colours are given by list position modulo the table size, so the event at index 20 gets the
// colour of the one at index 0.
const std::array<TColor, 20> EventPalette = {
    TColor(0x3366CC), TColor(0xDC3912), TColor(0xFF9900), TColor(0x109618), TColor(0x990099),
    TColor(0x3B3EAC), TColor(0x0099C6), TColor(0xDD4477), TColor(0x66AA00), TColor(0xB82E2E),
    TColor(0x316395), TColor(0x994499), TColor(0x22AA99), TColor(0xAAAA11), TColor(0x6633CC),
    TColor(0xE67300), TColor(0x8B0707), TColor(0x329262), TColor(0x5574A6), TColor(0x3B3EAC)};

namespace {

// Date-time values count days, so one second is this fraction of a day.
constexpr double kOverviewSecond = 1.0 / 86400.0;
constexpr int kOverviewBoxWidth = 2000; // the 24 hours always take 2000 pixels

// Halves to even, as the lengths and the progress percentage are rounded.
qint32 RoundHalfEven(double AValue) { return qint32(std::nearbyint(AValue)); }

// The lines of a text as a string list reads them: CR LF, CR or LF end a line; a final line
// break adds no empty line.
QStringList TextLines(const QString& AText) {
    // "A", CR LF, "B" gives two lines, and an empty line in the middle of the text is kept as an
    // empty string.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c != u'\r' && c != u'\n') continue;
        lines << AText.mid(start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
        if (c == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < AText.size()) lines << AText.mid(start);
    return lines;
}

// Quotes a field only when it holds a comma or a quote, and doubles the quotes inside: a "b", c
// becomes "a ""b"", c".
QString CSVField(const QString& S) {
    if (!S.contains(u',') && !S.contains(u'"')) return S;
    QString q = S;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + q + u'"';
}

} // namespace

// ---- TEventOverview ----------------------------------------------------------------------

TEventOverview::TEventOverview() = default;

// DoProcessDay may be waiting in a yield further up the call stack when the object goes. It holds
// its own reference to this flag and returns on seeing it cleared.
TEventOverview::~TEventOverview() { *FAlive = false; }

// Only raises a flag that a running analysis checks. A call between two runs has no effect,
// because DoProcessDay clears the flag when it starts.
void TEventOverview::Stop() { FStop = true; }

// Drops the boxes and the cached image, so the next PaintTo builds both again; it does not trigger
// a paint itself.
void TEventOverview::NeedRepaint() {
    FPaintMap.reset();
    FImage = QImage();
}

// Analyses the day of ADate, blocking the caller but yielding to the event loop through
// ReportProgress. While it runs FDone is false, which turns away a nested call, makes PaintTo draw
// plain white and makes FindEventXY find nothing, so half-built results are not used.
void TEventOverview::DoProcessDay(TDateTime ADate) {
    if (!FDone) return;
    // This copy outlives the object, so it can still be read after a yield in which the object was
    // destroyed.
    const std::shared_ptr<bool> alive = FAlive;
    FStop = false;
    FDone = false;
    FLastDate = ADate;
    FEventLst.clear();
    FResultEvents.clear();
    FHoverItem = -1;
    if (FOnProgressBegin) FOnProgressBegin();
    NeedRepaint();

    // The list as it stands now; each event is asked by its index of the moment. Only the
    // yields can change the list, so the indexes are found again after each of them.
    cv_scheduler::TScheduleList& list = cv_scheduler::Events();
    struct TTracked {
        TSchedule* Event;
        QString Id;
        int Index;
    };
    std::vector<TTracked> events;
    events.reserve(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        TSchedule* e = list[i];
        // The Test fields of the events are the working memory of a run: last start found, colour,
        // length in minutes, lane and filter verdict. Zero or -1 means not known yet, so values of
        // an earlier run or an earlier filter do not leak in.
        e->TestStart = 0;
        e->TestColor = EventPalette[size_t(i) % EventPalette.size()];
        e->TestDuration = 0;
        e->TestIdx = -1;
        e->TestFilterPass = -1;
        // The Id is kept beside the pointer, since a new event may be created at the address of a
        // deleted one.
        events.push_back({e, e->Id, i});
    }
    // One unit is one event in one second: 100 events make 8,640,000 units. The 64-bit type leaves
    // room for long lists.
    FProgressMax = qint64(events.size()) * 86400;
    FProgressCur = 0;
    qint32 lane = 0;
    // Drops the time of day, so that second 0 is midnight.
    const double day = std::trunc(ADate);
    for (int s = 0; s < 86400; ++s) {
        // Computed afresh from the second's number, so rounding errors do not add up over the day.
        const TDateTime t = day + s * kOverviewSecond;
        for (TTracked& k : events) {
            if (k.Index < 0) continue;
            TSchedule* e = k.Event;
            if (!PassesFilters(*e)) continue;
            // Keeps one start from being recorded several times: after a start at 10:00:00 the
            // event is not asked at 10:00:01 to 10:00:04. The initial TestStart of 0 lies so far
            // back that the first start passes.
            if (t - e->TestStart < 5 * kOverviewSecond) continue;
            if (cv_scheduler::IsEventDue(k.Index, t)) {
                AddOccurrence(t, e);
                // Lanes are handed out in order of first start, so an event that does not start
                // that day takes none and leaves no gap.
                if (e->TestIdx == -1) e->TestIdx = lane++;
            }
            if (FStop) break;
        }
        FProgressCur += qint64(events.size());
        // A changed time stamp after ReportProgress shows that it yielded; only then do the
        // indexes have to be looked up again.
        const qint64 yields = FLastProgressUpdate;
        ReportProgress();
        // Must come before any member is touched, as the object may be gone. The end callback is
        // skipped too, because its owner may have gone with it.
        if (!*alive) return;
        if (FLastProgressUpdate != yields) {
            QHash<const TSchedule*, int> now;
            now.reserve(list.Count());
            for (int i = 0; i < list.Count(); ++i) now.insert(list[i], i);
            for (TTracked& k : events) {
                if (k.Index < 0) continue;
                // The old pointer serves only as a search key here. The event is read for its Id
                // only once the pointer is found in the current list, so freed memory is not
                // touched.
                const int i = now.value(k.Event, -1);
                k.Index = i >= 0 && k.Event->Id == k.Id ? i : -1;
                // A vanished event: its starts go too, so that no result names a freed event.
                if (k.Index < 0) DropEvent(k.Event);
            }
        }
        if (FStop) break;
    }
    // A stopped run ends here as well and keeps the starts found so far. FDone has to be set
    // before the callback, because the window repaints in it and PaintTo draws blocks only when
    // the run is done.
    FNeedProcess = false;
    FDone = true;
    if (FOnProgressEnd) FOnProgressEnd();
}

// Compares addresses only and does not read the event, which may already be freed.
void TEventOverview::DropEvent(const TSchedule* Event) {
    std::erase_if(FEventLst, [Event](const TEventLstItem& E) { return E.Sched == Event; });
    std::erase_if(FResultEvents, [Event](const auto& P) { return P.first == Event; });
}

// Records one start. TestStart feeds the five-second gap in DoProcessDay, and FResultEvents keeps
// each event once with its Id, for ResultsValid to compare with the list later.
void TEventOverview::AddOccurrence(TDateTime Time, TSchedule* Event) {
    Event->TestStart = Time;
    const qint32 minutes = GetEventMinutes(*Event, Time);
    if (std::none_of(FResultEvents.begin(), FResultEvents.end(), [Event](const auto& p) { return p.first == Event; }))
        FResultEvents.emplace_back(Event, Event->Id);
    FEventLst.push_back({Event, Time, minutes});
}

// Reports and yields at most once in 200 milliseconds, so the seconds loop is not slowed by
// repainting. Handlers run by processEvents may stop the run, change the event list or destroy
// this object, so the caller has to check all three afterwards.
void TEventOverview::ReportProgress() {
    const qint64 now = hv_utils::TickCount64();
    if (now - FLastProgressUpdate < 200) return;
    FLastProgressUpdate = now;
    if (FOnProgress) FOnProgress();
    QCoreApplication::processEvents();
}

// Active filters must all match; without a profile everything passes. The verdict is stored in the
// event, so the texts are compared once in a run rather than for each second, and changed filters
// take effect with the next run.
bool TEventOverview::PassesFilters(TSchedule& Event) {
    if (Event.TestFilterPass == 1) return true;
    if (Event.TestFilterPass == 0) return false;
    bool result = true;
    if (const TProfile* p = com_settings::CurrentProfile()) {
        // An empty filter text is contained in nothing; the case as the in-list search
        // ignores it (the locale's lower case, and in Turkish the plain one too).
        auto contains = [](const QString& AText, const QString& AFilter) {
            return !AFilter.isEmpty() && fr_playlist::TLowerCaseMatcher(AFilter).Matches(AText, {}, {});
        };
        if (p->EOIsFilterName) result = contains(Event.TaskName, p->EOFilterName);
        if (p->EOIsFilterAction) result = result && contains(Event.FileName, p->EOFilterAction);
        if (p->EOFilterGroupsType == 1) {
            // Works on a copy, so taking out the colour tag leaves the event's own group text
            // alone. An event without a group fails an active group filter.
            QString group = Event.GroupName;
            cv_scheduler::ExtractColorTag(group);
            bool found = false;
            if (!group.isEmpty())
                for (const QString& g : p->EOFilterGroups.split(u'\t', Qt::SkipEmptyParts))
                    if (g.compare(group, Qt::CaseInsensitive) == 0) {
                        found = true;
                        break;
                    }
            result = result && found;
        }
    }
    Event.TestFilterPass = result ? 1 : 0;
    return result;
}

// Gives the block length in whole minutes, at least 5. A playlist of 1000 seconds gives 16.67 and
// so 17; a track of 200,000 milliseconds gives 3 and is raised to 5. Several action lines, or an
// action that is neither playlist nor supported file, also give 5. The first result is kept for
// the run, so later starts of the event reuse it even if macros in the name would expand
// differently by then.
qint32 TEventOverview::GetEventMinutes(TSchedule& Event, TDateTime Time) {
    if (Event.TestDuration > 0) return Event.TestDuration;
    const QStringList lines = TextLines(Event.FileName);
    qint32 minutes = 0;
    if (lines.size() == 1) {
        const QString first = cv_utils::ExpandFileMacros(lines.first(), false, false, Time);
        if (hv_utils::IsPlaylistFile(first))
            minutes = RoundHalfEven(m3u_playlist::GetPlaylistDuration(first) / 60.0);
        else if (cv_utils::IsSupportedExt(hv_utils::ExtractFileExt(first)))
            minutes = RoundHalfEven(double(funcs_bass::GetTrackDuration(first, -1)) / 60000.0);
    }
    Event.TestDuration = std::max(minutes, 5);
    return Event.TestDuration;
}

// Tells whether each event named by the results is still in the list under the same Id. One
// failure sets FNeedProcess, and the answer then stays false until an analysis has finished.
bool TEventOverview::ResultsValid() {
    if (FNeedProcess) return false;
    if (FResultEvents.empty()) return true;
    const cv_scheduler::TScheduleList& list = cv_scheduler::Events();
    QHash<const TSchedule*, const TSchedule*> alive;
    alive.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) alive.insert(list[i], list[i]);
    // The pointer is looked up first; the Id is read only if the event is in the list, so a
    // deleted event is not followed.
    for (const auto& [event, id] : FResultEvents)
        if (!alive.contains(event) || event->Id != id) {
            FNeedProcess = true;
            return false;
        }
    return true;
}

void TEventOverview::BuildPaintMap(double W, int H) {
    if (FPaintMap) return;
    // The map is created before the check, so void results leave an empty map, not a missing one,
    // and the caller can go through it either way.
    FPaintMap.emplace();
    if (!ResultsValid()) return;
    // Longer blocks first, so that shorter ones lie on top of them.
    std::stable_sort(FEventLst.begin(), FEventLst.end(), [](const TEventLstItem& A, const TEventLstItem& B) {
        // Equal lengths are ordered by start and then by lane, so the stacking does not depend on
        // the order the list had before.
        if (A.Minutes != B.Minutes) return A.Minutes > B.Minutes;
        if (A.StartAt != B.StartAt) return A.StartAt < B.StartAt;
        return A.Sched->TestIdx < B.Sched->TestIdx;
    });
    FPaintMap->reserve(FEventLst.size());
    // Pixels per minute: at a width of 2000 this is about 1.39, so a start at 06:00 (minute 360)
    // lies at x = 500 and 30 minutes take about 42 pixels.
    const double ppm = W / 1440.0;
    const double lane = hv_utils::ScaleDPI(6);
    const double lowest = (2 * H) / 3;
    for (const TEventLstItem& e : FEventLst) {
        const double x = (e.StartAt - std::floor(e.StartAt)) * 1440.0 * ppm;
        const double left = std::min(x, W - 1);
        // Each lane begins a little lower, down to two thirds of the height, while all blocks
        // reach the bottom. With a height of 200 and 6 pixels per lane, lane 22 begins at 132, and
        // every lane from 23 on at 133.
        const double top = std::min(e.Sched->TestIdx * lane, lowest);
        // A block that would run past midnight is cut off at the right edge.
        const double right = std::min(x + e.Minutes * ppm, W - 1);
        const double bottom = H - 1;
        FPaintMap->push_back({QRectF(QPointF(left, top), QPointF(right, bottom)), e.Sched->TestColor, e});
    }
}

// Draws from a cached image of blocks and axis, so a mouse move costs one image copy and one
// outline. The cache is rebuilt after NeedRepaint or when the size changes; an unfinished or void
// analysis paints plain white.
void TEventOverview::PaintTo(QPainter& APainter, const QRect& ARect) {
    if (!FDone || !ResultsValid()) {
        APainter.fillRect(ARect, Qt::white);
        return;
    }
    const QSize size = ARect.size();
    if (!FPaintMap || FImage.size() != size) {
        const int axis = APainter.fontMetrics().height() + hv_utils::ScaleDPI(5);
        // The boxes were computed for the old size, and BuildPaintMap keeps an existing map, so it
        // has to be dropped first.
        if (FPaintMap && FImage.size() != size) FPaintMap.reset();
        BuildPaintMap(size.width(), size.height() - axis);
        FImage = QImage(size, QImage::Format_RGB32);
        FImage.fill(Qt::white);
        QPainter p(&FImage);
        p.setFont(APainter.font());
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1));
        for (const TPaintMapItem& item : *FPaintMap) {
            p.setBrush(hv_controls::ToQColor(item.Color));
            p.drawRect(item.Box);
        }
        PaintTimeAxis(p, 0, size.height() - axis, size.width());
    }
    APainter.drawImage(ARect.topLeft(), FImage);
    // The range check matters because the hovered index may stem from an earlier map with more
    // boxes.
    if (FHoverItem >= 0 && size_t(FHoverItem) < FPaintMap->size()) {
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing, false);
        APainter.setPen(QPen(Qt::black, 2));
        APainter.setBrush(Qt::NoBrush);
        // Boxes are relative to the image, so they are shifted to where the image was drawn.
        APainter.drawRect((*FPaintMap)[size_t(FHoverItem)].Box.translated(ARect.topLeft()));
        APainter.restore();
    }
}

void TEventOverview::PaintTimeAxis(QPainter& C, int X, int Y, int W) {
    C.save();
    C.setRenderHint(QPainter::TextAntialiasing, true);
    C.setPen(Qt::black);
    const QFontMetrics fm = C.fontMetrics();
    const double ppm = W / 1440.0;
    const int spacing = fm.horizontalAdvance(QStringLiteral("00:00")) + hv_utils::ScaleDPI(4);
    const int tick = hv_utils::ScaleDPI(4);
    // Starts far enough to the left that the label at 00:00 is drawn.
    int last = -W;
    for (int m = 0; m < 1440; m += 60) {
        const int x = int(std::trunc(X + m * ppm));
        // A label is skipped when it would touch the one before, but its tick is still drawn. At
        // 2000 pixels an hour takes about 83.
        if (x - last >= spacing) {
            C.drawText(x, Y + tick + fm.ascent(), frm_eventoverview::FormatHourLabel(m));
            last = x;
        }
        C.drawLine(x, Y, x, Y + tick);
        // The first hour within one label's width of the right edge is the last one drawn.
        if (x >= W - spacing) break;
    }
    C.restore();
}

// Returns a copy of the entry under the point, or an empty one with AIdx -1, so callers test
// Sched.
TEventOverview::TEventLstItem TEventOverview::FindEventXY(double X, double Y, int& AIdx) {
    AIdx = -1;
    if (!FPaintMap || !FDone) return {};
    // Goes backwards, because later boxes are painted on top and the visible one should win.
    for (int i = int(FPaintMap->size()) - 1; i >= 0; --i) {
        const QRectF& b = (*FPaintMap)[size_t(i)].Box;
        if (b.left() <= X && X <= b.right() && b.top() <= Y && Y <= b.bottom()) {
            // A block of an event that left the list: the results are void until the next analysis.
            if (!ResultsValid()) return {};
            AIdx = i;
            return (*FPaintMap)[size_t(i)].Entry;
        }
    }
    return {};
}

// Adds the action in brackets only when the event has a task name, with its lines joined: actions
// a.mp3 and b.mp3 add " (a.mp3 / b.mp3)".
QString TEventOverview::GetEventDisplayName(const TSchedule& E) {
    QString s = cv_scheduler::EventDisplayName(E);
    if (!E.TaskName.isEmpty()) {
        QString action = E.FileName;
        action.replace(QLatin1String("\r\n"), QLatin1String(" / "));
        action.replace(QLatin1Char('\n'), QLatin1String(" / "));
        s += QStringLiteral(" (") + action + u')';
    }
    return s;
}

QString TEventOverview::ActionText(const QString& S) {
    QString s = S;
    // The pair goes first; otherwise each CR LF would turn into two separators.
    s.replace(QLatin1String("\r\n"), QLatin1String(" / "));
    s.replace(QLatin1Char('\r'), QLatin1String(" / "));
    s.replace(QLatin1Char('\n'), QLatin1String(" / "));
    return s;
}

void TEventOverview::SortByStart() {
    // Starts of one second keep their order of the analysis (list order).
    std::stable_sort(FEventLst.begin(), FEventLst.end(),
                     [](const TEventLstItem& A, const TEventLstItem& B) { return A.StartAt < B.StartAt; });
}

QByteArray TEventOverview::CSVBytes() {
    // The paint map keeps its own copies of the entries; only the list's order changes.
    SortByStart();
    // The code page when it holds every character (the bytes stations have always had), else
    // UTF-8 with a byte-order mark, so that no name is lost.
    QByteArray out;
    if (CSVBytes(out, false)) return out;
    CSVBytes(out, true);
    return out;
}

// Builds the whole CSV text in one encoding. It returns false only without AUtf8, as soon as a
// block holds a character the code page lacks; AOut is then incomplete, and the next call clears
// it.
bool TEventOverview::CSVBytes(QByteArray& AOut, bool AUtf8) {
    AOut.clear();
    AOut.reserve(qsizetype(FEventLst.size()) * 80 + 64);
    if (AUtf8) AOut += "\xEF\xBB\xBF";
    // Rows are converted some at a time: the text stays in the cache.
    QString rows = QStringLiteral("Name,Start time,Action\r\n");
    rows.reserve(16384);
    QByteArray chunk;
    const auto flush = [&] {
        if (AUtf8) AOut += rows.toUtf8();
        else if (!hv_inifile::UnicodeToAnsiLossless(rows, chunk)) return false;
        else AOut += chunk;
        // Empties the text but keeps its buffer for the next block.
        rows.truncate(0);
        return true;
    };
    // Each event's two fields once; the time format once.
    QHash<const TSchedule*, std::pair<QString, QString>> fields;
    const QLocale locale;
    const QString format = frm_event::LongTimeFormat();
    for (const TEventLstItem& e : FEventLst) {
        // An event may start many times a day, so its name and action are built at the first row
        // and looked up afterwards. The stored parts already include the commas and the line end.
        auto f = fields.find(e.Sched);
        if (f == fields.end())
            f = fields.insert(e.Sched, {CSVField(GetEventDisplayName(*e.Sched)) + u',',
                                        u',' + CSVField(ActionText(e.Sched->FileName)) + QLatin1String("\r\n")});
        rows += f->first;
        // The locale's time format may contain a comma, so the time is quoted like other fields
        // where needed.
        rows += CSVField(locale.toString(frm_event::TimeOfDay(e.StartAt), format));
        rows += f->second;
        if (rows.size() >= 8192 && !flush()) return false;
    }
    // Writes the rest, which for a day without starts is just the heading line.
    return flush();
}

void TEventOverview::ExportCSV(const QString& FileName) {
    // Rows name their events: results that name an event no longer in the list are void.
    if (!FDone || !ResultsValid()) {
        hv_utils::MyMessageBox(QStringLiteral("The events have changed since the analysis. Analyze the day again to export it."),
                               QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // The content is complete in memory before the file is opened.
    const QByteArray bytes = CSVBytes();
    QString error;
    const QFileInfo target(FileName);
    hv_utils::TCheckedFileWriter f(FileName);
    // Each step runs only if the one before succeeded, and the first failure supplies the message.
    // An existing target that is a folder or read-only is refused before anything is opened.
    if (target.exists() && (!target.isFile() || !target.isWritable()))
        error = QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, QStringLiteral("Permission denied"));
    else if (!f.Open())
        error = QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, f.ErrorString());
    else if (!f.Write(bytes) || !f.Commit().isEmpty())
        error = QStringLiteral("Error writing file \"%1\". %2").arg(FileName, f.ErrorString());
    if (!error.isEmpty()) hv_utils::MyMessageBox(error, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
}

// ---- Paint box ---------------------------------------------------------------------------

TEventOverviewPaintBox::TEventOverviewPaintBox(QWidget* AParent) : QWidget(AParent) {
    // Moves are reported without a pressed button too, which the hover display needs.
    setMouseTracking(true);
    // Qt then does not clear the background before painting; PaintTo covers the whole box in
    // either case.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TEventOverviewPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (OnPaint) OnPaint(p);
}

void TEventOverviewPaintBox::mouseMoveEvent(QMouseEvent* e) {
    if (OnMouseMove) OnMouseMove(e->position().toPoint());
}

void TEventOverviewPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    if (OnMouseUp) OnMouseUp(e->position().toPoint());
}

void TEventOverviewPaintBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (OnDblClick) OnDblClick(e->position().toPoint());
}

void TEventOverviewPaintBox::leaveEvent(QEvent*) {
    if (OnMouseLeave) OnMouseLeave();
}

// ---- TEventOverviewFrm -------------------------------------------------------------------

TEventOverviewFrm::TEventOverviewFrm(QWidget* AOwner)
    : QDialog(AOwner), FUi(std::make_unique<Ui::TEventOverviewFrm>()), FEvents(std::make_unique<TEventOverview>()) {
    FUi->setupUi(this);
    setWindowFlag(Qt::Window);
    lbShowEvents = FUi->lbShowEvents;
    cbDay = FUi->cbDay;
    dpDate = FUi->dpDate;
    btFilters = FUi->btFilters;
    btAnalyze = FUi->btAnalyze;
    ProgressBar1 = FUi->ProgressBar1;
    btStop = FUi->btStop;
    btExport = FUi->btExport;
    btHelp = FUi->btHelp;
    ScrollBox1 = FUi->ScrollBox1;
    PaintBox1 = FUi->PaintBox1;
    lbEvent = FUi->lbEvent;
    Button1 = FUi->Button1;
    resize(hv_utils::ScaleDPI(794), hv_utils::ScaleDPI(253));
    setMinimumSize(hv_utils::ScaleDPI(788), hv_utils::ScaleDPI(253));
    ProgressBar1->setRange(0, 100);
    // The viewport's height decides the height of the paint box, so its resizes are watched in
    // eventFilter.
    ScrollBox1->viewport()->installEventFilter(this);
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);

    // The analysis knows nothing of the window; these callbacks are its only way back to it.
    FEvents->FOnProgressBegin = [this] { DoProgressBegin(); };
    FEvents->FOnProgress = [this] { DoProgress(); };
    FEvents->FOnProgressEnd = [this] { DoProgressEnd(); };
    PaintBox1->OnPaint = [this](QPainter& P) { FEvents->PaintTo(P, PaintBox1->rect()); };
    PaintBox1->OnMouseMove = [this](QPoint P) { PaintBoxMouseMove(P); };
    PaintBox1->OnMouseUp = [this](QPoint P) { PaintBoxMouseUp(P); };
    PaintBox1->OnDblClick = [this](QPoint) { PaintBoxDblClick(); };
    PaintBox1->OnMouseLeave = [this] {
        FEvents->FHoverItem = -1;
        PaintBox1->update();
    };

    // This signal comes only from a choice by the user, whereas dateChanged below also fires when
    // code sets the date; hence the signal blockers around setDate.
    connect(cbDay, &QComboBox::activated, this, [this] { cbDayChange(); });
    connect(dpDate, &QDateEdit::dateChanged, this, [this] { Analyze(); });
    connect(btAnalyze, &QPushButton::clicked, this, [this] { Analyze(); });
    connect(btStop, &QPushButton::clicked, this, [this] { FEvents->Stop(); });
    connect(btExport, &QPushButton::clicked, this, [this] { btExportClick(); });
    connect(btFilters, &QPushButton::clicked, this, [this] { btFiltersClick(); });
    connect(btHelp, &QPushButton::clicked, this, [this] { btHelpClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { close(); });
}

TEventOverviewFrm::~TEventOverviewFrm() { FEvents->Stop(); }

// Spontaneous show events come from the window system, for instance after minimizing, and must not
// reset the chosen day.
void TEventOverviewFrm::showEvent(QShowEvent* AEvent) {
    if (!AEvent->spontaneous()) FormShow();
    QDialog::showEvent(AEvent);
}

void TEventOverviewFrm::FormShow() {
    hv_utils::SetDefaultFormFont(this);
    com_settings::TranslateForm(this, QStringLiteral("Eventoverview.Captions"), false);
    frm_eventoverview::TranslateItems(cbDay, com_settings::GetLangFileName(), QStringLiteral("Eventoverview.Captions"),
                                      QStringLiteral("p%1"));
    {
        const QSignalBlocker block(dpDate);
        cbDay->setCurrentIndex(0);
        dpDate->setDate(frm_event::DateOf(com_settings::NowTZ()));
    }
    dpDate->setEnabled(false);
    // Queued, so that the viewport has its final height when the paint box is sized.
    QMetaObject::invokeMethod(this, [this] { AfterShow(); }, Qt::QueuedConnection);
}

void TEventOverviewFrm::AfterShow() {
    SetEventText(QString());
    PaintBox1->resize(kOverviewBoxWidth, ScrollBox1->viewport()->height());
}

bool TEventOverviewFrm::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == ScrollBox1->viewport() && AEvent->type() == QEvent::Resize) {
        PaintBox1->resize(kOverviewBoxWidth, ScrollBox1->viewport()->height());
        FEvents->NeedRepaint();
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TEventOverviewFrm::resizeEvent(QResizeEvent* AEvent) {
    QDialog::resizeEvent(AEvent);
    FEvents->NeedRepaint();
    // The label's width may have changed, so the full text is shortened anew.
    SetEventText(FEventText);
}

void TEventOverviewFrm::closeEvent(QCloseEvent* AEvent) {
    FEvents->Stop();
    QDialog::closeEvent(AEvent);
}

void TEventOverviewFrm::reject() {
    FEvents->Stop();
    QDialog::reject();
}

// Choices 0 and 1 are today and tomorrow, the index being the number of days added. Choice 2 only
// unlocks the date box, whose change then starts the analysis.
void TEventOverviewFrm::cbDayChange() {
    dpDate->setEnabled(false);
    const int choice = cbDay->currentIndex();
    if (choice == 2) {
        dpDate->setEnabled(true);
        return;
    }
    if (choice != 0 && choice != 1) return;
    {
        // Without the blocker the new date would start an analysis of its own, besides the one
        // below.
        const QSignalBlocker block(dpDate);
        dpDate->setDate(frm_event::DateOf(com_settings::NowTZ() + choice));
    }
    Analyze();
}

// Ignored while a run is in progress. The date is passed with the time 00:00.
void TEventOverviewFrm::Analyze() {
    if (!FEvents->Done()) return;
    FEvents->DoProcessDay(frm_event::CombineDateTime(dpDate->date(), QTime(0, 0)));
}

// The frame must exist and still be registered as a scheduler frame before it is used.
bool TEventOverviewFrm::FrameExists() const {
    return FFrame && fr_scheduler::SchedulerFrames().contains(FFrame.data());
}

void TEventOverviewFrm::DoProgressBegin() {
    hv_utils::SetControlsVisible({ProgressBar1, btStop}, true);
    // An export waits for the whole day.
    hv_utils::SetControlsEnabled({cbDay, btAnalyze, dpDate, btExport}, false);
    ProgressBar1->setValue(0);
}

void TEventOverviewFrm::DoProgress() {
    const qint64 max = FEvents->ProgressMax();
    // Without events the maximum is 0, and the test avoids dividing by it. 4,320,000 of 8,640,000
    // units show as 50.
    ProgressBar1->setValue(max == 0 ? 0 : RoundHalfEven(double(FEvents->ProgressCur()) / double(max) * 100.0));
}

void TEventOverviewFrm::DoProgressEnd() {
    hv_utils::SetControlsVisible({ProgressBar1, btStop}, false);
    hv_utils::SetControlsEnabled({cbDay, btAnalyze, btExport}, true);
    // The date box is unlocked again only if the free date choice is selected.
    dpDate->setEnabled(cbDay->currentIndex() == 2);
    FEvents->NeedRepaint();
    PaintBox1->repaint();
}

void TEventOverviewFrm::SetEventText(const QString& AText) {
    FEventText = AText;
    // A long name keeps its start and its end.
    lbEvent->setText(lbEvent->fontMetrics().elidedText(AText, Qt::ElideMiddle, std::max(lbEvent->width(), 1)));
    lbEvent->setToolTip(AText);
    lbEvent->setAccessibleName(AText);
}

void TEventOverviewFrm::PaintBoxMouseMove(QPoint P) {
    int idx = -1;
    const TEventOverview::TEventLstItem e = FEvents->FindEventXY(P.x(), P.y(), idx);
    if (e.Sched) {
        FEvents->FHoverItem = idx;
        SetEventText(frm_event::LongTimeText(frm_event::TimeOfDay(e.StartAt)) + u' ' +
                     TEventOverview::GetEventDisplayName(*e.Sched));
    } else {
        FEvents->FHoverItem = -1;
        SetEventText(QString());
    }
    PaintBox1->update();
}

// Remembers the event only if the scheduler frame could select it. On a double click Qt delivers
// the first release before the double-click event, so PaintBoxDblClick finds the event already
// selected and just presses the frame's edit button.
void TEventOverviewFrm::PaintBoxMouseUp(QPoint P) {
    FLastClickEvent = {};
    int idx = -1;
    const TEventOverview::TEventLstItem e = FEvents->FindEventXY(P.x(), P.y(), idx);
    if (e.Sched && FrameExists() && FFrame->DoSelectEvent(e.Sched)) FLastClickEvent = e;
}

void TEventOverviewFrm::PaintBoxDblClick() {
    if (FLastClickEvent.Sched && FrameExists() && FFrame->btsedit) FFrame->btsedit->click();
}

void TEventOverviewFrm::btExportClick() {
    const QString file = ui::askSaveFileName(QStringLiteral("CSV|*.csv"), QStringLiteral("csv"));
    if (!file.isEmpty()) FEvents->ExportCSV(file);
}

void TEventOverviewFrm::btFiltersClick() {
    TEventFilterFrm f(this);
    f.exec();
}

void TEventOverviewFrm::btHelpClick() {
    hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/events-overview.htm"));
}

// ---- Unit routines -----------------------------------------------------------------------

namespace frm_eventoverview {

namespace {
// Holds the single window. The guarded pointer turns null when the window is destroyed, for
// instance with its owner, and the next ShowEventOverview makes a new one.
QPointer<TEventOverviewFrm>& Window() {
    static QPointer<TEventOverviewFrm> w;
    return w;
}
} // namespace

// AOwner counts only when the window is created; AFrame replaces the earlier frame on each call,
// so clicks go to the frame that asked last.
TEventOverviewFrm* ShowEventOverview(QWidget* AOwner, TSchedulerFr* AFrame) {
    QPointer<TEventOverviewFrm>& w = Window();
    if (!w) w = new TEventOverviewFrm(AOwner);
    w->FFrame = AFrame;
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

TEventOverviewFrm* EventOverviewWindow() { return Window(); }

void FreeEventOverview() { delete Window().data(); }

// 90 minutes give "01:30".
QString FormatHourLabel(int AMinutes) { return QString::asprintf("%.2d:%.2d", AMinutes / 60, AMinutes % 60); }

void InstallEventOverview() {
    fr_scheduler::Hooks().ShowEventOverview = [](TSchedulerFr* AFrame) {
        ShowEventOverview(AFrame ? AFrame->window() : nullptr, AFrame);
    };
}

// Item 0 is looked up under the key made from AKeyFormat with 0, so "p%1" gives p0, p1 and so on.
// A missing key keeps the item's present text, and a missing or unreadable file changes nothing.
void TranslateItems(QComboBox* ABox, const QString& ALangFile, const QString& ASection, const QString& AKeyFormat) {
    if (!QFileInfo::exists(ALangFile)) return;
    const THvMemIniFile ini(ALangFile);
    if (ini.ReadError()) return;
    for (int i = 0; i < ABox->count(); ++i)
        ABox->setItemText(i, ini.ReadString(ASection, AKeyFormat.arg(i), ABox->itemText(i)));
}

} // namespace frm_eventoverview
