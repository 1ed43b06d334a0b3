// The recorder window on generated inputs and the memory device: input slot 0 records a known
// tone from a generated input of the sound layer (real capture threads), output slot 2 (the
// pre-listen output) renders into memory when the test asks, timers run on a simulated clock,
// boxes and pickers are answered by the scripted service.
#pragma once
#include "../audio/memory_audio.h"

#include "AudioPaint.h"
#include "HvInput.h"
#include "HvLevelGraph.h"
#include "TBar.h"
#include "com_settings_lang.h"
#include "cbomain.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "devices/devices.h"
#include "mainthread.h"
#include "sound.h"
#include "test_util.h"
#include "widget_kit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>
#include <string>

// A tone on a generated input: `hz` at `amp` on the left (and on the right unless leftOnly),
// for `seconds`, then the input ends. With `pace` the frames come no faster than real time.
class ToneSource final : public platform::sound::FrameSource {
public:
    struct Shape {
        int rate = 48000;
        int channels = 1;
        double hz = 1000;
        float amp = 0.5f;
        double seconds = 2;
        bool leftOnly = false;
        bool pace = false;
        bool ramp = false; // in place of the tone: (frame % 4096) / 8192, exact in float
        // The input gives nothing until the gate opens: a recording that must start with the
        // first frame opens it once its channel exists.
        std::shared_ptr<std::atomic<bool>> gate;
    };
    explicit ToneSource(Shape s) : m(s) {}
    static float Value(const Shape& s, std::int64_t frame, int channel) {
        if (channel == 1 && s.leftOnly) return 0.0f;
        if (s.ramp) return float(frame % 4096) / 8192.0f;
        return s.amp * float(std::sin(2.0 * M_PI * s.hz * double(frame) / s.rate));
    }
    int pullFrames(float* out, int frames) override {
        while (m.gate && !m.gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::int64_t total = std::int64_t(m.seconds * m.rate);
        if (m.pace) {
            if (m_pos == 0) m_started = std::chrono::steady_clock::now();
            const auto due = m_started + std::chrono::microseconds(m_pos * 1000000 / m.rate);
            std::this_thread::sleep_until(due);
        }
        const int n = int(std::min<std::int64_t>(frames, total - m_pos));
        for (int i = 0; i < n; ++i, ++m_pos)
            for (int c = 0; c < m.channels; ++c) out[i * m.channels + c] = Value(m, m_pos, c);
        return std::max(0, n);
    }
    // The ramp's value after `v`.
    static float NextRamp(float v) { return v >= 4095.0f / 8192.0f ? 0.0f : v + 1.0f / 8192.0f; }
    int sampleRate() const override { return m.rate; }
    int channelCount() const override { return m.channels; }

private:
    Shape m;
    std::int64_t m_pos = 0;
    std::chrono::steady_clock::time_point m_started;
};

class RecorderTest : public testkit::WidgetTest {
protected:
    void SetUp() override {
        clock.install();
        com_settings::CreateGlobalSettings();
        ASSERT_TRUE(dir.isValid());
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        sys = com_settings::SystemIni();
        PutPrelistenOnMemory(*sys);
        mem = platform::sound::findDevice(platform::sound::DeviceKind::Memory);
        ASSERT_GT(mem, 0);
        cbomain::ResetState();
        cbomain::MaxRecordSeconds = 1200;
        cbomain::PingTimeoutMs = 5000;
    }
    void TearDown() override {
        form.reset();
        cbomain::ResetState();
        com_settings::FreeGlobalSettings();
        platform::Clock::setInstance(nullptr);
    }

    // Input slot 0 on a new generated input playing `s`.
    // With `AGated` the input waits for RecordFloats (see ToneSource::Shape::gate).
    void UseTone(ToneSource::Shape s, bool AGated = false) {
        gate = std::make_shared<std::atomic<bool>>(!AGated);
        s.gate = gate;
        static int serial = 0;
        const std::string name = "cuetone" + std::to_string(++serial);
        lastInput = name;
        ASSERT_GE(platform::sound::addGeneratedInput(name, std::make_shared<ToneSource>(s)), 0);
        sys->MixerFreq = s.rate;
        TInputDevice* slot = sys->Inputs()->Items(0);
        slot->Method = 0;
        slot->DeviceID = QString::fromStdString("generated:" + name);
        slot->DeviceName2 = QString::fromStdString(name);
        slot->Stereo = s.channels == 2;
        slot->KeepAlive = false;
    }
    // The window, shown (its show steps run), with the player argument given.
    TForm6* Open(const QString& APlayerArg = QString()) {
        form = std::make_unique<TForm6>();
        form->PlayerArgument = APlayerArg.isNull() ? QStringLiteral("") : APlayerArg;
        form->show();
        return form.get();
    }
    // The recording state of the generated input UseTone made last.
    std::string RecordState() const {
        for (int d = 0; d < platform::sound::recordDeviceCount(); ++d) {
            platform::sound::DeviceInfo info;
            if (platform::sound::recordDeviceInfo(d, info) && info.name == lastInput) {
                platform::sound::RecordStatus st;
                platform::sound::recordStatus(d, st);
                return "device " + std::to_string(d) + (st.initialised ? " init" : "") + (st.recording ? " recording" : "") +
                       (st.lost ? " lost" : "") + " blocks " + std::to_string(st.blocksDelivered);
            }
        }
        return "no device";
    }
    // A take as if it had been recorded.
    static void SetTake(const std::vector<float>& ATake, int ARate, int AChans) {
        std::lock_guard<std::mutex> g(cbomain::RecLock);
        cbomain::RecData = ATake;
        cbomain::UndoData.clear();
        cbomain::RecRate = quint32(ARate);
        cbomain::RecChans = quint16(AChans);
        cbomain::VoiceTrackSaved = false;
    }
    static size_t Captured() {
        std::lock_guard<std::mutex> g(cbomain::RecLock);
        return cbomain::RecData.size();
    }
    static std::vector<float> Take() {
        std::lock_guard<std::mutex> g(cbomain::RecLock);
        return cbomain::RecData;
    }
    // Records until `floats` floats were captured, then stops after the time they last (the
    // simulated clock is the recording's clock: a take holds the time recorded).
    void RecordFloats(size_t floats) {
        form->bRecClick();
        ASSERT_TRUE(form->Recording());
        *gate = true;
        ASSERT_TRUE(platform::waitServingMainThread([&] { return Captured() >= floats; }, 30000))
            << Captured() << " of " << floats << "; queued " << platform::sound::pushData(form->InputChannel(), nullptr, 0)
            << ", active " << int(platform::sound::isActive(form->InputChannel())) << ", mixer "
            << int(platform::sound::isActive(form->RecordingMixer())) << ", key " << HvInput::MakeInputKey(0).toStdString()
            << ", sources " << HvInput::SourceCount() << ", input " << lastInput << ": " << RecordState();
        clock.advance(qint64(floats) * 1000 / (qint64(cbomain::RecRate) * cbomain::RecChans));
        form->bStopClick();
    }
    // Record, with the real time it starts at; StopInTime: the simulated clock (the
    // recording's clock) moves on by the real time since, then Stop. For inputs that deliver
    // in real time.
    void Record() {
        recordTimer.start();
        recordStartMs = clock.monotonicMs();
        form->bRecClick();
    }
    void StopInTime() {
        clock.advance(recordTimer.elapsed() - (clock.monotonicMs() - recordStartMs));
        form->bStopClick();
    }
    // Saves through the dialog into `name` of the temporary folder; the path.
    QString SaveAs(const QString& name) {
        const QString path = dir.filePath(name);
        Service.answerFiles(QStringList{path});
        form->Button4Click();
        return path;
    }

    platform::SimulatedClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 15, 2))};
    QTemporaryDir dir;
    TSystemIni* sys = nullptr;
    int mem = -1;
    std::unique_ptr<TForm6> form;
    QElapsedTimer recordTimer;
    qint64 recordStartMs = 0;
    std::string lastInput; // the generated input UseTone made last
    // Its gate (see ToneSource::Shape::gate): open, unless the test records with RecordFloats.
    std::shared_ptr<std::atomic<bool>> gate;
};
