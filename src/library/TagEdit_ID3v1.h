// Conversions between an ID3v1 block and a track record (texts in the ANSI code page).
#pragma once
#include <QByteArray>

struct TPlaylistEntry;

namespace TagEdit {

void ID3v1ToEntry(const QByteArray& block, TPlaylistEntry& entry);
QByteArray EntryToID3v1(const TPlaylistEntry& entry);

} // namespace TagEdit
