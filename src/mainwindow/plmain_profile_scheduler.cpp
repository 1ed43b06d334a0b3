// The main scheduler frame on the window's fixed "Schedule" page, and its view state in the
// profile: its columns and view options stored by a save, the options of a loaded profile
// replayed, the sort and the row heights of the look.
#include "plmain.h"
#include "plmain_core.h"

#include "HvVirtualTrees.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "fr_scheduler.h"
#include "hv_utils_dpi.h"
#include "mainwindowhandle.h"
#include "messagewindow.h"

#include <QAction>
#include <QLayout>

#include <algorithm>

namespace plmain {

namespace {

TSchedulerFr* MainSchedulerFrame() {
    const auto& frame = SchedulerFrameSeam().Frame;
    return frame ? frame() : nullptr;
}

} // namespace

void SaveSchedulerView(TProfile& AProfile) {
    TSchedulerFr* fr = MainSchedulerFrame();
    if (!fr) return;
    com_settings::SaveTreeColumns(fr->EventList(), AProfile.Col_Schedule());
    const TSchedulerViewOptions o = fr->ViewOptions();
    AProfile.ShowSchedulerGroups = o.ShowGroups;
    AProfile.ScheduleShowFilters = o.ShowFilters;
    AProfile.ScheduleFilterEnabledEvents = o.FilterEnabled;
    AProfile.ScheduleFilterDays = o.Days;
    AProfile.ScheduleSortColumn = o.SortColumn;
    AProfile.ScheduleSortDirection = o.SortDescending ? 1 : 0;
    AProfile.ScheduleMinGroups = o.MinimizedGroups;
}

void LoadSchedulerView(const TProfile& A, const TProfile& B) {
    TSchedulerFr* fr = MainSchedulerFrame();
    if (!fr) return;
    // The sort stays as it is (the look sets it); a day text of any length but 7 leaves the
    // day boxes as they are.
    TSchedulerViewOptions o = fr->ViewOptions();
    o.MinimizedGroups = A.ScheduleMinGroups;
    o.ShowGroups = B.ShowSchedulerGroups;
    o.ShowFilters = B.ScheduleShowFilters;
    o.FilterEnabled = B.ScheduleFilterEnabledEvents;
    o.Days = B.ScheduleFilterDays;
    fr->ReplayViewOptions(o);
}

void ApplySchedulerLook(const TProfile& AProfile, int AWindowTextHeight) {
    TSchedulerFr* main = MainSchedulerFrame();
    if (fr_scheduler::SchedulerFrames().isEmpty()) return;
    if (main) main->PushSkipListUpdate();
    TSchedulerFr::SetItemHeight(AWindowTextHeight + hv_utils::ScaleDPI(AProfile.SchedulerItemSpacing));
    // The direction is 0 (ascending) or 1 (descending); larger values count as 1.
    if (main) main->SetSort(AProfile.ScheduleSortColumn, std::clamp(AProfile.ScheduleSortDirection, 0, 1) == 1);
    for (TSchedulerFr* f : fr_scheduler::SchedulerFrames()) f->Init();
}

} // namespace plmain

void TForm1::SetUpSchedulerPage() {
    QWidget* page = LeftFixedPage(2);
    if (!page) return;
    auto* frame = new TSchedulerFr(page);
    page->layout()->addWidget(frame);
    frame->Init();
    fr_scheduler::SchedulerState().StatusUpdate();
    frame->RebuildThis();
    // Another program's action text for a new event comes as "add an event" to this frame.
    auto* window = new platform::MessageWindow(
        [frame](quint32 AMsg, quintptr, qintptr) -> qintptr {
            if (AMsg == platform::msg::WM_SCHEDULER_ADD_EVENT) frame->WMAddEvent();
            return 0;
        },
        frame);
    plmain::TSchedulerFrameSeam& seam = plmain::SchedulerFrameSeam();
    seam.Window = window->handle();
    seam.ApplyColumns = [frame](const TMyColumns* AColumns) {
        if (AColumns && AColumns->Count() > 0) com_settings::LoadTreeColumns(frame->EventList(), AColumns);
    };
    seam.ShowFiltersChecked = [frame] { return frame->Filter1->isChecked(); };
    seam.Filter1Click = [frame] { frame->Filter1Click(); };
    seam.Frame = [frame] { return frame; };
}
