// Start-up, run and shutdown of the player program (early form of the program's start-up):
// the settings unit (data folder, player and system settings), the start-up log, the audio
// set-up with the outputs of system.ini, the main player and transport control; the command
// word "file" or "list" names what to play. Runs the event loop until SIGINT or SIGTERM.
#pragma once
#include <QString>

namespace player_program {

// Exit code: 0 after a signal ended a clean run; 1 when the file or list to play is missing
// or unreadable, or start-up failed (said on standard error and in the start-up log).
int Run(const QString& ACmd, const QString& AArg);

} // namespace player_program
