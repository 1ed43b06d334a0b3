// The scheduler frame's event tree as the engine rebuilds it: the weekday and enabled filter,
// groups and collapsed groups, the selection and scroll offset over rebuilds, the row height
// and the column captions of the language file.
#include "scheduler_frame_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>

using namespace schedframetest;

namespace {

class SchedulerTree : public SchedulerFrameTest {};

QString Date(int y, int m, int d) { return QStringLiteral("DateTime=") + hv_utils::FormatDateTimeStr(DT(y, m, d)); }

} // namespace

TEST_F(SchedulerTree, RememberedHeightStartsAtZero) {
    TSchedulerFr::SetItemHeight(-1);
    EXPECT_EQ(fr_scheduler::RememberedItemHeight(), 0);
}

TEST_F(SchedulerTree, RowHeightOfEveryFrame) {
    Load({{QStringLiteral("A"), {}}, {QStringLiteral("B"), {QStringLiteral("GroupName=G")}}});
    TSchedulerFr* a = NewFrame();
    TSchedulerFr* b = NewFrame();
    for (TSchedulerFr* f : {a, b}) f->show();
    TSchedulerFr::SetItemHeight(23);
    TSchedulerFr::SetItemHeight(-1); // the remembered height
    QCoreApplication::processEvents();
    for (TSchedulerFr* f : {a, b})
        for (const QString& row : {QStringLiteral("A"), QStringLiteral("G"), QStringLiteral("B")})
            EXPECT_EQ(f->EventList()->visualRect(f->Model()->IndexOf(NodeOf(f, row))).height(), 23) << row.toStdString();
    TSchedulerFr::SetItemHeight(0);
}

TEST_F(SchedulerTree, ViewOptionsReplayedFromASavedTab) {
    Load({{QStringLiteral("Weekend"), {QStringLiteral("Days=1000001"), QStringLiteral("GroupName=W")}},
          {QStringLiteral("Monday"), {QStringLiteral("Days=0100000"), QStringLiteral("GroupName=M")}},
          {QStringLiteral("Off"), {QStringLiteral("EnabledEvent=0")}}});
    TSchedulerFr* F = NewFrame();
    TSchedulerViewOptions o;
    o.ShowFilters = true;
    o.FilterEnabled = true;
    o.Days = QStringLiteral("0100001");
    o.MinimizedGroups = QStringList{QStringLiteral("w")};
    F->ReplayViewOptions(o);
    EXPECT_EQ(Rows(F), (QStringList{QStringLiteral("[W]"), QStringLiteral("  Weekend"), QStringLiteral("[M]"), QStringLiteral("  Monday")}));
    EXPECT_FALSE(F->EventList()->isExpanded(F->Model()->IndexOf(NodeOf(F, QStringLiteral("W")))));
    EXPECT_EQ(F->ViewOptions().Days, QStringLiteral("0100001"));
    // A day text that is not 7 characters leaves the boxes as they are.
    o.Days = QStringLiteral("10");
    o.ShowGroups = false;
    F->ReplayViewOptions(o);
    EXPECT_EQ(F->ViewOptions().Days, QStringLiteral("0100001"));
    EXPECT_EQ(Rows(F), (QStringList{QStringLiteral("Weekend"), QStringLiteral("Monday")}));
    EXPECT_FALSE(F->ViewOptions().ShowGroups);
}

TEST_F(SchedulerTree, WeekdayAndEnabledFilter) {
    Load({{QStringLiteral("TueDated"), {QStringLiteral("UseDate=1"), QStringLiteral("UseDaysOfWeek=0"), Date(2025, 6, 3)}},
          {QStringLiteral("Weekend"), {QStringLiteral("Days=1000001")}},
          {QStringLiteral("Neither"), {QStringLiteral("UseDaysOfWeek=0")}},
          {QStringLiteral("Off"), {QStringLiteral("UseDaysOfWeek=0"), QStringLiteral("EnabledEvent=0")}}});
    TSchedulerFr* F = NewFrame();
    F->Showgroups1->trigger(); // no groups here anyway; the rows stay flat
    const QStringList all{QStringLiteral("TueDated"), QStringLiteral("Weekend"), QStringLiteral("Neither"), QStringLiteral("Off")};
    // The panel hidden: every event, whatever the boxes say.
    F->cb_day[1]->click();
    EXPECT_EQ(Rows(F), all);

    struct TCase {
        const char* Name;
        QList<int> Days; // checked boxes (0 = Sunday)
        bool EnabledOnly;
        QStringList Shown;
    } cases[] = {
        {"Tuesday", {2}, false, {QStringLiteral("TueDated"), QStringLiteral("Neither"), QStringLiteral("Off")}},
        {"Saturday", {6}, false, {QStringLiteral("Weekend"), QStringLiteral("Neither"), QStringLiteral("Off")}},
        {"Sunday", {0}, false, {QStringLiteral("Weekend"), QStringLiteral("Neither"), QStringLiteral("Off")}},
        {"Monday", {1}, false, {QStringLiteral("Neither"), QStringLiteral("Off")}},
        {"every day, enabled only", {0, 1, 2, 3, 4, 5, 6}, true, all.mid(0, 3)},
        {"no day", {}, false, {}},
    };
    F->Filter1->trigger();
    EXPECT_FALSE(F->pnFilter->isHidden());
    EXPECT_EQ(F->cb_day[0]->text(), QStringLiteral("Su"));
    EXPECT_EQ(F->cb_all->text(), QStringLiteral("All"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // "All" off clears every day; each day box then adds itself and leaves the others.
        if (F->cb_all->isChecked()) F->cb_all->click();
        else {
            F->cb_all->click();
            F->cb_all->click();
        }
        for (QCheckBox* b : F->cb_day) EXPECT_FALSE(b->isChecked());
        EXPECT_TRUE(Rows(F).isEmpty());
        for (int d : c.Days) F->cb_day[d]->click();
        for (int d = 0; d < 7; ++d) EXPECT_EQ(F->cb_day[d]->isChecked(), c.Days.contains(d));
        if (F->chFilterEnabled->isChecked() != c.EnabledOnly) F->chFilterEnabled->click();
        EXPECT_EQ(Rows(F), c.Shown);
    }
}

// In a narrow frame the filter row wraps: every box lies inside the panel, in week order, and
// the event list starts below the last row; widening the frame puts them back in one row.
TEST_F(SchedulerTree, FilterBoxesStayInsideANarrowFrame) {
    TSchedulerFr* F = NewFrame();
    F->show();
    F->Filter1->trigger();
    const auto check = [&](int AWidth, bool AOneRow) {
        SCOPED_TRACE(AWidth);
        F->resize(AWidth, 400);
        QCoreApplication::processEvents();
        const QRect panel = F->pnFilter->rect();
        QList<QCheckBox*> boxes{F->chFilterEnabled, F->cb_all};
        for (QCheckBox* c : F->cb_day) boxes << c;
        for (QCheckBox* c : boxes) EXPECT_TRUE(panel.contains(c->geometry())) << c->objectName().toStdString();
        for (int i = 1; i < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i]->y() > boxes[i - 1]->y() || (boxes[i]->y() == boxes[i - 1]->y() && boxes[i]->x() >= boxes[i - 1]->geometry().right()));
        EXPECT_EQ(boxes.last()->y() == 0, AOneRow);
        EXPECT_GE(F->EventList()->y(), F->pnFilter->geometry().bottom());
    };
    check(290, false);
    check(180, false);
    check(700, true);
}

TEST_F(SchedulerTree, GroupsCollapsedGroupsAndSelection) {
    Load({{QStringLiteral("A"), {QStringLiteral("GroupName=News")}},
          {QStringLiteral("B"), {}},
          {QStringLiteral("C"), {QStringLiteral("GroupName=news")}},
          {QStringLiteral("D"), {QStringLiteral("GroupName=Ads[#Red]")}}});
    TSchedulerFr* F = NewFrame();
    const QStringList grouped{QStringLiteral("[News]"), QStringLiteral("  A"), QStringLiteral("  C"), QStringLiteral("B"),
                              QStringLiteral("[Ads[#Red]]"), QStringLiteral("  D")};
    EXPECT_EQ(Rows(F), grouped);
    // The group row shows its name without the colour tag, in the main column only, bold and
    // in the tag's colour.
    const QModelIndex ads = F->Model()->IndexOf(NodeOf(F, QStringLiteral("Ads[#Red]")), F->MainColumn());
    EXPECT_EQ(ads.data().toString(), QStringLiteral("Ads"));
    EXPECT_TRUE(ads.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(NodeOf(F, QStringLiteral("Ads[#Red]"))->Data.GroupColor, clRed);
    EXPECT_EQ(F->Model()->IndexOf(NodeOf(F, QStringLiteral("News")), TSchedulerFr::colName).data().toString(), QString());

    // Collapsed by the operator: stays collapsed over rebuilds and over groups off and on.
    F->EventList()->collapse(F->Model()->IndexOf(NodeOf(F, QStringLiteral("News"))));
    EXPECT_EQ(F->MinimizedGroups(), QStringList{QStringLiteral("News")});
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_FALSE(F->EventList()->isExpanded(F->Model()->IndexOf(NodeOf(F, QStringLiteral("News")))));
    EXPECT_TRUE(F->EventList()->isExpanded(F->Model()->IndexOf(NodeOf(F, QStringLiteral("Ads[#Red]")))));
    F->Showgroups1->trigger();
    EXPECT_EQ(Rows(F), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    EXPECT_EQ(F->MinimizedGroups(), QStringList{QStringLiteral("News")});
    F->Showgroups1->trigger();
    EXPECT_EQ(Rows(F), grouped);
    EXPECT_FALSE(F->EventList()->isExpanded(F->Model()->IndexOf(NodeOf(F, QStringLiteral("News")))));

    // A rebuild keeps only the first selected event selected.
    Select(F, {QStringLiteral("B"), QStringLiteral("D")});
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(F->SelectedEvents(), QList<TSchedule*>{EventNamed(QStringLiteral("B"))});
    EXPECT_TRUE(F->btsedit->isEnabled());

    // "Collapse all" and "Expand all" pass through the same marks.
    F->Collapseall1->trigger();
    EXPECT_EQ(F->MinimizedGroups(), (QStringList{QStringLiteral("News"), QStringLiteral("Ads[#Red]")}));
    F->Expandall1->trigger();
    EXPECT_TRUE(F->MinimizedGroups().isEmpty());
    F->Collapseall1->trigger();

    // The group's events gone: the group row goes and so does its collapsed mark.
    cv_scheduler::ClearScheduleTrees();
    cv_scheduler::Events().Delete(2);
    cv_scheduler::Events().Delete(0);
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(Rows(F), (QStringList{QStringLiteral("B"), QStringLiteral("[Ads[#Red]]"), QStringLiteral("  D")}));
    EXPECT_EQ(F->MinimizedGroups(), QStringList{QStringLiteral("Ads[#Red]")});
}

TEST_F(SchedulerTree, ScrollOffsetSurvivesARebuildInEveryFrame) {
    std::vector<TEv> evs;
    for (int i = 0; i < 200; ++i) evs.push_back({QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')), {}});
    Load(evs);
    TSchedulerFr* a = NewFrame();
    TSchedulerFr* b = NewFrame();
    for (TSchedulerFr* f : {a, b}) f->show();
    QCoreApplication::processEvents();
    ASSERT_GT(a->EventList()->verticalScrollBar()->maximum(), 40);
    a->EventList()->verticalScrollBar()->setValue(40);
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(a->EventList()->verticalScrollBar()->value(), 40);
    EXPECT_EQ(b->EventList()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(b->Model()->AllNodes().size(), 200u);
}

TEST_F(SchedulerTree, ColumnCaptionsFromTheLanguageFile) {
    com_settings::SystemIni()->SetLangDir(QStringLiteral("Test"));
    ASSERT_TRUE(testutil::writeFile(Program + QStringLiteral("Lang/Test/lang.ini"),
                                    "[ScheduleColumns]\r\nc9=Days\r\nc4=Over\r\nc10=By hand\r\n"));
    TSchedulerFr* F = NewFrame();
    EXPECT_EQ(F->Model()->headerData(TSchedulerFr::colWeekDays, Qt::Horizontal).toString(), QStringLiteral("Days"));
    EXPECT_EQ(F->Model()->headerData(TSchedulerFr::colOverlay, Qt::Horizontal).toString(), QStringLiteral("Over"));
    EXPECT_EQ(F->Model()->headerData(TSchedulerFr::colManual, Qt::Horizontal).toString(), QStringLiteral("By hand"));
    EXPECT_EQ(F->Model()->headerData(TSchedulerFr::colRunIn, Qt::Horizontal).toString(), QStringLiteral("Run in"));
    EXPECT_EQ(F->RunNow1->text(), QStringLiteral("Run Now (Ctrl+U)"));

    // A tree without exactly 11 columns cannot be translated.
    QStandardItemModel ten(0, 10);
    F->EventList()->setModel(&ten);
    try {
        F->Translate();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Scheduler list column name read error.");
    }
    F->EventList()->setModel(F->Model());
    F->EventList()->setSelectionModel(F->Selection());
}
