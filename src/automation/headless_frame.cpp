#include "headless_frame.h"

#include "audio_playback.h"
#include "audio_playback_player.h"

#include <QFile>
#include <QFileInfo>

qint32 THeadlessPlaylistFrame::LoadFromPlaylist(const QString& AFileName, bool AShuffle) {
    if (!FPlaylist) return -1;
    // Read first: a missing or unreadable file must not empty the list on air.
    TPlaylist loaded;
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.Shuffle = AShuffle;
    if (!QFileInfo(AFileName).isFile() || loaded.InsertTracks(AFileName, params) < 0) return -1;
    FPlaylist->ClearPlaylist(cfAll);
    const qint32 n = FPlaylist->InsertTracks(AFileName, params);
    FLastLoaded = AFileName;
    return n;
}
