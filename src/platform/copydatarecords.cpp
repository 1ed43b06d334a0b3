#include "copydatarecords.h"

#include <QtEndian>

#include <cstring>

namespace platform::copydata {

namespace {

constexpr qsizetype kShortTextUnits = 1025;
constexpr qsizetype kCommandUnits = 2049;

QString ReadText(const char* p, qsizetype units) {
    QString s;
    s.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = qFromLittleEndian<quint16>(p + 2 * i);
        if (u == 0) break;
        s.append(QChar(u));
    }
    return s;
}

void WriteText(char* p, qsizetype units, const QString& text) {
    qsizetype n = std::min(text.size(), units);
    // A high surrogate whose low half does not fit would stand alone.
    if (n < text.size() && n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    for (qsizetype i = 0; i < n; ++i) qToLittleEndian<quint16>(text.at(i).unicode(), p + 2 * i);
}

} // namespace

std::optional<TLoadAdEvents> DecodeLoadAdEvents(quintptr dwData, const QByteArray& data) {
    if (dwData != CD_LOAD_AD_EVENTS || data.size() != kLoadAdEventsSize) return std::nullopt;
    TLoadAdEvents r;
    r.FileName = ReadText(data.constData(), kShortTextUnits);
    r.ReplaceOld = data.at(2050) != 0;
    return r;
}

std::optional<TScheduleLibraryUpdate> DecodeScheduleLibraryUpdate(quintptr dwData, const QByteArray& data) {
    if (dwData != CD_SCHEDULE_LIBRARY_UPDATE || data.size() != kScheduleLibraryUpdateSize) return std::nullopt;
    TScheduleLibraryUpdate r;
    r.Days = data.left(7);
    const quint64 bits = qFromLittleEndian<quint64>(data.constData() + 8);
    std::memcpy(&r.Time, &bits, sizeof r.Time);
    r.Command = ReadText(data.constData() + 16, kCommandUnits);
    return r;
}

std::optional<TNewEventText> DecodeNewEventText(quintptr dwData, const QByteArray& data) {
    if (dwData != CD_NEW_EVENT_TEXT || data.size() != kNewEventTextSize) return std::nullopt;
    return TNewEventText{ReadText(data.constData(), kShortTextUnits)};
}

QByteArray Encode(const TLoadAdEvents& r) {
    QByteArray out(kLoadAdEventsSize, '\0');
    WriteText(out.data(), kShortTextUnits, r.FileName);
    out[2050] = r.ReplaceOld ? 1 : 0;
    return out;
}

QByteArray Encode(const TScheduleLibraryUpdate& r) {
    QByteArray out(kScheduleLibraryUpdateSize, '\0');
    std::memcpy(out.data(), r.Days.constData(), size_t(std::min<qsizetype>(r.Days.size(), 7)));
    quint64 bits;
    std::memcpy(&bits, &r.Time, sizeof bits);
    qToLittleEndian(bits, out.data() + 8);
    WriteText(out.data() + 16, kCommandUnits, r.Command);
    return out;
}

QByteArray Encode(const TNewEventText& r) {
    QByteArray out(kNewEventTextSize, '\0');
    WriteText(out.data(), kShortTextUnits, r.Text);
    return out;
}

} // namespace platform::copydata
