// Helpers shared by the system's virtual lists (playlist, scheduler and library search).
#pragma once
#include <functional>

class QAction;
class QMenu;
class QObject;
class QTreeView;

namespace hv_vtutils {

// Fills AMenuItem (a submenu, made visible) with one entry per visible column of ATree, in
// index order: the column's caption, the column index as the entry's data (its tag) and
// AOnClick as its handler. The entries the submenu held before are removed and freed; the new
// ones belong to AOwner.
void FillColumnsMenu(const QTreeView* ATree, QMenu* AMenuItem, const std::function<void(QAction* ASender)>& AOnClick,
                     QObject* AOwner);

} // namespace hv_vtutils
