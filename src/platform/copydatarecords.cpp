/*
 * Turns fixed-size message records into structs and back. A decoder first checks the record kind
 * and the exact size, which makes the fixed offsets valid to read, then picks out the fields. The
 * Encode overloads start from a zero-filled buffer of the record size and write the same offsets,
 * so padding and the ends of short texts are zero without further work. The offsets appear in both
 * directions and must be changed together.
 */
#include "copydatarecords.h"

#include <QtEndian>

#include <cstring>

namespace platform::copydata {

namespace {

// Takes 2050 bytes, which puts ReplaceOld at offset 2050.
constexpr qsizetype kShortTextUnits = 1025;
// Takes 4098 bytes from offset 16 and ends at 4114, six bytes short of the record's 4120.
constexpr qsizetype kCommandUnits = 2049;

// Reads unit by unit from bytes, so neither the alignment of p nor the byte order of the host
// matters. A field without a zero unit yields all its units.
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

// Writes no terminator and leaves the rest of the field alone, so the buffer must already be
// zeroed. For a 301-unit field and a 302-unit text whose unit 300 is a high surrogate, n drops
// from 301 to 300 and the last unit stays zero.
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
    // The double travels as a 64-bit integer: that settles the byte order, and the memcpy moves
    // the bits without an unaligned or aliased read.
    const quint64 bits = qFromLittleEndian<quint64>(data.constData() + 8);
    std::memcpy(&r.Time, &bits, sizeof r.Time);
    r.Command = ReadText(data.constData() + 16, kCommandUnits);
    return r;
}

std::optional<TNewEventText> DecodeNewEventText(quintptr dwData, const QByteArray& data) {
    if (dwData != CD_NEW_EVENT_TEXT || data.size() != kNewEventTextSize) return std::nullopt;
    return TNewEventText{ReadText(data.constData(), kShortTextUnits)};
}

std::optional<TSegueMarks> DecodeSegueMarks(quintptr dwData, const QByteArray& data) {
    if (dwData != CD_SEGUE_MARKS || data.size() != kSegueMarksSize) return std::nullopt;
    const char* p = data.constData();
    TSegueMarks r;
    r.Count = qFromLittleEndian<qint32>(p);
    // Refused here so that callers can use Count as a bound for the three-element arrays.
    if (r.Count < 1 || r.Count > 3) return std::nullopt;
    // The order of this list is the order of the fields in the record; Encode uses the same list.
    std::array<qint32, 3>* ints[] = {&r.CueIn, &r.FadeIn, &r.FadeOut, &r.CueOut, &r.Mix};
    // Each field takes 12 bytes, three values of four. CueOut (f = 3) of the second track (j = 1)
    // is at 4 + 36 + 4 = 44.
    for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 3; ++j) (*ints[f])[j] = qFromLittleEndian<qint32>(p + 4 + 12 * f + 4 * j);
    for (int j = 0; j < 3; ++j) {
        const quint32 bits = qFromLittleEndian<quint32>(p + 64 + 4 * j);
        std::memcpy(&r.Level[j], &bits, sizeof bits);
        // The names start at 76, 678 and 1280, 602 bytes apart; the last ends at 1882, before the
        // two padding bytes. All three are read whatever Count says.
        r.FileName[j] = ReadText(p + 76 + 2 * kSegueNameUnits * j, kSegueNameUnits);
    }
    return r;
}

std::optional<TSegueTracksReply> DecodeSegueTracksReply(quintptr dwData, const QByteArray& data) {
    if (dwData != CD_SEGUE_TRACKS || data.size() != kSegueTracksReplySize) return std::nullopt;
    TSegueTracksReply r;
    for (int j = 0; j < 3; ++j) r.FileName[j] = ReadText(data.constData() + 2 * kSegueNameUnits * j, kSegueNameUnits);
    // Params follows the three names: 6 * 301 = 1806.
    r.Params = ReadText(data.constData() + 6 * kSegueNameUnits, kSegueNameUnits);
    return r;
}

QByteArray Encode(const TLoadAdEvents& r) {
    QByteArray out(kLoadAdEventsSize, '\0');
    WriteText(out.data(), kShortTextUnits, r.FileName);
    out[2050] = r.ReplaceOld ? 1 : 0;
    return out;
}

QByteArray Encode(const TScheduleLibraryUpdate& r) {
    QByteArray out(kScheduleLibraryUpdateSize, '\0');
    // At most seven bytes are copied, so longer Days cannot run into the padding or Time.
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

// Count is written unchecked, but DecodeSegueMarks refuses values outside 1 to 3. The struct's
// default of 0 must therefore be replaced before sending.
QByteArray Encode(const TSegueMarks& r) {
    QByteArray out(kSegueMarksSize, '\0');
    char* p = out.data();
    qToLittleEndian<qint32>(r.Count, p);
    const std::array<qint32, 3>* ints[] = {&r.CueIn, &r.FadeIn, &r.FadeOut, &r.CueOut, &r.Mix};
    for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 3; ++j) qToLittleEndian<qint32>((*ints[f])[j], p + 4 + 12 * f + 4 * j);
    for (int j = 0; j < 3; ++j) {
        quint32 bits;
        std::memcpy(&bits, &r.Level[j], sizeof bits);
        qToLittleEndian<quint32>(bits, p + 64 + 4 * j);
        WriteText(p + 76 + 2 * kSegueNameUnits * j, kSegueNameUnits, r.FileName[j]);
    }
    return out;
}

QByteArray Encode(const TSegueTracksReply& r) {
    QByteArray out(kSegueTracksReplySize, '\0');
    for (int j = 0; j < 3; ++j) WriteText(out.data() + 2 * kSegueNameUnits * j, kSegueNameUnits, r.FileName[j]);
    WriteText(out.data() + 6 * kSegueNameUnits, kSegueNameUnits, r.Params);
    return out;
}

} // namespace platform::copydata
