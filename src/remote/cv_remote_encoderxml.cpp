// The reader of the setencoder document: every Encoder element's attributes, read whole
// before anything is applied.
#include <QXmlStreamReader>

#include "cv_remote_outputs.h"

namespace cv_remote {

QList<QXmlStreamAttributes> ReadEncoderElements(const QString& AXml) {
    QList<QXmlStreamAttributes> out;
    if (AXml.trimmed().isEmpty()) return out;
    QXmlStreamReader xml(AXml);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Encoder"))
            out << xml.attributes();
    }
    if (xml.hasError())
        throw EEncoderXmlError(QStringLiteral("%1 (line %2, column %3)")
                                   .arg(xml.errorString())
                                   .arg(xml.lineNumber())
                                   .arg(xml.columnNumber())
                                   .toStdString());
    return out;
}

} // namespace cv_remote
