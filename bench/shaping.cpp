// Sound shaping and analysis: track-scanner throughput in multiples of real time on MP3 and
// FLAC files (a typical track, a silent one that must be decoded whole, and a 300 s MP3 below
// the mix threshold, read on past the last minute for a loud sample), and the cost of
// the automatic gain and of a running fade per second of audio.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_autoamp.h"
#include "audio_shaping.h"
#include "audio_trackscan.h"

namespace {

constexpr int kTrackSeconds = 240;

struct Files {
    QTemporaryDir dir;
    std::string mp3, flac, silentMp3, silentFlac, quietMp3;
    Files() {
        auto p = [&](const char* n) { return (dir.path() + "/" + n).toStdString(); };
        const std::string wav = p("track.wav"), silentWav = p("silent.wav");
        const std::string len = std::to_string(kTrackSeconds - 2);
        // 1 s of silence, pink noise with a tone, 1 s of silence.
        std::system(("sox -D -n -r 44100 -c 2 -b 16 " + wav + " synth " + len +
                     " pinknoise synth " + len + " sine mix 440 vol 0.4 pad 1 1 2>/dev/null")
                        .c_str());
        std::system(("sox -D -n -r 44100 -c 2 -b 16 " + silentWav + " trim 0 " + std::to_string(kTrackSeconds)).c_str());
        mp3 = p("track.mp3");
        flac = p("track.flac");
        silentMp3 = p("silent.mp3");
        silentFlac = p("silent.flac");
        std::system(("lame --quiet -b 192 " + wav + " " + mp3).c_str());
        std::system(("lame --quiet -b 192 " + silentWav + " " + silentMp3).c_str());
        std::system(("flac -s -f -o " + flac + " " + wav).c_str());
        std::system(("flac -s -f -o " + silentFlac + " " + silentWav).c_str());
        // A 300 s tone at -16 dB: above the silence thresholds, below the mix threshold (0.3).
        const std::string quietWav = p("quiet.wav");
        quietMp3 = p("quiet.mp3");
        std::system(("sox -D -n -r 44100 -c 2 -b 16 " + quietWav + " synth 300 sine 440 vol 0.15").c_str());
        std::system(("lame --quiet -b 192 " + quietWav + " " + quietMp3).c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

// Arg 0: 0 track.mp3, 1 track.flac, 2 silent.mp3, 3 silent.flac, 4 quiet.mp3.
void BM_TrackScan(benchmark::State& state) {
    const std::string* names[] = {&files().mp3, &files().flac, &files().silentMp3, &files().silentFlac,
                                  &files().quietMp3};
    const char* labels[] = {"mp3 track: silence+mix+mix start", "flac track: silence+mix+mix start",
                            "mp3 silent: whole decode", "flac silent: whole decode",
                            "mp3 300 s below the mix threshold"};
    const QString file = QString::fromStdString(*names[state.range(0)]);
    double audio = 0;
    for (auto _ : state) {
        TTrackScanner s(0.01, 0.01, 0, 0.3, false, 0, 0.05);
        TTrackScanData d = s.Scan(file, {stSilence, stMix});
        TTrackScanner lead(0.01, 0.01, 0, 0.3, false, 0, 0.05);
        d.DetectedMixStartPoint = lead.Scan(file, {stMixStart}).DetectedMixStartPoint;
        benchmark::DoNotOptimize(d);
        audio += d.length_sec;
    }
    state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_TrackScan)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same job by a third-party tool: ffmpeg's silence detector at the mix threshold over the
// 300 s MP3 below it (the whole file decoded, every sample compared).
void BM_TrackScanFfmpegQuiet(benchmark::State& state) {
    const std::string cmd =
        "ffmpeg -v error -nostdin -i " + files().quietMp3 + " -af silencedetect=n=0.3:d=0.01 -f null - 2>/dev/null";
    double audio = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        audio += 300;
    }
    state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.SetLabel("ffmpeg silencedetect, mp3 300 s below the mix threshold");
}
BENCHMARK(BM_TrackScanFfmpegQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The gain control over one second of 44.1 kHz stereo audio in 20 ms blocks.
void BM_AutoAmpPerSecond(benchmark::State& state) {
    AUTOAMPSTUFF s;
    std::shared_mutex lock;
    s.FDataLock = &lock;
    s.delay_b = 44100 * 2 * 4;
    std::vector<float> block(882 * 2);
    std::uint32_t seed = 1;
    for (float& v : block) {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1 << 24) * 0.4f - 0.2f;
    }
    std::vector<float> work(block.size());
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            work = block;
            audio_autoamp::AutoAmpProc(work.data(), int(work.size()), s);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.SetLabel("per second of 44.1 kHz stereo audio");
}
BENCHMARK(BM_AutoAmpPerSecond)->Unit(benchmark::kMicrosecond);

// A fade in progress (a 10 s fade, so it runs throughout) over one second of 44.1 kHz stereo
// audio in 20 ms blocks. Arg: the curve.
void BM_FadePerSecond(benchmark::State& state) {
    const auto curve = TCrossfadeCurveShape(state.range(0));
    std::vector<float> block(882 * 2, 0.3f);
    for (auto _ : state) {
        TSliderDSPData::TState fade;
        fade.Value = 0.0;
        fade.Curve = curve;
        fade.Frames = 10 * 44100 * 2;
        fade.Step = 1.0 / double(fade.Frames);
        for (int i = 0; i < 50; ++i) fade.Process(block.data(), int(block.size()));
        benchmark::DoNotOptimize(block.data());
    }
    const char* names[] = {"csLine", "csParabolaDown", "csParabolaUp"};
    state.SetLabel(std::string(names[state.range(0)]) + ", per second of 44.1 kHz stereo audio");
}
BENCHMARK(BM_FadePerSecond)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
