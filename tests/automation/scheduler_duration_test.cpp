// The duration thread: its life with the "start earlier" events, the steps of a cycle run by
// hand, the stored length, and one measurement of a real file.
#include "scheduler_fixture.h"
#include "test_util.h"

using namespace schedtest;
using cv_scheduler::Events;

namespace {

class SchedulerDuration : public SchedulerTest {
protected:
    TSchedule* AddEarly(const char* task, const QString& file) {
        return Add([&](TSchedule& q) {
            q.TaskName = QString::fromLatin1(task);
            q.FileName = file;
            q.StartEarlier = true;
        });
    }
    // A probe stand-in: every file plays 200 000 ms with cue-in 2 000, cue-out 190 000 and a
    // mix point 15 000 ms before the end.
    void InstallProbe() {
        cv_scheduler::DurationProbe().ReadTrackInfo = [this](const QString& fn, TPlaylistEntry& t) {
            Probed << fn;
            t.Duration = 200000;
            t.CueIn = 2000;
            t.CueOut = 190000;
            t.MixPoint = 15000;
            return 4;
        };
        cv_scheduler::DurationProbe().GetTrackDuration = [](const QString&, qint64) -> qint64 {
            ADD_FAILURE() << "the tag reader knew the length";
            return -1;
        };
    }
    QStringList Probed;
};

TEST_F(SchedulerDuration, ThreadLivesWhileStartEarlierEventsExist) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/e.sdl");
    ASSERT_TRUE(testutil::writeFile(file, QByteArray("[a]\r\nStartEarlier=1\r\nFileName=x.mp3\r\n[b]\r\nTaskName=b\r\n")));
    cv_scheduler::LoadEvents(file, false);
    ASSERT_NE(cv_scheduler::DurationThread(), nullptr);
    cv_scheduler::DeleteEvent(0, true);
    cv_scheduler::UpdateDurationThread();
    EXPECT_EQ(cv_scheduler::DurationThread(), nullptr);

    // A running thread (waiting in its pauses or for the main thread) stops at once.
    cv_scheduler::SetDurationThreadManual(false);
    InstallProbe();
    AddEarly("a", QStringLiteral("/music/a.mp3"));
    cv_scheduler::UpdateDurationThread();
    ASSERT_NE(cv_scheduler::DurationThread(), nullptr);
    EXPECT_TRUE(cv_scheduler::DurationThread()->Started());
    cv_scheduler::StopDurationThread();
    EXPECT_EQ(cv_scheduler::DurationThread(), nullptr);
}

TEST_F(SchedulerDuration, StoredLengthIsCueRangeLessMixOverlap) {
    InstallProbe();
    TSchedule* a = AddEarly("a", QStringLiteral("/music/a.mp3"));
    Add([](TSchedule& q) { q.FileName = QStringLiteral("/music/plain.mp3"); });
    TSchedule* cmd = AddEarly("cmd", QStringLiteral("stop"));
    cv_scheduler::TDurationThrd t;
    t.RunCycle();
    // 190 000 - 2 000 = 188 000, less the overlap: the mix point (15 000) minus the tail the
    // cue-out already cuts (10 000).
    EXPECT_EQ(a->ItemDuration, 188000 - 5000);
    EXPECT_GT(a->ItemDurationTS, 0);
    EXPECT_EQ(cmd->ItemDuration, 0);
    EXPECT_EQ(Events()[1]->ItemDuration, -1);
    EXPECT_EQ(Probed, QStringList{QStringLiteral("/music/a.mp3")});
    // Measured less than 15 minutes ago: the next cycle reads nothing.
    Clock().advance(60000);
    t.RunCycle();
    EXPECT_EQ(Probed.size(), 1);
    Clock().advance(900001);
    t.RunCycle();
    EXPECT_EQ(Probed.size(), 2);
}

TEST_F(SchedulerDuration, AddedEventRestartsTheCycleAndDeletedEventIsLeftAlone) {
    InstallProbe();
    TSchedule* a = AddEarly("a", QStringLiteral("/music/a.mp3"));
    Add([](TSchedule& q) { q.TaskName = QStringLiteral("plain"); });
    AddEarly("c", QStringLiteral("/music/c.mp3"));
    cv_scheduler::TDurationThrd t;
    t.BeginCycle();
    t.SelectNext();
    EXPECT_EQ(t.Index(), 0);
    t.Measure();
    t.Store();
    a->ItemDurationTS = 0; // started meanwhile: to be measured again
    t.SelectNext();
    EXPECT_EQ(t.Index(), 2);
    AddEarly("d", QStringLiteral("/music/d.mp3"));
    t.Measure();
    t.Store();
    t.SelectNext();
    EXPECT_EQ(t.Index(), 0); // begun again at the first event

    // The selected event is deleted before its length is stored.
    t.Measure();
    cv_scheduler::DeleteEvent(0, true);
    const qint32 before = Events()[0]->ItemDuration;
    t.Store();
    EXPECT_EQ(Events()[0]->ItemDuration, before);
    for (int i = 0; i < Events().Count(); ++i) EXPECT_NE(Events()[i]->TaskName, QStringLiteral("a"));
}

TEST_F(SchedulerDuration, RealFileIsMeasured) {
    QTemporaryDir dir;
    const QString wav = dir.path() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(testutil::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                          QStringLiteral("-c"), QStringLiteral("2"), wav,
                                                          QStringLiteral("synth"), QStringLiteral("3.5"),
                                                          QStringLiteral("sine"), QStringLiteral("440")}));
    TSchedule* q = AddEarly("tone", wav);
    cv_scheduler::TDurationThrd t;
    t.RunCycle();
    EXPECT_NEAR(q->ItemDuration, 3500, 5);
}

} // namespace
