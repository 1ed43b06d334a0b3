// Opening media for reading without ever blocking on what is not a plain file.
//
// A FIFO or a device named like a sound file would hold an open() (or the first read) for as
// long as nobody writes to it; such names are refused before anything can block. A share that
// hangs can still hold the stat or the open itself: callers that must not wait run these on a
// worker and bound the wait there.
#pragma once
#include <string>

namespace platform {

// Opens `path` read-only (close-on-exec) when it is a regular file, following symbolic links.
// The descriptor is opened non-blocking, checked with fstat() and then set to blocking reads.
// Returns -1 otherwise, with a short reason in `reason` ("not a regular file", or the system's
// text for the open's error).
int openRegularFile(const std::string& path, std::string* reason = nullptr);

// True when `path` names a regular file (after symbolic links); no descriptor is opened.
bool isRegularFile(const std::string& path);

} // namespace platform
