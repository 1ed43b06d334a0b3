// The player program on its data module: the creation order in the start-up log, and a
// command item of the list run through the executor while the list plays on the sound server.
#include "pulse_server.h"
#include "program_folder.h"
#include "no_sound_card.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <csignal>

namespace {


// The line numbers of the texts in the log ("[time] text" lines), each searched after the one
// before it; -1 for a text not found.
std::vector<qsizetype> Positions(const QString& ALog, const QStringList& ATexts) {
    const QStringList lines = ALog.split(QLatin1Char('\n'));
    std::vector<qsizetype> at;
    qsizetype from = 0;
    for (const QString& t : ATexts) {
        qsizetype found = -1;
        for (qsizetype i = from; from >= 0 && i < lines.size() && found < 0; ++i)
            if (lines[i].trimmed().endsWith(QLatin1Char(' ') + t) || lines[i].trimmed() == t) found = i;
        at.push_back(found);
        from = found < 0 ? -1 : found + 1;
    }
    return at;
}

} // namespace

// The start-up log holds the data module's creation lines in order; the stream reader's line
// only when both first output slots play no sound (the other case plays on the private sound
// server's device: without a sound card the main output would be put on the no-sound device).
// A signal still ends the run cleanly.
TEST(ProgramModule, StartupLogHoldsTheCreationLinesInOrder) {
    ASSERT_TRUE(testutil::PulseServer::available()) << "pulseaudio is not installed";
    const QString alsaConf = QStringLiteral("pcm.!default { type hw card 99 }\n");
    for (const bool noSound : {false, true}) {
        SCOPED_TRACE(noSound);
        testutil::PulseServer server;
        std::string why;
        if (!noSound) {
            ASSERT_TRUE(server.start(&why)) << why;
        }
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\nnothing-here.wav\n"));
        if (noSound) {
            ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                            "object SystemIni: TSystemIni\r\n  OutputDevice = <\r\n"
                                            "    item\r\n      Method = -1\r\n    end\r\n"
                                            "    item\r\n      Method = -1\r\n    end>\r\nend\r\n"));
        }
        const QProcessEnvironment env = noSound ? testutil::noSoundCardEnvironment(prog.folder(), alsaConf.toUtf8())
                                                : QProcessEnvironment::systemEnvironment();
        ASSERT_FALSE(env.isEmpty());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("Autorun"), 120)) << prog.startupLog().toStdString();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QString log = prog.startupLog();
        QStringList lines = {"Init P audio", "Init P input", "Init P audio mixer", "Init P playback",
                             "Audio Init done", "Loading plugins", "Done loading plugins", "Loading played tracks",
                             "TrackList state"};
        if (noSound) lines.insert(3, QStringLiteral("Init P stream reader"));
        for (const qsizetype at : Positions(log, lines)) EXPECT_GE(at, 0) << log.toStdString();
        EXPECT_EQ(Positions(log, {QStringLiteral("Init P stream reader")})[0] >= 0, noSound) << log.toStdString();
        // The start-up log ends with the deferred stage ("Exit" goes to the event log).
        EXPECT_GE(Positions(log, {QStringLiteral("Autorun"), QStringLiteral("Encoders"), QStringLiteral("All done")})[2], 0)
            << log.toStdString();
    }
}

// A list a.wav (440 Hz), "set repeat_list.command", b.wav (880 Hz) on the default sound device
// (a private sound server's null sink, recorded): the command item switches repeat-list on
// through the executor, so 440 Hz comes back after 880 Hz.
TEST(ProgramModule, CommandItemSwitchesRepeatListOn) {
    ASSERT_TRUE(testutil::PulseServer::available() && testutil::haveTool("sox") && testutil::haveTool("parec"))
        << "pulseaudio, parec or sox is not installed";
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 6));
    ASSERT_TRUE(prog.tone(QStringLiteral("b.wav"), 880, 6));
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\na.wav\nset repeat_list.command\nb.wav\n"));

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(prog.exe(), {QStringLiteral("list"), list});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("Running"), 120)) << prog.startupLog().toStdString();
    QThread::sleep(16); // a, b (mixed 2.5 s before each end) and a again
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<float> rec = server.stopMonitor();

    // Which tones sound in each 50 ms window of the left channel (Goertzel on exact bins).
    const int win = 2400;
    auto level = [&](size_t start, double freq) { return testutil::toneAmplitude(&rec[start], win, freq, 48000, 2); };
    // The runs of windows where one tone sounds alone: A, then B, then A again.
    QString runs;
    for (size_t start = 0; start + 2 * win <= rec.size(); start += 2 * win) {
        const bool a = level(start, 440) > 0.02, b = level(start, 880) > 0.02;
        const QChar c = a && !b ? QLatin1Char('A') : b && !a ? QLatin1Char('B') : QChar();
        if (!c.isNull() && !runs.endsWith(c)) runs += c;
    }
    EXPECT_TRUE(runs.startsWith(QStringLiteral("ABA"))) << runs.toStdString() << "\n" << prog.startupLog().toStdString();
}
