/*
 * Holds the process's one main-window handle, created at first use.
 */
#include "mainwindowhandle.h"

namespace platform {

MessageWindow::Handle& MainWindowHandle() {
    static MessageWindow::Handle handle;
    return handle;
}

} // namespace platform
