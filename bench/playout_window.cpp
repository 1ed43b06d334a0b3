// What the main window costs while on air: the real program (`corvanta list`) plays the same
// list of 20 three-minute MP3s in real time twice at once, side by side, each on a private
// PulseAudio null sink of its own: once with its main window (Qt's offscreen platform) and once
// headless (no display); beside them ffmpeg -re plays the list's first file on a third sink
// (the reference: a paced decode and nothing else). All three are measured over the same
// 90 s, which start once each of them is heard: the process's CPU seconds (all threads, from
// /proc) per hour of programme, and its peak resident memory (VmHWM). With load_per_core 1,
// a load process runs on each core this benchmark may use (`taskset -c 2-6` gives five).
// Goal: the window's CPU at most 1.2 times the headless CPU.
#include "busy_machine.h"
#include "busy_machine_run.h"
#include "program_folder.h"
#include "pulse_server.h"
#include "test_util.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTracks = 20;
constexpr int kTrackSeconds = 180;
constexpr int kMeasureSeconds = 90;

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

// One player on a sound server of its own, its sink's monitor recorded until it is heard.
struct Player {
    testutil::PulseServer server;
    QProcess process;
    bool heard = false;
    double cpuBefore = -1;
    double cpuSecondsPerHour = -1;
    double peakRssMb = -1;

    // Starts the server, its monitor and AProgram with AArgs in AEnv routed to the server.
    bool start(const QString& AProgram, const QStringList& AArgs, QProcessEnvironment AEnv, std::string* why) {
        if (!server.start(why)) return false;
        for (const std::string& line : server.environment()) {
            const auto eq = line.find('=');
            AEnv.insert(QString::fromStdString(line.substr(0, eq)), QString::fromStdString(line.substr(eq + 1)));
        }
        if (!server.startMonitor()) {
            *why = "the monitor did not start";
            return false;
        }
        process.setProcessEnvironment(AEnv);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(AProgram, AArgs);
        if (process.waitForStarted(30000)) return true;
        *why = "a program did not start";
        return false;
    }
    bool running() const { return process.state() == QProcess::Running; }
    // True once its first tone is heard; the monitor stops then.
    bool listen(int AFreq) {
        if (!heard && busyrun::heardUntil(server.monitorSoFar(), AFreq) > 0) {
            heard = true;
            server.stopMonitor();
        }
        return heard;
    }
    void begin() { cpuBefore = cpuSeconds(process.processId()); }
    void end() {
        const double after = cpuSeconds(process.processId());
        if (cpuBefore >= 0 && after >= 0 && running()) {
            cpuSecondsPerHour = (after - cpuBefore) * 3600.0 / kMeasureSeconds;
            peakRssMb = ::peakRssMb(process.processId());
        }
    }
    ~Player() {
        if (running()) {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(60000)) process.kill();
        }
        process.waitForFinished(5000);
    }
};

double loadAverage() {
    double l[1] = {0};
    return ::getloadavg(l, 1) == 1 ? l[0] : -1;
}

void BM_PlayoutWindowVsHeadless(benchmark::State& state) {
    for (auto _ : state) {
        testutil::BusyMachine load(int(state.range(0)));
        std::string why;
        // Twenty tones of three minutes, 220 to 695 Hz: an hour of programme, played by both.
        QTemporaryDir files;
        QByteArray rows = "#EXTM3U\n";
        std::vector<std::thread> makers;
        std::atomic<int> made{0};
        for (int i = 0; i < kTracks; ++i) {
            const QString name = files.filePath(QStringLiteral("t%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
            rows += name.toUtf8() + "\n";
            makers.emplace_back([&, name, i] {
                if (busyrun::mp3Tone(name, 220 + 25 * i, kTrackSeconds)) ++made;
            });
            if (makers.size() == 4 || i == kTracks - 1) {
                for (std::thread& t : makers) t.join();
                makers.clear();
            }
        }
        const QString list = files.filePath(QStringLiteral("list.m3u8"));
        if (made != kTracks || !testutil::writeFile(list, rows)) return state.SkipWithError("the list could not be made");
        // Each player has a folder of its own, which is its data folder.
        ProgramFolder windowFolder, headlessFolder;
        if (!windowFolder.ok() || !headlessFolder.ok()) return state.SkipWithError("the program could not be copied");
        if (state.range(0) > 0 && !load.start(&why)) return state.SkipWithError(why.c_str());

        const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment window = base;
        window.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcessEnvironment headless = base;
        for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) headless.remove(QString::fromLatin1(v));
        const QStringList args{QStringLiteral("list"), list};
        // Declared in this order, destroyed in the reverse: each server gives back the
        // environment it found.
        std::array<std::unique_ptr<Player>, 3> players;
        for (auto& p : players) p = std::make_unique<Player>();
        Player& w = *players[0];
        Player& h = *players[1];
        Player& ff = *players[2];
        if (!w.start(windowFolder.exe(), args, window, &why) || !h.start(headlessFolder.exe(), args, headless, &why) ||
            !ff.start(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-nostdin", "-re", "-i", files.filePath(QStringLiteral("t00.mp3")), "-f", "alsa", "default"},
                      base, &why))
            return state.SkipWithError(why.c_str());
        for (int i = 0; i < 1200; ++i) {
            bool all = true;
            for (auto& p : players) all = p->listen(220) && all;
            if (all) break;
            QThread::msleep(50);
        }
        for (auto& p : players)
            if (!p->heard || !p->running()) return state.SkipWithError("a player was not heard");
        for (auto& p : players) p->begin();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        for (auto& p : players) p->end();
        if (w.cpuSecondsPerHour < 0 || h.cpuSecondsPerHour < 0) return state.SkipWithError("the list did not play");
        state.counters["window_cpu_s_per_h"] = w.cpuSecondsPerHour;
        state.counters["headless_cpu_s_per_h"] = h.cpuSecondsPerHour;
        state.counters["window_vs_headless"] = h.cpuSecondsPerHour > 0 ? w.cpuSecondsPerHour / h.cpuSecondsPerHour : 0;
        state.counters["window_peak_rss_mb"] = w.peakRssMb;
        state.counters["headless_peak_rss_mb"] = h.peakRssMb;
        state.counters["ffmpeg_cpu_s_per_h"] = ff.cpuSecondsPerHour;
        state.counters["ffmpeg_peak_rss_mb"] = ff.peakRssMb;
        state.counters["load_processes"] = load.processes();
        state.counters["load_avg"] = loadAverage();
    }
}

} // namespace

BENCHMARK(BM_PlayoutWindowVsHeadless)
    ->ArgName("load_per_core")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
