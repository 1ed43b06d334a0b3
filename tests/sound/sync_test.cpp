// Syncs, DSP callbacks and effects: exact frames, the pulling thread, priorities, removal and
// freeing while blocks run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "fixtures.h"
#include "pull.h"
#include "sound.h"

using namespace platform::sound;

namespace {

using soundtest::pull;

Handle sine(double hz, float amp = 0.5f, int rate = 48000) {
    auto n = std::make_shared<std::int64_t>(0);
    return createProcStream(rate, 1, FlagFloat, [=](void* buf, std::uint32_t bytes) {
        float* f = static_cast<float*>(buf);
        for (std::uint32_t i = 0; i < bytes / 4; ++i) f[i] = amp * static_cast<float>(std::sin(2 * M_PI * hz * double((*n)++) / rate));
        return bytes;
    });
}

float peakOf(const std::vector<float>& v, std::size_t from) {
    float p = 0;
    for (std::size_t i = from; i < v.size(); ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

} // namespace

TEST(SoundSync, PositionSyncFiresOnThePullingThreadAtTheExactFrame) {
    soundtest::Fixtures fx;
    QString wav = fx.timecode("tc.wav", 48000);
    Handle ch = createFileStream(wav.toStdString(), FlagFloat);
    Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerEnd);
    ASSERT_TRUE(mixerAddChannel(mix, ch, FlagSourceNoRampIn));
    std::thread::id firedOn;
    std::int64_t posAtFire = -1, data = -1;
    int fires = 0, lateFires = 0;
    // The callback mutes the channel: the mix shows exactly where it ran.
    setSync(ch, SyncType::Position, 12347 * 8, SyncOnce, [&](SyncHandle, Handle h, std::int64_t d) {
        firedOn = std::this_thread::get_id();
        posAtFire = getPosition(h);
        data = d;
        ++fires;
        setAttribute(h, Attribute::Volume, 0.0f);
    });
    setSync(ch, SyncType::Position, 48000 * 8, 0, [&](SyncHandle, Handle, std::int64_t) { ++lateFires; }); // the end
    std::vector<float> out;
    std::thread::id pullerId;
    std::thread puller([&] {
        pullerId = std::this_thread::get_id();
        std::vector<float> b;
        while (!(b = pull(mix, 1000)).empty()) out.insert(out.end(), b.begin(), b.end());
    });
    puller.join();
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(firedOn, pullerId);
    EXPECT_EQ(posAtFire, 12347 * 8);
    EXPECT_EQ(data, 12347 * 8);
    ASSERT_EQ(out.size(), 48000u * 2);
    EXPECT_EQ(soundtest::timecodeOf(&out[12346 * 2]), 12346);
    EXPECT_EQ(out[12347 * 2], 0.0f);
    EXPECT_EQ(out[12347 * 2 + 1], 0.0f);
    EXPECT_EQ(lateFires, 0); // a sync at or past the end never fires
    freeChannel(mix);
    freeChannel(ch);
}

// A mixer that ends with its source ends in the block that the source's last frame closes, so
// a sync at its end frame (a cue-out muting it) never fires, and a resampling consumer hears
// its last frames.
TEST(SoundSync, AMixerEndingWithItsSourceFiresNoSyncAtItsEndFrame) {
    Handle push = createPushStream(44100, 2, FlagFloat);
    const std::vector<float> frames(4410 * 2, 0.25f);
    ASSERT_GT(pushData(push, frames.data(), std::uint32_t(frames.size() * 4), true), 0);
    Handle inner = createMixer(44100, 2, FlagFloat | FlagMixerEnd);
    Handle outer = createMixer(48000, 2, FlagFloat);
    ASSERT_TRUE(mixerAddChannel(inner, push, FlagSourceNoRampIn | FlagAutoFree));
    ASSERT_TRUE(mixerAddChannel(outer, inner, FlagSourceNoRampIn));
    std::atomic<int> atEnd{0}, ends{0};
    setSync(inner, SyncType::Position, 4410 * 8, SyncOnce, [&](SyncHandle, Handle h, std::int64_t) {
        ++atEnd;
        setAttribute(h, Attribute::Volume, 0.0f);
    });
    setSync(inner, SyncType::End, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++ends; });
    std::vector<float> out;
    for (std::vector<float> b; !(b = pull(outer, 480)).empty() && out.size() < 9600 * 2;) out.insert(out.end(), b.begin(), b.end());
    EXPECT_EQ(atEnd, 0);
    EXPECT_EQ(ends, 1);
    ASSERT_GE(out.size(), 4800u * 2);
    for (int i = 100; i < 4790; ++i) ASSERT_NEAR(out[std::size_t(i) * 2], 0.25f, 0.01f) << i;
    freeChannel(outer);
    freeChannel(inner);
}

// A mixer whose sources give nothing stalls: its Stall sync fires once on the pulling thread
// when a pull comes up short (data 0, after the DSPs have had every frame before), not again
// while it stays stalled, and once when a pull gets all it asked for again (data 1, after the
// DSPs have had that block). A channel that ends tells none.
TEST(SoundSync, StallSyncTellsWhenAMixStopsAndPlaysAgain) {
    Handle mix = createMixer(44100, 2, FlagFloat);
    Handle push = createPushStream(44100, 2, FlagFloat);
    ASSERT_TRUE(mixerAddChannel(mix, push, FlagSourceNoRampIn));
    const std::vector<float> frames(1000 * 2, 0.25f);
    std::vector<std::pair<std::int64_t, long>> told; // (data, frames the DSP had seen)
    std::atomic<long> dspFrames{0};
    std::thread::id toldOn;
    setDsp(mix, [&](DspHandle, Handle, float*, int n, int) { dspFrames += n; }, 0);
    setSync(mix, SyncType::Stall, 0, 0, [&](SyncHandle, Handle, std::int64_t data) {
        told.push_back({data, dspFrames.load()});
        toldOn = std::this_thread::get_id();
    });
    pushData(push, frames.data(), std::uint32_t(frames.size() * 4));
    std::thread::id pullerId;
    std::thread puller([&] {
        pullerId = std::this_thread::get_id();
        EXPECT_EQ(pull(mix, 400).size(), 800u);
        EXPECT_EQ(pull(mix, 400).size(), 800u);
        EXPECT_EQ(pull(mix, 400).size(), 800u); // the last 200 frames, then silence
        for (int i = 0; i < 5; ++i) EXPECT_EQ(pull(mix, 400).size(), 0u);
    });
    puller.join();
    EXPECT_EQ(toldOn, pullerId);
    EXPECT_EQ(isActive(mix), ActiveState::Stalled);
    pushData(push, frames.data(), std::uint32_t(frames.size() * 4));
    EXPECT_EQ(pull(mix, 400).size(), 800u);
    EXPECT_EQ(pull(mix, 400).size(), 800u);
    EXPECT_EQ(told, (std::vector<std::pair<std::int64_t, long>>{{0, 1200}, {1, 1600}}));

    // A source that ends: the mixer ends with it, and its last short pull tells nothing.
    told.clear();
    Handle ending = createMixer(44100, 2, FlagFloat | FlagMixerEnd);
    Handle last = createPushStream(44100, 2, FlagFloat);
    ASSERT_TRUE(mixerAddChannel(ending, last, FlagSourceNoRampIn | FlagAutoFree));
    setSync(ending, SyncType::Stall, 0, 0, [&](SyncHandle, Handle, std::int64_t data) { told.push_back({data, 0}); });
    pushData(last, frames.data(), std::uint32_t(frames.size() * 4), true);
    EXPECT_EQ(pull(ending, 600).size(), 1200u);
    EXPECT_EQ(pull(ending, 600).size(), 800u);
    EXPECT_EQ(pull(ending, 600).size(), 0u);
    EXPECT_EQ(isActive(ending), ActiveState::Stopped);
    EXPECT_TRUE(told.empty());
    for (Handle h : {mix, push, ending}) freeChannel(h);
}

TEST(SoundSync, EndOnceFreeOnAutoFreeAndRemovalWhileFiring) {
    soundtest::Fixtures fx;
    QString wav = fx.silence("s.wav", 0.1);
    Handle ch = createFileStream(wav.toStdString(), FlagFloat);
    Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
    std::atomic<int> ends{0}, frees{0};
    setSync(ch, SyncType::End, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++ends; });
    setSync(ch, SyncType::Free, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++frees; });
    ASSERT_TRUE(mixerAddChannel(mix, ch, FlagAutoFree | FlagSourceNoRampIn));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(pull(mix, 960).size(), 960u * 2); // non-stop: silence goes on
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(mixerSourceCount(mix), 0);
    EXPECT_FALSE(freeChannel(ch));
    EXPECT_EQ(lastError(), ErrHandle);

    // Syncs and DSPs added and removed from this thread while another one pulls.
    Handle src = sine(440);
    ASSERT_TRUE(mixerAddChannel(mix, src, 0));
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, blocks{0};
    setDsp(src, [&](DspHandle, Handle, float*, int, int) { ++blocks; }, 0);
    std::thread puller([&] {
        while (!stop) pull(mix, 240);
    });
    for (int i = 0; i < 300; ++i) {
        std::int64_t at = getPosition(src) + 8 * (i % 7);
        SyncHandle s = setSync(src, SyncType::Position, at, 0, [&](SyncHandle, Handle, std::int64_t) { ++calls; });
        DspHandle d = setDsp(src, [&](DspHandle, Handle, float*, int, int) { ++calls; }, i % 5);
        FxHandle f = setFx(src, EffectType::PeakingEq, 3);
        setFxParams(f, PeakEqBandParams{0, 1000, 1, 0, 3});
        std::this_thread::yield();
        EXPECT_TRUE(removeSync(src, s));
        EXPECT_TRUE(removeDsp(src, d));
        EXPECT_TRUE(removeFx(src, f));
    }
    // Freeing a channel inside a mixer that another thread pulls.
    for (int i = 0; i < 10000 && blocks < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(freeChannel(src));
    long after = blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    puller.join();
    EXPECT_GE(blocks.load(), 50);
    EXPECT_LE(blocks.load(), after + 1); // at most the block in flight
    (void)calls;
    freeChannel(mix);
}

TEST(SoundDsp, PriorityOrderInPlaceAndFreeFromInsideACallback) {
    Handle src = createProcStream(48000, 2, FlagFloat, [](void* buf, std::uint32_t bytes) {
        float* f = static_cast<float*>(buf);
        for (std::uint32_t i = 0; i < bytes / 4; ++i) f[i] = 1.0f;
        return bytes;
    });
    std::vector<int> order;
    setDsp(src, [&](DspHandle, Handle, float* s, int n, int c) { order.push_back(1); for (int i = 0; i < n * c; ++i) s[i] += 1; }, 1);
    setDsp(src, [&](DspHandle, Handle, float* s, int n, int c) { order.push_back(900); for (int i = 0; i < n * c; ++i) s[i] *= 3; }, 900);
    setDsp(src, [&](DspHandle, Handle, float* s, int n, int c) { order.push_back(49); for (int i = 0; i < n * c; ++i) s[i] -= 0.5f; }, 49);
    auto out = pull(src, 10);
    EXPECT_EQ(order, (std::vector<int>{900, 49, 1}));
    EXPECT_EQ(out[0], (1.0f * 3 - 0.5f) + 1);

    // A DSP that frees its own channel: the block completes, later calls see error 5.
    int frees = 0;
    setSync(src, SyncType::Free, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++frees; });
    setDsp(src, [&](DspHandle, Handle h, float*, int, int) { freeChannel(h); }, 0);
    EXPECT_EQ(pull(src, 10).size(), 20u);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(pull(src, 10).size(), 0u);
    EXPECT_EQ(lastError(), ErrHandle);
}

TEST(SoundDsp, BuiltInEffects) {
    struct Case {
        const char* name;
        EffectType type;
        EffectParams params;
        double hz;
        float expectLow, expectHigh; // peak of the output, 0.5 in
    };
    const Case cases[] = {
        {"low-pass passes 100 Hz", EffectType::LowPass, BiquadParams{1000, 0, 0.707f}, 100, 0.48f, 0.52f},
        {"low-pass cuts 10 kHz", EffectType::LowPass, BiquadParams{1000, 0, 0.707f}, 10000, 0.0f, 0.01f},
        {"high-pass cuts 50 Hz", EffectType::HighPass, BiquadParams{2000, 0, 0.707f}, 50, 0.0f, 0.01f},
        {"peaking +6 dB at its centre", EffectType::PeakingEq, PeakEqBandParams{0, 1000, 1, 0, 6}, 1000, 0.98f, 1.01f},
        {"peaking leaves 50 Hz", EffectType::PeakingEq, PeakEqBandParams{0, 4000, 1, 0, 6}, 50, 0.49f, 0.52f},
        {"gain -6 dB", EffectType::Gain, GainParams{-6.0206f}, 440, 0.249f, 0.251f},
        {"volume 0.2", EffectType::Volume, VolumeParams{0.2f}, 440, 0.099f, 0.101f},
        {"compressor pulls a loud tone down", EffectType::Compressor, CompressorParams{0, -20, 4, 1, 100}, 440, 0.05f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle src = sine(c.hz);
        FxHandle fx = setFx(src, c.type, 10);
        ASSERT_NE(fx, 0u);
        ASSERT_TRUE(setFxParams(fx, c.params));
        auto out = pull(src, 48000, 1);
        float p = peakOf(out, 24000);
        EXPECT_GE(p, c.expectLow);
        EXPECT_LE(p, c.expectHigh);
        EffectParams back = c.params;
        ASSERT_TRUE(getFxParams(fx, back));
        EXPECT_EQ(back.index(), c.params.index());
        EXPECT_FALSE(setFxParams(fx, c.type == EffectType::Gain ? EffectParams(VolumeParams{}) : EffectParams(GainParams{})));
        EXPECT_EQ(lastError(), ErrIllegalParam);
        freeChannel(src);
        EXPECT_FALSE(setFxParams(fx, c.params));
        EXPECT_EQ(lastError(), ErrHandle);
    }

    // Volume exactly 1 leaves the samples untouched; a dummy runs its effects over a buffer.
    Handle dummy = createDummyStream(48000, 2, FlagFloat);
    FxHandle vol = setFx(dummy, EffectType::Volume, 1);
    std::vector<float> buf = {0.1f, -0.3f, 0.7f, 1.5f};
    std::vector<float> copy = buf;
    EXPECT_EQ(getData(dummy, buf.data(), 16), 16);
    EXPECT_EQ(buf, copy);
    setFxParams(vol, VolumeParams{0.5f});
    EXPECT_EQ(getData(dummy, buf.data(), 16), 16);
    EXPECT_EQ(buf[3], 0.75f);
    freeChannel(dummy);
}

// A source at another rate than its mixer is resampled: a sync that mutes it (a cue-out) still
// takes effect where its frame is heard, within the resampler's filter, not a mixer block
// before it (the frames of the block ahead of the sync are heard).
TEST(SoundSync, APositionSyncOfAResampledSourceActsAtItsFrame) {
    for (const int block : {480, 1024, 4800}) {
        SCOPED_TRACE(block);
        Handle src = sine(1000, 0.5f, 44100);
        Handle outer = createMixer(48000, 1, FlagFloat);
        ASSERT_TRUE(mixerAddChannel(outer, src, FlagSourceNoRampIn));
        const std::int64_t at = 44100 + 4401; // past a second, off any block edge
        setSync(src, SyncType::Position, at * 4, SyncOnce,
                [](SyncHandle, Handle h, std::int64_t) { setAttribute(h, Attribute::Volume, 0.0f); });
        std::vector<float> out;
        while (out.size() < 48000u * 2) {
            const std::vector<float> b = pull(outer, block, 1);
            ASSERT_FALSE(b.empty());
            out.insert(out.end(), b.begin(), b.end());
        }
        std::int64_t last = -1;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > 0.01f) last = std::int64_t(i);
        const std::int64_t heard = at * 48000 / 44100; // the sync's frame in the mix
        EXPECT_NEAR(double(last), double(heard), 48.0) << "muted " << heard - last << " frames off its frame";
        freeChannel(outer);
        freeChannel(src);
    }
}
