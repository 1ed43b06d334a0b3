// The scheduler engine's views and exchange: rebuilding the event trees of the scheduler
// frames (groups, day filter, event images), the weekday text, the list of running background
// tasks started by events, the Name=Value exchange of one event with the remote interface,
// and the update of the ad-scheduler's events. Main thread only.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "BaseType.h"
#include "hv_colors.h"

namespace cv_scheduler {

// What the engine needs of one scheduler frame and its event tree. The frame of the scheduler
// window implements it; nodes are the frame's own handles.
class IScheduleFrameView {
public:
    using TNode = void*;
    virtual ~IScheduleFrameView() = default;
    // The frame asked to skip the next rebuild (FSkipListUpdate); CancelSkipListUpdate clears it.
    virtual bool SkipListUpdate() const = 0;
    virtual void CancelSkipListUpdate() = 0;
    virtual bool ShowGroups() const = 0;
    // Names of collapsed groups (FMinimizedGroups), kept by the frame.
    virtual QStringList& MinimizedGroups() = 0;
    // Day filter: the panel is shown, the check box "cb_" + Day (0 = Sunday) is ticked, the
    // enabled-only box (chFilterEnabled) is ticked.
    virtual bool FilterShown() const = 0;
    virtual bool DayChecked(int Day) const = 0;
    virtual bool FilterEnabledOnly() const = 0;
    // The tree.
    virtual int ScrollOffset() const = 0;
    virtual void SetScrollOffset(int AValue) = 0;
    virtual void BeginTreeUpdate() = 0;
    virtual void EndTreeUpdate() = 0;
    // The event of the first selected node, nullptr when none (or a group node).
    virtual TSchedule* FirstSelectedEvent() const = 0;
    virtual void ClearTree() = 0;
    // A group node (top level) holding the group name; an event node under Parent (nullptr:
    // top level) holding the event and a colour.
    virtual TNode AddGroupNode(const QString& AName) = 0;
    virtual TNode AddEventNode(TNode AParent, TSchedule* AEvent, TColor AColor) = 0;
    virtual void SelectNode(TNode ANode) = 0;
    virtual void SetExpanded(TNode ANode, bool AExpanded) = 0;
    virtual void SortTree() = 0;     // DoSortScheduleList
    virtual void UpdateRunIn() = 0;  // the scheduler state's run-in column
    virtual void RepaintTree() = 0;
};

// Frames register on creation and unregister on destruction; the active frame is the one
// ActiveOnly rebuilds (nullptr: none).
void RegisterScheduleFrame(IScheduleFrameView* AFrame);
void UnregisterScheduleFrame(IScheduleFrameView* AFrame);
void SetActiveScheduleFrame(IScheduleFrameView* AFrame);

// Rebuilds the trees of all frames, or of the active one (installed as the engine's hook).
void RebuildScheduleTrees(bool ActiveOnly);
void RebuildScheduleTree(IScheduleFrameView& AFrame);
bool EventPassesFilter(const IScheduleFrameView& AFrame, const TSchedule& AEvent);
void UpdateItemImages();
// UpdateItemImages and a repaint of every tree (installed as the engine's hook).
void RepaintScheduleViews();

// The weekday letters: the first characters of the locale's short day names, Sunday first;
// Monday-first locales move Sunday's to the end (not with SingleDate).
QString FormatWeekDays(const TCharMask<7>& Days, bool ShowDashes, bool SingleDate, TDateTime Date);
// The day letters used by FormatWeekDays (tests set a locale's letters; empty: the locale's).
void SetWeekDayLetters(const QString& ALetters);

// ---- Running events -------------------------------------------------------------------
struct TSchedulerRunningEvent {
    qint32 Id = 0;
    QString Name;
};
// The next id (from 1), or -1 after the unit ended. Any thread hands it through the main
// thread's start step; call on the main thread.
qint32 AddRunningEvent(const QString& AName);
void RemoveRunningEvent(qint32 AId);
const QList<TSchedulerRunningEvent>& GetRunningEvents();
// Unit end (-1 from then on) and a fresh start (tests).
void EndRunningEvents();
void ResetRunningEvents();

// ---- Exchange -------------------------------------------------------------------------
// Raised by StringsToSchedule.
class EDeserializeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
QStringList GetRuntimeFieldNames();
QStringList ScheduleToStrings(const TSchedule& AEvent);
void StringsToSchedule(TSchedule& AEvent, const QStringList& ALines);

// The ad-scheduler's events file: ReplaceOld deletes the "[Spotwell]" events first.
void UpdateSpotwellEvents(const QString& AFileName, bool AReplaceOld);

// Installs the tree hooks into the engine.
void InstallScheduleViews();

} // namespace cv_scheduler
