// The real player program driven over its remote-control interface while it plays on the
// private sound server: what is on air, a track inserted after it, "next", and a clean end.
#include "no_sound_card.h"
#include "pulse_server.h"
#include "program_folder.h"
#include "program_remote.h"
#include "test_util.h"
#include "loopback_port.h"
#include "small_tmpfs.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One GET over a plain socket; the answer's body, and in `AMs` how long the answer took.
QByteArray TimedGet(int APort, const QString& AQuery, qint64& AMs) {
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
    AMs = t.elapsed();
    const qsizetype body = all.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : all.mid(body + 4);
}

// Level of `AHz` (left channel, Goertzel) and of what is not that tone, in 50 ms windows.
struct Windows {
    std::vector<double> tone, rest;
};
Windows Levels(const std::vector<float>& ARec, double AHz) {
    Windows w;
    const size_t win = 2400;
    for (size_t at = 0; at + 2 * win <= ARec.size(); at += 2 * win) {
        const double a = testutil::toneAmplitude(&ARec[at], win, AHz, 48000, 2);
        double sum = 0;
        for (size_t i = 0; i < win; ++i) sum += double(ARec[at + 2 * i]) * ARec[at + 2 * i];
        w.tone.push_back(a);
        w.rest.push_back(std::sqrt(std::max(0.0, sum / double(win) - a * a / 2)));
    }
    return w;
}

// Mean of `AValues` over the windows of [AFrom, ATo) seconds.
double Mean(const std::vector<double>& AValues, double AFrom, double ATo) {
    double s = 0;
    int n = 0;
    for (size_t i = size_t(std::max(0.0, AFrom) / 0.05); i < AValues.size() && double(i) * 0.05 < ATo; ++i, ++n) s += AValues[i];
    return n ? s / n : 0;
}

} // namespace

TEST(RemoteProgram, InsertAndNextAreHeardOnTheSoundServer) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    for (const auto& [name, freq, secs] : {std::tuple{"a.wav", 440, 8}, std::tuple{"b.wav", 880, 3}, std::tuple{"c.wav", 660, 3}})
        ASSERT_TRUE(dir.tone(QString::fromLatin1(name), freq, secs));
    // The first track's artist and title in its RIFF INFO chunk, as ffmpeg writes them.
    ASSERT_TRUE(testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", dir.path(QStringLiteral("a.wav")), "-c", "copy",
                                                             "-metadata", "artist=Tone Artist", "-metadata", "title=Tone Title",
                                                             dir.path(QStringLiteral("tagged.wav"))}));
    ASSERT_TRUE(QFile::remove(dir.path(QStringLiteral("a.wav"))) &&
                QFile::rename(dir.path(QStringLiteral("tagged.wav")), dir.path(QStringLiteral("a.wav"))));
    // The list in a folder of its own names the tracks beside that folder.
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("lists"))));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("lists/list.m3u8")), "#EXTM3U\n../a.wav\n.././b.wav\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(dir.exe(), {QStringLiteral("list"), dir.path(QStringLiteral("lists/list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    // The first track plays: the answer names it, and the list its rows, by the paths of the
    // files ("." and ".." of the list's lines resolved).
    QByteArray info = testutil::waitForPlaying(port);
    ASSERT_TRUE(info.contains("state=\"play\" playlistpos=\"1\"")) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("FILENAME=\"%1\"").arg(dir.path(QStringLiteral("a.wav"))).toUtf8()))
        << info.toStdString();
    const QByteArray rows = testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist2"));
    for (const char* name : {"a.wav", "b.wav"})
        EXPECT_TRUE(rows.contains(QStringLiteral("FILENAME=\"%1\"").arg(dir.path(QLatin1String(name))).toUtf8())) << rows.toStdString();
    // Its artist and title on air, through readtag and in the event log's line of the start.
    EXPECT_TRUE(info.contains("ARTIST=\"Tone Artist\" TITLE=\"Tone Title\"")) << info.toStdString();
    EXPECT_TRUE(info.contains("ITEMTITLE=\"Tone Artist - Tone Title\"")) << info.toStdString();
    const QByteArray tag = testutil::remoteGet(port, QStringLiteral("pass=pw&action=readtag&fn=") +
                                                         QString::fromLatin1(QUrl::toPercentEncoding(dir.path(QStringLiteral("a.wav")))));
    EXPECT_TRUE(tag.contains("Artist=\"Tone Artist\" Title=\"Tone Title\"")) << tag.toStdString();
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && dir.eventLog().filter(QStringLiteral("\"Tone Artist - Tone Title\"")).isEmpty()) QThread::msleep(200);
        EXPECT_FALSE(dir.eventLog().filter(QStringLiteral("\"Tone Artist - Tone Title\"")).isEmpty()) << dir.eventLog().join('\n').toStdString();
    }
    QThread::msleep(1500);
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&action=inserttrack&filename=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(dir.path(QStringLiteral("c.wav"))))),
              "OK");
    QThread::msleep(500);
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=next")), "OK");
    QThread::sleep(8); // 660 Hz, then 880 Hz play out
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    {
        // The port is free once the program has ended: nothing it started holds it.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int err = errno;
        QString sockets;
        if (rc != 0) testutil::runTool(QStringLiteral("ss"), {QStringLiteral("-tanp")}, &sockets);
        EXPECT_EQ(rc, 0) << std::strerror(err) << "\n"
                         << sockets.split(u'\n').filter(QStringLiteral(":%1 ").arg(port)).join(u'\n').toStdString();
        ::close(fd);
    }
    const std::vector<float> rec = server.stopMonitor();

    // The first 50 ms window in which each tone is heard on the left channel (Goertzel).
    const int win = 2400;
    auto level = [&](size_t start, double freq) { return testutil::toneAmplitude(&rec[start], win, freq, 48000, 2); };
    int first[3] = {-1, -1, -1};
    const double freqs[3] = {440, 660, 880};
    int w = 0;
    for (size_t start = 0; start + 2 * win <= rec.size(); start += 2 * win, ++w)
        for (int f = 0; f < 3; ++f)
            if (first[f] < 0 && level(start, freqs[f]) > 0.05) first[f] = w;
    ASSERT_GE(first[0], 0) << "440 Hz not heard";
    ASSERT_GE(first[1], 0) << "660 Hz not heard";
    ASSERT_GE(first[2], 0) << "880 Hz not heard";
    EXPECT_LT(first[0], first[1]);
    EXPECT_LT(first[1], first[2]);
}

// The playbackinfo answer of the real program shows its relay: off, then on once a relay was
// started over the interface (to an address where nothing answers: it stays "connecting").
// The headless program has no overlay area, so no overlay lines.
TEST(RemoteProgram, PlaybackInfoShowsTheRelay) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.tone(QStringLiteral("a.wav"), 440, 30));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    const int port = testutil::freeLoopbackPort();
    int deadPort = testutil::freeLoopbackPort();
    while (deadPort == port) deadPort = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.folder());
    ASSERT_FALSE(env.isEmpty());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(dir.exe(), {QStringLiteral("list"), dir.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    QByteArray info = testutil::waitForPlaying(port);
    ASSERT_TRUE(info.contains("state=\"play\"")) << info.toStdString();
    EXPECT_TRUE(info.contains("<Relay On=\"0\" Active=\"0\" />")) << info.toStdString();
    EXPECT_FALSE(info.contains("<Overlay ")) << info.toStdString();
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&cmd=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(
                                QStringLiteral("relaystart http://127.0.0.1:%1/live").arg(deadPort)))),
              "OK");
    info = testutil::remoteGet(port, QStringLiteral("pass=pw&action=playbackinfo"));
    EXPECT_TRUE(info.contains("<Relay On=\"1\" Active=\"0\" />")) << info.toStdString();
    EXPECT_TRUE(info.contains("state=\"play\"")) << info.toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// The microphone switch over the remote interface, heard on the sound server whose default
// source is a 660 Hz sine: on, the microphone is on the output within a second, "mic" answers
// 1 and the music is lowered by MicMusicVol (-15 dB); off, the microphone goes and the music
// comes back.
TEST(RemoteProgram, MicrophoneSwitchIsHeardAndDucksTheMusic) {
    testutil::PulseServer server;
    server.useSineSource(660);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.tone(QStringLiteral("a.wav"), 440, 30));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("system.ini")),
                                    "object SystemIni: TSystemIni\r\n  Inputs = <\r\n    item\r\n      Method = 0\r\n"
                                    "      DeviceID = ':default'\r\n    end>\r\nend\r\n"));
    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(dir.exe(), {QStringLiteral("list"), dir.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\""));
    QThread::sleep(4);
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&action=mic&on=1")), "OK");
    QThread::sleep(3);
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&action=mic")), "1");
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&action=mic&on=0")), "OK");
    EXPECT_EQ(testutil::remoteGet(port, QStringLiteral("pass=pw&action=mic")), "0");
    QThread::sleep(5);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<float> rec = server.stopMonitor();
    const Windows music = Levels(rec, 440), mic = Levels(rec, 660);
    // The sound server records from the program's first sound on: the microphone's span in
    // the recording is found in it, and has the length of the time it was switched on.
    int first = -1, last = -1;
    for (int i = 0; i < int(mic.tone.size()); ++i)
        if (mic.tone[size_t(i)] > 0.02) {
            if (first < 0) first = i;
            last = i;
        }
    ASSERT_GE(first, 0) << "the microphone was not heard";
    const double from = first * 0.05, to = last * 0.05;
    // Three seconds passed between the answer to "on" and the request for "off".
    EXPECT_GT(to - from, 2.0) << "the microphone was not on air while it was switched on";
    EXPECT_LT(Mean(mic.tone, to + 0.5, to + 2.0), 0.005) << "the microphone was heard after it was switched off";
    const double before = Mean(music.tone, from - 0.8, from - 0.1), during = Mean(music.tone, from + 1.0, from + 2.5);
    const double after = Mean(music.tone, to + 0.7, to + 1.5);
    ASSERT_GT(before, 0.03) << "the music was not heard";
    EXPECT_NEAR(20 * std::log10(during / before), -15, 2) << "the music under the microphone";
    EXPECT_NEAR(20 * std::log10(after / before), 0, 2) << "the music after the microphone";
}

// Speech renders off the main thread and ahead of its playing: while 6,000 (or 600) words
// render, the track before plays out with its usual mix, the remote interface answers at once
// (a render on the main thread held it for the whole render), and the speech is heard from
// the track's end on without a gap, with no hole inside it (it plays while the rest renders);
// the program ends promptly on SIGTERM meanwhile and leaves no speech file.
TEST(RemoteProgram, SpeechRendersWhileTheStationRunsOn) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.tone(QStringLiteral("a.wav"), 440, 6));
    ASSERT_TRUE(dir.tone(QStringLiteral("b.wav"), 880, 3));
    QStringList words;
    for (int i = 0; i < 6000; ++i) words << (i % 12 == 11 ? QStringLiteral("news.") : QStringLiteral("station"));
    const QString tmp = dir.path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    for (const int count : {6000, 600}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")),
                                        ("#EXTM3U\na.wav\ntts=" + words.mid(0, count).join(u' ') + "\nb.wav\n").toUtf8()));
        ASSERT_TRUE(server.startMonitor());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(dir.exe(), {QStringLiteral("list"), dir.path(QStringLiteral("list.m3u8"))});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\""));
        // Every 200 ms a playbackinfo for ten seconds: a.wav, its mix, the render.
        qint64 slowest = 0;
        for (int i = 0; i < 50; ++i) {
            qint64 ms = 0;
            const QByteArray info = TimedGet(port, QStringLiteral("pass=pw&action=playbackinfo"), ms);
            EXPECT_TRUE(info.contains("state=")) << info.toStdString();
            slowest = std::max(slowest, ms);
            QThread::msleep(200);
        }
        EXPECT_LT(slowest, 1500) << "the remote interface was held";
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        // (The rest of the render would take many seconds more.)
        EXPECT_LT(t.elapsed(), 10000) << "the end waited for the render";
        const std::vector<float> rec = server.stopMonitor();
        EXPECT_TRUE(QDir(tmp).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(tmp).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        const Windows a = Levels(rec, 440);
        int firstA = -1, lastA = -1;
        for (int i = 0; i < int(a.tone.size()); ++i)
            if (a.tone[size_t(i)] > 0.02) {
                if (firstA < 0) firstA = i;
                lastA = i;
            }
        ASSERT_GE(firstA, 0) << "a.wav was not heard";
        EXPECT_GT(lastA - firstA, 100) << "a.wav was cut short";
        // The speech sounds within a second of a.wav's end (its render began with the preload;
        // the two may overlap in the mix), and no silence inside it is longer than half a
        // second. (a.wav's end is told by its length: the speech has some 440 Hz in it too, and
        // the tone's leakage hides what else sounds with it.)
        const int endA = firstA + 120;
        int firstSpeech = -1, lastSpeech = -1;
        for (int i = endA + 1; i < int(a.rest.size()); ++i)
            if (a.rest[size_t(i)] > 0.02) {
                if (firstSpeech < 0) firstSpeech = i;
                lastSpeech = i;
            }
        ASSERT_GE(firstSpeech, 0) << "the speech was not heard";
        EXPECT_LE(firstSpeech, endA + 20) << "a gap before the speech";
        EXPECT_GE(lastSpeech - firstSpeech, 40) << "the speech stopped early";
        int gap = 0, longestGap = 0;
        for (int i = firstSpeech; i <= lastSpeech; ++i) {
            gap = a.rest[size_t(i)] > 0.02 ? 0 : gap + 1;
            longestGap = std::max(longestGap, gap);
        }
        EXPECT_LE(longestGap, 10) << "a hole of " << longestGap * 50 << " ms inside the speech";
        std::printf("%d words: speech %d ms after the tone's end, %d ms of it, longest silence inside %d ms\n",
                    count, (firstSpeech - endA) * 50, (lastSpeech - firstSpeech) * 50, longestGap * 50);
    }
}

// A remote caller cannot have a file outside the allowed folders read on air: inserttrack of
// "tts=<that file>" inserts nothing, as the plain path does; spoken text is inserted. Every
// inserttrack and load that puts nothing on air answers an error and leaves the list as it is;
// a list in the folder loads.
TEST(RemoteProgram, SpokenFilesOutsideTheAllowedFoldersAreRefused) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.tone(QStringLiteral("a.wav"), 440, 30));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\n"));
    QTemporaryDir outside;
    ASSERT_TRUE(testutil::writeFile(outside.filePath(QStringLiteral("secret.txt")), "the password is swordfish"));
    ASSERT_TRUE(testutil::writeFile(outside.filePath(QStringLiteral("out.m3u8")), ("#EXTM3U\n" + dir.path(QStringLiteral("a.wav")) + "\n").toUtf8()));
    ASSERT_TRUE(testutil::writeFile(outside.filePath(QStringLiteral("p.prf")), "object Profile: TProfile\r\nend\r\n"));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("leaky.m3u8")), ("#EXTM3U\na.wav\n" + outside.filePath(QStringLiteral("secret.txt")) + "\n").toUtf8()));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("empty.m3u8")), "#EXTM3U\n"));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("two.m3u8")), "#EXTM3U\na.wav\na.wav\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.folder());
    ASSERT_FALSE(env.isEmpty());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(dir.exe(), {QStringLiteral("list"), dir.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(testutil::waitForPlaying(port).contains("state=\"play\""));
    auto playlist = [&](const char* AAttr) { // COUNT or FILE of the playing list
        const QByteArray x = testutil::remoteGet(port, QStringLiteral("pass=pw&action=getplaylist2"));
        const QByteArray key = QByteArray(" ") + AAttr + "=\"";
        const qsizetype at = x.indexOf(key);
        return at < 0 ? QString() : QString::fromUtf8(x.mid(at + key.size(), x.indexOf('"', at + key.size()) - at - key.size()));
    };
    auto rows = [&] {
        bool ok = false;
        const int n = playlist("COUNT").toInt(&ok);
        return ok ? n : -1;
    };
    auto get = [&](const QString& AQuery, const QString& AValue) {
        return testutil::remoteGet(port, QStringLiteral("pass=pw&") + AQuery + QString::fromLatin1(QUrl::toPercentEncoding(AValue)));
    };
    const int before = rows();
    ASSERT_GE(before, 1);
    const QString fileBefore = playlist("FILE");
    const QString inserttrack = QStringLiteral("action=inserttrack&pos=-1&filename="), load = QStringLiteral("cmd=");
    const struct {
        QString query, value;
        QByteArray answer;
    } refused[] = {
        {inserttrack, QStringLiteral("tts=") + outside.filePath(QStringLiteral("secret.txt")), "ENNN: Path not allowed"},
        {inserttrack, outside.filePath(QStringLiteral("secret.txt")), "ENNN: Path not allowed"},
        {inserttrack, dir.path(QStringLiteral("missing.wav")), "ENNN: Path not allowed"},
        {inserttrack, dir.path(QStringLiteral("leaky.m3u8")), "ENNN: Path not allowed"},
        {inserttrack, QString(), "ENNN: Path not allowed"},
        {load, QStringLiteral("load ") + dir.path(QStringLiteral("missing.m3u8")), "E002: Invalid command"},
        {load, QStringLiteral("load missing.m3u8"), "E002: Invalid command"},
        {load, QStringLiteral("load ") + outside.filePath(QStringLiteral("out.m3u8")), "E002: Invalid command"},
        {load, QStringLiteral("load ") + dir.path(QStringLiteral("leaky.m3u8")), "E002: Invalid command"},
        {load, QStringLiteral("load ") + dir.path(QStringLiteral("empty.m3u8")), "E002: Invalid command"},
        {load, QStringLiteral("load ") + outside.filePath(QStringLiteral("p.prf")), "E002: Invalid command"},
        {load, QStringLiteral("load ") + dir.path(QStringLiteral("a.wav")), "E002: Invalid command"},
        {load, QStringLiteral("load "), "E002: Invalid command"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE((c.query + c.value).toStdString());
        EXPECT_EQ(get(c.query, c.value), c.answer);
        EXPECT_EQ(rows(), before) << "something was put on air";
    }
    EXPECT_EQ(playlist("FILE"), fileBefore);
    EXPECT_EQ(get(inserttrack, QStringLiteral("tts=Hello world")), "OK");
    EXPECT_EQ(rows(), before + 1);
    EXPECT_EQ(get(load, QStringLiteral("load ") + dir.path(QStringLiteral("two.m3u8"))), "OK");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(playlist("FILE"), dir.path(QStringLiteral("two.m3u8")));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
}

// A remote tag write that cannot be saved answers "Error: " with the reason, and the file keeps
// its bytes: on a full disk, past the program's file size limit (SIGXFSZ ignored), to a file
// that may not be changed. One that can be saved answers "OK" and reads back.
TEST(RemoteProgram, TagWritesThatFailAnswerAnError) {
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    testutil::SmallTmpfs disk;
    std::string why;
    ASSERT_TRUE(disk.mount(512 * 1024, false, &why)) << why;
    const auto mp3 = [](const QString& AFile, int ASeconds) {
        return testutil::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("sine=d=%1").arg(ASeconds),
                                                            "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "title=Old", AFile});
    };
    const qint64 limit = 256 * 1024;
    const QString ok = dir.path(QStringLiteral("ok.mp3")), big = dir.path(QStringLiteral("big.mp3")),
                  locked = dir.path(QStringLiteral("locked.mp3")), full = disk.filePath(QStringLiteral("full.mp3"));
    ASSERT_TRUE(mp3(ok, 1) && mp3(big, 30) && mp3(locked, 1) && mp3(full, 20));
    ASSERT_GT(QFileInfo(big).size(), limit);
    // The disk keeps less room than a copy of full.mp3 needs.
    ASSERT_TRUE(testutil::writeFile(disk.filePath(QStringLiteral("filler")), QByteArray(512 * 1024 - QFileInfo(full).size() - 96 * 1024, 'f')));
    const bool root = geteuid() == 0;
    ASSERT_TRUE(root ? testutil::runTool(QStringLiteral("chattr"), {"+i", locked}) : QFile::setPermissions(locked, QFileDevice::ReadOwner));
    struct Unlock {
        QString file;
        bool root;
        ~Unlock() {
            if (root) testutil::runTool(QStringLiteral("chattr"), {"-i", file});
        }
    } unlock{locked, root};
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port, QStringLiteral("  RemoteAllowedFolders.Strings = (\r\n    '%1'\r\n    '%2')\r\n")
                                                              .arg(dir.folder(), disk.path())));
    QProcess p;
    p.setProcessEnvironment(testutil::noSoundCardEnvironment(dir.folder()));
    p.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit l{rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_FSIZE, &l);
    });
    p.start(dir.exe(), QStringList());
    ASSERT_TRUE(p.waitForStarted(30000));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && !testutil::remoteGet(port, QStringLiteral("pass=pw&action=status")).contains("<Status>")) QThread::msleep(200);
    const auto writeTitle = [&](const QString& AFile) {
        return QString::fromUtf8(testutil::remoteGet(port, QStringLiteral("pass=pw&action=writetag&fn=%1&data=%2")
                                                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(AFile)),
                                                                    QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("<File Title=\"New\"/>"))))));
    };
    const struct {
        QString file;
        const char* reason; // in the answer
    } failing[] = {
        {full, "No space left on device"},
        {big, "File too large"},
        {locked, ""},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.file.toStdString());
        const QByteArray bytes = testutil::readFile(c.file);
        const QString answer = writeTitle(c.file);
        EXPECT_TRUE(answer.startsWith(QStringLiteral("Error: Unable to write the tags of %1: ").arg(c.file))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QLatin1String(c.reason))) << answer.toStdString();
        EXPECT_EQ(testutil::readFile(c.file), bytes);
        EXPECT_EQ(QDir(QFileInfo(c.file).path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".cvtmp")), QStringList());
    }
    EXPECT_EQ(writeTitle(ok), QStringLiteral("OK"));
    EXPECT_TRUE(testutil::remoteGet(port, QStringLiteral("pass=pw&action=readtag&fn=") + QString::fromLatin1(QUrl::toPercentEncoding(ok)))
                    .contains("Title=\"New\""));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
}
