// The row icon sets of the playlist frames (see fr_playlist_icons.cpp).
#pragma once
#include <QPixmap>

namespace fr_playlist {

// Icon AIcon (TPlaylistFr::TRowIcon) of set ASet (0 or 1), ASize pixels square.
QPixmap DrawRowIcon(int ASet, int AIcon, int ASize);

} // namespace fr_playlist
