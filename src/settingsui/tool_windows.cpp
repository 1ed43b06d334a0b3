#include "tool_windows.h"

#include "dm_player.h"
#include "frm_mixdown.h"
#include "frm_playbackqueue.h"
#include "frm_reportcolumns.h"
#include "frm_songrequest.h"
#include "frm_stats.h"
#include "frm_streamarchive.h"
#include "plmain_settings.h"

#include "hv_utils_dpi.h"

#include <QLayout>
#include <QString>
#include <QWidget>

namespace settingsui {

void InstallToolWindows() {
    plmain::ToolWindows()[QStringLiteral("Mixdownplaylist1")] = [] { frm_mixdown::ShowMixdownDialog(); };
    plmain::ToolWindows()[QStringLiteral("Playbackqueue1")] = [] { frm_playbackqueue::ShowPlaybackQueueWindow(); };
    plmain::ToolWindows()[QStringLiteral("Songrequests1")] = [] { frm_songrequest::ShowSongRequestsWindow(); };
    plmain::ToolWindows()[QStringLiteral("Broadcastingstatistics1")] = [] { frm_stats::ShowBroadcastStatsWindow(); };
    plmain::ToolWindows()[QStringLiteral("Streamarchive1")] = [] {
        frm_streamarchive_ui::ShowStreamArchiveWindow(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    };
    plmain::ReportColumnsWindow() = [](QAbstractItemView* AList) { TReportColumnsFrm::ShowForm(AList); };
}

void SizeWindow(QWidget* AWindow, int AWidth, int AHeight, bool AFixed) {
    if (AWindow->layout()) AWindow->layout()->activate();
    const QSize size = QSize(hv_utils::ScaleDPI(AWidth), hv_utils::ScaleDPI(AHeight)).expandedTo(AWindow->sizeHint());
    if (AFixed) AWindow->setFixedSize(size);
    else AWindow->resize(size);
}

void UninstallToolWindows() {
    for (const char* name : {"Mixdownplaylist1", "Playbackqueue1", "Songrequests1", "Streamarchive1", "Broadcastingstatistics1"})
        plmain::ToolWindows().remove(QLatin1String(name));
    plmain::ReportColumnsWindow() = nullptr;
    if (TSongRequestFrm* w = frm_songrequest::SongRequestsWindow()) delete w;
    if (TPlaybackQueueFrm* w = frm_playbackqueue::PlaybackQueueWindow()) delete w;
    if (TStreamarchiveUIFrm* w = frm_streamarchive_ui::StreamArchiveWindow()) delete w;
    if (TBroadStatsFrm* w = frm_stats::BroadStatsFrm()) delete w;
}

} // namespace settingsui
