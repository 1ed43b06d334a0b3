// Entry point of the benchmark programs that have no main() of their own: a Qt application
// object first, since timers, posted events and the settings classes need one. Built twice:
// with BENCH_MAIN_WIDGETS the application is a QApplication on the offscreen platform unless
// QT_QPA_PLATFORM names another.
#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <vector>

#ifdef BENCH_MAIN_WIDGETS
#include <QApplication>
using BenchApplication = QApplication;
#else
#include <QCoreApplication>
using BenchApplication = QCoreApplication;
#endif

namespace benchmain {
namespace {
std::vector<std::function<void()>>& Steps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}
} // namespace

void AtEnd(std::function<void()> AStep) { Steps().push_back(std::move(AStep)); }

} // namespace benchmain

int main(int argc, char** argv) {
#ifdef BENCH_MAIN_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    BenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& steps = benchmain::Steps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)();
    steps.clear();
    return 0;
}
