// Mixers, slides, envelopes, delays, splits, push streams and handles.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "clock.h"
#include "fixtures.h"
#include "pull.h"
#include "sound.h"
#include "splittap.h"

using namespace platform::sound;

namespace {

// Endless stereo float stream of a constant value.
Handle constantStream(float value, int rate = 48000, int channels = 2) {
    return createProcStream(rate, channels, FlagFloat, [value](void* buf, std::uint32_t bytes) {
        float* f = static_cast<float*>(buf);
        for (std::uint32_t i = 0; i < bytes / 4; ++i) f[i] = value;
        return bytes;
    });
}

// Stream counting frames: sample = frame number / 2^20 (exact in float), ends after `frames`.
Handle countingStream(std::int64_t frames, int rate = 48000) {
    auto pos = std::make_shared<std::int64_t>(0);
    return createProcStream(rate, 1, FlagFloat, [pos, frames](void* buf, std::uint32_t bytes) {
        float* f = static_cast<float*>(buf);
        std::uint32_t n = 0;
        while (n < bytes / 4 && *pos < frames) f[n++] = static_cast<float>((*pos)++) / 1048576.0f;
        return n * 4 | (*pos >= frames ? kStreamProcEnd : 0u);
    });
}

using soundtest::pull;

} // namespace

TEST(SoundMixer, VolumeSlideRendersTheExactRampAndMinusOneFrees) {
    Handle mix = createMixer(48000, 2, FlagFloat);
    Handle src = constantStream(0.5f);
    ASSERT_TRUE(mixerAddChannel(mix, src, FlagSourceNoRampIn));
    int slideEnds = 0, frees = 0;
    setSync(src, SyncType::SlideEnd, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++slideEnds; });
    setSync(src, SyncType::Free, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++frees; });
    pull(mix, 100);
    ASSERT_TRUE(slideAttribute(src, Attribute::Volume, 0.25f, 10)); // 480 frames
    EXPECT_TRUE(isSliding(src, Attribute::Volume));
    auto out = pull(mix, 1000);
    for (int i = 0; i < 1000; ++i) {
        double v = i < 480 ? 1.0 + (0.25 - 1.0) * (i + 1) / 480.0 : 0.25;
        ASSERT_NEAR(out[i * 2], 0.5 * v, 1e-6) << i;
        ASSERT_EQ(out[i * 2], out[i * 2 + 1]);
    }
    EXPECT_EQ(slideEnds, 1);
    EXPECT_FALSE(isSliding(src, Attribute::Volume));

    ASSERT_TRUE(slideAttribute(src, Attribute::Volume, -1, 5)); // fade out, then free
    out = pull(mix, 480);
    EXPECT_NEAR(out[239 * 2], 0.5 * 0.25 * (1.0 - 240.0 / 240.0), 1e-6);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(mixerSourceCount(mix), 0);
    float v;
    EXPECT_FALSE(getAttribute(src, Attribute::Volume, v));
    EXPECT_EQ(lastError(), ErrHandle);
    freeChannel(mix);
}

TEST(SoundMixer, DelayLengthEnvelopeAndRampIn) {
    Handle mix = createMixer(48000, 2, FlagFloat);
    Handle delayed = countingStream(100000);
    ASSERT_TRUE(mixerAddChannel(mix, delayed, FlagSourceNoRampIn, 1001 * 8, 500 * 8));
    auto out = pull(mix, 2000);
    for (int i = 0; i < 2000; ++i) {
        float want = (i >= 1001 && i < 1501) ? static_cast<float>(i - 1001) / 1048576.0f : 0.0f;
        ASSERT_EQ(out[i * 2], want) << i;
        ASSERT_EQ(out[i * 2 + 1], want) << i; // mono source on both sides
    }
    EXPECT_EQ(isActive(delayed), ActiveState::Stopped); // its length ran out
    freeChannel(delayed);

    // Envelope (0,0) (480,1) (960,1) (1440,0) relative to the source's start after 100 frames.
    Handle env = constantStream(1.0f);
    ASSERT_TRUE(mixerAddChannel(mix, env, FlagSourceNoRampIn, 100 * 8));
    ASSERT_TRUE(mixerSetEnvelope(env, {{0, 0.0f}, {480 * 8, 1.0f}, {960 * 8, 1.0f}, {1440 * 8, 0.0f}}));
    out = pull(mix, 2000);
    auto at = [&](int mixerFrame) { return out[mixerFrame * 2]; };
    EXPECT_EQ(at(99), 0.0f);
    EXPECT_EQ(at(100), 0.0f);
    EXPECT_FLOAT_EQ(at(100 + 240), 0.5f);
    EXPECT_EQ(at(100 + 480), 1.0f);
    EXPECT_EQ(at(100 + 960), 1.0f);
    EXPECT_FLOAT_EQ(at(100 + 1200), 0.5f);
    EXPECT_EQ(at(100 + 1440), 0.0f);
    EXPECT_EQ(at(1999), 0.0f);
    freeChannel(env);

    // Without the no-ramp-in flag a source fades in over its first frames.
    Handle ramp = constantStream(1.0f);
    ASSERT_TRUE(mixerAddChannel(mix, ramp, 0));
    out = pull(mix, 200);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], 0.1f);
    EXPECT_EQ(out[199 * 2], 1.0f);
    freeChannel(mix);
    EXPECT_EQ(isActive(ramp), ActiveState::Playing); // not auto-free: survives its mixer
    EXPECT_EQ(mixerOf(ramp), 0u);
    freeChannel(ramp);
}

// A source put on the mixer's timeline starts at that frame, whatever blocks the mixer is
// pulled in: one that follows another's last frame joins it without a gap. Pauses move a
// source's start on; a frame that has passed starts the source with the next block.
TEST(SoundMixer, SourcesStartAtAFrameOfTheMixersTimeline) {
    Handle mix = createMixer(48000, 2, FlagFloat);
    Handle first = countingStream(3000);
    ASSERT_TRUE(mixerAddChannel(mix, first, FlagSourceNoRampIn | FlagAutoFree));
    EXPECT_EQ(mixerSourceStart(first), 0);
    pull(mix, 700);
    ASSERT_NE(channelFlags(first, FlagSourcePause, FlagSourcePause), -1);
    pull(mix, 300);
    ASSERT_NE(channelFlags(first, 0, FlagSourcePause), -1);
    const std::int64_t start = mixerSourceStart(first);
    EXPECT_EQ(start, 300 * 8); // paused for 300 frames

    // The next one starts at the first one's end, frame 3000 of it.
    Handle next = countingStream(100000);
    ASSERT_TRUE(mixerAddChannelAt(mix, next, FlagSourceNoRampIn | FlagAutoFree, start + 3000 * 8));
    EXPECT_EQ(mixerSourceStart(next), start + 3000 * 8);
    std::vector<float> out;
    for (int block : {777, 1000, 13, 1210, 1000}) {
        const auto part = pull(mix, block);
        out.insert(out.end(), part.begin(), part.end());
    }
    for (int f = 0; f < 4000; ++f) {
        const int at = 1000 + f; // frame of the mixer's timeline
        const float want = at < 3300 ? static_cast<float>(at - 300) / 1048576.0f : static_cast<float>(at - 3300) / 1048576.0f;
        ASSERT_EQ(out[f * 2], want) << "mixer frame " << at;
    }

    // A frame that has passed: the source starts with the next mixed frame.
    Handle late = constantStream(0.25f);
    ASSERT_TRUE(mixerAddChannelAt(mix, late, FlagSourceNoRampIn, 0));
    EXPECT_EQ(mixerSourceStart(late), 5000 * 8);
    out = pull(mix, 10);
    EXPECT_EQ(out[0], 1700.0f / 1048576.0f + 0.25f);
    Handle alone = constantStream(0.5f);
    EXPECT_EQ(mixerSourceStart(alone), -1);           // in no mixer
    EXPECT_FALSE(mixerAddChannelAt(mix, late, 0, 0)); // in a mixer already
    freeChannel(alone);
    freeChannel(late);
    freeChannel(mix);
}

// A source booked ahead on the timeline can be taken back unheard until the mixing thread
// takes the block it starts in, and never partly: withdrawal and mixing are decided under one
// lock. The mixer notes on the process clock when it mixed a source's first frame, however
// late someone asks.
TEST(SoundMixer, ABookedSourceIsWithdrawnUnheardOrNotAtAll) {
    struct Case {
        const char* what;
        std::int64_t at; // frame of the timeline it is booked at; frames 480-959 are mixed next
        bool withdrawn;
    };
    const Case cases[] = {
        {"at the block's first frame", 480, false},
        {"at its last frame", 959, false},
        {"at the frame after it", 960, true},
        {"far ahead", 48000, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
        pull(mix, 480);
        Handle src = constantStream(0.5f);
        ASSERT_TRUE(mixerAddChannelAt(mix, src, FlagSourceNoRampIn, k.at * 8));
        auto out = pull(mix, 480);
        EXPECT_EQ(mixerWithdrawChannel(src), k.withdrawn);
        for (int i = 0; i < 240; ++i) {
            const auto more = pull(mix, 480); // on past the frame it was booked at
            out.insert(out.end(), more.begin(), more.end());
        }
        for (std::int64_t f = 0; f < std::int64_t(out.size() / 2); ++f) {
            const bool sounds = !k.withdrawn && f + 480 >= k.at;
            ASSERT_EQ(out[std::size_t(f * 2)], sounds ? 0.5f : 0.0f) << "mixer frame " << f + 480;
        }
        EXPECT_EQ(mixerOf(src), k.withdrawn ? 0u : mix);
        freeChannel(src);
        freeChannel(mix);
    }

    platform::SimulatedClock clock(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), 1000);
    clock.install();
    Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
    Handle src = constantStream(0.5f);
    ASSERT_TRUE(mixerAddChannelAt(mix, src, FlagSourceNoRampIn, 720 * 8));
    EXPECT_EQ(mixerSourceStartTime(src), -1) << "the mixer has mixed nothing yet";
    pull(mix, 480); // frames 0-479 at 1000 ms
    EXPECT_EQ(mixerSourceStartTime(src), 1015) << "at the mixer's pace";
    clock.advance(10);
    pull(mix, 480); // frames 480-959 at 1010 ms: frame 720 is mixed 5 ms into them
    EXPECT_EQ(mixerSourceStartTime(src), 1015);
    clock.advance(200); // the mixer stood still
    pull(mix, 480);
    EXPECT_EQ(mixerSourceStartTime(src), 1015) << "when it was mixed, not when asked";
    freeChannel(src);
    freeChannel(mix);
    platform::Clock::setInstance(nullptr);
}

TEST(SoundMixer, ResamplingChannelConversionPauseAndNesting) {
    soundtest::Fixtures fx;
    QString tone = fx.tone("t441.wav", 1000, 1.0, 44100, 0.5f, 1);
    Handle file = createFileStream(tone.toStdString(), FlagFloat);
    ASSERT_NE(file, 0u);
    Handle inner = createMixer(48000, 2, FlagFloat | FlagMixerEnd);
    Handle outer = createMixer(48000, 2, FlagFloat);
    ASSERT_TRUE(mixerAddChannel(inner, file, FlagSourceNoRampIn | FlagAutoFree));
    ASSERT_TRUE(mixerAddChannel(outer, inner, FlagSourceNoRampIn));
    EXPECT_EQ(mixerOf(inner), outer);
    EXPECT_FALSE(mixerAddChannel(inner, outer, 0)); // no loops
    auto out = pull(outer, 48000 + 4800);
    // 1 kHz at 48 kHz: 2000 zero crossings a second on both sides; silence after the end.
    int crossings = 0;
    for (int i = 1; i < 47000; ++i) crossings += (out[i * 2] >= 0) != (out[(i - 1) * 2] >= 0);
    EXPECT_NEAR(crossings, 1958, 10);
    EXPECT_NEAR(out[2000 * 2], out[2000 * 2 + 1], 1e-7);
    float peak = 0;
    for (int i = 1000; i < 40000; ++i) peak = std::max(peak, std::fabs(out[i * 2]));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    for (int i = 48100; i < 52800; ++i) ASSERT_EQ(out[i * 2], 0.0f) << i;
    EXPECT_EQ(isActive(inner), ActiveState::Stopped); // end mode: its only source ended
    EXPECT_EQ(isActive(file), ActiveState::Stopped);  // auto-freed
    EXPECT_EQ(lastError(), ErrHandle);

    // Paused sources do not advance.
    Handle c = countingStream(100000);
    ASSERT_TRUE(mixerAddChannel(outer, c, FlagSourceNoRampIn | FlagSourcePause));
    pull(outer, 300);
    EXPECT_EQ(getPosition(c), 0);
    EXPECT_EQ(isActive(c), ActiveState::Paused);
    ASSERT_NE(channelFlags(c, 0, FlagSourcePause), -1);
    out = pull(outer, 10);
    EXPECT_EQ(out[4 * 2], 4.0f / 1048576.0f);
    freeChannel(c);
    freeChannel(outer);
    freeChannel(inner);
}

TEST(SoundMixer, SplitGivesEveryFrameToEachReader) {
    Handle src = countingStream(10000);
    Handle a = createSplit(src, FlagFloat);
    Handle b = createSplit(src, FlagFloat);
    ASSERT_TRUE(a && b);
    auto ra = pull(a, 3000, 1);
    auto rb = pull(b, 1000, 1);
    auto rb2 = pull(b, 3000, 1);
    rb.insert(rb.end(), rb2.begin(), rb2.end());
    ra.resize(4000);
    auto ra2 = pull(a, 1000, 1);
    std::copy(ra2.begin(), ra2.end(), ra.begin() + 3000);
    EXPECT_EQ(ra, rb);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(ra[i], i / 1048576.0f);
    // Reset: b drops what it has not read and continues with the source's next frames.
    ASSERT_TRUE(splitReset(b));
    pull(a, 1000, 1); // a reads ahead to 5000
    ASSERT_TRUE(splitReset(b));
    auto r = pull(b, 1, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], 5000 / 1048576.0f);
    // The end reaches both readers.
    EXPECT_EQ(pull(a, 20000, 1).size(), 5000u);
    EXPECT_EQ(pull(b, 20000, 1).size(), 4999u);
    EXPECT_EQ(isActive(a), ActiveState::Stopped);
    for (Handle h : {a, b, src}) freeChannel(h);
}

TEST(SoundMixer, ReadOnlySplitTapsWithoutPulling) {
    Handle src = countingStream(10000);
    Handle out = createSplit(src, FlagFloat);
    Handle tap = createSplit(src, FlagFloat | FlagSplitReadOnly);
    ASSERT_TRUE(out && tap);
    EXPECT_TRUE(pull(tap, 500, 1).empty()); // nothing pulled yet: the tap gives nothing
    auto o = pull(out, 3000, 1);
    ASSERT_EQ(o.size(), 3000u);
    EXPECT_EQ(o[0], 0.0f); // the tap did not advance the source
    auto t = pull(tap, 5000, 1); // only what the output already pulled
    ASSERT_EQ(t.size(), 3000u);
    EXPECT_EQ(t, o);
    pull(out, 1000, 1);
    ASSERT_TRUE(splitReset(tap)); // back to live: nothing buffered left
    EXPECT_TRUE(pull(tap, 100, 1).empty());
    pull(out, 100, 1);
    auto t2 = pull(tap, 1000, 1);
    ASSERT_EQ(t2.size(), 100u);
    EXPECT_EQ(t2[0], 4000 / 1048576.0f);
    EXPECT_EQ(pull(out, 20000, 1).size(), 5900u);
    EXPECT_EQ(pull(tap, 20000, 1).size(), 5900u);
    for (Handle h : {tap, out, src}) freeChannel(h);
}

TEST(SoundMixer, PushStreamQueueClearAndEnd) {
    Handle p = createPushStream(48000, 2, FlagFloat);
    std::vector<float> block(480 * 2, 0.25f);
    EXPECT_EQ(pushData(p, block.data(), 480 * 8), 480 * 8);
    EXPECT_EQ(pushData(p, block.data(), 480 * 8), 960 * 8);
    EXPECT_EQ(pushData(p, nullptr, 0), 960 * 8);
    EXPECT_EQ(pull(p, 100).size(), 200u);
    EXPECT_EQ(pushData(p, nullptr, 0), 860 * 8);
    ASSERT_TRUE(setPosition(p, 0)); // empties the queue
    EXPECT_EQ(pushData(p, nullptr, 0), 0);
    EXPECT_EQ(pull(p, 100).size(), 0u);
    EXPECT_EQ(isActive(p), ActiveState::Stalled);

    // A queue that grows without a reader is refused at its limit, not grown without end.
    std::vector<float> big(1 << 20);
    std::int64_t r = 0;
    int pushes = 0;
    while ((r = pushData(p, big.data(), static_cast<std::uint32_t>(big.size() * 4))) >= 0 && pushes < 100) ++pushes;
    EXPECT_EQ(r, -1);
    EXPECT_EQ(lastError(), ErrMemory);
    EXPECT_LE(pushes * 4ll << 20, kPushQueueLimitBytes);

    // A starved push stream stalls a mixer without the non-stop flag; with it the mixer plays
    // silence. The end mark ends the stream after its data.
    ASSERT_TRUE(setPosition(p, 0));
    Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerEnd);
    ASSERT_TRUE(mixerAddChannel(mix, p, FlagSourceNoRampIn));
    EXPECT_EQ(pull(mix, 100).size(), 0u);
    EXPECT_EQ(isActive(mix), ActiveState::Stalled);
    ASSERT_GE(channelFlags(mix, FlagMixerNonStop, FlagMixerNonStop), 0);
    EXPECT_EQ(pull(mix, 100).size(), 200u);
    pushData(p, block.data(), 480 * 8, true);
    auto out = pull(mix, 1000);
    EXPECT_EQ(out.size(), 480u * 2);
    EXPECT_EQ(out[479 * 2], 0.25f);
    EXPECT_EQ(isActive(mix), ActiveState::Stopped);
    freeChannel(mix);
    freeChannel(p);

    // Frames pushed in blocks of 1, 3, 2 and 4 and read across the blocks: all, in order.
    Handle q = createPushStream(48000, 2, FlagFloat);
    std::vector<float> seq(20);
    for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = float(i);
    std::size_t at = 0;
    for (std::size_t n : {1u, 3u, 2u, 4u}) {
        EXPECT_GT(pushData(q, seq.data() + at * 2, std::uint32_t(n * 8)), 0);
        at += n;
    }
    EXPECT_EQ(pushData(q, seq.data(), 12), -1); // not whole frames
    EXPECT_EQ(pull(q, 2).size(), 4u);
    const auto rest = pull(q, 10);
    ASSERT_EQ(rest.size(), 16u);
    for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i], float(i + 4));
    EXPECT_EQ(pushData(q, nullptr, 0), 0);
    freeChannel(q);
}

TEST(SoundMixer, StaleAndInvalidHandles) {
    Handle h = constantStream(0.1f);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(freeChannel(h));
    Handle h2 = constantStream(0.2f); // may reuse the slot: a new generation
    EXPECT_NE(h, h2);
    float buf[8];
    EXPECT_EQ(getData(h, buf, sizeof(buf)), -1);
    EXPECT_EQ(lastError(), ErrHandle);
    EXPECT_FALSE(freeChannel(h));
    EXPECT_EQ(lastError(), ErrHandle);
    EXPECT_EQ(setSync(h, SyncType::End, 0, 0, [](SyncHandle, Handle, std::int64_t) {}), 0u);
    EXPECT_EQ(lastError(), ErrHandle);
    for (Handle bad : {Handle(0), Handle(0xFFFFFFFF), Handle(12345)}) {
        EXPECT_EQ(getLength(bad), -1);
        EXPECT_EQ(lastError(), ErrHandle);
    }
    EXPECT_EQ(getData(h2, buf, sizeof(buf)), static_cast<std::int64_t>(sizeof(buf)));
    EXPECT_EQ(lastError(), ErrOk);
    EXPECT_EQ(createMixer(0, 2, FlagFloat), 0u);
    EXPECT_EQ(lastError(), ErrFrequency);
    // The error code belongs to the thread.
    std::thread([] { EXPECT_EQ(lastError(), ErrOk); }).join();
    freeChannel(h2);
}

TEST(SoundMixer, LevelsAndFrameSourceForDevices) {
    Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
    Handle left = createProcStream(48000, 2, FlagFloat, [](void* buf, std::uint32_t bytes) {
        float* f = static_cast<float*>(buf);
        for (std::uint32_t i = 0; i < bytes / 8; ++i) {
            f[i * 2] = (i % 2) ? 0.5f : -0.75f;
            f[i * 2 + 1] = 0.0f;
        }
        return bytes;
    });
    ASSERT_TRUE(mixerAddChannel(mix, left, FlagSourceNoRampIn));
    auto src = frameSource(mix);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->sampleRate(), 48000);
    EXPECT_EQ(src->channelCount(), 2);
    setAttribute(mix, Attribute::Volume, 0.5f);
    std::vector<float> out(240 * 2);
    EXPECT_EQ(src->pullFrames(out.data(), 240), 240);
    EXPECT_EQ(out[0], -0.375f); // the device applies the mixer's own volume
    float peaks[2];
    ASSERT_TRUE(getLevel(mix, peaks, 2));
    EXPECT_EQ(peaks[0], 0.75f);
    EXPECT_EQ(peaks[1], 0.0f);
    freeChannel(mix);
    EXPECT_EQ(src->pullFrames(out.data(), 240), 0); // freed: the source reports its end
    freeChannel(left);
}
