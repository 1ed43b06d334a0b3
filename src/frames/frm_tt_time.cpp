/*
 * Edits one start time with its weekday mask on a private copy. EditTimeItem loads the caller's
 * item into the dialog and writes it back only on OK, so Cancel leaves it untouched. SetItem
 * carries the copy FItem into the controls and ReadControls carries them back. A box's index in
 * cb_ is its position in the mask, wherever the box stands on screen.
 */
#include "frm_tt_time.h"

#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "frm_event.h"
#include "hv_utils_dpi.h"

#include <QCheckBox>
#include <QFont>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>

using hv_utils::ScaleDPI;

namespace {
// Indexed like cb_ and the Days mask, beginning with Sunday. A different order here would put
// captions on the wrong days.
constexpr const char* kDayCaptions[7] = {"s", "m", "t", "w", "th", "fr", "sa"};
}

TTimeFrm::TTimeFrm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("TimeFrm"));
    setWindowTitle(QStringLiteral("Time"));
    setModal(true);
    _time = new QTimeEdit(this);
    _time->setObjectName(QStringLiteral("_time"));
    _time->setDisplayFormat(frm_event::TimePickerFormat());
    _time->setGeometry(ScaleDPI(12), ScaleDPI(12), ScaleDPI(100), ScaleDPI(23));
    GroupBox1 = new QCheckBox(QStringLiteral("Days of week:"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(ScaleDPI(12), ScaleDPI(46), ScaleDPI(200), ScaleDPI(19));
    for (int i = 0; i < 7; ++i) {
        cb_[i] = new QCheckBox(QString::fromLatin1(kDayCaptions[i]), this);
        cb_[i]->setObjectName(QStringLiteral("cb_%1").arg(i));
        // The last box starts at 252 and ends at 287 before scaling, which leaves room for cb_all
        // at 300. FormShow moves cb_all again once the boxes are arranged.
        cb_[i]->setGeometry(ScaleDPI(12 + 40 * i), ScaleDPI(70), ScaleDPI(35), ScaleDPI(19));
    }
    cb_all = new QCheckBox(QStringLiteral("all"), this);
    cb_all->setObjectName(QStringLiteral("cb_all"));
    QFont bold = cb_all->font();
    bold.setBold(true);
    cb_all->setFont(bold);
    cb_all->setGeometry(ScaleDPI(300), ScaleDPI(70), ScaleDPI(45), ScaleDPI(19));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    setFixedSize(ScaleDPI(360), ScaleDPI(140));
    Button1->setGeometry(ScaleDPI(190), ScaleDPI(105), ScaleDPI(75), ScaleDPI(25));
    Button2->setGeometry(ScaleDPI(272), ScaleDPI(105), ScaleDPI(75), ScaleDPI(25));

    connect(GroupBox1, &QCheckBox::toggled, this, [this] { GroupBox1Click(); });
    connect(cb_all, &QCheckBox::toggled, this, [this] { cb_allClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Brings the controls in line with the default item. It must stay after the creation of the
    // controls, since SetItem works through their pointers.
    SetItem(FItem);
}

void TTimeFrm::showEvent(QShowEvent* AEvent) {
    FormShow();
    QDialog::showEvent(AEvent);
}

void TTimeFrm::Translate() {
    com_settings::TranslateForm(this, QStringLiteral("Schedule.Captions"), false);
}

void TTimeFrm::FormShow() {
    Translate();
    com_settings::ApplyAuxFont(this);
    frm_event::ArrangeDayBoxes(this);
    // Either Sunday (0) or Saturday (6) is the last box in the row, depending on the locale's
    // first weekday, so the larger right edge counts. QRect::right() is the last pixel inside the
    // box, hence the 1 added.
    const int right = std::max(cb_[0]->geometry().right(), cb_[6]->geometry().right()) + 1;
    cb_all->move(right + ScaleDPI(10), cb_all->y());
    setTabOrder(cb_all, Button1);
    setTabOrder(Button1, Button2);
}

void TTimeFrm::SetItem(const TTimeArrayItem& AItem) {
    FItem = AItem;
    _time->setTime(frm_event::TimeOfDay(FItem.Time));
    GroupBox1->setChecked(FItem.UseDays);
    // Needed when setChecked changes nothing and so emits no signal. The day boxes would otherwise
    // keep their former enabled state.
    GroupBox1Click();
    // Ticks are loaded even when the filter is off, and a character other than '0' counts as
    // ticked.
    for (int i = 0; i < 7; ++i) cb_[i]->setChecked(FItem.Days[std::size_t(i)] != '0');
}

void TTimeFrm::GroupBox1Click() {
    const bool on = GroupBox1->isChecked();
    cb_all->setEnabled(on);
    for (QCheckBox* cb : cb_) cb->setEnabled(on);
}

void TTimeFrm::cb_allClick() {
    // The toggled signal also fires when code changes cb_all. A tag of 2 lets its state change
    // without overwriting the single days; an unset tag reads as 0.
    if (cb_all->property("tag").toInt() == 2) return;
    cb_all->setProperty("tag", 1);
    for (QCheckBox* cb : cb_) cb->setChecked(cb_all->isChecked());
    cb_all->setProperty("tag", 0);
}

// The mask is stored even with the filter off, so the chosen days are still there when it is
// turned on again.
void TTimeFrm::ReadControls() {
    FItem.Time = frm_event::DayFraction(_time->time());
    FItem.UseDays = GroupBox1->isChecked();
    for (int i = 0; i < 7; ++i) FItem.Days[std::size_t(i)] = cb_[i]->isChecked() ? '1' : '0';
}

void TTimeFrm::Button1Click() {
    ReadControls();
    accept();
}

namespace frm_tt_time {

bool EditTimeItem(QWidget* AOwner, TTimeArrayItem& Item) {
    TTimeFrm f(AOwner);
    f.SetItem(Item);
    if (f.exec() != QDialog::Accepted) return false;
    Item = f.Item();
    return true;
}

} // namespace frm_tt_time
