// The playlist frame of the headless program: no view, just the main playlist, so that the
// commands that act on the playing frame ("load", the resume playlist) find it.
#pragma once
#include "cv_mainplayer.h"

// Replaces AList's rows by the list file's (shuffled when asked); a file that cannot be read
// leaves the list as it is and gives -1, else the number of rows read.
qint32 LoadPlaylistFile(TPlaylist* AList, const QString& AFileName, bool AShuffle);

class THeadlessPlaylistFrame : public IPlaylistFrame {
public:
    explicit THeadlessPlaylistFrame(TPlaylist* APlaylist) : FPlaylist(APlaylist) {}
    TPlaylist* Playlist() const override { return FPlaylist; }
    qint32 FocusedRow() const override { return -1; }
    QList<qint32> SelectedRows() const override { return {}; }
    void ClearSelection() override {}
    void SelectRow(qint32, bool) override {}
    void ScrollToRow(qint32) override {}
    void SetCurrentFromSelection() override {}
    void PreListen() override {}
    void EditSelected() override {}
    // Replaces the list by the file's items; a file that cannot be read leaves the list as it
    // is and gives -1.
    // A loaded file is remembered.
    qint32 LoadFromPlaylist(const QString& AFileName, bool AShuffle) override;
    QString LastLoadedPlaylist() const override { return FLastLoaded; }

private:
    TPlaylist* FPlaylist;
    QString FLastLoaded;
};
