// Seams the library update job needs of higher subsystems: the scheduler's list of running
// background tasks and the program-closing flag. Plain defaults until they are filled.
#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>

namespace scheduler_hooks {

// The scheduler's list of running background tasks (shown in its running-events window).
using TAddRunningEvent = std::function<qint32(const QString& AName)>;
using TRemoveRunningEvent = std::function<void(qint32 AId)>;

// Adds an entry and gives its id; -1 while no scheduler list is registered.
qint32 AddRunningEvent(const QString& AName);
// Removes the entry with that id; nothing happens while no list is registered.
void RemoveRunningEvent(qint32 AId);
// Registers the scheduler's list (empty functions unregister).
void SetRunningEventHandlers(TAddRunningEvent AAdd, TRemoveRunningEvent ARemove);

} // namespace scheduler_hooks

namespace program_closing {

// True once the main window's close has begun (false while the program runs). Any thread.
bool IsClosing();
void SetClosing(bool AClosing);

} // namespace program_closing
