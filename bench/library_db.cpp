// Bulk operations of the library database on an SQLite file and on a private MariaDB server:
// filling a temporary table with 50,000 ids (one prepared statement, one transaction) and
// deleting 50,000 tracks from a library of 100,000. The sqlite3 program running the same
// 50,000 inserts in one transaction is measured beside it.
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "common/library_bench.h"

namespace {

constexpr int kIds = 50000;
constexpr int kLibrary = 100000;

QList<TLibraryTrack> Ids(int count, int step = 1)
{
    QList<TLibraryTrack> ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i)
        ids.append(TLibraryTrack{qint64(i) * step + 1, QString()});
    return ids;
}

// One module per back end, opened on first use.
struct TBackend {
    QTemporaryDir Dir;
    std::unique_ptr<TdmSQLite> Db;
    qint32 Library = -1;
};

TBackend* Backend(bool mysql)
{
    static std::unique_ptr<TBackend> sqlite, server;
    std::unique_ptr<TBackend>& b = mysql ? server : sqlite;
    if (b)
        return b.get();
    b = std::make_unique<TBackend>();
    b->Db = benchlib::OpenDatabase(mysql, b->Dir.filePath(QStringLiteral("tracks.db")), "cv_bench");
    if (!b->Db) {
        b.reset();
        return nullptr;
    }
    b->Db->LibraryCreate(QStringLiteral("Bench"), b->Library);
    return b.get();
}

void BM_TempTableInsert(benchmark::State& state, bool mysql)
{
    TBackend* b = Backend(mysql);
    if (!b) {
        state.SkipWithError("database not available");
        return;
    }
    const QList<TLibraryTrack> ids = Ids(kIds);
    for (auto _ : state) {
        state.PauseTiming();
        b->Db->LibraryCreateTempTable(QStringLiteral("bench_ids"));
        state.ResumeTiming();
        if (!b->Db->LibraryTempTableInsert(QStringLiteral("bench_ids"), ids))
            state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}

// A library of 100,000 tracks; each round deletes every second one (50,000) and puts them back
// untimed.
void BM_DeleteTracks(benchmark::State& state, bool mysql)
{
    TBackend* b = Backend(mysql);
    if (!b) {
        state.SkipWithError("database not available");
        return;
    }
    const QString table = QStringLiteral("library_%1").arg(b->Library);
    auto fill = [&] {
        b->Db->RunInTransaction([&](db_backend::TDbConnection& q) {
            auto insert = q.prepare(QStringLiteral("%1INTO %2 (track_id, fn) VALUES (:p0, :p1)")
                                        .arg(mysql ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE "), table));
            db_backend::TDbParams p{{QStringLiteral("p0"), qint64(0)}, {QStringLiteral("p1"), QString()}};
            for (int i = 1; i <= kLibrary; ++i) {
                p[0].second = qint64(i);
                p[1].second = QStringLiteral("/music/folder%1/track%2.mp3").arg(i % 100).arg(i);
                insert->exec(p);
            }
        });
    };
    QList<qint64> doomed;
    for (int i = 0; i < kIds; ++i)
        doomed.append(qint64(i) * 2 + 1);
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        if (!b->Db->LibraryDeleteTracks(b->Library, doomed))
            state.SkipWithError("delete failed");
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}

// The sqlite3 program running the same 50,000 inserts into a temporary table in one
// transaction (including its start).
void BM_Sqlite3ProgramInsert(benchmark::State& state)
{
    QTemporaryDir dir;
    QByteArray script = "PRAGMA journal_mode=WAL;\nCREATE TEMPORARY TABLE bench_ids (track_id INTEGER PRIMARY KEY, fn TEXT);\nBEGIN;\n";
    for (int i = 1; i <= kIds; ++i)
        script += "INSERT OR IGNORE INTO bench_ids (track_id, fn) VALUES (" + QByteArray::number(i) + ", '');\n";
    script += "COMMIT;\n";
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {dir.filePath(QStringLiteral("cli.db"))});
        p.waitForStarted();
        p.write(script);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            state.SkipWithError("sqlite3 failed");
    }
    state.SetItemsProcessed(state.iterations() * kIds);
}

} // namespace

BENCHMARK_CAPTURE(BM_TempTableInsert, sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sqlite3ProgramInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_DeleteTracks, sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TempTableInsert, mariadb, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_DeleteTracks, mariadb, true)->Unit(benchmark::kMillisecond)->Iterations(2);
