// A generated stereo input whose sides differ: left (i % period) / scale (by default
// (i % 100) / 128), right the negative, so a test can tell which side and which frame reached
// it.
#pragma once
#include <cstdint>

#include "framesource.h"

class StereoSource final : public platform::sound::FrameSource {
public:
    explicit StereoSource(std::int64_t period = 100, float scale = 128.0f) : m_period(period), m_scale(scale) {}
    int pullFrames(float* out, int frames) override {
        for (int i = 0; i < frames; ++i, ++m_pos) {
            out[2 * i] = float(m_pos % m_period) / m_scale;
            out[2 * i + 1] = -out[2 * i];
        }
        return frames;
    }
    int sampleRate() const override { return 48000; }
    int channelCount() const override { return 2; }

private:
    std::int64_t m_period;
    float m_scale;
    std::int64_t m_pos = 0;
};
