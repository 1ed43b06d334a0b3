// The cart wall: one key through the cart hot keys (a plain key with no wall armed, and a key
// after a Ctrl tap that reaches a 5 x 5 wall), and dropping 25 files on a wall with their
// lengths already known.
// bench-main: widgets
#include "fr_cartmachine.h"

#include "com_settings.h"
#include "cv_uac.h"
#include "funcs_bass.h"
#include "ui_service.h"

#include <QTemporaryDir>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

void InitSettings() {
    static const bool once = (com_settings::UnitInit(), UAC::Users()->Clear(), UAC::Users()->Add(), true);
    (void)once;
}

void BM_CartHotKeyPlain(benchmark::State& state) {
    InitSettings();
    TCartMachineFr f;
    f.Init();
    f.CP()->SetHotKeyBase(1);
    fr_cartmachine::ResetCartHotKeys();
    for (auto _ : state) {
        quint16 key = '7';
        fr_cartmachine::HandleCartHotKey(key, 0);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_CartHotKeyPlain);

// Ctrl tap, then a digit that reaches the Ctrl wall (an empty cell: the lookup, not a start).
void BM_CartHotKeyArmed(benchmark::State& state) {
    InitSettings();
    TCartMachineFr f;
    f.Init();
    f.CP()->SetHotKeyBase(1);
    for (auto _ : state) {
        quint16 tap = 17, key = '7';
        fr_cartmachine::HandleCartHotKey(tap, ssCtrl);
        fr_cartmachine::HandleCartHotKey(key, 0);
        benchmark::DoNotOptimize(key);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CartHotKeyArmed);

void BM_Drop25FilesKnownLengths(benchmark::State& state) {
    InitSettings();
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 25; ++i) {
        const QString fn = dir.filePath(QStringLiteral("cart%1.wav").arg(i));
        QFile f(fn);
        f.open(QIODevice::WriteOnly);
        files << fn;
    }
    funcs_bass::SetDurationCallbacks([](const QString&, qint64& d, qint64) { d = 12345; return true; }, {});
    ui::ScriptedService service;
    ui::ScopedService scope(service);
    TCartMachineFr f;
    f.Init();
    for (auto _ : state) {
        service.answerMessage(ui::IDYES);
        f.CartPanelDropFiles(f.CP(), 0, files);
    }
    funcs_bass::SetDurationCallbacks({}, {});
}
BENCHMARK(BM_Drop25FilesKnownLengths)->Unit(benchmark::kMillisecond);

} // namespace
