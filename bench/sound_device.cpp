// A real sound card (PortAudio on the ALSA default device, served by a private PulseAudio
// null sink that plays in real time) playing a tone while the main thread is kept busy, with
// and without every core loaded as well. Reports underruns over the run; 10 s by default,
// `--seconds=60` for the long run.
#include "devices/devices.h"
#include "devices_support.h"
#include "sound.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

using namespace platform::sound;

namespace {

int g_seconds = 10;
int g_card = -1;

// Busy work that also allocates: sorting fresh random vectors.
uint64_t churn(std::mt19937& rng) {
    std::vector<uint32_t> v(20000);
    for (auto& x : v) x = rng();
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_RealDeviceUnderBusyMainThread(benchmark::State& state) {
    if (g_card < 0) {
        state.SkipWithError("no PulseAudio-backed default device");
        return;
    }
    const int loadThreads = int(state.range(0));
    for (auto _ : state) {
        if (!initDevice(g_card)) {
            state.SkipWithError("device init failed");
            return;
        }
        setDeviceSource(g_card, std::make_shared<devtest::SineSource>(1000, 48000, 2));
        DeviceStatus before;
        deviceStatus(g_card, before);
        std::atomic<bool> stop{false};
        std::vector<std::thread> load;
        for (int i = 0; i < loadThreads; ++i)
            load.emplace_back([&stop, i] {
                std::mt19937 rng(i);
                while (!stop) benchmark::DoNotOptimize(churn(rng));
            });
        std::mt19937 rng(99);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(g_seconds);
        while (std::chrono::steady_clock::now() < end) benchmark::DoNotOptimize(churn(rng));
        stop = true;
        for (auto& t : load) t.join();
        DeviceStatus after;
        deviceStatus(g_card, after);
        freeDevice(g_card);
        state.counters["underruns"] = double(after.underruns - before.underruns);
        state.counters["seconds_played"] = double(after.framesPlayed - before.framesPlayed) / 48000.0;
        state.counters["lost"] = after.lost ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_RealDeviceUnderBusyMainThread)
    ->Arg(0)
    ->Arg(int(std::max(1u, std::thread::hardware_concurrency())))
    ->ArgName("load_threads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            g_seconds = std::max(1, std::atoi(argv[i] + 10));
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    devtest::PulseServer server;
    std::string why;
    if (server.start(&why) && rescanDevices()) {
        DeviceInfo info;
        for (int d = 0; d < deviceCount(); ++d)
            if (deviceInfo(d, info) && info.kind == DeviceKind::PortAudio && info.name == "default") g_card = d;
    } else {
        std::fprintf(stderr, "PulseAudio cannot start: %s\n", why.c_str());
    }
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
