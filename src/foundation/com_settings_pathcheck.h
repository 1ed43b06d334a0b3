// The access check on file paths named by commands and by requests from outside the program
// (the remote-control interface).
#pragma once
#include <functional>

#include <QString>
#include <QStringList>

namespace com_settings {

// Flags of IsPathAllowed.
inline constexpr int kPathFromLocal = 0;  // named by the operator or a local command
inline constexpr int kPathFromRemote = 1; // named by a request from outside

// True when the path may be used. Local paths are granted. Any other flag checks the path:
// it is canonicalised ("..", "." and symbolic links resolved) and granted only when it is an
// existing regular file under one of the allowed roots (AllowedPathRoots) and not under /proc,
// /sys or /dev. Any thread.
bool IsPathAllowed(const QString& Path, int Flag);

// The roots for paths from outside: the setting RemoteAllowedFolders of the player settings
// (stored paths expanded); while it is empty, the data folder, the voice-track folder and the
// folders of the music library.
QStringList AllowedPathRoots();

// The music library registers the folders its libraries are built from; an empty provider
// unregisters it (none: no library folders).
void SetLibraryFoldersProvider(std::function<QStringList()> provider);

} // namespace com_settings
