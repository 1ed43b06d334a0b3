// The General card's two start-up files: autoexec.ini read as lines and rewritten with the
// start boxes' lines, and an autostart entry whose Exec value is read and split into
// arguments.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include "settings_autostart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString fn = fuzz::WriteInput(QStringLiteral("autoexec.ini"), data, size);
    const QStringList lines = settings_autostart::ReadLines(fn);
    quint64 sum = quint64(settings_autostart::ApplyStartLines(lines, size % 2, size % 3).size());
    sum += settings_autostart::ParseExec(settings_autostart::ReadExec(fn)).size();
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
