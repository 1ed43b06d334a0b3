// Mixdown speed: a 60-minute list (15 generated four-minute tracks, 44.1 kHz stereo, 1 s
// crossfades) rendered to a null encoder (a program that only reads its input) and to FLAC,
// in real-time multiples; the main thread's worst event delay during the render (a 10 ms
// timer's lateness) is reported beside it, with the most processor time the main thread spent
// between two ticks (its own work, whatever the machine's load). `flac` encoding the same hour of raw PCM by
// itself is measured in the same run for the ratio.
// A slow encoder (a program that takes its input at 20 times real time, slower than the render
// makes it): the process's memory growth while it reads (nothing may queue up) and the longest
// time the program waited on an empty input (a write the render held back).
// bench-main: widgets
#include <benchmark/benchmark.h>

#include "audio_playback.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "frm_mixdown.h"
#include "streamarchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <ctime>

namespace {

// Writes an executable script.
void WriteProgram(const QString& AFileName, const QByteArray& AText) {
    QDir().mkpath(QFileInfo(AFileName).path());
    QFile f(AFileName);
    f.open(QIODevice::WriteOnly);
    f.write(AText);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString Sine(const QString& AFileName, int ASeconds) {
    QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", AFileName, "synth",
                                              QString::number(ASeconds), "sine", "440", "gain", "-6"});
    return AFileName;
}

void AddTracks(TPlaylist& AList, const QString& AFile, int ACount) {
    for (int i = 0; i < ACount; ++i) {
        TPlaylistItem* it = AList.AddTrack(AFile, TPlaylistAddParams());
        it->T.Title = QStringLiteral("Track %1").arg(i + 1);
        it->InfoLoaded = true;
    }
}

constexpr int kSlowRate = 44100 * 4 * 20; // bytes per second the slow encoder takes: 20 x real time

struct Setup {
    QTemporaryDir Dir;
    TProfile Profile;
    TPlaylist List;  // 15 x 240 s
    TPlaylist Short; // 6 x 60 s
    Setup() {
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&Profile);
        com_settings::SetUserDir(Dir.path() + u'/');
        TPlFileType* general = Profile.FileTypes()->GetItem(1);
        general->IsMix = true;
        general->Mix = 1.0f;
        general->IsFadeOut = true;
        general->FadeOut = 1.0f;
        Profile.MixdownCuesheet = true;
        AddTracks(List, Sine(Dir.filePath(QStringLiteral("track.wav")), 240), 15);
        AddTracks(Short, Sine(Dir.filePath(QStringLiteral("short.wav")), 60), 6);
        // The null encoder: a "lame" of the plug-ins folder that reads its input to the end.
        WriteProgram(Dir.filePath(QStringLiteral("null/Plugins/lame")), "#!/bin/sh\nexec cat > /dev/null\n");
        // The slow encoder: takes its input at kSlowRate in 20 ms steps and notes the longest
        // time a read found nothing waiting (once the stream has begun).
        WriteProgram(Dir.filePath(QStringLiteral("slow/Plugins/lame")),
                     QStringLiteral("#!/usr/bin/env python3\n"
                                    "import os, time\n"
                                    "rate, step = %1, %1 // 50\n"
                                    "longest, total, t0 = 0.0, 0, None\n"
                                    "while True:\n"
                                    "    a = time.monotonic()\n"
                                    "    b = os.read(0, step)\n"
                                    "    if not b: break\n"
                                    "    if t0 is None: t0 = time.monotonic()\n"
                                    "    else: longest = max(longest, time.monotonic() - a)\n"
                                    "    total += len(b)\n"
                                    "    d = t0 + total / rate - time.monotonic()\n"
                                    "    if d > 0: time.sleep(d)\n"
                                    "open('%2', 'w').write('%.1f\\n' % (longest * 1000))\n")
                         .arg(kSlowRate)
                         .arg(Dir.filePath(QStringLiteral("slow-wait.txt")))
                         .toUtf8());
    }
};

Setup& S() {
    static Setup s;
    return s;
}

// The calling thread's processor time: what it worked, without the time the machine gave others.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

qint64 RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// One render on the main thread's event loop, watched by a 10 ms timer: its worst lateness, the
// number of ticks more than 50 ms late; the resident memory once a tenth of the audio is done
// and its peak after.
struct Watched {
    double Seconds = 0;
    qint64 WorstDelayMs = 0;
    int LateTicks = 0;
    double WorstCpuMs = 0; // the main thread's processor time between two ticks, at most
    qint64 RssAtTenthKb = 0;
    qint64 RssPeakKb = 0;
};

Watched Render(TRenderer& ARenderer, const TPlaylist& AList, double AAudioSeconds) {
    Watched w;
    const std::int64_t tenth = std::int64_t(AAudioSeconds * 44100 * 8 / 10); // the mix is float stereo
    QElapsedTimer lateness;
    QTimer probe;
    probe.setInterval(10);
    double lastCpu = -1;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double cpu = ThreadCpuMs();
        if (lateness.isValid()) {
            const qint64 late = lateness.elapsed() - 10;
            w.WorstDelayMs = std::max(w.WorstDelayMs, late);
            if (late > 50) ++w.LateTicks;
            w.WorstCpuMs = std::max(w.WorstCpuMs, cpu - lastCpu);
        }
        lastCpu = cpu;
        lateness.restart();
    });
    probe.start();
    // The memory is read ten times a second by a timer of its own (reading it costs the main
    // thread time the probe would count).
    QTimer memory;
    memory.setInterval(100);
    QObject::connect(&memory, &QTimer::timeout, [&] {
        if (ARenderer.TotalBytes() < tenth) return;
        const qint64 rss = RssKb();
        if (w.RssAtTenthKb == 0) w.RssAtTenthKb = rss;
        w.RssPeakKb = std::max(w.RssPeakKb, rss);
    });
    memory.start();
    QElapsedTimer t;
    t.start();
    // The main thread sleeps in its event loop as under the dialog (no polling loop here).
    QEventLoop loop;
    ARenderer.OnDone = [&] { loop.quit(); };
    ARenderer.Render(&AList);
    if (!ARenderer.Done()) loop.exec();
    w.Seconds = t.elapsed() / 1000.0;
    return w;
}

// The same probe with no render: the machine's own lateness of a 10 ms timer (the baseline of
// the figures above, which the load of the machine sets).
void BM_MainThreadIdle(benchmark::State& state) {
    qint64 worst = 0;
    int late = 0;
    for (auto _ : state) {
        QElapsedTimer lateness;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (lateness.isValid()) {
                const qint64 l = lateness.elapsed() - 10;
                worst = std::max(worst, l);
                if (l > 50) ++late;
            }
            lateness.restart();
        });
        probe.start();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    state.counters["worst_main_delay_ms"] = double(worst);
    state.counters["main_delays_over_50ms"] = late;
}
BENCHMARK(BM_MainThreadIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_MixdownHour(benchmark::State& state) {
    const int format = int(state.range(0)); // 0 the null encoder, 3 FLAC
    streamarchive::SetProgramFolder(format == 0 ? S().Dir.filePath(QStringLiteral("null")) : QString());
    const double audio = 15 * 239.0 + 1; // the crossfades overlap one second each
    double seconds = 0;
    qint64 worstDelay = 0;
    double worstCpu = 0;
    int late = 0;
    for (auto _ : state) {
        TRenderer r(44100, 2, 128, format, S().Dir.filePath(format == 0 ? QStringLiteral("null.mp3") : QStringLiteral("hour.flac")));
        const Watched w = Render(r, S().List, audio);
        seconds += w.Seconds;
        worstDelay = std::max(worstDelay, w.WorstDelayMs);
        worstCpu = std::max(worstCpu, w.WorstCpuMs);
        late += w.LateTicks;
    }
    state.counters["x_realtime"] = audio * state.iterations() / seconds;
    state.counters["worst_main_delay_ms"] = double(worstDelay);
    state.counters["main_delays_over_50ms"] = late;
    state.counters["worst_main_cpu_between_ticks_ms"] = worstCpu;
    streamarchive::SetProgramFolder(QString());
}
BENCHMARK(BM_MixdownHour)->Arg(0)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_MixdownSlowEncoder(benchmark::State& state) {
    streamarchive::SetProgramFolder(S().Dir.filePath(QStringLiteral("slow")));
    const double audio = 6 * 59.0 + 1;
    const QString waitFile = S().Dir.filePath(QStringLiteral("slow-wait.txt"));
    Watched w;
    double longestWait = 0;
    for (auto _ : state) {
        QFile::remove(waitFile);
        TRenderer r(44100, 2, 128, 0, S().Dir.filePath(QStringLiteral("slow.mp3")));
        w = Render(r, S().Short, audio);
        QFile f(waitFile);
        if (!f.open(QIODevice::ReadOnly)) state.SkipWithError("the slow encoder wrote no figure");
        longestWait = std::max(longestWait, f.readAll().trimmed().toDouble());
    }
    state.counters["x_realtime"] = audio / w.Seconds;
    state.counters["encoder_x_realtime"] = kSlowRate / (44100.0 * 4);
    state.counters["rss_at_tenth_MB"] = w.RssAtTenthKb / 1024.0;
    state.counters["rss_growth_after_MB"] = (w.RssPeakKb - w.RssAtTenthKb) / 1024.0;
    state.counters["audio_MB_to_encoder"] = audio * 44100 * 4 / 1e6;
    state.counters["encoder_longest_input_wait_ms"] = longestWait;
    state.counters["worst_main_delay_ms"] = double(w.WorstDelayMs);
    state.counters["main_delays_over_50ms"] = w.LateTicks;
    state.counters["worst_main_cpu_between_ticks_ms"] = w.WorstCpuMs;
    streamarchive::SetProgramFolder(QString());
}
BENCHMARK(BM_MixdownSlowEncoder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// flac alone on the same hour of raw PCM (made once by sox).
void BM_FlacAloneHour(benchmark::State& state) {
    const QString raw = S().Dir.filePath(QStringLiteral("hour.raw"));
    if (!QFile::exists(raw)) {
        QStringList args{"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-t", "raw", raw, "synth", "3600", "sine", "440", "gain", "-6"};
        QProcess::execute(QStringLiteral("sox"), args);
    }
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess::execute(QStringLiteral("flac"), {"-s", "-f", "--channels=2", "--bps=16", "--sample-rate=44100", "--force-raw-format",
                                                   "--sign=signed", "--endian=little", "-o", S().Dir.filePath("alone.flac"), raw});
        seconds += t.elapsed() / 1000.0;
    }
    state.counters["x_realtime"] = 3600.0 * state.iterations() / seconds;
}
BENCHMARK(BM_FlacAloneHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
