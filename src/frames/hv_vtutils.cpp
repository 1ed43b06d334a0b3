/*
 * Rebuilds a submenu from the visible columns of a tree view, passing each clicked entry to one
 * shared handler.
 */
#include "hv_vtutils.h"

#include "hv_utils_ui.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>

namespace hv_vtutils {

void FillColumnsMenu(const QTreeView* ATree, QMenu* AMenuItem, const std::function<void(QAction* ASender)>& AOnClick,
                     QObject* AOwner) {
    if (!AMenuItem) return;
    AMenuItem->menuAction()->setVisible(true);
    const QList<QAction*> old = AMenuItem->actions();
    // The loop runs over a copy of the list, since removing actions changes the menu's own.
    for (QAction* a : old) {
        AMenuItem->removeAction(a);
        delete a;
    }
    // Without a tree or model the submenu stays visible but empty.
    if (!ATree || !ATree->model()) return;
    const QHeaderView* header = ATree->header();
    const QAbstractItemModel* model = ATree->model();
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i)) continue;
        auto* item = new QAction(hv_utils::EscapeAmpersands(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString()),
                                 AOwner ? AOwner : AMenuItem);
        item->setData(i);
        // With the item as context, the connection ends when the item is deleted.
        if (AOnClick) QObject::connect(item, &QAction::triggered, item, [item, AOnClick] { AOnClick(item); });
        AMenuItem->addAction(item);
    }
}

} // namespace hv_vtutils
