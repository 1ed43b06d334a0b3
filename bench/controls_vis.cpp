// The on-air displays (each painted at the widget's device-pixel ratio: run with
// QT_SCALE_FACTOR=2 for a 200 % desktop): an 800 x 60 now-playing bar painted in every mode, the three meters
// and the spectrum bar at 25 frames per second with the level thread's measurement (as a
// share of one core), the allocations of one level pass, and the waveform of a 4-minute MP3
// against ffmpeg drawing the same file's waveform picture.
// bench-main: widgets
#include "HvLevelGraph.h"
#include "NowPlayingBar.h"
#include "thrd_VisUpdate.h"
#include "thrd_waveform.h"
#include "common/widget_target.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Allocation count of this program, for the level pass.
static std::atomic<long> GAllocs{0};
void* operator new(std::size_t n) {
    GAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void SetupBar(TNowPlayingBar& B, int AMode) {
    B.resize(800, 60);
    B.SetLen(200000);
    B.SetPos(80000);
    B.Intro = 15000;
    B.Outro = 20000;
    B.FadeOut = 8000;
    B.MixPoint = 10000;
    B.VOPos = 120000;
    B.VOLen = 10000;
    B.SetTitle(QStringLiteral("Artist - A rather long title of the song on air"));
    B.WF.resize(200 * 44100 / 4);
    for (size_t i = 0; i < B.WF.size(); ++i) B.WF[i] = qint8(std::lround(100 * std::sin(i * 0.001) * std::sin(i * 0.37)));
    B.FFT.assign(256, 0.0f);
    for (size_t i = 0; i < B.FFT.size(); ++i) B.FFT[i] = float(0.02 / (1 + i * 0.1));
    B.FFTPeaks.assign(256, 0);
    B.FFTFallOff.assign(256, 0);
    B.FFTPeakStay.assign(256, 0);
    if (AMode == 3) B.LabelMode = true;
    else B.SetVisMode(TNPVisMode(AMode));
}

// Arg: 0 marks only, 1 waveform, 2 spectrum, 3 label mode.
void BM_NowPlayingBarPaint(benchmark::State& state) {
    TNowPlayingBar bar;
    SetupBar(bar, int(state.range(0)));
    QImage target = WidgetTarget(bar);
    for (auto _ : state) {
        bar.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_NowPlayingBarPaint)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The waveform image rebuilt (a new block of WF arrived).
void BM_WaveformImageRebuild(benchmark::State& state) {
    TNowPlayingBar bar;
    SetupBar(bar, 1);
    QImage target(bar.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bar.InvalidateWaveform();
        bar.render(&target);
    }
}
BENCHMARK(BM_WaveformImageRebuild)->Unit(benchmark::kMicrosecond);

// One 40 ms display frame: the three 36 x 200 meters and the spectrum bar painted, plus the
// 1.2 level passes (33 ms each) that fall in it at 192 kHz. core_pct: share of one core.
void BM_DisplayFrame25fps(benchmark::State& state) {
    THvLevelGraph2 meters[3];
    for (auto& m : meters) m.resize(36, 200);
    QImage mimg = WidgetTarget(meters[0]);
    TNowPlayingBar bar;
    SetupBar(bar, 2);
    QImage bimg = WidgetTarget(bar);
    const int rate = 192000;
    TVisAnalyser an(rate, TVisAnalyser::FFTSizeForRate(rate));
    std::vector<float> frames(size_t(rate / 30) * 2), fft(size_t(an.FFTSize() / 2));
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = float(std::sin(i * 0.05));
    int n = 0;
    for (auto _ : state) {
        const int passes = (n++ % 5 == 0) ? 2 : 1; // 6 passes per 5 frames
        for (int p = 0; p < passes; ++p) {
            an.Push(frames.data(), int(frames.size() / 2), 2);
            float l, r;
            an.Levels(false, 1, l, r);
            an.Spectrum(fft.data());
            for (auto& m : meters) {
                m.SetLevelL(l * float(0.5 + 0.5 * std::sin(n * 0.3)));
                m.SetLevelR(r);
            }
        }
        for (size_t i = 0; i < bar.FFT.size(); ++i) bar.FFT[i] = std::min(5.0f, fft[i]);
        for (auto& m : meters) m.render(&mimg);
        bar.render(&bimg);
    }
    state.counters["core_pct"] = benchmark::Counter(1.0 / 2500, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_DisplayFrame25fps)->Unit(benchmark::kMicrosecond);

// One level pass: 33 ms gathered at 192 kHz, levels over 0.03 s, a 2048-point FFT.
void BM_LevelPass(benchmark::State& state) {
    const int rate = 192000;
    TVisAnalyser an(rate, 2048);
    std::vector<float> frames(size_t(rate / 30) * 2, 0.25f), fft(1024);
    const long before = GAllocs.load();
    for (auto _ : state) {
        an.Push(frames.data(), int(frames.size() / 2), 2);
        float l, r;
        an.Levels(true, 1, l, r);
        an.Spectrum(fft.data());
        benchmark::DoNotOptimize(l);
    }
    state.counters["allocs_per_pass"] = double(GAllocs.load() - before) / double(state.iterations());
}
BENCHMARK(BM_LevelPass)->Unit(benchmark::kMicrosecond);

struct Mp3 {
    QTemporaryDir dir;
    QString path;
    Mp3() {
        const QString wav = dir.filePath("four.wav");
        path = dir.filePath("four.mp3");
        QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", wav, "synth", "240", "sine", "220-880", "sine",
                                  "330", "vol", "0.7"});
        QProcess::execute("lame", {"--quiet", "-b", "192", wav, path});
    }
};
Mp3& TheMp3() {
    static Mp3 m;
    return m;
}

// Our waveform thread on a 4-minute MP3, from the start to the last block step.
void BM_WaveformOfMp3(benchmark::State& state) {
    TNowPlayingBar bar;
    bar.resize(800, 60);
    bar.SetLen(240000);
    const QString mp3 = TheMp3().path;
    for (auto _ : state) {
        thrd_waveform::StartWaveformThread(mp3, &bar);
        thrd_waveform::WaitWaveformThreadDone(120000);
    }
    thrd_waveform::StopWaveformThread();
    thrd_waveform::WaitWaveformThreadsGone(10000);
    if (bar.WF.size() < 240 * 44100 / 4) state.SkipWithError("waveform not computed");
}
BENCHMARK(BM_WaveformOfMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Third party: ffmpeg drawing the same file's waveform picture (decode and peak reduction).
void BM_FfmpegWaveformOfMp3(benchmark::State& state) {
    const QString mp3 = TheMp3().path;
    const QString png = TheMp3().dir.filePath("wave.png");
    for (auto _ : state)
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", mp3, "-filter_complex", "showwavespic=s=800x60",
                                     "-frames:v", "1", png});
}
BENCHMARK(BM_FfmpegWaveformOfMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
