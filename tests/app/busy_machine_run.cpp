#include "busy_machine_run.h"

#include "test_util.h"
#include "tone_level.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace busyrun {

Silences silences(const std::vector<float>& rec, float level, std::size_t endFrame) {
    Silences s;
    const std::size_t frames = std::min(rec.size() / 2, endFrame);
    std::size_t first = frames, last = 0;
    for (std::size_t f = 0; f < frames; ++f)
        if (std::fabs(rec[f * 2]) > level) {
            first = std::min(first, f);
            last = f;
        }
    if (first >= frames) return s;
    const std::size_t dropout = kRate / 200;
    std::size_t run = 0, longest = 0;
    for (std::size_t f = first; f <= last; ++f) {
        if (std::fabs(rec[f * 2]) > level) {
            if (run > dropout) ++s.dropouts;
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    s.longestMs = double(longest) * 1000.0 / kRate;
    return s;
}

std::size_t heardUntil(const std::vector<float>& rec, double freq) {
    const int win = 2400;
    std::size_t until = 0;
    for (std::size_t start = 0; start + std::size_t(win) * 2 <= rec.size(); start += std::size_t(win) * 2)
        if (testutil::toneAmplitude(&rec[start], win, freq, kRate, 2) > 0.05)
            until = start / 2 + std::size_t(win);
    return until;
}

double longestSilenceMs(const std::vector<float>& rec, std::size_t from, std::size_t to, float level) {
    std::size_t run = 0, longest = 0;
    for (std::size_t f = from; f < std::min(to, rec.size() / 2); ++f) {
        run = std::fabs(rec[f * 2]) > level ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return double(longest) * 1000.0 / kRate;
}

bool mp3Tone(const QString& path, int freq, int seconds) {
    return testutil::runTool(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         QStringLiteral("aevalsrc=0.5*sin(2*PI*%1*t):s=44100:d=%2").arg(freq).arg(seconds), "-ac", "2",
         "-b:a", "128k", path});
}

const char* caseName(Case c) {
    switch (c) {
    case Case::CrossfadedTones:
        return "crossfaded_tones";
    case Case::RealWorldList:
        return "real_world_list";
    case Case::LibraryScan:
        return "library_scan";
    case Case::BackToBackTones:
        return "back_to_back_tones";
    }
    return "";
}

bool Run::start(std::string* why) {
    if (!testutil::PulseServer::available() || !testutil::haveTool(QStringLiteral("ffmpeg"))) {
        *why = "pulseaudio, parec or ffmpeg is not installed";
        return false;
    }
    if (!m_prog.ok()) {
        *why = "the program could not be copied";
        return false;
    }
    // Its debug log tells the underruns of the streams it plays.
    m_server.useDebugLog();
    return m_server.start(why);
}

bool Run::load(std::string* why) {
    if (!m_load.start(why)) return false;
    // The load runs before anything is measured.
    for (int i = 0; i < 100 && m_load.cpuSeconds() < 1.0; ++i)
        QThread::msleep(50);
    if (m_load.cpuSeconds() <= 0.0) {
        *why = "the load processes did not run";
        return false;
    }
    return true;
}

Silences Run::reference() {
    if (!m_server.startMonitor()) return {};
    QProcess ff;
    ff.start(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-re", "-i", m_prog.path(QStringLiteral("reference.mp3")), "-f", "alsa", "default"});
    if (ff.waitForStarted(30000)) ff.waitForFinished(180000);
    return silences(m_server.stopMonitor());
}

StationList Run::make(Case c, int trackSeconds) {
    StationList l;
    l.list = m_prog.path(QStringLiteral("list.m3u8"));
    QByteArray rows = "#EXTM3U\n";
    bool ok = mp3Tone(m_prog.path(QStringLiteral("reference.mp3")), 660, 6);
    switch (c) {
    case Case::CrossfadedTones:
        // Two plain MP3 tones, crossfaded as the default file type mixes them.
        ok = ok && mp3Tone(m_prog.path(QStringLiteral("a.mp3")), 440, 8) &&
             mp3Tone(m_prog.path(QStringLiteral("b.mp3")), 880, 8);
        rows += "a.mp3\nb.mp3\n";
        l.lastFile = m_prog.path(QStringLiteral("b.mp3"));
        l.freqs = {440, 880};
        break;
    case Case::RealWorldList: {
        // A missing file, a damaged file, a Windows path and a unicode name between the
        // playable rows, then a dead address (tried as a stream is: its connection attempts
        // are silent by design, so the silence is measured up to the row before it).
        const QString unicode = QStringLiteral("Zoë — ünïcödé ☃.mp3");
        ok = ok && mp3Tone(m_prog.path(QStringLiteral("a.mp3")), 440, 6) &&
             mp3Tone(m_prog.path(unicode), 660, 6) && mp3Tone(m_prog.path(QStringLiteral("b.mp3")), 880, 6) &&
             testutil::writeFile(m_prog.path(QStringLiteral("damaged.mp3")), QByteArray(20000, '\x5a'));
        rows += ("a.mp3\nmissing.mp3\ndamaged.mp3\nC:\\Music\\Gone\\track.mp3\n" + unicode +
                 "\nhttp://127.0.0.1:9/dead.mp3\nb.mp3\n")
                    .toUtf8();
        l.lastFile = m_prog.path(QStringLiteral("b.mp3"));
        l.freqs = {440, 660, 880};
        l.measureUntilFreq = 660;
        break;
    }
    case Case::LibraryScan: {
        // The first row starts the library update job on a folder of 2,000 files; four tones follow.
        const QString music = m_prog.path(QStringLiteral("Music"));
        const QString seed = m_prog.path(QStringLiteral("seed.mp3"));
        ok = ok && QDir().mkpath(music) && mp3Tone(seed, 330, 1);
        for (int i = 0; ok && i < 2000; ++i)
            ok = QFile::link(seed, music + QStringLiteral("/song %1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        rows += "makelibrary Station|" + music.toUtf8() + ".command\n";
        l.freqs = {440, 550, 660, 880};
        for (int i = 0; ok && i < 4; ++i) {
            const QString name = QStringLiteral("t%1.mp3").arg(i);
            ok = mp3Tone(m_prog.path(name), l.freqs[i], trackSeconds);
            rows += name.toUtf8() + "\n";
        }
        l.lastFile = m_prog.path(QStringLiteral("t3.mp3"));
        break;
    }
    case Case::BackToBackTones:
        // Three lossless tones titled as commercials: that file type neither mixes nor fades,
        // so each row starts where the one before ends. Their length is no whole number of
        // mixing blocks (20 ms), so a row's end falls inside a block.
        l.freqs = {440, 660, 880};
        for (int i = 0; ok && i < 3; ++i) {
            const QString name = QStringLiteral("c%1.flac").arg(i);
            ok = testutil::runTool(QStringLiteral("ffmpeg"),
                                   {"-v", "error", "-y", "-f", "lavfi", "-i",
                                    QStringLiteral("aevalsrc=0.5*sin(2*PI*%1*t):s=44100:d=4.013").arg(l.freqs[i]), "-ac",
                                    "2", "-metadata", QStringLiteral("title=Commercial %1").arg(i), m_prog.path(name)});
            rows += name.toUtf8() + "\n";
        }
        l.lastFile = m_prog.path(QStringLiteral("c2.flac"));
        break;
    }
    l.ok = ok && testutil::writeFile(l.list, rows);
    return l;
}

ListResult Run::play(const StationList& l, const std::function<void(qint64 pid)>& whileHeard) {
    ListResult r;
    const std::size_t logFrom = m_server.log().size(); // the server's lines of this play follow
    if (!testutil::writeFile(m_prog.path(QStringLiteral("player.ini")),
                             "object PlayerIni: TPlayerIni\r\n  PlaybackDebugLog = True\r\nend\r\n") ||
        !m_server.startMonitor())
        return r;
    QProcess p;
    p.start(m_prog.exe(), {QStringLiteral("list"), l.list});
    if (p.waitForStarted(30000)) {
        if (whileHeard) {
            bool heard = false;
            for (int i = 0; i < 1200 && !heard && p.state() == QProcess::Running; ++i) {
                heard = heardUntil(m_server.monitorSoFar(), l.freqs.front()) > 0;
                if (!heard) QThread::msleep(50);
            }
            if (heard) whileHeard(p.processId());
        }
        // Waits for the end of the last row (generously: the machine is busy).
        for (int i = 0; i < 3000 && !r.ended; ++i) {
            const QString log = debugLog();
            const qsizetype at = log.lastIndexOf(QStringLiteral("DoStartPlayback (") + l.lastFile);
            r.ended = at >= 0 && log.indexOf(QStringLiteral("EndEvent: MainStream"), at) >= 0;
            if (!r.ended) QThread::msleep(100);
        }
        // The server's underruns while the list played (its end included, not the stop).
        r.serverUnderruns = m_server.streamUnderruns(logFrom);
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(60000);
    }
    r.recording = m_server.stopMonitor();
    r.allHeard = !r.recording.empty();
    for (int f : l.freqs)
        r.allHeard = r.allHeard && heardUntil(r.recording, f) > 0;
    r.silence = silences(r.recording, 0.01f,
                         l.measureUntilFreq ? heardUntil(r.recording, l.measureUntilFreq) : SIZE_MAX);
    // The last underrun line of the main output.
    static const QRegularExpression line(
        QStringLiteral("Output Main \\(.*\\): device underruns (\\d+) .*, source underruns (\\d+)"));
    for (auto it = line.globalMatch(debugLog()); it.hasNext();) {
        const auto m = it.next();
        r.deviceUnderruns = m.captured(1).toInt();
        r.sourceUnderruns = m.captured(2).toInt();
    }
    return r;
}

QString Run::debugLog() const {
    return QString::fromUtf8(testutil::readFile(m_prog.path(QStringLiteral("Log/playbackdebuglog.txt"))));
}

QString Run::eventLog() const {
    return m_prog.eventLog().join(QLatin1Char('\n'));
}

} // namespace busyrun
