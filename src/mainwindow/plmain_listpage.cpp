/*
 * Shows a playlist in a two-column view, or hands the page over to a frame built by a registered
 * factory. The page owns the list and gives its model a plain pointer, so the model reads each
 * cell straight from the list and holds no copy. The timer, the list's callbacks and the loader
 * all lead to the model's Refresh, which compares the list with what it last saw before it resets
 * the view. View rows and list positions are the same numbers, so the selection methods need no
 * mapping.
 */
#include "plmain_listpage.h"

#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "dm_player.h"
#include "headless_frame.h"
#include "timer.h"

#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

namespace plmain {

namespace {

TPlaylistFrameFactory g_factory;

// Rounds to the nearest second: 59499 ms gives "0:59", 59500 ms gives "1:00" and 3599500 ms gives
// "1:00:00". Zero or a negative length leaves the cell empty.
QString LengthText(qint32 AMs) {
    if (AMs <= 0) return QString();
    const qint32 s = (AMs + 500) / 1000;
    return s >= 3600 ? QString::asprintf("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60) : QString::asprintf("%d:%02d", s / 60, s % 60);
}

} // namespace

void SetPlaylistFrameFactory(TPlaylistFrameFactory AFactory) { g_factory = std::move(AFactory); }

IPlaylistFrame* CreatePlaylistFrame(QWidget* APage) {
    if (g_factory) return g_factory(APage);
    // Qt's parent link makes APage the owner, so callers must not delete the returned frame.
    auto* page = new TPlaylistListPage(APage);
    auto* layout = new QVBoxLayout(APage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}

// ---- Model -----------------------------------------------------------------------------------

int TPlaylistListModel::rowCount(const QModelIndex& AParent) const {
    // A valid parent is a cell, and cells have no children; this keeps the tree view flat.
    return AParent.isValid() || !FList ? 0 : FList->Count();
}

int TPlaylistListModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : 2; }

qint32 TPlaylistListModel::PlayingRow() const {
    const TPlayback* p = dm_player::MainPlayback();
    if (!p || !FList || p->GetCurrentPlaylistP() != FList) return -1;
    const TPlaybackState st = p->GetPlaybackState();
    // A paused track still counts as on air and keeps its mark.
    if (st != psPlay && st != psPause) return -1;
    return FList->CurrentTrack() ? FList->IndexOf(FList->CurrentTrack()) : -1;
}

QVariant TPlaylistListModel::data(const QModelIndex& AIndex, int ARole) const {
    // The list can shrink before the next Refresh, so the view may still ask for a row that is
    // gone.
    if (!FList || !AIndex.isValid() || AIndex.row() >= FList->Count()) return {};
    const TPlaylistItem* item = FList->Items(AIndex.row());
    const bool playing = AIndex.row() == PlayingRow();
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (AIndex.column() == 0) {
            // Without a title the file name stands in, without its last suffix and without the
            // artist: "b.live.mp3" shows as "b.live".
            QString title = item->T.Title.isEmpty() ? QFileInfo(item->FN).completeBaseName() : item->T.Title;
            if (!item->T.Artist.isEmpty() && !item->T.Title.isEmpty()) title = item->T.Artist + QStringLiteral(" - ") + title;
            return playing ? QStringLiteral("\u25B6 ") + title : title;
        }
        return LengthText(item->T.Duration);
    case Qt::FontRole:
        if (playing) {
            // Only the bold attribute is set; the delegate takes family and size from the view's
            // font.
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        return AIndex.column() == 1 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant TPlaylistListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
    return ASection == 0 ? QStringLiteral("Title") : QStringLiteral("Length");
}

void TPlaylistListModel::Refresh() {
    if (!FList) return;
    const qint64 changed = FList->LastChanged();
    const qint32 count = FList->Count();
    const qint32 playing = PlayingRow();
    // FSeenPlaying starts at -2, so the first call finds a difference even when nothing plays
    // (-1).
    if (changed == FSeenChange && count == FSeenCount && playing == FSeenPlaying) return;
    FSeenChange = changed;
    FSeenCount = count;
    FSeenPlaying = playing;
    // A reset drops the view's selection and current row, so it must not run on every tick.
    beginResetModel();
    endResetModel();
}

// ---- Page ------------------------------------------------------------------------------------

TPlaylistListPage::TPlaylistListPage(QWidget* AParent)
    : QTreeView(AParent), FList(std::make_unique<TPlaylist>()), FModel(new TPlaylistListModel(FList.get(), this)) {
    setObjectName(QStringLiteral("PlaylistList"));
    // Must precede the header calls, which need sections 0 and 1 to exist, and the
    // selectionModel() connection, because setModel installs a new selection model.
    setModel(FModel);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setAccessibleName(QStringLiteral("Playlist"));
    // Rows change from many places (commands, events, loaders): the list looks four times a
    // second and rebuilds only when something changed.
    FRefresh = std::make_unique<platform::Timer>(250, [this] { FModel->Refresh(); });
    FRefresh->setEnabled(true);
    FList->OnPlaylistChange = [this] { FModel->Refresh(); };
    FList->OnCurrentTrackChanged = [this](TPlaylist*) { FModel->Refresh(); };
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (OnDblClick) OnDblClick(this);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (OnSelectionChange) OnSelectionChange(this);
    });
}

TPlaylistListPage::~TPlaylistListPage() {
    // The timer and both callbacks capture this, so they go first. The view then lets go of the
    // model, which outlives FList: members are destroyed before the QObject base deletes its
    // children.
    FRefresh.reset();
    FList->OnPlaylistChange = nullptr;
    FList->OnCurrentTrackChanged = nullptr;
    setModel(nullptr);
}

qint32 TPlaylistListPage::FocusedRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

QList<qint32> TPlaylistListPage::SelectedRows() const {
    QList<qint32> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows << i.row();
    // The selection model promises no row order; sorting gives callers list order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TPlaylistListPage::ClearSelection() { clearSelection(); }

void TPlaylistListPage::SelectRow(qint32 ARow, bool AFocus) {
    const QModelIndex i = FModel->index(ARow, 0);
    if (!i.isValid()) return;
    // Adds to the selection; call ClearSelection first to select one row alone. A row out of range
    // does nothing.
    selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the focus without touching the selection.
    if (AFocus) selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
}

void TPlaylistListPage::ScrollToRow(qint32 ARow) {
    const QModelIndex i = FModel->index(ARow, 0);
    if (i.isValid()) scrollTo(i, QAbstractItemView::PositionAtCenter);
}

// Takes the topmost playable row: with 2, 5 and 7 selected and 2 unplayable, 5 becomes current. If
// none is playable, the current track stays.
void TPlaylistListPage::SetCurrentFromSelection() {
    for (qint32 row : SelectedRows()) {
        TPlaylistItem* item = FList->Items(row);
        if (item && item->Playable()) {
            FList->SetCurrentTrack(item);
            return;
        }
    }
}

qint32 TPlaylistListPage::LoadFromPlaylist(const QString& AFileName, bool AShuffle) {
    const qint32 n = LoadPlaylistFile(FList.get(), AFileName, AShuffle);
    // A negative result keeps the previous name; zero still counts as loaded.
    if (n >= 0) FLastLoaded = AFileName;
    FModel->Refresh();
    return n;
}

} // namespace plmain
