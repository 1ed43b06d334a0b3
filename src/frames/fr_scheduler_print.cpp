// The scheduler frame's printout: every event of the engine's list, in list order, as an HTML
// page made from the data folder's template "Templates/PrintScheduler.htm", written to
// "Temp/Scheduler.htm" and shown in the print dialog. The running-tasks window is opened here
// too. Main thread.
#include "fr_scheduler.h"

#include "com_settings_datafolder.h"
#include "cv_scheduler.h"
#include "frm_event.h"
#include "frm_print.h"
#include "frm_runningevents.h"
#include "hv_utils_text.h"

#include <QLocale>

namespace fr_scheduler {

namespace {

// The text between this marker and the end marker below is the block that gets filled in once per
// event; what lies before and after it is output once.
const QString kItemStart = QStringLiteral("<!--EVENTITEMSTART-->");
const QString kItemEnd = QStringLiteral("<!--EVENTITEMEND-->");

// The result is already HTML: the parts taken from the event or the locale's format are escaped
// here and the line breaks are real tags, so the caller must insert it without escaping it again.
QString TimeText(const TSchedule& AEvent, const QLocale& ALocale) {
    switch (AEvent.TimeType) {
    case 0: {
        QDate d;
        QTime t;
        hv_utils::DecodeDateTime(AEvent.Time, d, t);
        return ALocale.toString(t, frm_event::LongTimeFormat()).toHtmlEscaped();
    }
    case 1: {
        QString hours;
        // Position h of the mask stands for hour h, and a mask shorter than 24 is read only as far
        // as it goes. Ones at positions 8 and 20 give "8, 20, ", which the trim and the chop below
        // turn into "8, 20".
        for (int h = 0; h < 24 && h < AEvent.Hours.size(); ++h)
            if (AEvent.Hours.at(h) == u'1') hours += QString::number(h) + QStringLiteral(", ");
        hours = hours.trimmed();
        if (hours.endsWith(u',')) hours.chop(1);
        return QStringLiteral("Hours: ") + hours + QStringLiteral("<br />Minutes: ") + AEvent.Minutes.toHtmlEscaped() +
               QStringLiteral("<br />Seconds: ") + AEvent.Seconds.toHtmlEscaped();
    }
    // Any other time type leaves the time column blank.
    default:
        return QString();
    }
}

// Returns plain text, unlike TimeText, so the caller escapes it.
QString WeekdaysText(const TSchedule& AEvent, const QLocale& ALocale) {
    if (!AEvent.UseDaysOfWeek) return QString();
    if (AEvent.Days == TCharMask<7>{'1', '1', '1', '1', '1', '1', '1'}) return QStringLiteral("All");
    // The mask is Sunday first; the week is shown Monday first where it starts on Monday.
    const bool monday = com_settings::WeekStartsMonday();
    QString text;
    for (int k = 0; k < 7; ++k) {
        // With a Monday start, k = 0 gives index 1 (Monday) and k = 6 wraps round to 0 (Sunday).
        const int day = monday ? (k + 1) % 7 : k; // index into the mask, 0 = Sunday
        if (AEvent.Days[std::size_t(day)] != '1') continue;
        // QLocale numbers the days from 1 for Monday to 7 for Sunday, so mask index 0 has to be
        // passed as 7. The text starts empty, so the first name gets a space in front of it.
        text = QStringLiteral("%1 %2").arg(text, ALocale.dayName(day == 0 ? 7 : day, QLocale::ShortFormat));
    }
    return text;
}

} // namespace

// On failure AError is set and ALines keeps its old content. On success ALines is replaced by the
// head, one entry per event and the tail; an empty list still gives a page.
bool BuildSchedulePage(const QString& ATemplate, const cv_scheduler::TScheduleList& AEvents, QStringList& ALines, QString& AError) {
    QString head, block, tail;
    if (!frm_print::SplitTemplate(ATemplate, kItemStart, kItemEnd, head, block, tail)) {
        AError = QStringLiteral("Template markers not found.");
        return false;
    }
    const QLocale locale;
    ALines.clear();
    ALines << head;
    for (int i = 0; i < AEvents.Count(); ++i) {
        const TSchedule& e = *AEvents.Items(i);
        QString entry = block;
        // In this order, every occurrence: a "%name" inside the actions becomes the name too.
        entry.replace(QLatin1String("%filename"), e.FileName.toHtmlEscaped());
        entry.replace(QLatin1String("%name"), e.TaskName.toHtmlEscaped());
        QString date;
        if (e.UseDate) {
            QDate d;
            QTime t;
            hv_utils::DecodeDateTime(e.Time, d, t);
            date = locale.toString(d, QLocale::ShortFormat).toHtmlEscaped();
        }
        // An event without a date puts an empty string here, so the placeholder itself never
        // reaches the page.
        entry.replace(QLatin1String("%date"), date);
        entry.replace(QLatin1String("%time"), TimeText(e, locale));
        QString repeats;
        // Events timed by hour lists show no repeat text. A period of 15 with a limit of 4 gives
        // "Every 15 min 4 times"; without the limit the count is left off.
        if (e.bRepeat && e.TimeType != 1) {
            repeats = QStringLiteral("Every %1 min ").arg(e.nRepeatPer);
            if (e.RepeatLimit) repeats += QStringLiteral("%1 times").arg(e.nRepeat);
        }
        entry.replace(QLatin1String("%repeats"), repeats);
        entry.replace(QLatin1String("%weekdays"), WeekdaysText(e, locale).toHtmlEscaped());
        ALines << frm_print::TrimBlock(entry);
    }
    ALines << tail;
    return true;
}

QString PrintTemplateFileName() { return com_settings::DataFolder() + QStringLiteral("Templates/PrintScheduler.htm"); }
QString PrintPageFileName() { return com_settings::DataFolder() + QStringLiteral("Temp/Scheduler.htm"); }

void PrintScheduleOf(TSchedulerFr* AFrame) {
    if (AFrame) AFrame->Print2Click();
}

void ShowRunningTasksOf(TSchedulerFr*) { frm_runningevents::ShowRunningTasks(); }

} // namespace fr_scheduler

void TSchedulerFr::Print2Click() {
    // The engine's list is read only when PrintPage calls the lambda with the template's text, and
    // a failed build hands its message back through AError.
    frm_print::PrintPage(fr_scheduler::PrintTemplateFileName(), fr_scheduler::PrintPageFileName(), QStringLiteral("scheduler"),
                         [](const QString& ATemplate, QStringList& ALines, QString& AError) {
                             return fr_scheduler::BuildSchedulePage(ATemplate, cv_scheduler::Events(), ALines, AError);
                         });
}
