/*
 * Asks the update service for its latest version on a worker thread and shows the answer in a
 * modal window or hands control to a callback. Both routes create a TCheckLatestThrd, whose
 * Execute collects its inputs on the main thread, posts the request, parses the reply, stores it
 * in g_updateCheckResult and queues the callback. The callback carries no data: ShowResult reads
 * the stored record. A serial number ties a check to the window that started it, so the window
 * must be registered before its thread starts.
 */
#include "frm_checkupdates.h"

#include "ui_frm_checkupdates.h"

#include "HvURLLabel.h"
#include "com_settings.h"
#include "com_settings_lang.h"
#include "cv_http.h"
#include "cv_uac.h"
#include "dm_player.h"
#include "frm_downloadupdate.h"
#include "hv_utils_system.h"
#include "hv_utils_thread.h"
#include "hv_utils_ui.h"
#include "job_hooks.h"
#include "plmain_settings.h"
#include "plmain_toolitems.h"
#include "ui_service.h"
#include "update_replies.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// Until a check has stored something, LatestVer reads "n/a"; InstalledVer stays empty until the
// first TCheckLatestThrd is constructed.
TUpdateCheckResult g_updateCheckResult{QString(), QStringLiteral("n/a"), QString()};
// Not owning: FormShow sets it when the window is first shown, and the destructor clears it.
TCheckUpdateFrm* g_checkUpdateForm = nullptr;
// Counts the check windows opened, so that a late end reaches only the window that started
// the check.
quint64 g_checkUpdateFormSerial = 0;

} // namespace

namespace frm_checkupdates {

TUpdateCheckResult GetUpdateCheckResult() { return g_updateCheckResult; }

void SetUpdateCheckResult(const TUpdateCheckResult& AResult) { g_updateCheckResult = AResult; }

// The last argument is false because no window belongs to this check, so Execute skips the serial
// test before calling back. The thread frees itself, so t must not be used after Start.
void StartUpdateCheck(std::function<void()> ACallback) {
    auto* t = new TCheckLatestThrd(true, std::move(ACallback), false);
    t->Start();
}

TCheckUpdateFrm* CheckUpdateForm() { return g_checkUpdateForm; }

// The window lives on this stack frame; exec returns once it is closed, and the destructor then
// unregisters it, even if its check is still running.
void ShowCheckUpdates() {
    TCheckUpdateFrm frm(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    frm.exec();
}

void Checkforupdates1Click() {
    if (UAC::HasPerm(ucClose, true)) ShowCheckUpdates();
}

} // namespace frm_checkupdates

// ---- TCheckLatestThrd ----------------------------------------------------------------------

TCheckLatestThrd::TCheckLatestThrd(bool ASilent, std::function<void()> ATerminateCallback, bool ACheckFormExists)
    : THvThread(true), FSilent(ASilent), FTerminateCallback(std::move(ATerminateCallback)), CheckFormExists(ACheckFormExists) {
    FreeOnTerminate = true;
    // Set here rather than in Execute, so the version is in the record before FormShow copies it
    // into Label2 and before Execute puts it in the request.
    g_updateCheckResult.InstalledVer = hv_utils::GetAppVersion();
}

namespace {

// What a check thread takes from the calling (main) thread.
struct TCheckRequest {
    QString Url;
    QString Version;
    // 0 stands for no window; real serials start at 1, because FormShow increments the counter
    // before a check reads it.
    quint64 FormSerial = 0;
};

} // namespace

void TCheckLatestThrd::Execute() {
    // Taken on the main thread, which owns the settings and the window.
    TCheckRequest req;
    // The lambda fills a local by reference and req is read straight afterwards, so this must be
    // the waiting call and not QueueInMainThread.
    hv_utils::RunInMainThread([&req] {
        const TSystemIni* sys = com_settings::SystemIni();
        req.Url = plmain::ServiceUrl(sys ? sys->UpdateHost : QString(), QStringLiteral("/script/checkupdate3.php"));
        req.Version = g_updateCheckResult.InstalledVer;
        req.FormSerial = g_checkUpdateForm ? g_checkUpdateFormSerial : 0;
    });
    // 2. The reply is read up to its limit; what came before a cut is the reply.
    QByteArray reply;
    QString error;
    if (req.Url.isEmpty()) {
        error = QStringLiteral("The update service is not set (UpdateHost).");
    } else {
        // FreeHTTPClient is the deleter, so the client is gone at the end of this block, before
        // any message box and while FCancel, to which it holds a pointer, still exists.
        std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                                   cv_http::FreeHTTPClient);
        client->HttpsOnly = true;
        // TerminatedSet sets this flag, which lets a request in progress be given up when the
        // thread is told to end.
        client->Cancel = &FCancel;
        bool cut = false;
        client->OnBody = [&reply, &cut](const char* AData, qint64 ASize) {
            // With 10 bytes of room and a block of 25, 10 are appended, cut becomes true and the
            // transfer is refused further data. A block that fits exactly is no cut.
            const qint64 room = update_replies::kMaxCheckReply - reply.size();
            reply.append(AData, qsizetype(qMin(room, ASize)));
            cut = ASize > room;
            return !cut;
        };
        QByteArray errorBody;
        // Refusing data in OnBody can make the post fail too, so a failure counts as an error only
        // without a cut. A real error discards the partial reply, so no half answer is parsed.
        if (!client->PostMultipart(req.Url, {{"version", req.Version.toUtf8(), {}, {}, {}}}, errorBody) && !cut) {
            error = client->ErrorText();
            reply.clear();
        }
    }
    if (!error.isEmpty() && !FSilent && !Terminated())
        hv_utils::MyMessageBox(QStringLiteral("An error occurred: %1").arg(error), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
    // 3, 4.
    QString latest, date;
    // Runs after a failure as well, then on an empty reply, so a failed check also replaces what
    // an earlier one had stored.
    update_replies::ParseCheckReply(reply, latest, date);
    // Version and date are written in one main-thread call, so a reader there can't see the
    // version of one check beside the date of another. A terminated check leaves the record alone.
    if (!Terminated())
        hv_utils::RunInMainThread([&latest, &date] {
            g_updateCheckResult.LatestVer = latest;
            g_updateCheckResult.LatestDate = date;
        });
    // 5. The end, on the main thread: not while the program closes, not without a main window,
    // not for a check window that has gone.
    hv_utils::QueueInMainThread([callback = FTerminateCallback, formCheck = CheckFormExists, serial = req.FormSerial] {
        if (!callback || program_closing::IsClosing() || !dm_player::GetMainForm()) return;
        // If window 1 was closed and window 2 is open, the pointer is set but serial 1 differs
        // from 2, so the late end of the first check is dropped.
        if (formCheck && (!g_checkUpdateForm || g_checkUpdateFormSerial != serial)) return;
        callback();
    });
}

// ---- TCheckUpdateFrm -----------------------------------------------------------------------

TCheckUpdateFrm::TCheckUpdateFrm(QWidget* AParent) : QDialog(AParent), ui(std::make_unique<Ui::TCheckUpdateFrm>()) {
    ui->setupUi(this);
    // These depend on the outcome and stay hidden while the check runs; ShowResult sets the
    // visibility of all four.
    for (QWidget* w : {static_cast<QWidget*>(ui->sLatest), static_cast<QWidget*>(ui->Label5),
                       static_cast<QWidget*>(ui->HvURLLabel1), static_cast<QWidget*>(ui->Panel1)})
        w->hide();
    connect(ui->btInstall, &QPushButton::clicked, this, [this] { DownloadUpdateClick(); });
    connect(ui->HvUrlLabel2, &QPushButton::clicked, this, [this] { WhatsNewCLick(); });
    ui->HvURLLabel1->OnClick = [this](QObject*) { VisitWebSiteClick(); };
    connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
}

TCheckUpdateFrm::~TCheckUpdateFrm() {
    // A window that was never shown was never registered, so it must not clear another window's
    // entry.
    if (g_checkUpdateForm == this) g_checkUpdateForm = nullptr;
}

QLabel* TCheckUpdateFrm::Label2() const { return ui->Label2; }
QLabel* TCheckUpdateFrm::Label4() const { return ui->Label4; }
QLabel* TCheckUpdateFrm::sLatest() const { return ui->sLatest; }
QLabel* TCheckUpdateFrm::Label5() const { return ui->Label5; }
THvURLLabel* TCheckUpdateFrm::HvURLLabel1() const { return ui->HvURLLabel1; }
QFrame* TCheckUpdateFrm::Panel1() const { return ui->Panel1; }
QLabel* TCheckUpdateFrm::lbRes() const { return ui->lbRes; }
QPushButton* TCheckUpdateFrm::btInstall() const { return ui->btInstall; }
QPushButton* TCheckUpdateFrm::HvUrlLabel2() const { return ui->HvUrlLabel2; }
QPushButton* TCheckUpdateFrm::Button1() const { return ui->Button1; }

void TCheckUpdateFrm::showEvent(QShowEvent* AEvent) {
    // A show event can arrive more than once in a window's life; the flag keeps it to one
    // translation and one check.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(AEvent);
}

void TCheckUpdateFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("Update.Captions"), false);
    g_checkUpdateForm = this;
    ++g_checkUpdateFormSerial;
    // Constructed before Label2 is filled, because the constructor sets InstalledVer. The callback
    // goes through g_checkUpdateForm and holds no pointer to this window.
    auto* t = new TCheckLatestThrd(false, [] {
        if (g_checkUpdateForm) g_checkUpdateForm->ShowResult();
    }, true);
    ui->Label2->setText(g_updateCheckResult.InstalledVer);
    // The window's own face (fontconfig takes the nearest installed one).
    const QFont font(QStringLiteral("Segoe UI"), 10);
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w)) w->setFont(font);
    // Started last: Execute reads the registered window and its serial, and the labels should be
    // ready before a result arrives.
    t->Start();
}

void TCheckUpdateFrm::ShowResult() {
    const TUpdateCheckResult r = g_updateCheckResult;
    const TSystemIni* sys = com_settings::SystemIni();
    const QString download = plmain::HttpsAddress(sys ? sys->UpdateDownloadURL : QString());
    const QString news = plmain::HttpsAddress(sys ? sys->NewsPageURL : QString());
    const QString site = plmain::HttpsAddress(sys ? sys->WebSiteURL : QString());
    // Decides between the two messages: Label5 for a newer version, sLatest for a valid one that
    // is not newer. Text that is no version and not newer shows neither.
    const bool newer = plmain::IsNewerVersion(r.LatestVer, r.InstalledVer);
    ui->Label4->setText(r.LatestVer);
    ui->sLatest->setVisible(!newer && plmain::IsVersionText(r.LatestVer));
    ui->Label5->setVisible(newer);
    // A newer version: its download (or, without a download address, the web site) and its
    // release notes.
    ui->lbRes->setText(r.LatestDate.isEmpty() ? r.LatestVer : QStringLiteral("%1 (%2)").arg(r.LatestVer, r.LatestDate));
    // The two buttons follow their addresses alone, while Panel1 also needs a newer version. With
    // release notes but no download address, Panel1 appears with only HvUrlLabel2 enabled for
    // display, and HvURLLabel1 offers the web site if one is set.
    ui->btInstall->setVisible(!download.isEmpty());
    ui->HvUrlLabel2->setVisible(!news.isEmpty());
    ui->Panel1->setVisible(newer && (!download.isEmpty() || !news.isEmpty()));
    ui->HvURLLabel1->setVisible(newer && download.isEmpty() && !site.isEmpty());
}

void TCheckUpdateFrm::DownloadUpdateClick() { frm_downloadupdate::DownloadUpdate(); }

void TCheckUpdateFrm::WhatsNewCLick() {
    const TSystemIni* sys = com_settings::SystemIni();
    // The address is read from the settings again at the click; if HttpsAddress gives nothing, the
    // click does nothing.
    if (const QString url = plmain::HttpsAddress(sys ? sys->NewsPageURL : QString()); !url.isEmpty())
        (void)ui::service().openUrl(url);
}

void TCheckUpdateFrm::VisitWebSiteClick() {
    const TSystemIni* sys = com_settings::SystemIni();
    if (const QString url = plmain::HttpsAddress(sys ? sys->WebSiteURL : QString()); !url.isEmpty())
        (void)ui::service().openUrl(url);
}
