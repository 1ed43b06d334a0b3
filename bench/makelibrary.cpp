// The library update job over 10,000 known files in a folder tree (SQLite library, fresh tag
// and length cache rows, additional information complete: nothing is measured or written),
// run through StartMakeLibrary as the command executor does. The main thread meanwhile serves
// its calls in steps of at most 5 ms; the longest step it saw is reported.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>

#include "TagEdit.h"
#include "Tagger.h"
#include "com_settings_datafolder.h"
#include "db_sqlite.h"
#include "common/bench_main.h"
#include "common/library_files.h"
#include "mainthread.h"
#include "job_hooks.h"
#include "service_hooks.h"
#include "thrd_BaseUpdate.h"

namespace {

constexpr int kFiles = 10000;

// 100 folders of 100 small files, each with its track row, fresh cache rows and a date added.
QString MusicFolder()
{
    static QString folder = [] {
        const QString root = benchlib::ScratchDir().path() + "/music";
        com_settings::SetUserDir(benchlib::ScratchDir().path() + "/");
        db_sqlite::InstallDurationCallbacks();
        benchlib::OpenTrackDatabase();
        benchmain::AtEnd([] { db_sqlite::UninstallDurationCallbacks(); });
        for (int i = 0; i < kFiles; ++i) {
            TPlaylistEntry t;
            t.Title = QStringLiteral("Title %1").arg(i);
            t.Artist = QStringLiteral("Artist %1").arg(i % 700);
            t.Duration = 180000 + i;
            t.DateAdded = QStringLiteral("2024-01-01 00:00:00");
            benchlib::AddKnownFile(root + QStringLiteral("/f%1/track%2.mp3").arg(i / 100).arg(i), t);
        }
        return root;
    }();
    return folder;
}

void BM_MakeLibraryWarm(benchmark::State& state)
{
    const QString folder = MusicFolder();
    std::atomic<int> completed{0};
    cv_report::SetReportHandler([&](const QString& T, TReportType, const QString&, const TPlaylistEntry*, qint32) {
        if (T.endsWith(QLatin1String("complete.")))
            ++completed;
    });
    double maxStep = 0, startMs = 0;
    for (auto _ : state) {
        const int before = completed.load();
        QElapsedTimer all;
        all.start();
        thrd_BaseUpdate::StartMakeLibrary(QStringLiteral("Bench|") + folder);
        startMs = std::max(startMs, all.nsecsElapsed() / 1e6);
        while (completed.load() == before) {
            QElapsedTimer step;
            step.start();
            platform::waitServingMainThread([&] { return completed.load() != before; }, 5);
            maxStep = std::max(maxStep, step.nsecsElapsed() / 1e6);
        }
        state.counters["job_s"] = all.nsecsElapsed() / 1e9;
    }
    QList<TLibraryTrack> l;
    dmSQLite->LibrarySelect(dmSQLite->LibraryGetIdByName("Bench"), l);
    state.counters["library_rows"] = double(l.size());
    state.counters["start_call_ms"] = startMs;
    state.counters["max_main_step_ms"] = maxStep;
    state.SetItemsProcessed(state.iterations() * kFiles);
    cv_report::SetReportHandler(nullptr);
}
BENCHMARK(BM_MakeLibraryWarm)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
