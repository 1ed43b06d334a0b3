/*
 * Edits notification and upload settings in four modal dialogs that work on the shared player
 * settings object in memory; nothing here saves that object to disk. The request, e-mail and FTP
 * dialogs fill their fields on the first show, guarded by FShown, and copy them back in their OK
 * handlers, so Cancel needs no undo. The wizard touches no settings: it leaves a URL in Res, which
 * ShowRequestWizard passes to the request dialog's URL field. Sending a test e-mail is the one job
 * that leaves the main thread, and it works on copied values.
 */
#include "frm_notifydialogs.h"

#include "HvAccessibleControls.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_types.h"
#include "cv_notify.h"
#include "frm_myinputquery.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_emailsettings.h"
#include "ui_frm_ftpsettings.h"
#include "ui_frm_httprequest.h"
#include "ui_frm_httpwizard.h"
#include "ui_service.h"

#include <QPointer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace {

// Can be null, so the callers here test it before use: fields then stay as the form has them, and
// host names passed on become empty strings.
TPlayerIni* Settings() { return com_settings::PlayerIni(); }

// A typed field as one query value: every character but the unreserved ones encoded.
QString QueryValue(const QString& AText) { return QString::fromLatin1(QUrl::toPercentEncoding(AText)); }

} // namespace

// ---- Request editor ------------------------------------------------------------------------

TFrmHttpRequest::TFrmHttpRequest(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TFrmHttpRequest>()) {
    FUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The signal textChanged also fires for setText, so a URL put in by the wizard or by showEvent
    // updates the playback box just as typing does.
    connect(FUi->edReqURL, &QLineEdit::textChanged, this, [this] { UpdateTargetKind(); });
    connect(FUi->btWizard, &QPushButton::clicked, this, [this] { btWizardClick(); });
    connect(FUi->btHelp, &QPushButton::clicked, this,
            [] { hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/http_request.htm")); });
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(FUi->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmHttpRequest::~TFrmHttpRequest() = default;

bool TFrmHttpRequest::IsEmailTarget(const QString& AText) {
    return !AText.contains(QLatin1Char(':')) && AText.contains(QLatin1Char('@'));
}

// Disables the box without changing its tick, so turning the text back into a URL shows the
// earlier choice again. btOKClick stores the tick whether the box is enabled or not.
void TFrmHttpRequest::UpdateTargetKind() { FUi->chNotifyPlayback->setEnabled(!IsEmailTarget(FUi->edReqURL->text())); }

// Loads here and not in the constructor because the caller sets Idx between creating and showing
// the dialog. FShown keeps a second show from overwriting what has been typed.
void TFrmHttpRequest::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        com_settings::TranslateForm(this, QStringLiteral("Settings.Captions"), true);
        com_settings::ApplyAuxFont(this);
        FUi->layRequest->setHorizontalSpacing(hv_utils::ScaleDPI(6));
        const THTTPRequests* reqs = Settings() ? Settings()->HTTPReq() : nullptr;
        // An index outside the list, -1 included, means a new request: the text fields stay as the
        // form has them and the playback event is ticked as a start.
        if (reqs && Idx >= 0 && Idx < reqs->Count()) {
            const THTTPRequest* r = reqs->GetItem(Idx);
            FUi->edReqName->setText(r->Name);
            FUi->edReqURL->setText(r->URL);
            // Any stored method other than exactly "POST" shows as the first choice, which
            // btOKClick writes back as "GET".
            FUi->cbMethod->setCurrentIndex(r->RequestType == QLatin1String("POST") ? 1 : 0);
            // Keeps a stored number outside the two choices from clearing the combo box: 5 shows
            // as 1, and -3 as 0.
            FUi->cbEncoding->setCurrentIndex(std::clamp(r->HttpEncoding, 0, 1));
            FUi->chNotifyPlayback->setChecked(r->NotifyPlayback);
            FUi->chNotifyServer->setChecked(r->NotifyServer);
            FUi->chNotifySilence->setChecked(r->NotifySilence);
            FUi->chNotifyErrors->setChecked(r->NotifyErrors);
        } else {
            FUi->chNotifyPlayback->setChecked(true);
        }
        // Needed for a new request, where no text was set and so textChanged has not run.
        UpdateTargetKind();
    }
    QDialog::showEvent(AEvent);
}

// Takes over the wizard's result only after it was finished; a cancelled wizard leaves every field
// alone. The built URL carries its data in the query, so the method goes to GET, and since it
// reports a song, playback is left as the only ticked event. The request's name is kept.
void TFrmHttpRequest::btWizardClick() {
    QString url;
    if (!frm_httpwizard::ShowRequestWizard(this, url)) return;
    FUi->edReqURL->setText(url);
    FUi->cbEncoding->setCurrentIndex(0);
    FUi->cbMethod->setCurrentIndex(0);
    FUi->chNotifyPlayback->setChecked(true);
    FUi->chNotifyServer->setChecked(false);
    FUi->chNotifySilence->setChecked(false);
    FUi->chNotifyErrors->setChecked(false);
}

// Checks first and writes last, so a refused OK changes nothing and leaves the dialog open.
// Trimming serves the test only: the target is stored as typed.
void TFrmHttpRequest::btOKClick() {
    // 1.
    if (FUi->edReqURL->text().trimmed().isEmpty()) {
        hv_utils::MyMessageBox(QStringLiteral("URL or email is not specified!"), QStringLiteral("Error"), ui::MB_ICONWARNING);
        return;
    }
    THTTPRequests* reqs = Settings() ? Settings()->HTTPReq() : nullptr;
    if (!reqs) return;
    // 2.
    if (Idx < 0 || Idx >= reqs->Count()) {
        // The new entry is appended first and Idx pointed at it, so the code below fills new and
        // existing entries alike. With 3 requests, Add makes 4 and Idx becomes 3.
        reqs->Add();
        Idx = reqs->Count() - 1;
    }
    // 3.
    THTTPRequest* r = reqs->GetItem(Idx);
    r->Name = FUi->edReqName->text();
    r->URL = FUi->edReqURL->text();
    r->RequestType = FUi->cbMethod->currentIndex() == 1 ? QStringLiteral("POST") : QStringLiteral("GET");
    r->HttpEncoding = FUi->cbEncoding->currentIndex() == 1 ? 1 : 0;
    r->NotifyPlayback = FUi->chNotifyPlayback->isChecked();
    r->NotifyServer = FUi->chNotifyServer->isChecked();
    r->NotifySilence = FUi->chNotifySilence->isChecked();
    r->NotifyErrors = FUi->chNotifyErrors->isChecked();
    accept();
}

// ---- Wizard --------------------------------------------------------------------------------

TRequestWizardFrm::TRequestWizardFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TRequestWizardFrm>()) {
    FUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The wizard is translated at construction, before btNextClick reads the caption of sFinish.
    com_settings::TranslateForm(this, QStringLiteral("NotificationWizard.Captions"), false);
    FUi->PageControl1->setCurrentIndex(0);
    // Without a relay address the Twitter choice cannot build a URL.
    FUi->rbTwitter->setEnabled(Settings() && !Settings()->TwitterRelayHost.trimmed().isEmpty());
    // Choosing the other button fires toggled twice, once for each button; UpdateButtons only
    // reads the present state, so the double call does no harm.
    for (QRadioButton* r : {FUi->rbTuneIn, FUi->rbTwitter}) connect(r, &QRadioButton::toggled, this, [this] { UpdateButtons(); });
    connect(FUi->btNext, &QPushButton::clicked, this, [this] { btNextClick(); });
    connect(FUi->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FUi->lbTwitterApps, &QLabel::linkActivated, this, [](const QString& AUrl) { ui::service().openUrl(AUrl); });
    // No toggle has happened yet, so the first state of Next is set by hand.
    UpdateButtons();
}

TRequestWizardFrm::~TRequestWizardFrm() = default;

// Next is held back only on the choice page, until one of the two services is picked; on the later
// pages it finishes the wizard and stays enabled.
void TRequestWizardFrm::UpdateButtons() {
    FUi->btNext->setEnabled(FUi->PageControl1->currentIndex() != 0 || FUi->rbTuneIn->isChecked() || FUi->rbTwitter->isChecked());
}

// All four values go in with one arg() call, which replaces the markers in a single pass. Chained
// calls would break encoded values: a key "a b" becomes "a%20b", and a following arg() would take
// "%20" for a marker. The macros %artist and %title have no digit after the percent sign, so arg()
// leaves them in the URL.
QString TRequestWizardFrm::TuneInUrl(const QString& AHost, const QString& APartnerId, const QString& APartnerKey,
                                     const QString& AStationId) {
    return QStringLiteral("http://%1/Playing.ashx?partnerId=%2&partnerKey=%3&id=%4&artist=%artist&title=%title")
        .arg(AHost, QueryValue(APartnerId), QueryValue(APartnerKey), QueryValue(AStationId));
}

// Builds the relay URL in one arg() pass, as TuneInUrl does. The four keys are fully encoded, but
// in the tweet only spaces are, because full encoding would turn the percent sign of a macro such
// as %title into "%25".
QString TRequestWizardFrm::TwitterUrl(const QString& ARelay, const QString& AKey, const QString& ASecret,
                                      const QString& AToken, const QString& ATokenSecret, const QString& ATweet) {
    QString relay = ARelay.trimmed();
    while (relay.endsWith(QLatin1Char('/'))) relay.chop(1);
    if (!relay.contains(QLatin1String("://"))) relay.prepend(QStringLiteral("https://"));
    return QStringLiteral("%1/twitter/status.php?apikey=%2&apisecret=%3&token=%4&tokensecret=%5&status=%6")
        .arg(relay, QueryValue(AKey), QueryValue(ASecret), QueryValue(AToken), QueryValue(ATokenSecret),
             QString(ATweet).replace(QLatin1Char(' '), QStringLiteral("%20")));
}

// Page 0 leads to page 1 for TuneIn or page 2 for Twitter, and either of these builds Res and
// accepts. Res must be set before accept(), since the caller reads it once exec() returns.
void TRequestWizardFrm::btNextClick() {
    switch (FUi->PageControl1->currentIndex()) {
    case 0:
        FUi->PageControl1->setCurrentIndex(FUi->rbTwitter->isChecked() ? 2 : 1);
        // The caption is read from a control on the form, so it follows the form's language.
        FUi->btNext->setText(FUi->sFinish->text());
        break;
    case 1:
        Res = TuneInUrl(Settings() ? Settings()->TuneInHost : QString(), FUi->edPartnerId->text(),
                        FUi->edPartnerKey->text(), FUi->edStationId->text());
        accept();
        break;
    default:
        Res = TwitterUrl(Settings() ? Settings()->TwitterRelayHost : QString(), FUi->edApiKey->text(),
                         FUi->edApiSecret->text(), FUi->edToken->text(), FUi->edTokenSecret->text(), FUi->edTweet->text());
        accept();
        break;
    }
    // Matters after page 0, where the page has just changed and no radio button fired a signal.
    UpdateButtons();
}

// ---- E-mail settings -----------------------------------------------------------------------

TEmailSettingsFrm::TEmailSettingsFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TEmailSettingsFrm>()) {
    FUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    for (QRadioButton* r : {FUi->rbService, FUi->rbSMTP}) connect(r, &QRadioButton::toggled, this, [this] { ServiceChanged(); });
    // Bound to clicked, not toggled, because setChecked does not emit clicked. Loading a stored
    // TLS setting in showEvent therefore cannot swap the stored port.
    connect(FUi->chUseTLS, &QCheckBox::clicked, this, [this] { chUseTLSClick(); });
    connect(FUi->btTest, &QPushButton::clicked, this, [this] { btTestClick(); });
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(FUi->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TEmailSettingsFrm::~TEmailSettingsFrm() = default;

// Copies the stored values in once. With no settings object the fields keep the form's values, but
// the enabled state is still worked out.
void TEmailSettingsFrm::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        com_settings::TranslateForm(this, QStringLiteral("Email.Captions"), false);
        com_settings::ApplyAuxFont(this);
        if (const TPlayerIni* s = Settings()) {
            (s->EmailService == esBRL ? FUi->rbService : FUi->rbSMTP)->setChecked(true);
            FUi->edServiceKey->setText(s->EmailServiceKey);
            FUi->edHost->setText(s->EmailHost);
            FUi->edFrom->setText(s->EmailFrom);
            FUi->edUser->setText(s->EmailUser);
            FUi->edPassword->setText(s->EmailPassword);
            FUi->edPort->setValue(s->EmailPort);
            FUi->chUseTLS->setChecked(s->EmailUseTLS);
            FUi->edSubject->setText(s->EmailSubject);
        }
        // Called directly because setChecked emits toggled only on a change; a button already
        // checked in the form would leave the fields' enabled state unset.
        ServiceChanged();
    }
    QDialog::showEvent(AEvent);
}

// Each side follows its own radio button, so with neither checked both the service key and the
// SMTP panel are disabled. The contents stay, and btOKClick stores both sets.
void TEmailSettingsFrm::ServiceChanged() {
    const bool service = FUi->rbService->isChecked();
    FUi->edServiceKey->setEnabled(service);
    FUi->lbServiceKey->setEnabled(service);
    FUi->pnSMTP->setEnabled(FUi->rbSMTP->isChecked());
}

// Moves between the two default ports only: ticking TLS turns 25 into 465, clearing it turns 465
// into 25. Any other port, such as 587, was chosen by the user and stays.
void TEmailSettingsFrm::chUseTLSClick() {
    const int port = int(FUi->edPort->value());
    if (FUi->chUseTLS->isChecked() && port == 25) FUi->edPort->setValue(465);
    else if (!FUi->chUseTLS->isChecked() && port == 465) FUi->edPort->setValue(25);
}

// Tests what is in the fields now, so settings can be tried before OK stores them. The last
// address is offered again from TestMail, which a cancelled query leaves as it was.
void TEmailSettingsFrm::btTestClick() {
    // 1.
    QString to = TestMail;
    if (!frm_myinputquery::MyInputQuery(QStringLiteral("Test Email"), QStringLiteral("Email:"), to)) return;
    // 2.
    TestMail = to;
    cv_notify::TEmailParams p;
    p.EmailService = FUi->rbService->isChecked() ? esBRL : esSMTP;
    p.EmailHost = FUi->edHost->text();
    p.EmailUser = FUi->edUser->text();
    p.EmailPassword = FUi->edPassword->text();
    p.EmailUseTLS = FUi->chUseTLS->isChecked();
    p.EmailPort = int(FUi->edPort->value());
    p.EmailFrom = FUi->edFrom->text();
    p.EmailServiceKey = FUi->edServiceKey->text();
    // The service host has no field in this dialog, so it is the one value taken from the stored
    // settings.
    p.EmailServiceHost = Settings() ? Settings()->EmailServiceHost : QString();
    p.EmailSubject = QStringLiteral("Corvanta Test Email");
    // 3. The thread holds its own copies; the boxes go to the main thread.
    QThread* t = QThread::create([to, p] {
        QString text;
        QString caption;
        int flags = 0;
        // An exception leaving the thread's function would end the program, so a failed send is
        // turned into the text of the error box here.
        try {
            cv_notify::SendEmail(to, QStringLiteral("Corvanta notification - test message"), p);
            text = QStringLiteral("A test email was sent successfully!");
            caption = QStringLiteral("Email test");
            flags = ui::MB_ICONINFORMATION;
        } catch (const std::exception& e) {
            text = QStringLiteral("Error sending email to \"%1\": %2").arg(to, QString::fromUtf8(e.what()));
            caption = QStringLiteral("Test");
            flags = ui::MB_ICONERROR;
        }
        // From this thread the box is queued to the main thread.
        hv_utils::MyMessageBox(text, caption, flags);
    });
    // Nothing keeps a pointer to the thread, so it frees itself. The connection is made before
    // start(), as a quick send could otherwise finish unnoticed. The lambda captures no dialog
    // pointer, so the dialog may close while the mail is still going out.
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
}

// Stores the service and the SMTP values together, also those disabled at the moment, so switching
// the service later finds the other set still filled in. Without a settings object the dialog
// still closes as accepted.
void TEmailSettingsFrm::btOKClick() {
    if (TPlayerIni* s = Settings()) {
        s->EmailService = FUi->rbService->isChecked() ? esBRL : esSMTP;
        s->EmailServiceKey = FUi->edServiceKey->text();
        s->EmailHost = FUi->edHost->text();
        s->EmailFrom = FUi->edFrom->text();
        s->EmailUser = FUi->edUser->text();
        s->EmailPassword = FUi->edPassword->text();
        s->EmailPort = int(FUi->edPort->value());
        s->EmailUseTLS = FUi->chUseTLS->isChecked();
        s->EmailSubject = FUi->edSubject->text();
    }
    accept();
}

// ---- FTP settings --------------------------------------------------------------------------

TFTPSettingsFrm::TFTPSettingsFrm(QWidget* AParent) : QDialog(AParent), FUi(std::make_unique<Ui::TFTPSettingsFrm>()) {
    FUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(FUi->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(FUi->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFTPSettingsFrm::~TFTPSettingsFrm() = default;

// Loads once, like the other editors. The port is shown as text here, which is why btOKClick has
// to parse it.
void TFTPSettingsFrm::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        com_settings::TranslateForm(this, QStringLiteral("Settings.Captions"), true);
        com_settings::ApplyAuxFont(this);
        if (const TPlayerIni* s = Settings()) {
            FUi->edFTPServer->setText(s->sFTPServer);
            FUi->edFTPPort->setText(QString::number(s->iFTPPort));
            FUi->edFTPUser->setText(s->sFTPUser);
            FUi->edFTPPassword->setText(s->sFTPPassword);
            FUi->edFTPDir->setText(s->sFTPDir);
            FUi->chFTPPasv->setChecked(s->bFTPPasv);
            FUi->cbFTPTLS->setCurrentIndex(std::clamp(s->FTPUseTLS, 0, 1));
        }
    }
    QDialog::showEvent(AEvent);
}

void TFTPSettingsFrm::btOKClick() {
    if (TPlayerIni* s = Settings()) {
        s->sFTPServer = FUi->edFTPServer->text();
        bool ok = false;
        // Text that is no whole number falls back to the FTP default: " 2121 " gives 2121, while
        // "abc" or an empty field gives 21.
        const int port = FUi->edFTPPort->text().trimmed().toInt(&ok);
        s->iFTPPort = ok ? port : 21;
        s->sFTPUser = FUi->edFTPUser->text();
        s->sFTPPassword = FUi->edFTPPassword->text();
        s->sFTPDir = FUi->edFTPDir->text();
        s->bFTPPasv = FUi->chFTPPasv->isChecked();
        s->FTPUseTLS = FUi->cbFTPTLS->currentIndex();
    }
    accept();
}

namespace frm_httpwizard {
// AUrl is written only on success, so the caller's string survives a cancel.
bool ShowRequestWizard(QWidget* AOwner, QString& AUrl) {
    TRequestWizardFrm dlg(AOwner);
    if (dlg.exec() != QDialog::Accepted) return false;
    AUrl = dlg.Res;
    return true;
}
} // namespace frm_httpwizard

namespace frm_emailsettings {
// Blocks until the dialog closes. The result is not needed, since an accepted dialog has already
// written the settings itself.
void ShowEmailSettings() {
    TEmailSettingsFrm dlg(nullptr);
    dlg.exec();
}
} // namespace frm_emailsettings

namespace frm_FTPSettings {
void ShowFTPSettings() {
    TFTPSettingsFrm dlg(nullptr);
    dlg.exec();
}
} // namespace frm_FTPSettings
