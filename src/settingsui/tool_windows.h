// The main window's tool windows of this folder (mixdown, stream archive, broadcasting
// statistics, event-log columns, song requests, playback queue) registered into its seams.
#pragma once

namespace settingsui {
void InstallToolWindows();
void UninstallToolWindows();
} // namespace settingsui
