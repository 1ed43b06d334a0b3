// The audio set-up on the memory device: output slots put on it at 48 kHz, exact test signals,
// and a fixture whose outputs are rendered exactly as simulated time asks.
#pragma once
#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_main.h"
#include "clock.h"
#include "com_settings.h"
#include "devices/devices.h"
#include "funcs_bass.h"
#include "sound.h"

// Puts output slot `i` of the system settings on the memory device at 48 kHz, with the given
// method and channel pair (a test renders it, so slots may name it).
inline TOutputDevice* PutSlotOnMemory(TSystemIni& sys, int i, int method, int chan1 = 0, int chan2 = 1) {
    funcs_bass::SetRenderDevicesOffered(true);
    TOutputDevice* d = sys.OutputDevice()->Items(i);
    d->Method = method;
    d->DeviceID = QStringLiteral("memory");
    d->DeviceName2 = QStringLiteral("Memory");
    d->SampleFreq = 48000;
    d->Chan1 = chan1;
    d->Chan2 = chan2;
    return d;
}

// The pre-listen set-up: no output slot a device of its own but slot 2 (Prelisten), on the
// memory device with the plain method.
inline TOutputDevice* PutPrelistenOnMemory(TSystemIni& sys) {
    for (int i = 0; i < 7; ++i) {
        while (sys.OutputDevice()->Count() <= i) sys.OutputDevice()->Add();
        sys.OutputDevice()->Items(i)->DevType = TSoundDevice::odMixer;
        sys.OutputDevice()->Items(i)->Method = -1;
    }
    TOutputDevice* d = PutSlotOnMemory(sys, 2, 0);
    d->DevType = TSoundDevice::odRegular;
    return d;
}

// Exact test signal: a ramp of multiples of 1/256 (exact in float).
inline float Ramp(std::int64_t frame, int channel) { return float(int((frame * 7 + channel * 31) % 200) - 100) / 256.0f; }

// A generated stream of Ramp() values, counting from its start.
inline platform::sound::Handle RampStream(int rate = 48000, float scaleRight = 1.0f) {
    auto pos = std::make_shared<std::atomic<std::int64_t>>(0); // written by the output's thread
    return platform::sound::createProcStream(rate, 2, platform::sound::FlagFloat,
                                             [pos, scaleRight](void* buf, std::uint32_t bytes) {
                                                 auto* out = static_cast<float*>(buf);
                                                 const int frames = int(bytes / 8);
                                                 for (int i = 0; i < frames; ++i, ++*pos) {
                                                     out[2 * i] = Ramp(*pos, 0);
                                                     out[2 * i + 1] = Ramp(*pos, 1) * scaleRight;
                                                 }
                                                 return bytes;
                                             });
}

// A constant on both channels.
inline platform::sound::Handle ConstStream(float value) {
    return platform::sound::createProcStream(48000, 2, platform::sound::FlagFloat, [value](void* buf, std::uint32_t bytes) {
        auto* out = static_cast<float*>(buf);
        std::fill(out, out + bytes / 4, value);
        return bytes;
    });
}

// Every output slot closed except those a test puts on the memory device; TAudio made by
// Start() with its inputs and mixers, its reports collected.
class MemoryAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        com_settings::CreateGlobalSettings();
        mem = platform::sound::findDevice(platform::sound::DeviceKind::Memory);
        ASSERT_GT(mem, 0);
        funcs_bass::SetRenderDevicesOffered(true);
        for (int i = 0; i < 7; ++i) {
            while (sys.OutputDevice()->Count() <= i) sys.OutputDevice()->Add();
            TOutputDevice* d = sys.OutputDevice()->Items(i);
            d->DevType = TSoundDevice::odMixer;
            d->Method = -1;
        }
    }
    void TearDown() override {
        audio.reset();
        com_settings::FreeGlobalSettings();
        platform::Clock::setInstance(nullptr);
    }

    // Slot `i` on the memory device with the given method.
    TOutputDevice* OnMemory(int i, int method, int chan1 = 0, int chan2 = 1) {
        return PutSlotOnMemory(sys, i, method, chan1, chan2);
    }
    void Start() {
        audio = std::make_unique<TAudio>(&sys, [this](const QString& s) { reports << s; });
        audio->InitInputs();
        audio->InitMixer();
    }
    std::vector<float> Render(int frames, int channels = 2) {
        std::vector<float> out(size_t(frames) * size_t(channels));
        EXPECT_TRUE(platform::sound::renderDevice(mem, frames, out.data())) << platform::sound::lastError();
        return out;
    }

    platform::SimulatedClock clock;
    TSystemIni sys;
    std::unique_ptr<TAudio> audio;
    QStringList reports;
    int mem = -1;
};
