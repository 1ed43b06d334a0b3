// Events files: the exact bytes written, round trips, encodings, the reading defaults and
// damaged or hand-made files.
#include <QDir>
#include <QFile>

#include "disk_faults.h"
#include "hv_inifile.h"
#include "mainthread.h"
#include "scheduler_fixture.h"
#include "test_util.h"

using namespace schedtest;
using cv_scheduler::Events;

namespace {

// Each test gets its own temporary folder, which QTemporaryDir removes when the fixture is
// destroyed, so files of one test cannot reach another. The tests mostly save the global event
// list to a real file there and load it back, or write a file by hand and load that.
class SchedulerFiles : public SchedulerTest {
protected:
    // The name may contain subfolders that do not exist yet, such as "sub/dir/x.sdl". It only
    // builds the path and creates nothing.
    QString Path(const QString& name) const { return FDir.path() + QLatin1Char('/') + name; }
    QByteArray Bom() const { return QByteArray("\xEF\xBB\xBF"); }
    // Every stored field as WriteEvent gives it, for comparing two events.
    static QString Stored(const TSchedule& q) {
        // The ini object has no file name, so it serves as a buffer in memory. Both events to be
        // compared are written under the same section name "e"; a difference in the text is then a
        // difference in a field and not in the event's place in the list.
        TIniFile ini;
        cv_scheduler::WriteEvent(ini, QStringLiteral("e"), q);
        return ini.GetText();
    }
    QTemporaryDir FDir;
};

// One event as it stands in the file, without the byte-order mark. The three lines of FileName are
// joined by tabs, since an ini value has to stay on one line. A zero date shows as 1899-12-30
// 00:00:00, day zero of this date type. Key order counts too, because the test compares bytes; a
// new key in WriteEvent has to be added here at its place.
const char* const kExpectedEvent0 =
    "[event0]\r\nEnabledEvent=1\r\nDateTime=2025-06-02 12:00:00\r\nAdditionalTime=\r\n"
    "FileName=C:\\Music\\a.mp3\tC:\\Music\\b.mp3\tstop\r\nTaskName=News\r\nUseDate=0\r\nEveryYear=0\r\n"
    "Immediately=1\r\nAbove=0\r\nMuteLev=50\r\nDays=0111110\r\nWeeks=00000\r\nUseWeeks=0\r\nDelPrev=1\r\n"
    "DoNotRunIfStopped=0\r\nPausePlaylist=0\r\nShuffle=0\r\nRepeat=0\r\nRepeatPeriod=10\r\nRepeatCount=1\r\n"
    "RepeatLimit=0\r\nEnqueue=0\r\nClearPlaylist=0\r\nAddToPlaylistEnd=0\r\nUseDaysOfWeek=1\r\n"
    "Hours=000000000000000000000000\r\nMinutes=0\r\nSeconds=0\r\nTimeType=0\r\nMaxTimeWaitOn=0\r\n"
    "DoNotMarkAsScheduled=0\r\nMaxTimeWaitSec=0\r\nWaitAction=0\r\nTaskNameAsTitle=0\r\nDTMFOn=0\r\n"
    "DTMFString=\r\nDTMFExitOn=0\r\nDTMFExitString=\r\nDTMFOnly=0\r\nFontColor=-16777208\r\n"
    "BackColor=-16777211\r\nGroupName=\r\nOverrideRelay=0\r\nUseFillers=0\r\nFillersRecurse=1\r\n"
    "FillersSource=\r\nFillerMaxAmount=120\r\nFillerAllowMax=0\r\nDurationLimit=0\r\nIsDurationLimit=0\r\n"
    "StartEarlier=0\r\nDoNotRunIfHasScheduled=0\r\nDelTask=0\r\nDelTaskTime=1899-12-30 00:00:00\r\n"
    "DelTaskUseDate=0\r\nDelTaskEveryYear=0\r\nID=ABCDEFGHIJKLMNOPQRST\r\n";

// Pins the file format down to the byte, so that a change in key order, line ends or number format
// shows up even when the program could still read its own output.
TEST_F(SchedulerFiles, WrittenBytesEqualTheHandWrittenFile) {
    // Fields not set here are written with their defaults, for instance MuteLev=50 and
    // RepeatPeriod=10, so the expected text covers the defaults of a new event as well.
    Add([](TSchedule& q) {
        q.Time = DT(2025, 6, 2, 12);
        q.FileName = QStringLiteral("C:\\Music\\a.mp3\r\nC:\\Music\\b.mp3\r\nstop");
        q.TaskName = QStringLiteral("News");
        q.Imm = true;
        q.DelPrev = true;
        q.Days = {'0', '1', '1', '1', '1', '1', '0'};
        q.Id = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    });
    // A second event is needed to see what stands between two sections. Its fixed id keeps it
    // apart from the first.
    Add([](TSchedule& q) { q.Id = QStringLiteral("BBBBBBBBBBBBBBBBBBBB"); });
    // Neither "sub" nor "dir" exists at this point: the save has to create the folders first.
    cv_scheduler::SaveEvents(Path(QStringLiteral("sub/dir/x.sdl")), {});
    const QByteArray bytes = testutil::readFile(Path(QStringLiteral("sub/dir/x.sdl")));
    ASSERT_TRUE(bytes.startsWith(Bom()));
    const QByteArray expected0 = Bom() + QByteArray(kExpectedEvent0);
    EXPECT_EQ(bytes.left(expected0.size()), expected0);
    // The first event already ends with a line break, so the extra one here is an empty line
    // between the two sections.
    EXPECT_TRUE(bytes.mid(expected0.size()).startsWith("\r\n[event1]\r\nEnabledEvent=1\r\n"));
    // The leading line break ties the match to a whole key at the start of a line; two hits mean
    // one id for each event.
    EXPECT_EQ(bytes.count("\r\nID="), 2);
    // This checks the expected text itself: no value in it contains "=", so the number of "="
    // equals the number of keys. It has to be raised along with the text when a key is added.
    EXPECT_EQ(QString::fromUtf8(kExpectedEvent0).count(QLatin1Char('=')), 57);
    // A save without soDoNotChangeCurrentFile also makes its target the current events file.
    EXPECT_EQ(cv_scheduler::CurrentEventsFile(), Path(QStringLiteral("sub/dir/x.sdl")));
}

// The first event has each stored field except its id moved away from the default. A key that is
// not written or not read falls back to its default on loading, and the two texts then differ. A
// new stored field needs a value here too, or its loss goes unnoticed.
TEST_F(SchedulerFiles, SaveThenLoadKeepsEveryStoredField) {
    TSchedule* a = Add([](TSchedule& q) {
        q.EnabledEvent = false;
        // On this date clocks in Central Europe jump from 02:00 to 03:00, so 02:30:15 does not
        // exist there as local time. A conversion through local time could move it by an hour; the
        // stored value has to come back unchanged.
        q.Time = DT(2025, 3, 30, 2, 30, 15);
        // Entries are separated by "|" and their parts by ";". The field is stored as this text,
        // so the separators must survive the ini file untouched.
        q.AdditionalTime = QStringLiteral("2025-01-01 08:00:00;1;0111110|2025-01-01 17:30:00;0;1111111");
        q.FileName = QStringLiteral("/music/a.mp3\r\n/music/b.flac\r\nstop");
        q.TaskName = QStringLiteral("Café «news» ✓");
        q.UseDate = q.EveryYear = q.Imm = q.Above = true;
        q.MuteLev = 30;
        q.Days = {'1', '0', '1', '0', '1', '0', '1'};
        q.Weeks = {'1', '0', '0', '0', '1'};
        q.UseWeeks = q.DoNotRunIfStopped = q.PausePlaylist = q.Shuffle = q.bRepeat = true;
        q.DelPrev = false;
        q.nRepeatPer = 7;
        q.nRepeat = 4;
        q.RepeatLimit = q.Enqueue = q.ClearMainPlaylist = q.AddToPlaylistEnd = true;
        q.UseDaysOfWeek = false;
        q.Hours = QStringLiteral("101010101010101010101010");
        q.Minutes = QStringLiteral("0,15,30");
        q.Seconds = QStringLiteral("20");
        q.TimeType = 2;
        q.MaxTimeWaitOn = q.DoNotMarkAsScheduled = q.TaskNameAsTitle = true;
        q.MaxTimeWaitSec = 90;
        q.MaxTimeWaitAction = 1;
        q.DTMFOn = q.DTMFExitOn = q.DTMFOnly = true;
        q.DTMFString = QStringLiteral("123,45");
        q.DTMFExitString = QStringLiteral("9#");
        q.FontColor = TColor(0x123456);
        q.BackColor = TColor(0x00FF00);
        q.GroupName = QStringLiteral("Ads [#FF0000]");
        q.OverrideRelay = q.UseFillers = q.FillerAllowMax = true;
        q.FillersRecurse = false;
        q.FillersSource = QStringLiteral("/fillers");
        q.FillerMaxAmount = 60;
        q.DurationLimit = 300;
        q.IsDurationLimit = q.StartEarlier = q.DoNotRunIfHasScheduled = true;
        q.DelTaskAction = 3;
        q.DelTaskTime = DT(2026, 1, 31, 18, 0, 0);
        q.DelTaskUseDate = q.DelTaskEveryYear = true;
    });
    TSchedule* b = Add([](TSchedule&) {});
    // The texts are taken before loading because LoadEvents with false replaces the list, after
    // which a and b must no longer be used.
    const QString sa = Stored(*a), sb = Stored(*b);
    cv_scheduler::SaveEvents(Path(QStringLiteral("rt.sdl")), {});
    const QByteArray bytes = testutil::readFile(Path(QStringLiteral("rt.sdl")));
    // Three file lines need two tabs. The second event has no file and no other value holds a tab,
    // so the count covers the whole file.
    EXPECT_EQ(bytes.count('\t'), 2);
    cv_scheduler::LoadEvents(Path(QStringLiteral("rt.sdl")), false);
    ASSERT_EQ(Events().Count(), 2);
    EXPECT_EQ(Stored(*Events()[0]), sa);
    // The event with nothing but defaults must come back the same too, including its empty texts
    // and zero dates.
    EXPECT_EQ(Stored(*Events()[1]), sb);
    EXPECT_EQ(Events()[0]->FileName, QStringLiteral("/music/a.mp3\r\n/music/b.flac\r\nstop"));
    // The start countdown and the image index are not in the file. Loading has to leave them at
    // their "not known yet" values, so that nothing stale is shown or started.
    EXPECT_EQ(Events()[0]->IntTimeToStart, cv_scheduler::kNoStart);
    EXPECT_EQ(Events()[0]->ItemImageIndex, -1);
    EXPECT_TRUE(Service().messages().empty());
    EXPECT_GE(ListRebuilds, 1);
}

TEST_F(SchedulerFiles, AnsiAndUtf16FilesLoad) {
    // There is no byte-order mark, and a lone E9 byte before a line end is not valid UTF-8, so the
    // text is read as ANSI, where E9 is "é". The second value shows that numbers may be
    // hexadecimal: 0x1F is 31.
    ASSERT_TRUE(testutil::writeFile(Path(QStringLiteral("ansi.sdl")),
                                    QByteArray("[a]\r\nTaskName=Caf\xE9\r\nMuteLev=0x1F\r\n")));
    cv_scheduler::LoadEvents(Path(QStringLiteral("ansi.sdl")), false);
    ASSERT_EQ(Events().Count(), 1);
    EXPECT_EQ(Events()[0]->TaskName, QStringLiteral("Café"));
    EXPECT_EQ(Events()[0]->MuteLev, 31);

    const QString text = QStringLiteral("[x]\r\nTaskName=Ünïcödé ✓\r\n[y]\r\nTaskName=zwei\r\n");
    ASSERT_TRUE(testutil::writeFile(Path(QStringLiteral("u16.sdl")),
                                    hv_inifile::EncodeText(text, hv_inifile::TTextEncoding::Utf16LE)));
    // With true the events are added behind those already listed: one from the first file plus two
    // from this one gives three, and the new ones start at index 1.
    cv_scheduler::LoadEvents(Path(QStringLiteral("u16.sdl")), true);
    ASSERT_EQ(Events().Count(), 3);
    EXPECT_EQ(Events()[1]->TaskName, QStringLiteral("Ünïcödé ✓"));
    EXPECT_EQ(Events()[2]->TaskName, QStringLiteral("zwei"));
    // Appending leaves the current events file alone.
    EXPECT_EQ(cv_scheduler::CurrentEventsFile(), Path(QStringLiteral("ansi.sdl")));
}

// Missing keys give defaults, and odd values are cut, filled up, kept or replaced by the default
// depending on the key. None of this counts as damage, so no message appears.
TEST_F(SchedulerFiles, ReadingDefaultsAndEdgeCases) {
    // Three sections: one without keys, then two with the same name and the same ID. A lookup by
    // section name would find only the first "dup1", so the count of three shows that sections are
    // read by position.
    ASSERT_TRUE(testutil::writeFile(
        Path(QStringLiteral("edge.sdl")),
        QByteArray("[empty]\r\n"
                   "[dup1]\r\nID=SAMESAMESAMESAMESAME\r\nTaskName=first\r\nTaskName=second\r\nDays=11000001\r\n"
                   "Weeks=1\r\nAdditionalTime=2025-01-01 08:00:00;1;0111110|2025-01-01 17:30:00;0;1111111\r\n"
                   "[dup1]\r\nID=SAMESAMESAMESAMESAME\r\nDateTime=02/06/2025 junk\r\nRepeatPeriod=-5\r\n"
                   "Hours=101\r\nMinutes=5,61\r\nSeconds=x\r\nTimeType=7\r\nEnabledEvent=true\r\n")));
    cv_scheduler::LoadEvents(Path(QStringLiteral("edge.sdl")), false);
    ASSERT_EQ(Events().Count(), 3);
    const TSchedule& e = *Events()[0];
    EXPECT_TRUE(e.EnabledEvent);
    EXPECT_EQ(e.MuteLev, 50);
    EXPECT_TRUE(e.DelPrev);
    EXPECT_TRUE(e.UseDaysOfWeek);
    EXPECT_FALSE(e.Enqueue);
    EXPECT_EQ(BaseType::MaskToText(e.Days), QStringLiteral("1111111"));
    EXPECT_EQ(BaseType::MaskToText(e.Weeks), QStringLiteral("00000"));
    EXPECT_EQ(e.nRepeatPer, 10);
    EXPECT_EQ(e.nRepeat, 1);
    EXPECT_EQ(e.FileName, QString());
    EXPECT_EQ(e.Time, 0.0);
    EXPECT_EQ(e.Hours, QStringLiteral("000000000000000000000000"));
    EXPECT_EQ(e.FontColor.Value, -16777208);
    EXPECT_EQ(e.BackColor.Value, -16777211);
    // An event without an ID key gets a generated id of 20 characters.
    EXPECT_EQ(e.Id.size(), 20);

    const TSchedule& d1 = *Events()[1];
    const TSchedule& d2 = *Events()[2];
    EXPECT_EQ(d1.Id, QStringLiteral("SAMESAMESAMESAMESAME"));
    // The first event in file order keeps the shared id and the later one gets a new one.
    EXPECT_NE(d2.Id, d1.Id);
    EXPECT_EQ(d2.Id.size(), 20);
    // When a key occurs twice in a section, the first value counts.
    EXPECT_EQ(d1.TaskName, QStringLiteral("first"));
    // Masks are fitted to their length: the eight digits "11000001" are cut to seven for the days,
    // and the single "1" is filled up with zeros to five for the weeks.
    EXPECT_EQ(BaseType::MaskToText(d1.Days), QStringLiteral("1100000"));
    EXPECT_EQ(BaseType::MaskToText(d1.Weeks), QStringLiteral("10000"));
    TScheduleTimeArray arr;
    cv_scheduler::ParseAdditionalTime(d1.AdditionalTime, arr);
    ASSERT_EQ(arr.size(), 2);
    // Only the time of day is compared: std::trunc takes off the date part, and 08:00 is 8/24 of a
    // day. The tolerance of 1e-9 day is about 0.09 ms.
    EXPECT_NEAR(arr[0].Time - std::trunc(arr[0].Time), 8.0 / 24, 1e-9);
    EXPECT_TRUE(arr[0].UseDays);
    EXPECT_EQ(BaseType::MaskToText(arr[0].Days), QStringLiteral("0111110"));
    EXPECT_NEAR(arr[1].Time - std::trunc(arr[1].Time), 17.5 / 24, 1e-9);
    EXPECT_FALSE(arr[1].UseDays);
    // Parsing and formatting are inverse for well-formed text, so editing the list of times does
    // not alter entries that were left alone.
    EXPECT_EQ(cv_scheduler::FormatAdditionalTime(arr), d1.AdditionalTime);
    // A date that cannot be read gives zero, the same value as a missing one.
    EXPECT_EQ(d2.Time, 0.0);
    // Numbers outside the useful range are kept as read, here -5 and 7, so code that uses these
    // fields cannot rely on the loader for limits.
    EXPECT_EQ(d2.nRepeatPer, -5);
    EXPECT_EQ(d2.TimeType, 7);
    EXPECT_TRUE(d2.EnabledEvent); // "true" is no number: the default
    EXPECT_TRUE(Service().messages().empty());
    // True means that no listed event has this id. The repeated call gives the same answer each
    // time, so asking does not reserve the id.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(cv_scheduler::CheckUniqueId(QStringLiteral("NOTANIDNOTANIDNOTANI")));
    EXPECT_FALSE(cv_scheduler::CheckUniqueId(d2.Id));
}

TEST_F(SchedulerFiles, LocalFormDatesAreRead) {
    // The seconds are zero because a locale's short form can leave them out; other seconds would
    // be lost in the text and not by the reader.
    const QDateTime dt(QDate(2025, 6, 2), QTime(12, 30, 0));
    const QString local = QLocale::system().toString(dt, QLocale::ShortFormat);
    ASSERT_TRUE(testutil::writeFile(Path(QStringLiteral("loc.sdl")),
                                    QStringLiteral("[a]\r\nDateTime=%1\r\n").arg(local).toUtf8()));
    cv_scheduler::LoadEvents(Path(QStringLiteral("loc.sdl")), false);
    ASSERT_EQ(Events().Count(), 1);
    // Times are fractions of a day, so the tolerance 1.0 / 86400 is one second.
    EXPECT_NEAR(Events()[0]->Time, DT(2025, 6, 2, 12, 30), 1.0 / 86400);
}

// A file that does not exist is passed over in silence, without a message and without rebuilding
// the list, unlike one that exists but cannot be read.
TEST_F(SchedulerFiles, MissingFileChangesNothing) {
    Add([](TSchedule& q) { q.TaskName = QStringLiteral("kept"); });
    // This save sets a current file, so that a wrong change by the failed load could be seen.
    cv_scheduler::SaveEvents(Path(QStringLiteral("cur.sdl")), {});
    cv_scheduler::LoadEvents(Path(QStringLiteral("nope.sdl")), false);
    EXPECT_EQ(Events().Count(), 1);
    EXPECT_EQ(cv_scheduler::CurrentEventsFile(), Path(QStringLiteral("cur.sdl")));
    EXPECT_TRUE(Service().messages().empty());
    EXPECT_EQ(ListRebuilds, 0);
}

// Three events with one bad line in the second: a stray line is skipped (all three load, one
// scheduler entry); damage (a NUL line, an invalid UTF-8 sequence under a byte-order mark, a
// header without "]") drops only the second event, gives an error entry and the message box,
// and the next save keeps the damaged file aside byte for byte. Files without any event.
TEST_F(SchedulerFiles, ABadLineCostsAtMostItsOwnEvent) {
    const auto file = [](const QByteArray& second, const QByteArray& header2 = "[event1]") {
        return QByteArray("\xEF\xBB\xBF[event0]\r\nTaskName=one\r\nMinutes=5\r\n") + header2 + "\r\nTaskName=two\r\n" +
               second + "\r\nMinutes=7\r\n[event2]\r\nTaskName=three\r\n";
    };
    // One input with what the load must give: the task names left in the list, the entry for
    // skipped lines and the error for damage. The last two are independent, and a file can cause
    // both.
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList tasks;
        QString skipped; // the scheduler entry, empty when none
        QString damage;  // what the error names, empty when none
    };
    const std::vector<Case> cases = {
        {"stray", file("note: news moved to 12:05"), {"one", "two", "three"}, "1 line(s) skipped, first at line 6", ""},
        {"nul", file(QByteArray(4, '\0')), {"one", "three"}, "", "line 6 holds binary data; 1 event(s) dropped"},
        {"utf8", file("TaskName=caf\xC3"), {"one", "three"}, "", "line 6 holds binary data; 1 event(s) dropped"},
        {"header", file("", "[event1"), {"one", "three"}, "", "line 4 is a section header without \"]\"; 1 event(s) dropped"},
        {"empty", QByteArray(), {}, "", ""},
        {"not an events file", QByteArray("hello world\r\nthis is no events file\r\n"), {}, "2 line(s) skipped, first at line 1", ""},
        // A picture's first bytes: "\x89PNG" reads as a stray line, the rest as damage.
        {"random", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452deadbeef00ff5b615d0d0a613d62"), {}, "2 line(s) skipped, first at line 1",
         "line 2 holds binary data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The saves and the load of the previous case leave records behind; they are cleared so
        // that the exact counts below belong to this case.
        Service().clearRecords();
        Reports.clear();
        // Each case has its own file name, so a ".damaged" copy found later can only come from the
        // same case.
        const QString fn = Path(QString::fromLatin1(c.name) + QStringLiteral(".sdl"));
        ASSERT_TRUE(testutil::writeFile(fn, c.bytes));
        // The load replaces the list, so the cases without any event must also remove the events
        // of the case before.
        cv_scheduler::LoadEvents(fn, false);
        QStringList tasks;
        for (int i = 0; i < Events().Count(); ++i) tasks << Events()[i]->TaskName;
        EXPECT_EQ(tasks, c.tasks);
        if (c.tasks.contains(QStringLiteral("one"))) {
            EXPECT_EQ(Events()[0]->Minutes, QStringLiteral("5")) << "keys of a dropped section joined the event before it";
        }
        std::vector<QString> skipped, errors;
        for (const auto& r : Reports) {
            // Other scheduler entries may be reported during a load; only those that speak of the
            // events file are compared.
            if (r.Kind == rtScheduler && r.Text.startsWith(QStringLiteral("Events file"))) skipped.push_back(r.Text);
            if (r.Kind == rtError) errors.push_back(r.Text);
        }
        if (c.skipped.isEmpty()) {
            EXPECT_TRUE(skipped.empty());
        } else {
            // Both values go into one arg call, which replaces them in a single pass. With two
            // chained calls a "%" and digit in the path could be taken for a placeholder.
            EXPECT_EQ(skipped, std::vector<QString>{QStringLiteral("Events file \"%1\": %2").arg(fn, c.skipped)});
        }
        const auto msgs = Service().messages();
        if (c.damage.isEmpty()) {
            EXPECT_TRUE(errors.empty() && msgs.empty());
        } else {
            // The log entry and the message box must carry the same text, so the user's report can
            // be matched with the log.
            const QString text = QStringLiteral("Unable to load scheduled events! (%1)").arg(c.damage);
            EXPECT_EQ(errors, std::vector<QString>{text});
            // This stops the test if there is no box, since the lines after it index the first
            // message.
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0].text, text);
            EXPECT_EQ(msgs[0].caption, QStringLiteral("Error!"));
            // The mask leaves only the icon bits, so the buttons of the box do not matter here.
            EXPECT_EQ(msgs[0].flags & ui::MB_ICONMASK, int(ui::MB_ICONERROR));
        }
        EXPECT_EQ(cv_scheduler::EventsFileDamaged(), !c.damage.isEmpty());
        // The save right after: a damaged file is kept aside first, once.
        cv_scheduler::SaveEvents(fn, {});
        EXPECT_EQ(QFileInfo::exists(fn + QStringLiteral(".damaged")), !c.damage.isEmpty());
        // After the first save the file holds good new text. If this second save set it aside
        // again, the copy would lose the damaged bytes, which the comparison below would show.
        cv_scheduler::SaveEvents(fn, {});
        if (!c.damage.isEmpty()) {
            EXPECT_EQ(testutil::readFile(fn + QStringLiteral(".damaged")), c.bytes) << "kept once, not replaced by the next save";
        }
    }
}

// A file that cannot be read (a folder of that name, larger than 32 MB, no permission)
// changes neither the list nor the current file; an error entry and the box say why.
TEST_F(SchedulerFiles, AnUnreadableFileChangesNothing) {
    Add([](TSchedule& q) { q.TaskName = QStringLiteral("kept"); });
    cv_scheduler::SaveEvents(Path(QStringLiteral("cur.sdl")), {});
    QFile big(Path(QStringLiteral("big.sdl")));
    // The file begins with a valid event and is then lengthened to 33 554 433 bytes, one more than
    // 32 MB, so only its size can be the reason for refusing it.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.write("[a]\r\nTaskName=x\r\n") > 0 && big.resize((qint64(32) << 20) + 1));
    big.close();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.sdl"))));
    ASSERT_TRUE(testutil::writeFile(Path(QStringLiteral("locked.sdl")), "[a]\r\nTaskName=x\r\n"));
    QFile::setPermissions(Path(QStringLiteral("locked.sdl")), QFileDevice::WriteOwner);
    // Permissions do not stop every user, so the test tries to open the file itself and leaves out
    // this case when that succeeds.
    const bool canLock = !QFile(Path(QStringLiteral("locked.sdl"))).open(QIODevice::ReadOnly); // root reads anyway
    for (const char* name : {"big.sdl", "folder.sdl", "locked.sdl"}) {
        if (QLatin1String(name) == QLatin1String("locked.sdl") && !canLock) continue;
        SCOPED_TRACE(name);
        Service().clearRecords();
        Reports.clear();
        cv_scheduler::LoadEvents(Path(QString::fromLatin1(name)), false);
        ASSERT_EQ(Events().Count(), 1);
        EXPECT_EQ(Events()[0]->TaskName, QStringLiteral("kept"));
        EXPECT_EQ(cv_scheduler::CurrentEventsFile(), Path(QStringLiteral("cur.sdl")));
        // Exactly one entry: the whole failure is reported once and no partial result is added.
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0].Kind, rtError);
        EXPECT_TRUE(Reports[0].Text.startsWith(QStringLiteral("Unable to load scheduled events! ("))) << Reports[0].Text.toStdString();
        EXPECT_EQ(Service().messages().size(), 1u);
    }
    // Unreadable is not the same as damaged. The flag stays off, as nothing was read that would
    // have to be set aside.
    EXPECT_FALSE(cv_scheduler::EventsFileDamaged());
}

// Reading takes memory by what the file holds, never by the size cap.
TEST_F(SchedulerFiles, ASmallFileTakesLittleMemory) {
    const QString fn = Path(QStringLiteral("small.sdl"));
    ASSERT_TRUE(testutil::writeFile(fn, "[Event1]\r\nTaskName=News\r\nStartTime=46000.5\r\nPlayTime=0\r\n"
                                        "Enabled=1\r\nCommand=play\r\nOnce=0\r\nDaysOfWeek=127\r\n"
                                        "Comment=one event of about two hundred bytes, read whole\r\n"));
    std::size_t count = 0;
    // Measures the extra memory at the peak of one read. A buffer as large as the 32 MB cap would
    // show as about 32 768 kB, far over the limit of 1024; a negative result means that the
    // measuring failed.
    const qint64 kb = testutil::peakMemoryKb([&] { count = cv_scheduler::ReadEventsFromFile(fn).Events.size(); });
    ASSERT_GE(kb, 0);
    EXPECT_LT(kb, 1024) << "kB of address space taken to read one event";
}

// Sections are numbered by position among the selected nodes, and a node without an event still
// uses up its number.
TEST_F(SchedulerFiles, SelectedOnlySaveNumbersEveryNode) {
    TSchedule* e1 = Add([](TSchedule& q) { q.TaskName = QStringLiteral("one"); });
    Add([](TSchedule& q) { q.TaskName = QStringLiteral("not selected"); });
    TSchedule* e2 = Add([](TSchedule& q) { q.TaskName = QStringLiteral("two"); });
    // The null pointer stands for a selected node without an event. It takes number 0 and writes
    // nothing, so the two events become event1 and event2 and the file has no event0.
    cv_scheduler::Hooks().SelectedNodes = [=] { return QList<TSchedule*>{nullptr, e1, e2}; };
    // A full save first, to have a current events file that the partial save must leave in place.
    cv_scheduler::SaveEvents(Path(QStringLiteral("first.sdl")), {});
    cv_scheduler::SaveEvents(Path(QStringLiteral("sel.sdl")), {soSelectedOnly, soDoNotChangeCurrentFile});
    TIniFile ini(Path(QStringLiteral("sel.sdl")));
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("event1"), QStringLiteral("event2")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("event1"), QStringLiteral("TaskName"), QString()), QStringLiteral("one"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("event2"), QStringLiteral("TaskName"), QString()), QStringLiteral("two"));
    EXPECT_EQ(cv_scheduler::CurrentEventsFile(), Path(QStringLiteral("first.sdl")));
}

TEST_F(SchedulerFiles, LineBreaksInsideValuesNeverBreakTheFile) {
    Add([](TSchedule& q) {
        // One of each separator: LF, CR and tab. In the file all three become tabs, and loading
        // turns each tab into CR LF, so four names come back on four lines. A tab inside a file
        // name therefore splits it.
        q.FileName = QStringLiteral("a.mp3\nb.mp3\rc.mp3\td.mp3");
        // TaskName is a single line and is treated differently: the CR LF becomes one space.
        // Written as it is, "lines" would stand on a line of its own and be skipped as a stray
        // line.
        q.TaskName = QStringLiteral("two\r\nlines");
    });
    cv_scheduler::SaveEvents(Path(QStringLiteral("lb.sdl")), {});
    cv_scheduler::LoadEvents(Path(QStringLiteral("lb.sdl")), false);
    ASSERT_EQ(Events().Count(), 1);
    EXPECT_EQ(Events()[0]->FileName, QStringLiteral("a.mp3\r\nb.mp3\r\nc.mp3\r\nd.mp3"));
    EXPECT_EQ(Events()[0]->TaskName, QStringLiteral("two lines"));
    EXPECT_TRUE(Service().messages().empty());
}

TEST_F(SchedulerFiles, UnwritablePathReportsAndKeepsTheOldFile) {
    Add([](TSchedule& q) { q.TaskName = QStringLiteral("new"); });
    ASSERT_TRUE(testutil::writeFile(Path(QStringLiteral("afile")), QByteArray("x")));
    // "afile" is a plain file, so no folder of that name can be created and the save fails before
    // there is any target.
    cv_scheduler::SaveEvents(Path(QStringLiteral("afile/x.sdl")), {});
    // A folder standing where the file should go.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("old.sdl/inner"))));
    // The target name is taken by a folder that is not empty, so a finished file cannot be put in
    // its place.
    cv_scheduler::SaveEvents(Path(QStringLiteral("old.sdl")), {});
    const auto msgs = Service().messages();
    ASSERT_EQ(msgs.size(), 2u);
    for (const auto& m : msgs) EXPECT_TRUE(m.text.startsWith(QStringLiteral("Unable to save scheduled events! E"))) << m.text.toStdString();
    EXPECT_EQ(testutil::readFile(Path(QStringLiteral("afile"))), QByteArray("x"));
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("old.sdl/inner"))).isDir());
    // A failed save must not become the current file. No save succeeded before in this test, so
    // the name is still empty.
    EXPECT_TRUE(cv_scheduler::CurrentEventsFile().isEmpty());
}

// A save over the events file that fails (a full disk, the file size limit, a folder turned
// read-only) keeps the file byte for byte, leaves no temporary file and says so: the schedule
// of the last good save is what the next start reads. Ten events are less than the file
// layer's buffer: their bytes reach the disk only at the end.
TEST_F(SchedulerFiles, AFailedSaveKeepsTheEventsFileAndSaysSo) {
    testutil::FaultyFolder disk;
    std::string why;
    // The faulty folder has to be mounted before use; without it no fault could be produced, so
    // the test stops here and gives the reason.
    ASSERT_TRUE(disk.Mount(&why)) << why;
    const QString file = disk.FilePath(QStringLiteral("Default.sdl"));
    for (int i = 0; i < 5; ++i) Add([i](TSchedule& q) { q.TaskName = QStringLiteral("old %1").arg(i); });
    cv_scheduler::SaveEvents(file, {});
    const QByteArray oldBytes = testutil::readFile(file);
    ASSERT_FALSE(oldBytes.isEmpty());
    // The list now differs from the file, so any write that got through, whole or in part, changes
    // the bytes compared with oldBytes.
    for (int i = 5; i < 10; ++i) Add([i](TSchedule& q) { q.TaskName = QStringLiteral("new %1").arg(i); });
    Service().clearRecords();
    // The helper brings about the faults and calls this function for a save. The return value is
    // the text of all boxes shown by that one save; the records are cleared afterwards so that one
    // attempt cannot pass with the message of another.
    testutil::ExpectSaveKeepsTheOldFile(disk, file, oldBytes, 4096, [&] {
        cv_scheduler::SaveEvents(file, {});
        QString told;
        for (const auto& m : Service().messages()) told += m.text;
        Service().clearRecords();
        return told;
    });
    // The list is emptied first, so the events counted below can only come from the file.
    cv_scheduler::ClearEvents(false);
    cv_scheduler::LoadEvents(file, false);
    // Ten and not five: by now a save of the full list has succeeded, so the earlier failures do
    // not block later saves.
    EXPECT_EQ(Events().Count(), 10);
}

TEST(SchedulerTexts, DisplayNames) {
    TSchedule q;
    // The lines end once with CR LF and once with LF alone; each break must give a single " / ".
    // The file list is shown only while TaskName is empty.
    q.FileName = QStringLiteral("a.mp3\r\nb.mp3\nc");
    EXPECT_EQ(cv_scheduler::EventDisplayName(q), QStringLiteral("a.mp3 / b.mp3 / c"));
    q.TaskName = QStringLiteral("News");
    EXPECT_EQ(cv_scheduler::EventDisplayName(q), QStringLiteral("News"));
    // Only a path with a folder part gets its short name in front. Addresses, commands and "tts="
    // lines contain no file path and stay as they are, as do names without a folder. The backslash
    // path must be split on every platform, since events files may come from Windows.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("/music/top/a.mp3"), QStringLiteral("a.mp3 (/music/top/a.mp3)")},
        {QStringLiteral("C:\\Music\\b.mp3"), QStringLiteral("b.mp3 (C:\\Music\\b.mp3)")},
        {QStringLiteral("http://example.org/stream"), QStringLiteral("http://example.org/stream")},
        {QStringLiteral("stop"), QStringLiteral("stop")},
        {QStringLiteral("tts=Hello"), QStringLiteral("tts=Hello")},
        {QStringLiteral("what?.mp3"), QStringLiteral("what?.mp3")},
        {QStringLiteral("x.command"), QStringLiteral("x.command")},
    };
    for (const auto& [line, shown] : cases) EXPECT_EQ(cv_scheduler::EventFileDisplayName(line), shown) << line.toStdString();
}

TEST(SchedulerList, IdsStayUniqueOnAddAndRestore) {
    cv_scheduler::TScheduleList list;
    auto a = std::make_unique<TSchedule>();
    auto b = std::make_unique<TSchedule>();
    b->Id = a->Id;
    // The id is copied now because a is empty once it has been moved into the list.
    const QString id = a->Id;
    list.Add(std::move(a));
    list.Add(std::move(b));
    // The event that was in the list first keeps its id; the one added later is changed. Deciding
    // by order keeps existing references to an id valid.
    EXPECT_EQ(list[0]->Id, id);
    EXPECT_NE(list[1]->Id, id);
    // An id copied into another event is replaced when that event is stored back.
    list[1]->Id = id;
    list.Restore(1);
    EXPECT_NE(list[1]->Id, id);
    // False means taken: the new id is known to the list at once and cannot be given out again.
    EXPECT_FALSE(list.CheckUniqueId(list[1]->Id));
    const QString second = list[1]->Id;
    // Deleting frees the id of the removed event and moves the other one to index 0, so its id was
    // copied beforehand.
    list.Delete(0);
    EXPECT_TRUE(list.CheckUniqueId(id));
    EXPECT_FALSE(list.CheckUniqueId(second));
    // Items checks its index and throws, here with one event left and index 5.
    EXPECT_THROW(list.Items(5), std::out_of_range);
}

} // namespace
