// Cue sheets beside audio files: the tracks read from any bytes (byte-order marks, line ends,
// keywords, index positions).
// fuzz-cap: 4194304
#include "fuzz_common.h"

#include "cv_cuesheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > size_t(cv_cuesheet::kMaxCueSheet))
        return 0;
    const auto list = cv_cuesheet::ParseCueSheet(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    qint64 sum = 0;
    for (const auto& c : list)
        sum += c.Pos + c.Artist.size() + c.Title.size();
    volatile qint64 sink = sum;
    (void)sink;
    return 0;
}
