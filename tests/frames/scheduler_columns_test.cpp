// The event list's cells, sorting and colours: cell texts of the eleven columns, the header
// click cycle and the comparison rules, the 5 s re-sort, the column chooser, row and text
// colours in pixels, and rendered frames for review.
#include "scheduler_frame_fixture.h"

#include "frm_schedulercolumns.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

using namespace schedframetest;

namespace {

// These tests load a small events file, change fields of the loaded events directly, and then look
// at the result from the outside: as cell texts read through the model, as row order after header
// clicks, or as pixel colours of a rendered frame. The engine's event list and the tree's row
// order are separate: a header click moves rows, while Event(i) keeps naming the same event. The
// fixture's simulated clock drives the re-sort timer, so time passes when a test advances it.
// Fields set on an event reach the rows at the next sort or rebuild.
class SchedulerColumns : public SchedulerFrameTest {
protected:
    // Goes through the model's display role, so the text is asked for anew on each call and a
    // changed locale or event field shows without a rebuild.
    static QString Cell(TSchedulerFr* F, const QString& ATask, int AColumn) {
        return F->Model()->IndexOf(NodeOf(F, ATask), AColumn).data().toString();
    }
    // The centre of a cell in frame coordinates.
    static QPoint CellPoint(TSchedulerFr* F, const QString& ARow, int AColumn) {
        // visualRect answers in viewport coordinates, while the images are rendered from the whole
        // frame, so the point has to be mapped before a pixel is read there.
        const QRect r = F->EventList()->visualRect(F->Model()->IndexOf(NodeOf(F, ARow), AColumn));
        return F->EventList()->viewport()->mapTo(F, r.center());
    }
};

} // namespace

TEST_F(SchedulerColumns, CellTexts) {
    Profile.ForceClock24h = true;
    // The order here fixes the indexes used below: Hours 0, List 1, Dtmf 2, Overlay 3, Plain 4.
    // The hours key has 24 flags, one for each hour; those at positions 0 and 12 are set, which
    // gives "H (0,12)".
    Load({{QStringLiteral("Hours"), {QStringLiteral("TimeType=1"), QStringLiteral("Hours=100000000000100000000000"),
                                     QStringLiteral("Minutes=0,30"), QStringLiteral("Seconds=0")}},
          {QStringLiteral("List"), {QStringLiteral("TimeType=2"),
                                    QStringLiteral("AdditionalTime=2025-06-03 08:00:00;0;1111111|2025-06-03 20:00:00;0;1111111")}},
          {QStringLiteral("Dtmf"), {QStringLiteral("DTMFOn=1"), QStringLiteral("DTMFOnly=1"), QStringLiteral("DTMFString=12#")}},
          {QStringLiteral("Overlay"), {QStringLiteral("Immediately=1"), QStringLiteral("Above=1"), QStringLiteral("MuteLev=30")}},
          {QStringLiteral("Plain"), {QStringLiteral("MuteLev=30"), QStringLiteral("DateTime=2025-06-03 07:05:09")}}});
    // Run-in times are fractions of a day, so 0.5 is the 12:00:00 expected in the Dtmf row.
    Event(2)->IntTimeToStart = 0.5;
    // Replaces the path that Load wrote for List; the line break makes two actions of it, shown as
    // "multiple: a | b".
    Event(1)->FileName = QStringLiteral("a\r\nb");
    TSchedulerFr* F = NewFrame();
    struct {
        const char* Task;
        int Column;
        const char* Text;
    } cases[] = {
        {"Hours", TSchedulerFr::colTime, "H (0,12) M (0,30) S (0)"},
        {"List", TSchedulerFr::colTime, "(2) 08:00:00 20:00:00"},
        {"List", TSchedulerFr::colAction, "multiple: a | b"},
        {"Dtmf", TSchedulerFr::colTime, "12#"},
        {"Dtmf", TSchedulerFr::colRunIn, "12:00:00*"},
        {"Overlay", TSchedulerFr::colNoWait, "\u25CF"},
        {"Overlay", TSchedulerFr::colOverlay, "\u25CF"},
        {"Overlay", TSchedulerFr::colMusicLevel, "30"},
        {"Plain", TSchedulerFr::colMusicLevel, " "},
        {"Plain", TSchedulerFr::colOverlay, " "},
        {"Plain", TSchedulerFr::colTime, "07:05:09"},
        {"Plain", TSchedulerFr::colName, "Plain"},
        {"Plain", TSchedulerFr::colDate, " "},
        {"Plain", TSchedulerFr::colAction, "Plain.mp3 (C:\\Audio\\Plain.mp3)"},
    };
    // Overlay and Plain both load MuteLev=30, but Plain has no Above=1 and so shows no level. A
    // cell with nothing to show holds one blank, not an empty string. The expected texts go
    // through fromUtf8 because the dot is not ASCII.
    for (const auto& c : cases) EXPECT_EQ(Cell(F, QLatin1String(c.Task), c.Column), QString::fromUtf8(c.Text)) << c.Task << " " << c.Column;

    // A yearly date in a locale whose short date is dd.MM.yyyy.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The date texts below are built on this pattern, so a platform with other locale data stops
    // here instead of failing there. The fixture's destructor resets the default locale.
    ASSERT_EQ(QLocale().dateFormat(QLocale::ShortFormat), QStringLiteral("dd.MM.yyyy"));
    // Until now the date cell was blank because the event used no date. The time is replaced too,
    // so the day shown comes from the new value.
    Event(4)->UseDate = true;
    Event(4)->EveryYear = true;
    Event(4)->Time = DT(2025, 12, 25);
    // A yearly event keeps its full date, 2025-12-25, but the year is shown as four asterisks.
    EXPECT_EQ(Cell(F, QStringLiteral("Plain"), TSchedulerFr::colDate), QStringLiteral("25.12.****"));
    Event(4)->EveryYear = false;
    EXPECT_EQ(Cell(F, QStringLiteral("Plain"), TSchedulerFr::colDate), QStringLiteral("25.12.2025"));
}

TEST_F(SchedulerColumns, WeekDaysSortKey) {
    TSchedule q;
    BaseType::MaskFromText(q.Days, QStringLiteral("1000001"));
    // Position 0 of the mask is Sunday and position 6 is Saturday. In a week that starts on Sunday
    // these are the first and the last day, worth 64 and 1, so the key is 65.
    EXPECT_EQ(fr_scheduler::WeekDaysSortKey(q), 65);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The result is dropped: the call is made for its effect on the week start, which has to
    // follow the new locale before the key is computed.
    com_settings::GetFirstDayOfWeek();
    // With Monday first, Saturday is the sixth day, worth 2, and Sunday the seventh, worth 1: the
    // same mask now gives 3.
    EXPECT_EQ(fr_scheduler::WeekDaysSortKey(q), 3);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    com_settings::GetFirstDayOfWeek();
}

TEST_F(SchedulerColumns, HeaderClicksSortAndTheTimerResorts) {
    // Ungrouped events first, then the groups by name; run-in order with disabled events last.
    Load({{QStringLiteral("Later"), {}},
          {QStringLiteral("Soon"), {}},
          {QStringLiteral("Never"), {}},
          {QStringLiteral("Off"), {QStringLiteral("EnabledEvent=0")}},
          {QStringLiteral("Z1"), {QStringLiteral("GroupName=zeta")}},
          {QStringLiteral("A1"), {QStringLiteral("GroupName=Alpha")}}});
    // The values are chosen to set the rules against each other. Off has the smallest start of all
    // and still comes last among the ungrouped events because it is disabled; A1 starts after Z1,
    // yet Alpha comes before zeta.
    const double in[] = {0.3, 0.1, cv_scheduler::kNoStart, 0.05, 0.2, 0.4};
    for (int i = 0; i < 6; ++i) Event(i)->IntTimeToStart = in[i];
    TSchedulerFr* F = NewFrame();
    // Taken before the first click, to compare with the rows after sorting has been given up.
    const QStringList listOrder = Rows(F);
    // Emits the header's signal directly, so no mouse events and no section positions are
    // involved.
    auto click = [&](int c) { F->EventList()->header()->sectionClicked(c); };

    click(TSchedulerFr::colRunIn);
    EXPECT_EQ(Rows(F), (QStringList{QStringLiteral("Soon"), QStringLiteral("Later"), QStringLiteral("Never"), QStringLiteral("Off"),
                                    QStringLiteral("[Alpha]"), QStringLiteral("  A1"), QStringLiteral("[zeta]"), QStringLiteral("  Z1")}));
    click(TSchedulerFr::colRunIn);
    EXPECT_TRUE(F->SortDescending());
    // Descending turns round just the enabled ungrouped events, with kNoStart counting as the
    // latest start: Never, Later, Soon. Off stays below them and the groups stay in name order.
    const QStringList desc{QStringLiteral("Never"), QStringLiteral("Later"), QStringLiteral("Soon"), QStringLiteral("Off"),
                           QStringLiteral("[Alpha]"), QStringLiteral("  A1"), QStringLiteral("[zeta]"), QStringLiteral("  Z1")};
    EXPECT_EQ(Rows(F), desc);
    // A third click keeps the order until the next rebuild brings the list order back.
    click(TSchedulerFr::colRunIn);
    // The value -1 stands for no sort column; the rows are left as they are until something
    // rebuilds the tree.
    EXPECT_EQ(F->SortColumn(), -1);
    EXPECT_EQ(Rows(F), desc);
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(Rows(F), listOrder);

    // "Manual": manual starts on top both ways.
    Event(0)->ManualStart = DT(2025, 6, 3, 9, 0);
    // Never gets the earlier manual start, 8:00 against 9:00 for Later, so the two change places
    // between the ascending and the descending click while both stay above Soon and Off.
    Event(2)->ManualStart = DT(2025, 6, 3, 8, 0);
    click(TSchedulerFr::colManual);
    EXPECT_EQ(Rows(F).mid(0, 4), (QStringList{QStringLiteral("Never"), QStringLiteral("Later"), QStringLiteral("Soon"), QStringLiteral("Off")}));
    click(TSchedulerFr::colManual);
    EXPECT_EQ(Rows(F).mid(0, 2), (QStringList{QStringLiteral("Later"), QStringLiteral("Never")}));

    // The 5 s timer re-sorts the time columns only (the engine's pass, which would compute the
    // next starts itself, is held).
    cv_scheduler::SetSchedulerTimerEnabled(false);
    click(TSchedulerFr::colRunIn); // a new column: ascending
    // At 0.01 of a day Never now starts before Soon at 0.1, but its row moves only when the timer
    // fires, 5000 ms later.
    Event(2)->IntTimeToStart = 0.01;
    Clock.advance(5000);
    EXPECT_EQ(Rows(F).front(), QStringLiteral("Never"));
    click(TSchedulerFr::colAction);
    const QStringList byName = Rows(F);
    // The sort column is now an action text and not a time, so the next tick has to leave the rows
    // alone even though the text behind one of them has changed.
    Event(0)->FileName = QStringLiteral("Z:\\last.mp3");
    Clock.advance(5000);
    EXPECT_EQ(Rows(F), byName);

    // Sorting not allowed: the header state changes, the rows never move.
    Profile.AllowScheduleSort = false;
    cv_scheduler::UpdateScheduleLists(false);
    // Taken after the rebuild, because the rows were still in the order of the Action sort before
    // it.
    const QStringList unsorted = Rows(F);
    click(TSchedulerFr::colRunIn);
    // RunIn was not the sort column before these clicks, so they pass through ascending and
    // descending; neither may move a row.
    click(TSchedulerFr::colRunIn);
    EXPECT_EQ(Rows(F), unsorted);
}

TEST_F(SchedulerColumns, ScreenReaderSortMenu) {
    Load({{QStringLiteral("B"), {}}, {QStringLiteral("A"), {}}});
    TSchedulerFr* F = NewFrame();
    // The popup handler is called directly, without opening a menu. It decides about the sort
    // submenu on each call, so it has to run again after the mode or the columns change.
    F->pmSchedulerHeaderPopup();
    EXPECT_FALSE(F->Sort1->menuAction()->isVisible());
    com_settings::SystemIni()->ScreenReaderMode = true;
    F->EventList()->header()->setSectionHidden(TSchedulerFr::colDate, true);
    F->pmSchedulerHeaderPopup();
    ASSERT_TRUE(F->Sort1->menuAction()->isVisible());
    // The frame has eleven columns and the hidden Date column gets no entry, which leaves ten.
    ASSERT_EQ(F->Sort1->actions().size(), 10);
    QAction* name = nullptr;
    for (QAction* a : F->Sort1->actions())
        if (a->text() == QStringLiteral("Name")) name = a;
    ASSERT_NE(name, nullptr);
    // The entry does what a click on the header does. The file lists B before A, so the expected
    // order can only come from the sort.
    name->trigger();
    EXPECT_EQ(F->SortColumn(), TSchedulerFr::colName);
    EXPECT_EQ(Rows(F), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(SchedulerColumns, HidingEveryColumnMakesColumnZeroTheMainOne) {
    TSchedulerFr* F = NewFrame();
    EXPECT_EQ(F->MainColumn(), TSchedulerFr::colRunIn);
    // moveSection takes visual positions, hence the lookup. The main column is the one shown
    // first, so it changes from RunIn to Name.
    F->EventList()->header()->moveSection(F->EventList()->header()->visualIndex(TSchedulerFr::colName), 0);
    EXPECT_EQ(F->MainColumn(), TSchedulerFr::colName);
    // Queued before the action is triggered, because the dialog is modal and trigger does not
    // return until it closes; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TSchedulerColumnsFrm*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->CL->count(), 11);
        EXPECT_EQ(dlg->CL->item(4)->text(), QStringLiteral("Week days"));
        for (int i = 0; i < dlg->CL->count(); ++i) dlg->CL->item(i)->setCheckState(Qt::Unchecked);
        dlg->Button1->click();
    });
    F->Columns2->trigger();
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(F->EventList()->header()->isSectionHidden(i));
    // Name still has the first visual position, but with no visible column left the answer falls
    // back to RunIn.
    EXPECT_EQ(F->MainColumn(), TSchedulerFr::colRunIn);
}

TEST_F(SchedulerColumns, RowAndTreeColoursInPixels) {
    // A TColor keeps red in its lowest byte: 65535 is 0x00FFFF, full red and full green, which is
    // yellow.
    Load({{QStringLiteral("Yellow"), {QStringLiteral("BackColor=65535")}},
          {QStringLiteral("Flash"), {}},
          {QStringLiteral("Disabled"), {QStringLiteral("EnabledEvent=0"), QStringLiteral("BackColor=65535")}},
          {QStringLiteral("News1"), {QStringLiteral("GroupName=News[#Green]")}},
          {QStringLiteral("Other"), {}}});
    // Five seconds as a fraction of a day. UpdateRunIn below finds the start this close and sets
    // the event flashing.
    Event(1)->IntTimeToStart = 5.0 / 86400;
    TSchedulerFr* F = NewFrame();
    F->show();
    QCoreApplication::processEvents();
    fr_scheduler::SchedulerState().UpdateRunIn();
    ASSERT_TRUE(Event(1)->Flashing);
    fr_scheduler::SetSchedulerFlashColor(clRed);
    // The selection is moved to a row whose background is not read, so that its highlight does not
    // cover the colours checked below.
    Select(F, {QStringLiteral("Other")});
    const int col = TSchedulerFr::colDate; // an empty cell: the row's background only
    QImage img = testkit::Render(F);
    EXPECT_EQ(testkit::ColorAt(img, CellPoint(F, QStringLiteral("Yellow"), col)), TColor(0x00FFFF));
    EXPECT_EQ(testkit::ColorAt(img, CellPoint(F, QStringLiteral("Flash"), col)), clRed);
    const TColor window = hv_controls::FromQColor(qApp->palette().color(QPalette::Base));
    // The disabled event has the same BackColor as Yellow but is drawn on the plain base colour.
    EXPECT_EQ(testkit::ColorAt(img, CellPoint(F, QStringLiteral("Disabled"), col)), window);
    EXPECT_EQ(F->TextColor(NodeOf(F, QStringLiteral("Disabled")), false), clGray);
    // The colour comes from the ending of the group's name; the node keeps the name whole, ending
    // included, and is looked up by it.
    EXPECT_EQ(F->TextColor(NodeOf(F, QStringLiteral("News[#Green]")), false), clGreen);
    EXPECT_EQ(hv_controls::FromQColor(F->cbSchedule->palette().color(QPalette::WindowText)), clGreen);
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(img.save(testkit::GalleryDir() + QStringLiteral("/scheduler_on_groups.png")));

    // Selected: a flashing row's text in the flash colour, a disabled row's grey, any other
    // row's in the selection's own text colour.
    Select(F, {QStringLiteral("Flash"), QStringLiteral("Disabled"), QStringLiteral("Other")});
    img = testkit::Render(F);
    // Gives the whole cell and not a point, because glyphs cover few pixels: the checks count how
    // often a colour occurs inside it.
    const auto nameCell = [&](const QString& ARow) {
        const QRect r = F->EventList()->visualRect(F->Model()->IndexOf(NodeOf(F, ARow), TSchedulerFr::colName));
        return QRect(F->EventList()->viewport()->mapTo(F, r.topLeft()), r.size());
    };
    const TColor highlightText = hv_controls::FromQColor(F->EventList()->palette().color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_GT(testkit::CountColor(img, clRed, nameCell(QStringLiteral("Flash"))), 0);
    EXPECT_EQ(testkit::CountColor(img, highlightText, nameCell(QStringLiteral("Flash"))), 0);
    EXPECT_GT(testkit::CountColor(img, clGray, nameCell(QStringLiteral("Disabled"))), 0);
    EXPECT_GT(testkit::CountColor(img, highlightText, nameCell(QStringLiteral("Other"))), 0);
    EXPECT_EQ(testkit::CountColor(img, clRed, nameCell(QStringLiteral("Other"))), 0);
    Select(F, {QStringLiteral("Other")});

    // Switched off: the tree's own grey background and grey texts, a red "On".
    fr_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbUnchecked);
    img = testkit::Render(F);
    // The grey of the switched-off tree wins over the event's own yellow.
    EXPECT_EQ(testkit::ColorAt(img, CellPoint(F, QStringLiteral("Yellow"), col)), TColor(0xF4F4F4));
    // Five pixels above the lower edge of the viewport, below the last row, so the empty part of
    // the tree is checked as well.
    const QPoint below = F->EventList()->viewport()->mapTo(F, QPoint(20, F->EventList()->viewport()->height() - 5));
    EXPECT_EQ(testkit::ColorAt(img, below), TColor(0xF4F4F4));
    EXPECT_EQ(F->TextColor(NodeOf(F, QStringLiteral("Yellow")), false), clGray);
    EXPECT_EQ(hv_controls::FromQColor(F->cbSchedule->palette().color(QPalette::WindowText)), TColor(255));
    F->Filter1->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(testkit::Render(F).save(testkit::GalleryDir() + QStringLiteral("/scheduler_off_filter.png")));

    // A dark palette: the off tree is dark too.
    const QPalette before = qApp->palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    qApp->setPalette(dark);
    fr_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbUnchecked);
    img = testkit::Render(F);
    EXPECT_EQ(testkit::ColorAt(img, F->EventList()->viewport()->mapTo(F, QPoint(20, F->EventList()->viewport()->height() - 5))),
              TColor(0x252525));
    qApp->setPalette(before);
}
