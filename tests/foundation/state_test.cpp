// The ".state" companion, the small entry-text parsers and the report channel.
#include "cv_utils_state.h"
#include "hv_utils_persist.h"
#include "mainthread.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Checks the binary playlist state, the parsers for small entry texts and the playback report
// channel. For the state, one helper fills an object with known values and another spells out by
// hand the bytes that saving it must give, with names written as a length byte and their letters;
// "Played" becomes 6 and six letters. The same bytes, cut or altered, then serve as bad input. The
// parser tests often reuse one result object, so they also show that old values do not survive a
// new parse.
QByteArray Short(const char* s)
{
    return QByteArray(1, char(strlen(s))) + QByteArray(s);
}

// The values must match GoldenState byte for byte. The integers are picked to need different
// widths: 100 fits one byte, 1500 and -200 take two, 100000 takes four.
void FillKnownState(TPlaylistState& st)
{
    st.C()->Add(); // all defaults
    auto* b = st.C()->Add();
    b->FPlayed = true;
    b->FCueIn = 1500;
    b->FLevel = -3.5;
    auto* c = st.C()->Add();
    c->FScheduled = true;
    c->FFadeIn = 100;
    c->FFadeOut = -200;
    c->FMix = 100000;
}

QByteArray GoldenState()
{
    QByteArray g = "TPF0" + Short("TPlaylistState") + QByteArray(1, '\0') + Short("C") + QByteArray("\x0E", 1);
    // The first item has only defaults, so nothing stands between its start and end bytes. The
    // explicit length keeps the zero byte, which would otherwise end the literal.
    g += QByteArray("\x01\x00", 2);
    // Numbers are a type byte and then the value, low byte first: 1500 is 0x05DC, so 03 DC 05. The
    // level -3.5 is a ten-byte extended float after its type byte.
    g += "\x01" + Short("Played") + "\x09" + Short("CueIn") + QByteArray("\x03\xDC\x05", 3) + Short("Level")
         + QByteArray("\x05\x00\x00\x00\x00\x00\x00\x00\xE0\x00\xC0", 11) + QByteArray(1, '\0');
    g += "\x01" + Short("Scheduled") + "\x09" + Short("FadeIn") + QByteArray("\x02\x64", 2) + Short("FadeOut")
         + QByteArray("\x03\x38\xFF", 3) + Short("Mix") + QByteArray("\x04\xA0\x86\x01\x00", 5) + QByteArray(1, '\0');
    g += QByteArray(3, '\0'); // end of collection, of properties, of children
    return g;
}

TEST(PlaylistState, GoldenBytesAndReadBack)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("Morning.m3u8.state"));
    TPlaylistState st;
    FillKnownState(st);
    hv_utils::SaveComponentToFile(&st, fn);
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toHex(' '), GoldenState().toHex(' '));

    TPlaylistState back;
    hv_utils::LoadComponentFromFile(&back, fn);
    ASSERT_EQ(back.C()->Count(), 3);
    const TPlaylistStateItem* a = back.C()->Items(0);
    // The file holds no properties for this item, so these values come from the item's own
    // defaults.
    EXPECT_FALSE(a->FPlayed);
    EXPECT_EQ(a->FCueIn, -1);
    EXPECT_EQ(a->FMix, -1);
    EXPECT_TRUE(back.C()->Items(1)->FPlayed);
    EXPECT_EQ(back.C()->Items(1)->FCueIn, 1500);
    EXPECT_EQ(back.C()->Items(1)->FLevel, -3.5);
    EXPECT_TRUE(back.C()->Items(2)->FScheduled);
    EXPECT_EQ(back.C()->Items(2)->FFadeIn, 100);
    EXPECT_EQ(back.C()->Items(2)->FFadeOut, -200);
    EXPECT_EQ(back.C()->Items(2)->FMix, 100000);
}

TEST(PlaylistState, MalformedCompanionIsIgnored)
{
    const QByteArray g = GoldenState();
    QList<QByteArray> bad;
    // Every shorter prefix, from empty to one byte short, must be refused, so even a missing last
    // end mark is an error.
    for (qsizetype n = 0; n < g.size(); ++n)
        bad << g.left(n);
    QByteArray longName = g;
    // Offset 4 is the length byte right after the four letters "TPF0".
    longName[4] = char(200); // class name length runs past the end
    bad << longName;
    QByteArray wrongType = g;
    // Five past the start of "CueIn" is the type byte of its value.
    wrongType[wrongType.indexOf("CueIn") + 5] = char(0x7E);
    bad << wrongType;
    for (const QByteArray& b : bad) {
        TPlaylistState st;
        // A failed load must leave the target untouched, so this item has to survive with its
        // value.
        st.C()->Add()->FCueIn = 7; // what the caller had stays
        EXPECT_THROW(hv_persist::BinaryToComponent(&st, b), EParserError) << b.toHex().constData();
        ASSERT_EQ(st.C()->Count(), 1);
        EXPECT_EQ(st.C()->Items(0)->FCueIn, 7);
    }
    // Unknown properties in an item are skipped.
    QByteArray unknown = g;
    // The replacement has the same length, so only the name is unknown. The reader must step over
    // its value and still find CueIn after it.
    unknown.replace(Short("Played"), Short("Plaued"));
    TPlaylistState st;
    hv_persist::BinaryToComponent(&st, unknown);
    ASSERT_EQ(st.C()->Count(), 3);
    EXPECT_FALSE(st.C()->Items(1)->FPlayed);
    EXPECT_EQ(st.C()->Items(1)->FCueIn, 1500);
}

TEST(SmallParsers, Teaser)
{
    TTeaser t;
    EXPECT_TRUE(cv_utils::ParseTeaser(QStringLiteral("teaser=a|b|c|0|3|src|5|R|8"), t));
    EXPECT_EQ(t.S, QStringLiteral("a"));
    EXPECT_EQ(t.E, QStringLiteral("c"));
    EXPECT_EQ(t.TrackAhead, 3);
    EXPECT_EQ(t.TrackSrc, QStringLiteral("src"));
    EXPECT_EQ(t.Cnt, 5);
    EXPECT_TRUE(t.Shuffle);
    EXPECT_TRUE(t.ShuffleTransition);
    EXPECT_EQ(t.AutoHook, 8);
    // The same object is parsed again, so the flags set above must be switched off. In the last
    // field the leading 1 turns the tag filter on and the rest is percent-decoded as UTF-8.
    EXPECT_TRUE(cv_utils::ParseTeaser(QStringLiteral("teaser=a|b|c|0|3|src|5|N|8|N|1rock%20pop%C3%A9"), t));
    EXPECT_FALSE(t.Shuffle);
    EXPECT_FALSE(t.ShuffleTransition);
    EXPECT_TRUE(t.TagsFilter);
    EXPECT_EQ(t.TagsList, QStringLiteral("rock pop\u00e9"));
    for (const char* bad : {"teaser=a|b|c|0|x|src|5|R|8", "teaser=a|b|c|0|3|src|5|R", "teaser=a|b|c|0|3|src|5|R|", "", "teaser"}) {
        // The planted 99 shows that a failed parse resets the result instead of leaving old values
        // in it.
        t.Cnt = 99;
        EXPECT_FALSE(cv_utils::ParseTeaser(QString::fromLatin1(bad), t)) << bad;
        EXPECT_EQ(t.Cnt, 0);
    }
}

TEST(SmallParsers, VoiceInsert)
{
    TVIParams p;
    EXPECT_TRUE(cv_utils::ParseVoiceInsParams(QStringLiteral("C:\\vt\\a.wav|1500|50"), p));
    EXPECT_EQ(p.Path, QStringLiteral("C:\\vt\\a.wav"));
    EXPECT_EQ(p.Position, 1500);
    EXPECT_EQ(p.Probability, 50);
    EXPECT_EQ(p.Level, 0.0);
    EXPECT_FALSE(p.Expiration);
    // Unreadable numbers do not fail the parse: the position falls back to 0 and the probability
    // to 100.
    EXPECT_TRUE(cv_utils::ParseVoiceInsParams(QStringLiteral("x|abc|?|-2.5|1|45000.25"), p));
    EXPECT_EQ(p.Position, 0);
    EXPECT_EQ(p.Probability, 100);
    EXPECT_EQ(p.Level, -2.5);
    EXPECT_TRUE(p.Expiration);
    EXPECT_EQ(p.Expires, 45000.25);
    EXPECT_TRUE(cv_utils::ParseVoiceInsParams(QStringLiteral("x|1|2|3|1"), p)); // 5 fields: no expiry read
    EXPECT_FALSE(p.Expiration);
    // Path, position and probability are the minimum; with two fields the parse fails and the path
    // from the previous call is cleared.
    EXPECT_FALSE(cv_utils::ParseVoiceInsParams(QStringLiteral("C:\\vt\\a.wav|1500"), p));
    EXPECT_TRUE(p.Path.isEmpty());
    // Qt's number conversion accepts these words, so the parser has to turn non-finite levels into
    // 0 itself.
    for (const char* level : {"inf", "nan", "-inf"}) { // no level at all
        EXPECT_TRUE(cv_utils::ParseVoiceInsParams(QStringLiteral("x|1|2|") + QLatin1String(level), p));
        EXPECT_EQ(p.Level, 0) << level;
    }
}

TEST(SmallParsers, NumbersAndLists)
{
    QList<qint32> m;
    EXPECT_TRUE(cv_utils::ParseMinutes(QStringLiteral("0, 15,30,45"), m));
    EXPECT_EQ(m, QList<qint32>({0, 15, 30, 45}));
    // Minutes run from 0 to 59, and one value outside that range rejects the whole list.
    EXPECT_FALSE(cv_utils::ParseMinutes(QStringLiteral("0,60"), m));
    EXPECT_FALSE(cv_utils::ParseMinutes(QString(), m));
    EXPECT_FALSE(cv_utils::ParseMinutes(QStringLiteral("5,-1"), m));

    // A comma works as the decimal sign and halves go to the even number: 120.5 gives 120, 121.5
    // gives 122. A result of 0 or one beyond 64 bits, about 9.22e18, gives an empty text.
    const struct {
        const char* in;
        const char* out;
    } bpm[] = {{"128,4", "128"}, {"0.3", ""}, {"abc", ""}, {"120.5", "120"}, {"121.5", "122"},
               {"1e19", ""}, {"-1e19", ""}, {"9.3e18", ""}, {"1e300", ""}};
    for (const auto& c : bpm)
        EXPECT_EQ(cv_utils::NormalizeBPM(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

    // The unit may be in any case or absent, and values are clamped to -100 and 100. Infinity is
    // not clamped but becomes 0, like unreadable text.
    const struct {
        const char* in;
        double out;
    } gain[] = {{"-6.5 dB", -6.5}, {"+3 DB", 3}, {"250", 100}, {"-250", -100}, {"junk", 0}, {" 1.25db ", 1.25},
                  {"inf", 0}, {"-inf dB", 0}, {"nan", 0}};
    for (const auto& c : gain)
        EXPECT_EQ(cv_utils::ParseGainText(QString::fromLatin1(c.in)), c.out) << c.in;

    TPlaylistEntry e;
    double g = 0;
    e.ReplayGain_A = QStringLiteral("-2 dB");
    // The gain comes out halved, so -2 dB gives -1.0.
    EXPECT_TRUE(cv_utils::GetReplayGain(e, 1, 1, 5, g));
    EXPECT_EQ(g, -1.0);
    e.ReplayGain_T = QStringLiteral("-4 dB");
    // Half of the -4 dB in T; the A value would have given -1.0.
    EXPECT_TRUE(cv_utils::GetReplayGain(e, 2, 0, 5, g));
    EXPECT_EQ(g, -2.0);
    // When no gain applies, the result is false and the output takes the fallback passed in, here
    // 5.
    EXPECT_FALSE(cv_utils::GetReplayGain(e, 0, 0, 5, g));
    EXPECT_EQ(g, 5.0);
    e.ReplayGain_A.clear();
    e.ReplayGain_T = QStringLiteral("  ");
    EXPECT_FALSE(cv_utils::GetReplayGain(e, 1, 0, 7, g));
    EXPECT_EQ(g, 7.0);

    EXPECT_EQ(cv_utils::SecToMs(1.5f), 1500);
    // This is -1.5 ms and must round to -2; plain truncation would give -1.
    EXPECT_EQ(cv_utils::SecToMs(-0.0015f), -2);
}

TEST(SmallParsers, RecentListXmlAndYearlyRange)
{
    QStringList lines;
    for (int i = 0; i < 25; ++i)
        lines << QStringLiteral("item%1").arg(i);
    // The match ignores case, so "item7" is removed, the new spelling goes first and the 25 lines
    // are cut to 20. Input may use bare line feeds; the output is joined with CR LF.
    const QStringList out = cv_utils::AddToRecentList(QStringLiteral("ITEM7"), lines.join(u'\n')).split(QStringLiteral("\r\n"));
    EXPECT_EQ(out.size(), 20);
    EXPECT_EQ(out.first(), QStringLiteral("ITEM7"));
    EXPECT_EQ(out.count(QStringLiteral("item7")), 0);
    EXPECT_EQ(cv_utils::AddToRecentList(QString(), QStringLiteral("a\r\nb\r\n")), QStringLiteral("a\r\nb"));

    const QStringList attrs{QStringLiteral("name=Rock & \"Roll\""), QStringLiteral("n2=<x>")};
    const QString xml = cv_utils::MakeXmlItem(attrs);
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<item name=\"")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("\" />")));
    EXPECT_EQ(cv_utils::ParseXmlItems(xml), attrs);
    // Attributes of all item elements land in one flat list; other elements are skipped.
    EXPECT_EQ(cv_utils::ParseXmlItems(QStringLiteral("<r><item a=\"1\"/><other b=\"2\"/><item c=\"3\"/></r>")),
              QStringList({QStringLiteral("a=1"), QStringLiteral("c=3")}));
    EXPECT_TRUE(cv_utils::ParseXmlItems(QStringLiteral("<item a=")).isEmpty());

    // The start lies after the end, so the range wraps over New Year: 15 December and 10 January
    // are inside, 1 February is not.
    const QString s = QStringLiteral("2000-12-01"), e = QStringLiteral("2000-01-31");
    EXPECT_TRUE(cv_utils::IsInYearlyRange(s, e, 12, 15));
    EXPECT_TRUE(cv_utils::IsInYearlyRange(s, e, 1, 10));
    EXPECT_FALSE(cv_utils::IsInYearlyRange(s, e, 2, 1));
    // A date that cannot be read puts no limit on the range, so 6 June passes.
    EXPECT_TRUE(cv_utils::IsInYearlyRange(QStringLiteral("2000-12"), e, 6, 6));
    EXPECT_TRUE(cv_utils::IsInYearlyRange(QStringLiteral("2000-03-01"), QStringLiteral("2000-03-31"), 3, 31));
    EXPECT_FALSE(cv_utils::IsInYearlyRange(QStringLiteral("2000-03-01"), QStringLiteral("2000-03-31"), 4, 1));
}

TEST(ReportChannel, WorkerReturnsBeforeTheWindowSeesTheLine)
{
    QStringList seen;
    // Atomic because the worker sets it while the window callback reads it on the main thread.
    std::atomic<bool> workerDone{false};
    bool doneWhenSeen = false;
    platform::MessageWindow window([&](quint32 msg, quintptr wParam, qintptr lParam) -> qintptr {
        if (msg == platform::msg::WM_REPORT_PLAYBACK) {
            // lParam carries the address of a QString; wParam is 1 for information and 0 for an
            // error.
            seen << QStringLiteral("%1:%2").arg(wParam).arg(*reinterpret_cast<const QString*>(lParam));
            doneWhenSeen = workerDone;
        }
        return 0;
    });
    cv_utils::SetReportWindow(window.handle());
    cv_utils::ReportPlayback(QStringLiteral("main\r\nline"), 1);
    // On the main thread the line arrives before the call returns, with its line breaks removed.
    EXPECT_EQ(seen, QStringList({QStringLiteral("1:mainline")}));

    std::thread worker([&] {
        cv_utils::ReportPlaybackError(QStringLiteral("from worker"));
        workerDone = true;
    });
    // The main thread serves no messages while it waits here, so a report that waited for the
    // window would never let the worker end. The line is therefore still undelivered after the
    // join.
    worker.join();
    EXPECT_EQ(seen.size(), 1);
    platform::waitServingMainThread([&] { return seen.size() == 2; }, 10000);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1], QStringLiteral("0:from worker"));
    EXPECT_TRUE(doneWhenSeen);
    // Unregistered while the window still exists, since it is destroyed at the end of the test.
    cv_utils::SetReportWindow({});
    cv_utils::ReportPlayback(QStringLiteral("no window, information"), 1); // goes to the log, no throw
}

} // namespace
