// Helpers of the device tests and the device benchmark: a sine source (the tone analysis and
// the private PulseAudio server come from tests/common/pulse_server.h).
#pragma once
#include "framesource.h"
#include "pulse_server.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace devtest {

// A sine of `frequency` Hz at `amplitude` on every channel, `length` frames long (-1: endless).
class SineSource : public platform::sound::FrameSource {
public:
    SineSource(double frequency, int rate, int channels, float amplitude = 0.5f, int64_t length = -1)
        : m_freq(frequency), m_rate(rate), m_channels(channels), m_amp(amplitude), m_length(length) {}

    int pullFrames(float* out, int frames) override;
    int sampleRate() const override { return m_rate; }
    int channelCount() const override { return m_channels; }

    // The value of frame `index` (the same on every channel).
    float valueAt(int64_t index) const;
    int64_t framesPulled() const { return m_pos.load(); }

private:
    double m_freq;
    int m_rate;
    int m_channels;
    float m_amp;
    int64_t m_length;
    std::atomic<int64_t> m_pos{0};
};

// The tone analysis and the private PulseAudio server live with the shared test helpers.
using testutil::analyseTone;
using testutil::PulseServer;
using testutil::ToneReport;

} // namespace devtest
