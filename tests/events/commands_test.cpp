// The scheduler's own commands: getfile, random playlists, serial lines and send (through a
// pty and a port fake), run, weather's rate gate, dsp, eqpreset, autointro, groups and events
// with colour tags, and notepad text.
#include <QDir>
#include <QFile>
#include <QThread>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "cv_dspmanager.h"
#include "events_fixture.h"
#include "test_util.h"
#include "mainthread.h"
#include "TrackList.h"

using cv_scheduler::Events;

namespace {

// Opening with WriteOnly truncates an existing file, and the QFile destructor closes it, so the
// contents are on disk when the call returns. A failed ASSERT_TRUE leaves only this helper; the
// calling test carries on with the failure recorded.
void touch(const QString& path, const QByteArray& data = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Records line changes as text instead of driving hardware. The log belongs to the test, so it
// must be set before the first call and outlive the port.
struct FakePort : cv_scheduler::ISerialPort {
    QStringList* log;
    QString dev;
    bool SetDTR(bool on) override {
        *log << QStringLiteral("%1 dtr %2").arg(dev).arg(on);
        return true;
    }
    bool SetBreak(bool on) override {
        *log << QStringLiteral("%1 brk %2").arg(dev).arg(on);
        return true;
    }
};

} // namespace

using CommandsTest = EventStartTest;

TEST_F(CommandsTest, GetfileNewestOldestAndDelete) {
    const QString dir = data.path() + "/news";
    QDir().mkpath(dir);
    touch(dir + "/b.wav");
    // Puts the two modification times apart. With equal stamps, newest and oldest could both name
    // the same file.
    QThread::msleep(20);
    touch(dir + "/a.wav");
    // Written last, so it would win as the newest file if getfile did not skip files it cannot
    // play.
    touch(dir + "/notes.txt");
    // The "x" fills the third token, which the command insists on; the options are appended after
    // it.
    const QString cmd = "getfile \"" + dir + "\" x ";
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand(cmd + "/newest"), dir + "/a.wav");
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand(cmd + "/OLDEST"), dir + "/b.wav");
    // Without an option the pick is not fixed, so either wave file is accepted, but never the text
    // file.
    const QString any = cv_scheduler::ProcessGetfileCommand(cmd);
    EXPECT_TRUE(any == dir + "/a.wav" || any == dir + "/b.wav");
    // Bad input: two tokens, a missing folder, an odd quote, a folder without playable files.
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand("getfile " + dir), "");
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand("getfile /no/such/folder x"), "");
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand("getfile \"" + dir + " x"), "");
    QDir().mkpath(data.path() + "/empty");
    touch(data.path() + "/empty/readme.txt");
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand("getfile " + data.path() + "/empty x"), "");

    // "/delete" with one playlist file: returned, and after its insertion the next getfile
    // deletes it and returns nothing.
    const QString lists = data.path() + "/lists";
    QDir().mkpath(lists);
    const QString list = lists + "/one.m3u8";
    touch(list, (file("x.wav") + "\r\n").toUtf8());
    const QString del = "getfile " + lists + " x /delete";
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand(del), list);
    // The picked path is remembered bare at first. Once the event has inserted the list, the entry
    // gains a trailing "*", which marks it for deletion by the next getfile.
    EXPECT_EQ(cv_scheduler::GetfileList(), QStringList({list}));
    add(file("a.wav"));
    play(0);
    cmdResult = list;
    EXPECT_EQ(start(event(del)), 1); // the event inserts the picked list
    EXPECT_EQ(names(), QStringList({"a.wav", "x.wav"}));
    EXPECT_EQ(cv_scheduler::GetfileList(), QStringList({list + "*"}));
    profile.DoNotStartEventsWhenMicOn = false;
    com_settings::PlayerIni()->GetFileDeleteToRecycleBin = false;
    // This call meets the starred entry, removes the file and drops the entry. The folder is then
    // empty, hence the empty result.
    EXPECT_EQ(cv_scheduler::ProcessGetfileCommand(del), "");
    EXPECT_FALSE(QFileInfo::exists(list));
    EXPECT_TRUE(cv_scheduler::GetfileList().isEmpty());
}

TEST_F(CommandsTest, RandomPlaylistsCycleWithoutRepeats) {
    const QString dir = data.path() + "/rnd";
    QDir().mkpath(dir);
    for (const char* n : {"p1.m3u", "p2.m3u8", "p3.m3u"}) touch(dir + "/" + n);
    // Lies in the same folder but is no playlist, so it must not turn up among the picks.
    touch(dir + "/other.wav");
    // The cycle's state, RndPlaylist and LastRndPlaylist, is kept in the event, which is why each
    // call passes the event's index.
    TSchedule* q = event("getrandomplaylist " + dir);
    const int idx = Events().IndexOf(q);
    const QString cmd = "getrandomplaylist " + dir;
    QStringList picks;
    for (int i = 0; i < 30; ++i) picks << QFileInfo(cv_scheduler::GetRandomPlaylist(cmd, idx)).fileName();
    // One full cycle over three lists must hold each of them once. The order is random, so the
    // names are sorted before comparing.
    QStringList first = picks.mid(0, 3);
    first.sort();
    EXPECT_EQ(first, QStringList({"p1.m3u", "p2.m3u8", "p3.m3u"}));
    // Thirty picks make ten cycles. Comparing neighbours also covers the seams, such as picks[2]
    // and picks[3], where a fresh cycle could otherwise open with the list that closed the
    // previous one.
    for (int i = 1; i < picks.size(); ++i) EXPECT_NE(picks[i], picks[i - 1]) << i;
    // A new list starts a new cycle holding it.
    touch(dir + "/p4.m3u");
    QStringList next;
    // Four lists now make a cycle of four, so four picks are just enough to be sure of meeting p4.
    for (int i = 0; i < 4; ++i) next << QFileInfo(cv_scheduler::GetRandomPlaylist(cmd, idx)).fileName();
    EXPECT_TRUE(q->RndPlaylist->last().contains("p4.m3u")); // the folder's signature
    EXPECT_TRUE(next.contains("p4.m3u"));
    // The rule against direct repeats holds even when a changed folder restarts the cycle.
    EXPECT_NE(next[0], picks.last());
    // Without an event: any list; an empty folder gives nothing and forgets the last pick.
    EXPECT_TRUE(cv_scheduler::GetRandomPlaylist(cmd, -1).startsWith(dir + "/p"));
    QDir().mkpath(data.path() + "/none");
    EXPECT_EQ(cv_scheduler::GetRandomPlaylist("getrandomplaylist " + data.path() + "/none", idx), "");
    EXPECT_EQ(q->LastRndPlaylist, "");
}

TEST_F(CommandsTest, SerialLinesAndSendThroughTheDeviceMap) {
    int master = -1, slave = -1;
    char name[256];
    // The pseudo terminal gives send a real device path to open, while the test reads the written
    // bytes from the master end.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString pty = QString::fromLocal8Bit(name);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw); // the bytes as written, without the line discipline's CR before LF
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    // Each entry is "name=device". Names are matched without regard to case, so "COM3" here is
    // found as "com3" below.
    com_settings::SystemIni()->SerialDevices = QStringList{"COM3=" + pty, "com5=/no/such/device"};
    EXPECT_EQ(cv_scheduler::SerialDevicePath("com3"), pty);
    EXPECT_EQ(cv_scheduler::SerialDevicePath("../com3"), "");
    EXPECT_EQ(cv_scheduler::SerialDevicePath("com1"), "");

    // send: exactly the lower-case text and CR LF on the pty.
    cv_scheduler::ProcessSendCommand("send com3 hello");
    // The command writes on its own thread. Waiting first means the bytes are already in the
    // terminal when the blocking read starts.
    cv_scheduler::WaitCommandThreads();
    QByteArray got;
    char buf[64];
    // Seven bytes are expected: five for "hello" plus CR and LF. A read may return fewer, so the
    // pieces are collected, with a limit on the number of tries.
    for (int i = 0; i < 50 && got.size() < 7; ++i) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, n);
    }
    EXPECT_EQ(got, QByteArray("hello\r\n"));
    close(master);
    // The slave stays open until the reading is done; on Linux a master whose last slave has
    // closed fails its reads with EIO.
    close(slave);

    // send errors: no blank, an unmapped name, a name with "/".
    cv_scheduler::ProcessSendCommand("send com3");
    cv_scheduler::ProcessSendCommand("send com9 x");
    cv_scheduler::ProcessSendCommand("send ../x y");
    cv_scheduler::WaitCommandThreads();
    platform::serveMainThreadCalls();

    // set/clr: one port per name through the opener; a failed open is tried again.
    QStringList portLog;
    int opens = 0;
    // Stands in for opening a device: paths under /no/ fail with error 2 and a null port, others
    // get a FakePort writing to the shared log. The counter shows how often the commands really
    // open something.
    cv_scheduler::SetSerialPortOpener([&](const QString& dev, int& err) -> std::unique_ptr<cv_scheduler::ISerialPort> {
        ++opens;
        if (dev.startsWith("/no/")) {
            err = 2;
            return nullptr;
        }
        auto p = std::make_unique<FakePort>();
        p->log = &portLog;
        p->dev = dev;
        return p;
    });
    // Replaces the whole map, so com3 from the first half of the test is unknown from here on.
    com_settings::SystemIni()->SerialDevices = QStringList{"com1=/dev/fake1", "com2=/dev/fake2", "com5=/no/such/device"};
    cv_scheduler::SetSerialPortLine("com1 dtr", true);
    cv_scheduler::SetSerialPortLine("com2 txd", true);
    cv_scheduler::SetSerialPortLine("com1 dtr", false);
    // The txd line is driven through SetBreak, so it shows up as "brk" in the log.
    EXPECT_EQ(portLog, QStringList({"/dev/fake1 dtr 1", "/dev/fake2 brk 1", "/dev/fake1 dtr 0"}));
    // Three line changes but two opens: the second com1 command reuses the port opened by the
    // first.
    EXPECT_EQ(opens, 2);
    reports.clear();
    cv_scheduler::SetSerialPortLine("com5 dtr", true);
    cv_scheduler::SetSerialPortLine("com5 dtr", true);
    // Two opens from before plus one for each com5 attempt. A failed open is not remembered, so
    // the second command tries the device again.
    EXPECT_EQ(opens, 4);
    EXPECT_EQ(reports.count("3:Cannot open port \"com5\". Error: 2"), 2);
    // Each failed attempt reports twice, once for the open and once for the write. Only the start
    // of the write message is compared, leaving its error code open.
    EXPECT_EQ(reports.filter("3:Cannot write to port \"com5\". Error: ").size(), 2);
    cv_scheduler::SetSerialPortLine("com3 dtr", true); // not mapped
    EXPECT_TRUE(reports.filter("3:Cannot open port \"com3\". Error: ").size() == 1);
}

TEST_F(CommandsTest, SendAndRunReportErrorsOnTheMainThread) {
    cv_scheduler::ProcessSendCommand("send com3");
    cv_scheduler::ProcessRunCommand("run /no/such/program --x");
    // The order matters: the threads must end before the main-thread queue is served, or an error
    // posted late would still be waiting when the count is checked.
    cv_scheduler::WaitCommandThreads();
    platform::serveMainThreadCalls();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], "send: Invalid command syntax");
    // Only the start and the end, which repeats the command line, are fixed; the wording between
    // them is left unchecked.
    EXPECT_TRUE(errors[1].startsWith("run command error: ")) << errors[1].toStdString();
    EXPECT_TRUE(errors[1].endsWith(" (/no/such/program --x)"));
}

// Event lines of the older program name the sibling programs by their Windows files: they
// start the configured programs with the rest of the line as arguments (fake programs that
// record them).
TEST_F(CommandsTest, RunStartsTheSiblingProgramsByTheirOldNames) {
    ui::WidgetService real; // real processes
    ui::ScopedService scope(real);
    QStringList programs;
    for (const char* name : {"quorrin", "spotwell"}) {
        const QString p = data.path() + "/" + name;
        // The script writes its arguments, one per line, to a file named after itself plus
        // ".args", so the test can tell which program ran and with what.
        ASSERT_TRUE(testutil::writeFile(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"));
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        programs << p;
    }
    // The old file names map to these two settings: Quorrin.exe to the playlist generator,
    // Spotwell.exe to the ads program.
    com_settings::SystemIni()->PlaylistGeneratorPath = programs[0];
    com_settings::SystemIni()->AdsProgramPath = programs[1];
    cv_scheduler::ProcessRunCommand("run Quorrin.exe -x");
    // The Windows folder in front of the name does not stop it from being recognised, and only
    // "-a" is passed on.
    cv_scheduler::ProcessRunCommand("run C:\\Prog\\Spotwell.exe -a");
    cv_scheduler::WaitCommandThreads();
    ASSERT_TRUE(platform::waitServingMainThread(
        [&] { return QFileInfo::exists(programs[0] + ".args") && QFileInfo::exists(programs[1] + ".args"); }, 30000))
        << errors.join('\n').toStdString();
    // The shell creates the output file before printf fills it, so its existence alone does not
    // mean the arguments are in it.
    QThread::msleep(200); // the fake programs finish their one write
    EXPECT_EQ(testutil::readFile(programs[0] + ".args"), QByteArray("-x\n"));
    EXPECT_EQ(testutil::readFile(programs[1] + ".args"), QByteArray("-a\n"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(CommandsTest, WeatherRateGate) {
    struct Case {
        int source;
        QString key;
        bool secondSkipped;
    };
    // The gate applies to source 0 without an own key. An own key, or source 1, lets a second
    // request through after ten minutes.
    for (const Case& c : {Case{0, "", true}, Case{0, "own-key", false}, Case{1, "", false}}) {
        SCOPED_TRACE(c.source);
        // Clears what the previous case left behind; a remembered request time would otherwise
        // gate this case's first command.
        cv_scheduler::ResetSchedulerCommands();
        int started = 0;
        std::function<void()> fail;
        // Counts the requests and keeps the failure callback, so the test can decide later when a
        // request fails.
        cv_scheduler::CommandServices().StartWeather = [&](const QString&, std::function<void()> f) {
            ++started;
            fail = f;
        };
        com_settings::PlayerIni()->WeatherDataSource = c.source;
        com_settings::PlayerIni()->OpenWeatherMapApiKey = c.key;
        reports.clear();
        cv_scheduler::ProcessWeatherCommand("weather london");
        clock->advance(10 * 60 * 1000);
        cv_scheduler::ProcessWeatherCommand("weather london");
        EXPECT_EQ(started, c.secondSkipped ? 1 : 2);
        EXPECT_EQ(reports.contains("1:Weather command skipped: rate limitation."), c.secondSkipped);
        if (!c.secondSkipped) continue;
        // 30 minutes later, or after a failure, the next request goes out.
        fail();
        // A failure resets the stamp to 0, so the next command passes at once without the clock
        // moving, and started goes from 1 to 2.
        EXPECT_EQ(cv_scheduler::WeatherStamp(), 0);
        cv_scheduler::ProcessWeatherCommand("weather london");
        EXPECT_EQ(started, 2);
        // That second request set the stamp again. Ten minutes were too few earlier; thirty are
        // enough, so started reaches 3.
        clock->advance(30 * 60 * 1000);
        cv_scheduler::ProcessWeatherCommand("weather london");
        EXPECT_EQ(started, 3);
    }
}

TEST_F(CommandsTest, DspEqPresetAutoIntroAndSeries) {
    // Declared before the manager that is given its address, so it is destroyed after it.
    TDSPItemsC list;
    list.AddIntegratedDSPs();
    TDSPManager main("Main");
    main.SetDSPList(&list);

    // Indexes in the command count from 1, so "2" means Items(1).
    cv_scheduler::ProcessDSPCommand("dsp enable 2");
    EXPECT_EQ(list.Items(1)->State, TDSPItemC::psActive);
    EXPECT_EQ(list.Items(0)->State, TDSPItemC::psOff);
    cv_scheduler::ProcessDSPCommand("dsp disable 9"); // no such item: nothing
    // Without an index the command applies to every item.
    cv_scheduler::ProcessDSPCommand("dsp enable");
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Items(i)->State, TDSPItemC::psActive);
    cv_scheduler::ProcessDSPCommand("dsp disable 0");
    cv_scheduler::ProcessDSPCommand("dsp disable x");
    cv_scheduler::ProcessDSPCommand("dsp off 1");
    cv_scheduler::ProcessDSPCommand("dsp");
    // The four errors belong, in order, to "0", "x", "off" and the bare "dsp". Index 9 earlier
    // added none: a number past the end is ignored, while 0 is reported as invalid.
    EXPECT_EQ(errors, QStringList({"\"dsp\" command: invalid index\"", "\"dsp\" command: invalid index\"",
                                            "\"dsp\" command invalid parameter", "\"dsp\" command not enough parameters"}));
    for (int i = 0; i < list.Count(); ++i) main.StopDSP(i);

    // eqpreset over a preset file written here.
    errors.clear();
    cv_dspmanager::TEqBands bands{};
    // Fills twelve bands with -6 to 5. The equalizer item takes the first ten, so its parameters
    // end at 3.
    for (int i = 0; i < 12; ++i) bands[size_t(i)] = i - 6;
    ASSERT_TRUE(cv_dspmanager::SaveEqPreset("rock", bands));
    int rebinds = 0;
    cv_scheduler::CommandServices().RebindEqualizerWindow = [&](TDSPItemC*) { ++rebinds; };
    cv_scheduler::ProcessEqPresetCommand("eqpreset rock");
    EXPECT_EQ(list.Items(0)->PresetName, "rock");
    EXPECT_EQ(list.Items(0)->Params, QStringList({"-6", "-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3"}));
    EXPECT_EQ(rebinds, 1);
    cv_scheduler::ProcessEqPresetCommand("eqpreset jazz");
    EXPECT_EQ(errors, QStringList({"Equalizer preset \"jazz\" not found."}));

    // autointro
    TAutoJingle* r1 = profile.AutoJingles()->Add();
    // The blanks around the name and its capital letter must not keep it from matching "morning"
    // in the command.
    r1->Name = " Morning ";
    r1->Enabled = true;
    TAutoJingle* r2 = profile.AutoJingles()->Add();
    r2->Name = "Night";
    r2->Enabled = true;
    errors.clear();
    cv_scheduler::ProcessAutoIntroCommand("autointro disable morning, night");
    EXPECT_FALSE(r1->Enabled);
    EXPECT_FALSE(r2->Enabled);
    cv_scheduler::ProcessAutoIntroCommand("autointro enable night");
    EXPECT_TRUE(r2->Enabled);
    cv_scheduler::ProcessAutoIntroCommand("autointro toggle night");
    EXPECT_EQ(errors, QStringList({"autintro: invalid command cyntax"}));

    // series: the source with its quotes removed reaches the track-list seam.
    QStringList advanced;
    cv_scheduler::CommandServices().AdvanceSeries = [&](const QString& s) { advanced << s; };
    cv_scheduler::ProcessSeriesCommand("series advance 'Crime Story'");
    cv_scheduler::ProcessSeriesCommand("series rewind x");
    // Only "advance" reaches the callback; "rewind" leaves no trace in the list.
    EXPECT_EQ(advanced, QStringList({"Crime Story"}));
}

// Without an installed seam "series advance" moves the series of the program's track list.
TEST_F(CommandsTest, SeriesAdvanceMovesTheProgramsTrackList) {
    const QString dir = data.path() + "/episodes";
    QDir().mkpath(dir);
    for (const char* n : {"1.wav", "2.wav", "3.wav"}) touch(dir + "/" + n);
    TTrackList list;
    // Hands out the address of a local object, so the hook has to be cleared before the test
    // returns.
    dm_services::Services().Library.TrackList = [&] { return static_cast<TTrackListBase*>(&list); };
    const QString series = dir + "*10";
    auto next = [&] { return QFileInfo(list.GetNextTrack(series, true, true)).fileName(); };
    EXPECT_EQ(next(), "1.wav");
    EXPECT_EQ(next(), "1.wav"); // a series stays on its track until moved
    cv_scheduler::ProcessSeriesCommand("series advance '" + series + "'");
    EXPECT_EQ(next(), "2.wav");
    // The keywords work in capitals too, and the quotes around the source are optional.
    cv_scheduler::ProcessSeriesCommand("SERIES ADVANCE " + series);
    EXPECT_EQ(next(), "3.wav");
    cv_scheduler::ProcessSeriesCommand("series advance " + data.path() + "/none*10"); // unknown source: nothing
    EXPECT_EQ(next(), "3.wav");
    dm_services::Services().Library.TrackList = nullptr;
}

TEST_F(CommandsTest, ColourTagsGroupsAndEvents) {
    struct Case {
        QString in, name;
        qint32 colour;
    };
    // Colours are numbers with red in the lowest byte, so "red" is 0x0000FF, while "##FF0000" is
    // taken as the plain hex number. Six hex digits after a single "#" are not accepted: the
    // result is 0x1FFFFFFF, as with no tag, yet the tag is still cut from the name.
    for (const Case& c : {Case{"A[#red]", "A", 0x0000FF}, Case{"A[##FF0000]", "A", 0xFF0000}, Case{"A[#255]", "A", 255},
                          Case{"A[#FF0000]", "A", qint32(0x1FFFFFFF)}, Case{"News [#red]", "News ", 0x0000FF},
                          Case{"Plain", "Plain", qint32(0x1FFFFFFF)}, Case{"A[#]", "A", qint32(0x1FFFFFFF)},
                          // Eight hex digits are the colour number as the event editor writes it.
                          Case{"News[#00804020]", "News", 0x00804020}, Case{"News[#Nonsense]", "News", qint32(0x1FFFFFFF)}}) {
        // The function shortens the string it is given, so it works on a copy and the case's input
        // stays available for the failure message.
        QString n = c.in;
        EXPECT_EQ(cv_scheduler::ExtractColorTag(n).Value, c.colour) << c.in.toStdString();
        EXPECT_EQ(n, c.name);
    }
    int rebuilds = 0;
    cv_scheduler::Hooks().UpdateScheduleLists = [&](bool) { ++rebuilds; };
    TSchedule* spaced = event("x", [](TSchedule& e) { e.GroupName = "News [#red]"; });
    TSchedule* tight = event("x", [](TSchedule& e) { e.GroupName = "News[#red]"; });
    TSchedule* other = event("x", [](TSchedule& e) { e.TaskName = "Jingle"; });
    // Names in the list are separated by commas and compared without regard to case. "sport"
    // matches no group and does no harm.
    cv_scheduler::SetGroupEnabled("news, sport", false);
    EXPECT_TRUE(spaced->EnabledEvent); // its name keeps the blank before the tag
    EXPECT_FALSE(tight->EnabledEvent);
    cv_scheduler::SetEventEnabled(" jingle ", false);
    EXPECT_FALSE(other->EnabledEvent);
    // One rebuild for each of the two commands, not one per name or event.
    EXPECT_EQ(rebuilds, 2);
}

TEST_F(CommandsTest, NotepadTextGoesToTheZonesTabs) {
    QStringList loads;
    cv_scheduler::CommandServices().LoadNotepad = [&](qint32 zone, const QString& caption, const QString& text) {
        // Acts as zones that have only a "notes" tab, with zone 2 also refusing the text "only3"
        // to force the command on to another zone.
        if (caption.compare("notes", Qt::CaseInsensitive) != 0 || (zone == 2 && text == "only3")) return false;
        loads << QStringLiteral("%1|%2|%3").arg(zone).arg(caption, text);
        return true;
    };
    struct Case {
        QString cmd, result;
    };
    const QString missing = "Specified notepad tab does not exist.";
    // Without a zone prefix, zone 2 is tried first and zone 3 only if it refuses: "hello" stays in
    // zone 2, "only3" ends up in zone 3. "Z3" goes straight to zone 3.
    for (const Case& c : {Case{"load text Notes; hello ", ""}, Case{"load text Z3 Notes;x", ""},
                          Case{"load text Notes;only3", ""}, Case{"load text Z4 Notes;x", missing},
                          Case{"load text Other;x", missing}, Case{"load text ", "Invalid command syntax"},
                          Case{"load text Notes", "Invalid command syntax"}, Case{"load text Zx", "Invalid command syntax"}}) {
        EXPECT_EQ(cv_scheduler::ProcessNotepadCommand(c.cmd), c.result) << c.cmd.toStdString();
    }
    // The fake would accept "Notes" in zone 4, so the absence of such an entry shows that Z4 is
    // turned down before any load. The text arrives trimmed.
    EXPECT_EQ(loads, QStringList({"2|Notes|hello", "3|Notes|x", "3|Notes|only3"}));
}
