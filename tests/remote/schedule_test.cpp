// The schedule action through the dispatcher: list, delete, run, add, update and state, as
// tables of request, answer and the event list afterwards; every change reaches the events
// file that the profile save writes.
#include "remote_fixture.h"

#include <QRegularExpression>
#include <QUrl>

#include "cv_remote_actions.h"
#include "cv_scheduler.h"
#include "cv_scheduler_views.h"
#include "cv_utils_state.h"
#include "hv_inifile.h"
#include "hv_utils_text.h"

using namespace remotetest;

namespace {

// The form of the program: the profile save writes the scheduler's events to its file.
struct SavingForm : TestForm {
    QString eventsFile;
    int saves = 0;
    void DoSaveProfile(const QString&, TScheduleSaveOptions AOptions, bool) override {
        ++saves;
        cv_scheduler::SaveEvents(eventsFile, AOptions);
    }
};


} // namespace

class RemoteScheduleTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        Start();
        cv_remote::InstallActions();
        saving.eventsFile = dir.filePath(QStringLiteral("Presets/Schedule/test.sdl"));
        dm_player::SetMainForm(&saving);
        cv_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbUnchecked);
    }
    void TearDown() override {
        cv_scheduler::Finalize();
        cv_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbUnchecked);
        RemoteTest::TearDown();
    }
    QString Ask(const QString& AQuery, bool ALoopback = true) {
        return BodyText(cv_remote::DispatchGet(("pass=secret&action=schedule&" + AQuery).toUtf8(), ALoopback));
    }
    // Three events A, B, C with fixed ids.
    void Fill() {
        cv_scheduler::Events().Clear();
        for (const char* name : {"A", "B", "C"}) {
            auto e = std::make_unique<TSchedule>();
            e->TaskName = QString::fromLatin1(name);
            e->Id = QStringLiteral("EVENT") + QString::fromLatin1(name).repeated(15);
            cv_scheduler::Events().Add(std::move(e));
        }
    }
    QString Names() const {
        QStringList r;
        for (int i = 0; i < cv_scheduler::Events().Count(); ++i) r << cv_scheduler::Events()[i]->TaskName;
        return r.join(' ');
    }
    // The task names of the events file on disk, in file order.
    QString NamesOnDisk() const {
        TIniFile ini(saving.eventsFile);
        QStringList r;
        QStringList sections = ini.ReadSections();
        for (const QString& s : sections) r << ini.ReadString(s, QStringLiteral("TaskName"), QString());
        return r.join(' ');
    }
    SavingForm saving;
};

TEST_F(RemoteScheduleTest, ListAndRequestTypes) {
    Fill();
    cv_scheduler::Events()[1]->FileName = QStringLiteral("a \"quoted\" <name> & more.mp3");
    for (const char* type : {"list", "LIST", "List"}) {
        const cv_remote::TAnswer a = cv_remote::DispatchGet(QByteArray("pass=secret&action=schedule&type=") + type, true);
        EXPECT_EQ(a.ContentType, QByteArray("text/xml; charset=UTF-8"));
        const QStringList lines = BodyText(a).split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 7) << type; // prologue, <Events>, three items, </Events>, ""
        EXPECT_EQ(lines[0], cv_remote::XmlPrologue());
        EXPECT_EQ(lines[1], QStringLiteral("<Events>"));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("<item EnabledEvent=\"True\" UseDate=\"False\" ")));
        EXPECT_TRUE(lines[3].contains(QStringLiteral("FileName=\"a &quot;quoted&quot; &lt;name&gt; &amp; more.mp3\"")))
            << lines[3].toStdString();
        EXPECT_TRUE(lines[4].contains(QStringLiteral("Id=\"EVENTCCCCCCCCCCCCCCC\" Days=\"1111111\" Weeks=\"00000\" Time=\"")));
        EXPECT_EQ(lines[5], QStringLiteral("</Events>"));
        // What the list writes reads back into the same fields.
        TSchedule back;
        cv_scheduler::StringsToSchedule(back, cv_utils::ParseXmlItems(lines[3]));
        EXPECT_EQ(back.FileName, cv_scheduler::Events()[1]->FileName);
    }
    EXPECT_EQ(Ask("type=lists"), QStringLiteral("E100: incorrect request type"));
    EXPECT_EQ(Ask(""), QStringLiteral("E100: incorrect request type"));
    EXPECT_EQ(saving.saves, 0);
}

TEST_F(RemoteScheduleTest, DeleteAndRun) {
    struct Case {
        QString query;
        QString answer;
        QString names;
    } cases[] = {
        {"type=delete&id=" + QStringLiteral("EVENTBBBBBBBBBBBBBBB").toLower(), "OK", "A C"}, // other letter case
        {"type=DELETE&id=EVENTAAAAAAAAAAAAAAA", "OK", "B C"},
        {"type=delete&id=", "E101: event does not exist", "A B C"},
        {"type=delete&id=+++", "E101: event does not exist", "A B C"},
        {"type=delete&id=NOSUCHEVENT", "E101: event does not exist", "A B C"},
        {"type=run&id=", "E101: event does not exist", "A B C"},
        {"type=run&id=NOSUCHEVENT", "E101: event does not exist", "A B C"},
    };
    for (const Case& c : cases) {
        Fill();
        const int saves = saving.saves;
        EXPECT_EQ(Ask(c.query), c.answer) << c.query.toStdString();
        EXPECT_EQ(Names(), c.names) << c.query.toStdString();
        if (c.answer == QLatin1String("OK") && c.query.contains(QLatin1String("delete"), Qt::CaseInsensitive)) {
            EXPECT_EQ(saving.saves, saves + 1);
            EXPECT_EQ(NamesOnDisk(), c.names);
        } else {
            EXPECT_EQ(saving.saves, saves) << c.query.toStdString();
        }
    }
    // run: a manual start now; skipnext=1 marks the next timed start to be skipped, a run
    // without it clears the mark.
    Fill();
    EXPECT_EQ(Ask("type=run&skipnext=1&id=" + QStringLiteral("EVENTCCCCCCCCCCCCCCC").toLower()), QStringLiteral("OK"));
    const TSchedule* c = cv_scheduler::Events()[2];
    EXPECT_TRUE(c->WasStartedLast);
    EXPECT_TRUE(c->StartFlag);
    EXPECT_TRUE(c->SkipNextRun);
    EXPECT_TRUE(Reports().filter(QStringLiteral("Starting event \"C\"")).size() == 1) << Reports().join('\n').toStdString();
    EXPECT_EQ(Ask("type=run&id=EVENTCCCCCCCCCCCCCCC"), QStringLiteral("OK"));
    EXPECT_FALSE(cv_scheduler::Events()[2]->SkipNextRun);
    EXPECT_EQ(Ask("type=run&id=EVENTCCCCCCCCCCCCCCC&skipnext=yes"), QStringLiteral("OK"));
    EXPECT_FALSE(cv_scheduler::Events()[2]->SkipNextRun);
}

TEST_F(RemoteScheduleTest, AddAndUpdate) {
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    testutil::writeFile(song, "x");
    const auto item = [](const QString& AFields) { return Enc(QStringLiteral("<item ") + AFields + QStringLiteral(" />")); };

    // add: the Id of the XML is ignored; the new event gets 20 capital letters.
    Fill();
    EXPECT_EQ(Ask("type=add&event=" + item("TaskName=\"D\" Id=\"MINE\" FileName=\"" + song + "\" MuteLev=\"7\"")),
              QStringLiteral("OK"));
    ASSERT_EQ(Names(), QStringLiteral("A B C D"));
    const TSchedule* d = cv_scheduler::Events()[3];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{20}$")).match(d->Id).hasMatch()) << d->Id.toStdString();
    EXPECT_EQ(d->FileName, song);
    EXPECT_EQ(d->MuteLev, 7);
    EXPECT_EQ(NamesOnDisk(), QStringLiteral("A B C D"));
    // A following list shows the new Id.
    EXPECT_TRUE(Ask("type=list").contains(QStringLiteral("Id=\"%1\"").arg(d->Id)));

    // update: the position stays, the Id becomes the one sent (its letter case included),
    // every field not named takes the default of a new event.
    Fill();
    cv_scheduler::Events()[1]->MuteLev = 20;
    EXPECT_EQ(Ask("type=update&id=" + QStringLiteral("EVENTBBBBBBBBBBBBBBB").toLower() + "&event=" + item("TaskName=\"B2\" Id=\"OTHER\"")),
              QStringLiteral("OK"));
    EXPECT_EQ(Names(), QStringLiteral("A B2 C"));
    EXPECT_EQ(cv_scheduler::Events()[1]->Id, QStringLiteral("EVENTBBBBBBBBBBBBBBB").toLower());
    EXPECT_EQ(cv_scheduler::Events()[1]->MuteLev, 50);
    EXPECT_EQ(NamesOnDisk(), QStringLiteral("A B2 C"));
    // update with id=0 adds; an unknown id changes nothing.
    EXPECT_EQ(Ask("type=update&id=0&event=" + item("TaskName=\"E\"")), QStringLiteral("OK"));
    EXPECT_EQ(Names(), QStringLiteral("A B2 C E"));
    const int saves = saving.saves;
    EXPECT_EQ(Ask("type=update&id=NOSUCH&event=" + item("TaskName=\"F\"")), QStringLiteral("E102: incorrect parameter"));
    EXPECT_EQ(Ask("type=update&id=&event=" + item("TaskName=\"F\"")), QStringLiteral("E102: incorrect parameter"));
    EXPECT_EQ(Names(), QStringLiteral("A B2 C E"));
    EXPECT_EQ(saving.saves, saves);

    // No item element: an event with the defaults; a value that does not fit is logged and
    // the fields read so far stay.
    Fill();
    EXPECT_EQ(Ask("type=add&event=" + Enc(QStringLiteral("<nothing/>"))), QStringLiteral("OK"));
    EXPECT_EQ(cv_scheduler::Events().Count(), 4);
    EXPECT_EQ(cv_scheduler::Events()[3]->TaskName, QString());
    EXPECT_EQ(Ask("type=update&id=EVENTAAAAAAAAAAAAAAA&event=" + item("EnabledEvent=\"False\" MuteLev=\"loud\"")),
              QStringLiteral("OK"));
    EXPECT_FALSE(cv_scheduler::Events()[0]->EnabledEvent);
    EXPECT_EQ(Reports().filter(QStringLiteral("Scheduled event add/edit error: ")).size(), 1) << Reports().join('\n').toStdString();
}

TEST_F(RemoteScheduleTest, FileNamesFromClientsPassTheRemoteRules) {
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    testutil::writeFile(song, "x");
    const QString evil = dir.filePath(QStringLiteral("evil.m3u8"));
    testutil::writeFile(evil, "#EXTM3U\nrun /usr/bin/touch x.command\n");
    const QString good = dir.filePath(QStringLiteral("good.m3u8"));
    testutil::writeFile(good, ("#EXTM3U\n" + song + "\n").toUtf8());
    struct Case {
        QString fileName;
        QString stored;
    } cases[] = {
        {song, song},
        {good, good},
        {evil, "EPathInvalid!"}, // a list whose lines the remote rule refuses
        {"/etc/hostname", "EPathInvalid!"},
        {dir.filePath("missing.mp3"), "EPathInvalid!"},
        {"run /bin/true", "EPathInvalid!"},
        {"next", "next"},
        {"http://127.0.0.1:9/live.mp3", "http://127.0.0.1:9/live.mp3"},
        {song + "\r\n/etc/hostname", "EPathInvalid!"},
        {song + "\r\nnext", song + "\r\nnext"},
        {"", ""},
    };
    for (const Case& c : cases) {
        for (const char* how : {"type=add", "type=update&id=EVENTAAAAAAAAAAAAAAA"}) {
            Fill();
            const QString xml = QStringLiteral("<item TaskName=\"X\" FileName=\"%1\" />")
                                    .arg(hv_utils::XMLEscape(c.fileName).replace(QStringLiteral("\r\n"), QStringLiteral("&#13;&#10;")));
            EXPECT_EQ(Ask(QString::fromLatin1(how) + "&event=" + Enc(xml)), QStringLiteral("OK"));
            const int at = QString::fromLatin1(how) == QLatin1String("type=add") ? 3 : 0;
            EXPECT_EQ(cv_scheduler::Events()[at]->FileName, c.stored) << how << " " << c.fileName.toStdString();
        }
    }
    // The fillers source: a folder under the roots or an allowed list, else stored empty.
    QDir(dir.path()).mkpath(QStringLiteral("fill"));
    const QString fill = dir.filePath(QStringLiteral("fill"));
    struct Fillers {
        QString source;
        QString stored;
    } fillers[] = {{"/", ""}, {"/etc", ""}, {fill, fill}, {good, good}, {evil, ""}, {dir.filePath("none"), ""}};
    for (const Fillers& f : fillers) {
        Fill();
        const QString xml = QStringLiteral("<item TaskName=\"X\" FileName=\"next\" FillersSource=\"%1\" />").arg(hv_utils::XMLEscape(f.source));
        EXPECT_EQ(Ask("type=add&event=" + Enc(xml)), QStringLiteral("OK"));
        EXPECT_EQ(cv_scheduler::Events()[3]->FillersSource, f.stored) << f.source.toStdString();
    }
}

TEST_F(RemoteScheduleTest, SchedulerState) {
    struct Case {
        const char* query;
        cv_scheduler::TCheckBoxState before;
        const char* answer;
        cv_scheduler::TCheckBoxState after;
    } cases[] = {
        {"type=state&set=on", cv_scheduler::cbUnchecked, "on", cv_scheduler::cbChecked},
        {"type=state&set=on", cv_scheduler::cbChecked, "on", cv_scheduler::cbChecked},
        {"type=state&set=off", cv_scheduler::cbChecked, "off", cv_scheduler::cbUnchecked},
        {"type=state&set=Off", cv_scheduler::cbChecked, "on", cv_scheduler::cbChecked},
        {"type=state&set=ON", cv_scheduler::cbUnchecked, "off", cv_scheduler::cbUnchecked},
        {"type=state", cv_scheduler::cbChecked, "on", cv_scheduler::cbChecked},
        {"type=state&set=", cv_scheduler::cbGrayed, "off", cv_scheduler::cbGrayed},
    };
    for (const Case& c : cases) {
        cv_scheduler::SchedulerState().SetSchedulerOn(c.before);
        EXPECT_EQ(Ask(QString::fromLatin1(c.query)), QString::fromLatin1(c.answer)) << c.query;
        EXPECT_EQ(cv_scheduler::SchedulerState().SchedulerOn(), c.after) << c.query;
    }
}

TEST_F(RemoteScheduleTest, OverHttp) {
    Fill();
    const Reply r = Get(QStringLiteral("pass=secret&action=schedule&type=delete&id=EVENTBBBBBBBBBBBBBBB"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("OK"));
    EXPECT_EQ(Names(), QStringLiteral("A C"));
}

// An event updated inside its start window (started a second ago) keeps its start flag and
// start time, and the scheduler pass does not start it a second time.
TEST_F(RemoteScheduleTest, UpdateInsideTheStartWindowKeepsTheStartMarks) {
    Fill();
    TSchedule* a = cv_scheduler::Events()[0];
    a->Time = cv_scheduler::SchedulerNow() - 1.5 / 86400;
    cv_scheduler::StartEvent(0, false);
    const platform::TDateTime startedAt = a->StartTime;
    ASSERT_TRUE(a->StartFlag);
    const QString time = hv_utils::FormatDateTimeStr(a->Time);
    EXPECT_EQ(Ask("type=update&id=EVENTAAAAAAAAAAAAAAA&event=" +
                  Enc(QStringLiteral("<item TaskName=\"A2\" Time=\"%1\" />").arg(time))),
              QStringLiteral("OK"));
    ASSERT_EQ(cv_scheduler::Events()[0]->TaskName, QStringLiteral("A2"));
    EXPECT_TRUE(a->StartFlag);
    EXPECT_DOUBLE_EQ(a->StartTime, startedAt);
    cv_scheduler::SchedulerState().SetSchedulerOn(cv_scheduler::cbChecked);
    cv_scheduler::CheckEvents();
    EXPECT_EQ(Reports().filter(QStringLiteral("Starting event \"A2\"")).size(), 0) << Reports().join('\n').toStdString();
}

// The listing writes its numbers in the C form whatever the program's locale (no group
// separators, a point for the fraction), and an update reads them back; values in the
// locale's own form, as earlier listings wrote them, still read.
TEST_F(RemoteScheduleTest, NumbersGoOutInTheCFormUnderAnyLocale) {
    const QByteArrayList locales = {"tr_TR.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"};
    if (!locales.contains(qgetenv("LC_ALL"))) {
        for (const QByteArray& l : locales) testutil::rerunWithEnv("LC_ALL", l.constData());
        return;
    }
    ASSERT_EQ(QLocale().name(), QString::fromLatin1(qgetenv("LC_ALL")).section(QLatin1Char('.'), 0, 0));
    ASSERT_NE(QLocale().toString(2147483647.0, 'g', 15), QStringLiteral("2147483647")) << "a locale that groups digits";
    Fill();
    TSchedule* b = cv_scheduler::Events()[1];
    b->IntTimeToStart = cv_scheduler::kNoStart;
    b->TestTimeToStart = 0.25;
    b->ManualStart = 45810.5;
    b->ItemDurationTS = 1234567890123;
    b->MuteLev = 1234567;
    const QStringList lines = Ask("type=list").split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7);
    const QString item = lines[3];
    for (const char* field : {"IntTimeToStart=\"2147483647\"", "TestTimeToStart=\"0.25\"", "ManualStart=\"45810.5\"",
                              "ItemDurationTS=\"1234567890123\"", "MuteLev=\"1234567\""})
        EXPECT_TRUE(item.contains(QLatin1String(field))) << field << "\n" << item.toStdString();
    for (QChar c : {QChar(0x202F), QChar(0x00A0)}) EXPECT_FALSE(item.contains(c)) << item.toStdString();

    // Read back as it came: the same numbers (an update takes the ones an event update keeps).
    TSchedule back;
    cv_scheduler::StringsToSchedule(back, cv_utils::ParseXmlItems(item));
    EXPECT_EQ(back.IntTimeToStart, cv_scheduler::kNoStart);
    EXPECT_EQ(back.TestTimeToStart, 0.25);
    EXPECT_EQ(back.ManualStart, 45810.5);
    EXPECT_EQ(back.ItemDurationTS, 1234567890123);
    b->IntTimeToStart = 0;
    b->MuteLev = 0;
    EXPECT_EQ(Ask("type=update&id=EVENTBBBBBBBBBBBBBBB&event=" + Enc(item)), QStringLiteral("OK"));
    EXPECT_EQ(cv_scheduler::Events()[1]->IntTimeToStart, cv_scheduler::kNoStart);
    EXPECT_EQ(cv_scheduler::Events()[1]->MuteLev, 1234567);

    // The locale's own form of a fraction and of a large number.
    const QLocale loc;
    const QString fraction = loc.toString(0.75, 'g', 15), large = loc.toString(2147483647.0, 'g', 15);
    TSchedule old;
    cv_scheduler::StringsToSchedule(old, {QStringLiteral("TestTimeToStart=") + fraction, QStringLiteral("IntTimeToStart=") + large});
    EXPECT_EQ(old.TestTimeToStart, 0.75) << fraction.toStdString();
    EXPECT_EQ(old.IntTimeToStart, cv_scheduler::kNoStart) << large.toStdString();
    EXPECT_EQ(Ask("type=update&id=EVENTBBBBBBBBBBBBBBB&event=" +
                  Enc(QStringLiteral("<item TaskName=\"B\" IntTimeToStart=\"%1\" />").arg(large))),
              QStringLiteral("OK"));
    EXPECT_EQ(cv_scheduler::Events()[1]->IntTimeToStart, cv_scheduler::kNoStart) << large.toStdString();
    EXPECT_EQ(Reports().filter(QStringLiteral("Scheduled event add/edit error: ")).size(), 0) << Reports().join('\n').toStdString();
}
