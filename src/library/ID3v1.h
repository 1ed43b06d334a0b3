// ID3v1 blocks: the 128 bytes at the very end of a file, and the ID3v1 genre table.
// The system names line inputs ("line.in", "line2.in", "line3.in") with such a block.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ID3v1 {

inline constexpr int kBlockSize = 128;

// The 148 genre names, index 0 to 147, spelt as the table has always stood (names are
// matched by text).
const QStringList& GenreList();

// Reads the last 128 bytes of a file into `block` (zeros when the file is missing or shorter);
// true when the block begins "TAG".
bool ReadID3v1Block(const QString& fileName, QByteArray& block);
// Writes, replaces or removes the block at the end of an existing file:
// new "TAG" over old "TAG" overwrites, new "TAG" without old appends, a new block that is not
// "TAG" removes an old one. Missing or read-only files show a message ("TagEdit"). The new file
// is built in a copy that replaces it once whole (cv_safewrite); what cannot be done safely is
// refused with the reason reported (TagBackend::ReportRefusal) and the file as it was.
bool WriteID3v1Block(const QString& fileName, const QByteArray& block);

} // namespace ID3v1
