// The playback-queue frame: the main player's queue as a numbered list of titles and lengths
// with the total; clear, delete, reorder (drag, Ctrl+Up / Ctrl+Down), pause, and a double click
// that shows the entry's row in its playlist. Every frame (QUEUE tabs, the "Playback queue"
// window) shows the same queue and all are refreshed together: each initialised frame is a
// listener of the player's queue change through its own handle, so closing one never stops the
// others.
// Main thread only.
#pragma once
#include <QAbstractTableModel>
#include <QWidget>
#include <functional>

#include "listener_list.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeView;
class TPlayback;
class TPlaybackQueue;

namespace fr_playbackqueue {
// "mm:ss", "h:mm:ss" from one hour on, "––:––" when not above 0 (whole seconds).
QString QueueTime(qint64 AMs);
// Refills every frame, each keeping its scroll offset.
void RefreshAllQueueFrames();
// Every frame takes the profile's list colours again.
void UpdateAllQueueColors();
// The player whose queue the frames show (default: the program's main player).
void SetQueuePlayer(std::function<TPlayback*()> APlayer);
// The creator of QUEUE tabs.
void InstallQueueFrames();
} // namespace fr_playbackqueue

class TPlaybackQueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPlaybackQueueModel(QObject* AParent = nullptr);
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override { return AParent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;
    bool canDropMimeData(const QMimeData* AData, Qt::DropAction, int, int, const QModelIndex&) const override;
    bool dropMimeData(const QMimeData* AData, Qt::DropAction AAction, int ARow, int AColumn, const QModelIndex& AParent) override;
    void Rebuild();
    // A drop of row ASource onto row ATarget.
    std::function<void(int ASource, int ATarget)> OnMove;

private:
    struct TRow {
        QString Title;
        qint64 Duration = 0;
    };
    QList<TRow> FRows;
};

class TPlaybackQueueFr : public QWidget {
    Q_OBJECT
public:
    explicit TPlaybackQueueFr(QWidget* AOwner = nullptr);
    ~TPlaybackQueueFr() override;

    // Translates the frame, listens to the player's queue changes and fills the rows.
    void Init();
    // Fill keeping the scroll offset.
    void Refresh();
    // The list in the profile's lists colour (the queue's entries draw in the window font).
    void UpdateColors();
    // Rebuilds the rows from the queue (selection kept when it still exists).
    void Fill();
    void ClearClick();
    void DeleteClick();
    void PauseClick(bool AValue);
    void DoubleClick(int ARow);
    // Moves entry ASource to ATarget; false when either is outside the queue.
    bool Move(int ASource, int ATarget);
    int SelectedRow() const;
    void SelectRow(int ARow);

    QTreeView* ListView1 = nullptr;
    QLabel* lbTotalDuration = nullptr;
    QPushButton* btClear = nullptr;
    QPushButton* btDelete = nullptr;
    QCheckBox* chPauseQueue = nullptr;
    TPlaybackQueueModel* Model() const { return FModel; }

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    TPlaybackQueueModel* FModel = nullptr;
    TListenerList::THandle FQueueListener;
};
