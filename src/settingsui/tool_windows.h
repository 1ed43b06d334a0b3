// The main window's tool windows of this folder (mixdown, stream archive, broadcasting
// statistics, event-log columns, song requests, playback queue) registered into its seams.
#pragma once

class QWidget;

namespace settingsui {
void InstallToolWindows();
void UninstallToolWindows();
// The window's size of AWidth x AHeight at 96 DPI scaled to the screen's, grown to what its
// layout needs; AFixed: the operator cannot resize it.
void SizeWindow(QWidget* AWindow, int AWidth, int AHeight, bool AFixed);
} // namespace settingsui
