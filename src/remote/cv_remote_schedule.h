// Scheduler actions of the remote-control API (action "schedule"): list, delete, run, add,
// update and state. Events travel as "item" elements whose attributes are the event's fields
// (the scheduler's exchange form). Every change runs in one main-thread step, refreshes the
// scheduler frames and saves the profile with its events file, so that a remote edit
// survives a restart.
#pragma once
#include <QString>

#include "cv_remote.h"

namespace cv_remote {

// Index of the first event whose Id equals AId ignoring letter case; -1 when none. Main thread.
int FindEventById(const QString& AId);

// XML, root <Events>, one item element per event in list order.
TAnswer GetScheduleList();
// "OK" or "E101: event does not exist".
QString DeleteSchedule(const QString& AId);
// Starts the event now (a manual start) and sets its skip mark to ASkipNext. "OK" or "E101: ...".
QString RunSchedule(const QString& AId, bool ASkipNext);
// AId "0": adds an event (a new 20-letter Id); else changes the event with that Id (kept as
// sent). "OK" or "E102: incorrect parameter".
QString AddUpdateEvent(const QString& AId, const QString& AEventXML);
// AReq exactly "on" or "off" switches the scheduler; the answer is "on" or "off".
QString ScheduleState(const QString& AReq);

// The "schedule" action with its parameters type, id, skipnext, event and set.
TAnswer ScheduleAction(const TParams& AParams);

// Whether an event line list may be stored as it came from a client: each line passes the
// remote entry rule (files and containers by the path rule, track lists by their source,
// command lines by the executor's remote rule); empty lines pass.
bool IsEventFileNameAllowed(const QString& AFileName);

} // namespace cv_remote
