// Channels whose rate differs from their mixer's: the resampler holds only a few frames, and a
// channel's end comes once its last resampled frame has been mixed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "pull.h"
#include "sound.h"

using namespace platform::sound;

namespace {

constexpr int kResampleBlock = 960; // 20 ms at 48 kHz, the players' block

// Mono 44.1 kHz float stream of a constant 0.5, ending after `frames` (endless when < 0).
Handle constant441Stream(std::int64_t frames) {
    auto pos = std::make_shared<std::int64_t>(0);
    return createProcStream(44100, 1, FlagFloat, [pos, frames](void* buf, std::uint32_t bytes) {
        float* f = static_cast<float*>(buf);
        std::uint32_t n = 0;
        while (n < bytes / 4 && (frames < 0 || *pos < frames)) {
            f[n++] = 0.5f;
            ++*pos;
        }
        return n * 4 | (frames >= 0 && *pos >= frames ? kStreamProcEnd : 0u);
    });
}

} // namespace

TEST(SoundResample, ASourceAtAnotherRateRunsNoFurtherAheadThanTheFilter) {
    Handle mix = createMixer(48000, 2, FlagFloat);
    Handle src = constant441Stream(-1);
    ASSERT_TRUE(mixerAddChannel(mix, src, FlagSourceNoRampIn));
    // What the source gave beyond the mixed frames (in output frames) is what the resampler
    // holds: its filter's half length at most, plus a frame or two of rounding.
    const double bound = resampleFilterLength() / 2.0 * 48000.0 / 44100.0 + 4;
    double maxLead = 0;
    for (int b = 0; b < 2000; ++b) {
        auto out = soundtest::pull(mix, kResampleBlock);
        ASSERT_EQ(out.size(), std::size_t(kResampleBlock) * 2) << b;
        for (int i = 0; i < kResampleBlock * 2; ++i) ASSERT_NEAR(out[i], 0.5f, 1e-3f) << b << " " << i;
        const double fedOut = double(getPosition(src) / 4) * 48000.0 / 44100.0;
        const double lead = fedOut - double(b + 1) * kResampleBlock;
        maxLead = std::max(maxLead, lead);
        ASSERT_LE(lead, bound) << "block " << b;
        ASSERT_GE(lead, 0.0) << "block " << b;
    }
    std::printf("source ahead of the mix by %.1f output frames at most (bound %.1f)\n", maxLead, bound);
    freeChannel(src);
    freeChannel(mix);
}

TEST(SoundResample, AChannelFreedAtItsEndHasBeenHeardToItsLastFrame) {
    // Lengths whose last output frames fall just past a block's end (the source's last frame is
    // taken in the block before), 200 frames into one, in the middle of one and just before
    // one's end.
    for (std::int64_t frames : {88205, 88384, 88641, 89070}) {
        Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
        Handle src = constant441Stream(frames);
        std::atomic<int> ends{0};
        ASSERT_NE(setSync(src, SyncType::End, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++ends; }), 0u);
        ASSERT_TRUE(mixerAddChannel(mix, src, FlagSourceNoRampIn));
        // The player's way: it frees the channel between two blocks once its end was signalled.
        double sum = 0;
        int blocks = 0;
        bool freed = false;
        for (; blocks < 200 && !(freed && blocks > 110); ++blocks) {
            auto out = soundtest::pull(mix, kResampleBlock);
            ASSERT_EQ(out.size(), std::size_t(kResampleBlock) * 2);
            for (int i = 0; i < kResampleBlock; ++i) sum += out[i * 2];
            if (!freed && ends.load() > 0) {
                ASSERT_TRUE(freeChannel(src));
                freed = true;
            }
        }
        ASSERT_TRUE(freed) << frames;
        EXPECT_EQ(ends.load(), 1);
        // A constant keeps its area through the resampler: every frame heard sums to its length.
        const double expected = double(frames) * 48000.0 / 44100.0;
        std::printf("%lld frames at 44.1 kHz: %.2f output frames heard of %.2f\n", static_cast<long long>(frames),
                    sum / 0.5, expected);
        EXPECT_NEAR(sum / 0.5, expected, 2.0) << frames;
        freeChannel(mix);
    }
}

TEST(SoundResample, AStalledSourceAtAnotherRateLetsItsMixerStall) {
    // A live stream whose feed stops: the mixer gives what the source had, then no data, so its
    // reader sees the stall (the resampler's held frames and the silence padding a short pull
    // are no news from the source).
    for (int rate : {16000, 48000, 96000}) {
        Handle mix = createMixer(rate, 1, FlagFloat | FlagDecode);
        Handle push = createPushStream(44100, 1, FlagFloat | FlagDecode);
        ASSERT_TRUE(mixerAddChannel(mix, push, FlagSourceNoRampIn)) << rate;
        const std::vector<float> second(44100, 0.5f);
        ASSERT_GE(pushData(push, second.data(), std::uint32_t(second.size() * 4)), 0) << rate;
        const int block = rate / 50;
        std::int64_t heard = 0;
        int blocks = 0;
        for (; blocks < 100; ++blocks) {
            const auto out = soundtest::pull(mix, block, 1);
            if (out.empty()) break;
            heard += std::int64_t(out.size());
        }
        EXPECT_LT(blocks, 100) << rate << " Hz: the mixer never stalled";
        EXPECT_EQ(isActive(mix), ActiveState::Stalled) << rate;
        // Everything the source gave was heard before the stall (less the filter's tail).
        EXPECT_GE(heard, rate - resampleFilterLength()) << rate;
        // Fed again, it plays again.
        ASSERT_GE(pushData(push, second.data(), std::uint32_t(second.size() * 4)), 0) << rate;
        const auto again = soundtest::pull(mix, block, 1);
        ASSERT_EQ(again.size(), std::size_t(block)) << rate;
        EXPECT_EQ(isActive(mix), ActiveState::Playing) << rate;
        freeChannel(push);
        freeChannel(mix);
    }
}
