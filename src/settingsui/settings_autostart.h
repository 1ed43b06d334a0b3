// The two start-up options of the General card kept outside the settings objects:
// - "Start with Windows" is an XDG autostart entry "Corvanta_" + installation id + ".desktop"
//   in the user's autostart folder, whose Exec runs the player with "--delay=N";
// - "Start playlist" / "Resume playback" are the lines "startplaylist" / "resumeplaylist" of
//   autoexec.ini in the data folder.
#pragma once
#include <QString>
#include <QStringList>

namespace settings_autostart {

// The user's autostart folder ($XDG_CONFIG_HOME/autostart).
QString AutostartFolder();
// "Corvanta_" + AUID + ".desktop".
QString EntryFileName(const QString& AUID);
// The entry exists in AFolder.
bool IsEnabled(const QString& AFolder, const QString& AUID);

// An argument quoted as the desktop-entry rules ask ('"' around it, '"', '`', '$' and '\'
// escaped, '%' doubled).
QString QuoteExecArg(const QString& AArg);
// The Exec line of the entry: the quoted program and "--delay=N".
QString ExecLine(const QString& AProgram, int ADelay);
// The arguments of an Exec value (quoting undone); empty when it is malformed.
QStringList ParseExec(const QString& AExec);
// The Exec value of a desktop file as stored (string escapes undone); empty when it has none.
QString ReadExec(const QString& AFileName);

// Removes every entry of AFolder whose Exec is exactly the quoted AProgram (letter case
// ignored), then writes the entry (AEnabled) or removes it. "" or the error text; the first
// failure ends the work.
QString Store(const QString& AFolder, const QString& AUID, const QString& AProgram, bool AEnabled, int ADelay);

// autoexec.ini as lines; a missing or unreadable file gives none.
QStringList ReadLines(const QString& AFileName);
// A line equal to AText, letter case ignored.
bool HasLine(const QStringList& ALines, const QString& AText);
// The lines with "startplaylist" and "resumeplaylist" as the boxes say: an unticked box
// removes the first such line, a ticked one appends it when missing; other lines stay.
QStringList ApplyStartLines(QStringList ALines, bool AStart, bool AResume);
// Writes the lines ("" or the error text).
QString WriteLines(const QString& AFileName, const QStringList& ALines);

} // namespace settings_autostart
