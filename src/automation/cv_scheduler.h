// The scheduler engine: the one list of scheduler events of the running player, the events
// files (INI text, one section per event), the due check of one event, the scheduler pass on
// its 240 ms timer (start flags, expiry, due starts, DTMF starts, filler trigger) and the
// duration thread that measures the files of "start earlier" events.
//
// Everything here runs on the main thread; the duration thread touches the list only through
// calls handed to the main thread. Services of later subsystems (event start, scheduler
// frames, DTMF detector, fillers, the main player) are reached through Hooks(), which their
// owners fill at start-up; until then each does nothing.
#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BaseType.h"
#include "hv_thread.h"

class TIniFile;

namespace platform {
class Timer;
}

namespace cv_scheduler {

using platform::TDateTime;

// No next start known (days); every reader of the next-start fields tests for it.
inline constexpr double kNoStart = 2147483647.0;

// The day of the week of `d`, 0 = Sunday.
int WeekdayOf(TDateTime d);

// ---------------------------------------------------------------------------------------
// Event list

// What the scheduler pass keeps of one event between its passes (not stored in files). Times
// are on the scale of the due check's reference time (the scheduler clock 1 s back, moved by
// the DTMF and "start earlier" shifts), where an event's start time reads as written.
struct TEventPassMarks {
    quint64 CheckedPass = 0;  // the pass that last ran the event's due check
    double NextAt = kNoStart; // the next start that check found
    bool Claimed = false;     // found due, waiting for its start: one insertion per tick
    double ClaimAt = 0;       // the start claimed
    bool ClaimLate = false;   // a start that passed between two passes
    double LastStartAt = 0;   // the start last started by time (0: none); never started again
    double HeldAt = 0;        // the last start held by LastStartAt that was logged
};

// Ordered list of events that owns them. Every event added, and every event stored back into
// its own place (Restore), passes the id check: when another event of the list carries the
// same Id, it gets new random ids until its own is unique. Change an event's Id only through
// Restore after the change, so that the id index stays right.
class TScheduleList {
public:
    TScheduleList() = default;
    ~TScheduleList();
    TScheduleList(const TScheduleList&) = delete;
    TScheduleList& operator=(const TScheduleList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises std::out_of_range for an index outside the list.
    TSchedule* Items(int Index) const;
    TSchedule* operator[](int Index) const { return Items(Index); }
    // Takes ownership; returns the new index.
    int Add(std::unique_ptr<TSchedule> Event);
    int Add(TSchedule* Event) { return Add(std::unique_ptr<TSchedule>(Event)); }
    // Stores the element back into its own place (the id check runs again).
    void Restore(int Index);
    // Frees the event and removes it.
    void Delete(int Index);
    // Moves the event at From to position To (both valid), with its pass marks.
    void Move(int From, int To);
    void Clear();
    int IndexOf(const TSchedule* Event) const;
    // True when no event of the list has the id (exact comparison).
    bool CheckUniqueId(const QString& AId) const { return !FIds.contains(AId); }
    // The pass marks of the event at Index (kept with it when others are added or deleted).
    TEventPassMarks& Marks(int Index) { return FMarks[static_cast<std::size_t>(Index)]; }

private:
    void TakeId(int Index);
    void ReleaseId(int Index);

    std::vector<std::unique_ptr<TSchedule>> FItems;
    std::vector<QString> FItemIds;  // the id each element was indexed under
    std::vector<TEventPassMarks> FMarks;
    QHash<QString, int> FIds;       // id -> number of elements indexed under it
};

// The unit's event list.
TScheduleList& Events();

// ---------------------------------------------------------------------------------------
// Scheduler state (the scheduler frames' view state takes this place later)

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class ISchedulerState {
public:
    virtual ~ISchedulerState() = default;
    // cbUnchecked off, cbChecked on, cbGrayed suspended (off for a while).
    virtual TCheckBoxState SchedulerOn() const = 0;
    virtual bool Manual() const = 0;
    virtual bool ManualVisible() const = 0;
    // The skip-next-run option of the run-now menu.
    virtual bool SkipNextRun() const = 0;
    // Switches the scheduler; enables the scheduler timer unless cbUnchecked.
    virtual void SetSchedulerOn(TCheckBoxState AValue) = 0;
    virtual void SetManual(bool AValue) = 0;
    // Called when an event put items into the main playlist (nothing when none is set).
    virtual void CallStatusCallback() = 0;
};

// The state with plain fields.
class TPlainSchedulerState : public ISchedulerState {
public:
    TCheckBoxState SchedulerOn() const override { return FOn; }
    bool Manual() const override { return FManual; }
    bool ManualVisible() const override { return FManualVisible; }
    bool SkipNextRun() const override { return FSkipNextRun; }
    void SetSchedulerOn(TCheckBoxState AValue) override;
    void SetManual(bool AValue) override { FManual = AValue; }
    void SetManualVisible(bool AValue) { FManualVisible = AValue; }
    void SetSkipNextRun(bool AValue) { FSkipNextRun = AValue; }
    void CallStatusCallback() override {
        if (StatusCallback) StatusCallback();
    }
    std::function<void()> StatusCallback;

private:
    TCheckBoxState FOn = cbUnchecked;
    bool FManual = false;
    bool FManualVisible = false;
    bool FSkipNextRun = false;
};

// The state in use: the one installed, else a plain one of the unit.
ISchedulerState& SchedulerState();
// Installs a state (nullptr: the unit's plain one); the caller keeps ownership.
void SetSchedulerState(ISchedulerState* AState);

// ---------------------------------------------------------------------------------------
// Services of other subsystems

// What the filler trigger needs of the main player.
struct TFillerPlayerInfo {
    bool Playing = false;        // the main player plays (not paused, not stopped)
    double MixPosMs = 0;         // the main player's mix position
    double StreamPosMs = 0;      // the playing stream's position
    qint32 NextTrackDuration = 0; // ms, 0 or less when unknown
    double MixMarkMs = 0;        // the playing stream's mix time mark
};

struct TSchedulerHooks {
    // The event start after the marking of the started event: manual mode, skip rules and
    // the insertion or the commands. 1 when items went into the main playlist or a load
    // command ran, otherwise 0.
    std::function<int(int Index, bool Manual)> StartEvent;
    // Scheduler frames: rebuild the event trees (all frames, or the active one), refresh the
    // views, empty every event tree, whether some frame shows its filter panel, and the
    // selected nodes of the active frame's tree in tree order (nullptr for a group node).
    std::function<void(bool ActiveOnly)> UpdateScheduleLists;
    std::function<void()> RefreshScheduleViews;
    std::function<void()> ClearScheduleTrees;
    std::function<bool()> AnyFrameShowsFilter;
    std::function<QList<TSchedule*>()> SelectedNodes;
    // DTMF detector.
    std::function<bool()> IsDTMFCheckerActive;
    // Source 0, 2, 3: line input 1, 2, 3; 1: the network stream at Url.
    std::function<void(int Source, const QString& Url)> StartDTMFChecker;
    std::function<void()> StopDTMFChecker;
    // Digits heard in the last Ms milliseconds, not cleared.
    std::function<QString(int Ms)> GetDetectedDigits;
    // Fillers.
    std::function<void(TSchedule* Event)> StartSweeperPreload;
    std::function<void(TSchedule* Event, qint32 Gap)> InsertFiller;
    // Main player.
    std::function<bool()> MainPlayerExists;
    std::function<TFillerPlayerInfo()> FillerPlayerInfo;
    // Ends the playing items of the event that carries the DTMF exit code.
    std::function<void(const QString& ACode)> ProcessDTMFExit;
};

TSchedulerHooks& Hooks();

// ---------------------------------------------------------------------------------------
// Events files

// The file last loaded (not appended) or saved (unless told otherwise).
QString CurrentEventsFile();

// The events of a file, read without touching the list: INI text, one event per section in
// file order. A line that is no section header, key or comment is skipped (Skipped: the
// scheduler entry that says so); damage (control characters or undecodable bytes in a line,
// a "[" line without "]") drops only the section it stands in (Damage says what and how
// many). ReadError: the file could not be read at all (a folder, no permission, over 32 MB).
struct TEventsFile {
    std::vector<std::unique_ptr<TSchedule>> Events;
    QString Skipped;
    QString Damage;
    QString ReadError;
};
TEventsFile ReadEventsFromFile(const QString& FileName);
// Reads the file (ReadEventsFromFile), then, unless Append,
// clears the list and makes it the current file; a file that cannot be read changes
// nothing. Skipped lines give one scheduler entry, damage an error entry and a message box.
void LoadEvents(const QString& FileName, bool Append);
// The last load of the current events file found damage (its first save keeps it aside as
// "<file>.damaged").
bool EventsFileDamaged();
void SaveEvents(const QString& FileName, TScheduleSaveOptions Options);
// The 57 keys of one event, in file order.
void WriteEvent(TIniFile& Ini, const QString& Section, const TSchedule& Event);
void ReadEvent(TIniFile& Ini, TSchedule& Event, const QString& Section);
// Empties the frames' trees first when ClearTrees; the caller rebuilds the lists.
void DeleteEvent(int Index, bool ClearTrees);
void ClearEvents(bool Refresh);
void ClearScheduleTrees();
void UpdateScheduleLists(bool ActiveOnly = false);
void RefreshScheduleViews();
bool CheckUniqueId(const QString& AId);

void ParseAdditionalTime(const QString& Text, TScheduleTimeArray& Arr);
QString FormatAdditionalTime(const TScheduleTimeArray& Arr);
// TaskName, else FileName, line breaks shown as " / ".
QString EventDisplayName(const TSchedule& Event);
// "file.mp3 (C:\path\file.mp3)", or the line itself for streams, commands and made items.
QString EventFileDisplayName(const QString& Line);

// ---------------------------------------------------------------------------------------
// Due check and pass

// Index must be valid (std::out_of_range otherwise). TestTime 0: real check at the scheduler
// clock (stores IntTimeToStart, then runs the filler trigger); > 0: test check at that time
// (stores TestTimeToStart only).
bool IsEventDue(int Index, TDateTime TestTime);

// Marks the event as started (start flag, start time, next start, started-last mark, a new
// duration measurement), logs "Starting event" and hands over to Hooks().StartEvent.
int StartEvent(int Index, bool Manual);

void CreateSchedulerTimer();
void SetSchedulerTimerEnabled(bool Enabled);
void FreeSchedulerTimer();
bool SchedulerTimerEnabled();
// One tick of the timer (only while the main player exists).
void OnSchedulerTimer();

void ClearStartFlags(TDateTime Now);
void ProcessExpiredEvents(TDateTime Now, TDateTime TimeOfDay);
void CheckEvents();
void CheckDTMFStart();
void CheckFillers(TSchedule* Event, int Index);
void UpdateDTMFChecker();
// Whether some event listens for DTMF keys, as the last UpdateDTMFChecker found.
bool DTMFEventsPresent();
bool IsManualMode();
TDateTime SchedulerNow();

// ---------------------------------------------------------------------------------------
// Duration thread

// How the duration thread measures a file (defaults: the tag layer's ReadTrackInfo with flags
// 1, then the sound layer's length measurement).
struct TDurationProbe {
    std::function<qint32(const QString& FileName, TPlaylistEntry& T)> ReadTrackInfo;
    std::function<qint64(const QString& FileName, qint64 TrackId)> GetTrackDuration;
};
TDurationProbe& DurationProbe();

class TDurationThrd : public THvThread {
public:
    TDurationThrd();
    ~TDurationThrd() override;

    // The steps of one cycle; BeginCycle, SelectNext and Store belong to the main thread.
    void BeginCycle();
    void SelectNext();
    void Measure();
    void Store();
    bool Done() const { return FDone; }
    int Index() const { return FIndex; }
    // Runs one whole cycle on the calling (main) thread.
    void RunCycle();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    // Waits up to Ms or until terminated.
    void Pause(int Ms);

    std::mutex FWaitLock;
    std::condition_variable FWaitEvent;
    bool FDone = false;
    int FIndex = -1;
    int FCount = 0;
    const TSchedule* FRef = nullptr; // compared only, never used to read
    QString FRefId;
    QString FFN;
    qint64 FDuration = -1;
    TPlaylistEntry FT;
};

void UpdateDurationThread();
void StartDurationThread();
void StopDurationThread();
// The running thread, nullptr when none.
TDurationThrd* DurationThread();
// Tests: new duration threads are created but not started, so that cycles run by hand.
void SetDurationThreadManual(bool AManual);

// Unit end: stops the duration thread, frees the timer and every event, empties the current
// file; the unit can be used again afterwards.
void Finalize();

} // namespace cv_scheduler
