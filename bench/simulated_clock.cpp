// A simulated day with ten thousand timers of intervals from one minute to one hour.
#include "clock.h"
#include "timer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

// Times a single advance of a simulated clock over one day with ten thousand enabled timers,
// keeping their setup and removal out of the measurement.
static void BM_SimulatedDayTenThousandTimers(benchmark::State& state) {
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    qint64 fired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::SimulatedClock clock;
        clock.install();
        // Reseeded in each iteration, so all of them time the same intervals.
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> interval(60000, 3600000);
        std::vector<std::unique_ptr<platform::Timer>> timers;
        timers.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            timers.push_back(std::make_unique<platform::Timer>(interval(rng), [&fired] { ++fired; }));
            timers.back()->setEnabled(true);
        }
        state.ResumeTiming();
        clock.advance(kDay);
        state.PauseTiming();
        // Timers go first, then the instance is reset before the clock leaves scope.
        timers.clear();
        platform::Clock::setInstance(nullptr);
        state.ResumeTiming();
    }
    // The count runs on across iterations, hence the division.
    state.counters["firings_per_day"] = benchmark::Counter(static_cast<double>(fired) / state.iterations());
}
BENCHMARK(BM_SimulatedDayTenThousandTimers)->Unit(benchmark::kMillisecond)->Iterations(3);
