#include "plmain_playlistframe.h"

#include "dm_player.h"
#include "fr_playlist.h"
#include "plmain_listpage.h"

#include <QVBoxLayout>

namespace plmain {

void InstallPlaylistFramePages() {
    SetPlaylistFrameFactory([](QWidget* APage) -> IPlaylistFrame* {
        auto* frame = new TPlaylistFr(APage);
        auto* layout = new QVBoxLayout(APage);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
        // The page is built while the profile loads: the frame takes that profile's look.
        frame->Init(dm_player::MainPlayback());
        frame->UpdateProfileSettings();
        return frame;
    });
}

} // namespace plmain
