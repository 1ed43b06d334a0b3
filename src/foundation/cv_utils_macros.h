// Title templates ("%artist - %title") and file-name macros ("News?yyyy?mm?dd-?hh.mp3"),
// the weather macros both share, the display title of a playlist entry, the per-character
// text conversion table and the station's current show name.
//
// Title macros are case-sensitive and start with "%"; file-name macros are case-insensitive
// and start with "?". Every clock value comes from the station clock. A track value
// inserted into a title is final: macro text inside it ("%d" in a title) is shown as it
// stands, never expanded by a later step.
#pragma once
#include "clock.h"

#include <QChar>
#include <QString>
#include <functional>

struct TPlaylistEntry;

namespace cv_utils {

// FormatTitle flags.
enum : qint32 {
    ftfURLEncode = 1,       // pass every track value through URL encoding
    ftfUTF8 = 2,            // with ftfURLEncode: encode the UTF-8 bytes (else the ANSI code page)
    ftfNoFileNameGuess = 4, // no artist/title from the file name when both are empty
    ftfWeather = 8,         // also replace the weather macros ("%temp"...)
    ftfHTMLEscape = 16,     // pass every track value through HTML escaping (& < > ")
};

// Turns one track value into the text inserted into a title (URL encoding or none).
using TTitleValueEncoder = std::function<QString(const QString& Value)>;
// A further expansion step of titles: gets the text so far, the value encoder to pass every
// value through and whether that encoder works on UTF-8 bytes; returns the new text.
using TTitleHook = std::function<QString(const QString& Text, const TTitleValueEncoder& Encode, bool UTF8)>;
// Installs the one process-wide title hook; an empty one removes it.
void SetTitleHook(TTitleHook Hook);

// The template expanded for the entry (flags: ftf... above).
QString FormatTitle(const QString& Template, const TPlaylistEntry& Entry, qint32 Flags);

// The display title of a playlist entry: Template (empty = the profile's TitleFormat) with
// the special entries' texts, trimmed of blanks and hyphens at both ends.
QString GetTrackTitle(const TPlaylistEntry& Entry, const QString& Template, bool Extended);

// The path with its file-name macros expanded at Time (0 = the station clock now; with
// AddPreload the preload time is added when preloading is on). With AllowNoEval a path
// holding "?noeval" only loses those words.
QString ExpandFileMacros(const QString& Path, bool AllowNoEval, bool AddPreload, platform::TDateTime Time = 0);

// "?any" in the file name part resolved to the first file of the folder (in name order,
// hidden files skipped) whose whole name matches the part read as a regular expression with
// "?any" as "(.*)"; without
// a match, or with a pattern that is no valid expression, the path without "?any".
QString ResolveAnyMacro(const QString& Path);

// S with the weather macros (Prefix '?' or '%') replaced by the cached weather values. A
// text without weather macros is returned as it is without reading anything; a missing
// weather file leaves S unchanged; an unreadable one gives "error" for '?' and S for '%'.
QString ExpandWeatherMacros(const QString& S, QChar Prefix);

// Recomputes the weather text from the profile's WeatherUnit template; TemplateOnly shows
// the template itself. Main thread only.
void UpdateWeatherText(bool TemplateOnly);
// The weather text as last computed (empty before the first update). Main thread only.
QString WeatherText();

// Weather data files in the data folder: 0 "Temp/weather.txt", 1 "Temp/weather-tomorrow.txt",
// 2 "Temp/weather.ini"; empty for another kind.
QString GetWeatherFileName(int Kind);

// S converted character by character through section [Convert] of TableFile (empty = the
// data folder's "textconversion.txt"); keys match without regard to letter case.
QString ConvertText(const QString& S, const QString& TableFile = QString());

// The station's current show name (any thread).
QString GetShowName();
void SetShowName(const QString& S);

} // namespace cv_utils
