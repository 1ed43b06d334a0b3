// Live sources: the DTMF detector resampling 44.1 kHz stereo to 16 kHz mono and analysing an
// hour of audio (beside sox resampling the same audio), the microphone gate plus the bed
// level on a 10 ms block of 48 kHz stereo, and the no-sound reader's CPU per hour.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "audio_nosndtimer.h"
#include "cv_dtmf.h"
#include "cv_mic.h"
#include "sound.h"

namespace snd = platform::sound;

// Allocations of the whole process, for the "no allocation per block" figures.
static std::atomic<long> g_allocs{0};
void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One second of 44.1 kHz stereo: a DTMF key in the first quarter, then quiet noise.
std::vector<float> Second() {
    const int rate = 44100;
    std::vector<float> s(size_t(rate) * 2);
    unsigned x = 1;
    for (int i = 0; i < rate; ++i) {
        x = x * 1103515245u + 12345u;
        float v = float(int(x >> 16) % 200 - 100) / 100000.0f;
        if (i < rate / 4) v += 0.3f * float(std::sin(2 * M_PI * 770 * i / rate) + std::sin(2 * M_PI * 1336 * i / rate));
        s[2 * size_t(i)] = s[2 * size_t(i) + 1] = v;
    }
    return s;
}

// An hour of audio pushed second by second through the 16 kHz mono analysis mixer and the
// analysis, as the detector's loop does it.
void BM_DtmfHourOfAudio(benchmark::State& state) {
    const std::vector<float> sec = Second();
    const int seconds = int(state.range(0));
    long keys = 0, blocks = 0, allocsInLoop = 0, allocsInAnalysis = 0;
    for (auto _ : state) {
        const snd::Handle mixer = snd::createMixer(16000, 1, snd::FlagFloat | snd::FlagDecode);
        const snd::Handle push = snd::createPushStream(44100, 2, snd::FlagFloat | snd::FlagDecode);
        cv_dtmf::AttachSource(mixer, push, 2);
        cv_dtmf::TDTMFAnalysis a(0.05);
        float block[512];
        snd::pushData(push, sec.data(), std::uint32_t(sec.size() * 4)); // warm-up second
        while (snd::getData(mixer, block, sizeof block) == std::int64_t(sizeof block) && snd::pushData(push, nullptr, 0) > 8192)
            a.AnalyseBlock(block);
        const long before = g_allocs.load();
        long loopBlocks = 0;
        for (int s = 0; s < seconds; ++s) {
            snd::pushData(push, sec.data(), std::uint32_t(sec.size() * 4));
            while (snd::pushData(push, nullptr, 0) >= 4096 * 8 &&
                   snd::getData(mixer, block, sizeof block) == std::int64_t(sizeof block)) {
                ++loopBlocks;
                const long a0 = g_allocs.load();
                if (a.AnalyseBlock(block)) ++keys;
                allocsInAnalysis += g_allocs.load() - a0;
            }
        }
        allocsInLoop = g_allocs.load() - before;
        blocks = loopBlocks;
        snd::freeChannel(push);
        snd::freeChannel(mixer);
    }
    const double audioSeconds = double(seconds) * double(state.iterations());
    state.counters["keys"] = double(keys);
    // Allocations per block of the whole pass (the sound layer's push and mixer pull
    // included) and of the analysis alone.
    state.counters["allocs_per_block"] = blocks ? double(allocsInLoop) / double(blocks) : 0;
    state.counters["analysis_allocs_per_block"] = blocks ? double(allocsInAnalysis) / double(blocks) : 0;
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DtmfHourOfAudio)->Arg(3600)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// sox doing only the resampling part (44.1 kHz stereo to 16 kHz mono) of ten minutes of
// audio, compared by the real-time factor.
void BM_SoxResampleTenMinutes(benchmark::State& state) {
    QTemporaryDir dir;
    const QString in = dir.path() + "/in.wav", out = dir.path() + "/out.wav";
    QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "600", "sine", "770", "sine", "1336"});
    for (auto _ : state) QProcess::execute("sox", {in, "-r", "16000", "-c", "1", out});
    state.counters["x_realtime"] = benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxResampleTenMinutes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The gate and the bed level on one 10 ms block of 48 kHz stereo.
void BM_GateAndBed10ms(benchmark::State& state) {
    cv_mic::TGateState gate;
    gate.FActive = true;
    gate.Threshold = 0.1f;
    gate.Release = 300;
    std::vector<float> block(960);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0.05f * float(std::sin(double(i) * 0.1));
    const long before = g_allocs.load();
    long n = 0;
    for (auto _ : state) {
        cv_mic::MicGateDSP(gate, block.data(), int(block.size()));
        cv_mic::BedLevelDSP(block.data(), int(block.size()), -6.0);
        benchmark::DoNotOptimize(block.data());
        ++n;
    }
    state.counters["allocs_per_block"] = double(g_allocs.load() - before) / double(n);
}
BENCHMARK(BM_GateAndBed10ms)->Unit(benchmark::kMicrosecond);

// The no-sound reader pulling a 48 kHz mixer with one generated source for a few seconds:
// process CPU seconds per hour of programme.
void BM_NoSoundReaderCpuPerHour(benchmark::State& state) {
    const int seconds = int(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const snd::Handle mixer = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
        const snd::Handle src = snd::createProcStream(48000, 2, snd::FlagFloat | snd::FlagDecode, [](void* b, std::uint32_t n) {
            std::fill_n(static_cast<float*>(b), n / 4, 0.1f);
            return n;
        });
        snd::mixerAddChannel(mixer, src, 0);
        const double c0 = CpuSeconds();
        audio_nosndtimer::StartStreamReader(mixer);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        audio_nosndtimer::StopStreamReader();
        cpu = CpuSeconds() - c0;
        snd::freeChannel(mixer);
    }
    state.counters["cpu_s_per_hour"] = cpu * 3600.0 / seconds;
}
BENCHMARK(BM_NoSoundReaderCpuPerHour)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
