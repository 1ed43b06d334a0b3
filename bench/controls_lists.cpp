// The list controls: the virtual list view with 100,000 rows (model reset and first paint,
// scrolling one page), one inside-drag step moving 1,000 selected rows among 100,000 (through
// the view and the pure block move alone), and text changes on a 6-panel status bar (each
// repaints at once). Qt's own QTreeView over a QStandardItemModel of the same rows is measured
// in the same run for the reset and first paint, as the ratio's reference.
// bench-main: widgets
#include "HvListView.h"
#include "zebStatusBar.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 100000;

QList<PVItem> MakeRows(int ACount) {
    QList<PVItem> rows;
    rows.reserve(ACount);
    for (int i = 0; i < ACount; ++i) {
        auto* v = new TVirtualItem;
        v->Caption = QStringLiteral("Generated track %1").arg(i);
        v->SubItems[0] = QStringLiteral("3:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        v->SubItems[1] = QStringLiteral("Artist %1").arg(i % 977);
        v->ItemID = i;
        rows.append(v);
    }
    return rows;
}

void Setup(THvListView& L) {
    L.SetColumns({{QStringLiteral("Title"), 250}, {QStringLiteral("Length"), 60}, {QStringLiteral("Artist"), 150}});
    L.resize(600, 500);
    L.show();
    QCoreApplication::processEvents();
}

// Rows handed over, the count set (the model reset) and the first paint of the viewport.
void BM_ListViewResetAndFirstPaint(benchmark::State& state) {
    THvListView list;
    Setup(list);
    const QList<PVItem> rows = MakeRows(kRows);
    QImage target(list.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list._items.Clear();
        list.SetItemCount(0);
        list._items.List() = rows;
        list.SetItemCount(kRows);
        list.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
    list._items.Clear();
    qDeleteAll(rows);
}
BENCHMARK(BM_ListViewResetAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_QtStandardModelResetAndFirstPaint(benchmark::State& state) {
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.resize(600, 500);
    view.show();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto* model = new QStandardItemModel(kRows, 3);
        for (int i = 0; i < kRows; ++i) {
            model->setItem(i, 0, new QStandardItem(QStringLiteral("Generated track %1").arg(i)));
            model->setItem(i, 1, new QStandardItem(QStringLiteral("3:%1").arg(i % 60)));
            model->setItem(i, 2, new QStandardItem(QStringLiteral("Artist %1").arg(i % 977)));
        }
        QAbstractItemModel* old = view.model();
        view.setModel(model);
        delete old;
        view.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_QtStandardModelResetAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// One page down and the paint of the new page.
void BM_ListViewScrollOnePage(benchmark::State& state) {
    THvListView list;
    Setup(list);
    list._items.List() = MakeRows(kRows);
    list.SetItemCount(kRows);
    QImage target(list.size(), QImage::Format_ARGB32_Premultiplied);
    list.render(&target);
    QScrollBar* bar = list.verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() - bar->pageStep()) bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        list.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ListViewScrollOnePage)->Unit(benchmark::kMillisecond);

// One inside-drag step of 1,000 selected rows (every tenth from row 20,000) among 100,000,
// alternately one row down and back up, as the mouse moves over the next row.
void BM_ListViewInsideDragStep(benchmark::State& state) {
    THvListView list;
    Setup(list);
    list.SetMultiSelect(true);
    list.DragInsideList = true;
    list._items.List() = MakeRows(kRows);
    list.SetItemCount(kRows);
    list.verticalScrollBar()->setValue(19990);
    for (int i = 0; i < 1000; ++i) list.SetSelected(20000 + i * 10, true);
    const QPoint at = list.visualRect(list.model()->index(20000, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(list.viewport()->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &press);
    if (!list.Dragging()) state.SkipWithError("the drag did not start");
    bool down = true;
    for (auto _ : state) {
        list.DragStep(down ? 20001 : 20000);
        down = !down;
    }
    if (list.SelCount() != 1000) state.SkipWithError("the block lost rows");
}
BENCHMARK(BM_ListViewInsideDragStep)->Unit(benchmark::kMillisecond);

void BM_BlockMoveAlone(benchmark::State& state) {
    QList<PVItem> rows = MakeRows(kRows);
    QList<int> selected;
    for (int i = 0; i < 1000; ++i) selected << 20000 + i * 10;
    QList<int> places;
    for (auto _ : state) {
        HvMoveRowBlock(rows, selected, selected.first(), 20001, places);
        HvMoveRowBlock(rows, places, places.first(), 20000, selected);
    }
    qDeleteAll(rows);
}
BENCHMARK(BM_BlockMoveAlone)->Unit(benchmark::kMillisecond);

// 100 text changes on a shown 6-panel bar; each change paints the bar at once.
void BM_StatusBarTextChanges(benchmark::State& state) {
    TzebStatusBar bar;
    bar.resize(900, 22);
    for (int i = 0; i < 6; ++i) bar.Panels().Add()->SetWidth(140);
    bar.Panels()[2]->SetSpring(true);
    bar.show();
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) bar.Panels()[i % 6]->SetText(QStringLiteral("Listeners: %1").arg(++n));
    }
    state.counters["per_change_us"] =
        benchmark::Counter(double(state.iterations()) * 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StatusBarTextChanges)->Unit(benchmark::kMillisecond);

} // namespace
