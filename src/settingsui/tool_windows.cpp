#include "tool_windows.h"

#include "dm_player.h"
#include "frm_mixdown.h"
#include "frm_reportcolumns.h"
#include "frm_songrequest.h"
#include "frm_streamarchive.h"
#include "plmain_settings.h"

#include <QString>

namespace settingsui {

void InstallToolWindows() {
    plmain::ToolWindows()[QStringLiteral("Mixdownplaylist1")] = [] { frm_mixdown::ShowMixdownDialog(); };
    plmain::ToolWindows()[QStringLiteral("Songrequests1")] = [] { frm_songrequest::ShowSongRequestsWindow(); };
    plmain::ToolWindows()[QStringLiteral("Streamarchive1")] = [] {
        frm_streamarchive_ui::ShowStreamArchiveWindow(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    };
    plmain::ReportColumnsWindow() = [](QAbstractItemView* AList) { TReportColumnsFrm::ShowForm(AList); };
}

void UninstallToolWindows() {
    for (const char* name : {"Mixdownplaylist1", "Songrequests1", "Streamarchive1"})
        plmain::ToolWindows().remove(QLatin1String(name));
    plmain::ReportColumnsWindow() = nullptr;
    if (TSongRequestFrm* w = frm_songrequest::SongRequestsWindow()) delete w;
    if (TStreamarchiveUIFrm* w = frm_streamarchive_ui::StreamArchiveWindow()) delete w;
}

} // namespace settingsui
