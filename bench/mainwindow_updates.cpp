// The bug-report archive (50 reports of 200 KB) next to the zip tool packing the same files,
// and a 100 MB update download over loopback HTTPS with its progress next to curl's
// command-line tool fetching the same file from the same server in the same run.
#include "frm_downloadupdate.h"
#include "frm_sendbugreports.h"
#include "test_ca.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kReports = 50;
constexpr qint64 kReportBytes = 200 * 1024;
constexpr qint64 kDownloadBytes = 100 * 1024 * 1024;

// Fifty crash reports: lines of text as the crash handler writes them, somewhat repetitive.
struct Reports {
    Reports() {
        QRandomGenerator rnd(7);
        for (int i = 0; i < kReports; ++i) {
            QByteArray text;
            while (text.size() < kReportBytes)
                text += QByteArray("frame #") + QByteArray::number(rnd.bounded(64)) + " 0x" +
                        QByteArray::number(rnd.generate64(), 16) + " in TPlayback::Process() src/audio/playback.cpp:" +
                        QByteArray::number(rnd.bounded(4000)) + "\n";
            text.truncate(kReportBytes);
            files << dir.filePath(QStringLiteral("bugreport_2024%1.txt").arg(i, 4, 10, QLatin1Char('0')));
            QFile f(files.last());
            if (f.open(QIODevice::WriteOnly)) f.write(text);
        }
    }
    QTemporaryDir dir;
    QStringList files;
};

Reports& reports() {
    static Reports r;
    return r;
}

void BM_BugReportZip(benchmark::State& state) {
    const QString zip = reports().dir.filePath("out/bugreports.zip");
    for (auto _ : state) frm_sendbugreports::CreateBugReportZip(zip, reports().files);
    state.SetBytesProcessed(state.iterations() * kReports * kReportBytes);
}
BENCHMARK(BM_BugReportZip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zip tool (Info-ZIP, default level), process start included.
void BM_ZipTool(benchmark::State& state) {
    const QString zip = reports().dir.filePath("tool.zip");
    for (auto _ : state) {
        QFile::remove(zip);
        QProcess p;
        p.start("zip", QStringList{"-q", "-j", zip} + reports().files);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(state.iterations() * kReports * kReportBytes);
}
BENCHMARK(BM_ZipTool)->Unit(benchmark::kMillisecond)->UseRealTime();

HttpsTestServer& server() {
    static HttpsTestServer s;
    static bool trusted = (s.Trust(), true);
    (void)trusted;
    return s;
}

QString downloadUrl() { return server().url(QStringLiteral("/file/%1/corvanta.deb").arg(kDownloadBytes)); }

// The download as the window runs it: into "<file>.part", renamed; the progress messages that
// would reach the main thread are counted.
void BM_UpdateDownload(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("the HTTPS test server did not start");
    QTemporaryDir dir;
    const QString file = dir.filePath("corvanta.deb");
    qint64 messages = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString error = frm_downloadupdate::DownloadToFile(downloadUrl(), file, nullptr, [&messages](qint64, qint64) { ++messages; });
        seconds += t.nsecsElapsed() / 1e9;
        if (!error.isEmpty() || QFile(file).size() != kDownloadBytes) return state.SkipWithError(error.toStdString().c_str());
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
    state.counters["progress_msgs_per_s"] = seconds > 0 ? messages / seconds : 0;
}
BENCHMARK(BM_UpdateDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// curl's command-line tool on the same file, trusting the same CA.
void BM_CurlTool(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("the HTTPS test server did not start");
    QTemporaryDir dir;
    for (auto _ : state) {
        QProcess curl;
        curl.start("curl", {"-s", "-f", "--cacert", server().caFile(), "-o", dir.filePath("c.deb"), downloadUrl()});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0) return state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
