// Start-up, run and shutdown of the player program: the settings unit (data folder, player
// and system settings), the start-up log, the instance lock, the data module with the audio
// set-up, the main window (or its headless form) with its show and deferred stages; the
// command word "file" or "list" names what to play. Runs the event loop until the main window
// closes (SIGINT, SIGTERM and SIGHUP close it as the program's own close).
#pragma once
#include <QString>

namespace player_program {

// Takes SIGINT, SIGTERM and SIGHUP from here on: a stop that comes while the program starts
// waits for the event loop, which then closes the program by its own close. The first thing
// `main` does (before that a stop ends the process at once); false when they could not be
// installed.
bool InstallStopSignals();

// Exit code: 0 after a signal ended a clean run; 1 when the file or list to play is missing
// or unreadable, or start-up failed (said on standard error and in the start-up log).
// AWithWindow: the main window (a QApplication exists); else the headless form.
int Run(const QString& ACmd, const QString& AArg, bool AWithWindow);

} // namespace player_program
