// A take holds the time recorded: each frame the input gave from Record to Stop once, whatever
// the input's pace and the machine's load; and a fresh data folder records from the default
// recording device.
#include "recorder_fixture.h"
#include "busy_machine.h"
#include "pulse_server.h"
#include "tone_level.h"

#include "funcs_bass.h"

#include <QElapsedTimer>

namespace {

// An input whose samples count themselves: frame k holds k / 2^22 on the left and its
// negative on the right (exact in float up to 87 s at 48 kHz). As a sound card does, it gives
// each block once its frames are recorded; or, as a sound server's source does (PulseAudio's
// sine source and a null sink's monitor render up to 2 s in advance), it hands its audio over
// 2 s ahead of its time. Either starts its clock again when the device starts.
class CountingSource final : public platform::sound::FrameSource {
public:
    static constexpr int kRate = 48000;
    static constexpr double kScale = 4194304.0;
    explicit CountingSource(bool AAhead) : m_ahead(AAhead) {}
    static std::int64_t FrameOf(float ALeft) { return std::llround(double(ALeft) * kScale); }
    int pullFrames(float* out, int frames) override {
        if (m_restart.exchange(false)) {
            m_started = std::chrono::steady_clock::now();
            m_startFrame = m_pos;
        }
        const std::int64_t k = m_pos - m_startFrame;
        // Card: a block comes when its last frame has been recorded.
        const std::int64_t dueFrame = m_ahead ? k - 2 * kRate : k + frames;
        std::this_thread::sleep_until(m_started + std::chrono::microseconds(dueFrame * 1000000 / kRate));
        for (int i = 0; i < frames; ++i, ++m_pos) {
            out[2 * i] = float(double(m_pos) / kScale);
            out[2 * i + 1] = -out[2 * i];
        }
        return frames;
    }
    int sampleRate() const override { return kRate; }
    int channelCount() const override { return 2; }
    // The device's next start is the source's new start (the frame count goes on).
    void Restart() { m_restart = true; }

private:
    const bool m_ahead;
    std::atomic<bool> m_restart{true};
    std::int64_t m_pos = 0, m_startFrame = 0;
    std::chrono::steady_clock::time_point m_started;
};

// Two 20-s takes on a machine kept busy at twice its cores, one from a card-like input, one
// from a sound server's source that delivers ahead: each take holds the frames the input gave
// from its start, each once and in order, for the time recorded (± 0.1 s).
TEST_F(RecorderTest, TakesHoldTheTimeRecordedUnderLoad) {
    platform::Clock::setInstance(nullptr); // the recording's clock is the real one here
    testutil::BusyMachine busy;
    std::string why;
    ASSERT_TRUE(busy.start(&why)) << why;
    std::shared_ptr<CountingSource> sources[] = {std::make_shared<CountingSource>(false),
                                                 std::make_shared<CountingSource>(true)};
    for (size_t i = 0; i < std::size(sources); ++i)
        ASSERT_GE(platform::sound::addGeneratedInput("counting" + std::to_string(i), sources[i]), 0);
    sys->MixerFreq = CountingSource::kRate;
    for (size_t i = 0; i < std::size(sources); ++i) {
        SCOPED_TRACE(i == 0 ? "card" : "sound server");
        TInputDevice* slot = sys->Inputs()->Items(0);
        slot->Method = 0;
        slot->DeviceID = QStringLiteral("generated:counting%1").arg(i);
        slot->DeviceName2 = QStringLiteral("counting%1").arg(i);
        slot->Stereo = true;
        Open();
        sources[i]->Restart();
        QElapsedTimer t;
        t.start();
        form->bRecClick();
        ASSERT_TRUE(form->Recording());
        platform::waitServingMainThread([&] { return t.elapsed() >= 20000; }, 25000);
        const double recorded = double(t.elapsed()) / 1000.0;
        form->bStopClick();
        const std::vector<float> take = Take();
        ASSERT_GE(take.size(), 2u);
        EXPECT_NEAR(double(take.size() / 2) / CountingSource::kRate, recorded, 0.1);
        const std::int64_t first = CountingSource::FrameOf(take[0]);
        std::int64_t out = 0;
        for (size_t f = 0; f < take.size() / 2; ++f)
            out += CountingSource::FrameOf(take[2 * f]) != first + std::int64_t(f) || take[2 * f + 1] != -take[2 * f];
        EXPECT_EQ(out, 0) << "frames not held once, in order";
        form.reset();
    }
    EXPECT_GT(busy.cpuSeconds(), 20.0) << "the load ran";
}

// A fresh data folder (input slot 0 at its factory method, "the default recording device"):
// the recorder binds it as the player's start does, in memory, to the device the Recording
// card lists, and records the sound server's microphone (a 1 kHz sine source).
TEST_F(RecorderTest, AFreshDataFolderRecordsFromTheDefaultDevice) {
    testutil::PulseServer server;
    server.useSineSource(1000);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ASSERT_TRUE(platform::sound::rescanDevices()) << platform::sound::lastError();
    TInputDevice* slot = sys->Inputs()->Items(0);
    ASSERT_EQ(slot->Method, -2);
    Open();
    EXPECT_EQ(slot->Method, 1);
    funcs_bass::TDeviceNames names;
    QStringList ids;
    funcs_bass::ListWasapiInputDevices(names, ids);
    platform::sound::DeviceInfo def;
    for (int d = 0; d < platform::sound::recordDeviceCount(); ++d)
        if (platform::sound::recordDeviceInfo(d, def) && (def.flags & platform::sound::DeviceDefault)) break;
    EXPECT_EQ(slot->DeviceID, QString::fromStdString(def.driver));
    EXPECT_GE(ids.indexOf(slot->DeviceID), 0) << "a device of the Recording card's list";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("system.ini")))) << "nothing written";

    Record();
    ASSERT_TRUE(form->Recording()) << (Service.messages().empty() ? std::string() : Service.messages()[0].text.toStdString());
    // The source gives 2 s at a time, the first at once: 2.5 s of time hold more than one block.
    platform::waitServingMainThread([&] { return recordTimer.elapsed() >= 2500; }, 10000);
    StopInTime();
    const std::vector<float> take = Take();
    const testutil::ToneReport tone = testutil::analyseTone(take, cbomain::RecChans, 0, int(cbomain::RecRate));
    EXPECT_NEAR(tone.frequency, 1000.0, 20.0);
    EXPECT_GT(tone.loudSeconds, 1.0);
}

} // namespace
