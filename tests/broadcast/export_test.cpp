// The TRACK element: attribute order, duration texts, escaping and the appended attributes.
#include "BaseType.h"
#include "broadcast_fixture.h"
#include "cv_export.h"
#include "cv_utils_macros.h"
#include "service_hooks.h"

namespace {

// Compares the TRACK element built from a playlist entry with exact texts, so a changed attribute
// order, blank or number format fails a test. One filled sample feeds the golden and the extended
// cases, while the duration and empty cases start from a freshly reset entry. The extended case
// also depends on the show name and the listener provider, which live outside the entry.
class TrackXml : public BroadcastFixture {};

TPlaylistEntry Sample() {
    TPlaylistEntry e;
    e.Reset();
    e.Artist = " A & B ";
    e.Title = "Song";
    e.Album = "Al";
    e.Year = "1999";
    e.Genre = "Pop";
    e.Comment = "c";
    e.Filename = "/m/a b.mp3";
    e.Duration = 185000;
    e.PlayCount = 3;
    e.DateLastPlayed = "2024-05-01 10:00:00";
    e.Intro = 1500;
    e.Outro = 180000;
    e.Language = "en";
    e.Rating = 4;
    e.BPM = "120";
    e.TagsList = "x";
    e.Publisher = "P";
    e.AlbumArtist = "AA";
    e.Composer = "C";
    e.Copyright = "(c)";
    e.TrackNumber = "7";
    // The empty third value checks that F3 is still written, the angle brackets of the fifth that
    // these values are escaped too.
    e.CVField = {"f1", "f2", "", "f4", "<5>"};
    return e;
}

TEST_F(TrackXml, GoldenElementWithAndWithoutStarted) {
    const TPlaylistEntry e = Sample();
    const QString tail = QStringLiteral(
        "PLAYCOUNT=\"3\" LASTPLAYED=\"2024-05-01 10:00:00\" INTRO=\"1.50\" OUTRO=\"180.00\" LANGUAGE=\"en\" "
        "RATING=\"4\" BPM=\"120\" TAGS=\"x\" PUBLISHER=\"P\" ALBUMARTIST=\"AA\" COMPOSER=\"C\" COPYRIGHT=\"(c)\" "
        "TRACKNUMBER=\"7\" F1=\"f1\" F2=\"f2\" F3=\"\" F4=\"f4\" F5=\"&lt;5&gt;\" />");
    // Two blanks follow DURATION; STARTED, when asked for, comes after both and brings one blank
    // of its own.
    const QString head = QStringLiteral("<TRACK ARTIST=\"A &amp; B\" TITLE=\"Song\" ALBUM=\"Al\" YEAR=\"1999\" "
                                        "GENRE=\"Pop\" COMMENT=\"c\" FILENAME=\"/m/a b.mp3\" DURATION=\"03:05\"  ");
    EXPECT_EQ(cv_export::TrackToXML(e, false), head + tail);
    // STARTED: the computer's clock, not the station clock.
    ini().TimeZoneS = "+05:00";
    com_settings::UpdateTimeZoneOffset();
    EXPECT_EQ(cv_export::TrackToXML(e, true), head + "STARTED=\"2024-05-07 14:03:22\" " + tail);
}

// Milliseconds are cut, not rounded, so 999 gives 00:00. Hours appear only when there are some:
// 3725000 ms is 1 h 2 min 5 s, hence 1:02:05. Zero and negative lengths give dashes.
TEST_F(TrackXml, DurationTexts) {
    const QString dashes = QStringLiteral(u"\u2013\u2013:\u2013\u2013");
    const struct {
        qint32 ms;
        QString text;
    } cases[] = {{185000, "03:05"}, {3725000, "1:02:05"}, {999, "00:00"}, {0, dashes}, {-1, dashes}};
    for (const auto& c : cases) {
        TPlaylistEntry e;
        e.Reset();
        e.Duration = c.ms;
        EXPECT_TRUE(cv_export::TrackToXML(e, false).contains("DURATION=\"" + c.text + "\"  PLAYCOUNT=")) << c.ms;
    }
}

TEST_F(TrackXml, EmptyTitleKeepsEveryAttribute) {
    TPlaylistEntry e;
    e.Reset();
    const QString x = cv_export::TrackToXML(e, false);
    EXPECT_TRUE(x.contains("TITLE=\"\""));
    // The blank searched for before each name keeps ARTIST from being found inside ALBUMARTIST.
    for (const char* a : {"ARTIST", "TITLE", "ALBUM", "YEAR", "GENRE", "COMMENT", "FILENAME", "DURATION", "PLAYCOUNT",
                          "LASTPLAYED", "INTRO", "OUTRO", "LANGUAGE", "RATING", "BPM", "TAGS", "PUBLISHER",
                          "ALBUMARTIST", "COMPOSER", "COPYRIGHT", "TRACKNUMBER", "F1", "F2", "F3", "F4", "F5"})
        EXPECT_TRUE(x.contains(QString(" %1=\"").arg(a))) << a;
    // No value here holds an equals sign, so 26 means exactly the names listed above and no
    // further attribute.
    EXPECT_EQ(x.count('='), 26);
    EXPECT_TRUE(x.endsWith("F5=\"\" />"));
}

TEST_F(TrackXml, ExtendedWithAndWithoutShow) {
    const TPlaylistEntry e = Sample();
    broadcast_stats::SetListenersProvider([] { return 42; });
    cv_utils::SetShowName(QString());
    const QString base = cv_export::TrackToXML(e, false);
    // Drops the closing " />", three characters, because the extra attributes are expected between
    // F5 and the end.
    const QString stem = base.left(base.size() - 3);
    EXPECT_EQ(cv_export::TrackToXMLEx(e, false, "Now & then"), stem + " CASTTITLE=\"Now &amp; then\" LISTENERS=\"42\" />");
    cv_utils::SetShowName("Morning <Show>");
    EXPECT_EQ(cv_export::TrackToXMLEx(e, false, "T"),
              stem + " CASTTITLE=\"T\" LISTENERS=\"42\" SHOWNAME=\"Morning &lt;Show&gt;\" />");
    // Both settings outlive this test, so they are put back for the tests that follow.
    cv_utils::SetShowName(QString());
    broadcast_stats::SetListenersProvider(nullptr);
}

} // namespace
