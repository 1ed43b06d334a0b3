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
#include "realtime.h"
#include "sound.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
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
devtest::PulseServer* g_server = nullptr;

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

// Watches a device's status every 2 ms while it plays: for each underrun, when it came, on
// which side (the host's: our ring was full), and how much sound the card took around it
// (the frames played against the wall clock from 0.5 s before to 3 s after it). The time
// that is not played around an underrun is the silence that its recovery cost.
class UnderrunWatch {
public:
    struct Event {
        double atS = 0;      // since the watch started
        bool host = false;   // the host's side
        double lostMs = 0;   // wall time minus time played, 0.5 s before to 3 s after
    };

    explicit UnderrunWatch(int device) : m_device(device) {
        m_thread = std::thread([this] { run(); });
    }
    ~UnderrunWatch() { stop(); }
    void stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
    }
    const std::vector<Event>& events() const { return m_events; }
    // Times (s) and lengths (ms) at which the watch itself, at the device's priority, did not
    // run for more than 30 ms: the whole machine stood still (a virtual machine's host).
    const std::vector<std::pair<double, double>>& stalls() const { return m_stalls; }

private:
    struct Sample {
        double t;
        int64_t played, underruns, hostUnderruns;
    };
    void run() {
        platform::sound::rt::raiseCurrentThread(platform::sound::rt::Priority::Device);
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<Sample> samples;
        samples.reserve(size_t(g_seconds + 10) * 500);
        while (!m_stop) {
            DeviceStatus s;
            deviceStatus(m_device, s);
            samples.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), s.framesPlayed,
                               s.underruns, s.hostUnderruns});
            if (samples.size() > 1 && samples.back().t - samples[samples.size() - 2].t > 0.030)
                m_stalls.emplace_back(samples[samples.size() - 2].t, (samples.back().t - samples[samples.size() - 2].t) * 1000.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The frames played by time t (the last sample at or before it).
        auto at = [&](double t) {
            auto it = std::upper_bound(samples.begin(), samples.end(), t, [](double v, const Sample& x) { return v < x.t; });
            return it == samples.begin() ? samples.front() : *(it - 1);
        };
        for (size_t i = 1; i < samples.size(); ++i) {
            const int64_t n = samples[i].underruns - samples[i - 1].underruns;
            for (int64_t k = 0; k < n; ++k) {
                Event e;
                e.atS = samples[i].t;
                e.host = samples[i].hostUnderruns > samples[i - 1].hostUnderruns;
                const Sample a = at(e.atS - 0.5), b = at(e.atS + 3.0);
                e.lostMs = ((b.t - a.t) - double(b.played - a.played) / 48000.0) * 1000.0;
                m_events.push_back(e);
            }
        }
    }

    int m_device;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<Event> m_events;
    std::vector<std::pair<double, double>> m_stalls;
};

// Stretches of a 48 kHz stereo recording whose left channel stays below 0.01 for more than
// 5 ms: their start (s) and length (ms).
std::vector<std::pair<double, double>> gapsIn(const std::vector<float>& rec) {
    std::vector<std::pair<double, double>> gaps;
    const size_t frames = rec.size() / 2;
    size_t first = 0;
    while (first < frames && std::fabs(rec[first * 2]) <= 0.01f) ++first;
    size_t run = 0;
    for (size_t f = first; f < frames; ++f) {
        if (std::fabs(rec[f * 2]) > 0.01f) {
            if (run > 240) gaps.emplace_back(double(f - run) / 48000.0, double(run) / 48.0);
            run = 0;
        } else {
            ++run;
        }
    }
    return gaps;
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
        g_server->startMonitor();
        setDeviceSource(g_card, frameSource(mix));
        DeviceStatus before;
        deviceStatus(g_card, before);
        UnderrunWatch watch(g_card);
        std::this_thread::sleep_for(std::chrono::seconds(g_seconds));
        DeviceStatus after;
        deviceStatus(g_card, after);
        watch.stop();
        load.stop();
        const auto gaps = gapsIn(g_server->stopMonitor());
        double lostMs = 0;
        for (const auto& e : watch.events()) {
            std::fprintf(stderr, "underrun at %.3f s (%s side): %.1f ms not played around it\n", e.atS,
                         e.host ? "host's" : "our", e.lostMs);
            lostMs = std::max(lostMs, e.lostMs);
        }
        for (const auto& st : watch.stalls())
            std::fprintf(stderr, "the machine stood still at %.3f s for %.1f ms\n", st.first, st.second);
        double gapMs = 0;
        for (const auto& g : gaps) {
            std::fprintf(stderr, "silence in the recording at %.3f s: %.1f ms\n", g.first, g.second);
            gapMs = std::max(gapMs, g.second);
        }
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
        state.counters["underrun_lost_max_ms"] = lostMs;
        state.counters["silences"] = double(gaps.size());
        state.counters["silence_max_ms"] = gapMs;
        state.counters["machine_stalls"] = double(watch.stalls().size());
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
    g_server = &server;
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
