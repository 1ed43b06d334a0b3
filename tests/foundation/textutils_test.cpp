// Text conventions: error texts, time formats, the fixed date-time text, XML escaping,
// comparisons, fixed-width buffers and number helpers.
#include "buildinfo.h"
#include "hv_utils.h"

#include <QLocale>
#include <cstring>
#include <gtest/gtest.h>

using namespace hv_utils;

// The flag appends the number in parentheses, behind the fallback text as well: 7 gives "No
// description" or "No description (7)". The negative code -1 takes that same fallback, so it still
// yields a printable text.
TEST(TextUtils, ErrorTexts) {
    const std::tuple<int, bool, const char*> cases[] = {
        {41, true, "unsupported file format (41)"},
        {7, false, "No description"},
        {7, true, "No description (7)"},
        {2, false, "unable to open the file/invalid server address"},
        {49, false, "access is denied"},
        {902, false, "too few upcoming tracks"},
        {4004, false, "unable to initialize video player"},
        {-1, false, "No description"},
    };
    for (const auto& [code, withCode, text] : cases) EXPECT_EQ(GetErrorText(code, withCode), text) << code;
}

TEST(TextUtils, TimeFormats) {
    // Tenths are cut, not rounded: 999 ms stays 00:00.9 and 59:59.999 does not become an hour. The
    // hour field appears from one hour on and is not padded. A negative time is formatted by its
    // magnitude with a minus in front, so -1250 gives -00:01.2.
    const std::pair<qint64, const char*> tenths[] = {
        {0, "00:00.0"},
        {61250, "01:01.2"},
        {3600000 + 2 * 60000 + 5999, "1:02:05.9"},
        {59 * 60000 + 59999, "59:59.9"},
        {100 * 3600000LL, "100:00:00.0"},
        {-1250, "-00:01.2"},
        {-(3600000 + 12345), "-1:00:12.3"},
        {999, "00:00.9"},
    };
    for (const auto& [ms, text] : tenths) EXPECT_EQ(FormatTimeTenths(ms), text) << ms;

    struct DurationCase {
        qint64 ms;
        bool forceHours;
        const char* text;
    };
    // A negative duration is reported as the word "error" instead of a signed time. Whole days are
    // split off first: 90061000 ms is 1 day plus 3661 s, hence 1d 1:01:01. The flag forces an hour
    // field below one hour, so 65 s becomes 0:01:05.
    const DurationCase durations[] = {
        {-1, false, "error"},
        {0, false, "00:00"},
        {65000, false, "01:05"},
        {65000, true, "0:01:05"},
        {3600000, false, "1:00:00"},
        {86400000LL + 3600000 + 60000 + 1000, false, "1d 1:01:01"},
        {2 * 86400000LL, true, "2d 0:00:00"},
    };
    // The caller passes the text for the day unit, here "d".
    for (const auto& c : durations) EXPECT_EQ(FormatDuration(c.ms, "d", c.forceHours), c.text) << c.ms;

    // 75 frames per second, nearest frame with halves to even; 75 carries into the next second.
    const std::pair<qint64, const char*> cue[] = {
        {0, "00:00:00"},
        {61000, "01:01:00"},
        {20, "00:00:02"},   // 1.5 frames -> 2
        {60, "00:00:04"},   // 4.5 frames -> 4
        {100, "00:00:08"},  // 7.5 frames -> 8
        {993, "00:00:74"},  // 74.475 frames
        {994, "00:01:00"},  // 74.55 rounds to 75: the next second
        {999, "00:01:00"},
        {59999, "01:00:00"},
        {-5, "00:00:00"},
    };
    // Rounding can carry through seconds into minutes: 59999 ms is 4499.925 frames, rounds to
    // 4500, and 4500 / 75 is exactly 60 s. The -5 case is -0.375 frames and must come out as plain
    // zero without a sign.
    for (const auto& [ms, text] : cue) EXPECT_EQ(FormatCueTime(ms), text) << ms;
}

TEST(TextUtils, FixedDateTimeText) {
    // The default locale belongs to the whole process, so it is copied before the loop changes it
    // and put back afterwards. Only EXPECT checks stand in between; an ASSERT there could return
    // early and leave later tests running under a foreign locale.
    const QLocale saved;
    platform::TDateTime dt = 0;
    ASSERT_TRUE(TryParseDateTimeStr("2024-03-09 07:05:00", dt));
    // The locales differ in date order, separators and, for Egypt, in the digits themselves. The
    // fixed text must not follow any of this, because TryParseDateTimeStr has to read it back.
    for (const auto& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Arabic, QLocale::Egypt),
                               QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(FormatDateTimeStr(dt), "2024-03-09 07:05:00") << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
    // Dates before 1899-12-30 keep their time of day.
    ASSERT_TRUE(TryParseDateTimeStr("1899-12-29 06:00", dt));
    // The whole part counts days from 1899-12-30 and the fraction is a time of day that runs
    // forward even when the value is negative. So 1899-12-29 06:00 is day -1 with 0.25 of a day,
    // written -1.25 and not -0.75.
    EXPECT_DOUBLE_EQ(dt, -1.25);
    EXPECT_EQ(FormatDateTimeStr(dt), "1899-12-29 06:00:00");
    // The value lies about 0.09 ms before midnight. Rounding to the second has to carry into the
    // date too, otherwise the text would show 24:00:00 or the wrong day.
    EXPECT_EQ(FormatDateTimeStr(45360.999999999), "2024-03-10 00:00:00"); // rounds into the next day

    struct ParseCase {
        const char* text;
        bool ok;
        double value;
    };
    // Day 45360 is 2024-03-09, and 07:05 adds 425 of 1440 minutes. Outer blanks, single digits and
    // absent seconds are accepted; an hour without minutes, a "T" separator, hour 24 and days that
    // do not exist are refused.
    const ParseCase cases[] = {
        {"2024-03-09", true, 45360.0},
        {"2024-03-09 07:05", true, 45360.0 + (7 * 60 + 5) / 1440.0},
        {"2024-03-09 07:05:00", true, 45360.0 + (7 * 60 + 5) / 1440.0},
        {" 2024-3-9 7:05:30 ", true, 45360.0 + (7 * 3600 + 5 * 60 + 30) / 86400.0},
        {"", false, 0},
        {"   ", false, 0},
        {"2024-02-30", false, 0},
        {"2024-03-09 24:00", false, 0},
        {"2024-03-09T07:05", false, 0},
        {"09.03.2024", false, 0},
        {"2024-03-09 07", false, 0},
        {"24-03-09", true, 45360.0}, // a short year is taken into the century around now
    };
    for (const auto& c : cases) {
        // The start value is set anew for each case and equals none of the expected results, so a
        // failed parse that wrote to its output would show.
        platform::TDateTime v = -7;
        EXPECT_EQ(TryParseDateTimeStr(c.text, v), c.ok) << c.text;
        // The tolerance of 1e-9 days is about 0.09 ms, so a result that is off by one second still
        // fails.
        if (c.ok)
            EXPECT_NEAR(v, c.value, 1e-9) << c.text;
        else
            EXPECT_EQ(v, -7) << c.text; // untouched on failure
    }
    // Input that cannot be parsed gives an empty text. For valid input only the presence of a text
    // is checked, not its form.
    EXPECT_TRUE(DateTimeStrToLocal("").isEmpty());
    EXPECT_TRUE(DateTimeStrToLocal("garbage").isEmpty());
    EXPECT_FALSE(DateTimeStrToLocal("2024-03-09 07:05").isEmpty());
}

TEST(TextUtils, XMLEscape) {
    // Line breaks and tabs become character references because an XML reader would otherwise
    // normalise them to blanks inside attributes. Other control characters, lone surrogates,
    // U+FFFE and U+FFFF are not allowed in XML 1.0 and are dropped. The literals with a surrogate
    // before "b" are split, since the hex escape would swallow the b as a further digit.
    const std::pair<QString, QString> cases[] = {
        {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {"it's >", "it&#39;s &gt;"},
        {"a\r\nb\tc", "a&#13;&#10;b&#09;c"},
        {QStringView(u"x\u0001y\u001Fz").toString(), "xyz"},
        {QStringView(u"a\xD800" "b").toString(), "ab"},                        // lone high surrogate
        {QStringView(u"a\xDC00" "b").toString(), "ab"},                        // lone low surrogate
        {QStringView(u"\xD83D\xDE00!").toString(), QStringView(u"\xD83D\xDE00!").toString()}, // emoji kept
        {QStringView(u"\xFFFE\xFFFF\xFFFD").toString(), QStringView(u"\xFFFD").toString()},
        {QStringView(u"\xD83D").toString(), ""}, // high surrogate at the end
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(XMLEscape(in), out) << in.toStdString();
}

TEST(TextUtils, Comparisons) {
    // Runs of digits compare by value and letters without case, and the results are exactly -1, 0
    // or 1. In "track 9 b" against "track 10 a" the numbers decide before the last letters are
    // reached. Differing case gives 0, but leading zeros break the tie.
    const std::tuple<const char*, const char*, int> logical[] = {
        {"file2", "file10", -1},
        {"file10", "file2", 1},
        {"File2", "file2", 0},
        {"a", "b", -1},
        {"abc", "ab", 1},
        {"x007", "x7", -1},    // equal by value, still a total order
        {"x7", "x007", 1},
        {"track 9 b", "track 10 a", -1},
        {"99999999999999999999", "100000000000000000000", -1}, // longer than any integer type
        {"", "", 0},
        {"", "a", -1},
    };
    for (const auto& [a, b, expected] : logical) EXPECT_EQ(CompareLogical(a, b), expected) << a << " vs " << b;

    // Accents and case are both ignored, so the first two pairs are equal. In the third pair the
    // accent drops out and the shorter text comes first.
    const std::tuple<QString, QString, int> accents[] = {
        {QString::fromUtf8("Caf\xC3\xA9"), "cafe", 0},
        {QString::fromUtf8("\xC3\x89l\xC3\xA8ve"), "ELEVE", 0},
        {"apple", QString::fromUtf8("\xC3\xA1pples"), -1},
        {"b", "A", 1},
    };
    for (const auto& [a, b, expected] : accents)
        EXPECT_EQ(CompareTextIgnoreAccents(a, b), expected) << a.toStdString() << " vs " << b.toStdString();

    // The characters are removed without a substitute; blanks and the dot stay.
    EXPECT_EQ(RemoveInvalidFileNameChars("a\"*/:<>?\\|b c.mp3"), "ab c.mp3");
}

TEST(TextUtils, FixedWidthBuffers) {
    struct Case {
        QString text;
        int maxLen;
        QByteArray expected; // the bytes written
    };
    // The limit is the last index of the field, so 29 means 30 bytes. A zero is written only if it
    // still fits: 29 letters get one, 30 letters fill the field without it. The return value
    // counts the zero, and the explicit lengths keep it in the expected bytes.
    const Case cases[] = {
        {"abc", 29, QByteArray("abc\0", 4)},
        {QString(30, u'T'), 29, QByteArray(30, 'T')},      // exactly 30 bytes, no zero
        {QString(40, u'T'), 29, QByteArray(30, 'T')},      // cut to the field
        {QString(29, u'T'), 29, QByteArray(29, 'T') + QByteArray(1, '\0')},
        {QString::fromUtf8("Caf\xC3\xA9"), 29, QByteArray("Caf\xE9\0", 5)}, // ANSI code page
        {"", 0, QByteArray(1, '\0')},
    };
    for (const auto& c : cases) {
        char buf[64];
        // The filler makes a byte written behind the field visible, as no case contains '#'.
        std::memset(buf, '#', sizeof buf);
        const int written = StrToAnsiBuf(c.text, buf, c.maxLen);
        EXPECT_EQ(QByteArray(buf, written), c.expected) << c.text.toStdString();
        EXPECT_EQ(buf[written], '#') << "wrote past the field for " << c.text.toStdString();
    }

    char16_t wide[40];
    std::fill(std::begin(wide), std::end(wide), u'#');
    // The wide variant follows the same rule but counts UTF-16 units, not bytes.
    EXPECT_EQ(StrToWideBuf(QString(30, u'W'), wide, 29), 30);
    EXPECT_EQ(wide[29], u'W');
    EXPECT_EQ(wide[30], u'#');
    // Two characters and the zero are counted; the rest of the field is not padded into the count.
    EXPECT_EQ(StrToWideBuf("ab", wide, 29), 3);
    EXPECT_EQ(wide[1], u'b');
    EXPECT_EQ(wide[2], u'\0');
}

TEST(TextUtils, Numbers) {
    // The second argument is the full level: 20 * log10(0.5 / 1) is -6.0206, and 2 of 2 gives 0
    // dB.
    EXPECT_NEAR(LevelToDB(0.5, 1), -6.0206, 1e-4);
    // Zero and negative levels have no logarithm and return the fixed value -101 instead of minus
    // infinity or NaN.
    EXPECT_EQ(LevelToDB(0, 1), -101);
    EXPECT_EQ(LevelToDB(-1, 1), -101);
    EXPECT_NEAR(LevelToDB(2, 2), 0, 1e-12);
    EXPECT_NEAR(DBToLevel(-6.0206), 0.5, 1e-4);
    EXPECT_NEAR(DBToLevel(0), 1, 1e-12);

    const QString letters = RandomLetters(200);
    // Without the exact length check, an empty result would pass the loop below unseen.
    ASSERT_EQ(letters.size(), 200);
    for (QChar c : letters) EXPECT_TRUE(c >= u'A' && c <= u'Z') << int(c.unicode());
    EXPECT_TRUE(RandomLetters(0).isEmpty());
    EXPECT_TRUE(RandomLetters(-3).isEmpty());

    QStringList list;
    for (int i = 0; i < 50; ++i) list << QString::number(i);
    QStringList shuffled = list;
    ShuffleStrings(shuffled);
    EXPECT_NE(shuffled, list); // 1 in 50! to fail by chance
    // Sorting both lists proves that no entry was lost or doubled. The source needs it too,
    // because text order puts "10" before "2".
    shuffled.sort();
    QStringList sorted = list;
    sorted.sort();
    EXPECT_EQ(shuffled, sorted);
    // Lists with one entry or none have nothing to swap and must pass through unharmed.
    QStringList one{"x"}, none;
    ShuffleStrings(one);
    ShuffleStrings(none);
    EXPECT_EQ(one, QStringList{"x"});
}
