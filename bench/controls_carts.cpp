// The cart wall: the 50 ms poll over 100 playing carts (a 10 x 10 wall playing on the
// no-sound device), rebuilding a 10 x 10 grid, and loading a 10 x 10 ".cart" file.
// bench-main: widgets
#include "HvCartPanel.h"

#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "devices/devices.h"
#include "devices/wavfilewriter.h"
#include "sound.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace snd = platform::sound;

namespace {

// Ten seconds of a 48 kHz stereo 16-bit tone.
QString WriteTone(const QTemporaryDir& ADir) {
    // Ten seconds give 480,000 frames, so the interleaved buffer holds 960,000 floats, with left
    // at 2i and right at 2i + 1.
    const int rate = 48000, frames = rate * 10;
    std::vector<float> data(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        data[size_t(i) * 2] = data[size_t(i) * 2 + 1] = float(8000.0 / 32768 * std::sin(2 * M_PI * 440.0 * i / rate));
    const QString fn = ADir.filePath(QStringLiteral("tone.wav"));
    snd::WavFileWriter w;
    if (w.open(fn.toStdString(), rate, 2, snd::WavSampleFormat::Int16)) w.append(data.data(), frames);
    return fn;
}

// The settings and data folder of the program, read once before the first benchmark.
void InitSettings() {
    // The comma expression makes UnitInit() the initialiser of a function-local static, so it runs
    // on the first call only, however often the benchmark library re-enters the functions that
    // call this.
    static const bool once = (com_settings::UnitInit(), true);
    (void)once;
}

void BM_PollOverHundredPlayingCarts(benchmark::State& state) {
    InitSettings();
    QTemporaryDir dir;
    const QString tone = WriteTone(dir);
    TProfile profile;
    const snd::Handle mix = snd::createMixer(48000, 2, snd::FlagFloat | snd::FlagMixerNonStop);
    snd::initDevice(0);
    // From here the device takes its frames from the mixer, so the source has to be detached
    // before the mixer is freed.
    snd::setDeviceSource(0, snd::frameSource(mix));
    {
        TPlayback player(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        player.FileTypes = profile.FileTypes();
        player.ProfileSettings = &profile;
        auto& host = HvCartPanel::Host();
        // These callbacks capture locals of this call by reference, while the host outlives it;
        // ResetHost() below must drop them before the function returns.
        host.InitCartMixer = [](quint32& m) { m = 0; };
        host.MainPlayer = [&] { return &player; };
        host.Profile = [&] { return &profile; };
        TCartPanel panel;
        panel.resize(800, 600);
        panel.SetSize(10, 10);
        for (int i = 0; i < 100; ++i) {
            panel.Items()->Items(i)->SetFN(tone);
            panel.Items()->Items(i)->SetLen(10000);
            // A left-button release stands in for the user's click on the cart; item i and button
            // i are the same cell.
            panel.Button(i)->PanelMouseUp(Qt::LeftButton);
        }
        // Counted before the timed loop and reported as a counter: a value under 100 shows that
        // the timing covers a partly idle wall.
        int playing = 0;
        for (int i = 0; i < 100; ++i) playing += panel.Button(i)->Playing() ? 1 : 0;
        // One iteration polls the whole wall, so a reported 200 us means 2 us per cart.
        for (auto _ : state)
            for (int i = 0; i < 100; ++i) panel.Button(i)->TimerTick();
        state.counters["playing"] = playing;
        for (int i = 0; i < 100; ++i) panel.Button(i)->SetState(cbsNormal);
    }
    HvCartPanel::ResetHost();
    snd::setDeviceSource(0, nullptr);
    snd::freeChannel(mix);
}
BENCHMARK(BM_PollOverHundredPlayingCarts)->Unit(benchmark::kMicrosecond);

void BM_RebuildTenByTenGrid(benchmark::State& state) {
    InitSettings();
    TCartPanel panel;
    panel.resize(800, 600);
    for (auto _ : state) {
        // Both directions are timed: shrinking to one cell makes the next round build 99 cells
        // again instead of finding the grid already at size.
        panel.SetSize(10, 10);
        panel.SetSize(1, 1);
    }
}
BENCHMARK(BM_RebuildTenByTenGrid)->Unit(benchmark::kMillisecond);

void BM_LoadTenByTenCartFile(benchmark::State& state) {
    InitSettings();
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("wall.cart"));
    {
        TCartPanel src;
        src.SetSize(10, 10);
        for (int i = 0; i < 100; ++i) {
            src.Items()->Items(i)->SetFN(QStringLiteral("/music/jingles/jingle %1.mp3").arg(i));
            src.Items()->Items(i)->SetTitle(QStringLiteral("Jingle number %1").arg(i));
            src.Items()->Items(i)->SetLen(1000 + i * 37);
        }
        // The file is written once, outside the timed loop, with lengths from 1000 to 4663 (1000 +
        // 99 * 37).
        HvCartPanel::SaveCartWall(fn, &src);
    }
    TCartPanel panel;
    panel.resize(800, 600);
    for (auto _ : state) {
        HvCartPanel::LoadCartWall(fn, &panel);
        state.PauseTiming();
        // Shrinks the grid off the clock, so that each later load also has to grow it from a
        // single cell.
        panel.SetSize(1, 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTenByTenCartFile)->Unit(benchmark::kMillisecond);

} // namespace
