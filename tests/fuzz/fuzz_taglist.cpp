// Track-tag definitions (tagslist.lst): the reader in every encoding, the tag tests with the
// same bytes as a track's tag text, painting those tags as chips in a narrow cell, and the
// writer of the tag dialogs: what it writes reads back under the stored names, once each.
// fuzz-cap: none
#include "fuzz_common.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include "cv_taglist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString fn = fuzz::WriteInput(QStringLiteral("tagslist.lst"), data, size);
    const TCVTrackTags tags = TCVTags::LoadCVTrackTags(fn);
    const auto colors = TCVTags::GetTagColors(fn);
    QStringList names;
    for (const TCVTrackTag& t : tags) {
        names << t.Name;
        (void)TCVTags::GetTrackTagFontColor(t.Color);
    }
    const QString track = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 4096)));
    quint64 sum = colors.size();
    sum += TCVTags::ContainsAllTags(names, track);
    sum += TCVTags::ContainsAnyTags(names, track);
    sum += TCVTags::ContainsNoneOfTags(names, track);
    QImage image(120, 20, QImage::Format_RGB32);
    QPainter p(&image);
    TCVTags::PaintTagsCell(p, QRect(0, 0, 120, 20), QFont(), names.join(QLatin1Char('\t')).left(512), tags);
    // Written and read again: every name is a stored name, no more tags than were written, and
    // writing that again gives the same bytes.
    const QString out = fn + QStringLiteral(".out");
    if (TCVTags::SaveCVTrackTags(out, tags).isEmpty()) {
        const TCVTrackTags back = TCVTags::LoadCVTrackTags(out);
        if (back.size() > tags.size())
            __builtin_trap();
        for (const TCVTrackTag& t : back)
            if (t.Name != TCVTags::TagSectionName(t.Name) || t.Name.isEmpty())
                __builtin_trap();
        QFile first(out);
        const QByteArray bytes = first.open(QIODevice::ReadOnly) ? first.readAll() : QByteArray();
        first.close();
        if (TCVTags::SaveCVTrackTags(out, back).isEmpty()) {
            QFile second(out);
            if (second.open(QIODevice::ReadOnly) && second.readAll() != bytes)
                __builtin_trap();
        }
    }
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
