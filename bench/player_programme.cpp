// CPU per hour of programme: a crossfaded playlist of MP3 files played by the main player on
// the music mixer, through the main mixer to the main output on the memory device, rendered
// offline in 20 ms blocks with the simulated clock moving along (every start, scan, preload,
// mix and fade as on air). Reports the render speed as a multiple of real time and the
// process CPU seconds (decoder threads included) per hour of programme.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "audio_main.h"
#include "audio_playback_player.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "devices/devices.h"
#include "funcs_bass.h"
#include "mainthread.h"
#include "playlist_services.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

constexpr int kTracks = 5;
constexpr int kTrackSeconds = 45;
constexpr int kMixSeconds = 5; // the next track starts, and this one fades out, 5 s before the end
constexpr int kRate = 48000;
constexpr int kBlockMs = 20;

// Five different 45 s tracks at 44.1 kHz (music-like: noise under a chord), MP3 at 192 kbit/s.
struct Files {
    QTemporaryDir dir;
    std::vector<QString> mp3;
    Files() {
        std::string cmd;
        for (int i = 0; i < kTracks; ++i) {
            const std::string base = (dir.path() + QString("/t%1").arg(i)).toStdString();
            const int hz = 220 + 55 * i;
            cmd += "(sox -D -n -r 44100 -c 2 -b 16 " + base + ".wav synth " + std::to_string(kTrackSeconds) +
                   " pinknoise synth sine mix " + std::to_string(hz) + " synth sine mix " + std::to_string(hz * 5 / 4) +
                   " vol 0.4 2>/dev/null && lame --quiet -b 192 " + base + ".wav " + base + ".mp3) & ";
            mp3.push_back(QString::fromStdString(base + ".mp3"));
        }
        std::system((cmd + "wait").c_str());
    }
};

const Files& files() {
    static Files f;
    return f;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The audio set-up with the main output on the memory device, and a main player on its
// music mixer.
struct Station {
    platform::SimulatedClock clock;
    TSystemIni sys;
    TProfile profile;
    std::unique_ptr<TAudio> audio;
    std::unique_ptr<TPlayback> player;
    int mem = snd::findDevice(snd::DeviceKind::Memory);

    Station() {
        clock.install();
        playlist_services::ResetServices();
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        while (sys.OutputDevice()->Count() < 7) sys.OutputDevice()->Add();
        for (int i = 0; i < 7; ++i) {
            TOutputDevice* d = sys.OutputDevice()->Items(i);
            d->DevType = TSoundDevice::odMixer;
            d->Method = i == 0 ? 0 : -1;
        }
        TOutputDevice* main = sys.OutputDevice()->Items(0);
        funcs_bass::SetRenderDevicesOffered(true); // the benchmark renders it
        main->DeviceID = QStringLiteral("memory");
        main->DeviceName2 = QStringLiteral("Memory");
        main->SampleFreq = kRate;
        audio = std::make_unique<TAudio>(&sys, [](const QString&) {});
        audio->InitInputs();
        audio->InitMixer();
        audio->InitMainOutputs(-1);

        TPlFileType* general = profile.FileTypes()->GetItem(1);
        general->IsFadeIn = false;
        general->IsMix = general->IsFadeOut = true;
        general->Mix = general->FadeOut = float(kMixSeconds);
        player = std::make_unique<TPlayback>(audio->MusicMixer(), 0, nullptr,
                                             [] { return platform::Clock::instance().now(); });
        player->FileTypes = profile.FileTypes();
        player->PlayerSettings = com_settings::PlayerIni();
        player->ProfileSettings = &profile;
    }
    ~Station() {
        player.reset();
        audio.reset();
        platform::SimulatedClock::deliverPosted();
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        playlist_services::ResetServices();
        platform::Clock::setInstance(nullptr);
    }
    bool OutputOpen() const {
        return audio->GetOutputs()[0].InitResult == 0 && audio->OutputDeviceNumber(0) == mem;
    }

    // Plays the list from its first item to the end of its last; returns the seconds of
    // programme, or -1 when not every item started once.
    double PlayThrough(TPlaylist& pl) {
        int started = 0, ended = 0;
        player->OnPlayerCreated = [&](TPlayback*, TPlaybackEngine*) { ++started; };
        player->OnTrackEnd = [&](TPlaybackEngine*) { ++ended; };
        player->SetCurrentPlaylist(&pl);
        pl.SetCurrentTrack(pl.Items(0));
        player->Play(-1, false);
        const int block = kRate * kBlockMs / 1000;
        std::vector<float> buf(std::size_t(block) * 2);
        std::int64_t frames = 0;
        const std::int64_t limit = std::int64_t(kTracks) * (kTrackSeconds + 10) * kRate;
        while (ended < kTracks && frames < limit) {
            snd::renderDevice(mem, block, buf.data());
            frames += block;
            clock.advance(kBlockMs);
            platform::serveMainThreadCalls();
        }
        player->Stop(0);
        clock.advance(kBlockMs);
        player->OnPlayerCreated = nullptr;
        player->OnTrackEnd = nullptr;
        return started == kTracks && ended == kTracks ? double(frames) / kRate : -1;
    }
};

// One pass plays the whole crossfaded list: 5 x 45 s less 4 overlaps of 5 s, 205 s of programme.
void BM_CrossfadedMp3Programme(benchmark::State& state) {
    const Files& f = files();
    Station st;
    if (!st.OutputOpen()) {
        state.SkipWithError("the main output did not open on the memory device");
        return;
    }
    double programme = 0, cpu = 0, wall = 0;
    for (auto _ : state) {
        TPlaylist pl;
        pl.SetPlayback(st.player.get());
        for (const QString& fn : f.mp3) pl.AddTrack(fn, TPlaylistAddParams())->InfoLoaded = true;
        const double c0 = processCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        const double played = st.PlayThrough(pl);
        if (played < 0) {
            state.SkipWithError("the list did not play through, each item once");
            return;
        }
        programme += played;
        cpu += processCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    state.counters["programme_s"] = programme / double(state.iterations());
    state.counters["x_realtime"] = wall > 0 ? programme / wall : 0;
    state.counters["cpu_s_per_hour"] = programme > 0 ? cpu / programme * 3600.0 : 0;
}
BENCHMARK(BM_CrossfadedMp3Programme)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
