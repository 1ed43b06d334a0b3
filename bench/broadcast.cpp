// Streaming outputs: the CPU of a station's MP3 output to a private icecast2 (our process and
// its lame; through the sound layer and through the real program) beside ffmpeg decoding the
// same file and encoding it with libmp3lame, the stopped program's CPU while it keeps a
// mount of each format (MP3, Ogg Vorbis, Opus, AAC) with silence, the audio
// thread's block time and the tap's wait for its snapshot while the statistics reader,
// UpdateEncoderStatus and settings saves take the outputs lock (pulled by this thread, and
// on a real-time paced sound card with its underruns), eight outputs feeding `cat`, and the
// built-in server with 50 curl listeners, also under a flood of idle connections. Figures are
// counters; the load average is reported beside them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "broadcast_main.h"
#include "common/sine_stream.h"
#include "common/tap_counters.h"
#include "broadcast_stats.h"
#include "cast/encoder.h"
#include "com_settings.h"
#include "com_settings_types.h"
#include "icecast_server.h"
#include "loopback_port.h"
#include "no_sound_card.h"
#include "pulse_server.h"
#include "mainthread.h"
#include "messagewindow.h"
#include "sound.h"
#include "devices/devices.h"

extern char** environ;

namespace {

namespace snd = platform::sound;
using SteadyClock = std::chrono::steady_clock;

double cpuSelf()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of a running process (user + system) from /proc.
double cpuOf(int pid)
{
    if (pid <= 0) return 0;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    double ut = 0, st = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) ut = std::stod(field);
        if (i == 15) st = std::stod(field);
    }
    return (ut + st) / double(sysconf(_SC_CLK_TCK));
}

double loadAverage()
{
    double l[1] = {0};
    getloadavg(l, 1);
    return l[0];
}

// Runs a program to its end; its CPU seconds (-1 on failure).
double runForCpu(const std::vector<std::string>& argv)
{
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
    int status = 0;
    rusage r{};
    if (wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void pump(int ms)
{
    const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
    do {
        platform::serveMainThreadCalls();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (SteadyClock::now() < end);
}

// The broadcasting unit on a temporary folder with a tone source.
struct Station {
    QTemporaryDir dir;
    TPlayerIni settings;
    std::unique_ptr<platform::MessageWindow> window =
        std::make_unique<platform::MessageWindow>([](quint32, quintptr, qintptr) -> qintptr { return 0; });
    snd::Handle source = 0;

    explicit Station(snd::Handle src = 0)
    {
        source = src ? src : benchtone::SineStream(0.4);
        broadcast_main::InitBroadcast(&settings, [](const QString&) {}, dir.path(), dir.path(), [] { return false; },
                                      window->handle());
        settings.bEnableBroadcast = true;
        broadcast_main::SetSourceChannel(source, 0);
    }
    ~Station()
    {
        broadcast_main::FinalizeBroadcast();
        pump(100);
        snd::freeChannel(source);
    }
    TBroadcastOutput* add(const QString& server, int format, const QString& password = QString())
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = settings.BOutputs()->Add();
        o->bEnabled = true;
        o->sServer = server;
        o->iFormat = format;
        o->sPassword = password;
        o->ReconnectMS = 1000;
        return o;
    }
    int addCat()
    {
        TBroadcastLock lock;
        TCustomEncoder* e = settings.CustomEncoders()->Add();
        e->CommandLine = QStringLiteral("cat");
        e->ContentType = QStringLiteral("audio/x-raw");
        return 7 + settings.CustomEncoders()->Count() - 1;
    }
    bool connected(int n)
    {
        TBroadcastLock lock;
        for (int i = 0; i < n; ++i)
            if (i >= settings.BOutputs()->Count() || !settings.BOutputs()->GetItem(i)->ReaderThrd) return false;
        return true;
    }
    bool startAll(int n)
    {
        for (int i = 0; i < n; ++i) broadcast_main::StartOutput(i);
        const auto end = SteadyClock::now() + std::chrono::seconds(20);
        while (!connected(n) && SteadyClock::now() < end) pump(20);
        return connected(n);
    }
    int encoderPid(int i)
    {
        TBroadcastLock lock;
        return platform::sound::cast::encodePid(settings.BOutputs()->GetItem(i)->hEncoder);
    }
    // Pulls `seconds` of the source in 20 ms blocks, `speed` times real time; false at its end.
    // queueUs gets the time this thread waited for a core during each block.
    bool play(double seconds, double speed, std::vector<double>* blockUs = nullptr, int blockMs = 20,
              std::vector<double>* queueUs = nullptr)
    {
        std::vector<float> buf(size_t(44100 * blockMs / 1000) * 2);
        auto next = SteadyClock::now();
        const int blocks = int(seconds * 1000 / blockMs);
        const int sched = queueUs ? ::open("/proc/thread-self/schedstat", O_RDONLY) : -1;
        for (int b = 0; b < blocks; ++b) {
            const double q0 = runQueueNs(sched);
            const auto t0 = SteadyClock::now();
            const auto got = snd::getData(source, buf.data(), std::uint32_t(buf.size() * 4));
            if (blockUs) blockUs->push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
            if (queueUs) queueUs->push_back((runQueueNs(sched) - q0) / 1000.0);
            if (got <= 0) return false;
            next += std::chrono::microseconds(std::int64_t(blockMs * 1000 / speed));
            if (b % 10 == 0) platform::serveMainThreadCalls();
            std::this_thread::sleep_until(next);
        }
        if (sched >= 0) ::close(sched);
        return true;
    }
    // The nanoseconds a thread has waited on a run queue (second field of its schedstat).
    static double runQueueNs(int fd)
    {
        if (fd < 0) return 0;
        char text[96] = {};
        if (::pread(fd, text, sizeof text - 1, 0) <= 0) return 0;
        unsigned long long run = 0, wait = 0;
        return std::sscanf(text, "%llu %llu", &run, &wait) == 2 ? double(wait) : 0;
    }
};

int freePort() { return testutil::freeLoopbackPort(); }

testutil::IcecastServer* icecast()
{
    return testutil::sharedIcecastServer(nullptr);
}

QString mp3File()
{
    static QTemporaryDir dir;
    static QString file = [] {
        const QString wav = dir.filePath(QStringLiteral("music.wav")), mp3 = dir.filePath(QStringLiteral("music.mp3"));
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                  QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("synth"),
                                                  QStringLiteral("60"), QStringLiteral("pinknoise"), QStringLiteral("sine"),
                                                  QStringLiteral("220-880"), QStringLiteral("vol"), QStringLiteral("0.3")});
        QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), wav, mp3});
        return QFileInfo::exists(mp3) ? mp3 : QString();
    }();
    return file;
}

// One minute of an MP3 file played by the sound layer and streamed as MP3 128 kbit/s to the
// private icecast2, at ten times real time; CPU seconds per hour of programme for our process
// and its lame, beside ffmpeg decoding the file and encoding it with libmp3lame.
void BM_StationMp3ToIcecast(benchmark::State& state)
{
    auto* ice = icecast();
    if (!ice) return state.SkipWithError("icecast2 did not start");
    const QString mp3 = mp3File();
    if (mp3.isEmpty()) return state.SkipWithError("no test file");
    double ours = 0, lame = 0, ffmpeg = 0, ffmpegQ2 = 0, hours = 0;
    for (auto _ : state) {
        const snd::Handle file = snd::createFileStream(mp3.toStdString(), snd::FlagDecode | snd::FlagFloat);
        if (!file) return state.SkipWithError("sound layer cannot open the file");
        {
            Station st(file);
            st.add(QStringLiteral("127.0.0.1:%1/bench.mp3").arg(ice->port()), 0,
                   QString::fromStdString(ice->sourcePassword()));
            if (!st.startAll(1)) return state.SkipWithError("no connection to icecast2");
            const int pid = st.encoderPid(0);
            const double c0 = cpuSelf(), l0 = cpuOf(pid);
            while (st.play(10, 10.0)) {
            }
            pump(1500); // the encoder finishes its input
            ours += cpuSelf() - c0;
            lame += cpuOf(pid) - l0;
            hours += 60.0 / 3600.0;
        }
        ffmpeg += runForCpu({"ffmpeg", "-v", "error", "-nostdin", "-i", mp3.toStdString(), "-c:a", "libmp3lame", "-b:a",
                             "128k", "-f", "mp3", "-y", "/dev/null"});
        // The same quality as lame's -h (quality 2) of the station's command line.
        ffmpegQ2 += runForCpu({"ffmpeg", "-v", "error", "-nostdin", "-i", mp3.toStdString(), "-c:a", "libmp3lame", "-b:a",
                               "128k", "-compression_level", "2", "-f", "mp3", "-y", "/dev/null"});
    }
    state.counters["ours_cpu_s_per_h"] = ours / hours;
    state.counters["lame_cpu_s_per_h"] = lame / hours;
    state.counters["ffmpeg_cpu_s_per_h"] = ffmpeg / hours;
    state.counters["ffmpeg_q2_cpu_s_per_h"] = ffmpegQ2 / hours;
    state.counters["ratio_to_ffmpeg"] = ffmpeg > 0 ? (ours + lame) / ffmpeg : 0;
    state.counters["ratio_to_ffmpeg_q2"] = ffmpegQ2 > 0 ? (ours + lame) / ffmpegQ2 : 0;
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    state.counters["peak_rss_MB"] = double(r.ru_maxrss) / 1024.0;
    state.counters["load_avg"] = loadAverage();
}
BENCHMARK(BM_StationMp3ToIcecast)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Child process ids of a process (every thread's children).
std::vector<int> childrenOf(int pid)
{
    std::vector<int> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(t).toStdString());
        int c = 0;
        while (f >> c) out.push_back(c);
    }
    return out;
}

// Peak resident memory of a running process in MB (VmHWM).
double peakRssMb(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The station job through the real program: `corvanta list` on the no-sound device plays
// three MP3 files (192 kbit/s, default transitions) in real time and streams MP3 128 kbit/s
// to the private icecast2. The program's and its lame's CPU over 60 s of programme, per hour,
// beside ffmpeg decoding the same files and encoding with libmp3lame at its default quality
// and at lame's -h quality (quality 2, what the station's command line asks for). lame_h:0
// runs the station with "--cbr --flush" in place of the default "--cbr --flush -h".
void BM_StationProgramToIcecast(benchmark::State& state)
{
    auto* ice = icecast();
    if (!ice) return state.SkipWithError("icecast2 did not start");
    const QString src = mp3File();
    if (src.isEmpty()) return state.SkipWithError("no test file");
    const int seconds = int(state.range(0));
    double ours = 0, lame = 0, ffmpeg = 0, ffmpegQ2 = 0, rss = 0, programme = 0, files = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("corvanta"));
        if (!QFile::copy(QStringLiteral(CV_PLAYER_PROGRAM), exe)) return state.SkipWithError("no program");
        QFile::setPermissions(exe, QFile::permissions(QStringLiteral(CV_PLAYER_PROGRAM)));
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            names << QStringLiteral("track%1.mp3").arg(i);
            QFile::copy(src, dir.filePath(names.last()));
        }
        auto write = [&](const QString& name, const QByteArray& data) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        };
        write(QStringLiteral("list.m3u8"), ("#EXTM3U\n" + names.join(u'\n') + u'\n').toUtf8());
        write(QStringLiteral("player.ini"),
              QStringLiteral("object PlayerIni: TPlayerIni\r\n  bEnableBroadcast = True\r\n  BOutputs = <\r\n    item\r\n"
                             "      bEnabled = True\r\n      sServer = '127.0.0.1:%1/prog.mp3'\r\n      sPassword = '%2'\r\n"
                             "      iFormat = 0\r\n      iBitrate = 128\r\n    end>\r\n%3end\r\n")
                  .arg(ice->port())
                  .arg(QString::fromStdString(ice->sourcePassword()))
                  .arg(state.range(1) ? QString() : QStringLiteral("  EncLame = '--cbr --flush'\r\n"))
                  .toUtf8());
        const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.path());
        if (env.isEmpty()) return state.SkipWithError("the folder cannot be written");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, {QStringLiteral("list"), dir.filePath(QStringLiteral("list.m3u8"))});
        if (!p.waitForStarted(30000)) return state.SkipWithError("the program did not start");
        const int pid = int(p.processId());
        int encoder = 0;
        for (int i = 0; i < 300 && !encoder; ++i) {
            if (ice->adminGet("/admin/stats").find("<source mount=\"/prog.mp3\"") != std::string::npos)
                for (int c : childrenOf(pid)) encoder = c;
            if (!encoder) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!encoder) {
            p.kill();
            p.waitForFinished(10000);
            return state.SkipWithError("the program's output did not reach icecast2");
        }
        const double c0 = cpuOf(pid), l0 = cpuOf(encoder);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        ours += cpuOf(pid) - c0;
        lame += cpuOf(encoder) - l0;
        rss = std::max(rss, peakRssMb(pid));
        programme += seconds;
        ::kill(pid_t(pid), SIGTERM);
        p.waitForFinished(30000);
        for (const QString& n : names) {
            const std::string f = dir.filePath(n).toStdString();
            ffmpeg += runForCpu({"ffmpeg", "-v", "error", "-nostdin", "-i", f, "-c:a", "libmp3lame", "-b:a", "128k", "-f",
                                 "mp3", "-y", "/dev/null"});
            ffmpegQ2 += runForCpu({"ffmpeg", "-v", "error", "-nostdin", "-i", f, "-c:a", "libmp3lame", "-b:a", "128k",
                                   "-compression_level", "2", "-f", "mp3", "-y", "/dev/null"});
            files += 60; // each file holds one minute
        }
    }
    const double perHour = 3600.0 / std::max(1.0, programme), ffPerHour = 3600.0 / std::max(1.0, files);
    state.counters["ours_cpu_s_per_h"] = ours * perHour;
    state.counters["lame_cpu_s_per_h"] = lame * perHour;
    state.counters["ffmpeg_cpu_s_per_h"] = ffmpeg * ffPerHour;
    state.counters["ffmpeg_q2_cpu_s_per_h"] = ffmpegQ2 * ffPerHour;
    state.counters["ratio_to_ffmpeg"] = ffmpeg > 0 ? (ours * perHour + lame * perHour) / (ffmpeg * ffPerHour) : 0;
    state.counters["ratio_to_ffmpeg_q2"] = ffmpegQ2 > 0 ? (ours * perHour + lame * perHour) / (ffmpegQ2 * ffPerHour) : 0;
    state.counters["program_peak_rss_MB"] = rss;
    state.counters["load_avg"] = loadAverage();
}
BENCHMARK(BM_StationProgramToIcecast)
    ->Args({60, 1})
    ->Args({60, 0})
    ->ArgNames({"seconds", "lame_h"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The player program stopped (started without a list, on the no-sound device) for `seconds`
// while it streams one output of each format (MP3, Ogg Vorbis, Opus, AAC, 128 kbit/s) to the
// private icecast2, which the broadcast feed keeps with silence paced by the clock: the
// program's own CPU in percent of one core (its encoder programs left out, each measured
// beside it), and the same program stopped with broadcasting off, so that the feed's own share
// shows. Every mount must be listed at the end.
void BM_StoppedStationFeed(benchmark::State& state)
{
    auto* ice = icecast();
    if (!ice) return state.SkipWithError("icecast2 did not start");
    const int seconds = int(state.range(0));
    struct Format {
        const char* mount;
        int format;
        int rate;
        const char* program; // the encoder program's name
        const char* counter;
    };
    static const Format formats[] = {{"/stopped.mp3", 0, 44100, "lame", "lame_cpu_pct"},
                                     {"/stopped.ogg", 1, 44100, "oggenc", "oggenc_cpu_pct"},
                                     {"/stopped.opus", 5, 48000, "opusenc", "opusenc_cpu_pct"},
                                     {"/stopped.aac", 2, 44100, "ffmpeg", "ffmpeg_aac_cpu_pct"}};
    constexpr int kFormats = int(std::size(formats));
    // CPU percent of one core over `seconds` of the stopped program, of the program and of each
    // format's encoder; mounts listed at the end. False when it did not come up.
    struct Run {
        double program = 0, encoders[kFormats] = {};
        int mounts = 0;
    };
    auto run = [&](bool broadcasting, Run& out) {
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("corvanta"));
        if (!QFile::copy(QStringLiteral(CV_PLAYER_PROGRAM), exe)) return false;
        QFile::setPermissions(exe, QFile::permissions(QStringLiteral(CV_PLAYER_PROGRAM)));
        QString outputs;
        for (const Format& f : formats)
            outputs += QStringLiteral("    item\r\n      bEnabled = True\r\n      sServer = '127.0.0.1:%1%2'\r\n"
                                      "      sPassword = '%3'\r\n      iFormat = %4\r\n      iBitrate = 128\r\n"
                                      "      iSampleRate = %5\r\n    end")
                           .arg(ice->port())
                           .arg(QLatin1String(f.mount), QString::fromStdString(ice->sourcePassword()))
                           .arg(f.format)
                           .arg(f.rate);
        QFile ini(dir.filePath(QStringLiteral("player.ini")));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(QStringLiteral("object PlayerIni: TPlayerIni\r\n  bEnableBroadcast = %1\r\n  BOutputs = <\r\n%2>\r\nend\r\n")
                          .arg(broadcasting ? QStringLiteral("True") : QStringLiteral("False"), outputs)
                          .toUtf8()) < 0)
            return false;
        ini.close();
        const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.path());
        if (env.isEmpty()) return false;
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, {});
        if (!p.waitForStarted(30000)) return false;
        const int pid = int(p.processId());
        const auto listed = [&] {
            const std::string xml = ice->adminGet("/admin/stats");
            int n = 0;
            for (const Format& f : formats) n += xml.find(std::string("<source mount=\"") + f.mount + "\"") != std::string::npos;
            return n;
        };
        const auto startedUp = [&] {
            QFile log(dir.filePath(QStringLiteral("startuplog.txt")));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("All done");
        };
        // Up (its start-up done, the mounts there when it broadcasts), then settled.
        bool up = false;
        for (int i = 0; i < 600 && !up; ++i) {
            up = startedUp() && (!broadcasting || listed() == kFormats);
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // Each encoder program by its name (stdbuf starts it in its own process).
        std::vector<std::pair<int, int>> encoders; // format index, process id
        for (int c : childrenOf(pid)) {
            std::ifstream comm("/proc/" + std::to_string(c) + "/comm");
            std::string name;
            std::getline(comm, name);
            for (int k = 0; k < kFormats; ++k)
                if (name == formats[k].program) encoders.push_back({k, c});
        }
        double c0 = cpuOf(pid), e0[kFormats] = {};
        for (const auto& [k, c] : encoders) e0[k] += cpuOf(c);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        out.program = 100.0 * (cpuOf(pid) - c0) / seconds;
        for (const auto& [k, c] : encoders) out.encoders[k] += 100.0 * (cpuOf(c) - e0[k]) / seconds;
        out.mounts = listed();
        ::kill(pid_t(pid), SIGTERM);
        p.waitForFinished(30000);
        return up;
    };
    Run on, off;
    for (auto _ : state) {
        if (!run(true, on)) return state.SkipWithError("the program's outputs did not reach icecast2");
        if (!run(false, off)) return state.SkipWithError("the program did not start");
    }
    state.counters["program_cpu_pct"] = on.program;
    state.counters["program_without_broadcast_cpu_pct"] = off.program;
    state.counters["feed_cpu_pct"] = on.program - off.program;
    double all = 0;
    for (int k = 0; k < kFormats; ++k) {
        state.counters[formats[k].counter] = on.encoders[k];
        all += on.encoders[k];
    }
    state.counters["encoders_cpu_pct"] = all;
    state.counters["mounts_listed_at_end"] = on.mounts;
    state.counters["load_avg"] = loadAverage();
}
BENCHMARK(BM_StoppedStationFeed)->Arg(60)->ArgName("seconds")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The outputs-lock traffic of a running station around four `cat` outputs into built-in
// servers: the statistics reader (100 ms interval), UpdateEncoderStatus and a player.ini save
// under the outputs lock every 20 ms, and every 5 s an output restart (which rebuilds the
// tap's snapshot twice).
struct LockTraffic {
    static constexpr int kOutputs = 4;
    Station& st;
    std::atomic<bool> stop{false};
    std::thread busy;
    int restarts = 0;
    explicit LockTraffic(Station& s) : st(s) {}
    // withTraffic false: the outputs only.
    bool start(bool withTraffic = true)
    {
        st.settings.StatsCheckInterval = 100;
        const int cat = st.addCat();
        for (int i = 0; i < kOutputs; ++i) st.add(QStringLiteral("[IL]:%1").arg(freePort()), cat);
        if (!st.startAll(kOutputs)) return false;
        if (!withTraffic) return true;
        broadcast_stats::StartStatsReader(&st.settings);
        busy = std::thread([this] {
            const QString ini = st.dir.filePath(QStringLiteral("player.ini"));
            while (!stop) {
                st.settings.UpdateEncoderStatus();
                {
                    TBroadcastLock lock;
                    st.settings.Save(ini);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        return true;
    }
    // Called once a second.
    void tick(int second)
    {
        if (second % 5 == 4) {
            broadcast_main::StartOutput(second % kOutputs);
            ++restarts;
        }
    }
    ~LockTraffic()
    {
        stop = true;
        if (busy.joinable()) busy.join();
        broadcast_stats::StopStatsReader();
    }
};

// The audio thread's 10 ms blocks pulled in real time by this thread with the tap to four
// outputs, for `seconds`, under the outputs-lock traffic. Block times in microseconds (the
// source, tap and pushes), the share of the slow blocks spent waiting for a core, and the
// tap's own figures.
void BM_AudioBlockWithOutputsLockTraffic(benchmark::State& state)
{
    std::vector<double> us, queue;
    int restarts = 0;
    for (auto _ : state) {
        Station st;
        LockTraffic traffic(st);
        if (!traffic.start()) return state.SkipWithError("outputs did not start");
        us.reserve(size_t(state.range(0)) * 100);
        broadcast_main::ResetTapFigures();
        for (int s = 0; s < state.range(0); ++s) {
            st.play(1, 1.0, &us, 10, &queue);
            traffic.tick(s);
        }
        restarts = traffic.restarts;
        benchtap::TapCounters(state);
    }
    // Blocks over 1 ms: how much of their time this thread waited for a core (preemption on a
    // loaded machine) rather than ran or waited for a lock.
    double slowUs = 0, slowQueueUs = 0, slowest = 0, slowestQueue = 0;
    int slow = 0;
    for (size_t i = 0; i < us.size() && i < queue.size(); ++i) {
        if (us[i] > slowest) {
            slowest = us[i];
            slowestQueue = queue[i];
        }
        if (us[i] > 1000) {
            ++slow;
            slowUs += us[i];
            slowQueueUs += std::min(queue[i], us[i]);
        }
    }
    state.counters["over_1ms"] = slow;
    state.counters["over_1ms_runqueue_share"] = slowUs > 0 ? slowQueueUs / slowUs : 0;
    state.counters["max_block_runqueue_us"] = slowestQueue;
    std::sort(us.begin(), us.end());
    auto pct = [&](double p) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, size_t(p * double(us.size())))]; };
    state.counters["blocks"] = double(us.size());
    state.counters["p50_us"] = pct(0.5);
    state.counters["p99_us"] = pct(0.99);
    state.counters["p99.99_us"] = pct(0.9999);
    state.counters["max_us"] = us.empty() ? 0 : us.back();
    state.counters["over_10ms"] = double(std::count_if(us.begin(), us.end(), [](double v) { return v > 10000; }));
    state.counters["restarts"] = restarts;
    state.counters["load_avg"] = loadAverage();
}
BENCHMARK(BM_AudioBlockWithOutputsLockTraffic)
    ->Arg(60)
    ->ArgName("seconds")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The same traffic with the source played by a sound card paced in real time (a private
// PulseAudio null sink): the device's mixing thread runs the tap, as in the player. The card's
// underruns over `seconds`, the seconds it played and the tap's figures. seconds:600 is the
// ten-minute run; traffic:0 is the same set-up (four connected outputs) without the traffic,
// to be run beside it as the machine's own share of underruns.
void BM_DeviceWithOutputsLockTraffic(benchmark::State& state)
{
    testutil::PulseServer pulse;
    std::string why;
    if (!pulse.start(&why) || !snd::rescanDevices()) return state.SkipWithError(("PulseAudio: " + why).c_str());
    int card = -1;
    snd::DeviceInfo info;
    for (int d = 0; d < snd::deviceCount(); ++d)
        if (snd::deviceInfo(d, info) && info.kind == snd::DeviceKind::PortAudio && info.name == "default") card = d;
    if (card < 0) return state.SkipWithError("no PulseAudio-backed default device");
    for (auto _ : state) {
        Station st;
        LockTraffic traffic(st);
        if (!traffic.start(state.range(1) != 0)) return state.SkipWithError("outputs did not start");
        if (!snd::initDevice(card)) return state.SkipWithError("device init failed");
        const snd::Handle mixer = snd::createMixer(48000, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
        snd::mixerAddChannel(mixer, st.source, 0);
        snd::setDeviceSource(card, snd::frameSource(mixer));
        pump(500); // the card runs
        snd::DeviceStatus before, after;
        snd::deviceStatus(card, before);
        broadcast_main::ResetTapFigures();
        for (int s = 0; s < state.range(0); ++s) {
            pump(1000);
            if (state.range(1)) traffic.tick(s);
        }
        snd::deviceStatus(card, after);
        benchtap::TapCounters(state);
        snd::setDeviceSource(card, nullptr);
        snd::freeDevice(card);
        snd::mixerRemoveChannel(st.source);
        snd::freeChannel(mixer);
        state.counters["underruns"] = double(after.underruns - before.underruns);
        state.counters["seconds_played"] = double(after.framesPlayed - before.framesPlayed) / 48000.0;
        state.counters["lost"] = after.lost ? 1 : 0;
        state.counters["restarts"] = traffic.restarts;
    }
    state.counters["load_avg"] = loadAverage();
}
BENCHMARK(BM_DeviceWithOutputsLockTraffic)
    ->Args({60, 1})
    ->Args({600, 1})
    ->Args({600, 0})
    ->ArgNames({"seconds", "traffic"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Eight outputs whose encoder is `cat` (into a built-in server without listeners), fed in real
// time for 10 s: our CPU (tap, mixers, feed threads, pipes) in percent of one core per output,
// and the cat programs' own.
void BM_EightCatOutputs(benchmark::State& state)
{
    const int outputs = 8;
    double ours = 0, cats = 0, secs = 0;
    for (auto _ : state) {
        Station st;
        const int cat = st.addCat();
        for (int i = 0; i < outputs; ++i) st.add(QStringLiteral("[IL]:%1").arg(freePort()), cat);
        if (!st.startAll(outputs)) return state.SkipWithError("outputs did not start");
        std::vector<int> pids;
        for (int i = 0; i < outputs; ++i) pids.push_back(st.encoderPid(i));
        st.play(1, 1.0);
        double c0 = cpuSelf(), k0 = 0;
        for (int p : pids) k0 += cpuOf(p);
        st.play(10, 1.0);
        ours += cpuSelf() - c0;
        double k1 = 0;
        for (int p : pids) k1 += cpuOf(p);
        cats += k1 - k0;
        secs += 10;
    }
    state.counters["ours_pct_core_per_output"] = 100.0 * ours / secs / outputs;
    state.counters["cat_pct_core_per_output"] = 100.0 * cats / secs / outputs;
    state.counters["load_avg"] = loadAverage();
}
BENCHMARK(BM_EightCatOutputs)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The threads of this process (from /proc).
int threadCount()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// A flood of idle connections to 127.0.0.1:port (a python3 child): `perSecond` connections a
// second that never send a request, the newest 2000 of them held open.
std::unique_ptr<QProcess> startIdleFlood(int port, int perSecond)
{
    static const char* script = R"(
import collections, resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
port, rate = int(sys.argv[1]), int(sys.argv[2])
held = collections.deque()
start = time.monotonic()
n = 0
while True:
    n += 1
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=1)
        held.append(s)
    except OSError:
        pass
    while len(held) > 2000:
        held.popleft().close()
    if n % 100 == 0:
        print(n, flush=True)
    wait = start + n / rate - time.monotonic()
    if wait > 0:
        time.sleep(wait)
)";
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QString::number(port),
                                         QString::number(perSecond)});
    if (!p->waitForStarted(10000)) return nullptr;
    return p;
}

// The built-in server with 50 curl listeners of an MP3 128 kbit/s output, measured over
// `seconds` once all have joined: our CPU (source, tap, feed, server threads) in percent of
// one core, the encoder's, the listener count while they listen and once they have gone, and
// the slowest listener's share of the stream's pace. With `floodPerSecond`, a flood of idle
// connections runs meanwhile (from before the listeners join): the most threads this process
// had, the connections the flood made a second and its own CPU.
void builtInServerListeners(benchmark::State& state, int seconds, int floodPerSecond)
{
    const int listeners = 50;
    double ours = 0, lame = 0, slowest = 0, fastest = 0, counted = 0, countedAfter = -1, flood = 0, floodRate = 0;
    int mostThreads = 0;
    for (auto _ : state) {
        Station st;
        const int port = freePort();
        st.add(QStringLiteral("[IL]:%1:%2").arg(port).arg(listeners), 0);
        if (!st.startAll(1)) return state.SkipWithError("the output did not start");
        st.play(2, 1.0);
        std::unique_ptr<QProcess> flooder;
        if (floodPerSecond > 0) {
            flooder = startIdleFlood(port, floodPerSecond);
            if (!flooder) return state.SkipWithError("python3 did not start");
            st.play(5, 1.0); // the flood under way before the listeners come
        }
        const double f0 = flooder ? cpuOf(int(flooder->processId())) : 0;
        // The connections the flood has made (it prints its count every hundred).
        auto floodCount = [&] {
            const QList<QByteArray> lines = flooder->readAllStandardOutput().trimmed().split('\n');
            return lines.isEmpty() ? 0.0 : lines.last().toDouble();
        };
        double made0 = 0;
        std::vector<std::unique_ptr<QProcess>> curls;
        for (int i = 0; i < listeners; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QString::number(seconds + 60),
                                              QStringLiteral("-o"), st.dir.filePath(QStringLiteral("l%1.mp3").arg(i)),
                                              QStringLiteral("http://127.0.0.1:%1/").arg(port)});
            curls.push_back(std::move(p));
        }
        auto count = [&] {
            TBroadcastLock lock;
            return st.settings.BOutputs()->GetItem(0)->Listeners();
        };
        double joinSeconds = 0;
        while (count() < listeners && joinSeconds < 20) {
            st.play(0.5, 1.0);
            joinSeconds += 0.5;
            mostThreads = std::max(mostThreads, threadCount());
        }
        state.counters["join_s"] = joinSeconds;
        st.play(1, 1.0); // every listener past its burst
        std::vector<qint64> size0;
        for (int i = 0; i < listeners; ++i) size0.push_back(QFileInfo(st.dir.filePath(QStringLiteral("l%1.mp3").arg(i))).size());
        const int pid = st.encoderPid(0);
        if (flooder) {
            flooder->waitForReadyRead(2000);
            made0 = floodCount();
        }
        const double c0 = cpuSelf(), l0 = cpuOf(pid);
        const auto t0 = SteadyClock::now();
        for (int s = 0; s < seconds; ++s) {
            st.play(1, 1.0);
            mostThreads = std::max(mostThreads, threadCount());
        }
        const double wall = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        ours += cpuSelf() - c0;
        lame += cpuOf(pid) - l0;
        if (flooder) {
            flood += cpuOf(int(flooder->processId())) - f0;
            flooder->waitForReadyRead(2000);
            floodRate = (floodCount() - made0) / wall;
        }
        counted = count();
        slowest = 1e9;
        fastest = 0;
        for (int i = 0; i < listeners; ++i) {
            const qint64 got = QFileInfo(st.dir.filePath(QStringLiteral("l%1.mp3").arg(i))).size() - size0[size_t(i)];
            const double pace = double(got) / (128000.0 / 8 * wall);
            slowest = std::min(slowest, pace);
            fastest = std::max(fastest, pace);
        }
        if (flooder) {
            flooder->kill();
            flooder->waitForFinished(3000);
        }
        for (auto& p : curls) {
            p->kill();
            p->waitForFinished(3000);
        }
        st.play(1, 1.0); // the server sees the closed connections
        countedAfter = count();
    }
    state.counters["ours_pct_core"] = 100.0 * ours / seconds;
    state.counters["lame_pct_core"] = 100.0 * lame / seconds;
    state.counters["listeners_counted"] = counted;
    state.counters["listeners_after_close"] = countedAfter;
    state.counters["slowest_pace"] = slowest;
    state.counters["fastest_pace"] = fastest;
    state.counters["most_threads"] = mostThreads;
    if (floodPerSecond > 0) {
        state.counters["flood_pct_core"] = 100.0 * flood / seconds;
        state.counters["flood_conn_per_s"] = floodRate;
    }
    state.counters["load_avg"] = loadAverage();
}

void BM_BuiltInServer50Listeners(benchmark::State& state)
{
    builtInServerListeners(state, int(state.range(0)), 0);
}
BENCHMARK(BM_BuiltInServer50Listeners)
    ->Arg(60)
    ->ArgName("seconds")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The same under a flood of `per_second` idle connections a second.
void BM_BuiltInServer50ListenersIdleFlood(benchmark::State& state)
{
    builtInServerListeners(state, int(state.range(0)), int(state.range(1)));
}
BENCHMARK(BM_BuiltInServer50ListenersIdleFlood)
    ->Args({60, 300})
    ->Args({60, 1000})
    ->ArgNames({"seconds", "per_second"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
