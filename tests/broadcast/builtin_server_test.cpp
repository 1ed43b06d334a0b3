// The built-in listener server: burst and pace, the listener limit and its log, counts,
// the local-only binding, ICY titles and the intro.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "c_locale.h"
#include "stream_fixture.h"
#include "cast/encoder.h"
#include "hv_utils_system.h"
#include "loopback_port.h"
#include "test_util.h"

using namespace bctest;

namespace {

class BuiltInServer : public StreamFixture {
protected:
    static int freePort() { return testutil::freeLoopbackPort(); }
    std::unique_ptr<QProcess> listen(int port, const QString& file, int seconds, bool meta = false)
    {
        auto p = std::make_unique<QProcess>();
        QStringList args{QStringLiteral("-s"), QStringLiteral("--max-time"), QString::number(seconds),
                         QStringLiteral("-o"), file};
        if (meta) args << QStringLiteral("-H") << QStringLiteral("Icy-MetaData: 1");
        args << QStringLiteral("http://127.0.0.1:%1/").arg(port);
        p->start(QStringLiteral("curl"), args);
        return p;
    }
    int listeners()
    {
        TBroadcastLock lock;
        return m_settings.BOutputs()->GetItem(0)->Listeners();
    }
};

TEST_F(BuiltInServer, BurstPaceLimitAndCounts)
{
    const int port = freePort();
    addOutput(QStringLiteral("[IA]:%1:2").arg(port));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    waitUntil([] { return false; }, 4500); // fill the burst buffer
    const QString a = m_dir.filePath(QStringLiteral("a.mp3")), b = m_dir.filePath(QStringLiteral("b.mp3"));
    auto la = listen(port, a, 30), lb = listen(port, b, 30);
    ASSERT_TRUE(waitUntil([&] { return listeners() == 2; }, 5000));
    // The burst (64 KiB: 2 s at 128 kbit/s, twice) comes at once.
    waitUntil([] { return false; }, 600);
    EXPECT_GE(QFileInfo(a).size(), 60000);
    EXPECT_GE(QFileInfo(b).size(), 60000);
    // The third listener is refused.
    QProcess third;
    third.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                         QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                         QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    ASSERT_TRUE(waitUntil([&] { return third.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(third.readAllStandardOutput(), QByteArray("403"));
    EXPECT_EQ(listeners(), 2);
    // Both keep pace: 3 more seconds bring about 3 s of stream each.
    const qint64 a0 = QFileInfo(a).size(), b0 = QFileInfo(b).size();
    waitUntil([] { return false; }, 3000);
    EXPECT_GE(QFileInfo(a).size() - a0, 40000);
    EXPECT_GE(QFileInfo(b).size() - b0, 40000);
    la->kill();
    la->waitForFinished();
    ASSERT_TRUE(waitUntil([&] { return listeners() == 1; }, 5000));
    {
        TBroadcastLock lock;
        EXPECT_EQ(m_settings.BOutputs()->GetItem(0)->PeakListeners(), 2);
    }
    // The log names every step, the refusal included.
    broadcast_main::FinalizeBroadcast(); // flushes and closes the log
    const QString log = QString::fromUtf8(testutil::readFile(m_dir.filePath(QStringLiteral("Log/internalserver.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("(0) ERROR Listener limit reached"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ClientConnect [True]")));
    EXPECT_TRUE(log.contains(QStringLiteral("(0) DCON")));
    EXPECT_TRUE(log.contains(QStringLiteral("(0) ClientConnect-Out")));
    lb->kill();
    lb->waitForFinished();
    // The audio is the tone.
    const auto s = decodeWithFfmpeg(b, 10);
    EXPECT_GT(toneWindows(s, 440.0), 0.9);
}

TEST_F(BuiltInServer, LocalOnlyBindsLoopbackAndListenersGetTheTitle)
{
    const int port = freePort();
    addOutput(QStringLiteral("[IL]:%1").arg(port));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    QString ss;
    testutil::runTool(QStringLiteral("ss"), {QStringLiteral("-ltnH")}, &ss);
    EXPECT_TRUE(ss.contains(QStringLiteral("127.0.0.1:%1 ").arg(port))) << ss.toStdString();
    EXPECT_FALSE(ss.contains(QStringLiteral("0.0.0.0:%1 ").arg(port))) << ss.toStdString();
    setTitle(QStringLiteral("Caf\u00e9\r\nSong")); // a line break from a tag goes as a blank
    const QString f = m_dir.filePath(QStringLiteral("meta.mp3"));
    auto l = listen(port, f, 2, true);
    waitUntil([&] { return l->state() == QProcess::NotRunning; }, 10000);
    // The built-in server sends its titles in the ANSI code page (iEncoding 0), on one line.
    EXPECT_TRUE(testutil::readFile(f).contains("StreamTitle='Caf\xe9 Song';"));
}

// A listener's request header is found in any letter case whatever the C library's locale:
// under Turkish rules 'I' is not the capital of 'i', and "Icy-MetaData: 1" still asks for
// titles. Each listener that asks gets "icy-metaint" and the titles in the stream; one that
// does not ask gets neither.
TEST_F(BuiltInServer, ListenersAskingForTitlesInCapitalsUnderATurkishLocale)
{
    testutil::ScopedCLocale turkish(testutil::kTurkishLocale);
    if (!turkish.ok()) GTEST_SKIP() << testutil::kTurkishLocaleMissing;
    const int port = freePort();
    addOutput(QStringLiteral("[IL]:%1").arg(port));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    setTitle(QStringLiteral("Tone Title Ok"));
    const char* asks[] = {"Icy-MetaData: 1", "ICY-METADATA: 1", "icy-metadata: 1", nullptr};
    std::vector<std::unique_ptr<QProcess>> listeners;
    for (int i = 0; i < int(std::size(asks)); ++i) {
        auto p = std::make_unique<QProcess>();
        QStringList args{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("2"), QStringLiteral("-D"),
                         m_dir.filePath(QStringLiteral("head%1").arg(i)), QStringLiteral("-o"),
                         m_dir.filePath(QStringLiteral("body%1").arg(i))};
        if (asks[i]) args << QStringLiteral("-H") << QString::fromLatin1(asks[i]);
        args << QStringLiteral("http://127.0.0.1:%1/").arg(port);
        p->start(QStringLiteral("curl"), args);
        listeners.push_back(std::move(p));
    }
    for (auto& p : listeners) waitUntil([&] { return p->state() == QProcess::NotRunning; }, 10000);
    for (int i = 0; i < int(std::size(asks)); ++i) {
        SCOPED_TRACE(asks[i] ? asks[i] : "no request for titles");
        const QByteArray head = testutil::readFile(m_dir.filePath(QStringLiteral("head%1").arg(i)));
        const QByteArray body = testutil::readFile(m_dir.filePath(QStringLiteral("body%1").arg(i)));
        ASSERT_TRUE(head.startsWith("HTTP/1.0 200 OK")) << head.toStdString();
        EXPECT_EQ(head.contains("icy-metaint:8192"), asks[i] != nullptr) << head.toStdString();
        EXPECT_EQ(body.contains("StreamTitle='Tone Title Ok';"), asks[i] != nullptr);
        EXPECT_GT(body.size(), 16000);
    }
}

// A custom encoder whose program sits in a folder with a backslash in its name starts: the
// path as written names the program (a backslash separates folders only in a line written on
// Windows, whose program is still found by its name). Listeners hear the tone.
TEST_F(BuiltInServer, ACustomEncoderInAFolderNamedWithABackslashStarts)
{
    const QString folder = m_dir.filePath(QStringLiteral("enc\\tools"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    const QString program = folder + QStringLiteral("/my encoder");
    ASSERT_TRUE(QFile::link(ffmpeg, program));
    auto* custom = m_settings.CustomEncoders()->Add();
    custom->CommandLine = hv_utils::QuoteCommandWord(program) +
                          QStringLiteral(" -loglevel -8 -f s16le -ar {SampleRate} -ac 2 -i - -f mp3 -b:a {Bitrate}k -");
    custom->ContentType = QStringLiteral("audio/mpeg");
    EXPECT_EQ(broadcast_main::EncoderArguments(custom->CommandLine, m_dir.path()).value(0), program);
    const QStringList windows = broadcast_main::EncoderArguments(QStringLiteral("\"C:\\Enc\\ffmpeg.exe\" -i -"), m_dir.path());
    EXPECT_EQ(windows.value(0), ffmpeg) << "a Windows line's program is found by its name";

    const int port = freePort();
    addOutput(QStringLiteral("[IL]:%1").arg(port), 7);
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    const QString f = m_dir.filePath(QStringLiteral("custom.mp3"));
    auto l = listen(port, f, 3);
    waitUntil([&] { return l->state() == QProcess::NotRunning; }, 10000);
    EXPECT_GT(toneWindows(decodeWithFfmpeg(f, 0), 440.0), 0.8);
    EXPECT_TRUE(reports().filter(QStringLiteral("Cannot start encoder")).isEmpty()) << reports().join('\n').toStdString();
}

TEST_F(BuiltInServer, OggListenersJoiningLateGetTheStreamHeaders)
{
    // A short buffer: the header pages have left the burst long before the listeners come.
    m_settings.InternalServerBufferSizeMs = 500;
    const std::vector<std::pair<int, const char*>> formats = {{1, "Vorbis"}, {5, "Opus"}, {4, "FLAC"}};
    std::vector<int> ports;
    for (size_t i = 0; i < formats.size(); ++i) {
        ports.push_back(freePort());
        addOutput(QStringLiteral("[IL]:%1").arg(ports.back()), formats[i].first);
    }
    m_tone.start();
    for (size_t i = 0; i < formats.size(); ++i) broadcast_main::StartOutput(int(i));
    for (size_t i = 0; i < formats.size(); ++i) ASSERT_TRUE(waitConnected(int(i))) << reports().join('\n').toStdString();
    waitUntil([] { return false; }, 3000);
    // Each listener's sound, decoded by ffmpeg, is read until it holds two seconds. (ffmpeg's
    // own time limits count by the stream's time stamps: an input limit from the stream's
    // start, long before the listener joined, and an output limit from the first packet, which
    // for Ogg FLAC joined mid-stream is stamped 0 with the page after it at its true time.)
    std::vector<std::future<std::vector<std::int16_t>>> heard;
    for (int port : ports)
        heard.push_back(std::async(std::launch::async, [port] {
            QProcess p;
            p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                               QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("-f"),
                                               QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
                                               QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-")});
            QByteArray out;
            QElapsedTimer t;
            t.start();
            const qsizetype twoSeconds = 2 * 44100 * 2;
            while (out.size() < twoSeconds && t.elapsed() < 30000) {
                const bool running = p.state() != QProcess::NotRunning;
                if (running) p.waitForReadyRead(200);
                out += p.readAllStandardOutput();
                if (!running) break;
            }
            p.kill();
            p.waitForFinished(10000);
            out.truncate(std::min(out.size(), twoSeconds));
            std::vector<std::int16_t> s(size_t(out.size()) / 2);
            memcpy(s.data(), out.constData(), s.size() * 2);
            return s;
        }));
    for (size_t i = 0; i < formats.size(); ++i) {
        const auto s = heard[i].get();
        EXPECT_GT(s.size(), 44100u) << formats[i].second;
        EXPECT_GT(toneWindows(s, 440.0), 0.8) << formats[i].second;
    }
}

TEST_F(BuiltInServer, TheIntroPlaysThenTheProgrammeRisesOverOneSecond)
{
    const QString intro = m_dir.filePath(QStringLiteral("intro.wav"));
    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                          QStringLiteral("-c"), QStringLiteral("2"), intro,
                                                          QStringLiteral("synth"), QStringLiteral("1.5"),
                                                          QStringLiteral("sine"), QStringLiteral("1000"),
                                                          QStringLiteral("vol"), QStringLiteral("0.5")}));
    m_settings.PlayIntro = true;
    m_settings.IntroFile = intro;
    const int port = freePort();
    addOutput(QStringLiteral("[IA]:%1").arg(port), 0);
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0));
    const QString f = m_dir.filePath(QStringLiteral("intro.mp3"));
    auto l = listen(port, f, 5);
    waitUntil([&] { return l->state() == QProcess::NotRunning; }, 15000);
    const auto s = decodeWithFfmpeg(f, 10);
    ASSERT_GT(s.size(), 44100u * 3);
    // Find where the intro ends: the last window dominated by 1000 Hz.
    const size_t win = 2205;
    size_t introEnd = 0;
    for (size_t at = 0; at + win <= s.size(); at += win)
        if (toneShare(s.data() + at, win, 1000, 44100) > 0.8) introEnd = at + win;
    ASSERT_GT(introEnd, 44100u); // most of the 1.5 s intro was heard
    auto rms = [&](size_t at) {
        double e = 0;
        for (size_t i = at; i < at + win && i < s.size(); ++i) e += double(s[i]) * s[i];
        return std::sqrt(e / win);
    };
    // The programme follows, rising: quiet at first, near full level after one second.
    ASSERT_GT(s.size(), introEnd + 44100 + 2 * win);
    const double early = rms(introEnd + win), late = rms(introEnd + 44100 + win);
    EXPECT_LT(early, late * 0.5);
    EXPECT_GT(toneShare(s.data() + introEnd + 44100 + win, win, 440, 44100), 0.8);
}

} // namespace

namespace {

int threadCount()
{
    const QByteArray status = testutil::readFile(QStringLiteral("/proc/self/status"));
    const qsizetype at = status.indexOf("\nThreads:");
    return at < 0 ? -1 : status.mid(at + 9, status.indexOf('\n', at + 1) - at - 9).trimmed().toInt();
}

// A loopback connection begun without waiting for it (-1 when it could not begin).
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (fd >= 0 && (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS)) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

} // namespace

// 5000 idle connections opened as fast as they go: the server keeps at most 64 of them
// waiting for their request (without a thread of their own) and lets the others go, so the
// process's threads stay under a fixed cap; a listener already there keeps pace, and a new
// one gets in while a flood goes on.
TEST_F(BuiltInServer, AFloodOfIdleConnectionsKeepsTheThreadsCapped)
{
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_max, rlim_t(6000)) << "the test needs 6000 open files";
    const rlimit saved = files;
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 6000);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    const int port = freePort();
    addOutput(QStringLiteral("[IA]:%1").arg(port));
    m_tone.start();
    broadcast_main::StartOutput(0);
    ASSERT_TRUE(waitConnected(0)) << reports().join('\n').toStdString();
    waitUntil([] { return false; }, 2500);
    const QString early = m_dir.filePath(QStringLiteral("early.mp3"));
    auto first = listen(port, early, 60);
    ASSERT_TRUE(waitUntil([&] { return listeners() == 1; }, 5000));
    const int before = threadCount();

    std::atomic<int> most{before};
    std::atomic<bool> flooding{true};
    std::thread watch([&] {
        while (flooding) {
            most = std::max(most.load(), threadCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<int> idle;
    const qint64 early0 = QFileInfo(early).size();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5000; ++i)
        if (const int fd = connectTo(port); fd >= 0) idle.push_back(fd);
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    waitUntil([] { return false; }, 3000); // the connections come in
    flooding = false;
    watch.join();
    EXPECT_GT(idle.size(), 4000u);
    // (a few of the process's own: an idle connection has no thread)
    EXPECT_LE(most - before, 80) << "threads before " << before;
    // The listener that was there kept pace (128 kbit/s) through the flood.
    const double wall = floodSeconds + 3.0;
    EXPECT_GE(double(QFileInfo(early).size() - early0), 0.8 * 16000 * wall) << wall;
    for (int fd : idle) ::close(fd);

    // A flood that goes on (a thousand idle connections a second): a new listener still gets
    // in, as each new connection lets the one waiting longest go, and the threads stay capped.
    std::atomic<bool> sustained{true};
    std::atomic<int> mostSustained{threadCount()}, made{0};
    std::thread flood([&] {
        std::deque<int> held;
        auto next = std::chrono::steady_clock::now();
        while (sustained) {
            if (const int fd = connectTo(port); fd >= 0) {
                held.push_back(fd);
                ++made;
            }
            while (held.size() > 2000) {
                ::close(held.front());
                held.pop_front();
            }
            if (held.size() % 50 == 0) mostSustained = std::max(mostSustained.load(), threadCount());
            next = std::max(next + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        }
        for (int fd : held) ::close(fd);
    });
    EXPECT_TRUE(waitUntil([&] { return made > 1000; }, 30000)); // the flood well under way
    const QString late = m_dir.filePath(QStringLiteral("late.mp3"));
    std::unique_ptr<QProcess> second;
    EXPECT_TRUE(waitUntil([&] {
        if (!second || second->state() == QProcess::NotRunning) second = listen(port, late, 4);
        return QFileInfo(late).size() > 40000;
    }, 15000)) << QFileInfo(late).size();
    sustained = false;
    flood.join();
    EXPECT_LE(mostSustained - before, 80) << "threads before " << before;
    second->kill();
    second->waitForFinished();
    first->kill();
    first->waitForFinished();
    setrlimit(RLIMIT_NOFILE, &saved);
}
