// Playlist reading, editing and track selection at station sizes.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "MT19937.h"
#include "cv_trackselector.h"
#include "m3u_playlist.h"

namespace {

// A 200,000-line UTF-8 M3U8: "#EXTINF" and path pairs with non-ASCII names.
QString makeList(const QTemporaryDir& dir, int lines) {
    const QString fn = dir.path() + "/big.m3u8";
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

void BM_ParseM3U8_200kLines(benchmark::State& state) {
    QTemporaryDir dir;
    const QString fn = makeList(dir, 200000);
    for (auto _ : state) {
        TPlaylistEntryArr e;
        benchmark::DoNotOptimize(m3u_playlist::LoadPlaylist(fn, e));
        benchmark::DoNotOptimize(e.size());
    }
    state.counters["fileMiB"] = double(QFile(fn).size()) / 1048576.0;
    state.counters["entryBytes"] = double(sizeof(TPlaylistEntry));
}
BENCHMARK(BM_ParseM3U8_200kLines)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
