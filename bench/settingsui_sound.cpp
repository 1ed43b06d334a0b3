// The sound windows of the settings dialog: opening the output device dialog on the sound
// layer's own device lists, restarting a chain of five running effects as a move in the chain
// frame does, and a compressor's parameter change from its window, both while another thread
// renders the chain in 10 ms blocks (its slowest block is reported: the audio thread must not
// wait on the main thread).
// bench-main: widgets
#include "com_settings.h"
#include "com_settings_types.h"
#include "cv_dspmanager.h"
#include "devices/devices.h"
#include "frm_DSPGain.h"
#include "frm_devices.h"
#include "settings_host.h"
#include "sound.h"

#include <QApplication>
#include <QComboBox>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace snd = platform::sound;

namespace {

// Five running effects on a decoding tone, pulled in 10 ms blocks by a thread of its own.
struct TRunningChain {
    TDSPItemsC Items;
    TDSPManager Chain{QStringLiteral("Bench")};
    snd::Handle Tone = 0;
    std::atomic<bool> Stop{false};
    std::atomic<long long> WorstBlockUs{0};
    std::atomic<long long> Blocks{0};
    std::thread Render;

    TRunningChain() {
        snd::DeviceOptions opt;
        snd::initDevice(0, opt);
        auto pos = std::make_shared<std::int64_t>(0);
        Tone = snd::createProcStream(48000, 2, snd::FlagFloat | snd::FlagDecode, [pos](void* buf, std::uint32_t bytes) {
            auto* out = static_cast<float*>(buf);
            for (std::uint32_t i = 0; i < bytes / 8; ++i, ++*pos)
                out[2 * i] = out[2 * i + 1] = 0.1f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(*pos) / 48000));
            return bytes;
        });
        for (auto kind : {TDSPItemC::dspEqualizer, TDSPItemC::dspCompressor, TDSPItemC::dspGain, TDSPItemC::dspCompressor,
                          TDSPItemC::dspGain}) {
            TDSPItemC* d = Items.AddIntegrated(kind);
            d->State = TDSPItemC::psActive;
            if (kind == TDSPItemC::dspCompressor) d->Params = QStringList{"4", "-16", "5", "10", "200"};
            if (kind == TDSPItemC::dspGain) d->Params = QStringList{"-3"};
            if (kind == TDSPItemC::dspEqualizer) d->Params = QStringList(10, QStringLiteral("0"));
        }
        Chain.SetDSPList(&Items);
        Chain.SetWorkChannel(Tone);
        Chain.StartAllDSPs();
        Render = std::thread([this] {
            std::vector<float> block(480 * 2);
            while (!Stop.load()) {
                const auto t0 = std::chrono::steady_clock::now();
                snd::getData(Tone, block.data(), std::uint32_t(block.size() * sizeof(float)));
                const long long us =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
                if (us > WorstBlockUs.load()) WorstBlockUs.store(us);
                ++Blocks;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~TRunningChain() {
        Stop.store(true);
        Render.join();
        Chain.SetDSPList(nullptr);
        snd::freeChannel(Tone);
    }
    void Report(benchmark::State& state) {
        state.counters["worst_block_us"] = double(WorstBlockUs.load());
        state.counters["blocks"] = double(Blocks.load());
    }
};

void BM_OutputDeviceDialogOpen(benchmark::State& state) {
    com_settings::CreateGlobalSettings();
    settingsui::TProgramSettingsHost host(nullptr);
    host.DeviceList(settingsui::TDeviceList::Output); // the layer enumerates its devices once
    TOutputDevice slot;
    slot.Method = 0;
    slot.DeviceID = QStringLiteral("nosound");
    for (auto _ : state) {
        TDevicesFrm f(nullptr, host);
        f.SetD(&slot);
        f.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(f.cbDevice->count());
    }
}
BENCHMARK(BM_OutputDeviceDialogOpen)->Unit(benchmark::kMillisecond);

// A move in the chain frame: the item changes place and the whole chain restarts.
void BM_ChainMoveRestart(benchmark::State& state) {
    TRunningChain run;
    int i = 0;
    for (auto _ : state) {
        run.Items.GetItem(i % 5)->SetIndex((i + 1) % 5);
        run.Chain.StartAllDSPs();
        ++i;
    }
    run.Report(state);
}
BENCHMARK(BM_ChainMoveRestart)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// A compressor slider step: the item's five texts and the running effect's update.
void BM_CompressorChange(benchmark::State& state) {
    TRunningChain run;
    TDSPItemC* comp = run.Items.GetItem(1);
    int i = 0;
    for (auto _ : state) {
        comp->Params = QStringList{settings_effects::ParamText(4 + (i % 7)), "-16", "5.5", "10", "200"};
        settings_effects::UpdateRunningEffect(comp);
        ++i;
    }
    run.Report(state);
}
BENCHMARK(BM_CompressorChange)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace
