// The player program on a busy machine: every core this test may use is kept busy by twice
// as many load processes, and a list still plays on the default sound device (the private
// sound server's null sink, recorded from its monitor) without a dropout. A reference player
// (ffmpeg -re to the same device) plays first under the same load: when even it drops out the
// load leaves no room for gap-free sound on this machine, and the test fails saying so.
#include "busy_machine.h"
#include "program_folder.h"
#include "pulse_server.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kRate = 48000;
// Longest silence allowed inside the sound, in ms.
constexpr double kMaxSilenceMs = 50;

// The longest stretch in which the left channel of a 48 kHz stereo recording stays below
// `level`, between its first and last sample above it, in ms (-1: nothing was heard). A tone
// crosses zero for a sample or two; a dropout is a run of quiet samples.
double LongestSilenceMs(const std::vector<float>& rec, float level = 0.01f, size_t endFrame = SIZE_MAX) {
    const size_t frames = std::min(rec.size() / 2, endFrame);
    size_t first = frames, last = 0;
    for (size_t f = 0; f < frames; ++f)
        if (std::fabs(rec[f * 2]) > level) {
            first = std::min(first, f);
            last = f;
        }
    if (first >= frames) return -1;
    size_t run = 0, longest = 0;
    for (size_t f = first; f <= last; ++f) {
        run = std::fabs(rec[f * 2]) > level ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return double(longest) * 1000.0 / kRate;
}

// The frame after the last 50 ms window of the recording in which a tone of `freq` Hz is
// heard; 0 when it is not heard.
size_t HeardUntil(const std::vector<float>& rec, double freq) {
    const int win = 2400;
    size_t until = 0;
    for (size_t start = 0; start + size_t(win) * 2 <= rec.size(); start += size_t(win) * 2)
        if (testutil::toneAmplitude(&rec[start], win, freq, kRate, 2) > 0.05) until = start / 2 + size_t(win);
    return until;
}
bool Heard(const std::vector<float>& rec, double freq) { return HeardUntil(rec, freq) > 0; }

// An MP3 of a sine at half scale, made by ffmpeg.
bool Mp3Tone(const QString& path, int freq, int seconds) {
    return testutil::runTool(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("aevalsrc=0.5*sin(2*PI*%1*t):s=44100:d=%2").arg(freq).arg(seconds), "-ac", "2",
                              "-b:a", "128k", path});
}

// The sound server, the load and the recordings of one busy-machine run.
class BusyMachineRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::PulseServer::available() && testutil::haveTool("ffmpeg")) << "pulseaudio, parec or ffmpeg is not installed";
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        ASSERT_TRUE(load.start(&why)) << why;
        // The load runs before anything is measured.
        for (int i = 0; i < 100 && load.cpuSeconds() < 1.0; ++i) QThread::msleep(50);
        ASSERT_GT(load.cpuSeconds(), 0.0) << "the load processes did not run";
    }

    // The reference: ffmpeg plays a tone in real time on the same device under the same load.
    // Fails the test when even it drops out, twice in a row (once may be a passing burst of
    // the machine's other work).
    void ExpectReferencePlaysThrough() {
        const QString ref = prog.path(QStringLiteral("reference.mp3"));
        ASSERT_TRUE(Mp3Tone(ref, 660, 6));
        double silence = -1;
        for (int attempt = 0; attempt < 2 && (silence < 0 || silence > kMaxSilenceMs); ++attempt) {
            ASSERT_TRUE(server.startMonitor());
            QProcess ff;
            ff.start(QStringLiteral("ffmpeg"), {"-v", "error", "-re", "-i", ref, "-f", "alsa", "default"});
            ASSERT_TRUE(ff.waitForStarted(30000));
            ASSERT_TRUE(ff.waitForFinished(180000));
            silence = LongestSilenceMs(server.stopMonitor());
        }
        ASSERT_GE(silence, 0) << "the reference player was not heard";
        ASSERT_LE(silence, kMaxSilenceMs) << "the load is too heavy for this machine: even the reference player "
                                             "(ffmpeg -re) dropped out, for "
                                          << silence << " ms, with " << load.processes() << " load processes on "
                                          << load.cores() << " cores";
    }

    // Runs `corvanta list` on `list` until the last track (`lastFile`) has played to its end,
    // and returns the recording.
    std::vector<float> PlayList(const QString& list, const QString& lastFile) {
        EXPECT_TRUE(testutil::writeFile(prog.path(QStringLiteral("player.ini")),
                                        "object PlayerIni: TPlayerIni\r\n  PlaybackDebugLog = True\r\nend\r\n"));
        if (!server.startMonitor()) return {};
        QProcess p;
        p.start(prog.exe(), {QStringLiteral("list"), list});
        if (!p.waitForStarted(30000)) return {};
        // Waits for the end of the last track (generously: the machine is busy).
        bool ended = false;
        for (int i = 0; i < 3000 && !ended; ++i) {
            const QString log = DebugLog();
            const qsizetype at = log.lastIndexOf(QStringLiteral("DoStartPlayback (") + lastFile);
            ended = at >= 0 && log.indexOf(QStringLiteral("EndEvent: MainStream"), at) >= 0;
            if (!ended) QThread::msleep(100);
        }
        EXPECT_TRUE(ended) << "the list did not play to its end";
        ::kill(pid_t(p.processId()), SIGTERM);
        EXPECT_TRUE(p.waitForFinished(60000));
        return server.stopMonitor();
    }

    QString DebugLog() const {
        return QString::fromUtf8(testutil::readFile(prog.path(QStringLiteral("Log/playbackdebuglog.txt"))));
    }

    // The last underrun line of the main output in the playback debug log: device and source
    // underruns; {-1, -1} when there is none.
    std::pair<int, int> Underruns() const {
        static const QRegularExpression line(QStringLiteral("Output Main \\(.*\\): device underruns (\\d+) .*, source underruns (\\d+)"));
        std::pair<int, int> last{-1, -1};
        for (auto it = line.globalMatch(DebugLog()); it.hasNext();) {
            const auto m = it.next();
            last = {m.captured(1).toInt(), m.captured(2).toInt()};
        }
        return last;
    }

    testutil::PulseServer server;
    testutil::BusyMachine load;
    ProgramFolder prog;
};

// Two plain MP3 tones (440 Hz, then 880 Hz), crossfaded as the default file type mixes them.
TEST_F(BusyMachineRun, CrossfadedTonesPlayWithoutDropout) {
    ASSERT_TRUE(prog.ok());
    ExpectReferencePlaysThrough();
    ASSERT_TRUE(Mp3Tone(prog.path(QStringLiteral("a.mp3")), 440, 8) && Mp3Tone(prog.path(QStringLiteral("b.mp3")), 880, 8));
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\na.mp3\nb.mp3\n"));

    const std::vector<float> rec = PlayList(list, prog.path(QStringLiteral("b.mp3")));
    EXPECT_TRUE(Heard(rec, 440) && Heard(rec, 880)) << "both tracks are heard";
    const double silence = LongestSilenceMs(rec);
    EXPECT_GE(silence, 0) << "nothing was heard";
    EXPECT_LE(silence, kMaxSilenceMs) << "dead air inside the list";
    EXPECT_EQ(Underruns().first, 0) << DebugLog().right(3000).toStdString();
}

// A list as stations have them: a missing file, a damaged file, a Windows path and a file
// with a unicode name between the playable rows, then a dead address. The rows that play
// follow one another without a dropout; the dead address is tried as a stream is (its
// connection attempts are silent by design), and the list goes on after it.
TEST_F(BusyMachineRun, RealWorldListPlaysItsGoodRowsWithoutDropout) {
    ASSERT_TRUE(prog.ok());
    ExpectReferencePlaysThrough();
    const QString unicode = QStringLiteral("Zoë — ünïcödé ☃.mp3");
    ASSERT_TRUE(Mp3Tone(prog.path(QStringLiteral("a.mp3")), 440, 6) && Mp3Tone(prog.path(unicode), 660, 6) &&
                Mp3Tone(prog.path(QStringLiteral("b.mp3")), 880, 6));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("damaged.mp3")), QByteArray(20000, '\x5a')));
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, ("#EXTM3U\na.mp3\nmissing.mp3\ndamaged.mp3\nC:\\Music\\Gone\\track.mp3\n" + unicode +
                                           "\nhttp://127.0.0.1:9/dead.mp3\nb.mp3\n")
                                              .toUtf8()));

    const std::vector<float> rec = PlayList(list, prog.path(QStringLiteral("b.mp3")));
    EXPECT_TRUE(Heard(rec, 440) && Heard(rec, 660) && Heard(rec, 880)) << "every playable row is heard";
    // Up to the end of the unicode-named row: the dead address after it is silent while it
    // is tried.
    const double silence = LongestSilenceMs(rec, 0.01f, HeardUntil(rec, 660));
    EXPECT_GE(silence, 0) << "nothing was heard";
    EXPECT_LE(silence, kMaxSilenceMs) << "dead air around the rows that play";
    EXPECT_EQ(Underruns().first, 0) << DebugLog().right(3000).toStdString();
}

// A one-minute list whose first row starts the library update job on a folder of 2,000
// files: the job reads and stores them while the list plays, without a dropout.
TEST_F(BusyMachineRun, OneMinuteListPlaysWhileTheLibraryUpdateScans) {
    ASSERT_TRUE(prog.ok());
    ExpectReferencePlaysThrough();
    const QString music = prog.path(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(music));
    const QString seed = prog.path(QStringLiteral("seed.mp3"));
    ASSERT_TRUE(Mp3Tone(seed, 330, 1));
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(QFile::link(seed, music + QStringLiteral("/song %1.mp3").arg(i, 4, 10, QLatin1Char('0'))));
    const int freqs[] = {440, 550, 660, 880};
    QByteArray rows = "#EXTM3U\nmakelibrary Station|" + music.toUtf8() + ".command\n";
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("t%1.mp3").arg(i);
        ASSERT_TRUE(Mp3Tone(prog.path(name), freqs[i], 17));
        rows += name.toUtf8() + "\n";
    }
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, rows));

    const std::vector<float> rec = PlayList(list, prog.path(QStringLiteral("t3.mp3")));
    EXPECT_GE(rec.size() / 2, size_t(kRate) * 60) << "a minute of programme was recorded";
    for (int f : freqs) EXPECT_TRUE(Heard(rec, f)) << f << " Hz is heard";
    const double silence = LongestSilenceMs(rec);
    EXPECT_GE(silence, 0) << "nothing was heard";
    EXPECT_LE(silence, kMaxSilenceMs) << "dead air while the library was scanned";
    EXPECT_EQ(Underruns().first, 0) << DebugLog().right(3000).toStdString();
    EXPECT_TRUE(prog.eventLog().join(QLatin1Char('\n')).contains(QStringLiteral("makelibrary")))
        << "the library update job ran: " << prog.eventLog().join(QLatin1Char('\n')).toStdString();
}

} // namespace
