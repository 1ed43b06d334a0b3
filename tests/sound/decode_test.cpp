// File decoding: exact frames from a cue position, MP3 alignment with the ffmpeg command
// line, lengths, loops, byte ranges and bad files.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "fixtures.h"
#include "sound.h"
#include "test_util.h"

using namespace platform::sound;
using soundtest::Fixtures;

namespace {

std::vector<float> pullAll(Handle h, int channels, std::int64_t maxFrames = 1 << 24) {
    std::vector<float> out;
    std::vector<float> buf(4096 * channels);
    while (static_cast<std::int64_t>(out.size()) < maxFrames * channels) {
        std::size_t want = std::min<std::size_t>(buf.size(), static_cast<std::size_t>(maxFrames * channels) - out.size());
        std::int64_t got = getData(h, buf.data(), static_cast<std::uint32_t>(want * sizeof(float)));
        if (got <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + got / sizeof(float));
    }
    return out;
}

} // namespace

TEST(SoundDecode, WavAndFlacFromCueThroughMixerGiveExactFrames) {
    Fixtures fx;
    const std::int64_t total = 48000 * 6;
    QString wav = fx.timecode("tc.wav", total);
    QString flac = fx.encode(fx.timecode("tc16.wav", total, 48000, false), "flac");
    ASSERT_FALSE(flac.isEmpty());
    for (const QString& path : {wav, flac}) {
        for (std::int64_t cue : {std::int64_t(0), std::int64_t(12345), std::int64_t(200001)}) {
            SCOPED_TRACE((path + " cue " + QString::number(cue)).toStdString());
            Handle ch = createFileStream(path.toStdString(), FlagFloat | FlagDecode);
            ASSERT_NE(ch, 0u) << lastError();
            EXPECT_EQ(getLength(ch), total * 8);
            ASSERT_TRUE(setPosition(ch, cue * 8));
            EXPECT_EQ(getPosition(ch), cue * 8);
            Handle mix = createMixer(48000, 2, FlagFloat | FlagDecode | FlagMixerEnd);
            ASSERT_TRUE(mixerAddChannel(mix, ch, FlagSourceNoRampIn));
            std::vector<float> out = pullAll(mix, 2);
            ASSERT_EQ(static_cast<std::int64_t>(out.size()), (total - cue) * 2);
            std::int64_t bad = 0;
            for (std::int64_t i = 0; i < total - cue; ++i)
                if (soundtest::timecodeOf(&out[i * 2]) != cue + i) ++bad;
            EXPECT_EQ(bad, 0);
            freeChannel(mix);
            freeChannel(ch);
        }
    }
}

TEST(SoundDecode, Mp3MatchesFfmpegDecodeAlignedToTheFrame) {
    Fixtures fx;
    // A chirp, so that any shift of the audio shows.
    QString wav = fx.wav("chirp.wav", 44100, 2, 44100 * 5, [](std::int64_t f, float* o) {
        double t = double(f) / 44100;
        o[0] = static_cast<float>(0.4 * std::sin(2 * M_PI * (200 + 300 * t) * t));
        o[1] = static_cast<float>(0.3 * std::sin(2 * M_PI * (500 + 100 * t) * t));
    });
    QString mp3 = fx.encode(wav, "mp3");
    ASSERT_FALSE(mp3.isEmpty());
    std::vector<float> ref = Fixtures::ffmpegDecode(mp3);
    ASSERT_GT(ref.size(), 44100u * 2 * 4);

    Handle ch = createFileStream(mp3.toStdString(), FlagFloat);
    ASSERT_NE(ch, 0u) << lastError();
    ChannelInfo info;
    ASSERT_TRUE(getInfo(ch, info));
    EXPECT_EQ(info.type, ChannelType::FileMp3);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(getLength(ch), static_cast<std::int64_t>(ref.size() * sizeof(float)));
    std::vector<float> all = pullAll(ch, 2);
    ASSERT_EQ(all.size(), ref.size());
    float maxDiff = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) maxDiff = std::max(maxDiff, std::fabs(all[i] - ref[i]));
    EXPECT_LT(maxDiff, 1e-6f);

    // From cue positions, including ones right at and just after a packet boundary.
    for (std::int64_t cue : {std::int64_t(1), std::int64_t(1152 * 7), std::int64_t(100003), std::int64_t(190000)}) {
        SCOPED_TRACE(cue);
        ASSERT_TRUE(setPosition(ch, cue * 8));
        std::vector<float> part = pullAll(ch, 2, 20000);
        ASSERT_EQ(part.size(), 40000u);
        float d = 0;
        for (std::size_t i = 0; i < part.size(); ++i) d = std::max(d, std::fabs(part[i] - ref[cue * 2 + i]));
        EXPECT_LT(d, 1e-4f);
    }
    freeChannel(ch);
}

TEST(SoundDecode, OggAndSixteenBitChannels) {
    Fixtures fx;
    QString wav = fx.tone("t.wav", 440, 2.0, 48000);
    QString ogg = fx.encode(wav, "ogg");
    ASSERT_FALSE(ogg.isEmpty());
    std::vector<float> ref = Fixtures::ffmpegDecode(ogg);
    Handle ch = createFileStream(ogg.toStdString(), FlagFloat);
    ASSERT_NE(ch, 0u) << lastError();
    std::vector<float> all = pullAll(ch, 2);
    EXPECT_EQ(all.size(), ref.size());
    freeChannel(ch);

    // Without the float flag positions count 16-bit samples and getData gives 16-bit.
    Handle c16 = createFileStream(wav.toStdString(), 0);
    ASSERT_NE(c16, 0u);
    EXPECT_EQ(getLength(c16), 96000 * 4);
    std::int16_t buf[200];
    EXPECT_EQ(getData(c16, buf, sizeof(buf)), static_cast<std::int64_t>(sizeof(buf)));
    EXPECT_EQ(getPosition(c16), static_cast<std::int64_t>(sizeof(buf)));
    EXPECT_NEAR(buf[2 * 30], std::lround(0.5 * std::sin(2 * M_PI * 440 * 30 / 48000.0) * 32768), 1);
    EXPECT_DOUBLE_EQ(bytesToSeconds(c16, 48000 * 4), 1.0);
    EXPECT_EQ(secondsToBytes(c16, 0.5), 24000 * 4);
    freeChannel(c16);
}

// DTS "CD" files are DTS frames stored as the samples of a 16-bit PCM WAV file: they decode
// as DTS (the tone), not as PCM noise, while plain 16-bit WAV files stay PCM.
TEST(SoundDecode, DtsStoredInPcmWavIsDecodedAsDts) {
    Fixtures fx;
    QString wav = fx.tone("t.wav", 440, 2.0, 44100, 0.5f);
    const QString dts = fx.dir() + "/t.dts", dtsWav = fx.dir() + "/dts.wav", pcm16 = fx.dir() + "/pcm16.wav";
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "dca", "-strict", "-2", "-f", "dts", dts}));
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-y", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", dts,
                                             "-c:a", "pcm_s16le", dtsWav}));
    ASSERT_TRUE(testutil::runTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "pcm_s16le", pcm16}));
    const std::vector<float> ref = Fixtures::ffmpegDecode(dtsWav);
    ASSERT_GT(ref.size(), 44100u * 2);

    Handle ch = createFileStream(dtsWav.toStdString(), FlagFloat);
    ASSERT_NE(ch, 0u) << lastError();
    ChannelInfo info;
    ASSERT_TRUE(getInfo(ch, info));
    EXPECT_EQ(info.type, ChannelType::FileOther);
    std::vector<float> all = pullAll(ch, 2);
    freeChannel(ch);
    ASSERT_EQ(all.size(), ref.size());
    double err = 0, sum = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        err = std::max(err, double(std::fabs(all[i] - ref[i])));
        sum += double(all[i]) * all[i];
    }
    EXPECT_LT(err, 1e-4);
    EXPECT_NEAR(std::sqrt(sum / double(all.size())), 0.5 / std::sqrt(2.0), 0.05); // the tone, not noise

    Handle plain = createFileStream(pcm16.toStdString(), FlagFloat);
    ASSERT_NE(plain, 0u) << lastError();
    ASSERT_TRUE(getInfo(plain, info));
    EXPECT_EQ(info.type, ChannelType::FileWav);
    EXPECT_EQ(getLength(plain), 88200 * 8);
    freeChannel(plain);
}

TEST(SoundDecode, LoopAndByteRange) {
    Fixtures fx;
    QString wav = fx.timecode("tc.wav", 1000);
    Handle ch = createFileStream(wav.toStdString(), FlagFloat | FlagLoop);
    ASSERT_NE(ch, 0u);
    int ends = 0;
    setSync(ch, SyncType::End, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++ends; });
    std::vector<float> buf(2500 * 2);
    ASSERT_EQ(getData(ch, buf.data(), static_cast<std::uint32_t>(buf.size() * 4)), 2500 * 8);
    EXPECT_EQ(ends, 2);
    for (int i = 0; i < 2500; ++i) ASSERT_EQ(soundtest::timecodeOf(&buf[i * 2]), i % 1000) << i;
    freeChannel(ch);

    // Only the first bytes: the header and 300 frames.
    const std::int64_t header = 58; // float WAV header with its fact chunk
    Handle part = createFileStream(wav.toStdString(), FlagFloat, 0, header + 300 * 8);
    ASSERT_NE(part, 0u) << lastError();
    std::vector<float> got = pullAll(part, 2);
    ASSERT_EQ(got.size(), 600u);
    EXPECT_EQ(soundtest::timecodeOf(&got[299 * 2]), 299);
    freeChannel(part);
}

// The end of a file is met with its last frame, however far the decoder runs behind the
// pull: a looping channel starts again at frame 0 and a plain one ends, and a position at the
// file's length is never reached. Lengths with a short last piece of decoded data and with
// none; the pull waits for the decoder often, in small blocks, many channels in a row.
TEST(SoundDecode, TheEndComesWithTheLastFrame) {
    Fixtures fx;
    for (const std::int64_t len : {std::int64_t(6000), std::int64_t(4096)}) {
        const QString wav = fx.timecode(QString("end%1.wav").arg(len), len);
        for (const bool loop : {true, false}) {
            SCOPED_TRACE((QString::number(len) + (loop ? " looping" : " plain")).toStdString());
            for (int round = 0; round < 40; ++round) {
                Handle ch = createFileStream(wav.toStdString(), FlagFloat | (loop ? FlagLoop : 0u));
                ASSERT_NE(ch, 0u);
                int ends = 0, atLength = 0;
                setSync(ch, SyncType::End, 0, 0, [&](SyncHandle, Handle, std::int64_t) { ++ends; });
                setSync(ch, SyncType::Position, len * 8, 0, [&](SyncHandle, Handle, std::int64_t) { ++atLength; });
                // Three laps and a half, or the file and one block past its end.
                const std::int64_t frames = loop ? len * 3 + len / 2 : len + 480;
                std::vector<float> out, block(480 * 2);
                while (static_cast<std::int64_t>(out.size()) < frames * 2) {
                    const std::size_t want = std::min(block.size(), static_cast<std::size_t>(frames * 2) - out.size());
                    const std::int64_t got = getData(ch, block.data(), static_cast<std::uint32_t>(want * 4));
                    if (got <= 0) break;
                    out.insert(out.end(), block.begin(), block.begin() + got / 4);
                }
                ASSERT_EQ(static_cast<std::int64_t>(out.size()), (loop ? frames : len) * 2);
                for (std::int64_t f = 0; f < static_cast<std::int64_t>(out.size()) / 2; ++f)
                    ASSERT_EQ(soundtest::timecodeOf(&out[f * 2]), f % len) << f;
                EXPECT_EQ(ends, loop ? 3 : 1);
                EXPECT_EQ(atLength, 0) << "round " << round;
                freeChannel(ch);
            }
        }
    }
}

TEST(SoundDecode, BadFilesFailCleanly) {
    Fixtures fx;
    QString missing = fx.dir() + "/missing.wav";
    EXPECT_EQ(createFileStream(missing.toStdString(), FlagFloat), 0u);
    EXPECT_EQ(lastError(), ErrFileOpen);

    QString text = fx.dir() + "/notaudio.mp3";
    testutil::writeFile(text, QByteArray("this is not audio at all\n").repeated(200));
    EXPECT_EQ(createFileStream(text.toStdString(), FlagFloat), 0u);
    EXPECT_EQ(lastError(), ErrFileFormat);

    QString empty = fx.dir() + "/empty.wav";
    testutil::writeFile(empty, QByteArray());
    EXPECT_EQ(createFileStream(empty.toStdString(), FlagFloat), 0u);
    EXPECT_EQ(lastError(), ErrFileFormat);

    // Truncated files: open or fail with 41, and a decode that ends early, never a crash.
    QString wav = fx.tone("t.wav", 300, 3.0, 44100);
    QString mp3 = fx.encode(wav, "mp3");
    for (const QString& src : {wav, mp3}) {
        QByteArray data = testutil::readFile(src);
        QString cut = fx.dir() + "/cut_" + QFileInfo(src).fileName();
        testutil::writeFile(cut, data.left(data.size() / 3));
        Handle ch = createFileStream(cut.toStdString(), FlagFloat);
        if (ch == 0) {
            EXPECT_EQ(lastError(), ErrFileFormat);
            continue;
        }
        std::vector<float> all = pullAll(ch, 2);
        EXPECT_LT(all.size(), 44100u * 2 * 2);
        EXPECT_GT(all.size(), 0u);
        freeChannel(ch);
    }

    // Seeks past the end fail and leave the position alone.
    Handle ch = createFileStream(wav.toStdString(), FlagFloat);
    ASSERT_NE(ch, 0u);
    EXPECT_FALSE(setPosition(ch, getLength(ch) + 8));
    EXPECT_EQ(lastError(), ErrPosition);
    EXPECT_FALSE(setPosition(ch, -8));
    EXPECT_EQ(getPosition(ch), 0);
    float f[4];
    EXPECT_EQ(getData(ch, f, sizeof(f)), 16);
    freeChannel(ch);
}
