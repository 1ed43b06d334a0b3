// The audio set-up's cost: the full chain (music and microphone into the main mixer, low- and
// high-pass filters, equaliser and compressor on the main DSP channel, three outputs - plain,
// slot-mixer and channel-routed - on one device) per second of audio, and one pass of the
// periodic device-loss check on the main thread.
#include <benchmark/benchmark.h>


#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio_main.h"
#include "clock.h"
#include "com_settings.h"
#include "devices/devices.h"
#include "funcs_bass.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

snd::Handle Sine(double hz, float amp) {
    auto pos = std::make_shared<std::int64_t>(0);
    return snd::createProcStream(48000, 2, snd::FlagFloat, [pos, hz, amp](void* buf, std::uint32_t bytes) {
        auto* out = static_cast<float*>(buf);
        for (std::uint32_t i = 0; i < bytes / 8; ++i, ++*pos)
            out[2 * i] = out[2 * i + 1] = amp * float(std::sin(2.0 * M_PI * hz * double(*pos) / 48000.0));
        return bytes;
    });
}

struct Plant {
    platform::SimulatedClock clock;
    TSystemIni sys;
    std::unique_ptr<TAudio> audio;
    int mem = snd::findDevice(snd::DeviceKind::Memory);
    int channels = 4;

    Plant() {
        clock.install();
        com_settings::CreateGlobalSettings();
        com_settings::PlayerIni()->UseHPF = true;
        com_settings::PlayerIni()->HPFCutOffFreq = 40;
        com_settings::PlayerIni()->UseLPF = true;
        com_settings::PlayerIni()->LPFCutOffFreq = 15000;
        while (sys.OutputDevice()->Count() < 7) sys.OutputDevice()->Add();
        for (int i = 0; i < 7; ++i) {
            TOutputDevice* d = sys.OutputDevice()->Items(i);
            d->DevType = TSoundDevice::odMixer;
            d->Method = -1;
        }
        // Main plain, Jingles through a slot mixer, Aux1 routed to channels 2/3, all on the
        // memory device, which the benchmark renders.
        funcs_bass::SetRenderDevicesOffered(true);
        const int methods[3][2] = {{0, 0}, {3, 1}, {5, 2}};
        for (const auto& m : methods) {
            TOutputDevice* d = sys.OutputDevice()->Items(m[0]);
            d->Method = m[1];
            d->DeviceID = QStringLiteral("memory");
            d->DeviceName2 = QStringLiteral("Memory");
            d->Chan1 = m[1] == 2 ? 2 : 0;
            d->Chan2 = m[1] == 2 ? 3 : 1;
        }
        audio = std::make_unique<TAudio>(&sys, [](const QString&) {});
        audio->InitInputs();
        audio->InitMixer();
        audio->InitMainOutputs(-1);
        snd::mixerAddChannel(audio->MusicMixer(), Sine(440, 0.3f), 0);
        snd::mixerAddChannel(audio->MicMixer(), Sine(220, 0.2f), 0);
        const snd::Handle chain = audio->MainMixerDSPChan();
        const snd::FxHandle eq = snd::setFx(chain, snd::EffectType::PeakingEq, 49);
        const float centres[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
        for (int b = 0; b < 10; ++b) {
            snd::PeakEqBandParams p;
            p.band = b;
            p.centerHz = centres[b];
            p.gainDb = float(b % 3) - 1.0f;
            snd::setFxParams(eq, p);
        }
        snd::setFx(chain, snd::EffectType::Compressor, 48);
    }
    ~Plant() {
        audio.reset();
        com_settings::FreeGlobalSettings();
        platform::Clock::setInstance(nullptr);
    }
};

Plant& plant() {
    static Plant p;
    return p;
}

// CPU time of one second of audio through the whole chain and the three outputs.
void BM_FullChainPerAudioSecond(benchmark::State& state) {
    Plant& p = plant();
    for (int slot : {0, 3, 5})
        if (p.audio->GetOutputs()[size_t(slot)].InitResult != 0 || p.audio->OutputDeviceNumber(slot) != p.mem) {
            state.SkipWithError("an output did not open");
            return;
        }
    std::vector<float> out(48000 * size_t(p.channels));
    for (auto _ : state) {
        snd::renderDevice(p.mem, 48000, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullChainPerAudioSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass of the device-loss check with three open outputs.
void BM_DeviceLossCheck(benchmark::State& state) {
    Plant& p = plant();
    for (auto _ : state) p.audio->CheckDevices();
}
BENCHMARK(BM_DeviceLossCheck)->Unit(benchmark::kNanosecond);

} // namespace
