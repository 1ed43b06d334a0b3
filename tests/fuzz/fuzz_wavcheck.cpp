// The WAV check made before a file is opened: RIFF chunks, the format chunk and the first
// samples of any bytes, read through a FILE as the file decoder reads them.
// fuzz-cap: 81920
#include "fuzz_common.h"

#include <cstdio>

#include "filedecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    // The whole input, and a range starting inside it (a file part given by offset).
    volatile bool sink = platform::sound::detail::plainPcmWav(f, 0, std::int64_t(size));
    sink = platform::sound::detail::plainPcmWav(f, std::int64_t(size / 3), std::int64_t(size - size / 3));
    (void)sink;
    std::fclose(f);
    return 0;
}
