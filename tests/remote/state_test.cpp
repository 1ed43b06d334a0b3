// Player state answers on the real main player rendered offline on the simulated clock, read
// through the dispatcher (the HTTP layer is covered by server_test.cpp).
#include "remote_fixture.h"

#include <QRegularExpression>
#include <shared_mutex>

#include "audio_playback_queue.h"
#include "cv_export.h"
#include "hv_utils_text.h"

using namespace remotetest;

namespace {


// Builds the expected element with the cv_export functions themselves, so the tests pin how an
// answer puts it together and not how a track is exported. The extended form takes the cast title
// as an argument, while the plain form gets CASTTITLE appended; either way ITEMTITLE comes last.
// The titles appended here are escaped first, but TrackToXMLEx is handed ACast as it is.
QString Element(const TPlaylistEntry& T, const QString& ACast, const QString& AItem, bool AEx = false) {
    QString s = AEx ? cv_export::TrackToXMLEx(T, false, ACast) : cv_export::TrackToXML(T, false);
    if (!AEx) s = cv_export::AppendAttribute(s, QStringLiteral("CASTTITLE"), hv_utils::XMLEscape(ACast));
    return cv_export::AppendAttribute(s, QStringLiteral("ITEMTITLE"), hv_utils::XMLEscape(AItem));
}

// Returns the first CRLF-separated line that begins with AStart, or a null string if there is
// none, so a missing element shows up as a failed comparison.
QString Line(const QString& AXml, const QString& AStart) {
    for (const QString& l : AXml.split(QStringLiteral("\r\n")))
        if (l.startsWith(AStart)) return l;
    return QString();
}

// The "cast " and "item " prefixes keep the two title attributes apart in an answer. All records
// carry the same time, so which one counts as newest rests on the order of the calls. The history
// takes ownership of the record.
void AddHistory(const QString& ATitle, bool ASent = true) {
    auto t = std::make_unique<TPlayedTrack>();
    t->T.Title = ATitle;
    t->Title = QStringLiteral("cast ") + ATitle;
    t->PlaylistTitle = QStringLiteral("item ") + ATitle;
    t->TitleSent = ASent;
    t->TS = 45419.5; // 2024-05-07 12:00:00
    cv_playedhistory::AddPlayedTrack(std::move(t));
}

} // namespace

TEST_F(RemoteTest, PlaybackInfoIdleIsTheGoldenDocument) {
    Start(); // the password copy
    dm_services::SetSchedulerOn(dm_services::cbGrayed); // suspended reads as off
    // The whole document is compared, byte-order mark, CRLF line ends and attribute order
    // included. With an empty history there is no PrevTrack section, and the missing current and
    // next tracks appear as the export of a default TPlaylistEntry. The arg call binds only to the
    // literal right before it, so %1 is filled in before the track elements are joined on.
    const QString expected = QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Info>\r\n<CurrentTrack>\r\n") +
                             Element(TPlaylistEntry(), QString(), QString(), true) +
                             QStringLiteral("\r\n</CurrentTrack>\r\n"
                                            "<Playback pos=\"0\" len=\"0\" state=\"stop\" playlistpos=\"0\" streams=\"0\" "
                                            "netstream=\"\" playingtimeleft=\"0\" />\r\n"
                                            "<Options repeat_list=\"%1\" shuffle=\"0\" queuemode=\"0\" />\r\n"
                                            "<Features scheduler=\"0\" />\r\n<Streaming listeners=\"0\" />\r\n"
                                            "<Relay On=\"0\" Active=\"0\" />\r\n<NextTrack>\r\n")
                                 .arg(player->Options()->RepeatList() ? 1 : 0) +
                             Element(TPlaylistEntry(), QString(), QString()) + QStringLiteral("\r\n</NextTrack>\r\n</Info>\r\n");
    EXPECT_EQ(Ask(QStringLiteral("action=playbackinfo")).toStdString(), expected.toStdString());

    // An overlay that plays nothing leaves two blanks before "/>".
    cv_remote::Hooks().Overlays = [] {
        // Only the name and the file are set; the other fields keep their defaults. The ampersand
        // checks that the title is escaped on its way out.
        cv_remote::TOverlayInfo o;
        o.TabName = QStringLiteral("Ads & more");
        o.FN = QStringLiteral("/lists/ads.m3u8");
        return QList<cv_remote::TOverlayInfo>{o};
    };
    EXPECT_EQ(Line(Ask(QStringLiteral("action=playbackinfo")), QStringLiteral("<Overlay")),
              QStringLiteral("<Overlay title=\"Ads &amp; more\" file=\"/lists/ads.m3u8\"  />"));
}

TEST_F(RemoteTest, PlaybackInfoWhilePlayingCrossfadingAndPaused) {
    Start(); // the password copy
    TPlFileType* general = profile.FileTypes()->GetItem(1);
    // No fades and a mix of one second fix the timetable used below: with tones of 3 seconds, B
    // starts 2 s into A, both sound until 3 s, and then B plays alone.
    general->IsFadeIn = general->IsFadeOut = false;
    general->IsMix = true;
    general->Mix = 1.0f;
    settings.PreloadTime = 0;
    Add(Tone(QStringLiteral("a.wav"), 440, 3), QStringLiteral("Tone A"));
    Add(Tone(QStringLiteral("b.wav"), 880, 3), QStringLiteral("Tone B"));
    // The previous track in the answer is the history record before the newest one. With "Old" and
    // then "Tone A" added, PrevTrack shows "Old"; once "Tone B" follows, it shows "Tone A".
    AddHistory(QStringLiteral("Old"));
    pl.SetCurrentTrack(pl.Items(0));
    player->Play(-1, false);
    // Run counts milliseconds of simulated time, which is what pos is measured against.
    Run(1000);
    // The player names the row after its file once the started track's information is read
    // (a worker thread of its own, which a busy machine may hold back).
    EXPECT_TRUE(platform::waitServingMainThread([&] { return pl.Items(0)->TrackTitle == QLatin1String("a"); }, 10000));
    AddHistory(QStringLiteral("Tone A")); // the data module adds the started track
    QString x = Ask(QStringLiteral("action=playbackinfo"));
    // The anchors pin the whole line and its attribute order, while pos and len are captured so
    // that they can be compared with a tolerance. Rows count from 1 here: Items(0) is playlistpos
    // 1.
    const QRegularExpression playing(QStringLiteral(
        "^<Playback pos=\"(\\d+)\" len=\"(\\d+)\" state=\"play\" playlistpos=\"1\" streams=\"1\" netstream=\"n/a\" "
        "playingtimeleft=\"0\" />$"));
    const auto m = playing.match(Line(x, QStringLiteral("<Playback")));
    ASSERT_TRUE(m.hasMatch()) << x.toStdString();
    EXPECT_NEAR(m.captured(1).toInt(), 1000, 60);
    EXPECT_NEAR(m.captured(2).toInt(), 3000, 20);
    // Line stops at the first match, and CurrentTrack opens the document, so this TRACK is the one
    // playing.
    EXPECT_TRUE(Line(x, QStringLiteral("<TRACK")).contains(QLatin1String("/a.wav\""))) << x.toStdString();
    EXPECT_TRUE(Line(x, QStringLiteral("<TRACK")).contains(QLatin1String("ITEMTITLE=\"a\""))) << x.toStdString();
    EXPECT_TRUE(x.contains(QLatin1String("<PrevTrack>"))) << x.toStdString();
    EXPECT_TRUE(x.contains(QLatin1String("CASTTITLE=\"cast Old\" ITEMTITLE=\"item Old\" />\r\n</PrevTrack>")));
    // Keeps only the text after the NextTrack tag, so a match cannot come from the current or the
    // previous track.
    const QString next = x.section(QStringLiteral("<NextTrack>"), 1);
    EXPECT_TRUE(next.contains(QLatin1String("/b.wav\""))) << x.toStdString();
    EXPECT_TRUE(next.contains(QStringLiteral("CASTTITLE=\"%1\" ITEMTITLE=\"%2\" />\r\n</NextTrack>")
                                  .arg(hv_utils::XMLEscape(dm_player::GetCastTitle(pl.Items(1))), pl.Items(1)->TrackTitle)))
        << x.toStdString();

    Run(1500); // 2.5 s: the next track mixes in
    EXPECT_TRUE(Line(Ask(QStringLiteral("action=playbackinfo")), QStringLiteral("<Playback")).contains(QLatin1String("streams=\"2\"")));

    Run(1000); // B alone, then paused
    // Without this record "Tone A" would still be the newest, and PrevTrack would go on showing
    // "Old".
    AddHistory(QStringLiteral("Tone B"));
    player->Pause(0);
    Run(100);
    x = Ask(QStringLiteral("action=playbackinfo"));
    EXPECT_TRUE(Line(x, QStringLiteral("<Playback")).contains(QLatin1String("state=\"pause\" playlistpos=\"2\""))) << x.toStdString();
    EXPECT_TRUE(x.contains(QLatin1String("CASTTITLE=\"cast Tone A\" ITEMTITLE=\"item Tone A\" />\r\n</PrevTrack>")));
}

TEST_F(RemoteTest, PlaylistWindowsAndRanges) {
    Start(); // the password copy
    // Asked before any row is added: an empty list still gives both Playlist tags, with COUNT 0
    // and an empty FILE. TS has to equal the playlist's own change mark, so it is read from there.
    EXPECT_EQ(Ask(QStringLiteral("action=getplaylist2&cnt=5")),
              QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Playlist COUNT=\"0\" TS=\"%1\" FILE=\"\">\r\n</Playlist>\r\n")
                  .arg(pl.LastChanged()));
    for (int i = 0; i < 20; ++i) Add(QStringLiteral("/m/t%1.mp3").arg(i), QStringLiteral("T%1").arg(i));
    // Collects the zero-based row numbers in document order and checks on the way that INDEX is
    // PLAYLISTINDEX plus one.
    const auto indexes = [](const QString& X) {
        QList<int> r;
        const QRegularExpression re(QStringLiteral("PLAYLISTINDEX=\"(\\d+)\" INDEX=\"(\\d+)\""));
        for (auto it = re.globalMatch(X); it.hasNext();) {
            const auto m = it.next();
            EXPECT_EQ(m.captured(2).toInt(), m.captured(1).toInt() + 1);
            r << m.captured(1).toInt();
        }
        return r;
    };
    // The window is laid around the current row and pushed back inside the list at its ends.
    // Around row 1, five rows would start at -1, so 0 to 4 are sent; around row 19 they would run
    // to 21, so 15 to 19 are sent.
    pl.SetCurrentTrack(pl.Items(1));
    EXPECT_EQ(indexes(Ask(QStringLiteral("action=getplaylist2&cnt=5"))), (QList<int>{0, 1, 2, 3, 4}));
    pl.SetCurrentTrack(pl.Items(19));
    EXPECT_EQ(indexes(Ask(QStringLiteral("action=getplaylist2&cnt=5"))), (QList<int>{15, 16, 17, 18, 19}));
    // An even count cannot be centred, and the spare row goes after the current one: for row 10
    // that is one row before it and two after.
    pl.SetCurrentTrack(pl.Items(10));
    EXPECT_EQ(indexes(Ask(QStringLiteral("action=getplaylist2&cnt=4"))), (QList<int>{9, 10, 11, 12}));
    // A count of 0 means no limit, so all 20 rows come back.
    EXPECT_EQ(indexes(Ask(QStringLiteral("action=getplaylist2&cnt=0"))).size(), 20);
    // With no current track the window starts at the top of the list.
    pl.SetCurrentTrack(nullptr);
    EXPECT_EQ(indexes(Ask(QStringLiteral("action=getplaylist2&cnt=3"))), (QList<int>{0, 1, 2}));

    // One TRACK line with the 27 attributes in order.
    TPlaylistItem* it = pl.Items(2);
    // The outer blanks and the ampersand check that the artist is trimmed and escaped: "Art &amp;
    // Co".
    it->T.Artist = QStringLiteral("  Art & Co ");
    it->T.Rating = 4;
    // 12500 ms must read "00:12": the half second is dropped, not rounded up.
    it->T.Intro = 12500;
    // The array counts from 0 and the attributes from 1, so index 4 comes out as F5.
    it->T.CVField[4] = QStringLiteral("five");
    it->Scheduled = true;
    // The time is a day number with the time of day as its fraction: 14:05:07 is 50707 of 86400
    // seconds. STARTTIME shows only the time of day, and the test finds this row's line by it.
    it->StartTime = 45419.0 + (14 * 3600 + 5 * 60 + 7) / 86400.0;
    // Row 7 is queued first so that row 2 gets the second place, which PQUEUE, counting from 1,
    // shows as 2.
    player->PlaybackQueue()->Add(&pl, pl.Items(7));
    player->PlaybackQueue()->Add(&pl, it);
    const QString line = Line(Ask(QStringLiteral("action=getplaylist2")), QStringLiteral("<TRACK STARTTIME=\"14:05:07\""));
    // Joining puts the value pattern between the names, 26 times for 27 names; the expression
    // below adds it once more after the last. As it is anchored at both ends, a missing, extra or
    // misplaced attribute fails the match.
    const QString names = QStringList{"STARTTIME", "CASTTITLE", "DURATION", "FILENAME", "RATING", "PLAYCOUNT", "INTRO", "OUTRO",
                                      "BPM", "PLAYLISTINDEX", "INDEX", "FT_IDX", "ITEMTYPE", "PQUEUE", "ARTIST", "TITLE", "ALBUM",
                                      "YEAR", "GENRE", "COMMENT", "LASTPLAYED", "LANGUAGE", "F1", "F2", "F3", "F4", "F5"}
                              .join(QStringLiteral("=\"[^\"]*\" "));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<TRACK ") + names + QStringLiteral("=\"[^\"]*\" />$")).match(line).hasMatch())
        << line.toStdString();
    // A row of unknown length shows en dashes for its duration. They are not Latin-1 characters,
    // so the parts are converted with fromUtf8.
    for (const char* part : {"DURATION=\"\u2013\u2013:\u2013\u2013\"", "FILENAME=\"/m/t2.mp3\"", "RATING=\"4\"", "INTRO=\"00:12\"",
                             "OUTRO=\"00:00\"", "ITEMTYPE=\"SCHEDULE_NP\"", "PQUEUE=\"2\"", "ARTIST=\"Art &amp; Co\"", "F5=\"five\""})
        EXPECT_TRUE(line.contains(QString::fromUtf8(part))) << part << " in " << line.toStdString();

    // getplaylist: from/to, counted from 1.
    const auto count = [](const QString& X) { return int(X.count(QLatin1String("<TRACK "))); };
    EXPECT_EQ(count(Ask(QStringLiteral("action=getplaylist"))), 20);
    // Both ends are included, so 3 to 5 gives three rows. With to=0 the range runs to the end of
    // the list (18, 19 and 20), and a start beyond the end gives no rows but no error either.
    EXPECT_EQ(count(Ask(QStringLiteral("action=getplaylist&from=3&to=5"))), 3);
    EXPECT_EQ(count(Ask(QStringLiteral("action=getplaylist&from=18&to=0"))), 3);
    EXPECT_EQ(count(Ask(QStringLiteral("action=getplaylist&from=25"))), 0);
    // The message names the zero-based index: from=-1 becomes -2, followed by the row count.
    EXPECT_EQ(Ask(QStringLiteral("action=getplaylist&from=-1")), QStringLiteral("500 Argument out of range (-2/20)."));

    // trackinfo: pos=0 and beyond give an empty Info.
    const QString empty = QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Info>\r\n</Info>\r\n");
    EXPECT_EQ(Ask(QStringLiteral("action=trackinfo&pos=0")), empty);
    EXPECT_EQ(Ask(QStringLiteral("action=trackinfo&pos=21")), empty);
    // pos counts from 1, so 20 is Items(19). This element is the plain export, with neither
    // CASTTITLE nor ITEMTITLE.
    EXPECT_EQ(Ask(QStringLiteral("action=trackinfo&pos=20")),
              QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Info>\r\n<Track>\r\n") +
                  cv_export::TrackToXML(pl.Items(19)->T, false) + QStringLiteral("\r\n</Track>\r\n</Info>\r\n"));
}

TEST_F(RemoteTest, NonFileItemsShowTheirTitleAndRawEntry) {
    Start(); // the password copy
    // A stream address, a pause and a command stand for rows that are not audio files. The test
    // only lists them and never calls Play.
    for (const char* fn : {"http://127.0.0.1:9/live.mp3", "pause 2", "next.command"}) Add(QString::fromLatin1(fn));
    const QString x = Ask(QStringLiteral("action=getplaylist2"));
    for (int i = 0; i < 3; ++i) {
        TPlaylistItem* it = pl.Items(i);
        const QString cast = hv_utils::XMLEscape(dm_player::GetItemTitle(it, &pl, player.get()));
        // Without this check, an empty title on both sides would still match as CASTTITLE="".
        EXPECT_FALSE(cast.isEmpty());
        EXPECT_TRUE(x.contains(QStringLiteral("CASTTITLE=\"%1\"").arg(cast))) << x.toStdString();
        EXPECT_TRUE(x.contains(QStringLiteral("FILENAME=\"%1\"").arg(hv_utils::XMLEscape(it->FN))));
    }
}

TEST_F(RemoteTest, LastPlayedFilterAndCap) {
    Start(); // the password copy
    // Only the even numbers are marked as sent, which gives the filter something to drop.
    for (int i = 0; i < 500; ++i) AddHistory(QStringLiteral("t%1").arg(i), i % 2 == 0);
    const QString all = Ask(QStringLiteral("action=getlastplayed"));
    EXPECT_EQ(all.count(QLatin1String("<TRACK ")), 101);
    EXPECT_TRUE(all.startsWith(QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LastPlayed>\r\n")));
    EXPECT_TRUE(all.endsWith(QStringLiteral("</LastPlayed>\r\n")));
    EXPECT_TRUE(all.contains(QLatin1String("STARTTIME=\"2024-05-07 12:00:00\" CASTTITLE=\"cast t499\" ARTWORKID=\"")));
    const QString sent = Ask(QStringLiteral("action=getlastplayed&filter=1"));
    // The cap comes before the filter: the newest 101 records are t399 to t499, and 50 of them,
    // t400 to t498, are even. Filtering first would leave 101.
    EXPECT_EQ(sent.count(QLatin1String("<TRACK ")), 50); // the even ones among the newest 101
    EXPECT_FALSE(sent.contains(QLatin1String("cast t499")));
    EXPECT_TRUE(sent.contains(QLatin1String("cast t498")));
}
