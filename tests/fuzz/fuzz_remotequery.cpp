// The query text of a remote-control request as a client sends it: split, decoded, and every
// parameter look-up the dispatcher makes.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include "cv_remote.h"
#include "cv_remote_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > 1048576) return 0; // the server refuses longer request lines (414)
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    // ... and more items than it decodes (414).
    if (cv_remote::CountQueryItems(raw.constData(), size_t(raw.size()), cv_remote::kMaxQueryItems) > cv_remote::kMaxQueryItems)
        return 0;
    quint64 sum = 0;
    try {
        const cv_remote::TParams p = cv_remote::DecodeQuery(raw);
        for (const char* name : {"pass", "cmd", "action", "pos", "from", "to", "cnt", "queue"}) {
            const QString n = QString::fromLatin1(name);
            sum += quint64(cv_remote::Param(p, n).size()) + quint64(cv_remote::IntParam(p, n, -1)) +
                   cv_remote::HasParam(p, n);
        }
        QString action = cv_remote::Param(p, QStringLiteral("action"));
        cv_remote::MapReservedAction(action);
        sum += quint64(action.size() + p.size());
    } catch (const cv_remote::EQueryError&) {
        ++sum;
    }
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
