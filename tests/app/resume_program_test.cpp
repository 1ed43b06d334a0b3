// The real player program as a station leaves it running unattended: its main timer expires
// event items that waited too long and keeps the resume point and the resume list up to date;
// the close keeps the point of the item on air, a restart resumes there, and a resumed start
// plays only the resumed item.
#include "no_sound_card.h"
#include "program_folder.h"
#include "program_remote.h"
#include "pulse_server.h"
#include "loopback_port.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <functional>

namespace {

// One events file section: an event that never comes due by itself (no weekday), started
// over the remote interface with "runevent <task>".
QString EventSection(int AIndex, const QString& ATask, const QString& AFileName, const QString& AExtra = QString()) {
    return QStringLiteral("[event%1]\r\nTaskName=%2\r\nFileName=%3\r\nDelPrev=0\r\nDays=0000000\r\n%4")
        .arg(AIndex)
        .arg(ATask, AFileName, AExtra);
}

// The keys of the resume point (UTF-16 LE with byte-order mark); empty when unreadable.
QHash<QString, QString> ReadResumePoint(const QString& AFile) {
    QHash<QString, QString> keys;
    const QByteArray b = testutil::readFile(AFile);
    if (!b.startsWith("\xff\xfe")) return keys;
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0) keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

QByteArray ResumePointBytes(const QString& AName, int APos, int AIdx) {
    const QString text = QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFilePos=%2\r\nLastFileIdx=%3\r\n")
                             .arg(AName)
                             .arg(APos)
                             .arg(AIdx);
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

// Waits until `ACond` holds, asking every 200 ms; false after `ASeconds`.
bool WaitUntil(const std::function<bool()>& ACond, int ASeconds) {
    QElapsedTimer t;
    t.start();
    while (!ACond()) {
        if (t.elapsed() > ASeconds * 1000) return false;
        QThread::msleep(200);
    }
    return true;
}

// The <CurrentTrack> element of a playbackinfo answer (the next and the previous track stand
// in elements of their own).
QByteArray CurrentTrack(const QByteArray& AInfo) {
    const qsizetype a = AInfo.indexOf("<CurrentTrack>"), b = AInfo.indexOf("</CurrentTrack>");
    return a >= 0 && b > a ? AInfo.mid(a, b - a) : QByteArray();
}
QByteArray CurrentTrack(int APort) {
    return CurrentTrack(testutil::remoteGet(APort, QStringLiteral("pass=pw&action=playbackinfo")));
}

QString Cmd(const QString& ACommand) {
    return QStringLiteral("pass=pw&cmd=") + QString::fromLatin1(QUrl::toPercentEncoding(ACommand));
}

// The program of `ADir` playing its list.m3u8, with the remote interface on `APort`.
struct RunningProgram {
    QProcess p;
    RunningProgram(const ProgramFolder& ADir, const QProcessEnvironment& AEnv) {
        if (!AEnv.isEmpty()) p.setProcessEnvironment(AEnv);
        p.start(ADir.exe(), {QStringLiteral("list"), ADir.path(QStringLiteral("list.m3u8"))});
    }
    // SIGTERM, then a clean end.
    void Close() {
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
    ~RunningProgram() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }
};

// The first 50 ms window of the left channel that carries the tone, -1 when none does.
int FirstWindowWith(const std::vector<float>& ARec, double AFreq) {
    const int win = 2400;
    int w = 0;
    for (size_t start = 0; start + 2 * win <= ARec.size(); start += 2 * win, ++w)
        if (testutil::toneAmplitude(&ARec[start], win, AFreq, 48000, 2) > 0.05) return w;
    return -1;
}

} // namespace

// Event items queued with a maximum waiting time of 5 s while a long track plays: the one
// with action 0 leaves the list, the one with action 1 goes on air, each within a few
// seconds of its expiry, and each says so once in the event log.
TEST(ResumeProgram, MaxWaitItemsExpireOnTheMainTimer) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.tone(QStringLiteral("a.wav"), 440, 60));
    ASSERT_TRUE(dir.tone(QStringLiteral("c.wav"), 660, 10));
    ASSERT_TRUE(dir.tone(QStringLiteral("d.wav"), 1320, 10));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    const QString wait = QStringLiteral("MaxTimeWaitOn=1\r\nMaxTimeWaitSec=5\r\nWaitAction=%1\r\n");
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("Presets/Schedule/Default.sdl")),
                                    (EventSection(0, QStringLiteral("wait0"), dir.path(QStringLiteral("c.wav")), wait.arg(0)) +
                                     EventSection(1, QStringLiteral("wait1"), dir.path(QStringLiteral("d.wav")), wait.arg(1)))
                                        .toUtf8()));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));

    ASSERT_TRUE(server.startMonitor());
    RunningProgram prog(dir, {});
    ASSERT_TRUE(prog.p.waitForStarted(30000));
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\""));
    EXPECT_EQ(testutil::remoteGet(port, Cmd(QStringLiteral("runevent wait0"))), "OK");
    QElapsedTimer sinceInsert;
    sinceInsert.start();
    EXPECT_EQ(testutil::remoteGet(port, Cmd(QStringLiteral("runevent wait1"))), "OK");
    const auto playlist = [&] { return testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist")); };
    EXPECT_TRUE(playlist().contains("c.wav")) << "c.wav was not inserted";
    // Action 1: on air within 8 s of the insertion.
    EXPECT_TRUE(WaitUntil([&] { return CurrentTrack(port).contains("d.wav"); }, 8));
    EXPECT_GE(sinceInsert.elapsed(), 4500) << "d.wav started before its waiting time was over";
    // Action 0: gone from the list within 8 s of the insertion.
    EXPECT_TRUE(WaitUntil([&] { return !playlist().contains("c.wav"); }, 8 - int(sinceInsert.elapsed() / 1000)));
    EXPECT_LE(sinceInsert.elapsed(), 9000);
    QThread::sleep(2);
    prog.Close();
    const std::vector<float> rec = server.stopMonitor();

    // The day file doubles the quotes of its texts.
    const QString log = dir.eventLog().join(QLatin1Char('\n'));
    EXPECT_EQ(log.count(QStringLiteral("Deleting event from the playlist according to the \"\"maximum time wait\"\" option.")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Starting event playback according to the \"\"maximum time wait\"\" option.")), 1)
        << log.toStdString();
    EXPECT_GE(FirstWindowWith(rec, 1320), 0) << "d.wav not heard";
    EXPECT_LT(FirstWindowWith(rec, 660), 0) << "c.wav heard";
}

// With the watchdog option on, the main timer writes the resume point every 20 s while the
// list plays: the point and its ".bak" name the playing file at its position, and the list
// on air, with the item an event put into it, is saved beside the profile with its
// companion.
TEST(ResumeProgram, WatchdogWritesThePointAndTheListWhilePlaying) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_FALSE(dir.twoToneList(60).isEmpty());
    ASSERT_TRUE(dir.tone(QStringLiteral("c.wav"), 660, 10));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  IsWatchdog = True\r\nend\r\n"));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("Presets/Schedule/Default.sdl")),
                                    EventSection(0, QStringLiteral("ins"), dir.path(QStringLiteral("c.wav"))).toUtf8()));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.folder());
    ASSERT_FALSE(env.isEmpty());

    RunningProgram prog(dir, env);
    ASSERT_TRUE(prog.p.waitForStarted(30000));
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\""));
    EXPECT_EQ(testutil::remoteGet(port, Cmd(QStringLiteral("runevent ins"))), "OK");
    const QString point = dir.path(QStringLiteral("Profile/resumeplayback.ini"));
    const QString list = dir.path(QStringLiteral("Profile/Default_0.m3u"));
    // The first periodic write comes 20 s after the start; 25 s of play at most are waited for.
    ASSERT_TRUE(WaitUntil([&] { return ReadResumePoint(point).value(QStringLiteral("LastFilePos")).toInt() >= 15000; }, 40))
        << "no resume point written while playing";
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(list + QStringLiteral(".state")); }, 5));
    for (const QString& f : {point, point + QStringLiteral(".bak")}) {
        const QHash<QString, QString> keys = ReadResumePoint(f);
        EXPECT_EQ(keys.value(QStringLiteral("LastFileName")).toStdString(), dir.path(QStringLiteral("a.wav")).toStdString()) << f.toStdString();
        EXPECT_GE(keys.value(QStringLiteral("LastFilePos")).toInt(), 15000) << f.toStdString();
        EXPECT_EQ(keys.value(QStringLiteral("LastFileIdx")).toStdString(), "0") << f.toStdString();
    }
    prog.Close();

    // UTF-8 with byte-order mark, CR LF, "#EXTINF" and path of a.wav, c.wav, b.wav in turn.
    const QByteArray bytes = testutil::readFile(list);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF#EXTM3U\r\n")) << bytes.toStdString();
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 8) << bytes.toStdString(); // header, 3 x 2 lines, "" after the last CR LF
    const char* names[] = {"a.wav", "c.wav", "b.wav"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^#EXTINF:\\d+,")).match(lines[1 + 2 * i]).hasMatch())
            << lines[1 + 2 * i].toStdString();
        EXPECT_EQ(lines[2 + 2 * i].toStdString(), dir.path(QString::fromLatin1(names[i])).toStdString());
    }
    EXPECT_EQ(lines.last(), QString());
    // The companion reads back with one item per list item, c.wav marked scheduled.
    const QByteArray state = testutil::readFile(list + QStringLiteral(".state"));
    EXPECT_TRUE(state.startsWith("TPF0")) << state.toStdString();
    EXPECT_EQ(state.count("Scheduled"), 1) << "one scheduled item";
}

// The close keeps the resume point of the item on air (watchdog on, SIGTERM after 10 s); a
// restart with "resumeplaylist" in autoexec.ini plays that file from there; an operator's
// stop still empties the point.
TEST(ResumeProgram, TheCloseKeepsThePointAndARestartResumesThere) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_FALSE(dir.twoToneList(60).isEmpty());
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  IsWatchdog = True\r\nend\r\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.folder());
    ASSERT_FALSE(env.isEmpty());
    const QString point = dir.path(QStringLiteral("Profile/resumeplayback.ini"));
    const auto pos = [port] {
        const QByteArray info = testutil::remoteGet(port, QStringLiteral("pass=pw&action=playbackinfo"));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<Playback pos=\"(\\d+)\"")).match(QString::fromUtf8(info));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    {
        RunningProgram prog(dir, env);
        ASSERT_TRUE(prog.p.waitForStarted(30000));
        ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\""));
        ASSERT_TRUE(WaitUntil([&] { return pos() >= 10000; }, 30));
        prog.Close();
    }
    QHash<QString, QString> keys = ReadResumePoint(point);
    EXPECT_EQ(keys.value(QStringLiteral("LastFileName")).toStdString(), dir.path(QStringLiteral("a.wav")).toStdString());
    EXPECT_NEAR(keys.value(QStringLiteral("LastFilePos")).toInt(), 10000, 2000);
    EXPECT_EQ(keys.value(QStringLiteral("LastFileIdx")).toStdString(), "0");

    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("autoexec.ini")), "resumeplaylist\r\n"));
    RunningProgram again(dir, env);
    ASSERT_TRUE(again.p.waitForStarted(30000));
    const QByteArray info = CurrentTrack(testutil::waitForPlaying(port));
    EXPECT_TRUE(info.contains(QStringLiteral("FILENAME=\"%1\"").arg(dir.path(QStringLiteral("a.wav"))).toUtf8())) << info.toStdString();
    const int resumedAt = pos();
    EXPECT_GE(resumedAt, 8000) << "a.wav did not resume near 10 s";
    EXPECT_LE(resumedAt, 20000);
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=stop")), "OK");
    EXPECT_TRUE(WaitUntil([&] { return ReadResumePoint(point).value(QStringLiteral("LastFileName"), QStringLiteral("?")).isEmpty(); }, 10))
        << "the stop did not empty the resume point";
    again.Close();
}

// A resumed start (b.wav at 20 s) plays 880 Hz from its first second; the list's first item
// neither sounds nor is logged as played.
TEST(ResumeProgram, AResumedStartPlaysOnlyTheResumedItem) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_FALSE(dir.twoToneList(60).isEmpty());
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("Profile/resumeplayback.ini")),
                                    ResumePointBytes(dir.path(QStringLiteral("b.wav")), 20000, 1)));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("autoexec.ini")), "resumeplaylist\r\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));

    ASSERT_TRUE(server.startMonitor());
    RunningProgram prog(dir, {});
    ASSERT_TRUE(prog.p.waitForStarted(30000));
    const QByteArray info = CurrentTrack(testutil::waitForPlaying(port));
    EXPECT_TRUE(info.contains(QStringLiteral("FILENAME=\"%1\"").arg(dir.path(QStringLiteral("b.wav"))).toUtf8())) << info.toStdString();
    QThread::sleep(3);
    prog.Close();
    const std::vector<float> rec = server.stopMonitor();

    EXPECT_GE(FirstWindowWith(rec, 880), 0) << "b.wav not heard";
    EXPECT_LT(FirstWindowWith(rec, 440), 0) << "a.wav heard";
    const QStringList log = dir.eventLog();
    EXPECT_TRUE(log.filter(QStringLiteral("<TRACK")).filter(dir.path(QStringLiteral("a.wav"))).isEmpty())
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.filter(QStringLiteral("<TRACK")).filter(dir.path(QStringLiteral("b.wav"))).isEmpty())
        << log.join(QLatin1Char('\n')).toStdString();
}
