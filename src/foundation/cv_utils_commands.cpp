#include "cv_utils_commands.h"

#include <QStringView>

#include "hv_utils_items.h"

namespace cv_utils {

namespace {

struct CommandWord {
    QLatin1StringView word;
    bool exact; // must equal the whole line; otherwise the line must begin with it
    qint32 number;
};

// Tested in this order; the first match wins. A trailing blank is part of the word.
// The numbers are shared with peers and stored command lines: never renumber.
constexpr CommandWord kCommands[] = {
    {QLatin1StringView("stop"), true, 1},
    {QLatin1StringView("next"), false, 2},
    {QLatin1StringView("profile "), false, 4},
    {QLatin1StringView("setvol "), false, 5},
    {QLatin1StringView("playrequestedsong"), false, 29},
    {QLatin1StringView("playlist "), false, 44},
    {QLatin1StringView("play"), false, 6},
    {QLatin1StringView("set "), false, 7},
    {QLatin1StringView("clr "), false, 7},
    {QLatin1StringView("load "), false, 8},
    {QLatin1StringView("poweroff"), false, 9},
    {QLatin1StringView("reboot"), false, 10},
    {QLatin1StringView("clearplaylist"), false, 12},
    {QLatin1StringView("getrandomplaylist "), false, 13},
    {QLatin1StringView("fadeout"), false, 14},
    {QLatin1StringView("generate"), false, 16},
    {QLatin1StringView("pause"), false, 17}, // not when the line is a timed pause
    {QLatin1StringView("connect"), false, 18},
    {QLatin1StringView("disconnect"), false, 19},
    {QLatin1StringView("scheduler "), false, 20},
    {QLatin1StringView("run "), false, 21},
    {QLatin1StringView("streamarchive "), false, 22},
    {QLatin1StringView("makelibrary "), false, 23},
    {QLatin1StringView("adsupdate"), false, 24},
    {QLatin1StringView("createbackup "), false, 25},
    {QLatin1StringView("download "), false, 26},
    {QLatin1StringView("setencodersource "), false, 27},
    {QLatin1StringView("silencedetector "), false, 28},
    {QLatin1StringView("getfile "), false, 30},
    {QLatin1StringView("weather "), false, 31},
    {QLatin1StringView("series "), false, 32},
    {QLatin1StringView("send "), false, 33},
    {QLatin1StringView("setdtmfsource "), false, 34},
    {QLatin1StringView("stopoverlays"), false, 35},
    {QLatin1StringView("enablegroup "), false, 36},
    {QLatin1StringView("disablegroup "), false, 37},
    {QLatin1StringView("enablevo"), false, 38},
    {QLatin1StringView("disablevo"), false, 39},
    {QLatin1StringView("autointro "), false, 40},
    {QLatin1StringView("relaystart "), false, 41},
    {QLatin1StringView("relaystop"), false, 42},
    {QLatin1StringView("eqpreset "), false, 43},
    {QLatin1StringView("resetplayedstate"), true, 45},
    {QLatin1StringView("adsremote"), true, 46},
    {QLatin1StringView("enableevent"), false, 47},
    {QLatin1StringView("disableevent"), false, 48},
    {QLatin1StringView("prev"), false, 49},
    {QLatin1StringView("runevent"), false, 50},
    {QLatin1StringView("setcasttitle"), false, 51},
    {QLatin1StringView("dsp "), false, 52},
};

constexpr qint32 kPauseCommand = 17;

bool hasEnclosingQuotes(QStringView s) {
    return s.size() >= 2 && ((s.front() == u'\'' && s.back() == u'\'') || (s.front() == u'"' && s.back() == u'"'));
}

} // namespace

void StripQuotes(QString& S) {
    if (hasEnclosingQuotes(S)) S = S.mid(1, S.size() - 2);
}

qint32 ParseCommand(const QString& CmdLine) {
    // Every command word begins with a letter: a line that does not (a file's path) is no
    // command, and is not lowered to find that out.
    {
        const QStringView raw = hasEnclosingQuotes(CmdLine) ? QStringView(CmdLine).mid(1, CmdLine.size() - 2) : QStringView(CmdLine);
        if (raw.isEmpty()) return 0;
        const char32_t first = QChar::toLower(char32_t(raw.front().unicode()));
        if (first < U'a' || first > U'z') return 0;
    }
    // QString::toLower keeps the data shared when nothing changes, so the usual
    // lower-case line costs no copy.
    QString lowered = CmdLine;
    StripQuotes(lowered);
    lowered = std::move(lowered).toLower();
    const QStringView line(lowered);
    if (line.isEmpty()) return 0;
    const char16_t first = line.front().unicode();
    for (const CommandWord& c : kCommands) {
        if (first != char16_t(c.word.front().unicode())) continue; // cheap reject before comparing
        const bool match = c.exact ? line == c.word : line.startsWith(c.word);
        if (!match) continue;
        if (c.number == kPauseCommand && hv_utils::IsPauseEntry(lowered)) continue;
        return c.number;
    }
    return 0;
}

bool IsCommand(const QString& S) {
    return ParseCommand(S) > 0;
}

bool IsFileCommandType(qint32 N) {
    return N == 13 || N == 29 || N == 30;
}

bool IsFileCommand(const QString& CmdLine) {
    return IsFileCommandType(ParseCommand(CmdLine));
}

} // namespace cv_utils
