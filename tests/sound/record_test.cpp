/*
 * Exercises recording through the sound layer: a generated sine checked sample by sample, calls
 * that must be refused, and real capture from a PulseAudio server. The recordings take one device
 * through init, start, stop and free, in that order. Blocks arrive on a capture thread, which
 * appends them to a Capture object or counts them, while the test thread polls the device status
 * or the frame count until a deadline. The collected samples are then compared with the source or
 * measured for pitch.
 */
#include "devices/devices.h"
#include "devices_support.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace platform::sound;
using devtest::SineSource;
using Clock = std::chrono::steady_clock;

namespace devtest {
// The tests below take a result under 0 for an input, or under 1 for an output, as no usable card.
int findCard(bool input);
}

namespace {

// Collects captured blocks until `wanted` frames arrived; notes the threads it ran on.
struct Capture {
    // Guards the samples, block sizes and thread id, which the capture thread writes while the
    // test thread may read.
    std::mutex mutex;
    std::vector<float> samples;
    std::vector<int> blockSizes;
    // Overwritten by each block, so it names the thread of the latest one.
    std::thread::id thread;
    int64_t wanted = 0;

    // The returned procedure holds a pointer to this object, which must therefore outlive the
    // recording. The frame count is tested after the block is stored: with 48000 wanted and blocks
    // of 480, the 100th call is the first to return false.
    CaptureProc proc() {
        return [this](const float* data, int frames, int channels) {
            std::lock_guard lock(mutex);
            thread = std::this_thread::get_id();
            samples.insert(samples.end(), data, data + size_t(frames) * size_t(channels));
            blockSizes.push_back(frames);
            return int64_t(samples.size()) / channels < wanted;
        };
    }
    // Takes the mutex itself, so a caller already holding it would deadlock: std::mutex is not
    // recursive.
    int64_t frames(int channels) {
        std::lock_guard lock(mutex);
        return int64_t(samples.size()) / channels;
    }
};

// Tests the condition before the clock, so it runs at least once even with a time limit of 0.
bool waitFor(const std::function<bool()>& done, int seconds) {
    const auto began = Clock::now();
    while (!done()) {
        if (Clock::now() - began > std::chrono::seconds(seconds)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(Record, GeneratedInputDeliversBlocksOnTheCaptureThread) {
    auto sine = std::make_shared<SineSource>(1000, 48000, 1);
    const int dev = addGeneratedInput("test tone", sine);
    ASSERT_GE(dev, 0);
    DeviceInfo info;
    ASSERT_TRUE(recordDeviceInfo(dev, info));
    EXPECT_EQ(info.kind, DeviceKind::Generated);
    EXPECT_EQ(info.name, "test tone");

    Capture cap;
    cap.wanted = 48000;
    // Starting before the device is initialised is refused.
    EXPECT_FALSE(startRecording(dev, {}, cap.proc()));
    EXPECT_EQ(lastError(), ErrInit);
    ASSERT_TRUE(initRecordDevice(dev));
    // A repeated init still returns true; only the error code tells that it was already done.
    EXPECT_TRUE(initRecordDevice(dev));
    EXPECT_EQ(lastError(), ErrAlready);
    RecordOptions opt; // stereo from a mono source: spread
    opt.blockFrames = 480;
    ASSERT_TRUE(startRecording(dev, opt, cap.proc()));

    // The procedure returns false after 48000 frames: the recording ends by itself.
    ASSERT_TRUE(waitFor(
        [&] {
            RecordStatus st;
            return recordStatus(dev, st) && !st.recording;
        },
        30));
    // Stopping succeeds even though the recording has already ended by itself.
    ASSERT_TRUE(stopRecording(dev));
    {
        std::lock_guard lock(cap.mutex);
        EXPECT_NE(cap.thread, std::this_thread::get_id());
        ASSERT_EQ(cap.samples.size(), size_t(48000) * 2);
        for (int size : cap.blockSizes) ASSERT_EQ(size, 480);
        for (int f = 0; f < 48000; ++f) {
            // Exact equality is possible because source and recording both run at 48 kHz; left and
            // right each carry the one mono value.
            ASSERT_EQ(cap.samples[size_t(f) * 2], sine->valueAt(f)) << f;
            ASSERT_EQ(cap.samples[size_t(f) * 2 + 1], sine->valueAt(f)) << f;
        }
    }
    RecordStatus st;
    ASSERT_TRUE(recordStatus(dev, st));
    // 48000 frames in blocks of 480 make 100 blocks.
    EXPECT_EQ(st.blocksDelivered, 100);
    EXPECT_EQ(st.overruns, 0);
    ASSERT_TRUE(freeRecordDevice(dev));
    EXPECT_FALSE(freeRecordDevice(dev));
    EXPECT_EQ(lastError(), ErrInit);
}

TEST(Record, BadCallsAndStopFromWithinTheProcedure) {
    RecordStatus st;
    // Device numbers start at 0, so the count itself is the first number out of range.
    EXPECT_FALSE(recordStatus(recordDeviceCount(), st));
    EXPECT_EQ(lastError(), ErrDevice);
    EXPECT_FALSE(initRecordDevice(-1));
    EXPECT_EQ(lastError(), ErrDevice);
    EXPECT_EQ(addGeneratedInput("", std::make_shared<SineSource>(1000, 48000, 1)), -1);
    EXPECT_EQ(lastError(), ErrIllegalParam);

    const int dev = addGeneratedInput("stopper", std::make_shared<SineSource>(440, 44100, 2));
    ASSERT_TRUE(initRecordDevice(dev));
    EXPECT_FALSE(startRecording(dev, {}, [](const float*, int, int) { return true; })); // 48 kHz asked
    EXPECT_EQ(lastError(), ErrSampleFormat);
    RecordOptions opt;
    opt.sampleRate = 44100;
    ASSERT_TRUE(startRecording(dev, opt, [](const float*, int, int) { return true; }));
    EXPECT_TRUE(startRecording(dev, opt, [](const float*, int, int) { return true; }));
    EXPECT_EQ(lastError(), ErrAlready); // the running recording goes on
    ASSERT_TRUE(stopRecording(dev));

    std::atomic<int> calls{0};
    ASSERT_TRUE(startRecording(dev, opt, [&](const float*, int, int) {
        // The procedure goes on returning true, so only the stop made inside the third call can
        // end the recording; a fourth call would show up in the count below.
        if (++calls == 3) {
            EXPECT_TRUE(stopRecording(dev));
        }
        return true;
    }));
    ASSERT_TRUE(waitFor(
        [&] {
            RecordStatus s;
            return recordStatus(dev, s) && !s.recording;
        },
        30));
    EXPECT_EQ(calls, 3);
    ASSERT_TRUE(freeRecordDevice(dev));
}

// Records the PulseAudio null sink's monitor through PortAudio input while a tone plays.
TEST(Record, PulseMonitorHoldsThePlayedTone) {
    devtest::PulseServer server;
    std::string why;
    ASSERT_TRUE(devtest::PulseServer::available()) << "pulseaudio is not installed";
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_TRUE(rescanDevices());
    const int out = devtest::findCard(false);
    const int in = devtest::findCard(true);
    ASSERT_GE(out, 1);
    ASSERT_GE(in, 0);

    Capture cap;
    cap.wanted = 48000 * 10; // stopped by hand below
    ASSERT_TRUE(initRecordDevice(in));
    // Capture starts before playback so that the beginning of the tone is not missed.
    ASSERT_TRUE(startRecording(in, {}, cap.proc())) << lastError();
    ASSERT_TRUE(initDevice(out)) << lastError();
    const int64_t toneFrames = 48000;
    ASSERT_TRUE(setDeviceSource(out, std::make_shared<SineSource>(750, 48000, 2, 0.5f, toneFrames)));
    EXPECT_TRUE(waitFor(
        [&] {
            DeviceStatus st;
            // Waits for 9600 frames, 0.2 s at 48 kHz, beyond the tone's end, so the tone has left
            // the output before recording stops.
            return deviceStatus(out, st) && st.sourceEnded && st.framesPlayed > toneFrames + 9600;
        },
        30));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(stopRecording(in));
    ASSERT_TRUE(freeRecordDevice(in));
    ASSERT_TRUE(freeDevice(out));

    std::lock_guard lock(cap.mutex);
    ASSERT_FALSE(cap.blockSizes.empty());
    // With default options a block is 960 frames, 20 ms at 48 kHz.
    for (int size : cap.blockSizes) ASSERT_EQ(size, 960);
    const devtest::ToneReport tone = devtest::analyseTone(cap.samples, 2, 0, 48000);
    EXPECT_NEAR(tone.peak, 0.5f, 0.05f);
    // The tone lasts 1 s; the bound leaves room for loss at its edges.
    EXPECT_GT(tone.loudSeconds, 0.7);
    EXPECT_NEAR(tone.frequency, 750.0, 25.0);
}

// A card that stops on its own (its PulseAudio source unloaded, with no other source to move
// the stream to): the procedure gets the last frames, then the loss notice comes once on the
// capture thread; the status says lost, and stopping and freeing still work.
TEST(Record, LostCardHandsOnItsLastFramesThenSaysSo) {
    devtest::PulseServer server;
    server.useSineSource(1000);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_TRUE(rescanDevices());
    const int in = devtest::findCard(true);
    ASSERT_GE(in, 0);

    Capture cap;
    // An hour of frames, so the procedure never ends the recording before the card is lost.
    cap.wanted = int64_t(48000) * 3600;
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, int64_t>> notices; // thread, frames captured then
    RecordOptions opt;
    opt.channels = 1;
    opt.onLost = [&](int) {
        // Reads the count before locking the notice mutex. The checks below take the two locks
        // nested, notice mutex first, so nesting them the other way here could deadlock.
        const int64_t frames = cap.frames(1);
        std::lock_guard lock(mutex);
        notices.emplace_back(std::this_thread::get_id(), frames);
    };
    ASSERT_TRUE(initRecordDevice(in));
    ASSERT_TRUE(startRecording(in, opt, cap.proc())) << lastError();
    ASSERT_TRUE(waitFor([&] { return cap.frames(1) >= 48000; }, 30));
    // The null sink goes first: its monitor would otherwise take over the stream.
    ASSERT_TRUE(server.control({"unload-module", "module-null-sink"}, &why)) << why;
    ASSERT_TRUE(server.control({"unload-module", "module-sine-source"}, &why)) << why;
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return !notices.empty();
        },
        30));
    RecordStatus st;
    // Waited for separately, since the notice may arrive before the status stops reporting a
    // recording.
    ASSERT_TRUE(waitFor([&] { return recordStatus(in, st) && !st.recording; }, 30));
    EXPECT_TRUE(st.lost);
    EXPECT_NE(st.hostError, 0);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, cap.thread) << "on the capture thread";
        // Equal counts mean that no block followed the notice.
        EXPECT_EQ(notices[0].second, cap.frames(1)) << "after the last frames";
    }
    ASSERT_TRUE(stopRecording(in));
    ASSERT_TRUE(freeRecordDevice(in));
    {
        std::lock_guard lock(mutex);
        // Neither stopping nor freeing the lost device may send a second notice.
        EXPECT_EQ(notices.size(), 1u);
    }
    const devtest::ToneReport tone = devtest::analyseTone(cap.samples, 1, 0, 48000);
    EXPECT_NEAR(tone.frequency, 1000.0, 30.0);
}
