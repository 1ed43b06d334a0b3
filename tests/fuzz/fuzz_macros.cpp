// Title macros (a template over a track's fields) and file-name macros (dates, offsets,
// weather). The first byte gives the flags and the duration; the rest holds the template and
// the track's texts, one per line.
// fuzz-cap: none
#include "fuzz_common.h"

#include <QRegularExpression>

#include "BaseType.h"
#include "cv_utils_macros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    const qint32 flags = data[0] & 0x0F;
    const qint32 duration = qint32(data[0]) * 7919;
    const QStringList parts = fuzz::Text(data + 1, size - 1).split(u'\n');
    const auto part = [&parts](qsizetype i) { return i < parts.size() ? parts[i] : QString(); };

    TPlaylistEntry e;
    e.Artist = part(1);
    e.Title = part(2);
    e.Album = part(3);
    e.Filename = part(4);
    e.Year = part(5);
    e.Comment = part(6);
    e.Genre = part(7);
    e.BPM = part(8);
    e.DateAdded = part(9);
    e.Duration = duration;
    quint64 sum = 0; // unsigned: wraps without harm
    sum += cv_utils::FormatTitle(part(0), e, flags).size();
    sum += cv_utils::GetTrackTitle(e, part(0), (flags & 1) != 0).size();

    // "?any" lists a real folder and matches its names against a pattern made from the
    // input: left out here, as it reads the disk rather than the input.
    QString path = part(0);
    path.remove(QRegularExpression(QStringLiteral("\\?any"), QRegularExpression::CaseInsensitiveOption));
    sum += cv_utils::ExpandFileMacros(path, (flags & 2) != 0, (flags & 4) != 0, 45292.75).size();
    sum += cv_utils::ExpandWeatherMacros(part(0), u'%').size();
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
