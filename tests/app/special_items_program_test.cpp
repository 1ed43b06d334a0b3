// Special items played by the real program on the private sound server: a video file in the
// headless program (no widget application, no display), and containers that reach themselves
// through a list or lose a file.
#include "program_folder.h"
#include "pulse_server.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QUrl>

#include <csignal>

namespace {

constexpr int kRate = 48000;
constexpr int kWin = 2400; // 50 ms

// What the program played of a list in `seconds`, and how it ended on SIGTERM.
struct Played {
    std::vector<float> rec;
    int exitCode = -1;
    bool normalExit = false;
    bool aliveAtEnd = false; // still running when it was asked to end
    QString errors; // the program's error output

    // The tone's level in each 50 ms window of the left channel.
    std::vector<double> levels(double hz) const {
        std::vector<double> out;
        for (size_t at = 0; at + 2 * kWin <= rec.size(); at += 2 * kWin)
            out.push_back(testutil::toneAmplitude(&rec[at], kWin, hz, kRate, 2));
        return out;
    }
    // Seconds in which the tone is heard.
    double heardSeconds(double hz) const {
        int n = 0;
        for (double l : levels(hz)) n += l > 0.02;
        return n * 0.05;
    }
    // Time of the first and last window in which the tone is heard (-1 when never).
    std::pair<double, double> span(double hz) const {
        const std::vector<double> l = levels(hz);
        double first = -1, last = -1;
        for (size_t i = 0; i < l.size(); ++i)
            if (l[i] > 0.02) {
                if (first < 0) first = double(i) * 0.05;
                last = double(i) * 0.05;
            }
        return {first, last};
    }
};

// Runs the program on `list` with the sound server as its sound card for `seconds` after it
// is up, then ends it with SIGTERM.
Played Play(const ProgramFolder& prog, testutil::PulseServer& server, const QString& list, int seconds,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    Played r;
    if (!server.startMonitor()) return r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog.exe(), {QStringLiteral("list"), list});
    if (!p.waitForStarted(30000) || !prog.waitForLog(QStringLiteral("Running"), 120)) {
        server.stopMonitor();
        return r;
    }
    QThread::sleep(seconds);
    r.aliveAtEnd = p.state() == QProcess::Running;
    ::kill(pid_t(p.processId()), SIGTERM);
    p.waitForFinished(60000);
    r.normalExit = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    r.rec = server.stopMonitor();
    return r;
}

struct SpecialItemsProgram : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(testutil::haveTool("sox") && testutil::haveTool("parec") && testutil::haveTool("ffmpeg"));
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        ASSERT_TRUE(prog.ok());
        ASSERT_TRUE(prog.tone(QStringLiteral("b.wav"), 880, 3));
    }
    QString list(const QByteArray& body) const {
        const QString l = prog.path(QStringLiteral("list.m3u8"));
        EXPECT_TRUE(testutil::writeFile(l, "#EXTM3U\n" + body));
        return l;
    }
    QStringList eventLog(const QString& part) const { return prog.eventLog().filter(part); }

    testutil::PulseServer server;
    ProgramFolder prog;
};

} // namespace

// The headless program has no widget application: a video plays its sound without a window
// (and without asking libVLC for a picture), the next item follows, and the program ends
// cleanly. Video is on and the window asked for, as the settings have it by default; no
// display is there.
TEST_F(SpecialItemsProgram, VideoWithoutAWindowPlaysItsSound) {
    const QString mp4 = prog.path(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"),
                                  {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6", "-f",
                                   "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "mpeg4",
                                   "-c:a", "aac", "-shortest", mp4}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Played r = Play(prog, server, list("clip.mp4\nb.wav\n"), 12, env);
    EXPECT_TRUE(r.normalExit);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_FALSE(r.errors.contains(QStringLiteral("QWidget"))) << r.errors.toStdString();
    const auto [a0, a1] = r.span(440);
    const auto [b0, b1] = r.span(880);
    ASSERT_GE(a0, 0) << "the video's sound was not heard";
    ASSERT_GE(b0, 0) << "the next item was not heard";
    EXPECT_GT(r.heardSeconds(440), 4.0) << "the video's sound was cut";
    EXPECT_LT(a0, b0);
    EXPECT_GT(b1 - b0, 2.0);
}

// A video row between two MP3 tones, the tags of each read in the program itself (no tag
// helper beside it) while libVLC opens the video with its own tag reader: the program lives,
// and the first tone, the video's sound and the last tone are heard in that order.
TEST_F(SpecialItemsProgram, VideoRowBetweenTonesPlaysInOrder) {
    for (const auto& [name, hz] : {std::pair{"a", 440}, {"c", 880}}) {
        const QString wav = prog.path(QStringLiteral("%1.wav").arg(QLatin1String(name)));
        ASSERT_TRUE(prog.tone(QStringLiteral("%1.wav").arg(QLatin1String(name)), hz, 3));
        ASSERT_TRUE(testutil::runTool(QStringLiteral("lame"),
                                      {"--quiet", "-b", "192", wav, prog.path(QStringLiteral("%1.mp3").arg(QLatin1String(name)))}));
    }
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"),
                                  {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=5", "-f",
                                   "lavfi", "-i", "sine=frequency=550:sample_rate=48000:duration=5", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", prog.path(QStringLiteral("clip.mp4"))}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Played r = Play(prog, server, list("a.mp3\nclip.mp4\nc.mp3\n"), 15, env);
    EXPECT_TRUE(r.aliveAtEnd) << r.errors.toStdString();
    EXPECT_TRUE(r.normalExit);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const auto [a0, a1] = r.span(440);
    const auto [v0, v1] = r.span(550);
    const auto [c0, c1] = r.span(880);
    ASSERT_GE(a0, 0) << "the first tone was not heard";
    ASSERT_GE(v0, 0) << "the video's sound was not heard";
    ASSERT_GE(c0, 0) << "the last tone was not heard";
    EXPECT_LT(a0, v0);
    EXPECT_LT(v0, c0);
    EXPECT_LT(a1, v1);
    EXPECT_LT(v1, c1);
    EXPECT_GT(r.heardSeconds(550), 3.5) << "the video's sound was cut"; // 5 s, its joins crossfaded
}

// A list that holds a container of itself: the container nests eight deep, the ninth level is
// reported once and skipped, the files inside play, then the next item; the program runs on.
// A container whose last file is missing plays its good file to the end.
TEST_F(SpecialItemsProgram, ContainersThatNestOrLoseAFile) {
    ASSERT_TRUE(prog.tone(QStringLiteral("t1.wav"), 440, 1));
    ASSERT_TRUE(prog.tone(QStringLiteral("a6.wav"), 660, 6));
    const QString self = prog.path(QStringLiteral("r.m3u8"));
    const QByteArray selfItem = ("container=" + QUrl::toPercentEncoding(self) + "|" +
                                 QUrl::toPercentEncoding(prog.path(QStringLiteral("t1.wav"))));
    ASSERT_TRUE(testutil::writeFile(self, "#EXTM3U\n" + selfItem + "\n"));
    const QByteArray missing = QUrl::toPercentEncoding(prog.path(QStringLiteral("gone.wav")));
    const QByteArray lost = "container=" + missing + "|" + QUrl::toPercentEncoding(prog.path(QStringLiteral("a6.wav"))) +
                            "|" + missing;
    const Played r = Play(prog, server, list(selfItem + "\n" + lost + "\nb.wav\n"), 24);
    EXPECT_TRUE(r.normalExit);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QStringList tooDeep = eventLog(QStringLiteral("[Container] error: ")).filter(QStringLiteral("deeper than 8"));
    EXPECT_EQ(tooDeep.size(), 1) << prog.eventLog().join('\n').toStdString();
    EXPECT_GT(r.heardSeconds(440), 1.5) << "the files inside the nested containers were not heard";
    const auto [c0, c1] = r.span(660);
    const auto [b0, b1] = r.span(880);
    ASSERT_GE(c0, 0);
    ASSERT_GE(b0, 0);
    EXPECT_GE(c1 - c0, 5.5) << "the 6 s file of the container was cut";
    EXPECT_LE(b0 - c1, 0.5) << "the next item did not follow the container's end";
    EXPECT_GT(b0, c0);
}
