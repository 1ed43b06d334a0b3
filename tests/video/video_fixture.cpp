/*
 * Makes the sample files of the video tests with ffmpeg, asks ffprobe for lengths and measures
 * tones in rendered sound. The first call of media() builds the whole set in one temporary folder
 * and later calls return the same paths, so a test that changed a file would change it for those
 * after it. An ffmpeg failure ends the program, while a failed ffprobe run is reported as -1.
 */
#include "tone_level.h"
#include "video_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace videotest {

namespace {

bool ffmpeg(const QStringList& args) {
    return testutil::runTool("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

Media makeMedia() {
    // Static, because the folder is removed with this object and the returned paths must stay
    // valid after the call.
    static QTemporaryDir tmp;
    Media m;
    m.dir = tmp.path();
    const QStringList pattern{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25"};
    const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100"};
    m.mkv = m.dir + "/test.mkv";
    m.mp4 = m.dir + "/test.mp4";
    m.noSound = m.dir + "/nosound.mp4";
    m.soundOnly = m.dir + "/soundonly.mp4";
    m.soundOnlyPcm = m.dir + "/soundonly.mkv";
    m.text = m.dir + "/text.mp4";
    m.empty = m.dir + "/empty.mp4";
    m.truncated = m.dir + "/truncated.mp4";
    m.oddName = m.dir + QString::fromUtf8("/Vid\u00e9o d\u00e9j\u00e0 vu.mkv");
    // The lavfi sources have no end of their own; -t ends each file. The chain stops at the first
    // failure.
    const bool ok =
        ffmpeg(pattern + tone + QStringList{"-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", m.mkv}) &&
        ffmpeg(pattern + tone + QStringList{"-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", m.mp4}) &&
        ffmpeg(pattern + QStringList{"-t", "2", "-c:v", "libx264", "-preset", "ultrafast", m.noSound}) &&
        ffmpeg(tone + QStringList{"-t", "2", "-c:a", "aac", m.soundOnly}) &&
        ffmpeg(tone + QStringList{"-t", "2", "-c:a", "pcm_s16le", m.soundOnlyPcm});
    if (!ok) qFatal("ffmpeg could not make the test videos");
    testutil::writeFile(m.text, "This is not a video.\n");
    testutil::writeFile(m.empty, QByteArray());
    testutil::writeFile(m.truncated, testutil::readFile(m.mp4).left(4096));
    QFile::copy(m.mkv, m.oddName);
    return m;
}

} // namespace

const Media& media() {
    static const Media m = makeMedia();
    return m;
}

void useDummyOutput() { libvlc::SetInstanceArgs({"--vout=dummy", "--no-video-title-show"}); }

qint64 ffprobeMs(const QString& file) {
    QString out;
    if (!testutil::runTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}, &out))
        return -1;
    // ffprobe prints seconds: "4.023" becomes 4023. Text that is not a number becomes 0.
    return qint64(std::llround(out.trimmed().toDouble() * 1000));
}

double toneLevel(const std::vector<float>& out, int rate, double hz, std::int64_t from, std::int64_t to) {
    // Two samples make a frame: 1000 floats hold 500 frames, so a `to` of 800 becomes 500.
    to = std::min<std::int64_t>(to, std::int64_t(out.size() / 2));
    if (to <= from || from < 0) return 0;
    return testutil::toneAmplitude(&out[size_t(2 * from)], size_t(to - from), hz, rate, 2);
}

} // namespace videotest
