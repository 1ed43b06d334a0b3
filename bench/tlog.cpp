// TLog.Log from eight threads at once: the caller only formats and queues.
#include "hv_logger.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {
QTemporaryDir* g_dir = nullptr;
TLog* g_log = nullptr;
} // namespace

static void BM_TLogLogEightThreads(benchmark::State& state) {
    if (state.thread_index() == 0) {
        g_dir = new QTemporaryDir;
        g_log = new TLog(g_dir->filePath(QStringLiteral("Log/bench.txt")), 0);
    }
    const QString line = QStringLiteral("Engine 12 started: C:\\Music\\Artist - Title.mp3 at -3.5 dB");
    for (auto _ : state) g_log->Log(line, state.range(0) != 0);
    if (state.thread_index() == 0) {
        delete g_log;  // drains what is queued
        delete g_dir;
    }
}
BENCHMARK(BM_TLogLogEightThreads)->Arg(0)->Arg(1)->Threads(8)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
