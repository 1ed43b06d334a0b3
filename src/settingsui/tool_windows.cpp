/*
 * Gives tool windows their scaled size and frees those that are open.
 */
#include "tool_windows.h"

#include "frm_playbackqueue.h"
#include "frm_songrequest.h"
#include "frm_stats.h"
#include "frm_streamarchive.h"

#include "hv_utils_dpi.h"

#include <QLayout>
#include <QString>
#include <QWidget>

namespace settingsui {

void SizeWindow(QWidget* AWindow, int AWidth, int AHeight, bool AFixed) {
    // Brings the layout up to date before its size hint is used.
    if (AWindow->layout()) AWindow->layout()->activate();
    // Each dimension takes the larger value: 400 x 300 with a hint of 450 x 200 gives 450 x 300.
    const QSize size = QSize(hv_utils::ScaleDPI(AWidth), hv_utils::ScaleDPI(AHeight)).expandedTo(AWindow->sizeHint());
    if (AFixed) AWindow->setFixedSize(size);
    else AWindow->resize(size);
}

void CloseToolWindows() {
    if (TSongRequestFrm* w = frm_songrequest::SongRequestsWindow()) delete w;
    if (TPlaybackQueueFrm* w = frm_playbackqueue::PlaybackQueueWindow()) delete w;
    if (TStreamarchiveUIFrm* w = frm_streamarchive_ui::StreamArchiveWindow()) delete w;
    if (TBroadStatsFrm* w = frm_stats::BroadStatsFrm()) delete w;
}

} // namespace settingsui
