// Per-window taskbar tabs. Linux desktops have no per-window taskbar tabs a program can add
// or remove: both routines do nothing, and callers keep calling them where the window's
// taskbar button would change.
#pragma once

class QWidget;

namespace taskbar_buttons {
void AddTaskbarTab(QWidget* AWindow);
void DeleteTaskbarTab(QWidget* AWindow);
} // namespace taskbar_buttons
