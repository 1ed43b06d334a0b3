/*
 * Serves a Qt item view with a flat table whose cells are looked up in the owning frame on each
 * request, by row and column number. The view reads the size through rowCount and columnCount,
 * gets plain row and column indexes from index, and passes them back to data, which picks the
 * frame call that suits the role. The frame pushes in the other direction: Reset for a new count,
 * the change signals for altered rows, SetCaption for header texts. Since FCount bounds each index
 * made here, Reset has to follow a change in the number of items before the view reads rows again.
 */
#include "fr_playlist_model.h"

#include <algorithm>

#include "fr_playlist.h"

namespace {

// The position in this table is the column number, so the order must match the column numbers used
// elsewhere: "Year" stands at 6, which is the case TextKeyOf uses for T.Year.
const char* const kCaptions[TPlaylistModel::kColumnCount] = {
    "#",          "Track Title", "Duration", "Artist",      "Title",      "Album",        "Year",
    "Genre",      "Comment",     "File name", "Start time", "Intro",      "Outro",        "BPM",
    "Rating",     "Playcount",   "Last played", "Listeners", "Insert stop", "Prelisten",  "Delete",
    "Tags",       "Custom1",     "Custom2",  "Custom3",     "Custom4",    "Custom5",      "Broadcast title",
    "Custom mix", "Play",        "Level",    "File type",   "Publisher",  "Album Artist", "Composer",
    "Copyright",  "Track Number", "Lyrics"};

} // namespace

TPlaylistModel::TPlaylistModel(TPlaylistFr* AFrame, QObject* AParent) : QAbstractItemModel(AParent), FFrame(AFrame) {
    for (int i = 0; i < kColumnCount; ++i) FCaptions[size_t(i)] = DefaultCaption(i);
}

QString TPlaylistModel::DefaultCaption(int AColumn) {
    return AColumn >= 0 && AColumn < kColumnCount ? QString::fromUtf8(kCaptions[AColumn]) : QString();
}

QModelIndex TPlaylistModel::index(int ARow, int AColumn, const QModelIndex& AParent) const {
    // A valid parent is refused because rows have no children; out-of-range numbers give an
    // invalid index instead of one that data would pass to the frame.
    if (AParent.isValid() || ARow < 0 || ARow >= FCount || AColumn < 0 || AColumn >= kColumnCount) return {};
    return createIndex(ARow, AColumn);
}

QModelIndex TPlaylistModel::parent(const QModelIndex&) const { return {}; }

int TPlaylistModel::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : FCount; }

int TPlaylistModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : kColumnCount; }

QVariant TPlaylistModel::data(const QModelIndex& AIndex, int ARole) const {
    // An index made by another model, such as a proxy, carries row numbers that mean something
    // else here, so it gets an empty answer.
    if (!AIndex.isValid() || AIndex.model() != this) return {};
    const int row = AIndex.row(), col = AIndex.column();
    switch (ARole) {
    case Qt::DisplayRole:
        return FFrame->FLVGetText(row, col);
    case Qt::AccessibleTextRole:
        // The stars are a picture: a screen reader gets the number.
        if (col == TPlaylistFr::colRating) return FFrame->RatingText(row);
        return FFrame->FLVGetText(row, col);
    case Qt::DecorationRole: {
        const qint32 icon = FFrame->FLVGetImageIndex(row, col);
        // A negative image number means the cell has no icon.
        if (icon < 0) return {};
        return FFrame->RowIcon(icon);
    }
    case RatingRole:
        return FFrame->RatingOf(row);
    default:
        return {};
    }
}

QVariant TPlaylistModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= kColumnCount) return {};
    if (ARole == Qt::DisplayRole || ARole == Qt::AccessibleTextRole) return FCaptions[size_t(ASection)];
    return {};
}

Qt::ItemFlags TPlaylistModel::flags(const QModelIndex& AIndex) const {
    if (!AIndex.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TPlaylistModel::Reset(int ACount) {
    beginResetModel();
    // The count changes between the begin and end calls, as Qt requires; a negative count becomes
    // 0.
    FCount = std::max(0, ACount);
    endResetModel();
}

void TPlaylistModel::AllRowsChanged() {
    // With no rows the last index would be row -1, which is invalid, so no signal is sent.
    if (FCount > 0) emit dataChanged(index(0, 0), index(FCount - 1, kColumnCount - 1));
}

void TPlaylistModel::RowsChanged(int AFirst, int ALast) {
    AFirst = std::max(AFirst, 0);
    ALast = std::min(ALast, FCount - 1);
    // With 10 rows, 8..12 is cut to 8..9, while 12..15 becomes 12..9 and sends nothing.
    if (AFirst <= ALast) emit dataChanged(index(AFirst, 0), index(ALast, kColumnCount - 1));
}

void TPlaylistModel::RowChanged(int ARow) {
    if (ARow >= 0 && ARow < FCount) emit dataChanged(index(ARow, 0), index(ARow, kColumnCount - 1));
}

QString TPlaylistModel::Caption(int AColumn) const {
    return AColumn >= 0 && AColumn < kColumnCount ? FCaptions[size_t(AColumn)] : QString();
}

void TPlaylistModel::SetCaption(int AColumn, const QString& ACaption) {
    if (AColumn < 0 || AColumn >= kColumnCount || FCaptions[size_t(AColumn)] == ACaption) return;
    FCaptions[size_t(AColumn)] = ACaption;
    emit headerDataChanged(Qt::Horizontal, AColumn, AColumn);
}
