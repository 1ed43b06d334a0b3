// Outgoing HTTP(S): every client of the program is made here the same way (time-outs,
// redirects, user agent, TLS 1.2 or later with certificate and host-name verification),
// over libcurl. A client belongs to one thread at a time; threads make their own.
#pragma once
#include <QByteArray>
#include <QList>
#include <functional>
#include <QPair>
#include <QString>
#include <atomic>
#include <stdexcept>

namespace cv_http {

// An HTTP failure: connection, time-out, TLS or an error status; what() is a clear text.
class EHTTPError : public std::runtime_error {
public:
    EHTTPError(const QString& text, long status = 0)
        : std::runtime_error(text.toStdString()), FText(text), FStatus(status) {}
    const QString& Text() const { return FText; }
    long Status() const { return FStatus; } // the HTTP status, 0 when none was received

private:
    QString FText;
    long FStatus;
};

inline constexpr const char* kDefaultUserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)";

// Limits of a client made by the factory: pages, feeds, statistics and uploads' answers fit
// well inside; callers that fetch more (downloads) raise them for their request.
inline constexpr int kDefaultTotalTimeout = 120000;               // ms
inline constexpr qint64 kDefaultMaxResponseSize = 16 * 1024 * 1024; // bytes

// Limits of HTTPGet (statistics pages, small XML and text answers).
struct THTTPGetLimits {
    int TotalTimeout = 60000;                 // ms for the whole request
    qint64 MaxResponseSize = 4 * 1024 * 1024; // bytes of the reply body
};

class THTTPClient {
public:
    THTTPClient();
    ~THTTPClient();
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    int ConnectTimeout = 25000; // ms
    int ReadTimeout = 25000;    // ms without receiving a byte
    // The whole request, redirects included, ends after this many ms (0 = no limit), so a
    // server that trickles bytes or a live stream cannot hold the caller.
    int TotalTimeout = kDefaultTotalTimeout;
    // The largest reply body kept, in bytes (0 = no limit); a larger reply ends the request
    // with an error and the body gathered so far is dropped.
    qint64 MaxResponseSize = kDefaultMaxResponseSize;
    // A reply whose body comes without a Content-Length is refused (the request fails).
    bool RequireLength = false;
    bool HandleRedirects = true;
    int RedirectMaximum = 15;
    // Only https, for the request and every redirect it follows (else http and https).
    bool HttpsOnly = false;
    QString UserAgent = QString::fromLatin1(kDefaultUserAgent);
    // Sent only when the server asks for authentication (a 401 challenge), never up front.
    QString UserName;
    QString Password;
    QList<QPair<QByteArray, QByteArray>> CustomHeaders;
    // When set, the body of a 2xx response is handed here as it arrives (and not kept in
    // `body`), within MaxResponseSize; a false return ends the request with an error. Error
    // bodies still land in `body`.
    std::function<bool(const char* AData, qint64 ASize)> OnBody;
    // When set, the request ends (failed) soon after the flag is (its owner's thread is told
    // to terminate, say).
    const std::atomic<bool>* Cancel = nullptr;
    // When set, called on the requesting thread whenever more of the reply's body has arrived:
    // the bytes so far and the length the server announced (0 when it announced none).
    std::function<void(qint64 AReceived, qint64 ATotal)> OnProgress;

    // One part of a multipart form: a field with Data, or a file streamed from FilePath (read
    // while the request is sent). FileName is the name given to the server (a file part
    // without one takes its path's name); ContentType is left to libcurl when empty.
    struct TFormPart {
        QByteArray Name;
        QByteArray Data;
        QString FilePath;
        QByteArray FileName;
        QByteArray ContentType;
    };

    // Performs the request; the body of a 2xx response lands in `body`. False on any failure
    // (error status included), with ErrorText() set and the error body in `body`.
    bool Get(const QString& url, QByteArray& body);
    bool Post(const QString& url, const QByteArray& data, const QString& contentType, QByteArray& body);
    // POST of a multipart/form-data body made of AParts, in order. A file part that cannot be
    // read fails the request.
    bool PostMultipart(const QString& url, const QList<TFormPart>& AParts, QByteArray& body);

    long ResponseCode() const { return FResponseCode; }
    const QString& ErrorText() const { return FErrorText; }
    // The response's Content-Type header (empty when none).
    const QByteArray& ContentType() const { return FContentType; }
    // The address after redirects.
    const QString& EffectiveUrl() const { return FEffectiveUrl; }

private:
    bool Perform(const QString& url, const QByteArray* postData, const QString& contentType, QByteArray& body,
                 const QList<TFormPart>* AParts = nullptr);

    void* FCurl = nullptr;
    long FResponseCode = 0;
    QString FErrorText;
    QByteArray FContentType;
    QString FEffectiveUrl;
};

// A new client set up as the program uses it; free it with FreeHTTPClient.
THTTPClient* CreateHTTPClient();
void FreeHTTPClient(THTTPClient* client);

// GET with 15 s connect and read time-outs and the total time and size limits of `limits`;
// User/Password are used only when the server asks for them. Returns the body as text
// (charset of the response, else UTF-8 or the ANSI code page). Raises EHTTPError on every
// failure, a reply over the size limit and a request over the time limit included.
QString HTTPGet(const QString& url, const QString& user = QString(), const QString& password = QString(),
                const THTTPGetLimits& limits = THTTPGetLimits());

// Decodes a response body by the charset of its Content-Type.
QString DecodeBody(const QByteArray& body, const QByteArray& contentType);

// The certificate authorities that every libcurl client of the program trusts: empty (the
// default) uses the system store; a PEM file replaces it (tests trust their own CA this way).
// Verification itself is never switched off.
void SetCAFile(const QString& FileName);
QString CAFile();
// Sets the CA file on a libcurl easy handle (CURL*) when one is set; for clients made
// outside this unit (SMTP).
void ApplyCAFile(void* Curl);

} // namespace cv_http
