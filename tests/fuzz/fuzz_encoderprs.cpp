// Encoder presets ("Presets/Encoder.prs"): the 366-byte records the converter dialog reads,
// their texts (a length byte over any value, ANSI characters) and the table written back.
// fuzz-cap: none
#include "fuzz_common.h"

#include <QBuffer>
#include <cstdlib>

#include "frm_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    static std::array<TEncoderPreset, frm_converter::kMaxPresets> table;
    qint32 count = -1;
    if (!frm_converter::ReadPresets(buffer, table, count)) return 0;
    if (count < 0 || count > frm_converter::kMaxPresets) std::abort();
    for (qint32 i = 0; i < count; ++i) {
        TEncoderPreset& p = table[std::size_t(i)];
        const QByteArray raw = p.Raw;
        if (raw != bytes.mid(qsizetype(i) * TEncoderPreset::kSize, TEncoderPreset::kSize)) std::abort();
        if (p.Title().size() > 100 || p.CmdLine().size() > 255 || p.NewExt().size() > 8) std::abort();
        p.SetTitle(p.Title() + p.CmdLine());
        if (p.Raw.size() != TEncoderPreset::kSize) std::abort();
    }
    return 0;
}
