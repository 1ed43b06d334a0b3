// Load and save times of the settings files: a large profile, player.ini and system.ini.
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "com_settings.h"
#include "com_settings_profile.h"
#include "hv_persist.h"
#include "common/profile_fill.h"

namespace {

// Times only the conversion of an object to text in memory, with no file written. The object is
// built and filled once before the loop; a null fill leaves it at its defaults.
template <class T>
void BM_Save(benchmark::State& state, void (*fill)(T&))
{
    T obj;
    if (fill)
        fill(obj);
    for (auto _ : state) {
        QByteArray text = hv_persist::ComponentToText(&obj);
        benchmark::DoNotOptimize(text);
    }
}

template <class T>
void BM_Load(benchmark::State& state, void (*fill)(T&))
{
    T obj;
    if (fill)
        fill(obj);
    // The text is made once, outside the timing. Each pass then reads it into a new object, so no
    // values carry over, and the figure includes constructing and destroying that object.
    const QByteArray text = hv_persist::ComponentToText(&obj);
    for (auto _ : state) {
        T back;
        hv_persist::TextToComponent(&back, text);
        benchmark::ClobberMemory();
    }
}

// BENCHMARK needs a function taking only the state, hence these wrappers. The lambda captures
// nothing, so it converts to the plain function pointer the template expects.
void BM_ProfileSave(benchmark::State& s) { BM_Save<TProfileStd>(s, [](TProfileStd& p) { FillProfile(p); }); }
void BM_ProfileLoad(benchmark::State& s) { BM_Load<TProfileStd>(s, [](TProfileStd& p) { FillProfile(p); }); }
void BM_PlayerIniSave(benchmark::State& s) { BM_Save<TPlayerIni>(s, nullptr); }
void BM_PlayerIniLoad(benchmark::State& s) { BM_Load<TPlayerIni>(s, nullptr); }
void BM_SystemIniSave(benchmark::State& s) { BM_Save<TSystemIni>(s, nullptr); }
void BM_SystemIniLoad(benchmark::State& s) { BM_Load<TSystemIni>(s, nullptr); }

BENCHMARK(BM_ProfileSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerIniSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerIniLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemIniSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemIniLoad)->Unit(benchmark::kMillisecond);

} // namespace
