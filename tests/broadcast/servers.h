// Loopback servers of the report tests (python3 scripts of tests/data) and a test CA.
#pragma once
#include "test_util.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

// Starts `script` with `args`; the first line of its output is the port it listens on.
class PyServer {
public:
    PyServer(const QString& script, const QStringList& args, const QString& python = "python3") {
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(python, QStringList{testutil::dataDir() + "/" + script} + args);
        if (!proc.waitForStarted(60000)) return;
        QDeadlineTimer deadline(60000);
        while (port == 0 && !deadline.hasExpired() && proc.state() == QProcess::Running) {
            if (proc.canReadLine() || proc.waitForReadyRead(int(deadline.remainingTime())))
                if (proc.canReadLine()) port = proc.readLine().trimmed().toInt();
        }
    }
    ~PyServer() {
        proc.kill();
        proc.waitForFinished(5000);
    }
    QString url(const QString& path, const char* scheme = "http") const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(port).arg(path);
    }
    int port = 0;
    QProcess proc;
};

// The Debian interpreter, which carries the distribution's modules (aiosmtpd).
inline QString SystemPython() { return QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A CA (ca.pem) and a server certificate for 127.0.0.1 and localhost signed by it
// (server.pem, server.key) in `dir`; false when openssl failed.
inline bool MakeTestCertificates(const QString& dir) {
    QString out;
    const QString ext = dir + "/san.ext";
    testutil::writeFile(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    return testutil::runTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key",
                                         "-out", dir + "/ca.pem", "-subj", "/CN=Corvanta Test CA", "-days", "2"}, &out) &&
           testutil::runTool("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/server.key", "-out",
                                         dir + "/server.csr", "-subj", "/CN=127.0.0.1"}, &out) &&
           testutil::runTool("openssl", {"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                                         dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2",
                                         "-extfile", ext}, &out);
}
