// The player program as the tests run it: a copy in a folder of its own, which is then its
// data folder, with the start-up log and event log it writes there.
#pragma once
#include "test_util.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// The player program this test tree was built with.
QString playerProgramPath();

// A copy of the program in a folder of its own, so that its data folder is private; with a
// name, the folder of that name inside the private one.
class ProgramFolder {
public:
    explicit ProgramFolder(const QString& AName = QString()) {
        m_folder = AName.isEmpty() ? m_dir.path() : m_dir.filePath(AName);
        m_exe = path(QStringLiteral("corvanta"));
        m_ok = QDir().mkpath(m_folder) && QFile::copy(playerProgramPath(), m_exe);
    }
    bool ok() const { return m_ok && m_dir.isValid(); }
    QString exe() const { return m_exe; }
    QString path(const QString& name) const { return m_folder + u'/' + name; }
    QString folder() const { return m_folder; }
    // The private folder around it (the program's own when it was given no name).
    QString base() const { return m_dir.path(); }
    QString startupLog() const { return QString::fromUtf8(testutil::readFile(path(QStringLiteral("startuplog.txt")))); }
    // The event log's lines in the day files of Report/ (UTF-16LE with BOM, CR LF), oldest day
    // first.
    QStringList eventLog() const {
        QStringList files;
        for (QDirIterator it(path(QStringLiteral("Report")), {QStringLiteral("*.csv")}, QDir::Files); it.hasNext();)
            files << it.next();
        files.sort();
        QStringList lines;
        for (const QString& f : files) {
            const QByteArray b = testutil::readFile(f);
            if (!b.startsWith("\xff\xfe")) continue;
            const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
            lines += text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    }
    // Waits (generously: the machine may be busy) until the start-up log holds the text.
    bool waitForLog(const QString& AText, int ASeconds) const {
        for (int i = 0; i < ASeconds * 10; ++i) {
            if (startupLog().contains(AText)) return true;
            QThread::msleep(100);
        }
        return false;
    }
    // A stereo 48 kHz sine of `AFreq` Hz at half scale, `ASeconds` long, made by sox in the folder.
    bool tone(const QString& AName, int AFreq, int ASeconds) const {
        return testutil::runTool(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "2", path(AName), "synth",
                                                         QString::number(ASeconds), "sine", QString::number(AFreq), "vol", "0.5"});
    }
    // A list of two tones made by sox, "a.wav" (440 Hz) then "b.wav" (880 Hz), each `ASeconds`
    // long; "" when they could not be made.
    QString twoToneList(int ASeconds) const {
        if (!tone(QStringLiteral("a.wav"), 440, ASeconds) || !tone(QStringLiteral("b.wav"), 880, ASeconds)) return QString();
        const QString list = path(QStringLiteral("list.m3u8"));
        return testutil::writeFile(list, "#EXTM3U\na.wav\nb.wav\n") ? list : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_exe;
    bool m_ok = false;
};
