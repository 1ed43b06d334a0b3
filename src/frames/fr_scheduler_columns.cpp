// The event list's cells: texts, images, row and text colours, the tree colour by the on/off
// switch, the comparison and sorting by header clicks and the 5 s timer, the screen-reader
// sort menu and the column chooser.
#include "fr_scheduler.h"

#include "HvControlTypes.h"
#include "HvVirtualTrees.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_scheduler_cmds.h"
#include "fr_playlist.h"
#include "frm_schedulercolumns.h"
#include "hv_utils_ui.h"
#include "hv_vtutils.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QRegularExpression>
#include <cmath>

namespace {

using TRow = TSchedulerTreeModel::TNode;

const TProfile* Profile() { return com_settings::CurrentProfile(); }

// Gives the format for the time texts. A locale format such as "h:mm:ss AP t" becomes "h:mm:ss
// AP". The result is reused until the locale's name changes, because this is called for cell after
// cell while painting.
QString TimeFormat() {
    if (Profile() && Profile()->ForceClock24h) return QStringLiteral("HH:mm:ss");
    // The locale's long time format without its time-zone part (kept per locale).
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    static QString lastLocale, lastFormat;
    const QLocale loc;
    if (loc.name() != lastLocale || lastFormat.isEmpty()) {
        lastLocale = loc.name();
        lastFormat = loc.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
    }
    return lastFormat;
}

// Turns the fraction of a day into a time: 0.75 is 64800000 ms, or 18:00. Rounding can reach the
// full 86400000 ms just before midnight, which QTime cannot hold, so the remainder brings it back
// to 00:00.
QTime TimeOfDay(double ADateTime) {
    const double a = std::fabs(ADateTime);
    const qint64 ms = qint64(std::llround((a - std::floor(a)) * 86400000.0)) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

// Day 0 is 30 December 1899, so a value of 2.5 gives 1 January 1900.
QDate DateOf(double ADateTime) {
    return QDate(1899, 12, 30).addDays(qint64(std::floor(std::fabs(ADateTime))));
}

// The two halves used for sorting: 45000.75 gives the day 45000 and the time 0.75, so the date
// column ignores the time and the time column the date.
double DatePart(double V) { return std::trunc(V); }
double TimePart(double V) { return std::fabs(V - std::trunc(V)); }

int Sign(double V) { return V > 0 ? 1 : V < 0 ? -1 : 0; }

// Built on first use and shared by the text comparisons, which therefore ignore case and follow
// the locale's order.
QCollator& Collator() {
    static QCollator c = [] {
        QCollator r;
        r.setCaseSensitivity(Qt::CaseInsensitive);
        return r;
    }();
    return c;
}

int EventPosition(const TSchedule* Q) { return cv_scheduler::Events().IndexOf(Q); }

} // namespace

namespace fr_scheduler {

// Reads the seven day flags as a binary number with the first day of the week as the highest bit.
// "0100000" gives 32; if the week starts on Monday the first flag moves to the end, the string
// becomes "1000000" and the key 64.
int WeekDaysSortKey(const TSchedule& Event) {
    QString d = QString::fromLatin1(Event.Days.data(), 7);
    if (com_settings::WeekStartsMonday()) d = d.mid(1) + d.left(1);
    int key = 0;
    for (int i = 1; i <= 7; ++i)
        if (d[i - 1] == QLatin1Char('1')) key += 1 << (7 - i);
    return key;
}

// A disabled event counts as having no next run, whatever time is still stored in it. Both values
// are compared directly, so two events without a start come out equal.
int CompareNextRun(const TSchedule& Event1, const TSchedule& Event2) {
    const double a = Event1.EnabledEvent ? Event1.IntTimeToStart : cv_scheduler::kNoStart;
    const double b = Event2.EnabledEvent ? Event2.IntTimeToStart : cv_scheduler::kNoStart;
    return a == b ? 0 : a > b ? 1 : -1;
}

} // namespace fr_scheduler

// ---------------------------------------------------------------------------------------
// Texts and images

QString TSchedulerFr::EventListGetText(const TRow* ANode, int AColumn) const {
    // A group row has text only in the main column. For an event the column decides, and a column
    // with nothing to show yields a single space, which the delegate does not draw.
    if (!ANode) return {};
    const TSchedule* Q = ANode->Data.Event;
    if (!Q) {
        if (AColumn != FMainColumn) return {};
        QString name = ANode->Data.GroupName;
        const TColor c = cv_scheduler::ExtractColorTag(name);
        // ExtractColorTag works on a copy, so the node keeps the full name. The colour it finds is
        // stored in the node, where TextColor picks it up.
        const_cast<TRow*>(ANode)->Data.GroupColor = c;
        return name;
    }
    QString t;
    switch (AColumn) {
    case colRunIn:
        t = Q->TimeToStart;
        // The asterisk marks an event that has a run time but is set to start by DTMF only.
        if (!t.isEmpty() && Q->DTMFOn && Q->DTMFOnly) t += QLatin1Char('*');
        break;
    case colDate:
        if (Q->UseDate) {
            QString f = QLocale().dateFormat(QLocale::ShortFormat);
            // Every "yy" of the format shows as "**" (a placeholder that no format letter is).
            if (Q->EveryYear) f.replace(QRegularExpression(QStringLiteral("yy"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("\u0001\u0001"));
            // For a yearly event "dd.MM.yyyy" turns into a text such as "24.12.****".
            t = QLocale().toString(DateOf(Q->Time), f).replace(QChar(1), QLatin1Char('*'));
        }
        break;
    case colTime: {
        // A DTMF-only event shows its tone string in place of a time. The others follow TimeType:
        // one time, a pattern of hours, minutes and seconds, or a list of extra times.
        if (Q->DTMFOn && Q->DTMFOnly) {
            t = Q->DTMFString;
            break;
        }
        const QString f = TimeFormat();
        if (Q->TimeType == 0) {
            t = QLocale().toString(TimeOfDay(Q->Time), f);
        } else if (Q->TimeType == 1) {
            // Each "1" in Hours stands for the hour at its position, so flags set at 8 and 9 give
            // "H (8,9)". The loop also stops at the end of a string shorter than 24.
            QStringList hours;
            for (int h = 0; h < 24 && h < Q->Hours.size(); ++h)
                if (Q->Hours[h] == QLatin1Char('1')) hours << QString::number(h);
            t = QStringLiteral("H (%1) M (%2) S (%3)").arg(hours.join(QLatin1Char(',')), Q->Minutes, Q->Seconds);
        } else if (Q->TimeType == 2) {
            // The list of extra times is parsed when it is first needed and kept in the event,
            // hence the cast from const. The text starts with their number, as in "(2) 10:00:00
            // 14:30:00".
            auto* q = const_cast<TSchedule*>(Q);
            if (q->AdditionalTimeArr.isEmpty() && !q->AdditionalTime.isEmpty())
                cv_scheduler::ParseAdditionalTime(q->AdditionalTime, q->AdditionalTimeArr);
            QStringList times;
            for (const TTimeArrayItem& a : std::as_const(q->AdditionalTimeArr)) times << QLocale().toString(TimeOfDay(a.Time), f);
            t = QStringLiteral("(%1) %2").arg(q->AdditionalTimeArr.size()).arg(times.join(QLatin1Char(' ')));
        }
        break;
    }
    case colNoWait:
        if (Q->Imm) t = QStringLiteral("\u25CF");
        break;
    case colWeekDays:
        t = cv_scheduler::FormatWeekDays(Q->Days, Q->UseDaysOfWeek, Q->UseDate, Q->Time);
        break;
    case colAction:
        // Several files are stored in one string with line breaks between them; they are shown on
        // one line with bars as separators.
        if (Q->FileName.contains(QLatin1String("\r\n")))
            t = QStringLiteral("multiple: ") + QString(Q->FileName).replace(QLatin1String("\r\n"), QLatin1String(" | "));
        else
            t = cv_scheduler::EventFileDisplayName(Q->FileName);
        break;
    case colName:
        t = Q->TaskName;
        break;
    case colNextRun:
        t = Q->NextRunStr;
        break;
    case colOverlay:
        if (Q->Above) t = QStringLiteral("\u25CF");
        break;
    case colMusicLevel:
        if (Q->Above) t = QString::number(Q->MuteLev);
        break;
    case colManual:
        if (Q->ManualStart != 0) t = QLocale().toString(TimeOfDay(Q->ManualStart), TimeFormat());
        break;
    default:
        break;
    }
    return t.isEmpty() ? QStringLiteral(" ") : t;
}

int TSchedulerFr::EventListGetImageIndex(const TRow* ANode, int AColumn) const {
    if (!ANode || !ANode->Data.Event) return -1;
    // The image belongs to visual position 0, not to a fixed column, so it stays at the left edge
    // when the user moves columns.
    if (FEventList->header()->visualIndex(AColumn) != 0) return -1;
    return ANode->Data.Event->ItemImageIndex;
}

// ---------------------------------------------------------------------------------------
// Colours

TColor TSchedulerFr::RowColor(const TRow* ANode, bool ASelected) const {
    const TSchedule* Q = ANode ? ANode->Data.Event : nullptr;
    // clNone means no colour of its own: the model then returns no brush and the delegate fills
    // nothing. Group rows get it, and so do all events unless the switch is fully on.
    if (!Q || cbSchedule->checkState() != Qt::Checked) return clNone;
    TColor c = Q->BackColor;
    if (Q->Flashing && !ASelected) c = fr_scheduler::SchedulerFlashColor();
    // Comes after the flash colour on purpose: a disabled event does not flash.
    if (!Q->EnabledEvent) c = clWindow;
    if (fr_playlist::VisualStyleActive() && c == clWindow) return hv_controls::FromQColor(FEventList->palette().color(QPalette::Base));
    return c;
}

TColor TSchedulerFr::TextColor(const TRow* ANode, bool ASelected) const {
    const TSchedule* Q = ANode ? ANode->Data.Event : nullptr;
    // A group takes the colour of its tag, or the normal text colour if it has none.
    if (!Q) return ANode && ANode->Data.GroupColor != clNone ? ANode->Data.GroupColor : clWindowText;
    const bool style = fr_playlist::VisualStyleActive();
    TColor c = Q->FontColor;
    const TColor styleText = hv_controls::FromQColor(FEventList->palette().color(QPalette::Text));
    if (style && c == clWindowText) c = styleText;
    // Black text on a dark event colour would be unreadable under a visual style, so the style's
    // text colour replaces it.
    if (hv_utils::GetColorLuminance(hv_utils::ColorToRGB(Q->BackColor)) < 50 && c == 0 && style) c = styleText;
    if (Q->Flashing && ASelected && fr_scheduler::SchedulerFlashColor() != clWindow) c = fr_scheduler::SchedulerFlashColor();
    // Last, so that grey wins over the event's own colour and the flash whenever the event cannot
    // run by schedule.
    if (cbSchedule->checkState() != Qt::Checked || !Q->EnabledEvent) c = clGray;
    return c;
}

TColor TSchedulerFr::SelectedTextColor(const TRow* ANode) const {
    const TSchedule* Q = ANode ? ANode->Data.Event : nullptr;
    if (!Q) return clNone;
    const TColor c = TextColor(ANode, true);
    const bool flash = Q->Flashing && fr_scheduler::SchedulerFlashColor() != clWindow;
    // clNone leaves the delegate to use the usual highlighted text colour. Only a flashing or a
    // greyed event keeps its own colour while selected.
    return flash || c == clGray ? c : clNone;
}

void TSchedulerFr::ApplyOnOffColors() {
    QPalette vp = FEventList->viewport()->palette();
    QPalette cp = cbSchedule->palette();
    if (cbSchedule->checkState() == Qt::Checked) {
        // Taken from the application's palette, because the tree's own may still hold the tint
        // from the off state.
        vp.setColor(QPalette::Base, qApp->palette().color(QPalette::Base));
        cp.setColor(QPalette::WindowText, hv_controls::ToQColor(clGreen));
    } else {
        // The brightness of the application's background decides between a light and a dark tint,
        // so the off state fits dark themes too.
        const double lum = hv_utils::GetColorLuminance(hv_controls::FromQColor(qApp->palette().color(QPalette::Base)));
        vp.setColor(QPalette::Base, hv_controls::ToQColor(lum > 100 ? TColor(0xF4F4F4) : TColor(0x252525)));
        cp.setColor(QPalette::WindowText, hv_controls::ToQColor(TColor(255)));
    }
    FEventList->viewport()->setPalette(vp);
    // The tree's palette gets the same base as its viewport, since RowColor reads the base colour
    // from the tree.
    FEventList->setPalette([&] {
        QPalette p = FEventList->palette();
        p.setColor(QPalette::Base, vp.color(QPalette::Base));
        return p;
    }());
    cbSchedule->setPalette(cp);
    RepaintTree();
}

// The model holds no display rules: it finds the row and asks the frame for text, image and
// colours. An empty QVariant tells the delegate to fall back on its default.
QVariant TSchedulerTreeModel::data(const QModelIndex& AIndex, int ARole) const {
    const TRow* n = NodeOf(AIndex);
    if (!n) return {};
    const int col = AIndex.column();
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return FFrame->EventListGetText(n, col);
    case Qt::DecorationRole: {
        const int img = FFrame->EventListGetImageIndex(n, col);
        if (img < 0) return {};
        // Uses the tree's icon height, or 16 if none is set, and never goes below 8.
        const int size = std::max(8, FFrame->EventList()->iconSize().height() > 0 ? FFrame->EventList()->iconSize().height() : 16);
        return fr_scheduler::EventImage(FFrame->IconSet(), img, size);
    }
    case Qt::BackgroundRole: {
        // The selection is asked here because data() is not told about it, and RowColor leaves out
        // the flash for a selected row.
        const bool sel = FFrame->Selection()->isRowSelected(AIndex.row(), AIndex.parent());
        const TColor c = FFrame->RowColor(n, sel);
        if (c == clNone) return {};
        return QBrush(hv_controls::ToQColor(c));
    }
    case Qt::ForegroundRole: {
        const bool sel = FFrame->Selection()->isRowSelected(AIndex.row(), AIndex.parent());
        return QBrush(hv_controls::ToQColor(FFrame->TextColor(n, sel)));
    }
    case SelectedTextRole: {
        const TColor c = FFrame->SelectedTextColor(n);
        if (c == clNone) return {};
        return QBrush(hv_controls::ToQColor(c));
    }
    case Qt::SizeHintRole:
        // The width of -1 leaves the column's width out of it; only the height is prescribed, and
        // only if one has been set.
        if (RowHeight() > 0) return QSize(-1, RowHeight());
        return {};
    case Qt::FontRole:
        if (!n->Data.Event && !n->Data.GroupName.isEmpty()) {
            QFont f = FFrame->EventList()->font();
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------
// Grid lines: each cell paints its right and bottom edge in the frame's grid colour.

namespace {

// Paints the event cells from the roles that TSchedulerTreeModel::data answers. SetGridColor
// installs it, and the frame is both its parent and the source of the grid colour.
class TSchedulerGridDelegate : public QStyledItemDelegate {
public:
    explicit TSchedulerGridDelegate(TSchedulerFr* AFrame) : QStyledItemDelegate(AFrame), FFrame(AFrame) {}
    // The cell painted directly from the model's roles: background or selection, the image,
    // the text cut with an ellipsis, then the grid lines.
    void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
        // The painter is shared with the other cells, so the font and pen set below must not
        // outlast this one.
        P->save();
        const bool selected = O.state & QStyle::State_Selected;
        // The selection covers the event's own colour. It is painted with the active palette, so
        // it looks the same when the list has no focus.
        if (selected) {
            P->fillRect(O.rect, O.palette.brush(QPalette::Active, QPalette::Highlight));
        } else {
            const QVariant bg = I.data(Qt::BackgroundRole);
            if (bg.isValid()) P->fillRect(O.rect, bg.value<QBrush>());
        }
        QRect r = O.rect.adjusted(3, 0, -3, 0);
        const QVariant deco = I.data(Qt::DecorationRole);
        if (deco.isValid()) {
            const QPixmap pm = deco.value<QPixmap>();
            P->drawPixmap(r.left(), r.top() + (r.height() - pm.height()) / 2, pm);
            // The text starts 4 pixels after the image; in cells without one it keeps the 3 pixel
            // margin.
            r.setLeft(r.left() + pm.width() + 4);
        }
        const QVariant font = I.data(Qt::FontRole);
        if (font.isValid()) P->setFont(font.value<QFont>());
        else P->setFont(O.font);
        // A selected cell asks for the separate role, where a missing value means the highlighted
        // text colour and not the event's own.
        const QVariant fg = I.data(selected ? TSchedulerTreeModel::SelectedTextRole : int(Qt::ForegroundRole));
        P->setPen(fg.isValid() ? fg.value<QBrush>().color()
                               : O.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
        const QString text = I.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && text != QLatin1String(" ")) {
            const QFontMetrics fm = P->fontMetrics();
            const bool fits = fm.horizontalAdvance(text) <= r.width();
            P->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        fits ? text : fm.elidedText(text, Qt::ElideRight, r.width()));
        }
        // Drawn last, so that neither the background nor the text covers the lines.
        P->setPen(hv_controls::ToQColor(FFrame->GridColor()));
        P->drawLine(O.rect.topRight(), O.rect.bottomRight());
        P->drawLine(O.rect.bottomLeft(), O.rect.bottomRight());
        P->restore();
    }

private:
    TSchedulerFr* FFrame;
};

} // namespace

void TSchedulerFr::SetGridColor(TColor AColor) {
    FGridColor = AColor;
    // A view has a standard delegate from the start, so the cast is what tells whether ours is
    // already set. It is created once; later calls only change the colour and repaint. The view
    // does not own it, the frame does as its parent.
    if (!FEventList->itemDelegate() || !dynamic_cast<TSchedulerGridDelegate*>(FEventList->itemDelegate()))
        FEventList->setItemDelegate(new TSchedulerGridDelegate(this));
    FEventList->viewport()->update();
}

// ---------------------------------------------------------------------------------------
// Sorting

int TSchedulerFr::EventListCompareNodes(const TRow* A, const TRow* B, int AColumn) const {
    // Returns the order for an ascending sort. Rules that must hold in both directions flip their
    // sign when descending, to cancel out the reversal that goes with the flag passed to
    // SortNodes.
    const TSchedule* Q1 = A->Data.Event;
    const TSchedule* Q2 = B->Data.Event;
    const bool desc = FSortDescending;
    if (Q1 && Q2 && AColumn != -1) {
        int r = 0;
        switch (AColumn) {
        case colRunIn:
        case colNextRun:
            r = fr_scheduler::CompareNextRun(*Q1, *Q2);
            break;
        case colDate:
            r = Sign(DatePart(Q1->Time) - DatePart(Q2->Time));
            break;
        case colTime:
            r = Sign(TimePart(Q1->Time) - TimePart(Q2->Time));
            break;
        case colNoWait:
            r = int(Q1->Imm) - int(Q2->Imm);
            break;
        case colWeekDays:
            r = fr_scheduler::WeekDaysSortKey(*Q1) - fr_scheduler::WeekDaysSortKey(*Q2);
            break;
        case colAction:
            r = Collator().compare(Q1->FileName, Q2->FileName);
            break;
        case colName:
            r = Collator().compare(Q1->TaskName, Q2->TaskName);
            break;
        case colOverlay:
            r = int(Q1->Above) - int(Q2->Above);
            break;
        case colMusicLevel:
            // Multiplying by Above makes the level 0 for events without overlay, which show no
            // level either.
            r = Q1->MuteLev * int(Q1->Above) - Q2->MuteLev * int(Q2->Above);
            break;
        case colManual:
            r = Sign(TimePart(Q1->ManualStart) - TimePart(Q2->ManualStart));
            // Events with a manual start come before those without one in both directions.
            if ((Q1->ManualStart != 0) != (Q2->ManualStart != 0)) r = (Q1->ManualStart != 0 ? -1 : 1) * (desc ? -1 : 1);
            break;
        default:
            break;
        }
        // This overrides the column's result: enabled events stay above disabled ones whichever
        // column is sorted.
        if (Q1->EnabledEvent != Q2->EnabledEvent) r = (Q1->EnabledEvent ? -1 : 1) * (desc ? -1 : 1);
        // A tie is settled by the position in the events list, so two different events in the list
        // do not compare as equal and keep a fixed order from one sort to the next.
        if (r == 0) r = EventPosition(Q1) - EventPosition(Q2);
        return r;
    }
    int r = 0;
    // Two groups are ordered by name. A group next to an event comes after it in both directions.
    if (!Q1 && !Q2) r = Collator().compare(A->Data.GroupName, B->Data.GroupName);
    else if (!Q1) r = 1;
    else if (!Q2) r = -1;
    return desc ? -r : r;
}

// Column -1 stands for unsorted and hides the arrow.
void TSchedulerFr::SetSort(int AColumn, bool ADescending) {
    FSortColumn = AColumn;
    FSortDescending = ADescending;
    QHeaderView* h = FEventList->header();
    h->setSortIndicatorShown(AColumn >= 0);
    if (AColumn >= 0) h->setSortIndicator(AColumn, ADescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TSchedulerFr::EventListHeaderClick(int AColumn) {
    const bool allow = Profile() && Profile()->AllowScheduleSort;
    // Clicks on one column go from ascending to descending to unsorted; another column starts
    // again with ascending.
    if (allow && AColumn != FSortColumn) {
        SetSort(AColumn, false);
    } else if (!FSortDescending) {
        SetSort(FSortColumn, true);
    } else {
        SetSort(-1, false);
    }
    DoSortScheduleList();
}

void TSchedulerFr::DoSortScheduleList() {
    // Covers the unsorted state as well: with column -1 the rows stay as they are.
    if (!(Profile() && Profile()->AllowScheduleSort) || FSortColumn < 0 || FSortColumn > TSchedulerTreeModel::kColumnCount) return;
    const int col = FSortColumn;
    FModel->SortNodes([this, col](const TRow* A, const TRow* B) { return EventListCompareNodes(A, B, col); }, FSortDescending);
}

void TSchedulerFr::tmrScheduleListSortTimer() {
    // Only these columns are sorted again by the timer, as time passing can change their order;
    // the others wait for the next sort.
    if (FSortColumn == colRunIn || FSortColumn == colNextRun || FSortColumn == colManual) DoSortScheduleList();
}

void TSchedulerFr::pmSchedulerHeaderPopup() {
    const TSystemIni* sys = com_settings::SystemIni();
    // The sort entries are for screen reader users, who cannot easily click a header. Their
    // actions carry the column number, which SortMenuClick hands on as if the header had been
    // clicked.
    if (!sys || !sys->ScreenReaderMode) return;
    hv_vtutils::FillColumnsMenu(FEventList, Sort1, [this](QAction* a) { SortMenuClick(a); }, this);
}

void TSchedulerFr::SortMenuClick(QAction* ASender) { EventListHeaderClick(ASender->data().toInt()); }

void TSchedulerFr::Columns2Click() {
    TSchedulerColumnsFrm::ShowForm(this);
    // The chooser can change which columns are shown, so the one that carries the group names is
    // worked out again.
    UpdateMainColumn();
}

// ---------------------------------------------------------------------------------------
// Images: our own pictures, drawn at the size asked for.

namespace fr_scheduler {

namespace {
// Declared ahead for EventImage. Both unnamed namespaces in fr_scheduler are the same one within a
// source file, so the definition below matches.
QPixmap DrawEventImage(int ASet, int AIndex, int ASize);
} // namespace

QPixmap EventImage(int ASet, int AIndex, int ASize) {
    // Drawn once per set, index and size.
    static QHash<quint64, QPixmap> cache;
    // Packs the three numbers into one key: the set from bit 48, the index in bits 32 to 47, the
    // size below. Set 1, index 2 and size 16 give 0x0001000200000010. Entries are never removed,
    // so each new size adds to the cache.
    const quint64 key = (quint64(quint32(ASet)) << 48) | (quint64(quint32(AIndex) & 0xFFFF) << 32) | quint32(ASize);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, DrawEventImage(ASet, AIndex, ASize));
    return it.value();
}

namespace {

QPixmap DrawEventImage(int ASet, int AIndex, int ASize) {
    QPixmap pm(ASize, ASize);
    pm.fill(Qt::transparent);
    // An unknown index yields a fully transparent picture.
    if (AIndex < 0 || AIndex > 13) return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All shapes below are given on a 16 by 16 grid and scaled to the size asked for.
    p.scale(ASize / 16.0, ASize / 16.0);
    // Indexes 1 to 12 are four kinds with three variants each: 8 gives kind (8 - 1) / 3 = 2 and
    // variant 7 % 3 = 1, a normal playlist. 0 and 13 stand alone and have no variants.
    const int kind = AIndex == 0 ? -1 : AIndex == 13 ? 4 : (AIndex - 1) / 3; // 0 command, 1 multiple, 2 playlist, 3 file
    const int variant = AIndex == 0 || AIndex == 13 ? 1 : (AIndex - 1) % 3;     // 0 disabled, 1 normal, 2 repeat
    static const QColor kColours[5] = {QColor(0x8E, 0x44, 0xAD), QColor(0xE6, 0x7E, 0x22), QColor(0x27, 0xAE, 0x60),
                                       QColor(0x29, 0x80, 0xB9), QColor(0xC0, 0x39, 0x2B)};
    // Kind -1 has no entry in the table, so it is handled before indexing. Grey then replaces the
    // kind's colour for the disabled variant.
    QColor c = kind < 0 ? QColor(0x2C, 0x3E, 0x50) : kColours[kind];
    if (variant == 0) c = QColor(0x9E, 0x9E, 0x9E);
    // Set 0 fills the shapes with a lighter tone of the line colour; the other sets draw outlines
    // only.
    const bool filled = ASet == 0;
    p.setPen(QPen(c, 1.3));
    p.setBrush(filled ? QBrush(c.lighter(170)) : Qt::NoBrush);
    switch (kind) {
    case 0: // a prompt
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        p.drawLine(QPointF(4, 6), QPointF(6.5, 8));
        p.drawLine(QPointF(6.5, 8), QPointF(4, 10));
        break;
    case 1: // stacked sheets
        p.drawRect(QRectF(4.5, 1.5, 10, 9));
        p.drawRect(QRectF(1.5, 4.5, 10, 9));
        break;
    case 2: // list lines
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(2, 3.5 + i * 3), QPointF(14, 3.5 + i * 3));
        break;
    case 3: // a note
        p.drawEllipse(QRectF(3, 10, 5, 4));
        p.drawLine(QPointF(7.8, 12), QPointF(7.8, 2.5));
        p.drawLine(QPointF(7.8, 2.5), QPointF(12.5, 5));
        break;
    case 4: // an ad mark
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("$"));
        break;
    default: // new: a star
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        break;
    }
    if (variant == 2) { // a repeat arrow in the lower right
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x16, 0xA0, 0x85), 1.4));
        // Qt counts arcs in sixteenths of a degree: this one starts at 30 degrees and runs 300,
        // which leaves a gap of 60 degrees on the right.
        p.drawArc(QRectF(9, 9, 6, 6), 30 * 16, 300 * 16);
    }
    return pm;
}

} // namespace

} // namespace fr_scheduler
