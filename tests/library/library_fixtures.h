// Audio fixtures for the tag tests: tiny tones made once per test program by third-party
// tools in a temporary folder, copied per test.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace libfix {

// The shared temporary folder of this test program.
QString dir();
// A new empty folder below dir().
QString newDir();
// Makes (once) a fixture by kind: "mp3" (lame CBR 128k stereo 44.1k), "mp3mono", "wav",
// "wav6", "flac", "ogg", "opus", "m4a", "wma", "tta", "mpc"; returns a fresh copy in a new
// folder named `name` (default: "t.<ext>").
QString copyOf(const QString& kind, const QString& name = QString());
// Runs a tool, failing the current test (with its output) when it is missing or fails.
bool tool(const QString& program, const QStringList& args, QString* output = nullptr);
// Runs the Debian python3 (where python3-mutagen lives) with a script and arguments; returns stdout (test fails on error).
QString python(const QString& script, const QStringList& args = {});
// A small PNG picture of the given size in bytes (padded with a private chunk).
QByteArray png(int bytes = 200);
QByteArray md5(const QByteArray& data);
// The md5 of the decoded audio (ffmpeg -f md5): tags may change, the audio may not.
QByteArray audioMd5(const QString& path);
QByteArray head(const QString& path, qint64 len);
// True when the file carries the additional-information stream (the user.corvantainfo attribute).
bool hasInfoAttr(const QString& file);

} // namespace libfix
