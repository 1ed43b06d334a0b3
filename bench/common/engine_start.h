// The start of one item on a playback engine, timed per round: open, time marks, play.
#pragma once
#include <benchmark/benchmark.h>

#include <QString>

#include "cv_engines.h"
#include "sound.h"

namespace benchengine {

// Starts Engine on `item` into a non-stop float mixer at `rate` each round; the stop is not
// timed. A cue-in >= 0 makes the start seek there.
template <class Engine>
void Start(benchmark::State& state, const QString& item, int rate = 44100, int cueInMs = -1)
{
    namespace snd = platform::sound;
    snd::Handle mix = snd::createMixer(rate, 2, snd::FlagFloat | snd::FlagMixerNonStop);
    for (auto _ : state) {
        Engine e(item, mix);
        e.InitPlayback();
        if (e.ErrorCode()) {
            state.SkipWithError("did not open");
            break;
        }
        e.SetTimeMark(tmLen, e.GetPlaybackLen());
        e.SetTimeMark(tmCueOut, e.GetPlaybackLen());
        if (cueInMs >= 0)
            e.SetTimeMark(tmCueIn, cueInMs);
        e.Play();
        benchmark::DoNotOptimize(e.GetPlaybackPos());
        state.PauseTiming();
        e.Stop();
        state.ResumeTiming();
    }
    snd::freeChannel(mix);
}

} // namespace benchengine
