// The event overview over real events files and the real engine on the simulated clock: the
// day's starts and their lengths (files measured from sox-made WAVs and M3U lists), filters,
// colours and lanes, the drawing (pixels), the CSV bytes, stop and deleted events, and the
// window with its filter dialog as the operator uses them.
#include "scheduler_frame_fixture.h"

#include "event_editor_fixture.h"

#include "disk_faults.h"
#include "frm_event.h"
#include "frm_eventoverview.h"
#include "frm_eventoverviewfilters.h"
#include "frm_print.h"
#include "hv_inifile.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

using namespace schedframetest;

namespace {

constexpr TDateTime kOverviewDay = 45811; // Tuesday 2025-06-03, the fixture's day

class EventOverviewTest : public SchedulerFrameTest {
protected:
    EventOverviewTest() { Media = Dir.filePath(QStringLiteral("media")) + u'/'; QDir().mkpath(Media); }
    ~EventOverviewTest() override { frm_eventoverview::FreeEventOverview(); }

    // Loads an events file of these events, each given as its "Key=Value" lines.
    void LoadEvents(const QList<QStringList>& AEvents) {
        QString text;
        for (qsizetype i = 0; i < AEvents.size(); ++i) {
            text += QStringLiteral("[e%1]\r\n").arg(i);
            for (const QString& k : AEvents[i]) text += k + QStringLiteral("\r\n");
        }
        const QString fn = Data + QStringLiteral("Presets/Schedule/overview.sdl");
        ASSERT_TRUE(testutil::writeFile(fn, text.toUtf8()));
        cv_scheduler::LoadEvents(fn, false);
        ASSERT_EQ(cv_scheduler::Events().Count(), AEvents.size());
    }
    static QStringList At(const QString& AName, const QString& ATime, const QString& AAction,
                          const QStringList& AMore = {}) {
        return QStringList{QStringLiteral("TaskName=") + AName, QStringLiteral("FileName=") + AAction,
                           QStringLiteral("DateTime=2025-06-03 ") + ATime} +
               AMore;
    }
    QString Wav(const QString& AName, int ASeconds) {
        const QString fn = Media + AName;
        EXPECT_TRUE(testutil::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                                              QStringLiteral("-b"), QStringLiteral("8"), QStringLiteral("-c"),
                                                              QStringLiteral("1"), fn, QStringLiteral("synth"),
                                                              QString::number(ASeconds), QStringLiteral("sine"), QStringLiteral("440")}));
        return fn;
    }
    QString M3U(const QString& AName, const QList<int>& ASeconds) {
        QByteArray text("#EXTM3U\r\n");
        for (int s : ASeconds) text += "#EXTINF:" + QByteArray::number(s) + ",Song\r\n/srv/song.mp3\r\n";
        const QString fn = Media + AName;
        EXPECT_TRUE(testutil::writeFile(fn, text));
        return fn;
    }
    // The analysis of the fixture's day; time moves on first, so that it yields at once.
    void Analyse(TEventOverview& O) {
        Clock.pass(1000);
        O.DoProcessDay(kOverviewDay + 0.5);
    }
    static QStringList Starts(const TEventOverview& O) {
        QStringList r;
        for (const auto& e : O.EventLst())
            r << e.Sched->TaskName + u'@' + frm_event::TimeOfDay(e.StartAt).toString(QStringLiteral("HH:mm:ss")) + u'=' +
                     QString::number(e.Minutes);
        return r;
    }
    static QStringList CSVLines(TEventOverview& O) {
        return QString::fromLatin1(O.CSVBytes()).split(QStringLiteral("\r\n"));
    }
    static QImage Paint(TEventOverview& O, QSize ASize = QSize(2000, 250)) {
        QImage img(ASize, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        O.PaintTo(p, img.rect());
        return img;
    }
    // Height of the hour axis under the blocks, as the overview measures it.
    static int AxisHeight() { return QFontMetrics(QApplication::font()).height() + 5; }

    QString Media;
};

} // namespace

TEST_F(EventOverviewTest, StartsLengthsAndBlocksOfADay) {
    ASSERT_TRUE(testutil::haveTool(QStringLiteral("sox")));
    const QString threeMin = Wav(QStringLiteral("three.wav"), 180);
    const QString tenMin = Wav(QStringLiteral("ten.wav"), 600);
    const QString pl630 = M3U(QStringLiteral("a.m3u"), {300, 330});
    const QString pl690 = M3U(QStringLiteral("b.m3u8"), {690});
    const QString everyMinute = QStringLiteral("Repeat=1\r\nRepeatPeriod=1");
    struct TCase {
        const char* What;
        QList<QStringList> Events;
        QStringList Expected; // "Name@HH:mm:ss=minutes" in order; empty with Count
        int Count = -1;
    } const cases[] = {
        {"every minute all day", {At(QStringLiteral("Beep"), QStringLiteral("00:00:00"), QStringLiteral("stop"), {everyMinute})}, {}, 1440},
        {"late start of a 3-minute file",
         {At(QStringLiteral("Late"), QStringLiteral("23:59:58"), threeMin)},
         {QStringLiteral("Late@23:59:58=5")}},
        {"action lines, a command, a stream, a missing file",
         {At(QStringLiteral("Two"), QStringLiteral("08:00:00"), tenMin + QStringLiteral("\t") + tenMin),
          At(QStringLiteral("Cmd"), QStringLiteral("08:00:00"), QStringLiteral("setvol 80 2000")),
          At(QStringLiteral("Stream"), QStringLiteral("08:00:01"), QStringLiteral("http://127.0.0.1:1/live")),
          At(QStringLiteral("Gone"), QStringLiteral("08:00:02"), Media + QStringLiteral("missing.mp3"))},
         {QStringLiteral("Two@08:00:00=5"), QStringLiteral("Cmd@08:00:00=5"), QStringLiteral("Stream@08:00:01=5"),
          QStringLiteral("Gone@08:00:02=5")}},
        {"measured files and lists, halves to even",
         {At(QStringLiteral("Ten"), QStringLiteral("09:00:00"), tenMin),
          At(QStringLiteral("L630"), QStringLiteral("09:30:00"), pl630),
          At(QStringLiteral("L690"), QStringLiteral("10:30:00"), pl690)},
         {QStringLiteral("Ten@09:00:00=10"), QStringLiteral("L630@09:30:00=10"), QStringLiteral("L690@10:30:00=12")}},
        {"hour lists and additional times",
         {At(QStringLiteral("Hours"), QStringLiteral("00:00:00"), QStringLiteral("stop"),
             {QStringLiteral("TimeType=1"), QStringLiteral("Hours=000000110000000000000000"), QStringLiteral("Minutes=15,45")}),
          At(QStringLiteral("Add"), QStringLiteral("00:00:00"), QStringLiteral("stop"),
             {QStringLiteral("TimeType=2"), QStringLiteral("AdditionalTime=2025-01-01 06:20:00;0;1111111|2025-01-01 07:50:30;0;1111111")})},
         {QStringLiteral("Hours@06:15:00=5"), QStringLiteral("Add@06:20:00=5"), QStringLiteral("Hours@06:45:00=5"),
          QStringLiteral("Hours@07:15:00=5"), QStringLiteral("Hours@07:45:00=5"), QStringLiteral("Add@07:50:30=5")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        LoadEvents(c.Events);
        TEventOverview o;
        Analyse(o);
        EXPECT_TRUE(o.Done());
        EXPECT_EQ(o.ProgressCur(), o.ProgressMax());
        if (c.Count >= 0) {
            EXPECT_EQ(int(o.EventLst().size()), c.Count);
        } else {
            EXPECT_EQ(Starts(o), c.Expected);
        }
        const QStringList csv = CSVLines(o);
        EXPECT_EQ(csv.size(), qsizetype(o.EventLst().size()) + 2); // the header, the rows, the empty rest
        EXPECT_EQ(csv.first(), QStringLiteral("Name,Start time,Action"));
        o.BuildPaintMap(2000, 230);
        ASSERT_NE(o.PaintMap(), nullptr);
        EXPECT_EQ(o.PaintMap()->size(), o.EventLst().size());
    }
    // The late start: its block is clipped at the right edge.
    LoadEvents(cases[1].Events);
    TEventOverview o;
    Analyse(o);
    o.BuildPaintMap(2000, 230);
    ASSERT_EQ(o.PaintMap()->size(), 1u);
    EXPECT_EQ(o.PaintMap()->front().Box.left(), 1999);
    EXPECT_EQ(o.PaintMap()->front().Box.right(), 1999);
}

TEST_F(EventOverviewTest, FiltersColoursAndLanes) {
    QList<QStringList> events;
    for (int i = 0; i < 21; ++i)
        events << At(QStringLiteral("E%1").arg(i), QStringLiteral("%1:00:00").arg(i % 24, 2, 10, QLatin1Char('0')),
                     QStringLiteral("stop"), {QStringLiteral("GroupName=") + (i == 3 ? QStringLiteral("Ads[#Red]") : QString())});
    // E1 and E2 start first in the same second; E0 later in the day.
    events[0][2] = QStringLiteral("DateTime=2025-06-03 12:00:00");
    events[2][2] = QStringLiteral("DateTime=2025-06-03 01:00:00");
    LoadEvents(events);
    TEventOverview o;
    Analyse(o);
    EXPECT_EQ(Event(20)->TestColor, EventPalette[0]);
    EXPECT_EQ(EventPalette[5], EventPalette[19]);
    EXPECT_EQ(Event(1)->TestIdx, 0);
    EXPECT_EQ(Event(2)->TestIdx, 1);
    EXPECT_EQ(Event(0)->TestIdx, 11); // after E3 .. E11, before E12
    // Lanes: 6 pixels apart, never below two thirds of the height.
    const int h = 60;
    o.BuildPaintMap(2000, h);
    for (const auto& item : *o.PaintMap())
        EXPECT_EQ(item.Box.top(), std::min(item.Entry.Sched->TestIdx * 6, 2 * h / 3)) << item.Entry.Sched->TaskName.toStdString();

    struct TFilter {
        const char* What;
        bool Name;
        QString NameText;
        bool Action;
        QString ActionText;
        int GroupsType;
        QString Groups;
        QStringList Passing;
    } const filters[] = {
        {"name on, empty text", true, QString(), false, QString(), 0, QString(), {}},
        {"select, no group ticked", false, QString(), false, QString(), 1, QString(), {}},
        {"group with a colour tag, matched without it", false, QString(), false, QString(), 1, QStringLiteral("x\tADS"),
         {QStringLiteral("E3")}},
        {"name and action", true, QStringLiteral("e1"), true, QStringLiteral("STOP"), 0, QString(),
         {QStringLiteral("E1"), QStringLiteral("E10"), QStringLiteral("E11"), QStringLiteral("E12"), QStringLiteral("E13"),
          QStringLiteral("E14"), QStringLiteral("E15"), QStringLiteral("E16"), QStringLiteral("E17"), QStringLiteral("E18"),
          QStringLiteral("E19")}},
    };
    for (const TFilter& f : filters) {
        SCOPED_TRACE(f.What);
        Profile.EOIsFilterName = f.Name;
        Profile.EOFilterName = f.NameText;
        Profile.EOIsFilterAction = f.Action;
        Profile.EOFilterAction = f.ActionText;
        Profile.EOFilterGroupsType = f.GroupsType;
        Profile.EOFilterGroups = f.Groups;
        Analyse(o);
        QStringList passing;
        for (const auto& e : o.EventLst()) passing << e.Sched->TaskName;
        passing.sort();
        QStringList expected = f.Passing;
        expected.sort();
        EXPECT_EQ(passing, expected);
        if (f.Passing.isEmpty()) {
            // Only the hour axis is drawn; the export holds the header only.
            const QImage img = Paint(o);
            EXPECT_TRUE(testkit::RegionIs(img, QRect(0, 0, 2000, 250 - AxisHeight()), clWhite));
            EXPECT_GT(testkit::CountColor(img, clBlack, QRect(0, 250 - AxisHeight(), 2000, AxisHeight())), 100);
            EXPECT_EQ(o.CSVBytes(), QByteArray("Name,Start time,Action\r\n"));
        }
    }
    // The filter dialog lists the groups without their tags.
    Profile.EOFilterGroups = QStringLiteral("x\tADS");
    TEventFilterFrm dlg;
    dlg.show();
    ASSERT_EQ(dlg.ListView1->count(), 1);
    EXPECT_EQ(dlg.ListView1->item(0)->text(), QStringLiteral("Ads"));
    EXPECT_EQ(dlg.ListView1->item(0)->checkState(), Qt::Checked);
}

TEST_F(EventOverviewTest, DrawingHoverAndTheCSVFile) {
    LoadEvents({At(QStringLiteral("News, local"), QStringLiteral("06:00:00"), QStringLiteral("stop\tsay \"hi\"")),
                At(QStringLiteral("Café"), QStringLiteral("12:00:00"), QStringLiteral("next")),
                At(QString(), QStringLiteral("12:00:00"), QStringLiteral("setvol 50 0"))});
    TEventOverview o;
    Analyse(o);
    EXPECT_EQ(o.CSVBytes(), QByteArray("Name,Start time,Action\r\n"
                                       "\"News, local (stop / say \"\"hi\"\")\",6:00:00 AM,\"stop / say \"\"hi\"\"\"\r\n"
                                       "Caf\xE9 (next),12:00:00 PM,next\r\n"
                                       "setvol 50 0,12:00:00 PM,setvol 50 0\r\n"));
    const QString target = Dir.filePath(QStringLiteral("day.csv"));
    o.ExportCSV(target);
    EXPECT_EQ(testutil::readFile(target), o.CSVBytes());
    EXPECT_TRUE(Service.messages().empty());
    // A target that cannot be written: its error, nothing else.
    // (its folder is a file: the tests may run as root, whom permissions do not stop)
    const QString locked = Dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(testutil::writeFile(locked, "x"));
    o.ExportCSV(locked + QStringLiteral("/day.csv"));
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(Service.messages()[0].text.contains(QStringLiteral("day.csv")));
    EXPECT_FALSE(QFile::exists(locked + QStringLiteral("/day.csv")));

    // Blocks: the 06:00 block in its lane, outlined black; a hover adds a 2-pixel outline.
    const QImage plain = Paint(o);
    const TSchedule* news = Event(0);
    const QRect block(int(6 * 60 * 2000 / 1440.0), 0, int(5 * 2000 / 1440.0), 250 - AxisHeight());
    EXPECT_EQ(testkit::ColorAt(plain, block.left() + 3, 10), news->TestColor);
    EXPECT_EQ(testkit::ColorAt(plain, block.left(), 10), clBlack);
    EXPECT_EQ(testkit::ColorAt(plain, block.left() + 1, 10), news->TestColor);
    int idx = -1;
    const auto hit = o.FindEventXY(block.left() + 3, 10, idx);
    ASSERT_EQ(hit.Sched, news);
    o.FHoverItem = idx;
    const QImage hovered = Paint(o);
    // (the 2-pixel line is centred on the edge: it covers the pixel before it)
    EXPECT_EQ(testkit::ColorAt(plain, block.left() - 1, 10), clWhite);
    EXPECT_EQ(testkit::ColorAt(hovered, block.left() - 1, 10), clBlack);
    EXPECT_EQ(testkit::ColorAt(hovered, block.left() + 3, 10), news->TestColor);
    EXPECT_EQ(o.FindEventXY(100, 10, idx).Sched, nullptr);
    EXPECT_EQ(idx, -1);

    // An event deleted after the analysis: blank area, no hover, no export, until the next one.
    cv_scheduler::DeleteEvent(0, false);
    cv_scheduler::UpdateScheduleLists(false);
    EXPECT_TRUE(testkit::IsSingleColor(Paint(o)));
    EXPECT_EQ(testkit::ColorAt(Paint(o), 0, 0), clWhite);
    EXPECT_EQ(o.FindEventXY(block.left() + 3, 10, idx).Sched, nullptr);
    Analyse(o);
    EXPECT_EQ(o.EventLst().size(), 2u);
    EXPECT_FALSE(testkit::IsSingleColor(Paint(o)));
}

// The CSV keeps the code page (windows-1252, no byte-order mark) whenever it holds every
// character; a name beyond it makes the file UTF-8 with a byte-order mark, names unchanged,
// quoting and CR LF as ever.
// The exports the operator keeps, written over a file that exists on a full disk, at the file
// size limit or in a folder turned read-only: the old file stays byte for byte, no temporary
// file is left, and the failure is said.
TEST_F(EventOverviewTest, AFailedExportKeepsTheOldFile) {
    testutil::FaultyFolder disk;
    std::string why;
    ASSERT_TRUE(disk.Mount(&why)) << why;
    QList<QStringList> events;
    for (int i = 0; i < 100; ++i)
        events << At(QStringLiteral("Event %1").arg(i), QStringLiteral("%1:00:00").arg(i % 24, 2, 10, QLatin1Char('0')),
                     QStringLiteral("next"));
    LoadEvents(events);
    TEventOverview o;
    Analyse(o);
    const QString csv = disk.FilePath(QStringLiteral("day.csv"));
    // The overview looks at the target first: one it may not write is refused with its own words.
    testutil::ExpectSaveKeepsTheOldFile(
        disk, csv, "old", 1024,
        [&] {
            Service.clearRecords();
            o.ExportCSV(csv);
            return Service.messages().empty() ? QString() : Service.messages().back().text;
        },
        false);
    const QString page = disk.FilePath(QStringLiteral("page.html"));
    testutil::ExpectSaveKeepsTheOldFile(disk, page, "old", 1024, [&] {
        QString error;
        return frm_print::WritePage(page, QStringList(200, QStringLiteral("<tr><td>row</td></tr>")), error) ? QString()
                                                                                                              : error;
    });
}

TEST_F(EventOverviewTest, CSVInTheCodePageOrUTF8) {
    ASSERT_EQ(hv_inifile::AnsiCodePage(), QStringLiteral("windows-1252"));
    const QByteArray header("Name,Start time,Action\r\n");
    const struct {
        QString Name;
        QByteArray Bytes;
    } rows[] = {
        {QStringLiteral("Morning News"), header + "Morning News (next),6:00:00 AM,next\r\n"},
        {QStringLiteral("Café é"), header + "Caf\xE9 \xE9 (next),6:00:00 AM,next\r\n"},
        {QStringLiteral("News, local"), header + "\"News, local (next)\",6:00:00 AM,next\r\n"},
        {QStringLiteral("Новости, утро é"),
         "\xEF\xBB\xBF" + header + QStringLiteral("\"Новости, утро é (next)\",6:00:00 AM,next\r\n").toUtf8()},
        {QStringLiteral("Hits \U0001F3B5"), "\xEF\xBB\xBF" + header + QStringLiteral("Hits \U0001F3B5 (next),6:00:00 AM,next\r\n").toUtf8()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name.toStdString());
        LoadEvents({At(r.Name, QStringLiteral("06:00:00"), QStringLiteral("next"))});
        TEventOverview o;
        Analyse(o);
        const QString target = Dir.filePath(QStringLiteral("day.csv"));
        o.ExportCSV(target);
        EXPECT_EQ(testutil::readFile(target), r.Bytes);
    }
    // Many starts with one name beyond the code page late in the day: the whole file is UTF-8.
    QList<QStringList> events;
    for (int i = 0; i < 30; ++i)
        events << At(QStringLiteral("Event %1").arg(i), QStringLiteral("%1:00:00").arg(i % 24, 2, 10, QLatin1Char('0')),
                     QStringLiteral("next"));
    events << At(QStringLiteral("Ночь"), QStringLiteral("23:30:00"), QStringLiteral("next"));
    LoadEvents(events);
    TEventOverview o;
    Analyse(o);
    const QByteArray bytes = o.CSVBytes();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.size(), 33);
    EXPECT_EQ(lines[31], QStringLiteral("Ночь (next),11:30:00 PM,next"));
    EXPECT_TRUE(Service.messages().empty());
}

// The hovered event's name is shown character for character, never as rich text.
TEST_F(EventOverviewTest, HoveredNameIsShownAsTyped) {
    const QString name = QStringLiteral("News, \"Top\" <b>&amp;");
    LoadEvents({At(name, QStringLiteral("10:00:00"), QStringLiteral("next"))});
    TSchedulerFr* F = NewFrame();
    F->show();
    TEventOverviewFrm* w = frm_eventoverview::ShowEventOverview(nullptr, F);
    w->resize(1400, 300);
    QCoreApplication::processEvents();
    w->Analyze();
    const QPoint at(int(10 * 60 * 2000 / 1440.0) + 3, w->PaintBox1->height() / 4);
    w->ScrollBox1->ensureVisible(at.x(), at.y());
    testkit::Move(w->PaintBox1, at);
    EXPECT_EQ(w->lbEvent->text(), QStringLiteral("10:00:00 AM ") + name + QStringLiteral(" (next)"));
    EXPECT_TRUE(testkit::ShownAsPlainText(w->lbEvent));
}

TEST_F(EventOverviewTest, StopAndEventsChangedDuringTheAnalysis) {
    LoadEvents({At(QStringLiteral("A"), QStringLiteral("00:00:00"), QStringLiteral("stop"), {QStringLiteral("Repeat=1"), QStringLiteral("RepeatPeriod=60")}),
                At(QStringLiteral("B"), QStringLiteral("00:30:00"), QStringLiteral("stop"), {QStringLiteral("Repeat=1"), QStringLiteral("RepeatPeriod=60")}),
                At(QStringLiteral("C"), QStringLiteral("00:10:00"), QStringLiteral("stop"), {QStringLiteral("Repeat=1"), QStringLiteral("RepeatPeriod=60")})});
    TEventOverview o;
    // Each yield moves time on, so the next second yields again; at 06:00 B is deleted, a new
    // event is added in front of C, and at 12:00 the analysis is stopped.
    o.FOnProgress = [&] {
        Clock.pass(200);
        const qint64 second = o.ProgressCur() / 3; // seconds done; three events tracked
        if (second == 6 * 3600) {
            cv_scheduler::DeleteEvent(1, false);
            auto q = std::make_unique<TSchedule>();
            q->TaskName = QStringLiteral("New");
            q->FileName = QStringLiteral("stop");
            q->Time = 0.5;
            cv_scheduler::Events().Add(std::move(q));
            cv_scheduler::Events().Move(2, 0);
            cv_scheduler::UpdateScheduleLists(false);
        }
        if (second == 12 * 3600) o.Stop();
    };
    Analyse(o);
    EXPECT_TRUE(o.Done());
    QStringList starts = Starts(o);
    // A and C go on under their new indexes until the stop; B's starts went with it.
    EXPECT_EQ(starts.size(), 12 + 12) << starts.join(u' ').toStdString();
    EXPECT_EQ(starts.filter(QStringLiteral("B@")).size(), 0);
    EXPECT_EQ(starts.filter(QStringLiteral("New@")).size(), 0);
    EXPECT_EQ(starts.last(), QStringLiteral("C@11:10:00=5"));
    EXPECT_LT(o.ProgressCur(), o.ProgressMax());
    // What was found is drawn.
    const QImage img = Paint(o);
    EXPECT_EQ(testkit::ColorAt(img, int((11 * 60 + 10) * 2000 / 1440.0) + 3, 20), EventPalette[2]);
}

TEST_F(EventOverviewTest, WindowAsTheOperatorUsesIt) {
    LoadEvents({At(QStringLiteral("News"), QStringLiteral("10:00:00"), QStringLiteral("next"), {QStringLiteral("GroupName=Info")}),
                At(QStringLiteral("Ads"), QStringLiteral("11:00:00"), QStringLiteral("stop"), {QStringLiteral("GroupName=Ads[#Red]")})});
    TSchedulerFr* F = NewFrame();
    F->show();
    int edits = 0;
    QObject::connect(F->btsedit, &QPushButton::clicked, [&] { ++edits; });
    TEventOverviewFrm* w = frm_eventoverview::ShowEventOverview(nullptr, F);
    ASSERT_EQ(w, frm_eventoverview::EventOverviewWindow());
    QCoreApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Events"));
    EXPECT_EQ(w->PaintBox1->width(), 2000);
    EXPECT_EQ(w->dpDate->date(), QDate(2025, 6, 3));
    EXPECT_FALSE(w->dpDate->isEnabled());
    EXPECT_TRUE(w->Events().EventLst().empty()); // shown, not analysed

    // The progress bar shows the rounded percentage at every yield.
    auto progress = w->Events().FOnProgress;
    int checks = 0;
    w->Events().FOnProgress = [&] {
        progress();
        Clock.pass(200);
        const double percent = double(w->Events().ProgressCur()) / double(w->Events().ProgressMax()) * 100.0;
        if (w->ProgressBar1->value() != int(std::nearbyint(percent))) ADD_FAILURE() << percent;
        EXPECT_TRUE(w->ProgressBar1->isVisible() && w->btStop->isVisible() && !w->cbDay->isEnabled());
        if (++checks % 20000 == 0) w->Analyze(); // does nothing while one runs
    };
    // "Tomorrow" and "Today" take the station clock's date and analyse; "Custom date" only
    // enables the picker.
    Clock.pass(1000);
    w->cbDay->setCurrentIndex(1);
    emit w->cbDay->activated(1);
    EXPECT_EQ(w->dpDate->date(), QDate(2025, 6, 4));
    EXPECT_EQ(frm_event::DateOf(w->Events().LastDate()), QDate(2025, 6, 4));
    EXPECT_GE(checks, 86400);
    w->Events().FOnProgress = progress;
    EXPECT_FALSE(w->ProgressBar1->isVisible());
    EXPECT_TRUE(w->cbDay->isEnabled() && !w->dpDate->isEnabled());
    w->cbDay->setCurrentIndex(2);
    emit w->cbDay->activated(2);
    EXPECT_TRUE(w->dpDate->isEnabled());
    EXPECT_EQ(frm_event::DateOf(w->Events().LastDate()), QDate(2025, 6, 4));
    w->cbDay->setCurrentIndex(0);
    emit w->cbDay->activated(0);
    EXPECT_EQ(frm_event::DateOf(w->Events().LastDate()), QDate(2025, 6, 3));
    ASSERT_EQ(w->Events().EventLst().size(), 2u);

    // Hover: the start and the name in the label, the block outlined; a click selects the
    // event in the frame, a double click edits it.
    w->resize(900, 300);
    QCoreApplication::processEvents();
    const int h = w->PaintBox1->height();
    const QPoint news(int(10 * 60 * 2000 / 1440.0) + 3, h / 4);
    w->ScrollBox1->ensureVisible(news.x(), news.y());
    testkit::Move(w->PaintBox1, news);
    EXPECT_EQ(w->lbEvent->text(), QStringLiteral("10:00:00 AM News (next)"));
    QImage img = testkit::Render(w->PaintBox1);
    EXPECT_EQ(testkit::ColorAt(img, news.x() - 4, news.y()), clBlack);
    EXPECT_EQ(testkit::ColorAt(img, news.x(), news.y()), Event(0)->TestColor);
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(testkit::Render(w).save(testkit::GalleryDir() + QStringLiteral("/event_overview.png")));
    testkit::Click(w->PaintBox1, news);
    EXPECT_EQ(F->Selection()->currentIndex(), F->Model()->IndexOf(NodeOf(F, QStringLiteral("News"))));
    testkit::DoubleClick(w->PaintBox1, news);
    EXPECT_EQ(edits, 1);
    testkit::Move(w->PaintBox1, QPoint(5, h / 4));
    EXPECT_TRUE(w->lbEvent->text().isEmpty());

    // Export through the save dialog.
    const QString csv = Dir.filePath(QStringLiteral("out.csv"));
    Service.answerFiles(QStringList{csv});
    w->btExport->click();
    EXPECT_EQ(Service.fileRequests().back().defaultExt, QStringLiteral("csv"));
    EXPECT_EQ(testutil::readFile(csv).count("\r\n"), 3);

    // Filters: OK stores the six settings, Cancel none.
    testkit::AnswerModal(QStringLiteral("EventFilterFrm"),
                         {{QStringLiteral("rbSelect"), true},
                          {QStringLiteral("chFilterName"), true},
                          {QStringLiteral("edFilterName"), QStringLiteral("ne")},
                          {QStringLiteral("chFilterAction"), true},
                          {QStringLiteral("edFilterAction"), QStringLiteral("x")}},
                         QStringLiteral("Button1"), [](QWidget* D) {
                             auto* list = D->findChild<QListWidget*>(QStringLiteral("ListView1"));
                             ASSERT_EQ(list->count(), 2);
                             for (int i = 0; i < 2; ++i) list->item(i)->setCheckState(Qt::Checked);
                         });
    w->btFilters->click();
    EXPECT_TRUE(Profile.EOIsFilterName && Profile.EOIsFilterAction);
    EXPECT_EQ(Profile.EOFilterName, QStringLiteral("ne"));
    EXPECT_EQ(Profile.EOFilterAction, QStringLiteral("x"));
    EXPECT_EQ(Profile.EOFilterGroupsType, 1);
    EXPECT_EQ(Profile.EOFilterGroups, QStringLiteral("Ads\tInfo"));
    testkit::AnswerModal(QStringLiteral("EventFilterFrm"),
                         {{QStringLiteral("rbAll"), true}, {QStringLiteral("edFilterName"), QStringLiteral("zz")}},
                         QStringLiteral("Button2"));
    w->btFilters->click();
    EXPECT_EQ(Profile.EOFilterName, QStringLiteral("ne"));
    EXPECT_EQ(Profile.EOFilterGroupsType, 1);
    EXPECT_EQ(w->Events().EventLst().size(), 2u); // no analysis yet

    // With the frame closed, clicks select and edit nothing. Closing hides the window, which
    // the next command shows again.
    Frames.clear();
    Testers.clear();
    testkit::Click(w->PaintBox1, news);
    testkit::DoubleClick(w->PaintBox1, news);
    EXPECT_EQ(edits, 1);
    testkit::KeyTap(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(frm_eventoverview::ShowEventOverview(nullptr, nullptr), w);
    EXPECT_TRUE(w->isVisible());
}

// The event editor after the overview: with the overview opened from the frame's list menu
// and closed with Escape, "Add..." and "Edit..." each open the editor; a double click on a
// block of the overview opens it on that event.
TEST_F(EventOverviewTest, TheEditorOpensAfterTheOverview) {
    LoadEvents({At(QStringLiteral("Top of hour"), QStringLiteral("10:00:00"), QStringLiteral("next")),
                At(QStringLiteral("News"), QStringLiteral("11:00:00"), QStringLiteral("stop"))});
    frm_event::InstallEventEditor();
    frm_eventoverview::InstallEventOverview();
    TSchedulerFr* F = NewFrame();
    F->show();
    QStringList opened; // the event each editor opened on ("" for a new one)
    const auto editorOpens = [&](QPushButton* AButton) {
        editortest::WhenModal<TEventFrm>([&](TEventFrm* d) {
            opened << d->edTaskName->text();
            d->reject();
        });
        const qsizetype before = opened.size();
        AButton->click();
        return opened.size() == before + 1;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        F->Eventsoverview1->trigger();
        TEventOverviewFrm* w = frm_eventoverview::EventOverviewWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        QCoreApplication::processEvents();
        if (round == 1) {
            Clock.pass(1000);
            w->btAnalyze->click();
            ASSERT_EQ(w->Events().EventLst().size(), 2u);
        }
        testkit::KeyTap(w, Qt::Key_Escape);
        ASSERT_FALSE(w->isVisible());
        EXPECT_TRUE(editorOpens(F->btsadd)) << "Add... after the overview";
        Select(F, {QStringLiteral("Top of hour")});
        ASSERT_TRUE(F->btsedit->isEnabled());
        EXPECT_TRUE(editorOpens(F->btsedit)) << "Edit... after the overview";
    }
    EXPECT_EQ(opened, (QStringList{QString(), QStringLiteral("Top of hour"), QString(), QStringLiteral("Top of hour")}));

    // A double click on the "News" block opens the editor on "News".
    F->Eventsoverview1->trigger();
    TEventOverviewFrm* w = frm_eventoverview::EventOverviewWindow();
    QCoreApplication::processEvents();
    const QPoint news(int(11 * 60 * 2000 / 1440.0) + 3, w->PaintBox1->height() / 2);
    w->ScrollBox1->ensureVisible(news.x(), news.y());
    testkit::Click(w->PaintBox1, news);
    editortest::WhenModal<TEventFrm>([&](TEventFrm* d) {
        opened << d->edTaskName->text();
        d->reject();
    });
    testkit::DoubleClick(w->PaintBox1, news);
    EXPECT_EQ(opened.size(), 5);
    EXPECT_EQ(opened.value(4), QStringLiteral("News"));
}
