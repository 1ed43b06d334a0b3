// Appending to a log file so that no line is ever half written: the lines of one call go in as
// one piece or not at all. Shared by the program's log writers and the guard's log.
#pragma once
#include <QString>
#include <QStringConverter>

namespace platform {

// Appends `text` (whole lines, each ended by "\n" or "\r\n") to `fileName` in `encoding`.
// A new or empty file starts with the encoding's byte-order mark when `byteOrderMark` is set.
// When the disk cannot take all of it (full, or a file size limit) the file is cut back to
// where it ended before, so the next call does not continue a torn line; a file whose last
// line was torn earlier (a crash in the middle of a write) gets that line ended first, and a
// last half character of a two-byte encoding is dropped. Empty on success, else the error.
QString appendLogLines(const QString& fileName, const QString& text, QStringConverter::Encoding encoding,
                       bool byteOrderMark);

} // namespace platform
