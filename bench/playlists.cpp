// Playlist reading, editing and track selection at station sizes.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>
#include <memory>

#include "MT19937.h"
#include "audio_playback.h"
#include "clock.h"
#include "cv_trackselector.h"
#include "m3u_playlist.h"

namespace {

// A 200,000-line UTF-8 M3U8: "#EXTINF" and path pairs with non-ASCII names.
QString makeList(const QTemporaryDir& dir, int lines, const QString& name = "big.m3u8") {
    const QString fn = dir.path() + "/" + name;
    QByteArray text = "#EXTM3U\n";
    for (int i = 0; i < lines / 2; ++i) {
        text += "#EXTINF:" + QByteArray::number(180 + i % 120) + ",Art\xC3\xAFst " + QByteArray::number(i) +
                " - S\xC3\xB6ng title\n";
        text += "music/Art\xC3\xAFst " + QByteArray::number(i % 977) + "/S\xC3\xB6ng " + QByteArray::number(i) + ".mp3\n";
    }
    QFile f(fn);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return fn;
}

// Resident memory of the process (pages touched and not given back).
double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Parses the list once more outside the timing to record the memory its result holds
// (resultMiB: resident growth from a trimmed heap).
template <typename TResult, typename F>
void memoryCounters(benchmark::State& state, const QString& fn, F&& parse) {
    malloc_trim(0);
    const double before = residentMiB();
    {
        TResult r;
        parse(fn, r);
        state.counters["resultMiB"] = residentMiB() - before;
    }
    state.counters["fileMiB"] = double(QFile(fn).size()) / 1048576.0;
}

void BM_ParseM3U8_200kLines(benchmark::State& state) {
    QTemporaryDir dir;
    const QString fn = makeList(dir, 200000);
    for (auto _ : state) {
        TPlaylistEntryArr e;
        benchmark::DoNotOptimize(m3u_playlist::LoadPlaylist(fn, e));
        benchmark::DoNotOptimize(e.size());
    }
    memoryCounters<TPlaylistEntryArr>(state, fn, [](const QString& f, TPlaylistEntryArr& r) {
        m3u_playlist::LoadPlaylist(f, r);
    });
    state.counters["entryBytes"] = double(sizeof(TPlaylistEntry));
}
BENCHMARK(BM_ParseM3U8_200kLines)->Unit(benchmark::kMillisecond);

// The same text as ".m3u" without a byte-order mark (UTF-8 names, as Linux tools write
// them), and with one byte that is not UTF-8 at its end: the whole list is then read again
// in the ANSI code page.
void BM_ParseM3U_NoMark_200kLines(benchmark::State& state) {
    QTemporaryDir dir;
    const QString fn = makeList(dir, 200000, "big.m3u");
    if (state.range(0) == 1) {
        QFile f(fn);
        f.open(QIODevice::Append);
        f.write("music/caf\xE9.mp3\n");
    }
    for (auto _ : state) {
        TPlaylistEntryArr e;
        benchmark::DoNotOptimize(m3u_playlist::LoadPlaylist(fn, e));
        benchmark::DoNotOptimize(e.size());
    }
}
BENCHMARK(BM_ParseM3U_NoMark_200kLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The compact form the playlist's insertion reads.
void BM_ParseM3U8Items_200kLines(benchmark::State& state) {
    QTemporaryDir dir;
    const QString fn = makeList(dir, 200000);
    for (auto _ : state) {
        m3u_playlist::TM3UItems e;
        benchmark::DoNotOptimize(m3u_playlist::ParsePlaylistItems(fn, e));
        benchmark::DoNotOptimize(e.size());
    }
    memoryCounters<m3u_playlist::TM3UItems>(state, fn, [](const QString& f, m3u_playlist::TM3UItems& r) {
        m3u_playlist::ParsePlaylistItems(f, r);
    });
    state.counters["itemBytes"] = double(sizeof(m3u_playlist::TM3UItem));
}
BENCHMARK(BM_ParseM3U8Items_200kLines)->Unit(benchmark::kMillisecond);

// 100,000 rows from a list file into an empty playlist (the playlist's own clean-up is not
// timed).
void BM_InsertTracks100k(benchmark::State& state) {
    QTemporaryDir dir;
    const QString fn = makeList(dir, 200000);
    platform::SimulatedClock clock;
    clock.install();
    for (auto _ : state) {
        auto pl = std::make_unique<TPlaylist>();
        benchmark::DoNotOptimize(pl->InsertTracks(fn, TPlaylistAddParams()));
        state.PauseTiming();
        pl.reset();
        state.ResumeTiming();
    }
    platform::Clock::setInstance(nullptr);
}
BENCHMARK(BM_InsertTracks100k)->Unit(benchmark::kMillisecond);

// Sorting 100,000 rows by title, alternately up and down; each sort takes its undo snapshot.
void BM_SortList100k(benchmark::State& state) {
    QTemporaryDir dir;
    const QString fn = makeList(dir, 200000);
    platform::SimulatedClock clock;
    clock.install();
    struct ByTitle : TPlaylistSortComparer {
        qint32 Compare(qint32, TPlaylistItem* a, TPlaylistItem* b) override {
            return a->TrackTitle.compare(b->TrackTitle);
        }
    } cmp;
    {
        TPlaylist pl;
        pl.InsertTracks(fn, TPlaylistAddParams());
        qint32 direction = 1;
        for (auto _ : state) {
            pl.SortList(0, direction, &cmp);
            direction = -direction;
        }
    }
    platform::Clock::setInstance(nullptr);
}
// Ten sorts: the first five each add a snapshot, the later ones replace the oldest.
BENCHMARK(BM_SortList100k)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SelectorDraw(benchmark::State& state) {
    const auto algo = TTrackSelectorAlgo(state.range(0));
    MT19937::Seed(1);
    TTrackSelector s(algo);
    s.SetTrackCount(100000);
    s.OnCheckTrack = [](TTrackSelector*, qint32 i, bool& r) { r = (i & 7) != 0; };
    s.SelectTrack(0);
    for (auto _ : state) benchmark::DoNotOptimize(s.SelectTrack(0));
}
BENCHMARK(BM_SelectorDraw)->Arg(stRandom)->Arg(stWeighted)->Arg(stExclude)->Unit(benchmark::kMicrosecond);

} // namespace
