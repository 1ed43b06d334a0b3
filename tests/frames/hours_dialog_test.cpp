// The hours dialog and the start-time dialog: the minutes check, the hours mask, the
// start-time list and its entries.
#include "event_editor_fixture.h"

#include "HvAccessibleControls.h"
#include "cv_scheduler.h"
#include "frm_tt_time.h"
#include "frm_tthours.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QLabel>
#include <QTimeEdit>

using namespace editortest;

namespace {
// Drives the dialogs through their public widgets and slots, then checks the visible result, the
// start-time array and the mask string. Message boxes and nested modal dialogs would block a
// click, so their answers are queued before the call that opens them, through
// Service.answerMessage or WhenModal.
class HoursDialogTest : public EditorTest {};

// Builds a start time as a fraction of a day, so 6 gives 0.25. ADays must hold at least seven
// characters, Sunday first: "0111110" means Monday to Friday.
TTimeArrayItem Entry(int AHour, bool AUseDays, const char* ADays) {
    TTimeArrayItem a;
    a.Time = AHour / 24.0;
    a.UseDays = AUseDays;
    for (int i = 0; i < 7; ++i) a.Days[std::size_t(i)] = ADays[i];
    return a;
}
} // namespace

TEST_F(HoursDialogTest, MinutesAreCheckedOnTheHoursPage) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The cases cover both sides of the upper limit and the list syntax: 0 passes, 60 does not,
    // and an empty element, as in "5,,15", or an empty text is refused.
    for (const Case& c : {Case{"5, 15, 35", true}, Case{"0", true}, Case{"60", false}, Case{"5,,15", false},
                          Case{"a", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        // Without this, messages from an earlier case would be counted in the size check below.
        Service.clearRecords();
        THoursFrm f;
        f.show();
        f.edMinutes->setText(QString::fromLatin1(c.text));
        f.Button1->click();
        EXPECT_EQ(f.isVisible(), !c.accepted);
        // A refused dialog stays open and has not finished, so its result is still the initial 0.
        EXPECT_EQ(f.result(), c.accepted ? QDialog::Accepted : 0);
        if (c.accepted) {
            EXPECT_TRUE(Service.messages().empty());
        } else {
            ASSERT_EQ(Service.messages().size(), 1u);
            EXPECT_EQ(Service.messages()[0].text, QStringLiteral("The minutes string is incorrect."));
            EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
            EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONERROR);
        }
    }
    // The Custom page checks nothing; an empty list is fine.
    THoursFrm f;
    f.show();
    f.rbMultiple->setChecked(true);
    EXPECT_EQ(f.PageControl1->currentIndex(), 1);
    // The same text was refused on the Hours page, so acceptance here shows that the minutes field
    // is not checked.
    f.edMinutes->setText(QStringLiteral("a"));
    f.Button1->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_TRUE(f.FTimeArr.isEmpty());
}

TEST_F(HoursDialogTest, HoursMask) {
    THoursFrm f;
    f.SetControlsFromString(QStringLiteral("1x01"));
    EXPECT_EQ(f.GetStringFromControls(), QStringLiteral("100100000000000000000000"));
    f.SetControlsFromString(QStringLiteral("0000000000000000000000001111")); // past 24: ignored
    // The 24 leading zeros did not clear hours 0 and 3, which the first call had switched on.
    EXPECT_EQ(f.GetStringFromControls(), QStringLiteral("100100000000000000000000"));
    // Box 25 switches on all the hours. The hour boxes count from 1, so box 4 is hour 3 and clears
    // the fourth character of the mask, while box 25 itself stays checked.
    f.CheckBox[25]->setChecked(true);
    f.CheckBox[4]->setChecked(false);
    EXPECT_TRUE(f.CheckBox[25]->isChecked());
    EXPECT_EQ(f.GetStringFromControls(), QStringLiteral("111011111111111111111111"));
    f.show();
    EXPECT_EQ(f.lbMinutes->text(), QStringLiteral("Minutes"));
}

TEST_F(HoursDialogTest, StartTimeList) {
    cv_scheduler::SetWeekDayLetters(QString());
    THoursFrm f;
    // The array is filled before show(), and the list is read after it.
    f.FTimeArr = {Entry(6, true, "0111110"), Entry(12, false, "1111111"), Entry(18, false, "1111111")};
    f.show();
    ASSERT_EQ(f.lTime->count(), 3);
    EXPECT_EQ(f.lTime->item(0)->text(), QStringLiteral("6:00:00 AM [–MTWTF–]"));
    EXPECT_EQ(f.lTime->item(1)->text(), QStringLiteral("12:00:00 PM [SMTWTFS]"));

    // Delete asks even without a selection; Yes then changes nothing.
    Service.answerMessage(ui::IDYES);
    f.btDeleteClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Delete"));
    EXPECT_EQ(f.FTimeArr.size(), 3);
    f.lTime->setCurrentRow(1);
    Service.answerMessage(ui::IDNO);
    f.btDeleteClick();
    EXPECT_EQ(f.FTimeArr.size(), 3);
    Service.answerMessage(ui::IDYES);
    f.btDeleteClick();
    ASSERT_EQ(f.FTimeArr.size(), 2);
    // Exact comparison of doubles works because Entry computed the value with the same division.
    EXPECT_EQ(f.FTimeArr[0].Time, 6 / 24.0);
    EXPECT_EQ(f.FTimeArr[1].Time, 18 / 24.0);
    EXPECT_EQ(f.lTime->count(), 2);

    // Add: a new entry starts at 00:00:00 with the filter off and every day on (disabled);
    // it is appended.
    bool checked = false;
    // The handler must be in place before btAddClick, which opens the dialog. The flag proves that
    // it ran; otherwise the expectations inside could be skipped unnoticed.
    WhenModal<TTimeFrm>([&checked](TTimeFrm* d) {
        EXPECT_EQ(d->_time->time(), QTime(0, 0));
        EXPECT_FALSE(d->GroupBox1->isChecked());
        for (QCheckBox* cb : d->cb_) {
            EXPECT_TRUE(cb->isChecked());
            EXPECT_FALSE(cb->isEnabled());
        }
        checked = true;
        d->_time->setTime(QTime(9, 30, 15));
        d->GroupBox1->setChecked(true);
        d->cb_all->setChecked(true);
        d->cb_all->setChecked(false); // every day off
        EXPECT_FALSE(d->cb_[3]->isChecked());
        d->cb_[1]->setChecked(true);
        EXPECT_FALSE(d->cb_all->isChecked()); // one day on leaves "all" as it was
        d->Button1->click();
    });
    f.btAddClick();
    EXPECT_TRUE(checked);
    ASSERT_EQ(f.FTimeArr.size(), 3);
    // The text holds the time on day zero (1899-12-30), the day filter flag and the days from
    // Sunday. Only cb_[1], Monday, was switched on again, hence 0100000.
    EXPECT_EQ(cv_scheduler::FormatAdditionalTime({f.FTimeArr[2]}), QStringLiteral("1899-12-30 09:30:15;1;0100000"));

    // Edit of the selected entry; Cancel leaves it.
    f.lTime->setCurrentRow(0);
    WhenModal<TTimeFrm>([](TTimeFrm* d) {
        EXPECT_TRUE(d->GroupBox1->isChecked());
        EXPECT_FALSE(d->cb_[0]->isChecked());
        d->_time->setTime(QTime(7, 0));
        d->Button2->click();
    });
    f.btEditClick();
    EXPECT_EQ(f.FTimeArr[0].Time, 6 / 24.0);
    f.lTime->setCurrentRow(0);
    WhenModal<TTimeFrm>([](TTimeFrm* d) {
        d->_time->setTime(QTime(7, 0));
        d->Button1->click();
    });
    f.btEditClick();
    // Only the time was changed, so the filter flag and the weekdays of the entry must come
    // through the edit intact.
    EXPECT_EQ(cv_scheduler::FormatAdditionalTime({f.FTimeArr[0]}), QStringLiteral("1899-12-30 07:00:00;1;0111110"));
}

TEST_F(HoursDialogTest, TimeDialogLayout) {
    for (const char* locale : {"en_US", "en_GB"}) {
        SCOPED_TRACE(locale);
        UseLocale(QString::fromLatin1(locale));
        const bool monday = QLatin1String(locale) == QLatin1String("en_GB");
        TTimeFrm f;
        f.show();
        QList<QCheckBox*> order;
        // The index into cb_ keeps its weekday, with 0 as Sunday; only the placing changes. For
        // en_GB the expected order is 1 to 6, then 0, which puts Sunday last.
        for (int i = 0; i < 7; ++i) order << f.cb_[monday ? (i + 1) % 7 : i];
        for (int i = 1; i < 7; ++i) {
            EXPECT_GT(order[i]->x(), order[i - 1]->x());
            EXPECT_EQ(order[i - 1]->nextInFocusChain(), order[i]);
        }
        // QRect::right() is x + width - 1, so the 1 gives the true edge and 10 is the gap.
        EXPECT_EQ(f.cb_all->x(), order.last()->geometry().right() + 1 + 10);
    }
    const QString out = testkit::GalleryDir();
    // Saving an image does not create missing folders. The pictures are only checked for being
    // written, not compared with a reference.
    QDir().mkpath(out);
    TTimeFrm t;
    t.SetItem(Entry(6, true, "0111110"));
    t.show();
    EXPECT_TRUE(testkit::Render(&t, Face).save(QDir(out).filePath(QStringLiteral("frames_event_time.png"))));
    THoursFrm h;
    h.SetControlsFromString(QStringLiteral("000000111111111111000000"));
    h.show();
    EXPECT_TRUE(testkit::Render(&h, Face).save(QDir(out).filePath(QStringLiteral("frames_event_hours.png"))));
}
