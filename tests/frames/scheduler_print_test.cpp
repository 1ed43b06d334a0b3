// The scheduler frame's "Print..." (the page as exact text: times, repeats, weekdays, names
// inside actions, values escaped) and "View running tasks..." (the list following the
// scheduler's running tasks at every tick, the selected index kept).
#include "outside_programs_fixture.h"
#include "scheduler_frame_fixture.h"

#include "frm_print.h"
#include "frm_runningevents.h"
#include "hv_utils_text.h"

#include <QListWidget>
#include <QTextBrowser>
#include <QTest>

using namespace schedframetest;
using outsidetest::Answer;

namespace {

// Two features are tested: the printed page, built by putting events into a template, and the
// window that lists running tasks. Page texts are compared line by line, first from the builder
// alone and then from the file the frame writes. The frame's actions open modal dialogs, so the
// code that looks at a dialog and closes it is registered before the action is triggered. The list
// of running tasks belongs to the engine and is emptied before and after each test.
class SchedulePrint : public SchedulerFrameTest {
protected:
    SchedulePrint() {
        cv_scheduler::ResetRunningEvents();
        UseLocale(QStringLiteral("en_US"));
    }
    ~SchedulePrint() override {
        // Runs before the fixture's destructor, so the engine is still set up at this point.
        cv_scheduler::ResetRunningEvents();
        QLocale::setDefault(QLocale::c());
        com_settings::GetFirstDayOfWeek();
    }
    static void UseLocale(const QString& AName) {
        // The locale and the week start are changed together, since the order of the weekdays on
        // the page follows the week start.
        QLocale::setDefault(QLocale(AName));
        com_settings::GetFirstDayOfWeek();
    }
    static TSchedule* NewEvent(const QString& AName) {
        // Handed to the engine's list and not deleted here. Tests go on filling in the returned
        // event, whose other fields still have their defaults.
        auto* e = new TSchedule;
        e->TaskName = AName;
        cv_scheduler::Events().Add(e);
        return e;
    }
    static QStringList Page(const QString& ATemplate) {
        QStringList lines;
        QString error;
        EXPECT_TRUE(fr_scheduler::BuildSchedulePage(ATemplate, cv_scheduler::Events(), lines, error)) << error.toStdString();
        return lines;
    }
};

// The markers cut the template into a head, a block repeated for each event, and a tail. The
// blanks and line breaks around the block are there on purpose: the expected lines come without
// them.
const QString kEventTemplate = QStringLiteral("<table>\r\n<!--EVENTITEMSTART-->\r\n <tr><td>%name</td><td>%filename</td>\r\n"
                                         "<td>%date|%time|%repeats|%weekdays</td></tr> \r\n<!--EVENTITEMEND-->\r\n</table>");

TEST_F(SchedulePrint, PageAsExactText) {
    // Without events the head and the tail remain and the block disappears.
    EXPECT_EQ(Page(kEventTemplate), (QStringList{QStringLiteral("<table>\r\n"), QStringLiteral("\r\n</table>")})) << "no events";

    TSchedule* news = NewEvent(QStringLiteral("News"));
    // A placeholder inside an action is filled in as well, giving /audio/News.mp3.
    news->FileName = QStringLiteral("/audio/%name.mp3");
    news->UseDate = true;
    news->Time = hv_utils::EncodeDateTime(QDate(2024, 3, 1), QTime(6, 0));
    news->bRepeat = true;
    news->nRepeatPer = 15;
    news->RepeatLimit = true;
    news->nRepeat = 4;
    // Sunday is at position 0, so positions 1, 3 and 5 are Monday, Wednesday and Friday.
    news->Days = {'0', '1', '0', '1', '0', '1', '0'};
    TSchedule* hourly = NewEvent(QStringLiteral("Hourly <ID>"));
    hourly->FileName = QStringLiteral("a.mp3\r\nb & c.mp3");
    hourly->TimeType = 1;
    // One flag for each hour of the day; positions 6 and 18 are set, which gives "Hours: 6, 18".
    hourly->Hours = QStringLiteral("000000100000000000100000");
    hourly->Minutes = QStringLiteral("0");
    hourly->Seconds = QStringLiteral("0");
    hourly->bRepeat = true; // no repeats with hours
    TSchedule* manual = NewEvent(QStringLiteral("Manual"));
    manual->FileName = QStringLiteral("m.mp3");
    // This type leaves the time field empty but, unlike the hourly event, keeps its repeats. With
    // no limit set, the text ends after "min ".
    manual->TimeType = 2;
    manual->bRepeat = true;
    manual->nRepeatPer = 15;
    manual->UseDaysOfWeek = false;

    EXPECT_EQ(Page(kEventTemplate),
              (QStringList{QStringLiteral("<table>\r\n"),
                           QStringLiteral("<tr><td>News</td><td>/audio/News.mp3</td>\r\n"
                                          "<td>3/1/24|6:00:00 AM|Every 15 min 4 times| Mon Wed Fri</td></tr>"),
                           QStringLiteral("<tr><td>Hourly &lt;ID&gt;</td><td>a.mp3\r\nb &amp; c.mp3</td>\r\n"
                                          "<td>|Hours: 6, 18<br />Minutes: 0<br />Seconds: 0||All</td></tr>"),
                           QStringLiteral("<tr><td>Manual</td><td>m.mp3</td>\r\n<td>||Every 15 min |</td></tr>"),
                           QStringLiteral("\r\n</table>")}));

    // A week that starts on Monday lists Sunday last.
    UseLocale(QStringLiteral("en_GB"));
    // Sunday and Monday are set. The stored order still begins with Sunday; the British locale
    // changes just the order in which they are printed.
    news->Days = {'1', '1', '0', '0', '0', '0', '0'};
    EXPECT_TRUE(Page(QStringLiteral("<!--EVENTITEMSTART-->\n%weekdays<!--EVENTITEMEND-->")).at(1) == QStringLiteral("Mon Sun"));
}

// "Print..." of the frame writes the page and opens the print dialog on it; without its
// markers the template gives the scheduler's error box.
TEST_F(SchedulePrint, FramePrintsThroughTheDialog) {
    Load({{QStringLiteral("Jingle"), {}}, {QStringLiteral("Top of hour"), {}}});
    TSchedulerFr* f = NewFrame();
    ASSERT_TRUE(testutil::writeFile(fr_scheduler::PrintTemplateFileName(), kEventTemplate.toUtf8()));
    QString shown;
    // Registered first because trigger blocks while the dialog is open. Escape closes the dialog
    // and lets the test go on.
    Answer<TPrintFrm>([&](TPrintFrm* D) {
        shown = D->WB->toPlainText();
        QTest::keyClick(D, Qt::Key_Escape);
    });
    f->Print1->trigger();
    // An answer still pending would mean that the dialog never opened.
    ASSERT_FALSE(testkit::ModalAnswersPending());
    EXPECT_TRUE(shown.contains(QStringLiteral("Top of hour"))) << shown.toStdString();
    const QByteArray page = testutil::readFile(fr_scheduler::PrintPageFileName());
    // The file starts with the UTF-8 byte order mark, and each page line is followed by a line
    // break. The head already ends with one, hence the two before the first row.
    EXPECT_TRUE(page.startsWith("\xEF\xBB\xBF<table>\r\n\r\n<tr><td>Jingle</td>"));
    EXPECT_TRUE(page.endsWith("\r\n\r\n</table>\r\n"));

    ASSERT_TRUE(testutil::writeFile(fr_scheduler::PrintTemplateFileName(), "<table>%name</table>"));
    f->Print1->trigger(); // no dialog
    // Asserted, because the next line reads the first message.
    ASSERT_EQ(Service.messages().size(), 1u);
    EXPECT_EQ(Service.messages()[0].text, QStringLiteral("Failed to create HTML file for scheduler. Error: Template markers not found."));
}

// The running tasks follow the scheduler's list at the next tick; the selected index stays.
TEST_F(SchedulePrint, RunningTasksFollowTheList) {
    TSchedulerFr* f = NewFrame();
    // The returned number identifies the task when it is removed later.
    const qint32 a = cv_scheduler::AddRunningEvent(QStringLiteral("makelibrary"));
    bool checked = false;
    Answer<TRunningTasksFrm>([&](TRunningTasksFrm* D) {
        auto rows = [D] {
            QStringList r;
            for (int i = 0; i < D->ListBox1->count(); ++i) r << D->ListBox1->item(i)->text();
            return r;
        };
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Tasks in progress"));
        EXPECT_EQ(rows(), QStringList{QStringLiteral("makelibrary")});
        const qint32 b = cv_scheduler::AddRunningEvent(QStringLiteral("download"));
        cv_scheduler::AddRunningEvent(QStringLiteral("generate"));
        // The window follows a one-second tick: after 999 ms the two new tasks are still missing,
        // and one more millisecond brings them.
        Clock.advance(999);
        EXPECT_EQ(rows().size(), 1) << "not before the tick";
        Clock.advance(1);
        EXPECT_EQ(rows(), (QStringList{"makelibrary", "download", "generate"}));
        // Row 1 is "download". Once "makelibrary" above it is gone, the selection stays at index
        // 1, which is then "generate".
        D->ListBox1->setCurrentRow(1);
        cv_scheduler::RemoveRunningEvent(a);
        Clock.advance(1000);
        EXPECT_EQ(rows(), (QStringList{"download", "generate"}));
        EXPECT_EQ(D->ListBox1->currentRow(), 1) << "the index, now another task";
        // Leaves "generate" alone at row 0, so index 1 no longer exists and the selection is
        // dropped.
        cv_scheduler::RemoveRunningEvent(b);
        Clock.advance(1000);
        EXPECT_EQ(D->ListBox1->currentRow(), -1) << "no row at that index any more";
        checked = true;
        QTest::keyClick(D, Qt::Key_Escape);
    });
    f->Viewrunningtasks1->trigger();
    // Fails if the dialog never came up and the checks inside the answer did not run.
    EXPECT_TRUE(checked);
}

} // namespace
