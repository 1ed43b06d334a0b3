/*
 * Keeps the start-up choices on disk as plain text, in a desktop entry and in a list of start
 * lines. Store builds the entry's Exec value in two layers, argument quoting and then string
 * escapes; ReadExec undoes the second and ParseExec the first. The start lines go from ReadLines
 * through ApplyStartLines, which works in memory, to WriteLines. No state is kept between calls,
 * and the writing functions return an empty text on success.
 */
#include "settings_autostart.h"

#include "hv_inifile.h"
#include "hv_utils_persist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace settings_autostart {

namespace {

const QString kStart = QStringLiteral("startplaylist");
const QString kResume = QStringLiteral("resumeplaylist");

// The string escapes of desktop-entry values.
QString EscapeValue(const QString& S) {
    QString out;
    for (const QChar c : S) {
        // The backslashes that QuoteExecArg added are doubled here: /opt/a$b is quoted as
        // "/opt/a\$b" and stored as "/opt/a\\$b".
        if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t')) out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}

// Takes each pair once from left to right, so \\n gives a backslash and an n, not a line break. An
// unknown pair such as \$ stays whole, and a lone backslash at the end is kept.
QString UnescapeValue(const QString& S) {
    QString out;
    for (qsizetype i = 0; i < S.size(); ++i) {
        if (S[i] != QLatin1Char('\\') || i + 1 >= S.size()) {
            out += S[i];
            continue;
        }
        const QChar n = S[++i];
        if (n == QLatin1Char('s')) out += QLatin1Char(' ');
        else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
        else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
        else out += QLatin1Char('\\') + QString(n);
    }
    return out;
}

} // namespace

QString AutostartFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString EntryFileName(const QString& AUID) { return QStringLiteral("Corvanta_") + AUID + QStringLiteral(".desktop"); }

bool IsEnabled(const QString& AFolder, const QString& AUID) {
    return QFileInfo(QDir(AFolder).filePath(EntryFileName(AUID))).isFile();
}

QString QuoteExecArg(const QString& AArg) {
    QString out = QStringLiteral("\"");
    for (const QChar c : AArg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // A single percent sign starts a field code in an Exec value, so /opt/50% becomes
        // "/opt/50%%".
        if (c == QLatin1Char('%')) out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString ExecLine(const QString& AProgram, int ADelay) {
    return QuoteExecArg(AProgram) + QStringLiteral(" --delay=") + QString::number(ADelay);
}

// One pass with two flags: quoted is set between quotes, inArg once an argument has begun. inArg
// is kept apart from cur so that "" still yields an empty argument. Quotes may open inside an
// argument: a"b c"d gives the one argument ab cd.
QStringList ParseExec(const QString& AExec) {
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < AExec.size(); ++i) {
        const QChar c = AExec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < AExec.size()) {
                cur += AExec[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('%') && i + 1 < AExec.size() && AExec[i + 1] == QLatin1Char('%')) {
                cur += c;
                ++i;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg) args << cur;
            cur.clear();
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            quoted = inArg = true;
        } else if (c == QLatin1Char('%') && i + 1 < AExec.size() && AExec[i + 1] == QLatin1Char('%')) {
            cur += c;
            inArg = true;
            ++i;
        } else {
            cur += c;
            inArg = true;
        }
    }
    // A quote left open makes the whole value malformed, so arguments already found are dropped
    // too.
    if (quoted) return {};
    if (inArg) args << cur;
    return args;
}

QString ReadExec(const QString& AFileName) {
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.read(1 << 20));
    bool inEntry = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Another group's header clears the flag again, so an Exec key of an action group is
            // not taken.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first equals sign splits the line, so the one in --delay=5 stays in the value.
        // Trimming comes before unescaping, which keeps blanks written as \s at the ends.
        if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec")) return UnescapeValue(line.mid(eq + 1).trimmed());
    }
    return {};
}

QString Store(const QString& AFolder, const QString& AUID, const QString& AProgram, bool AEnabled, int ADelay) {
    const QDir dir(AFolder);
    if (!dir.exists() && !QDir().mkpath(AFolder)) return QStringLiteral("Unable to create the folder %1").arg(AFolder);
    // Entries that start the player directly go, whatever the box says.
    const QString own = QuoteExecArg(AProgram);
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden)) {
        // own has no --delay part, so an entry written below does not match and survives this
        // pass. A file without a readable Exec gives an empty text, which never equals own, as own
        // holds at least its two quotes.
        if (ReadExec(fi.filePath()).compare(own, Qt::CaseInsensitive) != 0) continue;
        QFile::remove(fi.filePath()); // one that cannot be removed is left; the next is tried
    }
    const QString entry = dir.filePath(EntryFileName(AUID));
    if (!AEnabled) {
        if (QFileInfo::exists(entry) && !QFile::remove(entry)) return QFile(entry).errorString();
        return {};
    }
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvanta\nExec=") +
                         EscapeValue(ExecLine(AProgram, ADelay)) + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    return hv_utils::WriteFileAtomic(entry, text.toUtf8());
}

QStringList ReadLines(const QString& AFileName) {
    QFile f(AFileName);
    if (!QFileInfo(AFileName).isFile() || !f.open(QIODevice::ReadOnly)) return {};
    const QString text = hv_inifile::DecodeText(f.read(qint64(1) << 20));
    // CR LF stands first in the pattern; otherwise its CR would match alone and each such break
    // would add an empty line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // A file of "a" and "b", each ended by a break, splits into a, b and an empty text, which is
    // dropped because WriteLines ends every line itself. An empty file gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

bool HasLine(const QStringList& ALines, const QString& AText) {
    for (const QString& l : ALines)
        if (l.compare(AText, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList ApplyStartLines(QStringList ALines, bool AStart, bool AResume) {
    const auto apply = [&ALines](const QString& AText, bool AWanted) {
        if (!AWanted) {
            for (qsizetype i = 0; i < ALines.size(); ++i)
                if (ALines[i].compare(AText, Qt::CaseInsensitive) == 0) {
                    // Removing shifts the later indexes; the loop ends at once, so a second equal
                    // line stays.
                    ALines.removeAt(i);
                    break;
                }
        } else if (!HasLine(ALines, AText)) {
            ALines << AText;
        }
    };
    apply(kStart, AStart);
    apply(kResume, AResume);
    return ALines;
}

QString WriteLines(const QString& AFileName, const QStringList& ALines) {
    QString text;
    for (const QString& l : ALines) text += l + QStringLiteral("\r\n");
    return hv_utils::WriteFileAtomic(AFileName, text.toUtf8());
}

} // namespace settings_autostart
