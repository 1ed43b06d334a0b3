// Reports core: AddReport on the calling thread (model rows and the queued file line), loading
// a 5000-line day file, the played history (add, save and load of 10,000 entries), the
// statistics queries over a year of 5-minute samples of 10 outputs, and SendNotification on
// the calling thread with the thread cap under a burst.
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_notify.h"
#include "cv_playedhistory.h"
#include "cv_report.h"
#include "cv_stats.h"
#include "hv_utils_text.h"
#include "mainthread.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Gives each benchmark an empty user directory and fresh settings. Declare it first in a
// benchmark, so that it is destroyed last: the settings are freed, the user directory is cleared,
// and only then does the member remove the files.
struct Env {
    QTemporaryDir dir;
    Env() {
        // The slash is needed because file names are appended directly to UserDir(), as for
        // EncoderStats.db below.
        com_settings::SetUserDir(dir.path() + "/");
        com_settings::CreateGlobalSettings();
    }
    ~Env() {
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
    }
};

} // namespace

static void BM_AddReport(benchmark::State& state) {
    Env env;
    TMainLog* log = cv_report::CreateMainLog();
    log->SetNotifyProc(nullptr);
    qint64 i = 0;
    for (auto _ : state) cv_report::AddReport(QStringLiteral("Track started: Artist - Title %1").arg(++i), rtNone, QStringLiteral("/music/a b.mp3"));
    // Read before FreeMainLog, while the log and its model still exist.
    state.counters["rows"] = log->Model()->rowCount();
    cv_report::FreeMainLog(); // the writer finishes the file outside the timing
}
// A fixed count makes every run end with the same number of added reports, so the figures stay
// comparable if the cost depends on the rows already held.
BENCHMARK(BM_AddReport)->Iterations(100000)->Unit(benchmark::kMicrosecond);

static void BM_MainLogLoad5000(benchmark::State& state) {
    Env env;
    // The file is UTF-16 with a byte order mark, written in the machine's own byte order at two
    // bytes per QChar.
    QString text(QChar(0xFEFF));
    // Entry 4999 gets the time 14:23:19: 4999 / 60 is 83, which wraps to minute 23, and 19 seconds
    // remain. The times start over at 14:00:00 after 3600 lines.
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("14:%1:%2;system;\"Track started: Artist - Title %3\";\"/music/a b.mp3\"\r\n")
                    .arg(i / 60 % 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0')).arg(i);
    const QString fn = TMainLog::GetReportFileName(0);
    QDir().mkpath(QFileInfo(fn).absolutePath());
    QFile f(fn);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    f.close();
    TMainLog log;
    for (auto _ : state) log.Load();
    // Taken after repeated loads, so 5000 here also shows that a load doesn't add to the entries
    // of the one before.
    state.counters["entries"] = double(log.List().size());
}
BENCHMARK(BM_MainLogLoad5000)->Unit(benchmark::kMillisecond);

static std::unique_ptr<TPlayedTrack> Track(int i) {
    auto t = std::make_unique<TPlayedTrack>();
    t->T.Title = QStringLiteral("Title %1").arg(i);
    t->T.Artist = QStringLiteral("Artist %1").arg(i);
    t->T.Album = QStringLiteral("Album");
    t->T.Filename = QStringLiteral("/music/artist/title %1.mp3").arg(i);
    t->T.Duration = 185000;
    t->Title = t->T.Artist + " - " + t->T.Title;
    // The time counts in days, so each step of i lies 86.4 seconds further back and track 1000 was
    // played a day ago.
    t->TS = com_settings::NowTZ() - i / 1000.0;
    return t;
}

static void BM_AddPlayedTrack(benchmark::State& state) {
    Env env;
    cv_playedhistory::Clear();
    // The argument sets how full the history is before timing starts: empty, or 9999 entries.
    for (int i = 0; i < state.range(0); ++i) cv_playedhistory::AddPlayedTrack(Track(i));
    // Tracks are made ahead in batches of 1000 so that building their strings isn't timed. Adding
    // one takes ownership and leaves its slot empty, so the pool is refilled, with the clock
    // stopped, once k reaches its end.
    std::vector<std::unique_ptr<TPlayedTrack>> pool;
    for (int i = 0; i < 1000; ++i) pool.push_back(Track(i));
    size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (k == pool.size()) {
            for (auto& p : pool) p = Track(0);
            k = 0;
        }
        auto t = std::move(pool[k++]);
        state.ResumeTiming();
        cv_playedhistory::AddPlayedTrack(std::move(t));
    }
    cv_playedhistory::Clear();
}
BENCHMARK(BM_AddPlayedTrack)->Arg(0)->Arg(9999)->Iterations(20000)->Unit(benchmark::kNanosecond);

static void BM_PlayedTracksSaveLoad10000(benchmark::State& state) {
    Env env;
    cv_playedhistory::Clear();
    for (int i = 0; i < 10000; ++i) cv_playedhistory::AddPlayedTrack(Track(i));
    const bool save = state.range(0) == 0;
    // Loading needs a file to read, so it is written once before the loop.
    if (!save) cv_playedhistory::SavePlayedTracks();
    for (auto _ : state) {
        if (save) {
            cv_playedhistory::SavePlayedTracks();
        } else {
            state.PauseTiming();
            // Empties the history outside the timing, so each load starts from nothing.
            cv_playedhistory::Clear();
            state.ResumeTiming();
            cv_playedhistory::LoadPlayedTracks();
        }
    }
    state.counters["entries"] = double(cv_playedhistory::PlayedTracks().size());
    cv_playedhistory::Clear();
}
BENCHMARK(BM_PlayedTracksSaveLoad10000)->Arg(0)->Arg(1)->ArgNames({"load"})->Unit(benchmark::kMillisecond);

// A year of samples every 5 minutes for 10 outputs: 1,051,200 rows.
static void FillYear(const QString& db) {
    sqlite3* h = nullptr;
    sqlite3_open(db.toUtf8().constData(), &h);
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (?1, ?2, ?3, ?4, ?5)", -1, &st, nullptr);
    // Dates are stored as days since 30 December 1899, which makes 1 January 2024 day 45292.
    const int first = int(QDate(1899, 12, 30).daysTo(QDate(2024, 1, 1)));
    for (int d = 0; d < 365; ++d)
        for (int m = 0; m < 24 * 60; m += 5)
            for (int e = 0; e < 10; ++e) {
                const QByteArray id = QByteArray("ENC") + QByteArray::number(e);
                // The id bytes die at the end of each pass, so SQLite is told to take its own
                // copy.
                sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
                // A repeatable spread from 0 to 499: day 100, minute 600, output 3 gives 1303 %
                // 500 = 303.
                sqlite3_bind_int(st, 2, (d * 7 + m + e) % 500);
                sqlite3_bind_int(st, 3, first + d);
                sqlite3_bind_int(st, 4, m / 60);
                sqlite3_bind_int(st, 5, m % 60);
                sqlite3_step(st);
                // A stepped statement must be reset before the next pass can bind new values to
                // it.
                sqlite3_reset(st);
            }
    sqlite3_finalize(st);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(h);
}

static void BM_StatsQueries(benchmark::State& state) {
    Env env;
    Tdm_stats stats;
    stats.Init(nullptr, [] { return com_settings::NowTZ(); }, com_settings::UserDir());
    // This first start and stop leaves a database with its table for FillYear, which then writes
    // to it while the module is stopped.
    stats.Start();
    stats.Stop();
    FillYear(com_settings::UserDir() + "EncoderStats.db");
    stats.Start();
    const double jan1 = hv_utils::EncodeDateTime(QDate(2024, 1, 1), QTime(0, 0));
    const bool day = state.range(0) == 0;
    // Argument 0 asks for 365 days by day, argument 1 for the 48 hours from 19 July by hour.
    const TStatsQuery q = day ? Tdm_stats::CreateStatsSQL(jan1, jan1 + 365, srDay)
                              : Tdm_stats::CreateStatsSQL(jan1 + 200, jan1 + 202, srHour);
    size_t rows = 0;
    for (auto _ : state) rows = stats.GetStats(q).size();
    state.counters["rows"] = double(rows);
    stats.Stop();
}
BENCHMARK(BM_StatsQueries)->Arg(0)->Arg(1)->ArgNames({"hour48"})->Iterations(3)->Unit(benchmark::kMillisecond);

static void BM_SendNotificationBurst(benchmark::State& state) {
    Env env;
    TPlayerIni& ini = *com_settings::PlayerIni();
    ini.bHTTPOn = true;
    THTTPRequest* r = ini.HTTPReq()->Add();
    r->URL = QStringLiteral("http://127.0.0.1:1/notify?m=%msgtext");
    r->NotifyErrors = true;
    int maxRunning = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            cv_notify::SendNotification(QStringLiteral("Error %1").arg(i), cv_notify::ntError);
            // Sampled on the calling thread right after each send, so the counter is the highest
            // number seen at those moments.
            maxRunning = std::max(maxRunning, cv_notify::RunningThreads());
        }
        state.PauseTiming();
        // Lets the burst drain with the clock stopped, so that the next one doesn't start with
        // threads left over; calls still queued for the main thread are then served.
        platform::waitServingMainThread([] { return cv_notify::RunningThreads() == 0; }, 60000);
        platform::serveMainThreadCalls();
        state.ResumeTiming();
    }
    state.counters["max_threads"] = maxRunning;
    // The inverted rate is time divided by calls: 0.01 s for 5 bursts of 100 gives 0.00002 s,
    // shown on the console as 20u.
    state.counters["us_per_call"] = benchmark::Counter(100.0 * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SendNotificationBurst)->Iterations(5)->Unit(benchmark::kMillisecond);
