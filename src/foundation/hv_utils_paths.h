// Path tests (namespace hv_utils).
#pragma once
#include <QString>
#include <QStringList>

namespace hv_utils {

// The audio extensions (no dots), in their fixed order ("mp3" stands in it twice).
const QStringList& AudioExtensions();

// True when `path` is `folder` itself or lies below it. Relative paths are taken against the
// working folder, "\" counts as "/", trailing separators are ignored. Stored Windows paths
// (drive letter or "\\server") compare without regard to letter case, others exactly.
// Pure text: no file-system access.
bool IsInFolder(const QString& path, const QString& folder);

// A path in the comparable form IsInFolder uses ("/" separators, absolute, clean, no trailing
// separator; empty for the root).
QString NormalizeFolderPath(const QString& path);
bool IsWindowsStylePath(const QString& path);

} // namespace hv_utils
