// The scheduler's event start and commands: "getfile /newest" and "getrandomplaylist" over a
// folder of 10 000 files (beside "ls -t" picking the newest file of the same folder) and a tree
// rebuild of 2 000 events in groups into a minimal frame.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "cv_scheduler_start.h"
#include "cv_scheduler_views.h"

namespace {

struct TFolder {
    QTemporaryDir dir;
    explicit TFolder(const char* ext) {
        for (int i = 0; i < 10000; ++i) {
            QFile f(dir.filePath(QStringLiteral("file%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(ext))));
            f.open(QIODevice::WriteOnly);
        }
    }
};

void Settings() {
    static bool once = [] {
        com_settings::CreateGlobalSettings();
        return true;
    }();
    (void)once;
}

void BM_GetfileNewest10000(benchmark::State& state) {
    Settings();
    TFolder folder("wav");
    const QString cmd = QStringLiteral("getfile ") + folder.dir.path() + QStringLiteral(" x /newest");
    for (auto _ : state) benchmark::DoNotOptimize(cv_scheduler::ProcessGetfileCommand(cmd));
}
BENCHMARK(BM_GetfileNewest10000)->Unit(benchmark::kMillisecond);

void BM_LsNewest10000(benchmark::State& state) {
    TFolder folder("wav");
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("ls"), {QStringLiteral("-t"), folder.dir.path()});
        p.waitForFinished();
        benchmark::DoNotOptimize(p.readLine());
    }
}
BENCHMARK(BM_LsNewest10000)->Unit(benchmark::kMillisecond);

void BM_GetfileRandom10000(benchmark::State& state) {
    Settings();
    TFolder folder("wav");
    const QString cmd = QStringLiteral("getfile ") + folder.dir.path() + QStringLiteral(" x");
    for (auto _ : state) benchmark::DoNotOptimize(cv_scheduler::ProcessGetfileCommand(cmd));
}
BENCHMARK(BM_GetfileRandom10000)->Unit(benchmark::kMillisecond);

void BM_GetRandomPlaylist10000(benchmark::State& state) {
    Settings();
    TFolder folder("m3u8");
    auto q = std::make_unique<TSchedule>();
    TSchedule* p = q.get();
    cv_scheduler::Events().Add(std::move(q));
    const QString cmd = QStringLiteral("getrandomplaylist ") + folder.dir.path();
    for (auto _ : state) benchmark::DoNotOptimize(cv_scheduler::GetRandomPlaylist(cmd, cv_scheduler::Events().IndexOf(p)));
    cv_scheduler::Finalize();
}
BENCHMARK(BM_GetRandomPlaylist10000)->Unit(benchmark::kMillisecond);


// A frame that keeps nothing but the node count.
struct TCountingFrame : cv_scheduler::IScheduleFrameView {
    QStringList minimized{QStringLiteral("group 3")};
    std::vector<int> nodes;
    bool SkipListUpdate() const override { return false; }
    void CancelSkipListUpdate() override {}
    bool ShowGroups() const override { return true; }
    QStringList& MinimizedGroups() override { return minimized; }
    bool FilterShown() const override { return true; }
    bool DayChecked(int d) const override { return d == 1; }
    bool FilterEnabledOnly() const override { return false; }
    int ScrollOffset() const override { return 0; }
    void SetScrollOffset(int) override {}
    void BeginTreeUpdate() override {}
    void EndTreeUpdate() override {}
    TSchedule* FirstSelectedEvent() const override { return nullptr; }
    void ClearTree() override { nodes.clear(); }
    TNode AddGroupNode(const QString&) override {
        nodes.push_back(0);
        return &nodes;
    }
    TNode AddEventNode(TNode, TSchedule*, TColor) override {
        nodes.push_back(1);
        return &nodes;
    }
    void SelectNode(TNode) override {}
    void SetExpanded(TNode, bool) override {}
    void SortTree() override {}
    void UpdateRunIn() override {}
    void RepaintTree() override {}
};

void BM_TreeRebuild2000(benchmark::State& state) {
    Settings();
    for (int i = 0; i < 2000; ++i) {
        auto q = std::make_unique<TSchedule>();
        q->TaskName = QStringLiteral("Event %1").arg(i);
        q->FileName = i % 7 == 0 ? QStringLiteral("setvol 50") : QStringLiteral("/music/jingle%1.mp3").arg(i);
        q->GroupName = i % 5 == 0 ? QString() : QStringLiteral("Group %1[#red]").arg(i % 40);
        cv_scheduler::Events().Add(std::move(q));
    }
    TCountingFrame frame;
    for (auto _ : state) {
        cv_scheduler::RebuildScheduleTree(frame);
        cv_scheduler::UpdateItemImages();
    }
    state.counters["nodes"] = double(frame.nodes.size());
    cv_scheduler::Finalize();
}
BENCHMARK(BM_TreeRebuild2000)->Unit(benchmark::kMillisecond);

} // namespace
