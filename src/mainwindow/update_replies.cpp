#include "update_replies.h"

#include <QList>
#include <QRegularExpression>

namespace update_replies {

namespace {

// The lines of a reply as a string list splits text: at CR LF, LF or CR; a last line break
// starts no further line.
QList<QByteArray> ReplyLines(const QByteArray& AReply) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AReply.size(); ++i) {
        const char c = AReply.at(i);
        if (c != '\r' && c != '\n') continue;
        lines << AReply.mid(start, i - start);
        if (c == '\r' && i + 1 < AReply.size() && AReply.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < AReply.size()) lines << AReply.mid(start);
    return lines;
}

} // namespace

void ParseCheckReply(const QByteArray& AReply, QString& ALatestVer, QString& ALatestDate) {
    const QList<QByteArray> lines = ReplyLines(AReply.left(kMaxCheckReply));
    if (lines.size() < 3) {
        ALatestVer = QStringLiteral("n/a");
        ALatestDate.clear();
        return;
    }
    ALatestVer = QString::fromUtf8(lines[0]);
    ALatestDate = QString::fromUtf8(lines[1]);
}

bool ChecksumMatches(const QByteArray& ASha256File, const QByteArray& ADigest) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QByteArray word = ASha256File.simplified().split(' ').value(0);
    if (ADigest.size() != 32 || !hex.match(QString::fromLatin1(word)).hasMatch()) return false;
    return QByteArray::fromHex(word) == ADigest;
}

} // namespace update_replies
