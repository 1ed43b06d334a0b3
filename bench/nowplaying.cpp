// Now-playing export and stream archive: ExportNowPlaying on the main thread (no artwork), a
// burst of 100 track changes with file, FTP and HTTP targets (thread caps, slowest call), a
// 3000 x 3000 JPEG turned into an ArtworkSize PNG beside ffmpeg doing the same, and the
// recording path (tap, mixer, reader thread, pipe) per hour of 44.1 kHz stereo beside lame,
// and a segment cut on the main thread with a healthy or a stopped encoder.
#include "clock.h"
#include "com_settings.h"
#include "common/sine_stream.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_export.h"
#include "cv_utils_state.h"
#include "messagewindow.h"
#include "hv_picture.h"
#include "mainthread.h"
#include "sound.h"
#include "streamarchive.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <time.h>

namespace {

struct Env {
    QTemporaryDir dir;
    int reports = 0;
    // The program's report window (here it only counts the lines).
    platform::MessageWindow wnd{[this](quint32 Msg, quintptr, qintptr) -> qintptr {
        if (Msg == platform::msg::WM_REPORT_PLAYBACK) ++reports;
        return 0;
    }};
    Env() {
        cv_utils::SetReportWindow(wnd.handle());
        com_settings::SetUserDir(dir.path() + "/");
        com_settings::CreateGlobalSettings();
        cv_export::TExportHooks h;
        h.CastTitle = [] { return QStringLiteral("Artist \u2013 Title"); };
        cv_export::SetExportHooks(h);
    }
    ~Env() {
        cv_export::WaitForExportThreads(60000);
        cv_utils::SetReportWindow({});
        cv_export::SetExportHooks({});
        com_settings::FreeGlobalSettings();
        com_settings::SetUserDir(QString());
    }
};

TPlaylistEntry Track(int i) {
    TPlaylistEntry t;
    t.Title = QStringLiteral("Title %1").arg(i);
    t.Artist = QStringLiteral("Artist");
    t.Album = QStringLiteral("Album");
    t.Filename = QStringLiteral("/music/Artist - Title %1.mp3").arg(i);
    t.Duration = 200000;
    return t;
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

static void BM_ExportNowPlaying(benchmark::State& state) {
    Env env;
    TPlayerIni* p = com_settings::PlayerIni();
    p->ExportFormat = int(state.range(0));
    p->IncludeNextTrack = true;
    const TPlaylistEntry cur = Track(1), next = Track(2), prev = Track(0);
    for (auto _ : state) {
        cv_export::ExportNowPlaying(cur, &next, &prev, false);
        state.PauseTiming();
        cv_export::WaitForExportThreads(10000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExportNowPlaying)->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMicrosecond);

// 100 track changes at once: the document file, an FTP server and an HTTP request that are
// not there (connections refused on loopback); arg: milliseconds between the changes (0: all
// at once, so most are refused by the caps). The first burst starts the workers; the figures
// are given over all bursts and over the later ones.
static void BM_Burst100(benchmark::State& state) {
    Env env;
    TPlayerIni* p = com_settings::PlayerIni();
    p->bFTPOn = true;
    p->sFTPServer = "127.0.0.1";
    p->iFTPPort = 1;
    p->bHTTPOn = true;
    p->HTTPReq()->Add()->URL = "http://127.0.0.1:1/np?t=%casttitle";
    int maxThreads[cv_export::etKinds] = {};
    std::vector<double> all, later, cpu, taken;
    bool first = true;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const TPlaylistEntry t = Track(i);
            const bool take = cv_export::RunningThreads(cv_export::etNowPlaying) < cv_export::kMaxThreads;
            QElapsedTimer e;
            const double c0 = ThreadCpuMs();
            e.start();
            cv_export::ExportNowPlaying(t, nullptr, nullptr, false);
            const double ms = e.nsecsElapsed() / 1e6;
            all.push_back(ms);
            if (!first) {
                later.push_back(ms);
                if (take) taken.push_back(ms);
                cpu.push_back(ThreadCpuMs() - c0);
            }
            for (int k = 0; k < cv_export::etKinds; ++k)
                maxThreads[k] = std::max(maxThreads[k], cv_export::RunningThreads(cv_export::TExportThreadKind(k)));
            if (state.range(0) > 0) {
                state.PauseTiming();
                QThread::msleep(std::uint32_t(state.range(0)));
                platform::serveMainThreadCalls(); // the error lines of the refused connections
                state.ResumeTiming();
            }
        }
        first = false;
        state.PauseTiming();
        cv_export::WaitForExportThreads(60000);
        state.ResumeTiming();
    }
    auto put = [&](std::vector<double>& v, const std::string& prefix) {
        std::sort(v.begin(), v.end());
        state.counters[prefix + "median_ms"] = v.empty() ? 0 : v[v.size() / 2];
        state.counters[prefix + "p99_ms"] = v.empty() ? 0 : v[v.size() * 99 / 100];
        state.counters[prefix + "max_ms"] = v.empty() ? 0 : v.back();
    };
    put(all, "");
    put(later, "later_");
    put(cpu, "later_cpu_"); // the main thread's own CPU time per call
    put(taken, "later_taken_"); // the calls whose document file was written (not refused)
    state.counters["max_file"] = maxThreads[cv_export::etNowPlaying];
    state.counters["max_ftp"] = maxThreads[cv_export::etFTP];
    state.counters["max_http"] = maxThreads[cv_export::etHTTP];
    state.counters["reports"] = env.reports; // "NowPlaying can not be updated: too many threads."
}
BENCHMARK(BM_Burst100)->Arg(0)->Arg(5)->Iterations(5)->Unit(benchmark::kMillisecond);

static QByteArray BigJpeg() {
    QImage img(3000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 3000; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 90);
    return b;
}

static void BM_Artwork3000ToPNG(benchmark::State& state) {
    static const QByteArray jpeg = BigJpeg();
    for (auto _ : state) {
        if (state.range(0)) {
            benchmark::DoNotOptimize(cv_export::ConvertArtwork(jpeg, 0, 350));
        } else { // the general picture routine, decoding in full
            QByteArray copy = jpeg;
            QBuffer b(&copy);
            b.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(hv_picture::ResizeImageStream(&b, 0, 350));
        }
    }
}
BENCHMARK(BM_Artwork3000ToPNG)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

// The same conversion by ffmpeg (process start included).
static void BM_Artwork3000ToPNG_ffmpeg(benchmark::State& state) {
    static const QByteArray jpeg = BigJpeg();
    QTemporaryDir dir;
    QFile f(dir.filePath("big.jpg"));
    f.open(QIODevice::WriteOnly);
    f.write(jpeg);
    f.close();
    for (auto _ : state) {
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-y", "-i", dir.filePath("big.jpg"), "-vf",
                           "scale=350:350:force_original_aspect_ratio=decrease,pad=350:350:(ow-iw)/2:(oh-ih)/2",
                           dir.filePath("out.png")});
        p.waitForFinished(60000);
    }
}
BENCHMARK(BM_Artwork3000ToPNG_ffmpeg)->Iterations(10)->Unit(benchmark::kMillisecond);

// The recording path: 600 s of a 44.1 kHz stereo tone through the tap, the recording mixer,
// the reader thread and the pipe into `cat` (arg 0), or into lame (arg 1). Reported per hour
// of audio: our CPU seconds beyond generating the tone, and the encoder program's.
static void BM_RecordingPathPerHour(benchmark::State& state) {
    Env env;
    TPlayerIni* p = com_settings::PlayerIni();
    p->SASplitOn = false;
    p->SACreateCue = false;
    p->SAEncoderCmdLine = state.range(0) ? "lame.exe -r -s %SR -b 160 -m s - ::s" : "cat";
    p->SAPath = env.dir.path() + "/rec";
    const auto tone = benchtone::SineStream(0.5);
    streamarchive::TArchiveSources src;
    src.MainMixer = [tone] { return tone; };
    streamarchive::SetSources(src);
    std::vector<float> block(882 * 2);
    auto pull = [&](int seconds) {
        for (int i = 0; i < seconds * 50; ++i) {
            platform::sound::getData(tone, block.data(), std::uint32_t(block.size() * 4));
            if (i % 50 == 49) QThread::msleep(2); // let the reader keep up, as in real time
        }
    };
    double ours = 0, encoder = 0;
    for (auto _ : state) {
        const double base0 = CpuSeconds(RUSAGE_SELF);
        pull(600);
        const double baseline = CpuSeconds(RUSAGE_SELF) - base0;
        const double c0 = CpuSeconds(RUSAGE_SELF), k0 = CpuSeconds(RUSAGE_CHILDREN);
        streamarchive::MainArchive().SetArchiveMode(true, true, false);
        pull(600);
        streamarchive::MainArchive().SetArchiveMode(false, true, false);
        ours = (CpuSeconds(RUSAGE_SELF) - c0 - baseline) * 6;
        encoder = (CpuSeconds(RUSAGE_CHILDREN) - k0) * 6;
    }
    state.counters["ours_cpu_s_per_h"] = ours;
    state.counters["ours_pct_core"] = ours / 36.0;
    state.counters["encoder_cpu_s_per_h"] = encoder;
    streamarchive::SetSources({});
    platform::sound::freeChannel(tone);
}
BENCHMARK(BM_RecordingPathPerHour)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A segment cut of the recording (1-minute segments, lame) as the main thread sees it: the
// simulated clock moved over the cut, which stops the segment (its reader and encoder handed
// to the background) and starts the next with a new encoder. Arg 0: a healthy encoder; arg 1:
// the encoder stopped (SIGSTOP, as on a hung share) with 45 s of audio arriving before the
// cut, so the reader is waiting on its full pipe. Milliseconds of wall time on the main thread
// per cut (mean and the slowest).
static void BM_ArchiveSegmentCut(benchmark::State& state) {
    const bool stopped = state.range(0) != 0;
    Env env;
    TPlayerIni* p = com_settings::PlayerIni();
    p->SASplitOn = true;
    p->SASplitInterval = 1;
    p->SACreateCue = true;
    p->SAEncoderCmdLine = "lame.exe -r -s %SR -b 160 -m s - ::s";
    p->SAPath = env.dir.path() + "/rec/%y%m%d_%t";
    const auto tone = benchtone::SineStream(0.5);
    streamarchive::TArchiveSources src;
    src.MainMixer = [tone] { return tone; };
    streamarchive::SetSources(src);
    std::vector<float> block(882 * 2);
    auto pull = [&](double seconds) {
        for (int i = 0; i < int(seconds * 50); ++i) {
            platform::sound::getData(tone, block.data(), std::uint32_t(block.size() * 4));
            if (i % 50 == 49) QThread::msleep(2); // let the reader keep up, as in real time
        }
        QThread::msleep(50);
    };
    platform::SimulatedClock clock{QDateTime(QDate(2024, 5, 7), QTime(14, 3, 22))};
    clock.install();
    std::vector<double> cuts;
    for (auto _ : state) {
        streamarchive::MainArchive().SetArchiveMode(true, true, false);
        pull(5);
        const int pid = streamarchive::MainArchive().EncoderPid();
        if (stopped) {
            ::kill(pid, SIGSTOP);
            pull(45);
        }
        clock.advance(59990);
        QElapsedTimer t;
        t.start();
        clock.advance(20); // the cut
        cuts.push_back(double(t.nsecsElapsed()) / 1e6);
        if (streamarchive::MainArchive().EncoderPid() == pid) state.SkipWithError("no cut");
        if (stopped) ::kill(pid, SIGCONT);
        pull(1);
        streamarchive::MainArchive().SetArchiveMode(false, true, false);
        if (!streamarchive::WaitForFinishedRecordings(60000)) state.SkipWithError("recordings not finished");
    }
    double sum = 0;
    for (double c : cuts) sum += c;
    state.counters["cut_ms_mean"] = cuts.empty() ? 0 : sum / double(cuts.size());
    state.counters["cut_ms_max"] = cuts.empty() ? 0 : *std::max_element(cuts.begin(), cuts.end());
    streamarchive::SetSources({});
    platform::sound::freeChannel(tone);
    platform::Clock::setInstance(nullptr);
}
BENCHMARK(BM_ArchiveSegmentCut)->Arg(0)->Arg(1)->ArgName("stopped")->Iterations(5)->Unit(benchmark::kMillisecond);
