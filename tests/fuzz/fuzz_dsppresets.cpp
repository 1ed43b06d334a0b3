// Compressor (".cmp") and AutoAmp (".prs") presets: the values read from a preset file's text
// as the compressor and AutoAmp windows load them. Every value decoded is finite and within the
// sliders' ranges; a refused preset names its reason.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include "settings_presets.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    settings_presets::TCompressorValues c{};
    QString reason;
    if (settings_presets::DecodeCompressor(text, c, &reason)) {
        for (const double v : c)
            if (!std::isfinite(v)) std::abort();
        if (c[2] < 1.0 || c[2] > 20.0) std::abort();
    } else if (reason.isEmpty()) {
        std::abort();
    }
    settings_presets::TAutoAmpValues a;
    reason.clear();
    if (settings_presets::DecodeAutoAmp(text, a, &reason)) {
        for (const float v : {a.TargetLevel, a.QuietLevel, a.Rate, a.Delay})
            if (!std::isfinite(v) || v <= 0.0f) std::abort();
    } else if (reason.isEmpty()) {
        std::abort();
    }
    return 0;
}
