// Writes interleaved float frames to a WAV file as 32-bit float or 16-bit integer samples.
// The header's sizes are brought up to date after every append, so the file is readable at
// any moment, even if the program stops in between.
#pragma once
#include "devices.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::sound {

class WavFileWriter {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    bool open(const std::string& path, int sampleRate, int channels, WavSampleFormat format);
    // False when the file cannot be written or would outgrow the 4 GiB limit of the format.
    bool append(const float* frames, int64_t count);
    void close();
    bool isOpen() const { return m_file != nullptr; }

private:
    bool writeHeader();

    std::FILE* m_file = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    WavSampleFormat m_format = WavSampleFormat::Float32;
    uint64_t m_dataBytes = 0;
    std::vector<int16_t> m_pcm;
};

} // namespace platform::sound
