// The shown page of the main playlist area: what follows a change of page (the playing
// playlist when there is none yet, the frame's view options, statistics and "Move to" /
// "Copy to" submenus, the track-information panel, the status).
#include "plmain.h"

#include "ui_plmain.h"

#include "HvPageControl.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_profile.h"
#include "dm_player.h"
#include "fr_playlist.h"

#include <QTabBar>

void TForm1::SetUpTabCommands() {
    ui->pcPlaylist->OnChange = [this](QObject*) { pcPlaylistChange(); };
}

void TForm1::pcPlaylistChange() {
    if (!ui->pcPlaylist->ActivePage()) return;
    const qint32 idx = ui->pcPlaylist->ActivePageIndex();
    auto* f = dynamic_cast<TPlaylistFr*>(PageFrame(idx));
    const TProfile* p = Profile();
    TPlaybackControl* c = dm_player::PlaybackControl();
    if (f && p) {
        TPlayback* player = dm_player::MainPlayback();
        if (c && player && !player->GetCurrentPlaylistP() && c->PageControl() == this) c->SetCurPlaylistIdx(idx);
        f->Playlist()->SetInfoLoadStateNeedUpdate(false);
        f->SetShowNonExistent(p->ShowNonexistent);
        f->SetShowDuplicates(p->ShowDuplicates);
        if (c && c->PageControl() == this) {
            c->ResetStatsData();
            c->UpdatePlaylistStats();
        }
        RebuildMoveToMenus(f);
    }
    ui->pnFileInfo->setVisible(f && p && p->ShowInformation);
    RefreshTrackInfo(false);
    UpdateStatusInfo();
    QSignalBlocker block(ui->rkSmartTabs1);
    ui->rkSmartTabs1->setCurrentIndex(idx);
}
