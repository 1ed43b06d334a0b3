// M3U and M3U8 playlists: from a file (encoding detection, size limit) and from text.
// fuzz-cap: 20971520
#include "fuzz_common.h"

#include "m3u_playlist.h"

// Loads the bytes after the first as a playlist file, then parses the same bytes as text, so both
// routes see one content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    // Without this, size - 1 would wrap to a huge length.
    if (size == 0)
        return 0;
    // The low bit picks the extension: 0x31 gives list.m3u8, 0x30 list.m3u.
    const bool utf8Name = data[0] & 1;
    const QString fn = fuzz::WriteInput(utf8Name ? QStringLiteral("list.m3u8") : QStringLiteral("list.m3u"), data + 1, size - 1);
    TPlaylistEntryArr entries;
    quint64 sum = quint64(m3u_playlist::LoadPlaylist(fn, entries));
    sum += quint64(m3u_playlist::GetPlaylistDuration(fn));
    m3u_playlist::TM3UItems items;
    sum += quint64(m3u_playlist::ParsePlaylistItems(fuzz::Text(data + 1, size - 1), items, true));
    sum += quint64(entries.size()) + quint64(items.size());
    volatile quint64 sink = sum;
    (void)sink;
    return 0;
}
