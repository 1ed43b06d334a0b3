// bench-main: widgets
// The main window's life:
// - BM_LaunchAndClose: the real player (offscreen window, no sound card, default profile):
//   from process start to "All done" in its start-up log, and from SIGTERM (everything idle)
//   to the process's exit; medians and maxima.
// - BM_IdleNoGateDue: one idle-duty call of the window when none of its three gates is due
//   (only the playlist statistics), the window and its data module in this process.
// - BM_DebugWindowTick: one refresh of the diagnostics window for the main player.
// - BM_KeyEvent: one key going down and up at the focused control of the window, through the
//   window's key filter and its key dispatcher: a key that is no hot key, and a hot key that is
//   taken (M, the monitor mute; arg 1).
// - BM_BusMessageToMainThread: a message sent by another thread through the bus to the main
//   window's mailbox, handled on the main thread, and its answer back.
#include <benchmark/benchmark.h>

#include "common/window_bench.h"

#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "devices/devices.h"
#include "dm_player.h"
#include "frm_debug.h"
#include "messagebus.h"
#include "plmain.h"
#include "plmain_keys.h"
#include "service_hooks.h"
#include "sound.h"
#include "timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace {

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

void BM_LaunchAndClose(benchmark::State& state) {
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("corvanta"));
    const QString conf = dir.filePath(QStringLiteral("nocard.conf"));
    QFile f(conf);
    if (!QFile::copy(QStringLiteral(CV_PLAYER_PROGRAM), exe) || !f.open(QIODevice::WriteOnly) ||
        f.write("pcm.!default { type hw card 99 }\n") <= 0) {
        state.SkipWithError("cannot prepare the program folder");
        return;
    }
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), conf);
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("corvanta-bench-no-server"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-pulse")));
    const QString log = dir.filePath(QStringLiteral("startuplog.txt"));
    std::vector<double> launch, close;
    bool ok = true;
    for (auto _ : state) {
        QFile::remove(log);
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(exe, QStringList());
        bool done = false;
        while (!done && t.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
            QFile l(log);
            done = l.open(QIODevice::ReadOnly) && l.readAll().contains("] All done");
            if (!done) QThread::msleep(2);
        }
        launch.push_back(double(t.nsecsElapsed()) / 1e6);
        ok = ok && done;
        t.restart();
        ::kill(pid_t(p.processId()), SIGTERM);
        ok = ok && p.waitForFinished(60000) && p.exitCode() == 0;
        close.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (!ok) state.SkipWithError("a run did not reach \"All done\" or did not end with 0");
    state.counters["launch_median_ms"] = Percentile(launch, 0.5);
    state.counters["launch_max_ms"] = Percentile(launch, 1.0);
    state.counters["close_median_ms"] = Percentile(close, 0.5);
    state.counters["close_max_ms"] = Percentile(close, 1.0);
}
BENCHMARK(BM_LaunchAndClose)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

using benchwindow::InProcessWindow;

void BM_IdleNoGateDue(benchmark::State& state) {
    InProcessWindow w;
    w.form->ApplicationEvents1Idle(); // the gates are all recent now
    bool ok = true;
    for (auto _ : state) {
        w.form->ApplicationEvents1Idle();
        ok = ok && w.form->LastIdleDuties() == TForm1::idStats;
    }
    // The 200 ms gate may fall due during a long run: it must stay rare.
    if (!ok && state.iterations() < 1000) state.SkipWithError("a gate ran");
}
BENCHMARK(BM_IdleNoGateDue)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_DebugWindowTick(benchmark::State& state) {
    InProcessWindow w;
    frm_debug::ToggleDebugWindow(dm_player::MainPlayback());
    TfrmDebug* d = frm_debug::DebugWindow();
    if (!d) {
        state.SkipWithError("no diagnostics window");
        return;
    }
    d->Timer1()->setEnabled(false);
    for (auto _ : state) d->Timer1Timer();
    frm_debug::CloseDebugWindow();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DebugWindowTick)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

void BM_KeyEvent(benchmark::State& state) {
    InProcessWindow w;
    auto* target = new QWidget(w.form->pnLeft());
    target->setFocusPolicy(Qt::StrongFocus);
    target->show();
    target->setFocus();
    const bool hotKey = state.range(0) == 1;
    const int key = hotKey ? Qt::Key_M : Qt::Key_Q;
    const QString text = hotKey ? QStringLiteral("m") : QStringLiteral("q");
    bool ok = w.form->focusWidget() == target;
    for (auto _ : state) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &up);
    }
    if (!ok) state.SkipWithError("the control has no focus");
}
BENCHMARK(BM_KeyEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BusMessageToMainThread(benchmark::State& state) {
    QTemporaryDir busDir;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(busDir.path()));
    QFile::setPermissions(busDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    InProcessWindow w;
    platform::bus::Endpoint endpoint(*w.form->Mailbox(), {platform::msg::WM_PING_ALIVE});
    if (!endpoint.openAny()) {
        state.SkipWithError("the endpoint did not open");
        return;
    }
    std::vector<double> us;
    std::atomic<bool> done{false}, ok{true};
    const qint64 n = 2000;
    std::thread sender([&] {
        platform::bus::Client c;
        if (!c.connect(endpoint.id())) {
            ok = false;
        } else {
            for (qint64 i = 0; i < n; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (c.send(platform::msg::WM_PING_ALIVE) != 10000) ok = false;
                us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
        }
        done = true;
    });
    for (auto _ : state) {
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    sender.join();
    if (!ok) state.SkipWithError("a send was not answered");
    state.counters["median_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);
}
BENCHMARK(BM_BusMessageToMainThread)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
