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
#include <QUrl>

#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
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
    // Seconds of the first and the last 50 ms in which the tone sounds at `level` or more
    // (-1 when never). The tones are at least 50 Hz apart: their 50 ms windows leak less.
    std::pair<double, double> span(double hz, double level = 0.1) const {
        double first = -1, last = -1;
        for (size_t i = 0; i + 5 <= windows(); i += 5)
            if (tone(i, hz) > level) {
                if (first < 0) first = double(i) * kWin;
                last = double(i) * kWin;
            }
        return {first, last};
    }
    // When the tone, sounding steadily from `AFrom` s on, first falls below 95 % of its level
    // (a fade-out begins): seconds into the recording, -1 when it does not.
    double fallsAt(double hz, double AFrom) const {
        const size_t from = size_t(AFrom / kWin);
        if (from + 10 >= windows()) return -1;
        const double steady = tone(from, hz);
        for (size_t i = from; i + 5 <= windows(); ++i)
            if (tone(i, hz) < 0.95 * steady) return double(i) * kWin;
        return -1;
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

// One GET over a plain socket to the remote API (no client program to start): the answer's
// body, and in `AMs` how long the answer took.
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
                qint64 ms = 0;
                const QByteArray info = TimedGet(port, QStringLiteral("pass=pw&action=playbackinfo"), ms);
                if (info.isEmpty()) ++unanswered;
                slowest = std::max<qint64>(slowest, ms);
                {
                    std::lock_guard g(infoLock);
                    lastInfo = info;
                }
                QThread::msleep(100);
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

// Long MP3s made once per run of the test program: one minute of a 300 Hz tone encoded mono
// at 32 kbit/s and repeated (no Xing header: the copies join into one stream).
struct LongItems {
    QTemporaryDir dir;
    QString quiet60, quiet10h, loud10h;
    double loud10hSeconds = 0; // as ffprobe finds it
    LongItems() {
        auto make = [&](const QString& name, double volume, int minutes) {
            const QString minute = dir.filePath(name + QStringLiteral(".minute.mp3"));
            const QString wav = dir.filePath(name + QStringLiteral(".wav"));
            if (!QFileInfo::exists(minute) &&
                (!testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "1", wav, "synth", "60", "sine",
                                                            "300", "vol", QString::number(volume)}) ||
                 !testutil::runTool(QStringLiteral("lame"), {"--quiet", "-t", "-b", "32", wav, minute})))
                return QString();
            const QByteArray one = testutil::readFile(minute);
            const QString out = dir.filePath(QStringLiteral("%1-%2min.mp3").arg(name).arg(minutes));
            QFile o(out);
            if (one.isEmpty() || !o.open(QIODevice::WriteOnly)) return QString();
            for (int i = 0; i < minutes; ++i)
                if (o.write(one) != one.size()) return QString();
            return out;
        };
        // -20 dBFS: below the mix threshold, so the mix scan finds nothing in the last minute.
        quiet60 = make(QStringLiteral("quiet"), 0.1, 60);
        quiet10h = make(QStringLiteral("quiet"), 0.1, 600);
        loud10h = make(QStringLiteral("loud"), 0.7, 600);
        QString out;
        if (!loud10h.isEmpty() &&
            testutil::runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", loud10h}, &out))
            loud10hSeconds = out.trimmed().toDouble();
    }
    static LongItems& get() {
        static LongItems items;
        return items;
    }
};

// A row whose file never opens (a FIFO named like an MP3, standing for a share that hangs) is
// given up as one that cannot be opened, and the list goes on: after a tone, as the second
// row the program starts on, and in a list loaded by the remote "load" then "play". The tones
// play in order with no silence over 1.5 s, the event log names the row, the remote API
// answers within a second all along, and SIGTERM ends the program within its exit watchdog.
TEST(PrepareProgram, RowThatNeverOpensIsGivenUp) {
    struct Case {
        const char* name;
        QByteArray list;
        bool remote; // the list is loaded by the remote API, not on the command line
    };
    const Case cases[] = {
        {"after a 6 s tone", "a.wav\nfifo.mp3\nb.wav\nc.wav\n", false},
        {"the second row at start", "short.wav\nfifo.mp3\nb.wav\nc.wav\n", false},
        {"loaded by the remote API", "a.wav\nfifo.mp3\nb.wav\nc.wav\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        std::string why;
        // A list with a FIFO row loaded by the remote API: a station that lets its remote
        // callers run any command (the path rule refuses such a list otherwise).
        ASSERT_TRUE(run.setUp(&why, c.remote ? QStringLiteral("  RemoteAllowSystemCommands = True\r\n") : QString())) << why;
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("a.wav"), 440, 6));
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("short.wav"), 440, 1));
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("b.wav"), 550, 3));
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("c.wav"), 660, 3));
        ASSERT_EQ(::mkfifo(qPrintable(run.prog.path(QStringLiteral("fifo.mp3"))), 0600), 0);
        const QString list = run.list(c.list);
        ASSERT_FALSE(list.isEmpty());
        if (c.remote) {
            // A list the remote API may load: in the data folder's lists, its rows named whole.
            QByteArray rows;
            for (const QByteArray& row : c.list.split('\n'))
                if (!row.isEmpty()) rows += run.prog.path(QString::fromUtf8(row)).toUtf8() + '\n';
            ASSERT_TRUE(testutil::writeFile(run.prog.path(QStringLiteral("Playlist/remote.m3u8")), "#EXTM3U\n" + rows));
            ASSERT_TRUE(run.start(QString()));
            EXPECT_EQ(testutil::remoteGet(run.port, QStringLiteral("pass=pw&cmd=load%20remote.m3u8")), "OK");
            EXPECT_EQ(testutil::remoteGet(run.port, QStringLiteral("pass=pw&cmd=play")), "OK");
        } else {
            ASSERT_TRUE(run.start(list));
        }
        ASSERT_TRUE(run.waitPlaying(60000));
        QThread::msleep(c.list.startsWith("short") ? 10000 : 14000);
        const QByteArray info = run.info();
        Air air;
        const double exit = run.stop(air);
        const QStringList log = run.prog.eventLog();
        const auto [a0, a1] = air.span(440);
        const auto [b0, b1] = air.span(550);
        const auto [c0, c1] = air.span(660);
        ASSERT_GE(a0, 0);
        ASSERT_GE(b0, 0) << "the row after the FIFO was not heard\n" << log.join(QLatin1Char(10)).toStdString() << run.debugLog().toStdString();
        ASSERT_GE(c0, 0) << log.join('\n').toStdString();
        EXPECT_LT(a0, b0);
        EXPECT_LT(b0, c0);
        EXPECT_LT(air.longestGap(), 1.5) << run.debugLog().toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("fifo.mp3")).size() >= 1, true) << log.join('\n').toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("Unable to play! Error code")).size(), 1) << log.join('\n').toStdString();
        EXPECT_EQ(run.unanswered.load(), 0);
        EXPECT_LT(run.slowest.load(), 1000) << "the remote API was held";
        EXPECT_GE(exit, 0) << "SIGTERM did not end the program";
        EXPECT_LT(exit, 25) << "the exit watchdog would have ended it";
        EXPECT_TRUE(info.contains("state=")) << info.toStdString();
        std::fprintf(stderr, "%s: longest silence %.2f s, slowest answer %lld ms, exit %.1f s\n", c.name,
                     air.longestGap(), static_cast<long long>(run.slowest.load()), exit);
    }
}

// Long items whose peaks stay below the mix threshold (the mix scan finds nothing in their
// last minute) sound within a second of their turn and play on: a 60-minute item after a tone
// and by Next, and a 10-hour one preloaded. The remote API answers within a second meanwhile.
TEST(PrepareProgram, LongQuietItemsSoundAtTheirTurn) {
    const LongItems& items = LongItems::get();
    ASSERT_FALSE(items.quiet60.isEmpty() || items.quiet10h.isEmpty()) << "sox and lame made no MP3";
    struct Case {
        const char* name;
        QString item;
        double toneSeconds;
        bool next; // Next 5 s into the tone
    };
    for (const Case& c : {Case{"60 minutes after a tone", items.quiet60, 12, false},
                          Case{"60 minutes by Next", items.quiet60, 40, true},
                          Case{"10 hours preloaded", items.quiet10h, 8, false}}) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        std::string why;
        ASSERT_TRUE(run.setUp(&why)) << why;
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("a.wav"), 440, c.toneSeconds));
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("b.wav"), 660, 3));
        ASSERT_TRUE(run.start(run.list("a.wav\n" + c.item.toUtf8() + "\nb.wav\n")));
        ASSERT_TRUE(run.waitPlaying(60000));
        if (c.next) {
            QThread::msleep(5000);
            EXPECT_EQ(testutil::remoteGet(run.port, QStringLiteral("pass=pw&cmd=next")), "OK");
            QThread::msleep(8000);
        } else {
            QThread::msleep(unsigned(c.toneSeconds * 1000) + 8000);
        }
        const QByteArray info = run.info();
        Air air;
        run.stop(air);
        const auto [a0, a1] = air.span(440);
        const auto [q0, q1] = air.span(300, 0.05);
        ASSERT_GE(a0, 0);
        ASSERT_GE(q0, 0) << "the quiet item never sounded\n" << run.debugLog().toStdString();
        // The turn: Next fades the tone out from where it was asked for.
        const double turn = c.next ? air.fallsAt(440, a0 + 1) : -1;
        if (c.next) ASSERT_GE(turn, 0) << "the tone did not fade at Next";
        if (turn >= 0)
            EXPECT_LT(q0 - turn, 1.0) << "sounded " << q0 - turn << " s after Next";
        else
            EXPECT_LT(q0 - a1, 1.0) << "sounded " << q0 - a1 << " s after the tone";
        EXPECT_GT(q1 - q0, 5.0) << "the quiet item did not play on (skipped?)";
        EXPECT_LT(air.span(660).first, 0) << "the row after it started: the quiet item was skipped";
        EXPECT_LT(air.longestGap(), 1.0);
        EXPECT_TRUE(info.contains("state=\"play\"")) << info.toStdString();
        EXPECT_EQ(run.unanswered.load(), 0);
        EXPECT_LT(run.slowest.load(), 1000) << "the remote API was held";
        std::fprintf(stderr, "%s: sounded %.2f s after its turn, longest silence %.2f s, slowest answer %lld ms\n",
                     c.name, q0 - (turn >= 0 ? turn : a1), air.longestGap(), static_cast<long long>(run.slowest.load()));
    }
}

// Next onto a loud 10-hour MP3, and the same item preloaded: it sounds within a second of its
// turn, the main thread is never held half a second (the remote API answers), and its length
// is the whole ten hours.
TEST(PrepareProgram, TenHourMp3SoundsAtItsTurn) {
    const LongItems& items = LongItems::get();
    ASSERT_FALSE(items.loud10h.isEmpty()) << "sox and lame made no MP3";
    for (const bool next : {true, false}) {
        SCOPED_TRACE(next ? "by Next" : "preloaded");
        ProgramRun run;
        std::string why;
        ASSERT_TRUE(run.setUp(&why)) << why;
        ASSERT_TRUE(Tone(run.prog, QStringLiteral("a.wav"), 440, next ? 40 : 8));
        ASSERT_TRUE(run.start(run.list("a.wav\n" + items.loud10h.toUtf8() + "\n")));
        ASSERT_TRUE(run.waitPlaying(60000));
        if (next) {
            QThread::msleep(3000);
            EXPECT_EQ(testutil::remoteGet(run.port, QStringLiteral("pass=pw&cmd=next")), "OK");
            QThread::msleep(6000);
        } else {
            QThread::msleep(14000);
        }
        const QByteArray info = run.info();
        Air air;
        run.stop(air);
        const auto [a0, a1] = air.span(440);
        const auto [l0, l1] = air.span(300);
        ASSERT_GE(l0, 0) << "the 10-hour item never sounded\n" << run.debugLog().toStdString();
        const double turn = next ? air.fallsAt(440, a0 + 1) : a1;
        ASSERT_GE(turn, 0);
        EXPECT_LT(l0 - turn, 1.0);
        EXPECT_GT(l1 - l0, 3.0);
        EXPECT_LT(air.longestGap(), 1.0);
        // The whole length, as the file's frames give it.
        const qsizetype at = info.indexOf("len=\"");
        ASSERT_GE(at, 0) << info.toStdString();
        const double len = info.mid(at + 5, info.indexOf('"', at + 5) - at - 5).toDouble() / 1000;
        EXPECT_NEAR(len, items.loud10hSeconds, 1.0) << info.toStdString();
        EXPECT_EQ(run.unanswered.load(), 0);
        EXPECT_LT(run.slowest.load(), 500) << "the main thread was held";
        std::fprintf(stderr, "%s: sounded %.2f s after its turn, slowest answer %lld ms, length %.1f s\n",
                     next ? "by Next" : "preloaded", l0 - turn, static_cast<long long>(run.slowest.load()), len);
    }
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
