#include "cv_http.h"

#include "hv_inifile.h"

#include <QFile>
#include <QUrl>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace cv_http {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using SteadyClock = std::chrono::steady_clock;

std::mutex caLock;
QByteArray caFile; // empty: the system store

struct Transfer {
    QByteArray* body = nullptr;
    const std::function<bool(const char*, qint64)>* sink = nullptr;
    qint64 sunk = 0;
    bool sinkRefused = false;
    QByteArray contentType;
    QByteArray statusLine;
    int status = 0; // the code of statusLine
    SteadyClock::time_point lastActivity;
    curl_off_t lastBytes = 0;
    int readTimeoutMs = 0;
    bool readTimedOut = false;
    qint64 maxBody = 0;
    bool tooLarge = false;
    bool requireLength = false;
    bool hasLength = false;
    bool noLength = false;
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    const std::function<void(qint64, qint64)>* progress = nullptr;
    curl_off_t reportedBytes = -1;
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    if (t->requireLength && !t->hasLength) {
        t->noLength = true;
        return 0;
    }
    // The body of a successful reply goes to the sink as it arrives; the bodies of redirects,
    // challenges and errors stay in memory (within the cap).
    const bool toSink = t->sink && *t->sink && t->status >= 200 && t->status < 300;
    if (toSink) {
        if (t->maxBody > 0 && t->sunk + n > t->maxBody) {
            t->tooLarge = true;
            return 0;
        }
        t->sunk += n;
        t->lastActivity = SteadyClock::now();
        if (!(*t->sink)(data, n)) {
            t->sinkRefused = true;
            return 0;
        }
        return size * count;
    }
    if (t->maxBody > 0 && t->body->size() + n > t->maxBody) {
        // Over the cap: end the transfer (a short count makes libcurl stop) and free the memory.
        t->tooLarge = true;
        t->body->clear();
        t->body->squeeze();
        return 0;
    }
    t->body->append(data, static_cast<qsizetype>(n));
    t->lastActivity = SteadyClock::now();
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    t->lastActivity = SteadyClock::now();
    if (line.startsWith("HTTP/")) {
        // A new response (after a redirect or a challenge): forget the previous one.
        t->statusLine = line;
        t->status = line.split(' ').value(1).toInt();
        t->hasLength = false;
        t->contentType.clear();
        t->body->clear();
    } else if (line.toLower().startsWith("content-length:")) {
        t->hasLength = true;
    } else if (line.toLower().startsWith("content-type:")) {
        t->contentType = line.mid(13).trimmed();
    }
    return size * count;
}

// Aborts the transfer when nothing has arrived for the read time-out.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
    // The body's progress (that of a reply about to be replaced by a redirect's target too).
    if (t->progress && *t->progress && dlnow != t->reportedBytes && t->status >= 200 && t->status < 300) {
        t->reportedBytes = dlnow;
        (*t->progress)(static_cast<qint64>(dlnow), static_cast<qint64>(dltotal));
    }
    const auto now = SteadyClock::now();
    if (dlnow + ulnow != t->lastBytes) {
        t->lastBytes = dlnow + ulnow;
        t->lastActivity = now;
        return 0;
    }
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count();
    if (t->readTimeoutMs > 0 && idle > t->readTimeoutMs) {
        t->readTimedOut = true;
        return 1;
    }
    return 0;
}

// "http://user:secret@host/x" without its credentials, for error texts.
QString safeUrl(const QString& url) {
    QUrl u(url);
    u.setUserInfo(QString());
    return u.toString();
}

} // namespace

THTTPClient::THTTPClient() {
    globalInit();
    FCurl = curl_easy_init();
}

THTTPClient::~THTTPClient() {
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

bool THTTPClient::Get(const QString& url, QByteArray& body) {
    return Perform(url, nullptr, QString(), body);
}

bool THTTPClient::Post(const QString& url, const QByteArray& data, const QString& contentType, QByteArray& body) {
    return Perform(url, &data, contentType, body);
}

bool THTTPClient::PostMultipart(const QString& url, const QList<TFormPart>& AParts, QByteArray& body) {
    // A file that cannot be read fails before anything is sent.
    for (const TFormPart& p : AParts) {
        if (p.FilePath.isEmpty()) continue;
        QFile f(p.FilePath);
        if (!f.open(QIODevice::ReadOnly)) {
            body.clear();
            FResponseCode = 0;
            FErrorText = QStringLiteral("HTTP request to %1 failed: cannot read %2: %3").arg(safeUrl(url), p.FilePath, f.errorString());
            return false;
        }
    }
    return Perform(url, nullptr, QString(), body, &AParts);
}

bool THTTPClient::Perform(const QString& url, const QByteArray* postData, const QString& contentType,
                          QByteArray& body, const QList<TFormPart>* AParts) {
    body.clear();
    FResponseCode = 0;
    FErrorText.clear();
    FContentType.clear();
    FEffectiveUrl = url;
    CURL* c = static_cast<CURL*>(FCurl);
    if (!c) {
        FErrorText = QStringLiteral("HTTP client could not be created");
        return false;
    }
    curl_easy_reset(c);

    Transfer t;
    t.body = &body;
    t.sink = &OnBody;
    t.readTimeoutMs = ReadTimeout;
    t.cancel = Cancel;
    t.progress = &OnProgress;
    t.maxBody = MaxResponseSize > 0 ? MaxResponseSize : 0;
    t.requireLength = RequireLength;
    t.lastActivity = SteadyClock::now();
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = UserAgent.toUtf8();
    const QByteArray user = UserName.toUtf8();
    const QByteArray pass = Password.toUtf8();

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    const char* protocols = HttpsOnly ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout > 0 ? ConnectTimeout : 0));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(TotalTimeout > 0 ? TotalTimeout : 0));
    // A declared length over the cap is refused before the body is read.
    if (t.maxBody > 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBody));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, HandleRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(RedirectMaximum));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // TLS 1.2 or later; peer certificate and host name are verified (libcurl's defaults,
    // stated so that nothing can turn them off by accident).
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    ApplyCAFile(c);
    if (!UserName.isEmpty() || !Password.isEmpty()) {
        // More than one method: libcurl asks the server first and answers its challenge, so
        // credentials never travel with the first request. They are not sent on to another
        // host after a redirect.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : CustomHeaders)
        headers = curl_slist_append(headers, (name + ": " + value).constData());
    QByteArray contentTypeHeader;
    if (postData) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postData->constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData->size()));
        if (!contentType.isEmpty()) {
            contentTypeHeader = "Content-Type: " + contentType.toUtf8();
            headers = curl_slist_append(headers, contentTypeHeader.constData());
        }
    }
    // The multipart body: fields from memory, files streamed from disk by libcurl.
    curl_mime* mime = nullptr;
    if (AParts) {
        mime = curl_mime_init(c);
        for (const TFormPart& p : *AParts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.Name.constData());
            // libcurl copies names and data.
            if (!p.FilePath.isEmpty()) {
                curl_mime_filedata(part, p.FilePath.toLocal8Bit().constData());
            } else {
                curl_mime_data(part, p.Data.constData(), static_cast<size_t>(p.Data.size()));
            }
            if (!p.FileName.isEmpty())
                curl_mime_filename(part, p.FileName.constData());
            if (!p.ContentType.isEmpty())
                curl_mime_type(part, p.ContentType.constData());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    }
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    const auto started = SteadyClock::now();
    const CURLcode rc = curl_easy_perform(c);
    if (headers)
        curl_slist_free_all(headers);
    if (mime) {
        curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(mime);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &FResponseCode);
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        FEffectiveUrl = QString::fromUtf8(effective);
    FContentType = t.contentType;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    if (rc != CURLE_OK) {
        // A time-out after the connection stood, or one that took the whole request's time,
        // is the total limit's; an earlier one the connect limit's.
        curl_off_t connectUs = 0;
        const bool connected = curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectUs) == CURLE_OK && connectUs > 0;
        const bool ranTheWholeLimit =
            SteadyClock::now() - started >= std::chrono::milliseconds(TotalTimeout) - std::chrono::milliseconds(10);
        QString reason;
        if (t.cancelled)
            reason = QStringLiteral("Cancelled");
        else if (t.noLength)
            reason = QStringLiteral("Reply without a length refused");
        else if (t.sinkRefused)
            reason = QStringLiteral("The body could not be stored");
        else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            reason = QStringLiteral("Reply larger than the limit of %1 bytes").arg(t.maxBody);
        else if (t.readTimedOut)
            reason = QStringLiteral("Read timed out after %1 ms").arg(ReadTimeout);
        else if (rc == CURLE_OPERATION_TIMEDOUT && TotalTimeout > 0 && (connected || ranTheWholeLimit))
            reason = QStringLiteral("Request took longer than the limit of %1 ms").arg(TotalTimeout);
        else if (rc == CURLE_OPERATION_TIMEDOUT)
            reason = QStringLiteral("Connection timed out: %1").arg(QString::fromUtf8(errbuf));
        else if (rc == CURLE_UNSUPPORTED_PROTOCOL && HttpsOnly)
            reason = QStringLiteral("Only https addresses are allowed (%1)").arg(QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
        else
            reason = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        FErrorText = QStringLiteral("HTTP request to %1 failed: %2").arg(safeUrl(url), reason);
        // No partial body of a failed transfer is handed on.
        body.clear();
        body.squeeze();
        return false;
    }
    if (FResponseCode < 200 || FResponseCode >= 300) {
        QString status = QString::fromLatin1(t.statusLine);
        if (status.isEmpty())
            status = QStringLiteral("HTTP %1").arg(FResponseCode);
        FErrorText = QStringLiteral("HTTP request to %1 failed: %2").arg(safeUrl(url), status);
        return false;
    }
    return true;
}

THTTPClient* CreateHTTPClient() {
    return new THTTPClient();
}

void FreeHTTPClient(THTTPClient* client) {
    delete client;
}

QString DecodeBody(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray lower = contentType.toLower();
    const qsizetype cs = lower.indexOf("charset=");
    if (cs >= 0) {
        QByteArray charset = lower.mid(cs + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
        if (charset == "utf-8" || charset == "utf8")
            return QString::fromUtf8(body);
        if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii")
            return QString::fromLatin1(body);
    }
    return hv_inifile::DecodeText(body);
}

QString HTTPGet(const QString& url, const QString& user, const QString& password, const THTTPGetLimits& limits) {
    THTTPClient client;
    client.ConnectTimeout = 15000;
    client.ReadTimeout = 15000;
    client.TotalTimeout = limits.TotalTimeout;
    client.MaxResponseSize = limits.MaxResponseSize;
    client.UserName = user;
    client.Password = password;
    QByteArray body;
    if (!client.Get(url, body))
        throw EHTTPError(client.ErrorText(), client.ResponseCode());
    return DecodeBody(body, client.ContentType());
}

void SetCAFile(const QString& FileName) {
    std::lock_guard lock(caLock);
    caFile = FileName.toLocal8Bit();
}

QString CAFile() {
    std::lock_guard lock(caLock);
    return QString::fromLocal8Bit(caFile);
}

void ApplyCAFile(void* Curl) {
    std::lock_guard lock(caLock);
    if (!caFile.isEmpty())
        curl_easy_setopt(static_cast<CURL*>(Curl), CURLOPT_CAINFO, caFile.constData());
}

} // namespace cv_http
