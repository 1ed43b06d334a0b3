// Title templates, file-name macros, "?any", weather macros, the text conversion table and
// the show name, under a fixed simulated clock.
#include "BaseType.h"
#include "clock.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_utils.h"
#include "hv_utils.h"
#include "service_hooks.h"
#include "test_util.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cv_utils;

namespace {

// The text that %len gives when the duration is zero or negative, that is, unknown.
const QString kEnDash2 = QStringLiteral("\u2013\u2013:\u2013\u2013");

platform::TDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
    return hv_utils::EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Pins everything the macros read from the process: clock, station offset, user folder and default
// locale. A test that changes any of them, or adds a hook, provider or profile, relies on TearDown
// to undo it.
class Macros : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        // Month, day and hour have one digit each, so padded and unpadded macros give different
        // results (%mm is "03", %m is "3").
        FClock.setLocalNow(QDateTime(QDate(2024, 3, 9), QTime(7, 15, 42)));
        FClock.install();
        platform::Clock::setStationOffset(0);
        com_settings::SetUserDir(FDir.path());
        FOldLocale = QLocale();
        // The week-day macros depend on the default locale, so results must not vary with the
        // machine's own settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    // These are all global settings that would leak into the next test. The clock goes back to
    // null here because FClock is a member and is destroyed right after.
    void TearDown() override {
        SetTitleHook({});
        SetShowName(QString());
        broadcast_stats::SetListenersProvider({});
        QLocale::setDefault(FOldLocale);
        com_settings::SetUserDir(QString());
        com_settings::SetCurrentProfile(nullptr);
        com_settings::FreeGlobalSettings();
        platform::Clock::setInstance(nullptr);
    }
    QString path(const QString& rel) const { return FDir.filePath(rel); }
    void writeWeather(const QByteArray& text) { ASSERT_TRUE(testutil::writeFile(path("Temp/weather.ini"), text)); }
    // Changes only the time of day; the date stays 2024-03-09.
    void setTime(int h, int mi, int s = 0) { FClock.setLocalNow(QDateTime(QDate(2024, 3, 9), QTime(h, mi, s))); }

    QTemporaryDir FDir;
    platform::SimulatedClock FClock;
    QLocale FOldLocale;
};

TPlaylistEntry entry(const QString& artist, const QString& title, const QString& fileName = QString()) {
    TPlaylistEntry e;
    e.Artist = artist;
    e.Title = title;
    e.Filename = fileName;
    return e;
}

} // namespace

TEST(MacroText, URLEncode) {
    EXPECT_EQ(hv_utils::URLEncode("Rock & Roll"), "Rock+%26+Roll");
    // Shows which signs pass unchanged: of those given, only "~", "/" and "%" are escaped.
    EXPECT_EQ(hv_utils::URLEncode("a!$'()*-.@_z~/%"), "a!$'()*-.@_z%7E%2F%25");
    // Five bytes go in, but encoding ends at the zero byte, so "cd" is lost.
    EXPECT_EQ(hv_utils::URLEncode(QByteArray("ab\0cd", 5)), "ab");
    EXPECT_EQ(hv_utils::URLEncode("\xC3\xA4"), "%C3%A4");
}

TEST_F(Macros, TrackMacros) {
    // The spaces and the tab around the artist are trimmed away, whereas the comment " c " below
    // keeps its spaces.
    TPlaylistEntry e = entry(QStringLiteral("  A\t"), QStringLiteral("B"), QStringLiteral("/m/Some Song.mp3"));
    e.Album = QStringLiteral("Al");
    e.Year = QStringLiteral("1999");
    e.Comment = QStringLiteral(" c ");
    e.Genre = QStringLiteral("Pop");
    e.Rating = 4;
    e.PlayCount = 17;
    e.BPM = QStringLiteral("120");
    // Milliseconds: 65400 gives 65 whole seconds for %seconds and "01:05" for %len.
    e.Duration = 65400;
    for (int i = 0; i < 5; ++i) e.CVField[i] = QStringLiteral("u%1").arg(i + 1);
    SetShowName(QStringLiteral("Morning"));
    broadcast_stats::SetListenersProvider([] { return 42; });

    // Longer names must win over their own beginnings: %filename_ext is not %filename plus "_ext",
    // and %yyyy is not %yy twice. %mm is the month and %nn the minutes. Names are case-sensitive,
    // so %ARTIST stays as it is, like an unknown macro.
    const std::pair<const char*, const char*> cases[] = {
        {"%artist - %title", "A - B"},
        {"%album|%year|%comment|%genre|%rating", "Al|1999| c |Pop|4"},
        {"%filename_ext|%filename|%path", "Some Song.mp3|Some Song|/m/Some Song.mp3"},
        {"%seconds|%len|%playcount|%bpm", "65|01:05|17|120"},
        {"%listeners %showname", "42 Morning"},
        {"%user1%user2%user3%user4%user5", "u1u2u3u4u5"},
        {"%yyyy-%mm-%dd %hh:%nn:%ss", "2024-03-09 07:15:42"},
        {"%yy/%m/%d %h", "24/3/9 7"},
        {"%ARTIST %unknown", "%ARTIST %unknown"},
    };
    for (const auto& [tmpl, expected] : cases) EXPECT_EQ(FormatTitle(tmpl, e, 0), expected) << tmpl;

    // A stream's login never reaches a title, even with the artist known.
    e.Filename = QStringLiteral("http://u:pw@radio.example/live.mp3 #0");
    // Besides the login, the " #0" after the address is dropped, and %filename_ext is the last
    // part of the address.
    EXPECT_EQ(FormatTitle(QStringLiteral("%path|%filename_ext|%artist"), e, 0),
              "http://radio.example/live.mp3|live.mp3|A");
}

TEST_F(Macros, LengthAndAmPm) {
    TPlaylistEntry e = entry(QStringLiteral("A"), QStringLiteral("B"));
    // 3725000 ms is 1 h, 2 min and 5 s, and the hour appears only when there is one. 999 ms is cut
    // down to 00:00, not rounded up, and still counts as a known length.
    const std::pair<qint32, QString> lengths[] = {
        {3725000, QStringLiteral("1:02:05")}, {65000, QStringLiteral("01:05")}, {999, QStringLiteral("00:00")},
        {0, kEnDash2},                        {-5, kEnDash2},
    };
    for (const auto& [ms, text] : lengths) {
        e.Duration = ms;
        EXPECT_EQ(FormatTitle(QStringLiteral("%len"), e, 0), text) << ms;
    }

    // The presence of %ampm switches the hour macros to the 12-hour clock: hour 0 becomes 12 and
    // 13 becomes 01. Without it the same times give "0" and "13".
    const struct {
        int h, m;
        const char* tmpl;
        const char* text;
    } clock[] = {
        {0, 30, "%hh:%nn %ampm", "12:30 AM"}, {13, 5, "%hh:%nn %ampm", "01:05 PM"},
        {12, 0, "%h %ampm", "12 PM"},         {11, 59, "%h:%nn%ampm", "11:59AM"},
        {13, 5, "%hh:%nn", "13:05"},          {0, 30, "%h", "0"},
    };
    for (const auto& c : clock) {
        setTime(c.h, c.m);
        EXPECT_EQ(FormatTitle(c.tmpl, e, 0), c.text) << c.tmpl << " at " << c.h;
    }
    // The station clock, not the local one.
    setTime(23, 30);
    // The offset is in days, so 1.0 / 24 is one hour: 23:30 on the 9th becomes 00:30 on the 10th,
    // and the day macro has to follow.
    platform::Clock::setStationOffset(1.0 / 24);
    EXPECT_EQ(FormatTitle(QStringLiteral("%dd %hh:%nn"), e, 0), "10 00:30");
    platform::Clock::setStationOffset(0);
}

TEST_F(Macros, FileNameGuessAndURLFlag) {
    // A title of blanks counts as empty, so artist and title are both guessed from the file name,
    // here one with Windows separators.
    const TPlaylistEntry named = entry(QString(), QStringLiteral(" "), QStringLiteral("C:\\x\\Band - Song.mp3"));
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist - %title"), named, 0), "Band - Song");
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist - %title"), named, ftfNoFileNameGuess), " - ");
    EXPECT_EQ(GetTrackTitle(named, QStringLiteral("%artist - %title"), false), "Band - Song");

    const TPlaylistEntry rock = entry(QStringLiteral("Mötley"), QStringLiteral("Rock & Roll"));
    EXPECT_EQ(FormatTitle(QStringLiteral("%title"), rock, ftfURLEncode), "Rock+%26+Roll");
    // Without ftfUTF8 the letter ö is escaped as the single byte F6, with it as the two bytes C3
    // B6. On its own, ftfUTF8 leaves the returned text alone, as the last of these checks shows.
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist"), rock, ftfURLEncode), "M%F6tley");
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist"), rock, ftfURLEncode | ftfUTF8), "M%C3%B6tley");
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist"), rock, ftfUTF8), "Mötley");
    // Template text and clock values are not encoded.
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist & %hh"), rock, ftfURLEncode), "M%F6tley & 07");
}

TEST_F(Macros, InsertedValuesStayAsTheyAre) {
    // Tags may hold text that looks like macros. Whatever is inserted must not be expanded in a
    // later step, or "%title %d" as an artist would pull in the title and the day.
    TPlaylistEntry e = entry(QStringLiteral("%title %d"), QStringLiteral("100%artist %ampm"));
    e.Comment = QStringLiteral("%yyyy%len");
    // Holds the mark character itself, so a tag containing it must come through unchanged and must
    // not disturb the artist that follows.
    e.CVField[0] = QString(QChar(0xFDD0)) + QChar(0xE000);
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist / %title / %comment"), e, 0), "%title %d / 100%artist %ampm / %yyyy%len");
    EXPECT_EQ(FormatTitle(QStringLiteral("%user1|%artist"), e, 0), e.CVField[0] + "|%title %d");
    // A template holding the mark character keeps it.
    EXPECT_EQ(FormatTitle(QString(QChar(0xFDD0)) + QStringLiteral("%dd"), e, 0), QString(QChar(0xFDD0)) + "09");
    // An empty value leaves the template text around it as plain replacement would.
    EXPECT_EQ(FormatTitle(QStringLiteral("%%albumd"), e, 0), "9");

    // The hook sees the text so far and its encoded values are protected too.
    SetTitleHook([](const QString& text, const TTitleValueEncoder& encode, bool utf8) {
        QString t = text;
        // Passing the value through encode is what keeps its "%d" from being read as the day; the
        // %dd of the template beside it is still expanded to 09. With ftfURLEncode the same call
        // also escapes the value.
        return t.replace(QStringLiteral("%extra"), encode(utf8 ? QStringLiteral("ü %d") : QStringLiteral("x %d")));
    });
    EXPECT_EQ(FormatTitle(QStringLiteral("%extra %dd"), e, 0), "x %d 09");
    EXPECT_EQ(FormatTitle(QStringLiteral("%extra"), e, ftfURLEncode | ftfUTF8), "%C3%BC+%25d");
}

TEST_F(Macros, TrackTitle) {
    const QString tmpl = QStringLiteral("%artist - %title");
    // With only one of artist and title known, the separator goes too. With neither, the file name
    // decides: an address loses its login and the " #60", a ".comment" entry its ending, and a
    // container shows a fixed text.
    const std::pair<TPlaylistEntry, const char*> cases[] = {
        {entry(QString(), QStringLiteral("Only")), "Only"},
        {entry(QStringLiteral("A"), QString()), "A"},
        {entry(QString(), QString(), QStringLiteral("http://u:p@radio.example:8000/live #60")),
         "http://radio.example:8000/live"},
        {entry(QString(), QString(), QStringLiteral("/notes/Break here.comment")), "/notes/Break here"},
        {entry(QString(), QString(), QStringLiteral("container=/a.mp3|/b.mp3")), "(Container)"},
        {entry(QString(), QString(), QStringLiteral("/m/Band - Song.mp3")), "Band - Song"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(GetTrackTitle(e, tmpl, false), text) << text;

    // Extended titles show a stream without tags by the stream name setting, with weather.
    const TPlaylistEntry stream = entry(QString(), QString(), QStringLiteral("http://radio.example/live"));
    // The extended form hides the address: the same entry without it would show the URL.
    EXPECT_EQ(GetTrackTitle(stream, tmpl, true), "Network Stream");

    // The default template shows the special entries' texts.
    EXPECT_EQ(GetTrackTitle(entry(QString(), QString(), QStringLiteral("saytime=1")), QString(), false),
              "(Time Announcement)");
    EXPECT_EQ(GetTrackTitle(entry(QString(), QString(), QStringLiteral("teaser=5;3")), QString(), false), "(Teaser)");
    EXPECT_EQ(GetTrackTitle(entry(QStringLiteral("X"), QStringLiteral("Y")), QString(), false), "X - Y");

    // With settings loaded the profile's title format and the player's texts count.
    TProfile profile;
    // The order is reversed against the default "X - Y", so "Y (X)" can only come from the
    // profile.
    profile.TitleFormat = QStringLiteral("%title (%artist)");
    com_settings::SetCurrentProfile(&profile);
    com_settings::CreateGlobalSettings();
    com_settings::PlayerIni()->StrTeaser = QStringLiteral("Coming up");
    com_settings::PlayerIni()->StrStreamHideURL = QStringLiteral("On air");
    EXPECT_EQ(GetTrackTitle(entry(QStringLiteral("X"), QStringLiteral("Y")), QString(), false), "Y (X)");
    EXPECT_EQ(GetTrackTitle(entry(QString(), QString(), QStringLiteral("teaser=5;3")), QString(), false), "Coming up");
    EXPECT_EQ(GetTrackTitle(stream, tmpl, true), "On air");
    com_settings::PlayerIni()->PreloadTime = 60000; // 07:15:42 + 1 min
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("N?nn.mp3"), false, true), "N16.mp3");
    // With Preload off, PreloadTime is ignored although it is still 60000, so the minute falls
    // back from 16 to 15.
    com_settings::PlayerIni()->Preload = false;
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("N?nn.mp3"), false, true), "N15.mp3");
}

TEST_F(Macros, FileMacros) {
    const platform::TDateTime t = at(2024, 3, 9, 7, 15);
    // An offset is cut from the name and shifts the time for the macros; several add up, so +1d
    // and +1h turn the 9th, 07:15, into "1008". "m" is months and "n" minutes: 07:15 plus 90n is
    // 08:45. Month and year steps stop at the last valid day: January 31 plus one month is
    // February 29, and February 29 plus one year is February 28.
    const struct {
        const char* path;
        // The time is fixed per case so that the steps cross a day, month or year end. The two ?wk
        // cases follow ISO weeks: 2024-12-30 already lies in week 1 of the next year, and
        // 2021-01-03 still in week 53 of the year before.
        platform::TDateTime time;
        // Macro names ignore case, but offset units do not: "D", like the unknown "X", is removed
        // without moving the date. In "x?+5?dd" the second "?" is taken as the unit, which leaves
        // a bare "dd". 2900000 days still end in the year 9964, while 3000000 pass the year 9999.
        const char* expected;
    } cases[] = {
        {"News?yyyy?mm?dd-?hh.mp3", t, "News20240309-07.mp3"},
        {"n?YY?Mm?NN?HH", t, "n24031507"},
        {"News?+1d?dd.mp3", at(2024, 1, 31, 10, 0), "News01.mp3"},
        {"Cart?+2h?hh.mp3", at(2024, 3, 9, 23, 0), "Cart01.mp3"},
        {"Y?+2h?yyyy-?mm-?dd", at(2024, 12, 31, 23, 0), "Y2025-01-01"},
        {"M?+1m?yyyy?mm?dd", at(2024, 1, 31, 10, 0), "M20240229"},
        {"M?-1m?yyyy?mm?dd", at(2024, 3, 31, 10, 0), "M20240229"},
        {"Y?+1y?yyyy?mm?dd", at(2024, 2, 29, 10, 0), "Y20250228"},
        {"P?-1d?yyyy?mm?dd", at(2024, 1, 1, 0, 30), "P20231231"},
        {"N?+90n?hh?nn", t, "N0845"},
        {"Two?+1d?+1h?dd?hh", t, "Two1008"},
        {"Bad?+3X?dd", t, "Bad09"},
        {"Upper?+3D?dd", t, "Upper09"},
        // Offsets that leave the date range (or 64-bit milliseconds) are ignored.
        {"Far?+999999999999d?yyyy?mm?dd", t, "Far20240309"},
        {"Far?-999999999999d?yyyy?mm?dd", t, "Far20240309"},
        {"Far?+999999999999h?yyyy?mm?dd", t, "Far20240309"},
        {"Far?+3000000d?yyyy?mm?dd", t, "Far20240309"},
        {"Near?+2900000d?yyyy", t, "Near9964"},
        {"x?dd?+5", t, "x09"},
        {"x?+5?dd", t, "xdd"}, // the character after the digits belongs to the offset
        {"Wk?wk", at(2024, 12, 30, 8, 0), "Wk01"},
        {"Wk?wk", at(2021, 1, 3, 8, 0), "Wk53"},
        {"plain.mp3", t, "plain.mp3"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandFileMacros(c.path, false, false, c.time), c.expected) << c.path;

    // Time 0 is the station clock now.
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("?hh?nn"), false, false), "0715");
    // The preload time (5 s by default) names the file for the moment it will play.
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("?hh?nn"), false, true, at(2024, 3, 9, 7, 59, 57)), "0800");
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("?hh?nn"), false, false, at(2024, 3, 9, 7, 59, 57)), "0759");
    // When the second argument is true, ?noeval is cut out and the macros after it stay as
    // written. When it is false, as in the next check, the word itself stays and ?yyyy is
    // expanded.
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("X?noeval?yyyy.mp3"), true, false, t), "X?yyyy.mp3");
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("X?NoEval?yyyy.mp3"), false, false, t), "X?NoEval2024.mp3");
}

TEST_F(Macros, WeekDayFollowsLocale) {
    // 2024-03-10 is a Sunday, 2024-03-11 a Monday, 2024-03-16 a Saturday.
    const struct {
        // The locale decides which day is number 1: Monday in Germany, so Sunday is 07, but Sunday
        // in the United States, so the same date is 01.
        QLocale locale;
        int day;
        const char* expected;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), 10, "07"},
        {QLocale(QLocale::German, QLocale::Germany), 11, "01"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 10, "01"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 11, "02"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 16, "07"},
    };
    for (const auto& c : cases) {
        // Changes the default for the whole process; TearDown puts the old locale back.
        QLocale::setDefault(c.locale);
        const platform::TDateTime t = at(2024, 3, c.day, 12, 0);
        EXPECT_EQ(ExpandFileMacros(QStringLiteral("?dw"), false, false, t), c.expected) << c.day;
        EXPECT_EQ(ExpandFileMacros(QStringLiteral("?WD"), false, false, t), c.expected) << c.day;
    }
}

TEST_F(Macros, AnyMacro) {
    for (const char* name : {"Jingle_A.mp3", "Other.mp3", "Jingle_B.mp3", "jingle_C.mp3"})
        ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("jingles/") + name), "x"));
    // A folder whose name fits the pattern, which must not be picked as a file.
    QDir().mkpath(path("jingles/Jingle_Dir.mp3"));
    const QString folder = path("jingles") + '/';

    EXPECT_EQ(ExpandFileMacros(folder + "Jingle_?any.mp3", false, false), folder + "Jingle_A.mp3");
    EXPECT_EQ(ResolveAnyMacro(folder + "?ANY_C.mp3"), folder + "jingle_C.mp3");
    // With no match the macro is just removed, giving a plain name that need not exist.
    EXPECT_EQ(ResolveAnyMacro(folder + "Jingle_?any.wav"), folder + "Jingle_.wav");
    // An invalid pattern gives the fallback, a missing folder as well.
    EXPECT_EQ(ResolveAnyMacro(folder + "Jingle_(?any.mp3"), folder + "Jingle_(.mp3");
    EXPECT_EQ(ResolveAnyMacro(path("none/") + "x?any.mp3"), path("none/") + "x.mp3");
    // The test for "?any" is case-sensitive, the replacement is not.
    EXPECT_EQ(ExpandFileMacros(folder + "Jingle_?ANY.mp3", false, false), folder + "Jingle_?ANY.mp3");
}

// The pattern names the whole file, and hidden files (half-copied transfers) are never taken.
TEST_F(Macros, AnyMacroMatchesWholeNamesOnly) {
    // Each name but the last is a near miss for some pattern: AA_News1 has text before "News", one
    // is hidden, and ".part" follows the extension. Matching only a piece of a name would pick the
    // wrong file.
    for (const char* name : {"AA_News1.mp3", ".News_a.mp3.x7Yz", "News_a.mp3.part", "News_today.mp3", "Weather.mp3"})
        ASSERT_TRUE(testutil::writeFile(path(QStringLiteral("news/") + name), "x"));
    const QString folder = path("news") + '/';
    const struct {
        const char* pattern;
        const char* result;
    } cases[] = {
        {"News?any.mp3", "News_today.mp3"},
        {"?anyNews?any", "AA_News1.mp3"},
        {".News?any", ".News"},   // hidden files are skipped
        {"Sport?any.mp3", "Sport.mp3"}, // nothing matches
        {"Weather?any", "Weather.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandFileMacros(folder + c.pattern, false, false), folder + c.result) << c.pattern;
}

TEST_F(Macros, Weather) {
    const TPlaylistEntry e = entry(QStringLiteral("A"), QStringLiteral("B"));
    // Missing file: everything stays.
    EXPECT_EQ(ExpandWeatherMacros(QStringLiteral("?temp"), u'?'), "?temp");
    // The unknown weather macro stays, while the date macro in the same name is still expanded.
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("w?temp?dd"), false, false), "w?temp09");
    EXPECT_EQ(FormatTitle(QStringLiteral("%temp"), e, ftfWeather), "%temp");

    // ?temp_tom_f is left out on purpose: its text becomes empty, not "18_f", so the longer name
    // is recognised first. ?HUMIDITY shows that the lookup of a key ignores case. The "%d" in the
    // wind name checks that weather values are not expanded again.
    writeWeather("?temp=21\r\n?temp_f=70\r\n?temp_tom=18\r\n?HUMIDITY=40\r\n?wind_speed=3\r\n?wind_speed_m=4\r\n"
                 "?wind_speed_km=11\r\n?wind_name=NW %d\r\n");
    const std::pair<const char*, const char*> cases[] = {
        {"?temp/?temp_f/?temp_tom/?temp_tom_f", "21/70/18/"},
        {"?humidity ?wind_speed ?wind_speed_km ?wind_name", "40 3 11 NW %d"},
        {"?TEMP", "?TEMP"}, // the presence test is case-sensitive
    };
    for (const auto& [s, expected] : cases) EXPECT_EQ(ExpandWeatherMacros(s, u'?'), expected) << s;
    // The second argument is the sign that starts a macro, so only %temp is replaced and ?temp
    // stays.
    EXPECT_EQ(ExpandWeatherMacros(QStringLiteral("%temp ?temp"), u'%'), "21 ?temp");
    EXPECT_EQ(FormatTitle(QStringLiteral("%artist %temp %wind_name"), e, ftfWeather), "A 21 NW %d");
    EXPECT_EQ(FormatTitle(QStringLiteral("%temp"), e, 0), "%temp");

    // With true the text keeps its macros, with false below it gets the values. "?wind_speed_mm/s"
    // is ?wind_speed_m followed by the unit "m/s", hence "4m/s".
    UpdateWeatherText(true);
    EXPECT_EQ(WeatherText(), QStringLiteral("?temp\u00B0C ?humidity% ?wind_speed_mm/s"));
    UpdateWeatherText(false);
    EXPECT_EQ(WeatherText(), QStringLiteral("21\u00B0C 40% 4m/s"));

    // An unreadable file turns a path with weather macros into "error"; other paths and
    // titles are not touched.
    ASSERT_TRUE(QFile::remove(path("Temp/weather.ini")));
    // A folder under the file's own name makes it exist but be unreadable, unlike the missing file
    // at the start of the test. The file has to be removed first to free the name.
    ASSERT_TRUE(QDir().mkpath(path("Temp/weather.ini")));
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("w?temp.mp3"), false, false), "error");
    EXPECT_EQ(ExpandFileMacros(QStringLiteral("n?dd.mp3"), false, false), "n09.mp3");
    EXPECT_EQ(FormatTitle(QStringLiteral("%temp %dd"), e, ftfWeather), "%temp 09");

    EXPECT_EQ(GetWeatherFileName(0), FDir.path() + "/Temp/weather.txt");
    EXPECT_EQ(GetWeatherFileName(1), FDir.path() + "/Temp/weather-tomorrow.txt");
    // An index without a weather file gives an empty name.
    EXPECT_EQ(GetWeatherFileName(3), QString());
}

TEST_F(Macros, ConvertText) {
    EXPECT_EQ(ConvertText(QStringLiteral("Bär")), "Bär"); // no table
    // The keys are written as UTF-8 bytes. The last one lies outside the 16-bit range and takes
    // two QChars, so both must be replaced together. "x=" has no replacement and must leave x in
    // the text and not delete it.
    ASSERT_TRUE(testutil::writeFile(path("textconversion.txt"),
                                    "[Convert]\r\n\xC3\xA4=ae\r\n\xC3\x9F=ss\r\nx=\r\n\xF0\x9F\x8E\xB5=(note)\r\n"));
    // Keys match in either case, but the replacement goes in as written, so "BÄR" becomes "BaeR".
    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral("Bär"), "Baer"},
        {QStringLiteral("BÄR Straße"), "BaeR Strasse"},
        {QStringLiteral("x\U0001F3B5y"), "x(note)y"},
        {QString(), ""},
    };
    for (const auto& [s, expected] : cases) EXPECT_EQ(ConvertText(s), expected) << s.toStdString();
    // A file without a [Convert] section acts like no table at all.
    ASSERT_TRUE(testutil::writeFile(path("empty.txt"), "[Other]\r\na=b\r\n"));
    EXPECT_EQ(ConvertText(QStringLiteral("Bär"), path("empty.txt")), "Bär");
}
