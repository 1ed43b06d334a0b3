// The event log: rows, the daily report file's bytes, day switch, cap, filters, notification
// routing, loading, threads and the start-up log.
#include "BaseType.h"
#include "broadcast_fixture.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_report.h"
#include "hv_thread.h"
#include "service_hooks.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>
#include <QThread>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <thread>

#include "mainthread.h"

namespace {

// Feeds entries to the main event log and checks where they end up: the in-memory list, the table
// model over it, the day's report file, the notification callback and, for loading, back from file
// to list. Lines reach the file through a writer that works apart from the caller, so a test
// either frees the log to have the file finished or serves the main thread's queue until the
// writer's result arrives. The fixture owns one log per test and collects its notifications in a
// vector. The start-up log is separate and gets its own byte check.
class Report : public BroadcastFixture {
protected:
    void SetUp() override {
        BroadcastFixture::SetUp();
        ini().sReportFolder = "\\Report\\";
        log = cv_report::CreateMainLog();
        log->SetNotifyProc([this](const QString& t, cv_notify::TCVNotifyType k) { sent.push_back({t, k}); });
    }
    void TearDown() override {
        cv_report::FreeMainLog();
        BroadcastFixture::TearDown();
    }
    // Frees the log so that its writer finishes the file, and makes a new one.
    void Flush() {
        // The old log's list and model go with it, so rows must be checked before this call. The
        // notify function belongs to the log and has to be set again on the new one.
        cv_report::FreeMainLog();
        log = cv_report::CreateMainLog();
        log->SetNotifyProc([this](const QString& t, cv_notify::TCVNotifyType k) { sent.push_back({t, k}); });
    }
    QString Day(const char* d) { return data + "Report/" + d + ".csv"; }

    TMainLog* log = nullptr;
    std::vector<std::pair<QString, cv_notify::TCVNotifyType>> sent;
};

// The UTF-16 code units in the machine's byte order, without a byte order mark, to build report
// files or to search in them.
QByteArray U16(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

TEST_F(Report, EntryBecomesRowAndExactFileBytes) {
    auto* p = new TProfile();
    // Fixes the time text at "14:03:22", whatever clock format would otherwise apply.
    p->ForceClock24h = true;
    com_settings::SetCurrentProfile(p);
    cv_report::AddReport("Track started", rtNone, "", nullptr, 5);
    cv_report::AddReport("Track \"x\"", rtSystem, "/m/a b.mp3", nullptr, -1);
    // A CR LF pair becomes one space, not two, and a lone CR or LF becomes one as well, so an
    // entry stays on one line of the file.
    cv_report::AddReport("say\r\none\rtwo\nthree", rtError, "plain.mp3", nullptr, -1);
    TPlaylistEntry t;
    t.Reset();
    // The control character has no place in the XML of the track column; the check below expects
    // TITLE to hold just "T".
    t.Title = "T\x01";
    t.Identifier = "Id & co";
    cv_report::AddReport("played", rtNone, "f", &t, -1);
    // The profile is taken out before it is deleted, so that the settings never point to a freed
    // one.
    com_settings::SetCurrentProfile(nullptr);
    delete p;

    ASSERT_EQ(log->Model()->rowCount(), 4);
    EXPECT_EQ(log->Model()->index(0, 0).data().toString(), "14:03:22");
    EXPECT_EQ(log->Model()->index(2, 2).data().toString(), "say one two three");
    EXPECT_EQ(log->List()[0]->PlaylistItemId, 5);
    Flush();

    const QByteArray bytes = testutil::readFile(Day("2024-05-07"));
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the byte order mark; the rest is two bytes per code unit.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split("\r\n");
    // Four entries, and the empty piece after the last line break.
    ASSERT_EQ(lines.size(), 5) << text.toStdString();
    EXPECT_EQ(lines[0], "14:03:22;;\"Track started\";");           // bare time, quoted event, empty file bare
    // A field with a space or a quote is quoted and its inner quotes are doubled; others, like
    // plain.mp3 below, stay bare.
    EXPECT_EQ(lines[1], "14:03:22;system;\"Track \"\"x\"\"\";\"/m/a b.mp3\"");
    EXPECT_EQ(lines[2], "14:03:22;error;\"say one two three\";plain.mp3");
    EXPECT_TRUE(lines[3].startsWith("14:03:22;;played;f;\"<TRACK SKIPREPORT=\"\"False\"\" LISTENERS=\"\"0\"\" "
                                    "IDENT=\"\"Id &amp; co\"\" ARTIST=\"\"\"\" TITLE=\"\"T\"\" "))
        << lines[3].toStdString();
    // The track has no start time after Reset, so the attribute is left out.
    EXPECT_FALSE(lines[3].contains("STARTED"));
    EXPECT_EQ(lines[4], "");
    // Reading splits the lines back.
    EXPECT_EQ(TMainLog::SplitLine(lines[1]), (QStringList{"14:03:22", "system", "Track \"x\"", "/m/a b.mp3"}));
    EXPECT_EQ(TMainLog::SplitLine(lines[0]), (QStringList{"14:03:22", "", "Track started", ""}));
}

// The file is chosen by the station's day: at +02:00, 21:59:59 is still 23:59:59 on the 7th, and a
// second later it is midnight on the 8th. With MakeReport off an entry still gets its row but no
// line in a file.
TEST_F(Report, StationDayChoosesTheFileAndMakeReportOff) {
    ini().TimeZoneS = "+02:00";
    com_settings::UpdateTimeZoneOffset();
    clock.setLocalNow(QDateTime(QDate(2024, 5, 7), QTime(21, 59, 59)));
    cv_report::AddReport("late", rtSystem);
    clock.setLocalNow(QDateTime(QDate(2024, 5, 7), QTime(22, 0, 0)));
    cv_report::AddReport("early", rtSystem);
    ini().MakeReport = false;
    cv_report::AddReport("unwritten", rtSystem);
    EXPECT_EQ(log->Model()->rowCount(), 3);
    Flush();
    EXPECT_TRUE(testutil::readFile(Day("2024-05-07")).contains(U16("late")));
    EXPECT_FALSE(testutil::readFile(Day("2024-05-07")).contains(U16("early")));
    EXPECT_TRUE(testutil::readFile(Day("2024-05-08")).contains(U16("early")));
    EXPECT_FALSE(testutil::readFile(Day("2024-05-08")).contains(U16("unwritten")));
}

// The 1301st entry drops the oldest 100, which leaves 1301 - 100 = 1201 with e100 in front. Every
// tenth entry is an error, so e100 to e1290 give the 120 rows of the filter. While the filter is
// on, a new entry adds a row only if it is an error.
TEST_F(Report, CapDropsHundredAndRebuildsFilterShowsErrors) {
    for (int i = 0; i < 1300; ++i) cv_report::AddReport(QString("e%1").arg(i), i % 10 == 0 ? rtError : rtSystem);
    EXPECT_EQ(log->Model()->rowCount(), 1300);
    int resets = 0;
    QObject::connect(log->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    cv_report::AddReport("e1300", rtSystem);
    EXPECT_EQ(log->List().size(), 1201u);
    EXPECT_EQ(log->List().front()->Event, "e100");
    EXPECT_GE(resets, 1);
    EXPECT_EQ(log->Model()->rowCount(), 1201);
    log->SetFilter(rfErrors);
    ASSERT_EQ(log->Model()->rowCount(), 120);
    for (int r = 0; r < 120; ++r) EXPECT_EQ(log->Model()->Entry(r)->Kind, "error");
    cv_report::AddReport("new error", rtError);
    cv_report::AddReport("not shown", rtSystem);
    EXPECT_EQ(log->Model()->rowCount(), 121);
}

// An error about an output goes out as a server notification, and the encoder error filter
// silences it. The filter leaves a successful connection and errors without an output alone, and a
// plain system entry notifies nobody.
TEST_F(Report, NotificationRouting) {
    using cv_notify::ntServer;
    const struct {
        const char* text;
        TReportType kind;
        bool filter;
        int expected; // -1 none
    } cases[] = {
        {"Cannot start broadcasting (output 2)", rtError, false, ntServer},
        {"Cannot start broadcasting (output 2)", rtError, true, -1},
        {"Connected (OUTPUT 1)", rtBroadcast, true, ntServer},
        {"Disk full", rtError, true, cv_notify::ntError},
        {"Started", rtSystem, true, -1},
    };
    for (const auto& c : cases) {
        sent.clear();
        ini().NotifyFilterEncoderErrors = c.filter;
        cv_report::AddReport(c.text, c.kind);
        if (c.expected < 0) {
            EXPECT_TRUE(sent.empty()) << c.text;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.text;
            EXPECT_EQ(sent[0].first, c.text);
            EXPECT_EQ(int(sent[0].second), c.expected);
        }
    }
    sent.clear();
    // Holds back one notification only: "first" is swallowed and "second" goes out.
    log->PushDoNotNotify();
    cv_report::AddReport("first", rtError);
    cv_report::AddReport("second", rtError);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "second");
}

// Loading takes the day before and then the current day, and keeps the last 1200 lines of a big
// file: 5000 - 1200 = 3800 are skipped. The list holds y1, the notice about the skipped lines and
// those 1200, so 1202 entries.
TEST_F(Report, LoadsLastLinesOfBigFileAndSkipsShortLines) {
    QString text = QString(QChar(0xFEFF));
    for (int i = 0; i < 5000; ++i) text += QString("10:00:%1;system;\"line %2\";\r\n").arg(i % 60, 2, 10, QChar('0')).arg(i);
    testutil::writeFile(Day("2024-05-07"), QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    // The literal is split after the byte order mark so that the digits of the time do not join
    // the last hex escape. The second line has three fields instead of four and is dropped.
    testutil::writeFile(Day("2024-05-06"), "\xEF\xBB\xBF" "09:00:00;system;y1;\r\n09:00:01;system;\"only three\"\r\n");
    log->Load();
    ASSERT_EQ(log->List().size(), 1202u);
    EXPECT_EQ(log->List()[0]->Event, "y1");
    // Dates count days from 1899-12-30.
    EXPECT_EQ(log->List()[0]->Date, 45418.0); // 2024-05-06
    EXPECT_EQ(log->List()[0]->PlaylistItemId, 0);
    EXPECT_EQ(log->List()[1]->Event, "Loading log: skipped 3800 entries.");
    EXPECT_EQ(log->List()[1]->Kind, "error");
    EXPECT_EQ(log->List()[2]->Event, "line 3800");
    EXPECT_EQ(log->List().back()->Event, "line 4999");
    EXPECT_EQ(log->Model()->rowCount(), 1202);

    testutil::writeFile(data + "Report/notadate.csv", "a;b;c;d\r\n");
    // The date comes from the file's name; a name that is no date gives 0. The entry is added
    // behind those already loaded.
    log->LoadFromFile(data + "Report/notadate.csv");
    EXPECT_EQ(log->List().back()->Date, 0.0);
}

TEST_F(Report, GarbageKeepsEarlierEntriesUnwritableFolderKeepsEntries) {
    QByteArray bytes = "\xFF\xFE" + U16("10:00:00;system;good;\r\n");
    // The second line holds a surrogate without its partner, which is invalid UTF-16. The length
    // is given because of the zero bytes. Loading stops here, so "after" never becomes an entry.
    bytes += QByteArray("\x00\x00\x00\xD8\x41\x00\r\x00\n\x00", 10);
    bytes += U16("10:00:02;system;after;\r\n");
    testutil::writeFile(Day("2024-05-07"), bytes);
    log->Load();
    ASSERT_EQ(log->List().size(), 2u);
    EXPECT_EQ(log->List()[0]->Event, "good");
    EXPECT_TRUE(log->List()[1]->Event.startsWith("Error opening report: ")) << log->List()[1]->Event.toStdString();

    testutil::writeFile(data + "blocker", "x");
    // The path leads through a regular file, so the folder cannot be created.
    ini().sReportFolder = "\\blocker\\sub\\";
    cv_report::AddReport("still here", rtSystem);
    // The writer's failure would only arrive through the main thread's queue, which is not served
    // here, so this entry is still the last.
    EXPECT_EQ(log->List().back()->Event, "still here");
}

TEST_F(Report, ThreadsAndMissingLog) {
    cv_report::FreeMainLog();
    cv_report::AddReport("nobody listens", rtSystem); // does nothing
    log = cv_report::CreateMainLog();
    std::string error;
    // The exception is caught inside the thread, because one that leaves a thread's function ends
    // the process. The join makes the text readable here.
    std::thread th([&] {
        try {
            cv_report::AddReport("from worker", rtSystem);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    th.join();
    EXPECT_EQ(error, "MainLog.Log call from worker thread.");
    // The call is refused before anything is added.
    EXPECT_TRUE(log->List().empty());
}

TEST_F(Report, StartupLogBytes) {
    cv_report::ResetStartupLog();
    cv_report::StartupLog("first");
    clock.advance(1250);
    cv_report::StartupLog(QString::fromUtf8("zwei – ü"));
    // 1250 + 98765 = 100015 ms since the first line, which rounds to 100.02 s. Times are padded to
    // five characters, and this one simply grows wider.
    clock.advance(98765);
    cv_report::StartupLog("third");
    cv_report::StartupLogDone();
    EXPECT_EQ(testutil::readFile(data + "startuplog.txt"),
              QByteArray("[ 0.00] first\r\n[ 1.25] zwei \xE2\x80\x93 \xC3\xBC\r\n[100.02] third\r\n"));
    // Once the log is done, further lines no longer reach the file.
    cv_report::StartupLog("after");
    EXPECT_EQ(testutil::readFile(data + "startuplog.txt").count('\n'), 3);
    cv_report::ResetStartupLog();
}

TEST_F(Report, ViewFollowsModel) {
    cv_report::FreeMainLog();
    QTableView view;
    log = cv_report::CreateMainLog(&view);
    log->SetNotifyProc([](const QString&, cv_notify::TCVNotifyType) {});
    for (int i = 0; i < 3; ++i) cv_report::AddReport("x", rtError);
    EXPECT_EQ(view.model()->rowCount(), 3);
    EXPECT_EQ(view.model()->index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    cv_report::FreeMainLog();
    EXPECT_EQ(view.model(), nullptr);
    // TearDown gets a log that is not tied to the view, which is destroyed at the end of this
    // body.
    log = cv_report::CreateMainLog();
}

} // namespace

namespace {

// Serves the main thread's queue (where the report writer's results arrive) until `done`.
bool ServeUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        platform::serveMainThreadCalls();
        QThread::msleep(10);
    }
    platform::serveMainThreadCalls();
    return done();
}

} // namespace

// A report folder that cannot be written loses the day's lines: the first lost batch of each
// streak gives one "error" entry and one error notification, later ones add neither; once the
// folder takes lines again they land, and a new failure (here a full disk) is told again.
TEST_F(Report, LostReportLinesAreToldOncePerStreak) {
    testutil::writeFile(data + "blocker", "x");
    ini().sReportFolder = "\\blocker\\sub\\";
    const QString file = data + "blocker/sub/2024-05-07.csv";
    auto errors = [&] {
        QStringList out;
        for (const auto& e : log->List())
            if (e->Kind == "error") out << e->Event;
        return out;
    };
    cv_report::AddReport("first", rtSystem);
    ASSERT_TRUE(ServeUntil([&] { return !errors().isEmpty(); }, 10000));
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].startsWith("Error saving report to \"" + file + "\": ")) << errors()[0].toStdString();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, errors()[0]);
    EXPECT_EQ(sent[0].second, cv_notify::ntError);
    for (int i = 0; i < 50; ++i) {
        cv_report::AddReport(QString("more %1").arg(i), rtSystem);
        if (i % 10 == 0) ServeUntil([] { return false; }, 150); // several batches
    }
    // Leaves time for a late second error to arrive, so that the counts below mean something.
    ServeUntil([] { return false; }, 500);
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(sent.size(), 1u);

    // Writable again: the lines land.
    QFile::remove(data + "blocker");
    cv_report::AddReport("back again", rtSystem);
    ASSERT_TRUE(ServeUntil([&] { return testutil::readFile(file).contains(U16("back again")); }, 10000));
    // Lets the result of the good write arrive, which ends the streak, and lets the file reach its
    // final size before that size becomes the limit.
    ServeUntil([] { return false; }, 300);

    // A full disk: the file may not grow.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lim = saved;
    // Only the soft limit drops, to the current size, so the next append fails and the limit can
    // be raised again afterwards. With SIGXFSZ ignored the write returns an error instead of
    // ending the process.
    lim.rlim_cur = rlim_t(QFileInfo(file).size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    cv_report::AddReport("no room", rtSystem);
    // The result is kept and asserted only after the limit and the signal handler are restored,
    // since a failed ASSERT returns at once and would leave both in force for the rest of the
    // process.
    const bool told = ServeUntil([&] { return errors().size() == 2; }, 10000);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(told);
    EXPECT_TRUE(errors()[1].startsWith("Error saving report to \"" + file + "\": ")) << errors()[1].toStdString();
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(log->List().back()->Kind, "error");
}

// A replacement character in a line is text (the program writes titles that hold one): a day
// file whose second of five lines has one loads all five, without an error entry, in either
// encoding; a broken sequence still stops the loading at its line.
TEST_F(Report, AReplacementCharacterIsTextABrokenSequenceIsNot) {
    QString text;
    for (int i = 0; i < 5; ++i)
        text += QString("10:00:0%1;;\"%2\";f.mp3\r\n").arg(i).arg(i == 1 ? u"Mis\ufffddecoded Title"_qs : QString("line %1").arg(i));
    const QByteArray utf16 = "\xFF\xFE" + U16(text), utf8 = "\xEF\xBB\xBF" + text.toUtf8();
    for (const QByteArray& bytes : {utf16, utf8}) {
        testutil::writeFile(Day("2024-05-07"), bytes);
        log->Load();
        ASSERT_EQ(log->List().size(), 5u);
        EXPECT_EQ(log->List()[1]->Event, u"Mis\ufffddecoded Title"_qs);
        for (const auto& e : log->List()) EXPECT_NE(e->Kind, "error") << e->Event.toStdString();
    }
    // UTF-8 with a byte that begins no character, in line 3.
    QByteArray broken = utf8;
    broken.replace("line 2", "li\xC0ne 2");
    testutil::writeFile(Day("2024-05-07"), broken);
    log->Load();
    ASSERT_EQ(log->List().size(), 3u);
    EXPECT_EQ(log->List()[2]->Event,
              QString("Error opening report: invalid text in line 3 of %1").arg(Day("2024-05-07")));
}
