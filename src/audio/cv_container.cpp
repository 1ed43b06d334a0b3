/*
 * Packs a list of file names into one container string and unpacks it again. Names are encoded
 * before they are joined with "|", and the encoder escapes "|", "%" and "+", so a bar in the
 * finished string is always a separator; unpacking must therefore split first and decode
 * afterwards. The reading functions drop the first ten characters without looking at them, so the
 * caller has to pass a string that carries the prefix.
 */
#include "cv_container.h"

#include "audio_playback.h"

namespace cv_container {

namespace {

// Must stay equal to the length of the prefix that EncodeContainer writes.
constexpr qsizetype kPrefixLen = 10; // "container="

bool keptAsIs(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '!' ||
           c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '_';
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

QStringList bodyParts(const QString& S) {
    const QString body = S.mid(kPrefixLen);
    // Splitting an empty text would give one empty name instead of none.
    if (body.isEmpty()) return {};
    return body.split(u'|');
}

} // namespace

QString URLEncode(const QString& S) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = S.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char c : utf8) {
        if (keptAsIs(c)) {
            out += QLatin1Char(c);
        } else if (c == ' ') {
            out += u'+';
        } else {
            // As an unsigned byte the value indexes the table with 0 to 15 in both halves: "é" is
            // the bytes C3 A9 and becomes "%C3%A9".
            const auto b = static_cast<unsigned char>(c);
            out += u'%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString URLDecode(const QString& S) {
    // Bytes are gathered first and read as UTF-8 only at the end, because one character may be
    // spread over several "%XX" groups.
    QByteArray bytes;
    bytes.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        if (c == u'+') {
            bytes += ' ';
        } else if (c == u'%') {
            if (i + 1 < S.size() && S[i + 1] == u'%') {
                bytes += '%';
                ++i;
                continue;
            }
            // A digit missing at the end of the text counts as invalid too, so "%4" as the last
            // characters raises the error.
            const int hi = i + 1 < S.size() ? hexValue(S[i + 1]) : -1;
            const int lo = i + 2 < S.size() ? hexValue(S[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw EConvertError(
                    QStringLiteral("Invalid URL encoded character (%1) at position %2").arg(S.mid(i, 3)).arg(i + 1).toStdString());
            bytes += char(hi * 16 + lo);
            i += 2;
        } else if (c.isHighSurrogate() && i + 1 < S.size() && S[i + 1].isLowSurrogate()) {
            // A character beyond the first 65,536 is a pair of halves: encoded together.
            bytes += S.mid(i, 2).toUtf8();
            ++i;
        } else {
            bytes += QString(c).toUtf8();
        }
    }
    return QString::fromUtf8(bytes);
}

QStringList DecodeContainer(const QString& S) {
    QStringList names;
    for (const QString& p : bodyParts(S)) names << URLDecode(p);
    return names;
}

QString EncodeContainer(const QStringList& Names) {
    QStringList parts;
    parts.reserve(Names.size());
    for (const QString& n : Names) parts << URLEncode(n);
    return QStringLiteral("container=") + parts.join(u'|');
}

QString PlaylistToContainer(const TPlaylist* APlaylist) {
    QStringList names;
    for (qint32 i = 0; i < APlaylist->Count(); ++i) names << APlaylist->GetPlaylistItem(i)->FN;
    return EncodeContainer(names);
}

// Only the first name is decoded, so a malformed later one raises nothing here.
QString GetContainerFirstFile(const QString& S) {
    const QString body = S.mid(kPrefixLen);
    const qsizetype bar = body.indexOf(u'|');
    return URLDecode(bar < 0 ? body : body.left(bar));
}

qint32 AddContainerTracks(const QString& S, TPlaylist* APlaylist, qint32 APosition, bool AScheduled) {
    const QStringList parts = bodyParts(S);
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.Position = APosition;
    params.Scheduled = AScheduled;
    APlaylist->BeginUpdate();
    try {
        for (const QString& p : parts) {
            APlaylist->AddTrack(URLDecode(p), params);
            // Moving on keeps the rows in the order of the string: three names at position 5 go to
            // 5, 6 and 7. The value -1 must stay, as it means append.
            if (params.Position != -1) ++params.Position;
        }
    } catch (...) {
        // The update bracket is closed on the error path as well; otherwise the BeginUpdate above
        // would have no counterpart.
        APlaylist->EndUpdate(false);
        throw;
    }
    APlaylist->EndUpdate(false);
    return qint32(parts.size());
}

} // namespace cv_container
