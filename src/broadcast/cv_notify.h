// Notifications to the station's staff: server events, silence and errors go, on a worker
// thread, to every configured request that wants them: an e-mail (SMTP or the web e-mail
// service) or an HTTP GET with the kind and the text in its address. The workers are a pool
// of at most 20 threads that stay once started; a notification waits in their queue until a
// worker is free.
#pragma once
#include "BaseType.h"
#include "cv_notify_types.h"

#include <QString>
#include <atomic>
#include <vector>

namespace cv_notify {

struct TEmailParams {
    TEmailServiceType EmailService = esBRL;
    QString EmailSubject;
    QString EmailFrom;
    QString EmailHost;
    int EmailPort = 25;
    QString EmailUser;
    QString EmailPassword;
    bool EmailUseTLS = false;
    QString EmailServiceKey;
    QString EmailServiceHost;
    // Copies the e-mail settings of the player settings.
    void Init();
};

// The kind text of the %msgtype macro: "server", "silence", "error".
QString KindText(TCVNotifyType T);

// Hands a notification of Text to the workers when bHTTPOn is on, no more than 20 are being
// sent and an enabled request wants this kind. The text gets " (Profile: …, instance: …)".
// Every notification taken is sent.
void SendNotification(const QString& Text, TCVNotifyType Kind);

// Sends one e-mail on the calling thread; throws std::runtime_error on any failure
// ("E-mail authentication error." when the server refuses the login).
void SendEmail(const QString& To, const QString& Body, const TEmailParams& Params);

// Notifications taken and not yet sent (waiting or being sent).
int RunningThreads();
// At shutdown: waits up to `waitMs` for the notifications taken to be sent. Those still
// waiting then are not sent: each is logged (qWarning) with its text, and their number is
// returned. Those being sent then go on (logged as a count).
int Shutdown(int waitMs);
// A URL with its "user:password@" part masked, for logs.
QString MaskCredentials(const QString& Url);

// Forgets the e-mail burst state (tests, and a program restart in the same process).
void ResetThrottle();

// One notification's sending, run by a worker of the pool.
class TRThread {
public:
    struct TReq {
        bool NotifyErrors = false, NotifyServer = false, NotifySilence = false;
        int HttpEncoding = 0;
        QString URL;
    };
    TRThread(TCVNotifyType Kind, const QString& Message);
    ~TRThread();
    TRThread(const TRThread&) = delete;
    TRThread& operator=(const TRThread&) = delete;

    void Execute();
    const QString& Message() const { return FMessage; }

private:
    bool Wants(const TReq& R) const;
    QString SendEmails();
    void SendHTTP();

    bool IsUnicode = true;
    QString Dest;
    TCVNotifyType T;
    QString FMessage;
    QString Msg;
    std::vector<TReq> Req;
    QString HTTPRequestUserAgent;
    TEmailParams EmailParams;
};

// Identity of the most recently taken notification (compared only, never followed).
extern std::atomic<const TRThread*> LastNotifyThread;

} // namespace cv_notify
