/*
 * Delivers notices about the server, silence and errors to the configured HTTP requests and e-mail
 * addresses without holding up the caller. SendNotification checks that a row wants the notice and
 * builds a TRThread, which copies the settings it needs and is queued for a pool of detached
 * workers. A worker runs Execute, which sends row by row through SendEmails or SendHTTP and queues
 * failures for the main thread's log. gRunning counts each job from construction to destruction,
 * waiting ones included, and Shutdown relies on that. The e-mail throttle is shared by all workers
 * and has its own lock.
 */
#include "cv_notify.h"

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "cv_http.h"
#include "cv_report.h"
#include "hv_inifile.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "service_hooks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace cv_notify {

// Address of the notification created last, used here for comparison and not to reach the object,
// which its worker may already have destroyed.
std::atomic<const TRThread*> LastNotifyThread{nullptr};

namespace {

std::atomic<int> gRunning{0};
constexpr int kMaxThreads = 20;
// E-mails less than 2 seconds apart count as one burst; 7200000 ms is the 2 hours of silence after
// it.
constexpr qint64 kBurstGapMs = 2000;
constexpr qint64 kSuppressMs = 7200000;

// State of the e-mail throttle, guarded by L. Any tells "no e-mail yet" from a Last that is really
// 0.
struct Throttle {
    std::mutex L;
    int Counter = 0;
    qint64 Last = 0;
    bool Any = false;
    qint64 SuppressUntil = 0;
};
Throttle& throttle() {
    static Throttle t;
    return t;
}

// The workers: started when a notification finds none free, at most kMaxThreads, and kept
// (a thread start per notification would cost the caller several times the hand-over).
struct Pool {
    std::mutex M;
    std::condition_variable CV;
    std::deque<std::unique_ptr<TRThread>> Queue;
    // Workers and Idle are changed and read only with M held. Workers counts the threads started,
    // Idle those waiting for a job.
    int Workers = 0;
    int Idle = 0;
};
Pool& pool() {
    static Pool* p = new Pool; // never destroyed: workers may still wait on it at exit
    return *p;
}

// Runs for the life of the process, taking one job at a time. The lock is held except while a job
// is sent and destroyed, so a slow mail server doesn't keep others from queueing or taking jobs.
void WorkerLoop() {
    Pool& p = pool();
    std::unique_lock lock(p.M);
    for (;;) {
        ++p.Idle;
        // The condition covers false wake-ups, and also a job queued before this worker began to
        // wait, whose signal it would have missed.
        p.CV.wait(lock, [&] { return !p.Queue.empty(); });
        --p.Idle;
        std::unique_ptr<TRThread> job = std::move(p.Queue.front());
        p.Queue.pop_front();
        lock.unlock();
        // An exception leaving a thread's function would end the whole program, so it stops here
        // and the worker goes on to the next job.
        try {
            job->Execute();
        } catch (...) {
        }
        job.reset(); // counts the notification as done
        lock.lock();
    }
}

void Enqueue(std::unique_ptr<TRThread> job) {
    Pool& p = pool();
    bool start = false;
    {
        std::lock_guard lock(p.M);
        p.Queue.push_back(std::move(job));
        // Idle still includes workers that were signalled but have not woken yet, hence the
        // comparison with the queue's length: two queued jobs and one idle worker start another,
        // one job and one idle worker do not.
        if (int(p.Queue.size()) > p.Idle && p.Workers < kMaxThreads) {
            // Counted under the lock, before the thread exists, so that callers arriving together
            // can't start more than kMaxThreads.
            ++p.Workers;
            start = true;
        }
    }
    if (start) {
        try {
            std::thread(WorkerLoop).detach();
        } catch (...) {
            std::lock_guard lock(p.M);
            --p.Workers; // the workers there are take the queue
        }
    }
    p.CV.notify_one();
}

std::runtime_error Err(const QString& s) { return std::runtime_error(s.toStdString()); }

// SMTP payload reader.
struct Payload {
    // The message is owned here; the object has to live until the transfer that reads it has
    // ended.
    QByteArray data;
    qsizetype pos = 0;
};
size_t readPayload(char* buf, size_t size, size_t n, void* user) {
    auto* p = static_cast<Payload*>(user);
    const qsizetype left = p->data.size() - p->pos;
    const qsizetype take = std::min<qsizetype>(left, qsizetype(size * n));
    if (take <= 0) return 0;
    std::memcpy(buf, p->data.constData() + p->pos, size_t(take));
    p->pos += take;
    return size_t(take);
}

// Plain ASCII passes as it is, anything else becomes a base64 encoded word: "Tür" gives
// "=?UTF-8?B?VMO8cg==?=". Control characters take this path too, so a line break in a subject
// can't begin a new header.
QByteArray headerText(const QString& s) {
    bool ascii = true;
    for (QChar c : s)
        if (c.unicode() >= 0x80 || c.unicode() < 0x20) ascii = false;
    if (ascii) return s.toLatin1();
    return "=?UTF-8?B?" + s.toUtf8().toBase64() + "?=";
}

// Strips line breaks and angle brackets, so the address can't leave the "<...>" the callers put
// around it.
QByteArray addrSpec(const QString& s) {
    QString a = s.trimmed();
    a.remove(QRegularExpression(QStringLiteral("[\\r\\n<>]")));
    return a.toUtf8();
}

// Sends one message per comma-separated recipient over a single handle and throws at the first
// failure, which leaves the recipients after it without the message.
void SendSMTP(const QString& To, const QString& Body, const TEmailParams& P) {
    CURL* c = curl_easy_init();
    if (!c) throw Err(QStringLiteral("E-mail: out of memory"));
    struct Cleanup {
        // Frees the handle on a throw as well as on a normal return.
        CURL* c;
        ~Cleanup() { curl_easy_cleanup(c); }
    } cleanup{c};
    const QByteArray url = QStringLiteral("smtp://%1:%2").arg(P.EmailHost).arg(P.EmailPort).toUtf8();
    const QByteArray user = P.EmailUser.toUtf8(), pass = P.EmailPassword.toUtf8();
    const QByteArray from = "<" + addrSpec(P.EmailFrom) + ">";
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 25000L);
    // Applies to each message, not to the whole list of recipients.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 120000L);
    if (P.EmailUseTLS) {
        // Explicit TLS (STARTTLS), required; TLS 1.2 or later, certificate and host verified.
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        cv_http::ApplyCAFile(c);
    }
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readPayload);

    for (const QString& part : To.split(u',')) {
        const QString rcpt = part.trimmed();
        if (rcpt.isEmpty()) continue;
        const QByteArray to = "<" + addrSpec(rcpt) + ">";
        curl_slist* rcpts = curl_slist_append(nullptr, to.constData());
        Payload pl;
        QString body = Body;
        // All line ends become CR LF, as SMTP requires. Reducing them to LF first keeps an
        // existing CR LF from being doubled: "a\rb\r\nc" ends up as "a\r\nb\r\nc". The lone CR
        // that SendEmails puts before its throttle note relies on this.
        body.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
        body.replace(u'\r', u'\n');
        body.replace(QLatin1StringView("\n"), QLatin1StringView("\r\n"));
        // A line that is a single full stop would end the message: dot-stuff it.
        if (body.startsWith(u'.')) body.prepend(u'.');
        body.replace(QLatin1StringView("\r\n."), QLatin1StringView("\r\n.."));
        pl.data = "Date: " +
                  QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t")).toLatin1() +
                  "\r\nFrom: " + headerText(P.EmailFrom.trimmed()) + " " + from + "\r\nTo: " + to +
                  "\r\nSubject: " + headerText(P.EmailSubject) +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                  body.toUtf8() + "\r\n";
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpts);
        curl_easy_setopt(c, CURLOPT_READDATA, &pl);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(pl.data.size()));
        // Clears the text of an earlier recipient, so that it can't be shown for this one.
        errbuf[0] = 0;
        const CURLcode rc = curl_easy_perform(c);
        // Freed before either throw below, so a failed message doesn't leak the list.
        curl_slist_free_all(rcpts);
        if (rc == CURLE_LOGIN_DENIED) throw Err(QStringLiteral("E-mail authentication error."));
        if (rc != CURLE_OK)
            throw Err(QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)).trimmed());
    }
}

void SendWebService(const QString& To, const QString& Body, const TEmailParams& P) {
    QString host = P.EmailServiceHost.trimmed();
    if (host.isEmpty()) throw Err(QStringLiteral("E-mail service address not set"));
    while (host.endsWith(u'/')) host.chop(1);
    // A host given without a scheme is reached by HTTPS; one that is written out is kept.
    if (!host.contains(QLatin1StringView("://"))) host.prepend(QLatin1StringView("https://"));
    auto enc = [](const QString& s) { return QString::fromLatin1(hv_utils::URLEncode(s.toUtf8())); };
    // All five values go into one arg call, which fills the places in a single pass. With chained
    // calls, the "%20" of an encoded blank in one value would be taken for a place marker by the
    // next.
    const QString url = host + QStringLiteral("/emailservice?key=%1&to=%2&subject=%3&body=%4&fromname=%5")
                                   .arg(enc(P.EmailServiceKey), enc(To), enc(P.EmailSubject), enc(Body), enc(P.EmailFrom));
    std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                                cv_http::FreeHTTPClient);
    QByteArray answer;
    if (!client->Get(url, answer)) throw Err(MaskCredentials(client->ErrorText()));
}

} // namespace

// The word that replaces "%msgtype" in a request URL, so changing it changes what the receiving
// servers get.
QString KindText(TCVNotifyType T) {
    switch (T) {
    case ntServer: return QStringLiteral("server");
    case ntSilence: return QStringLiteral("silence");
    default: return QStringLiteral("error");
    }
}

// Without loaded settings the members keep the values they have.
void TEmailParams::Init() {
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (!ini) return;
    EmailService = ini->EmailService;
    EmailSubject = ini->EmailSubject;
    EmailFrom = ini->EmailFrom;
    EmailHost = ini->EmailHost;
    EmailPort = ini->EmailPort;
    EmailUser = ini->EmailUser;
    EmailPassword = ini->EmailPassword;
    EmailUseTLS = ini->EmailUseTLS;
    EmailServiceKey = ini->EmailServiceKey;
    EmailServiceHost = ini->EmailServiceHost;
}

// Hides a login in an error text before it is logged: after "://", "user:pw@host" becomes
// "***@host". The match stops at a slash or blank, so an "@" further on in a path is left alone.
QString MaskCredentials(const QString& Url) {
    static const QRegularExpression re(QStringLiteral("(://)[^/@\\s]*@"));
    QString s = Url;
    return s.replace(re, QStringLiteral("\\1***@"));
}

int RunningThreads() { return gRunning.load(); }

// Waits up to waitMs for the jobs to finish, then drops those no worker has taken and returns
// their number. Jobs already being sent are not stopped, only counted in a warning.
int Shutdown(int waitMs) {
    // Real time: the station clock may stand still (simulated) while the workers send.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (gRunning.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::deque<std::unique_ptr<TRThread>> left;
    {
        Pool& p = pool();
        std::lock_guard lock(p.M);
        // Swapped out under the lock, so no worker can take these jobs any more, and logged and
        // destroyed after it is released.
        left.swap(p.Queue);
    }
    for (const auto& job : left) qWarning("Notification not sent (shutting down): %s", qUtf8Printable(job->Message()));
    const int dropped = int(left.size());
    // Destroying the dropped jobs lowers gRunning, so the count read next holds only those still
    // being sent.
    left.clear();
    const int sending = gRunning.load();
    if (sending > 0) qWarning("%d notification(s) still being sent at shutdown", sending);
    return dropped;
}

void ResetThrottle() {
    Throttle& t = throttle();
    std::lock_guard lock(t.L);
    t.Counter = 0;
    t.Last = 0;
    t.Any = false;
    t.SuppressUntil = 0;
}

// Both ways of sending throw std::runtime_error on failure; the caller has to catch it.
void SendEmail(const QString& To, const QString& Body, const TEmailParams& Params) {
    if (Params.EmailService == esSMTP) SendSMTP(To, Body, Params);
    else SendWebService(To, Body, Params);
}

void SendNotification(const QString& Text, TCVNotifyType Kind) {
    // Waiting jobs count too, so this limits the queue when the network hangs. Further notices are
    // dropped without a report.
    if (gRunning.load() > kMaxThreads) return;
    const TPlayerIni* ini = com_settings::PlayerIni();
    // This switch covers the e-mail rows as well, since they are kept in the same list as the HTTP
    // requests.
    if (!ini || !ini->bHTTPOn) return;
    bool wanted = false;
    for (int i = 0; i < ini->HTTPReq()->Count() && !wanted; ++i) {
        const THTTPRequest* r = ini->HTTPReq()->Items(i);
        if (!r->Enabled) continue;
        // The same choice as in Wants, made on the live settings, so that no job is built when no
        // enabled row wants this kind.
        wanted = (Kind == ntServer && r->NotifyServer) || (Kind == ntSilence && r->NotifySilence) ||
                 (Kind == ntError && r->NotifyErrors);
    }
    if (!wanted) return;
    const QString profile = QFileInfo(com_settings::CurrentProfileFN()).completeBaseName();
    static const QString instance = QCoreApplication::applicationFilePath(); // reads /proc: once
    // The three values are filled in by one arg call, so a "%2" inside Text stays as it is.
    const QString text = QStringLiteral("%1 (Profile: %2, instance: %3)").arg(Text, profile, instance);
    auto t = std::make_unique<TRThread>(Kind, text);
    // Stored before the hand-over: a worker may finish and destroy the job at once, and its
    // destructor clears this pointer. Storing it afterwards could leave the address of a dead
    // object.
    LastNotifyThread.store(t.get());
    Enqueue(std::move(t));
}

// Copies the rows and mail settings on the caller's thread, so Execute works on a fixed state even
// if the settings change meanwhile.
TRThread::TRThread(TCVNotifyType Kind, const QString& Message) : T(Kind), FMessage(Message) {
    ++gRunning;
    const TPlayerIni* ini = com_settings::PlayerIni();
    if (ini) {
        for (int i = 0; i < ini->HTTPReq()->Count(); ++i) {
            const THTTPRequest* r = ini->HTTPReq()->Items(i);
            TReq q;
            // A disabled row is kept, without its flags, so that an index in Req still matches the
            // row number in error messages.
            if (r->Enabled) {
                q.NotifyErrors = r->NotifyErrors;
                q.NotifyServer = r->NotifyServer;
                q.NotifySilence = r->NotifySilence;
            }
            q.HttpEncoding = r->HttpEncoding;
            q.URL = r->URL;
            Req.push_back(q);
        }
        HTTPRequestUserAgent = ini->HTTPRequestUserAgent;
    }
    EmailParams.Init();
}

TRThread::~TRThread() {
    const TRThread* self = this;
    // Clears the pointer only if it still names this job; a newer notification's address stays.
    // The exchange writes the current value into its first argument on failure, hence the local
    // copy.
    LastNotifyThread.compare_exchange_strong(self, nullptr);
    --gRunning;
}

bool TRThread::Wants(const TReq& R) const {
    switch (T) {
    case ntServer: return R.NotifyServer;
    case ntSilence: return R.NotifySilence;
    default: return R.NotifyErrors;
    }
}

// Each row has its own try block, so one that fails doesn't keep the following rows from being
// sent.
void TRThread::Execute() {
    for (size_t i = 0; i < Req.size(); ++i) {
        const TReq& r = Req[i];
        if (!Wants(r)) continue;
        // IsUnicode and Dest are how the row reaches SendHTTP and SendEmails, so both are set
        // before either is called.
        IsUnicode = r.HttpEncoding == 0;
        Dest = r.URL;
        try {
            // An "@" without a colon marks a list of e-mail addresses. A full URL has the colon of
            // its scheme, even when it carries a login with an "@".
            if (!Dest.contains(u':') && Dest.contains(u'@')) {
                const QString e = SendEmails().trimmed();
                // SendEmails returns its failures as text; throwing them here gives both ways of
                // sending the same report.
                if (!e.isEmpty()) throw Err(e);
            } else {
                SendHTTP();
            }
        } catch (const std::exception& ex) {
            Msg = QStringLiteral("Notification (#%1) error: %2").arg(i + 1).arg(MaskCredentials(QString::fromUtf8(ex.what())));
            // Only the newest notification logs its failure, so a dead server doesn't fill the log
            // with one line per waiting job. The text is copied, as this job may be gone when the
            // main thread runs the function.
            if (LastNotifyThread.load() == this) {
                const QString m = Msg;
                hv_utils::QueueInMainThread([m] {
                    if (TMainLog* log = cv_report::MainLog()) {
                        log->PushDoNotNotify();
                        cv_report::AddReport(m, rtError, QString(), nullptr, -1);
                    }
                });
            }
        }
    }
}

void TRThread::SendHTTP() {
    std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                                cv_http::FreeHTTPClient);
    if (!HTTPRequestUserAgent.isEmpty()) client->UserAgent = HTTPRequestUserAgent;
    QString url = Dest;
    url.replace(QLatin1StringView("%msgtype"), KindText(T));
    const QByteArray bytes = IsUnicode ? FMessage.toUtf8() : hv_inifile::UnicodeToAnsi(FMessage);
    // Encoded to bytes as the row's HttpEncoding asks and then percent-encoded, so a blank or "&"
    // in the message can't break up the URL.
    url.replace(QLatin1StringView("%msgtext"), QString::fromLatin1(hv_utils::URLEncode(bytes)));
    QByteArray answer;
    if (!client->Get(url, answer)) throw Err(MaskCredentials(client->ErrorText()));
}

// Passes the throttle, then mails each address in Dest and returns the collected errors. An empty
// result means either that all was sent or that the throttle held it back.
QString TRThread::SendEmails() {
    QString text = FMessage;
    {
        Throttle& t = throttle();
        std::lock_guard lock(t.L);
        const qint64 now = hv_utils::TickCount64();
        // E-mails at 0, 1 and 2 seconds get the counts 0, 1 and 2: two go out as usual and the
        // third carries the note and starts the pause. One at 3 seconds has count 3 and is
        // dropped; one at 10 seconds starts again at 0 but falls within the pause.
        if (t.Any && now - t.Last < kBurstGapMs) ++t.Counter;
        else t.Counter = 0;
        t.Any = true;
        // Moved on for dropped e-mails too, so a steady stream with gaps under 2 seconds remains
        // one burst. The lock is released before sending, so a slow server doesn't block other
        // workers here.
        t.Last = now;
        if (t.Counter >= 3) return QString();
        if (t.Counter == 2) {
            text += QStringLiteral("\r*** Too many email notifications; no notifications will be sent for the next 2 hours!");
            t.SuppressUntil = now + kSuppressMs;
        } else if (t.SuppressUntil && now < t.SuppressUntil) {
            return QString();
        }
    }
    QDate d;
    QTime tm;
    hv_utils::DecodeDateTime(com_settings::NowTZ(), d, tm);
    const QString body = QStringLiteral("[%1 %2] ").arg(QLocale().toString(d, QLocale::ShortFormat), cv_report::LongTimeText(tm)) + text;
    QString result;
    // Addresses may be separated by semicolons or commas. Each is sent by its own call, so a bad
    // one adds to the result and the rest still get their mail.
    static const QRegularExpression sep(QStringLiteral("[;,]"));
    for (const QString& part : Dest.split(sep)) {
        try {
            SendEmail(part, body, EmailParams);
        } catch (const std::exception& ex) {
            result += QStringLiteral("Error sending to %1 (%2) ").arg(part, QString::fromUtf8(ex.what()));
        }
    }
    return result;
}

} // namespace cv_notify
