// Reading the settings files through their classes' Read: time, and the memory each read
// asks for. Counters per read: "file" (bytes on disk), "alloc" (bytes asked of malloc, all
// calls summed), "peak" (most bytes held at once beyond what was held before the read) and
// "kept" (bytes still held after the read: the settings themselves). The reader's own
// working memory is peak - kept.
// The counts come from our own malloc in front of the C library's; under AddressSanitizer
// (which has its own) they are left out.
#include <atomic>
#include <cstdlib>
#include <malloc.h>

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "com_settings.h"
#include "com_settings_profile.h"
#include "hv_persist.h"
#include "common/profile_fill.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_NO_MALLOC_COUNT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CV_NO_MALLOC_COUNT 1
#endif

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long long> gAsked{0};
std::atomic<long long> gHeld{0};
std::atomic<long long> gPeak{0};

void Took(void* p, size_t asked)
{
    if (!p || !gCounting.load(std::memory_order_relaxed))
        return;
    gAsked.fetch_add((long long)asked, std::memory_order_relaxed);
    const long long held = gHeld.fetch_add((long long)malloc_usable_size(p), std::memory_order_relaxed) +
                           (long long)malloc_usable_size(p);
    long long peak = gPeak.load(std::memory_order_relaxed);
    while (held > peak && !gPeak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void Gave(void* p)
{
    if (p && gCounting.load(std::memory_order_relaxed))
        gHeld.fetch_sub((long long)malloc_usable_size(p), std::memory_order_relaxed);
}

} // namespace

#ifndef CV_NO_MALLOC_COUNT
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    Took(p, n);
    return p;
}
void* calloc(size_t n, size_t m)
{
    void* p = __libc_calloc(n, m);
    Took(p, n * m);
    return p;
}
void* realloc(void* old, size_t n)
{
    Gave(old);
    void* p = __libc_realloc(old, n);
    Took(p, n);
    return p;
}
void free(void* p)
{
    Gave(p);
    __libc_free(p);
}
}
#endif

namespace {

// Player settings as a station has them: a few changed values and two requests.
void FillPlayer(TPlayerIni& p)
{
    p.NetBuffer = 4000;
    p.StrTeaser = QStringLiteral("Coming up");
    p.AutostartCommands = QStringList{QStringLiteral("PLAYER START"), QStringLiteral("SCHEDULER ON")};
    p.HTTPReq()->Add()->URL = QStringLiteral("http://127.0.0.1/now?title=%title");
    p.HTTPReq()->Add()->URL = QStringLiteral("http://127.0.0.1/next?title=%title");
}

// Reads the file `fill` writes (nullptr: an empty file) with T::Read, once per iteration,
// the object built fresh each time; the memory counters cover the Read call alone.
template <class T>
void BM_Read(benchmark::State& state, void (*fill)(T&))
{
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("settings.ini"));
    QByteArray text;
    if (fill) {
        T obj;
        fill(obj);
        text = hv_persist::ComponentToText(&obj);
    }
    {
        QFile f(fn);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("cannot write the settings file");
            return;
        }
    }
    long long asked = 0, peak = 0, kept = 0;
    for (auto _ : state) {
        T obj;
        gAsked = 0;
        gHeld = 0;
        gPeak = 0;
        gCounting = true;
        obj.Read(fn);
        gCounting = false;
        asked += gAsked;
        kept = gHeld;
        peak = std::max(peak, gPeak.load());
        benchmark::ClobberMemory();
    }
    state.counters["file"] = double(text.size());
#ifndef CV_NO_MALLOC_COUNT
    state.counters["alloc"] = benchmark::Counter(double(asked), benchmark::Counter::kAvgIterations);
    state.counters["peak"] = double(peak);
    state.counters["kept"] = double(kept);
#endif
}

void BM_ReadEmptyPlayerIni(benchmark::State& s) { BM_Read<TPlayerIni>(s, nullptr); }
void BM_ReadPlayerIni(benchmark::State& s) { BM_Read<TPlayerIni>(s, FillPlayer); }
void BM_ReadSystemIni(benchmark::State& s) { BM_Read<TSystemIni>(s, [](TSystemIni& i) { i.MixerFreq = 48000; }); }
void BM_ReadProfile(benchmark::State& s) { BM_Read<TProfileStd>(s, [](TProfileStd& p) { FillProfile(p); }); }

BENCHMARK(BM_ReadEmptyPlayerIni)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlayerIni)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSystemIni)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProfile)->Unit(benchmark::kMillisecond);

} // namespace
