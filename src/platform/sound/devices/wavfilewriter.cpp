/*
 * Streams float frames into a WAV file whose header is rewritten in place after each block. open
 * writes a header for zero bytes of data, append adds samples at the end and then calls
 * writeHeader with the new byte count, and close only shuts the file. Between calls the file
 * position therefore has to rest at the end of the file.
 */
#include "wavfilewriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::sound {

namespace {

// The RIFF size field is 32 bits wide and counts the data plus up to 50 header bytes, so the data
// has to stop short of 0xFFFFFFFF.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 64;

void put16(std::vector<unsigned char>& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<unsigned char>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(std::vector<unsigned char>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

} // namespace

WavFileWriter::~WavFileWriter() { close(); }

bool WavFileWriter::open(const std::string& path, int sampleRate, int channels, WavSampleFormat format) {
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return false;
    m_rate = sampleRate;
    m_channels = channels;
    m_format = format;
    m_dataBytes = 0;
    if (!writeHeader()) {
        close();
        return false;
    }
    return true;
}

bool WavFileWriter::writeHeader() {
    const bool isFloat = m_format == WavSampleFormat::Float32;
    const uint32_t bytesPerSample = isFloat ? 4 : 2;
    const uint32_t blockAlign = bytesPerSample * uint32_t(m_channels);
    const uint32_t data = uint32_t(m_dataBytes);
    std::vector<unsigned char> h;
    putTag(h, "RIFF");
    // Float files carry the fact chunk (12 bytes) and an 18-byte format chunk.
    put32(h, (isFloat ? 4 + 26 + 12 + 8 : 4 + 24 + 8) + data);
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put32(h, isFloat ? 18 : 16);
    put16(h, isFloat ? 3 : 1);
    put16(h, uint32_t(m_channels));
    put32(h, uint32_t(m_rate));
    put32(h, uint32_t(m_rate) * blockAlign);
    put16(h, blockAlign);
    put16(h, bytesPerSample * 8);
    if (isFloat) {
        put16(h, 0);
        putTag(h, "fact");
        put32(h, 4);
        put32(h, data / blockAlign);
    }
    putTag(h, "data");
    put32(h, data);
    if (std::fseek(m_file, 0, SEEK_SET) != 0) return false;
    if (std::fwrite(h.data(), 1, h.size(), m_file) != h.size()) return false;
    // Back to the end, where the next append writes; without this its samples would land on top of
    // the existing data.
    if (std::fseek(m_file, 0, SEEK_END) != 0) return false;
    return std::fflush(m_file) == 0;
}

bool WavFileWriter::append(const float* frames, int64_t count) {
    if (!m_file || count < 0) return false;
    const size_t samples = size_t(count) * size_t(m_channels);
    const size_t bytes = samples * (m_format == WavSampleFormat::Float32 ? 4 : 2);
    if (m_dataBytes + bytes > kMaxDataBytes) return false;
    size_t written;
    if (m_format == WavSampleFormat::Float32) {
        written = std::fwrite(frames, sizeof(float), samples, m_file) * sizeof(float);
    } else {
        m_pcm.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            // Full scale 1.0 becomes 32767 and -1.0 becomes -32767. An input of 1.5 gives 49150,
            // which the clamp holds at 32767; the bare conversion to int16_t would wrap to a
            // negative value.
            const long v = std::lrintf(frames[i] * 32767.0f);
            m_pcm[i] = int16_t(std::clamp<long>(v, -32768, 32767));
        }
        written = std::fwrite(m_pcm.data(), sizeof(int16_t), samples, m_file) * sizeof(int16_t);
    }
    m_dataBytes += written;
    const bool headerOk = writeHeader();
    return written == bytes && headerOk;
}

void WavFileWriter::close() {
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
}

} // namespace platform::sound
