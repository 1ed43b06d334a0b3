// Arguments of the makelibrary command as scheduler events, command lines and remote callers
// give them: the option block, the library name and the sources.
// fuzz-cap: none
#include "fuzz_common.h"

#include <cmath>

#include "thrd_BaseUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    QString args = fuzz::Text(data, size);
    const QString whole = QStringLiteral("makelibrary ") + args;
    TMakeLibraryParams p;
    thrd_BaseUpdate::ParseMakeLibraryOptions(args, p);
    QString library;
    QStringList sources;
    thrd_BaseUpdate::SplitMakeLibraryTargets(args, library, sources);
    // The numbers are always usable, and the whole command names the same library.
    if (!std::isfinite(p.NormalizeTarget) || !std::isfinite(p.MixpointThreshold) || !std::isfinite(p.MixStartThreshold))
        __builtin_trap();
    if (thrd_BaseUpdate::GetMakeLibraryTarget(whole) != library)
        __builtin_trap();
    volatile qsizetype sink = library.size() + sources.size();
    (void)sink;
    return 0;
}
