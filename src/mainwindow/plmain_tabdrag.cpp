// Rows dragged over a tab strip: a drag from a tree list (a playlist, the search results, the
// event log) opens the tab under the mouse, so that the rows can be dropped into that tab.
#include "plmain.h"

#include "ui_plmain.h"

#include "rkSmartTabs.h"

#include <QDropEvent>
#include <QPointer>
#include <QTreeView>

namespace {

// The strip's drag callback is told no source: this filter keeps the source of the drag the
// strip is being asked about.
class TDragSourceFilter : public QObject {
public:
    using QObject::QObject;
    QPointer<QObject> Source;

protected:
    bool eventFilter(QObject*, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove)
            Source = static_cast<QDropEvent*>(AEvent)->source();
        return false;
    }
};

} // namespace

void TForm1::BindTabStripDragOver(TrkSmartTabs* AStrip) {
    if (!AStrip) return;
    auto* filter = new TDragSourceFilter(AStrip);
    AStrip->installEventFilter(filter);
    AStrip->OnDragOver = [this, AStrip, filter](int AIdx, const QMimeData*, bool& AAccept) {
        rkSmartTabs1DragOver(AStrip, filter->Source, AIdx, AAccept);
    };
}

void TForm1::rkSmartTabs1DragOver(TrkSmartTabs* ASender, QObject* ASource, int AIdx, bool& AAccept) {
    AAccept = qobject_cast<QTreeView*>(ASource) != nullptr;
    if (AAccept && ASender && AIdx >= 0 && AIdx < ASender->count() && AIdx != ASender->ActiveTab())
        ASender->SetActiveTab(AIdx);
}
