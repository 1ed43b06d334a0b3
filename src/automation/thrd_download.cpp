#include "thrd_download.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <atomic>
#include <cmath>
#include <curl/curl.h>

#include "audio_netstream.h"
#include "cv_http.h"
#include "cv_scheduler_views.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "mainthread.h"
#include "service_hooks.h"

namespace {

std::atomic<int> gRunning{0};

QString Masked(const QString& S) { return hv_utils::CleanStreamURL(S, true); }

// Where the bytes go: "<file>.part", or nowhere.
struct TTarget {
    QFile File;
    qint64 Size = 0;
    bool Discard = true;
    bool Write(const char* p, qint64 n) {
        Size += n;
        return Discard || File.write(p, n) == n;
    }
};

size_t CurlWrite(char* p, size_t size, size_t n, void* user) {
    auto* t = static_cast<TTarget*>(user);
    return t->Write(p, qint64(size * n)) ? size * n : 0;
}

bool OpenTarget(TTarget& T, const QString& FileName, QString& Error) {
    if (FileName.isEmpty()) return true;
    T.Discard = false;
    T.File.setFileName(FileName + QStringLiteral(".part"));
    if (!T.File.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Error = T.File.errorString();
        return false;
    }
    return true;
}

// Closes the target; on success the ".part" file replaces the file.
bool FinishTarget(TTarget& T, const QString& FileName, bool Ok, QString& Error) {
    if (T.Discard) return Ok;
    T.File.close();
    if (!Ok) {
        T.File.remove();
        return false;
    }
    QFile::remove(FileName);
    if (!T.File.rename(FileName)) {
        Error = T.File.errorString();
        T.File.remove();
        return false;
    }
    return true;
}

void ReportError(const QString& S) { cv_utils::ReportPlaybackError(QStringLiteral("Download file error: ") + S); }

} // namespace

TDownloadThrd::TDownloadThrd(const QString& ACmd) : THvThread(true), InCmd(ACmd) {
    FreeOnTerminate = true;
    FRunningEventId = cv_scheduler::AddRunningEvent(Masked(ACmd));
    ++gRunning;
}

TDownloadThrd::~TDownloadThrd() {
    const qint32 id = FRunningEventId;
    platform::queueInMainThread([id] { cv_scheduler::RemoveRunningEvent(id); });
    --gRunning;
}

void TDownloadThrd::Execute() {
    NameThreadForDebugging("DownloadThrd");
    QString rest = InCmd.mid(9);
    bool podcast = false, todayOnly = false;
    if (rest.startsWith(QLatin1String("podcast_today "))) {
        rest = rest.mid(14);
        podcast = todayOnly = true;
    } else if (rest.startsWith(QLatin1String("podcast "))) {
        rest = rest.mid(8);
        podcast = true;
    }
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    QString address = blank < 0 ? rest : rest.left(blank);
    QString fileName = blank < 0 ? QString() : rest.mid(blank + 1);
    if (podcast) {
        QString feedTitle, episodeTitle;
        address = audio_netstream::GetPodcastEpisodeURL(address, feedTitle, episodeTitle, todayOnly);
    }
    QString error;
    TTarget target;
    if (!OpenTarget(target, fileName, error)) {
        ReportError(error);
        return;
    }
    bool ok = true;
    if (address.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        cv_http::THTTPClient* c = cv_http::CreateHTTPClient();
        c->MaxResponseSize = 0;
        c->TotalTimeout = 0;
        QByteArray body;
        ok = c->Get(address, body);
        if (ok)
            ok = target.Write(body.constData(), body.size());
        else
            error = c->ErrorText();
        cv_http::FreeHTTPClient(c);
        if (!ok && error.isEmpty()) error = target.File.errorString();
    } else if (address.startsWith(QLatin1String("ftp"), Qt::CaseInsensitive)) {
        target.File.close();
        const QString part = target.Discard ? QString() : fileName + QStringLiteral(".part");
        qint64 size = 0;
        ok = thrd_download::FTPDownload(address, part, error, size);
        target.Size = size;
    }
    if (!FinishTarget(target, fileName, ok, error)) {
        ReportError(Masked(error));
        return;
    }
    const QString shown = fileName.isEmpty() ? QStringLiteral("NUL") : fileName;
    const qint64 size = target.Size;
    const bool skipped = todayOnly && address.isEmpty();
    const QString addr = Masked(address);
    platform::runInMainThread([=] {
        if (skipped)
            cv_report::AddReport(QStringLiteral("Download skipped: no podcast for today"), rtNone);
        else
            cv_report::AddReport(QStringLiteral("Download complete [%1] (%2 Kbytes saved to %3)")
                                     .arg(addr, QLocale().toString(qint64(std::llround(double(size) / 1024.0))), shown),
                                 rtNone);
    });
}

namespace thrd_download {

bool FTPDownload(const QString& AUrl, const QString& AFileName, QString& AError, qint64& ASize) {
    QString url = AUrl;
    url.replace(QLatin1String("%20"), QLatin1String(" "));
    const QUrl u(url, QUrl::TolerantMode);
    if (!u.isValid() || u.host().isEmpty()) {
        AError = QStringLiteral("Invalid address");
        return false;
    }
    const int port = u.port(21);
    const QString user = u.userName().isEmpty() ? QStringLiteral("anonymous") : u.userName();
    const QString password = u.password();
    QUrl target;
    target.setScheme(QStringLiteral("ftp"));
    target.setHost(u.host());
    target.setPort(port);
    target.setPath(u.path());
    TTarget t;
    if (!AFileName.isEmpty()) {
        t.Discard = false;
        t.File.setFileName(AFileName);
        if (!t.File.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            AError = t.File.errorString();
            return false;
        }
    }
    CURL* c = curl_easy_init();
    if (!c) {
        AError = QStringLiteral("libcurl failed to start");
        return false;
    }
    const QByteArray urlBytes = target.toEncoded();
    const QByteArray userBytes = user.toUtf8(), passBytes = password.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, userBytes.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, passBytes.constData());
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    // Passive mode exactly when a password is given; active mode otherwise.
    if (password.isEmpty()) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CurlWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 25000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    ASize = t.Size;
    if (!t.Discard) t.File.close();
    if (rc != CURLE_OK) {
        AError = QString::fromUtf8(err[0] ? err : curl_easy_strerror(rc));
        return false;
    }
    return true;
}

void StartDownload(const QString& ACmd) { (new TDownloadThrd(ACmd))->Start(); }

void WaitDownloads() {
    platform::waitServingMainThread([] { return gRunning.load() == 0; }, 60000);
    platform::serveMainThreadCalls();
}

} // namespace thrd_download
