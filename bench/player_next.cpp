// The player's main-thread time per track change: Next on a playlist of three-minute tracks
// (evaluating the next item, moving to it, reading its information, opening and scanning
// the file, computing its marks and joining the mixer), with the next item opened in
// advance at its preload point or opened at the change.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "audio_playback_player.h"
#include "audio_playback_queue.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "playlist_services.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

struct Files {
    QTemporaryDir dir;
    QString wav, mp3;
    Files() {
        const std::string w = (dir.path() + "/track.wav").toStdString(), m = (dir.path() + "/track.mp3").toStdString();
        std::system(("sox -D -n -r 44100 -c 2 -b 16 " + w + " synth 178 pinknoise synth 178 sine mix 440 vol 0.4 "
                     "pad 1 1 2>/dev/null")
                        .c_str());
        std::system(("lame --quiet -b 192 " + w + " " + m).c_str());
        wav = QString::fromStdString(w);
        mp3 = QString::fromStdString(m);
    }
};

Files& files() {
    static Files f;
    return f;
}

// Arg 0: 0 WAV, 1 MP3. Arg 1: 1 = the next item was preloaded before the change.
void BM_TrackChange(benchmark::State& state) {
    platform::SimulatedClock clock;
    clock.install();
    TProfile profile;
    com_settings::SetCurrentProfile(&profile);
    TPlayerSettings settings;
    const bool preload = state.range(1) != 0;
    settings.Preload = preload;
    settings.PreloadTime = 24 * 3600 * 1000; // the preload point has passed when an item starts
    const snd::Handle mix = snd::createMixer(44100, 2, snd::FlagFloat | snd::FlagMixerNonStop);
    int opened = 0;
    {
        TPlayback player(mix, 0, nullptr, [] { return platform::Clock::instance().now(); });
        player.FileTypes = profile.FileTypes();
        player.PlayerSettings = &settings;
        player.ProfileSettings = &profile;
        player.OnBeforeCreateStream = [&](TPlayback*) { ++opened; };
        TPlaylist pl;
        pl.SetPlayback(&player);
        const QString& fn = state.range(0) == 0 ? files().wav : files().mp3;
        for (int i = 0; i < 4; ++i) pl.AddTrack(fn, TPlaylistAddParams())->InfoLoaded = true;
        player.Options()->SetRepeatList(true);
        player.SetCurrentPlaylist(&pl);
        pl.SetCurrentTrack(pl.Items(0));
        player.Play(-1, true);
        opened = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // The preload event and the clean-up of ended engines run outside the change.
            clock.advance(200);
            state.ResumeTiming();
            player.Next(0);
        }
        player.Stop(0);
        clock.advance(200);
    }
    state.counters["opened at change"] = benchmark::Counter(opened, benchmark::Counter::kAvgIterations);
    snd::freeChannel(mix);
    platform::SimulatedClock::deliverPosted();
    com_settings::SetCurrentProfile(nullptr);
    platform::Clock::setInstance(nullptr);
}
BENCHMARK(BM_TrackChange)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"mp3", "preloaded"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
