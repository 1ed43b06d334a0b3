// Sound layer throughput: decoding plus mixing of two crossfading sources beside the ffmpeg
// command line decoding the same files, 32 resampled sources into a 48 kHz mixer, and an
// hour of crossfading rendered offline through the block renderer.
#include <benchmark/benchmark.h>

#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <random>

#include "offlinerenderer.h"
#include "sound.h"

using namespace platform::sound;

namespace {

constexpr int kFileSeconds = 60;

struct Files {
    QTemporaryDir dir;
    std::string wavA, wavB, mp3A, mp3B;
    Files() {
        auto p = [&](const char* n) { return (dir.path() + "/" + n).toStdString(); };
        wavA = p("a.wav");
        wavB = p("b.wav");
        mp3A = p("a.mp3");
        mp3B = p("b.mp3");
        const std::string len = std::to_string(kFileSeconds);
        std::system(("sox -n -r 44100 -c 2 -b 16 " + wavA + " synth " + len + " pinknoise vol 0.3 2>/dev/null").c_str());
        std::system(("sox -n -r 44100 -c 2 -b 16 " + wavB + " synth " + len + " sine 440 vol 0.3 2>/dev/null").c_str());
        std::system(("lame --quiet -b 192 " + wavA + " " + mp3A).c_str());
        std::system(("lame --quiet -b 192 " + wavB + " " + mp3B).c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

// Mixes A and B into a 48 kHz mixer with a 5 s crossfade by envelopes; returns seconds mixed.
double crossfade(const std::string& a, const std::string& b) {
    Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerEnd);
    Handle ha = createFileStream(a, FlagFloat);
    Handle hb = createFileStream(b, FlagFloat);
    const std::int64_t f = 8; // bytes per mixer frame
    const std::int64_t fadeAt = (kFileSeconds - 5) * 48000ll;
    mixerAddChannel(mix, ha, FlagAutoFree | FlagSourceNoRampIn);
    mixerSetEnvelope(ha, {{fadeAt * f, 1.0f}, {(fadeAt + 240000) * f, 0.0f}});
    mixerAddChannel(mix, hb, FlagAutoFree | FlagSourceNoRampIn, fadeAt * f);
    mixerSetEnvelope(hb, {{0, 0.0f}, {240000 * f, 1.0f}});
    std::vector<float> buf(960 * 2);
    std::int64_t frames = 0, got;
    while ((got = getData(mix, buf.data(), static_cast<std::uint32_t>(buf.size() * 4))) > 0) {
        frames += got / 8;
        benchmark::DoNotOptimize(buf.data());
    }
    freeChannel(mix);
    return double(frames) / 48000.0;
}

void BM_DecodeMixTwoCrossfading(benchmark::State& state) {
    const bool mp3 = state.range(0) == 1;
    const auto& a = mp3 ? files().mp3A : files().wavA;
    const auto& b = mp3 ? files().mp3B : files().wavB;
    double audio = 0;
    for (auto _ : state) audio += crossfade(a, b);
    state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.SetLabel(mp3 ? "mp3 44.1k -> 48k" : "wav 44.1k -> 48k");
}
BENCHMARK(BM_DecodeMixTwoCrossfading)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The ffmpeg command line decoding both files to raw floats (nothing mixed, no resampling).
void BM_FfmpegCliDecodeBoth(benchmark::State& state) {
    const bool mp3 = state.range(0) == 1;
    const auto& a = mp3 ? files().mp3A : files().wavA;
    const auto& b = mp3 ? files().mp3B : files().wavB;
    double audio = 0;
    for (auto _ : state) {
        for (const auto& f : {a, b})
            std::system(("ffmpeg -v error -i " + f + " -f f32le -y /dev/null").c_str());
        audio += 2.0 * kFileSeconds;
    }
    state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.SetLabel(mp3 ? "mp3" : "wav");
}
BENCHMARK(BM_FfmpegCliDecodeBoth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 32 generated 44.1 kHz sources resampled into one 48 kHz mixer: time per second of audio.
void BM_Mix32Resampled(benchmark::State& state) {
    Handle mix = createMixer(48000, 2, FlagFloat);
    for (int i = 0; i < 32; ++i) {
        auto rng = std::make_shared<std::minstd_rand>(i + 1);
        Handle s = createProcStream(44100, 2, FlagFloat, [rng](void* buf, std::uint32_t bytes) {
            float* f = static_cast<float*>(buf);
            for (std::uint32_t k = 0; k < bytes / 4; ++k) f[k] = static_cast<float>((*rng)() % 2001) / 20000.0f - 0.05f;
            return bytes;
        });
        mixerAddChannel(mix, s, FlagAutoFree);
        setAttribute(s, Attribute::Volume, 0.5f);
    }
    std::vector<float> buf(240 * 2);
    for (auto _ : state) {
        for (int blk = 0; blk < 200; ++blk) getData(mix, buf.data(), static_cast<std::uint32_t>(buf.size() * 4)); // 1 s
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetLabel("per second of 48 kHz stereo audio");
    freeChannel(mix);
}
BENCHMARK(BM_Mix32Resampled)->Unit(benchmark::kMillisecond);

// An hour of two looping sources crossfading every 3 minutes (5 s slides), rendered in
// 240-frame blocks through the offline renderer with its thread hand-off per block.
void BM_HourOfCrossfadesOffline(benchmark::State& state) {
    for (auto _ : state) {
        Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
        Handle a = createFileStream(files().wavA, FlagFloat | FlagLoop);
        Handle b = createFileStream(files().wavB, FlagFloat | FlagLoop);
        mixerAddChannel(mix, a, FlagAutoFree);
        mixerAddChannel(mix, b, FlagAutoFree);
        setAttribute(b, Attribute::Volume, 0.0f);
        OfflineRenderer r(mix);
        r.setKeepOutput(false);
        bool aUp = true;
        std::int64_t next = 180 * 48000ll;
        r.setBetweenBlocks([&] {
            if (r.renderedFrames() < next) return;
            next += 180 * 48000ll;
            aUp = !aUp;
            slideAttribute(a, Attribute::Volume, aUp ? 1.0f : 0.0f, 5000);
            slideAttribute(b, Attribute::Volume, aUp ? 0.0f : 1.0f, 5000);
        });
        r.render(3600 * 48000ll);
        freeChannel(mix);
    }
    state.SetLabel("3600 s of audio per iteration");
}
BENCHMARK(BM_HourOfCrossfadesOffline)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
