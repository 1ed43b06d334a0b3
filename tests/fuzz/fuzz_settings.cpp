// The settings text form through the readers of the files that hold it: player.ini,
// system.ini, base.ini, a profile, a style (one that does not read whole holds the defaults) and
// a generator preset. The first byte picks the reader; the rest is the file.
// fuzz-cap: 67108864
#include "fuzz_common.h"

#include "com_settings.h"
#include "com_settings_plgen.h"
#include "com_settings_profile.h"
#include "hv_persist.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    const uint8_t which = data[0] % 6;
    ++data;
    --size;
    switch (which) {
    case 0: {
        TPlayerIni ini;
        ini.Read(fuzz::WriteInput(QStringLiteral("player.ini"), data, size));
        break;
    }
    case 1: {
        TSystemIni ini;
        ini.Read(fuzz::WriteInput(QStringLiteral("system.ini"), data, size));
        break;
    }
    case 2: {
        TBaseIni ini;
        ini.Read(fuzz::WriteInput(QStringLiteral("base.ini"), data, size), true);
        break;
    }
    case 3: {
        TProfileStd profile;
        profile.Read(fuzz::WriteInput(QStringLiteral("profile.ini"), data, size));
        break;
    }
    case 4: {
        // A style that does not read whole holds exactly the defaults (no copy is there).
        fuzz::WriteInput(QStringLiteral("Style/fuzz.cvstyle"), data, size);
        TCVStyle style(fuzz::TempDir().path());
        if (!style.Read(QStringLiteral("fuzz")) &&
            hv_persist::ComponentToText(&style) != hv_persist::ComponentToText(std::make_unique<TCVStyle>().get()))
            std::abort();
        break;
    }
    case 5: {
        const QString fn = com_settings_plgen::GetGenPresetFileName(QStringLiteral("fuzz"));
        fuzz::WriteFile(fn, data, size);
        TGenSettings preset;
        com_settings_plgen::LoadGenPreset(QStringLiteral("fuzz"), &preset);
        break;
    }
    }
    return 0;
}
