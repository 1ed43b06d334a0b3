// The command executor as a table: per line and origin, the stand-in called with its
// argument text, the result, the error text and what the after-command hook saw.
#include "dm_fixture.h"

#include <QFileInfo>

#include "audio_shaping.h"
#include "com_settings_datafolder.h"
#include "test_util.h"
#include "thrd_createplaylist.h"
#include "timer.h"

#include <QSet>
#include <QTemporaryDir>

namespace {

struct Row {
    const char* line;
    TCmdOrigin origin;
    QStringList calls; // expected stand-in calls
    const char* strRes;
    const char* errMsg;
    // A refused line keeps its command's number: "poweroff" is 9 for both origins. 0 means no
    // command was recognised, as for "x" or a line with leading blanks.
    qint32 code;
};

const QString kRefused = QStringLiteral("Command not allowed for remote control.");

} // namespace

// The rows run through the same module, so a setting changed by one row stays for the rows after
// it.
TEST_F(DataModuleTest, CommandLinesReachTheirCalleesAndTheHook) {
    using O = TCmdOrigin;
    // The expected text shows what is done to an argument before it is passed on. Minutes become
    // milliseconds ("playrequestedsong 5" gives 300000), the relay line turns zero-based (2 gives
    // 1), and some commands lower the case of their line while others keep it. A trailing "on"
    // makes "clr" switch on. For "streamarchive" a first word that is no number means length -1
    // and the second word is the file, so "my show.mp3" records to "show.mp3".
    const Row rows[] = {
        {"getrandomplaylist /lists", O::Scheduler, {"GetRandomPlaylist(getrandomplaylist /lists|7)"}, "/lists/random.m3u8", "", 13},
        {"run Quorrin.exe -x", O::Scheduler, {"ProcessRunCommand(run Quorrin.exe -x)"}, "", "", 21},
        {"'download http://h/a.mp3 /tmp/a.mp3'", O::Scheduler, {"StartDownload(download http://h/a.mp3 /tmp/a.mp3)"}, "", "", 26},
        {"playrequestedsong 5", O::Remote, {"TakeNextRequestedSong(300000)"}, "/req/song.mp3", "", 29},
        {"playrequestedsong", O::Remote, {"TakeNextRequestedSong(0)"}, "/req/song.mp3", "", 29},
        {"getfile /music/*.mp3", O::Playlist, {"ProcessGetfileCommand(getfile /music/*.mp3)"}, "/music/picked.mp3", "", 30},
        {"Weather Berlin", O::Scheduler, {"ProcessWeatherCommand(weather berlin)"}, "", "", 31},
        {"series Morning", O::Scheduler, {"ProcessSeriesCommand(series Morning)"}, "", "", 32},
        {"send COM1 Hello", O::Scheduler, {"ProcessSendCommand(send com1 hello)"}, "", "", 33},
        {"set com1 dtr", O::Scheduler, {"SetSerialPortLine(com1 dtr|1)"}, "", "", 7},
        {"clr com1 rts on", O::Scheduler, {"SetSerialPortLine(com1 rts|1)"}, "", "", 7},
        {"stopoverlays", O::Cart, {"CloseAllOverlays()"}, "", "", 35},
        {"enablegroup [red]news,sport", O::Scheduler, {"SetGroupEnabled([red]news,sport|1)"}, "", "", 36},
        {"disablegroup News", O::Scheduler, {"SetGroupEnabled(news|0)"}, "", "", 37},
        {"autointro rule1", O::Scheduler, {"ProcessAutoIntroCommand(autointro rule1)"}, "", "", 40},
        {"relaystart 2", O::Scheduler, {"StartRelayLine(1)"}, "", "", 41},
        {"relaystart http://s/x", O::Scheduler, {"StartRelay(http://s/x)"}, "", "", 41},
        {"relaystop", O::Scheduler, {"StopRelay(1)"}, "", "", 42},
        {"eqpreset Rock", O::Scheduler, {"ProcessEqPresetCommand(eqpreset rock)"}, "", "", 43},
        {"enableevent a,b", O::Scheduler, {"SetEventEnabled(a,b|1)"}, "", "", 47},
        {"disableevent A", O::Scheduler, {"SetEventEnabled(a|0)"}, "", "", 48},
        {"runevent Top", O::Remote, {"RunEventByName(top)"}, "", "", 50},
        {"dsp eq on", O::Scheduler, {"ProcessDSPCommand(dsp eq on)"}, "", "", 52},
        {"makelibrary /music", O::Scheduler, {"StartMakeLibrary(/music)"}, "", "", 23},
        {"setdtmfsource 2", O::Scheduler, {"RestartDTMFDetector()"}, "", "", 34},
        {"poweroff", O::Scheduler, {"PowerOff()"}, "", "", 9},
        {"reboot", O::Startup, {"Restart()"}, "", "", 10},
        {"streamarchive 3600 /rec/show.mp3", O::Scheduler, {"StartCommandRecorder(/rec/show.mp3|3600000)"}, "", "", 22},
        {"streamarchive my show.mp3", O::Scheduler, {"StartCommandRecorder(show.mp3|-1)"}, "", "", 22},
        {"streamarchive ON", O::Remote, {"SetArchiveMode(1)"}, "", "", 22},
        {"streamarchive off", O::Scheduler, {"SetArchiveMode(0)", "StopCommandRecorder()"}, "", "", 22},
        {"streamarchive ", O::Scheduler, {}, "", "", 22},
        {"streamarchive abc def", O::Scheduler, {"StartCommandRecorder(def|-1)"}, "", "", 22},
        {"generate [PRO] Morning mix", O::Scheduler,
         {"StartGenerator(Quorrin|-preset=Morning mix -out=GNTemp -player=0|Morning mix|4)"}, "", "", 16},
        {"generate", O::Scheduler, {"StartGenerator(Quorrin|-preset= -out=GNTemp -player=0||4)"}, "", "", 16},
        {"setencodersource 4", O::Scheduler, {}, "", "", 27},
        {"setencodersource x", O::Scheduler, {}, "", "", 27},
        {"setcasttitle Live from the studio", O::Remote, {"SetCastTitle(Live from the studio)"}, "", "", 51},
        {"set foo", O::Scheduler, {}, "", "Invalid command syntax.", 7},
        {"x", O::Scheduler, {}, "", "", 0},
        {"", O::Scheduler, {}, "", "", 0},
        {"  stop", O::Scheduler, {}, "", "", 0},
        {"'stop", O::Scheduler, {}, "", "", 0},
        {"profile Morning", O::Remote, {}, "", "", 4},
        {"setvol 50", O::Remote, {}, "", "", 5},
        {"playlist 2", O::Remote, {}, "", "", 44},
        // Remote callers: refused, nothing happens, the hook still runs.
        {"run /bin/sh -c x", O::Remote, {}, "", "Command not allowed for remote control.", 21},
        {"send com1 x", O::Remote, {}, "", "Command not allowed for remote control.", 33},
        {"set com1 dtr", O::Remote, {}, "", "Command not allowed for remote control.", 7},
        {"poweroff", O::Remote, {}, "", "Command not allowed for remote control.", 9},
        {"setdtmfsource http://h/tones", O::Remote, {}, "", "Command not allowed for remote control.", 34},
        {"setdtmfsource 2", O::Remote, {"RestartDTMFDetector()"}, "", "", 34},
        {"reboot", O::Remote, {}, "", "Command not allowed for remote control.", 10},
        {"download http://h/a /tmp/a", O::Remote, {}, "", "Command not allowed for remote control.", 26},
        {"createbackup /tmp/b.zip", O::Remote, {}, "", "Command not allowed for remote control.", 25},
        {"streamarchive 10 /tmp/x.mp3", O::Remote, {}, "", "Command not allowed for remote control.", 22},
    };
    for (const Row& r : rows) {
        // Without these clears the exact comparison below would also see the calls and hooks of
        // earlier rows.
        calls.clear();
        form.hooks.clear();
        // The index is 7, or 4 for "generate", and has to come back as the last recorded argument
        // of the calls that carry it.
        const TScheduleCmdRes res = dm->ExecCmd(QString::fromUtf8(r.line), 7 - (QString(r.line).startsWith("generate") ? 3 : 0), r.origin);
        SCOPED_TRACE(r.line);
        EXPECT_EQ(res.Code, r.code);
        EXPECT_EQ(calls, r.calls);
        EXPECT_EQ(res.StrRes, QString::fromUtf8(r.strRes));
        EXPECT_EQ(res.ErrMsg, QString::fromUtf8(r.errMsg));
        // Must stop here on a mismatch, since hooks[0] is read below. One hook is expected for
        // refused and unrecognised lines too.
        ASSERT_EQ(form.hooks.size(), 1u);
        QString text = QString::fromUtf8(r.line);
        // The hook gets the line without a surrounding pair of quotes. A lone quote as in "'stop"
        // stays, and the size test keeps front() and back() away from the empty line.
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.mid(1, text.size() - 2);
        EXPECT_EQ(form.hooks[0].text, text);
        EXPECT_EQ(form.hooks[0].code, r.code);
        EXPECT_EQ(form.hooks[0].err, QString::fromUtf8(r.errMsg));
    }
}

// "setencodersource" out of range reports its error line and changes nothing.
TEST_F(DataModuleTest, SetEncoderSourceChecksItsNumber) {
    // 2 differs from the 0 set further down, so both an unwanted change and a missing one are
    // visible.
    com_settings::PlayerIni()->BroadcastSource = 2;
    // Two outputs, so a successful switch has to reset two encoders, numbers 0 and 1.
    com_settings::PlayerIni()->BOutputs()->Add();
    com_settings::PlayerIni()->BOutputs()->Add();
    for (const char* bad : {"setencodersource 4", "setencodersource x", "setencodersource -1"}) {
        dm->ExecCmd(QString::fromLatin1(bad), -1, TCmdOrigin::Scheduler);
        EXPECT_EQ(com_settings::PlayerIni()->BroadcastSource, 2) << bad;
    }
    // One log line for each of the three bad values; count() matches whole entries, with the kind
    // 3 in front.
    EXPECT_EQ(reports.count(QStringLiteral("3:setencodersource: invalid parameter")), 3) << reports.join('\n').toStdString();
    calls.clear();
    dm->ExecCmd(QStringLiteral("setencodersource 0"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(com_settings::PlayerIni()->BroadcastSource, 0);
    EXPECT_EQ(calls, QStringList({"SetSourceChannel()", "ResetEncoderSource(0)", "ResetEncoderSource(1)"}));
}

// With RemoteAllowSystemCommands a remote caller may run what is otherwise refused.
TEST_F(DataModuleTest, RemoteSystemCommandsNeedTheirSetting) {
    com_settings::PlayerIni()->RemoteAllowSystemCommands = true;
    const TScheduleCmdRes res = dm->ExecCmd(QStringLiteral("run /usr/bin/true"), -1, TCmdOrigin::Remote);
    EXPECT_TRUE(res.ErrMsg.isEmpty());
    EXPECT_EQ(calls, QStringList{"ProcessRunCommand(run /usr/bin/true)"});
}

// "getfile" on an empty folder.
TEST_F(DataModuleTest, GetfileWithNothingFound) {
    getfileResult.clear();
    const TScheduleCmdRes res = dm->ExecCmd(QStringLiteral("getfile /empty"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(res.ErrMsg, QStringLiteral("getfile failed: Folder is empty"));
    ASSERT_EQ(form.hooks.size(), 1u);
    // The hook sees the same text, so the error has to be set before the hook runs.
    EXPECT_EQ(form.hooks[0].err, QStringLiteral("getfile failed: Folder is empty"));
}

// Sibling programs start with an argument list through the UI service, never a shell.
TEST_F(DataModuleTest, SiblingProgramsStartWithArgumentLists) {
    com_settings::SystemIni()->AdsProgramPath = QStringLiteral("/opt/cv/Spotwell");
    // The quoted part stays one argument with its blank, and ";" is an ordinary word. Nothing is
    // cut off or run as a second command.
    dm->ExecCmd(QStringLiteral("adsupdate -file \"a b.xml\" ; rm -rf /"), -1, TCmdOrigin::Scheduler);
    dm->ExecCmd(QStringLiteral("adsremote"), -1, TCmdOrigin::Scheduler);
    const auto p = ui.processes();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].program, QStringLiteral("/opt/cv/Spotwell"));
    // The fixed switches come first, the command word itself is dropped, and the rest follows in
    // its order.
    EXPECT_EQ(p[0].arguments, QStringList({"-player=0", "-hidden", "-file", "a b.xml", ";", "rm", "-rf", "/"}));
    EXPECT_EQ(p[1].arguments, QStringList({"-player=0", "-hidden", "-remote"}));
    // Only the last part of the path counts, without regard to case or to the ".EXE" ending; the
    // result is the program's own known path, not the one asked for.
    EXPECT_EQ(dm_player::SiblingProgramPath(QStringLiteral("C:\\Prog\\QUORRIN.EXE")), dm_player::PlaylistGeneratorPath());
    EXPECT_EQ(dm_player::SiblingProgramPath(QStringLiteral("spotwell")), QStringLiteral("/opt/cv/Spotwell"));
    EXPECT_TRUE(dm_player::SiblingProgramPath(QStringLiteral("/bin/ls")).isEmpty());
}

// Generator runs at the same time never share a generated-list file: while a job holds a
// number, "generate" draws another (a fake generator records its "-out=" and waits).
TEST_F(DataModuleTest, GeneratorRunsAtOnceGetDifferentListFiles) {
    QTemporaryDir dir;
    const QString gen = dir.filePath(QStringLiteral("quorrin"));
    const QString log = dir.filePath(QStringLiteral("outs"));
    // The fake generator appends its "-out=" argument to the log, then sleeps so that runs overlap
    // and hold their numbers, and exits with 1, which the last check expects in the event log.
    ASSERT_TRUE(testutil::writeFile(gen, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -out=*) "
                                                        "echo \"$a\" >> \"%1\";; esac; done\nsleep 2\nexit 1\n")
                                             .arg(log)
                                             .toUtf8()));
    QFile::setPermissions(gen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    com_settings::SystemIni()->PlaylistGeneratorPath = gen;
    // Puts the real starter in place of the recorder, so processes are run and nothing is added to
    // the calls for them.
    dm_services::Services().Commands.StartGenerator = thrd_createplaylist::StartGenerator;
    constexpr int kRuns = 30; // 30 of 99 numbers drawn blindly would share one almost surely
    for (int i = 0; i < kRuns; ++i) dm->ExecCmd(QStringLiteral("generate Morning"), -1, TCmdOrigin::Scheduler);
    // The log is complete only when the runs have ended, so the wait comes before the read.
    thrd_createplaylist::WaitGenerators(120000);
    const QStringList outs = QString::fromUtf8(testutil::readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(outs.size(), kRuns);
    // A set drops duplicates, so equal sizes mean that no two runs shared a file.
    EXPECT_EQ(QSet<QString>(outs.begin(), outs.end()).size(), outs.size()) << outs.join('\n').toStdString();
    EXPECT_EQ(reports.filter(QStringLiteral("PlGen Error: 1 (not enough tracks)")).size(), kRuns);
}

// "createbackup": a .zip always, and the database backup beside it for the local storages.
TEST_F(DataModuleTest, CreateBackupNamesZipAndDatabase) {
    struct Case {
        TAddInfoStorageType kind;
        bool db;
    } cases[] = {{aiNotSet, false}, {aiAPE, true}, {aiSQLite, true}, {aiMySQL, false}, {aiFile, true}, {aiFileSubdir, true}};
    for (const Case& c : cases) {
        calls.clear();
        com_settings::SystemIni()->AdditionalInfoStorage = c.kind;
        dm->ExecCmd(QStringLiteral("createbackup /tmp/backup.txt"), -1, TCmdOrigin::Scheduler);
        // The ".txt" of the command is replaced: "/tmp/backup.txt" gives "/tmp/backup.zip" and,
        // for the kinds with db set, "/tmp/backup.db" after it. The 1 is the silent flag.
        QStringList want = {"SettingsBackupCreate(/tmp/backup.zip|1)"};
        if (c.db) want << "DatabaseBackup(/tmp/backup.db)";
        EXPECT_EQ(calls, want) << int(c.kind);
    }
}

// Voice-over switch, options that need no player, silence detector settings.
TEST_F(DataModuleTest, SwitchesWithoutAPlayer) {
    dm->ExecCmd(QStringLiteral("disablevo"), -1, TCmdOrigin::Scheduler);
    EXPECT_FALSE(audio_shaping::VoiceInsertsEnabled);
    // Switched on last, so the check cannot pass on the start value, and the global flag is left
    // on when these two lines are done.
    dm->ExecCmd(QStringLiteral("enablevo"), -1, TCmdOrigin::Scheduler);
    EXPECT_TRUE(audio_shaping::VoiceInsertsEnabled);
    dm->ExecCmd(QStringLiteral("set http_request"), -1, TCmdOrigin::Scheduler);
    EXPECT_TRUE(com_settings::PlayerIni()->bHTTPOn);
    dm->ExecCmd(QStringLiteral("set http_request off"), -1, TCmdOrigin::Scheduler);
    EXPECT_FALSE(com_settings::PlayerIni()->bHTTPOn);
    dm->ExecCmd(QStringLiteral("clr autointro"), -1, TCmdOrigin::Scheduler);
    EXPECT_FALSE(profile.AutoJinglesEnabled);
    dm->ExecCmd(QStringLiteral("set manual"), -1, TCmdOrigin::Scheduler);
    EXPECT_TRUE(dm_services::SchedulerManual());
    dm->ExecCmd(QStringLiteral("silencedetector timeout 30"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(profile.QInterval, 30);
    // Not a number: refused with its reason, the setting kept (not the default).
    const TScheduleCmdRes bad = dm->ExecCmd(QStringLiteral("silencedetector timeout x"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(profile.QInterval, 30);
    EXPECT_TRUE(bad.Failed);
    EXPECT_EQ(bad.ErrMsg, QStringLiteral("Invalid number in command: silencedetector timeout x"));
    dm->ExecCmd(QStringLiteral("silencedetector playlist Backup.M3U"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(profile.QList, QStringLiteral("backup.m3u"));
    dm->ExecCmd(QStringLiteral("setdtmfsource http://s/dtmf"), -1, TCmdOrigin::Scheduler);
    // An address in place of a number selects source 1 and is stored as the URL.
    EXPECT_EQ(com_settings::PlayerIni()->DTMFSource, 1);
    EXPECT_EQ(com_settings::PlayerIni()->DTMFUrl, QStringLiteral("http://s/dtmf"));
}

// Commands on the main player, its list or its frame with none of them: a log line, no crash.
TEST_F(DataModuleTest, PlayerCommandsWithoutAPlayer) {
    for (const char* line : {"play", "play 0", "play 99", "next", "next 3000 cuenextonend", "prev", "stop",
                             "pause", "clearplaylist Down", "resetplayedstate", "load party.m3u",
                             "set shuffle", "clr repeat_list on"}) {
        form.hooks.clear();
        const TScheduleCmdRes res = dm->ExecCmd(QString::fromLatin1(line), -1, TCmdOrigin::Scheduler);
        EXPECT_NE(res.Code, 0) << line;
        EXPECT_EQ(form.hooks.size(), 1u) << line;
    }
    // An argument that is not a number: refused with its reason before anything else, and the
    // window's hook does not see the line.
    for (const char* line : {"play x", "fadeout abc", "next soon", "prev 1s", "setvol loud", "setvol 50 slowly",
                             "scheduler off later", "playrequestedsong x"}) {
        form.hooks.clear();
        const TScheduleCmdRes res = dm->ExecCmd(QString::fromLatin1(line), -1, TCmdOrigin::Scheduler);
        EXPECT_NE(res.Code, 0) << line;
        EXPECT_TRUE(res.Failed) << line;
        EXPECT_EQ(res.ErrMsg, QStringLiteral("Invalid number in command: ") + QString::fromLatin1(line)) << line;
        EXPECT_TRUE(form.hooks.empty()) << line;
    }
    // "Next track" and "Prev track" are logged also with nothing playing.
    EXPECT_EQ(reports.count(QStringLiteral("5:Next track")), 2) << reports.join('\n').toStdString();
    // This one comes from "prev"; "prev 1s" was refused before it could log. The two "Next track"
    // entries come likewise from "next" and "next 3000 cuenextonend", with none from "next soon".
    EXPECT_EQ(reports.count(QStringLiteral("5:Prev track")), 1);
}

// Without a registered main window nothing fails either.
TEST_F(DataModuleTest, NoMainWindow) {
    dm_player::SetMainForm(nullptr);
    // Covers different ways through the executor: nothing to run, an unknown word, a plain
    // command, a bad number, a syntax error and a generator start.
    for (const char* line : {"", "x", "stop", "scheduler off x", "set foo", "generate"})
        dm->ExecCmd(QString::fromLatin1(line), -1, TCmdOrigin::Remote);
    SUCCEED();
}

// "scheduler off 30": suspended now, on again after 30 minutes and every 30 after that;
// "scheduler off" disables the timer; "scheduler on" switches on and manual mode off.
TEST_F(DataModuleTest, SchedulerOffWithMinutes) {
    // The fixture's own module was created before this clock was installed, so the test builds a
    // second one.
    platform::SimulatedClock clock;
    clock.install();
    auto dm2 = std::make_unique<TdmPlayer>(); // its timers on the simulated clock
    // Manual mode is on from the start, so the check after 30 minutes can show that the timer
    // turned it off.
    dm_services::SetSchedulerManual(true);
    dm2->ExecCmd(QStringLiteral("scheduler off 30"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbGrayed);
    // One millisecond short of 30 minutes: 1799999 ms must not be enough.
    clock.advance(30 * 60000 - 1);
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbGrayed);
    clock.advance(1);
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbChecked);
    EXPECT_FALSE(dm_services::SchedulerManual());
    // Switched off by hand, so that a second firing shows as a change back to checked.
    dm_services::SetSchedulerOn(dm_services::cbUnchecked);
    clock.advance(30 * 60000);
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbChecked) << "again every 30 minutes";
    dm2->ExecCmd(QStringLiteral("scheduler off"), -1, TCmdOrigin::Scheduler);
    EXPECT_FALSE(dm2->tmrSchedulerOn()->enabled());
    clock.advance(120 * 60000);
    // Two hours are four of the old intervals; a timer still running would have switched the
    // scheduler on.
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbGrayed);
    dm2->ExecCmd(QStringLiteral("scheduler off 0"), -1, TCmdOrigin::Scheduler);
    EXPECT_FALSE(dm2->tmrSchedulerOn()->enabled());
    // Minutes past the 32-bit interval are cut to the longest it holds; no number, or none
    // above 0, leaves the timer off: never armed at 0 or below.
    dm2->ExecCmd(QStringLiteral("scheduler off 40000"), -1, TCmdOrigin::Scheduler);
    EXPECT_TRUE(dm2->tmrSchedulerOn()->enabled());
    // 40000 minutes are 2400000000 ms, above the 32-bit limit of 2147483647. 35791 minutes are
    // 2147460000 ms and fit; one minute more would not.
    EXPECT_EQ(dm2->tmrSchedulerOn()->interval(), 35791 * 60000);
    // The timer is still armed from the command before, so -5 has to switch it off.
    for (const char* line : {"scheduler off -5", "scheduler off x"}) {
        dm2->ExecCmd(QString::fromLatin1(line), -1, TCmdOrigin::Scheduler);
        EXPECT_FALSE(dm2->tmrSchedulerOn()->enabled()) << line;
    }
    dm2->ExecCmd(QStringLiteral("scheduler on"), -1, TCmdOrigin::Scheduler);
    EXPECT_EQ(dm_services::SchedulerOn(), dm_services::cbChecked);
    dm2->Deinit();
    dm2->Destroy();
    dm2.reset();
    dm_player::SetMainForm(&form);
    // The clock is a local object and has to be withdrawn before it goes out of scope.
    platform::Clock::setInstance(nullptr);
}
