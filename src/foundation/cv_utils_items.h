// The player's own tests on playlist item strings (see hv_utils_items.h for the grammar).
#pragma once
#include <QString>

namespace cv_utils {

// A file with the extension ".command" that is not a container entry.
bool IsCommandItem(const QString& s);

// A full path: at least 3 characters and beginning "\\" or with ":" as second character
// (stored Windows paths), or beginning "/".
bool IsFullPath(const QString& s);

} // namespace cv_utils
