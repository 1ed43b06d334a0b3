// The ".state" companion of a 10 000-entry playlist: writing and reading the binary stream.
#include "cv_utils_state.h"
#include "hv_persist.h"

#include <benchmark/benchmark.h>

namespace {

// The periods 3, 5, 7 and 4 share no common factor, so the combination of field values repeats
// only every 420 entries.
void Fill(TPlaylistState& st, int n)
{
    for (int i = 0; i < n; ++i) {
        auto* it = st.C()->Add();
        it->FPlayed = i % 3 == 0;
        // Entry 10 gets 100 and entry 11 gets -1; entry 0 gets 0, which differs from -1.
        it->FCueIn = (i % 5 == 0) ? i * 10 : -1;
        it->FMix = (i % 7 == 0) ? 120000 + i : -1;
        it->FLevel = (i % 4 == 0) ? -1.5 : 0.0;
    }
}

void BM_StateSave10k(benchmark::State& state)
{
    TPlaylistState st;
    // Filled ahead of the loop, so building the entries is not timed.
    Fill(st, 10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(hv_persist::ComponentToBinary(&st));
    state.SetLabel("10000 items");
}
BENCHMARK(BM_StateSave10k)->Unit(benchmark::kMillisecond);

void BM_StateLoad10k(benchmark::State& state)
{
    TPlaylistState src;
    Fill(src, 10000);
    const QByteArray data = hv_persist::ComponentToBinary(&src);
    for (auto _ : state) {
        // A new object each pass starts without the previous pass's entries; its construction and
        // destruction are timed too.
        TPlaylistState st;
        hv_persist::BinaryToComponent(&st, data);
        benchmark::DoNotOptimize(st.C()->Count());
    }
    state.SetLabel("10000 items");
}
BENCHMARK(BM_StateLoad10k)->Unit(benchmark::kMillisecond);

} // namespace
