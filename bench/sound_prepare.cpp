// Preparing an MP3 for play as the player does it (a decoding channel with the player's flags,
// then the silence scan at start and end and the mix-point scan of the track scanner on a
// stream of its own), for a 3-minute and a 10-hour file of the same encoding; and the
// duration lookup of the list's track-information loader on a 3-minute MP3.
//
// The long files are mono 22.05 kHz 32 kb/s MP3s (144 MB for 10 hours): the ratio of the
// 10-hour figure to the 3-minute one is what counts, and a file of that size is made in
// seconds. Every file is made by ffmpeg at the start: a 10-minute piece encoded by libmp3lame,
// joined 60 times by ffmpeg's concat demuxer into one stream with an Info header (frame count,
// encoder delay and padding), as an encoder writes it. The "NoHeader" file is the same stream
// without that header: its exact length needs a walk over every frame.
#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio_trackscan.h"
#include "funcs_bass.h"
#include "sound.h"

using namespace platform::sound;

namespace {

// The player's defaults: start and end silence thresholds (-35 dB, -43 dB) and the general
// file type's mix-point threshold (-14 dB).
constexpr double kThresholdStart = 0.0177827941, kThresholdEnd = 0.0070794578438;
constexpr double kMixThreshold = 0.19952623149688797;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct Files {
    QTemporaryDir dir;
    std::string short3m, shortQuiet3m, long10h, quiet10h, noHeader10h, music3m;
    bool ok = true;

    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }

    // A sine of `seconds` peaking at `dB` (the source gives -18 dB), mono 22.05 kHz, 32 kb/s.
    bool tone(const std::string& out, int seconds, int dB) {
        return run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" +
                   std::to_string(seconds) + " -af volume=" + std::to_string(dB + 18) +
                   "dB -ac 1 -c:a libmp3lame -b:a 32k '" + out + "'");
    }
    // `piece` joined `times` times into `out`.
    bool join(const std::string& piece, int times, const std::string& out, const std::string& extra = {}) {
        const std::string list = out + ".txt";
        FILE* f = std::fopen(list.c_str(), "w");
        if (!f) return false;
        for (int i = 0; i < times; ++i) std::fprintf(f, "file '%s'\n", piece.c_str());
        std::fclose(f);
        return run("ffmpeg -v error -y -f concat -safe 0 -i '" + list + "' -c copy " + extra + " '" + out + "'");
    }

    Files() {
        short3m = path("loud3m.mp3");
        shortQuiet3m = path("quiet3m.mp3");
        long10h = path("loud10h.mp3");
        quiet10h = path("quiet10h.mp3");
        noHeader10h = path("noheader10h.mp3");
        music3m = path("music3m.mp3");
        const std::string loud10m = path("loud10m.mp3"), quiet10m = path("quiet10m.mp3");
        ok = tone(short3m, 180, -3) && tone(shortQuiet3m, 180, -20) && tone(loud10m, 600, -3) &&
             tone(quiet10m, 600, -20) && join(loud10m, 60, long10h) && join(quiet10m, 60, quiet10h) &&
             join(loud10m, 60, noHeader10h, "-write_xing 0") &&
             run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=180 -ac 2 "
                 "-c:a libmp3lame -b:a 128k '" + music3m + "'");
    }
};

Files& files() {
    static Files f;
    return f;
}

// One preparation: the engine's stream and the player's scan.
void prepare(const std::string& file, benchmark::State& state) {
    const Handle stream = createFileStream(file, FlagDecode | FlagFloat);
    if (!stream) {
        state.SkipWithError("the file did not open");
        return;
    }
    benchmark::DoNotOptimize(getLength(stream));
    TTrackScanner scanner(kThresholdStart, kThresholdEnd, 0, kMixThreshold, false, 0, 0);
    TTrackScanType kinds;
    kinds.include(stMix);
    kinds.include(stSilence);
    const TTrackScanData data = scanner.Scan(QString::fromStdString(file), kinds);
    benchmark::DoNotOptimize(data.DetectedMixPoint);
    freeChannel(stream);
}

void BM_Prepare(benchmark::State& state, std::string Files::*which) {
    Files& f = files();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the files");
        return;
    }
    for (auto _ : state) prepare(f.*which, state);
}
BENCHMARK_CAPTURE(BM_Prepare, Loud3Minutes, &Files::short3m)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Prepare, Loud10Hours, &Files::long10h)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Prepare, Quiet3Minutes, &Files::shortQuiet3m)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Prepare, Quiet10Hours, &Files::quiet10h)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Prepare, Loud10HoursNoHeader, &Files::noHeader10h)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loader's duration of a 3-minute stereo 128 kb/s MP3.
void BM_TrackDuration3Minutes(benchmark::State& state) {
    Files& f = files();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the files");
        return;
    }
    const QString file = QString::fromStdString(f.music3m);
    for (auto _ : state) benchmark::DoNotOptimize(funcs_bass::GetTrackDuration(file, 0));
}
BENCHMARK(BM_TrackDuration3Minutes)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
