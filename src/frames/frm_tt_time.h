// One entry of an event's start-time list ("Time"): a time of day and its own weekday filter.
// The day boxes are laid out Monday first in Monday-first locales; the stored mask stays
// Sunday first.
#pragma once
#include "BaseType.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTimeEdit;

class TTimeFrm : public QDialog {
    Q_OBJECT
public:
    explicit TTimeFrm(QWidget* AOwner = nullptr);

    // Writing fills the controls; OK reads them back.
    const TTimeArrayItem& Item() const { return FItem; }
    void SetItem(const TTimeArrayItem& AItem);

    void FormShow();
    void Translate();
    void GroupBox1Click();
    void cb_allClick();
    void Button1Click();
    void ReadControls();

    QTimeEdit* _time = nullptr;
    QCheckBox* GroupBox1 = nullptr;
    QCheckBox* cb_[7] = {};
    QCheckBox* cb_all = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TTimeArrayItem FItem;
};

namespace frm_tt_time {
// Edits Item in a modal TTimeFrm owned by AOwner; true (Item replaced) on OK.
bool EditTimeItem(QWidget* AOwner, TTimeArrayItem& Item);
} // namespace frm_tt_time
