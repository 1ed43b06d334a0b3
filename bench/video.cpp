// Video engine: Play to the release of the sound into the mixer on a 4-second test video,
// the audio callback per block, and the length probe beside ffprobe reading the same file.
// bench-main: widgets
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <vector>

#include "com_settings.h"
#include "cv_engine_video.h"
#include "funcs_bass.h"
#include "libvlc.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

struct Setup {
    QTemporaryDir dir;
    QString mkv;
    Setup() {
        com_settings::CreateGlobalSettings();
        com_settings::PlayerIni()->bShowVideoWindow = false;
        libvlc::SetInstanceArgs({"--vout=dummy"});
        mkv = dir.path() + "/test.mkv";
        std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                     "sine=frequency=1000:sample_rate=44100 -t 4 -c:v libx264 -preset ultrafast -c:a pcm_s16le " +
                     mkv.toStdString())
                        .c_str());
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// From Play to the moment the sound is released into the mixer (300 ms queued), in ms. Run
// with BENCH_NO_WIDGETS set, it is the headless program's case: no window, no picture decoded.
void PlayToFirstSound(benchmark::State& state) {
    const snd::Handle mix = snd::createMixer(48000, 2, snd::FlagMixerNonStop);
    for (auto _ : state) {
        TPlaybackEngineVideoVLC e(setup().mkv, mix);
        e.InitPlayback();
        QElapsedTimer t;
        t.start();
        e.Play();
        while (!e.Data()->Mixer && t.elapsed() < 5000) QThread::usleep(500);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    snd::freeChannel(mix);
}
BENCHMARK(PlayToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One 1024-frame block (23 ms of 16-bit stereo) through the audio callback.
void AudioCallbackBlock(benchmark::State& state) {
    const snd::Handle mixer = snd::createMixer(44100, 2, 0);
    const snd::Handle push = snd::createPushStream(44100, 2, snd::FlagDecode);
    snd::mixerAddChannel(mixer, push, snd::FlagSourcePause | snd::FlagAutoFree);
    TAudioCallbackData data;
    data.Chan = push;
    data.Clock = [] { return qint64(0); };
    std::vector<qint16> block(2 * 1024, 1000);
    TPlaybackEngineVideoVLC::AudioCallback(&data, block.data(), 1024, 0);
    std::int64_t n = 0;
    for (auto _ : state) {
        TPlaybackEngineVideoVLC::AudioCallback(&data, block.data(), 1024, 0);
        if (++n % 1000 == 0) {
            state.PauseTiming();
            snd::setPosition(push, 0); // keeps the queue below its limit
            state.ResumeTiming();
        }
    }
    snd::freeChannel(mixer);
}
BENCHMARK(AudioCallbackBlock)->Unit(benchmark::kMicrosecond);

void ProbeLibVlc(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(funcs_bass::GetDurationVideoLib(setup().mkv));
}
BENCHMARK(ProbeLibVlc)->Unit(benchmark::kMillisecond)->Iterations(5);

void ProbeFfprobe(benchmark::State& state) {
    for (auto _ : state) {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", setup().mkv});
        p.waitForFinished();
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}
BENCHMARK(ProbeFfprobe)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
