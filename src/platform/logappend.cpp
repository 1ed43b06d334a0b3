#include "logappend.h"

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>

#include <algorithm>

namespace platform {

namespace {

QByteArray byteOrderMarkOf(QStringConverter::Encoding encoding)
{
    switch (encoding) {
    case QStringConverter::Utf8: return QByteArray("\xEF\xBB\xBF", 3);
    case QStringConverter::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case QStringConverter::Utf16BE: return QByteArray("\xFE\xFF", 2);
    case QStringConverter::Utf16: return QStringEncoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom)(QString());
    default: return {};
    }
}

} // namespace

QString appendLogLines(const QString& fileName, const QString& text, QStringConverter::Encoding encoding,
                       bool byteOrderMark)
{
    // Unbuffered: what is written goes to the file at once, and nothing that failed waits in a
    // buffer to be written after the file was cut back.
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return f.errorString();
    QStringEncoder enc(encoding);
    const QByteArray newline = enc(QStringLiteral("\n"));
    const qint64 unit = std::max<qint64>(1, newline.size());
    const qint64 size = f.size();
    const qint64 keep = size - size % unit; // a half character is no text
    QByteArray data;
    if (keep == 0) {
        if (byteOrderMark)
            data = byteOrderMarkOf(encoding);
    } else {
        QFile tail(fileName);
        if (tail.open(QIODevice::ReadOnly) && tail.seek(keep - unit) && tail.read(unit) != newline)
            data = enc(text.endsWith(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    }
    if (keep != size && !f.resize(keep))
        return f.errorString();
    data += enc(text);
    // A short write is followed by one more, which gives the reason (a full disk, the limit).
    for (qint64 done = 0; done < data.size();) {
        const qint64 n = f.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            const QString error = f.errorString().isEmpty() ? QStringLiteral("Write error") : f.errorString();
            f.resize(keep); // the file ends where it ended before
            return error;
        }
        done += n;
    }
    return {};
}

} // namespace platform
