/*
 * Packs the report files into one zip on a worker thread, posts it to the configured service and
 * deletes the reports only after the upload succeeded, while a modal window lists the progress.
 * Showing the window posts an event whose handler creates and starts the sender; its lines come
 * back to the window on the main thread. The file list is taken once, and the same list is packed
 * and deleted, so a report written meanwhile stays for the next run. Failures travel as exceptions
 * to Execute, which shows them, while a separate abort type ends a terminated run silently.
 */
#include "frm_sendbugreports.h"

#include "ui_frm_sendbugreports.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "cv_http.h"
#include "dm_player.h"
#include "hv_utils_dpi.h"
#include "hv_utils_thread.h"
#include "hv_utils_ui.h"
#include "plmain_toolitems.h"
#include "ui_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>

#include <stdexcept>
#include <thread>
#include <zip.h>

namespace {

// The window's posted start.
const QEvent::Type kStartSenderEvent = QEvent::Type(QEvent::registerEventType());

// Ends a run quietly once the window has asked the sender to terminate.
struct ESenderAbort {};

// The text is carried as UTF-8, which Execute decodes again with fromUtf8.
std::runtime_error BugReportFailure(const QString& AText) { return std::runtime_error(AText.toStdString()); }

// Copies the text at once, because libzip's string belongs to the archive and is gone after
// zip_discard.
QString BugReportZipError(zip_t* AZip) { return QString::fromUtf8(zip_strerror(AZip)); }

} // namespace

namespace frm_sendbugreports {

// The parts are joined without a separator, so DataFolder() has to end with one.
QString GetBugReportZipFileName() { return com_settings::DataFolder() + QStringLiteral("Temp/bugreports.zip"); }

QStringList ListBugReports() {
    // Without QDir::CaseSensitive the name filter ignores case.
    const QDir dir(com_settings::DataFolder());
    QStringList out;
    // QDir::Files leaves out folders whose names match, and QDir::Hidden lets hidden reports in.
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("bugreport*.txt")}, QDir::Files | QDir::Hidden, QDir::Name))
        out << fi.absoluteFilePath();
    return out;
}

// Adding a file only registers it: libzip reads and compresses the data in zip_close. The reports
// must therefore stay on disk until then, and the longest part of the work comes after the last
// ABeforeFile call.
void CreateBugReportZip(const QString& AZip, const QStringList& AFiles, const std::function<bool()>& ABeforeFile) {
    const QString folder = QFileInfo(AZip).absolutePath();
    if (!QDir().mkpath(folder)) throw BugReportFailure(QStringLiteral("Cannot create folder \"%1\"").arg(folder));
    int err = 0;
    // libzip writes a temporary file and renames it at the close: a failed run leaves no
    // half-written archive.
    zip_t* z = zip_open(QFile::encodeName(AZip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        // There is no archive to ask for the error text, so the code from zip_open is turned into
        // text through a temporary error object.
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const QString text = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw BugReportFailure(QStringLiteral("Cannot create \"%1\": %2").arg(AZip, text));
    }
    try {
        for (const QString& f : AFiles) {
            // A stop still closes the archive with the files added so far; the caller has to know
            // that it is incomplete.
            if (ABeforeFile && !ABeforeFile()) break;
            // Opened once here, so that an unreadable report is named (libzip reads at the close).
            QFile probe(f);
            if (!probe.open(QIODevice::ReadOnly))
                throw BugReportFailure(QStringLiteral("Cannot open file \"%1\". %2").arg(f, probe.errorString()));
            probe.close();
            // Start 0 and length -1 take the whole file.
            zip_source_t* src = zip_source_file(z, QFile::encodeName(f).constData(), 0, -1);
            if (!src) throw BugReportFailure(BugReportZipError(z));
            // The entry gets the bare file name. With ZIP_FL_OVERWRITE a second file of the same
            // name replaces the first instead of failing.
            const zip_int64_t idx = zip_file_add(z, QFileInfo(f).fileName().toUtf8().constData(), src,
                                                 ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
            if (idx < 0) {
                // zip_file_add takes over the source only when it succeeds, so a refused one is
                // freed here; freeing it after a success would free it twice.
                zip_source_free(src);
                throw BugReportFailure(BugReportZipError(z));
            }
            // zlib's usual level (libzip's own default is the slowest, 9).
            zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 6);
        }
        if (zip_close(z) < 0) throw BugReportFailure(QStringLiteral("Cannot write \"%1\": %2").arg(AZip, BugReportZipError(z)));
    } catch (...) {
        // zip_close frees the archive only on success. After its failure, as after a throw in the
        // loop, the archive still belongs to this function.
        zip_discard(z);
        throw;
    }
}

void PostBugReportZip(const QString& AZip, const std::atomic<bool>* ACancel) {
    const TSystemIni* sys = com_settings::SystemIni();
    // Missing settings count as an empty host and end in the exception below.
    const QString url = plmain::ServiceUrl(sys ? sys->BugReportHost : QString(),
                                           QStringLiteral("/script/bugreport/sendzipbugreport.php"));
    if (url.isEmpty()) throw BugReportFailure(QStringLiteral("The bug-report service is not set (BugReportHost)."));
    std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> client(cv_http::CreateHTTPClient(),
                                                                               cv_http::FreeHTTPClient);
    client->HttpsOnly = true;
    client->Cancel = ACancel;
    QByteArray reply;
    // Success is judged by the result of PostMultipart alone; the reply's text is not looked at.
    if (!client->PostMultipart(url, {{"bugreport_zip", {}, AZip, QFileInfo(AZip).fileName().toUtf8(), "application/octet-stream"}},
                               reply))
        throw cv_http::EHTTPError(client->ErrorText(), client->ResponseCode());
}

void ShowSendBugReports() {
    TSendBugReportsFrm frm(dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    frm.exec();
}

} // namespace frm_sendbugreports

// ---- TBugreportSender ----------------------------------------------------------------------

namespace {
// Atomic because a sender is created on the main thread but may be destroyed on another one.
std::atomic<int> g_liveSenders{0};
} // namespace

TBugreportSender::TBugreportSender(TBRSCallback ACallback) : THvThread(true), FCallback(std::move(ACallback)) { ++g_liveSenders; }

TBugreportSender::~TBugreportSender() { --g_liveSenders; }

int TBugreportSender::LiveCount() { return g_liveSenders.load(); }

void TBugreportSender::Progress(const QString& ALine) {
    if (Terminated()) throw ESenderAbort();
    FS = ALine;
    // The window may be closing meanwhile: it asks the thread to terminate first, on the main
    // thread, so the line is dropped then.
    hv_utils::RunInMainThread([this] {
        // The callback holds the window's address, so it must not run once the window has asked
        // for termination.
        if (!Terminated() && FCallback) FCallback(FS);
    });
}

// The inner try turns failures into text. ESenderAbort has no std::exception base, so the inner
// handler does not take it for a failure; the outer try also catches it when Progress throws it
// from within that handler.
void TBugreportSender::Execute() {
    try {
        try {
            // 1 - 3.
            const QStringList files = frm_sendbugreports::ListBugReports();
            Progress(QStringLiteral("%1 bugreports found").arg(files.size()));
            if (files.isEmpty()) {
                Progress(QStringLiteral("No bugreports found."));
                return;
            }
            // 4.
            Progress(QStringLiteral("Creating archive..."));
            const QString zip = frm_sendbugreports::GetBugReportZipFileName();
            // False after a termination ends the packing early. The next Progress call then
            // throws, so the incomplete archive is not sent.
            frm_sendbugreports::CreateBugReportZip(zip, files, [this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return !Terminated();
            });
            // 5.
            Progress(QStringLiteral("Archive created"));
            Progress(QStringLiteral("Sending..."));
            // Catches a termination that came after the last progress line; the Progress call
            // below then throws before any report is deleted.
            if (!Terminated()) frm_sendbugreports::PostBugReportZip(zip, &FCancel);
            // 6, 7.
            Progress(QStringLiteral("Complete. Click OK to close the window."));
            Progress(QStringLiteral("Thank you!"));
            // Reached only when the upload did not throw and both lines above went through; a
            // termination before that keeps the reports. The archive stays in the Temp folder and
            // is written anew by the next run.
            for (const QString& f : files) QFile::remove(f);
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            // For a run told to terminate, Progress throws here, so an upload aborted by closing
            // the window brings up no message box.
            Progress(QStringLiteral("Error: %1").arg(text));
            FError = QStringLiteral("Unable to send bug reports: ") + text;
            hv_utils::RunInMainThread([this] {
                if (!Terminated()) hv_utils::MyMessageBox(FError, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONERROR);
            });
        }
    } catch (const ESenderAbort&) {
        // Told to terminate: nothing more is said or deleted.
    }
}

// ---- TSendBugReportsFrm --------------------------------------------------------------------

TSendBugReportsFrm::TSendBugReportsFrm(QWidget* AParent)
    : QDialog(AParent), ui(std::make_unique<Ui::TSendBugReportsFrm>()) {
    ui->setupUi(this);
    setFixedSize(hv_utils::ScaleDPI(299), hv_utils::ScaleDPI(164));
    connect(ui->Button1, &QPushButton::clicked, this, [this] { done(1); });
}

// Covers a window destroyed without done(); after done() T is nullptr and FormClose returns at
// once.
TSendBugReportsFrm::~TSendBugReportsFrm() { FormClose(); }

QPlainTextEdit* TSendBugReportsFrm::Memo1() const { return ui->Memo1; }
QPushButton* TSendBugReportsFrm::Button1() const { return ui->Button1; }

void TSendBugReportsFrm::AddProgressLine(const QString& ALine) { ui->Memo1->appendPlainText(ALine); }

void TSendBugReportsFrm::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    com_settings::ApplyAuxFont(this);
    // Show events can come more than once, but the start is posted only for the first. Being
    // posted, it is handled after showEvent has returned; the event queue owns and deletes the
    // event.
    if (!FStartPosted) {
        FStartPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kStartSenderEvent));
    }
}

void TSendBugReportsFrm::customEvent(QEvent* AEvent) {
    if (AEvent->type() == kStartSenderEvent) StartSender();
    else QDialog::customEvent(AEvent);
}

void TSendBugReportsFrm::StartSender() {
    // The window may have been closed again before the posted event arrives; no sender is started
    // then.
    if (T || !isVisible()) return;
    // The callback captures the window, so FormClose must have told the sender to terminate before
    // the window is destroyed.
    T = new TBugreportSender([this](const QString& ALine) { AddProgressLine(ALine); });
    T->Start();
}

void TSendBugReportsFrm::done(int AResult) {
    // Comes first, so that the sender is told to end while the window still exists.
    FormClose();
    QDialog::done(AResult);
}

void TSendBugReportsFrm::FormClose() {
    if (!T) return;
    TBugreportSender* t = T;
    // Cleared before the hand-over, so that a second call from the destructor does nothing. The
    // thread no longer belongs to the window after the next line.
    T = nullptr;
    hv_utils::FreeThreadInBackground(t, 0);
}
