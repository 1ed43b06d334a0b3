// The model under a playlist frame's list: one row per playlist item, 38 columns, flat. It
// stores no text: what a cell shows (text, icon, the number a screen reader reads) is asked
// of the frame when the cell is painted or read, from the item at the row's index. Only the
// row count is kept, and it changes only through Reset, so that the view never sees a count
// that moved under it while the playlist was being edited.
#pragma once
#include <QAbstractItemModel>
#include <QString>
#include <array>

class TPlaylistFr;

class TPlaylistModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 38;
    // The Rating column's value as a number (a screen reader reads it).
    static constexpr int RatingRole = Qt::UserRole + 1;

    explicit TPlaylistModel(TPlaylistFr* AFrame, QObject* AParent = nullptr);

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    // Rows dragged out of the list carry the process and the list they come from (a target
    // takes the list's selected rows); see fr_playlist_dnd.cpp.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;

    // A new row count: the view drops its rows (and the selection) and takes the new ones.
    void Reset(int ACount);
    // Every row shows what its index now holds (the count is unchanged).
    void AllRowsChanged();
    void RowChanged(int ARow);
    // Rows AFirst..ALast (clipped to the rows there are).
    void RowsChanged(int AFirst, int ALast);

    QString Caption(int AColumn) const;
    void SetCaption(int AColumn, const QString& ACaption);
    // The design captions.
    static QString DefaultCaption(int AColumn);

private:
    TPlaylistFr* FFrame;
    int FCount = 0;
    std::array<QString, kColumnCount> FCaptions;
};
