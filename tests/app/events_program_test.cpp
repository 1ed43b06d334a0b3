// The real player program runs its events file as a station runs it: a list plays on the
// private sound server, an event puts its items on air at its time, and a later event's
// command line fades the player out. One item of the event is a file that is missing: the
// program says so and plays the next one.
#include "loopback_port.h"
#include "program_folder.h"
#include "program_remote.h"
#include "pulse_server.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

// One event of the events file at the time of day `at` (hour mask, minute and second:
// TimeType 1).
QString EventSection(int AIndex, const QTime& at, const QString& AFileName, bool AImmediately) {
    QString hours(24, QLatin1Char('0'));
    hours[at.hour()] = QLatin1Char('1');
    return QStringLiteral("[event%1]\r\nEnabledEvent=1\r\nFileName=%2\r\nTaskName=E%1\r\nImmediately=%3\r\n"
                          "DelPrev=0\r\nDays=1111111\r\nTimeType=1\r\nHours=%4\r\nMinutes=%5\r\nSeconds=%6\r\n")
        .arg(AIndex)
        .arg(AFileName)
        .arg(AImmediately ? 1 : 0)
        .arg(hours)
        .arg(at.minute())
        .arg(at.second());
}

// The time of an event-log line ("... HH:mm:ss ..."), invalid when it has none.
QTime LineTime(const QString& ALine) {
    static const QRegularExpression re(QStringLiteral("\\b(\\d\\d:\\d\\d:\\d\\d)\\b"));
    const QRegularExpressionMatch m = re.match(ALine);
    return m.hasMatch() ? QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss")) : QTime();
}

} // namespace

TEST(EventsProgram, EventPlaysAtItsTimeAndACommandFadesOut) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 60));
    ASSERT_TRUE(prog.tone(QStringLiteral("c.wav"), 1320, 12));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));

    // Away from midnight, so that the events' hour masks and the log's times do not wrap.
    while (QTime::currentTime() > QTime(23, 58, 0) || QTime::currentTime() < QTime(0, 0, 30)) QThread::sleep(5);
    // T1 leaves the program time to start on a busy machine.
    const QDateTime t1 = QDateTime::currentDateTime().addSecs(40);
    const QDateTime t2 = t1.addSecs(8);
    const QString gone = prog.path(QStringLiteral("gone.wav"));
    const QString events = EventSection(0, t1.time(), gone + QLatin1Char('\t') + prog.path(QStringLiteral("c.wav")), true) +
                           EventSection(1, t2.time(), QStringLiteral("fadeout 1000"), false);
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Presets/Schedule/Default.sdl")), events.toUtf8()));

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("Running"), 120)) << prog.startupLog().toStdString();
    ASSERT_LT(QDateTime::currentDateTime(), t1.addSecs(-2)) << "the program took until T1 to start";
    while (QDateTime::currentDateTime() < t2.addSecs(5)) QThread::msleep(200);
    EXPECT_EQ(p.state(), QProcess::Running) << "the program ended";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<float> rec = server.stopMonitor();

    // The event log: the missing file is reported, c.wav starts within a few seconds of T1
    // (the log's times have whole seconds).
    const QStringList log = prog.eventLog();
    const QString all = log.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Unable to play"))) << all.toStdString();
    QTime aAt, cAt;
    for (const QString& l : log) {
        if (!aAt.isValid() && l.contains(QStringLiteral("a.wav"))) aAt = LineTime(l);
        if (!cAt.isValid() && l.contains(QStringLiteral("c.wav")) && !l.contains(QStringLiteral("gone.wav"))) cAt = LineTime(l);
    }
    ASSERT_TRUE(aAt.isValid() && cAt.isValid()) << all.toStdString();
    const int cLate = t1.time().secsTo(cAt);
    EXPECT_TRUE(cLate >= 0 && cLate <= 3) << "c.wav logged at " << cAt.toString().toStdString() << ", T1 "
                                           << t1.time().toString().toStdString();

    // The recording (it begins with the first sound): 440 Hz, then 1320 Hz, then silence.
    // Each 50 ms window of the left channel: which tone is heard (0 none, 1 440 Hz, 2 1320 Hz).
    const int win = 2400;
    std::vector<int> tones;
    for (size_t start = 0; start + 2 * win <= rec.size(); start += 2 * win) {
        const double a = testutil::toneAmplitude(&rec[start], win, 440, 48000, 2);
        const double c = testutil::toneAmplitude(&rec[start], win, 1320, 48000, 2);
        tones.push_back(c > 0.05 ? 2 : a > 0.05 ? 1 : a < 0.01 && c < 0.01 ? 0 : -1);
    }
    const auto firstOf = [&](int v, size_t from = 0) {
        for (size_t i = from; i < tones.size(); ++i)
            if (tones[i] == v) return int(i);
        return -1;
    };
    const int first440 = firstOf(1), first1320 = firstOf(2);
    ASSERT_GE(first440, 0) << "440 Hz not heard";
    ASSERT_GE(first1320, 0) << "1320 Hz not heard";
    EXPECT_LT(first440, first1320);
    // 1320 Hz follows 440 Hz after about as long as the log says (whole seconds, so +-1.5 s).
    EXPECT_NEAR((first1320 - first440) * 0.05, aAt.secsTo(cAt), 1.5);
    // Then silence from about T2 + 1 s (the fade) to the end of the recording: the first
    // second of quiet (a loaded machine may drop a few blocks before it).
    int quiet = -1;
    for (size_t i = size_t(first1320), run = 0; i < tones.size() && quiet < 0; ++i) {
        run = tones[i] == 0 ? run + 1 : 0;
        if (run == 20) quiet = int(i) - 19;
    }
    ASSERT_GE(quiet, 0) << "no silence after the fade-out";
    const double fadeAfterC = (quiet - first1320) * 0.05;
    EXPECT_GE(fadeAfterC, 7.5);
    EXPECT_LE(fadeAfterC, 10.5);
    int sound = 0;
    for (size_t i = size_t(quiet); i < tones.size(); ++i) sound += tones[i] > 0 ? 1 : 0;
    EXPECT_EQ(sound, 0) << "sound after the fade-out";
    EXPECT_GE(int(tones.size()) - quiet, 40) << "less than 2 s recorded after the fade-out";
}

// Two events that run each other, started over the remote interface: the answer arrives,
// each starts once, the second start of "a" is refused with one error line, and the list
// plays on.
TEST(EventsProgram, EventsRunningEachOtherAreRefusedOnce) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 60));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    // Never due by themselves (no weekday).
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Presets/Schedule/Default.sdl")),
                                    "[event0]\r\nTaskName=a\r\nFileName=runevent b\r\nDays=0000000\r\n"
                                    "[event1]\r\nTaskName=b\r\nFileName=runevent a\r\nDays=0000000\r\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\""));
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=runevent%20a")), "OK");
    const QByteArray info = testutil::remoteGet(port, QStringLiteral("pass=pw&action=playbackinfo"));
    EXPECT_TRUE(info.contains("state=\"play\"")) << info.toStdString();
    // (A busy sound server's capture may hold much less than the time that passed.)
    QThread::sleep(3);
    EXPECT_EQ(p.state(), QProcess::Running) << "the program ended";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<float> rec = server.stopMonitor();

    const QStringList log = prog.eventLog();
    EXPECT_EQ(log.filter(QStringLiteral("Starting event \"\"a\"\"")).size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Starting event \"\"b\"\"")).size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Event was not started because it is already starting (a)")).size(), 1)
        << log.join('\n').toStdString();
    // a.wav sounds without a break from before the request to the close: every 50 ms window
    // from the first that carries 440 Hz to the last does, and the last is within the close's
    // half second at the end of the recording. (The recording is measured against itself: the
    // monitor's capture may hold less than the wall time the program played.)
    const int win = 2400;
    std::vector<bool> heard;
    for (size_t start = 0; start + 2 * win <= rec.size(); start += 2 * win)
        heard.push_back(testutil::toneAmplitude(&rec[start], win, 440, 48000, 2) > 0.05);
    const auto first = std::find(heard.begin(), heard.end(), true);
    ASSERT_NE(first, heard.end()) << "a.wav was not heard";
    const auto last = std::find(heard.rbegin(), heard.rend(), true).base();
    EXPECT_EQ(std::find(first, last, false), last) << "a.wav broke off";
    EXPECT_LE(heard.end() - last, 10) << "a.wav stopped " << (heard.end() - last) * 0.05 << " s before the close";
    EXPECT_GE((last - first) * 0.05, 0.5) << "a.wav was heard for too short a time";
}
