// A test certificate authority made by openssl at test time, and the loopback HTTPS server of
// tests/data/http_test_server.py with a certificate for 127.0.0.1 signed by it.
#pragma once
#include "cv_http.h"
#include "py_server.h"
#include "test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

// A CA (ca.pem) and a server certificate for 127.0.0.1, localhost and srv1..srv3.localhost
// (loopback names of several hosts) signed by it
// (server.pem, server.key) in `dir`; false when openssl failed.
inline bool MakeTestCertificates(const QString& dir) {
    QString out;
    const QString ext = dir + "/san.ext";
    testutil::writeFile(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:srv1.localhost,DNS:srv2.localhost,DNS:srv3.localhost\n");
    return testutil::runTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key",
                                         "-out", dir + "/ca.pem", "-subj", "/CN=Corvanta Test CA", "-days", "2"}, &out) &&
           testutil::runTool("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/server.key", "-out",
                                         dir + "/server.csr", "-subj", "/CN=127.0.0.1"}, &out) &&
           testutil::runTool("openssl", {"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                                         dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2",
                                         "-extfile", ext}, &out);
}

// http_test_server.py over HTTPS with a certificate of its own CA; port stays 0 when the
// certificates or the server could not be made. Trust() makes the program's HTTP clients
// trust that CA (and only it) until Untrust().
class HttpsTestServer {
public:
    HttpsTestServer() {
        if (!FDir.isValid() || !MakeTestCertificates(FDir.path())) return;
        FServer = std::make_unique<PyServer>("http_test_server.py", QStringList{"--cert", FDir.filePath("server.pem"), "--key",
                                                                                 FDir.filePath("server.key")});
        port = FServer->port;
    }
    QString caFile() const { return FDir.filePath("ca.pem"); }
    void Trust() const { cv_http::SetCAFile(caFile()); }
    static void Untrust() { cv_http::SetCAFile(QString()); }
    // "127.0.0.1:port", as the host settings take it.
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    QString url(const QString& path) const { return QStringLiteral("https://%1%2").arg(hostPort(), path); }

    // Later requests of `path` get this answer (after `delaySeconds`; with a Location when
    // `location` is set). Needs Trust() (the control request goes over the same TLS).
    bool Answer(const QString& path, int status, const QByteArray& body, double delaySeconds = 0,
                const QString& location = QString()) const {
        QJsonObject o{{"path", path}, {"status", status}, {"body", QString::fromUtf8(body)}, {"delay", delaySeconds}};
        if (!location.isEmpty()) o.insert("location", location);
        cv_http::THTTPClient c;
        QByteArray reply;
        return c.Post(url("/control"), QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json", reply);
    }
    // The multipart requests received so far.
    QJsonArray Uploads() const {
        cv_http::THTTPClient c;
        QByteArray reply;
        if (!c.Get(url("/uploads"), reply)) return {};
        return QJsonDocument::fromJson(reply).array();
    }
    // The bytes of part `name` of upload `index`.
    static QByteArray PartBytes(const QJsonObject& AUpload, const QString& name) {
        for (const QJsonValue& p : AUpload.value("parts").toArray())
            if (p.toObject().value("name").toString() == name)
                return QByteArray::fromBase64(p.toObject().value("data").toString().toLatin1());
        return {};
    }

    int port = 0;

private:
    QTemporaryDir FDir;
    std::unique_ptr<PyServer> FServer;
};
