// The track-information strip in pnFileInfo: the window's UpdateTagEdit hook shows the focused
// row of the active playlist in it, the playing item after a start when "Update the Track
// Information tab with current track info" is ticked, and the look sets its height.
#include "plmain.h"

#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_profile.h"
#include "cv_mainplayer.h"
#include "dm_player.h"
#include "fr_fileinfo.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "timer.h"
#include "ui_plmain.h"

#include <QAction>
#include <QVBoxLayout>

void TForm1::SetUpFileInfo() {
    auto* box = new QVBoxLayout(ui->pnFileInfo);
    box->setContentsMargins(0, 0, 0, 0);
    FFileInfo = new TFileInfoFr(ui->pnFileInfo);
    box->addWidget(FFileInfo);
    UpdateTagEdit = [this](bool AForce) {
        if (FFileInfo) FFileInfo->UpdateTagEdit(AForce, -1, false);
    };
}

void TForm1::ShowCurrentTrackInfo() {
    // Only while the window shows, the menu item is ticked and the selection does not follow
    // the playback (it then moves the focused row to the playing one anyway).
    if (!isVisible() || !FFileInfo) return;
    QAction* current = Action("CurrentTrackInTI");
    QAction* follows = Action("Selectionfollowsplayback1");
    if (!current || !current->isChecked() || (follows && follows->isChecked())) return;
    TPlaybackControl* pc = dm_player::PlaybackControl();
    TPlayback* player = pc ? pc->MainPlayback() : nullptr;
    TPlaylist* playing = player ? player->CurrentPlaylist() : nullptr;
    IPlaylistFrame* frame = pc ? pc->GetPlaylistFr() : nullptr;
    // The index is one of the playing list: it names a row of the active tab only when that
    // tab shows the playing list.
    if (!playing || !frame || frame->Playlist() != playing || !playing->CurrentTrack()) return;
    if (FtmrUpdateTagInfo) FtmrUpdateTagInfo->setEnabled(false);
    FFileInfo->UpdateTagEdit(true, playing->IndexOf(playing->CurrentTrack()), false);
}

void TForm1::ApplyFileInfoColors() {
    const TProfile* p = Profile();
    if (!FFileInfo || !p) return;
    // White on a light window, the window colour on a dark one (luminance 100 counts as dark);
    // the fields in the window font's colour, white when that is dark on a dark window.
    const double window = hv_utils::GetColorLuminance(p->WindowColor);
    FFileInfo->SetColor(window > 100 ? TColor(0xFFFFFF) : p->WindowColor);
    FFileInfo->SetFieldColor(window < 100 && hv_utils::GetColorLuminance(p->WindowFont.Color) < 100 ? TColor(0xFFFFFF)
                                                                                                       : p->WindowFont.Color);
}

void TForm1::ApplyFileInfoLook(int ATextHeight) {
    if (!FFileInfo) return;
    FFileInfo->Initialize();
    const int h = std::max(hv_utils::ScaleDPI(84), 4 * ATextHeight + hv_utils::ScaleDPI(4 * 3 + 2));
    ui->pnFileInfo->setFixedHeight(h);
    FFileInfo->UpdateHeight();
}
