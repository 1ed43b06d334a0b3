// The decoder of a request's raw query text and the parameter look-ups of the dispatcher.
#include "cv_remote.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <limits>

namespace cv_remote {

namespace {

// Yields -1 for a character that is no hexadecimal digit. BadEscape tests for that, so
// DecodeInPlace can use the values unchecked.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The position of the first "%" that is neither "%%" nor followed by two hexadecimal digits
// at or after AFrom, or -1. ALenientEnd: an escape cut off by the end of the text is no error.
qsizetype BadEscape(const char* S, qsizetype ASize, qsizetype AFrom, bool ALenientEnd) {
    for (qsizetype i = AFrom; i < ASize; ++i) {
        if (S[i] != '%') continue;
        // Both signs are skipped together, otherwise the second could be taken for the start of an
        // escape: "%%zz" is a percent sign and "zz", not an error.
        if (i + 1 < ASize && S[i + 1] == '%') {
            ++i;
            continue;
        }
        // Fewer than two characters follow this "%", so nothing after it can hold another complete
        // escape and the search may end here.
        if (ALenientEnd && i + 2 >= ASize) return -1;
        if (i + 2 >= ASize || HexValue(S[i + 1]) < 0 || HexValue(S[i + 2]) < 0) return i;
        i += 2;
    }
    return -1;
}

[[noreturn]] void ThrowBadEscape(const char* S, qsizetype ASize, qsizetype AAt) {
    // At most three bytes are quoted, fewer at the end of the text, and they are percent-encoded
    // again so that control or non-ASCII bytes reach the message as plain ASCII: "%zz" appears as
    // "%25zz".
    throw EQueryError(QStringLiteral("Invalid URL encoded character (%1)")
                          .arg(QString::fromLatin1(QByteArray(S + AAt, std::min<qsizetype>(3, ASize - AAt)).toPercentEncoding()))
                          .toStdString());
}

// The bytes an item stands for, decoded in place ("%XX" one byte, "%%" a percent sign, "+" a
// blank). An escape cut off at the end stays undecoded when ALenientEnd.
void DecodeInPlace(QByteArray& S, bool ALenientEnd) {
    // The whole text is checked before a byte is changed, so a throw leaves S as it was and the
    // loop below meets no bad digits.
    const qsizetype n = S.size();
    const qsizetype bad = BadEscape(S.constData(), n, 0, ALenientEnd);
    if (bad >= 0) ThrowBadEscape(S.constData(), n, bad);
    char* d = S.data();
    // The write position never passes the read position, because each form decodes to one byte
    // from one, two or three. That is why one buffer serves both.
    qsizetype o = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if (c == '+') {
            d[o++] = ' ';
        } else if (c == '%' && i + 1 < n && d[i + 1] == '%') {
            d[o++] = '%';
            ++i;
        } else if (c == '%' && i + 2 < n) {
            d[o++] = char(HexValue(d[i + 1]) * 16 + HexValue(d[i + 2]));
            i += 2;
        } else if (c == '%') {
            // Reached only with ALenientEnd; the truncation below drops the partial escape from
            // the result.
            break; // cut off at the end
        } else {
            d[o++] = c;
        }
    }
    S.truncate(o);
}

// Bytes are decoded first and read as UTF-8 afterwards, so a character spread over several
// escapes, such as "%C3%A9", comes out whole.
QString DecodeItem(const QByteArray& S) {
    QByteArray out = S;
    DecodeInPlace(out, false);
    return QString::fromUtf8(out);
}

const std::array<const char*, 14> kReserved = {"getlog",       "getsettings",  "setsettings",    "getfiletypes",
                                               "setfiletypes", "deletefiletype", "gethttp",      "sethttp",
                                               "synctime",     "getstats",     "createreport",   "getequalizer",
                                               "setequalizer", "renametrack"};

} // namespace

// Returns the index of the "&" that ends the item, the text's size for the last item, or -1 while
// more bytes could still change the answer. Quotes count only at the item's start: in "\"a&b\"&c"
// the first "&" is skipped and the result is 5.
qsizetype ItemEnd(const QByteArray& S, qsizetype AStart, bool AFinal) {
    const qsizetype n = S.size();
    qsizetype i = AStart;
    if (i < n && S[i] == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
            if (S[i] == '"') {
                if (i + 1 == n && !AFinal) return -1; // may be the first of ""
                if (i + 1 < n && S[i + 1] == '"') {
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            ++i;
        }
        // In the final text an unclosed quote leaves i at the end, so the item takes in everything
        // that remains, "&" included.
        if (!closed && !AFinal) return -1;
    }
    const qsizetype amp = S.indexOf('&', i);
    if (amp >= 0) return amp;
    return AFinal ? n : -1;
}

// Removes the enclosing quotes and halves doubled ones; text after the closing quote is appended
// unchanged, so "\"a\"\"b\"c" gives a"bc. The first test also keeps an empty item at the end of S
// from being indexed.
QByteArray ItemText(const QByteArray& S, qsizetype AStart, qsizetype AEnd) {
    if (AStart >= AEnd || S[AStart] != '"') return S.mid(AStart, AEnd - AStart);
    QByteArray item;
    qsizetype i = AStart + 1;
    while (i < AEnd) {
        if (S[i] == '"') {
            if (i + 1 < AEnd && S[i + 1] == '"') {
                item += '"';
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        item += S[i++];
    }
    item += S.mid(i, AEnd - i);
    return item;
}

// AEnd is passed as the text's size, so an escape cannot borrow digits from beyond the item. The
// form needs this check because ItemName sees only an item's beginning and turns a bad escape into
// an empty name.
void CheckItemEscapes(const QByteArray& S, qsizetype AStart, qsizetype AEnd) {
    const qsizetype bad = BadEscape(S.constData(), AEnd, AStart, false);
    if (bad >= 0) ThrowBadEscape(S.constData(), AEnd, bad);
}

QString ItemName(const QByteArray& S, qsizetype AStart, qsizetype AEnd) {
    // No name of interest takes more than 64 bytes, escaped.
    const qsizetype stop = std::min(AEnd, AStart + 64);
    // Only this prefix is copied, not a field of megabytes. The cut may split an escape, hence the
    // lenient decoding when there is one.
    QByteArray t = ItemText(S, AStart, stop);
    try {
        DecodeInPlace(t, stop < AEnd);
    } catch (const EQueryError&) {
        return QString();
    }
    const qsizetype eq = t.indexOf('=');
    if (eq >= 0) return QString::fromUtf8(t.left(eq));
    // Without "=" a complete item is all name; a cut one has an unknown name, and the empty string
    // matches no field.
    return stop < AEnd ? QString() : QString::fromUtf8(t);
}

// Decodes before looking for "=", as ItemName does, so both split at the same place even when the
// sign arrives as "%3D". Only the first one splits: later ones, such as Base64 padding, stay in
// the value.
QByteArray ItemValueBytes(const QByteArray& S, qsizetype AStart, qsizetype AEnd) {
    QByteArray t = ItemText(S, AStart, AEnd);
    DecodeInPlace(t, false);
    const qsizetype eq = t.indexOf('=');
    if (eq < 0) return QByteArray();
    t.remove(0, eq + 1);
    return t;
}

// Empty items are kept as pairs of empty strings: "a=1&&b" gives three pairs, the last being "b"
// with an empty value.
TParams DecodeQuery(const QByteArray& RawQuery) {
    TParams params;
    if (RawQuery.isEmpty()) return params;
    for (qsizetype start = 0;;) {
        const qsizetype end = ItemEnd(RawQuery, start, true);
        const QString text = DecodeItem(ItemText(RawQuery, start, end));
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0) params.append({text, QString()});
        else params.append({text.left(eq), text.mid(eq + 1)});
        // A trailing "&" lies before the size, so one more round runs and appends an empty pair.
        if (end >= RawQuery.size()) break;
        start = end + 1;
    }
    return params;
}

// The first of several equal names wins. A missing parameter and an empty one look alike here;
// HasParam tells them apart.
QString Param(const TParams& AParams, const QString& AName) {
    for (const auto& p : AParams)
        if (p.first.compare(AName, Qt::CaseInsensitive) == 0) return p.second;
    return QString();
}

bool HasParam(const TParams& AParams, const QString& AName) {
    for (const auto& p : AParams)
        if (p.first.compare(AName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

EBadNumberParam::EBadNumberParam(const QString& AName)
    : EQueryError(QStringLiteral("Parameter %1 is not a number").arg(AName).toStdString()), FName(AName) {}

QString EBadNumberParam::Answer() const {
    for (const char* position : {"pos", "pos1", "pos2", "from", "to"})
        if (FName.compare(QLatin1String(position), Qt::CaseInsensitive) == 0) return QStringLiteral("E004: Invalid position");
    return QStringLiteral("E007: Invalid number");
}

// Missing and blank values give ADefault; anything else must be an optional sign and ASCII digits
// within the qint32 range, or EBadNumberParam is thrown.
qint32 IntParam(const TParams& AParams, const QString& AName, qint32 ADefault) {
    const QString s = Param(AParams, AName).trimmed();
    if (s.isEmpty()) return ADefault;
    qsizetype i = 0;
    bool neg = false;
    if (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')) {
        neg = s[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= s.size()) throw EBadNumberParam(AName);
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) throw EBadNumberParam(AName);
        v = v * 10 + (c.unicode() - '0');
        // Checked at each digit, so v cannot overflow however long the input is. One above the
        // maximum passes here because "-2147483648" is valid; without the minus, the range check
        // below refuses it.
        if (v > qint64(std::numeric_limits<qint32>::max()) + 1) throw EBadNumberParam(AName);
    }
    if (neg) v = -v;
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()) throw EBadNumberParam(AName);
    return qint32(v);
}

void MapReservedAction(QString& Action) {
    for (const char* r : kReserved)
        if (Action.compare(QLatin1String(r), Qt::CaseInsensitive) == 0) {
            Action = QStringLiteral("reserved:nop");
            return;
        }
}

} // namespace cv_remote
