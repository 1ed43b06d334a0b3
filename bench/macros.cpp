// Title templates and file-name macros over 100k entries (real clock, no weather macros).
#include "BaseType.h"
#include "cv_utils.h"

#include <QList>
#include <benchmark/benchmark.h>

namespace {

// Measures how fast titles and file names are built from templates, with 100,000 expansions in
// each timed pass. The title benchmarks share one list that entries() builds on its first call,
// and they fetch it before their timed loop, so building it is not measured. The file-name
// benchmark needs no list and expands one fixed path over and over. Result lengths are summed and
// handed to DoNotOptimize, so the compiler cannot drop the work.
constexpr int kEntries = 100000;

const QList<TPlaylistEntry>& entries() {
    static const QList<TPlaylistEntry> list = [] {
        QList<TPlaylistEntry> out;
        out.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            TPlaylistEntry e;
            if (i % 10 != 0) { // every tenth entry has no tags: artist/title from the file name
                e.Artist = QStringLiteral("Artist %1").arg(i % 977);
                e.Title = QStringLiteral("A Rather Long Song Title %1 (Radio Edit)").arg(i);
                e.Album = QStringLiteral("Album %1").arg(i % 131);
                e.Year = QStringLiteral("1998");
            }
            // For i = 1000 the name is "/srv/music/Artist 23 - Title 1000.mp3" (1000 % 977 = 23),
            // and as 1000 % 10 is 0 that entry keeps its tag fields unset.
            e.Filename = QStringLiteral("/srv/music/Artist %1 - Title %2.mp3").arg(i % 977).arg(i);
            e.Duration = 180000 + i;
            out.append(e);
        }
        return out;
    }();
    return list;
}

void runTitles(benchmark::State& state, const QString& tmpl, qint32 flags) {
    const auto& list = entries();
    for (auto _ : state) {
        qsizetype total = 0;
        for (const TPlaylistEntry& e : list) total += cv_utils::FormatTitle(tmpl, e, flags).size();
        benchmark::DoNotOptimize(total);
    }
    // Counts entries rather than passes, so the rate reads as titles per second: 3 passes give
    // 300,000 items.
    state.SetItemsProcessed(state.iterations() * list.size());
}

void BM_FormatTitle_ArtistTitle(benchmark::State& state) {
    runTitles(state, QStringLiteral("%artist - %title"), 0);
}
BENCHMARK(BM_FormatTitle_ArtistTitle)->Unit(benchmark::kMillisecond);

void BM_FormatTitle_Full(benchmark::State& state) {
    runTitles(state, QStringLiteral("%artist - %title [%album, %year] %len %hh:%nn %ampm"), 0);
}
BENCHMARK(BM_FormatTitle_Full)->Unit(benchmark::kMillisecond);

void BM_FormatTitle_URLEncoded(benchmark::State& state) {
    runTitles(state, QStringLiteral("song=%artist - %title&len=%seconds"), cv_utils::ftfURLEncode | cv_utils::ftfUTF8);
}
BENCHMARK(BM_FormatTitle_URLEncoded)->Unit(benchmark::kMillisecond);

// Uses the template of BM_FormatTitle_ArtistTitle on the same list, so the two times can be
// compared directly.
void BM_GetTrackTitle(benchmark::State& state) {
    const auto& list = entries();
    const QString tmpl = QStringLiteral("%artist - %title");
    for (auto _ : state) {
        qsizetype total = 0;
        for (const TPlaylistEntry& e : list) total += cv_utils::GetTrackTitle(e, tmpl, false).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_GetTrackTitle)->Unit(benchmark::kMillisecond);

void BM_ExpandFileMacros(benchmark::State& state) {
    const QString path = QStringLiteral("/srv/news/News?+1h?yyyy?mm?dd-?hh.mp3");
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < kEntries; ++i) total += cv_utils::ExpandFileMacros(path, true, false).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ExpandFileMacros)->Unit(benchmark::kMillisecond);

} // namespace
