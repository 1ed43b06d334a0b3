// Text conventions: error descriptions, duration and cue-sheet time formats, the fixed
// date-time text of stored files, XML escaping, name comparisons, fixed-width buffers and a
// few number helpers.
#pragma once
#include "clock.h"

#include <QString>
#include <QStringList>

namespace hv_utils {

// Description of an audio-library (2..49) or system error code; "No description" for an
// unknown one. With `withCode` the text is followed by " (<code>)".
QString GetErrorText(int code, bool withCode);

// "mm:ss.t" below one hour, "h:mm:ss.t" from one hour.
QString FormatTimeTenths(qint64 ms);
// "error" for a negative value; "<d><dayWord> h:mm:ss" from one day; "h:mm:ss" when
// `forceHours` or from one hour; else "mm:ss".
QString FormatDuration(qint64 ms, const QString& dayWord = QString(), bool forceHours = false);
// Cue-sheet time "mm:ss:ff", 75 frames per second; frames round to the nearest (halves to
// even) and a value of 75 carries into the next second.
QString FormatCueTime(qint64 ms);
// A text as a cue sheet's quoted TITLE or PERFORMER carries it: '"' becomes '\'', and each line
// break (a run of CR and LF) a blank, so the quotes and the line stay whole.
QString CueText(const QString& text);
// A file name as a cue sheet's FILE line carries it: as it is, so that it names the file, but
// for each line break (a run of CR and LF), which becomes a blank.
QString CueFileText(const QString& name);

// Calendar date and time of day of a date-time value and back, without passing through a
// time zone (a time inside a daylight-saving gap stays as written). Milliseconds round to
// the nearest; a value that rounds to midnight belongs to the next day.
void DecodeDateTime(platform::TDateTime value, QDate& date, QTime& time);
platform::TDateTime EncodeDateTime(const QDate& date, const QTime& time);

// The fixed date-time text of every stored file: "yyyy-mm-dd hh:nn:ss", in every locale.
QString FormatDateTimeStr(platform::TDateTime dt);
// Parses "yyyy-mm-dd" with an optional " hh:nn" or " hh:nn:ss"; false for an empty or
// malformed text (then `dt` is left unchanged).
bool TryParseDateTimeStr(const QString& s, platform::TDateTime& dt);
// The parsed value in the user's short date and long time format; empty when unparsable.
QString DateTimeStrToLocal(const QString& s);

// URL encoding of 8-bit text up to its first zero byte: letters A-Z a-z, digits and
// ! $ ' ( ) * - . @ _ stay, a blank becomes "+", every other byte "%XX" (upper-case hex).
QByteArray URLEncode(const QByteArray& s);

// Escapes the five XML specials and CR, LF, TAB; drops characters XML cannot carry.
QString XMLEscape(const QString& s);

// Name order with digit runs compared by value ("file2" before "file10"), letter case ignored.
int CompareLogical(const QString& a, const QString& b);
// Comparison ignoring letter case and accents (non-spacing marks).
int CompareTextIgnoreAccents(const QString& a, const QString& b);
// The user's collation of the two texts, letter case ignored (both case-folded first):
// negative, 0 or positive.
int AnsiCompareText(const QString& a, const QString& b);
// The text in lower case by the user's locale.
QString AnsiLowerCase(const QString& s);

// Removes the characters a file name cannot hold: " * / : < > ? \ |
QString RemoveInvalidFileNameChars(const QString& s);

// Fills a fixed field of maxLen + 1 units: the text (ANSI code page, or UTF-16 units) and a
// zero when it is shorter than maxLen + 1, else exactly maxLen + 1 units and no zero.
// Returns the number of units written.
int StrToAnsiBuf(const QString& s, char* buffer, int maxLen);
int StrToWideBuf(const QString& s, char16_t* buffer, int maxLen);

// 20 x log10(level / reference); -101 for level <= 0.
double LevelToDB(double level, double reference);
// 10 ^ (dB / 20).
double DBToLevel(double dB);

// N capital letters A..Z from the process's random generator.
QString RandomLetters(int n);
// Fisher-Yates shuffle in place.
void ShuffleStrings(QStringList& list);

} // namespace hv_utils
