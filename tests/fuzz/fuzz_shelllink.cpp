// The folder tree's link reader: a desktop entry (Type=Link with a URL) resolved to its target.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include "HvShellTreeView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > 65536) return 0;
    const QString fn = fuzz::TempDir().path() + QStringLiteral("/entry.desktop");
    fuzz::WriteFile(fn, data, size);
    QString target;
    ResolveShellLink(fn, target);
    return 0;
}
