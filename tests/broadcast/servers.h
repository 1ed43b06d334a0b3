// Loopback servers of the report tests (python3 scripts of tests/data) and a test CA.
#pragma once
#include "py_server.h"
#include "test_util.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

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
