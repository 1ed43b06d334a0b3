// What streaming servers and encoders send back: statistics pages (Shoutcast viewxml, Icecast
// listclients and /admin/stats) read as XML, the answer to a source login for each server
// kind, and an encoder's Ogg output followed page by page (fed in pieces whose size the first
// byte gives).
// fuzz-cap: 4194304
#include "fuzz_common.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "broadcast_stats.h"
#include "castnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > 4194304) return 0;
    const QString text = fuzz::Text(data, size);
    try {
        (void)broadcast_stats::ReadXmlValues(text, {QStringLiteral("CURRENTLISTENERS"), QStringLiteral("PEAKLISTENERS")}, 1);
    } catch (const broadcast_stats::EStatParseError&) {
    }
    try {
        (void)broadcast_stats::ReadXmlValues(text, {QStringLiteral("Listeners")}, 0);
    } catch (const broadcast_stats::EStatParseError&) {
    }
    try {
        (void)broadcast_stats::GetMountListeners(text, QStringLiteral("/live"));
    } catch (const broadcast_stats::EStatParseError&) {
    }

    namespace cast = platform::sound::cast;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int kind : {0, 1, 2}) {
        int status = -1;
        const int err = cast::loginAnswer(kind, bytes, status);
        if (err != 0 && err != cast::CastErrDenied && err != cast::CastErrProtocol) __builtin_trap();
        if (status < 0 || status > 999) __builtin_trap();
    }

    cast::OggPages pages;
    const size_t step = size ? 1 + data[0] % 97 : 1;
    for (size_t at = 0; at < size; at += step) {
        pages.feed(reinterpret_cast<const char*>(data) + at, std::min(step, size - at));
        const std::int64_t fed = std::int64_t(std::min(at + step, size));
        const std::int64_t start = pages.pageStartFrom(fed / 2);
        if (start > fed || pages.headersEnd() > fed || pages.lastPageStart() > fed) __builtin_trap();
        pages.forgetBefore(fed / 4);
    }
    if (pages.headers().size() > size) __builtin_trap();
    return 0;
}
