// The player program with the stream archive kept on over restarts and the now-playing export
// as text: a list of two tones on the no-sound device is recorded (FLAC) with a cue sheet of
// both titles, and the export file follows the tracks.
#include "program_folder.h"
#include "no_sound_card.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <csignal>
#include <vector>

namespace {

// Share of `freq` in mono 16-bit samples (Goertzel over the block / total power).
double ToneShare(const std::vector<std::int16_t>& s, size_t from, size_t n, double freq) {
    const double w = 2 * M_PI * freq / 44100, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = from; i < from + n && i < s.size(); ++i) {
        const double x = s[i] / 32768.0;
        total += x * x;
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (total <= 1e-9) return 0;
    return 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(n) * total);
}

} // namespace

TEST(ArchiveProgram, RecordsTheListWithItsCueSheetAndExportsTheTitles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.filePath("corvanta");
    ASSERT_TRUE(QFile::copy(playerProgramPath(), exe));
    for (const auto& [name, freq] : {std::pair{"First.wav", "440"}, std::pair{"Second.wav", "880"}})
        ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "44100", "-c", "2", dir.filePath(name), "synth", "3", "sine",
                                             freq, "vol", "0.5"}));
    ASSERT_TRUE(testutil::writeFile(dir.filePath("list.m3u8"), "#EXTM3U\nFirst.wav\nSecond.wav\n"));
    ASSERT_TRUE(testutil::writeFile(
        dir.filePath("player.ini"),
        QStringLiteral("object PlayerIni: TPlayerIni\r\n"
                       "  StreamArchiveOn = True\r\n"
                       "  SASplitOn = False\r\n"
                       "  SAEncoderCmdLine = 'flac.exe -s --channels=1 --bps=16 --sample-rate=%SRh --force-raw-format "
                       "--sign=signed --endian=little -o ::s -'\r\n"
                       "  SAPath = '%1/Archive/rec'\r\n"
                       "  ExportFormat = 1\r\n"
                       "end\r\n")
            .arg(dir.path())
            .toUtf8()));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.path());
    ASSERT_FALSE(env.isEmpty());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(exe, {"list", dir.filePath("list.m3u8")});
    ASSERT_TRUE(p.waitForStarted(30000));

    // The export file names the first track, then the second.
    const QString np = dir.filePath("nowplaying.txt");
    bool first = false, second = false;
    for (int i = 0; i < 600 && !second; ++i) {
        QThread::msleep(100);
        const QByteArray b = testutil::readFile(np);
        first = first || b.contains("First");
        second = b.contains("Second");
    }
    EXPECT_TRUE(first);
    ASSERT_TRUE(second) << testutil::readFile(dir.filePath("startuplog.txt")).toStdString();
    QThread::msleep(3500); // the second track plays to its end
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);

    const QString rec = dir.filePath("Archive/rec.flac");
    ASSERT_TRUE(QFile::exists(rec)) << QDir(dir.path()).entryList().join(" ").toStdString();
    const QByteArray cueBytes = testutil::readFile(dir.filePath("Archive/rec.cue"));
    EXPECT_TRUE(cueBytes.startsWith("\xEF\xBB\xBFREM DATE ")) << cueBytes.toStdString();
    const QString cue = QString::fromUtf8(cueBytes);
    EXPECT_TRUE(cue.contains("FILE \"rec.flac\" FLAC\r\n")) << cue.toStdString();
    const qsizetype t1 = cue.indexOf("First"), t2 = cue.indexOf("Second");
    EXPECT_TRUE(t1 > 0 && t2 > t1) << cue.toStdString();
    EXPECT_TRUE(cue.contains("  TRACK 02 AUDIO")) << cue.toStdString();

    // The recording holds 440 Hz, then 880 Hz.
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-i", rec, "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
    ASSERT_TRUE(ff.waitForFinished(60000));
    const QByteArray pcm = ff.readAllStandardOutput();
    std::vector<std::int16_t> s(size_t(pcm.size() / 2));
    memcpy(s.data(), pcm.constData(), s.size() * 2);
    ASSERT_GT(s.size(), size_t(44100 * 2)); // the two tracks crossfade: about 3.5 s
    size_t firstA = SIZE_MAX, lastB = 0;
    for (size_t at = 0; at + 4410 <= s.size(); at += 4410) {
        if (ToneShare(s, at, 4410, 440) > 0.8 && firstA == SIZE_MAX) firstA = at;
        if (ToneShare(s, at, 4410, 880) > 0.8) lastB = at;
    }
    EXPECT_TRUE(firstA != SIZE_MAX && lastB > firstA + 44100 / 2);
}
