// Workers of the now-playing export: the FTP upload of the document and picture (libcurl,
// explicit TLS when asked) and the configured HTTP requests and program runs.
#include "cv_export.h"
#include "cv_export_jobs.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <curl/curl.h>
#include <memory>

#include "com_settings.h"
#include "com_settings_types.h"
#include "cv_http.h"
#include "cv_songrequest.h"
#include "cv_utils_macros.h"
#include "hv_inifile.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"

namespace cv_export {

namespace {

// Number of the THTTPThrd created last. Ids start at 1, so the initial 0 matches no job.
std::atomic<quint64> gLastHTTP{0};

// ---- FTP ---------------------------------------------------------------------------------------

struct TReadCtx {
    // Not owned: the array must outlive the transfer that reads from it.
    const QByteArray* Data;
    qsizetype Pos = 0;
};

// Hands libcurl the next piece of the data and moves Pos on. With a buffer of 16384 bytes, 40000
// bytes go out as 16384, 16384 and 7232; a further call would return 0, which means the end.
size_t ReadCb(char* buf, size_t size, size_t n, void* user) {
    auto* c = static_cast<TReadCtx*>(user);
    const size_t left = size_t(c->Data->size() - c->Pos);
    const size_t k = std::min(left, size * n);
    memcpy(buf, c->Data->constData() + c->Pos, k);
    c->Pos += qsizetype(k);
    return k;
}

size_t WriteCb(char* buf, size_t size, size_t n, void* user) {
    auto* out = static_cast<QByteArray*>(user);
    // Caps the memory an endless listing could take: no more is added once 1 MiB is reached. The
    // full count is still returned, because libcurl treats a smaller one as a write error and
    // aborts.
    if (out->size() < (1 << 20)) out->append(buf, qsizetype(size * n));
    return size * n;
}

// Uploads the document and then the picture, or the picture alone. Without a picture it looks for
// an old one in the remote folder and deletes it. All transfers share one curl handle, so options
// set for one step stay in force for the next unless they are reset.
class TFTPThrd : public TExportJob {
public:
    TFTPThrd(QByteArray Text, bool PictureOnly, const QString& PictureFN)
        : TExportJob(etFTP), S(std::move(Text)), FPictureOnly(PictureOnly) {
        // Settings are copied here, on the thread that creates the job, so Execute never reads
        // them while they may be changing.
        const TPlayerIni* p = com_settings::PlayerIni();
        if (p) {
            FServer = p->sFTPServer;
            FPort = p->iFTPPort;
            FUser = p->sFTPUser;
            FPassword = p->sFTPPassword;
            FPasv = p->bFTPPasv;
            FTLS = p->FTPUseTLS == 1;
            Dir = p->sFTPDir;
        }
        // Only the last part of the local path is used as the remote name. Backslashes are turned
        // first, since QFileInfo splits at "/" here: "D:\out\np.xml" gives "np.xml".
        ExportFN = QFileInfo(QString(com_settings::GetXMLExportFileName()).replace(u'\\', u'/')).fileName();
        ExportArtworkFN = QFileInfo(QString(PictureFN).replace(u'\\', u'/')).fileName();
    }
    QString What() const override { return QStringLiteral("FTP upload to ") + FServer; }
    // Has to be called before RunJob, as a worker may start the job at once. A null pointer means
    // "delete the remote picture", while an empty array would be uploaded as an empty file.
    void SetPictureStream(const QByteArray* Picture) {
        FHasPicture = Picture != nullptr;
        if (Picture) PS = *Picture;
    }
    void Execute() override {
        CURL* c = curl_easy_init();
        if (!c) return ReportErrorNoNotify(QStringLiteral("FTP error: out of memory"));
        // Frees the handle on each of the many returns below.
        std::unique_ptr<CURL, void (*)(CURL*)> guard(c, curl_easy_cleanup);
        char err[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
        // libcurl calls the progress function only with NOPROGRESS at 0. A non-zero result aborts
        // the transfer, which is how CancelRunning ends an upload in progress; the "+" turns the
        // lambda into the plain function pointer that a variadic call needs.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, +[](void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            return Cancelling().load() ? 1 : 0;
        });
        // Keeps libcurl from using signals for its timeouts, which would hit the whole process and
        // not just this worker.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // The temporary byte arrays may die after each call, because libcurl copies string
        // options.
        curl_easy_setopt(c, CURLOPT_USERNAME, FUser.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, FPassword.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 8000L);
        // The limit of 18 seconds is for one transfer, not for the job: a document and a picture
        // may take up to 36 seconds together.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L + 8000L);
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, 10000L);
        curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
        // "-" asks for active mode with the default local address; without this option libcurl
        // uses passive mode.
        if (!FPasv) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
        if (FTLS) {
            curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); // AUTH TLS, then PROT P
            curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
            cv_http::ApplyCAFile(c);
        }
        const QString base = BaseUrl(c);
        // Performs what is set up on the handle and reports a failure with the step's name. The
        // general text for the code is used when libcurl left no detailed message.
        auto run = [&](const char* what) {
            const CURLcode r = curl_easy_perform(c);
            if (r == CURLE_OK) return true;
            ReportErrorNoNotify(QStringLiteral("FTP error: %1 (%2)")
                                    .arg(QString::fromUtf8(err[0] ? err : curl_easy_strerror(r)), QLatin1String(what)));
            return false;
        };
        if (!FPictureOnly) {
            // A document that fails ends the job, so no picture is put beside an outdated
            // document. An empty document name ends it too, without a report.
            if (!Upload(c, base, ExportFN, S) || !run("upload")) return;
        }
        if (ExportArtworkFN.isEmpty()) return;
        if (FHasPicture) {
            if (Upload(c, base, ExportArtworkFN, PS)) run("upload picture");
            return;
        }
        // No picture: a picture left from an earlier track is deleted.
        QByteArray listing;
        // Undoes the upload mode left by the document, so the same handle can receive data. The
        // base URL ends in "/", which makes the request a folder listing.
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_URL, base.toUtf8().constData());
        // Asks for bare names, one per line, so each line can be compared as a whole.
        curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteCb);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &listing);
        if (!run("list")) return;
        bool found = false;
        // FTP lines end in CR LF; trimmed takes off the CR that splitting at LF leaves behind.
        for (const QByteArray& line : listing.split('\n'))
            if (QString::fromUtf8(line.trimmed()) == ExportArtworkFN) found = true;
        // Deleting only what was listed avoids an error report for each track without artwork.
        if (!found) return;
        curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 0L);
        curl_slist* cmds = curl_slist_append(nullptr, QByteArray("DELE " + ExportArtworkFN.toUtf8()).constData());
        // The DELE goes out as a raw command, and NOBODY keeps the request from fetching the
        // listing again. libcurl holds only a pointer to the command list, so the option is
        // cleared before the list is freed.
        curl_easy_setopt(c, CURLOPT_QUOTE, cmds);
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        run("delete");
        curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(cmds);
    }

private:
    QString BaseUrl(CURL* c) {
        QString host = FServer.trimmed();
        // An IPv6 address needs brackets so that its colons are not taken for the port separator:
        // "::1" becomes "[::1]".
        if (host.contains(u':') && !host.startsWith(u'[')) host = u'[' + host + u']';
        QString url = QStringLiteral("ftp://%1:%2/").arg(host).arg(FPort);
        QString d = QString(Dir).replace(u'\\', u'/');
        // In an FTP URL a plain path is relative to the login folder. The encoded slash makes it
        // absolute: "/var/www" gives the path "/%2Fvar/www/", while "var/www" gives "/var/www/".
        if (d.startsWith(u'/')) url += QStringLiteral("%2F");
        // Each part is escaped by itself, so the slashes between them stay separators while a
        // blank becomes "%20". Empty parts from doubled slashes are dropped.
        for (const QString& part : d.split(u'/', Qt::SkipEmptyParts)) {
            char* e = curl_easy_escape(c, part.toUtf8().constData(), 0);
            url += QString::fromLatin1(e) + u'/';
            curl_free(e);
        }
        return url;
    }
    // Only sets up the handle; the transfer happens in the run call that follows. False means an
    // empty name and nothing was changed.
    bool Upload(CURL* c, const QString& base, const QString& name, const QByteArray& data) {
        if (name.isEmpty()) return false;
        char* e = curl_easy_escape(c, name.toUtf8().constData(), 0);
        const QByteArray url = (base + QString::fromLatin1(e)).toUtf8();
        curl_free(e);
        // A member and not a local, since libcurl keeps its address until the transfer runs after
        // this method has returned. Resetting it also puts the position back to 0 for the second
        // upload.
        FRead = TReadCtx{&data, 0};
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadCb);
        curl_easy_setopt(c, CURLOPT_READDATA, &FRead);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
        return true;
    }

    QByteArray S, PS;
    bool FPictureOnly, FHasPicture = false;
    QString FServer, FUser, FPassword, Dir, ExportFN, ExportArtworkFN;
    int FPort = 21;
    bool FPasv = true, FTLS = false;
    TReadCtx FRead{nullptr, 0};
};

// ---- HTTP and program runs ------------------------------------------------------------------

struct TReq {
    bool Enabled, NotifyPlayback;
    QString URL, RequestType;
    int HttpEncoding;
};

// Splits at blanks; double quotes group and are removed. False for an odd number of quotes.
bool SplitArgs(const QString& s, QStringList& out) {
    QString cur;
    bool quoted = false, have = false;
    for (QChar ch : s) {
        if (ch == u'"') {
            quoted = !quoted;
            // A quote alone marks an argument as present, so "" yields an empty argument instead
            // of vanishing. The line a "b c" "" gives three arguments: a, then b c, then an empty
            // one.
            have = true;
        } else if (!quoted && ch.isSpace()) {
            if (have) out << cur;
            cur.clear();
            have = false;
        } else {
            cur += ch;
            have = true;
        }
    }
    if (have) out << cur;
    return !quoted;
}

// Works through the configured requests one after another on a single worker, which lets IsUnicode
// be a member that is set anew for each request. The track, the texts and the picture are copies
// taken at construction.
class THTTPThrd : public TExportJob {
public:
    THTTPThrd(const TPlaylistEntry& AT, const QString& ACastTitle, const QString& AXML, const QByteArray& APicture)
        : TExportJob(etHTTP), T(AT), CastTitle(ACastTitle), FXML(AXML), FPicture(APicture) {
        static std::atomic<quint64> ids{0};
        FId = ++ids;
        const TPlayerIni* p = com_settings::PlayerIni();
        if (p) {
            for (int i = 0; i < p->HTTPReq()->Count(); ++i) {
                // Disabled rows are copied too, so that an index in Req stays the row number shown
                // in error messages.
                const THTTPRequest* r = p->HTTPReq()->GetItem(i);
                Req.push_back({r->Enabled, r->NotifyPlayback, r->URL, r->RequestType, r->HttpEncoding});
            }
            FUserAgent = p->HTTPRequestUserAgent;
            FTuneInHost = p->TuneInHost;
        }
        // The listener's message belongs to this track only if the last requested file is the same
        // one and was played recently: within its duration plus 600000 ms. A duration of 240000
        // allows 840000 ms, or 14 minutes.
        const auto& lp = cv_songrequest::SongRequests().LastPlayed;
        if (!lp.FN.isEmpty() && lp.FN.compare(T.Filename, Qt::CaseInsensitive) == 0 &&
            hv_utils::TickCount64() - lp.TS < qint64(T.Duration) + 600000)
            FRequestMsg = lp.Msg;
        // From here on, errors of older jobs are no longer reported, even if those jobs are still
        // running.
        gLastHTTP = FId;
    }
    QString What() const override { return QStringLiteral("HTTP requests for ") + T.Title; }
    void Execute() override {
        for (int i = 0; i < int(Req.size()); ++i) {
            const TReq& r = Req[size_t(i)];
            if (!r.Enabled) continue;
            if (r.URL.contains(u'@') && !r.URL.contains(u':')) continue; // an e-mail recipient
            if (!r.NotifyPlayback) continue;
            if (r.URL.toLower().startsWith(QLatin1String("run "))) RunProgram(i, r);
            else SendRequest(i, r);
        }
    }

private:
    // Decided on the main thread when the report is taken: only the thread created last
    // reports.
    void Report(const QString& Text) {
        // Copied out because the job may be destroyed before the queued function runs.
        const quint64 id = FId;
        hv_utils::QueueInMainThread([id, Text] {
            if (gLastHTTP.load() == id) ReportErrorNoNotify(Text);
        });
    }

    // For a URL the value is first turned into UTF-8 or ANSI bytes, as IsUnicode says, and then
    // percent-encoded. Program arguments pass through unchanged.
    QString Encode(const QString& v, bool Url) const {
        if (!Url) return v;
        return QString::fromLatin1(hv_utils::URLEncode(IsUnicode ? v.toUtf8() : hv_inifile::UnicodeToAnsi(v)));
    }

    // The export's own macros are set aside while the track macros are filled in, so neither
    // expansion sees the other's values.
    QString ExpandMacros(const QString& S, bool UrlEncode, const TPlaylistEntry& E) const {
        static const char* const names[] = {"%casttitle", "%xmldata", "%requestedmsg", "%artwork"};
        QString r = S;
        bool used[4] = {};
        for (int k = 0; k < 4; ++k)
            if (r.contains(QLatin1String(names[k]))) {
                // Each macro becomes its index between two control characters:
                // "a=%casttitle&b=%artwork" holds the marks 0 and 3 while FormatTitle runs. A
                // title that itself contains "%artwork" is therefore not expanded, as the second
                // loop looks for marks only.
                used[k] = true;
                r.replace(QLatin1String(names[k]), QStringLiteral("\x01%1\x01").arg(k));
            }
        qint32 flags = cv_utils::ftfWeather;
        if (UrlEncode) flags |= cv_utils::ftfURLEncode | (IsUnicode ? cv_utils::ftfUTF8 : 0);
        r = cv_utils::FormatTitle(r, E, flags);
        for (int k = 0; k < 4; ++k) {
            // Skipping unused macros also avoids building the base64 text of a picture nobody
            // asked for.
            if (!used[k]) continue;
            const QString v = k == 0 ? CastTitle : k == 1 ? FXML : k == 2 ? FRequestMsg : QString::fromLatin1(FPicture.toBase64());
            r.replace(QStringLiteral("\x01%1\x01").arg(k), Encode(v, UrlEncode));
        }
        return r;
    }

    // The line is cut into arguments before the macros are filled in, so a value never adds
    // or splits an argument; no shell is involved.
    void RunProgram(int i, const TReq& r) {
        IsUnicode = true;
        QStringList args;
        const QString err = QStringLiteral("HTTP Request (#%1) error [run program]: ").arg(i + 1);
        // mid(4) cuts off the "run " that Execute matched in any letter case.
        if (!SplitArgs(r.URL.mid(4), args)) return Report(err + QStringLiteral("unbalanced quotes"));
        for (QString& a : args) a = ExpandMacros(a, false, T);
        if (args.isEmpty() || args.first().isEmpty()) return;
        QString program = args.takeFirst();
        // A bare name is looked up in the PATH; a name with a slash must be an executable regular
        // file. Both failures leave the name empty and share one message.
        if (!program.contains(u'/')) program = QStandardPaths::findExecutable(program);
        else if (!QFileInfo(program).isFile() || !QFileInfo(program).isExecutable()) program.clear();
        if (program.isEmpty()) return Report(err + QStringLiteral("No such file or directory (2)"));
        qint64 pid = 0;
        const QString e = hv_utils::StartDetachedProcess(program, args, QString(), &pid);
        if (!e.isEmpty()) Report(err + e);
    }

    void SendRequest(int i, const TReq& r) {
        std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                                       cv_http::FreeHTTPClient);
        if (!FUserAgent.isEmpty()) client->UserAgent = FUserAgent;
        client->TotalTimeout = 30000;
        // Lets CancelRunning stop the request; the flag is passed by address, so a change made
        // during the transfer can be seen.
        client->Cancel = &Cancelling();
        // Must be set before ExpandMacros, whose encoding depends on it.
        IsUnicode = r.HttpEncoding == 0;
        TPlaylistEntry e = T;
        // For a URL that contains the TuneInHost setting, a track with a title but no artist has
        // its title split into both. The change is made on a copy, so the other requests still see
        // the track as it was.
        if (!FTuneInHost.isEmpty() && r.URL.contains(FTuneInHost, Qt::CaseInsensitive) && e.Artist.trimmed().isEmpty() &&
            !e.Title.trimmed().isEmpty()) {
            QString artist, title;
            hv_utils::ArtistTitleFromFileName(e.Title, artist, title);
            e.Artist = artist;
            e.Title = title;
        }
        const QString url = ExpandMacros(r.URL, true, e);
        QByteArray answer;
        bool ok = true;
        if (r.RequestType.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) {
            ok = client->Get(url, answer);
        } else if (r.RequestType.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0) {
            // For a POST the part after the first "?" becomes the body: a URL ending in "/add?t=1"
            // sends "t=1" to "/add". Without a "?" the body is empty.
            const qsizetype q = url.indexOf(u'?');
            const QString target = q < 0 ? url : url.left(q);
            const QByteArray form = q < 0 ? QByteArray() : PostFormBody(url.mid(q + 1));
            ok = client->Post(target, form, QStringLiteral("application/x-www-form-urlencoded"), answer);
        } else {
            // A request type other than GET or POST is skipped without a report.
            return;
        }
        if (!ok) {
            QString msg = client->ErrorText();
            // Adds the first 200 bytes of the server's answer, which often names the reason for a
            // 4xx or 5xx status.
            if (client->ResponseCode() >= 400 && !answer.isEmpty())
                msg += QStringLiteral(" \"%1\"").arg(QString::fromUtf8(answer.left(200)).trimmed());
            Report(QStringLiteral("HTTP Request (#%1) error: %2").arg(i + 1).arg(msg));
        }
    }

    TPlaylistEntry T;
    QString CastTitle, FXML, FUserAgent, FTuneInHost, FRequestMsg;
    QByteArray FPicture;
    std::vector<TReq> Req;
    bool IsUnicode = true;
    quint64 FId = 0;
};

} // namespace

QByteArray PostFormBody(const QString& Query) {
    static const char* hex = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : Query.toUtf8()) {
        // char may be signed, and a byte such as 0xC3 would then be negative, pass neither test
        // correctly and index outside the hex table. As unsigned it gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Text and picture are copied into the job, so the caller's arrays are free once this returns. The
// picture is set before the hand-over because the job may start at once.
void StartFTPThread(const QByteArray& Text, bool PictureOnly, const QString& PictureFN, const QByteArray* Picture) {
    auto t = std::make_unique<TFTPThrd>(Text, PictureOnly, PictureFN);
    t->SetPictureStream(Picture);
    RunJob(std::move(t));
}

void StartHTTPThread(const TPlaylistEntry& T, const QString& CastTitle, const QString& XML, const QByteArray& Picture) {
    RunJob(std::make_unique<THTTPThrd>(T, CastTitle, XML, Picture));
}

} // namespace cv_export
