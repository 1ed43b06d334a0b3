// The scheduler frame: the engine's event list shown as a two-level tree (groups and events)
// with a weekday filter, its commands, sorting and dragging, and the one view state that every
// scheduler frame, the engine, the command executor and the status bar share.
//
// The frame never owns events: its tree holds references into cv_scheduler::Events() and is
// filled only by cv_scheduler::UpdateScheduleLists (the frame implements IScheduleFrameView and
// registers itself); every change of the list ends with such a rebuild. The tree is sorted only
// by DoSortScheduleList. Cell texts, colours and images are computed at paint time.
//
// The implementation is split by topic: view state (fr_scheduler_state.cpp), the frame, its
// tree model and filter (fr_scheduler.cpp), columns, colours and sorting
// (fr_scheduler_columns.cpp), commands and find (fr_scheduler_cmds.cpp), drag and drop
// (fr_scheduler_drag.cpp), the printout (fr_scheduler_print.cpp). Everything runs on the
// main thread.
#pragma once
#include "BaseType.h"
#include "cv_scheduler.h"
#include "cv_scheduler_views.h"
#include "hv_colors.h"

#include <QAbstractItemModel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QItemSelectionModel;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;
class TSchedulerFr;
class TSchedulerTreeModel;
class TVirtualTreeScheduler;
namespace platform {
class Timer;
}

using cv_scheduler::TCheckBoxState;

// ---------------------------------------------------------------------------------------
// View state

class TSchedulerState : public cv_scheduler::ISchedulerState {
public:
    using TCbUpdateStatus = std::function<void()>;

    // ISchedulerState
    TCheckBoxState SchedulerOn() const override { return FSchedulerOn; }
    bool Manual() const override { return FManual; }
    bool ManualVisible() const override { return FManualVisible; }
    bool SkipNextRun() const override { return FSkipNextRun; }
    void SetSchedulerOn(TCheckBoxState Value) override;
    void SetManual(bool Value) override;
    void CallStatusCallback() override { DoUpdateStatus(); }

    bool AllowOnSwitch() const { return FAllowOnSwitch; }
    bool UACAllowed() const { return FUACAllowed; }
    TSchedulerFr* ActiveFrame() const { return FActiveFrame; }
    const TCbUpdateStatus& CbUpdateStatus() const { return FCbUpdateStatus; }
    bool Updating() const { return FUpdating; }

    void SetManualVisible(bool Value);
    void SetUACAllowed(bool Value);
    void SetAllowOnSwitch(bool Value);
    void SetSkipNextRun(bool Value);
    // Plain fields: the frame the engine's ActiveOnly rebuild and the selected-events save use.
    void SetActiveFrame(TSchedulerFr* AFrame);
    void SetCbUpdateStatus(TCbUpdateStatus ACallback) { FCbUpdateStatus = std::move(ACallback); }

    // Repaints every frame's tree.
    void InvalidateAll();
    // Writes every remembered value again (on, manual, manual visible, permission, skip).
    void StatusUpdate();
    // Run-in and next-run texts and the flashing marks of every event, then a repaint of all
    // frames; nothing while the scheduler is off.
    void UpdateRunIn();
    void DoUpdateStatus();
    // Takes the values of another state (no pushes, no side effects).
    void TakeValues(const cv_scheduler::ISchedulerState& AOther);

private:
    TCheckBoxState FSchedulerOn = cv_scheduler::cbUnchecked;
    bool FUpdating = false;
    bool FUACAllowed = true;
    bool FManual = false;
    TCbUpdateStatus FCbUpdateStatus;
    bool FManualVisible = false;
    TSchedulerFr* FActiveFrame = nullptr;
    bool FSkipNextRun = false;
    bool FAllowOnSwitch = false;
};

// What the event editor gets and gives back. New events are owned by Owned; an editor that
// saves an edited event as a new one puts the copy there (SaveAsNew) and points EditItem at it.
struct TEventEditRequest {
    TSchedulerFr* Frame = nullptr;
    TSchedule* EditItem = nullptr;
    std::unique_ptr<TSchedule> Owned;
    bool IsNew = false;
    bool DeleteItem = false;
    bool SaveAsNew = false;
    QStringList GroupNames; // the group combo's items
};

namespace fr_scheduler {
// The defaults of the hooks below: the printout (TSchedulerFr::Print2Click) and the
// running-tasks window.
void PrintScheduleOf(TSchedulerFr* AFrame);
void ShowRunningTasksOf(TSchedulerFr* AFrame);
} // namespace fr_scheduler

// Dialogs of other units, filled when those units are there; empty ones do nothing (the
// editor then answers Cancel). The group rename asks frames_services' MyInputQuery.
struct TSchedulerFrHooks {
    // The modal event editor; true for OK.
    std::function<bool(TEventEditRequest&)> EditEvent;
    std::function<void(TSchedulerFr*)> ShowRunningTasks = &fr_scheduler::ShowRunningTasksOf;
    std::function<void(TSchedulerFr*)> ShowEventOverview;
    std::function<void(TSchedulerFr*)> PrintSchedule = &fr_scheduler::PrintScheduleOf;
};

namespace fr_scheduler {

// Every live frame, in creation order.
QList<TSchedulerFr*>& SchedulerFrames();
// The printed page of AEvents from the print template's text, one entry a line: the head,
// each event's block ("%filename", "%name", "%date", "%time", "%repeats", "%weekdays" filled
// in that order, values HTML-escaped, the ends trimmed), the tail. False with AError when
// the template lacks a marker.
bool BuildSchedulePage(const QString& ATemplate, const cv_scheduler::TScheduleList& AEvents, QStringList& ALines, QString& AError);
// The print template and the page it becomes (data folder).
QString PrintTemplateFileName();
QString PrintPageFileName();
// The one view state; the first call installs it into the engine (cv_scheduler::SetSchedulerState).
TSchedulerState& SchedulerState();
void InstallSchedulerState();
// The colour of soon-due rows that the main window flips between 255 and clWindow.
TColor SchedulerFlashColor();
void SetSchedulerFlashColor(TColor AColor);
TSchedulerFrHooks& Hooks();
// The distinct non-empty group names of all events in list order (case-insensitive).
QStringList GetGroupNames();
// Sort key of the weekday mask (first day of the week 64 ... last day 1).
int WeekDaysSortKey(const TSchedule& Event);
int CompareNextRun(const TSchedule& Event1, const TSchedule& Event2);
// The remembered row height (0 at start).
int RememberedItemHeight();
// The 14 event images of one set (0: imgList, colour; 1: imgList2, outline).
QPixmap EventImage(int ASet, int AIndex, int ASize);

} // namespace fr_scheduler

// ---------------------------------------------------------------------------------------
// The tree

struct TSchedulerNodeData {
    TSchedule* Event = nullptr;
    QString GroupName;
    TColor GroupColor = clNone;
};

class TSchedulerTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 11;
    // The text brush of a selected row where its state overrides the selection's colour.
    static constexpr int SelectedTextRole = Qt::UserRole + 1;
    struct TNode {
        TSchedulerNodeData Data;
        TNode* Parent = nullptr;
        int Row = 0;
        std::vector<std::unique_ptr<TNode>> Children;
    };

    explicit TSchedulerTreeModel(TSchedulerFr* AFrame);
    ~TSchedulerTreeModel() override;

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;
    bool canDropMimeData(const QMimeData* AData, Qt::DropAction AAction, int ARow, int AColumn,
                         const QModelIndex& AParent) const override;
    bool dropMimeData(const QMimeData* AData, Qt::DropAction AAction, int ARow, int AColumn,
                      const QModelIndex& AParent) override;

    TNode* NodeOf(const QModelIndex& AIndex) const;
    QModelIndex IndexOf(const TNode* ANode, int AColumn = 0) const;
    const std::vector<std::unique_ptr<TNode>>& TopNodes() const { return FRoot.Children; }
    QString Caption(int AColumn) const { return FCaptions[size_t(AColumn)]; }
    void SetCaption(int AColumn, const QString& ACaption);
    // Every node in tree order (parents before their children).
    std::vector<TNode*> AllNodes() const;

    // Filling (between BeginFill and EndFill the view is told nothing but one reset).
    void BeginFill();
    void Clear();
    TNode* AddGroup(const QString& AName);
    TNode* AddEvent(TNode* AParent, TSchedule* AEvent);
    void EndFill();
    bool Filling() const { return FFilling; }
    // Sorts both levels with the comparison (less: ACompare(a, b) < 0); inside a fill without
    // signals, otherwise as one layout change.
    void SortNodes(const std::function<int(const TNode*, const TNode*)>& ACompare, bool ADescending);
    void RepaintAll();
    // The rows' height (0: the style's).
    int RowHeight() const;

private:
    void Renumber(TNode* AParent);

    TSchedulerFr* FFrame;
    TNode FRoot;
    std::vector<QString> FCaptions;
    bool FFilling = false;
    bool FResetOpen = false;
};

// ---------------------------------------------------------------------------------------
// The frame

// The view options a work-area tab saves and replays: the header's sort, "Show groups",
// "Show filters", "Enabled", the day boxes ("1" = checked, Sunday first) and the collapsed groups.
struct TSchedulerViewOptions {
    int SortColumn = -1;
    bool SortDescending = false;
    bool ShowGroups = true;
    bool ShowFilters = false;
    bool FilterEnabled = false;
    QString Days = QStringLiteral("1111111");
    QStringList MinimizedGroups;
};

class TSchedulerFr : public QWidget, public cv_scheduler::IScheduleFrameView {
    Q_OBJECT
public:
    // Column indexes.
    enum TColumn {
        colRunIn = 0,
        colDate = 1,
        colTime = 2,
        colNoWait = 3,
        colWeekDays = 4,
        colAction = 5,
        colName = 6,
        colNextRun = 7,
        colOverlay = 8,
        colMusicLevel = 9,
        colManual = 10
    };

    explicit TSchedulerFr(QWidget* AOwner = nullptr);
    ~TSchedulerFr() override;

    // ---- The frame as a whole ----------------------------------------------------------
    void Init();
    void Translate();
    static void SetItemHeight(int AHeight);
    bool DoSelectEvent(TSchedule* AItem);
    void PushSkipListUpdate() { FSkipListUpdate = true; }
    void UpdateMainColumn();
    // A rebuild of this frame (ActiveFrame := this, then the ActiveOnly rebuild).
    void RebuildThis();
    // The queued rebuild of all frames (posted after a drop).
    void PostRebuildAll();
    // The queued "add an event" of the main window (the editor opens for a new event).
    void PostAddEvent();
    // The options as a work-area tab saves them, and their replay in the saved order with a
    // single rebuild at the end (the column layout is the caller's, afterwards).
    TSchedulerViewOptions ViewOptions() const;
    void ReplayViewOptions(const TSchedulerViewOptions& AOptions);
    void EventListChange();
    void pnSchedulerBottomResize();
    int MainColumn() const { return FMainColumn; }

    TVirtualTreeScheduler* EventList() const { return FEventList; }
    TSchedulerTreeModel* Model() const { return FModel; }
    QItemSelectionModel* Selection() const { return FSelection; }
    // Selected nodes in tree order; their events (nullptr for group rows).
    std::vector<TSchedulerTreeModel::TNode*> SelectedNodes() const;
    QList<TSchedule*> SelectedEvents() const;

    // ---- View options ------------------------------------------------------------------
    void SetShowGroups(bool AValue) { FShowGroups = AValue; }
    bool FilterPanelShown() const;
    void Showgroups1Click();
    void Filter1Click();
    void cb_allClick();
    void cb_0Click();
    void chFilterEnabledClick();

    // ---- IScheduleFrameView -------------------------------------------------------------
    bool SkipListUpdate() const override { return FSkipListUpdate; }
    void CancelSkipListUpdate() override { FSkipListUpdate = false; }
    bool ShowGroups() const override { return FShowGroups; }
    QStringList& MinimizedGroups() override { return FMinimizedGroups; }
    bool FilterShown() const override { return FilterPanelShown(); }
    bool DayChecked(int Day) const override;
    bool FilterEnabledOnly() const override;
    int ScrollOffset() const override;
    void SetScrollOffset(int AValue) override;
    void BeginTreeUpdate() override;
    void EndTreeUpdate() override;
    TSchedule* FirstSelectedEvent() const override;
    void ClearTree() override;
    TNode AddGroupNode(const QString& AName) override;
    TNode AddEventNode(TNode AParent, TSchedule* AEvent, TColor AColor) override;
    void SelectNode(TNode ANode) override;
    void SetExpanded(TNode ANode, bool AExpanded) override;
    void SortTree() override { DoSortScheduleList(); }
    void UpdateRunIn() override;
    void RepaintTree() override;

    // ---- Columns, colours, sorting -----------------------------------------------------
    QString EventListGetText(const TSchedulerTreeModel::TNode* ANode, int AColumn) const;
    int EventListGetImageIndex(const TSchedulerTreeModel::TNode* ANode, int AColumn) const;
    // Row background: clNone for the tree's own.
    TColor RowColor(const TSchedulerTreeModel::TNode* ANode, bool ASelected) const;
    TColor TextColor(const TSchedulerTreeModel::TNode* ANode, bool ASelected) const;
    // Text of a selected row: the flash colour or grey where the row's state asks for it,
    // clNone for the selection's own text colour.
    TColor SelectedTextColor(const TSchedulerTreeModel::TNode* ANode) const;
    int EventListCompareNodes(const TSchedulerTreeModel::TNode* A, const TSchedulerTreeModel::TNode* B, int AColumn) const;
    void EventListHeaderClick(int AColumn);
    void DoSortScheduleList();
    void tmrScheduleListSortTimer();
    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    void SetSort(int AColumn, bool ADescending);
    // Recolours the tree and the "On" caption by cbSchedule (the on/off branch of cbScheduleClick).
    void ApplyOnOffColors();
    void Columns2Click();
    void SortMenuClick(QAction* ASender);
    void pmSchedulerHeaderPopup();
    platform::Timer* tmrScheduleListSort() const { return FSortTimer.get(); }
    int IconSet() const { return FIconSet; }
    // Grid lines: the style's panel colour while a visual style is active, else $F3F3F3.
    TColor GridColor() const { return FGridColor; }
    void SetGridColor(TColor AColor);

    // ---- Commands ----------------------------------------------------------------------
    // Tag 1 Add, 3 Duplicate, anything else Edit.
    void btsaddClick(int ATag);
    void btsdelClick();
    void btsstartClick();
    void btRunNowOptClick();
    void mSkipNextRunClick();
    void cbScheduleClick();
    void chManualClick();
    void Enable2Click(bool AEnable);
    void Enable1Click(bool AEnable);
    void Renamegroup1Click();
    void CopyeventID1Click();
    void Clear1Click();
    void Load1Click();
    void Import1Click();
    void Save1Click();
    void Saveselected1Click();
    void Find1Click();
    // "Print...": every event of the engine's list printed through the template and shown in
    // the print dialog (no right asked).
    void Print2Click();
    bool FindNext(const QString& AText, bool ADown);
    void WMAddEvent() { btsaddClick(1); }
    // Opens the row, group or header menu for a context request at APos (viewport coordinates).
    void EventListContextMenu(QPoint APos, bool AShift);
    void EventListDblClick(const QModelIndex& AIndex);

    // ---- Drag and drop -----------------------------------------------------------------
    bool EventListDragAllowed() const;
    bool EventListDragOver(const QMimeData* AData) const;
    // Drop onto the row ATarget; the tree's own effect is always none.
    void EventListDragDrop(const QMimeData* AData, const QModelIndex& ATarget);

    // ---- Controls (object names as the language files address them) ---------------------
    QWidget* pnSchedulerTop = nullptr;
    QCheckBox* cbSchedule = nullptr;
    QCheckBox* chManual = nullptr;
    QPushButton* btsstart = nullptr;
    QToolButton* btRunNowOpt = nullptr;
    QWidget* pnSchedulerCenter = nullptr;
    QWidget* pnFilter = nullptr;
    QCheckBox* chFilterEnabled = nullptr;
    QCheckBox* cb_all = nullptr;
    QCheckBox* cb_day[7] = {};
    QWidget* pnSchedulerBottom = nullptr;
    QPushButton* btsadd = nullptr;
    QPushButton* btsedit = nullptr;
    QPushButton* btsdel = nullptr;
    QPushButton* bts_listedit = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Add1 = nullptr;
    QAction* Edit1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* RunNow1 = nullptr;
    QAction* Enable2 = nullptr;
    QAction* Disable2 = nullptr;
    QAction* CopyeventID1 = nullptr;
    QAction* Duplicate1 = nullptr;
    QMenu* pmSdlistGroup = nullptr;
    QAction* Renamegroup1 = nullptr;
    QAction* Enable1 = nullptr;
    QAction* Disable1 = nullptr;
    QAction* Expandall1 = nullptr;
    QAction* Collapseall1 = nullptr;
    QMenu* SchedulerListMenu = nullptr;
    QAction* Load1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Saveselected1 = nullptr;
    QAction* Viewrunningtasks1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Eventsoverview1 = nullptr;
    QAction* Import1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* Find1 = nullptr;
    QAction* Filter1 = nullptr;
    QAction* Showgroups1 = nullptr;
    QMenu* RunNowMenu = nullptr;
    QAction* mSkipNextRun = nullptr;
    QMenu* pmSchedulerHeader = nullptr;
    QMenu* Sort1 = nullptr;
    QAction* Columns2 = nullptr;
    QWidget* FindDialog1 = nullptr;

    // The find dialog's state (tests read it).
    TSchedulerTreeModel::TNode* FindPos() const { return FFindPos; }

protected:
    bool event(QEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void CreateControls();
    void CreateMenus();
    void ArrangeFilterPanel();
    void PlaceFilterBoxes();
    void GroupCollapsed(const QModelIndex& AIndex, bool ACollapsed);
    void ShowFindDialog();
    bool RowMatches(const TSchedulerTreeModel::TNode* ANode, const QString& AText) const;
    void AutoSaveProfile();

    TVirtualTreeScheduler* FEventList = nullptr;
    TSchedulerTreeModel* FModel = nullptr;
    QItemSelectionModel* FSelection = nullptr;
    std::unique_ptr<platform::Timer> FSortTimer;
    bool FShowGroups = true;
    QStringList FMinimizedGroups;
    bool FSkipListUpdate = false;
    TSchedulerTreeModel::TNode* FFindPos = nullptr;
    QString FFindPrevText;
    int FSortColumn = -1;
    bool FSortDescending = false;
    int FMainColumn = 0;
    int FIconSet = 1;
    TColor FGridColor = 0xF3F3F3;
    bool FFilterArranged = false;
    int FAllTag = 0;
    // Pending results of a fill: the node to select, the group nodes' expanded states.
    TSchedulerTreeModel::TNode* FPendingSelect = nullptr;
    std::vector<std::pair<TSchedulerTreeModel::TNode*, bool>> FPendingExpand;
    int FUpdateDepth = 0;
    int FPendingScroll = 0;
    friend class TSchedulerTreeModel;
};
