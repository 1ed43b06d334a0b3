// The playlist frame on the main window's playlist pages: installs the page factory of
// plmain_listpage so that every playlist page built from then on holds a TPlaylistFr bound to
// the main player. The program installs it before it creates its window.
#pragma once

namespace plmain {

void InstallPlaylistFramePages();

} // namespace plmain
