// The scheduler views over a small fake frame: groups and collapsed groups, selection and
// scroll over a rebuild, the day filter, weekday texts, image indexes; running events; the
// Name=Value exchange; the ad-scheduler update.
#include <QFile>
#include <QRegularExpression>

#include "events_fixture.h"
#include "hv_utils_text.h"
#include "mainthread.h"
#include "job_hooks.h"
#include "service_hooks.h"
#include "test_util.h"

#include <atomic>
#include <thread>

using cv_scheduler::Events;

namespace {

// A tree kept as text rows: "group" or "  event" under its group, "event" at the top.
struct FakeFrame : cv_scheduler::IScheduleFrameView {
    struct Node {
        QString group;
        TSchedule* event = nullptr;
        Node* parent = nullptr;
        bool expanded = false;
    };
    std::vector<std::unique_ptr<Node>> nodes;
    Node* selected = nullptr;
    bool skip = false, groupsShown = true, filter = false, enabledOnly = false;
    bool days[7] = {};
    QStringList minimized;
    int scroll = 0, updates = 0, sorts = 0, repaints = 0;
    bool inUpdate = false;

    bool SkipListUpdate() const override { return skip; }
    void CancelSkipListUpdate() override { skip = false; }
    bool ShowGroups() const override { return groupsShown; }
    QStringList& MinimizedGroups() override { return minimized; }
    bool FilterShown() const override { return filter; }
    bool DayChecked(int d) const override { return days[d]; }
    bool FilterEnabledOnly() const override { return enabledOnly; }
    int ScrollOffset() const override { return scroll; }
    void SetScrollOffset(int v) override { scroll = v; }
    void BeginTreeUpdate() override {
        inUpdate = true;
        ++updates;
    }
    void EndTreeUpdate() override { inUpdate = false; }
    TSchedule* FirstSelectedEvent() const override { return selected ? selected->event : nullptr; }
    void ClearTree() override {
        selected = nullptr;
        nodes.clear();
        scroll = 0; // a cleared tree scrolls to the top
    }
    TNode AddGroupNode(const QString& n) override {
        nodes.push_back(std::make_unique<Node>(Node{n, nullptr, nullptr, false}));
        return nodes.back().get();
    }
    TNode AddEventNode(TNode p, TSchedule* e, TColor) override {
        nodes.push_back(std::make_unique<Node>(Node{QString(), e, static_cast<Node*>(p), false}));
        return nodes.back().get();
    }
    void SelectNode(TNode n) override { selected = static_cast<Node*>(n); }
    void SetExpanded(TNode n, bool e) override { static_cast<Node*>(n)->expanded = e; }
    void SortTree() override { ++sorts; }
    void UpdateRunIn() override {}
    void RepaintTree() override { ++repaints; }

    QStringList rows() const {
        QStringList r;
        for (const auto& n : nodes) {
            if (!n->event)
                r << n->group + (n->expanded ? "" : " (collapsed)");
            else
                r << (n->parent ? "  " : "") + n->event->TaskName;
        }
        return r;
    }
};

} // namespace

struct ViewsTest : EventStartTest {
    FakeFrame frame;
    void SetUp() override {
        EventStartTest::SetUp();
        cv_scheduler::RegisterScheduleFrame(&frame);
        cv_scheduler::SetActiveScheduleFrame(&frame);
    }
    void TearDown() override {
        cv_scheduler::UnregisterScheduleFrame(&frame);
        cv_scheduler::SetWeekDayLetters(QString());
        EventStartTest::TearDown();
    }
    TSchedule* named(const QString& task, const QString& group) {
        return event("x.wav", [&](TSchedule& e) {
            e.TaskName = task;
            e.GroupName = group;
        });
    }
};

TEST_F(ViewsTest, GroupsCollapsedGroupsSelectionAndScroll) {
    named("a1", "A");
    TSchedule* b1 = named("b1", "B[#red]");
    named("n1", "");
    named("a2", "a");
    frame.minimized = {"A", "Gone"};
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(frame.rows(), QStringList({"A (collapsed)", "  a1", "B[#red]", "  b1", "n1", "  a2"}));
    EXPECT_EQ(frame.minimized, QStringList({"A"})); // "Gone" is no group any more
    EXPECT_FALSE(frame.inUpdate);

    // Selection and scroll survive a rebuild.
    frame.SelectNode(frame.nodes[3].get());
    frame.scroll = 40;
    cv_scheduler::UpdateScheduleLists(true);
    EXPECT_EQ(frame.FirstSelectedEvent(), b1);
    EXPECT_EQ(frame.scroll, 40);

    // Group A goes away: its collapsed mark goes too.
    Events().Delete(0);
    Events().Delete(2);
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(frame.rows(), QStringList({"B[#red]", "  b1", "n1"}));
    EXPECT_TRUE(frame.minimized.isEmpty());

    // A frame that asked to skip the rebuild keeps its tree once.
    frame.skip = true;
    named("c1", "");
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(frame.rows().size(), 3);
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_EQ(frame.rows().size(), 4);
}

TEST_F(ViewsTest, DayFilter) {
    frame.filter = true;
    frame.days[1] = true; // Monday only
    struct Case {
        const char* days;
        bool useDays, useDate, enabled;
        double date;
        bool passes;
    };
    const double monday = schedDT(2025, 6, 2), tuesday = schedDT(2025, 6, 3);
    for (const Case& c : {Case{"0100000", true, false, true, 0, true}, Case{"0011111", true, false, true, 0, false},
                          Case{"0000000", false, true, true, monday, true}, Case{"0000000", false, true, true, tuesday, false},
                          Case{"0100000", true, true, true, tuesday, true}, Case{"1111111", false, false, true, 0, true}}) {
        TSchedule q;
        for (int i = 0; i < 7; ++i) q.Days[size_t(i)] = c.days[i];
        q.UseDaysOfWeek = c.useDays;
        q.UseDate = c.useDate;
        q.Time = c.date;
        EXPECT_EQ(cv_scheduler::EventPassesFilter(frame, q), c.passes) << c.days << " " << c.useDate;
    }
    TSchedule off;
    off.EnabledEvent = false;
    EXPECT_TRUE(cv_scheduler::EventPassesFilter(frame, off));
    frame.enabledOnly = true;
    EXPECT_FALSE(cv_scheduler::EventPassesFilter(frame, off));
    frame.filter = false;
    EXPECT_TRUE(cv_scheduler::EventPassesFilter(frame, off));
}

TEST_F(ViewsTest, WeekdayTextsAndImages) {
    cv_scheduler::SetWeekDayLetters("S|M|T|W|T|F|S");
    const TCharMask<7> mask{'1', '1', '1', '1', '1', '0', '0'};
    const QChar d(0x2013);
    com_settings::GetFirstDayOfWeek();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // Sunday first
    com_settings::GetFirstDayOfWeek();
    EXPECT_EQ(cv_scheduler::FormatWeekDays(mask, true, false, 0), QString("SMTWT") + d + d);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // Monday first
    com_settings::GetFirstDayOfWeek();
    EXPECT_EQ(cv_scheduler::FormatWeekDays(mask, true, false, 0), QString("MTWT") + d + d + "S");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    com_settings::GetFirstDayOfWeek();
    // A single future date on a Wednesday; a past date gives nothing.
    EXPECT_EQ(cv_scheduler::FormatWeekDays(mask, false, true, schedDT(2025, 6, 4)), QString(3, d) + "[W]" + QString(3, d));
    EXPECT_EQ(cv_scheduler::FormatWeekDays(mask, false, true, schedDT(2025, 5, 28)), "");
    // The locale's own letters.
    cv_scheduler::SetWeekDayLetters(QString());
    EXPECT_EQ(cv_scheduler::FormatWeekDays(mask, false, false, 0), "SMTWTFS");
    QLocale::setDefault(QLocale::c());
    com_settings::GetFirstDayOfWeek();

    struct Case {
        QString file, task;
        bool repeat;
        int image;
    };
    for (const Case& c : {Case{"a.mp3\r\nb.mp3", "", false, 5}, Case{"a\r\nb", "", true, 6}, Case{"stop", "", false, 2},
                          Case{"setvol 5", "", true, 3}, Case{"/l/x.m3u8", "", false, 8},
                          Case{"http://h/x.m3u", "", false, 11}, Case{"/m/a.mp3", "", true, 12},
                          Case{"/m/a.mp3", "[Spotwell]", false, 13}}) {
        Events().Clear();
        event(c.file, [&](TSchedule& e) {
            e.bRepeat = c.repeat;
            e.TaskName = c.task;
        });
        cv_scheduler::UpdateItemImages();
        EXPECT_EQ(Events()[0]->ItemImageIndex, c.image) << c.file.toStdString();
    }
}

TEST_F(ViewsTest, RunningEventsIds) {
    EXPECT_EQ(cv_scheduler::AddRunningEvent("makelibrary x"), 1);
    EXPECT_EQ(cv_scheduler::AddRunningEvent("download y"), 2);
    cv_scheduler::RemoveRunningEvent(1);
    cv_scheduler::RemoveRunningEvent(7);
    ASSERT_EQ(cv_scheduler::GetRunningEvents().size(), 1);
    EXPECT_EQ(cv_scheduler::GetRunningEvents()[0].Name, "download y");
    EXPECT_EQ(cv_scheduler::AddRunningEvent("generate z"), 3);
    cv_scheduler::EndRunningEvents();
    EXPECT_EQ(cv_scheduler::AddRunningEvent("late"), -1);
}

// The lower layers' seam reaches the scheduler's list once the scheduler is installed, also
// from a worker thread (the list stays the main thread's); without it the seam gives -1.
TEST_F(ViewsTest, RunningEventSeam) {
    qint32 id = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        id = scheduler_hooks::AddRunningEvent("makelibrary Lib|/music");
        done = true;
    });
    ASSERT_TRUE(platform::waitServingMainThread([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_EQ(id, 1);
    ASSERT_EQ(cv_scheduler::GetRunningEvents().size(), 1);
    EXPECT_EQ(cv_scheduler::GetRunningEvents()[0].Name, "makelibrary Lib|/music");
    scheduler_hooks::RemoveRunningEvent(id);
    EXPECT_TRUE(cv_scheduler::GetRunningEvents().isEmpty());

    scheduler_hooks::SetRunningEventHandlers(nullptr, nullptr);
    EXPECT_EQ(scheduler_hooks::AddRunningEvent("makelibrary x"), -1);
    scheduler_hooks::RemoveRunningEvent(2); // nothing happens
    EXPECT_TRUE(cv_scheduler::GetRunningEvents().isEmpty());
}

TEST_F(ViewsTest, ExchangeRoundTripAndBadValues) {
    TSchedule a;
    a.TaskName = "News";
    a.FileName = "a.mp3\r\nb.mp3";
    a.Imm = true;
    a.MuteLev = 30;
    a.Time = schedDT(2025, 6, 2, 12, 30, 15);
    a.DelTaskTime = schedDT(2025, 7, 1);
    a.Days = {'0', '1', '0', '1', '0', '1', '0'};
    a.Weeks = {'1', '0', '1', '0', '1'};
    a.UseWeeks = true;
    a.FontColor = TColor(0x123456);
    a.GroupName = "G[#red]";
    a.ItemDurationTS = 1234567890123;
    a.FillersSource = "/fill";
    a.IntTimeToStart = 0.25;
    const QStringList lines = cv_scheduler::ScheduleToStrings(a);
    EXPECT_EQ(lines.mid(lines.size() - 4),
              QStringList({"Days=0101010", "Weeks=10101", "Time=2025-06-02 12:30:15", "DelTaskTime=2025-07-01 00:00:00"}));
    EXPECT_TRUE(lines.contains("EnabledEvent=True"));
    for (const QString& n : cv_scheduler::GetRuntimeFieldNames())
        if (n != "Days" && n != "Weeks") {
            EXPECT_TRUE(lines.filter(QRegularExpression("^" + n + "=")).isEmpty()) << n.toStdString();
        }
    TSchedule b;
    cv_scheduler::StringsToSchedule(b, lines);
    EXPECT_EQ(cv_scheduler::ScheduleToStrings(b), lines);

    // "true" in lower case reads false; a locale date for Time raises; a bad number raises.
    TSchedule c;
    cv_scheduler::StringsToSchedule(c, {"EnabledEvent=true", "Imm=True"});
    EXPECT_FALSE(c.EnabledEvent);
    EXPECT_TRUE(c.Imm);
    try {
        cv_scheduler::StringsToSchedule(c, {"EnabledEvent=True", "MuteLev=7", "Time=02/06/2025 12:00"});
        FAIL() << "no error";
    } catch (const cv_scheduler::EDeserializeError& e) {
        EXPECT_STREQ(e.what(), "Deserialize failed (date time error)");
    }
    // Fields go in declaration order: EnabledEvent comes before Time, MuteLev after it.
    EXPECT_TRUE(c.EnabledEvent);
    EXPECT_EQ(c.MuteLev, 50);
    EXPECT_THROW(cv_scheduler::StringsToSchedule(c, {"MuteLev=many"}), cv_scheduler::EDeserializeError);
    EXPECT_THROW(cv_scheduler::StringsToSchedule(c, {"IntTimeToStart=x"}), cv_scheduler::EDeserializeError);
    // Short masks copy what they hold.
    cv_scheduler::StringsToSchedule(c, {"Days=00"});
    EXPECT_EQ(QString::fromLatin1(c.Days.data(), 7), "0011111");
}

TEST_F(ViewsTest, SpotwellUpdateReplacesTheAdEventsAndKeepsAdsupdateFromStarting) {
    // The new set, written as the ad program would: an ad and the "adsupdate" event due this minute.
    event("/ads/new.mp3", [](TSchedule& e) { e.TaskName = "[Spotwell]"; });
    event("AdsUpdate", [](TSchedule& e) {
        e.TaskName = "[Spotwell]";
        e.Hours = QString(24, '1');
        e.Minutes = "0";
        e.Seconds = "0";
    });
    const QString fn = data.path() + "/ads.sdl";
    cv_scheduler::SaveEvents(fn, {soDoNotChangeCurrentFile});
    Events().Clear();
    event("/m/own.mp3", [](TSchedule& e) { e.TaskName = "Own"; });
    event("/ads/old.mp3", [](TSchedule& e) { e.TaskName = "[Spotwell]"; });

    cv_scheduler::UpdateSpotwellEvents(fn, true);
    QStringList files;
    for (int i = 0; i < Events().Count(); ++i) files << Events()[i]->FileName;
    EXPECT_EQ(files, QStringList({"/m/own.mp3", "/ads/new.mp3", "AdsUpdate"}));
    TSchedule* u = Events()[2];
    EXPECT_TRUE(u->StartFlag);
    EXPECT_DOUBLE_EQ(u->StartTime, cv_scheduler::SchedulerNow());
    EXPECT_EQ(u->IntTimeToStart, cv_scheduler::kNoStart);
    EXPECT_TRUE(logged("1:Spotwell: events successfully updated"));
    // The scheduler pass does not start it again this minute.
    state.SetSchedulerOn(cv_scheduler::cbChecked);
    cv_scheduler::CheckEvents();
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(reports.filter("Starting event").size(), 0);
}

// An ad update that cannot be read (missing, damaged) keeps the ads on air and says so as an
// error entry; an ad replaced by one of the same Id inside its start window keeps its start
// marks and is not started again.
TEST_F(ViewsTest, SpotwellUpdateKeepsTheAdsOnAFailureAndTheStartMarksOfAReplacedAd) {
    const QString good = data.path() + "/ads.sdl";
    const QString id = QStringLiteral("ADEVENTAAAAAAAAAAAAA");
    event("/ads/noon.mp3", [&id](TSchedule& e) {
        e.TaskName = "[Spotwell]";
        e.Id = id;
        e.Time = schedDT(2025, 1, 1, 12, 0, 0);
    });
    cv_scheduler::SaveEvents(good, {soDoNotChangeCurrentFile});
    ASSERT_TRUE(testutil::writeFile(data.path() + "/damaged.sdl", QByteArray("[a]\r\nTaskName=[Spotwell]\r\nFileName=x\0y\r\n", 40)));
    // The ad on air started a second ago (the clock shows 12:00:02).
    clock->advance(2000);
    TSchedule* old = Events()[0];
    cv_scheduler::StartEvent(0, false);
    const platform::TDateTime startedAt = old->StartTime;
    ASSERT_TRUE(old->StartFlag);
    reports.clear();

    for (const char* bad : {"/missing.sdl", "/damaged.sdl"}) {
        SCOPED_TRACE(bad);
        cv_scheduler::UpdateSpotwellEvents(data.path() + bad, true);
        ASSERT_EQ(Events().Count(), 1);
        EXPECT_EQ(Events()[0], old) << "the old ad was replaced";
        EXPECT_EQ(reports.filter(QRegularExpression("^3:Spotwell: events update failed \\(.+\\)$")).size(), 1)
            << reports.join('\n').toStdString();
        EXPECT_FALSE(logged("1:Spotwell: events successfully updated"));
        reports.clear();
    }

    cv_scheduler::UpdateSpotwellEvents(good, true);
    ASSERT_EQ(Events().Count(), 1);
    TSchedule* now = Events()[0];
    EXPECT_EQ(now->Id, id);
    EXPECT_TRUE(now->StartFlag);
    EXPECT_DOUBLE_EQ(now->StartTime, startedAt);
    EXPECT_TRUE(logged("1:Spotwell: events successfully updated"));
    state.SetSchedulerOn(cv_scheduler::cbChecked);
    reports.clear();
    for (int tick = 0; tick < 12; ++tick) {
        clock->advance(240);
        cv_scheduler::ClearStartFlags(cv_scheduler::SchedulerNow());
        cv_scheduler::CheckEvents();
    }
    EXPECT_EQ(reports.filter("Starting event").size(), 0) << "the ad started a second time";
}
