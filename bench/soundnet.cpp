// Network streams over loopback: time from the start to the first decoded frame (the server
// sends the first 5 s at once, as Icecast's burst on connect does; default 5000 ms buffer),
// through the sound layer alone and through the player's stream object into its owner's
// mixer; and the CPU time one 128 kbit/s MP3 stream with ICY metadata costs per hour of
// audio (download, metadata cutting, decoding), next to ffmpeg's command-line tool decoding
// the same stream from the same server in the same run.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>
#include <thread>

#include "audio_netstream.h"
#include "sound.h"
#include "soundnet.h"

namespace snd = platform::sound;

namespace {

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The stream server with a 60 s CBR 128 kbit/s MP3 made by sox and lame, started once.
class Server {
public:
    Server() {
        const QString d = dir.path();
        QProcess sox, lame;
        sox.start("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", d + "/a.wav", "synth", "60", "pinknoise", "vol", "0.3"});
        sox.waitForFinished(60000);
        lame.start("lame", {"--quiet", "-b", "128", "--cbr", d + "/a.wav", d + "/a.mp3"});
        lame.waitForFinished(120000);
        proc.start("/usr/bin/python3", {QStringLiteral(CV_STREAM_TEST_SERVER), "--dir", d});
        if (proc.waitForStarted(60000) && proc.waitForReadyRead(60000)) port = proc.readLine().trimmed().toInt();
    }
    ~Server() {
        proc.kill();
        proc.waitForFinished(5000);
    }
    std::string url(const char* query) const { return "http://127.0.0.1:" + std::to_string(port) + query; }
    QTemporaryDir dir;
    QProcess proc;
    int port = 0;
};

Server& server() {
    static Server s;
    return s;
}

constexpr const char* kBurst = "/stream?file=a.mp3&metaint=16000&titles=Artist%20-%20Song&burst=80000&bps=16000";

void BM_LayerStartToFirstFrame(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("stream server did not start");
    snd::setNetBufferMs(5000);
    std::vector<float> buf(1024 * 2);
    for (auto _ : state) {
        const snd::Handle h = snd::createURLStream(server().url(kBurst), snd::FlagFloat | snd::FlagDecode);
        if (!h) return state.SkipWithError("open failed");
        while (snd::getData(h, buf.data(), std::uint32_t(buf.size() * 4)) <= 0) {
        }
        state.PauseTiming();
        snd::freeChannel(h);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayerStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StreamObjectStartToFirstFrameInMixer(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("stream server did not start");
    std::vector<float> buf(1024 * 2);
    platform::MessageWindow owner;
    for (auto _ : state) {
        const snd::Handle mixer = snd::createMixer(96000, 2, snd::FlagFloat | snd::FlagDecode);
        auto s = std::make_unique<TNetworkStream>(QString::fromStdString(server().url(kBurst)), 1, owner.handle(), 5000, 10000);
        s->StreamCreate(snd::FlagFloat | snd::FlagDecode, 1, 0, mixer);
        while (snd::getData(mixer, buf.data(), std::uint32_t(buf.size() * 4)) <= 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.PauseTiming();
        s.reset();
        snd::freeChannel(mixer);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StreamObjectStartToFirstFrameInMixer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// 60 s of audio as fast as the server sends it: CPU seconds per audio hour, in percent of
// one core.
constexpr const char* kWhole = "/stream?file=a.mp3&metaint=16000&titles=A~B~C&loop=0";

void BM_StreamCpuPerAudioHour(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("stream server did not start");
    snd::setNetBufferMs(5000);
    std::vector<float> buf(4096 * 2);
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds(RUSAGE_SELF);
        const snd::Handle h = snd::createURLStream(server().url(kWhole), snd::FlagFloat | snd::FlagDecode);
        if (!h) return state.SkipWithError("open failed");
        std::int64_t frames = 0, got;
        while ((got = snd::getData(h, buf.data(), std::uint32_t(buf.size() * 4))) >= 0 &&
               snd::isActive(h) != snd::ActiveState::Stopped)
            frames += got / 8;
        snd::freeChannel(h);
        cpu += cpuSeconds(RUSAGE_SELF) - c0;
        audio += double(frames) / 44100.0;
    }
    state.counters["cpu_percent_of_core"] = audio > 0 ? cpu / audio * 100.0 : 0;
    state.counters["cpu_s_per_audio_hour"] = audio > 0 ? cpu / audio * 3600.0 : 0;
}
BENCHMARK(BM_StreamCpuPerAudioHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegToolCpuPerAudioHour(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("stream server did not start");
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds(RUSAGE_CHILDREN);
        QProcess ff;
        ff.start("ffmpeg", {"-v", "error", "-nostdin", "-i", QString::fromStdString(server().url(kWhole)), "-f", "null", "-"});
        if (!ff.waitForFinished(120000) || ff.exitCode() != 0) return state.SkipWithError("ffmpeg failed");
        cpu += cpuSeconds(RUSAGE_CHILDREN) - c0;
        audio += 60.0;
    }
    state.counters["cpu_percent_of_core"] = cpu / audio * 100.0;
    state.counters["cpu_s_per_audio_hour"] = cpu / audio * 3600.0;
}
BENCHMARK(BM_FfmpegToolCpuPerAudioHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
