/*
 * Converts 96-DPI sizes to the current monitor's resolution. ScaleDPI and ScaleFonts take their
 * ratio from GetCurrentPPI, which asks the registered source, or else the primary screen, for the
 * monitor and then consults a per-monitor cache. One mutex guards source, cache and refresh time.
 */
#include "hv_utils_dpi.h"

#include "clock.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <map>
#include <mutex>

namespace hv_utils {

namespace {

std::mutex gLock;
TMonitorSource gSource;
std::map<const void*, int> gPPICache;
qint64 gLastRefresh = 0;

constexpr qint64 kRefreshMs = 30000;

std::optional<TMonitorInfo> PrimaryScreen()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return std::nullopt;
    return TMonitorInfo{s, qRound(s->logicalDotsPerInch())};
}

} // namespace

void SetMonitorSource(TMonitorSource Source)
{
    std::lock_guard<std::mutex> lock(gLock);
    gSource = std::move(Source);
    gPPICache.clear();
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long p = static_cast<long long>(a) * b;
    long long q = p / c;
    const long long r = p % c;
    // Division truncates toward zero, so a remainder of half or more moves q one step outward: 5 *
    // 144 / 96 gives 7 remainder 48, hence 8, and -5 gives -8.
    if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c)))
        q += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

int GetCurrentPPI()
{
    TMonitorSource source;
    {
        // Copied here and called after the lock is released, so a source that calls back into
        // these functions cannot deadlock.
        std::lock_guard<std::mutex> lock(gLock);
        source = gSource;
    }
    const std::optional<TMonitorInfo> m = source ? source() : PrimaryScreen();
    if (!m)
        return 96; // no monitor: the screen's default resolution
    const qint64 now = platform::Clock::instance().monotonicMs();
    std::lock_guard<std::mutex> lock(gLock);
    auto it = gPPICache.find(m->Id);
    if (it == gPPICache.end() || now - gLastRefresh > kRefreshMs) {
        gPPICache[m->Id] = m->PPI > 0 ? m->PPI : 96;
        gLastRefresh = now;
        it = gPPICache.find(m->Id);
    }
    return it->second;
}

int ScaleDPI(int N)
{
    return MulDiv(N, GetCurrentPPI(), 96);
}

void ScaleFonts(const QList<TFontDesc*>& Fonts, int FromPPI)
{
    const int ppi = GetCurrentPPI();
    // A FromPPI of 0 would otherwise set each height to MulDiv's -1.
    if (ppi == FromPPI || FromPPI <= 0)
        return;
    for (TFontDesc* f : Fonts)
        if (f)
            f->Height = MulDiv(f->Height, ppi, FromPPI);
}

} // namespace hv_utils
