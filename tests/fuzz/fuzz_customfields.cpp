// customfields.lst of the data folder: the names of the five user fields, read as the
// library views and tag dialogs read them.
// fuzz-cap: none
#include "fuzz_common.h"

#include "com_settings_datafolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    fuzz::WriteInput(QStringLiteral("customfields.lst"), data, size);
    const QStringList names = com_settings::GetCustomFieldNames();
    if (names.size() > 5) __builtin_trap();
    quint64 sum = 0;
    for (const QString& n : names) sum += quint64(n.size());
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
