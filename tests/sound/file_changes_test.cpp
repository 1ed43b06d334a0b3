// Files that are no audio yet, no files at all, or change while they are read: refused at once
// with a clear error code, or ended where their audio ends, never a hang, a spin or a crash.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "sound.h"
#include "test_util.h"

using namespace platform::sound;
using soundtest::Fixtures;

namespace {

// Frames pulled until the stream ends (at most `cap`).
std::int64_t pullToEnd(Handle h, int channels, std::int64_t cap) {
    std::vector<float> buf(4096 * static_cast<std::size_t>(channels));
    std::int64_t frames = 0;
    while (frames < cap) {
        const std::int64_t want = std::min<std::int64_t>(4096, cap - frames) * channels;
        const std::int64_t got = getData(h, buf.data(), static_cast<std::uint32_t>(want * sizeof(float)));
        if (got <= 0) break;
        frames += got / (4 * channels);
    }
    return frames;
}

// `data` written over the file `to` (the same file, emptied first, as cp does it).
void writeInPlace(const QString& to, const QByteArray& data) {
    QFile f(to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// A 44.1 kHz 16-bit stereo WAV (a 44-byte header) of a tone.
QString sixteenBitTone(const Fixtures& fx, const QString& name, int hz, int seconds) {
    const QString path = fx.dir() + "/" + name;
    EXPECT_TRUE(testutil::runTool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                                          QString::number(seconds), "sine", QString::number(hz), "vol", "0.5"}));
    return path;
}

} // namespace

TEST(SoundFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
    Fixtures fx;
    const QString fifo = fx.dir() + "/hung share.mp3";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = fx.dir() + "/folder.wav";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {fifo, folder, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        // Nobody ever writes to the FIFO: an open that waited for a writer would never return.
        auto open = std::async(std::launch::async, [&] {
            const Handle h = createFileStream(path.toStdString(), FlagFloat | FlagDecode);
            const int error = lastError();
            const double seconds = probeMediaSeconds(path.toStdString());
            return std::make_tuple(h, error, seconds, lastError());
        });
        if (open.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waited";
            const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); // lets it go
            if (w >= 0) ::close(w);
            open.wait();
            continue;
        }
        const auto [handle, error, seconds, probeError] = open.get();
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(error, ErrFileOpen);
        EXPECT_EQ(seconds, -1.0);
        EXPECT_EQ(probeError, ErrFileOpen);
    }
}

// Nothing to play yet: error 41. Audio shorter than its header says (a recording still being
// written, a copy cut off): it opens with what is there and ends there, also when the file
// grows meanwhile.
TEST(SoundFiles, EmptyHeaderOnlyAndUnfinishedFiles) {
    Fixtures fx;
    const QString wav = sixteenBitTone(fx, "t.wav", 440, 4);
    const QString mp3 = fx.dir() + "/t.mp3";
    ASSERT_TRUE(testutil::runTool("lame", {"--quiet", "-b", "128", "--tt", "A title", "--add-id3v2", wav, mp3}));
    const QByteArray wavData = testutil::readFile(wav), mp3Data = testutil::readFile(mp3);
    const int id3 = 10 + ((mp3Data[6] & 0x7F) << 21 | (mp3Data[7] & 0x7F) << 14 | (mp3Data[8] & 0x7F) << 7 | (mp3Data[9] & 0x7F));
    ASSERT_GT(id3, 10);
    struct Case {
        const char* what;
        QByteArray data;
        const char* ext;
    };
    const Case noAudio[] = {
        {"an empty MP3", {}, "mp3"},
        {"an empty WAV", {}, "wav"},
        {"a WAV header without samples", wavData.left(44), "wav"},
        {"an ID3v2 tag alone", mp3Data.left(id3), "mp3"},
        {"an ID3v2 tag and the Info frame", mp3Data.left(id3 + 417), "mp3"},
    };
    for (const Case& c : noAudio) {
        SCOPED_TRACE(c.what);
        const QString path = fx.dir() + "/none." + c.ext;
        ASSERT_TRUE(testutil::writeFile(path, c.data));
        EXPECT_EQ(createFileStream(path.toStdString(), FlagFloat | FlagDecode), 0u);
        EXPECT_EQ(lastError(), ErrFileFormat);
    }

    const Case partial[] = {
        {"a WAV whose header counts 4 s, holding 1 s", wavData.left(44 + 44100 * 4), "wav"},
        {"an MP3 whose Info tag counts 4 s, holding about 1.5 s", mp3Data.left(id3 + 417 * 52), "mp3"},
    };
    for (const Case& c : partial) {
        SCOPED_TRACE(c.what);
        const QString path = fx.dir() + "/partial." + c.ext;
        ASSERT_TRUE(testutil::writeFile(path, c.data));
        Handle h = createFileStream(path.toStdString(), FlagFloat | FlagDecode);
        ASSERT_NE(h, 0u) << lastError();
        const std::int64_t length = getLength(h) / 8;
        EXPECT_GT(length, 44100 * 9 / 10);
        EXPECT_LT(length, 44100 * 2);
        // The rest of the file arrives while it is read: the stream still ends where it began.
        std::vector<float> buf(8192);
        ASSERT_EQ(getData(h, buf.data(), 8192 * 4), 8192 * 4);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            const QByteArray& all = QByteArray(c.ext) == "wav" ? wavData : mp3Data;
            ASSERT_EQ(f.write(all.mid(c.data.size())), all.size() - c.data.size());
        }
        const std::int64_t got = 4096 + pullToEnd(h, 2, 44100 * 10);
        EXPECT_LE(got, length);
        EXPECT_GE(got, length - 1152); // a frame cut in two is not played
        freeChannel(h);
    }
}

// A file cut to half or to nothing, or written over with another, while it plays: the stream
// ends where the audio it can still read ends (what was read ahead of the cut, at most a few
// seconds of it), cleanly, for MP3 (read by frames) and for WAV and FLAC (read by FFmpeg).
TEST(SoundFiles, AFileCutShortOrWrittenOverWhilePlayingEnds) {
    Fixtures fx;
    const QString wav = sixteenBitTone(fx, "t.wav", 440, 10);
    const QString other = sixteenBitTone(fx, "o.wav", 1000, 6);
    const QString mp3 = fx.dir() + "/t.mp3", otherMp3 = fx.dir() + "/o.mp3";
    ASSERT_TRUE(testutil::runTool("lame", {"--quiet", "-b", "128", wav, mp3}));
    ASSERT_TRUE(testutil::runTool("lame", {"--quiet", "-b", "128", other, otherMp3}));
    const QString flac = fx.encode(wav, "flac"), otherFlac = fx.encode(other, "flac");
    ASSERT_FALSE(flac.isEmpty());
    constexpr std::int64_t second = 44100;
    enum Change { Half, Nothing, Other };
    for (const QString& source : {mp3, wav, flac}) {
        const QString ext = QFileInfo(source).suffix();
        const QByteArray original = testutil::readFile(source);
        const QByteArray replacement = testutil::readFile(ext == "mp3" ? otherMp3 : ext == "wav" ? other : otherFlac);
        for (Change change : {Half, Nothing, Other}) {
            SCOPED_TRACE((ext + (change == Half ? " cut to half" : change == Nothing ? " cut to nothing" : " written over"))
                             .toStdString());
            const QString path = fx.dir() + "/playing." + ext;
            ASSERT_TRUE(testutil::writeFile(path, original));
            Handle h = createFileStream(path.toStdString(), FlagFloat | FlagDecode);
            ASSERT_NE(h, 0u) << lastError();
            const std::int64_t before = pullToEnd(h, 2, second);
            ASSERT_EQ(before, second);
            if (change == Half)
                ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), original.size() / 2), 0);
            else if (change == Nothing)
                ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0), 0);
            else
                writeInPlace(path, replacement);
            const std::int64_t total = before + pullToEnd(h, 2, 30 * second);
            EXPECT_EQ(isActive(h), ActiveState::Stopped);
            if (change == Half) {
                EXPECT_LT(total, 6 * second); // the second half is gone
                EXPECT_GT(total, 4 * second);
            } else {
                // What was read ahead: a second decoded, the bytes read ahead of that (a pure
                // tone packs seconds of FLAC into FFmpeg's 64 KiB).
                EXPECT_LT(total, 5 * second) << "played on after the file was gone";
            }
            freeChannel(h);
        }
    }
}
