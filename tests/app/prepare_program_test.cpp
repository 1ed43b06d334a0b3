// The real program preparing items for air on the private sound server: a row whose file
// never opens (a FIFO standing for a share that hangs), long quiet items, a 10-hour MP3, and a
// playing file cut short. The air is recorded from the null sink's monitor; the remote API is
// asked all along how the player plays, and how long it takes to answer.
#include "loopback_port.h"
#include "program_folder.h"
#include "program_remote.h"
#include "pulse_server.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace prepare_program {

constexpr int kRate = 48000;
constexpr double kWin = 0.01; // analysis window, s
constexpr int kWinFrames = int(kRate * kWin);

// What the recording holds, window by window.
struct Air {
    std::vector<float> rec; // interleaved stereo

    size_t windows() const { return rec.size() / (2 * size_t(kWinFrames)); }
    // RMS of the left channel in window i.
    double rms(size_t i) const {
        double s = 0;
        for (int k = 0; k < kWinFrames; ++k) {
            const double v = rec[(i * kWinFrames + size_t(k)) * 2];
            s += v * v;
        }
        return std::sqrt(s / kWinFrames);
    }
    // The tone's amplitude in the 50 ms starting at window i.
    double tone(size_t i, double hz) const {
        const size_t at = i * kWinFrames * 2;
        if (at + size_t(5 * kWinFrames) * 2 > rec.size()) return 0;
        return testutil::toneAmplitude(&rec[at], size_t(5 * kWinFrames), hz, kRate, 2);
    }
    // Seconds of the first and the last 50 ms in which the tone sounds (-1 when never).
    std::pair<double, double> span(double hz, double from = 0) const {
        double first = -1, last = -1;
        for (size_t i = size_t(from / kWin); i + 5 <= windows(); i += 5)
            if (tone(i, hz) > 0.02) {
                if (first < 0) first = double(i) * kWin;
                last = double(i) * kWin;
            }
        return {first, last};
    }
    // The longest silence (left channel below -60 dBFS) between the first and the last sound,
    // in seconds.
    double longestGap(double from = 0, double to = 1e9) const {
        size_t first = windows(), last = 0;
        for (size_t i = size_t(from / kWin); i < windows() && double(i) * kWin < to; ++i)
            if (rms(i) > 0.001) {
                first = std::min(first, i);
                last = i;
            }
        size_t run = 0, best = 0;
        for (size_t i = first; i <= last && i < windows(); ++i) {
            run = rms(i) > 0.001 ? 0 : run + 1;
            best = std::max(best, run);
        }
        return double(best) * kWin;
    }
};

// The program run by a test: its folder, the sound server, the remote API asked every 200 ms
// from a thread of the test (the slowest answer kept), and the recording.
struct ProgramRun {
    ProgramFolder prog;
    testutil::PulseServer server;
    QProcess p;
    int port = 0;
    std::thread asker;
    std::atomic<bool> asking{false};
    std::atomic<qint64> slowest{0};
    std::atomic<int> unanswered{0};
    std::mutex infoLock;
    QByteArray lastInfo;

    bool setUp(std::string* why, const QString& extra = QString()) {
        if (!testutil::haveTool("sox") || !testutil::haveTool("lame") || !testutil::haveTool("curl")) {
            *why = "sox, lame and curl are needed";
            return false;
        }
        if (!server.start(why) || !prog.ok()) return false;
        port = testutil::freeLoopbackPort();
        return testutil::writeRemoteSettings(prog, port, QStringLiteral("  PlaybackDebugLog = True\r\n") + extra);
    }
    QString list(const QByteArray& body) const {
        const QString l = prog.path(QStringLiteral("list.m3u8"));
        return testutil::writeFile(l, "#EXTM3U\n" + body) ? l : QString();
    }
    // Starts the program (on the list when given) and the recording; true once it runs.
    bool start(const QString& listFile) {
        if (!server.startMonitor()) return false;
        QStringList args;
        if (!listFile.isEmpty()) args << QStringLiteral("list") << listFile;
        p.start(prog.exe(), args);
        if (!p.waitForStarted(30000) || !prog.waitForLog(QStringLiteral("Running"), 120)) return false;
        asking = true;
        asker = std::thread([this] {
            while (asking) {
                QElapsedTimer t;
                t.start();
                const QByteArray info = testutil::remoteGet(port, QStringLiteral("pass=pw&action=playbackinfo"));
                const qint64 ms = t.elapsed();
                if (info.isEmpty()) ++unanswered;
                slowest = std::max<qint64>(slowest, ms);
                {
                    std::lock_guard g(infoLock);
                    lastInfo = info;
                }
                QThread::msleep(200);
            }
        });
        return true;
    }
    QByteArray info() {
        std::lock_guard g(infoLock);
        return lastInfo;
    }
    bool waitPlaying(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (info().contains("state=\"play\"")) return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Ends the program with SIGTERM; the seconds it took to end (-1 when it did not within a
    // minute), and the recording.
    double stop(Air& AAir) {
        asking = false;
        if (asker.joinable()) asker.join();
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        const bool ended = p.waitForFinished(60000);
        const double took = ended ? t.elapsed() / 1000.0 : -1;
        if (!ended) p.kill();
        AAir.rec = server.stopMonitor();
        return took;
    }
    QString debugLog() const {
        return QString::fromUtf8(testutil::readFile(prog.path(QStringLiteral("Log/playbackdebuglog.txt"))));
    }
    ~ProgramRun() {
        asking = false;
        if (asker.joinable()) asker.join();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }
};

// A tone made by sox: mono or stereo 48 kHz, at `AVolume` of full scale.
bool Tone(const ProgramFolder& prog, const QString& name, int hz, double seconds, double volume = 0.5) {
    return testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", prog.path(name), "synth",
                                                     QString::number(seconds), "sine", QString::number(hz), "vol",
                                                     QString::number(volume)});
}

// An MP3 of a tone made by sox and lame.
bool Mp3(const ProgramFolder& prog, const QString& name, int hz, double seconds, double volume = 0.5) {
    const QString wav = name + QStringLiteral(".wav");
    return Tone(prog, wav, hz, seconds, volume) &&
           testutil::runTool(QStringLiteral("lame"), {"--quiet", "-b", "128", prog.path(wav), prog.path(name)}) &&
           QFile::remove(prog.path(wav));
}

// A playing file cut short (truncated to half, to nothing, or overwritten in place by a
// shorter file) ends early, before the next item's preload point: the next item, an MP3, is
// on air within 250 ms of the end.
TEST(PrepareProgram, PlayingFileCutShortIsFollowedAtOnce) {
    struct Case {
        const char* name;
        std::function<bool(const QString& AFile, const ProgramFolder&)> cut;
    };
    const Case cases[] = {
        {"truncated to half", [](const QString& f, const ProgramFolder&) { return ::truncate(qPrintable(f), QFileInfo(f).size() / 2) == 0; }},
        {"truncated to nothing", [](const QString& f, const ProgramFolder&) { return ::truncate(qPrintable(f), 0) == 0; }},
        {"overwritten in place", [](const QString& f, const ProgramFolder& prog) {
             const QByteArray other = testutil::readFile(prog.path(QStringLiteral("short.wav")));
             QFile o(f);
             return !other.isEmpty() && o.open(QIODevice::ReadWrite | QIODevice::Truncate) && o.write(other) == other.size();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        std::string why;
        ASSERT_TRUE(run.setUp(&why)) << why;
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("a.wav"), 440, 24));
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("short.wav"), 660, 2));
        ASSERT_TRUE(Mp3(run.prog, QStringLiteral("b.mp3"), 880, 60));
        ASSERT_TRUE(run.start(run.list("a.wav\nb.mp3\n")));
        ASSERT_TRUE(run.waitPlaying(60000));
        QThread::msleep(4000);
        ASSERT_TRUE(c.cut(run.prog.path(QStringLiteral("a.wav")), run.prog));
        QThread::msleep(12000);
        Air air;
        EXPECT_GE(run.stop(air), 0);
        const auto [b0, b1] = air.span(880);
        ASSERT_GE(b0, 0) << "the next item was not heard";
        const double gap = air.longestGap(0, b0 + 1);
        EXPECT_LT(gap, 0.25) << run.debugLog().toStdString();
        std::fprintf(stderr, "%s: longest silence before the next item %.2f s\n", c.name, gap);
    }
}

} // namespace prepare_program
