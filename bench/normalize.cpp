// Loudness and tempo measurement of whole files, decoding included: a 4-minute 44.1 kHz
// stereo mp3 beside ffmpeg's ebur128 filter on the same file, several measurements at once,
// and the tempo of a 4- and a 10-minute file beside soundstretch.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "cv_bpm.h"
#include "cv_normalize.h"

namespace {

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Pink noise with a beat (a 120 BPM pulse on its level), `seconds` long.
QString Track(const QString& ext, int seconds) {
    const QString p = Dir().path() + QString("/track%1.%2").arg(seconds).arg(ext);
    if (!QFileInfo::exists(p)) {
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i",
                         QString("anoisesrc=color=pink:amplitude=0.3:duration=%1:sample_rate=44100").arg(seconds),
                         "-af", "volume='0.2+0.8*lt(mod(t,0.5),0.05)':eval=frame", "-ac", "2"};
        if (ext == "mp3") args << "-c:a" << "libmp3lame" << "-b:a" << "192k";
        else args << "-c:a" << "pcm_s16le";
        Run("ffmpeg", args << p);
    }
    return p;
}

// Seconds per run of the outside tool, kept for the ratio of the benchmark after it.
std::atomic<double> g_ffmpegSeconds{0};
std::atomic<double> g_soundstretchSeconds{0};

void BM_FfmpegEbur128Mp3(benchmark::State& state) {
    const QString f = Track("mp3", 240);
    QElapsedTimer t;
    t.start();
    for (auto _ : state)
        if (!Run("ffmpeg", {"-hide_banner", "-nostats", "-threads", "1", "-i", f, "-af", "ebur128", "-f", "null", "-"}))
            state.SkipWithError("ffmpeg failed");
    g_ffmpegSeconds = t.nsecsElapsed() / 1e9 / state.iterations();
    state.counters["x_realtime"] = benchmark::Counter(240, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FfmpegEbur128Mp3)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Loudness4MinMp3(benchmark::State& state) {
    const QString f = Track("mp3", 240);
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        double gain = 0;
        if (!cv_normalize::MeasureLoudness(f, -9, gain, nullptr)) state.SkipWithError("measurement failed");
        benchmark::DoNotOptimize(gain);
    }
    const double ours = t.nsecsElapsed() / 1e9 / state.iterations();
    state.counters["x_realtime"] = benchmark::Counter(240, benchmark::Counter::kIsIterationInvariantRate);
    if (g_ffmpegSeconds > 0) state.counters["ffmpeg_time_ratio"] = g_ffmpegSeconds / ours;
}
BENCHMARK(BM_Loudness4MinMp3)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// N measurements at once, one per thread: the time of one iteration against N.
void BM_LoudnessParallel(benchmark::State& state) {
    const QString f = Track("mp3", 240);
    for (auto _ : state) {
        double gain = 0;
        if (!cv_normalize::MeasureLoudness(f, -9, gain, nullptr)) state.SkipWithError("measurement failed");
        benchmark::DoNotOptimize(gain);
    }
    state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_LoudnessParallel)->Iterations(2)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SoundstretchBpm4MinWav(benchmark::State& state) {
    const QString f = Track("wav", 240);
    QElapsedTimer t;
    t.start();
    for (auto _ : state)
        if (!Run("soundstretch", {f, "-bpm"})) state.SkipWithError("soundstretch failed");
    g_soundstretchSeconds = t.nsecsElapsed() / 1e9 / state.iterations();
}
BENCHMARK(BM_SoundstretchBpm4MinWav)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Tempo reads at most 240 s: the 10-minute file costs what the 4-minute one does.
void BM_Tempo(benchmark::State& state, const char* ext, int seconds) {
    const QString f = Track(ext, seconds);
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        qint32 bpm = 0;
        if (!cv_bpm::DetectBPM(f, bpm, nullptr)) state.SkipWithError("no tempo");
        benchmark::DoNotOptimize(bpm);
        state.counters["bpm"] = bpm;
    }
    const double ours = t.nsecsElapsed() / 1e9 / state.iterations();
    if (QString(ext) == "wav" && seconds == 240 && g_soundstretchSeconds > 0)
        state.counters["soundstretch_time_ratio"] = g_soundstretchSeconds / ours;
}
BENCHMARK_CAPTURE(BM_Tempo, wav_4min, "wav", 240)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tempo, mp3_4min, "mp3", 240)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tempo, mp3_10min, "mp3", 600)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
