#include "devices/devices.h"
#include "devices/deviceimpl.h"
#include "realtime.h"
#include "clock.h"
#include "devices_support.h"
#include "sound.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace platform::sound;
using devtest::SineSource;

namespace {

int memoryDevice() { return deviceCount() - 2; }
int wavFileDevice() { return deviceCount() - 1; }

// Frees the device when the test ends, whatever happened.
struct DeviceGuard {
    int device;
    ~DeviceGuard() { freeDevice(device); }
};

// The scheduling of this process's threads called `name`: "fifo <priority>" for real-time
// ones, else "nice <level>".
std::vector<std::string> ThreadPriorities(const char* name) {
    std::vector<std::string> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + "/comm")), stat(tasks.filePath(t + "/stat"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name || !stat.open(QIODevice::ReadOnly))
            continue;
        // Past the command's closing parenthesis come the state (field 3) ... the nice level
        // (19) ... the real-time priority (40) and the policy (41).
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        out.push_back(f.value(38).toInt() == SCHED_FIFO ? "fifo " + f.value(37).toStdString()
                                                         : "nice " + f.value(16).toStdString());
    }
    return out;
}

// What a thread of this process gets when it asks for the device priority: real-time
// scheduling where the system grants it, else the fallback nice level where that is granted.
std::string DevicePriorityGranted() {
    std::string granted;
    std::thread([&] {
        if (rt::raiseCurrentThread(rt::Priority::Device)) {
            granted = "fifo " + std::to_string(rt::kDeviceRtPriority);
            return;
        }
        granted = "nice " + std::to_string(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))));
    }).join();
    return granted;
}

} // namespace

TEST(Devices, NumberingAndInfo) {
    const int count = deviceCount();
    ASSERT_GE(count, 3);
    DeviceInfo info;
    ASSERT_TRUE(deviceInfo(0, info));
    EXPECT_EQ(info.kind, DeviceKind::NoSound);
    EXPECT_TRUE(info.flags & DeviceEnabled);
    ASSERT_TRUE(deviceInfo(memoryDevice(), info));
    EXPECT_EQ(info.kind, DeviceKind::Memory);
    ASSERT_TRUE(deviceInfo(wavFileDevice(), info));
    EXPECT_EQ(info.kind, DeviceKind::WavFile);
    for (int d = 1; d < memoryDevice(); ++d) {
        ASSERT_TRUE(deviceInfo(d, info));
        EXPECT_EQ(info.kind, DeviceKind::PortAudio) << d;
        EXPECT_FALSE(info.driver.empty());
    }
    for (int bad : {-1, count, count + 100}) {
        EXPECT_FALSE(deviceInfo(bad, info));
        EXPECT_EQ(lastError(), ErrDevice);
        EXPECT_FALSE(initDevice(bad));
        EXPECT_EQ(lastError(), ErrDevice);
        EXPECT_FALSE(setCurrentDevice(bad));
        EXPECT_EQ(lastError(), ErrDevice);
    }
}

TEST(Devices, InitTwiceIsAlreadyAndFreeTwiceFails) {
    for (int device : {0, memoryDevice()}) {
        SCOPED_TRACE(device);
        DeviceGuard guard{device};
        ASSERT_TRUE(initDevice(device));
        EXPECT_EQ(lastError(), ErrOk);
        EXPECT_TRUE(initDevice(device));
        EXPECT_EQ(lastError(), ErrAlready);
        EXPECT_TRUE(isSuccessCode(lastError()));
        DeviceInfo info;
        ASSERT_TRUE(deviceInfo(device, info));
        EXPECT_TRUE(info.flags & DeviceInitialised);
        EXPECT_TRUE(freeDevice(device));
        EXPECT_FALSE(freeDevice(device));
        EXPECT_EQ(lastError(), ErrInit);
        ASSERT_TRUE(deviceInfo(device, info));
        EXPECT_FALSE(info.flags & DeviceInitialised);
    }
}

TEST(Devices, CallsOnDevicesThatCannotDoThem) {
    const int mem = memoryDevice();
    float buf[16];
    // Not initialised.
    EXPECT_FALSE(renderDevice(mem, 4, buf));
    EXPECT_EQ(lastError(), ErrInit);
    EXPECT_FALSE(setDeviceVolume(mem, 0.5f));
    EXPECT_EQ(lastError(), ErrInit);
    EXPECT_FALSE(setCurrentDevice(mem));
    EXPECT_EQ(lastError(), ErrInit);

    DeviceGuard g0{0}, gm{mem};
    ASSERT_TRUE(initDevice(0));
    ASSERT_TRUE(initDevice(mem));
    EXPECT_FALSE(renderDevice(0, 4, buf)); // the no-sound device cannot render
    EXPECT_EQ(lastError(), ErrIllegalType);
    EXPECT_FALSE(renderDevice(mem, 4, nullptr)); // memory rendering needs a buffer
    EXPECT_EQ(lastError(), ErrIllegalParam);
    EXPECT_FALSE(setDeviceVolume(mem, 1.5f));
    EXPECT_EQ(lastError(), ErrIllegalParam);
    EXPECT_FALSE(setDeviceSource(mem, std::make_shared<SineSource>(440, 44100, 2))); // rate differs
    EXPECT_EQ(lastError(), ErrSampleFormat);

    DeviceOptions bad;
    bad.sampleRate = 0;
    EXPECT_FALSE(initDevice(wavFileDevice(), bad));
    EXPECT_EQ(lastError(), ErrFrequency);
    EXPECT_FALSE(initDevice(wavFileDevice())); // no file named
    EXPECT_EQ(lastError(), ErrIllegalParam);
    DeviceOptions missingFolder;
    missingFolder.filePath = "/nonexistent-folder/x/out.wav";
    EXPECT_FALSE(initDevice(wavFileDevice(), missingFolder));
    EXPECT_EQ(lastError(), ErrFileOpen);

    setBufferLength(5);
    EXPECT_EQ(bufferLength(), 20);
    setBufferLength(100000);
    EXPECT_EQ(bufferLength(), 2000);
    setBufferLength(100);
}

TEST(Devices, CurrentDeviceIsPerThread) {
    const int mem = memoryDevice();
    DeviceGuard gm{mem};
    ASSERT_TRUE(initDevice(mem));
    EXPECT_EQ(currentDevice(), 0);
    ASSERT_TRUE(setCurrentDevice(mem));
    EXPECT_EQ(currentDevice(), mem);
    int other = -1;
    std::thread([&] { other = currentDevice(); }).join();
    EXPECT_EQ(other, 0);
    ASSERT_TRUE(freeDevice(mem));
    EXPECT_EQ(currentDevice(), 0); // freeing the current device falls back to no sound
}

// The no-sound device plays as a card would: it pulls its source at the pace of the wall
// clock (never ahead of it), only while started, and not while a simulated clock is installed.
TEST(Devices, NoSoundDevicePullsInRealTime) {
    using Steady = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    auto sine = std::make_shared<SineSource>(440, 48000, 2);
    // Waits (generously: the machine may be busy) until the source was pulled past `frames`.
    auto pulledPast = [&](int64_t frames) {
        for (const auto end = Steady::now() + 30s; Steady::now() < end; std::this_thread::sleep_for(5ms))
            if (sine->framesPulled() > frames) return true;
        return false;
    };
    // Nothing is pulled over a wait longer than a few blocks (`slack`: one block begun before the
    // state changed may still end within it).
    auto staysStill = [&](int64_t slack = 0) {
        const int64_t before = sine->framesPulled();
        std::this_thread::sleep_for(150ms);
        return sine->framesPulled() - before <= slack;
    };

    DeviceGuard g{0};
    const auto t0 = Steady::now();
    ASSERT_TRUE(initDevice(0));
    ASSERT_TRUE(setDeviceSource(0, sine));
    ASSERT_TRUE(pulledPast(9600)); // 200 ms
    // The mixing thread runs ahead of the program's other threads where the system allows.
    EXPECT_EQ(ThreadPriorities(detail::kMixingThreadName), std::vector<std::string>{DevicePriorityGranted()});
    const int64_t pulled = sine->framesPulled();
    const double elapsed = std::chrono::duration<double>(Steady::now() - t0).count();
    EXPECT_LE(pulled, int64_t(elapsed * 48000) + 1) << "pulled ahead of the wall clock";
    DeviceStatus st;
    ASSERT_TRUE(deviceStatus(0, st));
    EXPECT_GE(st.framesPlayed, 9600);
    EXPECT_EQ(st.framesPlayed % 960, 0); // whole 20 ms blocks

    ASSERT_TRUE(stopDevice(0));
    EXPECT_TRUE(staysStill()) << "pulled while stopped";
    ASSERT_TRUE(startDevice(0));
    EXPECT_TRUE(pulledPast(sine->framesPulled()));

    {
        platform::SimulatedClock simulated;
        simulated.install();
        std::this_thread::sleep_for(30ms); // the pulling thread sees the clock at its next block
        EXPECT_TRUE(staysStill(960)) << "pulled on simulated time";
        platform::Clock::setInstance(nullptr);
    }
    EXPECT_TRUE(pulledPast(sine->framesPulled()));
    ASSERT_TRUE(freeDevice(0));
    EXPECT_TRUE(staysStill()) << "pulled after the device was freed";
}

// A source that has nothing in time is silent for that block and counted on the output as a
// source underrun; the device's mixing thread does not wait for it and the rest of the mix
// plays on. Here a push stream fed 100 ms once beside a generated tone on the no-sound device.
TEST(Devices, AStarvedSourceIsCountedAndTheMixPlaysOn) {
    using Steady = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    DeviceGuard g{0};
    ASSERT_TRUE(initDevice(0));
    DeviceStatus before;
    ASSERT_TRUE(deviceStatus(0, before));
    const Handle mix = createMixer(48000, 2, FlagFloat | FlagMixerNonStop);
    std::atomic<int64_t> toneFrames{0};
    const Handle tone = createProcStream(48000, 2, FlagFloat, [&](void* buf, std::uint32_t bytes) {
        float* f = static_cast<float*>(buf);
        const int64_t at = toneFrames.load();
        for (std::uint32_t i = 0; i < bytes / 8; ++i)
            f[i * 2] = f[i * 2 + 1] = 0.25f * float(std::sin(2 * M_PI * 440.0 * double(at + i) / 48000.0));
        toneFrames += bytes / 8;
        return bytes;
    });
    const Handle push = createPushStream(48000, 2, FlagFloat);
    const std::vector<float> fed(4800 * 2, 0.25f);
    ASSERT_EQ(pushData(push, fed.data(), std::uint32_t(fed.size() * 4)), int64_t(fed.size() * 4));
    ASSERT_TRUE(mixerAddChannel(mix, tone, 0) && mixerAddChannel(mix, push, 0));
    ASSERT_TRUE(setDeviceSource(0, frameSource(mix)));

    // Waits (generously: the machine may be busy) until a second of the tone has played past
    // the push stream's 100 ms.
    DeviceStatus st;
    for (const auto end = Steady::now() + 30s; Steady::now() < end; std::this_thread::sleep_for(5ms))
        if (toneFrames.load() > 48000 && deviceStatus(0, st) && st.sourceUnderruns > before.sourceUnderruns) break;
    EXPECT_GT(toneFrames.load(), 48000) << "the tone stopped with the starved source";
    ASSERT_TRUE(deviceStatus(0, st));
    EXPECT_GT(st.sourceUnderruns, before.sourceUnderruns) << "the starved blocks are counted";
    EXPECT_EQ(pushData(push, nullptr, 0), 0) << "what was pushed was played";
    EXPECT_EQ(st.framesPlayed % 960, 0); // whole blocks, the starved ones included
    ASSERT_TRUE(freeDevice(0));
    for (Handle h : {mix, tone, push}) freeChannel(h);
}

TEST(Devices, MemoryDeviceRendersExactlyTheAskedFrames) {
    const int mem = memoryDevice();
    DeviceGuard g{mem};
    ASSERT_TRUE(initDevice(mem));
    auto sine = std::make_shared<SineSource>(1000, 48000, 2, 0.5f, 5000);
    ASSERT_TRUE(setDeviceSource(mem, sine));

    // Odd sizes, across the 20 ms blocks and the source's end at frame 5000.
    std::vector<float> out;
    for (int64_t frames : {1, 959, 961, 1777, 2000}) {
        std::vector<float> part(size_t(frames) * 2 + 2, 99.0f);
        ASSERT_TRUE(renderDevice(mem, frames, part.data()));
        EXPECT_EQ(part[size_t(frames) * 2], 99.0f) << "wrote past the asked frames";
        out.insert(out.end(), part.begin(), part.begin() + frames * 2);
    }
    ASSERT_EQ(out.size(), size_t(5698) * 2);
    EXPECT_EQ(sine->framesPulled(), 5000);
    for (int64_t f = 0; f < 5698; ++f) {
        const float want = f < 5000 ? sine->valueAt(f) : 0.0f;
        ASSERT_EQ(out[size_t(f) * 2], want) << f;
        ASSERT_EQ(out[size_t(f) * 2 + 1], want) << f;
    }
    DeviceStatus st;
    ASSERT_TRUE(deviceStatus(mem, st));
    EXPECT_TRUE(st.sourceEnded);
    EXPECT_EQ(st.framesPlayed, 5698);
}

TEST(Devices, MemoryDeviceVolumeAndChannelMapping) {
    const int mem = memoryDevice();
    DeviceGuard g{mem};
    ASSERT_TRUE(initDevice(mem));
    auto mono = std::make_shared<SineSource>(1000, 48000, 1);
    ASSERT_TRUE(setDeviceSource(mem, mono));
    ASSERT_TRUE(setDeviceVolume(mem, 0.25f));
    EXPECT_FLOAT_EQ(deviceVolume(mem), 0.25f);
    std::vector<float> out(200 * 2);
    ASSERT_TRUE(renderDevice(mem, 200, out.data()));
    for (int f = 0; f < 200; ++f) {
        ASSERT_FLOAT_EQ(out[size_t(f) * 2], mono->valueAt(f) * 0.25f);
        ASSERT_FLOAT_EQ(out[size_t(f) * 2 + 1], mono->valueAt(f) * 0.25f);
    }
    // Detached: silence, and the old source is no longer pulled.
    ASSERT_TRUE(setDeviceSource(mem, nullptr));
    ASSERT_TRUE(renderDevice(mem, 200, out.data()));
    EXPECT_EQ(mono->framesPulled(), 200);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// The WAV-file device writes what sox reads back: same length, same samples.
class WavFileDevice : public ::testing::TestWithParam<WavSampleFormat> {};

TEST_P(WavFileDevice, SoxReadsBackLengthAndContent) {
    ASSERT_TRUE(testutil::haveTool("sox")) << "sox is not installed";
    QTemporaryDir dir;
    const QString wav = dir.filePath("out.wav");
    const int dev = wavFileDevice();
    DeviceOptions opt;
    opt.sampleRate = 44100;
    opt.channels = 2;
    opt.filePath = wav.toStdString();
    opt.fileFormat = GetParam();
    {
        DeviceGuard g{dev};
        ASSERT_TRUE(initDevice(dev, opt));
        auto sine = std::make_shared<SineSource>(997, 44100, 2, 0.5f, 30000);
        ASSERT_TRUE(setDeviceSource(dev, sine));
        ASSERT_TRUE(renderDevice(dev, 12345));
        ASSERT_TRUE(renderDevice(dev, 31755)); // past the source's end: silence
    }
    QString out;
    ASSERT_TRUE(testutil::runTool("sox", {"--i", "-s", wav}, &out)) << out.toStdString();
    EXPECT_EQ(out.trimmed().toLongLong(), 44100);
    ASSERT_TRUE(testutil::runTool("sox", {"--i", "-r", wav}, &out));
    EXPECT_EQ(out.trimmed().toInt(), 44100);

    const QString raw = dir.filePath("out.f32");
    ASSERT_TRUE(testutil::runTool("sox", {wav, "-t", "f32", raw}, &out)) << out.toStdString();
    const QByteArray bytes = testutil::readFile(raw);
    ASSERT_EQ(bytes.size(), qsizetype(44100 * 2 * sizeof(float)));
    const auto* s = reinterpret_cast<const float*>(bytes.constData());
    SineSource ref(997, 44100, 2, 0.5f);
    const float tolerance = GetParam() == WavSampleFormat::Float32 ? 1e-6f : 1.0f / 32767;
    for (int f = 0; f < 44100; ++f) {
        const float want = f < 30000 ? ref.valueAt(f) : 0.0f;
        ASSERT_NEAR(s[f * 2], want, tolerance) << f;
        ASSERT_NEAR(s[f * 2 + 1], want, tolerance) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WavFileDevice, ::testing::Values(WavSampleFormat::Float32, WavSampleFormat::Int16),
                         [](const auto& info) { return info.param == WavSampleFormat::Float32 ? "Float32" : "Int16"; });
