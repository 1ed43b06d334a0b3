// The real player program driven over its remote-control interface while it plays on the
// private sound server: what is on air, a track inserted after it, "next", and a clean end.
#include "no_sound_card.h"
#include "pulse_server.h"
#include "program_folder.h"
#include "program_remote.h"
#include "test_util.h"
#include "loopback_port.h"
#include "tone_level.h"

#include <gtest/gtest.h>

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
#include <sys/socket.h>
#include <unistd.h>

TEST(RemoteProgram, InsertAndNextAreHeardOnTheSoundServer) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder dir;
    ASSERT_TRUE(dir.ok());
    for (const auto& [name, freq, secs] : {std::tuple{"a.wav", 440, 8}, std::tuple{"b.wav", 880, 3}, std::tuple{"c.wav", 660, 3}})
        ASSERT_TRUE(dir.tone(QString::fromLatin1(name), freq, secs));
    ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("list.m3u8")), "#EXTM3U\na.wav\nb.wav\n"));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(dir, port));

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(dir.exe(), {QStringLiteral("list"), dir.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    // The first track plays: the answer names it.
    QByteArray info = testutil::waitForPlaying(port);
    ASSERT_TRUE(info.contains("state=\"play\" playlistpos=\"1\"")) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("FILENAME=\"%1\"").arg(dir.path(QStringLiteral("a.wav"))).toUtf8()))
        << info.toStdString();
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
