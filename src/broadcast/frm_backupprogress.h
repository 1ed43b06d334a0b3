// The small window shown while settings are backed up or restored. Progress arrives as
// WM_APP messages to its handle: wParam 0 closes it, 1 ends the animation and fills the bar,
// 2 sets the bar to lParam percent.
#pragma once
#include "messagewindow.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
namespace platform { class Timer; }

class TBackupProgressFrm : public QDialog {
    Q_OBJECT
public:
    explicit TBackupProgressFrm(QWidget* parent = nullptr);
    ~TBackupProgressFrm() override;

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* Button1;
    platform::Timer* Timer1;
    bool NormalProgress = false;
    bool B = false; // closing allowed

    platform::MessageWindow::Handle Handle() const { return FWin->handle(); }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    qintptr OnMessage(quint32 msg, quintptr wParam, qintptr lParam);
    void Timer1Timer();
    platform::MessageWindow* FWin;
};

namespace frm_backupprogress {
// Creates and shows the window (modeless); it frees itself when closed.
platform::MessageWindow::Handle ShowProgressWindow(bool NormalProgress);
} // namespace frm_backupprogress
