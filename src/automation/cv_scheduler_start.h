// The event start of the scheduler engine: turns a started event's line or lines into command
// runs or into items, and puts the items into the main playlist at the right place, into the
// play queue, or into a new overlay player. Installed as the engine's StartEvent hook.
// Main thread only.
#pragma once
#include <QString>
#include <functional>

#include "BaseType.h"

class TPlayback;
class TPlaybackControl;

namespace cv_scheduler {

// What an overlay event asks of the overlay manager (its NewPlaybackWnd).
struct TOverlayRequest {
    QString FileName;
    QString Caption;      // "Schedule: " + the file name part
    qint32 Volume = 50;   // the main playlist's volume (percent) while the overlay plays
    qint32 FadeTime = 0;  // the profile's ScheduleFadeTime
    qint32 EventIndex = -1;
    QString DTMFExit;     // empty unless DTMFExitOn
    TDateTime Expires = 0;
    qint32 ExpireAction = 0;
    bool WaitTimer = false; // the expiry wait timer runs (MaxTimeWaitOn)
};

// The services the event start uses. Empty members fall back to the data module's player,
// transport control, executor and main window.
struct TEventStartServices {
    std::function<TPlayback*()> MainPlayback;
    std::function<TPlaybackControl*()> Control;
    std::function<TScheduleCmdRes(const QString& Cmd, qint32 Idx)> ExecCmd;
    std::function<bool()> MicOn;
    // Opens a new overlay player (default: the overlay manager's NewPlaybackWnd, the frame then
    // given the DTMF exit code, expiry, expiry action and wait timer).
    std::function<void(const TOverlayRequest& R)> NewPlaybackWnd;
    // Track-list reference of an overlay event -> the list's next track (unchanged when empty;
    // default: the program's track list, dm_services Library.TrackList).
    std::function<QString(const QString& FileName)> ResolveTrackList;
};
TEventStartServices& StartServices();

// The data folder + "Temp/tmpevent.m3u8".
QString GetTmpEventFileName();
// The event's line begins with makelibrary, adsupdate, createbackup, download or weather.
bool IsManualExemptCommand(const TSchedule& Q);

// The event start after the engine marked the event (manual mode, skip rules, lines,
// commands, insertion). 1 when items went into the main playlist or a load command ran.
int StartEventItems(int Index, bool Manual);
// Puts the target's items for the event into the main playlist (or an overlay). Q may be an
// event outside the list only for a file name that begins with "*api_temp*"; nullptr stands
// for an event that no longer exists.
int InsertEventItems(TSchedule* Q, const QString& FileName, int Index, bool CueNextOnEnd);
// Run-now: an index outside the list is ignored.
void RunEventNow(int Index);
// Starts by hand the first event whose TaskName or Id equals Name ignoring case.
void RunEventByName(const QString& Name);
// The index of the event with this Id, -1 when none.
int IndexOfEventId(const QString& AId);

// The TaskName (or the file name without extension) of the last event that put items into
// the main playlist.
QString LastInsertedEventName();
// The last event id given to inserted items (the counter starts at 1000).
qint32 LastEventId();

// Installs StartEventItems as the engine's StartEvent hook and the unit's command routines in
// the data module's service table.
void InstallEventStart();
// Forgets the unit state (tests): the counter, the last-event text, the services.
void ResetEventStart();

} // namespace cv_scheduler
