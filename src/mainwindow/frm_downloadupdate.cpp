/*
 * Fetches one installer to disk on a worker thread while a modal window shows the progress, then
 * checks it on a second worker when Install is pressed. A window takes a serial number when it is
 * first shown, and the workers carry only that number. Their messages are queued to the main
 * thread, where DownloadForm turns the number back into the open window or drops the message. The
 * order is show, transfer, DownloadEndMsg, Install, checksum check, VerifyEndMsg, close. The two
 * globals are used on the main thread alone and so have no lock.
 */
#include "frm_downloadupdate.h"

#include "ui_frm_downloadupdate.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "cv_http.h"
#include "dm_player.h"
#include "hv_thread.h"
#include "hv_utils_dpi.h"
#include "hv_utils_thread.h"
#include "hv_utils_ui.h"
#include "plmain_toolitems.h"
#include "ui_service.h"
#include "update_replies.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

#include <chrono>

namespace {

// The open download window and the serial of its download: messages of an earlier window's
// worker reach no window.
TDownloadUpdateFrm* g_downloadForm = nullptr;
// Incremented before use, so the first window shown gets 1 and an FId of 0 marks a window not
// shown yet.
quint64 g_downloadSerial = 0;

// An installer is far smaller; a reply without a length stops here.
constexpr qint64 kMaxDownloadSize = qint64(4) << 30;
// A checksum file is a line.
constexpr qint64 kMaxChecksumFile = 4096;
// The most progress messages the worker sends: one per 50 ms.
constexpr std::chrono::milliseconds kProgressInterval(50);

// The window of a download, when it is still open.
TDownloadUpdateFrm* DownloadForm(quint64 AId) { return g_downloadForm && g_downloadSerial == AId ? g_downloadForm : nullptr; }

// The worker of one download; it posts its progress and its end to the window of AId.
class TDownloadThread : public THvThread {
public:
    // The strings are moved into the thread, which then needs nothing of the window while it runs.
    TDownloadThread(quint64 AId, QString AUrl, QString AFile) : THvThread(true), FId(AId), FUrl(std::move(AUrl)), FFile(std::move(AFile)) {}

protected:
    // The queued lambdas capture the id by value and not this, because they may run after the
    // thread object and the window are gone.
    void Execute() override {
        NameThreadForDebugging("DownloadUpdate");
        const quint64 id = FId;
        const QString error = frm_downloadupdate::DownloadToFile(FUrl, FFile, &FCancel, [id](qint64 AReceived, qint64 ATotal) {
            hv_utils::QueueInMainThread([id, AReceived, ATotal] {
                if (TDownloadUpdateFrm* f = DownloadForm(id)) f->ProgressMsg(AReceived, ATotal);
            });
        });
        if (Terminated()) return; // cancelled: the window has gone
        // A close that falls between the test above and this message is caught by DownloadForm,
        // since done() has cleared g_downloadForm by then.
        hv_utils::QueueInMainThread([id, error] {
            if (TDownloadUpdateFrm* f = DownloadForm(id)) f->DownloadEndMsg(!error.isEmpty(), error);
        });
    }
    // Passes the request to terminate on to the HTTP client, which holds a pointer to FCancel
    // during the transfer.
    void TerminatedSet() override { FCancel.store(true); }

private:
    quint64 FId;
    QString FUrl, FFile;
    // Atomic because one thread sets it while the transfer runs on another. As a member of the
    // thread it lives as long as Execute, which the client's pointer to it needs.
    std::atomic<bool> FCancel{false};
};

// The client comes from a factory function and must go back through the matching free function, so
// the pointer carries that function as its deleter.
std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> NewDownloadClient() {
    std::unique_ptr<cv_http::THTTPClient, void (*)(cv_http::THTTPClient*)> c(cv_http::CreateHTTPClient(), cv_http::FreeHTTPClient);
    c->UserAgent = QStringLiteral("Corvanta/player");
    c->HttpsOnly = true;
    return c;
}

} // namespace

namespace frm_downloadupdate {

QString DownloadUrl(TDownloadKind AKind) {
    const TSystemIni* sys = com_settings::SystemIni();
    if (!sys) return {};
    return plmain::HttpsAddress(AKind == dkVideoPlugin ? sys->VideoPluginDownloadURL : sys->UpdateDownloadURL);
}

// The name comes from the address, so the pattern demands a letter or digit first and at most 127
// plain characters after it. A path of /files/app-2.1.deb with the query ?x=1 gives app-2.1.deb,
// as the query is no part of the path; a path ending in a slash gives an empty name and so the
// fixed one. A name ending in .part is refused because that ending marks an unfinished transfer.
QString LocalFileName(TDownloadKind AKind, const QString& AUrl) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,127}$"));
    QString name = QFileInfo(QUrl(AUrl).path()).fileName();
    if (!plain.match(name).hasMatch() || name.endsWith(QLatin1String(".part")))
        name = AKind == dkVideoPlugin ? QStringLiteral("corvanta-video-plugin") : QStringLiteral("corvanta-update");
    return com_settings::DataFolder() + QStringLiteral("Temp/") + name;
}

// 1572864 of 10485760 bytes gives "1.5 MB / 10.0 MB"; an unknown total of 0 shows as "0.0 MB".
QString ProgressText(qint64 AReceived, qint64 ATotal) {
    return QStringLiteral("%1 MB / %2 MB")
        .arg(QString::number(double(AReceived) / 1048576.0, 'f', 1), QString::number(double(ATotal) / 1048576.0, 'f', 1));
}

// Blocks the calling thread until the transfer ends. The returns before the part file is open have
// no partial file to remove; after that the failure is kept in error, so that one place closes and
// removes the part file.
QString DownloadToFile(const QString& AUrl, const QString& AFile, const std::atomic<bool>* ACancel,
                       const std::function<void(qint64 AReceived, qint64 ATotal)>& AProgress) {
    const QString part = AFile + QStringLiteral(".part");
    if (!QDir().mkpath(QFileInfo(AFile).absolutePath()))
        return QStringLiteral("Cannot create folder \"%1\"").arg(QFileInfo(AFile).absolutePath());
    // QFile::rename does not overwrite, so an old target has to go first. It also means that a
    // failed transfer leaves no earlier installer that could be taken for the new one.
    if ((QFileInfo::exists(AFile) && !QFile::remove(AFile)) || (QFileInfo::exists(part) && !QFile::remove(part)))
        return QStringLiteral("Cannot replace \"%1\"").arg(AFile);
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Cannot create \"%1\": %2").arg(part, out.errorString());
    auto client = NewDownloadClient();
    // The client keeps the pointer, so the flag must outlive the request.
    client->Cancel = ACancel;
    // Installers are large and lines slow: no limit on the whole request, the read time-out
    // still ends a stalled one.
    client->TotalTimeout = 0;
    client->MaxResponseSize = kMaxDownloadSize;
    // Each block goes to the part file as it arrives; false reports that not all of its bytes were
    // taken.
    client->OnBody = [&out](const char* AData, qint64 ASize) { return out.write(AData, ASize) == ASize; };
    using Clock = std::chrono::steady_clock;
    // Starts at the clock's epoch, so the first progress call normally passes the interval test at
    // once. A call 30 ms after it is only recorded, one 50 ms after it is passed on.
    Clock::time_point last;
    qint64 received = 0, total = 0;
    client->OnProgress = [&](qint64 AReceived, qint64 ATotal) {
        // Recorded even when the call is held back below, so that the last call after the rename
        // has the final figures.
        received = AReceived;
        total = ATotal;
        const Clock::time_point now = Clock::now();
        if (AProgress && now - last >= kProgressInterval) {
            last = now;
            AProgress(AReceived, ATotal);
        }
    };
    QByteArray errorBody;
    const bool ok = client->Get(AUrl, errorBody);
    QString error = ok ? QString() : client->ErrorText();
    // QFile buffers its writes, so a full disk may show only here, after a transfer that itself
    // succeeded.
    if (ok && !out.flush()) error = QStringLiteral("Cannot write \"%1\": %2").arg(part, out.errorString());
    // Closed before the rename or the removal, which some systems refuse for an open file.
    out.close();
    if (error.isEmpty() && !QFile::rename(part, AFile)) error = QStringLiteral("Cannot rename \"%1\"").arg(part);
    if (!error.isEmpty()) {
        QFile::remove(part);
        return error;
    }
    // The last figures.
    if (AProgress) AProgress(received, total);
    return {};
}

// Only a match returns early; the other results run on to the removal at the end. AError is set
// for vrUnavailable only.
TVerifyResult VerifyDownload(const QString& AUrl, const QString& AFile, QString& AError) {
    auto client = NewDownloadClient();
    client->MaxResponseSize = kMaxChecksumFile;
    QByteArray published;
    // Stands for the one path that assigns nothing: both sums were obtained and they differ.
    TVerifyResult result = vrMismatch;
    if (!client->Get(AUrl + QStringLiteral(".sha256"), published)) {
        AError = client->ErrorText();
        result = vrUnavailable;
    } else {
        // Local to this branch, so the file is closed again before the removal below.
        QFile f(AFile);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // addData reads the file to its end in pieces, so a large installer is not held in memory;
        // false means that reading failed.
        if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f)) {
            AError = QStringLiteral("Cannot read \"%1\": %2").arg(AFile, f.errorString());
            result = vrUnavailable;
        } else if (update_replies::ChecksumMatches(published, hash.result())) {
            return vrMatch;
        }
    }
    // Nothing unchecked stays behind.
    QFile::remove(AFile);
    return result;
}

namespace {
// exec() runs the event loop that delivers the workers' queued messages. When the main form is
// missing or is no widget, the cast gives nullptr and the window opens without a parent.
void ShowDownloadWindow(TDownloadKind AKind) {
    TDownloadUpdateFrm frm(AKind, dynamic_cast<QWidget*>(dm_player::GetMainForm()));
    frm.exec();
}
} // namespace

void DownloadUpdate() { ShowDownloadWindow(dkProgramUpdate); }
void DownloadVideoPlugin() { ShowDownloadWindow(dkVideoPlugin); }

} // namespace frm_downloadupdate

// ---- TDownloadUpdateFrm --------------------------------------------------------------------

TDownloadUpdateFrm::TDownloadUpdateFrm(TDownloadKind AKind, QWidget* AParent)
    : QDialog(AParent), ui(std::make_unique<Ui::TDownloadUpdateFrm>()), FKind(AKind) {
    ui->setupUi(this);
    setFixedSize(hv_utils::ScaleDPI(457), hv_utils::ScaleDPI(79));
    ui->btInstall->setEnabled(false);
    connect(ui->btInstall, &QPushButton::clicked, this, [this] { btInstallClick(); });
    // Cancel ends with 2, a finished or failed run with 1, and Escape reaches the same done() with
    // 0, so each of them stops the worker.
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(2); });
}

// Covers a window destroyed without done(); after done() neither step finds anything left to do.
TDownloadUpdateFrm::~TDownloadUpdateFrm() {
    StopWorker();
    if (g_downloadForm == this) g_downloadForm = nullptr;
}

QLabel* TDownloadUpdateFrm::Label1() const { return ui->Label1; }
QProgressBar* TDownloadUpdateFrm::ProgressBar1() const { return ui->ProgressBar1; }
QPushButton* TDownloadUpdateFrm::btInstall() const { return ui->btInstall; }
QPushButton* TDownloadUpdateFrm::btCancel() const { return ui->btCancel; }

void TDownloadUpdateFrm::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    // Show events can come again after a hide; a second start would put two workers on the same
    // file.
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TDownloadUpdateFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("Download.Captions"), false);
    com_settings::ApplyAuxFont(this);
    g_downloadForm = this;
    // Messages still queued for an earlier window carry a lower number, say 1 when this window has
    // 2, and so find no window.
    FId = ++g_downloadSerial;
    ui->Label1->setText(QStringLiteral("Downloading..."));
    FUrl = frm_downloadupdate::DownloadUrl(FKind);
    if (FUrl.isEmpty()) {
        // Refused like a failed transfer: the box, then the window closes (posted, so that the
        // window's modal loop has begun).
        const quint64 id = FId;
        const QString error = FKind == dkVideoPlugin ? QStringLiteral("The download address is not set (VideoPluginDownloadURL).")
                                                     : QStringLiteral("The download address is not set (UpdateDownloadURL).");
        QMetaObject::invokeMethod(
            this,
            [id, error] {
                if (TDownloadUpdateFrm* f = DownloadForm(id)) f->DownloadEndMsg(true, error);
            },
            Qt::QueuedConnection);
        return;
    }
    FFile = frm_downloadupdate::LocalFileName(FKind, FUrl);
    auto* worker = new TDownloadThread(FId, FUrl, FFile);
    // Stored before the start, so that StopWorker can reach the worker from its first moment. The
    // window owns the thread until StopWorker hands it over.
    FWorker = worker;
    worker->Start();
}

void TDownloadUpdateFrm::ProgressMsg(qint64 AReceived, qint64 ATotal) {
    // In KiB, so that any size fits the bar; no total: the bar runs without a maximum.
    ui->ProgressBar1->setMaximum(int(qMin<qint64>(ATotal / 1024, INT_MAX)));
    // With a total of 10 MiB the maximum is 10240, and 1.5 MiB received gives 1536. The cap at
    // INT_MAX is reached at about 2 TiB.
    ui->ProgressBar1->setValue(ATotal > 0 ? int(qMin<qint64>(AReceived / 1024, INT_MAX)) : 0);
    ui->Label1->setText(frm_downloadupdate::ProgressText(AReceived, ATotal));
}

void TDownloadUpdateFrm::DownloadEndMsg(bool AFailed, const QString& AError) {
    // The worker has sent its last message, so it can be handed over for freeing now. Without a
    // download address there was no worker and this does nothing.
    StopWorker();
    if (!AFailed) {
        ui->btInstall->setEnabled(true);
        ui->btInstall->setFocus(Qt::OtherFocusReason);
        ui->Label1->setText(QStringLiteral("Downloaded successfully"));
        return;
    }
    const int answer = hv_utils::MyMessageBox(QStringLiteral("An error occurred while downloading: %1\nDo you want to open the web site "
                                                             "to download the update manually?")
                                                  .arg(AError),
                                              QStringLiteral("Error"), ui::MB_YESNO | ui::MB_ICONERROR);
    if (answer == ui::IDYES) {
        const TSystemIni* sys = com_settings::SystemIni();
        // An empty address, as when the settings are missing, opens nothing; the window closes
        // after either answer.
        if (const QString site = plmain::HttpsAddress(sys ? sys->WebSiteURL : QString()); !site.isEmpty())
            (void)ui::service().openUrl(site);
    }
    done(1);
}

void TDownloadUpdateFrm::btInstallClick() {
    if (FFile.isEmpty()) return;
    // Keeps a second click from starting another check. It stays disabled, because VerifyEndMsg
    // closes the window whatever the result.
    ui->btInstall->setEnabled(false);
    const quint64 id = FId;
    const QString url = FUrl, file = FFile;
    // This thread is not kept in FWorker, so closing the window does not stop it: the check runs
    // to its end and still deletes a file that fails, and only its message is dropped.
    THvThread* t = THvThread::CreateAnonymousThread([id, url, file] {
        QString error;
        const frm_downloadupdate::TVerifyResult r = frm_downloadupdate::VerifyDownload(url, file, error);
        hv_utils::QueueInMainThread([id, r, error] {
            if (TDownloadUpdateFrm* f = DownloadForm(id)) f->VerifyEndMsg(r, error);
        });
    });
    t->Start();
}

// The result travels as an int because the header declares TVerifyResult after this class. For the
// two failures VerifyDownload has already tried to delete the file, so only the match shows it.
void TDownloadUpdateFrm::VerifyEndMsg(int AResult, const QString& AError) {
    const QString caption = QStringLiteral("Update");
    switch (AResult) {
    case frm_downloadupdate::vrMatch:
        hv_utils::MyMessageBox(QStringLiteral("The update was downloaded to %1. Install it with the system's package tools.").arg(FFile),
                               caption, ui::MB_OK | ui::MB_ICONINFORMATION);
        (void)ui::service().showInFileManager(FFile);
        break;
    case frm_downloadupdate::vrMismatch:
        hv_utils::MyMessageBox(QStringLiteral("The downloaded file does not match its checksum."), caption, ui::MB_OK | ui::MB_ICONERROR);
        break;
    default:
        hv_utils::MyMessageBox(QStringLiteral("The checksum of the download could not be read: %1").arg(AError), caption,
                               ui::MB_OK | ui::MB_ICONERROR);
        break;
    }
    done(1);
}

// The worker is stopped and the window withdrawn from g_downloadForm before the base class ends
// the modal loop, so progress still queued is dropped.
void TDownloadUpdateFrm::done(int AResult) {
    StopWorker();
    if (g_downloadForm == this) g_downloadForm = nullptr;
    QDialog::done(AResult);
}

void TDownloadUpdateFrm::StopWorker() {
    if (!FWorker) return;
    TThreadEx* t = FWorker;
    // Cleared before the hand-over, so that the calls from DownloadEndMsg, done() and the
    // destructor pass the thread on only once. It must not be touched here afterwards.
    FWorker = nullptr;
    hv_utils::FreeThreadInBackground(t, 0);
}
