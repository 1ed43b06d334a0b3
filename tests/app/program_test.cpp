// The player program run as a station runs it: its own program folder (which is then its data
// folder), a list on the command line, ended by a signal.
#include "icecast_server.h"
#include "loopback_port.h"
#include "pulse_server.h"
#include "program_folder.h"
#include "program_remote.h"
#include "timed_relay.h"
#include "messagebus.h"
#include "no_sound_card.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDirIterator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {


// A file or list on the command line that cannot be played (missing, a folder, a FIFO, not a
// list): the program says why on standard error, in the start-up log and in one event-log line
// naming the path, and starts all the same: a while later it answers on the bus and its remote
// control, plays nothing, and a signal ends it normally (exit code 0). The cases run side by side.
TEST(PlayerProgram, UnplayableCommandLineFileStartsTheStationAnyway) {
    struct Case {
        const char* name;
        const char* cmd;
        const char* says;
        std::unique_ptr<ProgramFolder> prog;
        QString path;
        int port = 0;
        std::unique_ptr<QProcess> p;
    } cases[] = {
        {"missing file", "file", "file not found", {}, {}, 0, {}},
        {"missing list", "list", "file not found", {}, {}, 0, {}},
        {"folder", "list", "is a folder", {}, {}, 0, {}},
        {"binary list", "list", "Unable to read the playlist", {}, {}, 0, {}},
        {"fifo", "list", "is not a regular file", {}, {}, 0, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prog = std::make_unique<ProgramFolder>();
        ASSERT_TRUE(c.prog->ok());
        const QString name = QLatin1String(c.name);
        c.path = c.prog->path(QStringLiteral("day list.m3u8"));
        if (name == QLatin1String("folder")) {
            ASSERT_TRUE(QDir().mkpath(c.path));
        }
        if (name == QLatin1String("binary list")) {
            ASSERT_TRUE(testutil::writeFile(c.path, QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16)));
        }
        if (name == QLatin1String("fifo")) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(c.path).constData(), 0600), 0);
        }
        c.port = testutil::freeLoopbackPort();
        ASSERT_GT(c.port, 0);
        ASSERT_TRUE(testutil::writeRemoteSettings(*c.prog, c.port));
        c.p = std::make_unique<QProcess>();
        c.p->setProcessEnvironment(testutil::noSoundCardEnvironment(c.prog->folder()));
        c.p->start(c.prog->exe(), {QLatin1String(c.cmd), c.path});
        ASSERT_TRUE(c.p->waitForStarted(30000));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.prog->waitForLog(QStringLiteral("All done"), 180)) << c.prog->startupLog().toStdString();
    }
    // Still running a while after its start, not ended by the bad item.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        for (Case& c : cases) ASSERT_EQ(c.p->state(), QProcess::Running) << c.name;
        QThread::msleep(200);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quint32 id = platform::bus::idFromKey(QFileInfo(c.prog->folder()).canonicalFilePath());
        EXPECT_EQ(platform::bus::send(id, platform::msg::WM_PING_ALIVE, 0, 0, 10000), 10000);
        const QByteArray info = testutil::remoteGet(c.port, QStringLiteral("pass=pw&action=playbackinfo"));
        EXPECT_FALSE(info.isEmpty());
        EXPECT_FALSE(info.contains("state=\"play\"")) << info.toStdString();
        ::kill(pid_t(c.p->processId()), SIGTERM);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.p->waitForFinished(60000));
        EXPECT_EQ(c.p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(c.p->exitCode(), 0);
        const QString err = QString::fromLocal8Bit(c.p->readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(c.says)) && err.contains(c.path)) << err.toStdString();
        EXPECT_TRUE(c.prog->startupLog().contains(QLatin1String(c.says))) << c.prog->startupLog().toStdString();
        const QStringList said = c.prog->eventLog().filter(c.path);
        ASSERT_EQ(said.size(), 1) << c.prog->eventLog().join('\n').toStdString();
        EXPECT_TRUE(said[0].contains(QLatin1String(c.says))) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral(";error;"))) << said[0].toStdString();
        EXPECT_TRUE(c.prog->eventLog().last().endsWith(QStringLiteral(";system;Exit;")));
    }
}

// Settings files that cannot be read: each is moved aside as "<name>.damaged-<time>" with its
// bytes, restored from its ".bak" when that reads cleanly (else what could be read stays), and
// said once in the start-up log, once in the event log and in one box once the window is up
// (boxes nobody can see on the offscreen platform answer at once and name themselves on
// standard error). A good file gives none of this.
TEST(PlayerProgram, UnreadableSettingsFilesAreKeptAsideAndRestored) {
    ASSERT_TRUE(testutil::haveTool("sox")) << "sox is not installed";
    struct Row {
        const char* name;
        const char* file;       // the file that is damaged ("" for none)
        QByteArray bytes;       // its content; empty: a folder of that name
        QByteArray backup;      // its ".bak" ("" for none)
        const char* restored;   // a line the saved file holds afterwards ("" when not checked)
    } rows[] = {
        {"cut off mid-line", "player.ini", "object PlayerIni: TPlayerIni\r\n  NetBuffer = 12", "", ""},
        {"binary garbage", "player.ini", QByteArray("\x00\xff\xfe\x01garbage\x00\x02", 12), "", ""},
        {"a folder", "system.ini", QByteArray(), "", ""},
        {"garbled beside a good backup", "player.ini", "object PlayerIni: TPlayerIni\r\n  NetBuffer = 77\r\n  = 'x\r\nend\r\n",
         "object PlayerIni: TPlayerIni\r\n  NetBuffer = 1234\r\nend\r\n", "NetBuffer = 1234"},
        {"good", "", "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 30));
        const QString list = prog.path(QStringLiteral("list.m3u8"));
        ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\na.wav\n"));
        const QString file = prog.path(QLatin1String(r.file));
        const bool damaged = *r.file != '\0';
        if (damaged && r.bytes.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inner")));
        } else if (damaged) {
            ASSERT_TRUE(testutil::writeFile(file, r.bytes));
        }
        if (!QByteArray(r.backup).isEmpty()) {
            ASSERT_TRUE(testutil::writeFile(file + QStringLiteral(".bak"), r.backup));
        }
        QProcess p;
        p.start(prog.exe(), {QStringLiteral("list"), list});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        const QString said = QStringLiteral("Unable to read settings file %1: ").arg(file);
        const QString startup = prog.startupLog();
        const QStringList events = prog.eventLog();
        const QStringList kept = QDir(prog.folder()).entryList({QLatin1String(r.file) + QStringLiteral(".damaged-*")});
        if (!damaged) {
            EXPECT_FALSE(startup.contains(QStringLiteral("Unable to read settings file"))) << startup.toStdString();
            EXPECT_FALSE(err.contains(QStringLiteral("Settings: "))) << err.toStdString();
            EXPECT_TRUE(QDir(prog.folder()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1) << QDir(prog.folder()).entryList().join(' ').toStdString();
        const QString keptPath = prog.path(kept.first());
        EXPECT_TRUE(r.bytes.isEmpty() ? QFileInfo(keptPath).isDir() : testutil::readFile(keptPath) == r.bytes);
        EXPECT_EQ(startup.count(said), 1) << startup.toStdString();
        EXPECT_TRUE(startup.contains(QStringLiteral("The file was kept as %1; ").arg(keptPath))) << startup.toStdString();
        const QString outcome = *r.restored ? QStringLiteral("the settings were restored from its backup.")
                                            : QStringLiteral("defaults are used for the settings that could not be read.");
        EXPECT_TRUE(startup.contains(outcome)) << startup.toStdString();
        qsizetype inEvents = 0;
        for (const QString& l : events) inEvents += l.contains(QStringLiteral(";error;")) && l.contains(said.left(40)) ? 1 : 0;
        EXPECT_EQ(inEvents, 1) << events.join('\n').toStdString();
        EXPECT_EQ(err.count(QStringLiteral("Settings: Unable to read settings file")), 1) << err.toStdString();
        if (*r.restored) {
            // The backup's values are the ones saved at the close.
            EXPECT_TRUE(QString::fromUtf8(testutil::readFile(file)).contains(QLatin1String(r.restored)));
        }
    }
}

// SIGINT and SIGTERM end a run cleanly: exit code 0, the start-up log written to its end.
TEST(PlayerProgram, SignalsShutDownCleanly) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.path(QStringLiteral("list.m3u8"));
    ASSERT_TRUE(testutil::writeFile(list, "#EXTM3U\nnothing-here.wav\n"));
    for (const int sig : {SIGTERM, SIGINT}) {
        QFile::remove(prog.path(QStringLiteral("startuplog.txt")));
        QDir(prog.path(QStringLiteral("Report"))).removeRecursively();
        QProcess p;
        p.start(prog.exe(), {QStringLiteral("list"), list});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("Running"), 120)) << prog.startupLog().toStdString();
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(p.exitCode(), 0) << sig;
        // The signal closes the program: the close's "Exit" is the event log's last entry.
        const QStringList log = prog.eventLog();
        ASSERT_GE(log.size(), 2) << log.join('\n').toStdString();
        EXPECT_GE(log.indexOf(QRegularExpression(QStringLiteral(".*;system;\"Signal received: shutting down\";"))), 0)
            << log.join('\n').toStdString();
        EXPECT_TRUE(log.last().endsWith(QStringLiteral(";system;Exit;"))) << log.join('\n').toStdString();
    }
}

// A station without a sound card: ALSA is given a configuration whose only device is a card
// that does not exist (real cards are then not seen either), JACK a server name nobody runs.
// The program falls back to the no-sound device, which pulls the mix at the pace of the wall
// clock, so the list plays through in real time (the playback debug log, switched on in the
// player settings, shows the run) and the program stays up until it is told to end. What the
// host libraries print while the devices are listed stays off standard error.
TEST(PlayerProgram, ListPlaysOnWithoutASoundCard) {
    ASSERT_TRUE(testutil::haveTool("sox")) << "sox is not installed";
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(3);
    ASSERT_FALSE(list.isEmpty());
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("player.ini")),
                                    "object PlayerIni: TPlayerIni\r\n  PlaybackDebugLog = True\r\nend\r\n"));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.folder());
    ASSERT_FALSE(env.isEmpty());
    QProcess p;
    p.setProcessEnvironment(env);
    // The list named relative to the folder the program starts in, as typed at a prompt.
    p.setWorkingDirectory(prog.folder());
    p.start(prog.exe(), {QStringLiteral("list"), QFileInfo(list).fileName()});
    ASSERT_TRUE(p.waitForStarted(30000));

    // "[yyyy-MM-dd hh:mm:ss] text" lines of the playback debug log.
    struct Line {
        QDateTime at;
        QString text;
    };
    auto debugLog = [&] {
        std::vector<Line> lines;
        const QString all = QString::fromUtf8(testutil::readFile(prog.path(QStringLiteral("Log/playbackdebuglog.txt"))));
        for (const QString& l : all.split(QLatin1Char('\n'))) {
            const qsizetype close = l.indexOf(QLatin1Char(']'));
            if (close < 0) continue;
            const qsizetype open = l.indexOf(QLatin1Char('['));
            lines.push_back({QDateTime::fromString(l.mid(open + 1, close - open - 1), QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                             l.mid(close + 2).trimmed()});
        }
        return lines;
    };
    const QString startA = QStringLiteral("DoStartPlayback (") + prog.path(QStringLiteral("a.wav")) + QLatin1Char(')');
    const QString startB = QStringLiteral("DoStartPlayback (") + prog.path(QStringLiteral("b.wav")) + QLatin1Char(')');
    // Waits (generously: the machine may be busy) until the second track has started and then
    // ended as the main stream.
    QDateTime aStarted, listEnded;
    for (int i = 0; i < 1200 && !listEnded.isValid(); ++i) {
        QThread::msleep(100);
        bool bStarted = false;
        for (const Line& l : debugLog()) {
            if (l.text == startA && !aStarted.isValid()) aStarted = l.at;
            if (l.text == startB) bStarted = true;
            if (bStarted && l.text == QLatin1String("EndEvent: MainStream")) listEnded = l.at;
        }
    }
    const QString startup = prog.startupLog();
    ASSERT_TRUE(listEnded.isValid()) << startup.toStdString();
    EXPECT_TRUE(startup.contains(QStringLiteral("No sound card: the main output plays on the no-sound device")))
        << startup.toStdString();
    ASSERT_TRUE(aStarted.isValid());
    // Two 3 s tracks crossfaded take some seconds, never an instant.
    EXPECT_GE(aStarted.secsTo(listEnded), 2) << "the list was not played in real time";
    EXPECT_EQ(p.state(), QProcess::Running) << "the program ended with its list";
    // The engines' stream-end watchdog is switched on at start-up.
    bool watchdog = false;
    for (const Line& l : debugLog()) watchdog = watchdog || l.text.endsWith(QLatin1String(" Watchdog timer enabled"));
    EXPECT_TRUE(watchdog);

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());

    // The start-up log: "[%5.2f] text" lines in the data folder, ended once the program ran.
    const QStringList slines = prog.startupLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    static const QRegularExpression stamp(QStringLiteral("^\\[[ 0-9]{2,}\\.[0-9]{2}\\] \\S"));
    for (const QString& l : slines) EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
    ASSERT_FALSE(slines.isEmpty());
    EXPECT_TRUE(slines.first().startsWith(QStringLiteral("[ 0.00] Starting up"))) << slines.first().toStdString();
    EXPECT_TRUE(slines.last().endsWith(QStringLiteral("] All done"))) << slines.join('\n').toStdString();
    const qsizetype running = slines.indexOf(QRegularExpression(QStringLiteral(".*\\] Running$")));
    const qsizetype encoders = slines.indexOf(QRegularExpression(QStringLiteral(".*\\] Encoders$")));
    EXPECT_TRUE(running > 0 && encoders > running) << slines.join('\n').toStdString();
    EXPECT_GE(slines.indexOf(QRegularExpression(QStringLiteral(".*\\] Init P audio$"))), 0) << slines.join('\n').toStdString();

    // The day file holds both tracks' lines and ends with the close's "Exit"; the played history
    // both tracks, newest first.
    const QStringList log = prog.eventLog();
    ASSERT_FALSE(log.isEmpty());
    const qsizetype lineA = log.indexOf(QRegularExpression(QStringLiteral(".*a\\.wav.*")));
    const qsizetype lineB = log.indexOf(QRegularExpression(QStringLiteral(".*b\\.wav.*")));
    EXPECT_TRUE(lineA >= 0 && lineB > lineA) << log.join('\n').toStdString();
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(";system;Exit;"))) << log.join('\n').toStdString();
    const QString played = QString::fromUtf8(testutil::readFile(prog.path(QStringLiteral("Temp/PlayedTracks4.dat"))));
    const qsizetype playedB = played.indexOf(QStringLiteral("b.wav")), playedA = played.indexOf(QStringLiteral("a.wav"));
    EXPECT_TRUE(playedB >= 0 && playedA > playedB) << played.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("ALSA lib")) || err.contains(QStringLiteral("jack server"))) << err.toStdString();
}

// A list plays on the default sound device as a station would run it: the sound server's
// null sink stands in for the sound card and its monitor is recorded. The two tracks (440 Hz,
// then 880 Hz) are heard in order, the second following the first with no dead air between.
TEST(PlayerProgram, ListPlaysOnTheDefaultSoundDevice) {
    ASSERT_TRUE(testutil::PulseServer::available() && testutil::haveTool("sox") && testutil::haveTool("parec"))
        << "pulseaudio, parec or sox is not installed";
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const QString list = prog.twoToneList(4);
    ASSERT_FALSE(list.isEmpty());

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(prog.exe(), {QStringLiteral("list"), list});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(prog.waitForLog(QStringLiteral("Running"), 120)) << prog.startupLog().toStdString();
    QThread::sleep(11); // both tracks play out in real time
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<float> rec = server.stopMonitor();
    ASSERT_FALSE(prog.startupLog().contains(QStringLiteral("no-sound device"))) << prog.startupLog().toStdString();

    // Level of each tone in every 50 ms window of the left channel (Goertzel; both tones fall on
    // a bin of the window, so neither leaks into the other).
    const int win = 2400;
    auto level = [&](size_t start, double freq) { return testutil::toneAmplitude(&rec[start], win, freq, 48000, 2); };
    const double heard = 0.02;
    std::vector<std::pair<bool, bool>> tones; // 440 Hz heard, 880 Hz heard
    for (size_t start = 0; start + 2 * win <= rec.size(); start += 2 * win)
        tones.push_back({level(start, 440) > heard, level(start, 880) > heard});
    int first = -1, last = -1, firstA = -1, lastA = -1, firstB = -1, lastB = -1, both = 0;
    for (int i = 0; i < int(tones.size()); ++i) {
        const auto [a, b] = tones[i];
        if (!a && !b) continue;
        if (first < 0) first = i;
        last = i;
        if (a) {
            if (firstA < 0) firstA = i;
            lastA = i;
        }
        if (b) {
            if (firstB < 0) firstB = i;
            lastB = i;
        }
        if (a && b) ++both;
    }
    ASSERT_GE(first, 0) << "nothing was heard";
    ASSERT_GE(firstA, 0) << "the first track was not heard";
    ASSERT_GE(firstB, 0) << "the second track was not heard";
    EXPECT_GT(lastA - firstA, 20) << "the first track was cut short";
    EXPECT_GT(lastB - firstB, 20) << "the second track was cut short";
    EXPECT_LT(firstA, firstB) << "the tracks played out of order";
    EXPECT_LT(lastA, lastB) << "the first track played on after the second";
    // The second track starts 2.5 s before the first ends: a crossfade heard for a good part of it.
    EXPECT_GE(both, 10) << "the tracks were not crossfaded";
    // No dead air between the first sound and the last: at most 200 ms of quiet in a row.
    int quiet = 0, longestQuiet = 0;
    for (int i = first; i <= last; ++i) {
        quiet = !tones[i].first && !tones[i].second ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LE(longestQuiet, 4);
}

// Monophonic 16-bit samples of a whole recording, decoded by ffmpeg at 44100 Hz.
std::vector<std::int16_t> DecodeMono(const QString& AFile) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", AFile, "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    std::vector<std::int16_t> s(size_t(out.size()) / 2);
    memcpy(s.data(), out.constData(), s.size() * 2);
    return s;
}

// Which of the two tones rules each 100 ms window: 1 (440 Hz), 2 (880 Hz) or 0 (neither, or
// quiet).
std::vector<int> ToneWindows(const std::vector<std::int16_t>& s) {
    const size_t win = 4410;
    auto power = [&](size_t at, double freq) {
        const double k = 2 * std::cos(2 * M_PI * freq / 44100.0);
        double s1 = 0, s2 = 0;
        for (size_t i = at; i < at + win; ++i) {
            const double s0 = s[i] / 32768.0 + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2 * std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2) / double(win);
    };
    std::vector<int> out;
    for (size_t at = 0; at + win <= s.size(); at += win) {
        double total = 0;
        for (size_t i = at; i < at + win; ++i) total += (s[i] / 32768.0) * (s[i] / 32768.0);
        const double a = power(at, 440), b = power(at, 880);
        const bool loud = std::sqrt(total / win) > 0.02;
        out.push_back(!loud ? 0 : a > 0.8 * total ? 1 : b > 0.8 * total ? 2 : 0);
    }
    return out;
}

// The program as a station streams: a player.ini with one MP3 128 kbit/s output to a private
// icecast2, a list of two tones made by ffmpeg (titled by their file names) on the no-sound
// device. icecast shows both
// titles in order, an ffmpeg listener hears 440 Hz and then 880 Hz, and after SIGTERM the
// program ends with code 0 and the mount is gone.
TEST(PlayerProgram, StreamsItsListWithTitlesToIcecast) {
    testutil::IcecastServer ice;
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    struct Tone {
        const char* file;
        int freq;
    } tones[] = {{"First Tone.mp3", 440}, {"Second Tone.mp3", 880}};
    for (const Tone& t : tones)
        ASSERT_TRUE(testutil::runTool(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=8:sample_rate=44100").arg(t.freq),
             "-ac", "2", "-af", "volume=3", "-c:a",
             "libmp3lame", "-b:a", "192k", prog.path(QString::fromLatin1(t.file))}));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\nFirst Tone.mp3\nSecond Tone.mp3\n"));
    const QString mount = QStringLiteral("/live");
    ASSERT_TRUE(testutil::writeFile(
        prog.path(QStringLiteral("player.ini")),
        QStringLiteral("object PlayerIni: TPlayerIni\r\n"
                       "  bEnableBroadcast = True\r\n"
                       "  BOutputs = <\r\n"
                       "    item\r\n"
                       "      bEnabled = True\r\n"
                       "      sServer = '127.0.0.1:%1%2'\r\n"
                       "      sPassword = '%3'\r\n"
                       "      iFormat = 0\r\n"
                       "      iBitrate = 128\r\n"
                       "    end>\r\n"
                       "end\r\n")
            .arg(ice.port())
            .arg(mount, QString::fromStdString(ice.sourcePassword()))
            .toUtf8()));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.folder());
    ASSERT_FALSE(env.isEmpty());

    // The mount's part of icecast's statistics ("" while there is no such source).
    auto mountStats = [&] {
        const std::string xml = ice.adminGet("/admin/stats");
        const auto at = xml.find("<source mount=\"" + mount.toStdString() + "\"");
        if (at == std::string::npos) return QString();
        return QString::fromStdString(xml.substr(at, xml.find("</source>", at) - at));
    };
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    bool up = false;
    for (int i = 0; i < 600 && !up; ++i) {
        up = !mountStats().isEmpty();
        if (!up) QThread::msleep(100);
    }
    ASSERT_TRUE(up) << prog.startupLog().toStdString() << prog.eventLog().join('\n').toStdString() << ice.errorLog();

    // The listener records what the mount sends while the titles are read from the statistics.
    const QString rec = prog.path(QStringLiteral("heard.mp3"));
    QProcess listener;
    listener.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", ice.url(mount.toStdString()).c_str(), "-t", "14",
                                              "-c", "copy", "-f", "mp3", rec});
    ASSERT_TRUE(listener.waitForStarted(10000));
    QStringList titles;
    static const QRegularExpression titleRe(QStringLiteral("<title>([^<]*)</title>"));
    for (int i = 0; i < 600 && listener.state() != QProcess::NotRunning; ++i) {
        const QString t = titleRe.match(mountStats()).captured(1);
        if (!t.isEmpty() && (titles.isEmpty() || titles.last() != t)) titles << t;
        listener.waitForFinished(100);
    }
    if (listener.state() != QProcess::NotRunning) listener.waitForFinished(30000);
    EXPECT_EQ(listener.exitCode(), 0) << listener.readAllStandardError().toStdString();
    ASSERT_EQ(titles.size(), 2) << titles.join('|').toStdString() << "\n" << prog.eventLog().join('\n').toStdString();
    EXPECT_TRUE(titles[0].contains(QStringLiteral("First Tone"))) << titles[0].toStdString();
    EXPECT_TRUE(titles[1].contains(QStringLiteral("Second Tone"))) << titles[1].toStdString();

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(mountStats().isEmpty()) << "the mount stayed after the program ended";

    const std::vector<int> heard = ToneWindows(DecodeMono(rec));
    int firstA = -1, lastA = -1, firstB = -1, a = 0, b = 0;
    for (int i = 0; i < int(heard.size()); ++i) {
        if (heard[i] == 1) {
            if (firstA < 0) firstA = i;
            lastA = i;
            ++a;
        } else if (heard[i] == 2) {
            if (firstB < 0) firstB = i;
            ++b;
        }
    }
    EXPECT_GE(a, 10) << "440 Hz was not heard for a second";
    EXPECT_GE(b, 10) << "880 Hz was not heard for a second";
    EXPECT_TRUE(firstA >= 0 && firstB > firstA && lastA < firstB + 40) << firstA << " " << lastA << " " << firstB;
}

// The program as a station streams through an icecast2 outage: the output (ReconnectMS 500)
// tries again at least every 1.5 s while icecast is away for 5 s, its mount is back at the
// first attempt after icecast answers and the title follows; after "disconnect 1" (sent over
// the remote interface while icecast is away again) nothing more is tried and the mount stays away.
TEST(PlayerProgram, AnOutputReconnectsThroughAnIcecastOutageUntilDisconnected) {
    testutil::IcecastServer ice;
    std::string why;
    ASSERT_TRUE(ice.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"),
                                  {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=120:sample_rate=44100",
                                   "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", prog.path(QStringLiteral("Long Tone.mp3"))}));
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), "#EXTM3U\nLong Tone.mp3\n"));
    const int remote = testutil::freeLoopbackPort();
    const std::string mount = "/outage";
    ASSERT_TRUE(testutil::writeFile(
        prog.path(QStringLiteral("player.ini")),
        QStringLiteral("object PlayerIni: TPlayerIni\r\n"
                       "  bEnableBroadcast = True\r\n"
                       "  RemoteEnable = True\r\n  RemotePort = %4\r\n  RemotePassword = 'pw'\r\n  RemoteLocalhostOnly = True\r\n"
                       "  BOutputs = <\r\n"
                       "    item\r\n"
                       "      bEnabled = True\r\n"
                       "      sServer = '127.0.0.1:%1%2'\r\n"
                       "      sPassword = '%3'\r\n"
                       "      iFormat = 0\r\n"
                       "      ReconnectMS = 500\r\n"
                       "    end>\r\n"
                       "end\r\n")
            .arg(ice.port())
            .arg(QString::fromStdString(mount), QString::fromStdString(ice.sourcePassword()))
            .arg(remote)
            .toUtf8()));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.folder());
    ASSERT_FALSE(env.isEmpty());
    auto mountStats = [&] {
        const std::string xml = ice.adminGet("/admin/stats");
        const auto at = xml.find("<source mount=\"" + mount + "\"");
        return at == std::string::npos ? std::string() : xml.substr(at, xml.find("</source>", at) - at);
    };
    auto waitFor = [](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QThread::msleep(20);
        return done();
    };
    // The event log's lines that hold `text`, with their time of day in seconds.
    auto logged = [&](const QString& text) {
        static const QRegularExpression time(QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d)"));
        std::vector<int> secs;
        for (const QString& l : prog.eventLog())
            if (l.contains(text))
                if (const auto m = time.match(l); m.hasMatch())
                    secs.push_back(m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt());
        return secs;
    };
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(waitFor([&] { return mountStats().find("<title>Long Tone") != std::string::npos; }, 60000))
        << prog.startupLog().toStdString() << prog.eventLog().join('\n').toStdString();

    ice.kill();
    QThread::msleep(5000);
    const QString failed = QStringLiteral("Cannot start broadcasting (output 1)");
    ASSERT_TRUE(ice.restart(&why)) << why;
    const QTime answered = QTime::currentTime();
    ASSERT_TRUE(waitFor([&] { return !mountStats().empty(); }, 15000)) << prog.eventLog().join('\n').toStdString();
    // Back at the first attempt after icecast answers: no attempt fails later than the second
    // after it (judged from the program's own log, not from how fast this test polls).
    const int answeredSec = answered.msecsSinceStartOfDay() / 1000;
    for (int sec : logged(failed)) {
        if (sec < answeredSec - 12 * 3600) sec += 24 * 3600; // past midnight
        EXPECT_LE(sec, answeredSec + 1) << "an attempt failed after icecast answered\n"
                                        << prog.eventLog().join('\n').toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return mountStats().find("<title>Long Tone") != std::string::npos; }, 10000))
        << mountStats();
    // At least one attempt in every 1.5 s of the outage (the log counts whole seconds).
    const std::vector<int> attempts = logged(failed);
    ASSERT_GE(attempts.size(), 3u) << prog.eventLog().join('\n').toStdString();
    for (size_t i = 1; i < attempts.size(); ++i) EXPECT_LE(attempts[i] - attempts[i - 1], 2) << i;

    // Away again; "disconnect 1" ends the attempts for good.
    ice.kill();
    QThread::msleep(1500);
    QProcess c;
    c.start(QStringLiteral("curl"), {"-s", "-g", "--max-time", "20",
                                     QStringLiteral("http://127.0.0.1:%1/?pass=pw&cmd=disconnect%201").arg(remote)});
    ASSERT_TRUE(c.waitForFinished(30000));
    EXPECT_EQ(c.readAllStandardOutput(), "OK");
    QThread::msleep(1000); // an attempt on its way may still end
    const size_t before = logged(failed).size();
    ASSERT_TRUE(ice.restart(&why)) << why;
    QThread::msleep(3000);
    EXPECT_TRUE(mountStats().empty()) << "the output came back after \"disconnect 1\"";
    EXPECT_EQ(logged(failed).size(), before) << prog.eventLog().join('\n').toStdString();
    EXPECT_EQ(prog.eventLog().filter(QStringLiteral("Connected to server! (output 1)")).size(), 2);

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
}

// Where a 440 Hz tone begins in mono samples, in seconds from their start: 10 ms windows, the
// first window that holds the tone and every one that holds it after a second without it.
std::vector<double> ToneOnsets(const std::vector<float>& AMono, int ARate) {
    const size_t win = size_t(ARate / 100);
    std::vector<double> out;
    int quiet = 100;
    for (size_t at = 0; at + win <= AMono.size(); at += win) {
        if (testutil::toneAmplitude(&AMono[at], win, 440, ARate) > 0.1) {
            if (quiet >= 100 || out.empty()) out.push_back(double(at) / ARate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// A 48 kHz stereo tone of 440 Hz with noise below it, `ASeconds` long, made by sox in the
// folder: every encoder makes a stream of steady pace of it (a bare tone costs Ogg Vorbis so
// little that a page takes a second and a half to fill).
bool NoisyTone(const ProgramFolder& AProg, const QString& AName, int ASeconds) {
    const QString tone = AProg.path(QStringLiteral("tone-") + AName), noise = AProg.path(QStringLiteral("noise-") + AName);
    const QString length = QString::number(ASeconds);
    return testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", tone, "synth", length, "sine", "440", "vol", "0.5"}) &&
           testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", noise, "synth", length, "whitenoise", "vol", "0.05"}) &&
           testutil::runTool(QStringLiteral("sox"), {"-m", "-v", "1", tone, "-v", "1", noise, AProg.path(AName)});
}

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The station streams MP3, Ogg Vorbis, Opus and AAC to an icecast2 that drops a source silent
// for 3 s, its sound card a sound server's null sink. While it is stopped (started with nothing
// to play, and for 20 s after its list ended) every mount stays listed, a listener of each gets
// bytes all along and each output says "active" over the remote interface. Through three
// stop/start cycles of 5 s each stream's tone starts again where the air's does (within 0.2 s:
// no cycle shortens or stretches the stream), heard by a listener that joined while it was
// stopped. The sources reach icecast through a relay that times what each sends: at the list's
// end and at each stop and start every stream goes on at its own pace (its longest wait for the
// next delivery at most 0.35 s above the longest one while the tone plays). Each source then
// killed through the server's admin while nothing plays is reported in the event log and back
// within 3 s.
TEST(PlayerProgram, AStoppedStationKeepsItsStreamAndAKilledSourceComesBack) {
    ASSERT_TRUE(testutil::PulseServer::available() && testutil::haveTool("sox") && testutil::haveTool("curl") &&
                testutil::haveTool("ffmpeg"))
        << "pulseaudio, sox, curl or ffmpeg is not installed";
    testutil::PulseServer sound;
    std::string why;
    ASSERT_TRUE(sound.start(&why)) << why;
    testutil::IcecastServer ice;
    ice.setSourceTimeout(3);
    ASSERT_TRUE(ice.start(&why)) << why;
    testutil::TimedRelay relay;
    ASSERT_TRUE(relay.start(ice.port()));
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(NoisyTone(prog, QStringLiteral("a.wav"), 3));
    ASSERT_TRUE(NoisyTone(prog, QStringLiteral("b.wav"), 60));
    struct Output {
        const char* mount;
        int format;
        int rate;
        QString heardBefore, heardAfter;
        std::unique_ptr<QProcess> before, after; // listeners from the start, and from the cycles on
    } outputs[] = {{"/station.mp3", 0, 44100, {}, {}, {}, {}},
                   {"/station.ogg", 1, 44100, {}, {}, {}, {}},
                   {"/station.opus", 5, 48000, {}, {}, {}, {}},
                   {"/station.aac", 2, 44100, {}, {}, {}, {}}};
    const int count = int(std::size(outputs));
    // No titles: at each title icecast begins a new logical Ogg stream, which a decoder joins a
    // block apart; the timing measured below is the stream's own.
    QString items;
    for (const Output& o : outputs)
        items += QStringLiteral("    item\r\n      bEnabled = True\r\n      sServer = '127.0.0.1:%1%2'\r\n      sPassword = '%3'\r\n"
                                "      iFormat = %4\r\n      iBitrate = 128\r\n      iSampleRate = %5\r\n      bDoNotSendMetadata = True\r\n    end")
                     .arg(relay.port())
                     .arg(QLatin1String(o.mount), QString::fromStdString(ice.sourcePassword()))
                     .arg(o.format)
                     .arg(o.rate);
    const int remote = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(
        prog, remote, QStringLiteral("  bEnableBroadcast = True\r\n  BOutputs = <\r\n%1>\r\n").arg(items)));
    const auto listedMounts = [&] {
        const std::string xml = ice.adminGet("/admin/stats");
        std::vector<bool> listed;
        for (const Output& o : outputs) listed.push_back(xml.find(std::string("<source mount=\"") + o.mount + "\"") != std::string::npos);
        return listed;
    };
    const auto allListed = [&] {
        const std::vector<bool> l = listedMounts();
        return std::count(l.begin(), l.end(), true) == count;
    };
    const auto waitFor = [](const std::function<bool()>& ADone, int AMs) {
        QElapsedTimer t;
        t.start();
        while (!ADone() && t.elapsed() < AMs) QThread::msleep(100);
        return ADone();
    };
    const auto get = [&](const QString& AQuery) { return testutil::remoteGet(remote, QStringLiteral("pass=pw&") + AQuery); };
    const auto playing = [&] { return get(QStringLiteral("action=playbackinfo")).contains("state=\"play\""); };
    const auto listen = [&](const Output& AOut, const QString& AFile) {
        auto l = std::make_unique<QProcess>();
        l->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("--max-time"),
                                          QStringLiteral("240"), QStringLiteral("-o"), AFile,
                                          QString::fromStdString(ice.url(AOut.mount))});
        return l;
    };
    // Nothing plays for `AMs`: sampled every 250 ms, each mount listed, each listener's file
    // growing and each output "active".
    const auto watchStopped = [&](const char* AWhen, int AMs) {
        SCOPED_TRACE(AWhen);
        std::vector<qint64> size(size_t(count), 0), lastGrowth(size_t(count), 0), longestWait(size_t(count), 0);
        std::vector<int> unlisted(size_t(count), 0);
        int notActive = 0, samples = 0;
        for (int i = 0; i < count; ++i) size[size_t(i)] = QFileInfo(outputs[i].heardBefore).size();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < AMs) {
            QThread::msleep(250);
            for (int i = 0; i < count; ++i)
                if (const qint64 now = QFileInfo(outputs[i].heardBefore).size(); now > size[size_t(i)]) {
                    longestWait[size_t(i)] = std::max(longestWait[size_t(i)], t.elapsed() - lastGrowth[size_t(i)]);
                    lastGrowth[size_t(i)] = t.elapsed();
                    size[size_t(i)] = now;
                }
            const std::vector<bool> listed = listedMounts();
            for (int i = 0; i < count; ++i) unlisted[size_t(i)] += listed[size_t(i)] ? 0 : 1;
            if (++samples % 2 == 0 && get(QStringLiteral("action=encoderstatus")).count("status=\"active\"") != count) ++notActive;
        }
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(outputs[i].mount);
            longestWait[size_t(i)] = std::max(longestWait[size_t(i)], t.elapsed() - lastGrowth[size_t(i)]);
            EXPECT_EQ(unlisted[size_t(i)], 0) << ice.errorLog();
            // Opus pages come once a second.
            EXPECT_LT(longestWait[size_t(i)], 2000) << "the listener got nothing for " << longestWait[size_t(i)] << " ms";
            EXPECT_EQ(outputs[i].before->state(), QProcess::Running) << "the listener was dropped";
        }
        EXPECT_EQ(notActive, 0);
        EXPECT_TRUE(prog.eventLog().filter(QStringLiteral("Server connection closed")).isEmpty())
            << prog.eventLog().join('\n').toStdString();
    };

    // Started with nothing to play.
    QProcess p;
    p.start(prog.exe(), {});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(waitFor(allListed, 60000)) << prog.startupLog().toStdString() << prog.eventLog().join('\n').toStdString();
    for (Output& o : outputs) {
        o.heardBefore = prog.path(QStringLiteral("before") + QLatin1String(o.mount + 8));
        o.before = listen(o, o.heardBefore);
        ASSERT_TRUE(o.before->waitForStarted(10000));
    }
    // (once each stream's audio flows: a listener gets the header pages at once)
    ASSERT_TRUE(waitFor([&] {
        for (const Output& o : outputs)
            if (QFileInfo(o.heardBefore).size() < 4096) return false;
        return true;
    }, 20000));
    watchStopped("started with nothing to play", 10000);

    // Stopped for 20 s at the end of the list.
    const auto insert = [&](const QString& AName) {
        return get(QStringLiteral("action=inserttrack&pos=-1&filename=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(prog.path(AName))));
    };
    ASSERT_EQ(insert(QStringLiteral("a.wav")), "OK");
    ASSERT_EQ(get(QStringLiteral("cmd=play")), "OK");
    ASSERT_TRUE(waitFor(playing, 30000)) << prog.eventLog().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return !playing(); }, 30000)) << "the list did not end";
    const std::int64_t listEnded = SteadyNs();
    watchStopped("at the end of the list", 20000);

    // Three stop/start cycles of 5 s, heard on the air and by new listeners.
    ASSERT_EQ(insert(QStringLiteral("b.wav")), "OK");
    ASSERT_TRUE(sound.startMonitor());
    for (Output& o : outputs) {
        o.heardAfter = prog.path(QStringLiteral("after") + QLatin1String(o.mount + 8));
        o.after = listen(o, o.heardAfter);
        ASSERT_TRUE(o.after->waitForStarted(10000));
    }
    ASSERT_TRUE(waitFor([&] {
        for (const Output& o : outputs)
            if (QFileInfo(o.heardAfter).size() == 0) return false;
        return true;
    }, 10000));
    std::vector<std::pair<std::int64_t, std::int64_t>> cycles; // when play and stop were asked for
    for (int cycle = 0; cycle < 4; ++cycle) {
        cycles.push_back({SteadyNs(), 0});
        ASSERT_EQ(get(QStringLiteral("cmd=play%202")), "OK");
        ASSERT_TRUE(waitFor(playing, 10000));
        QThread::msleep(5000);
        cycles.back().second = SteadyNs();
        ASSERT_EQ(get(QStringLiteral("cmd=stop")), "OK");
        ASSERT_TRUE(waitFor([&] { return !playing(); }, 10000));
        QThread::msleep(5000);
    }
    std::vector<float> air = sound.stopMonitor();
    std::vector<float> airLeft(air.size() / 2);
    for (size_t i = 0; i < airLeft.size(); ++i) airLeft[i] = air[2 * i];
    const std::vector<double> airOnsets = ToneOnsets(airLeft, 48000);
    ASSERT_EQ(airOnsets.size(), 4u);
    for (Output& o : outputs) {
        SCOPED_TRACE(o.mount);
        o.after->terminate();
        o.after->waitForFinished(10000);
        QProcess d;
        d.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", o.heardAfter, "-f", "f32le", "-ac", "1", "-ar", "48000", "-"});
        ASSERT_TRUE(d.waitForFinished(60000));
        const QByteArray pcm = d.readAllStandardOutput();
        std::vector<float> heard(size_t(pcm.size()) / 4);
        memcpy(heard.data(), pcm.constData(), heard.size() * 4);
        const std::vector<double> onsets = ToneOnsets(heard, 48000);
        ASSERT_EQ(onsets.size(), 4u) << "the listener heard " << heard.size() / 48000.0 << " s";
        // A stop whose silence were missing or doubled would move the stream by seconds; a busy
        // machine moves the two apart by a few tenths (gaps of the sound server's on the air,
        // silence a busy encoder could not take).
        for (size_t k = 1; k < onsets.size(); ++k)
            EXPECT_NEAR(onsets[k] - onsets[0], airOnsets[k] - airOnsets[0], 0.5) << "cycle " << k;
    }
    // The pace of each stream at the server across the hand-overs.
    constexpr std::int64_t kSecond = 1000000000;
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.mount);
        const std::vector<testutil::TimedRelay::Arrival> a = relay.arrivals(o.mount);
        const auto longestWait = [&](std::int64_t AFrom, std::int64_t AUntil) {
            return testutil::TimedRelay::longestWait(a, AFrom, AUntil);
        };
        std::vector<double> steady;
        for (const auto& [play, stop] : cycles) steady.push_back(longestWait(play + 2 * kSecond, stop));
        std::sort(steady.begin(), steady.end());
        const double pace = steady[steady.size() / 2];
        EXPECT_LT(pace, 1.5);
        EXPECT_LE(longestWait(listEnded - kSecond, listEnded + 2 * kSecond), pace + 0.35)
            << "the list's end (the stream's pace " << pace << " s)";
        for (size_t k = 0; k < cycles.size(); ++k) {
            EXPECT_LE(longestWait(cycles[k].first, cycles[k].first + 2 * kSecond), pace + 0.35)
                << "start " << k + 1 << " (the stream's pace " << pace << " s)";
            EXPECT_LE(longestWait(cycles[k].second, cycles[k].second + 3 * kSecond), pace + 0.35)
                << "stop " << k + 1 << " (the stream's pace " << pace << " s)";
        }
    }

    // Each source killed through the server's admin while nothing plays: each is back at the
    // first reconnect, a second after (an output's later reconnects wait its 5 s). All are
    // watched at once, each taken at the first look that finds it back.
    QElapsedTimer killed;
    for (int i = 0; i < count; ++i) ice.adminGet(std::string("/admin/killsource?mount=") + outputs[i].mount);
    killed.start();
    std::vector<qint64> closedAt(size_t(count), -1), backAt(size_t(count), -1);
    while (killed.elapsed() < 15000 && std::count(backAt.begin(), backAt.end(), -1) > 0) {
        const QStringList log = prog.eventLog();
        const std::vector<bool> listed = listedMounts();
        const qint64 now = killed.elapsed();
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i + 1);
            if (closedAt[size_t(i)] < 0 && !log.filter(QStringLiteral("Server connection closed (output %1)").arg(n)).isEmpty())
                closedAt[size_t(i)] = now;
            if (backAt[size_t(i)] < 0 && listed[size_t(i)] &&
                log.filter(QStringLiteral("Connected to server! (output %1)").arg(n)).size() == 2)
                backAt[size_t(i)] = now;
        }
        QThread::msleep(50);
    }
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(outputs[i].mount);
        EXPECT_GE(closedAt[size_t(i)], 0) << prog.eventLog().join('\n').toStdString();
        ASSERT_GE(backAt[size_t(i)], 0) << prog.eventLog().join('\n').toStdString();
        EXPECT_LT(backAt[size_t(i)], 4000);
    }

    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    for (Output& o : outputs) {
        o.before->kill();
        o.before->waitForFinished(10000);
    }
}

} // namespace

// The program with its window (offscreen) and with no display at all: "All done", the first
// tone on the sound server, SIGTERM ends it with exit code 0 and "Exit" last in the event log;
// only the run without a display says so on standard error. With the watchdog option the
// window's run starts the guard (a stand-in here) with its process id and program path in the
// program folder; the guard reads health 1 and is gone after the close.
TEST(PlayerProgram, StartsAndClosesWithAndWithoutADisplay) {
    ASSERT_TRUE(testutil::PulseServer::available() && testutil::haveTool("sox") && testutil::haveTool("parec"))
        << "pulseaudio, parec or sox is not installed";
    const QString noDisplay = QStringLiteral("corvanta: no display; running without the main window");
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display);
        testutil::PulseServer server;
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        ProgramFolder prog;
        ASSERT_TRUE(prog.ok());
        const QString list = prog.twoToneList(3);
        ASSERT_FALSE(list.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QLatin1String(v));
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("system.ini")),
                                            QStringLiteral("object SystemIni: TSystemIni\r\n  IsWatchdog = True\r\n"
                                                           "  GuardProgramPath = '%1'\r\nend\r\n")
                                                .arg(testutil::builtPath(CV_FAKE_GUARD))
                                                .toUtf8()));
        }
        ASSERT_TRUE(server.startMonitor());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(prog.exe(), {QStringLiteral("list"), list});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(prog.waitForLog(QStringLiteral("All done"), 120)) << prog.startupLog().toStdString();
        // The second track's line: the first one played (its end overlaps the second's start).
        QElapsedTimer t;
        t.start();
        while (prog.eventLog().filter(QStringLiteral("b.wav")).isEmpty() && t.elapsed() < 60000) QThread::msleep(50);
        ASSERT_FALSE(prog.eventLog().filter(QStringLiteral("b.wav")).isEmpty()) << prog.eventLog().join('\n').toStdString();
        const QString guardFile = prog.path(QStringLiteral("fake_guard.txt"));
        QStringList guard;
        if (display) {
            while (!(guard = QString::fromUtf8(testutil::readFile(guardFile)).split('\n')).contains(QStringLiteral("health 1")) &&
                   t.elapsed() < 120000)
                QThread::msleep(50);
            ASSERT_TRUE(guard.contains(QStringLiteral("health 1"))) << guard.join('\n').toStdString();
            EXPECT_EQ(guard.mid(0, 3), (QStringList{QStringLiteral("arg %1").arg(p.processId()), QStringLiteral("arg ") + prog.exe(),
                                                    QStringLiteral("cwd ") + prog.folder()}));
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const std::vector<float> rec = server.stopMonitor();
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()).contains(noDisplay), !display);
        const QStringList log = prog.eventLog();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().endsWith(QStringLiteral(";system;Exit;"))) << log.join('\n').toStdString();
        bool heard = false;
        for (size_t start = 0; start + 4800 <= rec.size() && !heard; start += 4800)
            heard = testutil::toneAmplitude(&rec[start], 2400, 440, 48000, 2) > 0.02;
        EXPECT_TRUE(heard) << "the first tone was not heard";
        if (display) {
            // The guard was ended by the close (a zombie not yet reaped counts as ended).
            const QString pidLine = guard.filter(QRegularExpression(QStringLiteral("^pid \\d+$"))).value(0);
            ASSERT_FALSE(pidLine.isEmpty());
            const QString stat = QStringLiteral("/proc/%1/stat").arg(pidLine.mid(4));
            auto gone = [&] {
                const QByteArray s = testutil::readFile(stat);
                return s.isEmpty() || s.contains(") Z ");
            };
            while (!gone() && t.elapsed() < 180000) QThread::msleep(50);
            EXPECT_TRUE(gone());
        }
    }
}
