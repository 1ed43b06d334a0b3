// A real sound card (PortAudio on the ALSA default device, served by a private PulseAudio
// null sink that plays in real time) playing a tone while the main thread is kept busy, with
// and without every core loaded as well. Reports underruns over the run; 10 s by default,
// `--seconds=600` for the ten-minute run.
//
// The busy-machine run: the card plays MP3 files decoded on the fly (two channels looping on
// a mixer, as a crossfade has them) with and without the test fixture's load processes (two
// per core this program may use). Reports device underruns (target 0), source underruns and
// the mixing thread's block times (p99.99 and the longest).
#include "busy_machine.h"
#include "devices/devices.h"
#include "devices_support.h"
#include "sound.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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
        state.counters["host_underruns"] = double(after.hostUnderruns - before.hostUnderruns);
        state.counters["seconds_played"] = double(after.framesPlayed - before.framesPlayed) / 48000.0;
        state.counters["lost"] = after.lost ? 1 : 0;
    }
}

std::string g_mp3[2];

// Two MP3 tones made by ffmpeg, once.
bool MakeMp3s() {
    static bool made = [] {
        char tmpl[] = "/tmp/cvbench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        for (int i = 0; i < 2; ++i) {
            g_mp3[i] = std::string(tmpl) + "/t" + std::to_string(i) + ".mp3";
            const std::string cmd = "ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.4*sin(2*PI*" + std::to_string(330 + 110 * i) +
                                    "*t):s=44100:d=30' -ac 2 -b:a 192k " + g_mp3[i];
            if (std::system(cmd.c_str()) != 0) return false;
        }
        return true;
    }();
    return made;
}

void BM_RealDeviceBusyMachine(benchmark::State& state) {
    if (g_card < 0) {
        state.SkipWithError("no PulseAudio-backed default device");
        return;
    }
    if (!MakeMp3s()) {
        state.SkipWithError("ffmpeg could not make the MP3 files");
        return;
    }
    const bool loaded = state.range(0) != 0;
    for (auto _ : state) {
        if (!initDevice(g_card)) {
            state.SkipWithError("device init failed");
            return;
        }
        const Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
        for (const std::string& f : g_mp3) {
            const Handle ch = createFileStream(f, FlagFloat | FlagDecode | FlagLoop);
            mixerAddChannel(mix, ch, FlagAutoFree);
            setAttribute(ch, Attribute::Volume, 0.5f);
        }
        testutil::BusyMachine load;
        std::string why;
        if (loaded && !load.start(&why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        setDeviceSource(g_card, frameSource(mix));
        DeviceStatus before;
        deviceStatus(g_card, before);
        std::this_thread::sleep_for(std::chrono::seconds(g_seconds));
        DeviceStatus after;
        deviceStatus(g_card, after);
        load.stop();
        freeDevice(g_card);
        freeChannel(mix);
        state.counters["load_processes"] = loaded ? double(2 * testutil::BusyMachine::cores()) : 0;
        state.counters["underruns"] = double(after.underruns - before.underruns);
        state.counters["host_underruns"] = double(after.hostUnderruns - before.hostUnderruns);
        state.counters["source_underruns"] = double(after.sourceUnderruns - before.sourceUnderruns);
        state.counters["block_p9999_ms"] = double(after.blockTimeP9999Us) / 1000.0;
        state.counters["block_max_ms"] = double(after.blockTimeMaxUs) / 1000.0;
        state.counters["seconds_played"] = double(after.framesPlayed - before.framesPlayed) / 48000.0;
        state.counters["lost"] = after.lost ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_RealDeviceBusyMachine)->Arg(0)->Arg(1)->ArgName("loaded")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
