// What the update service and the download server send back, read: the check's reply and a
// published ".sha256" file. Any bytes; nothing here touches the network or the disk.
#pragma once
#include <QByteArray>
#include <QString>

namespace update_replies {

// The most of a check reply that is read.
inline constexpr qint64 kMaxCheckReply = 64 * 1024;

// The version and date of a check reply: lines 1 and 2 when it has three lines or more (ended
// by CR LF, LF or CR; a final line break adds no line), else "n/a" and "". Only the first
// kMaxCheckReply bytes count.
void ParseCheckReply(const QByteArray& AReply, QString& ALatestVer, QString& ALatestDate);

// True when the first word of a ".sha256" file is the 64 hex digits of ADigest (the 32 bytes
// of a SHA-256), case ignored.
bool ChecksumMatches(const QByteArray& ASha256File, const QByteArray& ADigest);

} // namespace update_replies
