// The offline render harness: blocks pulled on their own thread, events delivered and the
// simulated clock advanced between blocks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "clock.h"
#include "fixtures.h"
#include "mainthread.h"
#include "offlinerenderer.h"
#include "sound.h"
#include "timer.h"

using namespace platform::sound;

TEST(SoundRenderer, AudioAndTimersAdvanceTogether) {
    platform::SimulatedClock clock;
    clock.install();
    soundtest::Fixtures fx;
    QString a = fx.carrier("a.wav", true, 1.0);
    Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
    Handle ch = createFileStream(a.toStdString(), FlagFloat);
    ASSERT_TRUE(mixerAddChannel(mix, ch, FlagSourceNoRampIn | FlagAutoFree));

    // The end sync fires on the pulling thread and hands the event to the main thread.
    std::thread::id syncThread;
    qint64 endSeenAtMs = -1;
    std::int64_t framesAtEnd = -1;
    OfflineRenderer r(mix); // blocks of 240 frames = 5 ms
    setSync(ch, SyncType::End, 0, 0, [&](SyncHandle, Handle, std::int64_t) {
        syncThread = std::this_thread::get_id();
        platform::queueInMainThread([&] { endSeenAtMs = clock.monotonicMs(); framesAtEnd = r.renderedFrames(); });
    });
    // A timer every 100 ms sees the rendered audio in step with time.
    std::vector<std::pair<qint64, std::int64_t>> ticks;
    platform::Timer t(100, [&] { ticks.emplace_back(clock.monotonicMs(), r.renderedFrames()); });
    t.start();
    const qint64 start = clock.monotonicMs();
    EXPECT_EQ(r.render(48000 * 2), 48000 * 2);
    EXPECT_EQ(clock.monotonicMs() - start, 2000);
    EXPECT_NE(syncThread, std::this_thread::get_id());
    EXPECT_EQ(framesAtEnd, 48000); // delivered right after the block that ended the file
    EXPECT_EQ(endSeenAtMs - start, 995); // delivered as the clock steps over the block

    ASSERT_EQ(ticks.size(), 20u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].first - start, qint64(i + 1) * 100);
        EXPECT_EQ(ticks[i].second, std::int64_t(i + 1) * 4800);
    }
    const auto& out = r.output();
    ASSERT_EQ(out.size(), 48000u * 2 * 2);
    EXPECT_EQ(out[47999 * 2], 0.5f);
    EXPECT_EQ(out[48000 * 2], 0.0f); // non-stop mixer: silence after the file
    freeChannel(mix);
    platform::Clock::setInstance(nullptr);
}

TEST(SoundRenderer, EndsWithTheSourceAndOddBlockSizes) {
    Handle mix = createMixer(44100, 2, FlagFloat | FlagMixerEnd);
    auto left = std::make_shared<int>(1000);
    Handle p = createProcStream(44100, 2, FlagFloat, [left](void* buf, std::uint32_t bytes) {
        std::uint32_t n = std::min<std::uint32_t>(bytes / 8, static_cast<std::uint32_t>(*left));
        std::fill_n(static_cast<float*>(buf), n * 2, 0.25f);
        *left -= static_cast<int>(n);
        return n * 8 | (*left == 0 ? kStreamProcEnd : 0u);
    });
    ASSERT_TRUE(mixerAddChannel(mix, p, FlagSourceNoRampIn));
    OfflineRenderer r(mix, 333);
    EXPECT_EQ(r.render(100000), 1000);
    EXPECT_TRUE(r.sourceEnded());
    EXPECT_EQ(r.output().size(), 2000u);
    freeChannel(mix);
    freeChannel(p);
}
