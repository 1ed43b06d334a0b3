// The real player program on a full disk: the auto-save a playlist change fires and the save at
// a normal exit fail, and neither may leave a cut list or an empty events file behind. Once
// the space is back the station starts with its whole list and its whole schedule, and the
// event log says which saves failed.
#include "disk_faults.h"
#include "loopback_port.h"
#include "no_sound_card.h"
#include "program_folder.h"
#include "program_remote.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <functional>

namespace {

// Waits until `ACond` holds, asking every 200 ms; false after `ASeconds`.
bool WaitUntil(const std::function<bool()>& ACond, int ASeconds) {
    QElapsedTimer t;
    t.start();
    while (!ACond()) {
        if (t.elapsed() > ASeconds * 1000) return false;
        QThread::msleep(200);
    }
    return true;
}

// The program of `ADir`, started with `AArgs`, up and answering on `APort`; SIGTERM ends it.
struct Station {
    QProcess p;
    int port;
    Station(const ProgramFolder& ADir, const QProcessEnvironment& AEnv, int APort, const QStringList& AArgs) : port(APort) {
        p.setProcessEnvironment(AEnv);
        p.start(ADir.exe(), AArgs);
    }
    ~Station() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }
    QByteArray Get(const QString& AQuery) const { return testutil::remoteGet(port, QStringLiteral("pass=pw&") + AQuery); }
    int Rows() const { return int(Get(QStringLiteral("action=getplaylist")).count("<TRACK ")); }
    int Events() const { return int(Get(QStringLiteral("action=schedule&type=list")).count("<item ")); }
    // A normal exit (the exit save runs).
    void Close() {
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
};

} // namespace

TEST(FullDiskProgram, FailedSavesKeepTheListAndTheScheduleAndAreLogged) {
    ProgramFolder prog;
    ASSERT_TRUE(prog.ok());
    ASSERT_TRUE(prog.tone(QStringLiteral("a.wav"), 440, 30));
    QByteArray list = "#EXTM3U\n";
    for (int i = 0; i < 200; ++i) list += prog.path(QStringLiteral("a.wav")).toUtf8() + '\n';
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("list.m3u8")), list));
    // Ten events that never come due by themselves.
    QByteArray events;
    for (int i = 0; i < 10; ++i)
        events += QStringLiteral("[event%1]\r\nTaskName=Event %1\r\nFileName=%2\r\nDelPrev=0\r\nDays=0000000\r\n\r\n")
                      .arg(i)
                      .arg(prog.path(QStringLiteral("a.wav")))
                      .toUtf8();
    ASSERT_TRUE(testutil::writeFile(prog.path(QStringLiteral("Presets/Schedule/Default.sdl")), events));
    const int port = testutil::freeLoopbackPort();
    ASSERT_TRUE(testutil::writeRemoteSettings(prog, port));
    const QProcessEnvironment env = testutil::noSoundCardEnvironment(prog.folder());
    ASSERT_FALSE(env.isEmpty());
    const QString tabList = prog.path(QStringLiteral("Profile/Default_0.m3u"));
    const QString eventsFile = prog.path(QStringLiteral("Presets/Schedule/Default.sdl"));

    // A day with room: the list goes into the profile's tab, the schedule is read; both are
    // saved at the exit.
    {
        Station s(prog, env, port, {QStringLiteral("list"), prog.path(QStringLiteral("list.m3u8"))});
        ASSERT_TRUE(WaitUntil([&] { return s.Rows() == 200; }, 120)) << prog.startupLog().toStdString();
        EXPECT_EQ(s.Events(), 10);
        s.Close();
    }
    const std::string listDigest = testutil::FileDigest(tabList), eventsDigest = testutil::FileDigest(eventsFile);
    ASSERT_FALSE(listDigest.empty());
    ASSERT_FALSE(eventsDigest.empty());

    // The disk of the profile and of the schedule fills.
    testutil::FaultyFolder profileDisk, scheduleDisk;
    std::string why;
    ASSERT_TRUE(profileDisk.MountOver(prog.path(QStringLiteral("Profile")), &why)) << why;
    ASSERT_TRUE(scheduleDisk.MountOver(prog.path(QStringLiteral("Presets/Schedule")), &why)) << why;
    ASSERT_TRUE(profileDisk.Arm(testutil::DiskFault::Full, 0, &why)) << why;
    ASSERT_TRUE(scheduleDisk.Arm(testutil::DiskFault::Full, 0, &why)) << why;
    // An error line of the event log that names the save, its file and the reason.
    const auto logged = [&](const QString& ASave, const QString& AFile) {
        for (const QString& l : prog.eventLog())
            if (l.contains(QLatin1String(";error;")) && l.contains(ASave) && l.contains(AFile) &&
                l.contains(QLatin1String("No space left on device")))
                return true;
        return false;
    };
    const auto bothLogged = [&] {
        return logged(QStringLiteral("Error saving playlist [EWriteError] Cannot write file"), tabList) &&
               logged(QStringLiteral("Unable to save scheduled events! EWriteError: Cannot write file"), eventsFile);
    };
    {
        Station s(prog, env, port, {});
        ASSERT_TRUE(WaitUntil([&] { return s.Rows() == 200; }, 120)) << prog.startupLog().toStdString();
        // A remote insert changes the list: the auto-save follows two seconds later.
        EXPECT_EQ(s.Get(QStringLiteral("action=inserttrack&pos=-1&filename=") + prog.path(QStringLiteral("a.wav"))), "OK");
        EXPECT_TRUE(WaitUntil(bothLogged, 60))
            << prog.eventLog().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(s.Rows(), 201) << "the station plays on with the row it was given";
        EXPECT_EQ(testutil::FileDigest(tabList), listDigest) << "the auto-save cut the list";
        EXPECT_EQ(testutil::FileDigest(eventsFile), eventsDigest) << "the auto-save emptied the schedule";
        s.Close();
    }
    EXPECT_EQ(testutil::FileDigest(tabList), listDigest) << "the exit save cut the list";
    EXPECT_EQ(testutil::FileDigest(eventsFile), eventsDigest) << "the exit save emptied the schedule";
    EXPECT_EQ(testutil::FolderEntries(profileDisk.Path()).filter(QStringLiteral("Default_0.m3u")),
              (QStringList{QStringLiteral("Default_0.m3u"), QStringLiteral("Default_0.m3u.state")}))
        << "a temporary file was left";
    EXPECT_EQ(testutil::FolderEntries(scheduleDisk.Path()), QStringList{QStringLiteral("Default.sdl")});

    // The space is back: the whole list and the whole schedule.
    profileDisk.Disarm();
    scheduleDisk.Disarm();
    Station s(prog, env, port, {});
    EXPECT_TRUE(WaitUntil([&] { return s.Rows() == 200; }, 120)) << s.Rows() << " rows";
    EXPECT_EQ(s.Events(), 10);
    s.Close();
}
