// The player's own tests on playlist item strings (see hv_utils_items.h for the grammar).
#pragma once
#include <QString>

namespace cv_utils {

// A file with the extension ".command" that is not a container entry.
bool IsCommandItem(const QString& s);

// Entries that are no audio file: stream, command line, command file, track-list source,
// time announcement, line input, timed pause, text to speech, DTMF, teaser, comment, hour
// marker, container. The microphone and video files are not in the group.
bool IsNonFileItem(const QString& s);

// Entries produced at play time: command line, command file, time announcement, text to
// speech, DTMF, teaser.
bool IsGeneratedItem(const QString& s);

// A full path: at least 3 characters and beginning "\\" or with ":" as second character
// (stored Windows paths), or beginning "/".
bool IsFullPath(const QString& s);

} // namespace cv_utils
