// The three WM_COPYDATA records other programs send to the main window, byte by byte: the
// record kind is the message's dwData, its size must be exactly the record's. Text fields are
// UTF-16 little-endian, read up to the first zero unit or the field's end.
#pragma once
#include <QByteArray>
#include <QString>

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

// nullopt when dwData names another record or the size differs.
std::optional<TLoadAdEvents> DecodeLoadAdEvents(quintptr dwData, const QByteArray& data);
std::optional<TScheduleLibraryUpdate> DecodeScheduleLibraryUpdate(quintptr dwData, const QByteArray& data);
std::optional<TNewEventText> DecodeNewEventText(quintptr dwData, const QByteArray& data);

// The record's bytes; a text longer than its field is cut at the field's end (never inside
// a surrogate pair), Days is cut or padded with zero bytes to seven.
QByteArray Encode(const TLoadAdEvents& r);
QByteArray Encode(const TScheduleLibraryUpdate& r);
QByteArray Encode(const TNewEventText& r);

} // namespace platform::copydata
