// Whether the programs can show windows, decided before the application object exists so
// that Qt's platform plug-in never aborts for want of a display.
#pragma once

namespace platform {

// True when Qt can show windows: a platform that needs no display server is named in
// QT_QPA_PLATFORM (offscreen, minimal, vnc, linuxfb, eglfs), or DISPLAY / WAYLAND_DISPLAY
// names one.
bool displayAvailable();

} // namespace platform
