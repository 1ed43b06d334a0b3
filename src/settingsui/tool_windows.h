// The tool windows of this folder that stay open beside the main window (song requests,
// playback queue, stream archive, broadcasting statistics), and their sizes.
#pragma once

class QWidget;

namespace settingsui {
// The open ones closed and freed.
void CloseToolWindows();
// The window's size of AWidth x AHeight at 96 DPI scaled to the screen's, grown to what its
// layout needs; AFixed: the operator cannot resize it.
void SizeWindow(QWidget* AWindow, int AWidth, int AHeight, bool AFixed);
} // namespace settingsui
