// Command words: the number of the command a command line starts with.
#pragma once
#include <QString>
#include <QtGlobal>

namespace cv_utils {

// Number of the command word the line starts with, 0 when none. One enclosing pair of
// quotes is removed first and the line is lower-cased; leading blanks are not removed.
qint32 ParseCommand(const QString& CmdLine);

// True when the line starts with a command word.
bool IsCommand(const QString& S);

// True for the commands whose text result names a file to play: 13, 29 and 30.
bool IsFileCommandType(qint32 N);

bool IsFileCommand(const QString& CmdLine);

// Removes one pair of enclosing quotes (both "'" or both '"'); mixed quotes stay.
void StripQuotes(QString& S);

} // namespace cv_utils
