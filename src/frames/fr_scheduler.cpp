// The scheduler frame as a whole: creation and the registry, its panels and menus, the tree
// model, the view operations the engine's rebuild calls, the filter panel and groups, Init,
// Translate, row height and the bottom buttons.
#include "fr_scheduler.h"

#include "HvControlTypes.h"
#include "HvVirtualTrees.h"
#include "fr_playlist.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "timer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace fr_scheduler {
void SetRememberedItemHeight(int AHeight);
}

namespace {

// The queued rebuild of all frames.
const QEvent::Type kRebuildEvent = QEvent::Type(QEvent::User + 0x8000);
// User is 1000, so the two types come out as 33768 and 33769, below Qt's limit of 65535. They must
// differ from each other, because event() tells the two requests apart by type alone.
const QEvent::Type kAddEvent = QEvent::Type(QEvent::User + 0x8001);

// Design captions of the columns, in index order.
const char* const kSchedulerCaptions[TSchedulerTreeModel::kColumnCount] = {
    "Run in", "Date", "Time", "No wait", "Week days", "Action", "Name", "Next run", "Overlay", "Music level", "Manual"};
// Display position of each column, looked up by column index: Date is column 1 and sits at
// position 6, Time is column 2 and sits at position 1. The values must stay a permutation of 0 to
// 10, since CreateControls looks for one column per position. The header then reads Run in, Time,
// Action, Name, No wait, Overlay, Date, Week days, Next run, Music level, Manual.
const int kPositions[TSchedulerTreeModel::kColumnCount] = {0, 6, 1, 4, 7, 2, 3, 8, 5, 9, 10};
// Unscaled widths by column index, not by display position; CreateControls passes them through
// ScaleDPI.
const int kWidths[TSchedulerTreeModel::kColumnCount] = {85, 85, 85, 25, 70, 90, 90, 80, 25, 25, 85};
// Language file keys by column index. They do not follow the index from column 4 on: Week days
// reads c9, Action to Next run read c6 to c8, Overlay and Music level read c4 and c5. Sorting this
// list by key would put captions on the wrong columns.
const char* const kLangKeys[TSchedulerTreeModel::kColumnCount] = {"c0", "c1", "c2", "c3", "c9", "c6",
                                                                   "c7", "c8", "c4", "c5", "c10"};

// The menu owns the new action, so the returned pointer lives as long as the menu. The tag is kept
// as a dynamic property and defaults to 0.
QAction* Item(QMenu* AMenu, const char* AName, const QString& ACaption, int ATag = 0) {
    auto* a = AMenu->addAction(ACaption);
    a->setObjectName(QLatin1String(AName));
    a->setProperty("Tag", ATag);
    return a;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Model

TSchedulerTreeModel::TSchedulerTreeModel(TSchedulerFr* AFrame) : QAbstractItemModel(AFrame), FFrame(AFrame) {
    // Leaves exactly kColumnCount captions in the list, which is why headerData and SetCaption
    // check the column number only and not the size of the list.
    for (const char* c : kSchedulerCaptions) FCaptions.push_back(QString::fromLatin1(c));
}

TSchedulerTreeModel::~TSchedulerTreeModel() = default;

// An invalid index stands for the hidden root and gives null here, so callers that accept the root
// have to treat that case before they use the result.
TSchedulerTreeModel::TNode* TSchedulerTreeModel::NodeOf(const QModelIndex& AIndex) const {
    return AIndex.isValid() ? static_cast<TNode*>(AIndex.internalPointer()) : nullptr;
}

// The reverse of NodeOf. The root and null both give the invalid index, which is Qt's way to name
// the parent of top-level rows; SelectedNodes relies on this when it passes a node's Parent. The
// row comes from the stored Row field, so Renumber must have run after any reordering.
QModelIndex TSchedulerTreeModel::IndexOf(const TNode* ANode, int AColumn) const {
    if (!ANode || ANode == &FRoot) return QModelIndex();
    return createIndex(ANode->Row, AColumn, const_cast<TNode*>(ANode));
}

QModelIndex TSchedulerTreeModel::index(int ARow, int AColumn, const QModelIndex& AParent) const {
    const TNode* p = AParent.isValid() ? NodeOf(AParent) : &FRoot;
    // Rows are checked against the real child list, so a stale or out-of-range request from a view
    // gives an invalid index and never a read past the vector.
    if (!p || ARow < 0 || ARow >= int(p->Children.size()) || AColumn < 0 || AColumn >= kColumnCount) return {};
    // Children hang under column 0 only. rowCount and parent keep the same rule, and the three
    // have to agree.
    if (AParent.isValid() && AParent.column() != 0) return {};
    return createIndex(ARow, AColumn, p->Children[size_t(ARow)].get());
}

// Top-level nodes do have &FRoot as their Parent, but Qt must see them as parentless, so that case
// returns the invalid index. For an event inside a group the answer is the group's row in column
// 0, whatever the child's column is.
QModelIndex TSchedulerTreeModel::parent(const QModelIndex& AChild) const {
    const TNode* n = NodeOf(AChild);
    if (!n || !n->Parent || n->Parent == &FRoot) return {};
    return createIndex(n->Parent->Row, 0, n->Parent);
}

int TSchedulerTreeModel::rowCount(const QModelIndex& AParent) const {
    // Between beginResetModel and endResetModel the nodes are being freed and added again.
    // Reporting no rows keeps a caller that asks in that time away from a half-built tree.
    if (FResetOpen) return 0;
    if (!AParent.isValid()) return int(FRoot.Children.size());
    if (AParent.column() != 0) return 0;
    return int(NodeOf(AParent)->Children.size());
}

int TSchedulerTreeModel::columnCount(const QModelIndex&) const { return kColumnCount; }

int TSchedulerTreeModel::RowHeight() const { return fr_scheduler::RememberedItemHeight(); }

QVariant TSchedulerTreeModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= kColumnCount) return {};
    if (ARole == Qt::DisplayRole) return FCaptions[size_t(ASection)];
    return {};
}

void TSchedulerTreeModel::SetCaption(int AColumn, const QString& ACaption) {
    // An unchanged caption returns without a signal, so a repeated Translate with the same
    // language does not make the header update.
    if (AColumn < 0 || AColumn >= kColumnCount || FCaptions[size_t(AColumn)] == ACaption) return;
    FCaptions[size_t(AColumn)] = ACaption;
    emit headerDataChanged(Qt::Horizontal, AColumn, AColumn);
}

// Lists a group before its own events, in row order: group A with a1 and a2 followed by an
// ungrouped b gives A, a1, a2, b. It goes two levels deep, the depth the tree has. The pointers
// are valid until the next Clear.
std::vector<TSchedulerTreeModel::TNode*> TSchedulerTreeModel::AllNodes() const {
    std::vector<TNode*> r;
    for (const auto& n : FRoot.Children) {
        r.push_back(n.get());
        for (const auto& c : n->Children) r.push_back(c.get());
    }
    return r;
}

// Sets a flag only; the model reset is opened by the Clear that follows. The expected order is
// BeginFill, Clear, AddGroup and AddEvent, EndFill. The two add methods send no row signals, so
// they depend on the reset still being open.
void TSchedulerTreeModel::BeginFill() { FFilling = true; }

// Inside a fill the reset stays open until EndFill, so the view sees one change for the whole
// refill. Outside a fill the reset is closed at once and the view is left with an empty tree.
void TSchedulerTreeModel::Clear() {
    // A second Clear within the same fill finds the reset already open and must not begin another
    // one.
    if (!FResetOpen) {
        beginResetModel();
        FResetOpen = true;
    }
    // The nodes are freed only after beginResetModel, because model indexes hold raw pointers to
    // them.
    FRoot.Children.clear();
    if (!FFilling) {
        FResetOpen = false;
        endResetModel();
    }
}

// The row is the child count before the append, so the third top-level node gets row 2. The
// returned pointer stays good while more nodes are added: the vector may move its unique_ptrs, but
// the nodes themselves stay where they are.
TSchedulerTreeModel::TNode* TSchedulerTreeModel::AddGroup(const QString& AName) {
    auto n = std::make_unique<TNode>();
    n->Data.GroupName = AName;
    n->Parent = &FRoot;
    n->Row = int(FRoot.Children.size());
    FRoot.Children.push_back(std::move(n));
    return FRoot.Children.back().get();
}

// A null parent puts the event at the top level, next to the groups. The node only keeps the
// pointer to the event and does not own it.
TSchedulerTreeModel::TNode* TSchedulerTreeModel::AddEvent(TNode* AParent, TSchedule* AEvent) {
    TNode* p = AParent ? AParent : &FRoot;
    auto n = std::make_unique<TNode>();
    n->Data.Event = AEvent;
    n->Parent = p;
    n->Row = int(p->Children.size());
    p->Children.push_back(std::move(n));
    return p->Children.back().get();
}

void TSchedulerTreeModel::EndFill() {
    FFilling = false;
    // If the fill never called Clear, no reset was begun and none may be ended.
    if (FResetOpen) {
        FResetOpen = false;
        endResetModel();
    }
}

// Row must equal the node's position in its parent's list, since IndexOf and parent build indexes
// from it without searching. It has to be called after any change of order.
void TSchedulerTreeModel::Renumber(TNode* AParent) {
    for (size_t i = 0; i < AParent->Children.size(); ++i) AParent->Children[i]->Row = int(i);
}

// Sorts the top level and then the events inside each group, so an event never leaves its group.
// ACompare returns a negative, zero or positive number like a string compare. Used during a fill,
// it sends no layout signals, because the open reset already makes the view read everything again.
void TSchedulerTreeModel::SortNodes(const std::function<int(const TNode*, const TNode*)>& ACompare, bool ADescending) {
    const bool signal = !FResetOpen;
    QModelIndexList persistent;
    std::vector<std::pair<TNode*, int>> keep;
    if (signal) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        persistent = persistentIndexList();
        keep.reserve(size_t(persistent.size()));
        // Persistent indexes carry the view's selection, current row and expanded groups. They are
        // remembered as node and column, since their row numbers are out of date once the lists
        // are sorted.
        for (const QModelIndex& i : std::as_const(persistent)) keep.emplace_back(NodeOf(i), i.column());
    }
    auto sortLevel = [&](TNode* AParent) {
        std::stable_sort(AParent->Children.begin(), AParent->Children.end(),
                         [&](const std::unique_ptr<TNode>& A, const std::unique_ptr<TNode>& B) {
                             // Descending order tests the opposite sign and does not reverse the
                             // finished list. A result of 0 is false both ways, so with the stable
                             // sort equal rows keep their relative order in either direction.
                             const int c = ACompare(A.get(), B.get());
                             return ADescending ? c > 0 : c < 0;
                         });
        Renumber(AParent);
    };
    // The root comes first, and the loop below then takes the top-level nodes in their new order.
    // Sorting moves only the owning pointers, so node addresses held elsewhere stay valid.
    sortLevel(&FRoot);
    for (auto& n : FRoot.Children) sortLevel(n.get());
    if (signal) {
        QModelIndexList now;
        now.reserve(persistent.size());
        // The rows are read after Renumber, and the new list must match the old one entry by
        // entry, as changePersistentIndexList pairs them by position.
        for (const auto& k : keep) now << IndexOf(k.first, k.second);
        changePersistentIndexList(persistent, now);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
}

void TSchedulerTreeModel::RepaintAll() {
    // While a reset is open rowCount is 0 and there is nothing to announce. With no top-level rows
    // the last index would be row -1.
    if (FResetOpen || FRoot.Children.empty()) return;
    emit dataChanged(index(0, 0), index(int(FRoot.Children.size()) - 1, kColumnCount - 1));
}

Qt::ItemFlags TSchedulerTreeModel::flags(const QModelIndex& AIndex) const {
    // The invalid index is the empty area of the list; allowing drops there lets something be
    // dropped beside the rows and not only on them.
    if (!AIndex.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// ---------------------------------------------------------------------------------------
// Frame

namespace fr_scheduler {

// Collects the distinct group names in event order. Case is ignored and the first spelling wins,
// so News followed by news yields only News; events without a group are skipped.
QStringList GetGroupNames() {
    QStringList r;
    for (int i = 0; i < cv_scheduler::Events().Count(); ++i) {
        const QString& g = cv_scheduler::Events()[i]->GroupName;
        if (!g.isEmpty() && !r.contains(g, Qt::CaseInsensitive)) r << g;
    }
    return r;
}

} // namespace fr_scheduler

TSchedulerFr::TSchedulerFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("SchedulerFr"));
    setProperty(hv_utils::kFrameProperty, true);
    fr_scheduler::SchedulerState(); // installed before the first frame exists
    CreateControls();
    CreateMenus();
    // Registration waits until controls and menus exist, because the view operations read them:
    // FilterPanelShown, for one, reads Filter1.
    fr_scheduler::SchedulerFrames() << this;
    cv_scheduler::RegisterScheduleFrame(this);
    // The selected events of the active frame, for saving them.
    cv_scheduler::Hooks().SelectedNodes = [] {
        // The hook captures no frame and looks up the active one when it is called. It can
        // therefore outlive the frame that installed it, and a later frame replaces it with an
        // equal function.
        TSchedulerFr* f = fr_scheduler::SchedulerState().ActiveFrame();
        // The registry check comes before the frame is used, so an active pointer that is not
        // registered gives an empty list.
        if (!f || !fr_scheduler::SchedulerFrames().contains(f)) return QList<TSchedule*>();
        return f->SelectedEvents();
    };
    FSortTimer = std::make_unique<platform::Timer>(5000, [this] { tmrScheduleListSortTimer(); });
    FSortTimer->setEnabled(true);
}

TSchedulerFr::~TSchedulerFr() {
    // The timer's callback captures this, so it goes first, before any part of the frame is taken
    // down.
    FSortTimer.reset();
    // Leaving the registry and the list of views keeps the selected-events hook and later rebuilds
    // from reaching a destroyed frame.
    fr_scheduler::SchedulerFrames().removeAll(this);
    cv_scheduler::UnregisterScheduleFrame(this);
    // Only this frame's own claim is dropped; if another frame is active, it stays active.
    if (fr_scheduler::SchedulerState().ActiveFrame() == this) fr_scheduler::SchedulerState().SetActiveFrame(nullptr);
    if (FindDialog1) delete FindDialog1;
}

void TSchedulerFr::CreateControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    pnSchedulerTop = new QWidget(this);
    pnSchedulerTop->setObjectName(QStringLiteral("pnSchedulerTop"));
    pnSchedulerTop->setFixedHeight(hv_utils::ScaleDPI(23));
    auto* top = new QHBoxLayout(pnSchedulerTop);
    top->setContentsMargins(0, 0, 0, 0);
    cbSchedule = new QCheckBox(QStringLiteral("On"), pnSchedulerTop);
    cbSchedule->setObjectName(QStringLiteral("cbSchedule"));
    // The third, grayed state shows a suspended scheduler. A tristate box would step through all
    // three states on clicks, which is why the clicked handler further down sets the state itself.
    cbSchedule->setTristate(true);
    cbSchedule->setCheckState(Qt::Checked);
    QFont bold = cbSchedule->font();
    bold.setBold(true);
    cbSchedule->setFont(bold);
    chManual = new QCheckBox(QStringLiteral("Manual"), pnSchedulerTop);
    chManual->setObjectName(QStringLiteral("chManual"));
    chManual->setVisible(false);
    btsstart = new QPushButton(QStringLiteral("Run Now"), pnSchedulerTop);
    btsstart->setObjectName(QStringLiteral("btsstart"));
    // Stays disabled, like the options arrow and the Edit button, until EventListChange finds
    // exactly one selected event.
    btsstart->setEnabled(false);
    btRunNowOpt = new QToolButton(pnSchedulerTop);
    btRunNowOpt->setObjectName(QStringLiteral("btRunNowOpt"));
    btRunNowOpt->setArrowType(Qt::DownArrow);
    btRunNowOpt->setAccessibleName(QStringLiteral("Run Now options"));
    btRunNowOpt->setFixedWidth(hv_utils::ScaleDPI(17));
    btRunNowOpt->setEnabled(false);
    top->addWidget(cbSchedule);
    top->addWidget(chManual);
    top->addStretch(1);
    top->addWidget(btsstart);
    top->addWidget(btRunNowOpt);
    top->addSpacing(1);
    outer->addWidget(pnSchedulerTop);

    pnSchedulerCenter = new QWidget(this);
    pnSchedulerCenter->setObjectName(QStringLiteral("pnSchedulerCenter"));
    auto* center = new QVBoxLayout(pnSchedulerCenter);
    center->setContentsMargins(0, 5, 0, 5);
    center->setSpacing(0);
    // This panel has no layout. ArrangeFilterPanel sizes the boxes and PlaceFilterBoxes positions
    // them by hand, and both also set the heights.
    pnFilter = new QWidget(pnSchedulerCenter);
    pnFilter->setObjectName(QStringLiteral("pnFilter"));
    pnFilter->setFixedHeight(hv_utils::ScaleDPI(17));
    pnFilter->setVisible(false);
    chFilterEnabled = new QCheckBox(QStringLiteral("Enabled"), pnFilter);
    chFilterEnabled->setObjectName(QStringLiteral("chFilterEnabled"));
    cb_all = new QCheckBox(QStringLiteral("all"), pnFilter);
    cb_all->setObjectName(QStringLiteral("cb_all"));
    cb_all->setChecked(true);
    // Box 0 is Sunday and box 6 is Saturday. QLocale counts Monday as 1 and Sunday as 7, so box 0
    // asks for day 7 and the others for their own index.
    for (int d = 0; d < 7; ++d) {
        cb_day[d] = new QCheckBox(pnFilter);
        cb_day[d]->setObjectName(QStringLiteral("cb_%1").arg(d));
        // The short caption comes when the panel first shows; screen readers say the day.
        cb_day[d]->setAccessibleName(QLocale().standaloneDayName(d == 0 ? 7 : d));
        cb_day[d]->setChecked(true);
        // Connected to clicked, which only the user's action raises. When cb_allClick or
        // ReplayViewOptions sets a box from code, this handler is not called.
        connect(cb_day[d], &QCheckBox::clicked, this, [this] { cb_0Click(); });
    }
    connect(cb_all, &QCheckBox::clicked, this, [this] { cb_allClick(); });
    connect(chFilterEnabled, &QCheckBox::clicked, this, [this] { chFilterEnabledClick(); });
    center->addWidget(pnFilter);
    pnFilter->installEventFilter(this);

    FEventList = new TVirtualTreeScheduler(pnSchedulerCenter);
    FEventList->setObjectName(QStringLiteral("EventList"));
    FEventList->setAccessibleName(QStringLiteral("Event list"));
    FModel = new TSchedulerTreeModel(this);
    FEventList->setModel(FModel);
    // The selection model comes into being with setModel, so it is read after that call. Setting
    // another model later would give the view a new selection model and leave FSelection and its
    // connection on the old one.
    FSelection = FEventList->selectionModel();
    FEventList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FEventList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FEventList->setRootIsDecorated(true);
    FEventList->setIndentation(14);
    // Lets the view measure one row and use that height for the rest, so the model must not give
    // rows different heights.
    FEventList->setUniformRowHeights(true);
    FEventList->setExpandsOnDoubleClick(true);
    FEventList->setAllColumnsShowFocus(true);
    FEventList->setContextMenuPolicy(Qt::CustomContextMenu);
    FEventList->setDragEnabled(true);
    FEventList->setAcceptDrops(true);
    FEventList->viewport()->setAcceptDrops(true);
    FEventList->setDragDropMode(QAbstractItemView::DragDrop);
    FEventList->setDefaultDropAction(Qt::MoveAction);
    FEventList->setAutoExpandDelay(700);
    FEventList->viewport()->installEventFilter(this);
    FEventList->installEventFilter(this);
    // The highlight is a fixed light blue, so the text on it is fixed to black too and does not
    // depend on the theme's own highlight text colour.
    QPalette pal = FEventList->palette();
    pal.setColor(QPalette::Highlight, QColor(0x91, 0xC2, 0xEA));
    pal.setColor(QPalette::HighlightedText, QColor(Qt::black));
    FEventList->setPalette(pal);
    QHeaderView* h = FEventList->header();
    h->setSectionsMovable(true);
    // Without clickable sections the header sends no sectionClicked and sorting by header would
    // stop working.
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    h->setStretchLastSection(false);
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    // The sections exist only once the model is set. Positions are then filled from the left, so a
    // move shifts only columns not yet placed: Time goes from 2 to 1 and pushes Date to 2, then
    // Action goes from 5 to 2 and pushes Date to 3.
    for (int i = 0; i < TSchedulerTreeModel::kColumnCount; ++i) h->resizeSection(i, hv_utils::ScaleDPI(kWidths[i]));
    // Design positions: the column of each display position, placed from the left.
    for (int pos = 0; pos < TSchedulerTreeModel::kColumnCount; ++pos)
        for (int i = 0; i < TSchedulerTreeModel::kColumnCount; ++i)
            if (kPositions[i] == pos) h->moveSection(h->visualIndex(i), pos);
    connect(h, &QHeaderView::sectionClicked, this, [this](int c) { EventListHeaderClick(c); });
    // Connected after the initial placement, since moveSection raises this signal as well and
    // UpdateMainColumn would run for those moves.
    connect(h, &QHeaderView::sectionMoved, this, [this] { UpdateMainColumn(); });
    connect(h, &QHeaderView::customContextMenuRequested, this, [this] {
        pmSchedulerHeaderPopup();
        pmSchedulerHeader->popup(QCursor::pos());
    });
    connect(FSelection, &QItemSelectionModel::selectionChanged, this, [this] { EventListChange(); });
    // The signals also come when code expands or collapses a row, so GroupCollapsed has to cope
    // with being told a state it already knows.
    connect(FEventList, &QTreeView::collapsed, this, [this](const QModelIndex& i) { GroupCollapsed(i, true); });
    connect(FEventList, &QTreeView::expanded, this, [this](const QModelIndex& i) { GroupCollapsed(i, false); });
    connect(FEventList, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { EventListDblClick(i); });
    connect(FEventList, &QWidget::customContextMenuRequested, this,
            [this](QPoint p) { EventListContextMenu(p, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    center->addWidget(FEventList, 1);
    outer->addWidget(pnSchedulerCenter, 1);

    pnSchedulerBottom = new QWidget(this);
    pnSchedulerBottom->setObjectName(QStringLiteral("pnSchedulerBottom"));
    pnSchedulerBottom->setFixedHeight(hv_utils::ScaleDPI(23));
    // The bottom buttons have no layout either; pnSchedulerBottomResize places them from the
    // panel's width.
    btsadd = new QPushButton(QStringLiteral("Add..."), pnSchedulerBottom);
    btsadd->setObjectName(QStringLiteral("btsadd"));
    btsadd->setProperty("Tag", 1);
    btsedit = new QPushButton(QStringLiteral("Edit..."), pnSchedulerBottom);
    btsedit->setObjectName(QStringLiteral("btsedit"));
    btsedit->setEnabled(false);
    btsdel = new QPushButton(QStringLiteral("Delete"), pnSchedulerBottom);
    btsdel->setObjectName(QStringLiteral("btsdel"));
    btsdel->setEnabled(false);
    bts_listedit = new QPushButton(QStringLiteral("List"), pnSchedulerBottom);
    bts_listedit->setObjectName(QStringLiteral("bts_listedit"));
    bts_listedit->setLayoutDirection(Qt::RightToLeft);
    outer->addWidget(pnSchedulerBottom);
    pnSchedulerBottom->installEventFilter(this);

    // When clicked arrives, the box has already moved on to its next state. The handler overwrites
    // that with a state derived from the scheduler, unless the shared state says it is updating.
    connect(cbSchedule, &QCheckBox::clicked, this, [this] {
        // Off and suspended (grayed) go on; on goes off.
        const auto st = fr_scheduler::SchedulerState().SchedulerOn();
        if (!fr_scheduler::SchedulerState().Updating())
            cbSchedule->setCheckState(st == cv_scheduler::cbChecked ? Qt::Unchecked : Qt::Checked);
        cbScheduleClick();
    });
    connect(chManual, &QCheckBox::clicked, this, [this] { chManualClick(); });
    connect(btsadd, &QPushButton::clicked, this, [this] { btsaddClick(1); });
    connect(btsedit, &QPushButton::clicked, this, [this] { btsaddClick(0); });
    connect(btsdel, &QPushButton::clicked, this, [this] { btsdelClick(); });
    connect(btsstart, &QPushButton::clicked, this, [this] { btsstartClick(); });
    connect(btRunNowOpt, &QToolButton::clicked, this, [this] { btRunNowOptClick(); });
    // SchedulerListMenu does not exist yet at this point. The lambda reads the member when the
    // button is clicked, after CreateMenus has filled it.
    connect(bts_listedit, &QPushButton::clicked, this,
            [this] { hv_utils::PopupMenuUnderControl(bts_listedit, SchedulerListMenu); });
}

// The menus are children of the frame and the actions belong to their menus, so nothing here needs
// deleting by hand. Slots are tied to triggered, which setChecked does not raise; code that sets a
// checkable item must call its handler itself.
void TSchedulerFr::CreateMenus() {
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Add1 = Item(PopupMenu2, "Add1", QStringLiteral("Add"), 1);
    Edit1 = Item(PopupMenu2, "Edit1", QStringLiteral("Edit"));
    Delete1 = Item(PopupMenu2, "Delete1", QStringLiteral("Delete"));
    PopupMenu2->addSeparator();
    RunNow1 = Item(PopupMenu2, "RunNow1", QStringLiteral("Run Now"));
    PopupMenu2->addSeparator();
    Enable2 = Item(PopupMenu2, "Enable2", QStringLiteral("Enable"), 1);
    Disable2 = Item(PopupMenu2, "Disable2", QStringLiteral("Disable"));
    PopupMenu2->addSeparator();
    CopyeventID1 = Item(PopupMenu2, "CopyeventID1", QStringLiteral("Copy event ID"));
    PopupMenu2->addSeparator();
    Duplicate1 = Item(PopupMenu2, "Duplicate1", QStringLiteral("Duplicate"), 3);
    // Menu items and buttons share the same handlers. The argument equals the item's tag: 1 for
    // Add, 0 for Edit, 3 for Duplicate.
    connect(Add1, &QAction::triggered, this, [this] { btsaddClick(1); });
    connect(Edit1, &QAction::triggered, this, [this] { btsaddClick(0); });
    connect(Duplicate1, &QAction::triggered, this, [this] { btsaddClick(3); });
    connect(Delete1, &QAction::triggered, this, [this] { btsdelClick(); });
    connect(RunNow1, &QAction::triggered, this, [this] { btsstartClick(); });
    connect(Enable2, &QAction::triggered, this, [this] { Enable2Click(true); });
    connect(Disable2, &QAction::triggered, this, [this] { Enable2Click(false); });
    connect(CopyeventID1, &QAction::triggered, this, [this] { CopyeventID1Click(); });

    pmSdlistGroup = new QMenu(this);
    pmSdlistGroup->setObjectName(QStringLiteral("pmSdlistGroup"));
    Renamegroup1 = Item(pmSdlistGroup, "Renamegroup1", QStringLiteral("Rename group..."));
    pmSdlistGroup->addSeparator();
    Enable1 = Item(pmSdlistGroup, "Enable1", QStringLiteral("Enable"), 1);
    Disable1 = Item(pmSdlistGroup, "Disable1", QStringLiteral("Disable"));
    pmSdlistGroup->addSeparator();
    Expandall1 = Item(pmSdlistGroup, "Expandall1", QStringLiteral("Expand all"));
    Collapseall1 = Item(pmSdlistGroup, "Collapseall1", QStringLiteral("Collapse all"));
    connect(Renamegroup1, &QAction::triggered, this, [this] { Renamegroup1Click(); });
    connect(Enable1, &QAction::triggered, this, [this] { Enable1Click(true); });
    connect(Disable1, &QAction::triggered, this, [this] { Enable1Click(false); });
    // Node by node, so that each collapse and expand reaches the group handler.
    auto setAll = [this](bool AExpanded) {
        // Top-level events without a group have no children and are passed over.
        for (const auto& n : FModel->TopNodes())
            if (!n->Children.empty()) FEventList->setExpanded(FModel->IndexOf(n.get()), AExpanded);
    };
    // The helper is captured by value, because the local variable is gone by the time the menu
    // item is used.
    connect(Expandall1, &QAction::triggered, this, [setAll] { setAll(true); });
    connect(Collapseall1, &QAction::triggered, this, [setAll] { setAll(false); });

    SchedulerListMenu = new QMenu(this);
    SchedulerListMenu->setObjectName(QStringLiteral("SchedulerListMenu"));
    Load1 = Item(SchedulerListMenu, "Load1", QStringLiteral("Load..."));
    Save1 = Item(SchedulerListMenu, "Save1", QStringLiteral("Save..."));
    Saveselected1 = Item(SchedulerListMenu, "Saveselected1", QStringLiteral("Save selected..."));
    SchedulerListMenu->addSeparator();
    Viewrunningtasks1 = Item(SchedulerListMenu, "Viewrunningtasks1", QStringLiteral("View running tasks..."));
    SchedulerListMenu->addSeparator();
    Print1 = Item(SchedulerListMenu, "Print1", QStringLiteral("Print..."));
    Eventsoverview1 = Item(SchedulerListMenu, "Eventsoverview1", QStringLiteral("Events overview"));
    SchedulerListMenu->addSeparator();
    Import1 = Item(SchedulerListMenu, "Import1", QStringLiteral("Import..."));
    SchedulerListMenu->addSeparator();
    Clear1 = Item(SchedulerListMenu, "Clear1", QStringLiteral("Clear"));
    SchedulerListMenu->addSeparator();
    Find1 = Item(SchedulerListMenu, "Find1", QStringLiteral("Find..."));
    Filter1 = Item(SchedulerListMenu, "Filter1", QStringLiteral("Show filters"));
    Filter1->setCheckable(true);
    Showgroups1 = Item(SchedulerListMenu, "Showgroups1", QStringLiteral("Show groups"));
    Showgroups1->setCheckable(true);
    // Groups are shown by default; ViewOptions reads this check mark, so it is the setting itself
    // and not just a display of it.
    Showgroups1->setChecked(true);
    connect(Load1, &QAction::triggered, this, [this] { Load1Click(); });
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
    connect(Saveselected1, &QAction::triggered, this, [this] { Saveselected1Click(); });
    connect(Import1, &QAction::triggered, this, [this] { Import1Click(); });
    connect(Clear1, &QAction::triggered, this, [this] { Clear1Click(); });
    connect(Find1, &QAction::triggered, this, [this] { Find1Click(); });
    connect(Filter1, &QAction::triggered, this, [this] { Filter1Click(); });
    connect(Showgroups1, &QAction::triggered, this, [this] { Showgroups1Click(); });
    // The hook may be unset, in which case the item does nothing. The overview and print items
    // work the same way.
    connect(Viewrunningtasks1, &QAction::triggered, this, [this] {
        if (fr_scheduler::Hooks().ShowRunningTasks) fr_scheduler::Hooks().ShowRunningTasks(this);
    });
    connect(Eventsoverview1, &QAction::triggered, this, [this] {
        if (fr_scheduler::Hooks().ShowEventOverview) fr_scheduler::Hooks().ShowEventOverview(this);
    });
    connect(Print1, &QAction::triggered, this, [this] {
        if (fr_scheduler::Hooks().PrintSchedule) fr_scheduler::Hooks().PrintSchedule(this);
    });

    RunNowMenu = new QMenu(this);
    RunNowMenu->setObjectName(QStringLiteral("RunNowMenu"));
    mSkipNextRun = Item(RunNowMenu, "mSkipNextRun", QStringLiteral("If Run Now was used, skip the next scheduled launch"));
    mSkipNextRun->setCheckable(true);
    connect(mSkipNextRun, &QAction::triggered, this, [this] { mSkipNextRunClick(); });

    pmSchedulerHeader = new QMenu(this);
    pmSchedulerHeader->setObjectName(QStringLiteral("pmSchedulerHeader"));
    Sort1 = pmSchedulerHeader->addMenu(QStringLiteral("Sort"));
    Sort1->setObjectName(QStringLiteral("Sort1"));
    // The entry in the parent menu is the submenu's action, so it is this action that has to be
    // hidden.
    Sort1->menuAction()->setVisible(false);
    pmSchedulerHeader->addSeparator();
    Columns2 = Item(pmSchedulerHeader, "Columns2", QStringLiteral("Columns..."));
    connect(Columns2, &QAction::triggered, this, [this] { Columns2Click(); });
}

// The order matters: the font and the translated captions come first, because the button height
// and the width of Run Now are measured from them afterwards.
void TSchedulerFr::Init() {
    if (const TProfile* p = com_settings::CurrentProfile())
        hv_utils::SetFormFont(this, hv_utils::FontFromDesc(p->WindowFont), false);
    Translate();
    // Added after Translate, which sets this text from the Run Now button and would wipe out the
    // shortcut hint.
    RunNow1->setText(RunNow1->text() + QStringLiteral(" (Ctrl+U)"));
    pnSchedulerBottom->setFixedHeight(btsadd->sizeHint().height());
    const QFontMetrics fm(FEventList->font());
    btsstart->setFixedWidth(fm.horizontalAdvance(btsstart->text()) + hv_utils::ScaleDPI(18));
    // -1 keeps the remembered height, but the call still rebuilds the lists.
    SetItemHeight(-1);
    FEventList->header()->setFixedHeight(hv_utils::ScaleDPI(27));
    SetGridColor(fr_playlist::VisualStyleActive() ? hv_controls::FromQColor(palette().color(QPalette::Window)) : TColor(0xF3F3F3));
    // Profile value 0 selects icon set 1 and value 1 selects set 0. With any other value, or
    // without a profile, FIconSet keeps what it had.
    if (const TProfile* p = com_settings::CurrentProfile()) {
        if (p->IconSetIdx == 0) FIconSet = 1;
        else if (p->IconSetIdx == 1) FIconSet = 0;
    }
    // The panel height and the font may have changed above without a resize, so the buttons are
    // placed again explicitly.
    pnSchedulerBottomResize();
}

void TSchedulerFr::Translate() {
    const QString langFile = com_settings::GetLangFileName();
    std::unique_ptr<THvMemIniFile> ini;
    // Without a language file the pointer stays null and the column captions are left as they are.
    if (QFileInfo::exists(langFile)) ini = std::make_unique<THvMemIniFile>(langFile);
    // Model and header must both still have the full set of columns before captions are assigned
    // by index; otherwise the translation stops with an exception.
    if (FModel->columnCount() != TSchedulerTreeModel::kColumnCount || FEventList->header()->count() != TSchedulerTreeModel::kColumnCount) {
        ini.reset();
        throw std::runtime_error("Scheduler list column name read error.");
    }
    if (ini && !ini->ReadError())
        for (int i = 0; i < TSchedulerTreeModel::kColumnCount; ++i)
            FModel->SetCaption(i, ini->ReadString(QStringLiteral("ScheduleColumns"), QLatin1String(kLangKeys[i]), FModel->Caption(i)));
    // The file object is released before TranslateForm, which needs none of it.
    ini.reset();
    com_settings::TranslateForm(this, QStringLiteral("Form1.MenuItems"), false);
    com_settings::TranslateForm(this, QStringLiteral("Form1.Captions"), false);
    // These items take over the captions of the matching buttons, so this must follow
    // TranslateForm, which may have changed them.
    Add1->setText(btsadd->text());
    Edit1->setText(btsedit->text());
    Delete1->setText(btsdel->text());
    RunNow1->setText(btsstart->text());
}

// The height is remembered for the whole program and not per frame, so the rebuild is asked for
// without limiting it to the active frame. Passing -1 means the remembered height, and that value
// is simply stored again.
void TSchedulerFr::SetItemHeight(int AHeight) {
    if (AHeight == -1) AHeight = fr_scheduler::RememberedItemHeight();
    fr_scheduler::SetRememberedItemHeight(AHeight);
    // Rows take the height through the model's size hint (0: the style's height); the rebuild
    // below lays every tree out again.
    cv_scheduler::UpdateScheduleLists(false);
}

void TSchedulerFr::pnSchedulerBottomResize() {
    const int M = hv_utils::ScaleDPI(75), L = 0, G = hv_utils::ScaleDPI(5), E = hv_utils::ScaleDPI(2);
    // A button gets a quarter of the usable width but at most 75 scaled units. Unscaled, a panel
    // of 400 gives (400 - 10 - 2) / 4 = 97, cut to 75, and the buttons start at 0, 80, 160 and
    // 240. A panel of 250 gives 59.
    const int W = std::min(M, (pnSchedulerBottom->width() - 2 * G - 2 * L - E) / 4);
    QPushButton* b[4] = {btsadd, btsedit, btsdel, bts_listedit};
    // In a very narrow panel W turns negative, so the width passed on is held at 0.
    for (int i = 0; i < 4; ++i) b[i]->setGeometry(L + i * (G + W), 0, std::max(W, 0), pnSchedulerBottom->height());
}

void TSchedulerFr::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    pnSchedulerBottomResize();
}

// Receives the two requests queued by PostRebuildAll and PostAddEvent. Returning true marks them
// as handled; everything else has to reach QWidget or normal event handling would break.
bool TSchedulerFr::event(QEvent* AEvent) {
    if (AEvent->type() == kRebuildEvent) {
        cv_scheduler::UpdateScheduleLists(false);
        return true;
    }
    if (AEvent->type() == kAddEvent) {
        WMAddEvent();
        return true;
    }
    return QWidget::event(AEvent);
}

// The work runs once control is back in the event loop and not inside the caller. Qt takes
// ownership of the posted event, so it must come from new, and it drops the event if the frame is
// destroyed first.
void TSchedulerFr::PostRebuildAll() { QCoreApplication::postEvent(this, new QEvent(kRebuildEvent)); }

void TSchedulerFr::PostAddEvent() { QCoreApplication::postEvent(this, new QEvent(kAddEvent)); }

TSchedulerViewOptions TSchedulerFr::ViewOptions() const {
    TSchedulerViewOptions o;
    o.SortColumn = FSortColumn;
    o.SortDescending = FSortDescending;
    o.ShowGroups = Showgroups1->isChecked();
    o.ShowFilters = Filter1->isChecked();
    o.FilterEnabled = chFilterEnabled->isChecked();
    // The days become seven characters of 0 or 1 with Sunday first, so Monday and Tuesday alone
    // give 0110000. ReplayViewOptions reads the same layout.
    o.Days.clear();
    for (QCheckBox* c : cb_day) o.Days += c->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    o.MinimizedGroups = FMinimizedGroups;
    return o;
}

// Puts back what ViewOptions captured. Setting check marks from code does not raise the signals
// the handlers are connected to, so the handlers are called by hand after each change.
void TSchedulerFr::ReplayViewOptions(const TSchedulerViewOptions& AOptions) {
    // The handlers called below end in RebuildThis. This call and CancelSkipListUpdate bracket
    // them as one batch, and the two must stay paired.
    PushSkipListUpdate();
    SetSort(AOptions.SortColumn, AOptions.SortDescending);
    Showgroups1->setChecked(AOptions.ShowGroups);
    Showgroups1Click();
    Filter1->setChecked(AOptions.ShowFilters);
    Filter1Click();
    chFilterEnabled->setChecked(AOptions.FilterEnabled);
    chFilterEnabledClick();
    // A day text of any other length leaves the boxes as they are.
    if (AOptions.Days.size() == 7)
        for (int d = 0; d < 7; ++d) cb_day[d]->setChecked(AOptions.Days[d] == QLatin1Char('1'));
    // Assigned after the handlers have run, because expand and collapse signals edit this list
    // through GroupCollapsed. The final rebuild then starts from the restored names.
    FMinimizedGroups = AOptions.MinimizedGroups;
    CancelSkipListUpdate();
    RebuildThis();
}

// UpdateScheduleLists is not told which frame is meant, so this frame is made the active one
// first. As a side effect, changing a filter or the grouping also makes its frame active.
void TSchedulerFr::RebuildThis() {
    fr_scheduler::SchedulerState().SetActiveFrame(this);
    cv_scheduler::UpdateScheduleLists(true);
}

void TSchedulerFr::UpdateMainColumn() {
    com_settings::ResetMainColumn(FEventList);
    // Read back from the tree after the reset, so the member agrees with the column that really
    // draws the branches. Moving a header section leads here.
    FMainColumn = FEventList->treePosition();
    FModel->RepaintAll();
}

// The result follows the tree from top to bottom and not the order of clicking, so its front is
// the topmost selected row.
std::vector<TSchedulerTreeModel::TNode*> TSchedulerFr::SelectedNodes() const {
    std::vector<TSchedulerTreeModel::TNode*> r;
    for (TSchedulerTreeModel::TNode* n : FModel->AllNodes())
        if (FSelection->isRowSelected(n->Row, FModel->IndexOf(n->Parent))) r.push_back(n);
    return r;
}

QList<TSchedule*> TSchedulerFr::SelectedEvents() const {
    QList<TSchedule*> r;
    for (TSchedulerTreeModel::TNode* n : SelectedNodes()) r << n->Data.Event;
    return r;
}

// Running, editing and duplicating need exactly one selected row that holds an event; a group row
// or two events turn them off. Deleting only needs a selection, and a group row counts.
void TSchedulerFr::EventListChange() {
    const auto sel = SelectedNodes();
    const bool one = sel.size() == 1 && sel.front()->Data.Event;
    for (QWidget* w : {static_cast<QWidget*>(btsstart), static_cast<QWidget*>(btRunNowOpt), static_cast<QWidget*>(btsedit)})
        w->setEnabled(one);
    Edit1->setEnabled(one);
    Duplicate1->setEnabled(one);
    btsdel->setEnabled(!sel.empty());
    Delete1->setEnabled(!sel.empty());
}

// Selects the first row that shows the event and centres it. The result is false when the tree has
// no such row, for instance because the rebuild left the event out.
bool TSchedulerFr::DoSelectEvent(TSchedule* AItem) {
    for (TSchedulerTreeModel::TNode* n : FModel->AllNodes()) {
        if (n->Data.Event != AItem) continue;
        const QModelIndex i = FModel->IndexOf(n);
        FSelection->clearSelection();
        FSelection->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FEventList->scrollTo(i, QAbstractItemView::PositionAtCenter);
        return true;
    }
    return false;
}

// ---- View operations of the rebuild ---------------------------------------------------

bool TSchedulerFr::FilterPanelShown() const { return Filter1->isChecked(); }
// A day outside 0 to 6 counts as unchecked, and the range test keeps it from indexing the array.
bool TSchedulerFr::DayChecked(int Day) const { return Day >= 0 && Day < 7 && cb_day[Day]->isChecked(); }
bool TSchedulerFr::FilterEnabledOnly() const { return chFilterEnabled->isChecked(); }
int TSchedulerFr::ScrollOffset() const { return FEventList->verticalScrollBar()->value(); }
void TSchedulerFr::SetScrollOffset(int AValue) {
    // The value is remembered as well as applied. During a fill the tree is empty and the scroll
    // bar would clip it to its small range, so EndTreeUpdate applies it again.
    FPendingScroll = AValue;
    FEventList->verticalScrollBar()->setValue(AValue);
}

// Calls may nest; only the outermost one stops painting and starts the fill. Requests left from an
// earlier fill are dropped, because they point at nodes that are about to be freed.
void TSchedulerFr::BeginTreeUpdate() {
    if (FUpdateDepth++ == 0) {
        FEventList->setUpdatesEnabled(false);
        FModel->BeginFill();
        FPendingSelect = nullptr;
        FPendingExpand.clear();
    }
}

void TSchedulerFr::EndTreeUpdate() {
    if (--FUpdateDepth > 0) return;
    // Ends the reset first. Until then the model reports no rows, and the expand and select steps
    // below would have nothing to act on.
    FModel->EndFill();
    // Every row was freed: a search goes on from the start.
    if (FModel->TopNodes().empty() || FFindPos) FFindPos = nullptr;
    // Expanding raises the expanded signal and so reaches GroupCollapsed. That does no harm, since
    // the list of minimized groups ends up in the state being applied.
    for (const auto& [node, expanded] : FPendingExpand) FEventList->setExpanded(FModel->IndexOf(node), expanded);
    FPendingExpand.clear();
    if (FPendingSelect) {
        const QModelIndex i = FModel->IndexOf(FPendingSelect);
        FSelection->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    FPendingSelect = nullptr;
    // Done after expanding and selecting, because the scroll range depends on the open groups and
    // making a row current can scroll the view.
    FEventList->verticalScrollBar()->setValue(FPendingScroll);
    FEventList->setUpdatesEnabled(true);
    // A model reset clears the selection without a selectionChanged signal, so the buttons are
    // brought up to date directly.
    EventListChange();
}

TSchedule* TSchedulerFr::FirstSelectedEvent() const {
    const auto sel = SelectedNodes();
    // First means topmost in the tree. Null is returned when nothing is selected.
    return sel.empty() ? nullptr : sel.front()->Data.Event;
}

// The search position and the pending requests are raw node pointers, so they are dropped together
// with the nodes they point to.
void TSchedulerFr::ClearTree() {
    FFindPos = nullptr;
    FPendingSelect = nullptr;
    FPendingExpand.clear();
    FModel->Clear();
}

cv_scheduler::IScheduleFrameView::TNode TSchedulerFr::AddGroupNode(const QString& AName) { return FModel->AddGroup(AName); }

// The colour argument is not used here. The parent is a handle given out by AddGroupNode, or null
// for a top-level event.
cv_scheduler::IScheduleFrameView::TNode TSchedulerFr::AddEventNode(TNode AParent, TSchedule* AEvent, TColor) {
    return FModel->AddEvent(static_cast<TSchedulerTreeModel::TNode*>(AParent), AEvent);
}

void TSchedulerFr::SelectNode(TNode ANode) {
    auto* n = static_cast<TSchedulerTreeModel::TNode*>(ANode);
    // In a fill the view cannot select rows yet, so the node is only noted, and the last one asked
    // for wins. EndTreeUpdate selects it.
    if (FModel->Filling()) FPendingSelect = n;
    else FSelection->setCurrentIndex(FModel->IndexOf(n), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TSchedulerFr::SetExpanded(TNode ANode, bool AExpanded) {
    auto* n = static_cast<TSchedulerTreeModel::TNode*>(ANode);
    // Queued in call order during a fill and replayed by EndTreeUpdate; outside a fill it takes
    // effect at once.
    if (FModel->Filling()) FPendingExpand.emplace_back(n, AExpanded);
    else FEventList->setExpanded(FModel->IndexOf(n), AExpanded);
}

void TSchedulerFr::UpdateRunIn() { fr_scheduler::SchedulerState().UpdateRunIn(); }

void TSchedulerFr::RepaintTree() {
    FModel->RepaintAll();
    // The model's signal spans the top-level rows only; this repaints the whole visible area, with
    // the events inside groups.
    FEventList->viewport()->update();
}

// ---- Groups and filters ---------------------------------------------------------------

void TSchedulerFr::GroupCollapsed(const QModelIndex& AIndex, bool ACollapsed) {
    const TSchedulerTreeModel::TNode* n = FModel->NodeOf(AIndex);
    // Only named groups are remembered. Event rows and a group without a name are ignored.
    if (!n || n->Data.Event || n->Data.GroupName.isEmpty()) return;
    const QString& name = n->Data.GroupName;
    if (ACollapsed) {
        if (!FMinimizedGroups.contains(name, Qt::CaseInsensitive)) FMinimizedGroups << name;
    } else {
        // Runs backwards because removeAt shifts the later entries down. It removes every spelling
        // of the name, matching the test above that ignores case.
        for (int i = int(FMinimizedGroups.size()) - 1; i >= 0; --i)
            if (FMinimizedGroups[i].compare(name, Qt::CaseInsensitive) == 0) FMinimizedGroups.removeAt(i);
    }
}

void TSchedulerFr::Showgroups1Click() {
    // The member is a copy of the check mark, refreshed before the rebuild.
    FShowGroups = Showgroups1->isChecked();
    RebuildThis();
}

// Sets captions, sizes and places of the filter boxes. It runs each time the panel is switched on,
// so a changed language is picked up then.
void TSchedulerFr::ArrangeFilterPanel() {
    QFont b = cb_all->font();
    b.setBold(true);
    cb_all->setFont(b);
    // The tab order is set once only, while the captions and sizes below are redone on each call.
    if (!FFilterArranged) {
        FFilterArranged = true;
        // Tab order in the locale's week order.
        const bool monday = com_settings::WeekStartsMonday();
        QWidget* prev = cb_all;
        for (int k = 0; k < 7; ++k) {
            // With a Monday start, k from 0 to 6 picks boxes 1, 2, 3, 4, 5, 6, 0; otherwise it
            // picks them in index order. Only the tab order changes here, not the places on
            // screen.
            QCheckBox* c = cb_day[monday ? (k + 1) % 7 : k];
            QWidget::setTabOrder(prev, c);
            prev = c;
        }
    }
    QString section = QStringLiteral("Schedule.Captions");
    const QString langFile = com_settings::GetLangFileName();
    std::unique_ptr<THvMemIniFile> ini;
    if (QFileInfo::exists(langFile)) ini = std::make_unique<THvMemIniFile>(langFile);
    auto read = [&](const QString& key, const QString& def) {
        // The built-in text is used when there is no language file, when it could not be read, or
        // when the key is absent.
        return ini && !ini->ReadError() ? ini->ReadString(section, key, def) : def;
    };
    static const char* const kDays[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    cb_all->setText(read(QStringLiteral("cb_all"), QStringLiteral("All")));
    for (int d = 0; d < 7; ++d) cb_day[d]->setText(read(QStringLiteral("cb_%1").arg(d), QLatin1String(kDays[d])));
    // The caption's width plus the box; never narrower than the style draws the box and caption.
    auto fit = [](QCheckBox* c) {
        c->setFixedWidth(std::max(QFontMetrics(c->font()).horizontalAdvance(c->text()) + hv_utils::ScaleDPI(21), c->sizeHint().width()));
    };
    // Measured after the bold font and the translated captions are set, as both change the width.
    // PlaceFilterBoxes at the end works with these widths.
    fit(cb_all);
    fit(chFilterEnabled);
    for (QCheckBox* c : cb_day) fit(c);
    // As high as the style draws a box, at least the design height.
    const int h = std::max(hv_utils::ScaleDPI(17), chFilterEnabled->sizeHint().height());
    for (QCheckBox* c : {chFilterEnabled, cb_all}) c->setFixedHeight(h);
    for (QCheckBox* c : cb_day) c->setFixedHeight(h);
    PlaceFilterBoxes();
}

void TSchedulerFr::PlaceFilterBoxes() {
    // One row, Sunday's box first; a box that would reach past the panel's right edge starts
    // the next row, so that every box stays inside a narrow frame.
    const int w = pnFilter->width() > 0 ? pnFilter->width() : pnSchedulerCenter->width();
    const int h = chFilterEnabled->height();
    int x = 0, y = 0;
    const auto place = [&](QCheckBox* c) {
        // The x > 0 test leaves a box wider than the panel at the start of its row and does not
        // push it down past an empty one. With a panel of 200 and widths of 70, 40 and seven times
        // 35, Monday ends at 180, Tuesday would reach 215 and opens the second row.
        if (x > 0 && x + c->width() > w) {
            x = 0;
            y += h;
        }
        c->move(x, y);
        x += c->width();
    };
    place(chFilterEnabled);
    place(cb_all);
    for (QCheckBox* c : cb_day) place(c);
    // y is the top of the last row, so the panel is made just high enough for the rows in use: 34
    // for two rows of 17.
    pnFilter->setFixedHeight(y + h);
}

void TSchedulerFr::Filter1Click() {
    // The boxes are arranged before the panel becomes visible, so it does not appear with unset
    // captions and places.
    if (Filter1->isChecked()) ArrangeFilterPanel();
    pnFilter->setVisible(Filter1->isChecked());
    RebuildThis();
}

// Copies its own state to the seven day boxes. FAllTag is 1 while this handler drives the days and
// 2 while a day box drives the common box, and each handler returns early when the other is at
// work.
void TSchedulerFr::cb_allClick() {
    if (FAllTag == 2) return;
    FAllTag = 1;
    for (QCheckBox* c : cb_day) c->setChecked(cb_all->isChecked());
    FAllTag = 0;
    RebuildThis();
}

void TSchedulerFr::cb_0Click() {
    if (FAllTag == 1) return;
    FAllTag = 2;
    // Clicking any day clears the common box, even if the click leaves all seven days checked;
    // only a click on that box itself checks it again.
    cb_all->setChecked(false);
    FAllTag = 0;
    RebuildThis();
}

void TSchedulerFr::chFilterEnabledClick() { RebuildThis(); }
