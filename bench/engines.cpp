// Playback engines: the start of an item (open, seek to a 30 s cue-in, join the mixer) for
// WAV, FLAC and MP3 files, and the delivery of an engine event from the pulling thread to
// the main thread.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/engine_start.h"
#include "cv_engines.h"
#include "sound.h"

namespace snd = platform::sound;

namespace {

struct Files {
    QTemporaryDir dir;
    QString wav, flac, mp3;
    Files() {
        wav = dir.path() + "/a.wav";
        flac = dir.path() + "/a.flac";
        mp3 = dir.path() + "/a.mp3";
        const std::string w = wav.toStdString();
        std::system(("sox -n -r 44100 -c 2 -b 16 " + w + " synth 240 pinknoise vol 0.3 2>/dev/null").c_str());
        std::system(("flac --silent -f -o " + flac.toStdString() + " " + w).c_str());
        std::system(("lame --quiet -b 192 " + w + " " + mp3.toStdString()).c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

void EngineStart(benchmark::State& state, const QString& (*pick)(Files&)) {
    benchengine::Start<TPlaybackEngineFile>(state, pick(files()), 44100, 30000);
}

// From PostEngineMessage on another thread to the handler on the main thread, with the
// main thread waiting in its event loop.
void EventLatency(benchmark::State& state) {
    QEventLoop loop;
    std::chrono::steady_clock::time_point sent;
    platform::MessageWindow target([&](quint32, quintptr, qintptr) -> qintptr {
        loop.quit();
        return 0;
    });
    for (auto _ : state) {
        std::thread t([&] {
            sent = std::chrono::steady_clock::now();
            cv_engines::PostEngineMessage(target.handle(), engine_msg::MixSync);
        });
        loop.exec();
        const auto done = std::chrono::steady_clock::now();
        t.join();
        state.SetIterationTime(std::chrono::duration<double>(done - sent).count());
    }
}

} // namespace

BENCHMARK_CAPTURE(EngineStart, Wav, [](Files& f) -> const QString& { return f.wav; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineStart, Flac, [](Files& f) -> const QString& { return f.flac; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineStart, Mp3, [](Files& f) -> const QString& { return f.mp3; })->Unit(benchmark::kMillisecond);
BENCHMARK(EventLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);
