/*
 * Returns the version text compiled in through the CV_VERSION_TEXT macro.
 */
#include "buildinfo.h"

namespace platform {

QString versionText() { return QStringLiteral(CV_VERSION_TEXT); }

} // namespace platform
