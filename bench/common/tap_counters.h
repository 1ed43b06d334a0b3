// The broadcast tap's figures since the last reset, as benchmark counters: its wait for the
// snapshot of the connected outputs (the audio thread's only lock; it never takes the outputs
// lock) and its whole time per block.
#pragma once
#include <benchmark/benchmark.h>

#include "broadcast_main.h"

namespace benchtap {

inline void TapCounters(benchmark::State& state)
{
    const auto w = broadcast_main::TapSnapshotWait();
    const auto t = broadcast_main::TapBlockTime();
    state.counters["tap_blocks"] = double(w.Count);
    state.counters["tap_wait_p99_us"] = w.P99Us;
    state.counters["tap_wait_p99.99_us"] = w.P9999Us;
    state.counters["tap_wait_max_us"] = w.MaxUs;
    state.counters["tap_p99.99_us"] = t.P9999Us;
    state.counters["tap_max_us"] = t.MaxUs;
}

} // namespace benchtap
