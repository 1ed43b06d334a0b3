// The start-time dialog ("Start time") of a playlist that is not on air: a time from which the
// list's expected start times are calculated, once or continuously. It starts no playback.
#pragma once
#include "clock.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmSetStartTime;
}
class QCheckBox;
class QLabel;
class QPushButton;
class QTimeEdit;

class TfrmSetStartTime : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetStartTime(QWidget* AParent = nullptr);
    ~TfrmSetStartTime() override;

    // The time picker is enabled exactly while "Continuous calculation" is not ticked.
    void chContinuousClick();
    // The auxiliary font and the translation ("StartTime.Captions").
    void FormShow();

    QCheckBox* chContinuous = nullptr;
    QLabel* Label1 = nullptr;
    QTimeEdit* DateTimePicker1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TfrmSetStartTime> FUi;
};

namespace frm_setstarttime {

// Shows the dialog modally over AOwner; the chosen time of day (a fraction of a day; midnight
// is 2 ms past it, so that 0 keeps meaning "cancelled"), or 0 when cancelled. AContinuous is
// the check box as confirmed (false when cancelled).
platform::TDateTime ShowStartTimeDialog(bool& AContinuous, QWidget* AOwner = nullptr);
// The time the dialog proposes: the last confirmed one, 0 until then (the next full hour of
// today is proposed). Kept for the program's run.
platform::TDateTime& RememberedStartTime();

} // namespace frm_setstarttime
