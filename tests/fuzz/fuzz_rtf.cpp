// The notepad's RTF reader: RTF from a file (bytes of a code page) and from the profile (a
// string), and the writer's output of what was read, which must read back.
// fuzz-cap: 1048576
#include "fuzz_common.h"

#include "hv_rtf.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size > 1048576) return 0;
    const QByteArray bytes = fuzz::Bytes(data, size);
    QTextDocument doc;
    if (hv_rtf::ReadRtf(bytes, &doc)) {
        const QByteArray out = hv_rtf::WriteRtf(&doc);
        QTextDocument again;
        if (!hv_rtf::ReadRtf(out, &again)) __builtin_trap(); // our own output always reads
    }
    QTextDocument doc2;
    hv_rtf::ReadRtf(QString::fromUtf8(bytes), &doc2);
    return 0;
}
