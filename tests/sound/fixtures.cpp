/*
 * Builds the sound tests' input files and decodes files to reference samples. The generators
 * compute samples frame by frame into one interleaved buffer, which is written as a WAV file in a
 * temporary directory owned by the fixture object. Encoding starts from such a WAV and runs a
 * command line tool that puts its result beside it. Paths come back empty on failure, and they
 * stop being valid when the fixture object goes, since its directory is deleted with it.
 */
#include "fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

#include "test_util.h"

namespace soundtest {

// Frame 100000 gives left 1696/32768 and right 3/32768, as 3 * 32768 + 1696 = 100000.
void timecodeFrame(std::int64_t frame, float& left, float& right) {
    left = static_cast<float>(frame & 0x7FFF) / 32768.0f;
    right = static_cast<float>((frame >> 15) & 0x7FFF) / 32768.0f;
}

// Rounding absorbs errors below half a 16-bit step. A right sample one step off moves the result
// by 32768 frames, a left one by a single frame.
std::int64_t timecodeOf(const float* f) {
    return (std::int64_t(std::lround(f[1] * 32768.0f)) << 15) | std::int64_t(std::lround(f[0] * 32768.0f));
}

namespace {
// Copies the bytes in host order; RIFF fields are little-endian, so this relies on a little-endian
// host.
void put16(QByteArray& b, std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }
void put32(QByteArray& b, std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
} // namespace

bool writeWav(const QString& path, int rate, int channels, const std::vector<float>& s, bool asFloat) {
    const int bytesPerSample = asFloat ? 4 : 2;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(s.size() * bytesPerSample);
    QByteArray b;
    b.append("RIFF");
    // 36 is "WAVE" (4), the fmt chunk (8 + 16) and the data chunk's header (8). Float adds 2 bytes
    // to fmt and a 12-byte fact chunk.
    put32(b, 36 + dataBytes + (asFloat ? 14 : 0));
    b.append("WAVE");
    b.append("fmt ");
    put32(b, asFloat ? 18 : 16);
    put16(b, asFloat ? 3 : 1);
    put16(b, static_cast<std::uint16_t>(channels));
    put32(b, static_cast<std::uint32_t>(rate));
    put32(b, static_cast<std::uint32_t>(rate * channels * bytesPerSample));
    put16(b, static_cast<std::uint16_t>(channels * bytesPerSample));
    put16(b, static_cast<std::uint16_t>(bytesPerSample * 8));
    if (asFloat) {
        // Size of the format extension, none here: these two bytes make the fmt chunk 18 long.
        put16(b, 0);
        b.append("fact");
        put32(b, 4);
        // The fact chunk counts frames, not single samples.
        put32(b, static_cast<std::uint32_t>(s.size() / channels));
    }
    b.append("data");
    put32(b, dataBytes);
    if (asFloat) {
        b.append(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(dataBytes));
    } else {
        for (float v : s) {
            // Full scale 1.0 would round to 32768, which does not fit 16 bits and would turn into
            // -32768; the upper bound keeps it at 32767.
            long q = std::lround(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f);
            put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(q)));
        }
    }
    return testutil::writeFile(path, b);
}

Fixtures::Fixtures() { dirPath_ = tmp_.path(); }

// Calls gen once per frame in rising order, with room for one frame's samples, preset to zero.
QString Fixtures::wav(const QString& name, int rate, int channels, std::int64_t frames,
                      const std::function<void(std::int64_t, float*)>& gen, bool asFloat) {
    std::vector<float> s(static_cast<std::size_t>(frames) * channels);
    for (std::int64_t f = 0; f < frames; ++f) gen(f, s.data() + static_cast<std::size_t>(f) * channels);
    QString path = dirPath_ + "/" + name;
    return writeWav(path, rate, channels, s, asFloat) ? path : QString();
}

QString Fixtures::carrier(const QString& name, bool leftSide, double seconds, int rate) {
    return wav(name, rate, 2, std::llround(seconds * rate), [leftSide](std::int64_t, float* o) {
        o[0] = leftSide ? 0.5f : 0.0f;
        o[1] = leftSide ? 0.0f : 0.5f;
    });
}

QString Fixtures::timecode(const QString& name, std::int64_t frames, int rate, bool asFloat) {
    return wav(name, rate, 2, frames, [](std::int64_t f, float* o) { timecodeFrame(f, o[0], o[1]); }, asFloat);
}

// The phase comes from the frame number, so rounding errors don't build up over a long tone.
QString Fixtures::tone(const QString& name, double hz, double seconds, int rate, float amplitude, int channels) {
    return wav(name, rate, channels, std::llround(seconds * rate), [=](std::int64_t f, float* o) {
        float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * double(f) / rate));
        for (int c = 0; c < channels; ++c) o[c] = v;
    });
}

QString Fixtures::silence(const QString& name, double seconds, int rate) {
    return wav(name, rate, 2, std::llround(seconds * rate), [](std::int64_t, float* o) { o[0] = o[1] = 0.0f; });
}

// Only the last suffix is replaced: "a.b.wav" becomes "a.b.mp3". An extension other than the three
// handled runs no tool and returns an empty path.
QString Fixtures::encode(const QString& wavPath, const QString& ext) {
    QString out = QFileInfo(wavPath).path() + "/" + QFileInfo(wavPath).completeBaseName() + "." + ext;
    bool ok = false;
    if (ext == "mp3")
        ok = testutil::runTool("lame", {"--quiet", "-b", "192", wavPath, out});
    else if (ext == "flac") // 16-bit: flac does not take float input
        ok = testutil::runTool("ffmpeg", {"-v", "error", "-y", "-i", wavPath, "-sample_fmt", "s16", "-c:a", "flac", out});
    else if (ext == "ogg")
        ok = testutil::runTool("ffmpeg", {"-v", "error", "-y", "-i", wavPath, "-c:a", "libvorbis", "-q:a", "5", out});
    return ok ? out : QString();
}

std::vector<float> Fixtures::ffmpegDecode(const QString& path, int* channels) {
    QTemporaryDir tmp;
    const QString rawPath = tmp.filePath("decoded.f32");
    testutil::runTool("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", rawPath}, nullptr, 120000);
    const QByteArray raw = testutil::readFile(rawPath);
    // Whole floats only: 10 bytes would give 2 samples and leave the last 2 bytes out.
    std::vector<float> out(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    // Raw samples carry no header, so the channel count needs a separate query; it is 0 if the
    // answer is not a number.
    if (channels) {
        QString info;
        testutil::runTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of",
                                      "csv=p=0", path},
                          &info);
        *channels = info.trimmed().section(QLatin1Char(','), 0, 0).toInt(); // "2," for some files
    }
    return out;
}

} // namespace soundtest
