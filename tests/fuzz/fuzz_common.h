// Shared set-up of the libFuzzer targets: a headless Qt application, a data folder of our
// own, a user-interface service that answers every box at once, and a per-process temporary
// folder for readers that take a file name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "com_settings_datafolder.h"
#include "ui_service.h"

namespace fuzz {

// The per-process temporary folder (removed at exit).
inline const QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Call at the top of LLVMFuzzerTestOneInput: sets everything up on the first call.
inline void Init()
{
    static bool done = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        // Never destroyed: a static application would be torn down by the exit handlers after
        // Qt's own lazily made statics (the thread storage of a shown window), and crash there.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        static ui::ScriptedService service;
        static ui::ScopedService scope(service);
        com_settings::SetUserDir(TempDir().path() + QStringLiteral("/"));
        return true;
    }();
    (void)done;
}

// Writes the input to the file `path` (replacing what was there, its ".bak" copy removed,
// its folder made when missing).
inline void WriteFile(const QString& path, const uint8_t* data, size_t size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path + QStringLiteral(".bak"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
}

// Writes the input to `name` in the temporary folder and returns the full path.
inline QString WriteInput(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = TempDir().filePath(name);
    WriteFile(path, data, size);
    return path;
}

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input as text, read as UTF-8 (invalid sequences become replacement characters).
inline QString Text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A short silent MP3 (MPEG-1 layer III frames, 128 kbit/s, 44.1 kHz, mono, no tags): the
// scratch file of targets that write tags.
inline QByteArray SilentMp3(int frames = 12)
{
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC4);
    QByteArray out;
    for (int i = 0; i < frames; ++i)
        out += frame;
    return out;
}

} // namespace fuzz
