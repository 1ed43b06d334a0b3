// The update service's check reply and a published ".sha256" file, from any bytes: the reply
// gives a version and a date (or "n/a"), the checksum file matches only its own digest.
// fuzz-cap: 65536
#include "fuzz_common.h"

#include "update_replies.h"

#include <QCryptographicHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString version, date;
    update_replies::ParseCheckReply(bytes, version, date);
    if (version == QLatin1String("n/a") && !date.isEmpty()) __builtin_trap();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // A file never matches a digest of another length, and the hex of a digest matches it.
    if (update_replies::ChecksumMatches(bytes, digest.left(31))) __builtin_trap();
    if (!update_replies::ChecksumMatches(digest.toHex() + "  " + bytes.left(64), digest)) __builtin_trap();
    (void)update_replies::ChecksumMatches(bytes, digest);
    return 0;
}
