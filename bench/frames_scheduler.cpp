// The scheduler frames over 1,000 events in 50 groups, shown in 3 frames of 1280 x 800: a full
// rebuild of all frames from the engine's list, the once-a-second run-in refresh with the
// repaint of all frames, the 5 s re-sort of a tree sorted by "Run in", and painting one page
// of one frame (the run-in refresh also with the three pages painted). Qt's QTreeView over a QStandardItemModel holding the same 1,000 rows (texts
// set in advance) is measured for the page paint in the same run, as the reference.
// bench-main: widgets
#include "HvVirtualTrees.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_views.h"
#include "fr_scheduler.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int kEvents = 1000;
constexpr int kGroups = 50;
constexpr int kFrames = 3;
const QSize kSize(1280, 800);

struct TSetup {
    std::unique_ptr<TProfile> Profile;
    std::vector<std::unique_ptr<TSchedulerFr>> Frames;
    QStandardItemModel Reference{0, TSchedulerTreeModel::kColumnCount};
    QTreeView ReferenceView;

    TSetup() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
        com_settings::CreateGlobalSettings();
        Profile = std::make_unique<TProfile>();
        Profile->WindowFont.Name = QStringLiteral("DejaVu Sans");
        com_settings::SetCurrentProfile(Profile.get());
        cv_scheduler::InstallScheduleViews();
        for (int i = 0; i < kEvents; ++i) {
            auto q = std::make_unique<TSchedule>();
            q->TaskName = QStringLiteral("Event %1").arg(i);
            q->FileName = QStringLiteral("C:\\Audio\\News\\bulletin %1.mp3").arg(i);
            q->GroupName = QStringLiteral("Group %1").arg(i % kGroups);
            q->Time = (i % 1440) / 1440.0;
            q->IntTimeToStart = ((i * 7919) % 86400) / 86400.0;
            cv_scheduler::Events().Add(std::move(q));
        }
        fr_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbChecked);
        for (int f = 0; f < kFrames; ++f) {
            Frames.push_back(std::make_unique<TSchedulerFr>());
            Frames.back()->resize(kSize);
            Frames.back()->Init();
        }
        fr_scheduler::SchedulerState().StatusUpdate();
        cv_scheduler::UpdateScheduleLists(false);
        for (auto& f : Frames) {
            f->show();
            f->EventList()->expandAll();
        }
        for (int i = 0; i < kEvents; ++i) {
            QList<QStandardItem*> row;
            for (int c = 0; c < TSchedulerTreeModel::kColumnCount; ++c)
                row << new QStandardItem(Frames[0]->EventListGetText(Frames[0]->Model()->AllNodes()[size_t(1 + i + i / 20)], c));
            Reference.appendRow(row);
        }
        ReferenceView.setModel(&Reference);
        ReferenceView.resize(kSize);
        ReferenceView.show();
        QApplication::processEvents();
    }
};

TSetup& Setup() {
    static TSetup s;
    return s;
}

void Paint(QWidget* AWidget, QImage& ATarget) { AWidget->render(&ATarget, QPoint(), QRegion(), QWidget::DrawChildren); }

void BM_SchedulerUpdateScheduleLists(benchmark::State& state) {
    Setup();
    for (auto _ : state) cv_scheduler::UpdateScheduleLists(false);
}
BENCHMARK(BM_SchedulerUpdateScheduleLists)->Unit(benchmark::kMillisecond);

// The run-in texts of every event and the repaint requests of every frame (as each second).
void BM_SchedulerUpdateRunIn(benchmark::State& state) {
    Setup();
    for (auto _ : state) fr_scheduler::SchedulerState().UpdateRunIn();
}
BENCHMARK(BM_SchedulerUpdateRunIn)->Unit(benchmark::kMillisecond);

// The same with the repaint of every frame delivered (one full page each).
void BM_SchedulerUpdateRunInAndRepaint(benchmark::State& state) {
    TSetup& s = Setup();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        fr_scheduler::SchedulerState().UpdateRunIn();
        for (auto& f : s.Frames) Paint(f->EventList()->viewport(), target);
    }
}
BENCHMARK(BM_SchedulerUpdateRunInAndRepaint)->Unit(benchmark::kMillisecond);

void BM_SchedulerResortByRunIn(benchmark::State& state) {
    TSetup& s = Setup();
    s.Profile->AllowScheduleSort = true;
    TSchedulerFr* f = s.Frames[0].get();
    f->SetSort(TSchedulerFr::colRunIn, false);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i)
            cv_scheduler::Events()[i]->IntTimeToStart = (((i + k) * 7919) % 86400) / 86400.0;
        ++k;
        state.ResumeTiming();
        f->tmrScheduleListSortTimer();
    }
    f->SetSort(-1, false);
}
BENCHMARK(BM_SchedulerResortByRunIn)->Unit(benchmark::kMillisecond);

void BM_SchedulerPaintPage(benchmark::State& state) {
    TSetup& s = Setup();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) Paint(s.Frames[0]->EventList()->viewport(), target);
}
BENCHMARK(BM_SchedulerPaintPage)->Unit(benchmark::kMillisecond);

void BM_QtTreeViewPaintPage(benchmark::State& state) {
    TSetup& s = Setup();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) Paint(s.ReferenceView.viewport(), target);
}
BENCHMARK(BM_QtTreeViewPaintPage)->Unit(benchmark::kMillisecond);

} // namespace
