/*
 * Walks the user from a choice of server kind to a server and password string for the encoder
 * editor. FormShow parses the editor's present strings to pre-fill the pages, NextClick moves on
 * by the current page, and the finishing pages write into Ref_E and accept, so cancelling leaves
 * the editor as it was. The account branch runs TCloudThread instead: Execute gathers replies on a
 * worker and posts them to the main thread, where CloudDone and ApplyCloudAnswer fill the editor.
 * CloudInProgress spans that time and blocks a second lookup as well as closing.
 */
#include "frm_encoderwizard.h"

#include "frm_encoderedit.h"

#include "HvAccessibleControls.h"
#include "com_settings_lang.h"
#include "cv_http.h"
#include "hv_utils_items.h"
#include "hv_utils_ui.h"
#include "ui_frm_encoderwizard.h"
#include "ui_service.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

namespace {
// The values are tab indices of PageControl1: Page() returns the current index and ShowPage sets
// it, so this order must match the order of the pages in the form.
enum TPage { pgType, pgAddress, pgBuiltIn, pgWma, pgPush, pgPull, pgCloud };

// "user:password", or the password alone without a user.
QString PasswordString(const QString& AUser, const QString& APassword) {
    return AUser.isEmpty() ? APassword : AUser + QLatin1Char(':') + APassword;
}
// Text that is empty or not a whole number gives ADefault, so "" with default 8000 yields 8000 and
// " 9000 " yields 9000.
int NumberOr(const QString& AText, int ADefault) {
    bool ok = false;
    const int v = AText.trimmed().toInt(&ok);
    return ok ? v : ADefault;
}
} // namespace

// ---- Lookup thread -----------------------------------------------------------------------------

TCloudThread::TCloudThread(const QString& AListUrl, const QString& ADomain, const QString& AUsername,
                           const QString& APassword)
    : THvThread(true), FListUrl(AListUrl), FDomain(ADomain), FUsername(AUsername), FPassword(APassword) {}

// Only 1 to 63 letters, digits or hyphens match. "eu1" passes, while "eu1.net" fails on its dot,
// so an entry cannot bring its own domain, port or path into the URL built from it.
bool TCloudThread::IsHostLabel(const QString& AEntry) {
    static const QRegularExpression kLabel(QStringLiteral("^[A-Za-z0-9-]{1,63}$"));
    return kLabel.match(AEntry).hasMatch();
}

// Runs on the worker thread and uses only the thread's own fields. The list is fetched first, then
// its servers are asked in list order until one sends XML.
void TCloudThread::Execute() {
    const QUrl list(FListUrl);
    QString answer;
    bool listed = false;
    // The credentials go only over verified HTTPS; no address is logged.
    if (list.isValid() && list.scheme() == QLatin1String("https") && !FDomain.isEmpty()) {
        // A failed request leaves listed false, which ends in the same error text as a list
        // address that is not HTTPS or an empty domain.
        try {
            answer = cv_http::HTTPGet(FListUrl);
            listed = true;
        } catch (const std::exception&) {
        }
    }
    if (!listed) {
        FErr = QStringLiteral("Failed to obtain server address.");
    } else {
        for (const QString& raw : answer.split(QLatin1Char(','))) {
            // Termination is noticed between servers only; a request already under way finishes
            // first.
            if (Terminated()) break;
            const QString entry = raw.trimmed();
            if (entry.isEmpty() || !IsHostLabel(entry)) continue;
            // The label is checked and the domain is a setting: nothing of the answer but a
            // label reaches the address; the credentials are percent-encoded.
            const QString url = QStringLiteral("https://%1.%2/encoderwizard?user=%3&pass=%4")
                                    .arg(entry, FDomain, QString::fromLatin1(QUrl::toPercentEncoding(FUsername)),
                                         QString::fromLatin1(QUrl::toPercentEncoding(FPassword)));
            QString reply;
            try {
                reply = cv_http::HTTPGet(url).trimmed();
            } catch (const std::exception&) {
                // A server that cannot be reached leaves "ERR" and the next one is tried.
                // CloudDone uses the mark to tell an outage from an unknown account.
                Res << QStringLiteral("ERR");
                continue;
            }
            // "FAIL" leaves no trace in Res, so when each server answers that way the list stays
            // empty and CloudDone reports that the account was not found.
            if (reply == QLatin1String("FAIL")) continue;
            if (reply.startsWith(QLatin1String("<?xml"))) {
                Res << reply;
                break;
            }
        }
    }
    // The callback and both results are copied into the queued call, because it runs later on the
    // main thread, when this object may already have freed itself.
    if (OnTerminate) {
        auto done = OnTerminate;
        const QString err = FErr;
        const QStringList res = Res;
        QMetaObject::invokeMethod(qApp, [done, err, res] { done(err, res); }, Qt::QueuedConnection);
    }
}

// ---- Wizard ------------------------------------------------------------------------------------

TEncoderWizardFrm::TEncoderWizardFrm(TEncoderEditFrm* AOwner)
    : QDialog(AOwner), FUi(std::make_unique<Ui::TEncoderWizardFrm>()) {
    FUi->setupUi(this);
    Ref_E = AOwner;
    // sNext and sFinish are never shown; they hold the two captions that ShowPage puts on btNext.
    FUi->sNext->setVisible(false);
    FUi->sFinish->setVisible(false);
    FUi->pnAccess->setVisible(false);
    FUi->pbCloudBusy->setVisible(false);
    for (QRadioButton* b : {FUi->rbShoutcast1, FUi->rbShoutcast2, FUi->rbIcecast, FUi->rbWindowsMedia, FUi->rbBuiltIn,
                            FUi->rbCloud})
        connect(b, &QRadioButton::toggled, this, [this] { FUi->btNext->setEnabled(true); });
    connect(FUi->btNext, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(FUi->btPrev, &QPushButton::clicked, this, [this] { PrevClick(); });
    connect(FUi->btCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TEncoderWizardFrm::~TEncoderWizardFrm() = default;

int TEncoderWizardFrm::Page() const { return FUi->PageControl1->currentIndex(); }

// FormShow runs on the first show only, so showing the dialog again would not overwrite what the
// user has entered.
void TEncoderWizardFrm::showEvent(QShowEvent* AEvent) {
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

void TEncoderWizardFrm::ShowPage(int APage) {
    FUi->PageControl1->setCurrentIndex(APage);
    FUi->btPrev->setEnabled(APage != pgType);
    // On these pages NextClick completes the wizard or starts the lookup, so the button carries
    // the finish caption. pgType and pgWma lead to another page.
    const bool last = APage == pgAddress || APage == pgBuiltIn || APage == pgPush || APage == pgPull || APage == pgCloud;
    FUi->btNext->setText(last ? FUi->sFinish->text() : FUi->sNext->text());
}

void TEncoderWizardFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("EncoderWizard"), false);
    if (InitFunction) InitFunction(this);
    // The caption is taken after translation and InitFunction but before ShowPage, which writes
    // sNext's text back onto the button.
    FUi->sNext->setText(FUi->btNext->text());
    ShowPage(pgType);
    // Disabled before the pre-filling below, since checking a kind there fires toggled, which
    // enables the button again. Without an editor it waits for the user's choice.
    FUi->btNext->setEnabled(false);
    if (!Ref_E) return;
    const QString S = Ref_E->edServer->text();
    const QString P = Ref_E->edPassword->text();
    // The first colon parts user and password, so "dj:a:b" gives "dj" and "a:b". Without a colon
    // the whole text is the password.
    const int colonP = P.indexOf(QLatin1Char(':'));
    const QString user = colonP < 0 ? QString() : P.left(colonP);
    const QString pass = colonP < 0 ? P : P.mid(colonP + 1);
    // "[IA]:8000:50" splits into port 8000 and 50 listeners. A missing third part reads as empty
    // and becomes 0, which NextClick leaves out of the string.
    if (S.startsWith(QLatin1String("[I"))) {
        const QStringList parts = S.split(QLatin1Char(':'));
        FUi->edBuiltInPort->setText(QString::number(NumberOr(parts.value(1), 8000)));
        FUi->nbMaxListeners->setValue(NumberOr(parts.value(2), 0));
        FUi->rbBuiltIn->setChecked(true);
        return;
    }
    const int type = hv_utils::GetServerType(S);
    if (type == 5) {
        FUi->rbWindowsMedia->setChecked(true);
        // A slash marks the push form. "WMA=media:80/live" loses its first four characters and is
        // cut at the last slash into server "media:80" and point "live". Without a slash it is the
        // pull form.
        if (S.contains(QLatin1Char('/'))) {
            const QString rest = S.mid(4);
            const int slash = rest.lastIndexOf(QLatin1Char('/'));
            FUi->edWmaServer->setText(rest.left(slash));
            FUi->edWmaPoint->setText(rest.mid(slash + 1));
            FUi->edWmaUser->setText(user);
            FUi->edWmaPass->setText(pass);
            FUi->rbPush->setChecked(true);
        } else {
            FUi->rbPull->setChecked(true);
            FUi->nbPullPort->setValue(hv_utils::GetWMAPort(S));
            FUi->nbPullMax->setValue(hv_utils::GetWMAMaxClients(S));
        }
        return;
    }
    // Shoutcast v1 (also an empty server), v2, Icecast.
    (type == 2 ? FUi->rbShoutcast2 : type == 1 && !S.isEmpty() ? FUi->rbIcecast : FUi->rbShoutcast1)->setChecked(true);
    // "host:8000,3" gives address "host", port 8000 and remainder "3"; "host:8000/live" gives
    // remainder "live". Without a colon the whole text is the address and the port falls back to
    // 8000.
    const int colon = S.indexOf(QLatin1Char(':'));
    FUi->edAddress->setText(colon < 0 ? S : S.left(colon));
    QString rest = colon < 0 ? QString() : S.mid(colon + 1);
    const int cut = rest.indexOf(QRegularExpression(QStringLiteral("[/,]")));
    const QString after = cut < 0 ? QString() : rest.mid(cut + 1);
    if (cut >= 0) rest = rest.left(cut);
    FUi->edPort->setText(QString::number(NumberOr(rest, 8000)));
    FUi->edUser->setText(user);
    FUi->edPass->setText(pass);
    // The separator was cut off above. Icecast gets its slash back because NextClick takes a
    // leading slash as the sign of a mount point, not a stream ID.
    if (type == 2) FUi->edMount->setText(after);
    else if (type == 1) FUi->edMount->setText(QLatin1Char('/') + after);
}

// Each finishing page builds its strings and accepts in one step; the pages before it change only
// the wizard itself.
void TEncoderWizardFrm::NextClick() {
    switch (Page()) {
    case pgType:
        if (FUi->rbShoutcast1->isChecked()) {
            // ServerKind is kept for FinishAddress, which then ignores the mount field hidden
            // here, even when it still holds text.
            ServerKind = 1;
            FUi->lbMount->setVisible(false);
            FUi->edMount->setVisible(false);
            ShowPage(pgAddress);
        } else if (FUi->rbShoutcast2->isChecked() || FUi->rbIcecast->isChecked()) {
            const bool v2 = FUi->rbShoutcast2->isChecked();
            ServerKind = v2 ? 2 : 3;
            FUi->lbMount->setVisible(true);
            FUi->edMount->setVisible(true);
            FUi->lbMount->setText(v2 ? QStringLiteral("Stream ID (SID)") : QStringLiteral("Mount point"));
            FUi->edMount->setAccessibleName(FUi->lbMount->text());
            // The field keeps what pre-filling gave only when it fits this kind.
            const QString m = FUi->edMount->text().trimmed();
            // A mount such as "/live", left from an Icecast string, is no stream ID and is
            // replaced by "1"; an ID such as "3" stays.
            if (v2 && (m.isEmpty() || m.startsWith(QLatin1Char('/')))) FUi->edMount->setText(QStringLiteral("1"));
            if (!v2 && m.isEmpty()) FUi->edMount->setText(QStringLiteral("/live"));
            ShowPage(pgAddress);
        } else if (FUi->rbWindowsMedia->isChecked()) {
            ServerKind = 4;
            ShowPage(pgWma);
        } else if (FUi->rbBuiltIn->isChecked()) {
            ServerKind = 5;
            ShowPage(pgBuiltIn);
        } else if (FUi->rbCloud->isChecked()) {
            // The account's result is written as "host:port/live", the same form as an Icecast
            // address, hence the shared kind.
            ServerKind = 3;
            ShowPage(pgCloud);
        }
        break;
    case pgAddress:
        if (FinishAddress()) accept();
        break;
    case pgBuiltIn: {
        QString s = (FUi->rbLocalOnly->isChecked() ? QStringLiteral("[IL]:") : QStringLiteral("[IA]:")) +
                    QString::number(NumberOr(FUi->edBuiltInPort->text(), 8000));
        // A limit of 0 is left out: port 8000 gives "[IA]:8000", and with a limit of 50
        // "[IA]:8000:50".
        if (const int max = int(FUi->nbMaxListeners->value()); max > 0) s += QLatin1Char(':') + QString::number(max);
        Ref_E->edServer->setText(s);
        Ref_E->edPassword->clear();
        accept();
        break;
    }
    case pgWma:
        ShowPage(FUi->rbPull->isChecked() ? pgPull : pgPush);
        break;
    case pgPush:
        // The two-argument arg() replaces both markers in one pass, so a "%2" typed into the
        // server field is not taken for a marker.
        Ref_E->edServer->setText(QStringLiteral("WMA=%1/%2").arg(FUi->edWmaServer->text().trimmed(),
                                                                 FUi->edWmaPoint->text().trimmed()));
        // The colon is written even without a user, unlike in PasswordString; FormShow reads ":pw"
        // back as an empty user and "pw".
        Ref_E->edPassword->setText(QStringLiteral("%1:%2").arg(FUi->edWmaUser->text().trimmed(), FUi->edWmaPass->text()));
        accept();
        break;
    case pgPull:
        // Port 8080 with 50 clients gives "WMA=8080;50". The string must hold no slash, as
        // FormShow tells pull from push by it.
        Ref_E->edServer->setText(
            QStringLiteral("WMA=%1;%2").arg(int(FUi->nbPullPort->value())).arg(int(FUi->nbPullMax->value())));
        Ref_E->edPassword->clear();
        accept();
        break;
    case pgCloud:
        StartCloud();
        break;
    default:
        break;
    }
}

// All checks come before the first write, so a refusal keeps the page open and the editor
// untouched.
bool TEncoderWizardFrm::FinishAddress() {
    const QString address = FUi->edAddress->text().trimmed();
    const QString user = FUi->edUser->text().trimmed();
    const QString pass = FUi->edPass->text().trimmed();
    QString mount = FUi->edMount->text().trimmed();
    const auto refuse = [this](const QString& AText) {
        hv_utils::MyMessageBox(AText, QStringLiteral("Error"), ui::MB_ICONINFORMATION);
        return false;
    };
    if (address.isEmpty()) return refuse(QStringLiteral("Please enter server address."));
    if (ServerKind == 2 && mount.isEmpty()) return refuse(QStringLiteral("Please enter Stream ID (SID)."));
    if (ServerKind == 3 && mount.isEmpty()) return refuse(QStringLiteral("Please enter mount point."));
    // "live" becomes "/live", so the strings join to "host:8000/live"; a stream ID is joined with
    // a comma instead, as in "host:8000,1".
    if (ServerKind == 3 && !mount.startsWith(QLatin1Char('/'))) mount.prepend(QLatin1Char('/'));
    QString server = address + QLatin1Char(':') + FUi->edPort->text().trimmed();
    if (ServerKind == 2) server += QLatin1Char(',') + mount;
    if (ServerKind == 3) server += mount;
    Ref_E->edServer->setText(server);
    Ref_E->edPassword->setText(PasswordString(user, pass));
    return true;
}

void TEncoderWizardFrm::PrevClick() {
    const int page = Page();
    ShowPage(page == pgPush || page == pgPull ? pgWma : pgType);
}

void TEncoderWizardFrm::StartCloud() {
    if (CloudInProgress) return;
    CloudInProgress = true;
    setEnabled(false);
    FUi->pbCloudBusy->setVisible(true);
    // The thread gets copies of the settings and fields here, on the main thread, so it never has
    // to read a control.
    auto* t = new TCloudThread(CloudListUrl, CloudDomain, FUi->edCloudUser->text().trimmed(), FUi->edCloudPass->text());
    // The dialog may be gone when the answer arrives; the guarded pointer then turns the callback
    // into nothing.
    QPointer<TEncoderWizardFrm> self(this);
    t->OnTerminate = [self](const QString& AErr, const QStringList& ARes) {
        if (self) self->CloudDone(AErr, ARes);
    };
    // The callback must be set before Start because Execute reads it, and t must not be used
    // afterwards because the thread frees itself.
    t->FreeOnTerminate = true;
    t->Start();
}

void TEncoderWizardFrm::CloudDone(const QString& AErr, const QStringList& ARes) {
    // The flag and the controls are restored before any message, so that after a failure the user
    // can correct the account data, retry or cancel.
    CloudInProgress = false;
    FUi->pbCloudBusy->setVisible(false);
    setEnabled(true);
    if (!AErr.isEmpty()) {
        hv_utils::MyMessageBox(AErr, QStringLiteral("Error"), ui::MB_ICONERROR);
        return;
    }
    for (const QString& line : ARes)
        if (line.startsWith(QLatin1String("<?xml")) && ApplyCloudAnswer(line)) {
            accept();
            return;
        }
    hv_utils::MyMessageBox(ARes.contains(QStringLiteral("ERR"))
                               ? QStringLiteral("Unable to process request at this moment, please try again.")
                               : QStringLiteral("Account not found."),
                           QStringLiteral("Error"), ui::MB_ICONERROR);
}

// Attributes are collected from whichever elements carry them, a later one replacing an earlier
// one. Malformed XML ends the loop, and what was read up to there counts.
bool TEncoderWizardFrm::ApplyCloudAnswer(const QString& AXml) {
    QString host, port, password;
    QXmlStreamReader xml(AXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (a.hasAttribute(QStringLiteral("host"))) host = a.value(QStringLiteral("host")).toString().trimmed();
        if (a.hasAttribute(QStringLiteral("port"))) port = a.value(QStringLiteral("port")).toString().trimmed();
        if (a.hasAttribute(QStringLiteral("password")))
            password = a.value(QStringLiteral("password")).toString().trimmed();
    }
    // Tested before the first write so that the editor is never half filled. A missing password is
    // accepted and clears the editor's field.
    if (host.isEmpty() || port.isEmpty() || !Ref_E) return false;
    Ref_E->edServer->setText(host + QLatin1Char(':') + port + QStringLiteral("/live"));
    Ref_E->edPassword->setText(password);
    Ref_E->cbEncoding->setCurrentIndex(2);
    Ref_E->rbStatsOther->setChecked(true);
    Ref_E->cbStatsType->setCurrentIndex(1);
    Ref_E->edStatsAddress->setText(host);
    Ref_E->edStatsPort->setText(QStringLiteral("80"));
    // Statistics use the account name and password as typed, not the streaming password from the
    // answer.
    Ref_E->edStatsMount->setText(FUi->edCloudUser->text().trimmed());
    Ref_E->edStatsPassword->setText(FUi->edCloudPass->text());
    return true;
}

void TEncoderWizardFrm::reject() {
    if (CloudInProgress) {
        hv_utils::MyMessageBox(QStringLiteral("Request in progress."), QStringLiteral("Please wait"), ui::MB_ICONWARNING);
        return;
    }
    QDialog::reject();
}

// Closing the window by its frame arrives here; ignoring the event keeps the dialog open until
// CloudDone has run.
void TEncoderWizardFrm::closeEvent(QCloseEvent* AEvent) {
    if (CloudInProgress) {
        AEvent->ignore();
        hv_utils::MyMessageBox(QStringLiteral("Request in progress."), QStringLiteral("Please wait"), ui::MB_ICONWARNING);
        return;
    }
    QDialog::closeEvent(AEvent);
}
