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
#include "mainthread.h"
#include "job_hooks.h"
#include "service_hooks.h"
#include "thrd_BaseUpdate.h"

namespace {

constexpr int kFiles = 10000;

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

// 100 folders of 100 small files, each with its track row, fresh cache rows and a date added.
QString MusicFolder()
{
    static QString folder = [] {
        const QString root = Dir().path() + "/music";
        com_settings::SetUserDir(Dir().path() + "/");
        Tagger::InitTagLoader();
        db_sqlite::InstallDurationCallbacks();
        TDatabaseParams p;
        p.DBPath = Dir().path() + "/tracks.db";
        p.UsrDir = Dir().path();
        TagEdit::InitDatabase(aiSQLite, p);
        // The database module and the tag loader close while Qt still runs.
        benchmain::AtEnd([] {
            db_sqlite::UninstallDurationCallbacks();
            db_sqlite::UninstallSettingsSeams();
            Tagger::FreeTagLoader();
        });
        for (int i = 0; i < kFiles; ++i) {
            const QString sub = root + QStringLiteral("/f%1").arg(i / 100);
            if (i % 100 == 0)
                QDir().mkpath(sub);
            const QString f = sub + QStringLiteral("/track%1.mp3").arg(i);
            QFile file(f);
            file.open(QIODevice::WriteOnly);
            file.write("not audio");
            file.close();
            TPlaylistEntry t;
            t.Filename = f;
            t.Title = QStringLiteral("Title %1").arg(i);
            t.Artist = QStringLiteral("Artist %1").arg(i % 700);
            t.Duration = 180000 + i;
            t.DateAdded = QStringLiteral("2024-01-01 00:00:00");
            const qint64 id = dmSQLite->GetTrackId(f, true);
            dmSQLite->CacheSet(f, id, t, crTag);
            dmSQLite->CacheSet(f, id, t, crLength);
            dmSQLite->SetTrackParams(id, t);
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
