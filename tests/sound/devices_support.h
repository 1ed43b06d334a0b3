// Helpers of the device tests and the device benchmark: a sine source, tone analysis and a
// private PulseAudio server with a null sink that the ALSA default device plays into.
#pragma once
#include "framesource.h"

#include <sys/types.h>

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

struct ToneReport {
    double loudSeconds = 0; // total length of the stretches that carry the tone
    double frequency = 0;   // from the zero crossings in those stretches (median of 50 ms windows)
    float peak = 0;
};
// Analyses channel `channel` of interleaved samples.
ToneReport analyseTone(const std::vector<float>& samples, int channels, int channel, int rate);

// A PulseAudio server of its own (temporary runtime folder, null sink "cvnull" at 48 kHz
// stereo as default sink, its monitor as default source). start() also points this process's
// ALSA default device at it; the destructor stops the server and removes the folder.
class PulseServer {
public:
    PulseServer() = default;
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // False with the reason when the server could not be started.
    bool start(std::string* why);
    std::string address() const { return "unix:" + m_dir + "/native"; }

    // Records the null sink's monitor with parec (float, 48 kHz stereo) until stopMonitor().
    bool startMonitor();
    std::vector<float> stopMonitor();

private:
    std::string m_dir;
    pid_t m_server = -1;
    pid_t m_parec = -1;
};

} // namespace devtest
