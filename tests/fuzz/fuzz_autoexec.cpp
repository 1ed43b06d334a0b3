// The start-up commands file autoexec.ini of the data folder: its first recognised line read
// as the program reads it before the autorun step, and run without a player.
// fuzz-cap: none
#include "fuzz_common.h"

#include "dm_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    fuzz::WriteInput(QStringLiteral("autoexec.ini"), data, size);
    quint64 sum = quint64(dm_player::ReadAutoexec());
    dm_player::RunAutoexec([&sum] { ++sum; });
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
