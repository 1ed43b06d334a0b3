/*
 * Converts values to text and back: dates, durations, cue sheet times, URL and XML escapes, fixed
 * character buffers and sound levels, along with several string comparisons and random helpers.
 * Date-times are day counts with the time of day as a fraction; DecodeDateTime and EncodeDateTime
 * are the pair on which the date text functions build, and parseDateTime reads the text form for
 * them. No state is kept between calls, but short years depend on the current date, and some
 * results follow the default locale.
 */
#include "hv_utils_text.h"

#include "clock.h"
#include "hv_inifile.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>
#include <cstring>

namespace hv_utils {

namespace {

// Day 0 of a date-time value: 1.0 is 1899-12-31 and -1.0 is 1899-12-29.
const QDate kEpochDate(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// The time part is optional, and so are its seconds; what is left out counts as zero. The outputs
// are written before they are validated, so they are meaningful only when the result is true.
bool parseDateTime(const QString& s, QDate& date, QTime& time) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const auto m = re.match(s);
    if (!m.hasMatch()) return false;
    int year = m.capturedView(1).toInt();
    if (m.capturedView(1).size() <= 2) {
        // A one- or two-digit year lies in the 100 years from 50 years back ("24" is 2024).
        const int centuryBase = platform::Clock::instance().localNow().date().year() - 50;
        // With the current year 2030 the base is 1980: 24 becomes 1924, which lies below the base,
        // and so 2024, while 85 becomes 1985 and stays.
        year += centuryBase / 100 * 100;
        if (year < centuryBase) year += 100;
    }
    date = QDate(year, m.capturedView(2).toInt(), m.capturedView(3).toInt());
    time = m.capturedView(4).isEmpty()
               ? QTime(0, 0)
               : QTime(m.capturedView(4).toInt(), m.capturedView(5).toInt(), m.capturedView(6).toInt());
    // The pattern just counts digits; the ranges are checked here, so 2023-02-30 and 24:00 are
    // refused.
    return date.isValid() && time.isValid();
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QString stripAccents(const QString& s) {
    // Form D splits an accented letter into its base letter and combining marks, which the loop
    // then drops. Letters without such a decomposition, such as "ø", stay as they are.
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out;
}

// Qt's comparisons promise only the sign of their result; this narrows it to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

// Splits a date-time value into its calendar date and time of day without passing through
// a time zone (a stored time inside a daylight-saving gap stays as written).
void DecodeDateTime(platform::TDateTime value, QDate& date, QTime& time) {
    const double whole = std::trunc(value);
    // The fraction counts forward from midnight even for negative values: -1.25 is day -1 at
    // 06:00, that is 1899-12-29 06:00.
    qint64 ms = std::llround(std::fabs(value - whole) * double(kMsPerDay));
    qint64 days = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) { // rounding reached the next day
        ms -= kMsPerDay;
        days += value >= 0 ? 1 : -1;
    }
    date = kEpochDate.addDays(days);
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

platform::TDateTime EncodeDateTime(const QDate& date, const QTime& time) {
    const double days = double(kEpochDate.daysTo(date));
    const double frac = time.msecsSinceStartOfDay() / double(kMsPerDay);
    // Mirrors DecodeDateTime: before day 0 the time is subtracted, so day -1 at 06:00 gives -1.25
    // and not -0.75.
    return days >= 0 ? days + frac : days - frac;
}

QString GetErrorText(int code, bool withCode) {
    const char* text;
    switch (code) {
    case 2: text = "unable to open the file/invalid server address"; break;
    case 3: text = "unable to find a free sound driver"; break;
    case 5: text = "invalid handle"; break;
    case 6: text = "unsupported sample format"; break;
    case 10: text = "SSL support is not available"; break;
    case 17: text = "no audio track present"; break;
    case 19: text = "illegal type"; break;
    case 20: text = "illegal parameter, please check settings"; break;
    case 23: text = "wrong device selected, please check settings"; break;
    case 25: text = "illegal sample rate"; break;
    case 27: text = "the stream is not a file stream"; break;
    case 37: text = "data not available"; break;
    case 39: text = "a sufficient DirectX version is not installed"; break;
    case 40: text = "network timeout"; break;
    case 41: text = "unsupported file format"; break;
    case 42: text = "unavailable speaker"; break;
    case 44: text = "codec is not available/supported"; break;
    case 46: text = "the device is busy"; break;
    case 48: text = "unsupported protocol"; break;
    case 49: text = "access is denied"; break;
    case 900: text = "teaser error"; break;
    case 901: text = "teaser syntax invalid"; break;
    case 902: text = "too few upcoming tracks"; break;
    case 1002: text = "invalid user name/password"; break;
    case 2100: text = "invalid password"; break;
    case 3002: text = "hour file not found"; break;
    case 3003: text = "minute file not found"; break;
    case 4001: text = "unable to load video playback plugin"; break;
    case 4002: text = "unable to initialize video playback"; break;
    case 4003: text = "unable to initialize video media"; break;
    case 4004: text = "unable to initialize video player"; break;
    default: text = "No description"; break;
    }
    QString result = QString::fromLatin1(text);
    // Code 40 gives "network timeout (40)"; an unlisted code still shows its number, as in "No
    // description (7)".
    if (withCode) result += QStringLiteral(" (%1)").arg(code);
    return result;
}

QString FormatTimeTenths(qint64 ms) {
    // Written out by hand: the on-air timers format two times every 100 ms.
    const bool negative = ms < 0;
    // Negating in unsigned arithmetic also works for the smallest qint64, whose positive value
    // does not fit the signed type.
    quint64 v = negative ? 0 - quint64(ms) : quint64(ms);
    char text[40];
    // The text is built from its last character backwards, so no length is needed beforehand.
    // 3723456 ms gives "1:02:03.4"; 65999 ms gives "01:05.9", with tenths cut rather than rounded
    // and zero hours left out. The largest hour count has 13 digits, so 40 characters suffice.
    char* p = text + sizeof text;
    auto two = [&p](quint64 n) {
        *--p = char('0' + n % 10);
        *--p = char('0' + n / 10 % 10);
    };
    *--p = char('0' + v % 1000 / 100);
    *--p = '.';
    two(v / 1000 % 60);
    *--p = ':';
    const quint64 hours = v / 3600000;
    two(v / 60000 % 60);
    if (hours != 0) {
        *--p = ':';
        quint64 h = hours;
        do {
            *--p = char('0' + h % 10);
            h /= 10;
        } while (h != 0);
    }
    if (negative) *--p = '-';
    return QString::fromLatin1(p, text + sizeof text - p);
}

QString FormatDuration(qint64 ms, const QString& dayWord, bool forceHours) {
    if (ms < 0) return QStringLiteral("error");
    const qint64 days = ms / kMsPerDay;
    // This is the total number of hours, hence the % 24 when days are shown: 90061000 ms gives 1
    // day and " 1:01:01".
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 % 60;
    const qint64 seconds = ms / 1000 % 60;
    // dayWord is joined directly to the number, so any blank between them must be part of dayWord.
    if (days > 0)
        return QString::asprintf("%lld", days) + dayWord +
               QString::asprintf(" %lld:%.2lld:%.2lld", hours % 24, minutes, seconds);
    // 61000 ms gives "01:01", or "0:01:01" with forceHours.
    if (forceHours || hours > 0) return QString::asprintf("%lld:%.2lld:%.2lld", hours, minutes, seconds);
    return QString::asprintf("%.2lld:%.2lld", minutes, seconds);
}

QString FormatCueTime(qint64 ms) {
    if (ms < 0) ms = 0;
    qint64 seconds = ms / 1000;
    // A second has 75 frames. Keeping the value in thousandths of a frame makes the rounding exact
    // in integers.
    const qint64 scaled = ms % 1000 * 75; // frames x 1000
    qint64 frames = scaled / 1000;
    const qint64 rest = scaled % 1000;
    // A half goes to the even frame: 20 ms is 1.5 frames and gives 2, while 60 ms is 4.5 frames
    // and gives 4.
    if (rest > 500 || (rest == 500 && frames % 2 == 1)) ++frames;
    // 999 ms is 74.925 frames, which rounds to 75 and must become frame 0 of the next second.
    if (frames >= 75) { // 75 frames are the next second
        frames -= 75;
        ++seconds;
    }
    // Minutes are not wrapped into hours: one hour gives "60:00:00".
    return QString::asprintf("%.2lld:%.2lld:%.2lld", seconds / 60, seconds % 60, frames);
}

QString CueFileText(const QString& name) {
    QString s;
    s.reserve(name.size());
    bool lineBreak = false;
    // A run of line breaks is remembered in lineBreak and written as one blank, so "a\r\nb"
    // becomes "a b". A run at the very end is written after the loop.
    for (const QChar c : name) {
        if (c == u'\r' || c == u'\n') {
            lineBreak = true;
            continue;
        }
        if (lineBreak) s += u' ';
        lineBreak = false;
        s += c;
    }
    if (lineBreak) s += u' ';
    return s;
}

QString CueText(const QString& text) {
    QString s = CueFileText(text);
    // Text in a cue sheet stands between double quotes, so an inner one would end it early.
    // CueFileText leaves them alone, as a changed name would point to a different file.
    s.replace(u'"', u'\'');
    return s;
}

QString FormatDateTimeStr(platform::TDateTime dt) {
    QDate date;
    QTime time;
    DecodeDateTime(dt, date, time);
    // Milliseconds are cut off, not rounded into the seconds.
    return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", date.year(), date.month(), date.day(), time.hour(),
                             time.minute(), time.second());
}

bool TryParseDateTimeStr(const QString& s, platform::TDateTime& dt) {
    QDate date;
    QTime time;
    if (!parseDateTime(s, date, time)) return false;
    // Reached only after a successful parse, so dt keeps its old value on failure.
    dt = EncodeDateTime(date, time);
    return true;
}

QString DateTimeStrToLocal(const QString& s) {
    QDate date;
    QTime time;
    if (!parseDateTime(s, date, time)) return QString();
    const QLocale locale;
    return locale.toString(date, QLocale::ShortFormat) + u' ' + locale.toString(time, QLocale::LongFormat);
}

QByteArray URLEncode(const QByteArray& s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(s.size() * 3);
    for (const char ch : s) {
        // Made unsigned so that bytes from 0x80 up give valid table indexes below: 0xE9 becomes
        // "%E9".
        const auto b = static_cast<unsigned char>(ch);
        // Ends the output at the first zero byte. The check must precede strchr, which would find
        // the terminator of its list and report a zero byte as a permitted character.
        if (b == 0) break;
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            std::strchr("!$'()*-.@_", b) != nullptr) {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

QString XMLEscape(const QString& s) {
    QString out;
    out.reserve(s.size() + s.size() / 8);
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        switch (c) {
        case u'&': out += QLatin1StringView("&amp;"); continue;
        case u'<': out += QLatin1StringView("&lt;"); continue;
        case u'>': out += QLatin1StringView("&gt;"); continue;
        case u'"': out += QLatin1StringView("&quot;"); continue;
        case u'\'': out += QLatin1StringView("&#39;"); continue;
        // Line breaks and tabs are written as references because an XML parser turns raw ones
        // inside an attribute value into blanks.
        case u'\r': out += QLatin1StringView("&#13;"); continue;
        case u'\n': out += QLatin1StringView("&#10;"); continue;
        case u'\t': out += QLatin1StringView("&#09;"); continue;
        default: break;
        }
        // The gap between the two ranges holds the surrogates, which are accepted below only as a
        // high and low pair; 0xFFFE and 0xFFFF are excluded.
        if ((c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) {
            out += QChar(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            out += QChar(c);
            // Advancing i here consumes the low half, which would be dropped if the loop met it on
            // its own.
            out += s[++i];
        }
        // everything else cannot be carried by XML and is dropped
    }
    return out;
}

// Orders text so that "track2" comes before "track10". The two positions move separately because
// equal numbers may have different numbers of leading zeros.
int CompareLogical(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    const qsizetype na = a.size(), nb = b.size();
    while (i < na && j < nb) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the digit runs by value: skip leading zeros, then the longer run is
            // larger, else the first differing digit decides.
            while (i < na && a[i] == u'0') ++i;
            while (j < nb && b[j] == u'0') ++j;
            qsizetype ei = i, ej = j;
            while (ei < na && isDigit(a[ei])) ++ei;
            while (ej < nb && isDigit(b[ej])) ++ej;
            // Without leading zeros the longer run is the larger number: 9 against 10 is one digit
            // against two. No integer is built, so runs of any length compare without overflow.
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            for (; i < ei; ++i, ++j)
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            continue;
        }
        const char16_t ca = a[i].toCaseFolded().unicode();
        const char16_t cb = b[j].toCaseFolded().unicode();
        // Compares folded UTF-16 units by code, independent of the locale. A digit facing a
        // non-digit is also decided here.
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up and the other goes on, so the shorter comes first: "a" before "a1".
    if (i < na) return 1;
    if (j < nb) return -1;
    // Equal by value: fall back to the plain text so the order stays total ("01" before "1").
    return sign(a.compare(b, Qt::CaseInsensitive));
}

int CompareTextIgnoreAccents(const QString& a, const QString& b) {
    // "Café" and "cafe" give 0, so a zero result does not mean identical texts.
    return sign(stripAccents(a).compare(stripAccents(b), Qt::CaseInsensitive));
}

int AnsiCompareText(const QString& a, const QString& b) {
    // Case is folded beforehand, so it cannot influence the locale's collation order.
    return sign(QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()));
}

QString AnsiLowerCase(const QString& s) { return QLocale().toLower(s); }

// "a:b?" becomes "ab"; a name made up of such characters alone comes out empty.
QString RemoveInvalidFileNameChars(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
            break;
        default:
            out += c;
        }
    }
    return out;
}

int StrToAnsiBuf(const QString& s, char* buffer, int maxLen) {
    if (!buffer || maxLen < 0) return 0;
    const QByteArray bytes = hv_inifile::UnicodeToAnsi(s);
    // The buffer must have room for maxLen + 1 bytes. The length is measured after conversion, in
    // bytes and not in characters.
    const int field = maxLen + 1;
    if (bytes.size() < field) {
        std::memcpy(buffer, bytes.constData(), bytes.size());
        buffer[bytes.size()] = '\0';
        // The count includes the terminator: "abc" with maxLen 4 returns 4.
        return int(bytes.size()) + 1;
    }
    std::memcpy(buffer, bytes.constData(), field);
    return field;
}

int StrToWideBuf(const QString& s, char16_t* buffer, int maxLen) {
    if (!buffer || maxLen < 0) return 0;
    // Same layout as StrToAnsiBuf, but counted in UTF-16 units, so the buffer needs maxLen + 1 of
    // them and the copies multiply by the unit size.
    const int field = maxLen + 1;
    if (s.size() < field) {
        std::memcpy(buffer, s.utf16(), s.size() * sizeof(char16_t));
        buffer[s.size()] = u'\0';
        return int(s.size()) + 1;
    }
    std::memcpy(buffer, s.utf16(), field * sizeof(char16_t));
    return field;
}

double LevelToDB(double level, double reference) {
    // The logarithm has no finite value here, so a fixed -101 is returned instead.
    if (level <= 0) return -101;
    // Half the reference gives about -6.02 dB; reference must be positive.
    return 20 * std::log10(level / reference);
}

// Inverse of LevelToDB for a reference of 1. The fixed -101 does not turn back into 0 but into
// about 0.0000089.
double DBToLevel(double dB) { return std::pow(10.0, dB / 20); }

QString RandomLetters(int n) {
    QString out;
    if (n <= 0) return out;
    out.reserve(n);
    // bounded(26) yields 0 to 25, which maps to A to Z.
    for (int i = 0; i < n; ++i) out += QChar(u'A' + QRandomGenerator::global()->bounded(26));
    return out;
}

void ShuffleStrings(QStringList& list) {
    // Walks from the end and swaps each entry with a random one at or before it. Including i
    // itself in the draw is what gives every order the same chance; lists of fewer than two
    // entries skip the loop.
    for (qsizetype i = list.size() - 1; i >= 1; --i)
        list.swapItemsAt(i, QRandomGenerator::global()->bounded(qint64(i + 1)));
}

} // namespace hv_utils
