// The statistics pages read as XML: values by name, a mount's listeners, and answers that are
// not XML.
#include <gtest/gtest.h>

#include "broadcast_stats.h"

namespace {

// Feeds short XML answers to the two readers of statistics pages, one picking values by element
// name, the other the listener count of one mount. A readable page that lacks the wanted value
// gives an empty string or 0, while broken markup throws EStatParseError, so a caller can tell a
// missing count from an unusable answer.
TEST(StatsXml, ValuesByNameAndMountListeners)
{
    using broadcast_stats::GetMountListeners;
    using broadcast_stats::ReadXmlValues;
    // Names match regardless of letter case: the page has currentlisteners in small letters, the
    // request has it in capitals.
    EXPECT_EQ(ReadXmlValues(QStringLiteral("<SHOUTCASTSERVER><currentlisteners>4</currentlisteners>"
                                           "<PEAKLISTENERS>9</PEAKLISTENERS></SHOUTCASTSERVER>"),
                            {QStringLiteral("CURRENTLISTENERS"), QStringLiteral("PEAKLISTENERS")}, 1),
              QStringList({QStringLiteral("4"), QStringLiteral("9")}));
    // Missing names stay empty.
    EXPECT_EQ(ReadXmlValues(QStringLiteral("<icestats><source/></icestats>"), {QStringLiteral("Listeners")}, 0),
              QStringList({QString()}));
    struct Case {
        const char* xml;
        int listeners;
    } cases[] = {
        {"<icestats><source mount=\"/a\"><listeners>3</listeners></source>"
         "<source mount=\"/live\"><listeners>5</listeners></source></icestats>", 5},
        // The mount without a count must not take the next mount's.
        {"<icestats><source mount=\"/live\"><genre>x</genre></source>"
         "<source mount=\"/b\"><listeners>7</listeners></source></icestats>", 0},
        {"<icestats><source mount=\"/other\"><listeners>2</listeners></source></icestats>", 0},
        {"<icestats><source mount=\"/live\"><listeners> 12 </listeners>", 12}, // cut short after the count
        {"<icestats><source mount=\"/live\"><listeners>many</listeners></source></icestats>", 0},
    };
    // Each case asks for /live. Text that is not a number gives 0, and blanks around a number are
    // ignored, so " 12 " reads as 12.
    for (const Case& c : cases) EXPECT_EQ(GetMountListeners(QString::fromUtf8(c.xml), QStringLiteral("/live")), c.listeners) << c.xml;
}

TEST(StatsXml, AnswersThatAreNotXmlThrow)
{
    // Stray brackets, a closing tag that was never opened, and tags closed in the wrong order.
    for (const char* bad : {"<html><body>garbage<<</b", "</icestats>", "<a><b></a>"}) {
        EXPECT_THROW(broadcast_stats::ReadXmlValues(QString::fromUtf8(bad), {QStringLiteral("Listeners")}, 0),
                     broadcast_stats::EStatParseError) << bad;
        EXPECT_THROW(broadcast_stats::GetMountListeners(QString::fromUtf8(bad), QStringLiteral("/live")),
                     broadcast_stats::EStatParseError) << bad;
    }
}

} // namespace
