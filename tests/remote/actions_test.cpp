// Playlist and transport actions through the dispatcher, as tables of request, answer and the
// playlist afterwards.
#include "remote_fixture.h"

#include "audio_playback_queue.h"

#include <QUrl>

using namespace remotetest;

class RemoteActionsTest : public RemoteTest {
protected:
    // The base SetUp runs first and Start comes before the test body, so a test can call Ask right
    // away.
    void SetUp() override {
        RemoteTest::SetUp();
        Start(); // the password copy
    }
    // The list "a b c d" (files in the data folder, an allowed root), the first one current.
    void Fill(int ACount = 4) {
        // Emptying the whole list first keeps rows inserted by one case out of the next one.
        pl.ClearPlaylist(cfAll);
        // ACount 4 gives 'a' + 0 to 'a' + 3, the files a.mp3 to d.mp3.
        for (int i = 0; i < ACount; ++i) Add(File(QString(QChar('a' + i))));
        // An insert without a position goes after the current row, so this line is what makes a
        // plain inserttrack give "a x b c d". ACount must be at least 1 for Items(0) to be a row.
        pl.SetCurrentTrack(pl.Items(0));
    }
    // Returns the full path and creates the file on first use, so that rules which look at the
    // disk find it. The content is the single byte "x": enough for path checks, but not playable
    // audio. An existing file is left as it is.
    QString File(const QString& AName) {
        const QString f = dir.filePath(AName + QStringLiteral(".mp3"));
        if (!QFileInfo::exists(f)) testutil::writeFile(f, "x");
        return f;
    }
    // The rows by name ("a b x c").
    QString Rows() const {
        QStringList r;
        for (int i = 0; i < pl.Count(); ++i) {
            const QString fn = pl.Items(i)->FN;
            r << (fn.startsWith(dir.path()) ? QFileInfo(fn).completeBaseName() : fn);
        }
        return r.join(' ');
    }
};

TEST_F(RemoteActionsTest, InsertTrack) {
    // Encoded because the path becomes a value in a query string, where its slashes and any "&"
    // would otherwise be taken as syntax.
    const QString x = QUrl::toPercentEncoding(File(QStringLiteral("x")));
    const QString refused = QStringLiteral("ENNN: Path not allowed");
    // The answer defaults to OK, so only the refused rows name a third value. The expected rows
    // also fix how odd positions are treated: 0 acts as the first place, 999 and -1 as the end.
    struct Case {
        QString query;
        QString rows;
        QString answer = QStringLiteral("OK");
    } cases[] = {
        {"filename=" + x, "a x b c d"},
        {"filename=" + x + "&pos=1", "x a b c d"},
        {"filename=" + x + "&pos=-1", "a b c d x"},
        {"filename=" + x + "&pos=0", "x a b c d"},
        {"filename=" + x + "&pos=999", "a b c d x"},
        {"filename=%2Fetc%2Fhostname", "a b c d", refused},          // outside the allowed folders
        {"filename=run+x.command&pos=1", "a b c d", refused},        // a command item the API may not run
        {"filename=http%3A%2F%2F127.0.0.1%3A9%2Fs.mp3&pos=2", "a http://127.0.0.1:9/s.mp3 b c d"},
    };
    for (const Case& c : cases) {
        // A fresh "a b c d" with a current: a refused case must give exactly this string back.
        Fill();
        EXPECT_EQ(Ask("action=inserttrack&" + c.query), c.answer) << c.query.toStdString();
        EXPECT_EQ(Rows(), c.rows) << c.query.toStdString();
    }
    // pos=-3: after the current track and the scheduled rows that follow it; with a title.
    Fill();
    // Rows b and c become scheduled behind the current row a, so -3 has to step over both and
    // insert at index 3, between c and d.
    pl.Items(1)->Scheduled = pl.Items(2)->Scheduled = true;
    // "On+air" also shows that a plus sign in a value is decoded to a blank, as the title check
    // below expects "On air".
    EXPECT_EQ(Ask("action=inserttrack&pos=-3&streamingtitle=On+air&filename=" + x), QStringLiteral("OK"));
    EXPECT_EQ(Rows(), QStringLiteral("a b c x d"));
    EXPECT_EQ(pl.Items(3)->BroadcastTitle, QStringLiteral("On air"));
}

TEST_F(RemoteActionsTest, DeleteMoveAndQueue) {
    // "2,2" names one row twice and must remove only b; counting the duplicate would take c as
    // well. "+4+,9,-1" has blanks around 4 and two positions outside the list, which are skipped,
    // so only d goes. An empty list of positions is OK and deletes nothing, while "x" is refused.
    struct Del {
        const char* pos;
        const char* rows;
        const char* answer;
    } dels[] = {{"3,1", "b d", "OK"}, {"2,2", "a c d", "OK"}, {"x", "a b c d", "E004: Invalid position"},
                {"", "a b c d", "OK"}, {"+4+,9,-1", "a b c", "OK"}};
    for (const Del& d : dels) {
        Fill();
        EXPECT_EQ(Ask(QStringLiteral("action=delete&pos=") + d.pos), QString::fromLatin1(d.answer)) << d.pos;
        EXPECT_EQ(Rows(), QString::fromLatin1(d.rows)) << d.pos;
    }
    Fill();
    // Positions outside 1 to 4 are answered OK here but move nothing, unlike setnexttrack, which
    // refuses them. The string compared after both calls shows that neither had an effect.
    EXPECT_EQ(Ask(QStringLiteral("action=move&pos1=0&pos2=2")), QStringLiteral("OK"));
    EXPECT_EQ(Ask(QStringLiteral("action=move&pos1=2&pos2=9")), QStringLiteral("OK"));
    EXPECT_EQ(Rows(), QStringLiteral("a b c d"));
    // pos2 is the place the row has after the move: a leaves the first place and ends third,
    // giving "b c a d".
    EXPECT_EQ(Ask(QStringLiteral("action=move&pos1=1&pos2=3")), QStringLiteral("OK"));
    EXPECT_EQ(Rows(), QStringLiteral("b c a d"));

    Fill();
    TPlaybackQueue* q = player->PlaybackQueue();
    // The items are kept as pointers, so the queue entries below are compared by identity and not
    // by file name.
    TPlaylistItem* second = pl.Items(1);
    TPlaylistItem* fourth = pl.Items(3);
    // A successful setnexttrack has an empty answer, not "OK".
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=2")), QString());
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=4&queue=1")), QString());
    // The repeated request must not add the row again: the queue stays at second, fourth, with a
    // count of 2.
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=4&queue=1")), QString());
    ASSERT_EQ(q->Count(), 2);
    EXPECT_EQ(q->GetItem(1).Item, fourth);
    // queue=3 takes the row out of the queue, so the following queue=2 can put it in front of
    // second. The count is then 2 again with fourth at index 0, and one more queue=3 brings it
    // down to 1.
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=4&queue=3")), QString());
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=4&queue=2")), QString());
    ASSERT_EQ(q->Count(), 2);
    EXPECT_EQ(q->GetItem(0).Item, fourth);
    EXPECT_EQ(q->GetItem(1).Item, second);
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=4&queue=3")), QString());
    EXPECT_EQ(q->Count(), 1);
    // 0 and 5 lie directly outside the valid range of 1 to 4.
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=0")), QStringLiteral("E004: Invalid position"));
    EXPECT_EQ(Ask(QStringLiteral("action=setnexttrack&pos=5")), QStringLiteral("E004: Invalid position"));
}

// A number parameter or command argument that is not a number is refused with an error and
// changes nothing (it never stands for the default: "pos=abc" does not insert after the
// current row, "setvol abc" sets no volume); positions at the 32-bit bound are refused or out
// of range without overflow. Blanks around a number are no fault.
TEST_F(RemoteActionsTest, ArgumentsThatAreNotNumbersAreRefused) {
    const QString x = QUrl::toPercentEncoding(File(QStringLiteral("x")));
    // Rows is given for each case, though it changes only for the accepted delete, so a refusal
    // that still altered the list would show up. An answer beginning with the UTF-8 byte-order
    // mark stands for an XML document whose content is not compared.
    struct Case {
        QString query;
        const char* answer;
        const char* rows;
    } cases[] = {
        {"action=delete&pos=2,abc", "E004: Invalid position", "a b c d"},
        {"action=move&pos1=1&pos2=zz", "E004: Invalid position", "a b c d"},
        {"action=inserttrack&filename=" + x + "&pos=abc", "E004: Invalid position", "a b c d"},
        {"action=inserttrack&filename=" + x + "&pos=2.5", "E004: Invalid position", "a b c d"},
        {"action=setnexttrack&pos=1x", "E004: Invalid position", "a b c d"},
        {"action=setnexttrack&pos=2&queue=first", "E007: Invalid number", "a b c d"},
        {"action=trackinfo&pos=two", "E004: Invalid position", "a b c d"},
        {"action=getplaylist2&cnt=many", "E007: Invalid number", "a b c d"},
        {"action=playlistload&fn=" + x + "&type=abc", "E007: Invalid number", "a b c d"},
        {"action=setnexttrack&pos=99999999999", "E004: Invalid position", "a b c d"},
        {"cmd=setvol%20abc", "E002: Invalid command", "a b c d"},
        {"cmd=setvol%2050%20soon", "E002: Invalid command", "a b c d"},
        {"cmd=next%20soon", "E002: Invalid command", "a b c d"},
        {"cmd=play%20x", "E002: Invalid command", "a b c d"},
        {"cmd=fadeout%201s", "E002: Invalid command", "a b c d"},
        {"cmd=scheduler%20off%20later", "E002: Invalid command", "a b c d"},
        // At the bound: out of range, no overflow.
        {"action=setnexttrack&pos=-2147483648", "E004: Invalid position", "a b c d"},
        {"action=delete&pos=-2147483648", "OK", "a b c d"},
        {"action=trackinfo&pos=-2147483648", "\xEF\xBB\xBF<?xml", "a b c d"},
        {"action=getplaylist2&cnt=-2147483648", "\xEF\xBB\xBF<?xml", "a b c d"},
        {"action=getplaylist2&cnt=2147483647", "\xEF\xBB\xBF<?xml", "a b c d"},
        // Blanks around a number.
        {"action=delete&pos=+2+", "OK", "a c d"},
        {"action=setnexttrack&pos=+3", "", "a b c d"},
    };
    for (const Case& c : cases) {
        Fill();
        // The accepted setnexttrack leaves an entry behind, and the count check below needs a
        // queue that starts empty.
        player->PlaybackQueue()->Clear();
        // Only the text logged after this point is searched further down; without the cut, a
        // message from an earlier command case would satisfy a later one.
        const QString before = Reports().join('\n');
        const QString answer = Ask(c.query);
        // The expected XML start is written as UTF-8 bytes, and QLatin1String would read the mark
        // as three characters, whereas the decoded answer starts with the single character U+FEFF.
        // So the first comparison cannot match for these cases, and the second one checks just the
        // mark.
        EXPECT_TRUE(answer == QLatin1String(c.answer) || (QByteArray(c.answer).startsWith("\xEF") && answer.startsWith(QChar(0xFEFF))))
            << c.query.toStdString() << ": " << answer.toStdString();
        EXPECT_EQ(Rows(), QString::fromLatin1(c.rows)) << c.query.toStdString();
        EXPECT_EQ(pl.GetCurrentTrackIndex(), 0) << c.query.toStdString();
        // "pos=+3" is the one setnexttrack in the table that is accepted, as the plus is a blank,
        // and so the one case allowed to fill the queue.
        if (!c.query.contains(QLatin1String("pos=+3"))) EXPECT_EQ(player->PlaybackQueue()->Count(), 0) << c.query.toStdString();
        // Command lines all get the same short E002 answer; the log is where the reason is told,
        // so it is checked for these cases only.
        if (c.query.startsWith(QLatin1String("cmd=")))
            EXPECT_TRUE(Reports().join('\n').mid(before.size()).contains(QStringLiteral("Invalid number in command: ")))
                << c.query.toStdString() << "\n" << Reports().join('\n').toStdString();
    }
    // trackinfo at the bound names no track.
    EXPECT_FALSE(Ask(QStringLiteral("action=trackinfo&pos=-2147483648")).contains(QStringLiteral("<Track>")));
    // The window's hook (which sets the volume) never saw a refused line; numbers pass.
    EXPECT_FALSE(form.afterExec.join('|').contains(QStringLiteral("setvol"))) << form.afterExec.join('|').toStdString();
    EXPECT_EQ(Ask(QStringLiteral("cmd=setvol%2050%202000")), QStringLiteral("OK"));
    EXPECT_EQ(Ask(QStringLiteral("cmd=setvol%20%2080%20")), QStringLiteral("OK"));
    // The hook gets the line with its blanks as sent: "setvol%20%2080%20" arrives as "setvol  80
    // ", with two blanks before the number and one after. Only the last two entries are taken
    // because accepted commands are appended to the list.
    EXPECT_EQ(form.afterExec.mid(form.afterExec.size() - 2), (QStringList{"setvol 50 2000", "setvol  80 "}));
}

TEST_F(RemoteActionsTest, SwitchesAndMicrophone) {
    TPlaybackOptions* o = player->Options();
    // Both switches are set explicitly, since the test follows them as a pair: turning shuffle on
    // turns list repeat off, and turning shuffle off brings repeat back.
    o->SetShuffle(false);
    o->SetRepeatList(true);
    EXPECT_EQ(Ask(QStringLiteral("action=toggleshuffle")), QString());
    EXPECT_TRUE(o->Shuffle());
    EXPECT_FALSE(o->RepeatList());
    EXPECT_EQ(Ask(QStringLiteral("action=toggleshuffle")), QString());
    EXPECT_FALSE(o->Shuffle());
    EXPECT_TRUE(o->RepeatList());
    // The starting mode is read and not assumed, so the check holds whichever value the fixture
    // begins with.
    const bool qm = pl.QueueMode();
    EXPECT_EQ(Ask(QStringLiteral("action=togglequeuemode")), QString());
    EXPECT_EQ(pl.QueueMode(), !qm);
    // The rows depend on their order, because the microphone state carries over: "action=mic"
    // answers 1 only since the row before switched it on. on=x switches on just as on=1 does,
    // while an empty on= counts as a question and answers the state.
    struct Mic {
        const char* query;
        const char* answer;
        bool state;
    } mics[] = {{"action=mic&on=1", "OK", true}, {"action=mic", "1", true},  {"action=mic&on=0", "OK", false},
                {"action=mic", "0", false},      {"action=mic&on=x", "OK", true}, {"action=mic&on=", "1", true}};
    for (const Mic& m : mics) {
        EXPECT_EQ(Ask(QString::fromLatin1(m.query)), QString::fromLatin1(m.answer)) << m.query;
        EXPECT_EQ(form.mic, m.state) << m.query;
    }
    // A microphone that does not come on is no success; switching it off is.
    form.available = false;
    EXPECT_EQ(Ask(QStringLiteral("action=mic&on=1")), QStringLiteral("E006: Microphone not available"));
    EXPECT_EQ(Ask(QStringLiteral("action=mic")), QStringLiteral("0"));
    EXPECT_EQ(Ask(QStringLiteral("action=mic&on=0")), QStringLiteral("OK"));
    // Without a main form there is nothing to switch: the question answers 0 and switching on
    // gives the same error as an unavailable microphone.
    dm_player::SetMainForm(nullptr);
    EXPECT_EQ(Ask(QStringLiteral("action=mic")), QStringLiteral("0"));
    EXPECT_EQ(Ask(QStringLiteral("action=mic&on=1")), QStringLiteral("E006: Microphone not available"));
}

TEST_F(RemoteActionsTest, PlaylistLoad) {
    // ASSERT, because the table below means nothing without this list. It names two files, x and
    // y, which explains the expected rows.
    ASSERT_TRUE(testutil::writeFile(dir.filePath("new.m3u8"), (File("x") + "\n" + File("y") + "\n").toUtf8()));
    ASSERT_TRUE(testutil::writeFile(dir.filePath("list.txt"), (File("x") + "\n").toUtf8()));
    const QString m3u = QUrl::toPercentEncoding(dir.filePath("new.m3u8"));
    // list.txt lies in the allowed folder and names an allowed file, so its refusal comes from the
    // kind of file alone. type 0 replaces the list, 1 appends and 2 inserts after the current row;
    // type 5 answers OK and changes nothing.
    struct Case {
        QString query;
        const char* answer;
        const char* rows;
    } cases[] = {
        {"fn=" + QUrl::toPercentEncoding(dir.filePath("list.txt")), "Failed loading playlist", "a b c d"},
        {"fn=%2Fetc%2Fhosts.m3u8", "Failed loading playlist", "a b c d"},
        {"type=5&fn=" + m3u, "OK", "a b c d"},
        {"type=0&fn=" + m3u, "OK", "x y"},
        {"type=1&fn=" + m3u, "OK", "a b c d x y"},
        {"type=2&fn=" + m3u, "OK", "a x y b c d"},
    };
    for (const Case& c : cases) {
        Fill();
        EXPECT_EQ(Ask("action=playlistload&" + c.query), QString::fromLatin1(c.answer)) << c.query.toStdString();
        EXPECT_EQ(Rows(), QString::fromLatin1(c.rows)) << c.query.toStdString();
    }
    EXPECT_EQ(frame.lastLoaded, dir.filePath("new.m3u8"));
    // A refused list is logged by its file name without the folder, while a loaded one is logged
    // with its full path.
    const QString log = Reports().join('\n');
    EXPECT_TRUE(log.contains(QLatin1String("Unable to load playlist list.txt"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Unable to load playlist hosts.m3u8")));
    EXPECT_TRUE(log.contains(QStringLiteral("1:Open playlist: ") + dir.filePath("new.m3u8")));
    EXPECT_TRUE(Ask(QStringLiteral("action=getplaylist2")).contains(QStringLiteral("FILE=\"%1\"").arg(dir.filePath("new.m3u8"))));
}

// A list that would run a command the remote rule refuses is refused whole on every route that
// loads or names it, lists within lists too; lists of harmless lines (a missing file among
// them) load. RemoteAllowSystemCommands lifts the rule.
TEST_F(RemoteActionsTest, ListsAreCheckedEntryByEntry) {
    // Writes a list under the data folder and returns its path. The check is EXPECT because a
    // failing ASSERT returns without a value, which does not compile in a lambda that returns a
    // string.
    const auto list = [this](const QString& AName, const QStringList& ALines) {
        EXPECT_TRUE(testutil::writeFile(dir.filePath(AName), ("#EXTM3U\n" + ALines.join('\n') + "\n").toUtf8()));
        return dir.filePath(AName);
    };
    // The first line is harmless, so a check that stopped after one entry would let the list
    // through.
    const QString evil = list("evil.m3u8", {File("x"), "run /usr/bin/touch " + dir.filePath("marker") + ".command"});
    // Names evil.m3u8 without a folder, so the check must resolve the name against the folder of
    // the list that holds it.
    const QString nested = list("nested.m3u", {File("y"), "evil.m3u8"});
    // A list naming itself has no end when followed blindly; the check has to stop and answer with
    // a refusal.
    const QString self = list("self.m3u8", {File("x"), "self.m3u8"});
    // Three steps to the command: the container's second part is nested.m3u, which names
    // evil.m3u8, which holds the run line.
    const QString deep = list("deep.m3u8", {"container=" + File("x") + "|" + nested});
    const QString good = list("good.m3u8", {File("x"), dir.filePath("missing.mp3"), "next.command", "pause 5"});
    const QString outside = list("outside.m3u8", {"/etc/hostname"});
    struct Case {
        QString file;
        bool loads;
    } cases[] = {{evil, false}, {nested, false}, {self, false}, {deep, false}, {outside, false}, {good, true}};
    for (const Case& c : cases) {
        const QString fn = QUrl::toPercentEncoding(c.file);
        SCOPED_TRACE(c.file.toStdString());
        for (const char* type : {"0", "1", "2"}) {
            Fill();
            EXPECT_EQ(Ask(QStringLiteral("action=playlistload&type=%1&fn=%2").arg(type, fn)),
                      c.loads ? QStringLiteral("OK") : QStringLiteral("Failed loading playlist"));
            // Rows are compared only for refused lists, since an accepted one gives a different
            // order for each type.
            if (!c.loads) EXPECT_EQ(Rows(), QStringLiteral("a b c d"));
        }
        Fill();
        // inserttrack adds the list as one row and does not unfold it, so the accepted case ends
        // in "a b c d good".
        EXPECT_EQ(Ask("action=inserttrack&pos=-1&filename=" + fn), c.loads ? QStringLiteral("OK") : QStringLiteral("ENNN: Path not allowed"));
        EXPECT_EQ(Rows(), c.loads ? QStringLiteral("a b c d ") + QFileInfo(c.file).completeBaseName() : QStringLiteral("a b c d"));
        // The same verdict is asked of the two rule functions directly, so a difference between
        // them and the request routes would show.
        EXPECT_EQ(cv_remote::IsEntryAllowed(c.file), c.loads);
        EXPECT_EQ(cv_remote::CommandAllowed("load " + c.file), c.loads);
    }
    const QString log = Reports().join('\n');
    EXPECT_TRUE(log.contains(QLatin1String("Unable to load playlist evil.m3u8"))) << log.toStdString();
    // cmd=load: the executor's report, nothing loaded, the refusal answered.
    Fill();
    EXPECT_EQ(Ask("cmd=" + QUrl::toPercentEncoding("load " + evil)), QStringLiteral("E002: Invalid command"));
    EXPECT_EQ(Rows(), QStringLiteral("a b c d"));
    // On this route the report carries the full path, unlike the one of playlistload above.
    EXPECT_TRUE(Reports().join('\n').contains(QStringLiteral("Unable to load playlist ") + evil));

    ini().RemoteAllowSystemCommands = true;
    Fill();
    EXPECT_EQ(Ask("action=playlistload&type=2&fn=" + QUrl::toPercentEncoding(evil)), QStringLiteral("OK"));
    // The 4 rows of Fill plus the 2 entries of evil.m3u8; the #EXTM3U line is no row.
    EXPECT_EQ(pl.Count(), 6);
    EXPECT_TRUE(cv_remote::CommandAllowed("run /bin/true"));
    EXPECT_FALSE(cv_remote::CommandAllowed("getfile /tmp")); // never for remote callers
}

// A text that names a file is read aloud from it: a "tts=" path outside the allowed folders is
// refused as the same plain path is, on every route (inserttrack, inside a container, a line of
// a list); a path inside and plain text pass.
TEST_F(RemoteActionsTest, SpokenFilesFollowThePathRule) {
    // A second temporary folder that is not among the allowed ones; it is removed with its file
    // when the test ends.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.filePath("secret.txt"), inside = dir.filePath("news.txt");
    ASSERT_TRUE(testutil::writeFile(secret, "password"));
    ASSERT_TRUE(testutil::writeFile(inside, "the news"));
    // The list itself lies in the allowed folder, so only its tts line can be the ground for
    // refusing it.
    const QString listed = dir.filePath("spoken.m3u8");
    ASSERT_TRUE(testutil::writeFile(listed, ("#EXTM3U\n" + File("x") + "\ntts=" + secret + "\n").toUtf8()));
    // The first three rows name one secret file in different spellings. In the container each part
    // is encoded by itself, and the request below encodes the whole entry again, so the path is
    // reached only after two rounds of decoding.
    struct Case {
        QString entry;
        bool allowed;
    } cases[] = {
        {"tts=" + secret, false},
        {"tts=0:;" + secret, false},
        {secret, false},
        {"container=" + QUrl::toPercentEncoding(File("x")) + "|" + QUrl::toPercentEncoding("tts=" + secret), false},
        {listed, false},
        {"tts=" + inside, true},
        {"tts=Hello world", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(cv_remote::IsEntryAllowed(c.entry), c.allowed);
        Fill();
        EXPECT_EQ(Ask("action=inserttrack&pos=-1&filename=" + QUrl::toPercentEncoding(c.entry)),
                  c.allowed ? QStringLiteral("OK") : QStringLiteral("ENNN: Path not allowed"));
        // An accepted entry is one more row at the end, 5 in all; a refused one leaves the 4 of
        // Fill.
        EXPECT_EQ(pl.Count(), c.allowed ? 5 : 4);
    }
}

// Command lines that would widen what a remote caller reaches: makelibrary of a folder outside
// the roots, adsupdate with arguments, a silence playlist outside: E002 and nothing changes.
TEST_F(RemoteActionsTest, CommandLinesThatWidenTheRulesAreRefused) {
    QDir(dir.path()).mkpath(QStringLiteral("music"));
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    testutil::writeFile(outside.filePath("out.m3u8"), "#EXTM3U\n");
    testutil::writeFile(dir.filePath("in.m3u8"), ("#EXTM3U\n" + File("x") + "\n").toUtf8());
    // The list is inside the allowed folder but its second line is not, so makelibrary must look
    // into the list and not just at its path.
    testutil::writeFile(dir.filePath("lib.m3u8"), ("#EXTM3U\n" + File("x") + "\n" + outside.filePath("o.mp3") + "\n").toUtf8());
    testutil::writeFile(outside.filePath("o.mp3"), "x");
    // The silence playlist's path is lower-cased with the rest of the line: folders in lower case.
    const QString low = QDir::tempPath() + QStringLiteral("/cv-silence-%1/").arg(::getpid());
    QDir().mkpath(low + "in");
    QDir().mkpath(low + "out");
    testutil::writeFile(low + "in/in.m3u8", "#EXTM3U\n");
    testutil::writeFile(low + "out/out.m3u8", "#EXTM3U\n");
    // Only the "in" folder is added; its sibling "out" stays outside and serves for the refused
    // case.
    ini().RemoteAllowedFolders << low + "in";
    // A value that no case sets, so the check after the table shows that the accepted line
    // replaced it.
    profile.QList = QStringLiteral("before");
    struct Case {
        QString cmd;
        const char* answer;
    } cases[] = {
        {"makelibrary evil|" + outside.path(), "E002: Invalid command"},
        {"makelibrary evil|/", "E002: Invalid command"},
        {"makelibrary <silence> evil|" + dir.filePath("music") + "|" + outside.path(), "E002: Invalid command"},
        {"makelibrary evil|" + dir.filePath("lib.m3u8"), "E002: Invalid command"}, // names a file outside
        {"makelibrary good|" + dir.filePath("music"), "OK"},
        {"makelibrary good|\"" + dir.filePath("in.m3u8") + "\"", "OK"},
        {"adsupdate --evil", "E002: Invalid command"},
        {"adsupdate", "OK"},
        {"silencedetector playlist " + low + "out/out.m3u8", "E002: Invalid command"},
        {"silencedetector playlist " + low + "in/in.m3u8", "OK"},
        {"setdtmfsource 3", "OK"},
        {"setdtmfsource http://127.0.0.1:9/tones", "E002: Invalid command"},
    };
    // Set before the table so that two things can be seen later: source 3 does not touch the
    // address, and the refused address does not replace it.
    ini().DTMFUrl = QStringLiteral("http://station/dtmf");
    for (const Case& c : cases)
        EXPECT_EQ(Ask("cmd=" + QUrl::toPercentEncoding(c.cmd)), QString::fromLatin1(c.answer)) << c.cmd.toStdString();
    EXPECT_EQ(profile.QList, low + "in/in.m3u8");
    EXPECT_EQ(ini().DTMFSource, 3);
    EXPECT_EQ(ini().DTMFUrl, QStringLiteral("http://station/dtmf"));
    // RemoteAllowSystemCommands lifts the rule.
    ini().RemoteAllowSystemCommands = true;
    // Lines refused in the table are sent again unchanged, so the setting is the only difference
    // between E002 and OK.
    EXPECT_EQ(Ask("cmd=" + QUrl::toPercentEncoding("silencedetector playlist " + low + "out/out.m3u8")), QStringLiteral("OK"));
    EXPECT_EQ(profile.QList, low + "out/out.m3u8");
    EXPECT_EQ(Ask("cmd=" + QUrl::toPercentEncoding("setdtmfsource http://127.0.0.1:9/tones")), QStringLiteral("OK"));
    // An address as argument selects source 1 and is stored in DTMFUrl, while a number such as 3
    // above changes only the source.
    EXPECT_EQ(ini().DTMFSource, 1);
    EXPECT_EQ(ini().DTMFUrl, QStringLiteral("http://127.0.0.1:9/tones"));
    // These folders were made by hand and not by QTemporaryDir, so nothing else in the test
    // removes them.
    QDir(low).removeRecursively();
}
