// The tag steps of the start-up's two settings phases: the tag loader (in or out of
// process), the library database with the storage kind of the additional information, and
// the track-information manager's editor parameters. Run before any list loads.
#pragma once
#include <QString>

namespace player_tags {

// False when the library database could not be opened (the program goes on without it).
bool Start();
// The database module's last error text.
QString LastDatabaseError();
// Frees the tag loader and closes the database and the manager's logs.
void Stop();

} // namespace player_tags
