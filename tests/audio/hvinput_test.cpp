// Recording inputs on generated inputs of the sound layer (real capture threads, no card).
#include "HvInput.h"
#include "com_settings.h"

#include "devices/devices.h"
#include "mainthread.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "pulse_server.h"
#include "stereo_source.h"

namespace snd = platform::sound;

namespace {

// One generated input for the whole program (the layer keeps them for the run).
void EnsureGeneratedInput() {
    static const int device = snd::addGeneratedInput("hvgen", std::make_shared<StereoSource>());
    ASSERT_GE(device, 0);
}

// Waits (serving main-thread calls) until `done`, at most 20 s.
bool WaitFor(const std::function<bool()>& done) {
    return platform::waitServingMainThread(done, 20000);
}

class Inputs : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGeneratedInput();
        THvInput::SetSettings(&sys);
        THvInput::SetErrorReportCallback([this](const QString& s) { reports << s; });
        for (int i = 0; i < 4; ++i) Slot(i, 0, true);
    }
    void TearDown() override {
        THvInput::SetErrorReportCallback({});
        THvInput::SetSettings(nullptr);
    }
    TInputDevice* Slot(int i, int method, bool stereo) {
        TInputDevice* d = sys.Inputs()->Items(i);
        d->Method = method;
        d->DeviceID = QStringLiteral("generated:hvgen");
        d->DeviceName2 = QStringLiteral("hvgen");
        d->Stereo = stereo;
        d->KeepAlive = false;
        return d;
    }
    static std::vector<float> Pull(snd::Handle h, int frames) {
        std::vector<float> out(size_t(frames) * 2);
        WaitFor([&] { return snd::pushData(h, nullptr, 0) >= std::int64_t(out.size() * 4); });
        const std::int64_t got = snd::getData(h, out.data(), std::uint32_t(out.size() * 4));
        out.resize(got > 0 ? size_t(got) / 4 : 0);
        return out;
    }

    TSystemIni sys;
    QStringList reports;
};

// Consumers of identically set-up slots share one source and one recording; a slot that
// differs gets its own; rebinding to the same key keeps the channels.
TEST_F(Inputs, ConsumersOfOneSetUpShareTheSource) {
    THvInput a, b;
    a.SetInputIdx(1);
    b.SetInputIdx(2);
    EXPECT_EQ(a.Input(), b.Input());
    EXPECT_EQ(HvInput::SourceCount(), 1);
    const snd::Handle ca = a.CreateChan(snd::FlagDecode);
    const snd::Handle cb = b.CreateChan(snd::FlagDecode);
    ASSERT_NE(ca, 0u);
    ASSERT_NE(cb, 0u);
    EXPECT_EQ(static_cast<TInputSrc*>(a.Input())->ChannelCount(), 2);
    EXPECT_EQ(Pull(ca, 960).size(), 1920u);
    EXPECT_EQ(Pull(cb, 960).size(), 1920u);

    a.SetInputIdx(1); // same key
    EXPECT_NE(snd::pushData(ca, nullptr, 0), -1) << "channel kept";

    Slot(2, 0, false);
    b.SetInputIdx(2);
    EXPECT_NE(a.Input(), b.Input());
    EXPECT_EQ(HvInput::SourceCount(), 2);
    EXPECT_EQ(snd::pushData(cb, nullptr, 0), -1) << "the old channel was stopped";
    EXPECT_EQ(static_cast<TInputSrc*>(a.Input())->ChannelCount(), 1);

    a.FreeChan(ca, false);
    EXPECT_FALSE(static_cast<TInputSrc*>(a.Input())->DeviceInitialized()) << "closed with its last channel";
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

// A mono slot on the stereo (WASAPI) way copies left to right; the amplification applies.
TEST_F(Inputs, MonoSlotCopiesLeftToRight) {
    Slot(1, 1, false);
    THvInput in;
    in.SetInputIdx(1);
    in.SetAmp(-6);
    const snd::Handle ch = in.CreateChan(snd::FlagDecode);
    ASSERT_NE(ch, 0u);
    const std::vector<float> out = Pull(ch, 4800);
    ASSERT_EQ(out.size(), 9600u);
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    float peak = 0;
    int mismatched = 0;
    for (size_t f = 0; f < 4800; ++f) {
        mismatched += out[2 * f + 1] != out[2 * f];
        peak = std::max(peak, out[2 * f]);
    }
    EXPECT_EQ(mismatched, 0);
    EXPECT_NEAR(peak, 99.0f / 128.0f * g, 1e-6);
    in.FreeChan(ch, false);
}

// A channel-routed slot takes the device channels it names: Chan1 becomes left, Chan2 right.
TEST_F(Inputs, ChannelRoutedSlotPicksItsChannels) {
    TInputDevice* slot = Slot(1, 2, true);
    slot->Chan1 = 1;
    slot->Chan2 = 0;
    THvInput in;
    in.SetInputIdx(1);
    const snd::Handle ch = in.CreateChan(snd::FlagDecode);
    ASSERT_NE(ch, 0u);
    const std::vector<float> out = Pull(ch, 960);
    ASSERT_EQ(out.size(), 1920u);
    int bad = 0;
    float peak = 0;
    for (size_t f = 0; f < 960; ++f) {
        bad += out[2 * f] != -out[2 * f + 1];
        peak = std::max(peak, out[2 * f + 1]);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(peak, 0.5f) << "the device's left channel arrives on the right";
    in.FreeChan(ch, false);
}

// No device: the report names it and no channel is made; a damaged slot number too.
TEST_F(Inputs, NoInputDevice) {
    for (int method : {0, -1, -2}) {
        SCOPED_TRACE(method);
        Slot(3, method, true)->DeviceID = QStringLiteral("nosuch");
        sys.Inputs()->Items(3)->DeviceName2 = QStringLiteral("nosuch");
        THvInput in;
        in.SetInputIdx(3);
        reports.clear();
        EXPECT_EQ(in.CreateChan(snd::FlagDecode), 0u);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Input device error: No input device selected: "))) << reports[0].toStdString();
    }
    THvInput far;
    far.SetInputIdx(40);
    reports.clear();
    EXPECT_EQ(far.CreateChan(0), 0u);
    EXPECT_EQ(reports.size(), 1);
}

// A consumer that stops reading: its queue is emptied above 10 MiB instead of growing.
TEST_F(Inputs, QueueAboveTenMiBIsEmptied) {
    THvInput in;
    in.SetInputIdx(1);
    const snd::Handle ch = in.CreateChan(snd::FlagDecode);
    ASSERT_NE(ch, 0u);
    const std::int64_t block = 960 * 2 * 4;
    std::int64_t maxQueued = 0, last = 0;
    bool dropped = false;
    WaitFor([&] {
        const std::int64_t q = snd::pushData(ch, nullptr, 0);
        maxQueued = std::max(maxQueued, q);
        dropped = dropped || q < last;
        last = q;
        return dropped && q > block;
    });
    EXPECT_TRUE(dropped);
    EXPECT_GT(maxQueued, HvInput::kMaxQueuedBytes / 2);
    EXPECT_LE(maxQueued, HvInput::kMaxQueuedBytes + block);
    in.FreeChan(ch, false);
}

// A channel freed by its user leaves the source through the free notice.
TEST_F(Inputs, FreedStreamLeavesTheSource) {
    THvInput in;
    in.SetInputIdx(1);
    const snd::Handle ch = in.CreateChan(snd::FlagDecode);
    ASSERT_NE(ch, 0u);
    auto* src = static_cast<TInputSrc*>(in.Input());
    ASSERT_EQ(src->ChannelCount(), 1);
    std::thread([ch] { snd::freeChannel(ch); }).join();
    EXPECT_TRUE(WaitFor([&] { return src->ChannelCount() == 0; }));
    EXPECT_FALSE(src->DeviceInitialized());
}

// The device starts recording once the first channel is listed: the channel gets the
// input's first frame and every frame after it.
TEST_F(Inputs, FirstChannelGetsTheFirstRecordedFrame) {
    static int serial = 0;
    const std::string name = "hvcount" + std::to_string(++serial);
    // Counting its frames from 0: left n / 2^24.
    ASSERT_GE(snd::addGeneratedInput(name, std::make_shared<StereoSource>(16777216, 16777216.0f)), 0);
    TInputDevice* slot = Slot(1, 0, true);
    slot->DeviceID = QString::fromStdString("generated:" + name);
    slot->DeviceName2 = QString::fromStdString(name);
    THvInput in;
    in.SetInputIdx(1);
    const snd::Handle ch = in.CreateChan(snd::FlagDecode);
    ASSERT_NE(ch, 0u);
    const std::vector<float> out = Pull(ch, 4800);
    ASSERT_EQ(out.size(), 9600u);
    int wrong = 0;
    for (size_t f = 0; f < 4800; ++f) wrong += out[2 * f] != float(f) / 16777216.0f;
    EXPECT_EQ(out[0], 0.0f) << "first frame heard: " << out[0] * 16777216.0f;
    EXPECT_EQ(wrong, 0);
    in.FreeChan(ch, false);
}

// A recording device that goes away (its PulseAudio source unloaded with no other source to
// move the stream to) is reported once and closed; the channel keeps what it queued. The
// next channel asked for opens the device again, once it is back, and feeds both.
TEST_F(Inputs, LostRecordingDeviceIsReportedAndOpenedAgainByTheNextChannel) {
    testutil::PulseServer server;
    server.useSineSource(1000);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_TRUE(snd::rescanDevices()) << snd::lastError();
    Slot(1, 0, false)->SetIsDefault();
    THvInput in;
    in.SetInputIdx(1);
    const snd::Handle first = in.CreateChan(snd::FlagDecode | snd::FlagFloat);
    ASSERT_NE(first, 0u) << reports.join('\n').toStdString();
    auto* src = static_cast<TInputSrc*>(in.Input());
    ASSERT_TRUE(WaitFor([&] { return snd::pushData(first, nullptr, 0) >= 48000 * 4; }));

    // The null sink goes first: its monitor would otherwise take over the stream.
    ASSERT_TRUE(server.control({"unload-module", "module-null-sink"}, &why)) << why;
    ASSERT_TRUE(server.control({"unload-module", "module-sine-source"}, &why)) << why;
    ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports, QStringList{QStringLiteral("Recording device disconnected (default). Recording stopped.")});
    EXPECT_FALSE(src->DeviceInitialized());
    EXPECT_EQ(src->ChannelCount(), 1);
    const std::int64_t kept = snd::pushData(first, nullptr, 0);
    EXPECT_GE(kept, 48000 * 4) << "the channel keeps what it queued";

    // Without a source the device cannot record: reported, no channel.
    reports.clear();
    EXPECT_EQ(in.CreateChan(snd::FlagDecode | snd::FlagFloat), 0u);
    EXPECT_EQ(reports.size(), 1) << reports.join('\n').toStdString();
    EXPECT_EQ(src->ChannelCount(), 1);

    ASSERT_TRUE(server.control({"load-module", "module-sine-source", "source_name=cvsine", "rate=48000", "frequency=1000"}, &why))
        << why;
    ASSERT_TRUE(server.control({"set-default-source", "cvsine"}, &why)) << why;
    reports.clear();
    const snd::Handle second = in.CreateChan(snd::FlagDecode | snd::FlagFloat);
    ASSERT_NE(second, 0u) << reports.join('\n').toStdString();
    EXPECT_TRUE(src->DeviceInitialized());
    EXPECT_TRUE(WaitFor([&] { return snd::pushData(first, nullptr, 0) > kept + 48000 * 4 && snd::pushData(second, nullptr, 0) >= 48000 * 4; }))
        << "both channels are fed again";
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    in.FreeChan(second, false);
    in.FreeChan(first, false);
    EXPECT_FALSE(src->DeviceInitialized());
}

} // namespace
