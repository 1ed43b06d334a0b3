// Command lines as they come from playlists, the scheduler and remote callers, from memory.
// fuzz-cap: none
#include "fuzz_common.h"

#include "cv_utils_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    QString s = fuzz::Text(data, size);
    quint64 sum = quint64(cv_utils::ParseCommand(s));
    sum += cv_utils::IsCommand(s) + cv_utils::IsFileCommand(s) + cv_utils::IsFileCommandType(qint32(sum));
    cv_utils::StripQuotes(s);
    sum += quint64(s.size());
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
