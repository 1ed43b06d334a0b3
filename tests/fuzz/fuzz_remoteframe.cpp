// The header of a framed POST message (password length, UTF-16LE password, type) read as the
// body arrives, in pieces of the sizes the input's first byte chooses.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include <cstdlib>

#include "cv_remote_post.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0 || size > 65536) return 0;
    const size_t step = size_t(data[0] % 16) + 1;
    const char* p = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1, header = 0;
    cv_remote::TFramedReader fr;
    while (left > 0 && fr.State() == cv_remote::TFramedReader::fsHeader) {
        const size_t n = std::min(step, left);
        const size_t used = fr.Feed(p, n);
        if (used > n) std::abort();
        header += used;
        p += n;
        left -= n;
    }
    fr.Finish();
    if (fr.State() == cv_remote::TFramedReader::fsPayload) {
        // Varint, password (at most 1024 bytes, even) and the type: at most 5 + 1024 + 4.
        if (header > 5 + 1024 + 4 || fr.Password().size() > 512) std::abort();
    } else if (fr.Error().isEmpty()) {
        std::abort();
    }
    return 0;
}
