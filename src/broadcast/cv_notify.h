// Notifications to the station's staff: server events, silence and errors go, on a worker
// thread, to every configured request that wants them: an e-mail (SMTP or the web e-mail
// service) or an HTTP GET with the kind and the text in its address.
#pragma once
#include "BaseType.h"
#include "cv_notify_types.h"
#include "hv_thread.h"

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

// Starts a notification thread for Text when bHTTPOn is on, at most 20 threads run and an
// enabled request wants this kind. The text gets " (Profile: …, instance: …)".
void SendNotification(const QString& Text, TCVNotifyType Kind);

// Sends one e-mail on the calling thread; throws std::runtime_error on any failure
// ("E-mail authentication error." when the server refuses the login).
void SendEmail(const QString& To, const QString& Body, const TEmailParams& Params);

// Running notification threads.
int RunningThreads();
// A URL with its "user:password@" part masked, for logs.
QString MaskCredentials(const QString& Url);

// Forgets the e-mail burst state (tests, and a program restart in the same process).
void ResetThrottle();

// One notification's sending; frees itself when done.
class TRThread : public THvThread {
public:
    struct TReq {
        bool NotifyErrors = false, NotifyServer = false, NotifySilence = false;
        int HttpEncoding = 0;
        QString URL;
    };
    TRThread(TCVNotifyType Kind, const QString& Message);
    ~TRThread() override;

protected:
    void Execute() override;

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

// Identity of the most recently created thread (compared only, never followed).
extern std::atomic<const TRThread*> LastNotifyThread;

} // namespace cv_notify
