// The library's hooks of the player data module (the process-wide track list and library
// updates), installed before the module is created; their removal and the shutdown of the
// tag layer and the library database at the end. The two settings phases that configure the
// tag loader and open the database are cv_init::ApplySettingsPhase.
#pragma once
#include <QString>

namespace player_tags {

void Start();
// The database module's last error text.
QString LastDatabaseError();
// Frees the tag loader and closes the database and the manager's logs.
void Stop();

} // namespace player_tags
