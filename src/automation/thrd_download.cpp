#include "thrd_download.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <atomic>
#include <cmath>
#include <memory>
#include <curl/curl.h>

#include "audio_netstream.h"
#include "cv_http.h"
#include "cv_scheduler_views.h"
#include "cv_utils_state.h"
#include "hv_utils_items.h"
#include "hv_utils_persist.h"
#include "mainthread.h"
#include "service_hooks.h"

namespace {

std::atomic<int> gDownloadsRunning{0};

// The largest file "download" stores: an address of a live stream given by mistake would
// otherwise fill the disk. 2 GiB is far above any bulletin, programme or ad a station
// fetches this way.
constexpr qint64 kMaxDownloadSize = qint64(2) << 30;
std::atomic<qint64> gMaxDownloadSize{kMaxDownloadSize};

QString Masked(const QString& S) { return hv_utils::CleanStreamURL(S, true); }

// Where the bytes go as they arrive: a checked writer on the file, or nowhere; never more
// than the cap. Nothing reaches the file until Finish: the old file stays whole until the new
// one is complete on the disk.
struct TTarget {
    std::unique_ptr<hv_utils::TCheckedFileWriter> File; // none: the bytes are discarded
    QString FileName;
    qint64 Size = 0; // bytes taken (written to the file when there is one)
    qint64 Cap = gMaxDownloadSize.load();
    bool TooLarge = false;
    bool Write(const char* p, qint64 n) {
        if (Size + n > Cap) {
            TooLarge = true;
            return false;
        }
        if (File && !File->Write(p, n)) return false;
        Size += n;
        return true;
    }
    bool WriteFailed() const { return File && !File->ErrorString().isEmpty(); }
    QString WriteErrorText(const QString& Why) const { return QStringLiteral("Cannot write \"%1\": %2").arg(FileName, Why); }
    QString TooLargeText() const { return QStringLiteral("The download is larger than the limit of %1 bytes").arg(Cap); }
    // Why a transfer that was cut short on this side ended; empty when it was not.
    QString OwnError() const {
        if (TooLarge) return TooLargeText();
        if (WriteFailed()) return WriteErrorText(File->ErrorString());
        return {};
    }
};

size_t CurlWrite(char* p, size_t size, size_t n, void* user) {
    auto* t = static_cast<TTarget*>(user);
    return t->Write(p, qint64(size * n)) ? size * n : 0;
}

bool OpenTarget(TTarget& T, const QString& FileName, QString& Error) {
    if (FileName.isEmpty()) return true;
    T.FileName = FileName;
    T.File = std::make_unique<hv_utils::TCheckedFileWriter>(FileName);
    if (!T.File->Open()) {
        Error = QStringLiteral("Cannot create \"%1\": %2").arg(FileName, T.File->ErrorString());
        return false;
    }
    return true;
}

// Ends the target: after a transfer that succeeded, the whole new file replaces the file
// (flushed, synced and checked first); otherwise, or when that fails, the file stays as it was
// and nothing of the download is left.
bool FinishTarget(TTarget& T, bool Ok, QString& Error) {
    if (!T.File) return Ok;
    if (!Ok) {
        T.File->Cancel();
        return false;
    }
    const QString why = T.File->Commit();
    if (!why.isEmpty()) {
        Error = T.WriteErrorText(why);
        return false;
    }
    return true;
}

// The FTP transfer of the address into the target; false with the error text.
bool FtpTransfer(const QString& AUrl, TTarget& t, QString& AError) {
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
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.Cap));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    char err[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) {
        AError = t.OwnError();
        if (AError.isEmpty())
            AError = rc == CURLE_FILESIZE_EXCEEDED ? t.TooLargeText() : QString::fromUtf8(err[0] ? err : curl_easy_strerror(rc));
        return false;
    }
    return true;
}

void ReportError(const QString& S) { cv_utils::ReportPlaybackError(QStringLiteral("Download file error: ") + S); }

} // namespace

TDownloadThrd::TDownloadThrd(const QString& ACmd) : THvThread(true), InCmd(ACmd) {
    FreeOnTerminate = true;
    FRunningEventId = cv_scheduler::AddRunningEvent(Masked(ACmd));
    ++gDownloadsRunning;
}

TDownloadThrd::~TDownloadThrd() {
    const qint32 id = FRunningEventId;
    platform::queueInMainThread([id] { cv_scheduler::RemoveRunningEvent(id); });
    --gDownloadsRunning;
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
    // A download that fetches nothing never replaces the file: a feed that cannot be fetched
    // or read, a feed without an episode and an address of another kind are errors. Only a
    // today-only podcast without an episode of today leaves an empty file.
    bool noEpisodeToday = false;
    if (podcast) {
        const QString feed = address;
        QString feedTitle, episodeTitle, feedError;
        address = audio_netstream::GetPodcastEpisodeURL(feed, feedTitle, episodeTitle, todayOnly, &feedError);
        if (!feedError.isEmpty()) {
            ReportError(feedError); // its address has no login in it
            return;
        }
        if (address.isEmpty() && !todayOnly) {
            ReportError(QStringLiteral("no episode in the podcast feed %1").arg(Masked(feed)));
            return;
        }
        noEpisodeToday = address.isEmpty();
    }
    const bool http = address.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
    const bool ftp = address.startsWith(QLatin1String("ftp"), Qt::CaseInsensitive);
    if (!noEpisodeToday && !http && !ftp) {
        ReportError(QStringLiteral("unsupported address %1").arg(Masked(address)));
        return;
    }
    QString error;
    TTarget target;
    if (!OpenTarget(target, fileName, error)) {
        ReportError(error);
        return;
    }
    bool ok = true;
    if (http) {
        // The body goes to the target as it arrives: memory stays flat whatever comes.
        cv_http::THTTPClient* c = cv_http::CreateHTTPClient();
        c->MaxResponseSize = target.Cap;
        c->TotalTimeout = 0; // a long file over a slow line may take its time; a stall ends it
        c->OnBody = [&target](const char* AData, qint64 ASize) { return target.Write(AData, ASize); };
        QByteArray errorBody;
        ok = c->Get(address, errorBody);
        if (!ok) {
            error = target.OwnError();
            if (error.isEmpty()) error = c->ErrorText();
        }
        cv_http::FreeHTTPClient(c);
    } else if (ftp) {
        ok = FtpTransfer(address, target, error);
    }
    if (!FinishTarget(target, ok, error)) {
        ReportError(Masked(error));
        return;
    }
    const QString shown = fileName.isEmpty() ? QStringLiteral("NUL") : fileName;
    // Counted from what was written: the whole file is in place now.
    const qint64 size = target.File ? target.File->Written() : target.Size;
    const QString addr = Masked(address);
    platform::runInMainThread([=] {
        if (noEpisodeToday)
            cv_report::AddReport(QStringLiteral("Download skipped: no podcast for today"), rtNone);
        else
            cv_report::AddReport(QStringLiteral("Download complete [%1] (%2 Kbytes saved to %3)")
                                     .arg(addr, QLocale().toString(qint64(std::llround(double(size) / 1024.0))), shown),
                                 rtNone);
    });
}

namespace thrd_download {

bool FTPDownload(const QString& AUrl, const QString& AFileName, QString& AError, qint64& ASize) {
    TTarget t;
    ASize = 0;
    if (!OpenTarget(t, AFileName, AError)) return false;
    const bool ok = FtpTransfer(AUrl, t, AError);
    if (!FinishTarget(t, ok, AError)) return false;
    ASize = t.Size;
    return true;
}

void StartDownload(const QString& ACmd) { (new TDownloadThrd(ACmd))->Start(); }

void SetMaxDownloadSize(qint64 ABytes) { gMaxDownloadSize = ABytes > 0 ? ABytes : kMaxDownloadSize; }

void WaitDownloads() {
    // The downloads' own calls (their report lines) run meanwhile, nothing else.
    const std::vector<platform::CallerKey> downloads{ThreadClassKey<TDownloadThrd>()};
    platform::waitServingMainThread([] { return gDownloadsRunning.load() == 0; }, 60000, downloads);
    platform::serveMainThreadCalls(downloads);
}

} // namespace thrd_download
