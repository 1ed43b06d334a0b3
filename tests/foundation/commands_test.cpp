/*
 * Checks how a command line becomes its number, and how quoted lines and commands that give files
 * are recognised. Two tables of lines and expected numbers run through ParseCommand, with 0 for
 * text that is no command. The last test covers the yes-or-no questions asked about such lines and
 * the removal of quotes, which changes its string in place. The tests share no state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include "cv_utils.h"

namespace {

// One input line with the number expected for it, used by both tables; 0 means the line is no
// command.
struct CommandCase {
    const char* line;
    int number;
};

TEST(ParseCommand, EdgeCases) {
    // Some words match by their beginning and others only whole: "player" counts as play (6) and
    // "pausex" as pause (17), but "stop now" gives 0. A longer word has to win over a shorter one
    // it starts with, so "playlist x" is 44 and not 6.
    const CommandCase cases[] = {
        {"STOP", 1},
        {" stop", 0}, // leading blanks are not removed
        {"stop now", 0}, // exact word
        {"\"next\"", 2},
        {"'next'", 2},
        {"\"next", 0}, // unmatched quote stays
        {"'next\"", 0}, // mixed quotes stay
        {"playlist x", 44},
        {"playrequestedsong 30", 29},
        {"player", 6},
        {"setvol 50", 5},
        {"setcasttitle x", 51},
        {"set shuffle", 7},
        {"settings", 0},
        {"pause", 17},
        {"Pause", 17},
        {"pause 5", 0}, // timed pause
        {"PAUSE #45", 0},
        {"pause\\x\\pause 5", 0}, // file name part is a timed pause
        {"pause/x/pause 5", 0},
        {"pausex", 17},
        {"disconnect", 19},
        {"connect", 18},
        {"runevent x", 50},
        {"run x", 21},
        {"stopoverlays", 35},
        {"resetplayedstate now", 0},
        {"resetplayedstate", 45},
        {"adsremote", 46},
        {"adsremote x", 0},
        {"", 0},
        {"'", 0},
        {"''", 0},
        {"\"\"", 0},
        {"hello", 0},
        {"Next Track", 2},
    };
    for (const CommandCase& c : cases) EXPECT_EQ(cv_utils::ParseCommand(QString::fromUtf8(c.line)), c.number) << c.line;
}

// The numbers are shared with peers and stored command lines.
TEST(ParseCommand, EveryWordGivesItsNumber) {
    const CommandCase words[] = {
        {"stop", 1}, {"next", 2}, {"profile x", 4}, {"setvol x", 5}, {"playrequestedsong", 29}, {"playlist x", 44},
        {"play", 6}, {"set x", 7}, {"clr x", 7}, {"load x", 8}, {"poweroff", 9}, {"reboot", 10},
        {"clearplaylist", 12}, {"getrandomplaylist x", 13}, {"fadeout", 14}, {"generate", 16}, {"pause", 17},
        {"connect", 18}, {"disconnect", 19}, {"scheduler x", 20}, {"run x", 21}, {"streamarchive x", 22},
        {"makelibrary x", 23}, {"adsupdate", 24}, {"createbackup x", 25}, {"download x", 26},
        {"setencodersource x", 27}, {"silencedetector x", 28}, {"getfile x", 30}, {"weather x", 31},
        {"series x", 32}, {"send x", 33}, {"setdtmfsource x", 34}, {"stopoverlays", 35}, {"enablegroup x", 36},
        {"disablegroup x", 37}, {"enablevo", 38}, {"disablevo", 39}, {"autointro x", 40}, {"relaystart x", 41},
        {"relaystop", 42}, {"eqpreset x", 43}, {"resetplayedstate", 45}, {"adsremote", 46}, {"enableevent x", 47},
        {"disableevent x", 48}, {"prev", 49}, {"runevent x", 50}, {"setcasttitle x", 51}, {"dsp x", 52},
    };
    for (const CommandCase& c : words) EXPECT_EQ(cv_utils::ParseCommand(c.line), c.number) << c.line;
    // Words whose trailing blank is part of them do not match without it.
    for (const char* bare : {"profile", "setvol", "set", "load", "getfile", "dsp", "run", "eqpreset"})
        EXPECT_EQ(cv_utils::ParseCommand(bare), 0) << bare;
}

TEST(ParseCommand, FileCommandsAndQuotes) {
    EXPECT_TRUE(cv_utils::IsCommand("next"));
    EXPECT_FALSE(cv_utils::IsCommand("C:\\Music\\next.mp3"));
    // Runs past 52, the highest number in the table above, so the neighbours of the three file
    // commands are checked too.
    for (int n = 0; n <= 60; ++n) EXPECT_EQ(cv_utils::IsFileCommandType(n), n == 13 || n == 29 || n == 30) << n;
    EXPECT_TRUE(cv_utils::IsFileCommand("getfile c:\\jingles"));
    EXPECT_TRUE(cv_utils::IsFileCommand("'playrequestedsong 60'"));
    EXPECT_FALSE(cv_utils::IsFileCommand("getfile")); // the word needs its blank

    struct {
        const char* in;
        const char* out;
    } quotes[] = {{"'a b'", "a b"}, {"\"x\"", "x"}, {"''", ""}, {"'", "'"}, {"'x\"", "'x\""}, {"\"'x'\"", "'x'"},
                  {"x", "x"}};
    for (const auto& q : quotes) {
        // StripQuotes edits the string it is given, so the test works on a copy. One matching
        // outer pair goes at most: a single-quoted x inside double quotes keeps its single quotes.
        QString s = q.in;
        cv_utils::StripQuotes(s);
        EXPECT_EQ(s, q.out) << q.in;
    }
}

} // namespace
