// Cost of the effect chains per second of audio (48 kHz stereo, 20 ms blocks as a device's
// mixing thread hands them): the ten-band equaliser with every band in use, the compressor,
// and the whole default chain (equaliser, compressor, gain) on one work channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "cv_dspmanager.h"
#include "cv_plugins.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 960;

enum Chain { kEqualiser = 1, kCompressor = 2, kGain = 4 };

void runChain(benchmark::State& state, int items) {
    TSystemIniBase ini;
    cv_plugins::InitPlugins(&ini, QString(), QString());
    TDSPItemsC list;
    list.AddIntegratedDSPs();
    QStringList eq;
    for (int i = 0; i < ini.BandsNum; ++i) eq << QString::number(i % 2 ? -4 : 3);
    list.GetItem(0)->Params = eq;
    list.GetItem(1)->Params = {"3", "-18", "3", "10", "200"};
    list.GetItem(2)->Params = {"-2.5"};
    for (int i = 0; i < 3; ++i)
        list.GetItem(i)->State = (items & (1 << i)) ? TDSPItemC::psActive : TDSPItemC::psOff;
    const snd::Handle chan = snd::createDummyStream(kRate, 2, snd::FlagFloat);
    TDSPManager mgr("Main");
    mgr.SetDSPList(&list);
    mgr.SetWorkChannel(chan);
    mgr.StartAllDSPs();

    // One second of noise, refreshed from a copy before each pass so levels stay realistic.
    std::vector<float> source(std::size_t(kRate) * 2), buf(source.size());
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.15f);
    for (float& s : source) s = noise(rng);
    for (auto _ : state) {
        state.PauseTiming();
        buf = source;
        state.ResumeTiming();
        for (int at = 0; at < kRate; at += kBlock)
            snd::getData(chan, buf.data() + std::size_t(at) * 2, kBlock * 2 * sizeof(float));
        benchmark::DoNotOptimize(buf.data());
    }
    // One iteration is one second of audio: the time per iteration is the cost per second.
    list.Clear();
    snd::freeChannel(chan);
    cv_plugins::InitPlugins(nullptr, QString(), QString());
}

void BM_Equaliser10Bands(benchmark::State& s) { runChain(s, kEqualiser); }
void BM_Compressor(benchmark::State& s) { runChain(s, kCompressor); }
void BM_Gain(benchmark::State& s) { runChain(s, kGain); }
void BM_EqualiserCompressor(benchmark::State& s) { runChain(s, kEqualiser | kCompressor); }
void BM_DefaultChainAll(benchmark::State& s) { runChain(s, kEqualiser | kCompressor | kGain); }

BENCHMARK(BM_Equaliser10Bands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compressor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EqualiserCompressor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultChainAll)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
