/*
 * Asks for a time of day and returns it as a fraction of a day, with 0 reserved for a cancelled
 * dialog. ShowStartTimeDialog sets the controls from the remembered time and the current profile,
 * runs the dialog, and takes the answer from the controls only on OK. The profile is read but not
 * changed here.
 */
#include "frm_setstarttime.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_text.h"
#include "ui_frm_setstarttime.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include <cmath>

namespace {

// Two milliseconds as a fraction of a day.
constexpr double kTwoMs = 2.3148148148148148e-8;

} // namespace

TfrmSetStartTime::TfrmSetStartTime(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TfrmSetStartTime>()) {
    FUi->setupUi(this);
    chContinuous = FUi->chContinuous;
    Label1 = FUi->Label1;
    DateTimePicker1 = FUi->DateTimePicker1;
    Label2 = FUi->Label2;
    Button1 = FUi->Button1;
    Button2 = FUi->Button2;
    setFixedSize(hv_utils::ScaleDPI(330), hv_utils::ScaleDPI(170));
    connect(chContinuous, &QCheckBox::toggled, this, [this] { chContinuousClick(); });
}

TfrmSetStartTime::~TfrmSetStartTime() = default;

void TfrmSetStartTime::chContinuousClick() { DateTimePicker1->setEnabled(!chContinuous->isChecked()); }

void TfrmSetStartTime::showEvent(QShowEvent* AEvent) {
    FormShow();
    QDialog::showEvent(AEvent);
}

void TfrmSetStartTime::FormShow() {
    com_settings::ApplyAuxFont(this);
    com_settings::TranslateForm(this, QStringLiteral("StartTime.Captions"), true);
}

namespace frm_setstarttime {

platform::TDateTime& RememberedStartTime() {
    static platform::TDateTime remembered = 0;
    return remembered;
}

platform::TDateTime ShowStartTimeDialog(bool& AContinuous, QWidget* AOwner) {
    AContinuous = false;
    TfrmSetStartTime f(AOwner);
    platform::TDateTime& remembered = RememberedStartTime();
    if (remembered == 0) {
        // Today with the next full hour (past 23:00: today's midnight).
        const QDateTime now = platform::Clock::instance().localNow();
        // Hour 23 needs its own case because 24 is not a valid hour for QTime. At 14:20 the
        // proposal is 15:00.
        const int hour = now.time().hour();
        remembered = hv_utils::EncodeDateTime(now.date(), QTime(hour == 23 ? 0 : hour + 1, 0));
    }
    QDate date;
    QTime time;
    hv_utils::DecodeDateTime(remembered, date, time);
    // Only the time part reaches the picker, so it does not matter whether the remembered value
    // carries a date (the first proposal) or not (a confirmed time).
    f.DateTimePicker1->setTime(time);
    const TProfile* profile = com_settings::CurrentProfile();
    f.chContinuous->setChecked(profile && profile->ContinuousStartTime);
    // setChecked emits toggled only when the state changes, so the direct call sets the picker's
    // enabled state in the other case too.
    f.chContinuousClick();
    if (f.exec() != QDialog::Accepted) return 0;
    // 06:00 is 21600000 ms, which gives 0.25. The picker is read even when it is disabled, so a
    // continuous choice also returns a value other than 0.
    platform::TDateTime result = f.DateTimePicker1->time().msecsSinceStartOfDay() / 86400000.0;
    // 0 means "cancelled" to the caller.
    if (result == 0) result = kTwoMs;
    AContinuous = f.chContinuous->isChecked();
    remembered = result;
    return result;
}

} // namespace frm_setstarttime
