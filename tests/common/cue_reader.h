// A strict reader of CD cue sheets, written for the tests from the sheet's grammar (not from
// the program's own reader): a line is a command and its arguments, an argument is a bare word
// or a text in double quotes that has no quote inside and ends before a blank or the line's
// end. The commands a station's sheets use are known (REM, FILE, TRACK, TITLE, PERFORMER,
// INDEX); anything else, an open quote, a word after a quoted text or a missing argument is a
// syntax error at its line.
#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace testutil {

struct CueTrack {
    int number = 0;
    QString title, performer, index01;
    bool hasTitle = false, hasPerformer = false;
};

struct CueSheet {
    QString error; // "line N: what", empty when the sheet read whole
    QString file, fileType;
    std::vector<CueTrack> tracks;
};

// The arguments of one line, or false on a syntax error (`why` says which).
inline bool splitCueLine(const QString& line, QStringList& words, QString& why) {
    words.clear();
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line[i] == u' ' || line[i] == u'\t') {
            ++i;
            continue;
        }
        if (line[i] == u'"') {
            const qsizetype close = line.indexOf(u'"', i + 1);
            if (close < 0) {
                why = QStringLiteral("a quoted text is not closed");
                return false;
            }
            if (close + 1 < n && line[close + 1] != u' ' && line[close + 1] != u'\t') {
                why = QStringLiteral("text after a closing quote");
                return false;
            }
            words << line.mid(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        qsizetype end = i;
        while (end < n && line[end] != u' ' && line[end] != u'\t') {
            if (line[end] == u'"') {
                why = QStringLiteral("a quote inside a word");
                return false;
            }
            ++end;
        }
        words << line.mid(i, end - i);
        i = end;
    }
    return true;
}

inline CueSheet readCueSheet(QString text) {
    CueSheet sheet;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (text.endsWith(u'\n')) text.chop(1);
    const QStringList lines = text.split(u'\n');
    const QRegularExpression cueTime(QStringLiteral("^\\d{2,}:[0-5]\\d:([0-6]\\d|7[0-4])$"));
    for (int at = 0; at < lines.size(); ++at) {
        QString line = lines[at];
        if (line.endsWith(u'\r')) line.chop(1);
        const auto fail = [&](const QString& why) {
            sheet.error = QStringLiteral("line %1: %2").arg(at + 1).arg(why);
            return sheet;
        };
        if (line.contains(u'\r')) return fail(QStringLiteral("a lone carriage return"));
        if (line.trimmed().isEmpty()) continue;
        QStringList w;
        QString why;
        if (!splitCueLine(line, w, why)) return fail(why);
        const QString cmd = w.takeFirst();
        if (cmd == QLatin1String("REM")) continue;
        if (cmd == QLatin1String("FILE")) {
            if (w.size() != 2) return fail(QStringLiteral("FILE takes a name and a type"));
            sheet.file = w[0];
            sheet.fileType = w[1];
        } else if (cmd == QLatin1String("TRACK")) {
            bool ok = false;
            const int number = w.value(0).toInt(&ok);
            if (w.size() != 2 || !ok || w[1] != QLatin1String("AUDIO")) return fail(QStringLiteral("TRACK takes a number and AUDIO"));
            if (sheet.file.isEmpty()) return fail(QStringLiteral("TRACK before FILE"));
            if (number != int(sheet.tracks.size()) + 1) return fail(QStringLiteral("track numbers out of order"));
            sheet.tracks.push_back({number, {}, {}, {}, false, false});
        } else if (cmd == QLatin1String("TITLE") || cmd == QLatin1String("PERFORMER")) {
            if (w.size() != 1) return fail(cmd + QStringLiteral(" takes one text"));
            if (sheet.tracks.empty()) continue; // the disc's own
            CueTrack& t = sheet.tracks.back();
            if (cmd == QLatin1String("TITLE")) {
                t.title = w[0];
                t.hasTitle = true;
            } else {
                t.performer = w[0];
                t.hasPerformer = true;
            }
        } else if (cmd == QLatin1String("INDEX")) {
            if (w.size() != 2 || !cueTime.match(w[1]).hasMatch()) return fail(QStringLiteral("INDEX takes a number and mm:ss:ff"));
            if (sheet.tracks.empty()) return fail(QStringLiteral("INDEX outside a track"));
            if (w[0] == QLatin1String("01")) sheet.tracks.back().index01 = w[1];
        } else {
            return fail(QStringLiteral("unknown command ") + cmd);
        }
    }
    return sheet;
}

} // namespace testutil
