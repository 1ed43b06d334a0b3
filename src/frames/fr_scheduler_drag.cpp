// Dragging event rows within one scheduler tree: the drop moves the dragged events into the
// target's group (or out of every group) and next to the target event in the engine's list;
// the trees are then rebuilt from the list. Drags from anywhere else are refused.
#include "fr_scheduler.h"

#include "HvVirtualTrees.h"
#include "cv_uac.h"
#include "service_hooks.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace {

using TRow = TSchedulerTreeModel::TNode;

const QString& RowsFormat() {
    static const QString f = QStringLiteral("application/x-corvanta-scheduler-rows");
    return f;
}

// The most rows one drop moves.
constexpr int kMaxDropRows = 500;

// What a drag carries: the process and the tree it started in (rows are the tree's selection).
QByteArray DragSource(const TVirtualTreeScheduler* ATree) {
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s << qint64(QCoreApplication::applicationPid()) << quint64(reinterpret_cast<quintptr>(ATree));
    return b;
}

} // namespace

Qt::DropActions TSchedulerTreeModel::supportedDropActions() const { return Qt::MoveAction; }
Qt::DropActions TSchedulerTreeModel::supportedDragActions() const { return Qt::MoveAction; }
QStringList TSchedulerTreeModel::mimeTypes() const { return {RowsFormat()}; }

QMimeData* TSchedulerTreeModel::mimeData(const QModelIndexList&) const {
    if (!FFrame->EventListDragAllowed()) return nullptr;
    auto* m = new QMimeData;
    m->setData(RowsFormat(), DragSource(FFrame->EventList()));
    return m;
}

// Drops are handled by the frame on the view; the model takes none by itself.
bool TSchedulerTreeModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const { return false; }
bool TSchedulerTreeModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) { return false; }

bool TSchedulerFr::EventListDragAllowed() const { return UAC::HasPerm(ucScheduler, false); }

bool TSchedulerFr::EventListDragOver(const QMimeData* AData) const {
    return AData && AData->hasFormat(RowsFormat()) && AData->data(RowsFormat()) == DragSource(FEventList);
}

void TSchedulerFr::EventListDragDrop(const QMimeData* AData, const QModelIndex& ATarget) {
    if (!EventListDragOver(AData)) return;
    if (!UAC::HasPerm(ucScheduler, true)) return;
    const auto sel = SelectedNodes();
    const TRow* target = FModel->NodeOf(ATarget);
    if (int(sel.size()) > kMaxDropRows || !target) return;
    QString group;
    int targetIndex = -1;
    if (!target->Data.Event) {
        group = target->Data.GroupName;
    } else {
        const TRow* parent = target->Parent;
        if (parent && FModel->IndexOf(parent).isValid() && !parent->Data.Event) group = parent->Data.GroupName;
        targetIndex = cv_scheduler::Events().IndexOf(target->Data.Event);
    }
    FEventList->setUpdatesEnabled(false);
    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
        if ((*it)->Data.Event) (*it)->Data.Event->GroupName = group;
    if (targetIndex >= 0 && targetIndex < cv_scheduler::Events().Count()) {
        for (const TRow* n : sel) {
            if (!n->Data.Event) continue;
            const int from = cv_scheduler::Events().IndexOf(n->Data.Event);
            // An event that left the list meanwhile is skipped; the rebuild below still runs.
            if (from < 0) {
                cv_report::AddReport(QStringLiteral("Event does not exist in the list."), rtError);
                continue;
            }
            cv_scheduler::Events().Move(from, targetIndex);
        }
    }
    FEventList->setUpdatesEnabled(true);
    PostRebuildAll();
}
