// Scheduler actions: the event list read and changed in main-thread steps, the frames
// refreshed and the profile saved after every change.
#include "cv_remote_schedule.h"

#include <QRegularExpression>
#include <memory>
#include <new>

#include "BaseType.h"
#include "com_settings_datafolder.h"
#include "cv_remote_actions.h"
#include "cv_report_types.h"
#include "cv_scheduler.h"
#include "cv_scheduler_start.h"
#include "cv_scheduler_views.h"
#include "cv_utils_state.h"
#include "dm_player.h"
#include "hv_utils_text.h"
#include "service_hooks.h"

namespace cv_remote {

namespace {

// Both DeleteSchedule and RunSchedule start from this answer, so a blank Id and a failed search
// leave it standing without a separate error path.
const QString kNoEvent = QStringLiteral("E101: event does not exist");

// The frames rebuild their trees; the profile is saved with the current events file.
void AfterChange() {
    cv_scheduler::UpdateScheduleLists(false);
    if (IPlayerForm* form = dm_player::GetMainForm())
        form->DoSaveProfile(com_settings::CurrentProfileFN(), TScheduleSaveOptions{soDoNotChangeCurrentFile}, true);
}

bool IsBlank(const QString& S) { return S.trimmed().isEmpty(); }

} // namespace

// The index holds only until the list changes, so it has to be used inside the same main-thread
// step that looked it up. With duplicate Ids the first one in list order wins.
int FindEventById(const QString& AId) {
    cv_scheduler::TScheduleList& L = cv_scheduler::Events();
    for (int i = 0; i < L.Count(); ++i)
        if (L[i]->Id.compare(AId, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool IsEventFileNameAllowed(const QString& AFileName) {
    // CRLF, a lone CR and a lone LF all end a line, so an entry behind a lone CR is tested on its
    // own and not as the tail of the line before it.
    const QStringList lines = AFileName.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& line : lines)
        if (!IsBlank(line) && !IsEntryAllowed(line)) return false;
    return true;
}

TAnswer GetScheduleList() {
    QStringList lines{XmlPrologue(), QStringLiteral("<Events>")};
    RunStep([&lines] {
        cv_scheduler::TScheduleList& L = cv_scheduler::Events();
        // Two lines are already there and the closing tag follows after the step: 5 events make 8
        // lines.
        lines.reserve(L.Count() + 3);
        for (int i = 0; i < L.Count(); ++i) lines << cv_utils::MakeXmlItem(cv_scheduler::ScheduleToStrings(*L[i]));
    });
    lines << QStringLiteral("</Events>");
    return TAnswer::Xml(lines);
}

QString DeleteSchedule(const QString& AId) {
    QString answer = kNoEvent;
    // A blank Id is turned away before the main thread is bothered, and so cannot match an event
    // whose own Id is empty.
    if (IsBlank(AId)) return answer;
    RunStep([&] {
        const int index = FindEventById(AId);
        if (index < 0) return;
        answer = QStringLiteral("OK");
        cv_scheduler::DeleteEvent(index, true);
        // Runs in the same step as the deletion, so no other main-thread work sees frames that
        // still show the deleted event.
        AfterChange();
    });
    return answer;
}

QString RunSchedule(const QString& AId, bool ASkipNext) {
    QString answer = kNoEvent;
    if (IsBlank(AId)) return answer;
    RunStep([&] {
        const int index = FindEventById(AId);
        if (index < 0) return;
        answer = QStringLiteral("OK");
        // Copied before the start, because the event that holds it may be gone afterwards. This is
        // the event's own spelling, which can differ in letter case from AId.
        const QString id = cv_scheduler::Events()[index]->Id;
        cv_scheduler::RunEventNow(index);
        // The start may have removed the event (or others before it): find it again.
        const int now = cv_scheduler::IndexOfEventId(id);
        // An event that its own start removed has no mark left to set; the answer stays "OK"
        // because the start was made.
        if (now >= 0) cv_scheduler::Events()[now]->SkipNextRun = ASkipNext;
    });
    return answer;
}

QString AddUpdateEvent(const QString& AId, const QString& AEventXML) {
    QString answer = QStringLiteral("OK");
    RunStep([&] {
        cv_scheduler::TScheduleList& L = cv_scheduler::Events();
        // "0" is reserved for adding: the search below still runs, but its result counts only for
        // an update.
        const bool add = AId == QLatin1String("0");
        const int index = FindEventById(AId);
        if (!add && index < 0) {
            answer = QStringLiteral("E102: incorrect parameter");
            return;
        }
        const QStringList fields = cv_utils::ParseXmlItems(AEventXML);
        // Holds the new event until the list takes it over. On an update it is only the source of
        // the copy and is freed when the step ends.
        auto event = std::make_unique<TSchedule>();
        // The bad_alloc handler must come first, since the type derives from std::exception and
        // the general handler would swallow it. Other errors are reported, and the steps below go
        // on with the event as far as it was filled; the answer stays "OK".
        try {
            cv_scheduler::StringsToSchedule(*event, fields);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            cv_report::AddReport(QStringLiteral("Scheduled event add/edit error: ") + QString::fromUtf8(e.what()),
                                 rtError);
        }
        // Stream addresses and made items pass; files, track-list sources, container files and
        // command lines follow the rules of remote callers.
        if (!IsEventFileNameAllowed(event->FileName)) event->FileName = QStringLiteral("EPathInvalid!");
        // The sweepers of the event list this folder (recursively) or play this list.
        if (!event->FillersSource.isEmpty() && !FillersSourceAllowed(event->FillersSource)) event->FillersSource.clear();
        if (add) {
            // Set after the parsing, so an Id sent inside the XML does not survive an add.
            event->Id = hv_utils::RandomLetters(20);
            L.Add(std::move(event));
        } else {
            // The list keeps its own object and only the contents are replaced, so the event stays
            // at its index.
            TSchedule* target = L[index];
            // The fresh event has no run-time state: an event updated inside its start window
            // keeps its start marks, so that it does not start a second time.
            const bool startFlag = target->StartFlag;
            const TDateTime startTime = target->StartTime;
            event->CloneTo(*target);
            target->StartFlag = startFlag;
            target->StartTime = startTime;
            // Set after the clone so that AId has the last word. The search ignored letter case,
            // so sending "abc" for an event "ABC" renames it to "abc".
            target->Id = AId;
            L.Restore(index);
        }
        AfterChange();
    });
    return answer;
}

QString ScheduleState(const QString& AReq) {
    QString answer;
    RunStep([&] {
        cv_scheduler::ISchedulerState& st = cv_scheduler::SchedulerState();
        // Values other than exactly "on" or "off" change nothing and just ask for the state. The
        // answer is read back from the scheduler and does not echo the request.
        if (AReq == QLatin1String("on")) st.SetSchedulerOn(cv_scheduler::cbChecked);
        else if (AReq == QLatin1String("off")) st.SetSchedulerOn(cv_scheduler::cbUnchecked);
        answer = st.SchedulerOn() == cv_scheduler::cbChecked ? QStringLiteral("on") : QStringLiteral("off");
    });
    return answer;
}

TAnswer ScheduleAction(const TParams& P) {
    // Only the type is lowercased, so "List" works like "list". The other parameters are compared
    // as sent: skipnext must be exactly "1", and other values mean no skip.
    const QString type = Param(P, QStringLiteral("type")).toLower();
    const QString id = Param(P, QStringLiteral("id"));
    if (type == QLatin1String("list")) return GetScheduleList();
    if (type == QLatin1String("delete")) return TAnswer::Text(DeleteSchedule(id));
    if (type == QLatin1String("run"))
        return TAnswer::Text(RunSchedule(id, Param(P, QStringLiteral("skipnext")) == QLatin1String("1")));
    if (type == QLatin1String("add"))
        return TAnswer::Text(AddUpdateEvent(QStringLiteral("0"), Param(P, QStringLiteral("event"))));
    if (type == QLatin1String("update"))
        return TAnswer::Text(AddUpdateEvent(id, Param(P, QStringLiteral("event"))));
    if (type == QLatin1String("state")) return TAnswer::Text(ScheduleState(Param(P, QStringLiteral("set"))));
    return TAnswer::Text(QStringLiteral("E100: incorrect request type"));
}

void RegisterScheduleActions() { RegisterAction(QStringLiteral("schedule"), ScheduleAction); }

} // namespace cv_remote
