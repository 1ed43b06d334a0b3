// The program's main window as a message target, for the parts that tell it something (the
// frames, the dialogs): set by the main window while it exists; unset, messages are dropped.
#pragma once
#include "messagewindow.h"

namespace platform {

namespace msg {
// To the main window: refresh the track-information display (a file was renamed).
constexpr quint32 WM_UPDATE_TAG_INFO = 0x80C9;
// To the main window: open the settings dialog at its playback card (a playback device failed).
constexpr quint32 WM_OPEN_DEVICE_SETTINGS = 0x80CD;
// To the main scheduler frame: open the event editor on a new event (its action waiting in the
// event editor's pending action).
constexpr quint32 WM_SCHEDULER_ADD_EVENT = 0x8001;
// The track editor changed files: they are in thrd_CuemarkLauncher's list (reload their rows).
constexpr quint32 WM_TRACK_EDITOR_DONE = 0x8085;
// The segue editor changed the marks of the playing item (the now-playing bar follows).
constexpr quint32 WM_UPDATE_NP_MARKS = 0x80E6;
// The segue editor's pre-listen state, passed on by a playlist frame (wParam 1: not muted).
constexpr quint32 WM_PRELISTEN_MUTE = 0x80E7;
// To the requester of WM_STEP_TRACK_REQUEST: no file follows.
constexpr quint32 WM_STEP_TRACK_NONE = 0x80E4;
} // namespace msg

// The handle messages to the main window go to (invalid: none). Main thread.
MessageWindow::Handle& MainWindowHandle();

} // namespace platform
