// The event-log list of the window (filters, menu, double click, entry commands, entries
// dragged onto a playlist), the scheduler's switches in the log and the upcoming scheduler
// event over the next-track bar.
#include "HvPageControl.h"
#include "HvVirtualTrees.h"
#include "NowPlayingBar.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_report.h"
#include "cv_scheduler.h"
#include "dm_services.h"
#include "fr_playlist.h"
#include "fr_scheduler.h"
#include "frames_services.h"
#include "onair_fixture.h"
#include "test_util.h"
#include "timer.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTreeView>

using onairtest::OnAirTest;

namespace {

class EventLogTest : public OnAirTest {
protected:
    void SetUp() override {
        OnAirTest::SetUp();
        cv_report::CreateMainLog();
    }
    void TearDown() override {
        frames_services::ResetServices();
        cv_scheduler::Events().Clear();
        OnAirTest::TearDown();
        cv_report::FreeMainLog();
    }
    QTreeView* list() const { return form->lvReport(); }
    int rows() const { return list()->model()->rowCount(); }
    int rowOf(const QString& AEvent) const {
        auto* m = static_cast<TMainLogModel*>(list()->model());
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->Entry(i)->Event == AEvent) return i;
        return -1;
    }
    void select(const QList<int>& ARows) {
        list()->selectionModel()->clearSelection();
        for (int r : ARows)
            list()->selectionModel()->select(list()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void trigger(const char* AName) {
        QAction* a = form->Action(AName);
        ASSERT_NE(a, nullptr) << AName;
        a->trigger();
    }
};

} // namespace

// The filters of "Show log entries"; the menu's track commands only for an entry with a file;
// "Copy" takes the first selected row; the double click opens the database log or pre-listens;
// "Open file location" hands over only an existing local file.
TEST_F(EventLogTest, FiltersMenuAndEntryCommands) {
    const QString track = soxTone(QStringLiteral("song.wav"), 1);
    QDir().mkpath(path(QStringLiteral("Log")));
    ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("Log/databaselog.txt")), "db\n"));
    Start();
    ASSERT_EQ(list()->model(), cv_report::MainLog()->Model());
    EXPECT_EQ(list()->accessibleName(), QStringLiteral("Event log"));
    cv_report::AddReport(QStringLiteral("Song started"), rtNone, track); // a track line
    cv_report::AddReport(QStringLiteral("Event News started"), rtScheduler);
    cv_report::AddReport(QStringLiteral("Stream lost"), rtError, QStringLiteral("http://user:secret@example.net/live"));
    cv_report::AddReport(QStringLiteral("Database error"), rtError, QStringLiteral("DB_LOG"));
    const int all = rows();
    // Each filter shows its kind only (the start-up wrote lines of its own too).
    const struct {
        const char* item;
        const char* kind;
        QStringList shown;
    } filters[] = {{"Errors1", "error", {QStringLiteral("Stream lost"), QStringLiteral("Database error")}},
                   {"Scheduler1", "scheduler", {QStringLiteral("Event News started")}},
                   {"Tracks1", "", {QStringLiteral("Song started")}}};
    auto* model = static_cast<TMainLogModel*>(list()->model());
    for (const auto& f : filters) {
        trigger(f.item);
        EXPECT_LT(rows(), all) << f.item;
        for (int i = 0; i < rows(); ++i) EXPECT_EQ(model->Entry(i)->Kind, QLatin1String(f.kind)) << f.item;
        for (const QString& t : f.shown) EXPECT_GE(rowOf(t), 0) << f.item << " " << t.toStdString();
    }
    trigger("All1");
    EXPECT_EQ(rows(), all);

    // The menu: the three track commands need an entry with a file.
    const int song = rowOf(QStringLiteral("Song started")), news = rowOf(QStringLiteral("Event News started"));
    select({news});
    onAir()->LogMenuPopup();
    for (const char* name : {"Showplaylistentry1", "Openfilelocation1", "Cuemark2"}) EXPECT_FALSE(form->Action(name)->isVisible()) << name;
    select({song});
    onAir()->LogMenuPopup();
    for (const char* name : {"Showplaylistentry1", "Openfilelocation1", "Cuemark2"}) EXPECT_TRUE(form->Action(name)->isVisible()) << name;
    // Copy: the first of two selected rows.
    select({news, song});
    trigger("Copy1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), std::min(news, song) == song ? QStringLiteral("Song started")
                                                                                 : QStringLiteral("Event News started"));
    // Double click: the database log opens; another file is pre-listened.
    QStringList prelistened;
    frames_services::Services().ShowPrelistenWindow = [&](const QString& F, IPrelistenTrackEnum*) { prelistened << F; };
    select({rowOf(QStringLiteral("Database error"))});
    onAir()->lvReportDblClick();
    ASSERT_EQ(Service.openedUrls().size(), 1u);
    EXPECT_EQ(QFileInfo(Service.openedUrls()[0]).canonicalFilePath(), QFileInfo(path(QStringLiteral("Log/databaselog.txt"))).canonicalFilePath());
    EXPECT_TRUE(prelistened.isEmpty());
    select({song});
    onAir()->lvReportDblClick();
    EXPECT_EQ(prelistened, QStringList{track});
    select({news});
    onAir()->lvReportDblClick();
    EXPECT_EQ(prelistened.size(), 1);
    // Open file location: the local file only.
    select({song});
    trigger("Openfilelocation1");
    select({rowOf(QStringLiteral("Stream lost"))});
    trigger("Openfilelocation1");
    EXPECT_EQ(Service.shownFiles(), std::vector<QString>{track});
    // Nothing selected: every entry command does nothing.
    select({});
    for (const char* name : {"Copy1", "Showplaylistentry1", "Openfilelocation1", "Cuemark2"}) trigger(name);
    onAir()->lvReportDblClick();
    EXPECT_EQ(Service.shownFiles().size(), 1u);
}

// "Show in playlist": a row of a list on another tab switches there and selects the row; a
// deleted item, or an entry without one, does nothing.
TEST_F(EventLogTest, ShowInPlaylist) {
    Start();
    ASSERT_GE(form->PageCount(), 2);
    const QString tone = soxTone(QStringLiteral("t.wav"), 1);
    TPlaylist* second = form->PageFrame(1)->Playlist();
    for (int i = 0; i < 5; ++i) second->AddTrack(tone, TPlaylistAddParams());
    TPlaylistItem* item = second->Items(3);
    cv_report::AddReport(QStringLiteral("About row 4"), rtPlayback, tone, nullptr, item->ItemId);
    cv_report::AddReport(QStringLiteral("About nothing"), rtPlayback, tone, nullptr, -1);
    form->SetActivePageIndex(0);
    select({rowOf(QStringLiteral("About nothing"))});
    trigger("Showplaylistentry1");
    EXPECT_EQ(form->ActivePageIndex(), 0);
    select({rowOf(QStringLiteral("About row 4"))});
    trigger("Showplaylistentry1");
    EXPECT_EQ(form->ActivePageIndex(), 1);
    EXPECT_EQ(form->PageFrame(1)->SelectedRows(), QList<qint32>{3});
    form->SetActivePageIndex(0);
    second->DelTrack(3);
    trigger("Showplaylistentry1");
    EXPECT_EQ(form->ActivePageIndex(), 0);
}

// The scheduler's switches reach the log through the state that switches it, once each: the
// frames' view state (in use once a user logged in; installed here whatever ran before) and
// the "scheduler" command. Nothing before the heartbeat is enabled, nothing for suspended.
TEST_F(EventLogTest, SchedulerSwitchesInTheLog) {
    Start();
    fr_scheduler::SchedulerState(); // the view state the login installs
    const auto logged = [] {
        QStringList out;
        for (const auto& e : cv_report::MainLog()->List())
            if (e->Event.startsWith(QStringLiteral("Schedule:"))) out << e->Event;
        return out;
    };
    const QStringList atStart = logged();
    const auto since = [&] { return logged().mid(atStart.size()); };
    const auto exec = [this](const char* ACmd) { dm->ExecCmd(QLatin1String(ACmd), -1, TCmdOrigin::Remote); };
    core()->Heartbeat()->SetEnabled(false);
    dm_services::SetSchedulerOn(dm_services::cbChecked);
    dm_services::SetSchedulerOn(dm_services::cbUnchecked);
    EXPECT_EQ(since(), QStringList());
    core()->Heartbeat()->SetEnabled(true);
    dm_services::SetSchedulerOn(dm_services::cbGrayed);
    EXPECT_EQ(since(), QStringList());
    dm_services::SetSchedulerOn(dm_services::cbChecked);
    dm_services::SetSchedulerOn(dm_services::cbUnchecked);
    EXPECT_EQ(since(), (QStringList{QStringLiteral("Schedule: On"), QStringLiteral("Schedule: Off")}));
    exec("scheduler off");
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbGrayed);
    exec("scheduler on");
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbChecked);
    EXPECT_EQ(since(), (QStringList{QStringLiteral("Schedule: On"), QStringLiteral("Schedule: Off"), QStringLiteral("Schedule: On")}));
    dm_services::SetSchedulerOn(dm_services::cbUnchecked);
}

// Of two flashing events the first blinks over the next-track bar, 750 ms shown and 750 ms
// hidden, with its countdown; the scheduler switched off clears the flashing and hides both;
// another view style shows the bare name without countdown.
TEST_F(EventLogTest, UpcomingEventBlinks) {
    Start();
    dm_services::SetSchedulerOn(dm_services::cbChecked);
    // Due in a minute or more: flashing all through the test, never started (a start ends it).
    UpcomingEvent(QStringLiteral("News"), 60);
    UpcomingEvent(QStringLiteral("Weather"), 90);
    plmain::TOnAir* a = onAir();
    clock.advance(1500);
    const bool first = !a->lScheduleEvent->isHidden();
    EXPECT_EQ(a->lScheduleEvent->Title(), QStringLiteral("Upcoming Event: News"));
    EXPECT_FALSE(a->lScheduleEventToStart->isHidden());
    clock.advance(750);
    EXPECT_NE(!a->lScheduleEvent->isHidden(), first);
    clock.advance(750);
    EXPECT_EQ(!a->lScheduleEvent->isHidden(), first);
    core()->Heartbeat()->UpdateTimeLabels();
    // The event's run-in text (the refresh recomputes it right after the label took it).
    const QString countdown = a->lScheduleEventToStart->text();
    EXPECT_TRUE(countdown.startsWith(QStringLiteral("00:00:5"))) << countdown.toStdString();
    // The event deleted: the countdown keeps its text, nothing is read from it.
    cv_scheduler::Events().Delete(0);
    core()->Heartbeat()->UpdateTimeLabels();
    EXPECT_EQ(a->lScheduleEventToStart->text(), countdown);
    clock.advance(750);
    EXPECT_EQ(a->lScheduleEvent->Title(), QStringLiteral("Upcoming Event: Weather"));
    // Another view style: the name alone, no countdown.
    core()->Profile()->NowPlayingViewStyle = 1;
    clock.advance(750);
    EXPECT_EQ(a->lScheduleEvent->Title(), QStringLiteral("Weather"));
    EXPECT_TRUE(a->lScheduleEventToStart->isHidden());
    // Off: flashing cleared, both hidden at the next run.
    dm_services::SetSchedulerOn(dm_services::cbUnchecked);
    clock.advance(750);
    EXPECT_FALSE(cv_scheduler::Events().Items(0)->Flashing);
    EXPECT_TRUE(a->lScheduleEvent->isHidden());
    EXPECT_TRUE(a->lScheduleEventToStart->isHidden());
}

// The log's list is a drag source the playlists know by its class: a drop takes the file of
// the first selected entry (one entry only), nothing for an entry without a file.
TEST_F(EventLogTest, EntriesDraggedOntoAPlaylist) {
    Start();
    ASSERT_NE(qobject_cast<TVirtualTreeLog*>(list()), nullptr);
    EXPECT_TRUE(list()->dragEnabled());
    cv_report::AddReport(QStringLiteral("About first"), rtPlayback, QStringLiteral("/music/first.mp3"), nullptr, -1);
    cv_report::AddReport(QStringLiteral("About second"), rtPlayback, QStringLiteral("/music/second.mp3"), nullptr, -1);
    cv_report::AddReport(QStringLiteral("About nothing"), rtPlayback, QString(), nullptr, -1);
    const int first = rowOf(QStringLiteral("About first")), second = rowOf(QStringLiteral("About second"));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const QString upper = first < second ? QStringLiteral("/music/first.mp3") : QStringLiteral("/music/second.mp3");
    struct Case {
        QList<int> rows;
        QStringList taken;
    } cases[] = {
        {{second}, {"/music/second.mp3"}},
        {{first, second}, {upper}},
        {{rowOf(QStringLiteral("About nothing"))}, {}},
    };
    TPlaylistFr target;
    for (const Case& c : cases) {
        target.Playlist()->ClearPlaylist(cfAll);
        select(c.rows);
        EXPECT_TRUE(target.FLVDragOver(list(), nullptr));
        target.FLVDragDrop(list(), nullptr, QPoint(5, 5));
        QStringList names;
        for (qint32 i = 0; i < target.Playlist()->Count(); ++i) names << target.Playlist()->Items(i)->FN;
        EXPECT_EQ(names, c.taken);
    }
}
