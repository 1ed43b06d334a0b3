// Remote output actions against the audio thread: while bursts of encoderstatus, setencoder
// (new outputs, then a display-name change, each saving player.ini) and deleteencoder run
// through the dispatcher, a tone source is pulled in 10 ms blocks by an audio thread whose
// broadcast tap feeds two connected outputs (`cat` into built-in servers). Counters: the
// tap's wait for its snapshot of the connected outputs (the audio thread's only lock; it never
// takes the outputs lock) at the 99th and 99.99th percentile and its worst, in microseconds
// (the goal: under 500 at the 99.99th percentile). Beside them, the waits of another thread
// taking the outputs lock itself every 0.5 ms (as the feed, statistics and connection threads
// do), which show how long the actions hold that lock. Arg 0 runs without requests: on a
// loaded machine its figures are the scheduler's share of the waits.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "broadcast_main.h"
#include "common/sine_stream.h"
#include "common/tap_counters.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_remote.h"
#include "cv_remote_actions.h"
#include "loopback_port.h"
#include "mainthread.h"
#include "messagewindow.h"
#include "hv_persist.h"
#include "sound.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace snd = platform::sound;

constexpr int kFixedOutputs = 2; // connected outputs the bursts leave alone

void Pump(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
        platform::serveMainThreadCalls();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < end);
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<platform::MessageWindow> window;
    snd::Handle source = 0;
    World() {
        com_settings::SetUserDir(dir.path() + QLatin1Char('/'));
        com_settings::CreateGlobalSettings();
        TPlayerIni* ini = com_settings::PlayerIni();
        // No password (the server is not started): loopback requests are let in.
        ini->RemotePassword.clear();
        ini->ReadSuccessful = true;
        window = std::make_unique<platform::MessageWindow>([](quint32, quintptr, qintptr) -> qintptr { return 0; });
        broadcast_main::InitBroadcast(ini, [](const QString&) {}, dir.path(), dir.path(), [] { return false; },
                                      window->handle());
        cv_remote::InstallActions();
        source = benchtone::SineStream(0.4);
        broadcast_main::SetSourceChannel(source, 0);
        {
            TBroadcastLock lock;
            ini->bEnableBroadcast = true;
            TCustomEncoder* e = ini->CustomEncoders()->Add();
            e->CommandLine = QStringLiteral("cat");
            e->ContentType = QStringLiteral("audio/x-raw");
            for (int i = 0; i < kFixedOutputs; ++i) {
                TBroadcastOutput* o = ini->BOutputs()->Add();
                o->bEnabled = true;
                o->sServer = QStringLiteral("[IL]:%1").arg(testutil::freeLoopbackPort());
                o->iFormat = 7 + ini->CustomEncoders()->Count() - 1;
                o->ReconnectMS = 1000;
            }
        }
        for (int i = 0; i < kFixedOutputs; ++i) broadcast_main::StartOutput(i);
        for (int n = 0; n < 400 && !Connected(); ++n) Pump(50);
        if (!Connected()) throw std::runtime_error("the outputs did not connect");
    }
    static bool Connected() {
        TBroadcastLock lock;
        for (int i = 0; i < kFixedOutputs; ++i)
            if (!com_settings::PlayerIni()->BOutputs()->GetItem(i)->ReaderThrd) return false;
        return true;
    }
    ~World() {
        broadcast_main::FinalizeBroadcast();
        snd::freeChannel(source);
    }
};

World& world() {
    static World w;
    return w;
}

// One burst: three outputs made by setencoder, each renamed and listed, then all deleted.
void Burst(int ARound) {
    const auto ask = [](const QString& Q) { return cv_remote::DispatchGet(Q.toUtf8(), true); };
    for (int i = 0; i < 3; ++i)
        ask(QStringLiteral("action=setencoder&data=") +
            QString::fromLatin1(QUrl::toPercentEncoding(
                QStringLiteral("<Encoder Server=\"127.0.0.1:9/m%1\" DisplayName=\"n%1\" Bitrate=\"128\"/>").arg(i))));
    for (int i = 0; i < 3; ++i) {
        ask(QStringLiteral("action=setencoder&id=%1&data=").arg(kFixedOutputs + i) +
            QString::fromLatin1(QUrl::toPercentEncoding(
                QStringLiteral("<Encoder Server=\"127.0.0.1:9/m%1\" DisplayName=\"r%2\" Bitrate=\"128\"/>").arg(i).arg(ARound))));
        ask(QStringLiteral("action=encoderstatus"));
        ask(QStringLiteral("action=getencoder&id=%1").arg(kFixedOutputs + i));
    }
    for (int i = 0; i < 3; ++i) ask(QStringLiteral("action=deleteencoder&id=%1").arg(kFixedOutputs));
    if (com_settings::PlayerIni()->BOutputs()->Count() != kFixedOutputs) throw std::runtime_error("the burst did not run");
    platform::serveMainThreadCalls();
}

void BM_OutputsLockWaitDuringBursts(benchmark::State& state) {
    World& w = world();
    std::atomic<bool> stop{false};
    // The audio thread: 10 ms blocks of the source in real time; the tap runs inside getData.
    std::thread audio([&] {
        std::vector<float> buf(441 * 2);
        auto next = Clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            snd::getData(w.source, buf.data(), std::uint32_t(buf.size() * 4));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
    // Another thread taking the outputs lock itself.
    std::vector<double> waits;
    waits.reserve(1 << 20);
    std::thread other([&] {
        auto next = Clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            const auto t0 = Clock::now();
            TBroadcastSettings::EnterCS();
            const auto t1 = Clock::now();
            TBroadcastSettings::LeaveCS();
            waits.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            next += std::chrono::microseconds(500);
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    broadcast_main::ResetTapFigures();
    int round = 0;
    // Arg 0: the same waits with no requests (what scheduling alone costs on this machine).
    for (auto _ : state) {
        if (state.range(0)) Burst(++round);
        else Pump(20);
    }
    benchtap::TapCounters(state);
    stop = true;
    audio.join();
    other.join();
    std::sort(waits.begin(), waits.end());
    const auto pct = [&](double p) { return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, size_t(p * waits.size()))]; };
    state.counters["lock_waits"] = double(waits.size());
    state.counters["outputs_lock_p99_us"] = pct(0.99);
    state.counters["outputs_lock_p9999_us"] = pct(0.9999);
    state.counters["outputs_lock_max_us"] = waits.empty() ? 0.0 : waits.back();
    double l[1] = {0};
    getloadavg(l, 1);
    state.counters["load_avg"] = l[0];
}
BENCHMARK(BM_OutputsLockWaitDuringBursts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

namespace {
void BM_PlayerSettingsText(benchmark::State& state) {
    world();
    for (auto _ : state) benchmark::DoNotOptimize(hv_persist::ComponentToText(com_settings::PlayerIni()));
}
BENCHMARK(BM_PlayerSettingsText)->Unit(benchmark::kMicrosecond);
}
