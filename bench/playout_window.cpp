// What the main window costs while on air: the real program (`corvanta list`) plays the same
// list of 20 three-minute MP3s in real time on a private PulseAudio null sink, once with its
// main window (Qt's offscreen platform) and once headless (no display), one after the other
// in one run; then ffmpeg -re plays the list's first file on the same device (the reference:
// a paced decode and nothing else). Each is measured for 60 s from the moment its sound is
// heard: the process's CPU seconds (all threads, from /proc) per hour of programme, and its
// peak resident memory (VmHWM). Goal: the window's CPU at most 1.2 times the headless CPU.
#include "busy_machine_run.h"
#include "program_folder.h"
#include "pulse_server.h"
#include "test_util.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTracks = 20;
constexpr int kTrackSeconds = 180;
constexpr int kMeasureSeconds = 60;

struct Usage {
    double cpuSecondsPerHour = -1;
    double peakRssMb = -1;
};

// User and system CPU seconds of a process, all its threads.
double cpuSeconds(qint64 pid) {
    const QByteArray stat = testutil::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> f = stat.mid(close + 2).split(' ');
    if (f.size() < 13) return -1;
    return double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double peakRssMb(qint64 pid) {
    const QString status = QString::fromLatin1(testutil::readFile(QStringLiteral("/proc/%1/status").arg(pid)));
    const auto m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(status);
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// Starts AProgram with AArgs in AEnv, waits until the monitor hears AFreq, then measures
// kMeasureSeconds; the process is ended afterwards.
Usage measure(testutil::PulseServer& AServer, const QString& AProgram, const QStringList& AArgs,
              const QProcessEnvironment& AEnv, int AFreq) {
    Usage u;
    if (!AServer.startMonitor()) return u;
    QProcess p;
    p.setProcessEnvironment(AEnv);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(AProgram, AArgs);
    bool heard = false;
    if (p.waitForStarted(30000))
        for (int i = 0; i < 1200 && !heard && p.state() == QProcess::Running; ++i) {
            heard = busyrun::heardUntil(AServer.monitorSoFar(), AFreq) > 0;
            if (!heard) QThread::msleep(50);
        }
    AServer.stopMonitor();
    if (heard) {
        const double before = cpuSeconds(p.processId());
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double after = cpuSeconds(p.processId());
        if (before >= 0 && after >= 0 && p.state() == QProcess::Running) {
            u.cpuSecondsPerHour = (after - before) * 3600.0 / kMeasureSeconds;
            u.peakRssMb = peakRssMb(p.processId());
        }
    }
    if (p.state() == QProcess::Running) {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(60000)) p.kill();
    }
    p.waitForFinished(5000);
    return u;
}

void BM_PlayoutWindowVsHeadless(benchmark::State& state) {
    for (auto _ : state) {
        testutil::PulseServer server;
        std::string why;
        if (!server.start(&why)) return state.SkipWithError(why.c_str());
        ProgramFolder prog;
        if (!prog.ok()) return state.SkipWithError("the program could not be copied");
        // Twenty tones of three minutes, 220 to 695 Hz: an hour of programme.
        QByteArray rows = "#EXTM3U\n";
        std::vector<std::thread> makers;
        std::atomic<int> made{0};
        for (int i = 0; i < kTracks; ++i) {
            const QString name = QStringLiteral("t%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
            rows += name.toUtf8() + "\n";
            makers.emplace_back([&, name, i] {
                if (busyrun::mp3Tone(prog.path(name), 220 + 25 * i, kTrackSeconds)) ++made;
            });
            if (makers.size() == 4 || i == kTracks - 1) {
                for (std::thread& t : makers) t.join();
                makers.clear();
            }
        }
        const QString list = prog.path(QStringLiteral("list.m3u8"));
        if (made != kTracks || !testutil::writeFile(list, rows)) return state.SkipWithError("the list could not be made");

        QProcessEnvironment window = QProcessEnvironment::systemEnvironment();
        window.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) headless.remove(QString::fromLatin1(v));
        const QStringList args{QStringLiteral("list"), list};
        const Usage w = measure(server, prog.exe(), args, window, 220);
        const Usage h = measure(server, prog.exe(), args, headless, 220);
        const Usage ff = measure(server, QStringLiteral("ffmpeg"),
                                 {"-v", "error", "-re", "-i", prog.path(QStringLiteral("t00.mp3")), "-f", "alsa", "default"},
                                 QProcessEnvironment::systemEnvironment(), 220);
        if (w.cpuSecondsPerHour < 0 || h.cpuSecondsPerHour < 0) return state.SkipWithError("the list did not play");
        state.counters["window_cpu_s_per_h"] = w.cpuSecondsPerHour;
        state.counters["headless_cpu_s_per_h"] = h.cpuSecondsPerHour;
        state.counters["window_vs_headless"] = h.cpuSecondsPerHour > 0 ? w.cpuSecondsPerHour / h.cpuSecondsPerHour : 0;
        state.counters["window_peak_rss_mb"] = w.peakRssMb;
        state.counters["headless_peak_rss_mb"] = h.peakRssMb;
        state.counters["ffmpeg_cpu_s_per_h"] = ff.cpuSecondsPerHour;
        state.counters["ffmpeg_peak_rss_mb"] = ff.peakRssMb;
    }
}

} // namespace

BENCHMARK(BM_PlayoutWindowVsHeadless)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
