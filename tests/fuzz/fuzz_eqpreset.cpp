// Equaliser presets (".eqp"): the twelve band gains read from a preset file of the preset
// folder, as the equaliser window and the "eqpreset" command load them.
// fuzz-cap: none
#include "fuzz_common.h"

#include "cv_dspmanager.h"
#include "cv_plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    static const bool ready = [] {
        cv_plugins::InitPlugins(nullptr, fuzz::TempDir().path(), QString());
        return QDir().mkpath(cv_plugins::GetEqPresetFolder());
    }();
    (void)ready;
    QFile f(cv_plugins::GetEqPresetFolder() + QStringLiteral("fuzz.eqp"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    cv_dspmanager::TEqBands bands{};
    if (cv_dspmanager::LoadEqPreset(QStringLiteral("fuzz"), bands)) {
        volatile qint64 sum = 0;
        for (int b : bands) sum = sum + b;
        (void)sum;
    }
    return 0;
}
