// The listener-statistics frame with 64 outputs, each with a full hour of samples: how long
// the outputs lock is held by a table refresh and by the last-hour view (another thread takes
// the lock in a loop and measures its waits), one table tick, one last-hour rebuild, and a
// 365-day chart from a statistics database of a year of five-minute samples of 64 outputs.
// bench-main: widgets
#include "fr_stats.h"

#include "HvChart.h"
#include "clock.h"
#include "com_settings_types.h"
#include "cv_stats.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kOutputs = 64;

struct Station {
    Station() {
        settings.bEnableBroadcast = true;
        const TDateTime now = platform::Clock::instance().now();
        TBroadcastLock lock;
        for (int i = 0; i < kOutputs; ++i) {
            auto* o = settings.BOutputs()->Add();
            o->bEnabled = true;
            o->iFormat = i % 6;
            o->iBitrate = 128;
            o->sServer = QStringLiteral("stream%1.example.com:8000/live").arg(i);
            o->EncoderID = QStringLiteral("E%1").arg(i);
            o->SetListeners(i * 3);
            o->SetPeakListeners(i * 4);
            o->Q.SetSize(TBroadcastOutput::kListenerHistory);
            for (int m = 59; m >= 0; --m) o->Q.Add({i + m, now - m / 1440.0});
        }
    }
    TBroadcastSettings settings;
};

// The longest wait of a thread that takes the outputs lock in a loop while Work runs.
template <class F>
double LongestLockWaitUs(F&& Work, int ARepeats) {
    std::atomic<bool> stop{false};
    std::atomic<long long> worst{0};
    std::thread other([&] {
        while (!stop) {
            const auto t0 = std::chrono::steady_clock::now();
            { TBroadcastLock lock; }
            const long long us = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
            if (us > worst) worst = us;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < ARepeats; ++i) Work();
    stop = true;
    other.join();
    return worst / 1000.0;
}

void BM_TableTick(benchmark::State& state) {
    Station s;
    TStatsFr f;
    f.resize(616, 400);
    f.Init(QString(), &s.settings);
    for (auto _ : state) f.UpdateTable();
    state.counters["lock_wait_max_us"] = LongestLockWaitUs([&] { f.UpdateTable(); }, 200);
}
BENCHMARK(BM_TableTick)->Unit(benchmark::kMicrosecond);

void BM_HourView(benchmark::State& state) {
    Station s;
    TStatsFr f;
    f.resize(616, 400);
    f.Init(QString(), &s.settings);
    f.SetSeriesForEachServer(state.range(0) != 0);
    f.SetStatPeriodIdx(0);
    for (auto _ : state) f.BuildHourStats();
    state.counters["lines"] = double(f.Stats.size());
    state.counters["lock_wait_max_us"] = LongestLockWaitUs([&] { f.BuildHourStats(); }, 200);
}
BENCHMARK(BM_HourView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A year of hourly (0.56 million rows) or five-minute (6.7 million rows) samples of 64 outputs,
// then the 365-day view: the query and one paint of the chart.
void BM_YearChart(benchmark::State& state) {
    Station s;
    QTemporaryDir dir;
    TDateTime at = platform::Clock::instance().now() - 365;
    Tdm_stats dm;
    dm.Init(&s.settings, [&] { return at; }, dir.path() + QLatin1Char('/'));
    dm.Start();
    const int samples = int(state.range(0));
    for (int i = 0; i < samples; ++i) {
        at += 365.0 / samples;
        dm.DoCollectStats();
    }
    TStatsFr::SetStatsSource([&] { return &dm; });
    TStatsFr f;
    f.resize(616, 400);
    f.Init(QString(), &s.settings);
    for (auto _ : state) {
        f.SetStatPeriodIdx(7);
        QImage img = f.C->PaintToImage();
        benchmark::DoNotOptimize(img);
    }
    state.counters["days"] = double(f.Stats.empty() ? 0 : f.Stats[0].size());
    state.counters["rows"] = double(samples) * kOutputs;
    TStatsFr::SetStatsSource({});
}
BENCHMARK(BM_YearChart)->Arg(365 * 24)->Arg(365 * 288)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
