// The player program on a busy machine: `corvanta list` on the default ALSA device (a
// private PulseAudio null sink, recorded from its monitor), with and without load processes
// on every core this program may use (two per core), for four lists: two crossfaded MP3
// tones; a station's list with missing, damaged, Windows-path, unicode and dead-address rows
// (measured up to the dead address, whose connection attempts are silent by design); a
// minute of programme while the library update job scans 2,000 files; three rows that neither
// mix nor fade, played back to back (their joins are in the longest silence). In the same run, before
// each list, ffmpeg -re plays a tone on the same device under the same load (the reference).
// Reports the longest silence and the dropouts (silences over 5 ms) of both, and the device
// and source underruns the program's debug log counts (targets: at most 50 ms, 0 device
// underruns). Run it pinned, e.g. `taskset -c 6-7 bench_player_busy_machine` for a
// two-core machine.
#include "busy_machine_run.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PlayerBusyMachine(benchmark::State& state) {
    const auto c = busyrun::Case(state.range(0));
    const bool loaded = state.range(1) != 0;
    for (auto _ : state) {
        busyrun::Run run;
        std::string why;
        if (!run.start(&why)) return state.SkipWithError(why.c_str());
        const busyrun::StationList list = run.make(c);
        if (!list.ok) return state.SkipWithError("the list's files could not be made");
        if (loaded && !run.load(&why)) return state.SkipWithError(why.c_str());
        const busyrun::Silences ref = run.reference();
        const busyrun::ListResult r = run.play(list);
        if (!r.ended || !r.allHeard) return state.SkipWithError("the list did not play through");
        state.SetLabel(busyrun::caseName(c));
        state.counters["load_processes"] = run.loadProcesses();
        state.counters["reference_silence_ms"] = ref.longestMs;
        state.counters["reference_dropouts"] = ref.dropouts;
        state.counters["silence_ms"] = r.silence.longestMs;
        state.counters["dropouts"] = r.silence.dropouts;
        state.counters["device_underruns"] = r.deviceUnderruns;
        state.counters["source_underruns"] = r.sourceUnderruns;
    }
}

} // namespace

BENCHMARK(BM_PlayerBusyMachine)
    ->ArgsProduct({{int(busyrun::Case::CrossfadedTones), int(busyrun::Case::RealWorldList),
                    int(busyrun::Case::LibraryScan), int(busyrun::Case::BackToBackTones)},
                   {0, 1}})
    ->ArgNames({"case", "loaded"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
