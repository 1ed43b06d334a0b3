// Audio fixtures made at test time: float WAV files written by code and their MP3, FLAC and
// Ogg versions made with lame, flac and ffmpeg. Playback tests reuse these.
#pragma once
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <vector>

namespace soundtest {

// Time code: left = frame & 0x7FFF, right = frame >> 15, both as n/32768. Exact in 16-bit
// and float files, unique for 2^30 frames.
void timecodeFrame(std::int64_t frame, float& left, float& right);
std::int64_t timecodeOf(const float* stereoFrame);

class Fixtures {
public:
    Fixtures();
    const QString& dir() const { return dirPath_; }

    // Writes a WAV of `frames` frames filled by gen(frame, out[channels]); 32-bit float or
    // 16-bit integer samples.
    QString wav(const QString& name, int rate, int channels, std::int64_t frames,
                const std::function<void(std::int64_t, float*)>& gen, bool asFloat = true);
    // Carrier: left 0.5 / right 0 (leftSide) or the mirror.
    QString carrier(const QString& name, bool leftSide, double seconds, int rate = 48000);
    QString timecode(const QString& name, std::int64_t frames, int rate = 48000, bool asFloat = true);
    QString tone(const QString& name, double hz, double seconds, int rate = 48000, float amplitude = 0.5f,
                 int channels = 2);
    QString silence(const QString& name, double seconds, int rate = 48000);

    // Encoded copies next to the WAV: "mp3" (lame), "flac" (flac), "ogg" (ffmpeg, Vorbis).
    QString encode(const QString& wavPath, const QString& ext);

    // The file decoded by the ffmpeg command line to interleaved floats.
    static std::vector<float> ffmpegDecode(const QString& path, int* channels = nullptr);

private:
    QTemporaryDir tmp_;
    QString dirPath_;
};

// Writes a float WAV file (IEEE float format) from interleaved samples.
bool writeWav(const QString& path, int rate, int channels, const std::vector<float>& interleaved, bool asFloat = true);

} // namespace soundtest
