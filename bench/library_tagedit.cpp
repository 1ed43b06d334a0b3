// The track-information manager: a cache hit (ReadTrackInfo with flags 1, storage aiSQLite,
// over 10,000 known files with fresh cache rows; no audio file is opened), and tag reads
// through the out-of-process helper beside the same reads in process.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

#include "TagBackend.h"
#include "TagEdit.h"
#include "Tagger.h"
#include "TaggerExternal.h"
#include "common/bench_main.h"
#include "common/library_files.h"
#include "db_sqlite.h"

namespace {

constexpr int kFiles = 10000;

// 10,000 small files with their rows and fresh cache rows in tracks.db (SQLite, WAL).
const QStringList& KnownFiles()
{
    static QStringList files = [] {
        QStringList out;
        benchlib::OpenTrackDatabase();
        for (int i = 0; i < kFiles; ++i) {
            const QString f = benchlib::ScratchDir().path() + QStringLiteral("/music/track%1.mp3").arg(i);
            TPlaylistEntry t;
            t.Title = QStringLiteral("Title %1").arg(i);
            t.Artist = QStringLiteral("Artist %1").arg(i % 700);
            t.Duration = 180000 + i;
            TPlaylistEntry params = t;
            params.CueIn = 100;
            benchlib::AddKnownFile(f, t, &params);
            out << f;
        }
        return out;
    }();
    return files;
}

void BM_CacheHitRead(benchmark::State& state)
{
    const QStringList& files = KnownFiles();
    std::vector<double> perRow;
    perRow.reserve(kFiles);
    qint64 bad = 0;
    for (auto _ : state) {
        perRow.clear();
        QElapsedTimer all;
        all.start();
        for (const QString& f : files) {
            QElapsedTimer one;
            one.start();
            TPlaylistEntry t;
            const qint32 r = TagEdit::ReadTrackInfo(f, t, 1);
            perRow.push_back(one.nsecsElapsed() / 1e6);
            if (r != (TagEdit::rrTags | TagEdit::rrAddInfo | TagEdit::rrCachedDuration))
                ++bad;
        }
        state.counters["all_rows_ms"] = all.nsecsElapsed() / 1e6;
    }
    std::sort(perRow.begin(), perRow.end());
    state.counters["median_row_ms"] = perRow[perRow.size() / 2];
    state.counters["p99_row_ms"] = perRow[perRow.size() * 99 / 100];
    state.counters["not_from_cache"] = double(bad);
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CacheHitRead)->Unit(benchmark::kMillisecond)->Iterations(3);

QString TaggedMp3()
{
    static QString p = [] {
        const QString f = benchlib::ScratchDir().path() + "/tagged.mp3";
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=30", "-ac", "2",
                                     "-metadata", "title=Title", "-metadata", "artist=Artist", "-metadata",
                                     "album=Album", "-metadata", "date=2020", f});
        return f;
    }();
    return p;
}

struct TReadTarget {
    TBasicTags tags;
    TTaggerData data;
    TReadTarget() { tags.Bind(data); }
};

void RoundTrips(benchmark::State& state, const std::function<int(const QString&, TTaggerData&)>& read)
{
    const QString f = TaggedMp3();
    std::vector<double> perRead;
    qint64 failed = 0;
    for (auto _ : state) {
        perRead.clear();
        for (int i = 0; i < 1000; ++i) {
            TReadTarget t;
            QElapsedTimer one;
            one.start();
            if (read(f, t.data) != 0 || t.tags.title != QLatin1String("Title"))
                ++failed;
            perRead.push_back(one.nsecsElapsed() / 1e6);
        }
    }
    std::sort(perRead.begin(), perRead.end());
    state.counters["median_read_ms"] = perRead[perRead.size() / 2];
    state.counters["max_read_ms"] = perRead.back();
    state.counters["failed"] = double(failed);
    state.SetItemsProcessed(state.iterations() * 1000);
}

std::unique_ptr<TTagLibExternal> gHelper;

void BM_HelperRead(benchmark::State& state)
{
    if (!gHelper) {
        gHelper = std::make_unique<TTagLibExternal>(QStringLiteral(CV_TAG_HELPER));
        // The helper goes before the database module and the tag loader.
        benchmain::AtEnd([] { gHelper.reset(); });
    }
    RoundTrips(state, [](const QString& f, TTaggerData& d) { return gHelper->ReadTag(f, d); });
}
BENCHMARK(BM_HelperRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InProcessRead(benchmark::State& state)
{
    RoundTrips(state, TagBackend::ReadTag);
}
BENCHMARK(BM_InProcessRead)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

