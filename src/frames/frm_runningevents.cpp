/*
 * Lists the running scheduler events by name while the dialog is open. The list is filled when the
 * dialog shows and then rebuilt from scratch on each timer tick, so a finished task disappears at
 * the next tick.
 */
#include "frm_runningevents.h"

#include "com_settings_current.h"
#include "cv_scheduler_views.h"
#include "hv_utils_dpi.h"
#include "timer.h"
#include "ui_frm_runningevents.h"

#include <QApplication>
#include <QLayout>
#include <QListWidget>

TRunningTasksFrm::TRunningTasksFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TRunningTasksFrm>()) {
    FUi->setupUi(this);
    ListBox1 = FUi->ListBox1;
    const int m = hv_utils::ScaleDPI(6);
    layout()->setContentsMargins(m, m, m, m);
    resize(hv_utils::ScaleDPI(434), hv_utils::ScaleDPI(267));
    Timer1 = new platform::Timer(1000, [this] { RefreshList(); }, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setEnabled(true);
}

// Stops the ticks before the members that RefreshList uses are destroyed.
TRunningTasksFrm::~TRunningTasksFrm() { Timer1->setEnabled(false); }

void TRunningTasksFrm::showEvent(QShowEvent* AEvent) {
    com_settings::ApplyAuxFont(this);
    RefreshList();
    QDialog::showEvent(AEvent);
}

void TRunningTasksFrm::RefreshList() {
    ListBox1->setUpdatesEnabled(false);
    // Read before clear, which resets the current row. The index is kept, not the task: with row 2
    // selected and only two tasks left, nothing is selected afterwards.
    const int selected = ListBox1->currentRow();
    ListBox1->clear();
    const QList<cv_scheduler::TSchedulerRunningEvent>& tasks = cv_scheduler::GetRunningEvents();
    for (const cv_scheduler::TSchedulerRunningEvent& task : tasks) ListBox1->addItem(task.Name);
    if (selected >= 0 && selected < ListBox1->count()) ListBox1->setCurrentRow(selected);
    ListBox1->setUpdatesEnabled(true);
}

namespace frm_runningevents {

void ShowRunningTasks() {
    TRunningTasksFrm f(QApplication::activeWindow());
    f.exec();
}

} // namespace frm_runningevents
