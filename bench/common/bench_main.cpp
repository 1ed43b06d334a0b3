// Entry point of the benchmark programs that have no main() of their own: a Qt application
// object first, since timers, posted events and the settings classes need one. Built twice:
// with BENCH_MAIN_WIDGETS the application is a QApplication on the offscreen platform unless
// QT_QPA_PLATFORM names another, or a QCoreApplication when BENCH_NO_WIDGETS is set (to measure
// the same code as the headless program runs it).
#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <vector>

#include <QCoreApplication>
#include <memory>
#ifdef BENCH_MAIN_WIDGETS
#include <QApplication>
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
    std::unique_ptr<QCoreApplication> app;
#ifdef BENCH_MAIN_WIDGETS
    if (qEnvironmentVariableIsEmpty("BENCH_NO_WIDGETS")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
#endif
    if (!app) app = std::make_unique<QCoreApplication>(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& steps = benchmain::Steps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)();
    steps.clear();
    return 0;
}
