// Library search and cleanup over 100,000 tracks: a title search, an include of two tags,
// and the all-libraries union sorted and limited to 500 rows, on an SQLite file (WAL) with
// SQLite's own LIKE and with the accent-insensitive "like", and on a private MariaDB server;
// and the cleanup of 100,000 rows of which 2% vanished, compaction included.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "common/library_bench.h"

namespace {

constexpr int kTracks = 100000;

enum TKind { kSQLite, kSQLiteAccents, kMariaDB };

struct TBackend {
    QTemporaryDir Dir;
    std::unique_ptr<TdmSQLite> Db;
    qint32 LibA = -1, LibB = -1;
    bool MySQL = false;
};

const char* const kTags[] = {"Rock", "Pop", "Mellow", "Up", "Jazz", "Night", "Day", "Classic"};

// Fills tracks2, taginfo and two libraries in one transaction each.
bool Fill(TBackend& b)
{
    if (!b.Db->LibraryCreate(QStringLiteral("Library B"), b.LibB) || !b.Db->LibraryCreate(QStringLiteral("Library A"), b.LibA))
        return false;
    return b.Db->RunInTransaction([&](db_backend::TDbConnection& q) {
        auto track = q.prepare(QStringLiteral("INSERT INTO tracks2 (track_id, fn, valid, cuein, cueout, intro, bpm, tagslist, "
                                              "disablesong) VALUES (:id, :fn, 1, -1, -1, -1, '120', :tags, 0)"));
        auto tag = q.prepare(QStringLiteral("INSERT INTO taginfo (track_id, modified_tag, title, artist, album, length, "
                                            "modified_len) VALUES (:id, 0, :title, :artist, :album, :len, 0)"));
        auto libA = q.prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(b.LibA));
        auto libB = q.prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(b.LibB));
        for (int i = 1; i <= kTracks; ++i) {
            const QString fn = QStringLiteral("/music/Folder %1/Artist %2 - Track Number %3.mp3").arg(i % 500).arg(i % 3000).arg(i);
            const QString tags = QStringLiteral("%1\t%2").arg(QLatin1String(kTags[i % 8]), QLatin1String(kTags[(i / 3) % 8]));
            const db_backend::TDbParams p{{QStringLiteral("id"), qint64(i)},
                                          {QStringLiteral("fn"), fn},
                                          {QStringLiteral("tags"), tags},
                                          {QStringLiteral("title"), QStringLiteral("Sóng Títle %1 of the Year").arg(i)},
                                          {QStringLiteral("artist"), QStringLiteral("Ártist %1").arg(i % 3000)},
                                          {QStringLiteral("album"), QStringLiteral("Album %1").arg(i % 8000)},
                                          {QStringLiteral("len"), qint64(120000 + i % 200000)}};
            track->exec(p);
            tag->exec(p);
            (i % 2 ? libA : libB)->exec(p);
        }
    });
}

TBackend* Backend(TKind kind)
{
    static std::unique_ptr<TBackend> backends[3];
    std::unique_ptr<TBackend>& b = backends[kind];
    if (b)
        return b.get();
    b = std::make_unique<TBackend>();
    b->MySQL = kind == kMariaDB;
    b->Db = benchlib::OpenDatabase(b->MySQL, b->Dir.filePath(QStringLiteral("tracks.db")), "cv_bench_search",
                                   kind == kSQLiteAccents);
    if (!b->Db || !Fill(*b)) {
        b.reset();
        return nullptr;
    }
    return b.get();
}

void Run(benchmark::State& state, TKind kind, const std::function<void(TLibraryBuildQueryParams&, TBackend&)>& set, bool sorted)
{
    TBackend* b = Backend(kind);
    if (!b) {
        state.SkipWithError("database not available");
        return;
    }
    TLibraryBuildQueryParams p;
    p.Init();
    p.LibraryId = b->LibA;
    set(p, *b);
    qint64 rows = 0;
    for (auto _ : state) {
        QString sql = b->Db->LibraryBuildQuery(p);
        if (sorted)
            sql += b->MySQL ? QStringLiteral(" ORDER BY L.fn LIMIT 500") : QStringLiteral(" ORDER BY L.fn COLLATE NOCASEACC LIMIT 500");
        QList<TLibraryTrack> list;
        qint64 total = 0;
        if (!b->Db->LibrarySelect(sql, list, p, total))
            state.SkipWithError("search failed");
        rows = list.size();
    }
    state.counters["rows"] = double(rows);
}

void BM_SearchTitle(benchmark::State& state, TKind kind)
{
    Run(state, kind, [](TLibraryBuildQueryParams& p, TBackend&) { p.Title = QStringLiteral("4711 of the"); }, false);
}

void BM_SearchTwoTags(benchmark::State& state, TKind kind)
{
    Run(state, kind, [](TLibraryBuildQueryParams& p, TBackend&) { p.TagsString = QStringLiteral("Pop\tMellow"); }, false);
}

void BM_SearchAllLibrariesSorted(benchmark::State& state, TKind kind)
{
    Run(state, kind, [](TLibraryBuildQueryParams& p, TBackend&) {
        p.LibraryId = -2;
        p.Title = QStringLiteral("year");
    }, true);
}

// 100,000 rows of which 2% name files that are gone; 98,000 empty files exist.
// The same union without its sort, to tell the sort's share.
void BM_SearchAllLibrariesUnsorted(benchmark::State& state, TKind kind)
{
    Run(state, kind, [](TLibraryBuildQueryParams& p, TBackend&) {
        p.LibraryId = -2;
        p.Title = QStringLiteral("year");
    }, false);
}

void BM_TracksCleanup(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TdmSQLite::ResetConnectionDefinitions();
        QTemporaryDir dir;
        TdmSQLite db;
        db.Connect(dir.filePath(QStringLiteral("tracks.db")));
        qint32 lib = -1;
        db.LibraryCreate(QStringLiteral("L"), lib);
        QDir().mkpath(dir.filePath(QStringLiteral("files")));
        db.RunInTransaction([&](db_backend::TDbConnection& q) {
            auto track = q.prepare(QStringLiteral("INSERT INTO tracks2 (track_id, fn) VALUES (:id, :fn)"));
            auto tag = q.prepare(QStringLiteral("INSERT INTO taginfo (track_id, title, length) VALUES (:id, 'T', 1000)"));
            auto member = q.prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(lib));
            for (int i = 1; i <= kTracks; ++i) {
                const QString fn = dir.filePath(QStringLiteral("files/Track %1.mp3").arg(i));
                if (i % 50 != 0)
                    QFile(fn).open(QIODevice::WriteOnly);
                const db_backend::TDbParams p{{QStringLiteral("id"), qint64(i)}, {QStringLiteral("fn"), fn}};
                track->exec(p);
                tag->exec(p);
                member->exec(p);
            }
        });
        state.ResumeTiming();
        const qint32 removed = db.TracksCleanup({}, lib);
        state.PauseTiming();
        if (removed != kTracks / 50)
            state.SkipWithError("wrong count");
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_SearchTitle, sqlite, kSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchTwoTags, sqlite, kSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchAllLibrariesSorted, sqlite, kSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchAllLibrariesUnsorted, sqlite, kSQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchTitle, sqlite_ignore_accents, kSQLiteAccents)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchTwoTags, sqlite_ignore_accents, kSQLiteAccents)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchAllLibrariesSorted, sqlite_ignore_accents, kSQLiteAccents)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SearchTitle, mariadb, kMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SearchTwoTags, mariadb, kMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SearchAllLibrariesSorted, mariadb, kMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TracksCleanup)->Unit(benchmark::kMillisecond)->Iterations(1);
