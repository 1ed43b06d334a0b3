// A python3 server script of tests/data on a free loopback port: the script prints the port it
// listens on as its first line. port stays 0 when the server did not start in a minute.
#pragma once
#include "test_util.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

// The Debian interpreter, which carries the distribution's modules of scripts/install-deps.sh
// (pyftpdlib, aiosmtpd, OpenSSL).
inline QString SystemPython() { return QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

class PyServer {
public:
    // script: a file name in tests/data.
    explicit PyServer(const QString& script, const QStringList& args = {}, const QString& python = SystemPython()) {
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(python, QStringList{testutil::dataDir() + "/" + script} + args);
        // Python may take long to start on a loaded machine: wait up to a minute for the port.
        if (!proc.waitForStarted(60000)) return;
        QDeadlineTimer deadline(60000);
        while (port == 0 && !deadline.hasExpired() && proc.state() == QProcess::Running)
            if (proc.canReadLine() || proc.waitForReadyRead(int(deadline.remainingTime())))
                if (proc.canReadLine()) port = proc.readLine().trimmed().toInt();
    }
    ~PyServer() {
        proc.kill();
        proc.waitForFinished(5000);
    }
    PyServer(const PyServer&) = delete;
    PyServer& operator=(const PyServer&) = delete;
    QString url(const QString& path, const char* scheme = "http") const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(port).arg(path);
    }
    int port = 0;
    QProcess proc;
};
