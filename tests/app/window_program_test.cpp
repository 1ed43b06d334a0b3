// The player program with its main window on a virtual X server: keys typed into the window
// drive what the station's sound card plays.
#include "accessibility_bus.h"
#include "loopback_port.h"
#include "messagebus.h"
#include "no_sound_card.h"
#include "program_folder.h"
#include "program_remote.h"
#include "pulse_server.h"
#include "raw_http.h"
#include "small_tmpfs.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <xcb/xcb.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>
#include <random>
#include <mutex>

QString cueboothProgramPath() { return testutil::builtPath(CV_CUEBOOTH_PROGRAM); }

namespace {

// A virtual X server on a display number it picks itself (written to a file in a folder of
// its own); stopped and removed with the object.
class VirtualDisplay {
public:
    ~VirtualDisplay() {
        if (m_x.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_x.processId()), SIGTERM);
        if (!m_x.waitForFinished(10000)) {
            m_x.kill();
            m_x.waitForFinished(10000);
        }
    }
    bool start(std::string* AWhy) {
        const QString file = m_dir.filePath(QStringLiteral("display"));
        m_x.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>\"$0\""), file});
        if (!m_x.waitForStarted(10000)) {
            *AWhy = "Xvfb did not start";
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && m_x.state() == QProcess::Running) {
            const QByteArray s = testutil::readFile(file);
            if (s.endsWith('\n')) {
                m_display = QLatin1Char(':') + QString::fromLatin1(s.trimmed());
                return true;
            }
            QThread::msleep(20);
        }
        *AWhy = "Xvfb gave no display: " + m_x.readAllStandardError().toStdString();
        return false;
    }
    QString display() const { return m_display; }

private:
    QTemporaryDir m_dir;
    QProcess m_x;
    QString m_display;
};

// Ends the program at the end of a test, however the test ends: asked first, then killed.
struct StopAtEnd {
    QProcess& P;
    ~StopAtEnd() {
        if (P.state() == QProcess::NotRunning) return;
        ::kill(pid_t(P.processId()), SIGTERM);
        if (!P.waitForFinished(60000)) P.kill();
        P.waitForFinished(10000);
    }
};

class WindowProgram : public testing::Test {
protected:
    // The tools are installed, the virtual display and the sound server run.
    void StartDisplayAndSound(std::initializer_list<const char*> ATools) {
        for (const char* tool : ATools)
            ASSERT_TRUE(testutil::haveTool(QLatin1String(tool))) << tool << " is not installed (scripts/install-deps.sh)";
        std::string why;
        ASSERT_TRUE(x.start(&why)) << why;
        ASSERT_TRUE(pulse.start(&why)) << why;
    }
    // A station that records voice tracks, on the display and sound server already started: the
    // program and cuebooth in AProg, a list of two 120 s tones playing in the window AP shows, the
    // remote interface on APort, and the sound server's default source as the microphone on input
    // slot 0 (a sine when the test asked for one before the server started).
    void StartRecordingStation(ProgramFolder& AProg, QProcess& AP, int& APort) {
        ASSERT_TRUE(AProg.ok());
        ASSERT_TRUE(QFile::copy(cueboothProgramPath(), AProg.path(QStringLiteral("cuebooth"))));
        ASSERT_TRUE(AProg.tone(QStringLiteral("a.wav"), 440, 120));
        ASSERT_TRUE(AProg.tone(QStringLiteral("b.wav"), 440, 120));
        const QString list = AProg.path(QStringLiteral("list.m3u8"));
        ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\na.wav\nb.wav\n"));
        APort = testutil::freeLoopbackPort();
        ASSERT_TRUE(testutil::writeRemoteSettings(AProg, APort));
        ASSERT_TRUE(testutil::writeFile(AProg.path(QStringLiteral("system.ini")),
                                        "object SystemIni: TSystemIni\r\n  Inputs = <\r\n    item\r\n      Method = 0\r\n"
                                        "      DeviceID = ':default'\r\n    end>\r\nend\r\n"));
        StartWindow(AP, AProg, list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(testutil::waitForPlaying(APort).contains("state=\"play\"")) << AProg.startupLog().toStdString();
    }
    // The display and the sound server for a program driven by keys, and in AProg a list of two
    // 60 s tones (AList).
    void StartWithTwoTones(const ProgramFolder& AProg, QString& AList) {
        StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio"});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(AProg.ok());
        AList = AProg.twoToneList(60);
        ASSERT_FALSE(AList.isEmpty());
    }
    // xdotool on the virtual display; its output, trimmed ("" when it failed).
    QString XDo(const QStringList& AArgs, int ATimeoutMs = 10000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), AArgs);
        if (!p.waitForFinished(ATimeoutMs)) {
            p.kill();
            p.waitForFinished();
            return QString();
        }
        return p.exitCode() == 0 ? QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed() : QString();
    }
    // Starts `AExe list AList` (and AMore) on the virtual display, in AEnv (this process's
    // environment when empty).
    void StartOnDisplay(QProcess& p, const QString& AExe, const QString& AList, const QStringList& AMore = {},
                        QProcessEnvironment AEnv = {}) {
        QProcessEnvironment env = AEnv.isEmpty() ? QProcessEnvironment::systemEnvironment() : AEnv;
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        p.setProcessEnvironment(env);
        p.start(AExe, QStringList{QStringLiteral("list"), AList} + AMore);
        ASSERT_TRUE(p.waitForStarted(30000));
    }
    // StartOnDisplay (in AEnv), then the program's main window (its title matching ATitle) in
    // `window`.
    void StartWindow(QProcess& p, const ProgramFolder& AProg, const QString& AList,
                     const QString& ATitle = QStringLiteral("^Corvanta"), const QProcessEnvironment& AEnv = {}) {
        StartOnDisplay(p, AProg.exe(), AList, {}, AEnv);
        ASSERT_FALSE(HasFatalFailure());
        window = FindWindow(ATitle);
        ASSERT_FALSE(window.isEmpty()) << "no window found; start-up log:\n" << AProg.startupLog().toStdString();
    }
    // StartWindow, then the 440 Hz tone heard on the sound server and AReady in the start-up log.
    void StartHeard(QProcess& p, const ProgramFolder& AProg, const QString& AList, const QString& AReady) {
        StartWindow(p, AProg, AList);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the tone is not heard\n" << AProg.startupLog().toStdString();
        ASSERT_TRUE(AProg.waitForLog(AReady, 120)) << AProg.startupLog().toStdString();
    }
    // The first visible window whose name matches ATitle (a regular expression), waiting up
    // to two minutes for it; "" when none shows.
    // xdotool gives up at the first window that goes while it looks (an X error), as the
    // program's passing windows do at its start, so a failed search is tried again.
    QString FindWindow(const QString& ATitle, int ATimeoutMs = 120000) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const int left = int(ATimeoutMs - waited.elapsed());
            const QString found = XDo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--name"), ATitle},
                                      std::max(left, 1));
            if (!found.isEmpty() || left <= 200) return found.section(QLatin1Char('\n'), 0, 0);
            QThread::msleep(100);
        }
    }
    // The window has the keyboard focus, then the key is typed.
    void Type(const QString& AKey) {
        XDo({QStringLiteral("windowfocus"), window});
        XDo({QStringLiteral("key"), AKey});
    }
    // The screen's pixels (RGB, 3 bytes each, 1280 x 1024) as ffmpeg grabs them; empty when it
    // could not.
    QByteArray Screen() {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-f", "x11grab", "-video_size", "1280x1024", "-i", x.display(),
                                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return QByteArray();
        }
        return p.readAllStandardOutput();
    }
    // Pixels close to the colour $BBGGRR (each channel within 24: a focused row is drawn a
    // little lighter).
    static int CountColor(const QByteArray& AScreen, quint32 AColor) {
        const int r = int(AColor & 0xFF), g = int((AColor >> 8) & 0xFF), b = int((AColor >> 16) & 0xFF);
        const auto near = [](char AByte, int AValue) { return std::abs(int(quint8(AByte)) - AValue) <= 24; };
        int n = 0;
        for (qsizetype i = 0; i + 2 < AScreen.size(); i += 3)
            n += near(AScreen[i], r) && near(AScreen[i + 1], g) && near(AScreen[i + 2], b);
        return n;
    }
    // The sound server's sinks: the first, the default card, and the second that
    // StartSecondSink adds.
    enum class Sink { First, Second };
    // A second sound card: a null sink "second" on the sound server, which the sound layer
    // lists as the ALSA device "second" ("Second sink"); its monitor is recorded like the
    // first's.
    void StartSecondSink() {
        std::string why;
        ASSERT_TRUE(pulse.control({"load-module", "module-null-sink", "sink_name=second", "rate=48000", "channels=2"}, &why)) << why;
        const QString conf = secondDir.filePath(QStringLiteral("second.conf"));
        ASSERT_TRUE(testutil::writeFile(conf, QStringLiteral("pcm.second { type pulse server \"%1\" device second\n"
                                                             "  hint { show on description \"Second sink\" } }\n")
                                                  .arg(QString::fromStdString(pulse.address()))
                                                  .toUtf8()));
        qputenv("ALSA_CONFIG_PATH", qgetenv("ALSA_CONFIG_PATH") + ':' + conf.toUtf8()); // put back by the server's end
        secondRec.start(QStringLiteral("parec"), {"--server=" + QString::fromStdString(pulse.address()), "-d", "second.monitor",
                                                  "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20", "--raw",
                                                  secondDir.filePath(QStringLiteral("second.raw"))});
        ASSERT_TRUE(secondRec.waitForStarted(10000));
        // parec connects within a moment; give it that before the audio starts.
        QThread::msleep(300);
        ASSERT_EQ(secondRec.state(), QProcess::Running) << secondRec.readAllStandardError().toStdString();
    }
    // What a sink's monitor has recorded so far (48 kHz stereo, interleaved).
    std::vector<float> Recorded(Sink ASink = Sink::First) const {
        if (ASink == Sink::First) return pulse.monitorSoFar();
        const QByteArray raw = testutil::readFile(secondDir.filePath(QStringLiteral("second.raw")));
        const auto* f = reinterpret_cast<const float*>(raw.constData());
        return std::vector<float>(f, f + raw.size() / 8 * 2);
    }
    // Frames recorded from a sink so far.
    size_t Frames(Sink ASink = Sink::First) const {
        if (ASink == Sink::Second) return size_t(QFileInfo(secondDir.filePath(QStringLiteral("second.raw"))).size()) / 8;
        return pulse.monitorSoFar().size() / 2;
    }
    // The same moment on both sinks' recordings: the first's frame now, and the second's frame
    // at that moment by the mean difference of the two counts over AMs (each recording grows
    // by a block of up to its 20 ms latency at a time, so one reading of both may be that far
    // apart; the order of the readings alternates, so the time between them falls out).
    std::pair<size_t, size_t> SameMoment(int AMs) {
        QElapsedTimer t;
        t.start();
        double sum = 0;
        int n = 0;
        do {
            double a, b;
            if (n++ % 2 == 0) {
                a = double(Frames(Sink::First));
                b = double(Frames(Sink::Second));
            } else {
                b = double(Frames(Sink::Second));
                a = double(Frames(Sink::First));
            }
            sum += b - a;
            QThread::msleep(10);
        } while (t.elapsed() < AMs);
        const size_t first = Frames(Sink::First);
        return {first, size_t(std::max(0.0, double(first) + sum / n + 0.5))};
    }
    // The tone's amplitude on the left channel in the 50 ms from frame AFrom on.
    static double Level(const std::vector<float>& ARec, size_t AFrom, double AHz) {
        return testutil::toneAmplitude(&ARec[AFrom * 2], 2400, AHz, 48000, 2);
    }
    // Waits until in the latest 50 ms recorded from ASink AHz is heard (AHeard) or silent (AHz
    // 0: either tone heard, or both silent); the frame where that was seen, or 0 when it never
    // was.
    size_t WaitFor(double AHz, bool AHeard, int ATimeoutMs = 60000, Sink ASink = Sink::First) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ATimeoutMs) {
            const std::vector<float> rec = Recorded(ASink);
            const size_t frames = rec.size() / 2;
            if (frames > 2400) {
                const size_t at = frames - 2400;
                const double a = Level(rec, at, 440), b = Level(rec, at, 880);
                const bool hit = AHz == 0 ? (AHeard ? a > kHeard || b > kHeard : a < kSilent && b < kSilent)
                                          : (Level(rec, at, AHz) > kHeard) == AHeard;
                if (hit) return at;
            }
            QThread::msleep(50);
        }
        return 0;
    }
    // Waits until ASeconds more have been recorded from ASink after AFrame.
    std::vector<float> RecordedPast(size_t AFrame, double ASeconds, Sink ASink = Sink::First) {
        QElapsedTimer t;
        t.start();
        std::vector<float> rec;
        while ((rec = Recorded(ASink)).size() / 2 < AFrame + size_t(ASeconds * 48000) && t.elapsed() < 60000)
            QThread::msleep(50);
        return rec;
    }

    static constexpr double kHeard = 0.05, kSilent = 0.005;
    VirtualDisplay x;
    testutil::PulseServer pulse;
    // The second sink's configuration and recording (StartSecondSink).
    QTemporaryDir secondDir;
    QProcess secondRec;
    StopAtEnd stopSecondRec{secondRec};
    QString window;
};

// `corvanta list FILE` with two tones (440 Hz, 880 Hz) under Xvfb: the window appears and the
// first tone plays on the sound card; N starts the second tone, Space pauses and resumes it,
// S stops it (fading within a second, silent after the stop's fade), P plays again.
TEST_F(WindowProgram, KeysTypedIntoTheWindowDriveThePlayer) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(60);
    ASSERT_FALSE(list.isEmpty());
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, list);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the first tone is not heard\n" << prog.startupLog().toStdString();

    // N: the second tone, and the first one gone.
    Type(QStringLiteral("n"));
    ASSERT_NE(WaitFor(880, true), 0u) << "N did not start the second tone";
    EXPECT_NE(WaitFor(440, false), 0u) << "the first tone plays on";
    std::vector<float> rec;

    // Space pauses, Space again resumes the same tone.
    Type(QStringLiteral("space"));
    EXPECT_NE(WaitFor(0, false), 0u) << "Space did not pause";
    rec = RecordedPast(Frames(), 1.0);
    EXPECT_LT(Level(rec, rec.size() / 2 - 2400, 880), kSilent) << "the pause did not hold";
    Type(QStringLiteral("space"));
    ASSERT_NE(WaitFor(880, true), 0u) << "Space did not resume\n" << prog.eventLog().join('\n').toStdString();

    // S: the tone starts to fade (on a quiet machine within a second: the sound card's buffer
    // lies between; a busy one may take longer to deliver the key) and is silent once the
    // stop's fade (the profile's 1 s) is over.
    rec = RecordedPast(Frames(), 1.0);
    XDo({QStringLiteral("windowfocus"), window});
    const size_t mark = Frames();
    rec = pulse.monitorSoFar();
    const double before = Level(rec, mark - 2400, 880);
    XDo({QStringLiteral("key"), QStringLiteral("s")});
    rec = RecordedPast(mark, 8.0);
    size_t fading = 0;
    for (size_t at = mark; at + 2400 <= mark + 6 * 48000 && !fading; at += 2400)
        if (Level(rec, at, 880) < 0.8 * before) fading = at;
    ASSERT_NE(fading, 0u) << "S did not stop the tone";
    for (size_t at = fading + 60000; at + 2400 <= fading + 108000; at += 2400)
        EXPECT_LT(Level(rec, at, 880), kSilent) << "heard " << double(at - fading) / 48000 << " s after the fade began";

    // P: the list plays again.
    Type(QStringLiteral("p"));
    EXPECT_NE(WaitFor(0, true), 0u) << "P did not play";
}

// A Return that closes Playlist > Add folder and is never released: the key repeats into the
// main window, where Return is the Play hot key; the playing track is not started again (at
// most one start more in the play report over 5 s) and the tone plays on at the level it had
// once its fade-in was over.
TEST_F(WindowProgram, AHeldReturnRestartsNothing) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 120));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the tone is not heard\n" << prog.startupLog().toStdString();
    const auto starts = [&] { return prog.eventLog().filter(QStringLiteral("a.wav")).size(); };
    QElapsedTimer t;
    t.start();
    while (starts() < 1 && t.elapsed() < 60000) QThread::msleep(100);
    ASSERT_EQ(starts(), 1) << prog.eventLog().join('\n').toStdString();

    Type(QStringLiteral("alt+d"));
    const QString dialog = FindWindow(QStringLiteral("^Find Directory"));
    ASSERT_FALSE(dialog.isEmpty()) << "Alt+D opened no folder dialog";
    // The tone's level once the start's fade-in is over: the ten 50 ms windows of the latest
    // half second agree within 2 % (a key sent during the fade-in met a level still rising).
    std::vector<float> rec;
    size_t mark = 0;
    double level = 0;
    t.restart();
    while (level == 0 && t.elapsed() < 60000) {
        rec = RecordedPast(Frames(), 0.1);
        mark = rec.size() / 2;
        double lo = 1, hi = 0;
        for (size_t at = mark - 24000; at + 2400 <= mark; at += 2400) {
            lo = std::min(lo, Level(rec, at, 440));
            hi = std::max(hi, Level(rec, at, 440));
        }
        if (lo > kHeard && hi - lo < 0.02 * hi) level = Level(rec, mark - 2400, 440);
    }
    ASSERT_GT(level, kHeard) << "the tone's level did not settle";
    XDo({QStringLiteral("windowfocus"), dialog});
    XDo({QStringLiteral("keydown"), QStringLiteral("Return")});
    rec = RecordedPast(mark, 5.0);
    XDo({QStringLiteral("keyup"), QStringLiteral("Return")});
    EXPECT_LE(starts(), 2) << prog.eventLog().mid(0, 3).join('\n').toStdString();
    for (size_t at = mark; at + 2400 <= mark + 5 * 48000 && at + 2400 <= rec.size() / 2; at += 2400) {
        const double l = Level(rec, at, 440);
        ASSERT_TRUE(l > 0.7 * level && l < 1.3 * level)
            << "level " << l << " (the tone's " << level << ") " << double(at - mark) / 48000 << " s after the key went down";
    }
}

// F3 shows the window's scheduler frame: its event list with the events of the station's
// events file, each row in its event's own colour.
TEST_F(WindowProgram, F3ShowsTheEventList) {
    for (const char* tool : {"Xvfb", "xdotool", "sox", "ffmpeg", "pulseaudio"})
        ASSERT_TRUE(testutil::haveTool(QLatin1String(tool))) << tool << " is not installed (scripts/install-deps.sh)";
    std::string why;
    ASSERT_TRUE(x.start(&why)) << why;
    ASSERT_TRUE(pulse.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 60));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    // Two events that never come due by themselves, in colours found nowhere else.
    constexpr quint32 kNews = 0xB41EA0, kWeather = 0x8C8214; // purple, teal
    ASSERT_TRUE(testutil::writeFile(
        prog.path(QStringLiteral("Presets/Schedule/Default.sdl")),
        QStringLiteral("[event0]\r\nTaskName=News\r\nFileName=%1\r\nDays=0000000\r\nBackColor=%2\r\n\r\n"
                       "[event1]\r\nTaskName=Weather\r\nFileName=%1\r\nDays=0000000\r\nBackColor=%3\r\n")
            .arg(prog.path(QStringLiteral("a.wav")))
            .arg(kNews)
            .arg(kWeather)
            .toUtf8()));

    QProcess p;
    StopAtEnd stop{p};
    StartOnDisplay(p, prog.exe(), prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    window = FindWindow(QStringLiteral("^Corvanta"));
    ASSERT_FALSE(window.isEmpty()) << "no window found; start-up log:\n" << prog.startupLog().toStdString();
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    const QByteArray before = Screen();
    ASSERT_EQ(before.size(), 1280 * 1024 * 3);
    const int news = CountColor(before, kNews), weather = CountColor(before, kWeather);
    Type(QStringLiteral("F3"));
    QElapsedTimer t;
    t.start();
    QByteArray after;
    do {
        after = Screen();
    } while ((CountColor(after, kNews) < news + 500 || CountColor(after, kWeather) < weather + 500) && t.elapsed() < 30000);
    EXPECT_GE(CountColor(after, kNews), news + 500) << "the event list does not show \"News\"";
    EXPECT_GE(CountColor(after, kWeather), weather + 500) << "the event list does not show \"Weather\"";
}

// The window's heartbeat and status refresh as a station sees them, the program on Xvfb with
// its remote interface: the playing title in the window's title, an event's name there once
// its items went into the list, one log line for a scheduler switch, and the deferred profile
// save landing in the profile file after a tab change by command.
TEST_F(WindowProgram, HeartbeatAndStatusSeenFromOutside) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "curl", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("Morning Tone.wav"), 440, 120));
    ASSERT_TRUE(prog.tone(QStringLiteral("news.wav"), 660, 20));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\nMorning Tone.wav\n"));
    // An event that never comes due by itself, started by command.
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Presets/Schedule/Default.sdl")),
                                    QStringLiteral("[event0]\r\nTaskName=News\r\nFileName=%1\r\nDelPrev=0\r\nDays=0000000\r\n")
                                        .arg(prog.path(QStringLiteral("news.wav")))
                                        .toUtf8()));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port, QStringLiteral("  ShowNowplayingInTitle = True\r\n")));
    const auto cmd = [port](const char* ACommand) {
        return testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=") + QString::fromLatin1(QUrl::toPercentEncoding(QLatin1String(ACommand))));
    };

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")), QStringLiteral("Corvanta"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\"")) << prog.startupLog().toStdString();
    const auto title = [&] { return XDo({QStringLiteral("getwindowname"), window}); };
    const auto within = [](int ASeconds, const std::function<bool()>& ACond) {
        QElapsedTimer t;
        t.start();
        while (!ACond() && t.elapsed() < ASeconds * 1000) QThread::msleep(100);
        return ACond();
    };
    // The switch's line ("Schedule: " and the on or off word), not the lines of event items.
    const auto scheduleLines = [&] {
        return prog.eventLog().filter(QRegularExpression(QStringLiteral(";scheduler;\"Schedule: [^\\[]"))).size();
    };
    const QString profile = prog.path(QStringLiteral("Profile/Default.prf"));

    // 1. The playing title is the first part of the window's title.
    EXPECT_TRUE(within(30, [&] { return title().startsWith(QStringLiteral("Morning Tone - ")); })) << title().toStdString();
    // 2. A scheduler switch is one line of the log (the state tells the window once); switching
    //    to suspended writes none. The event started after it is the mark that the log caught up.
    const qsizetype before = scheduleLines();
    EXPECT_EQ(cmd("scheduler off"), "OK");
    EXPECT_EQ(cmd("scheduler on"), "OK");
    // 3. The event that put its items into the list names itself in the window's title.
    EXPECT_EQ(cmd("runevent News"), "OK");
    EXPECT_TRUE(within(30, [&] { return title().endsWith(QStringLiteral("[News]")); })) << title().toStdString();
    EXPECT_TRUE(within(30, [&] { return !prog.eventLog().filter(QStringLiteral("news.wav")).isEmpty(); }))
        << prog.eventLog().join('\n').toStdString();
    EXPECT_EQ(scheduleLines() - before, 1) << prog.eventLog().join('\n').toStdString();
    // 4. A tab change by command asks for a profile save; it lands in the file a little later,
    //    while the program runs (a fresh data folder has no profile file before its first save).
    ASSERT_FALSE(testutil::readFile(profile).contains("LastPlaylistTabIndex = 1"));
    EXPECT_EQ(cmd("playlist Playlist 2"), "OK");
    EXPECT_TRUE(within(60, [&] { return testutil::readFile(profile).contains("LastPlaylistTabIndex = 1"); }))
        << testutil::readFile(profile).toStdString();
}

// The option switches outlive a run: after one start and close the profile still holds the
// Break and Repeat buttons switched on, and in the next run B and R toggle them, each with
// the line a click on the button writes to the event log.
TEST_F(WindowProgram, BreakAndRepeatKeysWorkAfterARestart) {
    ProgramFolder prog;
    QString list;
    StartWithTwoTones(prog, list);
    ASSERT_FALSE(HasFatalFailure());
    const QString profile = prog.path(QStringLiteral("Profile/Default.prf"));
    const auto logged = [&](const QString& AText) {
        for (int i = 0; i < 300; ++i) {
            if (!prog.eventLog().filter(AText).isEmpty()) return true;
            QThread::msleep(100);
        }
        return false;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess p;
        StopAtEnd stop{p};
        StartWindow(p, prog, list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("Update UI done"), 120)) << prog.startupLog().toStdString();
        if (run == 1) {
            Type(QStringLiteral("b"));
            EXPECT_TRUE(logged(QStringLiteral("Stop after playing track: "))) << prog.eventLog().join('\n').toStdString();
            Type(QStringLiteral("r"));
            EXPECT_TRUE(logged(QStringLiteral("Repeat: "))) << prog.eventLog().join('\n').toStdString();
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        // Switches at their default (on) are not written; a switch written off would be.
        const QByteArray saved = testutil::readFile(profile);
        ASSERT_TRUE(saved.startsWith("object TProfileStd")) << "no profile written";
        for (const char* name : {"btnBreak", "btnRepeat", "btnShuffle", "btnRepeatList"})
            EXPECT_FALSE(saved.contains(QByteArray(name) + " = False")) << name;
    }
}

// The music group of the crossfades window left open outlives the program's close, by a signal
// (SIGTERM) and by File > Exit: Ctrl+J, the music "Mix" typed (6 in the first run, then 3), the
// window left open, the program closed; the saved profile's "General" file type holds the new
// time.
TEST_F(WindowProgram, AnOpenCrossfadesWindowKeepsItsMusicMixAtTheClose) {
    ProgramFolder prog;
    QString list;
    StartWithTwoTones(prog, list);
    ASSERT_FALSE(HasFatalFailure());
    const QString profile = prog.path(QStringLiteral("Profile/Default.prf"));
    // The "Mix = " of the file type named "General" in the saved profile ("" when none).
    const auto generalMix = [&] {
        const QString text = QString::fromUtf8(testutil::readFile(profile));
        const qsizetype at = text.indexOf(QStringLiteral("Name = 'General'"));
        if (at < 0) return QString();
        // Up to the next item's name.
        const QString item = text.mid(at, text.indexOf(QStringLiteral("Name = "), at + 1) - at);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\n\\s*Mix = ([^\\r\\n]+)")).match(item);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    struct Run {
        const char* typed;
        bool signal; // else File > Exit
        const char* saved;
    } runs[] = {{"6", true, "6.0"}, {"3", false, "3.0"}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.signal ? "SIGTERM" : "File > Exit");
        QProcess p;
        StopAtEnd stop{p};
        StartWindow(p, prog, list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
        Type(QStringLiteral("ctrl+j"));
        const QString crossfades = FindWindow(QStringLiteral("^Crossfades$"));
        ASSERT_FALSE(crossfades.isEmpty()) << "Ctrl+J showed no crossfades window";
        // The window opens on the music group's "Mix" tick; Tab goes to its time.
        XDo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), crossfades});
        XDo({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
        XDo({QStringLiteral("type"), QLatin1String(r.typed)});
        XDo({QStringLiteral("key"), QStringLiteral("Tab")});
        if (r.signal) {
            ::kill(pid_t(p.processId()), SIGTERM);
        } else {
            // File > Exit: the menu opened at the window's top left corner, its last item, and
            // Yes to "Are you sure?".
            XDo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            XDo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("15"), QStringLiteral("8"),
                 QStringLiteral("click"), QStringLiteral("1")});
            XDo({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
            const QString ask = FindWindow(QStringLiteral("^Close Corvanta$"));
            ASSERT_FALSE(ask.isEmpty()) << "File > Exit asked nothing";
            XDo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), ask});
            XDo({QStringLiteral("key"), QStringLiteral("Return")});
        }
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(generalMix(), QLatin1String(r.saved)) << testutil::readFile(profile).left(20000).toStdString();
    }
}

// The search frame from the keyboard, over a folder of three tones (the profile's search
// folder, searched by file name): F2, "love", Down, Insert puts the first result ("Alpha Love")
// into the playlist; a new search, Down, Down, Insert the second ("Gamma Love").
TEST_F(WindowProgram, SearchResultsGoIntoThePlaylistFromTheKeyboard) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "curl", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 120));
    ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("music"))));
    for (const char* name : {"Alpha Love", "Beta", "Gamma Love"})
        ASSERT_TRUE(prog.tone(QStringLiteral("music/%1.wav").arg(QLatin1String(name)), 440, 2));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("Profile"))));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                    QStringLiteral("object TProfileStd\r\n  LastSearchIndex = 7\r\n  SearchFolder = '%1'\r\nend\r\n")
                                        .arg(prog.path(QStringLiteral("music")))
                                        .toUtf8()));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\"")) << prog.startupLog().toStdString();
    const auto listed = [&](const char* AName) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist")).contains(QByteArray(AName) + ".wav"))
                return true;
            QThread::msleep(200);
        }
        return false;
    };
    // The first search: the box is empty; the second clears it with Escape.
    for (const auto& [downs, added] : {std::pair{1, "Alpha Love"}, std::pair{2, "Gamma Love"}}) {
        SCOPED_TRACE(added);
        Type(QStringLiteral("F2"));
        Type(QStringLiteral("Escape"));
        XDo({QStringLiteral("type"), QStringLiteral("love")});
        QThread::sleep(2); // the search runs once typing has paused, the folder is read
        for (int i = 0; i < downs; ++i) XDo({QStringLiteral("key"), QStringLiteral("Down")});
        XDo({QStringLiteral("key"), QStringLiteral("Insert")});
        EXPECT_TRUE(listed(added)) << testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist")).toStdString();
    }
    EXPECT_FALSE(testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist")).contains("Beta.wav"));
}

// The event editor after the event overview, from the keyboard and the mouse: F3, the "List"
// menu's "Events overview", Escape; then "Add..." and, with the first event selected,
// "Edit..." each open the editor; in the overview opened again and analysed, a double click
// on an event's block opens it too.
TEST_F(WindowProgram, EventEditorOpensAfterTheEventOverview) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "ffmpeg", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 120));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    // Two daily events of a harmless command, at 01:00 and 03:00.
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Presets/Schedule/Default.sdl")),
                                    "[event0]\r\nTaskName=Top of hour\r\nFileName=setvol 100 0\r\nDateTime=2025-06-03 01:00:00\r\n\r\n"
                                    "[event1]\r\nTaskName=News\r\nFileName=setvol 100 0\r\nDateTime=2025-06-03 03:00:00\r\n"));

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    const QString main = window;
    const auto shown = [&](const char* ATitle) {
        return !FindWindow(QLatin1String(ATitle), 20000).isEmpty();
    };
    const auto gone = [&](const char* ATitle) {
        for (int i = 0; i < 100; ++i) {
            if (XDo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1String(ATitle)}).isEmpty())
                return true;
            QThread::msleep(100);
        }
        return false;
    };
    const auto key = [&](const QString& AKey) {
        XDo({QStringLiteral("key"), AKey});
        QThread::msleep(300);
    };
    // From the event list: Tab to "Add...", "Edit..." (when enabled), "Delete" (likewise), "List".
    const auto openOverview = [&](int ATabs) {
        Type(QStringLiteral("F3"));
        for (int i = 0; i < ATabs; ++i) key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        for (int i = 0; i < 6; ++i) key(QStringLiteral("Down")); // Load, Save, Save selected, running, Print, overview
        key(QStringLiteral("Return"));
        return shown("^Events$");
    };
    ASSERT_TRUE(openOverview(2));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(gone("^Events$"));

    // "Add..." (Shift+Tab from "List"), then "Edit..." with the first event selected.
    window = main;
    Type(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    EXPECT_TRUE(shown("^Event$")) << "Add... opened no editor after the overview";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(gone("^Event$"));
    Type(QStringLiteral("F3"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    EXPECT_TRUE(shown("^Event$")) << "Edit... opened no editor after the overview";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(gone("^Event$"));

    // The overview again, tomorrow's starts analysed (Down in the day box), and a double click
    // on the block of "Top of hour" (the list's first colour, 0x3366CC as BGR).
    window = main;
    ASSERT_TRUE(openOverview(4));
    key(QStringLiteral("Down"));
    QPoint block;
    QElapsedTimer t;
    t.start();
    while (block.isNull() && t.elapsed() < 60000) {
        const QByteArray screen = Screen();
        for (qsizetype i = 0; i + 2 < screen.size() && block.isNull(); i += 3)
            if (quint8(screen[i]) == 0xCC && quint8(screen[i + 1]) == 0x66 && quint8(screen[i + 2]) == 0x33)
                block = QPoint(int(i / 3 % 1280), int(i / 3 / 1280));
        if (block.isNull()) QThread::msleep(500);
    }
    ASSERT_FALSE(block.isNull()) << "no block of the first event in the overview";
    block += QPoint(2, 10);
    XDo({QStringLiteral("mousemove"), QString::number(block.x()), QString::number(block.y())});
    QThread::msleep(300);
    XDo({QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(300);
    XDo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
         QStringLiteral("1")});
    EXPECT_TRUE(shown("^Event$")) << "a double click in the overview opened no editor";
    window = main;
}

// A stop soon after the guard started the player again (its crash, SIGSEGV, was restarted) is
// a stop: at once, 0.2 s and 1 s after the restart, SIGTERM ends the player, which is not
// started again, and the guard with it. Each time the player closed by its own close ("Exit" is
// the event log's last line), also when the stop came before it could handle it.
TEST_F(WindowProgram, AStopSoonAfterAGuardRestartIsNotUndone) {
    StartDisplayAndSound({"Xvfb", "sox", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    for (const int delayMs : {0, 200, 1000}) {
        SCOPED_TRACE(delayMs);
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        const QString list = prog.twoToneList(60);
        ASSERT_FALSE(list.isEmpty());
        QProcess p;
        StopAtEnd stop{p};
        StartOnDisplay(p, prog.exe(), list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
        const QString guardLog = prog.path(QStringLiteral("Log/guard.log"));
        const auto logged = [&] { return QString::fromUtf8(testutil::readFile(guardLog)); };
        QProcess guard;
        guard.setProcessEnvironment(p.processEnvironment());
        guard.start(testutil::builtPath(CV_GUARD_PROGRAM), {QString::number(p.processId()), prog.exe()});
        ASSERT_TRUE(guard.waitForStarted(30000));
        QElapsedTimer t;
        t.start();
        while (!logged().contains(QStringLiteral("Guarding the player")) && t.elapsed() < 60000) QThread::msleep(20);
        ASSERT_TRUE(logged().contains(QStringLiteral("Guarding the player")));

        ::kill(pid_t(p.processId()), SIGSEGV);
        ASSERT_TRUE(p.waitForFinished(30000));
        // The players the guard started are not the test's children: they go at the end in any
        // case. Each is known by its command line (the guard gives its own process id), since
        // the id of one that ended may belong to another process by then.
        const QRegularExpression started(QStringLiteral("Player started again \\(process (\\d+)\\)"));
        const QStringList restartedArgs = {prog.exe(), QStringLiteral("+?wdog_resume"), QString::number(guard.processId())};
        struct EndRestarted {
            const QRegularExpression& Started;
            const QString& Log;
            const QStringList& Args;
            ~EndRestarted() {
                for (auto it = Started.globalMatch(QString::fromUtf8(testutil::readFile(Log))); it.hasNext();) {
                    const testutil::ProcessRef p(it.next().captured(1).toLongLong());
                    if (p.running() && testutil::commandLine(p.pid()) == Args) p.signal(SIGKILL);
                }
            }
        } endRestarted{started, guardLog, restartedArgs};
        qint64 backPid = 0;
        t.restart();
        while (!(backPid = started.match(logged()).captured(1).toLongLong()) && t.elapsed() < 30000) QThread::msleep(2);
        ASSERT_GT(backPid, 0) << logged().toStdString();
        const testutil::ProcessRef back(backPid);
        QThread::msleep(delayMs);
        back.signal(SIGTERM);

        ASSERT_TRUE(guard.waitForFinished(30000)) << logged().toStdString();
        EXPECT_EQ(guard.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(guard.exitCode(), 0);
        EXPECT_EQ(logged().count(QStringLiteral("Player started again")), 1) << logged().toStdString();
        EXPECT_TRUE(logged().contains(QStringLiteral("the guard ends"))) << logged().toStdString();
        t.restart();
        while (back.running() && t.elapsed() < 30000) QThread::msleep(20);
        EXPECT_FALSE(back.running());
        EXPECT_TRUE(prog.eventLog().value(prog.eventLog().size() - 1).endsWith(QStringLiteral(";Exit;")))
            << prog.eventLog().join('\n').toStdString();
    }
}

// A stop while the program starts, in its start-up delay or with a start-up box open (no
// sound card): the delay is cut short, the box closes unanswered, and the program ends by its
// own close ("Exit" the event log's last line).
TEST_F(WindowProgram, AStopDuringTheStartClosesTheProgram) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    for (const bool noCard : {false, true}) {
        SCOPED_TRACE(noCard ? "no sound card" : "start-up delay");
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        const QString list = prog.twoToneList(60);
        ASSERT_FALSE(list.isEmpty());
        QProcess p;
        StopAtEnd stop{p};
        if (noCard) {
            StartOnDisplay(p, prog.exe(), list, {}, testutil::noSoundCardEnvironment(prog.folder()));
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_FALSE(FindWindow(QStringLiteral("^No sound card$")).isEmpty()) << prog.startupLog().toStdString();
        } else {
            StartOnDisplay(p, prog.exe(), list, {QStringLiteral("--delay=60")});
            ASSERT_FALSE(HasFatalFailure());
            // The program takes SIGTERM (a handler of its own) before its delay begins.
            const auto catchesTerm = [&] {
                const QString status = QString::fromLatin1(testutil::readFile(QStringLiteral("/proc/%1/status").arg(p.processId())));
                const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("SigCgt:\\s*([0-9a-f]+)")).match(status);
                return m.hasMatch() && (m.captured(1).toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
            };
            QElapsedTimer started;
            started.start();
            while (!catchesTerm() && started.elapsed() < 60000) QThread::msleep(50);
            ASSERT_TRUE(catchesTerm()) << "the program took no SIGTERM of its own";
            QThread::sleep(1);
        }
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_LT(t.elapsed(), 20000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QStringList events = prog.eventLog();
        EXPECT_TRUE(events.value(events.size() - 1).endsWith(QStringLiteral(";Exit;"))) << events.join('\n').toStdString();
    }
}

// A locked desk (Ctrl+Shift+L: the login dialog, which Escape does not close) and SIGTERM:
// the player ends within 3 s by its own close ("Exit" the event log's last line), and a start
// 2 s after the signal plays.
TEST_F(WindowProgram, ALockedDeskClosesOnAStopAndTheNextStartPlays) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(60);
    ASSERT_FALSE(list.isEmpty());
    ASSERT_TRUE(pulse.startMonitor());
    QElapsedTimer sinceStop;
    {
        QProcess p;
        StopAtEnd stop{p};
        StartWindow(p, prog, list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the tone is not heard\n" << prog.startupLog().toStdString();
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
        Type(QStringLiteral("ctrl+shift+l"));
        const QString login = FindWindow(QStringLiteral("^Log In$"));
        ASSERT_FALSE(login.isEmpty()) << "Ctrl+Shift+L showed no login dialog";
        window = login;
        Type(QStringLiteral("Escape"));
        QThread::msleep(500);
        EXPECT_EQ(FindWindow(QStringLiteral("^Log In$")), login) << "Escape closed the login dialog";

        sinceStop.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000)) << "the locked player did not end";
        EXPECT_LT(sinceStop.elapsed(), 3000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QStringList events = prog.eventLog();
        EXPECT_TRUE(events.value(events.size() - 1).endsWith(QStringLiteral(";Exit;"))) << events.join('\n').toStdString();
        EXPECT_FALSE(events.filter(QStringLiteral("Signal received: shutting down")).isEmpty());
    }
    while (sinceStop.elapsed() < 2000) QThread::msleep(20);
    QProcess again;
    StopAtEnd stopAgain{again};
    StartOnDisplay(again, prog.exe(), list);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(WaitFor(440, true, 120000), 0u) << "the new start plays nothing\n" << prog.startupLog().toStdString();
    EXPECT_EQ(again.state(), QProcess::Running);
}

// The first WAV file below `AFolder` ("" when none).
QString FirstWav(const QString& AFolder) {
    QDirIterator it(AFolder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The recorder program as the operator meets it: the player (a 440 Hz list playing, remote API
// on) starts the real cuebooth with Ctrl+R from its program folder; with the sound server's
// default source a 1 kHz "microphone", R records, R stops after 3 s, I saves under the proposed
// name (Return in the save dialog) and hands the take to the player, which inserts it into its
// playlist.
TEST_F(WindowProgram, CueboothTakeLandsInThePlayersPlaylist) {
    pulse.useSineSource(1000);
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio", "ffprobe", "ffmpeg"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    QProcess p;
    StopAtEnd stop{p};
    int port = 0;
    StartRecordingStation(prog, p, port);
    ASSERT_FALSE(HasFatalFailure());

    Type(QStringLiteral("ctrl+r"));
    const QString player = window;
    window = FindWindow(QStringLiteral("^Voice tracking - Corvanta$"));
    ASSERT_FALSE(window.isEmpty()) << "the player did not start cuebooth";
    // Held from here: the id of a recorder that ended may belong to another process later.
    const testutil::ProcessRef recorderProcess(XDo({QStringLiteral("getwindowpid"), window}).toLongLong());
    struct EndRecorder {
        const testutil::ProcessRef& Process;
        ~EndRecorder() { Process.signal(SIGTERM); }
    } endRecorder{recorderProcess};

    Type(QStringLiteral("r"));
    QThread::sleep(3);
    Type(QStringLiteral("r"));
    Type(QStringLiteral("i"));
    // The save dialog proposes the local time as the name; Return accepts it.
    const QString dialog = FindWindow(QStringLiteral("^Save voice track$"));
    ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
    window = dialog;
    Type(QStringLiteral("Return"));

    const QString folder = prog.path(QStringLiteral("VoiceTracks"));
    QString wav;
    QElapsedTimer t;
    t.start();
    while ((wav = FirstWav(folder)).isEmpty() && t.elapsed() < 30000) QThread::msleep(100);
    ASSERT_FALSE(wav.isEmpty()) << "no take in " << folder.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\d{4}-\\d{2}-\\d{2} \\d{6}\\.wav$")).match(wav).hasMatch())
        << wav.toStdString();

    // 16-bit PCM of about 3 s carrying the microphone's 1 kHz and nothing of the list's 440 Hz.
    QString probe;
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffprobe"),
                                  {"-v", "error", "-show_entries", "stream=codec_name,duration", "-of", "csv=p=0", wav},
                                  &probe));
    const QStringList fields = probe.trimmed().split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), 2) << probe.toStdString();
    EXPECT_EQ(fields[0], QStringLiteral("pcm_s16le"));
    EXPECT_GT(fields[1].toDouble(), 2.0);
    EXPECT_LT(fields[1].toDouble(), 5.0);
    const QByteArray bytes = testutil::readFile(wav);
    ASSERT_GT(bytes.size(), 44);
    // The take's own format: read from its header.
    const int chans = quint8(bytes[22]);
    const int rate = int(quint8(bytes[24]) | quint8(bytes[25]) << 8 | quint8(bytes[26]) << 16);
    std::vector<float> samples;
    for (qsizetype i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(float(qint16(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8)) / 32768.0f);
    const testutil::ToneReport r = testutil::analyseTone(samples, chans, 0, rate);
    EXPECT_NEAR(r.frequency, 1000.0, 20.0);
    EXPECT_GT(r.loudSeconds, 2.0);
    const size_t mid = samples.size() / chans / 2;
    EXPECT_LT(testutil::toneAmplitude(&samples[mid * chans], size_t(rate / 10), 440, rate, size_t(chans)), 0.005);
    EXPECT_GT(testutil::toneAmplitude(&samples[mid * chans], size_t(rate / 10), 1000, rate, size_t(chans)), 0.05);

    // The player inserted the take: it is in the playlist after the selected row (the end of
    // the list when no row is selected).
    QString playlist;
    t.restart();
    while (!playlist.contains(QFileInfo(wav).fileName()) && t.elapsed() < 30000) {
        playlist = QString::fromUtf8(testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist")));
        QThread::msleep(200);
    }
    const int at = playlist.indexOf(QFileInfo(wav).fileName());
    ASSERT_GE(at, 0) << playlist.toStdString();
    EXPECT_GT(at, playlist.indexOf(QStringLiteral("a.wav")));
    EXPECT_EQ(playlist.count(QStringLiteral("<TRACK ")), 3) << playlist.toStdString();

    window = player;
}

// A new station records out of the box, and the recorder keeps an unsaved take: with a fresh
// data folder (no settings files) and the sound server's default source a 1 kHz "microphone",
// Ctrl+R, then R for 5 s and R again; Esc asks "Are you sure?" and No (Esc) keeps the window;
// I, Esc in the save dialog keeps the take; I saves (Return in the save dialog) a WAV of the
// time recorded holding the tone; Esc then closes the saved take's window at once. The
// recorder writes no settings. Keys are typed as a keyboard does, the release a moment after
// the press: a release that reaches the recorder once the box or dialog has gone does nothing.
TEST_F(WindowProgram, CueboothOnAFreshDataFolderRecordsAndKeepsItsTake) {
    pulse.useSineSource(1000);
    ProgramFolder prog;
    QString list;
    StartWithTwoTones(prog, list);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QFile::copy(cueboothProgramPath(), prog.path(QStringLiteral("cuebooth"))));

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, list);
    ASSERT_FALSE(HasFatalFailure());
    Type(QStringLiteral("ctrl+r"));
    const QString recorder = FindWindow(QStringLiteral("^Voice tracking - Corvanta"));
    ASSERT_FALSE(recorder.isEmpty()) << "the player did not start cuebooth";
    window = recorder;
    // Held from here: the id of a recorder that ended may belong to another process later.
    const testutil::ProcessRef recorderProcess(XDo({QStringLiteral("getwindowpid"), window}).toLongLong());
    struct EndRecorder {
        const testutil::ProcessRef& Process;
        ~EndRecorder() { Process.signal(SIGTERM); }
    } endRecorder{recorderProcess};
    // The windows named as the recorder: itself, and its question box when one is up.
    const auto recorderWindows = [&] {
        return XDo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^Voice tracking - Corvanta")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };

    Type(QStringLiteral("r"));
    QElapsedTimer t;
    t.start();
    QThread::msleep(5000);
    Type(QStringLiteral("r"));
    const double recorded = double(t.elapsed()) / 1000.0;

    Type(QStringLiteral("Escape"));
    QStringList shown;
    QElapsedTimer wait;
    wait.start();
    while ((shown = recorderWindows()).size() < 2 && wait.elapsed() < 30000) QThread::msleep(100);
    ASSERT_EQ(shown.size(), 2) << "no question for the unsaved take";
    shown.removeAll(recorder);
    ASSERT_EQ(shown.size(), 1);
    // The key goes down in the window named and comes up 0.2 s later, wherever the keyboard
    // then is.
    const auto keyIn = [&](const QString& AWindow, const QString& AKey) {
        XDo({QStringLiteral("windowfocus"), AWindow});
        XDo({QStringLiteral("keydown"), AKey});
        QThread::msleep(200);
        XDo({QStringLiteral("keyup"), AKey});
    };
    // Only the recorder is shown, and after a second still is.
    const auto onlyTheRecorder = [&] {
        wait.restart();
        while (recorderWindows().size() > 1 && wait.elapsed() < 30000) QThread::msleep(100);
        QThread::msleep(1000);
        return recorderWindows() == QStringList{recorder};
    };
    keyIn(shown.first(), QStringLiteral("Escape"));
    EXPECT_TRUE(onlyTheRecorder()) << "No keeps the window and asks nothing more";
    EXPECT_TRUE(recorderProcess.running());

    // Cancel in the save dialog: the take stays, nothing is asked.
    keyIn(recorder, QStringLiteral("i"));
    QString dialog = FindWindow(QStringLiteral("^Save voice track"));
    ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
    keyIn(dialog, QStringLiteral("Escape"));
    wait.restart();
    while (!XDo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                 QStringLiteral("^Save voice track")})
                .isEmpty() &&
           wait.elapsed() < 30000)
        QThread::msleep(100);
    EXPECT_TRUE(onlyTheRecorder()) << "Cancel in the save dialog keeps the recorder and asks nothing";
    ASSERT_TRUE(recorderProcess.running());

    keyIn(recorder, QStringLiteral("i"));
    dialog = FindWindow(QStringLiteral("^Save voice track"));
    ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
    keyIn(dialog, QStringLiteral("Return"));
    const QString folder = prog.path(QStringLiteral("VoiceTracks"));
    QString wav;
    wait.restart();
    while ((wav = FirstWav(folder)).isEmpty() && wait.elapsed() < 30000) QThread::msleep(100);
    ASSERT_FALSE(wav.isEmpty()) << "no take in " << folder.toStdString();
    QThread::msleep(500);
    const QByteArray bytes = testutil::readFile(wav);
    ASSERT_GT(bytes.size(), 44);
    const int chans = quint8(bytes[22]);
    const int rate = int(quint8(bytes[24]) | quint8(bytes[25]) << 8 | quint8(bytes[26]) << 16);
    ASSERT_GT(chans * rate, 0);
    std::vector<float> samples;
    for (qsizetype i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(float(qint16(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8)) / 32768.0f);
    EXPECT_NEAR(double(samples.size() / size_t(chans)) / rate, recorded, 0.1);
    const testutil::ToneReport r = testutil::analyseTone(samples, chans, 0, rate);
    EXPECT_NEAR(r.frequency, 1000.0, 20.0);
    EXPECT_GT(r.loudSeconds, recorded - 0.2);

    // The saved take: Esc closes the recorder without a question.
    window = recorder;
    Type(QStringLiteral("Escape"));
    wait.restart();
    while (recorderProcess.running() && wait.elapsed() < 30000) QThread::msleep(100);
    EXPECT_FALSE(recorderProcess.running()) << "the recorder did not end";
    EXPECT_FALSE(QFileInfo::exists(prog.path(QStringLiteral("system.ini")))) << "settings written meanwhile";
    window = QString();
}

// The playing position (ms) the remote interface reports, -1 when it gives none.
qint64 PlayingPosition(int APort) {
    const QByteArray info = testutil::remoteGet(APort, QStringLiteral("pass=pw&action=playbackinfo"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<Playback pos=\"(\\d+)\"")).match(QString::fromUtf8(info));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// system.ini naming the sound layer's memory device (which plays only when rendered) for Main:
// the missing-device path, as for a card that is gone: the device error at start, and the list
// plays on (on the no-sound device) rather than standing still at its start.
TEST_F(WindowProgram, MainOnARenderDeviceGivesTheDeviceError) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "curl", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 120));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  OutputDevice = <\r\n    item\r\n      Method = 0\r\n"
                                    "      DeviceID = 'memory'\r\n      DeviceName2 = 'Memory'\r\n    end\r\n"
                                    "    item\r\n      Method = -1\r\n    end>\r\nend\r\n"));

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(FindWindow(QStringLiteral("^Audio Device Error$")).isEmpty()) << prog.startupLog().toStdString();
    EXPECT_TRUE(prog.startupLog().contains(QStringLiteral("No sound card: the main output plays on the no-sound device")))
        << prog.startupLog().toStdString();
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\"")) << prog.startupLog().toStdString();
    const qint64 before = PlayingPosition(port);
    QThread::sleep(3);
    EXPECT_GE(PlayingPosition(port) - before, 2000) << "the player stands still";
}

// A fresh data folder; Main changed to a second sound card in the device dialog, then the
// settings dialog cancelled (Escape), the program closed: system.ini is byte for byte what the
// run before wrote, and the next start plays on the first card. The same keys with OK move
// the programme to the second card.
TEST_F(WindowProgram, CancelledDeviceChangeIsNotKept) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pactl", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    StartSecondSink();
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 300));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\na.wav\n"));
    ASSERT_TRUE(pulse.startMonitor());
    const auto onSecond = [&] {
        const std::vector<float> rec = Recorded(Sink::Second);
        const size_t frames = rec.size() / 2;
        if (frames < 4800) return 0.0;
        return testutil::toneAmplitude(&rec[(frames - 4800) * 2], 4800, 440, 48000, 2);
    };
    const QString systemIni = prog.path(QStringLiteral("system.ini"));
    // Main's device dialog from the settings (Ctrl+Shift+O; focus on OK: Cancel, "?", the
    // tree, "p" for Playback, Main's Change button), the second row starting with "s".
    const auto chooseSecondForMain = [&] {
        Type(QStringLiteral("ctrl+shift+o"));
        window = FindWindow(QStringLiteral("^Settings$"));
        ASSERT_FALSE(window.isEmpty()) << "no settings dialog";
        for (const char* key : {"Tab", "Tab", "Tab", "p", "Tab", "space"}) Type(QLatin1String(key));
        const QString settings = window;
        window = FindWindow(QStringLiteral("^Device$"));
        ASSERT_FALSE(window.isEmpty()) << "no device dialog";
        for (const char* key : {"Tab", "s", "Return"}) Type(QLatin1String(key));
        window = settings;
    };
    const auto endRun = [&](QProcess& AP) {
        ::kill(pid_t(AP.processId()), SIGTERM);
        ASSERT_TRUE(AP.waitForFinished(60000));
    };

    QByteArray written;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QProcess p;
        StopAtEnd stop{p};
        StartWindow(p, prog, list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the tone is not heard on the first card\n" << prog.startupLog().toStdString();
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
        const QString main = window;
        if (run == 1) {
            chooseSecondForMain();
            ASSERT_FALSE(HasFatalFailure());
            Type(QStringLiteral("Escape"));
            window = main;
        } else if (run == 2) {
            EXPECT_LT(onSecond(), kSilent) << "the cancelled card plays";
            chooseSecondForMain();
            ASSERT_FALSE(HasFatalFailure());
            // Back from Main's Change button: the tree, "?", Cancel, OK.
            for (const char* key : {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space"}) Type(QLatin1String(key));
            window = main;
            QElapsedTimer t;
            t.start();
            while (onSecond() < kHeard && t.elapsed() < 30000) QThread::msleep(100);
            EXPECT_GT(onSecond(), kHeard) << "OK did not move the programme: the keys missed the dialog's controls";
        }
        endRun(p);
        ASSERT_FALSE(HasFatalFailure());
        if (run == 0) written = testutil::readFile(systemIni);
        if (run == 1) {
            EXPECT_EQ(testutil::readFile(systemIni).toStdString(), written.toStdString());
        }
        if (run == 2) {
            EXPECT_TRUE(testutil::readFile(systemIni).contains("'second'"));
        }
    }
}

// A fresh data folder, where Main and Prelisten both name the default card: a search result
// pre-listened (F2, "love", Down, Alt+R) while the list plays gives the "Preview device" box,
// and the card carries the on-air tone alone.
TEST_F(WindowProgram, PrelistenOnTheProgrammesCardIsRefused) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 120));
    ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("music"))));
    ASSERT_TRUE(prog.tone(QStringLiteral("music/Beta Love.wav"), 880, 30));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("Profile"))));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                    QStringLiteral("object TProfileStd\r\n  LastSearchIndex = 7\r\n  SearchFolder = '%1'\r\nend\r\n")
                                        .arg(prog.path(QStringLiteral("music")))
                                        .toUtf8()));
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartHeard(p, prog, prog.path(QStringLiteral("list.m3u8")), QStringLiteral("All done"));
    ASSERT_FALSE(HasFatalFailure());
    Type(QStringLiteral("F2"));
    Type(QStringLiteral("Escape"));
    XDo({QStringLiteral("type"), QStringLiteral("love")});
    QThread::sleep(2); // the search runs once typing has paused, the folder is read
    const size_t mark = Frames();
    XDo({QStringLiteral("key"), QStringLiteral("Down")});
    XDo({QStringLiteral("key"), QStringLiteral("alt+r")});
    const QString box = FindWindow(QStringLiteral("^Preview device$"));
    EXPECT_FALSE(box.isEmpty()) << "no \"Preview device\" box";
    const std::vector<float> rec = RecordedPast(mark, 3.0);
    for (size_t at = mark; at + 2400 <= mark + 3 * 48000; at += 2400) {
        EXPECT_LT(Level(rec, at, 880), kSilent) << "the pre-listen is on air " << double(at - mark) / 48000 << " s after Alt+R";
        EXPECT_GT(Level(rec, at, 440), kHeard) << "the on-air tone is gone " << double(at - mark) / 48000 << " s after Alt+R";
    }
    // OK, sent to the box itself (without a window manager it never becomes the active window).
    if (!box.isEmpty()) XDo({QStringLiteral("key"), QStringLiteral("--window"), box, QStringLiteral("Return")});
}

// A stop (SIGTERM) with a modal box or dialog open: the "Preview device" box of a pre-listened
// search result (F2, "love", Down, Alt+R), the question of File > Exit, the settings dialog
// (Ctrl+Shift+O) and the folder picker (Alt+D). The player ends within 3 s by its own close,
// the box unanswered ("Exit" the event log's last line, exit code 0), and a start right after
// plays.
TEST_F(WindowProgram, AStopWithAModalBoxOpenClosesTheProgram) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pulse.startMonitor());
    const struct {
        const char* title; // the box's, a regular expression
        std::function<void()> open;
    } cases[] = {
        {"^Preview device$",
         [&] {
             Type(QStringLiteral("F2"));
             Type(QStringLiteral("Escape"));
             XDo({QStringLiteral("type"), QStringLiteral("love")});
             QThread::sleep(2); // the search runs once typing has paused, the folder is read
             Type(QStringLiteral("Down"));
             Type(QStringLiteral("alt+r"));
         }},
        {"^Close Corvanta$",
         [&] {
             // The menu opened at the window's top left corner, its last item.
             XDo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
             XDo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("15"), QStringLiteral("8"),
                  QStringLiteral("click"), QStringLiteral("1")});
             XDo({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
         }},
        {"^Settings$", [&] { Type(QStringLiteral("ctrl+shift+o")); }},
        {"^Find Directory", [&] { Type(QStringLiteral("alt+d")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 120));
        ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("music"))));
        ASSERT_TRUE(prog.tone(QStringLiteral("music/Beta Love.wav"), 880, 30));
        const QString list = prog.path(QStringLiteral("list.m3u8"));
        ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\na.wav\n"));
        ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("Profile"))));
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                        QStringLiteral("object TProfileStd\r\n  LastSearchIndex = 7\r\n  SearchFolder = '%1'\r\nend\r\n")
                                            .arg(prog.path(QStringLiteral("music")))
                                            .toUtf8()));
        {
            QProcess p;
            StopAtEnd stop{p};
            StartWindow(p, prog, list);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the tone is not heard\n" << prog.startupLog().toStdString();
            ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
            c.open();
            ASSERT_FALSE(FindWindow(QLatin1String(c.title)).isEmpty()) << "it did not open";
            QElapsedTimer t;
            t.start();
            ::kill(pid_t(p.processId()), SIGTERM);
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_LT(t.elapsed(), 3000);
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0);
            const QStringList events = prog.eventLog();
            EXPECT_TRUE(events.value(events.size() - 1).endsWith(QStringLiteral(";Exit;"))) << events.join('\n').toStdString();
            EXPECT_FALSE(events.filter(QStringLiteral("Signal received: shutting down")).isEmpty());
        }
        QProcess again;
        StopAtEnd stopAgain{again};
        StartOnDisplay(again, prog.exe(), list);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(WaitFor(440, true, 120000), 0u) << "the new start plays nothing\n" << prog.startupLog().toStdString();
        EXPECT_EQ(again.state(), QProcess::Running);
    }
}

// A track that never rises above the mix threshold (a 64 s tone at -18 dB, the general file
// type's threshold being -14 dB) is heard to its end: the next item starts at its crossfade,
// not a minute early.
TEST_F(WindowProgram, AQuietTrackIsHeardToItsEnd) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", prog.path(QStringLiteral("quiet.wav")),
                                                          "synth", "64", "sine", "440", "vol", "0.125"}));
    ASSERT_TRUE(prog.tone(QStringLiteral("b.wav"), 880, 30));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\nquiet.wav\nb.wav\n"));
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    const size_t quiet = WaitFor(440, true, 120000);
    ASSERT_NE(quiet, 0u) << "the quiet track is not heard\n" << prog.startupLog().toStdString();
    const size_t next = WaitFor(880, true, 120000);
    ASSERT_NE(next, 0u) << "the next track never came";
    EXPECT_GT(double(next - quiet) / 48000, 58.0) << "the quiet track was cut short";
    const std::vector<float> rec = pulse.monitorSoFar();
    EXPECT_GT(Level(rec, quiet + 55 * 48000, 440), kHeard) << "the quiet track is not heard 55 s in";
}

// Deletes and their undos typed while a list of six tones plays, each sequence while another
// row is on air: rows 4 and 3 deleted, Ctrl+Z twice (300 Hz on air); the row after the one on
// air deleted three times, Ctrl+Z three times (500 Hz); rows 4 and 5 deleted, Ctrl+Z, the last
// row moved up with Alt+Up, Ctrl+Z (700 Hz). Each time the row after the one on air follows it
// with no silence between them, and every row that played shows the time it started (the
// remote interface's list).
TEST_F(WindowProgram, UndoneDeletesKeepTheRowAfterTheOneOnAir) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const int hz[] = {300, 500, 700, 900, 1100, 1300};
    QByteArray list = "#EXTM3U\n";
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("t%1.wav").arg(hz[i]);
        ASSERT_TRUE(prog.tone(name, hz[i], i < 3 ? 10 : 3)); // the rows on air last while the keys are typed
        list += name.toUtf8() + '\n';
    }
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), list));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        int onAir, next; // Hz
        QStringList keys;
    } cases[] = {
        {300, 500, {"Home", "Down", "Down", "Down", "Delete", "Up", "Delete", "ctrl+z", "ctrl+z"}},
        {500, 700, {"Home", "Down", "Down", "Delete", "Delete", "Delete", "ctrl+z", "ctrl+z", "ctrl+z"}},
        {700, 900,
         {"Home", "Down", "Down", "Down", "Delete", "Delete", "ctrl+z", "Home", "Down", "Down", "Down", "Down",
          "alt+Up", "ctrl+z"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.onAir);
        const size_t on = WaitFor(k.onAir, true, 120000);
        ASSERT_NE(on, 0u) << "the row on air is not heard\n" << prog.startupLog().toStdString();
        XDo({QStringLiteral("windowfocus"), window});
        for (const QString& key : k.keys) XDo({QStringLiteral("key"), key});
        const size_t typed = Frames();
        ASSERT_NE(WaitFor(k.next, true, 60000), 0u) << "nothing followed the row on air";
        const std::vector<float> rec = RecordedPast(Frames(), 1.0);
        size_t next = 0;
        for (size_t at = on; at + 2400 <= rec.size() / 2 && !next; at += 2400)
            if (Level(rec, at, k.next) > kHeard) next = at;
        ASSERT_GT(next, typed) << "the row on air ended before the keys were typed (a busy machine): nothing was tried";
        for (size_t at = typed; at + 2400 <= next + 48000; at += 2400)
            EXPECT_TRUE(Level(rec, at, k.onAir) > kSilent || Level(rec, at, k.next) > kSilent)
                << "silence " << double(int64_t(at) - int64_t(next)) / 48000 << " s from the next row";
        const QString rows = QString::fromUtf8(testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist2")));
        static const QRegularExpression row(QStringLiteral("<TRACK STARTTIME=\"([^\"]*)\".*?FILENAME=\"([^\"]*)\".*?ITEMTYPE=\"TRACK_PLAYED\""));
        int played = 0;
        for (const QRegularExpressionMatch& m : row.globalMatch(rows)) {
            ++played;
            EXPECT_FALSE(m.captured(1).isEmpty()) << "a played row without its start time: " << m.captured(2).toStdString();
        }
        EXPECT_GE(played, 1) << rows.toStdString();
    }
}

// One GET over a plain socket from any thread; the answer's body ("" when none came), and in
// `AMs` how long it took.
QByteArray SocketGet(int APort, const QString& AQuery, qint64* AMs = nullptr) {
    QElapsedTimer t;
    t.start();
    QByteArray all;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(APort));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const QByteArray req = "GET /?" + AQuery.toLatin1() + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL) == req.size()) {
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, n);
        }
    }
    ::close(fd);
    if (AMs) *AMs = t.elapsed();
    const qsizetype body = all.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : all.mid(body + 4);
}

// The rows of the list on air, from the remote interface.
int RemoteRowCount(int APort) {
    static const QRegularExpression row(QStringLiteral("<TRACK "));
    return int(QString::fromUtf8(SocketGet(APort, QStringLiteral("pass=pw&action=getplaylist2"))).count(row));
}

// Six remote clients insert, delete and move rows of a list of 300 distinct files at once
// while its track information loads (every edit starts the loader again, and every inserted
// row is read), first alone, then while the operator deletes, moves, cuts and pastes rows
// with the keys: the program stays up and plays, every request is answered, the remote
// edits add up (each applied once, to a row of the list), and the program ends cleanly.
// LIST_EDITS_SECONDS sets the length of each phase (8 s by default).
TEST_F(WindowProgram, ListEditsFromSixClientsAndTheOperatorAtOnce) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "ffmpeg", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("air.wav"), 440, 600));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=660:duration=3",
                                                             "-ac", "2", "-c:a", "libmp3lame", "-b:a", "64k", "-metadata",
                                                             "title=Row", prog.path(QStringLiteral("src.mp3"))}));
    ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("rows"))));
    QByteArray list = "#EXTM3U\nair.wav\n";
    QStringList files;
    for (int i = 0; i < 300; ++i) {
        const QString f = prog.path(QStringLiteral("rows/r%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(prog.path(QStringLiteral("src.mp3")), f));
        files << f;
        list += f.toUtf8() + '\n';
    }
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), list));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\"")) << prog.startupLog().toStdString();
    const int before = RemoteRowCount(port);
    ASSERT_EQ(before, 301);

    const int seconds = std::max(2, qEnvironmentVariableIntValue("LIST_EDITS_SECONDS") ? qEnvironmentVariableIntValue("LIST_EDITS_SECONDS") : 8);
    std::atomic<int> inserts{0}, deletes{0}, moves{0}, wrong{0};
    std::atomic<qint64> slowest{0};
    std::atomic<bool> stopClients{false};
    QString lastWrong;
    std::mutex wrongLock;
    auto client = [&](unsigned seed) {
        std::mt19937 rnd(seed);
        while (!stopClients) {
            const int op = int(rnd() % 3);
            QString q;
            if (op == 0)
                q = QStringLiteral("pass=pw&action=inserttrack&pos=-1&filename=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(files[int(rnd() % 300)]));
            else if (op == 1)
                q = QStringLiteral("pass=pw&action=delete&pos=%1").arg(3 + int(rnd() % 30));
            else
                q = QStringLiteral("pass=pw&action=move&pos1=%1&pos2=%2").arg(3 + int(rnd() % 30)).arg(3 + int(rnd() % 30));
            qint64 ms = 0;
            const QByteArray answer = SocketGet(port, q, &ms);
            if (ms > slowest) slowest = ms;
            if (answer != "OK") {
                ++wrong;
                std::lock_guard<std::mutex> g(wrongLock);
                lastWrong = q + QStringLiteral(" -> ") + QString::fromUtf8(answer);
                continue;
            }
            (op == 0 ? inserts : op == 1 ? deletes : moves)++;
            // Pauses now and then, so that the loader (started 100 ms after the last edit) runs
            // between the edits.
            QThread::msleep(rnd() % 250);
        }
    };
    auto runClients = [&](const std::function<void()>& AMeanwhile) {
        stopClients = false;
        std::vector<std::thread> clients;
        for (unsigned i = 0; i < 6; ++i) clients.emplace_back(client, 1000 + i + unsigned(inserts.load()));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000) {
            if (AMeanwhile) AMeanwhile();
            QThread::msleep(50);
        }
        stopClients = true;
        for (std::thread& c : clients) c.join();
    };

    // The clients alone: every edit counts, the list keeps every row it should.
    runClients({});
    EXPECT_EQ(wrong.load(), 0) << lastWrong.toStdString();
    EXPECT_GT(inserts.load() + deletes.load() + moves.load(), 6 * seconds) << "the clients were hardly served";
    EXPECT_EQ(RemoteRowCount(port), before + inserts - deletes) << "an edit was lost or applied twice";
    EXPECT_EQ(p.state(), QProcess::Running);

    // With the operator's keys: Delete, Alt+Up and Alt+Down, Ctrl+X and Ctrl+V on the rows.
    const QStringList keys = {"Home", "Down", "Down", "Down", "Down", "Delete", "alt+Down", "alt+Down", "Down",
                              "ctrl+x", "Down", "ctrl+v", "alt+Up", "Delete"};
    int k = 0;
    XDo({QStringLiteral("windowfocus"), window});
    runClients([&] { XDo({QStringLiteral("key"), keys[k++ % keys.size()]}); });
    EXPECT_EQ(wrong.load(), 0) << lastWrong.toStdString();
    EXPECT_EQ(p.state(), QProcess::Running) << "the program ended under the edits";
    EXPECT_TRUE(SocketGet(port, QStringLiteral("pass=pw&action=playbackinfo")).contains("state=\"play\""));
    std::printf("[ list edits ] %d inserts, %d deletes, %d moves in 2 x %d s, %d keys; slowest answer %lld ms\n",
                inserts.load(), deletes.load(), moves.load(), seconds, k, (long long)slowest.load());

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList events = prog.eventLog();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().endsWith(QStringLiteral(";system;Exit;"))) << events.last().toStdString();
    EXPECT_TRUE(QDir(prog.folder()).entryList({QStringLiteral("bugreport_*.txt")}).isEmpty());
}

} // namespace

namespace {

// The tool windows of the player as the operator meets them: the notes window, the pre-listen
// window over the jingle list dialog, the file converter, the mixdown and the recorder's save,
// driven by keys and clicks on the virtual display.
class ToolWindowsProgram : public WindowProgram {
protected:
    // The visible window whose name matches ATitle, waiting up to AMs; "" when none shows.
    QString Shown(const QString& ATitle, int AMs = 30000) {
        QElapsedTimer t;
        t.start();
        QString id;
        while ((id = XDo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), ATitle})).isEmpty() &&
               t.elapsed() < AMs)
            QThread::msleep(100);
        return id.section(QLatin1Char('\n'), 0, 0);
    }
    // True once no window (AVisibleOnly: no visible window) matches ATitle, waiting up to AMs.
    bool Gone(const QString& ATitle, bool AVisibleOnly = true, int AMs = 10000) {
        QElapsedTimer t;
        t.start();
        QStringList args{QStringLiteral("search")};
        if (AVisibleOnly) args << QStringLiteral("--onlyvisible");
        args << QStringLiteral("--name") << ATitle;
        while (!XDo(args).isEmpty()) {
            if (t.elapsed() > AMs) return false;
            QThread::msleep(100);
        }
        return true;
    }
    // Keys typed into the window AId (it takes the focus first).
    void KeysTo(const QString& AId, const QStringList& AKeys) {
        XDo({QStringLiteral("windowfocus"), AId});
        QThread::msleep(200);
        XDo(QStringList{QStringLiteral("key")} + AKeys);
    }
    void TextTo(const QString& AId, const QString& AText) {
        XDo({QStringLiteral("windowfocus"), AId});
        QThread::msleep(200);
        XDo({QStringLiteral("type"), AText});
    }
    QRect Geometry(const QString& AId) {
        QRect r;
        for (const QString& line : XDo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), AId}).split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1);
            if (line.startsWith(QLatin1String("X="))) r.moveLeft(value.toInt());
            if (line.startsWith(QLatin1String("Y="))) r.moveTop(value.toInt());
            if (line.startsWith(QLatin1String("WIDTH="))) r.setWidth(value.toInt());
            if (line.startsWith(QLatin1String("HEIGHT="))) r.setHeight(value.toInt());
        }
        return r;
    }
    // What a window manager sends a window whose close box or close key the operator used:
    // WM_DELETE_WINDOW in a WM_PROTOCOLS message. False when it could not be sent.
    bool RequestClose(const QString& AId) {
        int screen = 0;
        xcb_connection_t* c = xcb_connect(x.display().toLocal8Bit().constData(), &screen);
        const auto atom = [c](const char* AName) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(AName)), AName), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(r);
            return a;
        };
        bool sent = false;
        if (!xcb_connection_has_error(c)) {
            xcb_client_message_event_t e{};
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = AId.toUInt();
            e.type = atom("WM_PROTOCOLS");
            e.data.data32[0] = atom("WM_DELETE_WINDOW");
            e.data.data32[1] = XCB_CURRENT_TIME;
            sent = e.window != 0 && e.type != XCB_ATOM_NONE && e.data.data32[0] != XCB_ATOM_NONE;
            if (sent) xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
            // A round trip before the disconnect, as Xlib's close does: the server drops the
            // requests it has not read yet of a client whose connection it sees closed.
            xcb_get_input_focus_reply_t* r = sent ? xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr) : nullptr;
            sent = sent && r != nullptr;
            std::free(r);
        }
        xcb_disconnect(c);
        return sent;
    }
    void ClickAt(QPoint P, int AButton = 1) {
        XDo({QStringLiteral("mousemove"), QString::number(P.x()), QString::number(P.y()), QStringLiteral("click"),
             QString::number(AButton)});
    }
    // The screen's pixels of a rectangle, row by row.
    QByteArray Pixels(const QRect& ARect) {
        const QByteArray s = Screen();
        QByteArray out;
        if (s.size() != 1280 * 1024 * 3) return out;
        for (int y = std::max(0, ARect.top()); y <= std::min(1023, ARect.bottom()); ++y)
            out += s.mid((qsizetype(y) * 1280 + std::max(0, ARect.left())) * 3,
                         qsizetype(std::min(1279, ARect.right()) - std::max(0, ARect.left()) + 1) * 3);
        return out;
    }
};

// The notes window with a new profile: T shows it, typed keys change nothing and the
// placeholder stays; Escape writes no note. With binding switched on (its menu, by the Menu
// key) and the next track started, T shows it bound: typed text, Escape, and the track's note
// file holds it (UTF-16 LE with a byte-order mark, CR LF); after a restart the note is still
// there and shows when its track starts again.
TEST_F(ToolWindowsProgram, NotesTakeNoTextUnboundAndKeepTheBoundNote) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "ffmpeg", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(120);
    ASSERT_FALSE(list.isEmpty());
    const QString txt = prog.path(QStringLiteral("Txt"));
    const auto notes = [&] { return QDir(txt).entryList({QStringLiteral("*.txt")}, QDir::Files); };

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess p;
        StopAtEnd stop{p};
        StartWindow(p, prog, list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("Update UI done"), 120)) << prog.startupLog().toStdString();
        if (run == 1) {
            // The bound note of b.wav shows when b.wav starts.
            Type(QStringLiteral("n"));
            EXPECT_FALSE(Shown(QStringLiteral("^Note$")).isEmpty()) << "the note did not show with its track";
            ::kill(pid_t(p.processId()), SIGTERM);
            ASSERT_TRUE(p.waitForFinished(60000));
            break;
        }
        Type(QStringLiteral("t"));
        QString note = Shown(QStringLiteral("^Note$"));
        ASSERT_FALSE(note.isEmpty()) << "T did not show the notes window";
        const QRect box = Geometry(note).adjusted(4, 4, -4, -4);
        QThread::msleep(500);
        const QByteArray before = Pixels(box);
        const auto dark = [](const QByteArray& APixels) {
            int n = 0;
            for (const char c : APixels) n += quint8(c) < 200;
            return n;
        };
        EXPECT_GT(dark(before), 100) << "no placeholder text shows";
        TextTo(note, QStringLiteral("lost words"));
        XDo({QStringLiteral("key"), QStringLiteral("Return")});
        QThread::msleep(500);
        EXPECT_EQ(Pixels(box), before) << "typed keys changed the unbound window";
        KeysTo(note, {QStringLiteral("Escape")});
        EXPECT_TRUE(Gone(QStringLiteral("^Note$")));
        EXPECT_TRUE(notes().isEmpty()) << notes().join(' ').toStdString();

        // Binding on: the switch in its menu (Font..., then the switch), the window closed.
        Type(QStringLiteral("t"));
        note = Shown(QStringLiteral("^Note$"));
        ASSERT_FALSE(note.isEmpty());
        KeysTo(note, {QStringLiteral("Menu")});
        QThread::msleep(500);
        XDo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        QThread::msleep(300);
        KeysTo(note, {QStringLiteral("Escape")});
        EXPECT_TRUE(Gone(QStringLiteral("^Note$")));
        // The next track binds the window to its note (none yet: it stays closed); T shows it.
        Type(QStringLiteral("n"));
        QThread::msleep(2000);
        Type(QStringLiteral("t"));
        note = Shown(QStringLiteral("^Note$"));
        ASSERT_FALSE(note.isEmpty());
        TextTo(note, QStringLiteral("Talk over the intro"));
        XDo({QStringLiteral("key"), QStringLiteral("Return")});
        XDo({QStringLiteral("type"), QStringLiteral("Then back-announce")});
        KeysTo(note, {QStringLiteral("Escape")});
        EXPECT_TRUE(Gone(QStringLiteral("^Note$")));
        ASSERT_EQ(notes().size(), 1) << notes().join(' ').toStdString();
        EXPECT_TRUE(notes()[0].endsWith(QStringLiteral("_b.txt"))) << notes()[0].toStdString();
        const QString text = QStringLiteral("Talk over the intro\r\nThen back-announce");
        const QByteArray expected = QByteArray("\xFF\xFE") +
                                    QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        EXPECT_EQ(testutil::readFile(txt + u'/' + notes()[0]), expected);
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(testutil::readFile(txt + u'/' + notes()[0]), expected) << "the note changed at the close";
    }
}

// The notes window with binding on (the profile's "NotesReadTag = False") and a note for the
// second track only, with and without a stored position: the start binds the first track and
// closes the window that was never shown, the program's close closes it again, and neither
// touches its stored position. In the next run N starts the second track and its note shows at
// the stored position, or without one at the top right of the playlist area, not in the
// screen's corner over the menu.
TEST_F(ToolWindowsProgram, NotesNeverShownKeepTheirStoredPosition) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    // The lines of the window's section in the position file ("" without one).
    const auto section = [](const QString& AFile) {
        const QString text = QString::fromUtf8(testutil::readFile(AFile));
        const qsizetype at = text.indexOf(QStringLiteral("[CV.NotesWindowPos]"));
        if (at < 0) return QString();
        const qsizetype end = text.indexOf(QLatin1Char('['), at + 1);
        return text.mid(at, end < 0 ? -1 : end - at).trimmed();
    };
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "a stored position" : "no stored position");
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        const QString list = prog.twoToneList(120);
        ASSERT_FALSE(list.isEmpty());
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                        "object TProfileStd\r\n  NotesReadTag = False\r\nend\r\n"));
        // b.wav's note: its path with "/" as "_" and ".txt", UTF-16 LE with a byte-order mark.
        QString noteName = QFileInfo(prog.path(QStringLiteral("b.wav"))).absolutePath() + QStringLiteral("/b.txt");
        noteName.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString intro = QStringLiteral("Talk over the intro");
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Txt/") + noteName),
                                        QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(intro.utf16()), intro.size() * 2)));
        const QString positions = prog.path(QStringLiteral("Profile/Default.notespos"));
        if (stored) {
            ASSERT_TRUE(testutil::writeFile(positions, "[CV.NotesWindowPos]\r\nX=300\r\nY=200\r\nW=260\r\nH=180\r\nS=0\r\n"));
        }
        const QString before = section(positions);
        const auto firstTrackStarted = [&] {
            QElapsedTimer t;
            t.start();
            while (prog.eventLog().filter(QStringLiteral("a.wav")).isEmpty() && t.elapsed() < 120000) QThread::msleep(100);
            return !prog.eventLog().filter(QStringLiteral("a.wav")).isEmpty();
        };
        {
            QProcess p;
            StopAtEnd stop{p};
            StartWindow(p, prog, list);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(firstTrackStarted()) << prog.startupLog().toStdString();
            // The switch to the first track's (missing) note is queued at its start: the signal
            // comes after it.
            ::kill(pid_t(p.processId()), SIGTERM);
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(section(positions).toStdString(), before.toStdString()) << "a close of the never shown window stored its position";
        }
        QProcess p;
        StopAtEnd stop{p};
        StartWindow(p, prog, list);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(firstTrackStarted());
        Type(QStringLiteral("n"));
        const QString note = Shown(QStringLiteral("^Note$"));
        ASSERT_FALSE(note.isEmpty()) << "the note did not show with its track";
        const QRect at = Geometry(note), main = Geometry(window);
        if (stored) {
            EXPECT_EQ(at.topLeft(), QPoint(300, 200));
        } else {
            // Inside the main window, below its menu, at its right side.
            EXPECT_TRUE(main.contains(at.topLeft()) && at.top() > main.top() + 40 && at.center().x() > main.center().x())
                << at.x() << "," << at.y() << " in the window at " << main.x() << "," << main.y() << " " << main.width() << "x"
                << main.height();
        }
    }
}

// A style chosen in the settings dialog (Settings > View > Style, the style, OK), between each
// light style the program offers (Flat, Light) and each dark one (Dark, Black) in both
// directions, with a list or bar of each kind on the screen: the shown playlist, an auxiliary
// player in the left panel (its list and tool bar) and one in the third zone (its tool bar), the
// search list of the second zone. Right after the OK each shows the chosen style: the lists its
// playlist or list colour, the tool bars its window colour with pictures that stand out from it
// (light ones on a dark bar, dark ones on a light bar).
TEST_F(ToolWindowsProgram, AStyleChosenAtOkShowsOnEveryListAndBar) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "ffmpeg", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(600);
    ASSERT_FALSE(list.isEmpty());
    // The styles beside the program, copied into its folder (its data folder).
    const QString styles = QFileInfo(playerProgramPath()).absolutePath() + QStringLiteral("/Style");
    for (QDirIterator it(styles, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString from = it.next();
        const QString to = prog.path(QStringLiteral("Style/") + QDir(styles).relativeFilePath(from));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to)) << to.toStdString();
    }
    // Three zones: an auxiliary player shown in the left panel, a search in the second zone and
    // another auxiliary player in the third; the window at a place and size of its own.
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                    "object TProfileStd\r\n  WorkZones = 3\r\n  FormLeft = 10\r\n  FormTop = 10\r\n"
                                    "  FormWidth = 1260\r\n  FormHeight = 1000\r\n  LeftTabIdx = 4\r\n"
                                    "  ZoneLTabs = <\r\n    item\r\n      Caption = 'AUX0'\r\n      TabType = 6\r\n    end>\r\n"
                                    "  Zone2Tabs = <\r\n    item\r\n      Caption = 'Find'\r\n      TabType = 3\r\n    end>\r\n"
                                    "  Zone3Tabs = <\r\n    item\r\n      Caption = 'AUX1'\r\n      TabType = 6\r\n    end>\r\nend\r\n"));
    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, list);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    const QPoint origin = Geometry(window).topLeft();

    // The styles ($RRGGBB): their place in the dialog's list, list and window colours.
    struct Style {
        const char* name;
        int index;
        quint32 list, ground;
        bool dark;
    };
    const Style black{"Black", 0, 0x000000, 0x101010, true}, dark{"Dark", 1, 0x333333, 0x282828, true},
        flat{"Flat", 2, 0xFFFFFF, 0xF7F7F7, false}, light{"Light", 3, 0xFFFFFF, 0xE1E1E1, false};
    // A place of each list and bar in the window, where nothing but its background shows.
    struct Place {
        const char* name;
        QPoint at;
        bool list;
    };
    const Place places[] = {{"the shown playlist", {701, 512}, true},
                            {"the left panel's auxiliary player's list", {199, 408}, true},
                            {"the left panel's auxiliary player's tool bar", {303, 243}, false},
                            {"the second zone's search list", {1108, 512}, true},
                            {"the third zone's auxiliary player's tool bar", {1192, 820}, false}};
    // Each auxiliary player's first tool button (20 x 20 pixels round it).
    const QPoint buttons[] = {{5, 233}, {963, 810}};
    const auto rgb = [](const QByteArray& AScreen, QPoint P) {
        const qsizetype i = (qsizetype(P.y()) * 1280 + P.x()) * 3;
        return quint32(quint8(AScreen[i])) << 16 | quint32(quint8(AScreen[i + 1])) << 8 | quint8(AScreen[i + 2]);
    };
    const auto near = [](quint32 A, quint32 B) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF)) > 6) return false;
        return true;
    };
    // What does not show the style; empty once all does.
    const auto wrong = [&](const QByteArray& AScreen, const Style& AStyle) {
        QStringList out;
        for (const Place& pl : places) {
            const quint32 want = pl.list ? AStyle.list : AStyle.ground;
            const quint32 got = rgb(AScreen, origin + pl.at);
            if (!near(got, want)) out << QStringLiteral("%1 is #%2").arg(QLatin1String(pl.name)).arg(got, 6, 16, QLatin1Char('0'));
        }
        for (const QPoint& b : buttons) {
            int standOut = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    const quint32 c = rgb(AScreen, origin + b + QPoint(x, y));
                    const int luminance = (int((c >> 16) & 0xFF) * 2126 + int((c >> 8) & 0xFF) * 7152 + int(c & 0xFF) * 722) / 10000;
                    standOut += AStyle.dark ? luminance > 128 : luminance < 128;
                }
            if (standOut < 20) out << QStringLiteral("the tool button at %1,%2 does not stand out").arg(b.x()).arg(b.y());
        }
        return out;
    };
    QByteArray screen = Screen();
    ASSERT_EQ(screen.size(), 1280 * 1024 * 3);
    ASSERT_TRUE(wrong(screen, flat).isEmpty()) << "at the start in the Flat style: " << wrong(screen, flat).join(QStringLiteral("; ")).toStdString();
    // Each light style to each dark one and back: Flat, Dark, Light, Black, Flat, Black, Light,
    // Dark, Flat.
    const Style* from = &flat;
    for (const Style* to : {&dark, &light, &black, &flat, &black, &light, &dark, &flat}) {
        SCOPED_TRACE(std::string(from->name) + " to " + to->name);
        Type(QStringLiteral("ctrl+shift+o"));
        const QString dialog = Shown(QStringLiteral("^Settings$"));
        ASSERT_FALSE(dialog.isEmpty()) << "no settings dialog";
        const QPoint d = Geometry(dialog).topLeft();
        ClickAt(d + QPoint(50, 118)); // the page list's "Style"
        QThread::msleep(300);
        ClickAt(d + QPoint(530, 49)); // the style list opens
        QThread::msleep(300);
        QStringList keys{QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up")};
        for (int i = 0; i < to->index; ++i) keys << QStringLiteral("Down");
        XDo(QStringList{QStringLiteral("key")} + keys + QStringList{QStringLiteral("Return")});
        QThread::msleep(300);
        KeysTo(dialog, {QStringLiteral("Return")}); // OK
        ASSERT_TRUE(Gone(QStringLiteral("^Settings$"), true, 30000)) << "the dialog did not close";
        // Repainted at once: a list that is not stays as it was however long one waits; the
        // deadline only allows for a busy machine.
        QElapsedTimer t;
        t.start();
        QStringList bad;
        do {
            screen = Screen();
            bad = screen.size() == 1280 * 1024 * 3 ? wrong(screen, *to) : QStringList{QStringLiteral("no screen")};
        } while (!bad.isEmpty() && t.elapsed() < 10000);
        EXPECT_TRUE(bad.isEmpty()) << bad.join(QStringLiteral("; ")).toStdString();
        from = to;
    }
}

// The File menu's recent lists by keys, with a list whose name holds "&#": its item shows the
// name as written, so a "#" typed into the open menu picks nothing (the "&" made it the item's
// mnemonic), and the item reached by the arrows opens that list in the shown tab.
TEST_F(ToolWindowsProgram, ARecentListWithAnAmpersandInItsNameOpensByTheArrows) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(600);
    ASSERT_FALSE(list.isEmpty());
    ASSERT_TRUE(prog.tone(QStringLiteral("c.wav"), 660, 60));
    const QString recent = prog.path(QStringLiteral("\u00e9 &#1.m3u8"));
    ASSERT_TRUE(testutil::writeFile(recent, "#EXTM3U\nc.wav\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));
    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, list);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\"")) << prog.startupLog().toStdString();
    // Both lists loaded by command join the recent ones: the File menu's first recent item the
    // list of two tones, the second the other one.
    const auto load = [&](const QString& AList) {
        testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("load ") + AList)));
    };
    load(recent);
    load(list);
    const auto rows = [&] { return QString::fromUtf8(testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist2"))); };
    ASSERT_TRUE(rows().contains(QStringLiteral("a.wav"))) << rows().toStdString();
    // The File menu (the Edit menu by its key, then the one left of it); "#" in it; then a
    // dialog opened by its key shows that the "#" was handled before.
    KeysTo(window, {QStringLiteral("alt+e"), QStringLiteral("Left"), QStringLiteral("numbersign"), QStringLiteral("Escape"),
                    QStringLiteral("Escape")});
    KeysTo(window, {QStringLiteral("ctrl+shift+o")});
    ASSERT_FALSE(Shown(QStringLiteral("^Settings$")).isEmpty()) << "no settings dialog";
    KeysTo(Shown(QStringLiteral("^Settings$")), {QStringLiteral("Escape")});
    ASSERT_TRUE(Gone(QStringLiteral("^Settings$"), true, 30000));
    EXPECT_FALSE(rows().contains(QStringLiteral("c.wav"))) << "\"#\" opened the recent list";
    // New, Open, Save, Save as, the first recent list, then the second.
    KeysTo(window, {QStringLiteral("alt+e"), QStringLiteral("Left"), QStringLiteral("Down"), QStringLiteral("Down"),
                    QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    QElapsedTimer t;
    t.start();
    QString shown;
    while (!(shown = rows()).contains(QStringLiteral("c.wav")) && t.elapsed() < 30000) QThread::msleep(200);
    EXPECT_TRUE(shown.contains(QStringLiteral("FILENAME=\"") + recent.left(recent.lastIndexOf(QLatin1Char('/')) + 1) +
                               QStringLiteral("c.wav\"")))
        << "the item did not open its list: " << shown.toStdString();
}

// The pre-listen window over the jingle list dialog, with a tone on air, "Mute playlist" on and
// the pre-listen on a second card (Main's card refuses it): Jingles > Assign..., Listen: the
// jingle sounds on the second card, not on air, and the air is muted; the pre-listen's Stop
// while the dialog is open closes it and the on-air tone is back within 0.5 s; Listen again and
// Escape in the pre-listen closes it, the dialog stays; Listen again and the dialog's Cancel
// closes both and lifts the mute.
TEST_F(ToolWindowsProgram, PrelistenOverTheJingleListStopsAndLiftsTheMute) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pactl", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    StartSecondSink();
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 240));
    ASSERT_TRUE(prog.tone(QStringLiteral("jingle.wav"), 880, 120));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    // The jingle on button 1; the pre-listen mutes the playlist.
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                    QStringLiteral("object TProfileStd\r\n  Jingles = <\r\n    item\r\n      Value = '%1'\r\n"
                                                   "    end>\r\nend\r\n")
                                        .arg(prog.path(QStringLiteral("jingle.wav")))
                                        .toUtf8()));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("player.ini")),
                                    "object PlayerIni: TPlayerIni\r\n  MutePlaybackOnPrelisten = True\r\nend\r\n"));
    // The outputs of a fresh data folder, but Monitor and Prelisten on the second card (a studio
    // monitor's card: the programme, and the pre-listen over it). A card another output plays on
    // keeps its buffer when the pre-listen stops, as Main's card did (on a card of its own the
    // stop drops the buffer, and the jingle ends at once while the tone's return still passes
    // the first card's buffer).
    const auto slot = [](const char* AType, int AMethod, const char* AId, const char* AName = nullptr) {
        QByteArray item = QByteArray("    item\r\n      DevType = ") + AType + "\r\n      Method = " + QByteArray::number(AMethod) +
                          "\r\n      DeviceID = '" + AId + "'\r\n";
        if (AName) item += QByteArray("      DeviceName2 = '") + AName + "'\r\n";
        return item + "      BufSize = 75\r\n    end";
    };
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  OutputDevice = <\r\n" + slot("odMixer", 1, ":default") +
                                        "\r\n" + slot("odMixer", 0, "ALSA:second", "second") + "\r\n" +
                                        slot("odRegular", 1, "ALSA:second", "second") + "\r\n" + slot("odNotUsed", 1, ":decode") +
                                        "\r\n" + slot("odNotUsed", 1, ":decode") + ">\r\nend\r\n"));
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartHeard(p, prog, prog.path(QStringLiteral("list.m3u8")), QStringLiteral("Update UI done"));
    ASSERT_FALSE(HasFatalFailure());

    // Jingles > Assign...: the menu bar's first menu opened by a click, then by keys the fifth
    // menu (Jingles) and its last item.
    const QRect main = Geometry(window);
    ClickAt(main.topLeft() + QPoint(20, 8));
    QThread::msleep(500);
    XDo({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
         QStringLiteral("Up"), QStringLiteral("Return")});
    const QString dialog = Shown(QStringLiteral("^Jingles list$"));
    ASSERT_FALSE(dialog.isEmpty()) << "Jingles > Assign... opened no dialog";
    // Listen: the third button after the list, which has the focus.
    KeysTo(dialog, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    // The pre-listen plays the jingle on the second card; the air is muted.
    const auto listening = [&](const char* AWhen) {
        const QString monitor = Shown(QStringLiteral("^Monitor$"));
        EXPECT_FALSE(monitor.isEmpty()) << AWhen << ": Listen opened no pre-listen window";
        EXPECT_NE(WaitFor(880, true, 60000, Sink::Second), 0u) << AWhen << ": the jingle is not heard";
        EXPECT_NE(WaitFor(440, false), 0u) << AWhen << ": the air is not muted";
        const std::vector<float> air = Recorded();
        EXPECT_LT(Level(air, air.size() / 2 - 2400, 880), kSilent) << AWhen << ": the jingle is on air";
        return monitor;
    };
    QString monitor = listening("first Listen");
    ASSERT_FALSE(monitor.isEmpty());

    // Stop (the pre-listen's focused button) while the dialog is open: the window closes and the
    // tone is back within 0.5 s of the key. The key's moment is marked on both recordings: the
    // on-air tone is measured on the first card, the jingle on the second.
    XDo({QStringLiteral("windowfocus"), monitor});
    RecordedPast(Frames(), 0.2);
    const auto [mark, secondMark] = SameMoment(300);
    XDo({QStringLiteral("key"), QStringLiteral("space")});
    const std::vector<float> rec = RecordedPast(mark, 2.0);
    const std::vector<float> secondRec = RecordedPast(secondMark, 2.0, Sink::Second);
    // The first 10 ms window of ARec from AMark (the key) on that holds the tone at half its
    // level or more (its middle), or (AAbove false) where the tone has fallen below half; as
    // frames after the key.
    const auto first = [](const std::vector<float>& ARec, size_t AMark, double AHz, bool AAbove) -> std::optional<size_t> {
        for (size_t at = AMark; at + 480 <= ARec.size() / 2; at += 240) {
            const double l = testutil::toneAmplitude(&ARec[at * 2], 480, AHz, 48000, 2);
            if ((l > 0.25) == AAbove) return at + 240 - AMark;
        }
        return std::nullopt;
    };
    // The jingle's end passes the second card's path and the tone's return the first's: paths of
    // one kind, whose buffer (a quarter second at least behind a sound server, and the ring
    // before it) delays every change alike, so the jingle's end shows when the program acted.
    const std::optional<size_t> back = first(rec, mark, 440, true), silent = first(secondRec, secondMark, 880, false);
    ASSERT_TRUE(back.has_value()) << "the on-air tone did not come back";
    ASSERT_TRUE(silent.has_value()) << "the jingle did not stop";
    RecordProperty("tone_back_ms", int(*back * 1000 / 48000));
    RecordProperty("jingle_gone_ms", int(*silent * 1000 / 48000));
    EXPECT_LE(double(*back) - double(*silent), 0.5 * 48000)
        << "the on-air tone came back " << (double(*back) - double(*silent)) / 48000 << " s after the pre-listen stopped";
    EXPECT_LE(double(*back) / 48000, 1.0) << "the on-air tone came back only after " << double(*back) / 48000 << " s";
    EXPECT_TRUE(Gone(QStringLiteral("^Monitor$"))) << "Stop did not close the pre-listen";
    EXPECT_FALSE(Shown(QStringLiteral("^Jingles list$"), 1000).isEmpty()) << "the dialog closed with the pre-listen";

    // Escape in the pre-listen closes it; the dialog stays. (Listen keeps the focus.)
    KeysTo(dialog, {QStringLiteral("space")});
    monitor = listening("second Listen");
    ASSERT_FALSE(monitor.isEmpty());
    KeysTo(monitor, {QStringLiteral("Escape")});
    EXPECT_TRUE(Gone(QStringLiteral("^Monitor$"))) << "Escape did not close the pre-listen";
    EXPECT_NE(WaitFor(440, true), 0u) << "the mute stayed after Escape";
    EXPECT_FALSE(Shown(QStringLiteral("^Jingles list$"), 1000).isEmpty()) << "Escape closed the dialog";

    // The dialog's Cancel (Escape in it) with the pre-listen playing closes both; the mute goes.
    KeysTo(dialog, {QStringLiteral("space")});
    monitor = listening("third Listen");
    ASSERT_FALSE(monitor.isEmpty());
    KeysTo(dialog, {QStringLiteral("Escape")});
    EXPECT_TRUE(Gone(QStringLiteral("^Jingles list$"))) << "Cancel did not close the dialog";
    EXPECT_TRUE(Gone(QStringLiteral("^Monitor$"))) << "the pre-listen outlived its dialog";
    EXPECT_NE(WaitFor(440, true), 0u) << "the air stayed muted after Cancel";
    EXPECT_NE(WaitFor(880, false, 60000, Sink::Second), 0u) << "the jingle plays on";
}

// Tools > Render playlist to a file... with the guard on (IsWatchdog), a 240-s tone on air and
// as encoder a script that takes the mix, then waits 60 s in a child before it would end. Closed
// while it waits, by Escape, by the Close button and, last, by the player's own close (SIGTERM):
// each time the window is gone within 1 s, the script and its child are stopped and no cue sheet
// is written; the player answers every health query within 1 s, the guard starts nothing again,
// the tone stays on air without a gap, and the close ends the player within 3 s.
TEST_F(ToolWindowsProgram, AMixdownClosedWhileItsEncoderEndsGoesAtOnce) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 240));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                    QStringLiteral("object SystemIni: TSystemIni\r\n  IsWatchdog = True\r\n"
                                                   "  GuardProgramPath = '%1'\r\nend\r\n")
                                        .arg(testutil::builtPath(CV_GUARD_PROGRAM))
                                        .toUtf8()));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                    "object TProfileStd\r\n  MixdownCuesheet = True\r\nend\r\n"));
    const QString pids = prog.path(QStringLiteral("pids"));
    const QString script = prog.path(QStringLiteral("Plugins/lame"));
    ASSERT_TRUE(testutil::writeStallingEncoder(script, pids));
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartHeard(p, prog, prog.path(QStringLiteral("list.m3u8")), QStringLiteral("Update UI done"));
    ASSERT_FALSE(HasFatalFailure());
    const QString guardLog = prog.path(QStringLiteral("Log/guard.log"));
    const auto guarded = [&] { return QString::fromUtf8(testutil::readFile(guardLog)); };
    QElapsedTimer t;
    t.start();
    while (!guarded().contains(QStringLiteral("answers")) && t.elapsed() < 60000) QThread::msleep(100);
    ASSERT_TRUE(guarded().contains(QStringLiteral("answers"))) << guarded().toStdString();
    // The guard the player started (held from here: its id may belong to another process later).
    std::unique_ptr<testutil::ProcessRef> guard;
    for (const QFileInfo& proc : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs))
        if (testutil::commandLine(proc.fileName().toLongLong()) ==
            QStringList{testutil::builtPath(CV_GUARD_PROGRAM), QString::number(p.processId()), prog.exe()})
            guard = std::make_unique<testutil::ProcessRef>(proc.fileName().toLongLong());
    ASSERT_TRUE(guard && guard->running()) << "no guard runs";
    // Whatever the guard started again goes at the end, and the guard with it.
    struct EndGuarded {
        const std::unique_ptr<testutil::ProcessRef>& Guard;
        const std::function<QString()>& Log;
        QString Exe;
        ~EndGuarded() {
            Guard->signal(SIGKILL);
            const QRegularExpression started(QStringLiteral("Player started again \\(process (\\d+)\\)"));
            for (auto it = started.globalMatch(Log()); it.hasNext();) {
                const testutil::ProcessRef player(it.next().captured(1).toLongLong());
                if (testutil::commandLine(player.pid()).value(0) == Exe) player.signal(SIGKILL);
            }
        }
    };
    const std::function<QString()> guardedLog = guarded;
    const EndGuarded endGuarded{guard, guardedLog, prog.exe()};

    // Health queries from here on, as the guard asks them.
    const quint32 bus = platform::bus::idFromKey(QFileInfo(prog.folder()).canonicalFilePath());
    std::atomic<bool> asking{true};
    std::atomic<qint64> slowest{0};
    std::atomic<int> unanswered{0};
    std::thread health([&] {
        while (asking) {
            QElapsedTimer q;
            q.start();
            const std::optional<qintptr> answer = platform::bus::send(bus, platform::msg::WM_PING_ALIVE, 0, 0, 1000);
            slowest = std::max(slowest.load(), q.elapsed());
            if (answer != 10000) ++unanswered;
            QThread::msleep(100);
        }
    });
    struct EndHealth {
        std::atomic<bool>& Asking;
        std::thread& Thread;
        ~EndHealth() {
            Asking = false;
            if (Thread.joinable()) Thread.join();
        }
    } endHealth{asking, health};

    const QRect main = Geometry(window);
    const size_t first = Frames();
    size_t last = 0; // at the player's close
    enum Way { Escape, CloseButton, PlayerClose };
    for (const auto& [way, name] : {std::pair{Escape, "Escape"}, std::pair{CloseButton, "Close button"},
                                    std::pair{PlayerClose, "the player's close"}}) {
        SCOPED_TRACE(name);
        // Tools (the menu bar's seventh menu; its first item is active when it is reached by
        // keys), its fifth item; Render (the default button); the file's path typed into the
        // save dialog.
        ClickAt(main.topLeft() + QPoint(20, 8));
        QThread::msleep(500);
        XDo({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Right"),
             QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
             QStringLiteral("Down"), QStringLiteral("Return")});
        const QString dialog = Shown(QStringLiteral("^Mixdown$"));
        ASSERT_FALSE(dialog.isEmpty()) << "Tools > Render playlist to a file... opened no window";
        QFile::remove(pids);
        KeysTo(dialog, {QStringLiteral("Return")});
        const QString save = Shown(QStringLiteral("^Save As$"));
        ASSERT_FALSE(save.isEmpty()) << "Render asked for no file";
        const QString out = prog.path(QStringLiteral("show-%1.mp3").arg(int(way)));
        TextTo(save, out);
        XDo({QStringLiteral("key"), QStringLiteral("Return")});
        // The list is rendered: the script has taken the whole mix and waits in its child.
        t.restart();
        while (testutil::readFile(pids).count('\n') < 2 && t.elapsed() < 120000) QThread::msleep(100);
        ASSERT_EQ(testutil::readFile(pids).count('\n'), 2) << "the encoder's input did not end";
        std::vector<std::unique_ptr<testutil::ProcessRef>> programs;
        for (const QByteArray& pid : testutil::readFile(pids).split('\n'))
            if (!pid.isEmpty()) programs.push_back(std::make_unique<testutil::ProcessRef>(pid.toLongLong()));

        t.restart();
        switch (way) {
        case Escape: KeysTo(dialog, {QStringLiteral("Escape")}); break;
        case CloseButton: {
            const QRect r = Geometry(dialog);
            ClickAt(r.topLeft() + QPoint(r.width() - 52, r.height() - 23));
            break;
        }
        case PlayerClose:
            asking = false;
            health.join();
            last = Frames();
            ::kill(pid_t(p.processId()), SIGTERM);
            break;
        }
        EXPECT_TRUE(Gone(QStringLiteral("^Mixdown$"), true, 1000)) << "the window stayed";
        RecordProperty(std::string("gone_ms_") + std::to_string(int(way)), int(t.elapsed()));
        for (const auto& program : programs) {
            t.restart();
            while (program->running() && t.elapsed() < 30000) QThread::msleep(50);
            EXPECT_FALSE(program->running()) << "the encoder's program " << program->pid() << " was not stopped";
            program->signal(SIGKILL);
        }
        EXPECT_FALSE(QFileInfo::exists(prog.path(QStringLiteral("show-%1.cue").arg(int(way)))));
    }
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_LT(slowest.load(), 1000) << "a health answer took " << slowest.load() << " ms";
    RecordProperty("slowest_health_ms", int(slowest.load()));
    // The player's close ended the guard, which started nothing.
    t.restart();
    while (guard->running() && t.elapsed() < 30000) QThread::msleep(100);
    EXPECT_FALSE(guard->running());
    EXPECT_FALSE(guarded().contains(QStringLiteral("did not answer"))) << guarded().toStdString();
    EXPECT_FALSE(guarded().contains(QStringLiteral("Player started again"))) << guarded().toStdString();
    // The tone from the first render to the close: no silence of 0.5 s or more.
    const std::vector<float> rec = pulse.monitorSoFar();
    size_t quiet = 0, longest = 0;
    for (size_t at = first; at + 2400 <= std::min(last, rec.size() / 2); at += 2400) {
        quiet = Level(rec, at, 440) > kHeard ? 0 : quiet + 2400;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(longest, 24000u) << "the air was silent for " << double(longest) / 48000 << " s";
}

namespace {

// One event of the events file at the wall time `at` (TimeType 1: hour mask, minute, second),
// its file name a list of files or a command line; files start at once.
QString BackupTestEvent(int AIndex, const QTime& at, const QString& AFileName) {
    QString hours(24, QLatin1Char('0'));
    hours[at.hour()] = QLatin1Char('1');
    return QStringLiteral("[event%1]\r\nEnabledEvent=1\r\nFileName=%2\r\nTaskName=E%1\r\nImmediately=1\r\n"
                          "DelPrev=0\r\nDays=1111111\r\nTimeType=1\r\nHours=%3\r\nMinutes=%4\r\nSeconds=%5\r\n")
        .arg(AIndex)
        .arg(AFileName, hours)
        .arg(at.minute())
        .arg(at.second());
}

// "OK" when the zip reads back whole (every entry's CRC checked) and holds the data folder's
// stream archive file of ABytes, else what is wrong.
QString ZipCheck(const QString& AZip, qint64 ABytes) {
    QString out;
    testutil::runTool(QStringLiteral("python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import zipfile,sys\ntry:\n z=zipfile.ZipFile(sys.argv[1]); bad=z.testzip(); "
                                      "n=z.getinfo('Stream Archive/big.mp3').file_size\n"
                                      " print('OK' if bad is None and n==int(sys.argv[2]) else 'bad %s %d' % (bad, n))\n"
                                      "except Exception as e:\n print('error', e)"),
                       AZip, QString::number(ABytes)},
                      &out);
    return out.trimmed();
}

} // namespace

// A settings backup of a data folder with 100 MB of sound in "Stream Archive", made from the
// menu (Settings > Settings backup and restore > Backup settings...), by the remote
// "createbackup" command and by an event, while a list of 6 s tones plays and an event is due
// during each: the air is never silent for 0.5 s, each event starts on time (no event missed
// or late), every remote answer comes within 1 s, and each zip is whole, with the commands'
// copies of the library database beside theirs. Then a backup that fails (a file size limit on
// the program) keeps the older zip byte for byte and says why in the event log.
TEST_F(ToolWindowsProgram, SettingsBackupsLeaveTheAirTheEventsAndTheRemoteGoing) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pulseaudio", "python3"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 6));
    ASSERT_TRUE(prog.tone(QStringLiteral("b.wav"), 880, 6));
    ASSERT_TRUE(prog.tone(QStringLiteral("c.wav"), 1320, 3));
    QByteArray rows = "#EXTM3U\n";
    for (int i = 0; i < 100; ++i) rows += i % 2 ? "b.wav\n" : "a.wav\n";
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), rows));
    // Sound that does not compress, as a recording is.
    constexpr qint64 kArchiveBytes = qint64(100) << 20;
    {
        QFile random(QStringLiteral("/dev/urandom")), big(prog.path(QStringLiteral("Stream Archive/big.mp3")));
        ASSERT_TRUE(QDir().mkpath(prog.path(QStringLiteral("Stream Archive"))));
        ASSERT_TRUE(random.open(QIODevice::ReadOnly) && big.open(QIODevice::WriteOnly));
        for (qint64 left = kArchiveBytes; left > 0; left -= 1 << 20) ASSERT_EQ(big.write(random.read(1 << 20)), 1 << 20);
    }
    QTemporaryDir out;
    const QString menuZip = out.filePath(QStringLiteral("menu.zip")), remoteZip = out.filePath(QStringLiteral("remote.zip")),
                  eventZip = out.filePath(QStringLiteral("event.zip"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port, QStringLiteral("  RemoteAllowSystemCommands = True\r\n")));

    ASSERT_TRUE(pulse.startMonitor());
    QProcess p;
    StopAtEnd stop{p};
    // The program inherits SIGXFSZ ignored: a write past its file size limit fails as a write
    // to a full disk does.
    const auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    std::signal(SIGXFSZ, xfsz);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\"")) << prog.startupLog().toStdString();
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("Running"), 60)) << prog.startupLog().toStdString();

    // The events, loaded by command once the program runs: an event is due 2 s into each
    // backup, and the third backup is an event's. Away from midnight, so that the events' hour
    // masks and the log's times do not wrap.
    while (QTime::currentTime() > QTime(23, 59, 0) || QTime::currentTime() < QTime(0, 0, 30)) QThread::sleep(5);
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(4);
    const QString c = prog.path(QStringLiteral("c.wav"));
    const QList<QDateTime> due = {t0.addSecs(2), t0.addSecs(9), t0.addSecs(16)};
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Presets/Schedule/backups.sdl")),
                                    (BackupTestEvent(0, due[0].time(), c) + BackupTestEvent(1, due[1].time(), c) +
                                     BackupTestEvent(2, t0.addSecs(14).time(), QStringLiteral("createbackup ") + eventZip) +
                                     BackupTestEvent(3, due[2].time(), c))
                                        .toUtf8()));
    ASSERT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=load%20backups.sdl")), "OK");
    ASSERT_LT(QDateTime::currentDateTime(), t0.addSecs(-2)) << "the events were loaded too late";

    // The remote interface asked four times a second from here on.
    std::atomic<bool> asking{true};
    std::atomic<long long> slowest{0};
    std::atomic<int> asked{0}, unanswered{0};
    std::thread remote([&] {
        while (asking) {
            QElapsedTimer q;
            q.start();
            const std::string body = testutil::bodyOf(testutil::rawGet(port, "pass=pw&action=playbackinfo").answer);
            slowest = std::max(slowest.load(), q.elapsed());
            ++asked;
            if (body.find("state=\"play\"") == std::string::npos) ++unanswered;
            QThread::msleep(250);
        }
    });
    struct EndRemote {
        std::atomic<bool>& Asking;
        std::thread& Thread;
        ~EndRemote() {
            Asking = false;
            if (Thread.joinable()) Thread.join();
        }
    } endRemote{asking, remote};
    while (QDateTime::currentDateTime() < t0.addSecs(-1)) QThread::msleep(50);
    const size_t from = Frames();

    // The menu's backup: its save dialog takes the zip's name; its box is closed when it shows.
    KeysTo(window, {QStringLiteral("alt+s")});
    QThread::msleep(300);
    XDo({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Right"), QStringLiteral("Return")});
    const QString save = Shown(QStringLiteral("^Save As$"));
    ASSERT_FALSE(save.isEmpty()) << "Backup settings... opened no save dialog";
    KeysTo(save, {QStringLiteral("ctrl+a")});
    TextTo(save, menuZip);
    KeysTo(save, {QStringLiteral("Return")});
    bool boxSeen = false;
    const auto closeBox = [&] {
        const QString box = XDo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^Settings backup/restore$")});
        if (box.isEmpty()) return;
        boxSeen = true;
        KeysTo(box.section(QLatin1Char('\n'), 0, 0), {QStringLiteral("Return")});
    };
    const auto until = [&](const QDateTime& AWhen) {
        while (QDateTime::currentDateTime() < AWhen) {
            if (!boxSeen) closeBox();
            QThread::msleep(100);
        }
    };
    until(t0.addSecs(7));

    // The remote command: answered at once.
    QElapsedTimer cmd;
    cmd.start();
    const QByteArray answer = testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=createbackup%20") + QString::fromUtf8(QUrl::toPercentEncoding(remoteZip)));
    const qint64 cmdMs = cmd.elapsed();
    EXPECT_EQ(answer, "OK");
    EXPECT_LT(cmdMs, 1000) << "createbackup answered after the backup";
    // The event's backup runs at T0 + 14 s; the last event is due at T0 + 16 s.
    until(t0.addSecs(22));
    const size_t to = Frames();

    // The zips (their worker runs below the program's own threads: on a busy machine they
    // may take a while), and the menu's result box.
    for (const QString& zip : {menuZip, remoteZip, eventZip}) {
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(zip) && t.elapsed() < 120000) until(QDateTime::currentDateTime().addMSecs(200));
        EXPECT_EQ(ZipCheck(zip, kArchiveBytes), "OK") << zip.toStdString();
    }
    until(QDateTime::currentDateTime().addSecs(1));
    EXPECT_TRUE(boxSeen) << "the menu's backup showed no result";

    // A backup that cannot be written whole: the older zip stays and the event log says why.
    const QByteArray older = testutil::readFile(remoteZip);
    rlimit lim{};
    ASSERT_EQ(::prlimit(pid_t(p.processId()), RLIMIT_FSIZE, nullptr, &lim), 0);
    const rlim_t was = lim.rlim_cur;
    lim.rlim_cur = 8 << 20;
    ASSERT_EQ(::prlimit(pid_t(p.processId()), RLIMIT_FSIZE, &lim, nullptr), 0);
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=createbackup%20") + QString::fromUtf8(QUrl::toPercentEncoding(remoteZip))), "OK");
    QStringList failed;
    QElapsedTimer t;
    t.start();
    while (failed.isEmpty() && t.elapsed() < 120000) {
        QThread::msleep(200);
        failed = prog.eventLog().filter(QStringLiteral("Backup error: Unable to save backup."));
    }
    lim.rlim_cur = was;
    EXPECT_EQ(::prlimit(pid_t(p.processId()), RLIMIT_FSIZE, &lim, nullptr), 0);
    EXPECT_FALSE(failed.isEmpty()) << "the failed backup was not reported";
    EXPECT_EQ(testutil::readFile(remoteZip), older);
    // The commands' copies of the library database beside their zips, whole; nothing else. Each
    // copy is made after its zip on the backup worker, so the last may still be on its way.
    const QStringList expected{QStringLiteral("event.db"), QStringLiteral("event.zip"), QStringLiteral("menu.zip"),
                               QStringLiteral("remote.db"), QStringLiteral("remote.zip")};
    QStringList found;
    for (t.restart(); t.elapsed() < 60000; QThread::msleep(200)) {
        found = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (found == expected) break;
    }
    EXPECT_EQ(found, expected) << prog.eventLog().join('\n').toStdString();
    for (const char* db : {"event.db", "remote.db"}) {
        QString check;
        testutil::runTool(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import sqlite3,sys; c=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro', uri=True); "
                                          "print(c.execute('PRAGMA integrity_check').fetchone()[0], "
                                          "c.execute('SELECT COUNT(*) FROM sqlite_master').fetchone()[0] > 0)"),
                           out.filePath(QLatin1String(db))},
                          &check);
        EXPECT_EQ(check.trimmed(), "ok True") << db;
    }
    asking = false;
    remote.join();

    // The air from the menu's backup to the last event's tone: never 0.5 s of silence.
    const std::vector<float> rec = Recorded();
    size_t run = 0, longest = 0;
    for (size_t at = from; at + 2400 <= to && at + 2400 <= rec.size() / 2; at += 2400) {
        const bool silent = Level(rec, at, 440) < kSilent && Level(rec, at, 880) < kSilent && Level(rec, at, 1320) < kSilent;
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest * 50, 500u) << "the air was silent for " << longest * 50 << " ms";
    EXPECT_GE(asked.load(), 40);
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_LT(slowest.load(), 1000) << "a remote answer took " << slowest.load() << " ms";
    std::printf("[ figure ] three backups with %lld MB of stream archive: longest silence %zu ms, slowest of %d remote answers "
                "%lld ms, createbackup answered in %lld ms\n",
                static_cast<long long>(kArchiveBytes >> 20), longest * 50, asked.load(), slowest.load(), cmdMs);

    // Each event's tone started within a second of its time (the log has whole seconds), and
    // none was missed or late.
    const QStringList log = prog.eventLog();
    const QString all = log.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("Event was missed"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Event started late"))) << all.toStdString();
    static const QRegularExpression time(QStringLiteral("\\b(\\d\\d:\\d\\d:\\d\\d)\\b"));
    QList<QTime> starts;
    for (const QString& l : log)
        if (l.contains(QStringLiteral("c.wav"))) {
            const QRegularExpressionMatch m = time.match(l);
            if (m.hasMatch()) starts << QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss"));
        }
    for (const QDateTime& d : due) {
        const bool onTime = std::any_of(starts.begin(), starts.end(), [&](const QTime& s) {
            const int late = d.time().secsTo(s);
            return late >= 0 && late <= 1;
        });
        EXPECT_TRUE(onTime) << "the event due at " << d.time().toString().toStdString() << " did not start on time\n" << all.toStdString();
    }
}

// The recorder started by the player (Ctrl+R) takes 2 s of its 1 kHz "microphone" and I saves
// it (Return in the save dialog) and hands it over: the playlist has three rows. Save again
// (its button) onto a full disk: the "Error" box; then I opens the save dialog again rather
// than handing over the file that was not written, and after its Cancel the playlist still
// has its three rows.
TEST_F(ToolWindowsProgram, CueboothInsertAfterAFailedSaveAsksAgain) {
    pulse.useSineSource(1000);
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    testutil::SmallTmpfs disk;
    std::string why;
    ASSERT_TRUE(disk.mount(16 * 1024, false, &why)) << why;
    ProgramFolder prog;
    QProcess p;
    StopAtEnd stop{p};
    int port = 0;
    StartRecordingStation(prog, p, port);
    ASSERT_FALSE(HasFatalFailure());
    const auto rows = [&] {
        return QString::fromUtf8(testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist"))).count(QStringLiteral("<TRACK "));
    };

    Type(QStringLiteral("ctrl+r"));
    const QString recorder = Shown(QStringLiteral("^Voice tracking - Corvanta$"));
    ASSERT_FALSE(recorder.isEmpty()) << "the player did not start cuebooth";
    const testutil::ProcessRef recorderProcess(XDo({QStringLiteral("getwindowpid"), recorder}).toLongLong());
    struct EndRecorder {
        const testutil::ProcessRef& Process;
        ~EndRecorder() { Process.signal(SIGTERM); }
    } endRecorder{recorderProcess};
    KeysTo(recorder, {QStringLiteral("r")});
    QThread::sleep(2);
    KeysTo(recorder, {QStringLiteral("r")});
    KeysTo(recorder, {QStringLiteral("i")});
    QString dialog = Shown(QStringLiteral("^Save voice track$"));
    ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
    KeysTo(dialog, {QStringLiteral("Return")});
    QElapsedTimer t;
    t.start();
    while (rows() < 3 && t.elapsed() < 30000) QThread::msleep(200);
    ASSERT_EQ(rows(), 3) << "the take was not inserted";

    // Save (the button at the window's bottom left) onto the full disk.
    const QRect r = Geometry(recorder);
    ClickAt(r.topLeft() + QPoint(43, r.height() - 20));
    dialog = Shown(QStringLiteral("^Save voice track$"));
    ASSERT_FALSE(dialog.isEmpty()) << "Save opened no dialog";
    KeysTo(dialog, {QStringLiteral("ctrl+a")});
    XDo({QStringLiteral("type"), disk.filePath(QStringLiteral("take.wav"))});
    XDo({QStringLiteral("key"), QStringLiteral("Return")});
    const QString box = Shown(QStringLiteral("^Error$"));
    ASSERT_FALSE(box.isEmpty()) << "no box for the failed save";
    KeysTo(box, {QStringLiteral("Return")});
    ASSERT_TRUE(Gone(QStringLiteral("^Error$")));

    KeysTo(recorder, {QStringLiteral("i")});
    dialog = Shown(QStringLiteral("^Save voice track$"));
    EXPECT_FALSE(dialog.isEmpty()) << "Insert did not ask for a file again";
    if (!dialog.isEmpty()) KeysTo(dialog, {QStringLiteral("Escape")});
    EXPECT_TRUE(Gone(QStringLiteral("^Save voice track$")));
    EXPECT_EQ(rows(), 3) << QString::fromUtf8(testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist"))).toStdString();
}

// "Convert file..." on three rows (the playlist's menu by the Menu key, Tools, Convert
// file..., OK by Return) in a program folder without the conversion program: one "Error" box
// with the reason, one event-log line, no second start, and no progress window left, hidden or
// not. With the stand-in copied in as the conversion program, the three files are converted.
TEST_F(ToolWindowsProgram, ConverterThatCannotStartSaysSoOnce) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    for (const char* n : {"x.wav", "y.wav", "z.wav"}) ASSERT_TRUE(prog.tone(QLatin1String(n), 440, 60));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\nx.wav\ny.wav\nz.wav\n"));
    const QString fakeLog = prog.path(QStringLiteral("converter.log"));
    qputenv("CV_FAKE_LOG", QFile::encodeName(fakeLog));
    struct Unset {
        ~Unset() { qunsetenv("CV_FAKE_LOG"); }
    } unset;

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("Update UI done"), 120)) << prog.startupLog().toStdString();
    const QRect main = Geometry(window);
    const auto convert = [&] {
        // The playlist takes the focus (a click below its rows), a focused row (Down: the menu's
        // row commands need one), all rows, its menu.
        ClickAt(main.topLeft() + QPoint(700, 400));
        KeysTo(window, {QStringLiteral("Down"), QStringLiteral("ctrl+a")});
        XDo({QStringLiteral("key"), QStringLiteral("Menu")});
        QThread::msleep(500);
        XDo({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
             QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Return")});
        const QString dialog = Shown(QStringLiteral("^Converter$"));
        if (dialog.isEmpty()) return false;
        KeysTo(dialog, {QStringLiteral("Return")});
        return true;
    };
    const auto logLines = [&] { return prog.eventLog().filter(QStringLiteral("Unable to start Converter. Error: ")); };

    ASSERT_TRUE(convert()) << "the playlist's menu opened no converter";
    const QString box = Shown(QStringLiteral("^Error$"));
    ASSERT_FALSE(box.isEmpty()) << "no box for the program that cannot start";
    KeysTo(box, {QStringLiteral("Return")});
    EXPECT_TRUE(Gone(QStringLiteral("^Error$")));
    QThread::sleep(2);
    EXPECT_TRUE(Shown(QStringLiteral("^Error$"), 500).isEmpty()) << "a second box";
    EXPECT_TRUE(Gone(QStringLiteral("^Encoding file"), false)) << "the progress window was not freed";
    QElapsedTimer t;
    t.start();
    while (logLines().isEmpty() && t.elapsed() < 30000) QThread::msleep(100);
    EXPECT_EQ(logLines().size(), 1) << prog.eventLog().join('\n').toStdString();

    // The stand-in in its place: three files, each started once and finished.
    ASSERT_TRUE(QFile::copy(testutil::builtPath(CV_FAKE_CONVERTER), prog.path(QStringLiteral("Converter"))));
    ASSERT_TRUE(convert());
    const auto out = [&] { return QString::fromUtf8(testutil::readFile(fakeLog + QStringLiteral(".out"))); };
    t.restart();
    while (out().count(QStringLiteral("done ")) < 3 && t.elapsed() < 60000) QThread::msleep(100);
    EXPECT_EQ(out().count(QStringLiteral("done ")), 3) << out().toStdString();
    const QString runs = QString::fromUtf8(testutil::readFile(fakeLog));
    EXPECT_EQ(runs.count(u'\n'), 3) << runs.toStdString();
    for (const char* n : {"x.wav", "y.wav", "z.wav"}) EXPECT_TRUE(runs.contains(QLatin1String(n))) << n;
    EXPECT_TRUE(Gone(QStringLiteral("^Encoding file"), false)) << "the progress window was not freed";
    EXPECT_EQ(logLines().size(), 1);
}

// The event editor after the event overview was used as the operator uses it, with a screen
// reader's accessibility bus on: F3, the "List" button's sixth item "Events overview",
// "Analyze" until the day is drawn, "Export..." into a file, the overview closed by Escape, by
// its "Close" button or by the window manager's close; then a click on the "Top of hour" row
// (it shows selected) and "Edit...", a double click or Enter opens the editor on it each time
// (Enter starts no track), and OK with a new name saves the event into the events file. Once
// more as an assistive tool drives it: "Analyze", "Export..." and "Edit..." pressed through
// their accessibility actions. On the way, what the screen reader gets of the main window and
// the editor: every control it can reach has a name, the transport and mode buttons do not
// claim the keyboard focus the event list has, and the volume is a slider it reads and sets.
TEST_F(ToolWindowsProgram, EventEditorOpensOnTheClickedRowAfterTheOverviewWasUsed) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "ffmpeg", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    testutil::AccessibilityBus a11y;
    std::string why;
    ASSERT_TRUE(a11y.start(&why)) << why;
    using TNode = testutil::AccessibilityBus::Node;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 120));
    ASSERT_TRUE(prog.tone(QStringLiteral("short.wav"), 880, 2));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    // "Top of hour" every hour at minute 0, "Quarter" at 0, 15, 30 and 45, each playing the short
    // tone; their rows in colours found nowhere else.
    constexpr quint32 kTopRow = 0xB41EA0, kQuarterRow = 0x8C8214; // purple, teal
    const QString events = prog.path(QStringLiteral("Presets/Schedule/Default.sdl"));
    const QString every(24, QLatin1Char('1'));
    const auto event = [&](int AIndex, const char* AName, const char* AMinutes, quint32 AColor) {
        return QStringLiteral("[event%1]\r\nTaskName=%2\r\nFileName=%3\r\nDays=1111111\r\nTimeType=1\r\nHours=%4\r\n"
                              "Minutes=%5\r\nSeconds=0\r\nBackColor=%6\r\n\r\n")
            .arg(AIndex)
            .arg(QLatin1String(AName), prog.path(QStringLiteral("short.wav")), every, QLatin1String(AMinutes))
            .arg(AColor);
    };
    ASSERT_TRUE(testutil::writeFile(events, (event(0, "Top of hour", "0", kTopRow) + event(1, "Quarter", "0,15,30,45", kQuarterRow)).toUtf8()));

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")), QStringLiteral("^Corvanta"), a11y.environment());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("Update UI done"), 120)) << prog.startupLog().toStdString();
    const std::optional<TNode> app = a11y.application(p.processId());
    ASSERT_TRUE(app) << "the program is not on the accessibility bus";
    const QString main = window;
    Type(QStringLiteral("F3"));
    // The pixels close to a colour ($BBGGRR, as CountColor) on the screen: their bounding box
    // and their count.
    const auto colored = [&](const QByteArray& AScreen, quint32 AColor, const QRect& AIn = QRect(0, 0, 1280, 1024)) {
        const int r = int(AColor & 0xFF), g = int((AColor >> 8) & 0xFF), b = int((AColor >> 16) & 0xFF);
        const auto near = [](char AByte, int AValue) { return std::abs(int(quint8(AByte)) - AValue) <= 24; };
        QRect box;
        int n = 0;
        for (int y = std::max(0, AIn.top()); y <= std::min(1023, AIn.bottom()) && AScreen.size() == 1280 * 1024 * 3; ++y)
            for (int x = std::max(0, AIn.left()); x <= std::min(1279, AIn.right()); ++x) {
                const qsizetype i = (qsizetype(y) * 1280 + x) * 3;
                if (!near(AScreen[i], r) || !near(AScreen[i + 1], g) || !near(AScreen[i + 2], b)) continue;
                box |= QRect(x, y, 1, 1);
                ++n;
            }
        return std::pair{box, n};
    };
    // The "Top of hour" row as the event list shows it (unselected).
    QRect top;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && (top.width() < 100 || top.height() < 8)) {
        top = colored(Screen(), kTopRow).first;
        QThread::msleep(200);
    }
    ASSERT_TRUE(top.width() >= 100 && top.height() >= 8) << "F3 shows no \"Top of hour\" row";
    // The scheduler frame's buttons below its list: "Edit..." and "List" (the second and the
    // fourth of the four).
    const QRect frame = Geometry(main);
    const QPoint edit = frame.topLeft() + QPoint(119, 586), listButton = frame.topLeft() + QPoint(279, 586);

    // The objects a screen reader finds on the screen below ARoot for which AMatch (given the
    // object and its role) holds, as "role 'name' at x,y". What is not shown (closed menus,
    // hidden pages) is not walked.
    using B = testutil::AccessibilityBus;
    const auto shownWhere = [&](const TNode& ARoot, const std::function<bool(const TNode&, int)>& AMatch) {
        QStringList out;
        std::function<void(const TNode&)> walk = [&](const TNode& N) {
            for (const TNode& k : a11y.children(N)) {
                if (!a11y.has(k, B::Showing)) continue;
                if (AMatch(k, a11y.role(k))) {
                    const QRect r = a11y.extents(k);
                    out << QStringLiteral("%1 '%2' at %3,%4").arg(a11y.roleName(k), a11y.name(k)).arg(r.x()).arg(r.y());
                }
                walk(k);
            }
        };
        walk(ARoot);
        return out.join(QStringLiteral("; ")).toStdString();
    };
    // The controls of a role the operator works with that have no name: none.
    const auto unnamed = [&](const TNode& ARoot) {
        static const QList<int> roles{B::PushButton, B::ToggleButton, B::CheckBox, B::RadioButton, B::Slider,
                                      B::Text,       B::Entry,        B::ComboBox, B::SpinButton,  B::Separator,
                                      B::Unknown,    B::PageTab,      B::Filler};
        return shownWhere(ARoot, [&](const TNode& N, int ARole) {
            // A panel is a filler; a filler that takes the focus is a control of its own.
            return roles.contains(ARole) && a11y.name(N).isEmpty() && (ARole != B::Filler || a11y.has(N, B::Focusable));
        });
    };
    {
        SCOPED_TRACE("the main window through the accessibility bus");
        std::optional<TNode> mainNode;
        for (const TNode& w : a11y.children(*app))
            if (a11y.name(w).startsWith(QLatin1String("Corvanta"))) mainNode = w;
        ASSERT_TRUE(mainNode);
        EXPECT_EQ(unnamed(*mainNode), "") << "controls without a name";
        // The keys go to the event list: no transport or mode button says it has them.
        ClickAt(top.center());
        static const QStringList buttons{"push button", "check box", "toggle button"};
        for (const char* name : {"Play", "Pause", "Stop", "Next track", "Repeat", "Shuffle", "Repeat list", "MIC"}) {
            const std::optional<TNode> b = a11y.find(*mainNode, [&](const TNode& N) {
                return a11y.name(N) == QLatin1String(name) && buttons.contains(a11y.roleName(N));
            });
            ASSERT_TRUE(b) << name;
            EXPECT_FALSE(a11y.has(*b, testutil::AccessibilityBus::Focused)) << name << " claims the keyboard focus";
        }
        // Nor does the current tab of a strip the keys are not in.
        EXPECT_EQ(shownWhere(*mainNode, [&](const TNode& N, int ARole) { return ARole == B::PageTab && a11y.has(N, B::Focused); }),
                  "")
            << "tabs that claim the keyboard focus";
        // The master volume: a slider with a value, which the screen reader sets.
        const std::optional<TNode> volume = a11y.byName(*mainNode, QStringLiteral("slider"), QStringLiteral("Volume"));
        ASSERT_TRUE(volume);
        ASSERT_TRUE(a11y.value(*volume));
        EXPECT_TRUE(a11y.setValue(*volume, 500));
        t.restart();
        while (a11y.value(*volume).value_or(-1) != 500 && t.elapsed() < 10000) QThread::msleep(100);
        EXPECT_EQ(a11y.value(*volume).value_or(-1), 500);
        EXPECT_TRUE(a11y.act(*volume, QStringLiteral("Increase")));
        t.restart();
        while (a11y.value(*volume).value_or(-1) != 510 && t.elapsed() < 10000) QThread::msleep(100);
        EXPECT_EQ(a11y.value(*volume).value_or(-1), 510);
    }

    struct TClose {
        const char* Name;
        int Way;       // 0 Escape, 1 the "Close" button, 2 the window manager's close
        bool Actions; // "Analyze" and "Export..." pressed through their accessibility actions
    };
    struct TOpen {
        const char* Name;
        int Way; // 0 "Edit...", 1 a double click on the row, 2 Enter, 3 "Edit..." by its accessibility action
    };
    const TClose closes[] = {{"Escape, the buttons pressed by an assistive tool", 0, true},
                             {"Escape", 0, false},
                             {"the Close button", 1, false},
                             {"the window manager's close", 2, false}};
    const TOpen opens[] = {{"Edit... pressed by an assistive tool", 3}, {"Edit...", 0}, {"a double click", 1}, {"Enter", 2}};
    int saved = 0;
    for (const TClose& close : closes) {
        SCOPED_TRACE(close.Name);
        // List > Events overview.
        window = main;
        ClickAt(listButton);
        QThread::msleep(500);
        XDo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
             QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        const QString overview = Shown(QStringLiteral("^Events$"));
        ASSERT_FALSE(overview.isEmpty()) << "List > Events overview opened no overview";
        const QRect ov = Geometry(overview);
        std::optional<TNode> ovNode;
        const auto press = [&](const char* AButton) {
            t.restart();
            while (!ovNode && t.elapsed() < 30000) {
                ovNode = a11y.window(*app, QStringLiteral("Events"));
                if (!ovNode) QThread::msleep(200);
            }
            const std::optional<TNode> b = ovNode ? a11y.byName(*ovNode, QStringLiteral("push button"), QLatin1String(AButton), true)
                                                  : std::nullopt;
            return b && a11y.act(*b, QStringLiteral("Press"));
        };
        // Analyze: done when the day is drawn ("Quarter" is the list's second event: the second
        // colour of the palette, $DC3912).
        if (close.Actions) ASSERT_TRUE(press("Analyze")) << "no Analyze to press";
        else ClickAt(ov.topLeft() + QPoint(462, 22));
        t.restart();
        while (colored(Screen(), 0xDC3912, ov).second < 500 && t.elapsed() < 240000) QThread::msleep(500);
        ASSERT_GE(colored(Screen(), 0xDC3912, ov).second, 500) << "the analysis drew no day";
        // Export... into a file.
        const QString csv = prog.path(QStringLiteral("day-%1-%2.csv").arg(close.Way).arg(close.Actions));
        if (close.Actions) ASSERT_TRUE(press("Export")) << "no Export... to press";
        else ClickAt(ov.topLeft() + QPoint(656, 22));
        const QString save = Shown(QStringLiteral("^Save As$"));
        ASSERT_FALSE(save.isEmpty()) << "Export... opened no save dialog";
        TextTo(save, csv);
        KeysTo(save, {QStringLiteral("Return")});
        ASSERT_TRUE(Gone(QStringLiteral("^Save As$")));
        t.restart();
        while (testutil::readFile(csv).count("\r\n") < 121 && t.elapsed() < 30000) QThread::msleep(100);
        const QByteArray rows = testutil::readFile(csv);
        EXPECT_EQ(rows.count("\r\nTop of hour"), 24);
        EXPECT_EQ(rows.count("\r\nQuarter"), 96);
        // The overview closed.
        if (close.Way == 0) KeysTo(overview, {QStringLiteral("Escape")});
        if (close.Way == 1) ClickAt(ov.topLeft() + QPoint(742, 231));
        if (close.Way == 2) {
            ASSERT_TRUE(RequestClose(overview));
        }
        ASSERT_TRUE(Gone(QStringLiteral("^Events$"))) << "the overview stayed open";

        for (const TOpen& open : opens) {
            if (open.Way == 3 && !close.Actions) continue;
            SCOPED_TRACE(open.Name);
            // A click on the row: it shows selected (its own colour gives way to the selection's).
            ClickAt(top.center());
            t.restart();
            while (colored(Screen(), kTopRow, top).second > top.width() * top.height() / 4 && t.elapsed() < 10000)
                QThread::msleep(100);
            ASSERT_LE(colored(Screen(), kTopRow, top).second, top.width() * top.height() / 4) << "the row does not show selected";
            if (open.Way == 0) ClickAt(edit);
            if (open.Way == 1)
                XDo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                     QStringLiteral("80"), QStringLiteral("1")});
            const qsizetype starts = prog.eventLog().filter(QStringLiteral("a.wav")).size();
            if (open.Way == 2) XDo({QStringLiteral("key"), QStringLiteral("Return")});
            if (open.Way == 3) {
                const std::optional<TNode> button = a11y.byName(*app, QStringLiteral("push button"), QStringLiteral("Edit..."));
                ASSERT_TRUE(button);
                EXPECT_TRUE(a11y.has(*button, testutil::AccessibilityBus::Enabled)) << "Edit... is not enabled";
                EXPECT_TRUE(a11y.act(*button, QStringLiteral("Press")));
            }
            const QString editor = Shown(QStringLiteral("^Event$"));
            EXPECT_FALSE(editor.isEmpty()) << "the event editor did not open";
            if (!editor.isEmpty()) {
                if (open.Way == 3) {
                    SCOPED_TRACE("the event editor through the accessibility bus");
                    const std::optional<TNode> dialog = a11y.window(*app, QStringLiteral("Event"));
                    ASSERT_TRUE(dialog);
                    EXPECT_EQ(unnamed(*dialog), "") << "controls without a name";
                }
                // A new name (the name box is the fourth stop after the action box), then OK.
                const QString name = QStringLiteral("Top of hour %1").arg(++saved);
                KeysTo(editor, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                                QStringLiteral("ctrl+a")});
                TextTo(editor, name);
                KeysTo(editor, {QStringLiteral("Return")});
                EXPECT_TRUE(Gone(QStringLiteral("^Event$"))) << "OK did not close the editor";
                t.restart();
                while (!QString::fromUtf8(testutil::readFile(events)).contains(QStringLiteral("TaskName=") + name) && t.elapsed() < 30000)
                    QThread::msleep(100);
                EXPECT_TRUE(QString::fromUtf8(testutil::readFile(events)).contains(QStringLiteral("TaskName=") + name))
                    << "OK did not save the event";
            }
            // The key was the list's: the playing track did not start again.
            EXPECT_EQ(prog.eventLog().filter(QStringLiteral("a.wav")).size(), starts) << prog.eventLog().join('\n').toStdString();
        }
    }
}


// A station's cart wall: the profile of the cart tests (the window at the screen's top left
// corner, the cart wall of 3 x 3 tiles beside the playlist with the carts ACarts (file names
// of the folder, from the first tile on), the explorer on the data folder, and AMore).
QByteArray CartWallProfile(const ProgramFolder& AProg, const QStringList& ACarts, const QString& AMore = QString()) {
    QString items;
    for (const QString& c : ACarts)
        items += QStringLiteral("        item\r\n          FN = '%1'\r\n          Title = '%2'\r\n        end\r\n")
                     .arg(AProg.path(c), QFileInfo(c).completeBaseName());
    return QStringLiteral("object TProfileStd\r\n  WorkZones = 2\r\n  FormLeft = 0\r\n  FormTop = 0\r\n  FormWidth = 1270\r\n"
                          "  FormHeight = 1000\r\n  ExplorerPath = '%1'\r\n%2"
                          "  Zone2Tabs = <\r\n    item\r\n      Caption = 'Carts'\r\n      TabType = 2\r\n    end>\r\n"
                          "  CartPanelSetZ2 = <\r\n    item\r\n      CartItems = <\r\n%3      >\r\n      Cols = 3\r\n"
                          "      Rows = 3\r\n    end>\r\nend\r\n")
        .arg(AProg.folder(), AMore, items.isEmpty() ? QString() : items.chopped(2))
        .toUtf8();
}

// The shown object below ARoot whose name is AName (of a role in ARoles when given), its
// extents; an empty rectangle when there is none within 20 s.
QRect ShownNamed(testutil::AccessibilityBus& A11y, const testutil::AccessibilityBus::Node& ARoot, const QString& AName,
                 const QStringList& ARoles = {}) {
    QElapsedTimer t;
    t.start();
    do {
        const auto n = A11y.find(ARoot, [&](const testutil::AccessibilityBus::Node& N) {
            return A11y.name(N) == AName && A11y.has(N, testutil::AccessibilityBus::Showing) &&
                   (ARoles.isEmpty() || ARoles.contains(A11y.roleName(N)));
        });
        if (n) return A11y.extents(*n);
        QThread::msleep(200);
    } while (t.elapsed() < 20000);
    return QRect();
}

// Files and a playlist row dragged onto the cart tiles by real drags (the button held down over
// several moves), with a tone on air and the screen reader's bus on: c.wav from the explorer
// onto tile 1, d.wav from another program onto tile 2, the list's second row (e.wav) onto tile 3.
// Each tile then names its file, and a click on it plays that file; the program lives on.
TEST_F(ToolWindowsProgram, FilesAndRowsDraggedOntoCartTilesPlay) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    testutil::AccessibilityBus a11y;
    std::string why;
    ASSERT_TRUE(a11y.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    struct Tone {
        const char* File;
        int Hz;
    };
    for (const Tone& t : {Tone{"a.wav", 440}, Tone{"e.wav", 770}, Tone{"c.wav", 660}, Tone{"d.wav", 990}})
        ASSERT_TRUE(prog.tone(QLatin1String(t.File), t.Hz, t.Hz == 440 ? 240 : 60));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\ne.wav\n"));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")), CartWallProfile(prog, {})));
    ASSERT_TRUE(pulse.startMonitor());

    QProcess p;
    StopAtEnd stop{p};
    StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")), QStringLiteral("^Corvanta"), a11y.environment());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the tone is not heard\n" << prog.startupLog().toStdString();
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
    const std::optional<testutil::AccessibilityBus::Node> app = a11y.application(p.processId());
    ASSERT_TRUE(app) << "the program is not on the accessibility bus";
    const QStringList cells{QStringLiteral("table cell"), QStringLiteral("tree item"), QStringLiteral("list item")};
    // The empty tiles are buttons named by their numbers.
    QList<QRect> tiles;
    for (const char* n : {"1", "2", "3"}) {
        tiles << ShownNamed(a11y, *app, QLatin1String(n), {QStringLiteral("push button")});
        ASSERT_FALSE(tiles.last().isEmpty()) << "no tile " << n;
    }
    QProcess source;
    StopAtEnd stopSource{source};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    source.setProcessEnvironment(env);
    source.start(testutil::builtPath(CV_DRAG_SOURCE), {prog.path(QStringLiteral("d.wav"))});
    ASSERT_TRUE(source.waitForStarted(30000));
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!said.contains("ready") && waited.elapsed() < 60000) {
        source.waitForReadyRead(200);
        said += source.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("ready")) << "the drag source did not show";
    const QString sourceWindow = FindWindow(QStringLiteral("^Drag source$"));
    ASSERT_FALSE(sourceWindow.isEmpty());

    // A drag as a hand makes it: press, moves past the drag distance, over the target, release.
    const auto drag = [&](QPoint AFrom, QPoint ATo) {
        XDo({QStringLiteral("mousemove"), QString::number(AFrom.x()), QString::number(AFrom.y())});
        QThread::msleep(300);
        XDo({QStringLiteral("mousedown"), QStringLiteral("1")});
        QThread::msleep(200);
        for (int i = 1; i <= 8; ++i) {
            const QPoint at = AFrom + (ATo - AFrom) * i / 8 + QPoint(0, i < 8 ? 12 : 0);
            XDo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
            QThread::msleep(100);
        }
        QThread::msleep(300);
        XDo({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    struct Drop {
        const char* What;
        QRect From;
        int Tile;
        const char* Title;
        int Hz;
    };
    const Drop drops[] = {
        {"from the explorer", ShownNamed(a11y, *app, QStringLiteral("c.wav"), cells), 0, "c", 660},
        {"from another program", Geometry(sourceWindow), 1, "d", 990},
        {"a playlist row", ShownNamed(a11y, *app, QStringLiteral("e"), cells), 2, "e", 770},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.What);
        ASSERT_FALSE(d.From.isEmpty()) << "nothing to drag";
        drag(d.From.center(), tiles[d.Tile].center());
        EXPECT_FALSE(ShownNamed(a11y, *app, QLatin1String(d.Title), {QStringLiteral("push button")}).isEmpty())
            << "the tile does not hold the file";
        ASSERT_FALSE(p.waitForFinished(200)) << "the program ended";
        ClickAt(tiles[d.Tile].center());
        EXPECT_NE(WaitFor(d.Hz, true, 10000), 0u) << "the tile does not play the file";
    }
    // The other program's drag ended as a copy.
    source.waitForReadyRead(1000);
    said += source.readAllStandardOutput();
    EXPECT_TRUE(said.contains("dropped 1")) << said.toStdString();
    EXPECT_FALSE(p.waitForFinished(200)) << "the program ended";
    EXPECT_NE(WaitFor(440, true, 5000), 0u) << "the air stopped";
    EXPECT_TRUE(QDir(prog.folder()).entryList({QStringLiteral("bugreport_*.txt")}).isEmpty());
}

// File > Exit after the carts were used: a cart played (and still playing); then once more
// with an auxiliary player playing in the left panel and the list's second row pre-listened on
// a second card (Alt+R). Each time the program ends with code 0 by its own close, "Exit" the
// event log's last line, and no bug report.
TEST_F(ToolWindowsProgram, ExitAfterCartsAuxiliaryPlayerAndPrelistenIsClean) {
    StartDisplayAndSound({"Xvfb", "xdotool", "sox", "parec", "pactl", "pulseaudio"});
    ASSERT_FALSE(HasFatalFailure());
    StartSecondSink();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList cells{QStringLiteral("table cell"), QStringLiteral("tree item"), QStringLiteral("list item")};
    for (const bool more : {false, true}) {
        SCOPED_TRACE(more ? "cart, auxiliary player and pre-listen" : "cart");
        // A bus of its own for each program: the registry of one that has just ended may still
        // be busy with it when the next one comes.
        testutil::AccessibilityBus a11y;
        std::string why;
        ASSERT_TRUE(a11y.start(&why)) << why;
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 240));
        ASSERT_TRUE(prog.tone(QStringLiteral("e.wav"), 770, 60));
        ASSERT_TRUE(prog.tone(QStringLiteral("c.wav"), 660, 60));
        ASSERT_TRUE(prog.tone(QStringLiteral("f.wav"), 550, 60));
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\ne.wav\n"));
        // The auxiliary player on the left panel's tab, its list holding f.wav.
        const QString aux = QStringLiteral("  LeftTabIdx = 4\r\n  ZoneLTabs = <\r\n    item\r\n      Caption = 'AUX0'\r\n"
                                           "      TabType = 6\r\n      PlaylistContents = '#EXTM3U'#13#10'%1'#13#10\r\n    end>\r\n")
                                .arg(prog.path(QStringLiteral("f.wav")));
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Profile/Default.prf")),
                                        CartWallProfile(prog, {QStringLiteral("c.wav")}, more ? aux : QString())));
        // Main on the first card, Prelisten on the second (a card of its own takes it).
        const auto slot = [](const char* AType, int AMethod, const char* AId) {
            return QByteArray("    item\r\n      DevType = ") + AType + "\r\n      Method = " + QByteArray::number(AMethod) +
                   "\r\n      DeviceID = '" + AId + "'\r\n    end";
        };
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                        "object SystemIni: TSystemIni\r\n  OutputDevice = <\r\n" + slot("odMixer", 1, ":default") +
                                            "\r\n" + slot("odNotUsed", 1, ":decode") + "\r\n" + slot("odRegular", 1, "ALSA:second") +
                                            "\r\n" + slot("odNotUsed", 1, ":decode") + "\r\n" + slot("odNotUsed", 1, ":decode") +
                                            ">\r\nend\r\n"));
        ASSERT_TRUE(pulse.startMonitor());
        QProcess p;
        StopAtEnd stop{p};
        StartWindow(p, prog, prog.path(QStringLiteral("list.m3u8")), QStringLiteral("^Corvanta"), a11y.environment());
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(WaitFor(440, true, 120000), 0u) << "the tone is not heard\n" << prog.startupLog().toStdString();
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
        const std::optional<testutil::AccessibilityBus::Node> app = a11y.application(p.processId());
        ASSERT_TRUE(app) << "the program is not on the accessibility bus";

        const QRect cart = ShownNamed(a11y, *app, QStringLiteral("c"), {QStringLiteral("push button")});
        ASSERT_FALSE(cart.isEmpty()) << "no cart tile \"c\"";
        ClickAt(cart.center());
        EXPECT_NE(WaitFor(660, true, 10000), 0u) << "the cart does not play";
        if (more) {
            // The auxiliary player's row, double-clicked, plays.
            const QRect row = ShownNamed(a11y, *app, QStringLiteral("f"), cells);
            ASSERT_FALSE(row.isEmpty()) << "no row \"f\" in the auxiliary player";
            XDo({QStringLiteral("mousemove"), QString::number(row.center().x()), QString::number(row.center().y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
            EXPECT_NE(WaitFor(550, true, 10000), 0u) << "the auxiliary player does not play";
            // The list's second row selected, Alt+R: the pre-listen on the second card.
            const QRect second = ShownNamed(a11y, *app, QStringLiteral("e"), cells);
            ASSERT_FALSE(second.isEmpty()) << "no row \"e\" in the playlist";
            ClickAt(second.center());
            Type(QStringLiteral("alt+r"));
            EXPECT_FALSE(Shown(QStringLiteral("e\\.wav")).isEmpty()) << "Alt+R opened no pre-listen";
            EXPECT_NE(WaitFor(770, true, 20000, Sink::Second), 0u) << "the pre-listen is not heard";
        }
        // File > Exit: the menu opened at the window's top left corner, its last item, and Yes to
        // "Are you sure?".
        XDo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        XDo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("15"), QStringLiteral("8"),
             QStringLiteral("click"), QStringLiteral("1")});
        XDo({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        const QString ask = FindWindow(QStringLiteral("^Close Corvanta$"));
        ASSERT_FALSE(ask.isEmpty()) << "File > Exit asked nothing";
        XDo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), ask});
        XDo({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(prog.eventLog().value(prog.eventLog().size() - 1).endsWith(QStringLiteral(";Exit;")))
            << prog.eventLog().join('\n').toStdString();
        EXPECT_TRUE(QDir(prog.folder()).entryList({QStringLiteral("bugreport_*.txt")}).isEmpty());
        (void)pulse.stopMonitor();
    }
}

} // namespace
