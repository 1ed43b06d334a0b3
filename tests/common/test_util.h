// Small helpers shared by the test programs.
#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testutil {

// Folder of the checked-in fixtures (tests/data).
QString dataDir();

// Runs a third-party program (ffmpeg, sox, ...) with an argument list; true when it exited 0.
// The program's output is returned in `output` when given.
bool runTool(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 60000);

// True when the program can be found on PATH.
bool haveTool(const QString& program);

// Writes `data` to `path`, creating parent folders; true on success.
bool writeFile(const QString& path, const QByteArray& data);

// Reads a whole file; empty when missing.
QByteArray readFile(const QString& path);

} // namespace testutil
