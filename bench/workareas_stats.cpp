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

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// The waits of a thread that takes the outputs lock in a loop while Work runs: 99th
// percentile and longest, in microseconds.
struct TWaits {
    double P99 = 0, Max = 0;
};
template <class F>
TWaits LockWaits(F&& Work, int ARepeats) {
    std::atomic<bool> stop{false};
    std::vector<double> waits;
    waits.reserve(1 << 20);
    std::thread other([&] {
        while (!stop) {
            const auto t0 = std::chrono::steady_clock::now();
            { TBroadcastLock lock; }
            waits.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < ARepeats; ++i) Work();
    stop = true;
    other.join();
    TWaits w;
    if (waits.empty()) return w;
    std::sort(waits.begin(), waits.end());
    w.P99 = waits[size_t(double(waits.size() - 1) * 0.99)];
    w.Max = waits.back();
    return w;
}

void Report(benchmark::State& state, const TWaits& w) {
    state.counters["lock_wait_p99_us"] = w.P99;
    state.counters["lock_wait_max_us"] = w.Max;
}

void BM_TableTick(benchmark::State& state) {
    Station s;
    TStatsFr f;
    f.resize(616, 400);
    f.Init(QString(), &s.settings);
    for (auto _ : state) f.UpdateTable();
    Report(state, LockWaits([&] { f.UpdateTable(); }, 200));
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
    Report(state, LockWaits([&] { f.BuildHourStats(); }, 200));
}
BENCHMARK(BM_HourView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same measure while nobody else takes the lock: what the machine's scheduling alone adds.
void BM_LockWaitBaseline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    Report(state, LockWaits([] { std::this_thread::sleep_for(std::chrono::microseconds(500)); }, 200));
}
BENCHMARK(BM_LockWaitBaseline)->Iterations(1);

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
        while (f.Loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QImage img = f.C->PaintToImage();
        benchmark::DoNotOptimize(img);
    }
    state.counters["days"] = double(f.Stats.empty() ? 0 : f.Stats[0].size());
    state.counters["rows"] = double(samples) * kOutputs;
    TStatsFr::SetStatsSource({});
}
BENCHMARK(BM_YearChart)->Arg(365 * 24)->Arg(365 * 288)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
