// The player program with the stream archive kept on over restarts and the now-playing export
// as text: a list of two tones on the no-sound device is recorded (FLAC) with a cue sheet of
// both titles, and the export file follows the tracks.
#include "cue_reader.h"
#include "loopback_port.h"
#include "program_folder.h"
#include "program_remote.h"
#include "no_sound_card.h"
#include "pulse_server.h"
#include "test_util.h"
#include "tone_level.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <functional>
#include <vector>

namespace {

// Share of `freq` in mono 16-bit samples (Goertzel over the block / total power).
double ToneShare(const std::vector<std::int16_t>& s, size_t from, size_t n, double freq) {
    const double w = 2 * M_PI * freq / 44100, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = from; i < from + n && i < s.size(); ++i) {
        const double x = s[i] / 32768.0;
        total += x * x;
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (total <= 1e-9) return 0;
    return 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(n) * total);
}

} // namespace

TEST(ArchiveProgram, RecordsTheListWithItsCueSheetAndExportsTheTitles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.filePath("corvanta");
    ASSERT_TRUE(QFile::copy(playerProgramPath(), exe));
    for (const auto& [name, freq] : {std::pair{"First.wav", "440"}, std::pair{"Second.wav", "880"}})
        ASSERT_TRUE(testutil::runTool("sox", {"-n", "-r", "44100", "-c", "2", dir.filePath(name), "synth", "3", "sine",
                                             freq, "vol", "0.5"}));
    ASSERT_TRUE(testutil::writeFile(dir.filePath("list.m3u8"), "#EXTM3U\nFirst.wav\nSecond.wav\n"));
    ASSERT_TRUE(testutil::writeFile(
        dir.filePath("player.ini"),
        QStringLiteral("object PlayerIni: TPlayerIni\r\n"
                       "  StreamArchiveOn = True\r\n"
                       "  SASplitOn = False\r\n"
                       "  SAEncoderCmdLine = 'flac.exe -s --channels=1 --bps=16 --sample-rate=%SRh --force-raw-format "
                       "--sign=signed --endian=little -o ::s -'\r\n"
                       "  SAPath = '%1/Archive/rec'\r\n"
                       "  ExportFormat = 1\r\n"
                       "end\r\n")
            .arg(dir.path())
            .toUtf8()));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(dir.path());
    ASSERT_FALSE(env.isEmpty());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(exe, {"list", dir.filePath("list.m3u8")});
    ASSERT_TRUE(p.waitForStarted(30000));

    // The export file names the first track, then the second.
    const QString np = dir.filePath("nowplaying.txt");
    bool first = false, second = false;
    for (int i = 0; i < 600 && !second; ++i) {
        QThread::msleep(100);
        const QByteArray b = testutil::readFile(np);
        first = first || b.contains("First");
        second = b.contains("Second");
    }
    EXPECT_TRUE(first);
    ASSERT_TRUE(second) << testutil::readFile(dir.filePath("startuplog.txt")).toStdString();
    QThread::msleep(3500); // the second track plays to its end
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);

    const QString rec = dir.filePath("Archive/rec.flac");
    ASSERT_TRUE(QFile::exists(rec)) << QDir(dir.path()).entryList().join(" ").toStdString();
    const QByteArray cueBytes = testutil::readFile(dir.filePath("Archive/rec.cue"));
    EXPECT_TRUE(cueBytes.startsWith("\xEF\xBB\xBFREM DATE ")) << cueBytes.toStdString();
    const QString cue = QString::fromUtf8(cueBytes);
    EXPECT_TRUE(cue.contains("FILE \"rec.flac\" FLAC\r\n")) << cue.toStdString();
    const qsizetype t1 = cue.indexOf("First"), t2 = cue.indexOf("Second");
    EXPECT_TRUE(t1 > 0 && t2 > t1) << cue.toStdString();
    EXPECT_TRUE(cue.contains("  TRACK 02 AUDIO")) << cue.toStdString();

    // The recording holds 440 Hz, then 880 Hz.
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-i", rec, "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
    ASSERT_TRUE(ff.waitForFinished(60000));
    const QByteArray pcm = ff.readAllStandardOutput();
    std::vector<std::int16_t> s(size_t(pcm.size() / 2));
    memcpy(s.data(), pcm.constData(), s.size() * 2);
    ASSERT_GT(s.size(), size_t(44100 * 2)); // the two tracks crossfade: about 3.5 s
    size_t firstA = SIZE_MAX, lastB = 0;
    for (size_t at = 0; at + 4410 <= s.size(); at += 4410) {
        if (ToneShare(s, at, 4410, 440) > 0.8 && firstA == SIZE_MAX) firstA = at;
        if (ToneShare(s, at, 4410, 880) > 0.8) lastB = at;
    }
    EXPECT_TRUE(firstA != SIZE_MAX && lastB > firstA + 44100 / 2);
}

namespace {

// Child process ids of a process (every thread's children).
std::vector<int> ChildrenOf(qint64 APid) {
    std::vector<int> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(APid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(APid).arg(t));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& c : f.readAll().split(' '))
            if (c.trimmed().toInt() > 0) out.push_back(c.trimmed().toInt());
    }
    return out;
}

} // namespace

// The program on a sound card (a PulseAudio null sink, its monitor recorded) with the stream
// archive cut into 1-minute segments, whose encoder stops taking input ten seconds before a
// cut (as on a hung share): the cut does not hold the player. The next track starts on time,
// the card plays on without silence, the old encoder is ended with one
// "Streamarchive error[stop]: …" line and the next segment is recorded.
TEST(ArchiveProgram, AStalledEncoderAtACutLeavesNoDeadAir) {
    ASSERT_TRUE(testutil::PulseServer::available() && testutil::haveTool("parec")) << "pulseaudio or parec is missing";
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const int freqs[] = {440, 560, 660, 780};
    QByteArray list = "#EXTM3U\n";
    for (int f : freqs) {
        const QString name = QStringLiteral("t%1.wav").arg(f);
        ASSERT_TRUE(prog.tone(name, f, 25));
        list += name.toUtf8() + "\n";
    }
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), list));
    ASSERT_TRUE(testutil::writeFile(
        prog.path(QStringLiteral("player.ini")),
        QStringLiteral("object PlayerIni: TPlayerIni\r\n"
                       "  StreamArchiveOn = True\r\n"
                       "  SASplitOn = True\r\n"
                       "  SASplitInterval = 1\r\n"
                       "  SACreateCue = False\r\n"
                       "  SAEncoderCmdLine = 'flac.exe -s --channels=1 --bps=16 --sample-rate=%SRh --force-raw-format "
                       "--sign=signed --endian=little -o ::s -'\r\n"
                       "  SAPath = '%1/Archive/%y%m%d_%t'\r\n"
                       "end\r\n")
            .arg(prog.folder())
            .toUtf8()));

    ASSERT_TRUE(server.startMonitor());
    QProcess p;
    p.start(prog.exe(), {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
    ASSERT_TRUE(p.waitForStarted(30000));
    QElapsedTimer since;
    since.start();
    int encoder = 0;
    while (!encoder && since.elapsed() < 60000) {
        for (int c : ChildrenOf(p.processId())) encoder = c;
        if (!encoder) QThread::msleep(100);
    }
    ASSERT_GT(encoder, 0) << prog.startupLog().toStdString();
    // The archive started with the encoder (seen within a tenth of a second); its cut comes
    // 60 s later. The times count from there, not from the program's start, which a busy
    // machine may take many seconds over.
    QElapsedTimer recording;
    recording.start();
    QThread::msleep(50000);
    ASSERT_EQ(::kill(encoder, SIGSTOP), 0);
    // The cut is made, the old encoder ended and the next track (at about 67.5 s) started;
    // then the fourth track plays on for 13 s (the sound runs over 80 s), and past 85 s, before
    // a second cut at 120 s.
    qint64 fourth = -1;
    const auto cutAndNextTrack = [&] {
        const QStringList events = prog.eventLog();
        if (fourth < 0 && !events.filter(QStringLiteral("t780.wav")).isEmpty()) fourth = recording.elapsed();
        return fourth >= 0 && !events.filter(QStringLiteral("Streamarchive error[stop]: ")).isEmpty() &&
               !events.filter(QStringLiteral("Stream archive: split recording")).isEmpty();
    };
    while (!cutAndNextTrack() && recording.elapsed() < 105000) QThread::msleep(200);
    while (recording.elapsed() < std::max<qint64>(85000, fourth + 13000)) QThread::msleep(200);
    ::kill(encoder, SIGCONT);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<float> rec = server.stopMonitor();

    // Which tones each 50 ms window holds (left channel).
    const int win = 2400;
    std::vector<std::array<bool, 4>> heard;
    for (size_t at = 0; at + 2 * win <= rec.size(); at += 2 * win) {
        std::array<bool, 4> h{};
        for (int k = 0; k < 4; ++k) h[size_t(k)] = testutil::toneAmplitude(&rec[at], win, freqs[k], 48000, 2) > 0.02;
        heard.push_back(h);
    }
    // A track starts where its tone is held for half a second (a click is heard in every bin).
    std::vector<int> start(4, -1);
    int first = -1, last = -1;
    for (int i = 0; i < int(heard.size()); ++i)
        for (int k = 0; k < 4; ++k) {
            if (!heard[size_t(i)][size_t(k)]) continue;
            if (first < 0) first = i;
            last = i;
            int run = 0;
            while (i + run < int(heard.size()) && heard[size_t(i + run)][size_t(k)]) ++run;
            if (start[size_t(k)] < 0 && run >= 10) start[size_t(k)] = i;
        }
    ASSERT_GE(first, 0) << "nothing was heard";
    for (int k = 0; k < 4; ++k) ASSERT_GE(start[size_t(k)], 0) << freqs[k] << " Hz was never heard";
    // Each track starts the same time after the one before it (windows of 50 ms): the fourth,
    // after the cut, as well.
    const int step = start[1] - start[0];
    EXPECT_NEAR(start[2] - start[1], step, 10);
    EXPECT_NEAR(start[3] - start[2], step, 10) << "the track after the cut started late";
    // No dead air between the first sound and the last: nothing as long as half a second (a
    // cut held by the stalled encoder would hold the card for seconds; a busy machine may
    // starve any player for less, as the busy-machine runs allow).
    int quiet = 0, longest = 0, at = 0;
    for (int i = first; i <= last; ++i) {
        const auto& h = heard[size_t(i)];
        quiet = !(h[0] || h[1] || h[2] || h[3]) ? quiet + 1 : 0;
        if (quiet > longest) {
            longest = quiet;
            at = i - first;
        }
    }
    EXPECT_LE(longest, 10) << "windows of silence in a row, ending " << at * 0.05 << " s after the first sound; tracks at "
                          << start[0] * 0.05 << ", " << start[1] * 0.05 << ", " << start[2] * 0.05 << ", " << start[3] * 0.05;
    EXPECT_GT((last - first) * 0.05, 80.0);

    const QStringList events = prog.eventLog();
    EXPECT_EQ(events.filter(QStringLiteral("Streamarchive error[stop]: ")).size(), 1) << events.join('\n').toStdString();
    EXPECT_EQ(events.filter(QStringLiteral("Stream archive: split recording")).size(), 1) << events.join('\n').toStdString();
    const QStringList files = QDir(prog.path(QStringLiteral("Archive"))).entryList({QStringLiteral("*.flac")}, QDir::Files);
    EXPECT_EQ(files.size(), 2) << files.join(' ').toStdString();
}

namespace {

// Where each tone of `AFreqs` begins in a recording (seconds from its start; -1 when never):
// the first of 20 windows of 10 ms in a row that hold it, above the faintest level and well
// above the other tones (a fade-in begins with the tone's first window).
std::vector<double> ToneStarts(const std::vector<float>& AMono, int ARate, const std::vector<int>& AFreqs) {
    const size_t win = size_t(ARate / 100);
    const auto holds = [&](size_t AAt, int AFreq) {
        const double a = testutil::toneAmplitude(&AMono[AAt], win, AFreq, ARate);
        if (a < 0.005) return false;
        for (int other : AFreqs)
            if (other != AFreq && testutil::toneAmplitude(&AMono[AAt], win, other, ARate) * 2 > a) return false;
        return true;
    };
    std::vector<double> out;
    for (int f : AFreqs) {
        double at = -1;
        int run = 0;
        for (size_t i = 0; i + win <= AMono.size() && at < 0; i += win) {
            run = holds(i, f) ? run + 1 : 0;
            if (run == 20) at = double(i + win - 20 * win) / ARate;
        }
        out.push_back(at);
    }
    return out;
}

// "mm:ss:ff" of a cue sheet in seconds.
double CueSeconds(const QString& AIndex) {
    const QStringList p = AIndex.split(u':');
    return p.size() == 3 ? p[0].toInt() * 60 + p[1].toInt() + p[2].toInt() / 75.0 : -1;
}

} // namespace

// The archive starts recording with the program on a sound card, two seconds before anything
// plays; three tones then play with the player stopped 6 s after the first (the list ends, the
// next row is played by the remote interface) and 10 s into the second (stopped by the remote
// interface). Nothing is recorded while the player is stopped, and each track's INDEX in the
// cue sheet is where its tone begins in the recorded file.
TEST(ArchiveProgram, CueIndexesFollowTheRecordedAudioOverStops) {
    testutil::PulseServer server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    const int freqs[] = {440, 660, 880};
    const int lengths[] = {2, 5, 2};
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(prog.tone(QStringLiteral("t%1.wav").arg(freqs[k]), freqs[k], lengths[k]));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(
        prog, port,
        QStringLiteral("  StreamArchiveOn = True\r\n"
                       "  SASplitOn = False\r\n"
                       "  SAEncoderCmdLine = 'flac.exe -s --channels=1 --bps=16 --sample-rate=%SRh --force-raw-format "
                       "--sign=signed --endian=little -o ::s -'\r\n"
                       "  SAPath = '%1/Archive/rec'\r\n")
            .arg(prog.folder())));
    QProcess p;
    p.start(prog.exe(), {});
    ASSERT_TRUE(p.waitForStarted(30000));
    const auto get = [&](const QString& AQuery) { return testutil::remoteGet(port, QStringLiteral("pass=pw&") + AQuery); };
    const auto waitFor = [](const std::function<bool()>& ADone, int AMs) {
        QElapsedTimer t;
        t.start();
        while (!ADone() && t.elapsed() < AMs) QThread::msleep(50);
        return ADone();
    };
    const auto playing = [&] { return get(QStringLiteral("action=playbackinfo")).contains("state=\"play\""); };
    const QString rec = prog.path(QStringLiteral("Archive/rec.flac"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(rec) && !get(QStringLiteral("action=playbackinfo")).isEmpty(); }, 60000))
        << prog.startupLog().toStdString();
    QThread::msleep(2000); // recording, nothing playing
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(freqs[k]);
        ASSERT_EQ(get(QStringLiteral("action=inserttrack&pos=-1&filename=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(prog.path(QStringLiteral("t%1.wav").arg(freqs[k]))))),
                  "OK");
        ASSERT_EQ(get(QStringLiteral("cmd=play%20%1").arg(k + 1)), "OK");
        ASSERT_TRUE(waitFor(playing, 10000));
        if (k == 1) {
            QThread::msleep(2000);
            ASSERT_EQ(get(QStringLiteral("cmd=stop")), "OK");
        }
        ASSERT_TRUE(waitFor([&] { return !playing(); }, 20000)) << "the list did not end";
        QThread::msleep(k == 0 ? 6000 : k == 1 ? 10000 : 0);
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);

    const QByteArray cueBytes = testutil::readFile(prog.path(QStringLiteral("Archive/rec.cue")));
    const testutil::CueSheet cue = testutil::readCueSheet(QString::fromUtf8(cueBytes));
    ASSERT_TRUE(cue.error.isEmpty()) << cue.error.toStdString() << "\n" << cueBytes.toStdString();
    ASSERT_EQ(cue.tracks.size(), 3u) << cueBytes.toStdString();
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", rec, "-f", "f32le", "-ac", "1", "-ar", "44100", "-"});
    ASSERT_TRUE(ff.waitForFinished(60000));
    const QByteArray pcm = ff.readAllStandardOutput();
    std::vector<float> s(size_t(pcm.size() / 4));
    memcpy(s.data(), pcm.constData(), s.size() * 4);
    const std::vector<double> starts = ToneStarts(s, 44100, {440, 660, 880});
    const double length = double(s.size()) / 44100;
    // About 2 + 2 + 2 s of sound (and the stop's fade): no stop is in the file.
    EXPECT_LT(length, 8.0);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(freqs[k]);
        ASSERT_GE(starts[size_t(k)], 0) << "the tone is not in the recording of " << length << " s";
        EXPECT_NEAR(CueSeconds(cue.tracks[size_t(k)].index01), starts[size_t(k)], 0.1)
            << "INDEX " << cue.tracks[size_t(k)].index01.toStdString() << "; the recording is " << length << " s long";
    }
}
