// The track hand-over's pieces outside the window: the list of files the track editor changed
// (until the track-editor launcher keeps it) and the reply record of a step request.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace plmain {

// The files the track editor had open or was handed; taken and emptied in one call. Main
// thread only.
void AddUpdatedFile(const QString& AFileName);
QStringList TakeUpdatedFiles();

// The reply to a step request: 1025 UTF-16 units (little-endian), the name cut at 1024 and
// zero-filled, sent as WM_COPYDATA with dwData 1 within the time limit.
inline constexpr int kCuemarkReplyUnits = 1025;
inline constexpr int kCuemarkReplyBytes = kCuemarkReplyUnits * 2;
inline constexpr int kCuemarkReplyTimeoutMs = 1000;
QByteArray CuemarkReplyRecord(const QString& AFileName);

} // namespace plmain
