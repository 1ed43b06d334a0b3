// The message bus between programs and the single-instance hand-over:
// - BM_BusRoundTrip: a sent message and its answer through one connection, the endpoint's
//   window on a thread of its own; median and 99th percentile per round trip, beside the
//   round trip of a bare local socket pair between two threads (the floor under any bus).
// - BM_BusPosts: posted messages through one connection, until the last is handled.
// - BM_SecondInstance: the real player is running; a second start on its data folder, from
//   process start to its exit after the hand-over (no sound card, a private bus folder);
//   beside it an empty program linked against the player's libraries, the floor of any start.
// - BM_CopyDataRecord: encode and decode of the three WM_COPYDATA records.
#include <benchmark/benchmark.h>

#include "copydatarecords.h"
#include "messagebus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// A private bus folder for the run.
QString BusFolder() {
    static QTemporaryDir dir;
    static const QString path = [] {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        return dir.path();
    }();
    return path;
}

// An endpoint whose window lives on a thread of its own with its event loop.
struct Receiver {
    std::atomic<qint64> handled{0};
    QThread thread;
    std::unique_ptr<MessageWindow> window;
    std::unique_ptr<bus::Endpoint> endpoint;

    Receiver() {
        BusFolder();
        window = std::make_unique<MessageWindow>([this](quint32 m, quintptr, qintptr) {
            handled.fetch_add(1, std::memory_order_relaxed);
            return m == msg::WM_PING_ALIVE ? 10000 : 0;
        });
        window->moveToThread(&thread);
        thread.start();
        endpoint = std::make_unique<bus::Endpoint>(*window, QSet<quint32>{msg::WM_PING_ALIVE, msg::WM_APP + 1});
        endpoint->openAny();
    }
    ~Receiver() {
        endpoint.reset();
        thread.quit();
        thread.wait();
        window.reset();
    }
};

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

void BM_BusRoundTrip(benchmark::State& state) {
    Receiver r;
    bus::Client c;
    if (!c.connect(r.endpoint->id())) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> us;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ok = ok && c.send(msg::WM_PING_ALIVE) == 10000;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    if (!ok) state.SkipWithError("a send was not answered");
    state.counters["median_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);

    // The floor: one byte each way over a local socket pair between two threads.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    std::thread echo([fd = sv[1]] {
        char b;
        while (::read(fd, &b, 1) == 1 && b) (void)!::write(fd, &b, 1);
    });
    std::vector<double> raw;
    for (int i = 0; i < 20000; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        char b = 1;
        (void)!::write(sv[0], &b, 1);
        (void)!::read(sv[0], &b, 1);
        raw.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    const char stop = 0;
    (void)!::write(sv[0], &stop, 1);
    echo.join();
    ::close(sv[0]);
    ::close(sv[1]);
    state.counters["socketpair_median_us"] = Percentile(raw, 0.5);
    state.counters["ratio_to_socketpair"] = Percentile(us, 0.5) / std::max(1e-9, Percentile(raw, 0.5));
}
BENCHMARK(BM_BusRoundTrip)->UseRealTime();

void BM_BusPosts(benchmark::State& state) {
    Receiver r;
    bus::Client c;
    if (!c.connect(r.endpoint->id())) {
        state.SkipWithError("no connection");
        return;
    }
    const int n = int(state.range(0));
    bool ok = true;
    for (auto _ : state) {
        const qint64 before = r.handled.load();
        for (int i = 0; i < n && ok; ++i) ok = c.post(msg::WM_APP + 1, 0, i);
        // The answer comes after every post before it was handled.
        ok = ok && c.send(msg::WM_PING_ALIVE, 0, 0, 60000) == 10000;
        ok = ok && r.handled.load() - before == n + 1;
    }
    if (!ok) state.SkipWithError("posts were lost or the peer was dropped");
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BusPosts)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The player program, copied into a folder of its own (its data folder), running.
struct RunningPlayer {
    QTemporaryDir dir;
    QString exe;
    QProcessEnvironment env;
    QProcess first;

    bool start(QString* why) {
        exe = dir.filePath(QStringLiteral("corvanta"));
        if (!QFile::copy(QStringLiteral(CV_PLAYER_PROGRAM), exe)) {
            *why = QStringLiteral("cannot copy the player");
            return false;
        }
        const QString conf = dir.filePath(QStringLiteral("nocard.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly) || f.write("pcm.!default { type hw card 99 }\n") <= 0) return false;
        f.close();
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ALSA_CONFIG_PATH"), conf);
        env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("corvanta-bench-no-server"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-pulse")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), BusFolder());
        first.setProcessEnvironment(env);
        first.start(exe, QStringList());
        if (!first.waitForStarted(30000)) return false;
        const quint32 id = bus::idFromKey(QFileInfo(dir.path()).canonicalFilePath());
        for (int i = 0; i < 600; ++i) {
            if (bus::send(id, msg::WM_PING_ALIVE, 0, 0, 1000) == 10000) return true;
            QThread::msleep(100);
        }
        *why = QStringLiteral("the player did not come up");
        return false;
    }
    ~RunningPlayer() {
        if (first.state() != QProcess::NotRunning) {
            ::kill(pid_t(first.processId()), SIGTERM);
            first.waitForFinished(60000);
        }
    }
};

void BM_SecondInstance(benchmark::State& state) {
    RunningPlayer p;
    QString why;
    if (!p.start(&why)) {
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    std::vector<double> ms;
    bool ok = true;
    for (auto _ : state) {
        QProcess second;
        second.setProcessEnvironment(p.env);
        QElapsedTimer t;
        t.start();
        second.start(p.exe, QStringList());
        ok = ok && second.waitForFinished(60000) && second.exitCode() == 0;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (!ok) state.SkipWithError("the second start did not end with 0");
    // The floor: an empty program linked against the same libraries, started the same way.
    std::vector<double> floor;
    for (int i = 0; i < 20; ++i) {
        QProcess empty;
        QElapsedTimer t;
        t.start();
        empty.start(QStringLiteral(CV_LINKED_EMPTY), QStringList());
        empty.waitForFinished(60000);
        floor.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    state.counters["empty_linked_median_ms"] = Percentile(floor, 0.5);
    state.counters["ratio_to_empty"] = Percentile(ms, 0.5) / std::max(1e-9, Percentile(floor, 0.5));
}
BENCHMARK(BM_SecondInstance)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CopyDataRecord(benchmark::State& state) {
    copydata::TScheduleLibraryUpdate lib;
    lib.Days = "0111110";
    lib.Time = 45730.1875;
    lib.Command = QStringLiteral("makelibrary -u -s|/srv/music/Rock|");
    copydata::TLoadAdEvents ads{QStringLiteral("/srv/ads/Spots of the week.sdl"), true};
    copydata::TNewEventText text{QStringLiteral("play /srv/news/top of the hour.mp3")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(copydata::DecodeScheduleLibraryUpdate(copydata::CD_SCHEDULE_LIBRARY_UPDATE, copydata::Encode(lib)));
        benchmark::DoNotOptimize(copydata::DecodeLoadAdEvents(copydata::CD_LOAD_AD_EVENTS, copydata::Encode(ads)));
        benchmark::DoNotOptimize(copydata::DecodeNewEventText(copydata::CD_NEW_EVENT_TEXT, copydata::Encode(text)));
    }
    state.counters["per_record_ns"] =
        benchmark::Counter(double(state.iterations()) * 3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyDataRecord);

} // namespace
