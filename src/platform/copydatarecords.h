// The WM_COPYDATA records other programs exchange with this one, byte by byte: the three the
// main window takes, and the segue editor's two with a playlist frame. The record kind is the
// message's dwData, its size must be exactly the record's. Text fields are UTF-16
// little-endian, read up to the first zero unit or the field's end; numbers little-endian.
#pragma once
#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace platform::copydata {

// Hand over an ad event file: FileName (1025 units) at 0, ReplaceOld at 2050, one byte padding.
constexpr quintptr CD_LOAD_AD_EVENTS = 0x8089;
constexpr qsizetype kLoadAdEventsSize = 2052;
// Schedule a library update: Days (7 bytes) at 0, padding, Time (double) at 8, Command (2049
// units) at 16, six bytes padding.
constexpr quintptr CD_SCHEDULE_LIBRARY_UPDATE = 0x80D0;
constexpr qsizetype kScheduleLibraryUpdateSize = 4120;
// The action line of a new scheduler event: Text (1025 units) at 0, two bytes padding.
constexpr quintptr CD_NEW_EVENT_TEXT = 0x80DF;
constexpr qsizetype kNewEventTextSize = 2052;

// The segue editor's marks for two or three consecutive tracks: Count (Int32) at 0, then
// CueIn, FadeIn, FadeOut, CueOut, Mix (3 x Int32 each, ms, negative = not set) at 4, 16, 28,
// 40, 52, Level (3 x Single, dB) at 64, FileName (3 x 301 units) at 76, two zero bytes.
constexpr quintptr CD_SEGUE_MARKS = 0x8087;
constexpr qsizetype kSegueMarksSize = 1884;
// A playlist frame's answer to the segue editor's step request (dwData 1): FileName0..2 (301
// units each) at 0, 602, 1204, Params (301 units) at 1806, four zero bytes.
constexpr quintptr CD_SEGUE_TRACKS = 1;
constexpr qsizetype kSegueTracksReplySize = 2412;
constexpr qsizetype kSegueNameUnits = 301;

struct TLoadAdEvents {
    QString FileName;
    bool ReplaceOld = false;
};

struct TScheduleLibraryUpdate {
    QByteArray Days;   // seven characters, index 0 Sunday, as sent (not checked)
    double Time = 0;   // days since 30 December 1899
    QString Command;
};

struct TNewEventText {
    QString Text;
};

struct TSegueMarks {
    qint32 Count = 0; // 1 to 3
    std::array<qint32, 3> CueIn{}, FadeIn{}, FadeOut{}, CueOut{}, Mix{};
    std::array<float, 3> Level{};
    std::array<QString, 3> FileName;
};

struct TSegueTracksReply {
    std::array<QString, 3> FileName;
    QString Params;
};

// nullopt when dwData names another record or the size differs.
std::optional<TLoadAdEvents> DecodeLoadAdEvents(quintptr dwData, const QByteArray& data);
std::optional<TScheduleLibraryUpdate> DecodeScheduleLibraryUpdate(quintptr dwData, const QByteArray& data);
std::optional<TNewEventText> DecodeNewEventText(quintptr dwData, const QByteArray& data);
// Also nullopt for a Count outside 1 to 3.
std::optional<TSegueMarks> DecodeSegueMarks(quintptr dwData, const QByteArray& data);
std::optional<TSegueTracksReply> DecodeSegueTracksReply(quintptr dwData, const QByteArray& data);

// The record's bytes; a text longer than its field is cut at the field's end (never inside
// a surrogate pair), Days is cut or padded with zero bytes to seven.
QByteArray Encode(const TLoadAdEvents& r);
QByteArray Encode(const TScheduleLibraryUpdate& r);
QByteArray Encode(const TNewEventText& r);
// A text of 301 units fills its field without a terminating zero.
QByteArray Encode(const TSegueMarks& r);
QByteArray Encode(const TSegueTracksReply& r);

} // namespace platform::copydata
