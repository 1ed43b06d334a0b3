// The frame's playlist files: saving through the player's list writer, and loading a list
// file, folder or list text in place of the rows.
#include "fr_playlist.h"

#include "com_settings_datafolder.h"
#include "m3u_playlist.h"
#include "service_hooks.h"

#include <QFileInfo>

QString fr_playlist::GetCommonFolder(const TPlaylist& APlaylist) { return m3u_playlist::GetCommonFolder(APlaylist); }

QString TPlaylistFr::SavePlaylist(const QString& AFN, qint32 AFlags, bool* AOk) {
    if (AOk) *AOk = true;
    if (AFN.isEmpty()) return m3u_playlist::PlaylistText(*FPlaylist, AFN, AFlags);
    const bool ok = m3u_playlist::SavePlaylist(*FPlaylist, AFN, AFlags);
    if (AOk) *AOk = ok;
    return QString();
}

bool TPlaylistFr::LoadFromPlaylist(const QString& AFN, TPlaylistStateLoadFlags AFlags, bool AReport, bool AShuffle,
                                   bool ADirectInput) {
    if (AReport) cv_report::AddReport(QStringLiteral("Open playlist: ") + AFN, rtSystem, QString(), nullptr, -1);
    TPlaylistAddParams params;
    audio_playback::InitAddParams(params);
    params.UserDir = com_settings::DataFolder();
    params.Shuffle = AShuffle;
    params.PlaylistDirectInput = ADirectInput;
    params.LoadFlags = AFlags;
    params.IsFolder = !ADirectInput && QFileInfo(AFN).isDir();
    // Read first: a file that cannot be read leaves the rows on air as they are.
    {
        TPlaylist probe;
        TPlaylistAddParams probeParams = params;
        probeParams.Shuffle = false;
        if (probe.InsertTracks(AFN, probeParams) < 0) return false;
    }
    qint32 n = -1;
    FPlaylist->BeginUpdate();
    try {
        FPlaylist->ClearPlaylist(cfAll);
        n = FPlaylist->InsertTracks(AFN, params);
    } catch (...) {
        FPlaylist->EndUpdate();
        throw;
    }
    FPlaylist->EndUpdate();
    FLastLoadedPlaylist = AFN;
    return n >= 0;
}

qint32 TPlaylistFr::LoadFromPlaylist(const QString& AFileName, bool AShuffle) {
    return LoadFromPlaylist(AFileName, {}, false, AShuffle, false) ? FPlaylist->Count() : -1;
}
