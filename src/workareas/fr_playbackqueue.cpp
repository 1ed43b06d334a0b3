/*
 * Shows the main player's playback queue as a table and lets the user reorder, delete, clear and
 * pause it. The model holds a copy of titles and durations and does not change the queue itself:
 * an edit goes to the queue object first, and then all living frames rebuild their rows from it. A
 * dropped row reaches the same Move as the keyboard does, through the model's OnMove. A frame must
 * have Init called after construction, which connects it to the player's change event and fills
 * it. Player and queue are looked up anew for each action and may be absent.
 */
#include "fr_playbackqueue.h"

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_listcolors.h"
#include "cv_mainplayer.h"
#include "cv_zones.h"
#include "dm_player.h"
#include "fr_playlist.h"
#include "HvVirtualTrees.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace fr_playbackqueue {
namespace {

// The living frames, not owned: the constructor adds a frame and the destructor takes it out, so
// the loops over this list meet no deleted one.
QList<TPlaybackQueueFr*>& Frames() {
    static QList<TPlaybackQueueFr*> frames;
    return frames;
}

// Asked at each use, so a player that appears or goes away later is noticed. The default gives
// null while there is no playback control.
std::function<TPlayback*()>& PlayerSource() {
    static std::function<TPlayback*()> source = [] {
        TPlaybackControl* pc = dm_player::PlaybackControl();
        return pc ? pc->MainPlayback() : nullptr;
    };
    return source;
}

TPlayback* Player() { return PlayerSource() ? PlayerSource()() : nullptr; }
TPlaybackQueue* Queue() {
    TPlayback* p = Player();
    return p ? p->PlaybackQueue() : nullptr;
}

const QString kMime = QStringLiteral("application/x-corvanta-queue-row");

} // namespace

// Seconds are cut, not rounded: 3725000 ms gives "1:02:05" and 245000 ms gives "04:05". Zero or
// less, meaning no known duration, shows dashes.
QString QueueTime(qint64 AMs) {
    if (AMs <= 0) return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const qint64 s = AMs / 1000;
    if (s >= 3600) return QString::asprintf("%lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
    return QString::asprintf("%.2lld:%.2lld", s / 60, s % 60);
}

void UpdateAllQueueColors() {
    for (TPlaybackQueueFr* f : Frames()) f->UpdateColors();
}

// The edits call this so that other frames on the same queue follow too, not only the one that was
// used.
void RefreshAllQueueFrames() {
    for (TPlaybackQueueFr* f : Frames()) f->Refresh();
}

// An empty function brings the default source back. Frames that already exist stay connected to
// the former player's event until their next Init.
void SetQueuePlayer(std::function<TPlayback*()> APlayer) {
    PlayerSource() = APlayer ? std::move(APlayer) : [] {
        TPlaybackControl* pc = dm_player::PlaybackControl();
        return pc ? pc->MainPlayback() : nullptr;
    };
}

void InstallQueueFrames() {
    // The page becomes the frame's parent and so its owner; Init runs here, so the zone gets a
    // filled frame.
    cv_zones::Creators().PlaybackQueue = [](QWidget* APage) -> QWidget* {
        auto* f = new TPlaybackQueueFr(APage);
        f->Init();
        return f;
    };
}

} // namespace fr_playbackqueue

using namespace fr_playbackqueue;

// ---- The model -------------------------------------------------------------------------------------

TPlaybackQueueModel::TPlaybackQueueModel(QObject* AParent) : QAbstractTableModel(AParent) {}

// A table has no child rows, so a valid parent has to give 0.
int TPlaybackQueueModel::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : int(FRows.size()); }

// Copies the queue between the two reset calls. The reset clears the view's selection, which is
// why Fill saves and restores it.
void TPlaybackQueueModel::Rebuild() {
    beginResetModel();
    FRows.clear();
    if (TPlaybackQueue* q = Queue())
        for (int i = 0; i < q->Count(); ++i) {
            const TPlaybackQueueItem e = q->GetItem(i);
            // An entry without an item still gets a row, with no title and duration 0. Skipping it
            // would shift the rows against the queue's indexes, which Delete, Move and DoubleClick
            // use directly.
            FRows << TRow{e.Item ? e.Item->TrackTitle : QString(), e.Item ? qint64(e.Item->T.Duration) : 0};
        }
    endResetModel();
}

QVariant TPlaybackQueueModel::data(const QModelIndex& AIndex, int ARole) const {
    // The views may ask with an index from before a rebuild, so the row is checked against the
    // present count.
    if (!AIndex.isValid() || AIndex.row() >= FRows.size()) return {};
    const TRow& r = FRows[AIndex.row()];
    if (ARole == Qt::DisplayRole || ARole == Qt::AccessibleTextRole) {
        switch (AIndex.column()) {
        case 0: return QString::number(AIndex.row() + 1);
        case 1: return r.Title;
        default: return QueueTime(r.Duration);
        }
    }
    if (ARole == Qt::TextAlignmentRole && AIndex.column() != 1) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TPlaybackQueueModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
    return ASection == 0 ? QStringLiteral("N") : ASection == 1 ? QStringLiteral("Track") : QStringLiteral("Time");
}

Qt::ItemFlags TPlaybackQueueModel::flags(const QModelIndex& AIndex) const {
    // The invalid index stands for the space outside the rows; allowing drops there lets a row be
    // dropped below the last one or between two.
    if (!AIndex.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList TPlaybackQueueModel::mimeTypes() const { return {kMime}; }

QMimeData* TPlaybackQueueModel::mimeData(const QModelIndexList& AIndexes) const {
    // A selected row comes as one index per column, all with the same row, so the first is enough.
    // The caller takes over the returned object.
    if (AIndexes.isEmpty()) return nullptr;
    auto* m = new QMimeData;
    // The row and the model it comes from: drags from other lists are not taken.
    m->setData(kMime, QByteArray::number(quintptr(this)) + ' ' + QByteArray::number(AIndexes.first().row()));
    return m;
}

bool TPlaybackQueueModel::canDropMimeData(const QMimeData* AData, Qt::DropAction, int, int, const QModelIndex&) const {
    if (!AData || !AData->hasFormat(kMime)) return false;
    // The text is the model's address, a space and the row. Comparing the address means that even
    // a second frame on the same queue refuses the row.
    return AData->data(kMime).split(' ').value(0) == QByteArray::number(quintptr(this));
}

bool TPlaybackQueueModel::dropMimeData(const QMimeData* AData, Qt::DropAction, int ARow, int, const QModelIndex& AParent) {
    if (!canDropMimeData(AData, Qt::MoveAction, ARow, 0, AParent)) return false;
    const int source = AData->data(kMime).split(' ').value(1).toInt();
    // A drop on a row takes that row's place, one between rows uses ARow, and one in the empty
    // space goes to the end. In a list of 5, ARow 5 is cut to 4, the last valid index. An empty
    // list gives -1 and nothing moves.
    const int target = AParent.isValid() ? AParent.row() : ARow >= 0 ? std::min(ARow, int(FRows.size()) - 1) : int(FRows.size()) - 1;
    if (OnMove && target >= 0) OnMove(source, target);
    // The rows were rebuilt from the queue: the view must remove nothing.
    return false;
}

// ---- The frame --------------------------------------------------------------------------------------

TPlaybackQueueFr::TPlaybackQueueFr(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QStringLiteral("PlaybackQueueFr"));
    setProperty("hvFrame", true);
    Frames().append(this);
    ListView1 = new QTreeView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Playback queue"));
    FModel = new TPlaybackQueueModel(this);
    // Move refreshes the frame, and that selects the old row number again, where another entry now
    // stands. SelectRow(T) puts the selection back on the moved entry.
    FModel->OnMove = [this](int S, int T) {
        if (Move(S, T)) SelectRow(T);
    };
    ListView1->setModel(FModel);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setDragEnabled(true);
    ListView1->setAcceptDrops(true);
    ListView1->setDropIndicatorShown(true);
    ListView1->setDragDropMode(QAbstractItemView::DragDrop);
    ListView1->setDefaultDropAction(Qt::MoveAction);
    // The view has the keyboard focus, so its keys are caught here before it handles them itself.
    ListView1->installEventFilter(this);
    QHeaderView* h = ListView1->header();
    h->setStretchLastSection(false);
    h->resizeSection(0, hv_utils::ScaleDPI(36));
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    h->resizeSection(2, hv_utils::ScaleDPI(64));
    lbTotalDuration = new QLabel(this);
    lbTotalDuration->setObjectName(QStringLiteral("lbTotalDuration"));
    lbTotalDuration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbTotalDuration->setAccessibleName(QStringLiteral("Total duration"));
    btClear = new QPushButton(QStringLiteral("Clear"), this);
    btClear->setObjectName(QStringLiteral("btClear"));
    btDelete = new QPushButton(QStringLiteral("Delete"), this);
    btDelete->setObjectName(QStringLiteral("btDelete"));
    chPauseQueue = new QCheckBox(QStringLiteral("Pause queue"), this);
    chPauseQueue->setObjectName(QStringLiteral("chPauseQueue"));
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(btClear);
    bottom->addWidget(btDelete);
    bottom->addWidget(chPauseQueue);
    bottom->addStretch(1);
    bottom->addWidget(lbTotalDuration);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(hv_utils::ScaleDPI(2));
    v->addWidget(ListView1, 1);
    v->addLayout(bottom);
    setFocusProxy(ListView1);
    connect(btClear, &QPushButton::clicked, this, [this] { ClearClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    // Connected to clicked, which setChecked does not emit, so the update in Fill can't come back
    // as a user's choice.
    connect(chPauseQueue, &QCheckBox::clicked, this, [this](bool AOn) { PauseClick(AOn); });
    connect(ListView1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { DoubleClick(i.row()); });
}

TPlaybackQueueFr::~TPlaybackQueueFr() { Frames().removeAll(this); }

void TPlaybackQueueFr::Init() {
    com_settings::TranslateForm(this, QStringLiteral("PlaybackQueue.Captions"), false);
    // This frame's own listener (a new Init replaces it): when the frame goes, only it stops.
    FQueueListener.Reset();
    // Without a player there is no listener, and the frame then changes only through explicit
    // refreshes until Init is called again.
    if (TPlayback* p = Player()) FQueueListener = p->OnPlaybackQueueChange.Add([this] { Refresh(); });
    UpdateColors();
    Fill();
}

void TPlaybackQueueFr::UpdateColors() {
    const TProfile* p = com_settings::CurrentProfile();
    // Without a profile the font colour is passed as clNone.
    cv_listcolors::Apply(ListView1, cv_listcolors::ListColors(p, p ? p->WindowFont.Color : clNone));
}

// The rebuild would lose the scroll position, so it is read before and set again after. This works
// because Fill lays out the new rows at once; with an old range the value could be cut.
void TPlaybackQueueFr::Refresh() {
    QScrollBar* bar = ListView1->verticalScrollBar();
    const int offset = bar->value();
    Fill();
    bar->setValue(offset);
}

// Gives -1 with nothing selected; the callers check for it.
int TPlaybackQueueFr::SelectedRow() const {
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TPlaybackQueueFr::SelectRow(int ARow) {
    if (ARow < 0 || ARow >= FModel->rowCount()) return;
    const QModelIndex i = FModel->index(ARow, 0);
    // Sets the current index together with the selection, so keyboard movement goes on from this
    // row.
    ListView1->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The selection is kept by row number, not by entry. After row 2 of 5 is deleted, the following
// entry is selected; after the last row is deleted, nothing is.
void TPlaybackQueueFr::Fill() {
    const int selected = SelectedRow();
    FModel->Rebuild();
    if (selected >= 0 && selected < FModel->rowCount()) SelectRow(selected);
    // The scroll range follows the new rows now, so that a caller can scroll back.
    ListView1->doItemsLayout();
    qint64 total = 0;
    TPlaybackQueue* q = Queue();
    if (q)
        for (int i = 0; i < q->Count(); ++i)
            if (const TPlaybackQueueItem e = q->GetItem(i); e.Item && e.Item->T.Duration > 0) total += e.Item->T.Duration;
    lbTotalDuration->setText(QueueTime(total));
    // The box only mirrors the queue here, so its signals are held back. Without a queue it is
    // unchecked.
    QSignalBlocker block(chPauseQueue);
    chPauseQueue->setChecked(q && q->Pause());
}

void TPlaybackQueueFr::ClearClick() {
    TPlaybackQueue* q = Queue();
    // An empty queue is left alone before the question is asked, and any answer but Yes changes
    // nothing.
    if (!q || q->Count() == 0) return;
    if (hv_utils::MyMessageBox(com_settings::LangStrings[31], QStringLiteral("Clear queue"), ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    q->Clear();
    RefreshAllQueueFrames();
}

void TPlaybackQueueFr::DeleteClick() {
    TPlaybackQueue* q = Queue();
    const int row = SelectedRow();
    // The row comes from the view's copy, so it is checked against the queue's own count before it
    // is used.
    if (!q || row < 0 || row >= q->Count()) return;
    q->Delete(row);
    q->Cleanup();
    RefreshAllQueueFrames();
}

void TPlaybackQueueFr::PauseClick(bool AValue) {
    if (TPlaybackQueue* q = Queue()) q->SetPause(AValue);
    // Also sets the box back to the real state: without a queue the click has no effect and the
    // tick disappears.
    RefreshAllQueueFrames();
}

// ATarget is the index the entry has afterwards. With A B C D and a move from 0 to 2, Delete
// leaves B C D and Insert at 2 gives B C A D. Returns false, with the queue untouched, when there
// is no queue or an index is out of range.
bool TPlaybackQueueFr::Move(int ASource, int ATarget) {
    TPlaybackQueue* q = Queue();
    if (!q || ASource < 0 || ATarget < 0 || ASource >= q->Count() || ATarget >= q->Count()) return false;
    // Nothing to change, but still a success, so the caller selects the row.
    if (ASource == ATarget) return true;
    // Copied before Delete, since the entry is inserted again from this copy.
    const TPlaybackQueueItem e = q->GetItem(ASource);
    q->Delete(ASource);
    q->Insert(ATarget, e);
    RefreshAllQueueFrames();
    return true;
}

// Goes to the entry's track in its playlist. The playlist's frame, its tab and the track's row are
// looked up first; if one is not found, as when the track has left the list, neither tab nor
// selection changes.
void TPlaybackQueueFr::DoubleClick(int ARow) {
    TPlaybackQueue* q = Queue();
    if (!q || ARow < 0 || ARow >= q->Count()) return;
    const TPlaybackQueueItem e = q->GetItem(ARow);
    TPlaybackControl* pc = dm_player::PlaybackControl();
    if (!e.Playlist || !e.Item || !pc) return;
    qint32 tab = -1;
    auto* frame = dynamic_cast<TPlaylistFr*>(pc->GetPlaylistFrByPlaylist(e.Playlist, tab));
    if (!frame || tab < 0) return;
    const QModelIndex node = frame->FindNodeByPlaylistItem(e.Item);
    if (!node.isValid()) return;
    pc->SetPlaylistIdx(tab);
    frame->ClearSelection();
    frame->SelectRow(node.row(), true);
    frame->FLV->scrollTo(node, QAbstractItemView::PositionAtCenter);
}

bool TPlaybackQueueFr::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AObject == ListView1 && AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        // Arrow and Delete keys on the number pad carry the keypad modifier; masking it makes them
        // act like the main ones.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        if (k->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
            DeleteClick();
            return true;
        }
        if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && mods == Qt::ControlModifier) {
            const int row = SelectedRow();
            const int target = row + (k->key() == Qt::Key_Up ? -1 : 1);
            // At the first or last row, or with nothing selected, there is no move, but the key
            // still counts as handled, so the view does not act on it.
            if (row >= 0 && target >= 0 && target < FModel->rowCount() && Move(row, target)) SelectRow(target);
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // With no selection this passes -1, which DoubleClick ignores.
            DoubleClick(SelectedRow());
            return true;
        }
    }
    return QWidget::eventFilter(AObject, AEvent);
}
