/*
 * Loads a list file into a playlist for a program without a view; the frame's method adds only the
 * memory of the last file loaded.
 */
#include "headless_frame.h"

#include "audio_playback.h"
#include "audio_playback_player.h"

#include <QFileInfo>

qint32 LoadPlaylistFile(TPlaylist* AList, const QString& AFileName, bool AShuffle) {
    if (!AList || !QFileInfo(AFileName).isFile()) return -1;
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.Shuffle = AShuffle;
    return audio_playback::ReplaceFromListFile(AList, AFileName, params);
}

qint32 THeadlessPlaylistFrame::LoadFromPlaylist(const QString& AFileName, bool AShuffle) {
    const qint32 n = LoadPlaylistFile(FPlaylist, AFileName, AShuffle);
    // Only a negative result is a failure: a result of 0 rows is still remembered.
    if (n < 0) return -1;
    FLastLoaded = AFileName;
    return n;
}
