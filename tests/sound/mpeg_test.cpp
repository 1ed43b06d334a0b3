// MPEG audio files (MP3 and MP2) from many encoders and settings: the length and the samples
// from any position are those of the ffmpeg command line's decode of the whole file (encoder
// delay and padding honoured), whichever way the position was reached: from the end first,
// then backwards, or forwards from the start.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "filedecoder.h"
#include "fixtures.h"
#include "mpegaudio.h"
#include "sound.h"
#include "test_util.h"

using namespace platform::sound;
using soundtest::Fixtures;

namespace {

std::vector<float> pullMpeg(Handle h, int channels, std::int64_t frames) {
    std::vector<float> out;
    std::vector<float> buf(4096 * static_cast<std::size_t>(channels));
    while (static_cast<std::int64_t>(out.size()) < frames * channels) {
        const std::size_t want =
            std::min<std::size_t>(buf.size(), static_cast<std::size_t>(frames * channels) - out.size());
        const std::int64_t got = getData(h, buf.data(), static_cast<std::uint32_t>(want * sizeof(float)));
        if (got <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + got / static_cast<std::int64_t>(sizeof(float)));
    }
    return out;
}

// A tag of `payload` bytes of text in an ID3v2.3 TXXX frame.
QByteArray id3v2(int payload) {
    QByteArray frame("TXXX");
    const int size = payload;
    frame.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    frame.append(2, '\0');
    frame.append('\0').append("x").append('\0').append(QByteArray(payload - 3, 'a'));
    QByteArray tag("ID3\x03\x00\x00", 6);
    const int n = int(frame.size());
    tag.append(char((n >> 21) & 0x7F)).append(char((n >> 14) & 0x7F)).append(char((n >> 7) & 0x7F)).append(char(n & 0x7F));
    return tag + frame;
}

// An APEv2 tag (header, one item of `value` bytes, footer) followed by an ID3v1 tag.
QByteArray apeAndId3v1(int valueBytes = 12) {
    QByteArray item;
    const QByteArray value(valueBytes, 'v');
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    le32(item, quint32(value.size()));
    le32(item, 0);
    item.append("Title").append('\0').append(value);
    auto block = [&](bool header) {
        QByteArray b("APETAGEX");
        le32(b, 2000);
        le32(b, quint32(item.size() + 32));
        le32(b, 1);
        le32(b, 0x80000000u | (header ? 0x20000000u : 0u));
        b.append(QByteArray(8, '\0'));
        return b;
    };
    const QByteArray v1 = (QByteArray("TAG") + QByteArray("ID3v1 title").leftJustified(30, '\0')).leftJustified(128, '\0');
    return block(true) + item + block(false) + v1;
}

struct MpegCase {
    const char* what;
    QString file;
    int channels = 2;
    // MP2 is decoded to 16-bit samples, which the ffmpeg command line turns into floats a
    // step away from ours now and then.
    float tolerance = 1e-6f;
};

class MpegFiles : public ::testing::Test {
protected:
    // A stereo chirp of `seconds` at `rate`: any shift of the audio shows.
    QString chirp(const QString& name, int rate, double seconds) {
        return fx.wav(name, rate, 2, static_cast<std::int64_t>(rate * seconds), [rate](std::int64_t f, float* o) {
            const double t = double(f) / rate;
            o[0] = static_cast<float>(0.4 * std::sin(2 * M_PI * (200 + 150 * t) * t));
            o[1] = static_cast<float>(0.3 * std::sin(2 * M_PI * (500 + 50 * t) * t));
        });
    }
    QString lame(const QString& wav, const QString& name, const QStringList& options) {
        const QString out = fx.dir() + "/" + name;
        EXPECT_TRUE(testutil::runTool("lame", QStringList{"--quiet"} + options + QStringList{wav, out})) << name.toStdString();
        return out;
    }
    QString ffmpeg(const QString& wav, const QString& name, const QStringList& options) {
        const QString out = fx.dir() + "/" + name;
        EXPECT_TRUE(testutil::runTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + options + QStringList{out}))
            << name.toStdString();
        return out;
    }
    // `file` with `before` put in front of it and `after` behind it.
    QString wrap(const QString& file, const QString& name, const QByteArray& before, const QByteArray& after) {
        const QString out = fx.dir() + "/" + name;
        EXPECT_TRUE(testutil::writeFile(out, before + testutil::readFile(file) + after));
        return out;
    }

    void check(const std::vector<MpegCase>& cases);

    Fixtures fx;
};

// Compares `want` frames from `frame` on with the reference.
void expectSameAsWhole(Handle ch, const std::vector<float>& ref, int channels, std::int64_t frame, std::int64_t want,
                float tolerance) {
    SCOPED_TRACE(frame);
    const std::int64_t total = static_cast<std::int64_t>(ref.size()) / channels;
    ASSERT_TRUE(setPosition(ch, frame * channels * 4)) << lastError();
    const std::int64_t expected = std::min(want, total - frame);
    const std::vector<float> got = pullMpeg(ch, channels, want);
    ASSERT_EQ(static_cast<std::int64_t>(got.size()), expected * channels);
    float diff = 0;
    std::int64_t at = -1;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const float d = std::fabs(got[i] - ref[static_cast<std::size_t>(frame * channels) + i]);
        if (d > diff) {
            diff = d;
            at = static_cast<std::int64_t>(i) / channels;
        }
    }
    EXPECT_LE(diff, tolerance) << "worst at frame " << frame + at;
}

} // namespace

// Each file against the ffmpeg command line's decode of it.
void MpegFiles::check(const std::vector<MpegCase>& cases) {
    for (const MpegCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> ref = Fixtures::ffmpegDecode(c.file);
        const std::int64_t total = static_cast<std::int64_t>(ref.size()) / c.channels;
        ASSERT_GT(total, 8000);

        Handle ch = createFileStream(c.file.toStdString(), FlagFloat | FlagDecode);
        ASSERT_NE(ch, 0u) << lastError();
        ChannelInfo info;
        ASSERT_TRUE(getInfo(ch, info));
        ASSERT_EQ(info.channels, c.channels);
        EXPECT_EQ(getLength(ch), total * c.channels * 4);
        // The end first, then backwards, then the very start: every way of reaching a frame.
        const std::int64_t positions[] = {total - 1,     total - 3000,  total - 48000, total * 9 / 10 + 7,
                                          total / 2 + 3, total / 5 + 1, 1152 * 7,      1};
        for (std::int64_t p : positions) expectSameAsWhole(ch, ref, c.channels, p, 4000, c.tolerance);
        freeChannel(ch);

        // Forwards on a fresh stream: the whole file in one go, then seeks forwards.
        ch = createFileStream(c.file.toStdString(), FlagFloat | FlagDecode);
        ASSERT_NE(ch, 0u) << lastError();
        expectSameAsWhole(ch, ref, c.channels, 0, total, c.tolerance);
        for (std::int64_t p : {total / 3 + 11, total * 2 / 3, total - 2})
            expectSameAsWhole(ch, ref, c.channels, p, 3000, c.tolerance);
        freeChannel(ch);
    }
}

TEST_F(MpegFiles, LameAndFfmpegMp3WithAndWithoutTheirTags) {
    const QString wav = chirp("c44.wav", 44100, 8);
    check({
        {"lame CBR with its Info and LAME tags", lame(wav, "lame_cbr.mp3", {"-b", "128"})},
        {"lame VBR with its Xing and LAME tags", lame(wav, "lame_vbr.mp3", {"-V", "5"})},
        {"lame CBR without a tag", lame(wav, "lame_cbr_notag.mp3", {"-t", "-b", "128"})},
        {"lame VBR without a tag", lame(wav, "lame_vbr_notag.mp3", {"-t", "-V", "5"})},
        {"ffmpeg CBR with its Info tag", ffmpeg(wav, "ff_cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "96k"})},
        {"ffmpeg VBR without a Xing tag",
         ffmpeg(wav, "ff_vbr_noxing.mp3", {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"})},
    });
}

TEST_F(MpegFiles, LowSampleRatesMonoAndMp2) {
    const QString wav44 = chirp("c44.wav", 44100, 8), wav48 = chirp("c48.wav", 48000, 6);
    check({
        {"MPEG-2 24 kHz mono", lame(wav48, "lsf24.mp3", {"-m", "m", "--resample", "24", "-b", "32"}), 1},
        {"MPEG-2 22.05 kHz stereo VBR", lame(wav44, "lsf22.mp3", {"--resample", "22.05", "-V", "7"})},
        {"MPEG-2.5 8 kHz mono at 16 kb/s", lame(wav48, "mpeg25.mp3", {"-m", "m", "--resample", "8", "-b", "16"}), 1},
        {"mono 48 kHz 64 kb/s", lame(wav48, "mono48.mp3", {"-m", "m", "-b", "64"}), 1},
        {"MP2 48 kHz stereo", ffmpeg(wav48, "s48.mp2", {"-c:a", "mp2", "-b:a", "192k"}), 2, 1.5f / 32768},
        {"MP2 44.1 kHz mono (padded frames)", ffmpeg(wav44, "m44.mp2", {"-c:a", "mp2", "-ac", "1", "-b:a", "64k"}), 1,
         1.5f / 32768},
    });
}

TEST_F(MpegFiles, TagsAroundTheAudioAndOtherContainers) {
    const QString wav = chirp("c44.wav", 44100, 8);
    const QString cbr = lame(wav, "lame_cbr.mp3", {"-b", "128"});
    check({
        {"ID3v2 tag, junk before the first frame, APEv2 and ID3v1 tags at the end",
         wrap(cbr, "tagged.mp3", id3v2(4000) + QByteArray(700, '\0'), apeAndId3v1())},
        {"an ID3v2 tag larger than a sixteenth of the audio", wrap(cbr, "bigtag.mp3", id3v2(30000), {})},
        {"tags behind the audio larger than a sixteenth of it (taken for a joined file: no padding cut)",
         wrap(cbr, "bigtail.mp3", {}, apeAndId3v1(30000))},
        {"MP3 in a WAV file", ffmpeg(wav, "mp3in.wav", {"-c:a", "libmp3lame", "-b:a", "128k"})},
        {"MP2 in a WAV file", ffmpeg(wav, "mp2in.wav", {"-c:a", "mp2", "-b:a", "192k"}), 2, 1.5f / 32768},
    });
    // Read frame by frame there too (the frames of the data chunk, walked at open).
    platform::sound::detail::FileDecoder d;
    ASSERT_EQ(d.open((fx.dir() + "/mp2in.wav").toStdString(), 0, 0), 0);
    ASSERT_NE(d.mpegStream(), nullptr);
    EXPECT_EQ(d.mpegStream()->knownFromStart(), d.mpegStream()->frames);
}

// The frame index reads only what a position needs: an MP3 whose Info tag gives its frame
// count opens reading its first and last bytes; a position near the end is counted back from
// the end, one in the middle from whichever end is nearer, one near the start from the start.
// Without a frame count the whole file is walked at open.
TEST_F(MpegFiles, TheIndexReadsOnlyWhatAPositionNeeds) {
    const QString counted = fx.dir() + "/counted.mp3", uncounted = fx.dir() + "/uncounted.mp3";
    const QStringList tone{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=300",
                           "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k"};
    ASSERT_TRUE(testutil::runTool("ffmpeg", tone + QStringList{counted}));
    ASSERT_TRUE(testutil::runTool("ffmpeg", tone + QStringList{"-write_xing", "0", uncounted}));
    const std::int64_t size = QFileInfo(counted).size();
    ASSERT_GT(size, 2000000);

    platform::sound::detail::FileDecoder d;
    ASSERT_EQ(d.open(counted.toStdString(), 0, 0), 0);
    const platform::sound::detail::mpa::Stream* s = d.mpegStream();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->counted);
    EXPECT_EQ(d.length, 300 * 22050);
    EXPECT_LT(s->indexBytesRead(), 64 * 1024);
    std::vector<float> buf(4096);
    struct Step {
        double seconds;          // where
        std::int64_t mostBytes;  // read by the index so far, at most
    };
    for (const Step& step : {Step{299, 96 * 1024}, Step{240, size / 5 + 96 * 1024}, Step{150, size * 3 / 5},
                             Step{10, size * 3 / 5 + size / 25}}) {
        SCOPED_TRACE(step.seconds);
        ASSERT_TRUE(d.seek(static_cast<std::int64_t>(step.seconds * 22050)));
        EXPECT_EQ(d.decode(buf.data(), 4096), 4096);
        EXPECT_LE(s->indexBytesRead(), step.mostBytes);
    }

    platform::sound::detail::FileDecoder whole;
    ASSERT_EQ(whole.open(uncounted.toStdString(), 0, 0), 0);
    ASSERT_NE(whole.mpegStream(), nullptr);
    EXPECT_FALSE(whole.mpegStream()->counted);
    EXPECT_EQ(whole.mpegStream()->knownFromStart(), whole.mpegStream()->frames);
    EXPECT_GE(whole.mpegStream()->indexBytesRead(), QFileInfo(uncounted).size() - 1024);
}
