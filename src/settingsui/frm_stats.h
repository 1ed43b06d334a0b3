// "Broadcasting statistics": one listener-statistics frame as a free-floating window above the
// main window (not modal), at most one; it keeps its place ("CV.Stats" in the profile's
// ".notespos") and its period (the profile's StatPeriodIndex). Ctrl+Alt+F shows demonstration
// values. Closing it frees it.
#pragma once
#include <QDialog>

#include <memory>

namespace Ui {
class TBroadStatsFrm;
}
class THvPosSave;
class TStatsFr;

class TBroadStatsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TBroadStatsFrm(QWidget* AParent = nullptr);
    ~TBroadStatsFrm() override;
    THvPosSave* HvPosSave1 = nullptr;
    // Created when the window is first shown.
    TStatsFr* Stats = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;

private:
    void FormShow();
    std::unique_ptr<Ui::TBroadStatsFrm> FUi;
};

namespace frm_stats {
// Brings the open window to the front, or opens it with the main window as its parent.
void ShowBroadcastStatsWindow();
// The open window, or null.
TBroadStatsFrm* BroadStatsFrm();
} // namespace frm_stats
