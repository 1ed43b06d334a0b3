// Track lists: a selection on a 10,000-file recursive folder source in steady state (folder
// unchanged), the main thread's TrackSelected while selections run, and the repeat protection
// over 10,000 candidates against a history of 10,000 plays with the four rules on and a
// recent own stamp; the first full walk over the candidates with a warm tag cache.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>
#include <vector>

#include "TagEdit.h"
#include "Tagger.h"
#include "TrackList.h"
#include "com_settings.h"
#include "common/bench_main.h"
#include "common/library_files.h"
#include "db_sqlite.h"

namespace {

constexpr int kFiles = 10000;

// 10,000 small files in 100 folders below music/, their rows and fresh cache rows (tags and
// length), and marks with a last-played stamp of five minutes ago.
QString Music()
{
    static QString folder = [] {
        const QString root = benchlib::ScratchDir().path() + "/music";
        com_settings::SetUserDir(benchlib::ScratchDir().path() + "/");
        com_settings::CreateGlobalSettings();
        benchmain::AtEnd([] { com_settings::FreeGlobalSettings(); });
        db_sqlite::InstallSettingsSeams();
        benchlib::OpenTrackDatabase();
        const QString recent =
            platform::fromTDateTime(com_settings::NowTZ() - 5 / 1440.0).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        for (int i = 0; i < kFiles; ++i) {
            TPlaylistEntry t;
            t.Title = QStringLiteral("Title %1").arg(i);
            t.Artist = QStringLiteral("Artist %1 feat. Guest %2").arg(i % 900).arg(i % 37);
            t.Album = QStringLiteral("Album %1").arg(i % 1200);
            t.Duration = 180000;
            t.DateLastPlayed = recent;
            benchlib::AddKnownFile(QStringLiteral("%1/d%2/e%3/Track %4.mp3").arg(root).arg(i % 10).arg(i / 10 % 10).arg(i), t);
        }
        return root;
    }();
    return folder;
}

void BM_SteadyStateSelection(benchmark::State& state)
{
    const QString src = Music() + (state.range(0) ? "*D" : "*4"); // random without rules / in order
    TTrackList list;
    list.GetNextTrack(src, true, true);
    list.GetNextTrack(src, true, true);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(list.GetNextTrack(src, true, true));
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_SteadyStateSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// The main thread asks TrackSelected while a worker selects over and over.
void BM_TrackSelectedDuringSelections(benchmark::State& state)
{
    const QString src = Music() + "*4";
    TTrackList list;
    list.GetNextTrack(src, true, true);
    std::atomic<bool> stop{false};
    std::atomic<int> selections{0};
    std::thread worker([&] {
        while (!stop) {
            list.GetNextTrack(src, true, true);
            ++selections;
        }
    });
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(list.TrackSelected(src));
        worst = std::max(worst, t.nsecsElapsed() / 1e6);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    worker.join();
    state.counters["max_wait_ms"] = worst;
    state.counters["selections"] = selections.load();
}
BENCHMARK(BM_TrackSelectedDuringSelections)->Unit(benchmark::kMicrosecond)->Iterations(5000);

void UseRules(bool on)
{
    TPlayerIni* p = com_settings::PlayerIni();
    p->DoNotRepeatArtist = p->DoNotRepeatTrack = p->DoNotRepeatAlbum = p->DoNotRepeatTrackTitle = on;
    p->DoNotRepeatArtistTime = 60;
    p->DoNotRepeatTrackTime = 180;
    p->DoNotRepeatAlbumTime = 120;
    p->DoNotRepeatTrackTitleTime = 240;
    p->TrackListCheckLastPlayed = on;
    p->SeparateArtists = on;
    p->ArtistSeparator = {QStringLiteral("feat."), QStringLiteral("&")};
    TrackList::ClearArtistSeparatorCache();
}

// 10,000 plays, one a minute, none of them by the candidates' artists.
void History()
{
    static std::vector<std::pair<TPlaylistEntry, double>> plays = [] {
        std::vector<std::pair<TPlaylistEntry, double>> out;
        const double now = com_settings::NowTZ();
        for (int i = 0; i < kFiles; ++i) {
            TPlaylistEntry t;
            t.Artist = QStringLiteral("Other %1 & Friend %2").arg(i % 500).arg(i % 91);
            t.Title = QStringLiteral("Other title %1").arg(i);
            t.Album = QStringLiteral("Other album %1").arg(i % 800);
            t.Filename = QStringLiteral("/elsewhere/%1.mp3").arg(i);
            out.emplace_back(t, now - i / 1440.0);
        }
        return out;
    }();
    TrackList::SetPlayedHistory([](const TrackList::TPlayVisitor& v) {
        for (const auto& [t, ts] : plays)
            if (!v(t, ts))
                break;
    });
}

// First a plain random choice, then the first walk over every candidate (each read once from
// the warm tag cache), then the steady state.
void BM_RepeatProtection(benchmark::State& state)
{
    const QString src = Music() + "*5";
    History();
    UseRules(true);
    TTrackList list;
    list.GetNextTrack(src, true, true);
    QElapsedTimer first;
    first.start();
    list.GetNextTrack(src, true, true);
    state.counters["first_walk_ms"] = first.nsecsElapsed() / 1e6;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(list.GetNextTrack(src, true, true));
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    UseRules(false);
    TrackList::SetPlayedHistory({});
}
BENCHMARK(BM_RepeatProtection)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

