#include "headless_frame.h"

#include "audio_playback.h"
#include "audio_playback_player.h"

#include <QFileInfo>

qint32 THeadlessPlaylistFrame::LoadFromPlaylist(const QString& AFileName, bool AShuffle) {
    if (!FPlaylist || !QFileInfo(AFileName).isFile()) return -1;
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.Shuffle = AShuffle;
    const qint32 n = audio_playback::ReplaceFromListFile(FPlaylist, AFileName, params);
    if (n < 0) return -1;
    FLastLoaded = AFileName;
    return n;
}
