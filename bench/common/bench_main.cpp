// Entry point of the benchmark programs that have no main() of their own: a Qt application
// object first, since timers, posted events and the settings classes need one.
#include "bench_main.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <vector>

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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& steps = benchmain::Steps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)();
    steps.clear();
    return 0;
}
