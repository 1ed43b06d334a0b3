/*
 * Splits an artist text by replacing separator patterns with commas and cutting at the commas.
 * BuildArtistSeparators must run first, as SplitArtists applies its patterns in the order given: "
 * feat. " has to go before the shorter " feat.", which is part of it.
 */
#include "gen_utils.h"

namespace gen_utils {

void BuildArtistSeparators(const QStringList& ASeparators, QStringList& APatterns)
{
    APatterns.clear();
    for (const QString& s : ASeparators) {
        const QString t = s.trimmed();
        APatterns << u' ' + t + u' ';
        APatterns << u'(' + t + u' ';
        // For "A feat.B", where no blank follows the full stop.
        if (s.endsWith(u'.'))
            APatterns << u' ' + t;
        if (s == u"/" || s == u"\\" || s == u"," || s == u"&")
            APatterns << s;
    }
    // Longest first, by exchanging each position with any longer later one.
    for (qsizetype i = 0; i < APatterns.size(); ++i)
        for (qsizetype j = i + 1; j < APatterns.size(); ++j)
            if (APatterns[i].size() < APatterns[j].size())
                APatterns.swapItemsAt(i, j);
}

QStringList SplitArtists(const QString& AArtist, const QStringList& APatterns)
{
    QString s = AArtist;
    for (const QString& p : APatterns)
        if (!p.isEmpty())
            s.replace(p, QStringLiteral(","), Qt::CaseInsensitive);
    QStringList parts = s.split(u',');
    for (QString& part : parts)
        part = TrimArtist(part);
    return parts;
}

QString TrimArtist(const QString& S)
{
    qsizetype a = 0, b = S.size();
    auto strip = [](QChar c) { return c == u' ' || c == u'(' || c == u')'; };
    while (a < b && strip(S[a]))
        ++a;
    while (b > a && strip(S[b - 1]))
        --b;
    // Runs after the brackets are done, so a bracket hidden behind a control character stays:
    // "(A)" followed by a TAB becomes "A)".
    auto ctl = [](QChar c) { return c.unicode() <= 32; };
    while (a < b && ctl(S[a]))
        ++a;
    while (b > a && ctl(S[b - 1]))
        --b;
    return S.mid(a, b - a);
}

} // namespace gen_utils
