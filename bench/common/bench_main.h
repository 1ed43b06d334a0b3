// The common main() of the benchmark programs (bench_main.cpp).
#pragma once
#include <functional>

namespace benchmain {

// A step for the end of the program: run after the last benchmark, newest first, while the
// application object still exists and before static destruction (database modules and
// loaders that must close before Qt goes).
void AtEnd(std::function<void()> AStep);

} // namespace benchmain
