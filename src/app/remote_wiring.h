// The remote-control server in the headless player program: what the main window would give
// it (a player form without a microphone button; the program's headless frame shows the
// playing list), started once the player exists and stopped first at shutdown.
#pragma once

namespace remote_wiring {

// Registers the headless form and starts the server when RemoteEnable is on (RemotePort,
// RemotePassword, RemoteLocalhostOnly).
void Start();
// Stops the server (first at shutdown) and unregisters the form.
void Stop();
// Frees the form (after the data module is gone).
void Free();

} // namespace remote_wiring
