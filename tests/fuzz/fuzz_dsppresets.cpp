// Compressor (".cmp") and AutoAmp (".prs") presets: the values read from a preset file's text
// as the compressor and AutoAmp windows load them. Every value decoded is finite and within the
// sliders' ranges.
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
    if (settings_presets::DecodeCompressor(text, c)) {
        for (const double v : c)
            if (!std::isfinite(v)) std::abort();
        if (c[2] < 1.0 || c[2] > 20.0) std::abort();
    }
    settings_presets::TAutoAmpValues a;
    if (settings_presets::DecodeAutoAmp(text, a)) {
        for (const float v : {a.TargetLevel, a.QuietLevel, a.Rate, a.Delay})
            if (!std::isfinite(v) || v <= 0.0f) std::abort();
    }
    return 0;
}
