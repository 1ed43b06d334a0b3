// The player program run as a station runs it: its own program folder (which is then its data
// folder), a list on the command line, ended by a signal.
#include "pulse_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <csignal>

namespace {

// A copy of the program in a folder of its own, so that its data folder is private.
class ProgramFolder {
public:
    ProgramFolder() {
        m_exe = m_dir.filePath(QStringLiteral("corvanta"));
        m_ok = QFile::copy(QStringLiteral(CV_PLAYER_PROGRAM), m_exe);
    }
    bool ok() const { return m_ok && m_dir.isValid(); }
    QString exe() const { return m_exe; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString startupLog() const { return QString::fromUtf8(testutil::readFile(path(QStringLiteral("Log/startuplog.txt")))); }

private:
    QTemporaryDir m_dir;
    QString m_exe;
    bool m_ok = false;
};

// Bad command lines: the program says why on standard error and in the start-up log, plays
// nothing and exits with a non-zero code.
TEST(PlayerProgram, MissingOrUnreadableListFails) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString folder = prog.path(QStringLiteral("afolder"));
    QDir().mkpath(folder);
    const QString binary = prog.path(QStringLiteral("binary.m3u8"));
    ASSERT_TRUE(testutil::writeFile(binary, QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16)));
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("list"), prog.path(QStringLiteral("missing.m3u8"))}, "file not found"},
        {{QStringLiteral("list"), folder}, "is a folder"},
        {{QStringLiteral("list"), binary}, "Unable to read the playlist"},
        {{QStringLiteral("file"), prog.path(QStringLiteral("missing.mp3"))}, "file not found"},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(prog.exe(), c.args);
        ASSERT_TRUE(p.waitForFinished(60000)) << c.args.join(' ').toStdString();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(p.exitCode(), 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << err.toStdString();
        EXPECT_TRUE(err.contains(c.args[1])) << err.toStdString();
        EXPECT_TRUE(prog.startupLog().contains(QString::fromLatin1(c.says))) << prog.startupLog().toStdString();
    }
}

// Waits (generously: the machine may be busy) until the start-up log holds the text.
bool WaitForLog(const ProgramFolder& AProg, const QString& AText, int ASeconds) {
    for (int i = 0; i < ASeconds * 10; ++i) {
        if (AProg.startupLog().contains(AText)) return true;
        QThread::msleep(100);
    }
    return false;
}

// SIGINT and SIGTERM end a run cleanly: exit code 0, the start-up log written to its end.
TEST(PlayerProgram, SignalsShutDownCleanly) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\nnothing-here.wav\n"));
    for (const int sig : {SIGTERM, SIGINT}) {
        QFile::remove(prog.path(QStringLiteral("Log/startuplog.txt")));
        QProcess p;
        p.start(prog.exe(), {QStringLiteral("list"), list});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(WaitForLog(prog, QStringLiteral("Running"), 120)) << prog.startupLog().toStdString();
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(p.exitCode(), 0) << sig;
        const QString log = prog.startupLog();
        EXPECT_TRUE(log.contains(QStringLiteral("Signal received"))) << log.toStdString();
        EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Shut down"))) << log.toStdString();
    }
}

// A list plays on the default sound device as a station would run it: the sound server's
// null sink stands in for the sound card and its monitor is recorded. The two tracks (440 Hz,
// then 880 Hz) are heard in order, the second following the first with no dead air between.
TEST(PlayerProgram, ListPlaysOnTheDefaultSoundDevice) {
    if (!testutil::PulseServer::available() || !testutil::haveTool("sox") || !testutil::haveTool("parec"))
        GTEST_SKIP() << "pulseaudio, parec or sox is not installed";
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    for (const auto& [name, freq] : {std::pair{"a.wav", "440"}, std::pair{"b.wav", "880"}})
        ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"),
                                      {"-n", "-r", "48000", "-c", "2", prog.path(QString::fromLatin1(name)), "synth", "4",
                                       "sine", QString::fromLatin1(freq), "vol", "0.5"}));
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\na.wav\nb.wav\n"));

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(prog.exe(), {QStringLiteral("list"), list});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(WaitForLog(prog, QStringLiteral("Running"), 120)) << prog.startupLog().toStdString();
    QThread::sleep(11); // both tracks play out in real time
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<float> rec = server.stopMonitor();
    ASSERT_FALSE(prog.startupLog().contains(QStringLiteral("no-sound device"))) << prog.startupLog().toStdString();

    // Dominant frequency of each 50 ms window of the left channel (zero crossings), 0 when quiet.
    const int win = 2400;
    std::vector<double> freqs;
    for (size_t start = 0; start + 2 * win <= rec.size(); start += 2 * win) {
        double energy = 0;
        int crossings = 0;
        for (int i = 0; i < win; ++i) {
            const float x = rec[start + 2 * i];
            energy += double(x) * x;
            if (i > 0 && (rec[start + 2 * (i - 1)] < 0) != (x < 0)) ++crossings;
        }
        freqs.push_back(std::sqrt(energy / win) > 0.05 ? crossings / 2.0 / 0.05 : 0.0);
    }
    auto near = [](double f, double target) { return std::fabs(f - target) < 0.1 * target; };
    int first = -1, last = -1, firstB = -1, lastA = -1, countA = 0, countB = 0;
    for (int i = 0; i < int(freqs.size()); ++i) {
        if (freqs[i] == 0) continue;
        if (first < 0) first = i;
        last = i;
        if (near(freqs[i], 440)) {
            lastA = i;
            ++countA;
        }
        if (near(freqs[i], 880)) {
            if (firstB < 0) firstB = i;
            ++countB;
        }
    }
    ASSERT_GE(first, 0) << "nothing was heard";
    EXPECT_GT(countA, 20) << "the first track was not heard";
    EXPECT_GT(countB, 20) << "the second track was not heard";
    EXPECT_LT(lastA, firstB + 2) << "the first track played after the second had started";
    // No dead air between the first sound and the last: at most 200 ms of quiet in a row.
    int quiet = 0, longestQuiet = 0;
    for (int i = first; i <= last; ++i) {
        quiet = freqs[i] == 0 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LE(longestQuiet, 4);
}

} // namespace
