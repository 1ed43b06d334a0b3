// The page of a playlist tab until the playlist frame takes its place: a read-only list of the
// tab's playlist (title and length per row, the row on air marked) behind IPlaylistFrame. The
// page owns its playlist. SetPlaylistFrameFactory is the seam through which the playlist frame
// replaces it on every page built from then on.
#pragma once
#include "cv_mainplayer.h"

#include <QAbstractTableModel>
#include <QTreeView>

#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace plmain {

// Makes the playlist frame of a page (a child of APage that fills it) and returns it.
using TPlaylistFrameFactory = std::function<IPlaylistFrame*(QWidget* APage)>;
// An empty factory restores the list page.
void SetPlaylistFrameFactory(TPlaylistFrameFactory AFactory);
IPlaylistFrame* CreatePlaylistFrame(QWidget* APage);

class TPlaylistListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPlaylistListModel(TPlaylist* AList, QObject* AParent = nullptr) : QAbstractTableModel(AParent), FList(AList) {}
    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    // The row on air (-1 when the main player plays nothing of this list).
    qint32 PlayingRow() const;
    // Rebuilds the view when the rows, their information or the row on air changed.
    void Refresh();

private:
    TPlaylist* FList;
    qint64 FSeenChange = -1;
    qint32 FSeenCount = -1;
    qint32 FSeenPlaying = -2;
};

class TPlaylistListPage : public QTreeView, public IPlaylistFrame {
    Q_OBJECT
public:
    explicit TPlaylistListPage(QWidget* AParent = nullptr);
    ~TPlaylistListPage() override;

    TPlaylist* Playlist() const override { return FList.get(); }
    qint32 FocusedRow() const override;
    QList<qint32> SelectedRows() const override;
    void ClearSelection() override;
    void SelectRow(qint32 ARow, bool AFocus) override;
    void ScrollToRow(qint32 ARow) override;
    void SetCurrentFromSelection() override;
    void PreListen() override {}
    void EditSelected() override {}
    qint32 LoadFromPlaylist(const QString& AFileName, bool AShuffle) override;
    QString LastLoadedPlaylist() const override { return FLastLoaded; }

    TPlaylistListModel* Model() const { return FModel; }

private:
    std::unique_ptr<TPlaylist> FList;
    TPlaylistListModel* FModel;
    std::unique_ptr<platform::Timer> FRefresh;
    QString FLastLoaded;
};

} // namespace plmain
