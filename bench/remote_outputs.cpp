// Remote output actions against the outputs lock: while bursts of encoderstatus, setencoder
// (a display-name change, which saves player.ini) and deleteencoder run through the
// dispatcher, a stand-in for the audio thread takes the outputs lock every 0.5 ms, as the
// broadcast tap does, and records how long it waited. Counters: the 99.99th percentile and the
// worst wait in microseconds (the goal: under 500 at the 99.99th percentile). Arg 0 runs the
// stand-in alone: on a loaded machine its figures are the scheduler's share of the waits.
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "broadcast_main.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_types.h"
#include "cv_remote.h"
#include "cv_remote_actions.h"
#include "messagewindow.h"
#include "hv_persist.h"

namespace {

using Clock = std::chrono::steady_clock;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<platform::MessageWindow> window;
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
    }
    ~World() { broadcast_main::FinalizeBroadcast(); }
};

// One burst: three outputs made by setencoder, each renamed and listed, then all deleted.
void Burst(int ARound) {
    const auto ask = [](const QString& Q) { return cv_remote::DispatchGet(Q.toUtf8(), true); };
    for (int i = 0; i < 3; ++i)
        ask(QStringLiteral("action=setencoder&data=") +
            QString::fromLatin1(QUrl::toPercentEncoding(
                QStringLiteral("<Encoder Server=\"127.0.0.1:9/m%1\" DisplayName=\"n%1\" Bitrate=\"128\"/>").arg(i))));
    for (int i = 0; i < 3; ++i) {
        ask(QStringLiteral("action=setencoder&id=%1&data=").arg(i) +
            QString::fromLatin1(QUrl::toPercentEncoding(
                QStringLiteral("<Encoder Server=\"127.0.0.1:9/m%1\" DisplayName=\"r%2\" Bitrate=\"128\"/>").arg(i).arg(ARound))));
        ask(QStringLiteral("action=encoderstatus"));
        ask(QStringLiteral("action=getencoder&id=%1").arg(i));
    }
    for (int i = 0; i < 3; ++i) ask(QStringLiteral("action=deleteencoder&id=0"));
    if (com_settings::PlayerIni()->BOutputs()->Count() != 0) throw std::runtime_error("the burst did not run");
}

void BM_OutputsLockWaitDuringBursts(benchmark::State& state) {
    static World world;
    std::atomic<bool> stop{false};
    std::vector<double> waits;
    waits.reserve(1 << 20);
    std::thread audio([&] {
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
    int round = 0;
    // Arg 0: the same waits with no requests (what scheduling alone costs on this machine).
    for (auto _ : state) {
        if (state.range(0)) Burst(++round);
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    audio.join();
    std::sort(waits.begin(), waits.end());
    const auto pct = [&](double p) { return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, size_t(p * waits.size()))]; };
    state.counters["lock_waits"] = double(waits.size());
    state.counters["wait_p99_us"] = pct(0.99);
    state.counters["wait_p9999_us"] = pct(0.9999);
    state.counters["wait_max_us"] = waits.empty() ? 0.0 : waits.back();
}
BENCHMARK(BM_OutputsLockWaitDuringBursts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

namespace {
void BM_PlayerSettingsText(benchmark::State& state) {
    static World world;
    for (auto _ : state) benchmark::DoNotOptimize(hv_persist::ComponentToText(com_settings::PlayerIni()));
}
BENCHMARK(BM_PlayerSettingsText)->Unit(benchmark::kMicrosecond);
}
