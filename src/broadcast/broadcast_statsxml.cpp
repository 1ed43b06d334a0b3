// The statistics pages of streaming servers read as XML (Shoutcast viewxml, Icecast
// listclients and /admin/stats).
#include <QXmlStreamReader>

#include "broadcast_stats.h"

namespace broadcast_stats {


// Results stand in the order of Names, and a name that never turns up leaves its string null.
// Reading stops after LastIndex + 1 matches, so LastIndex 2 ends at the third; a repeated element
// counts as a match too and overwrites the earlier value.
QStringList ReadXmlValues(const QString& Xml, const QStringList& Names, int LastIndex)
{
    QStringList values;
    for (int i = 0; i < Names.size(); ++i) values << QString();
    QXmlStreamReader r(Xml);
    int stores = 0;
    while (!r.atEnd() && stores <= LastIndex) {
        r.readNext();
        if (r.isStartElement()) {
            for (int i = 0; i < Names.size(); ++i)
                if (r.name().compare(Names[i], Qt::CaseInsensitive) == 0) {
                    // This reads past the element's end tag, so listed names nested inside it are
                    // not matched on their own.
                    values[i] = r.readElementText(QXmlStreamReader::IncludeChildElements);
                    ++stores;
                    break;
                }
        }
    }
    // Damage after the last needed match is ignored, while an answer cut off before it throws.
    if (r.hasError() && stores <= LastIndex)
        throw EStatParseError(QStringLiteral("Invalid statistics answer: %1").arg(r.errorString()));
    return values;
}

// Element names match in any case, but the mount must match exactly. An unknown mount gives 0.
int GetMountListeners(const QString& Xml, const QString& Mount)
{
    QXmlStreamReader r(Xml);
    bool inSource = false;
    while (!r.atEnd()) {
        r.readNext();
        // The mount's own element ends without a count: another mount's does not count.
        if (inSource && r.isEndElement() && r.name().compare(QLatin1String("source"), Qt::CaseInsensitive) == 0)
            return 0;
        if (!r.isStartElement()) continue;
        if (!inSource) {
            if (r.name().compare(QLatin1String("source"), Qt::CaseInsensitive) == 0 &&
                r.attributes().value(QLatin1String("mount")) == Mount)
                inSource = true;
        } else if (r.name().compare(QLatin1String("listeners"), Qt::CaseInsensitive) == 0) {
            return ToNumber(r.readElementText(QXmlStreamReader::IncludeChildElements));
        }
    }
    // Unlike in ReadXmlValues, a cut-off answer counts as 0 listeners.
    if (r.hasError() && r.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw EStatParseError(QStringLiteral("Invalid statistics answer: %1").arg(r.errorString()));
    return 0;
}

} // namespace broadcast_stats
