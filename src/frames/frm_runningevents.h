// The running-tasks window ("Tasks in progress"): the names of the background tasks that
// commands started and that still run (library updates, downloads, playlist generation), in
// the scheduler's order, refreshed every second. It offers no command; Escape closes it.
#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class TRunningTasksFrm;
}
namespace platform {
class Timer;
}
class QListWidget;

class TRunningTasksFrm : public QDialog {
    Q_OBJECT
public:
    explicit TRunningTasksFrm(QWidget* AParent = nullptr);
    ~TRunningTasksFrm() override;

    // Rebuilds the list from cv_scheduler::GetRunningEvents, the selected index kept.
    void RefreshList();

    QListWidget* ListBox1 = nullptr;
    platform::Timer* Timer1 = nullptr; // 1 s

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TRunningTasksFrm> FUi;
};

namespace frm_runningevents {

// Shows the window modally until the operator closes it.
void ShowRunningTasks();

} // namespace frm_runningevents
