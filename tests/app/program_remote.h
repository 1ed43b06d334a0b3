// The remote-control interface of a player program under test, asked over the loopback
// with curl: its settings in player.ini, a request, and the wait for playback.
#pragma once
#include "program_folder.h"
#include "test_util.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QThread>

namespace testutil {

// The answer to "http://127.0.0.1:<APort>/?<AQuery>" (empty when none came).
inline QByteArray remoteGet(int APort, const QString& AQuery) {
    QProcess c;
    c.start(QStringLiteral("curl"), {"-s", "-g", "--max-time", "20",
                                     QStringLiteral("http://127.0.0.1:%1/?%2").arg(APort).arg(AQuery)});
    c.waitForFinished(30000);
    return c.readAllStandardOutput();
}

// player.ini with the remote interface on `APort` of the loopback, password "pw", and the
// further property lines `AExtra` ("  Name = value\r\n" each).
inline bool writeRemoteSettings(const ProgramFolder& ADir, int APort, const QString& AExtra = QString()) {
    return writeFile(ADir.path(QStringLiteral("player.ini")),
                     QStringLiteral("object PlayerIni: TPlayerIni\r\n  RemoteEnable = True\r\n  RemotePort = %1\r\n"
                                    "  RemotePassword = 'pw'\r\n  RemoteLocalhostOnly = True\r\n%2end\r\n")
                         .arg(APort)
                         .arg(AExtra)
                         .toUtf8());
}

// Asks for playbackinfo until the player plays (two minutes at most); the last answer.
inline QByteArray waitForPlaying(int APort) {
    QByteArray info;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && !info.contains("state=\"play\"")) {
        QThread::msleep(200);
        info = remoteGet(APort, QStringLiteral("pass=pw&action=playbackinfo"));
    }
    return info;
}

} // namespace testutil
