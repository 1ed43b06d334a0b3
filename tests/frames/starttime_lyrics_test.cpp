// The start-time dialog on the simulated clock (the proposal, midnight, once and continuous)
// through the row menu's "Calculate start time...", and the lyrics window.
#include "frames_fixture.h"
#include "outside_programs_fixture.h"

#include "frm_lyrics.h"
#include "frm_setstarttime.h"
#include "hv_utils_text.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using namespace frametest;
using outsidetest::Answer;

namespace {

class StartTime : public FrameTest {
protected:
    StartTime() { frm_setstarttime::RememberedStartTime() = 0; }
    ~StartTime() override { frm_setstarttime::RememberedStartTime() = 0; }
    // Runs the row menu's entry while the dialog is answered: AContinuous ticked or not and
    // the time AAnswer (invalid: cancelled); the time the dialog proposed.
    QTime RunDialog(const QTime& AAnswer, bool AContinuous) {
        QTime proposed;
        Answer<TfrmSetStartTime>([&](TfrmSetStartTime* D) {
            proposed = D->DateTimePicker1->time();
            if (!AAnswer.isValid()) {
                QTest::keyClick(D, Qt::Key_Escape);
                return;
            }
            D->chContinuous->setChecked(AContinuous);
            EXPECT_EQ(D->DateTimePicker1->isEnabled(), !AContinuous);
            D->DateTimePicker1->setTime(AAnswer);
            QTest::keyClick(D->DateTimePicker1, Qt::Key_Return); // Enter confirms
        });
        Frame->MenuAction(QStringLiteral("Setstarttime1"))->trigger();
        return proposed;
    }
    static double Seconds(double ADayFraction) { return ADayFraction * 86400.0; }
};

// The first dialog of a run proposes the next full hour (at 23:xx today's midnight); later
// ones the last confirmed time. Midnight is 2 ms past it, no cancel.
TEST_F(StartTime, ProposalMidnightAndCancel) {
    Add(QStringLiteral("/m/a.mp3"))->T.Duration = 180000;
    Frame->SelectIndex(0, true);
    struct Case {
        QTime now, proposed;
    } cases[] = {{QTime(23, 40), QTime(0, 0)}, {QTime(14, 5), QTime(15, 0)}, {QTime(0, 0, 1), QTime(1, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        frm_setstarttime::RememberedStartTime() = 0;
        Clock.setLocalNow(QDateTime(QDate(2024, 3, 1), c.now));
        EXPECT_EQ(RunDialog(QTime(), false), c.proposed);
        EXPECT_EQ(List().Items(0)->TempStartTime, -1.0) << "cancelled: nothing set";
    }
    EXPECT_EQ(RunDialog(QTime(0, 0, 0), false), QTime(1, 0));
    EXPECT_NEAR(List().Items(0)->TempStartTime * 86400000.0, 2.0, 1e-6);
    EXPECT_FALSE(Frame->tmrStartTime->enabled());
    EXPECT_EQ(RunDialog(QTime(), false), QTime(0, 0, 0, 2)) << "the confirmed time is proposed next";
    // Direct: 00:00:00 is 2 ms and not 0.
    bool continuous = true;
    Answer<TfrmSetStartTime>([](TfrmSetStartTime* D) {
        D->DateTimePicker1->setTime(QTime(0, 0));
        D->Button1->click();
    });
    EXPECT_NEAR(frm_setstarttime::ShowStartTimeDialog(continuous) * 86400000.0, 2.0, 1e-6);
    EXPECT_FALSE(continuous);
}

// Once: the selected row starts at the time, the rows after it follow; continuous: the timer
// runs and the profile keeps it; unticked again: stopped and stored off.
TEST_F(StartTime, OnceAndContinuous) {
    Profile.ForceClock24h = true;
    Clock.setLocalNow(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    List().BeginUpdate();
    for (int i = 0; i < 4; ++i) Add(QStringLiteral("/m/%1.mp3").arg(i))->T.Duration = 180000;
    List().EndUpdate();
    Frame->SelectIndex(1, true);
    RunDialog(QTime(10, 0), false);
    EXPECT_NEAR(Seconds(List().Items(1)->TempStartTime), 36000.0, 0.01);
    EXPECT_EQ(List().Items(0)->StartTime, -1.0);
    EXPECT_NEAR(Seconds(List().Items(1)->StartTime), 36000.0, 0.5);
    EXPECT_EQ(Text(1, TPlaylistFr::colStartTime), QStringLiteral("10:00:00"));
    // The next rows follow by the rows' lengths less their overlaps.
    for (int i : {2, 3}) {
        const double step = Seconds(List().Items(i)->StartTime - List().Items(i - 1)->StartTime);
        EXPECT_GT(step, 170.0) << i;
        EXPECT_LE(step, 180.1) << i;
    }
    EXPECT_FALSE(Frame->tmrStartTime->enabled());
    EXPECT_FALSE(Profile.ContinuousStartTime);

    RunDialog(QTime(11, 0), true);
    EXPECT_TRUE(Frame->tmrStartTime->enabled());
    EXPECT_TRUE(Profile.ContinuousStartTime);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(List().Items(i)->TempStartTime, -1.0) << i;
    Clock.advance(1000);
    EXPECT_EQ(Text(1, TPlaylistFr::colStartTime), QStringLiteral("08:00:01")) << "from now, at every tick";

    // The check box starts from the profile; unticked and confirmed, the timer stops.
    Answer<TfrmSetStartTime>([](TfrmSetStartTime* D) {
        EXPECT_TRUE(D->chContinuous->isChecked());
        EXPECT_FALSE(D->DateTimePicker1->isEnabled());
        D->chContinuous->setChecked(false);
        D->Button1->click();
    });
    Frame->Setstarttime1Click();
    EXPECT_FALSE(Frame->tmrStartTime->enabled());
    EXPECT_FALSE(Profile.ContinuousStartTime);
    // Without a selected row nothing opens.
    Frame->ClearSelection();
    Frame->Setstarttime1Click(); // no dialog

    testkit::DpiScope dpi;
    TfrmSetStartTime dialog;
    dialog.chContinuous->setChecked(false);
    dialog.DateTimePicker1->setTime(QTime(15, 0));
    QDir().mkpath(testkit::GalleryDir());
    EXPECT_TRUE(testkit::Render(&dialog).save(testkit::GalleryDir() + QStringLiteral("/start_time_dialog.png")));
}

// The lyrics column's click opens a new window per call, every line break its own line;
// Escape closes and frees it.
TEST_F(StartTime, LyricsWindows) {
    TPlaylistItem* it = Add(QStringLiteral("/m/a.mp3"));
    it->T.Lyrics = QStringLiteral("one\ntwo\r\nthree\rfour");
    Frame->SelectIndex(0, true);
    const int before = QApplication::topLevelWidgets().size();
    Frame->ShowItemLyrics();
    Frame->ShowItemLyrics();
    QList<TLyricsFrm*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TLyricsFrm*>(w)) windows << l;
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before + 2);
    TLyricsFrm* w = windows.first();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Lyrics"));
    EXPECT_TRUE(w->mLyrics->isReadOnly());
    EXPECT_EQ(w->mLyrics->document()->blockCount(), 4);
    EXPECT_EQ(w->mLyrics->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
    QPointer<TLyricsFrm> guard(w);
    QTest::keyClick(w->mLyrics, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    delete windows.last();
}

} // namespace
