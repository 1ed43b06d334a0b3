// The HTTP client on a 10 MB reply over loopback, next to curl's command-line tool fetching
// the same reply from the same server in the same run; bytes per second for both.
#include "cv_http.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr qint64 kReplyBytes = 10 * 1000 * 1000;

// The tests' loopback server (python3), started once for the whole run.
class Server {
public:
    Server() {
        proc.start("python3", QStringList{QStringLiteral(CV_HTTP_TEST_SERVER)});
        if (proc.waitForStarted(60000) && proc.waitForReadyRead(60000))
            port = proc.readLine().trimmed().toInt();
    }
    ~Server() {
        proc.kill();
        proc.waitForFinished(5000);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/bytes/%2").arg(port).arg(kReplyBytes); }
    QProcess proc;
    int port = 0;
};

Server& server() {
    static Server s;
    return s;
}

void BM_HttpClient10MB(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("test server did not start");
    cv_http::THTTPClient client;
    client.MaxResponseSize = 2 * kReplyBytes;
    QByteArray body;
    for (auto _ : state) {
        if (!client.Get(server().url(), body) || body.size() != kReplyBytes)
            return state.SkipWithError(client.ErrorText().toStdString().c_str());
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(state.iterations() * kReplyBytes);
}
BENCHMARK(BM_HttpClient10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// curl's command-line tool (process start included), body to /dev/null.
void BM_CurlTool10MB(benchmark::State& state) {
    if (server().port == 0) return state.SkipWithError("test server did not start");
    for (auto _ : state) {
        QProcess curl;
        curl.start("curl", {"-s", "-f", "-o", "/dev/null", server().url()});
        if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
            return state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kReplyBytes);
}
BENCHMARK(BM_CurlTool10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
