// The "Main" effect chain on the audio set-up: its manager works on the main DSP channel and
// shapes what the main output (memory device) renders; SeparateMicAndMusicDSP decides
// whether the microphone passes through it.
#include <numbers>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio_main.h"
#include "clock.h"
#include "com_settings.h"
#include "cv_dspmanager.h"
#include "cv_plugins.h"
#include "devices/devices.h"
#include "funcs_bass.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {


// Makes an endless stereo float tone with the same sample on both sides. The frame position sits
// behind a shared pointer, so copies of the callback continue one phase, and the callback can
// advance it although its captures are const.
snd::Handle Sine(double hz, float amplitude) {
    auto pos = std::make_shared<std::int64_t>(0);
    return snd::createProcStream(48000, 2, snd::FlagFloat, [=](void* buf, std::uint32_t bytes) {
        auto* out = static_cast<float*>(buf);
        // A frame is two 4-byte floats, hence 8 bytes.
        for (std::uint32_t i = 0; i < bytes / 8; ++i, ++*pos)
            out[2 * i] = out[2 * i + 1] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(*pos) / 48000));
        return bytes;
    });
}

// Mean power over the samples of both channels, in dB: a 0.1 sine has mean square 0.005, about -23
// dB. Only differences are compared later. An empty vector gives NaN, pure silence minus infinity.
double RmsDb(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return 10 * std::log10(sum / double(s.size()));
}

} // namespace

TEST(MainChain, EqualiserShapesTheMainOutput) {
    platform::SimulatedClock clock;
    clock.install();
    com_settings::CreateGlobalSettings();
    const int mem = snd::findDevice(snd::DeviceKind::Memory);
    ASSERT_GT(mem, 0);
    TSystemIni sys;
    while (sys.OutputDevice()->Count() < 7) sys.OutputDevice()->Add();
    for (int i = 0; i < 7; ++i) sys.OutputDevice()->Items(i)->Method = -1;
    TOutputDevice* main = sys.OutputDevice()->Items(0);
    main->Method = 0;
    funcs_bass::SetRenderDevicesOffered(true); // the test renders it
    main->DeviceID = "memory";
    main->DeviceName2 = "Memory";
    cv_plugins::InitPlugins(&sys, QString(), QString());

    for (bool separate : {true, false}) {
        SCOPED_TRACE(separate);
        // Set before the mixers are built, so each pass gets a fresh TAudio under its own routing.
        sys.SeparateMicAndMusicDSP = separate;
        auto audio = std::make_unique<TAudio>(&sys, [](const QString&) {});
        audio->InitInputs();
        audio->InitMixer();
        audio->InitMainOutputs(-1);

        TDSPItemsC chain;
        chain.AddIntegrated(TDSPItemC::dspEqualizer)->State = TDSPItemC::psActive;
        chain.GetItem(0)->Params = QStringList(10, "0");
        TDSPManager mgr("Main");
        mgr.SetDSPList(&chain);
        mgr.SetWorkChannel(audio->MainMixerDSPChan());
        mgr.StartAllDSPs();

        auto render = [&](int frames) {
            std::vector<float> out(size_t(frames) * 2);
            EXPECT_TRUE(snd::renderDevice(mem, frames, out.data()));
            return out;
        };
        // Music and microphone each play 1000 Hz alone; band 5 (1000 Hz) raised by 6 dB.
        for (snd::Handle mixer : {audio->MusicMixer(), audio->MicMixer()}) {
            const snd::Handle tone = Sine(1000, 0.1f);
            ASSERT_TRUE(snd::mixerAddChannel(mixer, tone, snd::FlagSourceNoRampIn));
            // The previous pass left this band at 6, so the flat reference needs it put back to 0
            // first.
            chain.GetItem(0)->Params[5] = "0";
            dynamic_cast<TIntegratedDSP*>(chain.GetItem(0)->IntDsp.get())->UpdateDSP();
            // Rendered and dropped, so the change of gain stays out of the measurement. The 24000
            // frames measured next hold 500 whole periods at 48000 Hz, so phase does not affect
            // the level.
            render(9600);
            const double flat = RmsDb(render(24000));
            chain.GetItem(0)->Params[5] = "6";
            dynamic_cast<TIntegratedDSP*>(chain.GetItem(0)->IntDsp.get())->UpdateDSP();
            render(9600);
            const double raised = RmsDb(render(24000));
            // With separate set, music gains 6 dB and the microphone 0; without it, both gain 6.
            const bool throughChain = mixer == audio->MusicMixer() || !separate;
            EXPECT_NEAR(raised - flat, throughChain ? 6.0 : 0.0, 0.05) << (mixer == audio->MicMixer() ? "mic" : "music");
            // Otherwise the music tone would still sound during the microphone's measurement.
            snd::freeChannel(tone);
        }
        // The effects go while the mixer channel they work on still exists.
        chain.Clear();
        audio.reset();
    }
    cv_plugins::InitPlugins(nullptr, QString(), QString());
    com_settings::FreeGlobalSettings();
    // The installed clock is a local, so the global pointer must not outlive it.
    platform::Clock::setInstance(nullptr);
}
