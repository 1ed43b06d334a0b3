#include "tool_windows.h"

#include "frm_mixdown.h"
#include "plmain_settings.h"

#include <QString>

namespace settingsui {

void InstallToolWindows() {
    plmain::ToolWindows()[QStringLiteral("Mixdownplaylist1")] = [] { frm_mixdown::ShowMixdownDialog(); };
}

void UninstallToolWindows() { plmain::ToolWindows().remove(QStringLiteral("Mixdownplaylist1")); }

} // namespace settingsui
