// The remote-control server: status requests per second and their 99th-percentile latency
// with wrk on loopback (25 connections, bounded run), the same while 25 password guessers on
// another address (127.0.0.2) keep trying and while 32 slow clients from four addresses hold
// places, the main-thread time of a playbackinfo answer and
// the getplaylist answers of a 10,000-item playlist; memory over many request targets of
// 2 MiB (refused), a setartwork request with a picture of 500 KB, and a real-time paced sound
// card's underruns while wrk runs.
#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "audio_playback.h"
#include "loopback_port.h"
#include "audio_playback_player.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_remote.h"
#include "dm_player.h"
#include "mainthread.h"
#include "sound.h"
#include "devices/devices.h"
#include "pulse_server.h"
#include "raw_http.h"

namespace {

struct World {
    QTemporaryDir dir;
    TProfile profile;
    TPlayerSettings settings;
    std::unique_ptr<TdmPlayer> dm;
    platform::sound::Handle mix = 0;
    std::unique_ptr<TPlayback> player;
    TPlaylist pl;
    int port = 0;

    World() {
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::CreateGlobalSettings();
        com_settings::SetCurrentProfile(&profile);
        dm = std::make_unique<TdmPlayer>();
        mix = platform::sound::createMixer(48000, 2, platform::sound::FlagFloat | platform::sound::FlagMixerNonStop);
        player = std::make_unique<TPlayback>(mix, 0, nullptr, [] { return 0.0; });
        player->FileTypes = profile.FileTypes();
        player->PlayerSettings = &settings;
        player->ProfileSettings = &profile;
        dm->UsePlayback(player.get());
        pl.SetPlayback(player.get());
        player->SetCurrentPlaylist(&pl);
        TPlayerIni* ini = com_settings::PlayerIni();
        ini->RemotePassword = QStringLiteral("secret");
        ini->RemoteLocalhostOnly = true;
        port = FreePort();
        ini->RemotePort = port;
    }
    // The data module stops its playback when it ends, so it goes before the playback.
    ~World() { dm.reset(); }
    static int FreePort() { return testutil::freeLoopbackPort(); }
    void Fill(int ACount) {
        pl.ClearPlaylist(cfAll);
        for (int i = 0; i < ACount; ++i) {
            TPlaylistItem* it = pl.AddTrack(QStringLiteral("/music/Artist %1 - Title %1.mp3").arg(i), TPlaylistAddParams());
            it->InfoLoaded = true;
            it->T.Artist = QStringLiteral("Artist %1").arg(i);
            it->T.Title = QStringLiteral("Title %1").arg(i);
            it->T.Album = QStringLiteral("Album & more");
            it->T.Duration = 180000 + i;
            it->TrackTitle = it->T.Artist + QStringLiteral(" - ") + it->T.Title;
        }
        if (ACount > 0) pl.SetCurrentTrack(pl.Items(ACount / 2));
    }
    QString Url(const char* AQuery) const { return QStringLiteral("http://127.0.0.1:%1/?%2").arg(port).arg(QLatin1String(AQuery)); }
};

World& world() {
    static World w;
    return w;
}

struct WrkResult {
    double rps = 0;
    double p99ms = 0;
    qint64 errors = 0;
    qint64 requests = 0;
    double serverCpuS = 0; // this process (the server and the waiting main thread)
    double wrkCpuS = 0;    // the wrk processes
    double wallS = 0;
    double load1 = 0;      // load average over the last minute, at the start
    bool ok = false;
};

double CpuSeconds(int AWho) {
    rusage u{};
    ::getrusage(AWho, &u);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

double LoadAverage() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

double ToMs(const QString& AValue, const QString& AUnit) {
    const double v = AValue.toDouble();
    if (AUnit == QLatin1String("us")) return v / 1000.0;
    if (AUnit == QLatin1String("s")) return v * 1000.0;
    return v;
}

// Runs wrk processes at once on their own threads; the main thread serves the server's
// main-thread steps meanwhile. The first one's figures are returned.
WrkResult RunWrk(const std::vector<QStringList>& AArgs) {
    std::vector<QString> outs(AArgs.size());
    std::atomic<int> done{0};
    const double load = LoadAverage();
    const double self0 = CpuSeconds(RUSAGE_SELF), children0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto wall0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < AArgs.size(); ++i)
        threads.emplace_back([&, i] {
            QProcess p;
            p.start(QStringLiteral("wrk"), AArgs[i]);
            p.waitForFinished(120000);
            outs[i] = QString::fromLocal8Bit(p.readAllStandardOutput());
            ++done;
            platform::wakeMainThreadWaiters();
        });
    platform::waitServingMainThread([&] { return done.load() == int(AArgs.size()); });
    for (std::thread& t : threads) t.join();
    WrkResult r;
    r.load1 = load;
    r.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.serverCpuS = CpuSeconds(RUSAGE_SELF) - self0;
    r.wrkCpuS = CpuSeconds(RUSAGE_CHILDREN) - children0;
    for (const QString& o : outs)
        r.requests += QRegularExpression(QStringLiteral("(\\d+) requests in")).match(o).captured(1).toLongLong();
    const QString& o = outs[0];
    const auto rps = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(o);
    const auto p99 = QRegularExpression(QStringLiteral("99%\\s+([0-9.]+)(us|ms|s)")).match(o);
    r.ok = rps.hasMatch() && p99.hasMatch();
    r.rps = rps.captured(1).toDouble();
    r.p99ms = ToMs(p99.captured(1), p99.captured(2));
    for (const char* what : {"connect (\\d+)", "read (\\d+)", "write (\\d+)", "timeout (\\d+)", "Non-2xx or 3xx responses: (\\d+)"})
        r.errors += QRegularExpression(QLatin1String(what)).match(o).captured(1).toLongLong();
    // wrk's own error line (connect, read, write, timeout) and the count of other answers.
    if (!r.ok || r.errors > 0) fprintf(stderr, "%s\n", o.toLocal8Bit().constData());
    return r;
}

void Report(benchmark::State& state, const WrkResult& r) {
    state.counters["requests_per_s"] = r.rps;
    state.counters["p99_ms"] = r.p99ms;
    state.counters["errors"] = double(r.errors);
    state.counters["load1"] = r.load1;
    // CPU shares in cores over the run, and this process's CPU per request of every wrk.
    state.counters["server_cores"] = r.wallS > 0 ? r.serverCpuS / r.wallS : 0;
    state.counters["wrk_cores"] = r.wallS > 0 ? r.wrkCpuS / r.wallS : 0;
    state.counters["server_cpu_us_per_req"] = r.requests > 0 ? r.serverCpuS * 1e6 / double(r.requests) : 0;
}

// The server stopped, then the run's figures beside the plain run's before it, and their ratio;
// false (the benchmark marked) when wrk gave none.
bool ReportBesidePlain(benchmark::State& state, const WrkResult& r, const WrkResult& plain) {
    cv_remote::StopRemoteControl();
    if (!r.ok || !plain.ok) {
        state.SkipWithError("wrk gave no figures");
        return false;
    }
    Report(state, r);
    state.counters["plain_requests_per_s"] = plain.rps;
    state.counters["plain_p99_ms"] = plain.p99ms;
    state.counters["ratio"] = plain.rps > 0 ? r.rps / plain.rps : 0;
    return true;
}

void BM_StatusWrk25Connections(benchmark::State& state) {
    World& w = world();
    w.Fill(20);
    cv_remote::StartRemoteControl();
    if (!cv_remote::IsRunning()) return state.SkipWithError("server did not start");
    WrkResult r;
    for (auto _ : state)
        r = RunWrk({{"-t2", "-c25", "-d5s", "--latency", w.Url("pass=secret&action=status")}});
    cv_remote::StopRemoteControl();
    if (!r.ok) return state.SkipWithError("wrk gave no figures");
    Report(state, r);
}
BENCHMARK(BM_StatusWrk25Connections)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Status requests on 127.0.0.1 with wrk (10 connections), once alone and once while 25
// password guessers on 127.0.0.2 (clients of our own, in this process: wrk cannot choose its
// source address) send wrong passwords: that address holds at most 8 places, its first 5
// guesses wait 200 ms, then it waits out its back-off and is answered at once. The argument is
// each guesser's pause after an answer or a refused connection: 0 sends the next at once (a
// flood of connections, which costs the machine's CPU whatever the guard does), 200 the pace
// each guesser had while every wrong password waited 200 ms. The figures are the run with the
// guessers; plain_requests_per_s and ratio compare.
void BM_StatusWhileWrongPasswordsWait(benchmark::State& state) {
    World& w = world();
    w.Fill(20);
    cv_remote::ResetPasswordGuard();
    cv_remote::StartRemoteControl();
    if (!cv_remote::IsRunning()) return state.SkipWithError("server did not start");
    const QStringList status{"-t1", "-c10", "-d5s", "--latency", w.Url("pass=secret&action=status")};
    const int64_t pauseMs = state.range(0);
    WrkResult plain, r;
    std::atomic<long> guesses{0}, slow{0};
    for (auto _ : state) {
        plain = RunWrk({status});
        std::atomic<bool> stop{false};
        std::vector<std::thread> guessers;
        for (int i = 0; i < 25; ++i)
            guessers.emplace_back([&] {
                while (!stop) {
                    const auto t0 = std::chrono::steady_clock::now();
                    const testutil::RawReply g = testutil::rawGet(w.port, "pass=wrong&action=status", "127.0.0.2");
                    if (g.status == 0) { // closed at once: no place
                        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(1, pauseMs)));
                        continue;
                    }
                    ++guesses;
                    if (std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(200)) ++slow;
                    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
            });
        r = RunWrk({status});
        stop = true;
        for (std::thread& t : guessers) t.join();
    }
    if (!ReportBesidePlain(state, r, plain)) return;
    state.counters["guesses_answered"] = double(guesses.load());
    state.counters["guesses_waited_200ms"] = double(slow.load());
}
BENCHMARK(BM_StatusWhileWrongPasswordsWait)->Arg(0)->Arg(200)->ArgName("guess_pause_ms")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Status requests on 127.0.0.1 with wrk (10 connections), once alone and once while four
// other addresses (127.0.0.2 to .5) each keep 8 slow connections open (a byte every second,
// never a whole request line) and reconnect 20 ms after one is closed: they fill every place
// that other computers may take and give way to this computer's newcomers. The figures are the run with
// the slow clients; plain_requests_per_s and ratio compare (goal: within 10 %).
void BM_StatusWhileSlowClientsHold(benchmark::State& state) {
    World& w = world();
    w.Fill(20);
    cv_remote::StartRemoteControl();
    if (!cv_remote::IsRunning()) return state.SkipWithError("server did not start");
    const QStringList status{"-t1", "-c10", "-d5s", "--latency", w.Url("pass=secret&action=status")};
    WrkResult plain, r;
    std::atomic<long> connects{0};
    for (auto _ : state) {
        plain = RunWrk({status});
        std::atomic<bool> stop{false};
        std::vector<std::thread> slow;
        for (int i = 0; i < 32; ++i)
            slow.emplace_back([&, i] {
                const std::string from = "127.0.0." + std::to_string(2 + i / 8);
                while (!stop) {
                    const int fd = testutil::connectFrom(w.port, from.c_str());
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    ++connects;
                    // A byte a second until the server closes the connection.
                    while (!stop) {
                        if (::send(fd, "G", 1, MSG_NOSIGNAL) != 1) break;
                        pollfd p{fd, POLLIN, 0};
                        char c;
                        if (::poll(&p, 1, 1000) > 0 && ::recv(fd, &c, 1, 0) <= 0) break;
                    }
                    ::close(fd);
                    // Back at once, as a client that holds on would be (not a flood of connects).
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        // The slow clients take their places first.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        r = RunWrk({status});
        stop = true;
        for (std::thread& t : slow) t.join();
    }
    if (!ReportBesidePlain(state, r, plain)) return;
    state.counters["slow_connects"] = double(connects.load());
}
BENCHMARK(BM_StatusWhileSlowClientsHold)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The whole playbackinfo answer built on the main thread (its main-thread step and the rest).
void BM_PlaybackInfoMainThread(benchmark::State& state) {
    world().Fill(200);
    for (auto _ : state) benchmark::DoNotOptimize(cv_remote::GetPlaybackInfo().Body.size());
}
BENCHMARK(BM_PlaybackInfoMainThread)->Unit(benchmark::kMicrosecond);

void BM_GetPlaylist10000(benchmark::State& state) {
    world().Fill(10000);
    qint64 bytes = 0;
    for (auto _ : state) {
        const cv_remote::TAnswer a = state.range(0) ? cv_remote::GetPlaylistFast(0) : cv_remote::GetPlaylist(-1, -1);
        bytes = a.Body.size();
        benchmark::DoNotOptimize(a.Body.data());
    }
    state.counters["answer_bytes"] = double(bytes);
}
BENCHMARK(BM_GetPlaylist10000)->Arg(0)->Arg(1)->ArgName("getplaylist2")->Unit(benchmark::kMillisecond);

// Resident memory of this process in KiB (VmRSS).
long RssKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// Requests whose target is 2 MiB long (refused with 414 once the line passes 1 MiB), each on
// a fresh connection: the process's resident memory after 200 of them and after 1,000 more;
// the growth shows memory kept per request. (The name is the benchmark's first one, when
// targets of 100 KB were refused.)
void BM_LongUrl100KBMemory(benchmark::State& state) {
    World& w = world();
    w.Fill(20);
    cv_remote::StartRemoteControl();
    if (!cv_remote::IsRunning()) return state.SkipWithError("server did not start");
    long before = 0, after = 0;
    std::atomic<int> wrong{0};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread client([&] {
            for (int i = 0; i < 1200; ++i) {
                const testutil::RawReply r = testutil::rawExchange(
                    w.port, testutil::filled("GET /?pass=secret&action=status&x=", 2 << 20, 'a', " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
                if (r.status != 414) ++wrong;
                if (i == 199) before = RssKb();
            }
            after = RssKb();
            done = true;
            platform::wakeMainThreadWaiters();
        });
        platform::waitServingMainThread([&] { return done.load(); });
        client.join();
    }
    cv_remote::StopRemoteControl();
    state.counters["rss_before_kb"] = double(before);
    state.counters["rss_growth_kb"] = double(after - before);
    state.counters["not_414"] = double(wrong.load());
    state.counters["us_per_request"] =
        benchmark::Counter(1200.0 * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongUrl100KBMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// setartwork with a picture of about 500 KB (a query of about 700 KB): from the request's
// first byte sent to the whole answer read, on loopback.
void BM_SetArtwork500KB(benchmark::State& state) {
    World& w = world();
    const QString jpg = w.dir.filePath(QStringLiteral("big.jpg"));
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                        "color=s=720x720,geq=lum='random(1)*255':cb='random(2)*255':cr=128", "-frames:v", "1",
                                        "-q:v", "2", jpg});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0) return state.SkipWithError("ffmpeg failed");
    QFile f(jpg);
    if (!f.open(QIODevice::ReadOnly)) return state.SkipWithError("no picture");
    const QByteArray picture = f.readAll();
    const std::string request = "GET /?pass=secret&action=setartwork&data=" +
                                QUrl::toPercentEncoding(QString::fromLatin1(picture.toBase64())).toStdString() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    cv_remote::StartRemoteControl();
    if (!cv_remote::IsRunning()) return state.SkipWithError("server did not start");
    int bad = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        int status = 0;
        std::thread client([&] {
            status = testutil::rawExchange(w.port, testutil::filled(request, 0, 0)).status;
            done = true;
            platform::wakeMainThreadWaiters();
        });
        platform::waitServingMainThread([&] { return done.load(); });
        client.join();
        if (status != 200) ++bad;
    }
    cv_remote::StopRemoteControl();
    state.counters["picture_bytes"] = double(picture.size());
    state.counters["request_bytes"] = double(request.size());
    state.counters["not_200"] = double(bad);
}
BENCHMARK(BM_SetArtwork500KB)->Unit(benchmark::kMillisecond)->UseRealTime();

int g_card = -1; // the PortAudio default device on the private PulseAudio server

// A sound card paced in real time (the private PulseAudio null sink) plays a decoded tone file
// through a mixer while wrk loads the server with status requests for 10 s: the card's
// underruns over the run.
void BM_RealDeviceWhileWrk(benchmark::State& state) {
    namespace snd = platform::sound;
    if (g_card < 0) return state.SkipWithError("no PulseAudio-backed default device");
    World& w = world();
    w.Fill(200);
    const QString tone = w.dir.filePath(QStringLiteral("tone.wav"));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "30", "sine", "440", "vol", "0.5"});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0) return state.SkipWithError("sox failed");
    cv_remote::StartRemoteControl();
    if (!cv_remote::IsRunning()) return state.SkipWithError("server did not start");
    if (!snd::initDevice(g_card)) return state.SkipWithError("device init failed");
    const snd::Handle mixer = snd::createMixer(48000, 2, snd::FlagDecode | snd::FlagFloat | snd::FlagMixerNonStop);
    const snd::Handle file = snd::createFileStream(tone.toStdString(), snd::FlagDecode | snd::FlagFloat);
    snd::mixerAddChannel(mixer, file, 0);
    snd::setDeviceSource(g_card, snd::frameSource(mixer));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the card runs
    snd::DeviceStatus before, after;
    snd::deviceStatus(g_card, before);
    WrkResult r;
    for (auto _ : state)
        r = RunWrk({{"-t2", "-c25", "-d10s", "--latency", w.Url("pass=secret&action=status")}});
    snd::deviceStatus(g_card, after);
    snd::setDeviceSource(g_card, nullptr);
    snd::freeDevice(g_card);
    snd::freeChannel(file);
    snd::freeChannel(mixer);
    cv_remote::StopRemoteControl();
    if (!r.ok) return state.SkipWithError("wrk gave no figures");
    Report(state, r);
    state.counters["underruns"] = double(after.underruns - before.underruns);
    state.counters["seconds_played"] = double(after.framesPlayed - before.framesPlayed) / 48000.0;
    state.counters["lost"] = after.lost ? 1 : 0;
}
BENCHMARK(BM_RealDeviceWhileWrk)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testutil::PulseServer pulse;
    {
        namespace snd = platform::sound;
        std::string why;
        if (pulse.start(&why) && snd::rescanDevices()) {
            snd::DeviceInfo info;
            for (int d = 0; d < snd::deviceCount(); ++d)
                if (snd::deviceInfo(d, info) && info.kind == snd::DeviceKind::PortAudio && info.name == "default") g_card = d;
        } else {
            std::fprintf(stderr, "PulseAudio cannot start: %s\n", why.c_str());
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
