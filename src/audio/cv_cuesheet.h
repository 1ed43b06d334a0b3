// Cue sheets beside audio files: the tracks of a sheet with their artist, title and start.
#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

namespace cv_cuesheet {

struct TCueData {
    QString Artist;
    QString Title;
    qint64 Pos = 0; // ms into the file
};

// Largest cue sheet read.
constexpr qint64 kMaxCueSheet = 4 * 1024 * 1024;

// The tracks of a cue sheet's bytes: the text encoding from its byte-order mark (UTF-8,
// UTF-16 LE or BE; the ANSI code page without one), then per trimmed line, keywords matched
// with their case: "TRACK " starts a track; within a track "TITLE " and "PERFORMER " (one pair
// of surrounding quotes removed) and "INDEX 01 " mm:ss:ff (exactly three parts, a part that is
// no number counts 0; anything else leaves 0). Lines before the first track are ignored.
std::vector<TCueData> ParseCueSheet(const QByteArray& AData);

// The bytes of a cue sheet file, read whole; false for a missing or unreadable file and one
// larger than kMaxCueSheet.
bool ReadCueSheet(const QString& FileName, QByteArray& AData);

} // namespace cv_cuesheet
