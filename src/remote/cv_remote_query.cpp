// The decoder of a request's raw query text and the parameter look-ups of the dispatcher.
#include "cv_remote.h"

#include <QStringList>
#include <array>
#include <limits>

namespace cv_remote {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The items at "&"; an item that begins with a double quote runs to the next lone double quote
// ("" inside stands for one) and whatever follows it up to the next "&" belongs to it too.
QList<QByteArray> SplitItems(const QByteArray& S) {
    QList<QByteArray> items;
    const qsizetype n = S.size();
    qsizetype i = 0;
    if (n == 0) return items;
    for (;;) {
        QByteArray item;
        if (i < n && S[i] == '"') {
            ++i;
            while (i < n) {
                if (S[i] == '"') {
                    if (i + 1 < n && S[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += S[i++];
            }
        }
        const qsizetype amp = S.indexOf('&', i);
        const qsizetype end = amp < 0 ? n : amp;
        item += S.mid(i, end - i);
        items << item;
        if (amp < 0) break;
        i = amp + 1;
    }
    return items;
}

QString DecodeItem(const QByteArray& S) {
    QByteArray out;
    out.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        const char c = S[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 1 < S.size() && S[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            const int hi = i + 1 < S.size() ? HexValue(S[i + 1]) : -1;
            const int lo = i + 2 < S.size() ? HexValue(S[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw EQueryError(QStringLiteral("Invalid URL encoded character (%1)")
                                      .arg(QString::fromLatin1(S.mid(i, 3).toPercentEncoding()))
                                      .toStdString());
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

const std::array<const char*, 14> kReserved = {"getlog",       "getsettings",  "setsettings",    "getfiletypes",
                                               "setfiletypes", "deletefiletype", "gethttp",      "sethttp",
                                               "synctime",     "getstats",     "createreport",   "getequalizer",
                                               "setequalizer", "renametrack"};

} // namespace

TParams DecodeQuery(const QByteArray& RawQuery) {
    TParams params;
    for (const QByteArray& item : SplitItems(RawQuery)) {
        const QString text = DecodeItem(item);
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0) params.append({text, QString()});
        else params.append({text.left(eq), text.mid(eq + 1)});
    }
    return params;
}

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

qint32 IntParam(const TParams& AParams, const QString& AName, qint32 ADefault) {
    const QString s = Param(AParams, AName);
    if (s.isEmpty()) return ADefault;
    qsizetype i = 0;
    bool neg = false;
    if (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')) {
        neg = s[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= s.size()) return ADefault;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return ADefault;
        v = v * 10 + (c.unicode() - '0');
        if (v > qint64(std::numeric_limits<qint32>::max()) + 1) return ADefault;
    }
    if (neg) v = -v;
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()) return ADefault;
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
