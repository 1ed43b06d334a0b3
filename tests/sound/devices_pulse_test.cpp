// Plays through PortAudio on the ALSA default device, served by a private PulseAudio null
// sink that paces the audio like a sound card; the sink's monitor must hold the tone.
#include "devices/devices.h"
#include "devices_support.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform::sound;
using Clock = std::chrono::steady_clock;

namespace devtest {

// The PortAudio device named "default", or -1.
int findCard(bool input) {
    DeviceInfo info;
    const int n = input ? recordDeviceCount() : deviceCount();
    // Takes the first match, so a second device of the same name further on is ignored.
    for (int d = 0; d < n; ++d) {
        const bool ok = input ? recordDeviceInfo(d, info) : deviceInfo(d, info);
        if (ok && info.kind == DeviceKind::PortAudio && info.name == "default") return d;
    }
    return -1;
}

// Each test gets its own server and a fresh device list. TearDown frees the card while the server
// member still exists, since members are destroyed only after it has run.
class PulseDevice : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(PulseServer::available()) << "pulseaudio is not installed";
        ASSERT_TRUE(server.start(&why)) << why;
        // The list must be rebuilt after the server is up, and before findCard, so that the card
        // number comes from a scan made with the server running.
        ASSERT_TRUE(rescanDevices()) << lastError();
        card = findCard(false);
        ASSERT_GE(card, 1) << "no ALSA default output device served by the test server";
    }
    void TearDown() override {
        // Skips -1 (SetUp failed before a card was found) and 0, the no-sound device. The result
        // is ignored because a test may already have freed the card itself.
        if (card > 0) freeDevice(card);
    }

    PulseServer server;
    int card = -1;
};

TEST_F(PulseDevice, PlaysToneInRealTime) {
    // 72000 frames, which is 1.5 s at 48 kHz.
    const int64_t toneFrames = 48000 * 3 / 2;
    DeviceInfo info;
    ASSERT_TRUE(deviceInfo(card, info));
    EXPECT_TRUE(info.flags & DeviceDefault);
    // Capture starts before the source is attached, so the beginning of the tone is recorded too.
    ASSERT_TRUE(server.startMonitor());
    ASSERT_TRUE(initDevice(card)) << lastError();
    // A second init still returns true; only the error code tells that the device was already
    // initialised.
    ASSERT_TRUE(initDevice(card));
    EXPECT_EQ(lastError(), ErrAlready);
    auto sine = std::make_shared<SineSource>(1000, 48000, 2, 0.5f, toneFrames);
    const auto began = Clock::now();
    ASSERT_TRUE(setDeviceSource(card, sine));
    DeviceStatus st;
    while (Clock::now() - began < std::chrono::seconds(30)) {
        ASSERT_TRUE(deviceStatus(card, st));
        // Waits until 81600 frames have played, 200 ms beyond the tone, so the count has to go on
        // through the silence after the source's end. The 30 s limit turns a stalled device into
        // failed expectations instead of a hang.
        if (st.sourceEnded && st.framesPlayed >= toneFrames + 48000 / 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_TRUE(st.sourceEnded);
    EXPECT_FALSE(st.lost);
    // Paced like a sound card: 1.5 s of audio cannot be through in much less than that.
    EXPECT_GT(elapsed, 1.2);
    // Leaves time for audio still on its way through the server to reach the monitor before
    // capture stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<float> monitor = server.stopMonitor();
    ASSERT_TRUE(freeDevice(card));

    for (int ch = 0; ch < 2; ++ch) {
        const ToneReport tone = analyseTone(monitor, 2, ch, 48000);
        EXPECT_NEAR(tone.peak, 0.5f, 0.05f) << ch;
        // The loud part should last about 1.5 s; the wide bounds leave room for timing on a busy
        // machine.
        EXPECT_GT(tone.loudSeconds, 1.0) << ch;
        EXPECT_LT(tone.loudSeconds, 2.5) << ch;
        EXPECT_NEAR(tone.frequency, 1000.0, 30.0) << ch;
    }
}

TEST_F(PulseDevice, StopStartVolumeAndStatus) {
    ASSERT_TRUE(initDevice(card)) << lastError();
    ASSERT_TRUE(setDeviceSource(card, std::make_shared<SineSource>(500, 48000, 2)));
    ASSERT_TRUE(setDeviceVolume(card, 0.5f));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(stopDevice(card));
    DeviceStatus st;
    ASSERT_TRUE(deviceStatus(card, st));
    EXPECT_FALSE(st.started);
    EXPECT_FALSE(st.lost) << "a stop asked for is no loss";
    const int64_t played = st.framesPlayed;
    EXPECT_GT(played, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(deviceStatus(card, st));
    // A running device would have added about 9600 frames in those 200 ms.
    EXPECT_EQ(st.framesPlayed, played);
    ASSERT_TRUE(startDevice(card));
    EXPECT_TRUE(startDevice(card));
    EXPECT_EQ(lastError(), ErrAlready);
    ASSERT_TRUE(clearDeviceBuffer(card));
    const auto began = Clock::now();
    while (Clock::now() - began < std::chrono::seconds(20)) {
        ASSERT_TRUE(deviceStatus(card, st));
        // 4800 frames are 100 ms beyond the count taken at the stop, so passing it takes newly
        // played audio.
        if (st.framesPlayed > played + 4800) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(st.framesPlayed, played + 4800);
    EXPECT_TRUE(st.started);
    // A card in use cannot be re-listed.
    EXPECT_FALSE(rescanDevices());
    EXPECT_EQ(lastError(), ErrBusy);
}

} // namespace devtest
