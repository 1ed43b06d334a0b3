// Facts fixed when the program is built.
#pragma once
#include <QString>

namespace platform {

// Version text of this build, "major.minor.patch".
QString versionText();

} // namespace platform
