// The event editor on real events: what is loaded and saved (compared through the events-file
// writer), the action modes, the start options with the hours dialog, repeats, colours,
// closing, the default event file, and the layout.
#include "event_editor_fixture.h"

#include "HvAccessibleControls.h"
#include "cv_scheduler.h"
#include "cv_scheduler_cmds.h"
#include "frm_eventactions.h"
#include "fr_scheduler.h"
#include "frm_tthours.h"
#include "hv_inifile.h"
#include "clock.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

#include <functional>

using namespace editortest;

namespace {

// The event as the events file stores it.
QString Stored(const TSchedule& E) {
    // An ini object without a file name, used only in memory. Comparing its text covers whatever
    // WriteEvent writes; fields it leaves out need checks of their own.
    TIniFile ini;
    cv_scheduler::WriteEvent(ini, QStringLiteral("Event"), E);
    return ini.GetText();
}

// Gives the event a wide mix of values, so that a field the editor fails to load or to write back
// shows up as a difference in the text from Stored.
void SetEveryField(TSchedule& E) {
    E.EnabledEvent = false;
    // Whole days, with the time as the fraction: 0.5240277778 of 86400 seconds is 45276 seconds,
    // that is 12 hours, 34 minutes and 36 seconds.
    E.Time = 46085.5240277778; // 2026-03-04 12:34:36
    E.UseDate = true;
    E.EveryYear = true;
    E.Imm = true;
    E.Above = true;
    E.FileName = QStringLiteral("/music/news.mp3");
    E.MuteLev = 30;
    E.ClearMainPlaylist = false;
    E.Enqueue = false;
    E.AddToPlaylistEnd = true;
    E.DoNotRunIfStopped = true;
    E.bRepeat = true;
    E.nRepeatPer = 61;
    E.DoNotMarkAsScheduled = true;
    E.nRepeat = 7;
    E.RepeatLimit = true;
    E.Shuffle = true;
    E.PausePlaylist = true;
    // One character for each day. The flags alternate, so a mask shifted by one place, 1010100 for
    // 0101010, would be noticed; the weeks below alternate too.
    E.Days = {'0', '1', '0', '1', '0', '1', '0'};
    E.Weeks = {'1', '0', '1', '0', '1'};
    E.UseWeeks = true;
    E.DelTaskAction = 3;
    E.DelTaskTime = 46387.75; // 2027-01-01 18:00
    E.DelTaskUseDate = true;
    E.DelTaskEveryYear = true;
    E.TaskName = QStringLiteral("Morning news");
    E.UseDaysOfWeek = false;
    // A mask of 24 places; the ones stand in places 7 to 18.
    E.Hours = QStringLiteral("000000111111111111000000");
    E.Minutes = QStringLiteral("5, 35");
    E.Seconds = QStringLiteral("30");
    E.AdditionalTime = QStringLiteral("1899-12-30 06:15:00;1;0111110");
    E.IsDurationLimit = true;
    E.DurationLimit = 90;
    // The start mode: 0 is the fixed time, 1 the hours grid with its minutes and seconds, 2 the
    // list of start times, as the tests of the start options show.
    E.TimeType = 1;
    E.TaskNameAsTitle = true;
    E.FontColor = clYellow;
    E.BackColor = TColor(0x00804020);
    E.GroupName = QStringLiteral("News[#Red]");
    E.OverrideRelay = true;
    E.StartEarlier = true;
    E.DoNotRunIfHasScheduled = true;
    E.DTMFOn = true;
    E.DTMFString = QStringLiteral("12#");
    E.DTMFOnly = true;
    E.DTMFExitOn = true;
    E.DTMFExitString = QStringLiteral("*9");
    E.MaxTimeWaitOn = true;
    // Not a whole number of minutes, so both boxes of the editor are needed to keep it: 2 minutes
    // and 5 seconds.
    E.MaxTimeWaitSec = 125;
    E.MaxTimeWaitAction = 1;
    E.UseFillers = true;
    E.FillersSource = QStringLiteral("/music/sweepers");
    E.FillerMaxAmount = 45;
    E.FillersRecurse = false;
    E.FillerAllowMax = true;
}

class EventEditorTest : public EditorTest {
protected:
    // An editor on Event, shown (its show step loads the event).
    std::unique_ptr<TEventFrm> Open(TSchedule& Event, bool IsNew = false) {
        // The item and the flag have to be set before show(), because showing loads them. The
        // editor keeps a pointer to the event, so the event must outlive it; the tests declare it
        // first. Since show() does not block, the test can drive the open editor directly.
        auto f = std::make_unique<TEventFrm>();
        f->EditItem = &Event;
        f->IsNew = IsNew;
        f->show();
        return f;
    }
};

} // namespace

// Opens each event and confirms it without touching anything. The stored text must come out the
// same, while the run-time state of the event is set back.
TEST_F(EventEditorTest, LoadAndOkKeepEveryStoredField) {
    struct Case {
        const char* name;
        std::function<void(TSchedule&)> fill;
    };
    const Case cases[] = {
        {"defaults", [](TSchedule& E) { E.FileName = QStringLiteral("stop"); }},
        {"every field set", SetEveryField},
        {"multiple actions", [](TSchedule& E) {
             // Several actions share one string, separated by CR LF; this takes the editor through
             // its multiple-action mode.
             E.FileName = QStringLiteral("/music/a.mp3\r\nsetvol 50\r\nstop");
             E.TimeType = 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSchedule event;
        c.fill(event);
        // Run-time state with values that differ from the ones expected after OK, so the reset is
        // really seen.
        event.StartFlag = true;
        event.TimeToStart = QStringLiteral("00:05:00");
        event.Flashing = true;
        event.ItemDuration = 1200;
        event.ItemDurationTS = 77;
        event.IntTimeToStart = 0.25;
        const QString before = Stored(event);
        const QString id = event.Id;
        auto f = Open(event);
        f->Button1->click();
        EXPECT_EQ(f->result(), QDialog::Accepted);
        // The text stays equal although the run-time fields below change, so those are not part of
        // what is stored and have to be checked one by one.
        EXPECT_EQ(Stored(event), before);
        EXPECT_EQ(event.Id, id);
        EXPECT_FALSE(event.StartFlag);
        EXPECT_TRUE(event.TimeToStart.isEmpty());
        EXPECT_FALSE(event.Flashing);
        EXPECT_EQ(event.ItemDuration, -1);
        EXPECT_EQ(event.ItemDurationTS, 0);
        // The largest 32-bit signed integer, held in a floating-point field, is the value after a
        // reset; a duration goes back to -1 and its time stamp to 0.
        EXPECT_EQ(event.IntTimeToStart, 2147483647.0);
    }
}

// The insert position is one combo box in the editor but four flags in the event. Loading has to
// pick one item from them, and OK has to write the flags back so that they agree with it.
TEST_F(EventEditorTest, InsertPositionAndWaitingTime) {
    struct Case {
        bool clear, delPrev, enqueue, atEnd;
        int item;
    };
    // Items 0..4, then several flags: the first in the order of the items wins.
    const Case cases[] = {{false, false, false, false, 0}, {true, false, false, false, 1}, {false, true, false, false, 2},
                          {false, false, true, false, 3},  {false, false, false, true, 4},  {false, true, true, true, 2},
                          {true, false, false, true, 1}};
    for (const Case& c : cases) {
        TSchedule event;
        event.FileName = QStringLiteral("next");
        event.ClearMainPlaylist = c.clear;
        event.DelPrev = c.delPrev;
        event.Enqueue = c.enqueue;
        event.AddToPlaylistEnd = c.atEnd;
        auto f = Open(event);
        EXPECT_EQ(f->cbInsertPosition->currentIndex(), c.item);
        f->Button1->click();
        // After OK at most one flag is left, the one of the shown item; the others that were set
        // before are cleared. Item 0 clears all four.
        EXPECT_EQ(event.ClearMainPlaylist, c.item == 1);
        EXPECT_EQ(event.DelPrev, c.item == 2);
        EXPECT_EQ(event.Enqueue, c.item == 3);
        EXPECT_EQ(event.AddToPlaylistEnd, c.item == 4);
    }
    TSchedule event;
    event.FileName = QStringLiteral("next");
    event.MaxTimeWaitSec = 125;
    event.nRepeat = 5000; // beyond the box's bound: clamped
    auto f = Open(event);
    // 125 seconds are split into 125 / 60 = 2 and a rest of 5, and OK joins them again as 2 * 60 +
    // 5.
    EXPECT_EQ(f->uMaxTimeWaitMin->value(), 2);
    EXPECT_EQ(f->uMaxTimeWaitSec->value(), 5);
    f->Button1->click();
    EXPECT_EQ(event.MaxTimeWaitSec, 125);
    // The clamped value is what OK writes, so confirming the editor changes an event whose number
    // lies beyond the bound, even if nobody touched the box.
    EXPECT_EQ(event.nRepeat, 1440);
}

// The editor has a single mode, with the action in the combo box, and a multiple mode, with the
// lines in TmpFilename. TmpFilename is empty in single mode, and the test follows the way there
// and back.
TEST_F(EventEditorTest, ActionModesAndEmptyAction) {
    TSchedule event;
    event.FileName = QStringLiteral("/music/a.mp3");
    auto f = Open(event);
    EXPECT_TRUE(f->TmpFilename.isEmpty());
    EXPECT_FALSE(f->edMultipleActns->isVisible());

    // The line break is what switches to multiple mode; the controls that serve a single action
    // are then disabled.
    f->SetActionText(QStringLiteral("/music/a.mp3\r\nstop"));
    EXPECT_EQ(f->TmpFilename, QStringLiteral("/music/a.mp3\r\nstop"));
    EXPECT_TRUE(f->edMultipleActns->isVisible());
    EXPECT_FALSE(f->BitBtn1->isEnabled());
    EXPECT_FALSE(f->Button4->isEnabled());

    // The actions dialog gets the lines; one non-blank line back is single mode again.
    QStringList given;
    // Has to be set up before BitBtn3Click, which does not return until the dialog is closed; the
    // function runs from the dialog's own event loop.
    WhenModal<TEventActionsFrm>([&given](TEventActionsFrm* d) {
        given = d->Lines();
        // The blank line is dropped and the other one trimmed, which leaves exactly one action,
        // "next".
        d->SetLines({QStringLiteral("   "), QStringLiteral("  next  ")});
        d->Button1->click();
    });
    f->BitBtn3Click();
    EXPECT_EQ(given, QStringList({QStringLiteral("/music/a.mp3"), QStringLiteral("stop")}));
    EXPECT_TRUE(f->TmpFilename.isEmpty());
    EXPECT_EQ(f->_file->currentText(), QStringLiteral("next"));
    EXPECT_FALSE(f->edMultipleActns->isVisible());
    EXPECT_TRUE(f->Button4->isEnabled());

    // Nothing back: an empty combo, which OK refuses.
    WhenModal<TEventActionsFrm>([](TEventActionsFrm* d) {
        d->SetLines({});
        d->Button1->click();
    });
    f->BitBtn3Click();
    EXPECT_TRUE(f->_file->currentText().isEmpty());
    // A refused OK shows a warning and leaves the editor open, and the event keeps the action it
    // was opened with.
    f->Button1->click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, com_settings::LangStrings[12]);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONWARNING);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(event.FileName, QStringLiteral("/music/a.mp3"));

    // Blanks only are refused the same way; the event keeps its action.
    f->_file->setCurrentText(QStringLiteral("    "));
    f->Button1->click();
    // One more message than before: each refused click gives its own warning.
    EXPECT_EQ(Service.messages().size(), 2u);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(event.FileName, QStringLiteral("/music/a.mp3"));
    f->Button2->click();
    EXPECT_EQ(f->result(), QDialog::Rejected);
    EXPECT_EQ(event.FileName, QStringLiteral("/music/a.mp3"));
}

// Whether an action can be played as an overlay depends on its text. Every event here asks for it,
// so the check box shows what the editor makes of the request.
TEST_F(EventEditorTest, OverlayFollowsTheAction) {
    struct Case {
        const char* action;
        bool overlay;
    };
    const Case cases[] = {{"setvol 50", false}, {"stop", true}, {"getfile /lists/x.txt", true},
                          {"/music/a.mp3", true}, {"/music/list.m3u", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        TSchedule event;
        event.FileName = QString::fromLatin1(c.action);
        event.Above = true;
        auto f = Open(event);
        EXPECT_EQ(f->cbAbove->isEnabled(), c.overlay);
        EXPECT_EQ(f->cbAbove->isChecked(), c.overlay);
        // For a command that cannot be an overlay the box is disabled and also unchecked, although
        // the event has Above set, and the insert options are off as well.
        if (!c.overlay) {
            EXPECT_FALSE(f->cbInsertPosition->isEnabled());
            EXPECT_FALSE(f->rightnow->isEnabled());
            EXPECT_FALSE(f->cbShuffle->isEnabled());
        } else {
            // Overlay on: the music level and its companions, not the insert options.
            EXPECT_TRUE(f->tbgain->isEnabled());
            EXPECT_TRUE(f->chPausePlaylist->isEnabled());
            EXPECT_TRUE(f->chOverrideRelay->isEnabled());
            EXPECT_FALSE(f->cbInsertPosition->isEnabled());
            // Overlay and the insert options exclude each other: unchecking the box takes the
            // level slider away and gives the insert position back.
            f->cbAbove->setChecked(false);
            EXPECT_FALSE(f->tbgain->isEnabled());
            EXPECT_TRUE(f->cbInsertPosition->isEnabled());
        }
    }
}

// PendingAction is global and is used up by the first new event that is opened. The second editor
// must start with an empty action although the first is still open.
TEST_F(EventEditorTest, PendingActionGoesIntoTheNextNewEvent) {
    frm_event::PendingAction = QStringLiteral("/music/from-elsewhere.mp3");
    TSchedule first;
    auto f = Open(first, true);
    EXPECT_EQ(f->_file->currentText(), QStringLiteral("/music/from-elsewhere.mp3"));
    EXPECT_TRUE(frm_event::PendingAction.isEmpty());
    // Deleting and saving as new need an event that already exists, so both buttons are hidden
    // here.
    EXPECT_FALSE(f->Button6->isVisible());
    EXPECT_FALSE(f->Button7->isVisible());
    TSchedule second;
    auto g = Open(second, true);
    EXPECT_TRUE(g->_file->currentText().isEmpty());
}

// The hours dialog hands its values to the editor, not to the event. Each block opens a fresh
// event and checks what OK or Cancel of the editor makes of them.
TEST_F(EventEditorTest, StartOptionsAndTheHoursDialog) {
    // Fixed time switched to "Hours" without the dialog: the start-time list.
    {
        TSchedule event;
        event.FileName = QStringLiteral("stop");
        event.AdditionalTime = QStringLiteral("1899-12-30 06:15:00;0;1111111");
        auto f = Open(event);
        EXPECT_FALSE(f->Button5->isEnabled());
        f->rbHours->setChecked(true);
        EXPECT_TRUE(f->Button5->isEnabled());
        // The fixed time box and the button for the hours dialog take turns: only the one that
        // belongs to the chosen start mode is enabled.
        EXPECT_FALSE(f->_time->isEnabled());
        f->Button1->click();
        EXPECT_EQ(event.TimeType, 2);
        EXPECT_EQ(event.AdditionalTime, QStringLiteral("1899-12-30 06:15:00;0;1111111"));
    }
    // Confirmed on its Hours page: the hours grid with the dialog's values.
    {
        TSchedule event;
        event.FileName = QStringLiteral("stop");
        event.TimeType = 2;
        auto f = Open(event);
        // With TimeType 2 the dialog opens on its list of start times; the function then changes
        // to the hours grid, and that page decides the mode the event gets.
        WhenModal<THoursFrm>([](THoursFrm* d) {
            EXPECT_TRUE(d->rbMultiple->isChecked());
            d->rbHours->setChecked(true);
            // The boxes are numbered from 1, so box 8 sets the eighth place of the mask.
            d->CheckBox[8]->setChecked(true);
            d->edMinutes->setText(QStringLiteral("0, 30"));
            d->nbSecond->setValue(15);
            d->Button1->click();
        });
        f->Button5Click();
        // Until this click the event is unchanged; OK of the editor is what writes the mode and
        // the three texts.
        f->Button1->click();
        EXPECT_EQ(event.TimeType, 1);
        EXPECT_EQ(event.Hours, QStringLiteral("000000010000000000000000"));
        EXPECT_EQ(event.Minutes, QStringLiteral("0, 30"));
        EXPECT_EQ(event.Seconds, QStringLiteral("15"));
    }
    // Confirmed, then the editor cancelled: only a wrongly sized mask was mended; the next
    // editor starts from the event.
    {
        TSchedule event;
        event.FileName = QStringLiteral("stop");
        event.TimeType = 1;
        // Four places instead of 24. The mask is replaced by 24 zeros, not padded, so its ones are
        // lost, and this happens in the event even if the editor is cancelled.
        event.Hours = QStringLiteral("1111");
        event.Minutes = QStringLiteral("10");
        event.Seconds = QStringLiteral("5");
        event.AdditionalTime = QStringLiteral("1899-12-30 06:15:00;0;1111111");
        auto f = Open(event);
        WhenModal<THoursFrm>([](THoursFrm* d) {
            EXPECT_EQ(d->edMinutes->text(), QStringLiteral("10"));
            // The single entry of AdditionalTime arrives in the dialog even though the mode is the
            // hours grid, so both pages get their data.
            EXPECT_EQ(d->FTimeArr.size(), 1);
            d->CheckBox[25]->setChecked(true);
            d->edMinutes->setText(QStringLiteral("45"));
            d->FTimeArr.clear();
            d->Button1->click();
        });
        f->Button5Click();
        // Cancelling the editor has to throw away the values that the hours dialog had already
        // confirmed: minute 45 and the emptied list.
        f->Button2->click();
        EXPECT_EQ(event.Hours, QString(24, QLatin1Char('0')));
        EXPECT_EQ(event.Minutes, QStringLiteral("10"));
        EXPECT_EQ(event.Seconds, QStringLiteral("5"));
        EXPECT_EQ(event.AdditionalTime, QStringLiteral("1899-12-30 06:15:00;0;1111111"));
        EXPECT_EQ(event.TimeType, 1);
        auto g = Open(event);
        // The first editor left no start time waiting in the global PendingStartTime, so the
        // second shows the event's own minute, 10, and not 45.
        EXPECT_FALSE(frm_event::PendingStartTime.Valid);
        QString minutes;
        WhenModal<THoursFrm>([&minutes](THoursFrm* d) {
            minutes = d->edMinutes->text();
            d->Button2->click();
        });
        g->Button5Click();
        EXPECT_EQ(minutes, QStringLiteral("10"));
    }
}

// Covers the signs beside the repeat settings, which compare the repeats with the length of a day,
// and the label with the time of the last repeat.
TEST_F(EventEditorTest, RepeatSignsAndLastRepeat) {
    struct Case {
        int period, count;
        bool limit;
        bool warning, error;
    };
    // 60 x 24 is 1440 minutes, exactly a day, and shows no sign; 60 x 25 is 1500 and warns; 60 x
    // 49 is 2940 and is an error. A period of 1441 is an error even with one repeat, though its
    // product is below the 1500 that only warns. Without a limit no sign is shown.
    const Case cases[] = {{60, 24, true, false, false}, {60, 25, true, true, false},  {60, 49, true, false, true},
                          {1441, 1, true, false, true}, {1441, 1, false, false, false}, {60, 49, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " x " << c.count << (c.limit ? " limited" : ""));
        TSchedule event;
        event.FileName = QStringLiteral("stop");
        event.bRepeat = true;
        event.RepeatLimit = c.limit;
        event.nRepeatPer = c.period;
        event.nRepeat = c.count;
        auto f = Open(event);
        EXPECT_EQ(f->imgRptWarning->isVisible(), c.warning);
        EXPECT_EQ(f->imgRptError->isVisible(), c.error);
        f->Button1->click(); // the signs never block OK
        EXPECT_EQ(f->result(), QDialog::Accepted);
    }
    // Makes the expected times independent of the 12-hour clock of the en_US locale.
    Profile.ForceClock24h = true;
    TSchedule event;
    event.FileName = QStringLiteral("stop");
    event.Time = 0.5;
    event.bRepeat = true;
    event.RepeatLimit = true;
    event.nRepeatPer = 15;
    event.nRepeat = 4;
    auto f = Open(event);
    // The start counts as the first of the four runs, so three periods are added: noon plus 3 x 15
    // minutes is 12:45, not 13:00.
    EXPECT_EQ(f->Label10->text(), QStringLiteral("Last repeat:  12:45:00"));
    QStringList visible;
    // Each menu action carries its period in minutes as data, so the test reads the choice from
    // there and not from the translated captions.
    for (QAction* a : f->pmInterval->actions())
        if (a->isVisible()) visible << QString::number(a->data().toInt());
    EXPECT_EQ(visible.join(','), QStringLiteral("60,120,180,240,360,480,720"));
    f->N1hour1Click(f->pmInterval->actions()[2]);
    EXPECT_EQ(f->nbRepeatPer->value(), 180);
    // The label follows the new period at once: 3 x 180 minutes are 9 hours after noon.
    EXPECT_EQ(f->Label10->text(), QStringLiteral("Last repeat:  21:00:00"));
}

// The group's colour is kept as a tag at the end of its name, while the colours of the sample are
// fields of the event. Both are changed through the scripted colour dialog.
TEST_F(EventEditorTest, ColoursAndGroupTag) {
    TSchedule event;
    event.FileName = QStringLiteral("stop");
    event.GroupName.clear();
    auto f = Open(event);
    f->Changegroupcolor1Click();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Group name is empty!"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONWARNING);
    EXPECT_TRUE(Service.colorRequests().empty());

    struct Case {
        TColor colour;
        const char* text;
    };
    for (const Case& c : {Case{clRed, "News[#Red]"}, Case{TColor(0x00804020), "News[#00804020]"}}) {
        // A tag that names no colour is replaced by the new one; a second tag must not be added
        // behind it.
        f->edGroupName->setCurrentText(QStringLiteral("News[#Nonsense]"));
        Service.answerColor(qint32(c.colour));
        f->Changegroupcolor1Click();
        EXPECT_EQ(f->edGroupName->currentText(), QString::fromLatin1(c.text));
        // ExtractColorTag cuts the tag out of the string it is given, so it works on a copy. The
        // copy then shows the bare group name.
        QString name = f->edGroupName->currentText();
        EXPECT_EQ(qint32(cv_scheduler::ExtractColorTag(name)), qint32(c.colour));
        EXPECT_EQ(name, QStringLiteral("News"));
    }
    // The last tag is the next dialog's start colour.
    Service.answerColor(std::nullopt);
    f->Changegroupcolor1Click();
    EXPECT_EQ(Service.colorRequests().back().first, 0x00804020);

    // Sample colours with the profile's custom colours in and out; reset to the defaults.
    Profile.CustomColors = {QStringLiteral("ColorA=102030")};
    // The second argument is the list of custom colours the dialog hands back; it replaces the one
    // in the profile.
    Service.answerColor(0x0000FF, QStringList{QStringLiteral("ColorA=0000FF")});
    f->Changebackground1Click();
    EXPECT_EQ(Service.colorRequests().back().second, QStringList{QStringLiteral("ColorA=102030")});
    EXPECT_EQ(Profile.CustomColors, QStringList{QStringLiteral("ColorA=0000FF")});
    // In TColor the lowest byte is red, so 0x0000FF is pure red.
    EXPECT_EQ(qint32(f->PanelColor), 0x0000FF);
    // The field alone would not prove that the sample is repainted, so a point near its left edge
    // is read from a rendered picture.
    const QImage red = testkit::Render(f->Panel1);
    EXPECT_EQ(qint32(testkit::ColorAt(red, 4, red.height() / 2)), 0x0000FF);
    f->Button1->click();
    EXPECT_EQ(qint32(event.BackColor), 0x0000FF);
    EXPECT_EQ(event.GroupName, QStringLiteral("News[#00804020]"));
    auto g = Open(event);
    // The reset changes only the editor; the system colours reach the event with the click on OK.
    g->Resettodefault1Click();
    g->Button1->click();
    EXPECT_EQ(qint32(event.FontColor), qint32(clWindowText));
    EXPECT_EQ(qint32(event.BackColor), qint32(clWindow));
}

// Three ways out of the editor that must leave the original event alone: a saved copy, a deletion,
// and sweepers that were chosen but then cancelled.
TEST_F(EventEditorTest, SaveAsNewDeleteAndSweepers) {
    TSchedule event;
    SetEveryField(event);
    const QString before = Stored(event);
    {
        auto f = Open(event);
        f->edTaskName->setText(QStringLiteral("Copy"));
        f->Button7->click();
        EXPECT_EQ(f->result(), QDialog::Accepted);
        EXPECT_TRUE(f->SaveAsNew);
        EXPECT_EQ(Stored(event), before);
        // Hands the ownership of the copy to the caller, while EditItem goes on pointing to it;
        // the copy therefore has to live as long as that pointer is used.
        std::unique_ptr<TSchedule> copy = f->TakeNewItem();
        ASSERT_TRUE(copy);
        EXPECT_EQ(f->EditItem, copy.get());
        EXPECT_NE(copy->Id, event.Id);
        EXPECT_EQ(copy->TaskName, QStringLiteral("Copy"));
        EXPECT_EQ(copy->FileName, event.FileName);
        EXPECT_EQ(copy->FillersSource, event.FillersSource);
    }
    {
        auto f = Open(event);
        // No keeps the editor open and the mark unset, so the same button can be tried again with
        // Yes.
        Service.answerMessage(ui::IDNO);
        f->Button6->click();
        EXPECT_FALSE(f->DeleteItem);
        EXPECT_TRUE(f->isVisible());
        Service.answerMessage(ui::IDYES);
        f->Button6->click();
        EXPECT_TRUE(f->DeleteItem);
        // A deletion closes the editor with the result of Cancel. A caller has to look at
        // DeleteItem to tell the two apart, and has to remove the event itself: it is still
        // unchanged here.
        EXPECT_EQ(f->result(), QDialog::Rejected);
        EXPECT_EQ(Service.messages().back().text, com_settings::LangStrings[31]);
        EXPECT_EQ(Service.messages().back().caption, QStringLiteral("Delete event(s)"));
        EXPECT_EQ(Stored(event), before);
    }
    // Sweepers: the dialog starts from the event; Cancel keeps them, OK writes the four.
    frames_services::TFillersValues seen;
    frames_services::Services().FillersDialog = [&seen](frames_services::TFillersValues& v) {
        // The values are passed by reference: on the way in they are those of the event, and they
        // have to be copied before the next line overwrites them with the answer.
        seen = v;
        v = {QStringLiteral("/music/other"), 10, true, false};
        return true;
    };
    {
        auto f = Open(event);
        f->btFillersClick();
        EXPECT_EQ(seen.Source, QStringLiteral("/music/sweepers"));
        EXPECT_EQ(seen.MaxAmount, 45);
        // The sweepers dialog was confirmed, but its values are only held by the editor, and
        // Cancel drops them.
        f->Button2->click();
        EXPECT_EQ(Stored(event), before);
    }
    {
        auto f = Open(event);
        f->btFillersClick();
        f->Button1->click();
        EXPECT_EQ(event.FillersSource, QStringLiteral("/music/other"));
        EXPECT_EQ(event.FillerMaxAmount, 10);
        EXPECT_TRUE(event.FillersRecurse);
        EXPECT_FALSE(event.FillerAllowMax);
    }
}

// Saving the defaults writes the state of the editor to a file of its own, independent of whether
// the event is saved afterwards.
TEST_F(EventEditorTest, DefaultEventFile) {
    TSchedule event;
    event.FileName = QStringLiteral("/music/a.mp3");
    // A mask of the full 24 places, because one of another size would be replaced in the event
    // even on Cancel and spoil the comparison with the text taken before.
    event.Hours = QString(24, QLatin1Char('0'));
    const QString before = Stored(event);
    auto f = Open(event);
    f->cbInsertPosition->setCurrentIndex(1);
    f->cbInsertType->setCurrentIndex(1);
    WhenModal<THoursFrm>([](THoursFrm* d) {
        d->rbHours->setChecked(true);
        d->CheckBox[1]->setChecked(true);
        d->edMinutes->setText(QStringLiteral("7"));
        d->Button1->click();
    });
    f->Button5Click();
    f->btDefaultClick();
    // Success is silent; only a failure shows a message, as the last part of the test checks.
    EXPECT_TRUE(Service.messages().empty());
    f->Button2->click();
    EXPECT_EQ(Stored(event), before);

    // The file holds every option shown and new-event sweepers.
    TSchedule stored;
    // Preset to values other than the expected ones, so 120 and true must come from ReadEvent and
    // not from what the object already held.
    stored.FillersRecurse = false;
    stored.FillerMaxAmount = 1;
    TIniFile ini(frm_event::DefaultEventFileName());
    ASSERT_FALSE(ini.ReadError());
    cv_scheduler::ReadEvent(ini, stored, QStringLiteral("DefaultEvent"));
    EXPECT_EQ(stored.FileName, QStringLiteral("/music/a.mp3"));
    EXPECT_TRUE(stored.ClearMainPlaylist);
    EXPECT_FALSE(stored.Enqueue);
    EXPECT_TRUE(stored.DoNotMarkAsScheduled);
    // Box 1 of the dialog is the first place of the mask.
    EXPECT_EQ(stored.Hours, QStringLiteral("100000000000000000000000"));
    EXPECT_EQ(stored.Minutes, QStringLiteral("7"));
    // The hours are stored although the fixed time is still the chosen mode: the dialog was opened
    // by a direct call, and the editor never switched to "Hours".
    EXPECT_EQ(stored.TimeType, 0);
    EXPECT_EQ(stored.FillerMaxAmount, 120);
    EXPECT_TRUE(stored.FillersRecurse);

    // A file that cannot be written is reported; the editor stays as it was.
    QFile::remove(frm_event::DefaultEventFileName());
    // A folder in the place of the file makes the writing fail. The file has to be removed first,
    // or the folder could not be created under the same name.
    ASSERT_TRUE(QDir().mkpath(frm_event::DefaultEventFileName()));
    auto g = Open(event);
    g->btDefaultClick();
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_TRUE(Service.messages()[0].text.startsWith(QStringLiteral("Error saving default option set for event: ")));
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(Service.messages()[0].flags, ui::MB_ICONERROR);
    EXPECT_TRUE(g->isVisible());
}

// Runs the editor through the hook that the scheduler frame calls, and checks what comes back in
// the request for each way of closing it.
TEST_F(EventEditorTest, SchedulerFrameProtocol) {
    frm_event::InstallEventEditor();
    TSchedule event;
    event.FileName = QStringLiteral("stop");
    event.Hours = QString(24, QLatin1Char('0'));
    const QString before = Stored(event);
    struct Case {
        const char* name;
        std::function<void(TEventFrm*)> act;
        // What the caller should see: the return value, whether Owned holds a copy, and whether
        // DeleteItem is set.
        bool ok, copy, deleted;
    };
    const Case cases[] = {
        {"OK", [](TEventFrm* d) { d->Button1->click(); }, true, false, false},
        {"save as new", [](TEventFrm* d) { d->Button7->click(); }, true, true, false},
        {"save as new refused, then cancel",
         [](TEventFrm* d) {
             // The emptied action makes "save as new" fail and keeps the editor open. The refused
             // attempt must not leave a copy behind once the editor is cancelled.
             d->_file->setCurrentText(QString());
             d->Button7->click();
             d->Button2->click();
         },
         false, false, false},
        {"delete", [this](TEventFrm* d) {
             Service.answerMessage(ui::IDYES);
             d->Button6->click();
         }, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEventEditRequest r;
        r.EditItem = &event;
        r.GroupNames = {QStringLiteral("News"), QStringLiteral("Music")};
        QStringList groups;
        // Set up before the call, because EditEvent blocks until the editor is closed. The group
        // names are read first, as the action closes the dialog.
        WhenModal<TEventFrm>([&c, &groups](TEventFrm* d) {
            for (int i = 0; i < d->edGroupName->count(); ++i) groups << d->edGroupName->itemText(i);
            c.act(d);
        });
        // False stands for both Cancel and a deletion; DeleteItem tells them apart.
        EXPECT_EQ(fr_scheduler::Hooks().EditEvent(r), c.ok);
        EXPECT_EQ(groups, r.GroupNames);
        EXPECT_EQ(bool(r.Owned), c.copy);
        // With a copy, EditItem is redirected to the object that Owned holds, so the copy lives
        // only as long as the request or whoever takes it over; otherwise it still points to the
        // original event.
        EXPECT_EQ(r.EditItem, c.copy ? r.Owned.get() : &event);
        EXPECT_EQ(r.DeleteItem, c.deleted);
        EXPECT_EQ(Stored(event), before);
    }
    // The hook is shared by the whole program, so it is taken out again.
    fr_scheduler::Hooks().EditEvent = nullptr;
}

TEST_F(EventEditorTest, TranslationAndLayout) {
    // Has to be written before an editor is opened. The colon at the end of a caption is not
    // shown, "At:" becomes "At", and the digit in inspos1 and exp3 is the index of the item in its
    // box.
    WriteLangFile("[Schedule.Captions]\r\nLabel2=At:\r\nGroupBox1=Weekdays:\r\ninspos1=Replace all\r\nexp3=Valid until\r\n");
    for (const char* locale : {"en_US", "en_GB"}) {
        SCOPED_TRACE(locale);
        // Set before the editor is opened, since the first day of the week decides how its day
        // boxes are laid out.
        UseLocale(QString::fromLatin1(locale));
        const bool monday = QLatin1String(locale) == QLatin1String("en_GB");
        TSchedule event;
        event.FileName = QStringLiteral("stop");
        auto f = Open(event);
        EXPECT_EQ(f->Label2->text(), QStringLiteral("At"));
        EXPECT_EQ(f->GroupBox1->text(), QStringLiteral("Weekdays"));
        EXPECT_EQ(f->cbInsertPosition->itemText(1), QStringLiteral("Replace all"));
        EXPECT_EQ(f->cbExpires->itemText(3), QStringLiteral("Valid until"));
        // Day boxes left to right in weekday order, the tab order following.
        QList<QCheckBox*> order;
        // cb_ is indexed from Sunday = 0, wherever the boxes stand. With Monday first the index is
        // (i + 1) % 7: i = 0 gives 1, Monday, and i = 6 gives 0, Sunday, at the right end.
        for (int i = 0; i < 7; ++i) order << f->cb_[monday ? (i + 1) % 7 : i];
        for (int i = 1; i < 7; ++i) {
            EXPECT_GT(order[i]->x(), order[i - 1]->x());
            // Each box must be directly followed by the next in the focus chain, with no other
            // widget between them.
            EXPECT_EQ(order[i - 1]->nextInFocusChain(), order[i]);
        }
        EXPECT_GE(f->_time->width(), 87);
        EXPECT_LE(f->_time->width(), 114);
    }
    const QString out = testkit::GalleryDir();
    QDir().mkpath(out);
    TSchedule single;
    SetEveryField(single);
    auto f = Open(single);
    // The pictures are only saved for viewing; the test checks that the file could be written, not
    // what it shows.
    EXPECT_TRUE(testkit::Render(f.get(), Face).save(QDir(out).filePath(QStringLiteral("frames_event_editor.png"))));
    TSchedule multiple;
    multiple.FileName = QStringLiteral("/music/a.mp3\r\nstop");
    auto g = Open(multiple);
    EXPECT_TRUE(testkit::Render(g.get(), Face).save(QDir(out).filePath(QStringLiteral("frames_event_editor_multiple.png"))));
}

// Checks the year in the date box when an event recurs every year, then Escape and Enter as the
// keyboard's Cancel and OK.
TEST_F(EventEditorTest, KeyboardAndEveryYear) {
    TSchedule event;
    event.FileName = QStringLiteral("stop");
    event.Hours = QString(24, QLatin1Char('0'));
    event.EveryYear = true;
    event.UseDate = true;
    const QString before = Stored(event);
    auto f = Open(event);
    EXPECT_EQ(f->_date->displayFormat(), QStringLiteral("M/d/**")); // en_US "M/d/yy"
    // Unchecking brings the year back into the format at once. The change is not saved, because
    // the editor is then left with Escape.
    f->Everyyear1->setChecked(false);
    EXPECT_EQ(f->_date->displayFormat(), QLocale().dateFormat(QLocale::ShortFormat));
    // Escape is Cancel: nothing saved.
    testkit::KeyTap(f->edTaskName, Qt::Key_Escape);
    EXPECT_EQ(f->result(), QDialog::Rejected);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(Stored(event), before);
    // Enter in a text box is OK.
    auto g = Open(event);
    g->edTaskName->setText(QStringLiteral("By keyboard"));
    // The key has to reach the text box as it would while typing; Enter there must confirm the
    // editor and save the new name.
    g->edTaskName->setFocus();
    testkit::KeyTap(g->edTaskName, Qt::Key_Return);
    EXPECT_EQ(g->result(), QDialog::Accepted);
    EXPECT_EQ(event.TaskName, QStringLiteral("By keyboard"));
}

// The colour sample and the repeat period open their menus from the keyboard; the boxes whose
// caption is a check box, a radio button or a unit, the edit fields of the editable boxes,
// the music-level slider and the buttons that show a sign carry names of their own, and no
// control a screen reader reaches in the shown editor is without one.
TEST_F(EventEditorTest, MenusByKeyboardAndNamesForScreenReaders) {
    platform::SimulatedClock clock(QDateTime(QDate(2026, 5, 1), QTime(10, 0)));
    clock.install(); // menus opened less than 100 ms after the last one closed are swallowed
    TSchedule event;
    event.FileName = QStringLiteral("stop");
    auto f = Open(event);
    EXPECT_TRUE(f->Panel1->focusPolicy() & Qt::TabFocus);
    struct Case {
        QWidget* target;
        int key;
        Qt::KeyboardModifiers mods;
        QMenu* menu;
    } cases[] = {{f->Panel1, Qt::Key_Menu, Qt::NoModifier, f->PopupMenu1},
                 {f->Panel1, Qt::Key_F10, Qt::ShiftModifier, f->PopupMenu1},
                 {f->Panel1, Qt::Key_Space, Qt::NoModifier, f->PopupMenu1},
                 {f->nbRepeatPer, Qt::Key_Menu, Qt::NoModifier, f->pmInterval},
                 {f->nbRepeatPer, Qt::Key_F10, Qt::ShiftModifier, f->pmInterval},
                 {f->nbRepeatPer, Qt::Key_F10, Qt::NoModifier, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target->objectName().toStdString() << " key " << c.key);
        // Moves the simulated clock well past the 100 ms, or the menu of each later case would be
        // swallowed.
        clock.advance(1000);
        QMenu* seen = nullptr;
        // An open menu runs its own event loop, so the key press may not return until the menu is
        // closed. The timer fires inside that loop, notes which menu is up and closes it.
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (seen) seen->close();
        });
        testkit::KeyTap(c.target, c.key, c.mods);
        // If no menu opened, the timer may still be waiting. It has to run now, while the
        // variables it refers to still exist, and seen then stays null.
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, c.menu);
    }
    const std::pair<QWidget*, const char*> names[] = {
        {f->_time, "Start time"},           {f->_date, "Start date"},
        {f->nbRepeatPer, "Repeat every (minutes)"}, {f->nbRepeatCnt, "Limit to (times)"},
        {f->nbDurationLimit, "Duration limit (seconds)"}, {f->DateDel, "Expiry date"},
        {f->TimeDel, "Expiry time"},        {f->Panel1, "Colours"},
        {f->tbgain, "Set music level to:"}, {f->_file->lineEdit(), "Playlist/track filename or command"},
        {f->edGroupName->lineEdit(), "Group"}, {f->btDate, "Start date options"},
        {f->btExpDate, "Expiry date options"}, {f->Button5, "Choose hours"},
        {f->Button4, "Select file"},        {f->BitBtn3, "Multiple event actions"},
        {f->Button3, "Help"}};
    for (const auto& [w, name] : names) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(name)) << w->objectName().toStdString();
    }
    static const QList<QAccessible::Role> controls{QAccessible::Button,  QAccessible::CheckBox,     QAccessible::RadioButton,
                                                   QAccessible::Slider,  QAccessible::EditableText, QAccessible::ComboBox,
                                                   QAccessible::SpinBox, QAccessible::Separator};
    QStringList unnamed;
    int reached = 0;
    // A std::function, because the lambda calls itself through its name.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* AParent) {
        for (int i = 0; i < AParent->childCount(); ++i) {
            QAccessibleInterface* c = AParent->child(i);
            // An invisible element is skipped with everything below it, since the walk goes no
            // deeper from here.
            if (!c || c->state().invisible) continue;
            // Only the roles in the list count. Other elements, such as groups and labels, need no
            // name here, but their children are still visited.
            reached += controls.contains(c->role());
            if (controls.contains(c->role()) && c->text(QAccessible::Name).isEmpty())
                unnamed << (c->object() ? c->object()->objectName() : QStringLiteral("?")) + QStringLiteral(" of ") +
                               (AParent->object() ? AParent->object()->objectName() : QString());
            walk(c);
        }
    };
    walk(QAccessible::queryAccessibleInterface(f.get()));
    // Guards the check that follows: a walk that found nothing would also report no unnamed
    // control and pass.
    EXPECT_GT(reached, 40) << "the walk did not reach the editor's controls";
    EXPECT_EQ(unnamed.join(QStringLiteral(", ")).toStdString(), "");
    // The spin boxes are tied to their labels as well, so a label's shortcut key, if it has one,
    // leads to its box.
    EXPECT_EQ(f->Label4->buddy(), f->nbRepeatPer);
    EXPECT_EQ(f->Label6->buddy(), f->nbRepeatCnt);
    EXPECT_EQ(f->lbDurationSec->buddy(), f->nbDurationLimit);
}
