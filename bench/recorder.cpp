// The voice-track recorder on a 20-minute stereo 48 kHz take (115,200,000 floats): the
// waveform's step while recording, a full rebuild and paint, a cursor repaint, the WAV save
// (and sox writing the same samples as a 16-bit WAV, for the ratio), the longest wait of a
// thread that takes RecLock while Undo, a deletion or Normalize runs, the capture's append, and
// the process's peak memory.
// bench-main: widgets
#include "AudioPaint.h"
#include "cbomain.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "ui_service.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>

namespace {

constexpr size_t kTakeFloats = size_t(20) * 60 * 48000 * 2;

struct Fixture {
    Fixture() {
        com_settings::CreateGlobalSettings();
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        ui::setService(&service);
        form = std::make_unique<TForm6>();
        form->AP()->resize(394, 90);
    }
    ~Fixture() {
        form.reset();
        cbomain::ResetState();
        ui::setService(nullptr);
        com_settings::FreeGlobalSettings();
    }
    // A 20-minute stereo take of a 440 Hz tone at 0.5, in the room a recording reserves.
    static void FillTake() {
        cbomain::ResetState();
        cbomain::ReserveTake(48000, 2);
        std::lock_guard<std::mutex> g(cbomain::RecLock);
        cbomain::RecData.resize(kTakeFloats);
        for (size_t i = 0; i < kTakeFloats; ++i)
            cbomain::RecData[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i / 2) / 48000.0));
        cbomain::RecRate = 48000;
        cbomain::RecChans = 2;
    }
    QTemporaryDir dir;
    ui::ScriptedService service;
    std::unique_ptr<TForm6> form;
};

Fixture& F() {
    static Fixture f;
    return f;
}

// The once-a-second rebuild while recording: one second more captured each time.
void BM_WaveformStepWhileRecording(benchmark::State& state) {
    Fixture& f = F();
    Fixture::FillTake();
    {
        // 10 s short of the limit, so the steps stay within a recording's length.
        std::lock_guard<std::mutex> g(cbomain::RecLock);
        cbomain::RecData.resize(kTakeFloats - 10 * 96000);
    }
    f.form->RebuildWaveform();
    std::vector<float> second(96000, 0.25f);
    for (auto _ : state) {
        state.PauseTiming();
        cbomain::AppendCaptured(second.data(), second.size());
        state.ResumeTiming();
        f.form->RebuildWaveform();
    }
}
BENCHMARK(BM_WaveformStepWhileRecording)->Unit(benchmark::kMillisecond)->Iterations(10);

// A full rebuild after an edit (the gain moved): the 16-bit view of the take and the back
// buffer painted at the window's width. The view's pages are in place, as they are after a
// recording (it grew with the take).
void BM_FullRebuildAndPaint(benchmark::State& state) {
    Fixture& f = F();
    Fixture::FillTake();
    f.form->RebuildWaveform();
    QImage target(f.form->AP()->size(), QImage::Format_RGB32);
    int gain = 0;
    for (auto _ : state) {
        cbomain::GainDb = (++gain % 2);
        f.form->RebuildWaveform();
        f.form->AP()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FullRebuildAndPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The preview moves the cursor every 10 ms: a repaint copies the buffer and draws one line.
void BM_CursorRepaint(benchmark::State& state) {
    Fixture& f = F();
    Fixture::FillTake();
    f.form->RebuildWaveform();
    QImage target(f.form->AP()->size(), QImage::Format_RGB32);
    f.form->AP()->render(&target);
    qint64 pos = 0;
    for (auto _ : state) {
        pos += 4000;
        f.form->AP()->SetCursorPos(pos % f.form->AP()->FileLen);
        f.form->AP()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_CursorRepaint)->Unit(benchmark::kMicrosecond);

// Save: conversion and the written file.
void BM_SaveWav(benchmark::State& state) {
    Fixture& f = F();
    Fixture::FillTake();
    const QString path = f.dir.filePath(QStringLiteral("take.wav"));
    for (auto _ : state) {
        f.service.answerFiles(QStringList{path});
        f.form->Button4Click();
    }
    if (!cbomain::VoiceTrackSaved) state.SkipWithError("not saved");
}
BENCHMARK(BM_SaveWav)->Unit(benchmark::kMillisecond)->Iterations(3);

// sox writing the same floats (raw 32-bit float in) as a 16-bit WAV.
void BM_SaveWavSox(benchmark::State& state) {
    Fixture& f = F();
    Fixture::FillTake();
    const QString raw = f.dir.filePath(QStringLiteral("take.f32"));
    {
        QFile out(raw);
        out.open(QIODevice::WriteOnly);
        std::lock_guard<std::mutex> g(cbomain::RecLock);
        out.write(reinterpret_cast<const char*>(cbomain::RecData.data()), qint64(kTakeFloats * 4));
    }
    const QString wav = f.dir.filePath(QStringLiteral("sox.wav"));
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("sox"), {"-t", "f32", "-r", "48000", "-c", "2", raw, "-b", "16", "-e", "signed-integer", wav});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) state.SkipWithError("sox failed");
    }
    QFile::remove(raw);
}
BENCHMARK(BM_SaveWavSox)->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest time a thread that takes RecLock (as the capture and the preview do, every
// block) waits while the main thread runs an edit (with an undo copy in place).
void LockWait(benchmark::State& state, void (TForm6::*AEdit)()) {
    Fixture& f = F();
    double worstUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fixture::FillTake();
        f.form->RebuildWaveform();
        f.form->AP()->SetCursorPos(qint64(kTakeFloats / 2) * 4);
        f.form->SaveUndo(); // an earlier edit's undo copy, as in a session after the first edit
        std::atomic<bool> stop{false};
        std::atomic<double> worst{0};
        std::thread taker([&] {
            while (!stop) {
                const auto t0 = std::chrono::steady_clock::now();
                { std::lock_guard<std::mutex> g(cbomain::RecLock); }
                const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
                if (us > worst) worst = us;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        state.ResumeTiming();
        (f.form.get()->*AEdit)();
        state.PauseTiming();
        stop = true;
        taker.join();
        worstUs = std::max(worstUs, worst.load());
        state.ResumeTiming();
    }
    state.counters["longest_lock_wait_us"] = worstUs;
}
void BM_LockWaitUndo(benchmark::State& s) { LockWait(s, &TForm6::Undo1Click); }
void BM_LockWaitDeleteBefore(benchmark::State& s) { LockWait(s, &TForm6::Deletebeforecursor1Click); }
void BM_LockWaitNormalize(benchmark::State& s) { LockWait(s, &TForm6::Normalize1Click); }
BENCHMARK(BM_LockWaitUndo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LockWaitDeleteBefore)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LockWaitNormalize)->Unit(benchmark::kMillisecond)->Iterations(2);

// The capture DSP's append of one 20 ms stereo block onto a take that grows to 20 minutes.
void BM_CaptureAppend(benchmark::State& state) {
    cbomain::ResetState();
    cbomain::ReserveTake(48000, 2);
    std::vector<float> block(1920, 0.1f);
    size_t n = 0;
    for (auto _ : state) {
        cbomain::AppendCaptured(block.data(), block.size());
        if ((n += block.size()) >= kTakeFloats) {
            state.PauseTiming();
            cbomain::ResetState();
            cbomain::ReserveTake(48000, 2);
            n = 0;
            state.ResumeTiming();
        }
    }
    std::ifstream st("/proc/self/status");
    std::string line;
    while (std::getline(st, line))
        if (line.rfind("VmHWM:", 0) == 0) state.counters["peak_rss_MiB"] = std::stod(line.substr(6)) / 1024.0;
}
BENCHMARK(BM_CaptureAppend)->Iterations(60000);

} // namespace
