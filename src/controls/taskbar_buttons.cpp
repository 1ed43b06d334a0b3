/*
 * Both routines have empty bodies, so a call leaves the window untouched.
 */
#include "taskbar_buttons.h"

namespace taskbar_buttons {
void AddTaskbarTab(QWidget*) {}
void DeleteTaskbarTab(QWidget*) {}
} // namespace taskbar_buttons
