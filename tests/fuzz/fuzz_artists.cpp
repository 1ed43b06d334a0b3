// Artist separators from the settings and artist texts split by them. The input holds the
// separators, one per line, a zero byte, then the artist text.
// fuzz-cap: none
#include "fuzz_common.h"

#include "gen_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString in = fuzz::Text(data, size);
    const qsizetype cut = in.indexOf(QChar(0));
    const QStringList separators = in.left(cut < 0 ? in.size() : cut).split(QLatin1Char('\n'));
    const QString artist = cut < 0 ? in : in.mid(cut + 1);
    QStringList patterns;
    gen_utils::BuildArtistSeparators(separators, patterns);
    for (qsizetype i = 1; i < patterns.size(); ++i)
        if (patterns[i - 1].size() < patterns[i].size()) __builtin_trap(); // longest first
    const QStringList parts = gen_utils::SplitArtists(artist, patterns);
    quint64 sum = quint64(parts.size());
    for (const QString& p : parts) sum += quint64(p.size()) + quint64(gen_utils::TrimArtist(p).size());
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
