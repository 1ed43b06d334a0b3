// The no-sound stream reader on the real clock: its pace, an empty mixer, its stop, mixer 0.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "audio_nosndtimer.h"
#include "live_fixture.h"
#include "sound.h"
#include "ui_service.h"

namespace snd = platform::sound;

namespace {

// Frames a generated source handed to the mixer.
struct Counting {
    std::atomic<std::int64_t> frames{0};
    snd::Handle make(int rate) {
        return snd::createProcStream(rate, 2, snd::FlagFloat | snd::FlagDecode, [this](void* buf, std::uint32_t bytes) {
            std::fill_n(static_cast<float*>(buf), bytes / 4, 0.1f);
            frames += bytes / 8;
            return bytes;
        });
    }
};

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(NoSoundReader, ConsumesRealTimeAndStopsAtOnce) {
    const int rate = 48000;
    const snd::Handle mixer = snd::createMixer(rate, 2, snd::FlagFloat | snd::FlagMixerNonStop);
    const qint64 B = snd::secondsToBytes(mixer, 1.0);
    ASSERT_EQ(B, rate * 8);
    audio_nosndtimer::StartStreamReader(mixer);
    Sleep(3000);
    const qint64 read = audio_nosndtimer::StreamReaderBytesRead();
    EXPECT_NEAR(double(read), 3.0 * double(B), 0.05 * 3.0 * double(B));
    QElapsedTimer t;
    t.start();
    audio_nosndtimer::StopStreamReader();
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_FALSE(audio_nosndtimer::StreamReaderRunning());
    snd::freeChannel(mixer);
}

TEST(NoSoundReader, AnEmptyMixerDoesNotMakeItFallBehind) {
    const int rate = 44100;
    const snd::Handle mixer = snd::createMixer(rate, 2, snd::FlagFloat); // stalls while empty
    audio_nosndtimer::StartStreamReader(mixer);
    Sleep(1500); // nothing to read: each empty read counts as caught up
    Counting src;
    snd::mixerAddChannel(mixer, src.make(rate), 0);
    Sleep(2000);
    audio_nosndtimer::StopStreamReader();
    // About two seconds, not the three and a half a lagging reader would catch up.
    EXPECT_NEAR(double(src.frames.load()), 2.0 * rate, 0.15 * rate);
    snd::freeChannel(mixer);
}

TEST(NoSoundReader, MixerZeroGivesTheFatalBox) {
    ui::ScriptedService ui;
    ui::ScopedService scope(ui);
    audio_nosndtimer::StartStreamReader(0);
    Pump([&] { return !ui.messages().empty(); }, 3000);
    audio_nosndtimer::StopStreamReader();
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, QStringLiteral("Fatal error: mixer is not available. Sound processing is impossible."));
    EXPECT_EQ(ui.messages()[0].caption, QStringLiteral("Corvanta"));
    EXPECT_EQ(ui.messages()[0].flags & ui::MB_ICONERROR, ui::MB_ICONERROR);
}

} // namespace
