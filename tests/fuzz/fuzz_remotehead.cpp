// What a client sends the remote-control server before any action runs: the request head
// (read in pieces as it arrives, against its caps), a chunked body after it, and the same
// bytes as a form body scanned field by field as it grows.
// fuzz-cap: 1114112
#include "fuzz_common.h"

#include "cv_remote.h"
#include "cv_remote_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > 1114112) return 0; // the request line's cap and a header block
    const char* p = reinterpret_cast<const char*>(data);
    quint64 sum = 0;
    // Pieces of 1 to 255 bytes, their sizes taken from the input itself.
    cv_remote::THeadReader head;
    size_t i = 0;
    while (i < size && head.State() == cv_remote::THeadReader::hrMore) {
        const size_t piece = std::min<size_t>(size - i, size_t(uint8_t(p[i])) + 1);
        i += head.Feed(p + i, piece);
    }
    if (head.State() == cv_remote::THeadReader::hrDone) {
        const cv_remote::TRequestHead& h = head.Head();
        sum += h.LibraryHead().size() + h.RawQuery().size() + h.Header("Host").size() + size_t(h.Chunked);
        cv_remote::TChunkedDecoder chunks;
        size_t taken = 0;
        while (i < size && chunks.State() == cv_remote::TChunkedDecoder::cdData) {
            const size_t used = chunks.Feed(p + i, size - i, [&](const char*, size_t n) {
                taken += n;
                return taken < 65536;
            });
            if (used == 0) break;
            i += used;
        }
        sum += taken;
    } else {
        sum += size_t(head.Status());
    }
    // The bytes as a form, growing a piece at a time.
    const QByteArray all(p, qsizetype(size));
    QByteArray body;
    qsizetype next = 0;
    for (qsizetype at = 0; at <= all.size(); at += 97) {
        const bool final = at >= all.size();
        body = all.left(at);
        while (!body.isEmpty() && next <= body.size()) {
            const qsizetype end = cv_remote::ItemEnd(body, next, final);
            if (end < 0) break;
            try {
                cv_remote::CheckItemEscapes(body, next, end);
                sum += quint64(cv_remote::ItemName(body, next, end).size() + cv_remote::ItemValueBytes(body, next, end).size());
            } catch (const cv_remote::EQueryError&) {
                ++sum;
            }
            next = end + 1;
        }
        if (final) break;
    }
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
