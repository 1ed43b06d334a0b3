// The XML form of one track: the one-line TRACK element written into the now-playing
// document, the track column of the daily report and the remote answers.
#pragma once
#include <QString>

struct TPlaylistEntry;

namespace cv_export {

// `<TRACK ARTIST="…" … />` on one line with the 27 attributes in their fixed order; STARTED
// (the computer's local time now, not the station clock) only WithStarted. Two blanks stand
// after DURATION.
QString TrackToXML(const TPlaylistEntry& Entry, bool WithStarted);
// TrackToXML with CASTTITLE, LISTENERS (the current listener total) and, when a show is on,
// SHOWNAME appended before the closing " />".
QString TrackToXMLEx(const TPlaylistEntry& Entry, bool WithStarted, const QString& CastTitle);

// The DURATION text: "mm:ss", "h:mm:ss", or "––:––" (U+2013 dashes) for 0 and below.
QString DurationText(qint64 DurationMs);
// Appends ` NAME="value"` (value taken as it is) to an element ending in " />".
QString AppendAttribute(const QString& Element, const QString& Name, const QString& Value);

} // namespace cv_export
