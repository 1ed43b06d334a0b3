// Drag and drop on the playlist frame's list: the inside move (the tree's own drag, rows
// following the mouse), rows dragged out to other controls, drops from the program's other
// lists, cart buttons and folder tree, and local files dropped from other programs. Every
// drop copies and is one undo step.
#include "fr_playlist.h"

#include "HvCartPanel.h"
#include "HvShellTreeView.h"
#include "HvVirtualTrees.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_utils_playable.h"
#include "fr_playlist_model.h"
#include "fr_scheduler.h"
#include "frames_services.h"
#include "hv_utils_items.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QIODevice>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

// A command word becomes its command item.
QString CommandItem(const QString& AText) {
    return cv_utils::ParseCommand(AText) > 0 ? AText + QStringLiteral(".command") : AText;
}

template <class T> T* OwnerOf(QObject* AObject) {
    for (QObject* o = AObject; o; o = o->parent())
        if (auto* t = qobject_cast<T*>(o)) return t;
    return nullptr;
}

// The local files of another program's drop; other addresses are not taken.
QStringList LocalFiles(const QMimeData* AData) {
    QStringList files;
    if (!AData || !AData->hasUrls()) return files;
    for (const QUrl& url : AData->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

const QString& RowsFormat() {
    static const QString f = QStringLiteral("application/x-corvanta-playlist-rows");
    return f;
}

} // namespace

QStringList TPlaylistModel::mimeTypes() const { return {RowsFormat()}; }

QMimeData* TPlaylistModel::mimeData(const QModelIndexList&) const {
    auto* m = new QMimeData;
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s << qint64(QCoreApplication::applicationPid()) << quint64(reinterpret_cast<quintptr>(FFrame->FLV));
    m->setData(RowsFormat(), b);
    return m;
}

bool TPlaylistFr::FLVDragAllowed(qint32 AColumn) const {
    return UAC::HasPerm(ucEditPlaylist, false) && (AColumn == colTrackTitle || !(FLV && FLV->InternalDrag));
}

bool TPlaylistFr::FLVDragOver(QObject* ASource, const QMimeData* AData) const {
    if (!ASource) return !LocalFiles(AData).isEmpty();
    // Another control that drags files (the list file explorer's file-system model) counts as
    // a drop of those files.
    return qobject_cast<TVirtualStringTree*>(ASource) || OwnerOf<TCartButton>(ASource) ||
           qobject_cast<THvShellTreeView*>(ASource) || !LocalFiles(AData).isEmpty();
}

void TPlaylistFr::FLVDragDrop(QObject* ASource, const QMimeData* AData, const QPoint& APos) {
    if (!ASource) {
        DropFiles(LocalFiles(AData), APos);
        return;
    }
    if (ASource == FLV || !UAC::HasPerm(ucEditPlaylist, false)) return;
    if (!qobject_cast<TVirtualStringTree*>(ASource) && !OwnerOf<TCartButton>(ASource) && !qobject_cast<THvShellTreeView*>(ASource)) {
        DropFiles(LocalFiles(AData), APos);
        return;
    }
    QStringList entries;
    if (auto* list = qobject_cast<TVirtualTreePlaylist*>(ASource)) {
        if (auto* frame = OwnerOf<TPlaylistFr>(list))
            for (qint32 row : frame->SelectedRows())
                if (const QString fn = frame->Playlist()->Items(row)->FN; !fn.isEmpty()) entries << fn;
    } else if (qobject_cast<TVirtualTreeSearch*>(ASource)) {
        for (const QString& fn : frames_services::Services().DragSourceEntries(ASource))
            if (!fn.isEmpty()) entries << fn;
    } else if (auto* button = OwnerOf<TCartButton>(ASource)) {
        if (const TCartItem2* cart = button->CartItem()) entries << CommandItem(cart->FN());
    } else if (!qobject_cast<TVirtualTreeLog*>(ASource)) {
        if (auto* shell = qobject_cast<THvShellTreeView*>(ASource)) {
            if (const QString path = shell->SelectedFolder(); !path.isEmpty()) entries << path;
        } else if (auto* tree = qobject_cast<TVirtualTreeScheduler*>(ASource)) {
            if (auto* scheduler = OwnerOf<TSchedulerFr>(tree))
                for (const TSchedule* event : scheduler->SelectedEvents())
                    for (const QString& line : event->FileName.split(u'\n')) entries << CommandItem(line.trimmed());
        }
    } else {
        // The event log: the file of its first selected entry.
        const QStringList files = frames_services::Services().DragSourceEntries(ASource);
        if (!files.isEmpty() && !files.first().isEmpty()) entries << files.first();
    }
    if (entries.isEmpty()) return;
    InsertAtPos(entries, APos);
    Repaint();
}

void TPlaylistFr::DropFiles(const QStringList& AFiles, const QPoint& APos) {
    // Dropped files need the right to edit like every other drop.
    if (!UAC::HasPerm(ucEditPlaylist, false)) return;
    QStringList kept;
    for (const QString& f : AFiles)
        if (cv_utils::IsSupportedExt(hv_utils::ExtractFileExt(f)) || QFileInfo(f).isDir() || hv_utils::IsPlaylistFile(f))
            kept << f;
    if (kept.isEmpty()) return;
    frames_services::SortScannedFiles(kept);
    InsertAtPos(kept, APos);
}

// The tree's inside drag, wired by the frame: each step moves the selection with the mouse;
// hour markers wait for the end of the drag.
void TPlaylistFr::WireDrag() {
    if (!FLV) return;
    FLV->setAcceptDrops(true);
    FLV->viewport()->setAcceptDrops(true);
    FLV->OnIntDragAllow = [this](THvVirtualTree*, bool& AAllow) {
        AAllow = UAC::HasPerm(ucEditPlaylist, false) && SelectedCount() > 0;
    };
    FLV->OnIntDragging = [this](THvVirtualTree*, const QPersistentModelIndex& ASource, const QPersistentModelIndex& ATarget) {
        if (ASource.isValid() && ATarget.isValid()) MoveSelection(ASource.row(), ATarget.row());
    };
    FLV->OnIntDragDone = [this](THvVirtualTree* ATree) {
        Repaint();
        FPlaylist->SetSkipUpdateHourMarkers(ATree->DraggingInternal());
    };
    FLV->OnIntDragEnd = [this](QObject*) { FPlaylist->SetSkipUpdateHourMarkers(FLV && FLV->DraggingInternal()); };
    // Rows dragged out to other controls (another list takes them by the drag's source).
    FLV->OnDragAllowed = [this](THvVirtualTree*, const QModelIndex&, int AColumn, bool& AAllowed) {
        AAllowed = FLVDragAllowed(AColumn);
    };
}

bool TPlaylistFr::DragEvent(QEvent* AEvent) {
    switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(AEvent);
        if (e->source() != FLV && FLVDragOver(e->source(), e->mimeData())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(AEvent);
        e->setDropAction(Qt::CopyAction);
        e->accept();
        FLVDragDrop(e->source(), e->mimeData(), e->position().toPoint());
        return true;
    }
    default:
        return false;
    }
}
